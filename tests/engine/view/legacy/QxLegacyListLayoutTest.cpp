// The older list's layouts on real lists: the pack layout's running position with its margins, and
// the grid's masonry placement, extents, pages and neighbours.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QxLegacyListTestSupport.h"
#include "QxLogCapture.h"

namespace {

using namespace qxtest::legacy;
using Record = CQXListItem::LayoutRecord;
using LegacyListLayout = LegacyListFixture;

// "column,row" of every item, in index order.
std::string Records(const CQXListView& list) {
  std::string text;
  for (int i = 0; i < list.GetItemCount(); ++i) {
    const Record r = list.GetItem(i)->GetLayoutRecord();
    // The space goes before each item except the first, so the text has no trailing blank and an
    // empty list gives an empty string.
    if (!text.empty()) text += " ";
    text += std::to_string(r.column) + "," + std::to_string(r.row);
  }
  return text;
}

// Both orientations run through the same numbers, with the item's length put on the scrolling axis
// and 50 on the other. A layout that mixed up the axes would put items 50 apart in one of them.
TEST_F(LegacyListLayout, ThePackPutsItemsEndToEndBetweenItsMargins) {
  for (const char* type : {"vertical", "horizontal"}) {
    SCOPED_TRACE(type);
    CQXListView* list = MakeList(400.0f, 400.0f, {{"type", type}});
    const bool horizontal = std::string(type) == "horizontal";
    // MakeList leaves the list with its default pack layout, and the margins go on that layout
    // before any item is added.
    list->GetLayout()->SetLeadingMargin(10.0f);
    list->GetLayout()->SetTrailingMargin(20.0f);
    for (float length : {100.0f, 150.0f, 100.0f})
      list->AddItem(std::make_unique<Item>("item", horizontal ? ItemAsset(length, 50.0f) : ItemAsset(50.0f, length)),
                    false);
    std::vector<float> along;
    for (int i = 0; i < 3; ++i)
      along.push_back(horizontal ? list->GetItem(i)->GetPositionX() : list->GetItem(i)->GetPositionY());
    // The running position starts at the leading margin of 10 and grows by each item's length: 10
    // + 100 = 110, then 110 + 150 = 260. The last item ends at 360, and the trailing margin of 20
    // makes the content 380.
    EXPECT_EQ(along, (std::vector<float>{10.0f, 110.0f, 260.0f}));
    EXPECT_FLOAT_EQ(list->GetContentLength(), 380.0f);
    // A pack has neither pages nor lines. Callers get -1 for the page and 0 for the line count,
    // and must not use the page as an index.
    EXPECT_EQ(list->GetLayout()->GetItemPage(0), -1);
    EXPECT_EQ(list->GetLayout()->GetLineCount(), 0);
  }
}

TEST_F(LegacyListLayout, TheGridPutsEachItemInTheLowestPlaceItsSpanFits) {
  struct Case {
    const char* name;
    std::vector<Record> spans;  // columnSpan, rowSpan used
    const char* records;
    float length;
  };
  // A vertical list: two lanes are two columns, lines are rows 100 long.
  const Case cases[] = {
      {"ones fill lanes 0, 1, 0, 1 ...",
       {{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}},
       "0,0 1,0 0,1 1,1 0,2",
       300.0f},
      {"a two-lane item leaves the next a line down", {{0, 0, 2, 1}, {0, 0, 1, 1}}, "0,0 0,1", 200.0f},
      {"a tall item", {{0, 0, 1, 2}, {0, 0, 1, 1}, {0, 0, 1, 1}}, "0,0 1,0 1,1", 200.0f},
      {"three lanes do not fit two: lane 2, line hi + 1, no lane raised",
       {{0, 0, 1, 1}, {0, 0, 3, 1}, {0, 0, 1, 1}},
       "0,0 2,2 1,0",
       300.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQXListView* list = MakeList(400.0f, 300.0f);
    list->SetLayout(std::make_unique<CQXListLayoutGrid>(list, 2, 3, 100.0f));
    for (const Record& span : c.spans) {
      auto item = std::make_unique<Item>("item", ItemAsset(50.0f, 50.0f));
      // The spans have to be in the record before the item is added, because adding places it. The
      // column and row given as 0 are just fillers that automatic placement overwrites.
      item->SetLayoutRecord(span);
      list->AddItem(std::move(item), false);
    }
    EXPECT_EQ(Records(*list), c.records);
    EXPECT_FLOAT_EQ(list->GetContentLength(), c.length);
  }
}

TEST_F(LegacyListLayout, GridCellsGiveSizesPositionsPagesAndSkipItemsWithoutSpan) {
  CQXListView* list = MakeList(400.0f, 300.0f);
  auto* grid = new CQXListLayoutGrid(list, 2, 3, 100.0f);
  list->SetLayout(std::unique_ptr<CQXListLayoutGrid>(grid));
  float width = 0.0f;
  float height = 0.0f;
  grid->GetCellSize(width, height);
  EXPECT_EQ(width, 200.0f);
  EXPECT_EQ(height, 100.0f);
  // Pages count lines but do not snap.
  EXPECT_FALSE(list->IsPagingEnabled());
  EXPECT_FLOAT_EQ(list->GetPageSize(), 300.0f);

  // The middle item has a column span of 0, which takes it out of the placement altogether.
  for (const Record& span : {Record{0, 0, 1, 1}, Record{0, 0, 0, 1}, Record{0, 0, 1, 1}}) {
    auto item = std::make_unique<Item>("item", ItemAsset(50.0f, 50.0f));
    item->SetLayoutRecord(span);
    list->AddItem(std::move(item), false);
  }
  list->GetItem(1)->MoveTo(false, 77.0f, 77.0f);
  list->RelayoutItems(false);
  EXPECT_EQ(Records(*list), "0,0 0,0 1,0");
  EXPECT_EQ(list->GetItem(1)->GetPositionX(), 77.0f);
  EXPECT_EQ(list->GetItem(2)->GetPositionX(), 200.0f);
  EXPECT_EQ(list->GetItem(2)->GetWidth(), 200.0f);
  EXPECT_EQ(grid->GetLineCount(), 1);

  // With automatic placement off the grid takes column and row from the record as given. Row 7
  // stands at 7 × 100 = 700 and belongs to page 7 / 3 = 2, rounded down. Index 5 is past the last
  // of the three items, so its page is -1.
  grid->SetAutoPlacement(false);
  list->GetItem(2)->SetLayoutRecord(Record{1, 7, 1, 1});
  list->RelayoutItems(false);
  EXPECT_EQ(list->GetItem(2)->GetPositionY(), 700.0f);
  EXPECT_EQ(grid->GetItemPage(2), 2);
  EXPECT_EQ(grid->GetItemPage(5), -1);
}

TEST_F(LegacyListLayout, AGridOfNoLanesIsWarnedAndLaysOutAsOneLane) {
  // The capture starts before the grid exists, so it holds the warning whether the constructor or
  // SetLayout writes it.
  qxtest::LogCapture log;
  CQXListView* list = MakeList(400.0f, 300.0f);
  auto* grid = new CQXListLayoutGrid(list, 0, 3, 100.0f);
  list->SetLayout(std::unique_ptr<CQXListLayoutGrid>(grid));
  EXPECT_TRUE(log.Contains("A grid of 0 lanes cannot place items; it lays them out in one lane."));
  EXPECT_EQ(grid->GetLaneCount(), 1u);
  for (int i = 0; i < 3; ++i) list->AddItem(std::make_unique<Item>("item", ItemAsset(50.0f, 50.0f)), false);
  EXPECT_EQ(Records(*list), "0,0 0,1 0,2");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list->GetItem(i)->GetPositionX(), 0.0f);
    EXPECT_EQ(list->GetItem(i)->GetPositionY(), 100.0f * static_cast<float>(i));
    // Falling back to one lane also avoids dividing the width by zero: the cell is 400 / 1 wide,
    // and three lines of 100 make the content 300 long.
    EXPECT_EQ(list->GetItem(i)->GetWidth(), 400.0f);
  }
  EXPECT_FLOAT_EQ(list->GetContentLength(), 300.0f);
}

TEST_F(LegacyListLayout, GridNeighboursFollowTheCellsAndWrapAcrossTheEnds) {
  // Vertical, two columns: items 0 .. 5 in rows 0 .. 2.
  CQXListView* list = MakeList(400.0f, 300.0f);
  list->SetLayout(std::make_unique<CQXListLayoutGrid>(list, 2, 3, 100.0f));
  AddItems(*list, 6, ItemAsset(50.0f, 50.0f));
  // The search starts from the selected item, so one has to be selected first. Item 2 stands in
  // column 0 of row 1.
  list->SelectItem(2);
  struct Step {
    int32_t direction;
    int32_t neighbour;
  };
  // Directions 1, 2, 3 and 4 are up, right, down and left. From item 2 they lead to 0, 3, 4 and
  // nothing, as there is no column to its left. 7 is no direction and also gives -1.
  for (const Step& step : {Step{1, 0}, Step{3, 4}, Step{2, 3}, Step{4, -1}, Step{7, -1}}) {
    EXPECT_EQ(list->GetLayout()->FindNeighbour(step.direction), step.neighbour) << step.direction;
  }

  // Horizontal and wrapping, two rows of six columns: past the last column comes the first.
  CQXListView* wrapping = MakeList(400.0f, 200.0f, {{"type", "horizontal"}});
  wrapping->SetLayout(std::make_unique<CQXListLayoutGrid>(wrapping, 2, 3, 100.0f));
  wrapping->SetOrientation(CQXListView::Horizontal, true);
  AddItems(*wrapping, 12, ItemAsset(50.0f, 50.0f));
  ASSERT_TRUE(wrapping->IsWrapping());
  // In a horizontal grid the lanes are rows, so item i stands in column i / 2 and row i % 2. Item
  // 10 is in column 5, row 0, and going right comes round to item 0. Item 1 is in column 0, row 1,
  // and going left comes round to item 11. The row is kept across the wrap.
  wrapping->SelectItem(10);
  EXPECT_EQ(Records(*wrapping).substr(0, 7), "0,0 0,1");
  EXPECT_EQ(wrapping->GetLayout()->FindNeighbour(2), 0);
  wrapping->SelectItem(1);
  EXPECT_EQ(wrapping->GetLayout()->FindNeighbour(4), 11);
}

}  // namespace
