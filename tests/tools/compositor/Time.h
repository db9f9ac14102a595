#pragma once
// Event timestamps: milliseconds of the monotonic clock, wrapping at 32 bits as Wayland's do.

#include <cstdint>
#include <ctime>

namespace qxfixture {

// Microseconds of the monotonic clock, not wrapping.
inline uint64_t NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

inline uint32_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

}  // namespace qxfixture
