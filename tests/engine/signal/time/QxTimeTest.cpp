// The engine clock and timers, stepped by hand: a real clock the test sets, or the fixed step.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "QxLogCapture.h"
#include "signal/time/QxTime.h"
#include "signal/time/QxTimer.h"

namespace {

// A clock on a real time the test moves.
struct ManualClock {
  // Microseconds. It is declared before the clock, whose construction may already read it, and
  // starts well above zero so that a test can also move it back.
  uint64_t now = 5000000;
  // The callback holds this object's address, so a ManualClock must stay where it was built.
  CQXTime time{[this] { return now; }};
  // Moves real time and then runs one pass; Pass(0) runs a pass with real time standing still.
  void Pass(uint64_t microseconds) {
    now += microseconds;
    time.Update();
  }
};

// Records every call and does what the test asks.
class Recorder : public CQXTime::UpdateListener {
 public:
  // One entry for each call, so its size also counts the calls.
  std::vector<uint64_t> updates;
  bool keep = true;
  bool blocks = false;
  std::function<void()> during;

  // The step is recorded before the hook runs, and keep is read after it. The hook may therefore
  // change the answer or unregister the listener, but must not delete it.
  bool OnUpdate(uint64_t elapsed) override {
    updates.push_back(elapsed);
    if (during) during();
    return keep;
  }
  bool BlocksInput() override { return blocks; }
};

TEST(TimeClockTest, RealTimeAdvancesByTheMeasuredStepAndSkipsPassesUnderOneMillisecond) {
  ManualClock clock;
  Recorder listener;
  clock.time.AddUpdateListener(&listener);
  // The constructor's starting time is taken as the base, so the checks below do not depend on its
  // value.
  const uint64_t start = clock.time.GetCurrentTimeMs();

  clock.Pass(20000);
  EXPECT_EQ(clock.time.GetFrameTime(), 20000u);
  EXPECT_EQ(clock.time.GetUpdateFlags(), CQXTime::ListenersUpdatedFlag);

  // Half a millisecond later nothing happens: no call, frame time and flags as they were.
  listener.blocks = true;
  clock.Pass(500);
  EXPECT_EQ(listener.updates, (std::vector<uint64_t>{20000}));
  EXPECT_EQ(clock.time.GetFrameTime(), 20000u);
  EXPECT_EQ(clock.time.GetUpdateFlags(), CQXTime::ListenersUpdatedFlag);

  // The skipped half millisecond is not lost: the next pass measures from the last pass that ran.
  clock.Pass(600);
  // The skipped 500 and the new 600 microseconds arrive together as 1100.
  EXPECT_EQ(listener.updates.back(), 1100u);
  // 20000 + 1100 microseconds are 21.1 ms, read as 21 whole milliseconds.
  EXPECT_EQ(clock.time.GetCurrentTimeMs(), start + 21);

  // A clock reading earlier than the last pass is ignored.
  clock.now -= 5000;
  clock.time.Update();
  EXPECT_EQ(listener.updates.size(), 2u);
}

TEST(TimeClockTest, DilationScalesTheAdvanceAndRefusesFactorsNotAboveZeroOrPastTheLargest) {
  ManualClock clock;
  Recorder listener;
  clock.time.AddUpdateListener(&listener);
  int changes = 0;
  clock.time.TimeSettingsChanged.Connect([&] { ++changes; });

  clock.time.SetTimeDilation(0.5f);
  EXPECT_EQ(changes, 1);
  clock.Pass(20000);
  // 20000 real microseconds at half speed.
  EXPECT_EQ(listener.updates.back(), 10000u);

  qxtest::LogCapture log;
  // NaN compares false with everything, so it has to be refused along with zero and the negative
  // factor.
  for (float factor : {0.0f, -1.0f, std::nanf("")}) clock.time.SetTimeDilation(factor);
  EXPECT_EQ(clock.time.GetTimeDilation(), 0.5f);
  // A refused factor leaves the old one in force and does not emit the signal.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(log.Count("must be larger than 0."), 3u);
  EXPECT_TRUE(log.Contains("Time dilation factor [0.000000] must be larger than 0."));
  EXPECT_TRUE(log.Contains("Time dilation factor [-1.000000] must be larger than 0."));
  ASSERT_FALSE(log.Lines().empty());
  EXPECT_EQ(log.Lines().front().tag, "CQXTime");
  EXPECT_EQ(log.Lines().front().severity, CQXLogSeverity::Error);

  clock.time.SetTimeDilation(3.0f);
  clock.Pass(1001);
  // The factor applies to the measured step: 1001 * 3 = 3003.
  EXPECT_EQ(listener.updates.back(), 3003u);

  // A factor whose steps no integer holds, as an automation client sent, is refused too.
  log.Clear();
  // The last value lies just above the limit, while the limit itself is accepted below.
  for (float factor : {1e38f, std::numeric_limits<float>::infinity(), CQXTime::kMaxTimeDilation * 1.001f}) {
    clock.time.SetTimeDilation(factor);
  }
  EXPECT_EQ(clock.time.GetTimeDilation(), 3.0f);
  EXPECT_EQ(log.Count("must be at most 1000."), 3u);
  EXPECT_TRUE(log.Contains("Time dilation factor [1e+38] must be at most 1000."));
  clock.time.SetTimeDilation(CQXTime::kMaxTimeDilation);
  clock.Pass(16000);
  // 16000 * 1000 = 16000000, the step at the largest factor.
  EXPECT_EQ(listener.updates.back(), 16000000u);
}

TEST(TimeClockTest, FixedStepIgnoresRealTimeUntilCleared) {
  ManualClock clock;
  Recorder listener;
  clock.time.AddUpdateListener(&listener);
  int changes = 0;
  clock.time.TimeSettingsChanged.Connect([&] { ++changes; });

  clock.time.SetFixedTimeStep(16000);
  EXPECT_TRUE(clock.time.HasFixedTimeStep());
  EXPECT_EQ(changes, 1);
  clock.Pass(0);
  clock.Pass(0);
  clock.Pass(90000);
  // Each pass advances by one fixed step, whether real time moved by 0 or by 90000.
  EXPECT_EQ(listener.updates, (std::vector<uint64_t>{16000, 16000, 16000}));
  clock.time.SetTimeDilation(0.25f);
  clock.Pass(0);
  // Dilation applies to the fixed step as well: 16000 * 0.25 = 4000.
  EXPECT_EQ(listener.updates.back(), 4000u);

  clock.time.ClearFixedTimeStep();
  EXPECT_FALSE(clock.time.HasFixedTimeStep());
  // Setting the step, changing the dilation and clearing the step each emit once.
  EXPECT_EQ(changes, 3);
  clock.time.SetTimeDilation(1.0f);
  // Real time again, measured from the last real reading, which the fixed steps left alone.
  clock.Pass(2000);
  // 90000 microseconds passed during the fixed steps and 2000 since, which makes 92000.
  EXPECT_EQ(listener.updates.back(), 92000u);
}

TEST(TimeClockTest, SettingsChangesResetTheCurrentTimeToTheRealClock) {
  ManualClock clock;
  clock.time.SetTimeDilation(4.0f);
  clock.Pass(10000);
  // The clock starts at 5000 ms and ten real milliseconds count as forty: 5010 - 10 + 40 = 5040.
  EXPECT_EQ(clock.time.GetCurrentTimeMs(), clock.now / 1000 - 10 + 40);
  clock.time.SetTimeDilation(1.0f);
  // The change drops the extra 30 ms, so the current time goes back from 5040 to 5010.
  EXPECT_EQ(clock.time.GetCurrentTimeMs(), clock.now / 1000);
}

TEST(TimeListenerTest, AListenerThatComesBetweenPassesCountsFromItsRegistration) {
  for (const float dilation : {1.0f, 0.5f}) {
    SCOPED_TRACE(dilation);
    ManualClock clock;
    clock.time.SetTimeDilation(dilation);
    // The factors 1 and 0.5 are exact in binary, so the expected values carry no rounding error.
    const auto dilated = [dilation](uint64_t microseconds) { return static_cast<uint64_t>(microseconds * dilation); };
    Recorder early;
    clock.time.AddUpdateListener(&early);
    clock.Pass(20000);
    // Three seconds without a pass (a program whose loop sleeps meanwhile), then a timer starts.
    clock.now += 3000000;
    Recorder late;
    // Registered three seconds after the last pass. Without its own starting point, a new timer
    // would receive those seconds in its first step and fire at once.
    clock.time.AddUpdateListener(&late);
    clock.Pass(16000);
    EXPECT_EQ(late.updates, std::vector<uint64_t>{dilated(16000)});
    // Whoever was there before, and the clock itself, have the whole step.
    EXPECT_EQ(early.updates.back(), dilated(3016000));
    EXPECT_EQ(clock.time.GetFrameTime(), dilated(3016000));
    // From the second pass on, both listeners receive the same step.
    clock.Pass(10000);
    EXPECT_EQ(late.updates.back(), dilated(10000));
    EXPECT_EQ(early.updates.back(), dilated(10000));
  }
}

TEST(TimeListenerTest, RegistrationIsIdempotentAndNullIsIgnored) {
  ManualClock clock;
  Recorder a, b;
  clock.time.AddUpdateListener(nullptr);
  clock.time.RemoveUpdateListener(nullptr);
  EXPECT_FALSE(clock.time.HasUpdateListeners());
  clock.time.AddUpdateListener(&a);
  // A second registration is dropped; otherwise the listener would be called twice in each pass.
  clock.time.AddUpdateListener(&a);
  clock.time.AddUpdateListener(&b);
  EXPECT_EQ(clock.time.GetUpdateListenerCount(), 2u);
  clock.time.RemoveUpdateListener(&a);
  clock.time.RemoveUpdateListener(&a);
  EXPECT_EQ(clock.time.GetUpdateListenerCount(), 1u);
  // Removal also clears the listener's link to the clock.
  EXPECT_EQ(a.GetClock(), nullptr);
  EXPECT_EQ(b.GetClock(), &clock.time);
  {
    // A listener leaves its clock on destruction, so the pass below has no dead pointer to call.
    Recorder gone;
    clock.time.AddUpdateListener(&gone);
  }
  EXPECT_EQ(clock.time.GetUpdateListenerCount(), 1u);
  clock.Pass(2000);
  EXPECT_EQ(b.updates.size(), 1u);
}

TEST(TimeListenerTest, ChangesDuringAPassFollowTheSnapshotRules) {
  ManualClock clock;
  Recorder first, quitter, removed, readded, late, destroyedLater;
  auto* destroyed = new Recorder();
  quitter.keep = false;
  // Runs while the pass is under way, before any of the listeners it changes has had its turn.
  first.during = [&] {
    clock.time.RemoveUpdateListener(&removed);
    clock.time.RemoveUpdateListener(&readded);
    clock.time.AddUpdateListener(&readded);
    clock.time.AddUpdateListener(&late);
    delete destroyed;
  };
  // The order of registration is what matters here: first has to come ahead of those it removes or
  // deletes.
  for (CQXTime::UpdateListener* listener :
       std::initializer_list<CQXTime::UpdateListener*>{&first, &quitter, &removed, &readded, destroyed}) {
    clock.time.AddUpdateListener(listener);
  }

  clock.Pass(2000);
  EXPECT_EQ(first.updates.size(), 1u);
  // Answering false ends the registration after this one call.
  EXPECT_EQ(quitter.updates.size(), 1u);
  EXPECT_TRUE(removed.updates.empty());
  EXPECT_TRUE(readded.updates.empty()) << "removed and re-added in the same pass: skipped for that pass";
  EXPECT_TRUE(late.updates.empty()) << "added during a pass: called from the next pass on";
  EXPECT_EQ(quitter.GetClock(), nullptr);

  first.during = nullptr;
  clock.Pass(2000);
  EXPECT_EQ(quitter.updates.size(), 1u);
  EXPECT_EQ(readded.updates.size(), 1u);
  EXPECT_EQ(late.updates.size(), 1u);
  // first, readded and late remain; quitter, removed and destroyed are gone.
  EXPECT_EQ(clock.time.GetUpdateListenerCount(), 3u);
}

// Deletes itself from its own update, as a timeline deleted by its completion slot does.
class SelfDeleting : public CQXTime::UpdateListener {
 public:
  // The object no longer exists when this returns, so the clock may use the returned value but not
  // the listener.
  bool OnUpdate(uint64_t) override {
    delete this;
    return false;
  }
  bool BlocksInput() override { return true; }
};

TEST(TimeListenerTest, AListenerThatLeavesDuringItsOwnUpdateIsNotTouchedAgain) {
  ManualClock clock;
  Recorder rejoining, victim, last;
  auto* leaving = new Recorder();
  // Leaves and comes back, then answers false: it asked to stay, so it stays.
  rejoining.keep = false;
  rejoining.blocks = true;
  rejoining.during = [&] {
    clock.time.RemoveUpdateListener(&rejoining);
    clock.time.AddUpdateListener(&rejoining);
  };
  leaving->blocks = true;
  leaving->during = [&] { clock.time.RemoveUpdateListener(leaving); };
  clock.time.AddUpdateListener(new SelfDeleting());
  clock.time.AddUpdateListener(&rejoining);
  clock.time.AddUpdateListener(leaving);
  clock.time.AddUpdateListener(&last);

  clock.Pass(2000);
  // SelfDeleting, rejoining and leaving would each report that they block input, so the missing
  // flag shows that none of them was asked.
  EXPECT_EQ(clock.time.GetUpdateFlags(), CQXTime::ListenersUpdatedFlag)
      << "listeners that left during their update are not asked whether they block input";
  EXPECT_EQ(last.updates.size(), 1u);
  EXPECT_EQ(rejoining.GetClock(), &clock.time);
  EXPECT_EQ(leaving->GetClock(), nullptr);
  // rejoining and last are left.
  EXPECT_EQ(clock.time.GetUpdateListenerCount(), 2u);
  delete leaving;

  // A listener deleting one that already ran and one still to run in the same pass.
  auto* early = new Recorder();
  auto* later = new Recorder();
  // Clears the list so that early, victim and later are called in exactly this order.
  clock.time.RemoveUpdateListener(&rejoining);
  clock.time.RemoveUpdateListener(&last);
  clock.time.AddUpdateListener(early);
  clock.time.AddUpdateListener(&victim);
  clock.time.AddUpdateListener(later);
  // Removes entries on both sides of the running one, which must upset neither the current
  // position nor the rest of the pass.
  victim.during = [&] {
    delete early;
    delete later;
  };
  clock.Pass(2000);
  EXPECT_EQ(victim.updates.size(), 1u);
  EXPECT_EQ(clock.time.GetUpdateListenerCount(), 1u);
}

TEST(TimeListenerTest, BlocksInputSetsTheFlagForThatPassOnly) {
  ManualClock clock;
  Recorder a, b;
  clock.time.AddUpdateListener(&a);
  clock.time.AddUpdateListener(&b);
  b.blocks = true;
  clock.Pass(2000);
  // One blocking listener is enough to set the flag for the whole pass.
  EXPECT_EQ(clock.time.GetUpdateFlags(), CQXTime::ListenersUpdatedFlag | CQXTime::BlocksInputFlag);
  b.blocks = false;
  clock.Pass(2000);
  EXPECT_EQ(clock.time.GetUpdateFlags(), CQXTime::ListenersUpdatedFlag);
  clock.time.RemoveUpdateListener(&a);
  clock.time.RemoveUpdateListener(&b);
  clock.Pass(2000);
  // The pass still runs without listeners, and it resets the flags instead of keeping the old
  // ones.
  EXPECT_EQ(clock.time.GetUpdateFlags(), 0);
}

TEST(TimeListenerTest, AListenerThatOutlivesItsClockForgetsIt) {
  // Declared outside the block so that the clock goes first. The clock has to clear the link, or
  // the listener's destructor would reach for a dead clock.
  Recorder survivor;
  {
    ManualClock clock;
    clock.time.AddUpdateListener(&survivor);
  }
  EXPECT_EQ(survivor.GetClock(), nullptr);
}

// Timers register with the framework clock; each test installs a fixed-step clock of its own.
class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be in place before a test starts a timer, since timers look for the clock here.
    QxSetFrameworkTime(&clock.time);
    clock.time.SetFixedTimeStep(16000);
  }
  // Taken out before the fixture, and the clock in it, is destroyed.
  void TearDown() override { QxSetFrameworkTime(nullptr); }

  // The passes (numbered from 1) at which the timer fired.
  std::vector<int> Run(CQXTimer& timer, int passes) {
    std::vector<int> fired;
    // Declared outside the loop because the slot reads it by reference to learn the current pass.
    int pass = 0;
    const CQXSignalConnectionId id = timer.TimedOut.Connect([&](int) { fired.push_back(pass); });
    for (pass = 1; pass <= passes; ++pass) clock.time.Update();
    // The slot refers to locals of this function, so it must not outlive the call.
    timer.TimedOut.DisconnectConnection(id);
    return fired;
  }

  ManualClock clock;
};

TEST_F(TimerTest, RepeatingTimerFiresAtTheComputedPassesOfAFixedStep) {
  for (const float dilation : {1.0f, 0.5f, 2.5f}) {
    SCOPED_TRACE(dilation);
    clock.time.SetTimeDilation(dilation);
    CQXTimer timer;
    timer.SetSingleShot(false);
    timer.Start(100);
    // The model: elapsed grows by the dilated step; at or past the interval the timer fires once
    // and keeps the remainder.
    const auto step = static_cast<uint64_t>(16000.0f * dilation);
    std::vector<int> expected;
    uint64_t elapsed = 0;
    for (int pass = 1; pass <= 60; ++pass) {
      elapsed += step;
      // At most one firing per pass, and reaching the interval exactly counts.
      if (elapsed >= 100000) {
        expected.push_back(pass);
        elapsed %= 100000;
      }
    }
    EXPECT_EQ(Run(timer, 60), expected);
    // IsRunning gives 0 for stopped, 1 for running and 2 for paused.
    EXPECT_EQ(timer.IsRunning(), 1);
  }
}

TEST_F(TimerTest, ALateFrameFiresOnceAndKeepsTheRemainder) {
  clock.time.SetFixedTimeStep(350000);
  {
    CQXTimer single;
    single.Start(100);
    // A single-shot timer also fires once for the oversized step, and then stops.
    EXPECT_EQ(Run(single, 1), std::vector<int>{1});
    EXPECT_EQ(single.IsRunning(), 0);
  }
  CQXTimer repeating;
  repeating.SetSingleShot(false);
  repeating.Start(100);
  EXPECT_EQ(Run(repeating, 1), std::vector<int>{1}) << "fired once for three and a half intervals";
  // 50 ms remain: 49 ms more do not fire it, one more does.
  clock.time.SetFixedTimeStep(49000);
  EXPECT_TRUE(Run(repeating, 1).empty());
  clock.time.SetFixedTimeStep(1000);
  EXPECT_EQ(Run(repeating, 1), std::vector<int>{1});
}

TEST_F(TimerTest, NewTimerIsSingleShotAndStopsAfterFiring) {
  CQXTimer timer(7);
  EXPECT_TRUE(timer.IsSingleShot());
  std::vector<int> ids;
  timer.TimedOut.Connect([&](int id) { ids.push_back(id); });
  clock.time.SetFixedTimeStep(250000);
  timer.Start(1000);
  // Four steps of 250 ms reach the interval, and the four after them show that it does not fire
  // again.
  for (int i = 0; i < 8; ++i) clock.time.Update();
  EXPECT_EQ(ids, std::vector<int>{7});
  EXPECT_EQ(timer.IsRunning(), 0);
  // A finished timer also leaves the clock.
  EXPECT_FALSE(clock.time.HasUpdateListeners());
}

TEST_F(TimerTest, ZeroIntervalFiresEveryPassWhenRepeatingAndOnceWhenSingleShot) {
  CQXTimer repeating;
  repeating.SetSingleShot(false);
  // No remainder can be taken by an interval of zero, so this case needs its own handling; it
  // fires once in each pass.
  repeating.Start(0);
  EXPECT_EQ(Run(repeating, 4), (std::vector<int>{1, 2, 3, 4}));
  CQXTimer single;
  single.Start(0);
  EXPECT_EQ(Run(single, 4), std::vector<int>{1});
}

TEST_F(TimerTest, PauseResumeKeepElapsedTimeAndStartResetsIt) {
  CQXTimer timer;
  timer.SetSingleShot(false);
  timer.Start(64);  // four passes
  // Three passes make 48 of the 64 ms.
  EXPECT_TRUE(Run(timer, 3).empty());
  timer.Pause();
  EXPECT_EQ(timer.IsRunning(), 2);
  // Paused passes add nothing, so a single pass after Resume completes the 64 ms.
  EXPECT_TRUE(Run(timer, 10).empty());
  timer.Pause();
  EXPECT_EQ(timer.IsRunning(), 2);
  timer.Resume();
  EXPECT_EQ(timer.IsRunning(), 1);
  EXPECT_EQ(Run(timer, 1), std::vector<int>{1});

  EXPECT_TRUE(Run(timer, 3).empty());
  // Start without an argument keeps the interval but discards the 48 ms collected so far.
  timer.Start();
  EXPECT_EQ(Run(timer, 4), std::vector<int>{4}) << "Start counts from 0 again";

  timer.Stop();
  // Resume continues a paused timer but does not revive a stopped one.
  timer.Resume();
  EXPECT_EQ(timer.IsRunning(), 0);
  EXPECT_TRUE(Run(timer, 10).empty());
}

TEST_F(TimerTest, IntervalIsSetInMillisecondsAndReadInMicroseconds) {
  CQXTimer timer;
  timer.SetInterval(250);
  EXPECT_EQ(timer.GetInterval(), 250000u);
  timer.SetID(3);
  EXPECT_EQ(timer.GetID(), 3);
}

TEST_F(TimerTest, SlotMayStopOrRestartItsTimer) {
  CQXTimer stopper;
  stopper.SetSingleShot(false);
  stopper.Start(16);
  stopper.TimedOut.Connect([&](int) { stopper.Stop(); });
  // The slot that Run connects still hears the firing in which the earlier slot stopped the timer.
  EXPECT_EQ(Run(stopper, 3), std::vector<int>{1});
  EXPECT_EQ(stopper.IsRunning(), 0);

  CQXTimer again;
  int count = 0;
  again.TimedOut.Connect([&](int) {
    // The timer is single-shot, so each further firing comes from this restart. Two 16 ms passes
    // make 32 ms, and the third firing, on pass 6, does not restart it.
    if (++count < 3) again.Start();
  });
  again.Start(32);
  EXPECT_EQ(Run(again, 10), (std::vector<int>{2, 4, 6}));
}

TEST_F(TimerTest, ASlotMayDeleteItsOwnTimer) {
  for (const bool singleShot : {true, false}) {
    SCOPED_TRACE(singleShot);
    auto* timer = new CQXTimer;
    timer->SetSingleShot(singleShot);
    int fired = 0;
    timer->TimedOut.Connect([&](int) {
      // Counted before the delete, because the signal that holds this slot is destroyed along with
      // the timer.
      ++fired;
      delete timer;
    });
    timer->Start(16);
    clock.time.Update();
    // A second pass would call the deleted timer if it were still registered.
    clock.time.Update();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(clock.time.HasUpdateListeners());
  }
}

TEST_F(TimerTest, DestroyingARunningTimerLeavesTheClock) {
  {
    CQXTimer timer;
    timer.Start(100);
    EXPECT_EQ(clock.time.GetUpdateListenerCount(), 1u);
  }
  EXPECT_FALSE(clock.time.HasUpdateListeners());
  // A pass after the timer's destruction finds nothing to call.
  clock.time.Update();
}

}  // namespace
