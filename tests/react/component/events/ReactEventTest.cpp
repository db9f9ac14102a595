/*
 * Builds focus, scroll and touch events straight from their constructors and reads back what each
 * would hand to JavaScript: the module and method to call, the event name and the argument list.
 * The events point at one shadow node with tag 42, which the fixture makes afresh for each test;
 * nothing is dispatched, so the bridge serves just to initialise that node. The later tests cover
 * what surrounds the payload: an index without a name, one event superseding another, and events
 * that outlive their target.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "EventTestSupport.h"
#include "QxLogCapture.h"
#include "component/events/FocusEvent.h"
#include "component/events/ScrollEvent.h"
#include "component/events/TouchEvent.h"
#include "dynamic/QxDynJson.h"

namespace qx::react {
namespace {

using qx::dyn::Value;
using qxtest::LogCapture;
using qxtest::MakeEventTarget;
using qxtest::RecordingBridge;

class ReactEvents : public ::testing::Test {
 protected:
  RecordingBridge bridge;
  // Declared after the bridge because the node is initialised with a pointer to it: members are
  // built in this order and destroyed in reverse, so the bridge exists before the node and
  // outlives it.
  std::unique_ptr<ReactComponent> node = MakeEventTarget(bridge, 42);
};

TEST_F(ReactEvents, FocusAndBlurCarryTheTagAndThePrefixedNameOnly) {
  const FocusEvent focus(FocusEvent::kFocus, node.get());
  const FocusEvent blur(FocusEvent::kBlur, node.get());
  EXPECT_EQ(focus.GetModuleName(), "RCTEventEmitter");
  EXPECT_EQ(focus.GetMethodName(), "receiveEvent");
  EXPECT_EQ(focus.GetEventName(), "Focus");
  // The prefix is joined on here: "top" and "Focus" give "topFocus", while GetEventName stays
  // bare. Two elements mean that no payload object follows the name.
  EXPECT_EQ(focus.GetArguments("top"), Value::makeArray(42, "topFocus"));
  EXPECT_EQ(blur.GetArguments("top"), Value::makeArray(42, "topBlur"));
}

TEST_F(ReactEvents, ScrollPayloadHasIntegerInsetsAndNumbersElsewhere) {
  ScrollEventInfo info;
  // The fractions used here are exact in binary, so a float widened to double prints as 2.5 or
  // 400.25 with no stray digits. The four insets differ, so two swapped edges would show in the
  // text.
  info.contentOffsetX = 1.5f;
  info.contentOffsetY = 2.5f;
  info.contentWidth = 300.0f;
  info.contentHeight = 400.25f;
  info.layoutWidth = 100.0f;
  info.layoutHeight = 50.0f;
  info.insetLeft = 1;
  info.insetTop = 2;
  info.insetRight = 3;
  info.insetBottom = 4;
  info.zoomScale = 1.0f;
  const ScrollEvent event(ScrollEvent::kMomentumScrollEnd, node.get(), info);
  EXPECT_EQ(event.GetModuleName(), "RCTEventEmitter");
  EXPECT_EQ(event.GetMethodName(), "receiveEvent");

  const Value arguments = event.GetArguments("top");
  EXPECT_EQ(qx::dyn::toJson(arguments),
            "[42,\"topMomentumScrollEnd\",{\"contentOffset\":{\"x\":1.5,\"y\":2.5},"
            "\"contentInset\":{\"top\":2,\"left\":1,\"bottom\":4,\"right\":3},"
            "\"contentSize\":{\"width\":300,\"height\":400.25},"
            "\"layoutMeasurement\":{\"width\":100,\"height\":50},\"zoomScale\":1}]");
  // The text does not show the number kinds: JavaScript reads the insets as integers.
  for (const char* edge : {"top", "left", "bottom", "right"}) {
    EXPECT_TRUE(arguments[2]["contentInset"][edge].isInt()) << edge;
  }
  EXPECT_TRUE(arguments[2]["contentSize"]["width"].isDouble());
  EXPECT_TRUE(arguments[2]["layoutMeasurement"]["height"].isDouble());
  EXPECT_TRUE(arguments[2]["zoomScale"].isDouble());
}

TEST_F(ReactEvents, IndexedNamesFollowTheirTablesAndAnIndexPastThemGivesNoName) {
  // A name's position in the array is the index passed to the constructor, so the order here is
  // part of the check.
  const char* const scrollNames[] = {"Scroll", "ScrollBeginDrag", "ScrollEndDrag", "MomentumScrollBegin",
                                     "MomentumScrollEnd"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(ScrollEvent(i, node.get(), {}).GetEventName(), scrollNames[i]);
  const char* const touchNames[] = {"TouchMove", "TouchStart", "TouchEnd", "TouchCancel"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(TouchEvent(i, node.get(), 0, 0, 0).GetEventName(), touchNames[i]);

  // Capturing starts after the valid lookups, so the single expected line can come from nothing
  // but index 5, the first one past the five scroll names.
  LogCapture log;
  EXPECT_EQ(ScrollEvent(5, node.get(), {}).GetEventName(), "");
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].tag, "ScrollEvent");
  EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
  EXPECT_EQ(log.Lines()[0].message, "Assertion failed: Event name index 5 is out of range!");
}

TEST_F(ReactEvents, TouchesGoToReceiveTouchesWithOneTouchAndItsIndex) {
  const TouchEvent event(TouchEvent::kTouchStart, node.get(), 11, -20, 123456789012LL);
  EXPECT_EQ(event.GetModuleName(), "RCTEventEmitter");
  EXPECT_EQ(event.GetMethodName(), "receiveTouches");
  // The tag is not the first argument here, unlike for receiveEvent: it travels as "target" inside
  // the touch. The page position comes from the constructor, 11 and -20, while identifier 0 and
  // location 1,1 were not passed in. The timestamp needs more than 32 bits and must arrive whole.
  EXPECT_EQ(
      qx::dyn::toJson(event.GetArguments("top")),
      "[\"topTouchStart\",[{\"identifier\":0,\"locationX\":1,\"locationY\":1,\"pageX\":11,\"pageY\":-20," "\"timestamp\":123456789012,\"target\":42}],[0]]");
}

TEST_F(ReactEvents, OnlyAMoveIsSupersededAndOnlyByALaterMoveWithTheSameTimestamp) {
  const TouchEvent move(TouchEvent::kTouchMove, node.get(), 1, 1, 500);
  struct Case {
    const char* label;
    // A reference to an event declared in the test body, which outlives the table; the later event
    // is owned by its row.
    const Event& earlier;
    std::unique_ptr<Event> later;
    bool superseded;
  };
  const TouchEvent start(TouchEvent::kTouchStart, node.get(), 1, 1, 500);
  const ScrollEvent scroll(ScrollEvent::kScroll, node.get(), {});
  // The first row changes the position and keeps the time, the second keeps the position and moves
  // the time from 500 to 501. Together they show that the timestamp decides and the coordinates do
  // not.
  const Case cases[] = {
      {"move, move same time", move, std::make_unique<TouchEvent>(TouchEvent::kTouchMove, node.get(), 9, 9, 500), true},
      {"move, move later", move, std::make_unique<TouchEvent>(TouchEvent::kTouchMove, node.get(), 1, 1, 501), false},
      {"move, end same time", move, std::make_unique<TouchEvent>(TouchEvent::kTouchEnd, node.get(), 1, 1, 500), false},
      {"move, focus", move, std::make_unique<FocusEvent>(FocusEvent::kFocus, node.get()), false},
      {"start, start same time", start, std::make_unique<TouchEvent>(TouchEvent::kTouchStart, node.get(), 1, 1, 500),
       false},
      {"scroll, scroll", scroll, std::make_unique<ScrollEvent>(ScrollEvent::kScroll, node.get(), ScrollEventInfo{}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.earlier.IsSupersededBy(*c.later), c.superseded);
  }
}

TEST_F(ReactEvents, AnEventWhoseTargetIsGoneCarriesTagMinusOne) {
  const FocusEvent focus(FocusEvent::kFocus, node.get());
  const TouchEvent touch(TouchEvent::kTouchEnd, node.get(), 0, 0, 7);
  // Both events were built from a raw pointer while the node lived, so they have to notice its
  // destruction rather than keep that pointer.
  node.reset();
  EXPECT_EQ(focus.GetTargetNode(), nullptr);
  // The unsigned tag has all bits set, which read as a signed number is the -1 expected in the
  // arguments below.
  EXPECT_EQ(focus.GetTargetTag(), UINT64_MAX);
  EXPECT_EQ(focus.GetArguments("top"), Value::makeArray(-1, "topFocus"));
  EXPECT_EQ(touch.GetArguments("top")[1][0]["target"], Value(-1));
}

}  // namespace
}  // namespace qx::react
