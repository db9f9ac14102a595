// The older list's items: their sizes, how a view is fitted into its cell, the view's life across
// streaming, the failures of view creation, animated moves and the scroll-driven timeline.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "QxLegacyListTestSupport.h"
#include "QxLogCapture.h"
#include "animation/QxTimeline.h"
#include "animation/QxTimelineBackingStore.h"

namespace {

using namespace qxtest::legacy;
using LegacyListItem = LegacyListFixture;
using Log = std::vector<std::string>;

// A pack layout whose every cell has one size.
class FixedCellLayout : public CQXListLayoutPack {
 public:
  FixedCellLayout(CQXListView* list, float width_, float height_)
      : CQXListLayoutPack(list), width(width_), height(height_) {}
  // The record goes unread, so items in any column or row get the same cell at the origin. Each
  // out pointer may be null when the caller wants just part of the rectangle, hence a check before
  // each write.
  void GetItemRect(const LayoutRecord&, float* w, float* h, float* x, float* y) override {
    if (w != nullptr) *w = width;
    if (h != nullptr) *h = height;
    if (x != nullptr) *x = 0.0f;
    if (y != nullptr) *y = 0.0f;
  }
  float width;
  float height;
};

// The layout is replaced before the item is added, because adding runs the layout and the item
// takes its size from the cell then. Three cell sizes probe the boundary between "no size" and a
// real one.
TEST_F(LegacyListItem, AnItemWithoutASizeOfItsOwnTakesItsTemplates) {
  CQXListView* list = MakeList(400.0f, 400.0f);
  for (const float cell : {0.0f, 1e-8f, 0.5f}) {
    SCOPED_TRACE(cell);
    list->SetLayout(std::make_unique<FixedCellLayout>(list, cell, cell));
    list->RemoveAllItems();
    list->AddItem(std::make_unique<Item>("item", ItemAsset(120.0f, 80.0f)), false);
    // The limit is the float epsilon, not zero. A cell of 1e-8 therefore still counts as no size
    // and the item reports its template's 120 × 80, while 0.5 is a size, however small, and is
    // used as it stands.
    const bool own = cell >= 1.1920929e-7f;
    EXPECT_EQ(list->GetItem(0)->GetWidth(), own ? cell : 120.0f);
    EXPECT_EQ(list->GetItem(0)->GetHeight(), own ? cell : 80.0f);
  }
}

// The smaller ratio of the two axes sets the scale for both. For a 200 × 100 cell the insets leave
// 180 × 80, so min(1.8, 0.8) gives 0.8. The scaled view is then 80 across, and its position is its
// centre because the pivot is 50, 50. Alignment 0 centres it at 100. Horizontal 1 puts it against
// the right inset, 200 - 10 - 40 = 150, and horizontal 3 against the left one, 10 + 40 = 50.
// Vertical 2 and 1 do the same for bottom and top.
TEST_F(LegacyListItem, AViewIsScaledIntoItsCellAndPlacedByItsAlignment) {
  struct Case {
    float cellWidth;
    float cellHeight;
    int32_t horizontal;
    int32_t vertical;
    glm::vec3 position;
  };
  // A 100 × 100 view with insets of 10 all round: 0.8 fits it into 200 × 100 and 100 × 200.
  const Case cases[] = {
      {200.0f, 100.0f, 0, 0, {100.0f, 50.0f, 0.0f}}, {200.0f, 100.0f, 1, 0, {150.0f, 50.0f, 0.0f}},
      {200.0f, 100.0f, 3, 0, {50.0f, 50.0f, 0.0f}},  {100.0f, 200.0f, 0, 2, {50.0f, 150.0f, 0.0f}},
      {100.0f, 200.0f, 0, 1, {50.0f, 50.0f, 0.0f}},
  };
  CQXListView* list = MakeList(400.0f, 400.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.horizontal) + "/" + std::to_string(c.vertical));
    list->SetLayout(std::make_unique<FixedCellLayout>(list, c.cellWidth, c.cellHeight));
    list->RemoveAllItems();
    auto item = std::make_unique<Item>("item", ItemAsset(100.0f, 100.0f));
    // Insets and alignments are set before the item is handed over, since AddItem already places
    // the view and the checks below read it with no further layout pass.
    item->SetInset(10.0f, 10.0f);
    item->SetHorizontalAlignment(c.horizontal);
    item->SetVerticalAlignment(c.vertical);
    list->AddItem(std::move(item), false);
    CQXSceneView* view = list->GetItem(0)->GetView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetScale(), glm::vec3(0.8f, 0.8f, 1.0f));
    EXPECT_EQ(view->GetPivot(), glm::vec3(50.0f, 50.0f, 0.0f));
    EXPECT_EQ(view->GetPosition(), c.position);
  }

  // Without a cell (the pack) the view stands at the item's place unscaled.
  list->SetLayout(std::make_unique<CQXListLayoutPack>(list));
  list->RemoveAllItems();
  AddItems(*list, 2, ItemAsset(100.0f, 100.0f));
  // The first item is 100 long, so the second starts at y 100. No centring pivot enters into it
  // here, unlike in the cases above.
  EXPECT_EQ(list->GetItem(1)->GetView()->GetPosition(), glm::vec3(0.0f, 100.0f, 0.0f));
  EXPECT_EQ(list->GetItem(1)->GetView()->GetScale(), glm::vec3(1.0f));
}

// Coming in runs preloaded, streamed, shown, and going out runs the same three steps in reverse.
// Code in the transition handlers can rely on that nesting.
TEST_F(LegacyListItem, AStreamedOutItemKeepsItsViewHiddenAndReusesIt) {
  Log log;
  CQXListView* list = MakeList(400.0f, 400.0f);
  std::shared_ptr<CQXAssetViewTemplate> asset = ItemAsset(400.0f, 100.0f);
  AddItems(*list, 1, asset, &log);
  CQXListItem* item = list->GetItem(0);
  CQXSceneView* view = item->GetView();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->IsVisible());
  EXPECT_EQ(view->GetParent(), list->GetListRoot());

  // 5000 lies far beyond both the streaming and the preload region, so one streaming update takes
  // the item through all three steps out. The second move and update bring it back through all
  // three steps in.
  item->MoveTo(false, 0.0f, 5000.0f);
  list->UpdateStreaming();
  item->MoveTo(false, 0.0f, 0.0f);
  list->UpdateStreaming();
  EXPECT_EQ(log, (Log{"item0 preloaded-in", "item0 streamed-in", "item0 shown", "item0 hidden", "item0 streamed-out",
                      "item0 preloaded-out", "item0 preloaded-in", "item0 streamed-in", "item0 shown"}));
  EXPECT_EQ(item->GetView(), view);
  // The template counts its CreateView calls. A count of 1 after two entries shows that the second
  // entry reused the view, which the pointer comparison alone would not prove if an address were
  // used again.
  EXPECT_EQ(m_itemTemplates.back()->viewsCreated, 1);

  // Out again: hidden, still there.
  item->MoveTo(false, 0.0f, 5000.0f);
  list->UpdateStreaming();
  EXPECT_FALSE(view->IsVisible());
  EXPECT_EQ(item->GetView(), view);
}

TEST_F(LegacyListItem, AFailedViewIsLoggedAndTheItemGoesOnWithoutOne) {
  CQXListView* list = MakeList(400.0f, 400.0f);
  auto broken = std::make_shared<ListTemplate>("broken", 100.0f, 100.0f);
  // The view itself can be created, but the layout it names does not exist, so this case fails a
  // step later than the null asset and has a message of its own.
  broken->properties[CQXString("layout")] = CQXString("NoSuchLayout");
  struct Case {
    std::shared_ptr<CQXAssetViewTemplate> asset;
    const char* message;
  };
  for (const Case& c : {Case{nullptr, "List item asset view template missing, could not create view."},
                        Case{Asset(broken), "List item view could not be initialized."}}) {
    SCOPED_TRACE(c.message);
    // A fresh capture for each case keeps the message of the first from satisfying the check of
    // the second.
    qxtest::LogCapture capture;
    list->RemoveAllItems();
    list->AddItem(std::make_unique<Item>("item", c.asset), false);
    EXPECT_TRUE(capture.Contains(c.message));
    EXPECT_EQ(list->GetItem(0)->GetView(), nullptr);
    // Streamed does not imply a view. Code that walks the streamed items has to check GetView for
    // null.
    EXPECT_TRUE(list->GetItem(0)->IsStreamed());
  }
}

TEST_F(LegacyListItem, AnAnimatedMoveEasesInAndStreamsAfterTheLayoutPass) {
  CQXListView* list = MakeList(400.0f, 400.0f);
  AddItems(*list, 1, ItemAsset(400.0f, 100.0f));
  CQXListItem* item = list->GetItem(0);
  // Past the streaming region (600) into the preload region (1000) of a list 400 long.
  item->MoveTo(true, 0.0f, 900.0f);
  Frame(16);  // 256 ms of 500: an ease-in curve is well behind the straight line
  // A straight line would stand at 900 × 256 / 500 = 460.8 by now, so a value under 450 can come
  // just from a curve that starts slowly.
  EXPECT_GT(item->GetPositionY(), 0.0f);
  EXPECT_LT(item->GetPositionY(), 450.0f);
  EXPECT_EQ(item->GetView()->GetPosition().y, item->GetPositionY());
  // The item is judged by where it is now, not by its target of 900. Below 450 it is still inside
  // the streaming region.
  EXPECT_TRUE(item->IsStreamed());
  // 36 frames of 16 ms make 576 ms, which is past the 500 of the move. At 900 the item is beyond
  // 600 but within 1000, so it has lost its streamed state and kept its preloaded one.
  Frame(20);
  EXPECT_EQ(item->GetPositionY(), 900.0f);
  EXPECT_FALSE(item->IsStreamed());
  EXPECT_TRUE(item->IsPreloaded());
}

// An item whose view plays a timeline over the list's scroll: the track runs from 0 to 500 along y
// (or back), so the timeline's position follows the scroll position through that range.
class ScrollTimelineItem : public Item {
 public:
  ScrollTimelineItem(std::shared_ptr<CQXAssetViewTemplate> asset, float from, float to)
      : Item("scrolled", std::move(asset)) {
    // One key description serves both ends of the track: it is added with the start value first,
    // then given a duration of 1000 and the end value and added again. The store's duration is
    // updated after both keys are in and before the timeline is made from it.
    store = std::make_shared<CQXTimelineBackingStore>();
    CQXTimelineTrack* position = store->AddTrack(0, CQXTimelineTrack::Position, CQXString("layer"));
    CQXTimelineKeyTimeDescription key;
    key.value = CQXVariant(glm::vec3(0.0f, from, 0.0f));
    position->AddKeyTime(key);
    key.duration = 1000;
    key.value = CQXVariant(glm::vec3(0.0f, to, 0.0f));
    position->AddKeyTime(key);
    store->UpdateDuration();
    timeline = store->CreateTimeline(nullptr);
    track = position;
  }
  CQXTimeline* GetScrollTimeline() override { return timeline.get(); }
  CQXTimelineTrack* GetScrollTrack() override { return track; }

  // The item owns the store and the timeline, while track is a plain pointer to what AddTrack
  // returned. Members are destroyed in reverse order, so the timeline goes before the store it was
  // made from.
  std::shared_ptr<CQXTimelineBackingStore> store;
  std::unique_ptr<CQXTimeline> timeline;
  CQXTimelineTrack* track = nullptr;
};

TEST_F(LegacyListItem, TheScrollTimelineFollowsThePositionThroughTheTracksRange) {
  CQXListView* list = MakeList(400.0f, 400.0f);
  struct Case {
    float from;
    float to;
    float position;
    float percentage;
  };
  // The percentage is (position - from) / (to - from), held at 1 past the end. So 100 of 0 to 500
  // gives 0.2, 900 gives 1, and on the reversed track (100 - 500) / (0 - 500) gives 0.8.
  for (const Case& c : {Case{0.0f, 500.0f, 250.0f, 0.5f}, Case{0.0f, 500.0f, 100.0f, 0.2f},
                        Case{0.0f, 500.0f, 900.0f, 1.0f}, Case{500.0f, 0.0f, 100.0f, 0.8f}}) {
    SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.position));
    list->RemoveAllItems();
    auto owned = std::make_unique<ScrollTimelineItem>(ItemAsset(400.0f, 100.0f), c.from, c.to);
    // The typed pointer is taken before ownership moves to the list, and it holds until
    // RemoveAllItems in the next round.
    ScrollTimelineItem* item = owned.get();
    list->AddItem(std::move(owned), false);
    // The position is passed in directly. The list itself does not scroll, so the result depends
    // on the track's range alone.
    item->UpdateScrollTimeline(c.position);
    EXPECT_FLOAT_EQ(item->timeline->GetPercentage(), c.percentage);
  }
}

}  // namespace
