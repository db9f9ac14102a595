// The platform clock with its per-thread fallback, and the frame pacer on a played clock and
// sleep call.

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "device/QxMonotonicTimeUnix.h"
#include "device/QxVSyncHandlerSleep.h"
#include "foundation/system/QxMonotonicTime.h"

namespace {

// A kernel without CLOCK_MONOTONIC_RAW.
int NoRawClock(clockid_t clock, struct timespec* now) {
  // Only the raw clock fails, and any other clock id goes to the real call, so a reader that gives
  // up on the raw clock still gets true times.
  if (clock == CLOCK_MONOTONIC_RAW) {
    errno = EINVAL;
    return -1;
  }
  return clock_gettime(clock, now);
}

// The trailing 999 ns tell truncation from rounding: 12 s and 345678999 ns give 12345678 us, where
// rounding would give 12345679.
int FixedClock(clockid_t, struct timespec* now) {
  now->tv_sec = 12;
  now->tv_nsec = 345678999;
  return 0;
}

TEST(PlatformClockTest, MicrosecondsOfTheMonotonicClock) {
  EXPECT_EQ(QxReadMonotonicTimeUs(&FixedClock), 12345678u);
  uint64_t last = QxGetMonotonicTimeUs();
  for (int i = 0; i < 1000; ++i) {
    const uint64_t now = QxGetMonotonicTimeUs();
    ASSERT_GE(now, last);
    last = now;
  }
  struct timespec raw{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &raw);
  EXPECT_EQ(QxGetThreadMonotonicClock(), CLOCK_MONOTONIC_RAW);
  // The raw clock is read after last, so a second boundary may fall between the two. With last at
  // 9.999999 s and raw at 10 s, 9 >= 10 - 1 still holds.
  EXPECT_GE(last / 1000000, static_cast<uint64_t>(raw.tv_sec) - 1);
}

TEST(PlatformClockTest, AThreadFallsBackToTheMonotonicClockForGood) {
  // The chosen clock is kept per thread, so the failing reader runs in a thread of its own. On the
  // main thread the fallback would stay in place for the tests that follow.
  std::thread([] {
    const uint64_t first = QxReadMonotonicTimeUs(&NoRawClock);
    EXPECT_EQ(QxGetThreadMonotonicClock(), CLOCK_MONOTONIC);
    struct timespec monotonic{};
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    EXPECT_LE(first, static_cast<uint64_t>(monotonic.tv_sec) * 1000000 + monotonic.tv_nsec / 1000);
    uint64_t last = first;
    for (int i = 0; i < 200; ++i) {
      const uint64_t now = QxGetMonotonicTimeUs();
      EXPECT_GE(now, last) << "the clock still advances";
      last = now;
    }
    EXPECT_EQ(QxGetThreadMonotonicClock(), CLOCK_MONOTONIC);
  }).join();
  EXPECT_EQ(QxGetThreadMonotonicClock(), CLOCK_MONOTONIC_RAW) << "other threads keep their own clock";
}

// The pacer's clock and sleep, played by the test.
uint64_t g_playedNow = 0;
std::vector<long> g_sleeps;  // nanoseconds asked for, in order
// Number of coming sleeps that end early with EINTR. Each one takes one off, so the count is back
// at zero once they are used up.
int g_interruptions = 0;

uint64_t PlayedClock() { return g_playedNow; }

// Records the request but leaves g_playedNow where it is. An interrupted call reports a third of
// the time as left, so a pacer that measured the clock again would ask for the full time again and
// fail the test.
int PlayedSleep(const struct timespec* duration, struct timespec* remaining) {
  const long asked = duration->tv_sec * 1000000000L + duration->tv_nsec;
  g_sleeps.push_back(asked);
  if (g_interruptions > 0) {
    --g_interruptions;
    const long left = asked / 3;
    remaining->tv_sec = left / 1000000000L;
    remaining->tv_nsec = left % 1000000000L;
    errno = EINTR;
    return -1;
  }
  return 0;
}

TEST(FramePacerTest, SleepsOutTheRestOfTheFrame) {
  struct Case {
    uint64_t frameUs;
    std::vector<long> sleeps;
  };
  // The expected sleeps follow from a frame of 16667 us: 10000 us of work leave 6667 us, or
  // 6667000 ns, and 16666 us leave 1000 ns. At 16667 us or beyond nothing is left, and no sleep
  // call may be made at all.
  const Case cases[] = {
      {10000, {6667000}}, {0, {16667000}}, {16666, {1000}}, {16667, {}}, {17000, {}}, {1000000, {}},
  };
  CQXVSyncHandlerSleep pacer(&PlayedClock, &PlayedSleep);
  for (const Case& c : cases) {
    g_playedNow = 50000000;
    g_sleeps.clear();
    pacer.MarkFrameStart();
    g_playedNow += c.frameUs;
    pacer.WaitForFrameEnd();
    EXPECT_EQ(g_sleeps, c.sleeps) << c.frameUs;
  }
}

TEST(FramePacerTest, AnInterruptedSleepGoesOnWithTheRemainingTime) {
  CQXVSyncHandlerSleep pacer(&PlayedClock, &PlayedSleep);
  g_playedNow = 1000000;
  g_sleeps.clear();
  g_interruptions = 2;
  pacer.MarkFrameStart();
  g_playedNow += 4000;
  pacer.WaitForFrameEnd();
  // Two interruptions make three calls: 16667 - 4000 = 12667 us first, then 4222333 ns and 1407444
  // ns, each a third of the request before, rounded down.
  EXPECT_EQ(g_sleeps, (std::vector<long>{12667000, 12667000 / 3, 12667000 / 3 / 3}));
}

TEST(FramePacerTest, APacerWithoutAFrameStartDoesNotSleep) {
  CQXVSyncHandlerSleep pacer(&PlayedClock, &PlayedSleep);
  g_playedNow = 1000000;
  g_sleeps.clear();
  pacer.WaitForFrameEnd();
  EXPECT_TRUE(g_sleeps.empty());
  EXPECT_NE(CQXVSyncHandler::Create(), nullptr);
}

}  // namespace
