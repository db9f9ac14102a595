/*
 * Paces a frame loop by sleeping away what a frame leaves of its period. MarkFrameStart stores a
 * clock reading and WaitForFrameEnd measures from it, so the mark has to come first in each frame.
 */
#include "device/QxVSyncHandlerSleep.h"

#include <cerrno>

#include "foundation/system/QxMonotonicTime.h"
#include "profiler/QxProfiler.h"

namespace {

// The period is rounded up for the sleep so that a paced loop does not run faster than 60 Hz.
constexpr uint64_t kSleepPeriodNs = 16667000;

constexpr CQXProfilerBlockDescriptor kSleepBlock{"Sleep (Throttling)", __FILE__, __LINE__, EQXProfilerBlockType::Block,
                                                 0xAA4F546B};

}  // namespace

std::unique_ptr<CQXVSyncHandler> CQXVSyncHandler::Create() {
  return std::make_unique<CQXVSyncHandlerSleep>(&QxGetMonotonicTimeUs, &nanosleep);
}

CQXVSyncHandlerSleep::CQXVSyncHandlerSleep(Clock clock, Sleep sleep) : m_clock(clock), m_sleep(sleep) {}

void CQXVSyncHandlerSleep::MarkFrameStart() { m_lastFrameStart = m_clock(); }

uint64_t CQXVSyncHandlerSleep::SleepNanoseconds(uint64_t elapsedUs) {
  // Without this test the unsigned subtraction below would wrap for a long frame. After 10,000
  // microseconds, 16,667,000 - 10,000,000 = 6,667,000 ns remain.
  if (elapsedUs > kFramePeriodUs) return 0;
  return kSleepPeriodNs - elapsedUs * 1000;
}

void CQXVSyncHandlerSleep::WaitForFrameEnd() {
  const uint64_t nanoseconds = SleepNanoseconds(m_clock() - m_lastFrameStart);
  if (nanoseconds == 0) return;
  const CQXProfilerScope block(kSleepBlock);
  struct timespec duration{static_cast<time_t>(nanoseconds / 1000000000u),
                           static_cast<long>(nanoseconds % 1000000000u)};
  struct timespec remaining{};
  // An error other than EINTR ends the wait early instead of looping on it.
  while (m_sleep(&duration, &remaining) != 0 && errno == EINTR) {
    duration = remaining;
  }
}
