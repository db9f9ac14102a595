// The older list view: what Init takes from its template, pointer and wheel input, scrolling that
// streams items and moves the scroll bar, wrapping (with cells and without), pages, reflow under
// the responsive anchors, listeners and the failures of focus search and timeline remapping.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "QxLegacyListTestSupport.h"
#include "QxLogCapture.h"
#include "signal/event/QxInputEvent.h"

namespace {

using namespace qxtest::legacy;
using LegacyListView = LegacyListFixture;

// The event goes straight to the list rather than through the scene manager's dispatch, so the
// result is the list's own answer: true when it handled the event.
bool Send(CQXListView& list, CQXEvent::Type type, uint64_t time, int32_t x, int32_t y, uint8_t pressKind = 0) {
  CQXActionEvent event(type);
  event.x = x;
  event.y = y;
  event.attributes[0] = pressKind;
  event.SetTimestamp(time);
  return list.HandleEvent(nullptr, &event);
}

// Which items are streamed, as a string of 's' and '-'.
std::string Streamed(const CQXListView& list) {
  // One character per item in index order, so a position in the string is an item's index.
  std::string text;
  for (int i = 0; i < list.GetItemCount(); ++i) text += list.GetItem(i)->IsStreamed() ? 's' : '-';
  return text;
}

// The samples under "ListRoot" are searched in order for the first one that is a view. "plain" has
// no template and is passed over, "first" supplies the item template, and "second" is ignored.
// Then all three are removed.
TEST_F(LegacyListView, InitTakesTheItemTemplateFromTheSamplesAndDropsThem) {
  std::shared_ptr<CQXAssetViewTemplate> tile = ItemAsset(100.0f, 100.0f);
  std::shared_ptr<CQXAssetViewTemplate> other = ItemAsset(50.0f, 50.0f);
  // Init runs inside MakeList, so the capture has to be in place before it to hold the anchor
  // message.
  qxtest::LogCapture capture;
  CQXListView* list = MakeList(400.0f, 400.0f, {},
                               {NodeSpec{"frame",
                                         {10.0f, 20.0f, 0.0f},
                                         {1.0f, 1.0f, 1.0f},
                                         {},
                                         nullptr,
                                         {NodeSpec{"ListRoot",
                                                   {5.0f, 5.0f, 0.0f},
                                                   {1.0f, 1.0f, 1.0f},
                                                   {},
                                                   nullptr,
                                                   {NodeSpec{"plain"}, NodeSpec{"first", {}, {1, 1, 1}, {}, tile},
                                                    NodeSpec{"second", {}, {1, 1, 1}, {}, other}}}}},
                                NodeSpec{"clipping"}});
  EXPECT_EQ(list->GetItemTemplate(), tile);
  EXPECT_EQ(list->GetListRoot()->GetChildCount(), 0u);
  // The offset adds up the positions on the way from the list down to "ListRoot": 10 + 5 = 15 and
  // 20 + 5 = 25.
  EXPECT_EQ(list->GetListRootOffset(), glm::vec3(15.0f, 25.0f, 0.0f));
  // The node named "clipping" switches clipping on by its presence. Init hides it, since it marks
  // out an area and is not meant to be drawn.
  EXPECT_EQ(list->GetClippingNode(), list->FindNode(CQXString("clipping")));
  EXPECT_FALSE(list->GetClippingNode()->IsVisible());
  EXPECT_TRUE(list->IsClippingEnabled());
  EXPECT_EQ(list->GetOrientation(), CQXListView::Vertical);
  // "ListRoot" hangs under a node that is no responsive anchor.
  EXPECT_TRUE(capture.Contains("Unsupported Responsive layout Anchor for vertical list"));
  EXPECT_NE(dynamic_cast<CQXListLayoutPack*>(list->GetLayout()), nullptr);
}

// A bad type or overpull is logged and replaced by its default, and Init still succeeds. A missing
// "ListRoot" makes Init fail, because the items would have no parent.
TEST_F(LegacyListView, InitReadsTypeAndOverpullAndRefusesATemplateWithoutListRoot) {
  struct Case {
    CQXPropertyMap properties;
    int32_t orientation;
    float overpull;
    const char* message;
  };
  const Case cases[] = {
      {{{"type", "horizontal"}, {"overpull", "30"}}, CQXListView::Horizontal, 30.0f, ""},
      {{{"type", "diagonal"}},
       CQXListView::Vertical,
       0.0f,
       "non-recognized list type specified [diagonal], defaulting to vertical"},
      {{{"overpull", "lots"}},
       CQXListView::Vertical,
       0.0f,
       "[lots] is not a valid value for the overpull property, defaulting to 0"},
  };
  for (const Case& c : cases) {
    qxtest::LogCapture capture;
    CQXListView* list = MakeList(400.0f, 400.0f, c.properties);
    EXPECT_EQ(list->GetOrientation(), c.orientation);
    // The one property sets the overpull at both ends of the list.
    EXPECT_EQ(list->GetOverpullBefore(), c.overpull);
    EXPECT_EQ(list->GetOverpullAfter(), c.overpull);
    // An empty message marks a case that expects no particular log line.
    if (*c.message != '\0') {
      EXPECT_TRUE(capture.Contains(c.message)) << c.message;
    }
  }

  qxtest::LogCapture capture;
  auto description = std::make_shared<ListTemplate>("list", 400.0f, 400.0f);
  // This list is built by hand because MakeList expects Init to succeed and goes on to stage the
  // list. BuildTree still succeeds here, and it is Init that finds "ListRoot" missing.
  CQXListView list;
  ASSERT_TRUE(list.BuildTree(m_manager.get(), Asset(description), 0));
  EXPECT_FALSE(list.Init());
  EXPECT_TRUE(capture.Contains("Missing \"ListRoot\" node"));
}

TEST_F(LegacyListView, ADragPastTheThresholdScrollsListRootAndStreamsWhatComesIn) {
  CQXListView* list = MakeList(400.0f, 400.0f);
  AddItems(*list, 10, ItemAsset(400.0f, 100.0f));
  // Streaming reaches to 600 for a window of 400, and the limit itself counts: item 6 starts
  // exactly at 600 and is in, item 7 at 700 is out.
  EXPECT_EQ(Streamed(*list), "sssssss---");

  // With input off the list refuses the press, so no gesture is begun that a later move could
  // continue.
  list->SetInputEnabled(false);
  EXPECT_FALSE(Send(*list, CQXEvent::ActionDown, 1000, 200, 300));
  list->SetInputEnabled(true);

  EXPECT_TRUE(Send(*list, CQXEvent::ActionDown, 1000, 200, 300));
  // 15 units are one short of the threshold, so the list neither scrolls nor claims the event. At
  // 16 it scrolls by the whole distance from the press, not just by the part beyond the threshold,
  // and captures the pointer.
  EXPECT_FALSE(Send(*list, CQXEvent::ActionMove, 1016, 200, 285));
  EXPECT_EQ(RootY(*list), 0.0f);
  EXPECT_TRUE(Send(*list, CQXEvent::ActionMove, 1032, 200, 284));
  EXPECT_EQ(RootY(*list), -16.0f);
  EXPECT_EQ(m_manager->GetCapturedNode(0), list);
  EXPECT_TRUE(Send(*list, CQXEvent::ActionMove, 1048, 200, 0));
  // The drag is measured from the press, 300 - 0 = 300. The window now covers 300 to 700 of the
  // content, so item 9 at 900 has come within reach. Item 0 ends at 100 and stays streamed but is
  // hidden, both the item and its view.
  EXPECT_EQ(RootY(*list), -300.0f);
  EXPECT_EQ(Streamed(*list), "ssssssssss");
  EXPECT_FALSE(list->GetItem(0)->IsVisible());
  EXPECT_FALSE(list->GetItem(0)->GetView()->IsVisible());
  EXPECT_TRUE(Send(*list, CQXEvent::ActionUp, 1064, 200, 0));
  EXPECT_EQ(m_manager->GetCapturedNode(0), nullptr);
}

// Two notches move the list by 100, which is 50 a notch. The scroll lasts less than one 16 ms
// frame, so a single frame finishes it.
TEST_F(LegacyListView, AWheelNotchScrollsByTheWheelStepInFiveMilliseconds) {
  CQXListView* list = MakeList(400.0f, 400.0f);
  AddItems(*list, 10, ItemAsset(400.0f, 100.0f));
  CQXActionEvent wheel(CQXEvent::ActionWheel);
  wheel.wheelDelta = -2;
  EXPECT_TRUE(list->HandleEvent(nullptr, &wheel));
  Frame();
  EXPECT_EQ(RootY(*list), -100.0f);
  EXPECT_FALSE(list->GetScrollController()->IsScrolling());

  // A touch on a list that is still moving catches it, and the touch goes no further.
  wheel.wheelDelta = -4;
  // No frame runs after this notch, so the scroll is still under way when the press arrives. That
  // is what makes the press a catch and not the start of an ordinary touch.
  list->HandleEvent(nullptr, &wheel);
  ASSERT_TRUE(list->GetScrollController()->IsScrolling());
  CQXActionEvent down(CQXEvent::ActionDown);
  down.attributes[0] = 1;
  EXPECT_TRUE(list->HandleEvent(nullptr, &down));
  EXPECT_TRUE(down.IsPropagationStopped());
  EXPECT_FALSE(list->GetScrollController()->IsScrolling());
}

// The thumb's length shows the share of the content in the window, 400 / 1000 = 0.4, so it is 40
// long and its centre stays 20 away from either end of the track. It therefore travels from 150 +
// 20 = 170 to 250 - 20 = 230.
TEST_F(LegacyListView, TheScrollBarFollowsTheContentAndThePosition) {
  // A thumb 100 long centred at y 200: its track runs from 150 to 250.
  CQXListView* list =
      MakeList(400.0f, 400.0f, {},
               {NodeSpec{"ListRoot"}, NodeSpec{"scrollbar", {390.0f, 200.0f, 0.0f}, {1, 1, 1}, {0.0f, 50.0f, 0.0f}}});
  CQXSceneNode* thumb = list->FindNode(CQXString("scrollbar"));
  std::vector<std::unique_ptr<CQXListItem>> items;
  for (int i = 0; i < 10; ++i) items.push_back(std::make_unique<Item>("item", ItemAsset(400.0f, 100.0f)));
  std::vector<float> lengths;
  // The listener is connected before the batch goes in. Were the length announced for each item,
  // ten values would be collected here instead of one.
  list->ContentLengthChanged.Connect([&lengths](float length) { lengths.push_back(length); });
  list->AddItems(std::move(items), false);
  // The batch is announced once, and the thumb shows the new content at once.
  EXPECT_EQ(lengths, std::vector<float>{1000.0f});
  EXPECT_FLOAT_EQ(thumb->GetScale().y, 0.4f);
  EXPECT_FLOAT_EQ(thumb->GetPosition().y, 170.0f);

  // Fraction 1 is the furthest scroll, 1000 - 400 = 600, not the full content length. With a
  // duration of 0 the list is there at once and no frame has to run.
  list->ScrollToFraction(1.0f, 0, nullptr);
  EXPECT_EQ(RootY(*list), -600.0f);
  EXPECT_FLOAT_EQ(thumb->GetPosition().y, 230.0f);
  EXPECT_FLOAT_EQ(list->GetNormalizedPosition(), 1.0f);
}

// Two items are 800 long, which is more than the window, but too few to wrap. The list then has a
// start, and a drag of 100 is held at the overpull of 30. Three items wrap, so there is no start
// to hold it and the whole 100 is applied.
TEST_F(LegacyListView, WrappingNeedsMoreThanTwoItemsAndLongEnoughContent) {
  struct Case {
    int items;
    bool wraps;
    float root;  // after a drag of 100 towards the start
  };
  for (const Case& c : {Case{2, false, 30.0f}, Case{3, true, 100.0f}}) {
    SCOPED_TRACE(c.items);
    CQXListView* list = MakeList(400.0f, 400.0f, {{"overpull", "30"}});
    list->SetOrientation(CQXListView::Vertical, true);
    AddItems(*list, c.items, ItemAsset(400.0f, 400.0f));
    EXPECT_EQ(list->IsWrapping(), c.wraps);
    Send(*list, CQXEvent::ActionDown, 1000, 200, 100);
    // The pointer moves from y 100 to 200, towards the start, and one move is enough to pass the
    // drag threshold.
    Send(*list, CQXEvent::ActionMove, 1016, 200, 200);
    EXPECT_EQ(RootY(*list), c.root);
    Send(*list, CQXEvent::ActionLeave, 1032, 200, 200);
  }
}

// Wrapping a grid moves the records by the line count so that nothing moves on screen, where the
// pack (no cells) leaves the items where it put them.
TEST_F(LegacyListView, RoundTheWrapAGridMovesItsLinesAndThePackKeepsItsPlaces) {
  CQXListView* grid = MakeList(400.0f, 200.0f, {{"type", "horizontal"}});
  grid->SetLayout(std::make_unique<CQXListLayoutGrid>(grid, 2, 2, 100.0f));
  grid->SetOrientation(CQXListView::Horizontal, true);
  AddItems(*grid, 12, ItemAsset(50.0f, 50.0f));
  ASSERT_TRUE(grid->IsWrapping());
  // What the user sees is the item's position plus that of "ListRoot". The wrap changes both by
  // opposite amounts, so just this sum can show whether anything jumped.
  const auto onScreen = [](const CQXListView& list) {
    std::vector<float> x;
    for (int i = 0; i < list.GetItemCount(); ++i) x.push_back(list.GetItem(i)->GetPositionX() + RootX(list));
    return x;
  };
  // Window 400, content 600: "ListRoot" stays within -100 .. 500; 150 back passes -100.
  const std::vector<float> before = onScreen(*grid);
  grid->GetScrollController()->MoveBy(false, true, -150.0f, 0.0f);
  // The move would end at -150, which is below -100, so one content length is added: -150 + 600 =
  // 450. To make up for it the records go back six columns. Item 0 then stands at -600, and -600 +
  // 450 = -150 is exactly 150 left of where it was.
  EXPECT_EQ(RootX(*grid), 450.0f);
  std::vector<float> expected;
  for (float x : before) expected.push_back(x - 150.0f);
  EXPECT_EQ(onScreen(*grid), expected);
  EXPECT_EQ(grid->GetItem(0)->GetLayoutRecord().column, -6);
  // The items that reach into the window (cells 100 wide) are the ones in view.
  for (int i = 0; i < grid->GetItemCount(); ++i) {
    const float x = grid->GetItem(i)->GetPositionX() + RootX(*grid);
    // Both comparisons are strict, so a cell that merely touches the window's edge is not in view.
    // After the move column 0 stands at -150 and is out, while columns 1 to 5 stand at -50 to 350
    // and are in.
    EXPECT_EQ(grid->GetItem(i)->IsVisible(), x > -100.0f && x < 400.0f) << i;
  }

  CQXListView* pack = MakeList(400.0f, 400.0f);
  pack->SetOrientation(CQXListView::Vertical, true);
  AddItems(*pack, 3, ItemAsset(400.0f, 400.0f));
  ASSERT_TRUE(pack->IsWrapping());
  // The first move ends at -100 and does not wrap. The second would end at -450, past -400, and
  // does. The item positions are checked after both, to show that the pack leaves them alone
  // either way.
  for (float delta : {-100.0f, -350.0f}) {
    pack->GetScrollController()->MoveBy(false, true, delta, 0.0f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pack->GetItem(i)->GetPositionY(), 400.0f * static_cast<float>(i)) << delta;
  }
  // The second move passed t = -400 by 50: one content length on, to m - 50 = 750.
  EXPECT_EQ(RootY(*pack), 750.0f);
}

// Item i stands in column i / 2, and a page holds two columns, or four items. Item 10 is in column
// 5 and so on page 2, the last one. Without wrapping a further page does not exist, so the
// selection stays put and no signal is sent.
TEST_F(LegacyListView, MovingTheSelectionByAPageGoesRoundOnlyWhenWrapping) {
  for (const bool wrap : {true, false}) {
    SCOPED_TRACE(wrap);
    // Six columns of two rows, two columns a page: three pages.
    CQXListView* list = MakeList(400.0f, 200.0f, {{"type", "horizontal"}});
    list->SetLayout(std::make_unique<CQXListLayoutGrid>(list, 2, 2, 100.0f));
    list->SetOrientation(CQXListView::Horizontal, wrap);
    AddItems(*list, 12, ItemAsset(50.0f, 50.0f));
    ASSERT_EQ(list->GetPageCount(), 3);
    list->SelectItem(10);
    ASSERT_EQ(list->GetItemPage(10), 2);
    std::vector<CQXListItem*> selected;
    // The listener is connected after SelectItem(10), so that selection is not counted among the
    // signals.
    list->ItemSelected.Connect([&selected](CQXListItem* item) { selected.push_back(item); });
    list->MoveSelectionByPage(1, false);
    EXPECT_EQ(list->GetSelectedItem(), list->GetItem(wrap ? 0 : 10));
    EXPECT_EQ(selected.size(), wrap ? 1u : 0u);
    // Back a page: round from the first page to the last item, or from 10 to the first item of
    // another page, 7 (column 3).
    list->MoveSelectionByPage(-1, false);
    // Going back finds the nearest item before the current one that lies on another page. From
    // item 10 that is item 7, the last one on page 1. When wrapping, the selection is on item 0 by
    // now, and the step back from there reaches item 11.
    EXPECT_EQ(list->GetSelectedItem(), list->GetItem(wrap ? 11 : 7));
  }
}

// The window is the list's length along its axis, 400 or 300, times the scale on that axis. Under
// the two "Prop" anchors it is also divided by the scale across: 400 × 2 / 4 = 200 and 300 × 1 / 2
// = 150. The accepted plain anchors are tested with a cross scale of 1, so these cases do not show
// whether that scale matters for them.
TEST_F(LegacyListView, AReflowUnderAResponsiveAnchorSetsTheWindow) {
  struct Case {
    const char* type;
    const char* parent;
    float scaleX;
    float scaleY;
    float window;  // -1: refused with the message
    const char* message;
  };
  const Case cases[] = {
      {"horizontal", "ScaleHeightLeftAnchor", 2.0f, 1.0f, 800.0f, ""},
      {"horizontal", "ScaleHeightPropTopLeftAnchor", 2.0f, 4.0f, 200.0f, ""},
      {"vertical", "ScaleWidthTopAnchor", 1.0f, 0.5f, 150.0f, ""},
      {"vertical", "ScaleWidthPropTopLeftAnchor", 2.0f, 1.0f, 150.0f, ""},
      {"horizontal", "ScaleWidthTopAnchor", 1.0f, 1.0f, -1.0f,
       "Unsupported Responsive layout Anchor for horizontal list"},
      {"vertical", "ScaleHeightLeftAnchor", 1.0f, 1.0f, -1.0f,
       "Unsupported Responsive layout Anchor for vertical list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " under " + c.parent);
    CQXListView* list = MakeList(400.0f, 300.0f, {{"type", c.type}},
                                 {NodeSpec{c.parent, {}, {1, 1, 1}, {}, nullptr, {NodeSpec{"ListRoot"}}}});
    // The length is read before the reflow, because a refused anchor has to leave it unchanged.
    const float before = list->GetStreamer()->GetWindowLength();
    // The capture starts after MakeList on purpose. Init can log the same text about an
    // unsupported anchor, and that must not pass for a message from ViewReflowed.
    qxtest::LogCapture capture;
    list->ViewReflowed(c.scaleX, c.scaleY);
    if (c.window < 0.0f) {
      EXPECT_TRUE(capture.Contains(c.message));
      EXPECT_EQ(list->GetStreamer()->GetWindowLength(), before);
    } else {
      EXPECT_FLOAT_EQ(list->GetStreamer()->GetWindowLength(), c.window);
    }
  }
}

// One object implements both listener interfaces and writes into one list, so the order of calls
// across the two can be checked. A null list is written as "?" and fails the comparison, and the
// overpull amount is cut to a whole number to keep the text stable.
class RecordingListener : public CQXListView::ListListener, public CQXListView::ListOutOfRangeListener {
 public:
  void OnReachedStart(CQXListView* list) override { lines.push_back(list != nullptr ? "start" : "?"); }
  void OnReachedEnd(CQXListView* list) override { lines.push_back(list != nullptr ? "end" : "?"); }
  void OnOverpullAfterEntered(CQXListView* list, float amount, float) override {
    lines.push_back(list != nullptr ? "after-entered " + std::to_string(static_cast<int>(amount)) : "?");
  }
  std::vector<std::string> lines;
};

TEST_F(LegacyListView, ListenersHearTheEndsWithTheList) {
  CQXListView* list = MakeList(400.0f, 400.0f, {{"overpull", "50"}});
  AddItems(*list, 10, ItemAsset(400.0f, 100.0f));
  RecordingListener listener;
  list->SetListListener(&listener);
  list->SetOutOfRangeListener(&listener);
  // Jumping to the end reports "end" once. The drag that follows goes 300 - 280 = 20 further,
  // which passes the threshold and stays within the overpull of 50, so the entry is reported with
  // 20 and "end" is not repeated.
  list->ScrollToFraction(1.0f, 0, nullptr);
  Send(*list, CQXEvent::ActionDown, 1000, 200, 300);
  Send(*list, CQXEvent::ActionMove, 1016, 200, 280);
  EXPECT_EQ(listener.lines, (std::vector<std::string>{"end", "after-entered 20"}));
}

TEST_F(LegacyListView, RemovingAllItemsResetsTheContent) {
  CQXListView* list = MakeList(400.0f, 400.0f);
  AddItems(*list, 10, ItemAsset(400.0f, 100.0f));
  // Half of the scroll range is 0.5 × (1000 - 400) = 300. Starting away from the origin makes the
  // return to 0 below a real check.
  list->ScrollToFraction(0.5f, 0, nullptr);
  ASSERT_EQ(RootY(*list), -300.0f);
  // Item 3 starts at 300, right at the top of the window, and so has a view. This shows that
  // "ListRoot" had children to lose. The pointer is not used again after the removal.
  CQXSceneView* view = list->GetItem(3)->GetView();
  ASSERT_NE(view, nullptr);
  list->RemoveAllItems();
  EXPECT_EQ(list->GetItemCount(), 0);
  EXPECT_EQ(RootY(*list), 0.0f);
  EXPECT_EQ(list->GetContentLength(), 0.0f);
  EXPECT_EQ(list->GetListRoot()->GetChildCount(), 0u);
}

// The list is built by hand because its template needs a timeline store, which MakeList does not
// offer. The store has a marker named "Reveal" with no tracks in it.
TEST_F(LegacyListView, FocusSearchesAndRemappingReportWhatTheyCannotDo) {
  auto description = std::make_shared<ListTemplate>("list", 400.0f, 400.0f);
  description->children = {NodeSpec{"ListRoot"}};
  description->store = qxtest::MarkerStore({{"Reveal", {}}});
  auto owned = std::make_unique<CQXListView>();
  ASSERT_TRUE(owned->BuildTree(m_manager.get(), Asset(description), 0));
  ASSERT_TRUE(owned->Init());
  CQXListView* list = owned.get();
  Stage(std::move(owned));

  qxtest::LogCapture capture;
  // This view belongs to no item of the list, so the search has nowhere to start from. It logs
  // that and returns null.
  auto outside = View("outside");
  EXPECT_EQ(list->FindFocusWithin(outside.get(), 1, CQXFocusRegion(), CQXFocusCandidateFilter()), nullptr);
  EXPECT_TRUE(capture.Contains("pCurrentFocusView NULL."));

  list->RemapTimeline(CQXString("Missing"));
  EXPECT_TRUE(capture.Contains("Could not find a timeline named [Missing]."));
  // The name is found this time, so remapping gets past the first check and fails on the next two:
  // the list has no items and the marker has no tracks. All the messages differ, so one capture
  // can serve the whole test.
  list->RemapTimeline(CQXString("Reveal"));
  EXPECT_TRUE(capture.Contains("There are no visible list items to remap the timeline with."));
  EXPECT_TRUE(capture.Contains("No suitable track was found for timeline remapping."));
}

}  // namespace
