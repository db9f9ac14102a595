/*
 * Feeds hand-built input events to an event processor and checks what a real dispatcher module
 * then delivers. Each check has two stages: Process() says whether the event was consumed and may
 * queue something, and a later dispatch hands the queue to the fixture, which listens and writes
 * down name, tag and arguments. A consumed event need not queue anything, so the tests look at the
 * return value and the queue separately. The processor remembers the pressed node between calls,
 * which makes the order of pointer events within a test matter.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../component/events/EventTestSupport.h"
#include "QxLogCapture.h"
#include "bridge/EventProcessor.h"
#include "component/events/EventDispatcherModule.h"
#include "dynamic/QxDynJson.h"
#include "signal/event/QxInputEvent.h"

namespace qx::react {
namespace {

using qxtest::LogCapture;
using qxtest::MakeEventTarget;
using qxtest::RecordingBridge;

// The processor feeds a real event-dispatcher module; a listener of the module records each event
// the module delivers as "<name> -> <tag>" with its JavaScript arguments.
class EventProcessorTest : public ::testing::Test, public EventDispatcherModule::Listener {
 protected:
  EventProcessorTest() {
    dispatcher.Initialize(&bridge);
    dispatcher.AddListener(this);
    processor.SetEventDispatcher(&dispatcher);
  }
  // Runs before the members are destroyed, so the dispatcher still exists when the listener is
  // taken off it.
  ~EventProcessorTest() override { dispatcher.RemoveListener(this); }

  // Appends to both lists together, so delivered[i] and arguments[i] describe the same event.
  void OnEventDispatched(const Event& event) override {
    delivered.push_back(event.GetEventName() + " -> " + std::to_string(static_cast<int64_t>(event.GetTargetTag())));
    arguments.push_back(qx::dyn::toJson(event.GetArguments("top")));
  }

  // The event dies when this returns, while delivery waits for Dispatched(); a queued event
  // therefore has to carry its own copy of position and time.
  bool Pointer(CQXEvent::Type type, ReactComponent* target, int32_t x = 0, int32_t y = 0, uint64_t time = 0) {
    CQXActionEvent event(type);
    event.x = x;
    event.y = y;
    event.SetTimestamp(time);
    return processor.Process(&event, target);
  }
  // What the processor queued since the last call, delivered.
  std::vector<std::string> Dispatched() {
    // Cleared first, so the result holds one batch and not what earlier calls delivered.
    delivered.clear();
    arguments.clear();
    dispatcher.DispatchQueuedEvents();
    return delivered;
  }

  // Declaration order matters: the targets are made with the bridge, so it must come before them,
  // and they are destroyed ahead of the processor, dispatcher and bridge.
  RecordingBridge bridge;
  EventDispatcherModule dispatcher;
  EventProcessor processor;
  std::vector<std::string> delivered;
  std::vector<std::string> arguments;
  std::unique_ptr<ReactComponent> a = MakeEventTarget(bridge, 1);
  std::unique_ptr<ReactComponent> b = MakeEventTarget(bridge, 2);
};

using Lines = std::vector<std::string>;

TEST_F(EventProcessorTest, APressedNodeReceivesTheMovesAndTheReleaseWhereverThePointerIs) {
  EXPECT_TRUE(Pointer(CQXEvent::ActionDown, a.get(), 10, 20, 100));
  EXPECT_TRUE(Pointer(CQXEvent::ActionMove, b.get(), 30, 40, 110));
  EXPECT_TRUE(Pointer(CQXEvent::ActionUp, b.get(), 50, 60, 120));
  EXPECT_EQ(Dispatched(), (Lines{"TouchStart -> 1", "TouchMove -> 1", "TouchEnd -> 1"}));
  // Index 1 is the move: it carries the pointer's 30, 40 and time 110, yet target 1, the pressed
  // node, although the event was processed with node 2.
  EXPECT_EQ(
      arguments[1],
      "[\"topTouchMove\",[{\"identifier\":0,\"locationX\":1,\"locationY\":1,\"pageX\":30,\"pageY\":40," "\"timestamp\":110,\"target\":1}],[0]]");

  // The release cleared the touch target.
  EXPECT_TRUE(Pointer(CQXEvent::ActionMove, b.get()));
  EXPECT_TRUE(Pointer(CQXEvent::ActionUp, b.get()));
  // Dispatched() emptied the queue above, so a count of zero means the late move and release added
  // nothing.
  EXPECT_EQ(dispatcher.GetQueuedEventCount(), 0u);
}

TEST_F(EventProcessorTest, MovesAndReleasesWithoutAPressDispatchNothingButAreConsumed) {
  EXPECT_TRUE(Pointer(CQXEvent::ActionMove, a.get()));
  EXPECT_TRUE(Pointer(CQXEvent::ActionUp, a.get()));
  EXPECT_EQ(dispatcher.GetQueuedEventCount(), 0u);
}

TEST_F(EventProcessorTest, ASecondPressTakesOverAndAGoneTargetGetsNothing) {
  Pointer(CQXEvent::ActionDown, a.get());
  Pointer(CQXEvent::ActionDown, b.get());
  Pointer(CQXEvent::ActionMove, a.get());
  // Node 1 gets neither an end nor a cancel when the second press replaces it.
  EXPECT_EQ(Dispatched(), (Lines{"TouchStart -> 1", "TouchStart -> 2", "TouchMove -> 2"}));

  // Destroys the node that holds the touch; the living node passed in next must not inherit it.
  b.reset();
  EXPECT_TRUE(Pointer(CQXEvent::ActionMove, a.get()));
  EXPECT_TRUE(Pointer(CQXEvent::ActionUp, a.get()));
  EXPECT_EQ(dispatcher.GetQueuedEventCount(), 0u);
}

TEST_F(EventProcessorTest, OtherPointerActionsAreConsumedOrLeftByKind) {
  struct Case {
    CQXEvent::Type type;
    bool consumed;
  };
  const Case cases[] = {
      {CQXEvent::ActionOut, true},
      {CQXEvent::ActionIn, true},
      {CQXEvent::ActionEnter, true},
      {CQXEvent::ActionLeave, true},
      {CQXEvent::ActionDelayedDown, false},
      {CQXEvent::ActionWheel, false},
      {CQXEvent::ActionWheelHorizontal, false},
      {CQXEvent::ActionWheelVertical, false},
      {CQXEvent::ActionClick, false},
      {CQXEvent::ActionPick, false},
      {CQXEvent::ActionLongPress, false},
      {CQXEvent::ActionSuppressedMove, false},
  };
  LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(CQXEvent::GetTypeName(c.type).GetStdString());
    EXPECT_EQ(Pointer(c.type, a.get()), c.consumed);
  }
  EXPECT_EQ(dispatcher.GetQueuedEventCount(), 0u);
  // Even the kinds that are left unconsumed log nothing, unlike the trackpad event further down.
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(EventProcessorTest, FocusChangesBecomeFocusAndBlur) {
  CQXFocusEvent in(CQXEvent::FocusIn);
  CQXFocusEvent out(CQXEvent::FocusOut);
  EXPECT_TRUE(processor.Process(&in, a.get()));
  // Focus goes straight to the node passed in, with no memory of earlier events: node 2 blurs
  // without ever having had focus.
  EXPECT_TRUE(processor.Process(&out, b.get()));
  EXPECT_EQ(Dispatched(), (Lines{"Focus -> 1", "Blur -> 2"}));
  EXPECT_EQ(arguments, (Lines{R"([1,"topFocus"])", R"([2,"topBlur"])"}));
}

TEST_F(EventProcessorTest, KeysAreLeftSilentlyAndOtherTypesAreLeftWithADebugLine) {
  LogCapture log;
  CQXKeyEvent down(CQXEvent::KeyDown);
  CQXKeyEvent up(CQXEvent::KeyUp);
  CQXKeyEvent input(CQXEvent::KeyInput);
  EXPECT_FALSE(processor.Process(&down, a.get()));
  EXPECT_FALSE(processor.Process(&up, a.get()));
  EXPECT_FALSE(processor.Process(&input, a.get()));
  EXPECT_TRUE(log.Lines().empty());

  CQXTrackpadEvent trackpad(CQXEvent::TrackpadDown);
  EXPECT_FALSE(processor.Process(&trackpad, b.get()));
  // Stops here on a wrong count, since the lines below index the first entry.
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].tag, "EventProcessor");
  EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Debug);
  EXPECT_EQ(log.Lines()[0].message, "Event Type Currently Unhandled CQXEvent::Type::TrackpadDown for target 2");
  EXPECT_EQ(dispatcher.GetQueuedEventCount(), 0u);
}

}  // namespace
}  // namespace qx::react
