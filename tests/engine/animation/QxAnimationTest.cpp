// Animations on a fixed-step engine clock: the fractions they report through runs, repeats,
// alternation and reversal, the setters' states, pausing, turning round mid-run, chains, listeners
// that end the animation's life from a callback, and an animation moving a node property through
// the scene's animation seam.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../scene/QxSceneNodeTestSupport.h"
#include "QxLogCapture.h"
#include "QxTimelineTestSupport.h"
#include "animation/QxAnimation.h"
#include "animation/QxNodeAnimationDriver.h"
#include "animation/QxTimeInterpolator.h"
#include "scene/transform/QxTransform.h"
#include "signal/time/QxTime.h"

namespace {

// The engine clock for one test, advanced by hand in whole steps.
class ClockFixture {
 protected:
  void Advance(uint64_t microseconds) { m_clock.StepMicroseconds(microseconds); }
  // One call is one pass of the clock however long the step: AdvanceMs(250) produces a single
  // update, not several smaller ones.
  void AdvanceMs(uint64_t milliseconds) { m_clock.Step(milliseconds); }
  bool Registered(const CQXTime::UpdateListener& listener) const { return m_clock.Registered(listener); }

  // As part of a base class, the clock is built before a derived fixture's animation and destroyed
  // after it, so the animation can still leave the clock while it is being torn down.
  qxtest::FixedClock m_clock;
};

// Writes every callback as a line; `during` runs after each one.
class Recorder : public CQXAnimation::Listener {
 public:
  void OnAnimationUpdate(CQXAnimation* animation, float fraction) override {
    // The fraction is stored before Note runs, so a `during` hook called for an update already
    // finds it in `fractions`.
    fractions.push_back(fraction);
    Note(animation, "update");
  }
  void OnAnimationStart(CQXAnimation* animation) override { Note(animation, "start"); }
  void OnAnimationEnd(CQXAnimation* animation) override { Note(animation, "end"); }

  std::vector<std::string> events;
  std::vector<float> fractions;
  // The hook may restart or destroy the animation it is handed. An empty hook is skipped.
  std::function<void(CQXAnimation*, const std::string&)> during;

 private:
  void Note(CQXAnimation* animation, const std::string& what) {
    // The event is written first so that it stays in order when the hook calls back into the
    // animation: a restart from "end" gives "end", "start", "update". After the hook returns
    // nothing touches the animation, because it may be gone by then.
    events.push_back(what);
    if (during) during(animation, what);
  }
};

class AnimationTest : public ::testing::Test, protected ClockFixture {
 protected:
  AnimationTest() { m_animation.AddListener(&m_recorder); }

  CQXAnimation m_animation;
  Recorder m_recorder;
};

TEST_F(AnimationTest, OneRunReportsItsFractionsAndFinishesUntilStopped) {
  m_animation.SetDuration(1000);
  m_animation.Start();
  EXPECT_EQ(m_animation.GetState(), CQXAnimation::Running);
  EXPECT_TRUE(Registered(m_animation));
  AdvanceMs(250);
  // The 0 comes from Start itself, before any step of the clock; the step of 250 of 1000 ms adds
  // 0.25.
  EXPECT_EQ(m_recorder.fractions, (std::vector<float>{0.0f, 0.25f}));
  // A frame of 16 666 µs moves 16 ms: the rest of the microseconds is dropped.
  Advance(16666);
  EXPECT_EQ(m_animation.GetLastTimeDelta(), 16u);
  EXPECT_FLOAT_EQ(m_recorder.fractions.back(), 0.266f);
  // 250 + 16 + 734 = 1000 ms, so this step lands exactly on the end of the run.
  AdvanceMs(734);
  EXPECT_EQ(m_recorder.fractions.back(), 1.0f);
  // The four updates carry 0, 0.25, 0.266 and 1. The last one comes before "end", so a listener
  // has seen the final fraction when it is told of the end.
  EXPECT_EQ(m_recorder.events, (std::vector<std::string>{"start", "update", "update", "update", "update", "end"}));
  EXPECT_EQ(m_animation.GetState(), CQXAnimation::Finished);
  EXPECT_FALSE(Registered(m_animation));

  // The animation left the clock by itself on finishing, but Start does not bring it back from
  // Finished; only Stop makes it startable again.
  m_animation.Start();
  EXPECT_EQ(m_animation.GetState(), CQXAnimation::Finished) << "a finished animation waits for a stop";
  m_animation.Stop();
  m_animation.Start();
  EXPECT_EQ(m_animation.GetState(), CQXAnimation::Running);
  EXPECT_EQ(m_recorder.fractions.back(), 0.0f);
}

TEST_F(AnimationTest, FractionsFollowRepeatsAlternationAndReversal) {
  // The same constant stands for an endless repeat count and for a duration that was never set.
  constexpr uint64_t kEndless = CQXAnimation::kUnset;
  struct Case {
    const char* name;
    uint64_t duration, repeat;
    bool alternating, reversed;
    uint64_t at;
    float fraction;
    CQXAnimation::State state;
  };
  // Alternating mirrors every second run, and time past the last run is held at its end: 2500 ms
  // of two 1000 ms runs stops at 2000, where the backward run has reached 0. Reversed gives 1 -
  // 100/400 = 0.75. An endless animation takes the remainder, 5250 mod 1000 = 250, thus 0.25, and
  // at an exact multiple it reports 0 rather than 1.
  const Case cases[] = {
      {"alternating, back half of the second run", 1000, 3, true, false, 1500, 0.5f, CQXAnimation::Running},
      {"alternating, odd number of runs ends at 1", 1000, 3, true, false, 3000, 1.0f, CQXAnimation::Finished},
      {"alternating, even number of runs ends at 0", 1000, 2, true, false, 2500, 0.0f, CQXAnimation::Finished},
      {"reversed", 400, 1, false, true, 100, 0.75f, CQXAnimation::Running},
      {"endless wraps every run", 1000, kEndless, false, false, 2000, 0.0f, CQXAnimation::Running},
      {"endless, within a later run", 1000, kEndless, false, false, 5250, 0.25f, CQXAnimation::Running},
      {"no duration stays at 0", CQXAnimation::kUnset, 1, false, false, 100000, 0.0f, CQXAnimation::Running},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQXAnimation animation;
    Recorder recorder;
    animation.AddListener(&recorder);
    // The setter is left out for kUnset, so that case runs with the duration a new animation has.
    if (c.duration != CQXAnimation::kUnset) animation.SetDuration(c.duration);
    animation.SetRepeatCount(c.repeat);
    animation.SetAlternating(c.alternating);
    animation.SetReversed(c.reversed);
    animation.Start();
    // The whole time passes in one step, so the cases past the first run also show that a single
    // update can cross several runs.
    AdvanceMs(c.at);
    ASSERT_FALSE(recorder.fractions.empty());
    EXPECT_FLOAT_EQ(recorder.fractions.back(), c.fraction);
    EXPECT_EQ(animation.GetState(), c.state);
  }
}

TEST_F(AnimationTest, SettersApplyOnlyInTheStatesThatTakeThem) {
  m_animation.SetDuration(0);
  m_animation.SetRepeatCount(0);
  // Zero is raised to 1 by both setters, so neither stores an empty run or a count of no runs.
  EXPECT_EQ(m_animation.GetDuration(), 1u);
  EXPECT_EQ(m_animation.GetRepeatCount(), 1u);

  m_animation.SetDuration(100);
  m_animation.Start();
  // Once started, the three setters are ignored without an error; a caller that needs a new length
  // during a run has to use ChangeDuration.
  m_animation.SetDuration(500);
  m_animation.SetRepeatCount(4);
  m_animation.SetAlternating(true);
  EXPECT_EQ(m_animation.GetDuration(), 100u);
  EXPECT_EQ(m_animation.GetRepeatCount(), 1u);
  EXPECT_FALSE(m_animation.IsAlternating());

  m_animation.Pause();
  m_animation.SetDuration(500);
  m_animation.SetRepeatCount(4);
  EXPECT_EQ(m_animation.GetDuration(), 100u) << "paused counts as under way";
  EXPECT_EQ(m_animation.GetRepeatCount(), 1u);
}

TEST_F(AnimationTest, PauseHoldsThePositionAndStartGoesOnWithoutASecondStart) {
  m_animation.SetDuration(1000);
  m_animation.Start();
  AdvanceMs(300);
  m_animation.Pause();
  EXPECT_EQ(m_animation.GetState(), CQXAnimation::Paused);
  EXPECT_FALSE(Registered(m_animation));
  // These 500 ms pass while the animation is off the clock and are not made up later: the next 100
  // ms after the restart lead from 0.3 to 0.4.
  AdvanceMs(500);
  EXPECT_FLOAT_EQ(m_recorder.fractions.back(), 0.3f);

  m_animation.Start();
  AdvanceMs(100);
  EXPECT_FLOAT_EQ(m_recorder.fractions.back(), 0.4f);
  // Start from Paused resumes, so listeners can treat "start" as the beginning of a new playback
  // and not as a return from a pause.
  EXPECT_EQ(std::count(m_recorder.events.begin(), m_recorder.events.end(), "start"), 1);
}

TEST_F(AnimationTest, StopRewindsSilently) {
  m_animation.SetDuration(1000);
  m_animation.Start();
  AdvanceMs(400);
  // The count is taken just before the stop, so the comparison below covers both the stop and the
  // clock step that follows it.
  const size_t events = m_recorder.events.size();
  m_animation.Stop();
  EXPECT_EQ(m_animation.GetState(), CQXAnimation::Stopped);
  EXPECT_FALSE(Registered(m_animation));
  AdvanceMs(100);
  EXPECT_EQ(m_recorder.events.size(), events) << "no listener hears of a stop";
}

// Turning round mirrors the position within the run under way: the fraction carries on from
// where it stood, in the other direction, however many runs came before.
TEST_F(AnimationTest, ReverseTurnsRoundWithinTheCurrentRun) {
  struct Case {
    const char* name;
    uint64_t repeat;
    uint64_t at;
    float before, after;
    CQXAnimation::State state;
  };
  // Fractions before and after differ by the 100 ms played backwards. For 2250 ms the run under
  // way stands at 250; mirrored that is 750, another 100 ms make 850, and reversed this reads 1 -
  // 0.85 = 0.15. Mirroring the total time instead of the run would go wrong for the repeated
  // cases.
  const Case cases[] = {
      {"single run", 1, 250, 0.25f, 0.15f, CQXAnimation::Running},
      {"third of three runs", 3, 2250, 0.25f, 0.15f, CQXAnimation::Running},
      {"second of three runs", 3, 1800, 0.8f, 0.7f, CQXAnimation::Running},
      {"endless, sixth run", CQXAnimation::kUnset, 5600, 0.6f, 0.5f, CQXAnimation::Running},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQXAnimation animation;
    Recorder recorder;
    animation.AddListener(&recorder);
    animation.SetDuration(1000);
    animation.SetRepeatCount(c.repeat);
    animation.Start();
    AdvanceMs(c.at);
    EXPECT_FLOAT_EQ(recorder.fractions.back(), c.before);
    animation.Reverse();
    EXPECT_TRUE(animation.IsReversed());
    AdvanceMs(100);
    EXPECT_FLOAT_EQ(recorder.fractions.back(), c.after);
    EXPECT_EQ(animation.GetState(), c.state);
  }

  // A single run turned round goes back to 0 and ends there.
  m_animation.SetDuration(1000);
  m_animation.Start();
  AdvanceMs(300);
  m_animation.Reverse();
  // At 300 ms the turn mirrors the position to 700, so 300 ms more complete the run, and its
  // reversed end is fraction 0.
  AdvanceMs(300);
  EXPECT_EQ(m_recorder.fractions.back(), 0.0f);
  EXPECT_EQ(m_recorder.events.back(), "end");
}

TEST_F(AnimationTest, ChangeDurationKeepsTheProgress) {
  m_animation.SetDuration(1000);
  m_animation.Start();
  AdvanceMs(500);
  // Unlike SetDuration this works while running and rescales the elapsed time: 500 of 1000 ms
  // becomes 1000 of 2000, and 500 ms more give 1500/2000 = 0.75. With the elapsed time left at 500
  // the result would be 0.5.
  m_animation.ChangeDuration(2000);
  EXPECT_EQ(m_animation.GetDuration(), 2000u);
  AdvanceMs(500);
  EXPECT_FLOAT_EQ(m_recorder.fractions.back(), 0.75f);
  // Zero and kUnset are both refused, and the duration in force stays.
  m_animation.ChangeDuration(0);
  m_animation.ChangeDuration(CQXAnimation::kUnset);
  EXPECT_EQ(m_animation.GetDuration(), 2000u);
}

TEST_F(AnimationTest, ListenersAreRemovedOnceAndANullRemovalIsLogged) {
  qxtest::LogCapture log;
  Recorder second;
  m_animation.AddListener(&second);
  m_animation.AddListener(nullptr);
  m_animation.RemoveListener(&second);
  m_animation.RemoveListener(&second);
  m_animation.RemoveListener(nullptr);
  EXPECT_EQ(log.Count("No listener specified."), 1u);
  // A single line in total means that adding null and removing a listener a second time are
  // accepted in silence.
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].tag, "CQXAnimation::RemoveListener");
  EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);

  m_animation.SetDuration(100);
  m_animation.Start();
  // The two events are the "start" and the update at 0 that Start sends at once.
  EXPECT_EQ(m_recorder.events.size(), 2u);
  EXPECT_TRUE(second.events.empty());
}

TEST_F(AnimationTest, AListenerMayRestartOrDestroyTheAnimationWhenItEnds) {
  // Restarted from the end callback: the animation keeps its place on the clock.
  m_animation.SetDuration(100);
  int ends = 0;
  m_recorder.during = [&](CQXAnimation* animation, const std::string& what) {
    // The count goes up only for "end", since the first test cuts the others off. Only the first
    // end restarts the animation; later ones let it finish.
    if (what != "end" || ++ends > 1) return;
    // Stop has to come first, because Start does nothing on a finished animation.
    animation->Stop();
    animation->Start();
  };
  m_animation.Start();
  AdvanceMs(100);
  EXPECT_EQ(m_animation.GetState(), CQXAnimation::Running);
  EXPECT_TRUE(Registered(m_animation));
  AdvanceMs(50);
  EXPECT_FLOAT_EQ(m_recorder.fractions.back(), 0.5f);

  // Destroyed from the end callback while the clock runs its pass; a second animation on the same
  // clock is advanced as usual.
  auto doomed = std::make_unique<CQXAnimation>();
  Recorder killer;
  killer.during = [&](CQXAnimation*, const std::string& what) {
    // This deletes the animation inside its own callback, so neither it nor the clock's pass may
    // use it after the listener returns.
    if (what == "end") doomed.reset();
  };
  doomed->AddListener(&killer);
  doomed->SetDuration(20);
  doomed->Start();
  AdvanceMs(20);
  EXPECT_EQ(doomed, nullptr);
  EXPECT_EQ(killer.events.back(), "end");
  // The one left is m_animation, at 70 of its 100 ms after the restart.
  EXPECT_EQ(m_clock.Time().GetUpdateListenerCount(), 1u);
}

TEST_F(AnimationTest, ChainsLinkNewestAtTheHeadAndUnlinkFromAnywhere) {
  // The slot is declared before the animations so that it outlives them: a linked animation writes
  // to it when it is destroyed.
  CQXAnimation* head = nullptr;
  CQXAnimation a, b;
  auto c = std::make_unique<CQXAnimation>();
  a.Link(&head);
  b.Link(&head);
  c->Link(&head);
  // Linking again into the same slot changes nothing; the links checked below are those of a
  // single entry.
  c->Link(&head);
  // The head is the newest entry, GetPrevious leads to older ones and GetNext to newer ones.
  EXPECT_EQ(head, c.get());
  EXPECT_EQ(c->GetPrevious(), &b);
  EXPECT_EQ(b.GetNext(), c.get());

  CQXAnimation* otherHead = nullptr;
  b.Unlink(&otherHead);
  EXPECT_EQ(b.GetPrevious(), &a) << "only the slot it was linked into unlinks it";
  b.Unlink(&head);
  // Taking out the middle entry joins its neighbours in both directions and leaves the head alone.
  EXPECT_EQ(a.GetNext(), c.get());
  EXPECT_EQ(c->GetPrevious(), &a);
  EXPECT_EQ(b.GetPrevious(), nullptr);

  // A linked animation that goes takes itself out of its chain.
  c.reset();
  EXPECT_EQ(head, &a);
  EXPECT_EQ(a.GetNext(), nullptr);
  a.Unlink(&head);
  EXPECT_EQ(head, nullptr);
}

// The scene's node property animations run on CQXAnimation once the driver's factory is in.
class AnimationNodeDriverTest : public qxtest::SceneNodeFixture, protected ClockFixture {
 protected:
  void SetUp() override {
    SceneNodeFixture::SetUp();
    CQXNodeAnimationDriver::InstallFactory();
  }
  void TearDown() override {
    // The factory is installed by a static call and is not tied to this fixture's lifetime, so it
    // is taken out here, before the base fixture goes.
    CQXNodeAnimationDriver::UninstallFactory();
    SceneNodeFixture::TearDown();
  }
};

TEST_F(AnimationNodeDriverTest, APropertyAnimationMovesTheNodeOnTheClock) {
  std::unique_ptr<CQXSceneNode> node = Make("node");
  std::vector<int32_t> completed;
  node->PropertyAnimationCompleted.Connect([&](CQXSceneNode*, int32_t type) { completed.push_back(type); });

  ASSERT_TRUE(node->AnimateProperty(CQXSceneNode::PropertyAnimation::PositionX, 100, CQXInterpolateLinear::GetShared(),
                                    0.0f, 200.0f, false));
  AdvanceMs(25);
  // 25 of 100 ms on the linear curve is a quarter of the way from 0 to 200.
  EXPECT_FLOAT_EQ(node->GetTransform()->GetPosition().x, 50.0f);
  AdvanceMs(50);
  EXPECT_FLOAT_EQ(node->GetTransform()->GetPosition().x, 150.0f);
  EXPECT_TRUE(completed.empty());
  AdvanceMs(25);
  EXPECT_FLOAT_EQ(node->GetTransform()->GetPosition().x, 200.0f);
  EXPECT_EQ(completed, (std::vector<int32_t>{CQXSceneNode::PropertyAnimation::PositionX}));

  // The default curve is the quadratic ease-in-ease-out: a quarter of the time covers an eighth.
  // A receiver of the completion removes the animation, and with it the driver, from inside its
  // end callback while the clock is in its pass.
  node->PropertyAnimationCompleted.Connect([&](CQXSceneNode* sender, int32_t type) {
    sender->RemovePropertyAnimation(static_cast<CQXSceneNode::PropertyAnimation::Type>(type));
  });
  ASSERT_TRUE(node->AnimateProperty(CQXSceneNode::PropertyAnimation::Opacity, 200, nullptr, 0.0f, 1.0f, false));
  AdvanceMs(50);
  // In its first half the default curve is 2t², and 2 × 0.25² = 0.125.
  EXPECT_FLOAT_EQ(node->GetOpacity(), 0.125f);
  AdvanceMs(150);
  EXPECT_FLOAT_EQ(node->GetOpacity(), 1.0f);
  EXPECT_EQ(node->GetPropertyAnimation(CQXSceneNode::PropertyAnimation::Opacity), nullptr);
  // The removal during the clock's pass must also take the animation off the clock, or the next
  // pass would reach a deleted listener.
  EXPECT_EQ(m_clock.Time().GetUpdateListenerCount(), 0u);
}

TEST_F(AnimationNodeDriverTest, TheDriverMapsTheSeamOntoTheAnimation) {
  std::unique_ptr<IQXNodeAnimation> driver = IQXNodeAnimation::Create();
  ASSERT_NE(driver, nullptr);
  struct Listener : IQXNodeAnimation::Listener {
    void OnAnimationUpdate(float progress) override { last = progress; }
    void OnAnimationStart() override { ++starts; }
    void OnAnimationEnd() override { ++ends; }
    float last = -1.0f;
    int starts = 0, ends = 0;
  } listener;
  driver->SetListener(&listener);
  driver->SetDuration(100);
  driver->SetInterpolator(CQXInterpolateLinear::GetShared());
  driver->SetRepeatCount(-1);
  driver->Start();
  AdvanceMs(350);
  // 350 ms over runs of 100 ms leave 50 ms in the fourth run.
  EXPECT_FLOAT_EQ(listener.last, 0.5f) << "-1 repeats endlessly";
  EXPECT_EQ(driver->GetState(), IQXNodeAnimation::Running);
  driver->Pause();
  EXPECT_EQ(driver->GetState(), IQXNodeAnimation::Paused);

  driver->Stop();
  driver->SetRepeatCount(1);
  driver->Start();
  AdvanceMs(100);
  // Neither the endless run nor its Stop counted as an end, so this one belongs to the single run.
  EXPECT_EQ(listener.ends, 1);
  EXPECT_EQ(driver->GetState(), IQXNodeAnimation::Stopped) << "a finished run reads as stopped";
  // A bare CQXAnimation ignores Start once it is finished; the driver has to bridge that, because
  // the seam has no separate finished state to show its caller.
  driver->Start();
  EXPECT_EQ(driver->GetState(), IQXNodeAnimation::Running) << "and starts again from the beginning";
  // The endless run, the single run and the restart each announce a start.
  EXPECT_EQ(listener.starts, 3);
  EXPECT_EQ(listener.last, 0.0f);
}

}  // namespace
