#pragma once
// For benchmarks that compare a small tree with a ten times larger one. Timed back to back, the
// small tree stays in the nearer caches from one iteration to the next and the large one does not,
// so their ratio holds what the caches' size does to any walk as well as the code's own growth. In
// a running program the frames between two passes go through far more memory than either tree;
// EvictCaches, called outside the timed part, leaves the caches holding other memory, as a pass in
// the program finds them.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qxbench {

// Whether an iteration runs with the caches as the last iteration left them or as other work does.
enum CacheState : int64_t { Warm = 0, Cold = 1 };

inline const char* CacheStateName(int64_t state) { return state == Cold ? "cold" : "warm"; }

// Reads 64 MiB, more than the last-level cache of any machine we run on; the lines stay clean, so
// no write-back falls into the timed part after it.
inline void EvictCaches() {
  static const std::vector<uint64_t> other((size_t{64} << 20) / sizeof(uint64_t), 1);
  uint64_t sum = 0;
  for (size_t i = 0; i < other.size(); i += 64 / sizeof(uint64_t)) sum += other[i];
  benchmark::DoNotOptimize(sum);
}

}  // namespace qxbench
