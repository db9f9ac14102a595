// The "Timing" module on the engine clock: intervals shortened by the scheduling delay, the
// clock-drift warning, timers of one clock update flushed to JavaScript in one call, repeating
// timers (also those created late) and deleted timers.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../../../engine/animation/QxTimelineTestSupport.h"
#include "../core/EmitterTestSupport.h"
#include "dynamic/QxDynValue.h"
#include "modules/system/TimingModule.h"
#include "support/QxLogCapture.h"

namespace {

using qx::dyn::Value;

// JavaScript's and the device's wall clock: 2023-11-14 22:13:20 UTC.
constexpr int64_t kTimingNowMs = 1700000000000;
constexpr const char* kTimingDriftWarning =
    "There is a time drift that is greater than a minute between the debugger and the device. Please correct the " "time on your device.";

class TimingModuleTest : public ::testing::Test {
 protected:
  TimingModuleTest() : module(std::make_unique<qx::react::TimingModule>([] { return kTimingNowMs * 1000000; })) {
    module->Initialize(&bridge);
  }

  // A timer scheduled by JavaScript ago milliseconds before now (negative: in the future).
  void Create(int32_t id, int64_t duration, int64_t ago, bool repeats = false) {
    module->createTimer(id, duration, kTimingNowMs - ago, repeats);
  }
  // Steps the engine clock, then lets the queued flush run.
  void Advance(uint64_t milliseconds) {
    clock.Step(milliseconds);
    loop.ProcessEvents();
  }
  std::vector<std::string> TakeCalls() { return std::exchange(bridge.jsCalls, {}); }

  qxtest::LogCapture logs;
  qxtest::MainLoop loop;
  qxtest::FixedClock clock;
  qxtest::JsCallRecordingBridge bridge;
  std::unique_ptr<qx::react::TimingModule> module;
};

TEST_F(TimingModuleTest, IntervalIsShortenedByTheSchedulingDelay) {
  struct Case {
    int64_t duration;
    int64_t ago;
    uint64_t interval;
    bool drift;
  } const cases[] = {
      {100, 30, 70, false},      {100, 250, 0, false},   {100, -5000, 100, false},
      {100, -61000, 100, true},  {100, 60000, 0, false}, {100, 60001, 0, true},
      {100, -60000, 100, false}, {-20, -1000, 0, false},  // a negative duration is due at once
  };
  int32_t id = 1;
  for (const Case& c : cases) {
    logs.Clear();
    Create(id, c.duration, c.ago);
    EXPECT_EQ(module->GetTimerInterval(id), c.interval) << "duration " << c.duration << ", " << c.ago << " ms ago";
    EXPECT_EQ(logs.Count(kTimingDriftWarning), c.drift ? 1u : 0u) << c.ago << " ms ago";
    ++id;
  }
}

TEST_F(TimingModuleTest, TimersDueInOneUpdateReachJavaScriptInOneCallInFiringOrder) {
  Create(7, 50, 0);
  Create(3, 20, 0);
  Create(9, 500, 0);
  clock.Step(60);
  EXPECT_TRUE(bridge.jsCalls.empty()) << "the flush is posted, not run inside the clock update";
  loop.ProcessEvents();
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"JSTimers.callTimers([[7,3]])"});

  // Single-shot timers are gone after firing; the third still waits.
  EXPECT_FALSE(module->HasTimer(7));
  EXPECT_FALSE(module->HasTimer(3));
  EXPECT_TRUE(module->HasTimer(9));
  module->deleteTimer(7);
  EXPECT_TRUE(logs.Contains("deleteTimer 7: not found!"));
  Advance(100);
  EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(TimingModuleTest, ZeroIntervalFiresAtTheNextClockUpdate) {
  Create(4, 100, 250);
  Advance(1);
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"JSTimers.callTimers([[4]])"});
}

TEST_F(TimingModuleTest, RepeatingTimerFiresEveryIntervalUntilDeleted) {
  Create(5, 100, 0, true);
  Advance(100);
  Advance(50);
  Advance(50);
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"JSTimers.callTimers([[5]])", "JSTimers.callTimers([[5]])"}));
  EXPECT_TRUE(module->HasTimer(5));

  module->deleteTimer(5);
  EXPECT_FALSE(module->HasTimer(5));
  Advance(300);
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_FALSE(logs.Contains("not found"));
}

TEST_F(TimingModuleTest, ARepeatingTimerCreatedLateFiresAtOnceAndThenEveryWholeInterval) {
  // JavaScript scheduled a 100 ms interval `ago` ms before its creation reached native code: the
  // first firing is due after `first` ms, every later one a whole 100 ms after the one before.
  struct Case {
    int64_t ago;
    uint64_t first;
  } const cases[] = {{250, 0}, {1000, 0}, {30, 70}, {0, 100}};
  const std::vector<std::string> fired = {"JSTimers.callTimers([[20]])"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ago) + " ms late");
    Create(20, 100, c.ago, true);
    EXPECT_EQ(module->GetTimerInterval(20), c.first);
    if (c.first > 1) {
      Advance(c.first - 1);
      EXPECT_TRUE(TakeCalls().empty());
    }
    Advance(1);
    EXPECT_EQ(TakeCalls(), fired);
    for (int round = 0; round < 3; ++round) {
      Advance(99);
      EXPECT_TRUE(TakeCalls().empty()) << "round " << round;
      Advance(1);
      EXPECT_EQ(TakeCalls(), fired) << "round " << round;
    }
    EXPECT_EQ(module->GetTimerInterval(20), 100u);
    module->deleteTimer(20);
  }
}

TEST_F(TimingModuleTest, DeleteTimerTakesTheFirstTimerWithTheIdAndKeepsTheOthers) {
  Create(1, 100, 0);
  Create(1, 200, 0);
  Create(2, 300, 0);
  module->deleteTimer(1);
  EXPECT_EQ(module->GetTimerInterval(1), 200u);
  Advance(300);
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"JSTimers.callTimers([[1,2]])"});
}

TEST_F(TimingModuleTest, JavaScriptCallsConvertTheirNumbers) {
  // JavaScript sends numbers as doubles; the scheduling time is far beyond 32 bits.
  module->CallMethod("createTimer", Value::makeArray(11, 40.0, double(kTimingNowMs - 10), false));
  module->CallMethod("createTimer", Value::makeArray(12, 40, kTimingNowMs, true));
  EXPECT_EQ(module->GetTimerInterval(11), 30u);
  EXPECT_EQ(module->GetTimerInterval(12), 40u);
  module->CallMethod("deleteTimer", Value::makeArray(12));
  module->CallMethod("setSendIdleEvents", Value::makeArray(true));
  EXPECT_TRUE(logs.Contains("Send idle events set: 1 (NOT IMPLEMENTED)"));
  Advance(40);
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"JSTimers.callTimers([[11]])"});
}

TEST_F(TimingModuleTest, DestroyedModuleSendsNothingAndItsTimersStop) {
  Create(1, 10, 0);
  Create(2, 1000, 0, true);
  clock.Step(10);  // 1 fired; its flush is queued
  module.reset();
  loop.ProcessEvents();
  clock.Step(2000);
  loop.ProcessEvents();
  EXPECT_TRUE(bridge.jsCalls.empty());
}

}  // namespace
