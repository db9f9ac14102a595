// The scroll-list controller on a scroll view's list in a staged scene: the props on the list
// (axis, switches, snapping, throttle), the scroll events of drags, flings and program scrolls in
// their order, scrolling to an offset and to the end, and the content handover.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../shadow/ScrollViewTestSupport.h"
#include "QxLogCapture.h"
#include "component/YogaNode.h"
#include "layout/QxLinearLayout.h"

namespace qxtest {
namespace scrolllistcontrollertest {

using qx::dyn::Value;
using qx::react::ScrollListController;
using qx::react::ShadowScrollContentData;
using qx::react::ShadowScrollView;
using Lines = std::vector<std::string>;
using Magnets = CQXScrollingView::Magnets;

// Adds a ready-filled scroll view to the shared scene; the tests then drive it through props,
// pointer events and program scrolls.
class ScrollListControllerTest : public ScrollViewScene {
 protected:
  // A scroll view of count items of 100 × 100, laid out and settled.
  ShadowScrollView* MakeFilled(const Value& props, int count) {
    // The items are added before the layout so that it sees them, and the two frames let the list
    // settle before a test starts to count events.
    ShadowScrollView* scrollView = MakeScrollView(props);
    for (int i = 0; i < count; ++i) AddItem(100.0f, 100.0f);
    LayOut();
    Frames(2, 16);
    // Reading the events also empties the record, so this call drops whatever the setup caused and
    // a test begins with none pending.
    ScrollEvents();
    return scrollView;
  }
};

TEST_F(ScrollListControllerTest, PropsSetTheAxisTheScrollSwitchesAndTheLayout) {
  struct Case {
    const char* props;
    bool rowLayout;
    bool horizontalScroll;
    bool verticalScroll;
  };
  // The axis and the switches are independent: with "horizontal" and "scrollEnabled": false the
  // layout is still a row, but neither direction can be scrolled. With scrolling on, exactly one
  // direction is enabled, the one along the layout.
  for (const Case& c : {Case{R"({})", false, false, true}, Case{R"({"horizontal": true})", true, true, false},
                        Case{R"({"horizontal": true, "scrollEnabled": false})", true, false, false},
                        Case{R"({"scrollEnabled": false})", false, false, false}}) {
    ShadowScrollView* scrollView = MakeScrollView();
    scrollView->UpdateProps(qx::dyn::parseJson(c.props));
    CQXListView* list = scrollView->GetListView();
    EXPECT_EQ(dynamic_cast<CQXRowLayout*>(list->GetLayout()) != nullptr, c.rowLayout) << c.props;
    EXPECT_EQ(scrollView->IsHorizontal(), c.rowLayout) << c.props;
    EXPECT_EQ(content->IsHorizontal(), c.rowLayout) << c.props;
    EXPECT_EQ(list->IsHorizontalScrollEnabled(), c.horizontalScroll) << c.props;
    EXPECT_EQ(list->IsVerticalScrollEnabled(), c.verticalScroll) << c.props;
    EXPECT_EQ(list->GetStreamingRegionFactor(), 3.4028235e38f);
  }
}

TEST_F(ScrollListControllerTest, SnappingPutsOneMagnetOnTheScrollAxisAndUnknownAlignmentsChangeNothing) {
  ShadowScrollView* scrollView = MakeScrollView();
  LayOut();
  CQXListView* list = scrollView->GetListView();
  scrollView->UpdateProps(Value::makeObject({{"snapToAlignment", "center"}, {"snapToInterval", 20.0}}));
  EXPECT_EQ(list->GetVerticalMagnet().kind, Magnets::Center);
  EXPECT_EQ(list->GetVerticalMagnet().centerOffset, 20.0f);
  EXPECT_EQ(list->GetHorizontalMagnet().kind, Magnets::None);

  // Changes nothing but the axis. The alignment and the interval of 20 from the earlier update
  // must be remembered and move to the other magnet, and the vertical one has to be cleared.
  scrollView->UpdateProps(Value::makeObject({{"horizontal", true}}));
  EXPECT_EQ(list->GetHorizontalMagnet().kind, Magnets::Center);
  EXPECT_EQ(list->GetHorizontalMagnet().centerOffset, 20.0f);
  EXPECT_EQ(list->GetVerticalMagnet().kind, Magnets::None);

  LogCapture log;
  // An alignment that cannot be parsed is logged and dropped, so the center magnet set before
  // stays in force.
  scrollView->UpdateProps(Value::makeObject({{"snapToAlignment", "middle"}}));
  EXPECT_TRUE(log.Contains("Failed to parse value for property 'snapToAlignment'"));
  EXPECT_EQ(list->GetHorizontalMagnet().kind, Magnets::Center);

  struct Case {
    const char* alignment;
    int32_t kind;
    // A pointer to member lets a row name the field its kind fills: "start" puts the 35 into
    // beginOffset and "end" puts it into endOffset.
    float Magnets::* offset;
  };
  for (const Case& c :
       {Case{"start", Magnets::Begin, &Magnets::beginOffset}, Case{"end", Magnets::End, &Magnets::endOffset}}) {
    // The view is still horizontal from the update further up, so the horizontal magnet is the one
    // to read.
    scrollView->UpdateProps(Value::makeObject({{"snapToAlignment", c.alignment}, {"snapToInterval", 35.0}}));
    EXPECT_EQ(list->GetHorizontalMagnet().kind, c.kind) << c.alignment;
    EXPECT_EQ(list->GetHorizontalMagnet().*c.offset, 35.0f) << c.alignment;
  }
}

TEST_F(ScrollListControllerTest, WithThrottleZeroADragSendsOneScrollPerUpdateAndAFlingEndsWithMomentum) {
  ShadowScrollView* scrollView = MakeFilled(Value::makeObject(), 50);
  CQXListView& list = *scrollView->GetListView();
  EXPECT_EQ(scrollView->GetController().GetScrollEventThrottle().count(), 0);

  ASSERT_TRUE(SendPointer(list, CQXEvent::ActionDown, 1000, 100.0f, 600.0f));
  // The drag is reported on the press itself, before any movement and without waiting for a frame.
  EXPECT_EQ(ScrollEvents(), Lines{"ScrollBeginDrag 0,0"});
  // Ten moves between two clock updates make one report.
  for (int i = 1; i <= 10; ++i) SendPointer(list, CQXEvent::ActionMove, 1000 + i, 100.0f, 600.0f - 12.0f * i);
  Frames(1, 16);
  const Lines moved = ScrollEvents();
  ASSERT_EQ(moved.size(), 1u);
  // Finding the text at position 0 means that the line starts with it. The horizontal offset must
  // be 0, while the vertical one is left open.
  EXPECT_EQ(moved[0].rfind("Scroll 0,", 0), 0u);
  // Another frame without a move reports nothing, so a report needs a changed position and not
  // merely a clock update.
  Frames(1, 16);
  EXPECT_TRUE(ScrollEvents().empty());

  // A fast release leaves the list moving: the momentum ends with the last position.
  SendPointer(list, CQXEvent::ActionMove, 1030, 100.0f, 300.0f);
  // The pointer covers 100 units in the last 16 ms, fast enough to count as a fling. No frame runs
  // between the move and the release, so both events read next come straight from the release.
  SendPointer(list, CQXEvent::ActionUp, 1046, 100.0f, 200.0f);
  Lines events = ScrollEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].rfind("ScrollEndDrag", 0), 0u);
  EXPECT_EQ(events[1].rfind("MomentumScrollBegin", 0), 0u);
  // 60 frames of 16 ms make 960 ms, enough for the fling to come to rest.
  Frames(60, 16);
  events = ScrollEvents();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].rfind("Scroll ", 0), 0u);
  EXPECT_EQ(events.back().rfind("MomentumScrollEnd", 0), 0u);
  // Cuts both lines at the space to compare the coordinates alone, since the event names before it
  // differ.
  EXPECT_EQ(events.back().substr(events.back().find(' ')),
            events[events.size() - 2].substr(events[events.size() - 2].find(' ')));

  // A press and release in place is only a drag's end.
  SendPointer(list, CQXEvent::ActionDown, 3000, 100.0f, 300.0f);
  SendPointer(list, CQXEvent::ActionUp, 3016, 100.0f, 300.0f);
  // Two events for the press and the release together; the frames that follow show that no
  // momentum is started or ended later.
  EXPECT_EQ(ScrollEvents().size(), 2u);
  Frames(5, 16);
  EXPECT_TRUE(ScrollEvents().empty());
}

TEST_F(ScrollListControllerTest, ThrottleSpacesTheReportsOfOneScroll) {
  ShadowScrollView* scrollView = MakeFilled(Value::makeObject({{"scrollEventThrottle", 100}}), 50);
  EXPECT_EQ(scrollView->GetController().GetScrollEventThrottle().count(), 100);
  scrollView->ScrollTo(0.0f, 4000.0f, true);
  Frames(10, 16);
  // 160 ms of a 500 ms scroll: one report at 100 ms.
  EXPECT_EQ(ScrollEvents().size(), 1u);
  // Together with the first ten frames this makes 640 ms, past the end of the 500 ms scroll.
  // Whatever the throttle held back on the way, the last report must carry the target offset.
  Frames(30, 16);
  const Lines rest = ScrollEvents();
  EXPECT_EQ(rest.back(), "Scroll 0,4000");
}

TEST_F(ScrollListControllerTest, ReturningToTheStartIsReportedButTheFirstPlacementThereIsNot) {
  ShadowScrollView* scrollView = MakeFilled(Value::makeObject(), 50);
  // Creating and laying out the list placed it at the start: nothing was reported.
  scrollView->ScrollTo(0.0f, 1000.0f, false);
  EXPECT_EQ(ScrollEvents(), Lines{"Scroll 0,1000"});
  scrollView->ScrollTo(0.0f, 0.0f, false);
  EXPECT_EQ(ScrollEvents(), Lines{"Scroll 0,0"});
  // The list is already at this offset, and a scroll that changes nothing stays silent.
  scrollView->ScrollTo(0.0f, 0.0f, false);
  EXPECT_TRUE(ScrollEvents().empty());
}

TEST_F(ScrollListControllerTest, ScrollToStopsAtTheStartOfShortContentAndScrollToEndReachesTheLastItem) {
  ShadowScrollView* shortList = MakeFilled(Value::makeObject(), 3);
  // Three items make 300 units, which fit in the view, so there is nothing to scroll and the
  // requested 200 ends at 0.
  shortList->ScrollTo(0.0f, 200.0f, false);
  EXPECT_EQ(shortList->GetListView()->GetVerticalScrollFraction(), 0.0f);
  // The switches are back as the props left them.
  EXPECT_TRUE(shortList->GetListView()->IsVerticalScrollEnabled());
  EXPECT_FALSE(shortList->GetListView()->IsHorizontalScrollEnabled());
  // Takes the first scroll view out so that the second has the scene to itself.
  shortList->RemoveFromParent();

  // Twenty items of 100 in a 1280 row: the end asks for 2000 / 720 of the way, which the list
  // takes as all of it.
  ShadowScrollView* row = MakeFilled(Value::makeObject({{"horizontal", true}, {"scrollEnabled", false}}), 20);
  CQXListView* list = row->GetListView();
  ASSERT_EQ(list->GetContentBounds().GetWidth(), 2000.0f);
  EXPECT_FALSE(list->IsItemVisible(19));
  row->ScrollToEnd(false);
  Frames(2, 16);
  EXPECT_FLOAT_EQ(list->GetHorizontalScrollFraction(), 1.0f);
  EXPECT_TRUE(list->IsItemVisible(19));
  // 720 is the content width of 2000 less the 1280 that are visible.
  EXPECT_EQ(ScrollEvents(), Lines{"Scroll 720,0"});
  // The scroll must leave the switch as the props set it, even though the list did move.
  EXPECT_FALSE(list->IsHorizontalScrollEnabled());
}

TEST_F(ScrollListControllerTest, ContentHandoverKeepsTheFlexboxTreeSingle) {
  ShadowScrollView* scrollView = MakeFilled(Value::makeObject(), 2);
  ScrollListController& controller = scrollView->GetController();
  qx::react::YogaNode* yoga = scrollView->GetYogaNode();
  ASSERT_EQ(controller.GetScrollContent(), content);
  ASSERT_EQ(yoga->GetChildCount(), 1u);

  // Handing over the content it already has must change nothing: no second flexbox child and no
  // duplicated list items.
  controller.SetScrollContent(content);
  EXPECT_EQ(yoga->GetChildCount(), 1u);
  EXPECT_EQ(scrollView->GetListView()->GetItemCount(), 2u);

  // Lives on the stack, so the controller has to let go of it before the test ends; the handover
  // to null further down does that.
  ShadowScrollContentData other;
  controller.SetScrollContent(&other);
  EXPECT_EQ(yoga->GetChildCount(), 1u);
  EXPECT_EQ(yoga->GetChild(0), other.GetYogaNode());
  // The former content must be detached from the flexbox tree, or it could not be attached again
  // at the end.
  EXPECT_EQ(content->GetYogaNode()->GetParent(), nullptr);
  EXPECT_EQ(scrollView->GetListView()->GetItemCount(), 0u);

  controller.SetScrollContent(nullptr);
  EXPECT_EQ(yoga->GetChildCount(), 0u);
  // The content kept its two items while it was detached, so attaching it again brings them back
  // to the list without adding them anew.
  controller.SetScrollContent(content);
  EXPECT_EQ(yoga->GetChildCount(), 1u);
  EXPECT_EQ(scrollView->GetListView()->GetItemCount(), 2u);
}

}  // namespace scrolllistcontrollertest
}  // namespace qxtest
