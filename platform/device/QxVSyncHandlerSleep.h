#pragma once
// The set-top frame pacer: sleeps (never spins) for the rest of a 16,667-microsecond frame. The
// clock and the sleep call are passed in so that tests can play them; the factory uses the
// platform clock and nanosleep.
//
// Threads: used by the frame-loop thread only.

#include <time.h>

#include <cstdint>

#include "foundation/system/QxVSyncHandler.h"

class CQXVSyncHandlerSleep : public CQXVSyncHandler {
 public:
  using Clock = uint64_t (*)();
  using Sleep = int (*)(const struct timespec* duration, struct timespec* remaining);

  CQXVSyncHandlerSleep(Clock clock, Sleep sleep);

  void MarkFrameStart() override;
  // Inside the profiler block "Sleep (Throttling)"; an interrupted sleep goes on with the time
  // that remains.
  void WaitForFrameEnd() override;

  // How long a frame that has run elapsedUs must still sleep, in nanoseconds: 0 for a frame
  // longer than the period.
  static uint64_t SleepNanoseconds(uint64_t elapsedUs);

 private:
  Clock m_clock;
  Sleep m_sleep;
  uint64_t m_lastFrameStart = 0;
};
