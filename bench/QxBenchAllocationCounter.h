#pragma once
// Counts every allocation of a benchmark program through the global operator new, for benches that
// show a path allocates nothing. It replaces the global operator new and delete, so exactly one
// source file of a benchmark program includes it.

#include <atomic>
#include <cstdlib>
#include <new>

namespace qxbench {
inline std::atomic<long long> g_allocations{0};
// Allocations made so far by every thread.
inline long long AllocationCount() { return g_allocations.load(std::memory_order_relaxed); }
}  // namespace qxbench

// Kept out of line: once inlined, GCC sees malloc paired with operator delete (or a new-expression
// with free) and warns of a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
  qxbench::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) {
    return memory;
  }
  throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
