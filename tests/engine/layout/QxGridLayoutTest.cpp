#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QxLayoutTestSupport.h"
#include "QxLogCapture.h"
#include "layout/QxGridArrangement.h"
#include "layout/QxGridLayout.h"

namespace {

using Item = CQXGridLayout::Item;
using qxtest::AtMost;
using qxtest::Exactly;
using qxtest::Unspecified;

// ---- The arrangement alone ----

// Items of the given (width, height) spans.
std::vector<Item> Items(std::initializer_list<std::pair<int, int>> spans) {
  std::vector<Item> items;
  for (const auto& [w, h] : spans) {
    Item item;
    item.cellWidth = w;
    item.cellHeight = h;
    items.push_back(item);
  }
  return items;
}

// The table row by row, items as letters from 'A' and free cells as '.', rows joined by '/'.
std::string Picture(const CQXGridLayout::Arrangement& arrangement) {
  std::string picture;
  for (uint32_t r = 0; r < arrangement.GetHeight(); ++r) {
    if (r != 0) picture += '/';
    for (uint32_t c = 0; c < arrangement.GetWidth(); ++c) {
      const int32_t index = arrangement.AtRowColumn(r, c);
      picture += index == CQXGridLayout::Arrangement::kFree ? '.' : static_cast<char>('A' + index);
    }
  }
  return picture;
}

struct PackCase {
  const char* name;
  std::vector<Item> items;
  uint32_t rows;
  uint32_t columns;
  float aspect;
  CQXGridLayout::FillOrder order;
  CQXGridLayout::PackMode mode;
  const char* picture;
};

TEST(GridArrangement, PacksEachCaseIntoItsTable) {
  using G = CQXGridLayout;
  const std::vector<Item> five = Items({{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}});
  const PackCase cases[] = {
      {"five in two columns", five, 0, 2, 1.0f, G::Automatic, G::Tetris, "AB/CD/E."},
      {"five down two rows", five, 2, 0, 1.0f, G::LeftTopToBottom, G::Tetris, "ACE/BD."},
      {"only rows: automatic fills columns", five, 2, 0, 1.0f, G::Automatic, G::Tetris, "ACE/BD."},
      {"nine in a square", Items({{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}), 0, 0, 1.0f,
       G::Automatic, G::Tetris, "ABC/DEF/GHI"},
      {"eight in a wide area", Items({{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}), 0, 0, 2.0f,
       G::Automatic, G::Tetris, "ABCD/EFGH"},
      {"tetris fills the gaps", Items({{2, 1}, {2, 1}, {1, 1}, {1, 1}}), 0, 3, 1.0f, G::Automatic, G::Tetris,
       "AAC/BBD"},
      {"wrap starts a new line", Items({{2, 1}, {2, 1}, {1, 1}, {1, 1}}), 0, 3, 1.0f, G::Automatic, G::Wrap,
       "AA./BBC/D.."},
      {"first fit", Items({{2, 2}, {1, 1}, {1, 1}, {1, 1}}), 0, 3, 1.0f, G::Automatic, G::First, "AAB/AAC/D.."},
      {"too wide: cut at the first column", Items({{4, 1}, {1, 1}}), 0, 3, 1.0f, G::Automatic, G::Tetris, "AAA/B.."},
      {"too tall: cut at the first row", Items({{1, 3}, {1, 1}}), 2, 0, 1.0f, G::Automatic, G::Tetris, "AB/A."},
      {"tall child in a searched table", Items({{1, 2}, {1, 1}, {1, 1}}), 0, 0, 1.0f, G::Automatic, G::Tetris, "AB/AC"},
      {"columns set, filled along columns: rows grow", Items({{2, 2}, {1, 1}, {1, 1}}), 0, 2, 1.0f, G::LeftTopToBottom,
       G::Tetris, "AA/AA/BC"},
      {"mirroring is left to the reader", five, 0, 2, 1.0f, G::BottomRightToLeft, G::Tetris, "AB/CD/E."},
  };
  for (const PackCase& test : cases) {
    SCOPED_TRACE(test.name);
    qxgrid::SearchInput input;
    input.rows = test.rows;
    input.columns = test.columns;
    input.aspect = test.aspect;
    input.fillOrder = test.order;
    input.packMode = test.mode;
    EXPECT_EQ(Picture(qxgrid::FindArrangement(test.items, input)), test.picture);
  }
}

TEST(GridArrangement, NoItemsGiveOneEmptyCell) {
  const CQXGridLayout::Arrangement arrangement = qxgrid::FindArrangement({}, qxgrid::SearchInput{});
  EXPECT_EQ(Picture(arrangement), ".");
}

TEST(GridArrangement, RefusesATableTooLargeToHold) {
  qxtest::LogCapture log;
  qxgrid::SearchInput input;
  const CQXGridLayout::Arrangement arrangement = qxgrid::FindArrangement(Items({{100000, 100000}}), input);
  EXPECT_EQ(Picture(arrangement), ".");
  EXPECT_TRUE(log.Contains("too large to arrange"));
}

TEST(GridArrangement, AnUnattainableTableStopsWithinItsBudgetAndKeepsTheLastAttempt) {
  // A million-row item in a thousand columns: each attempt adds one row to a table of a million
  // cells and more, so the attempt limit alone would visit tens of billions of cells.
  qxtest::LogCapture log;
  qxgrid::SearchInput input;
  input.columns = 1000;
  const CQXGridLayout::Arrangement arrangement = qxgrid::FindArrangement(Items({{1, 1000000}}), input);
  EXPECT_TRUE(
      log.Contains("when attempting to find arrangement. The specified grid configuration may not be " "attainable."));
  EXPECT_FALSE(log.Contains("Exceeded 10000 iterations"));
  // The last attempt's table stands, trimmed to what it holds: its thousand columns, no item placed.
  EXPECT_EQ(arrangement.GetCellsPerLine(), 1000u);
  EXPECT_EQ(arrangement.GetLineCount(), 1u);
}

TEST(GridArrangement, ATableThatMustGrowFarStartsWhereItCanHoldTheItems) {
  // A child 1,400 cells tall beside a 1 x 1 one, neither rows nor columns set: the search starts at
  // 38 x 37 and grows both by one per attempt. Every attempt below 1,400 rows fails; made one by
  // one they visit far more cells than any search may, and the search gave up with nothing placed.
  qxtest::LogCapture log;
  const CQXGridLayout::Arrangement arrangement = qxgrid::FindArrangement(Items({{1, 1400}, {1, 1}}), {});
  EXPECT_FALSE(log.Contains("attempting to find arrangement"));
  EXPECT_EQ(arrangement.GetHeight(), 1400u);
  EXPECT_EQ(arrangement.GetWidth(), 2u);
  EXPECT_EQ(arrangement.AtRowColumn(0, 0), 0);
  EXPECT_EQ(arrangement.AtRowColumn(1399, 0), 0);
  EXPECT_EQ(arrangement.AtRowColumn(0, 1), 1);

  // Tiles of one span: a table whose rows or columns cannot take enough of them side by side is
  // skipped too, and the first one that can is the one the attempts arrive at.
  std::vector<Item> tiles;
  for (int i = 0; i < 12; ++i) tiles.push_back(Items({{3, 3}}).front());
  qxgrid::SearchInput square;
  const std::string picture = Picture(qxgrid::FindArrangement(tiles, square));
  EXPECT_EQ(
      picture,
      "AAABBBCCCDDD/AAABBBCCCDDD/AAABBBCCCDDD/EEEFFFGGGHHH/EEEFFFGGGHHH/EEEFFFGGGHHH/" "IIIJJJKKKLLL/IIIJJJKKKLLL/IIIJJJKKKLLL");
}

// ---- The layout on a tree ----

class GridLayoutTest : public qxtest::LayoutFixture {
 protected:
  // A grid attached to the root, configured from the root's words.
  std::unique_ptr<CQXGridLayout> Attach(qxtest::Words words = {}) {
    qxtest::SetWords(*m_root, words);
    auto grid = std::make_unique<CQXGridLayout>();
    grid->SetReverseChildrenOrder(false);
    grid->Attach(m_root.get());
    grid->ConfigureFromAttachedNode();
    return grid;
  }

  // The top-left of a child without pivot or geometry: its position.
  static glm::vec2 At(const CQXSceneNode* node) { return {node->GetPosition().x, node->GetPosition().y}; }
};

TEST_F(GridLayoutTest, ConfigReadsAndRepairsCellSpans) {
  qxtest::LogCapture log;
  CQXSceneNode* zero = Child("zero", glm::vec3(10.0f), {{"cell-width", "0"}, {"cell-height", "3"}});
  CQXSceneNode* word = Child("word", glm::vec3(10.0f), {{"cell-width", "wide"}});
  auto grid = Attach({{"reverse-order", "false"}});
  auto* config = dynamic_cast<CQXGridLayoutConfig*>(zero->GetLayoutConfig());
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->GetCellWidth(), 1);
  EXPECT_EQ(config->GetCellHeight(), 3);
  EXPECT_TRUE(log.Contains("Invalid cell width [0] -- defaulting to 1."));
  EXPECT_TRUE(log.Contains("Invalid cell width [wide] -- defaulting to 1."));
  EXPECT_EQ(dynamic_cast<CQXGridLayoutConfig&>(*word->GetLayoutConfig()).GetCellWidth(), 1);

  config->SetCellWidth(4);
  config->SetAnimatePosition(false);
  const std::unique_ptr<CQXLayoutConfig> clone = config->Clone();
  auto* copy = dynamic_cast<CQXGridLayoutConfig*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetCellWidth(), 4);
  EXPECT_EQ(copy->GetCellHeight(), 3);
  EXPECT_FALSE(copy->GetAnimatePosition());

  // A span of no cells (or fewer) cannot be packed.
  for (int32_t cells : {0, -2}) {
    config->SetCellHeight(cells);
    EXPECT_EQ(config->GetCellHeight(), 1) << cells;
  }
}

TEST_F(GridLayoutTest, CreatedByNameAndGivesGridConfigs) {
  QxRegisterLayoutTypes();
  std::unique_ptr<IQXLayout> layout = QxCreateByName<IQXLayout>("CQXGridLayout");
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(&layout->GetLayoutConfigType(), &CQXGridLayoutConfig::GetClassTypeInfo());
  Child("a", glm::vec3(10.0f));
  layout->Attach(m_root.get());
  EXPECT_NE(dynamic_cast<CQXGridLayoutConfig*>(m_root->GetChild(0)->GetLayoutConfig()), nullptr);
  layout->Detach();
}

TEST_F(GridLayoutTest, ReadsItsWords) {
  qxtest::LogCapture log;
  auto grid = Attach({{"spacing", "4"},
                      {"rows", "-3"},
                      {"columns", "5"},
                      {"uniform-rows", "true"},
                      {"table-cells", "yes"},
                      {"fill-order", "Right-Bottom-To-Top"},
                      {"pack-mode", "Packery"}});
  EXPECT_FLOAT_EQ(grid->GetSpacing(), 4.0f);
  EXPECT_EQ(grid->GetRows(), 0u);
  EXPECT_EQ(grid->GetColumns(), 5u);
  EXPECT_TRUE(grid->GetUniformRows());
  EXPECT_FALSE(grid->GetUniformColumns());
  EXPECT_TRUE(grid->GetTableCells());
  EXPECT_EQ(grid->GetFillOrder(), CQXGridLayout::RightBottomToTop);
  EXPECT_EQ(grid->GetPackMode(), CQXGridLayout::First);
  EXPECT_TRUE(log.Lines().empty());

  const struct {
    const char* word;
    const char* value;
    const char* message;
  } wrong[] = {{"pack-mode", "diagonal", "Unsupported pack mode [diagonal] -- defaulting to 'tetris'."},
               {"fill-order", "spiral", "Unsupported fill order [spiral] -- defaulting to 'automatic'."}};
  for (const auto& test : wrong) {
    m_root->SetProperty(test.word, test.value);
    grid->ConfigureFromAttachedNode();
    EXPECT_TRUE(log.Contains(test.message)) << test.word;
  }
  EXPECT_EQ(grid->GetPackMode(), CQXGridLayout::Tetris);
  EXPECT_EQ(grid->GetFillOrder(), CQXGridLayout::Automatic);
}

// Two columns of a fit-content grid: cells sized by their children, spacing between them.
TEST_F(GridLayoutTest, PlacesChildrenInRowsAndColumns) {
  const struct {
    const char* spacing;
    const char* uniform;
    glm::vec2 b;
    glm::vec2 c;
    glm::vec3 size;
  } cases[] = {
      {"10", "false", {110, 0}, {0, 60}, {170, 110, 0}},
      {"0", "false", {100, 0}, {0, 50}, {160, 100, 0}},
      {"10", "true", {110, 0}, {0, 60}, {210, 110, 0}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string("spacing ") + test.spacing + ", uniform " + test.uniform);
    m_root = Make("root");
    CQXSceneNode* a = Child("a", {100, 50, 0});
    CQXSceneNode* b = Child("b", {60, 40, 0});
    CQXSceneNode* c = Child("c", {80, 50, 0});
    auto grid = Attach({{"columns", "2"},
                        {"spacing", test.spacing},
                        {"uniform-columns", test.uniform},
                        {"width", "fit"},
                        {"height", "fit"}});
    Pass(*grid, AtMost(1000), AtMost(1000));
    EXPECT_EQ(At(a), glm::vec2(0, 0));
    EXPECT_EQ(At(b), test.b);
    EXPECT_EQ(At(c), test.c);
    EXPECT_EQ(m_root->GetMeasuredSize(), test.size);
  }
}

TEST_F(GridLayoutTest, FillOrderMirrorsTheTable) {
  const struct {
    const char* order;
    glm::vec2 a;
    glm::vec2 c;
  } cases[] = {
      {"top-left-to-right", {0, 0}, {0, 50}},
      {"top-right-to-left", {100, 0}, {100, 50}},
      {"bottom-left-to-right", {0, 50}, {0, 0}},
      {"right-bottom-to-top", {100, 50}, {0, 50}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.order);
    m_root = Make("root");
    CQXSceneNode* a = Child("a", {100, 50, 0});
    Child("b", {100, 50, 0});
    CQXSceneNode* c = Child("c", {100, 50, 0});
    Child("d", {100, 50, 0});
    auto grid = Attach({{"columns", "2"},
                        {"rows", "2"},
                        {"spacing", "0"},
                        {"fill-order", test.order},
                        {"width", "fit"},
                        {"height", "fit"}});
    Pass(*grid, AtMost(1000), AtMost(1000));
    EXPECT_EQ(At(a), test.a);
    EXPECT_EQ(At(c), test.c);
  }
}

// A grid of one column and two rows, 200 high: the child that fills y takes what the other leaves.
TEST_F(GridLayoutTest, FillingChildTakesTheRowSpaceLeft) {
  CQXSceneNode* filler = Child("filler", {50, 10, 0}, {{"height", "fill"}});
  CQXSceneNode* fixed = Child("fixed", {50, 40, 0});
  auto grid = Attach({{"columns", "1"}, {"rows", "2"}, {"spacing", "10"}, {"width", "100"}, {"height", "200"}});
  Pass(*grid, Exactly(100), Exactly(200));
  EXPECT_FLOAT_EQ(filler->GetMeasuredSize().y, 150.0f);
  EXPECT_FLOAT_EQ(filler->GetSize().y, 150.0f);
  EXPECT_EQ(At(filler), glm::vec2(0, 0));
  EXPECT_EQ(At(fixed), glm::vec2(0, 160));
  EXPECT_EQ(m_root->GetMeasuredSize(), glm::vec3(100, 200, 0));
}

// A measured (not fit-content) grid spreads the room left over its columns and rows.
TEST_F(GridLayoutTest, MeasuredGridSpreadsFreeSpace) {
  CQXSceneNode* a = Child("a", {100, 50, 0});
  CQXSceneNode* b = Child("b", {60, 50, 0});
  auto grid = Attach({{"columns", "2"}, {"spacing", "10"}, {"table-cells", "true"}});
  Pass(*grid, Exactly(310), Exactly(100));
  // Columns 100 and 60 share the 140 left: 170 and 130; the one row takes all 100.
  EXPECT_EQ(At(b), glm::vec2(180, 0));
  // Table cells: each child is measured again to exactly its cell.
  EXPECT_EQ(a->GetMeasuredSize(), glm::vec3(170, 100, 0));
  EXPECT_EQ(b->GetMeasuredSize(), glm::vec3(130, 100, 0));
}

TEST_F(GridLayoutTest, SpanningChildCoversItsCells) {
  CQXSceneNode* wide = Child("wide", {50, 50, 0}, {{"cell-width", "2"}, {"item-gravity", "center"}});
  CQXSceneNode* b = Child("b", {100, 30, 0});
  CQXSceneNode* c = Child("c", {100, 30, 0});
  auto grid = Attach({{"columns", "2"}, {"spacing", "10"}, {"width", "fit"}, {"height", "fit"}});
  Pass(*grid, AtMost(1000), AtMost(1000));
  // Row 0: the wide child centred over 100 + 10 + 100; row 1 below it.
  EXPECT_EQ(At(wide), glm::vec2(80, 0));
  EXPECT_EQ(At(b), glm::vec2(0, 60));
  EXPECT_EQ(At(c), glm::vec2(110, 60));
  EXPECT_EQ(m_root->GetMeasuredSize(), glm::vec3(210, 90, 0));
}

TEST_F(GridLayoutTest, BackgroundAndHiddenChildrenStayOutOfTheTable) {
  CQXSceneNode* back = Child("back", {5, 5, 0}, {{"background", "true"}, {"item-gravity", "top-left"}});
  CQXSceneNode* hidden = Child("hidden", {500, 500, 0});
  hidden->Hide();
  hidden->SetPosition({7, 7, 0});
  CQXSceneNode* a = Child("a", {100, 50, 0});
  CQXSceneNode* b = Child("b", {100, 50, 0});
  auto grid = Attach({{"columns", "2"}, {"spacing", "0"}, {"padding", "5"}, {"width", "fit"}, {"height", "fit"}});
  Pass(*grid, AtMost(1000), AtMost(1000));
  EXPECT_EQ(m_root->GetMeasuredSize(), glm::vec3(210, 60, 0));
  EXPECT_EQ(At(a), glm::vec2(5, 5));
  EXPECT_EQ(At(b), glm::vec2(105, 5));
  EXPECT_EQ(back->GetSize(), glm::vec3(210, 60, 0));
  EXPECT_EQ(At(back), glm::vec2(0, 0));
  EXPECT_EQ(At(hidden), glm::vec2(7, 7));
}

// The arrange of a pass must not reach a child removed after the measure, nor run before any.
TEST_F(GridLayoutTest, ArrangeSurvivesRemovedChildrenAndNoMeasure) {
  Child("a", {100, 50, 0});
  CQXSceneNode* b = Child("b", {100, 50, 0});
  auto grid = Attach({{"columns", "2"}});
  grid->Arrange();
  m_root->BeginLayoutPass();
  const CQXMeasureSpec x = AtMost(500);
  const CQXMeasureSpec y = AtMost(500);
  const CQXMeasureSpec z = Unspecified();
  grid->Measure(&x, &y, &z);
  grid->OnChildRemoved(b);
  std::unique_ptr<CQXSceneNode> removed = m_root->RemoveChild(b);
  removed.reset();
  grid->Arrange();
  grid->Detach();
}

}  // namespace
