// The timeline controller on a real range timeline stepped by a test clock: "direction" and "loop"
// reach the bound timeline only, and the timeline's notifications arrive as the owner's direct
// events in the order JavaScript relies on.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../engine/animation/QxTimelineTestSupport.h"
#include "../modules/core/NativeModuleTestSupport.h"
#include "animation/QxRangeTimeline.h"
#include "component/events/Event.h"
#include "controllers/TimelineController.h"
#include "dynamic/QxDynJson.h"
#include "support/QxLogCapture.h"

namespace {

using qx::dyn::Value;
using qx::react::ReactComponent;
using qx::react::TimelineController;

// A node that registers the controller's thirteen events, as a timeline reference does.
class TimelineOwnerNode : public ReactComponent {
 public:
  // The events are passed by position: entry i of names becomes argument i of SetDirectEvents, so
  // moving a name would make the controller raise the wrong event. The tag 42 is the one
  // TakeEvents expects as the first argument.
  explicit TimelineOwnerNode(qx::react::IBridge* bridge) {
    Init(bridge, 42, CQXString("TimelineRef"));
    const char* names[] = {"onAborted",        "onPlay",        "onCompleted",        "onPaused",
                           "onStarted",        "onPlayForward", "onCompletedForward", "onPausedForward",
                           "onStartedForward", "onPlayReverse", "onCompletedReverse", "onPausedReverse",
                           "onStartedReverse"};
    // Each event sits behind its own unique_ptr, so the raw pointers handed to the controller stay
    // valid however the vector grows. The node keeps ownership.
    for (const char* name : names) m_events.push_back(std::make_unique<EventBase<0u>>(this, name));
    auto e = [this](size_t i) { return m_events[i].get(); };
    controller.SetOwner(this);
    controller.SetDirectEvents({e(0), e(1), e(2), e(3), e(4), e(5), e(6), e(7), e(8), e(9), e(10), e(11), e(12)});
  }

  TimelineController controller;

 private:
  std::vector<std::unique_ptr<EventBase<0u>>> m_events;
};

class TimelineControllerTest : public ::testing::Test {
 protected:
  // The names of the events raised since the last call; every payload must be {}.
  std::vector<std::string> TakeEvents() {
    std::vector<std::string> names;
    for (const auto& event : bridge.events) {
      const Value arguments = event->GetArguments("top");
      EXPECT_EQ(qx::dyn::toJson(arguments[2]), "{}") << event->GetEventName();
      EXPECT_EQ(arguments[0].asInt(), 42);
      names.push_back(event->GetEventName());
    }
    // Emptying the list makes each check cover just the events raised since the check before it.
    bridge.events.clear();
    return names;
  }
  void Bind() { node.controller.SetCounterpart(&timeline); }

  qxtest::LogCapture logs;
  qxtest::FixedClock clock;
  qxtest::RecordingBridge bridge;
  CQXRangeTimeline timeline{1000};
  CQXRangeTimeline other{1000};
  // Declared last and so destroyed first: the controller goes while the bridge and both timelines
  // still exist.
  TimelineOwnerNode node{&bridge};
};

using Names = std::vector<std::string>;

TEST_F(TimelineControllerTest, StartPauseResumeCompleteRaiseTheirEventsInOrder) {
  Bind();
  // A start raises the play pair before the started pair, and within a pair the name with the
  // direction comes before the plain one.
  timeline.Start();
  EXPECT_EQ(TakeEvents(), (Names{"onPlayForward", "onPlay", "onStartedForward", "onStarted"}));
  clock.Step(300);
  timeline.Pause();
  EXPECT_EQ(TakeEvents(), (Names{"onPausedForward", "onPaused"}));
  timeline.Pause();
  EXPECT_EQ(TakeEvents(), Names{}) << "pausing a timeline that is not running";
  // Resuming counts as playing but not as starting, so no started pair appears.
  timeline.Resume();
  EXPECT_EQ(TakeEvents(), (Names{"onPlayForward", "onPlay"}));
  // The pause came 300 into a range of 1000, so 700 remain after the resume and running to 1500
  // passes the end. Completion raises the paused pair before the completed pair.
  clock.RunTo(1500);
  EXPECT_EQ(TakeEvents(), (Names{"onPausedForward", "onPaused", "onCompletedForward", "onCompleted"}));
}

TEST_F(TimelineControllerTest, DirectionNamesTheEventsAndLoopSilencesTheWrap) {
  Bind();
  node.controller.ApplyProps(Value::makeObject({{"direction", "reverse"}, {"loop", true}}));
  EXPECT_TRUE(timeline.IsReversed());
  EXPECT_TRUE(timeline.IsLooping());
  timeline.Start();
  EXPECT_EQ(TakeEvents(), (Names{"onPlayReverse", "onPlay", "onStartedReverse", "onStarted"}));
  clock.RunTo(2500);
  EXPECT_TRUE(timeline.IsRunning());
  EXPECT_EQ(TakeEvents(), Names{}) << "a looping timeline wraps without events";

  // The direction changes while the timeline runs. The pause that follows raises the Forward name,
  // so the suffix comes from the direction at that moment and not from the one at the start.
  node.controller.ApplyProps(Value::makeObject({{"direction", "forward"}}));
  EXPECT_FALSE(timeline.IsReversed());
  timeline.Pause();
  EXPECT_EQ(TakeEvents(), (Names{"onPausedForward", "onPaused"}));
  timeline.Resume();
  // Drops the play pair of the resume, so the next check sees only what Abort raises: one event,
  // with no variant for the direction and no paused pair.
  TakeEvents();
  timeline.Abort();
  EXPECT_EQ(TakeEvents(), Names{"onAborted"});
}

TEST_F(TimelineControllerTest, PropsApplyOnlyWhileBound) {
  // Props given before binding are not kept: both getters still answer as if unset, and the same
  // values have to be applied again after Bind.
  node.controller.ApplyProps(Value::makeObject({{"direction", "reverse"}, {"loop", true}}));
  EXPECT_FALSE(node.controller.GetDirection().HasValue());
  EXPECT_FALSE(node.controller.GetLoop());
  Bind();
  EXPECT_FALSE(timeline.IsReversed()) << "stored values are not pushed at binding";
  EXPECT_FALSE(timeline.IsLooping());
  node.controller.ApplyProps(Value::makeObject({{"direction", "reverse"}, {"loop", true}, {"name", "Intro"}}));
  EXPECT_TRUE(timeline.IsReversed());
  EXPECT_TRUE(timeline.IsLooping());
  EXPECT_EQ(node.controller.GetDirection().ToString(), CQXString("reverse"));
}

TEST_F(TimelineControllerTest, ValuesThatDoNotConvertAreLoggedAndLeaveTheTimeline) {
  Bind();
  // Both values are moved away from their defaults first, so the later checks can tell a timeline
  // left alone from one that was reset.
  node.controller.ApplyProps(Value::makeObject({{"direction", "reverse"}, {"loop", true}}));
  logs.Clear();
  node.controller.ApplyProps(Value::makeObject({{"direction", "sideways"}, {"loop", Value::makeArray(1)}}));
  EXPECT_TRUE(timeline.IsReversed());
  EXPECT_TRUE(timeline.IsLooping());
  EXPECT_EQ(logs.Count("Failed to parse value for property 'direction'"), 1u);
  EXPECT_EQ(logs.Count("Failed to parse value for property 'loop'"), 1u);
}

TEST_F(TimelineControllerTest, UnboundAndReplacedTimelinesRaiseNothing) {
  Bind();
  node.controller.SetCounterpart(&other);
  timeline.Start();
  EXPECT_EQ(TakeEvents(), Names{}) << "the replaced timeline";
  // Four events are the play pair plus the started pair, which shows that the controller now
  // follows the new timeline.
  other.Start();
  EXPECT_EQ(TakeEvents().size(), 4u);
  node.controller.SetCounterpart(nullptr);
  other.Pause();
  other.Start();
  EXPECT_EQ(TakeEvents(), Names{}) << "after unbinding";
  EXPECT_FALSE(other.Play.IsConnected());
}

TEST_F(TimelineControllerTest, DestroyedOwnerLeavesNoConnectionOnTheTimeline) {
  // A separate owner, so that the test can destroy it while the timeline lives on. The fixture's
  // own node stays unbound here, so IsConnected reports on this owner's connections alone.
  auto owner = std::make_unique<TimelineOwnerNode>(&bridge);
  owner->controller.SetCounterpart(&timeline);
  EXPECT_TRUE(timeline.Started.IsConnected());
  owner.reset();
  EXPECT_FALSE(timeline.Started.IsConnected());
  timeline.Start();
  EXPECT_TRUE(bridge.events.empty());
}

}  // namespace
