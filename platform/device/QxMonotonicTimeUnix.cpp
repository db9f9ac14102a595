/*
 * Turns a monotonic clock reading into whole microseconds, using a clock choice that each thread
 * keeps and a failed read changes.
 */
#include "device/QxMonotonicTimeUnix.h"

#include "foundation/system/QxMonotonicTime.h"

namespace {

thread_local clockid_t t_clock = CLOCK_MONOTONIC_RAW;

}  // namespace

uint64_t QxReadMonotonicTimeUs(QxClockReader reader) {
  struct timespec now{};
  if (reader(t_clock, &now) != 0) {
    t_clock = CLOCK_MONOTONIC;
    now = {};
    if (reader(t_clock, &now) != 0) return 0;
  }
  // 2 s and 1,999 ns give 2000001.
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

clockid_t QxGetThreadMonotonicClock() { return t_clock; }

uint64_t QxGetMonotonicTimeUs() { return QxReadMonotonicTimeUs(&clock_gettime); }
