// Hand-picked cases of the flexbox library: the API, the rules React Native relies on, the safety
// rules and the measure cache. Expected figures are yoga's for the same trees.

#include "flexbox/QxFlexNode.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

struct LogCapture {
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  LogCapture() {
    Lines().clear();
    QxFlexSetLogHook([](EQXFlexLogLevel, const char* message) { Lines().emplace_back(message); });
  }
  ~LogCapture() { QxFlexSetLogHook(nullptr); }
};

struct Rect {
  float left, top, width, height;
};

Rect LayoutOf(const CQXFlexNode& node) {
  return {node.GetLayoutLeft(), node.GetLayoutTop(), node.GetLayoutWidth(), node.GetLayoutHeight()};
}

void ExpectRect(const CQXFlexNode& node, Rect expected, const char* what = "") {
  Rect r = LayoutOf(node);
  EXPECT_NEAR(r.left, expected.left, 0.01) << what;
  EXPECT_NEAR(r.top, expected.top, 0.01) << what;
  EXPECT_NEAR(r.width, expected.width, 0.01) << what;
  EXPECT_NEAR(r.height, expected.height, 0.01) << what;
}

// A leaf that reports a fixed content size and counts and records its calls.
struct Leaf {
  CQXFlexSize size{0, 0};
  int calls = 0;
  float lastWidth = 0;
  EQXFlexMeasureMode lastWidthMode = EQXFlexMeasureMode::Undefined;
  float lastHeight = 0;
  EQXFlexMeasureMode lastHeightMode = EQXFlexMeasureMode::Undefined;

  static CQXFlexSize Measure(CQXFlexNode* node, float width, EQXFlexMeasureMode widthMode, float height,
                             EQXFlexMeasureMode heightMode) {
    auto* leaf = static_cast<Leaf*>(node->GetContext());
    leaf->calls++;
    leaf->lastWidth = width;
    leaf->lastWidthMode = widthMode;
    leaf->lastHeight = height;
    leaf->lastHeightMode = heightMode;
    return leaf->size;
  }

  void Attach(CQXFlexNode& node) {
    node.SetContext(this);
    node.SetMeasureFunc(&Measure);
  }
};

TEST(FlexboxNode, NeverLaidOutReportsUndefinedSize) {
  CQXFlexNode node;
  EXPECT_EQ(node.GetLayoutLeft(), 0);
  EXPECT_EQ(node.GetLayoutTop(), 0);
  EXPECT_EQ(node.GetLayoutWidth(), QxFlexUndefined);
  EXPECT_EQ(node.GetLayoutHeight(), QxFlexUndefined);
  EXPECT_TRUE(QxFlexIsUndefined(node.GetLayoutWidth()));
  EXPECT_EQ(node.GetOwner(), nullptr);
}

TEST(FlexboxNode, UndefinedInputIsAnythingFromOneE21AndNaN) {
  CQXFlexNode node;
  node.SetWidth(100);
  node.SetWidth(2e21f);
  EXPECT_EQ(node.GetWidth().unit, EQXFlexUnit::Undefined);
  EXPECT_EQ(node.GetWidth().value, QxFlexUndefined);
  node.SetFlexGrow(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(node.GetFlexGrow(), QxFlexUndefined);
  node.SetAspectRatio(0);
  EXPECT_EQ(node.GetAspectRatio(), QxFlexUndefined);
}

TEST(FlexboxNode, ReactNativeDefaults) {
  CQXFlexNode node;
  EXPECT_EQ(node.GetFlexDirection(), EQXFlexDirection::Column);
  EXPECT_EQ(node.GetAlignItems(), EQXFlexAlign::Stretch);
  EXPECT_EQ(node.GetAlignContent(), EQXFlexAlign::FlexStart);
  EXPECT_EQ(node.GetFlexShrink(), QxFlexUndefined);
  EXPECT_EQ(node.GetWidth().unit, EQXFlexUnit::Auto);
  EXPECT_EQ(node.GetFlexBasis().unit, EQXFlexUnit::Auto);

  // Children stretch across, stack down, do not shrink, and padding is inside the border box.
  CQXFlexNode root, a, b;
  root.SetWidth(100);
  root.SetHeight(100);
  root.SetPadding(EQXFlexEdge::All, 10);
  a.SetHeight(70);
  b.SetHeight(70);
  root.AppendChild(&a);
  root.AppendChild(&b);
  root.CalculateLayout(QxFlexUndefined, QxFlexUndefined);
  ExpectRect(root, {0, 0, 100, 100});
  ExpectRect(a, {10, 10, 80, 70});
  ExpectRect(b, {10, 80, 80, 70});
}

TEST(FlexboxNode, FlexShorthandAsReactNativeDefinesIt) {
  CQXFlexNode root, grows, fixed, shrinks;
  root.SetFlexDirection(EQXFlexDirection::Row);
  root.SetWidth(200);
  root.SetHeight(10);
  grows.SetFlex(1);  // grow 1 from a basis of 0: the width is ignored
  grows.SetWidth(500);
  fixed.SetWidth(50);
  root.AppendChild(&grows);
  root.AppendChild(&fixed);
  root.CalculateLayout(QxFlexUndefined, QxFlexUndefined);
  ExpectRect(grows, {0, 0, 150, 10});
  ExpectRect(fixed, {150, 0, 50, 10});

  // A negative flex shrinks by its magnitude, from the width as basis.
  root.RemoveChild(&grows);
  shrinks.SetFlex(-1);
  shrinks.SetWidth(300);
  root.InsertChild(&shrinks, 0);
  root.CalculateLayout(QxFlexUndefined, QxFlexUndefined);
  ExpectRect(shrinks, {0, 0, 150, 10});
}

TEST(FlexboxNode, EdgeResolutionOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<EQXFlexEdge, float>> margins;
    EQXFlexLayoutDirection direction;
    float left;
  };
  const Case cases[] = {
      {"all", {{EQXFlexEdge::All, 5}}, EQXFlexLayoutDirection::LTR, 5},
      {"horizontal over all", {{EQXFlexEdge::All, 5}, {EQXFlexEdge::Horizontal, 7}}, EQXFlexLayoutDirection::LTR, 7},
      {"left over horizontal", {{EQXFlexEdge::Horizontal, 7}, {EQXFlexEdge::Left, 9}}, EQXFlexLayoutDirection::LTR, 9},
      {"start over left", {{EQXFlexEdge::Left, 9}, {EQXFlexEdge::Start, 11}}, EQXFlexLayoutDirection::LTR, 11},
      {"vertical is not horizontal", {{EQXFlexEdge::Vertical, 13}}, EQXFlexLayoutDirection::LTR, 0},
      // In right-to-left layout, start is the right edge and end the left.
      // Right to left, the child sits at the right: a left margin does not move it.
      {"end is left in rtl", {{EQXFlexEdge::End, 4}}, EQXFlexLayoutDirection::RTL, 90},
      {"start is right in rtl", {{EQXFlexEdge::Start, 6}}, EQXFlexLayoutDirection::RTL, 84},
  };
  for (const Case& c : cases) {
    CQXFlexNode root, child;
    root.SetWidth(100);
    root.SetHeight(100);
    root.SetAlignItems(EQXFlexAlign::FlexStart);
    child.SetWidth(10);
    child.SetHeight(10);
    for (auto [edge, value] : c.margins) child.SetMargin(edge, value);
    root.AppendChild(&child);
    root.CalculateLayout(QxFlexUndefined, QxFlexUndefined, c.direction);
    EXPECT_NEAR(child.GetLayoutLeft(), c.left, 0.01) << c.name;
  }
}

TEST(FlexboxNode, LegacyStretchLetsGrowingItemsFillABound) {
  // A column bounded only by its max height: its growing item fills the bound, and so does it.
  CQXFlexNode root, grows;
  root.SetWidth(100);
  root.SetMaxHeight(200);
  grows.SetFlexGrow(1);
  grows.SetHeight(20);
  root.AppendChild(&grows);
  root.CalculateLayout(QxFlexUndefined, QxFlexUndefined);
  ExpectRect(root, {0, 0, 100, 200});
  ExpectRect(grows, {0, 0, 100, 200});

  // Without a growing item the column keeps to its content.
  grows.SetFlexGrow(0);
  root.CalculateLayout(QxFlexUndefined, QxFlexUndefined);
  ExpectRect(root, {0, 0, 100, 20});
}

TEST(FlexboxNode, PercentResolvesAgainstTheParentsInnerSize) {
  CQXFlexNode root, child;
  root.SetWidth(220);
  root.SetHeight(120);
  root.SetPadding(EQXFlexEdge::All, 10);
  root.SetAlignItems(EQXFlexAlign::FlexStart);
  child.SetWidthPercent(50);
  child.SetHeightPercent(25);
  child.SetMarginPercent(EQXFlexEdge::Left, 10);
  root.AppendChild(&child);
  root.CalculateLayout(QxFlexUndefined, QxFlexUndefined);
  ExpectRect(child, {30, 10, 100, 25});
}

// A node's margins and padding on its four sides as its layout took them, for a caller that
// places the node itself: edges resolve in their order and by the direction, percentages are of the
// owner's inner width, "auto" counts 0, and logical edges have no value of their own.
TEST(FlexboxNode, LayoutMarginAndPaddingAreTheResolvedPhysicalEdges) {
  CQXFlexNode root, child;
  root.SetWidth(220);
  root.SetHeight(120);
  root.SetAlignItems(EQXFlexAlign::FlexStart);
  root.SetPadding(EQXFlexEdge::All, 10);
  root.SetPadding(EQXFlexEdge::Start, 15);
  child.SetWidth(10);
  child.SetHeight(10);
  child.SetMargin(EQXFlexEdge::Horizontal, 7);
  child.SetMargin(EQXFlexEdge::Start, 11);
  child.SetMarginPercent(EQXFlexEdge::Top, 10);
  child.SetMarginAuto(EQXFlexEdge::Bottom);
  root.AppendChild(&child);
  root.CalculateLayout(QxFlexUndefined, QxFlexUndefined, EQXFlexLayoutDirection::LTR);
  EXPECT_FLOAT_EQ(root.GetLayoutPadding(EQXFlexEdge::Left), 15);
  EXPECT_FLOAT_EQ(root.GetLayoutPadding(EQXFlexEdge::Right), 10);
  EXPECT_FLOAT_EQ(root.GetLayoutPadding(EQXFlexEdge::Top), 10);
  EXPECT_FLOAT_EQ(child.GetLayoutMargin(EQXFlexEdge::Left), 11);
  EXPECT_FLOAT_EQ(child.GetLayoutMargin(EQXFlexEdge::Right), 7);
  // 10% of 220 less 15 and 10 of padding.
  EXPECT_FLOAT_EQ(child.GetLayoutMargin(EQXFlexEdge::Top), 19.5f);
  EXPECT_FLOAT_EQ(child.GetLayoutMargin(EQXFlexEdge::Bottom), 0);
  EXPECT_FLOAT_EQ(child.GetLayoutMargin(EQXFlexEdge::Start), 0);
  // The layout placed the child by the same figures.
  EXPECT_FLOAT_EQ(child.GetLayoutLeft(), 15 + 11);
  EXPECT_FLOAT_EQ(child.GetLayoutTop(), 10 + 19.5f);
  EXPECT_FLOAT_EQ(root.GetLayoutMargin(EQXFlexEdge::Left), 0);

  // Right to left, start names the right edge.
  root.CalculateLayout(QxFlexUndefined, QxFlexUndefined, EQXFlexLayoutDirection::RTL);
  EXPECT_FLOAT_EQ(root.GetLayoutPadding(EQXFlexEdge::Right), 15);
  EXPECT_FLOAT_EQ(root.GetLayoutPadding(EQXFlexEdge::Left), 10);
  EXPECT_FLOAT_EQ(child.GetLayoutMargin(EQXFlexEdge::Right), 11);
  EXPECT_FLOAT_EQ(child.GetLayoutMargin(EQXFlexEdge::Left), 7);
}

// Percentages resolve against each owner's inner width up to the root, once per level: a node
// fifty levels down answers at once (it used to ask each owner twice per level, 2^50 calls).
TEST(FlexboxNode, LayoutEdgesOfADeepNodeResolveThroughEveryOwnerOnce) {
  constexpr int kDepth = 50;
  std::vector<CQXFlexNode> chain(kDepth);
  chain[0].SetWidth(1000);
  for (int i = 1; i < kDepth; ++i) {
    chain[static_cast<size_t>(i)].SetPaddingPercent(EQXFlexEdge::Left, 1);
    chain[static_cast<size_t>(i - 1)].AppendChild(&chain[static_cast<size_t>(i)]);
  }
  chain.back().SetMarginPercent(EQXFlexEdge::Left, 10);
  chain[0].CalculateLayout(QxFlexUndefined, QxFlexUndefined, EQXFlexLayoutDirection::LTR);
  // Each level is its owner's inner width less 1% of that (the owner's own left padding).
  float inner = 1000;
  for (int i = 1; i < kDepth - 1; ++i) inner -= chain[static_cast<size_t>(i)].GetLayoutPadding(EQXFlexEdge::Left);
  EXPECT_NEAR(chain.back().GetLayoutMargin(EQXFlexEdge::Left), inner * 0.1f, 0.01f);
}

TEST(FlexboxNode, AbsoluteChildWithoutOffsetsIsPlacedByJustifyAndAlign) {
  CQXFlexNode root, child;
  root.SetWidth(100);
  root.SetHeight(100);
  root.SetJustifyContent(EQXFlexJustify::Center);
  root.SetAlignItems(EQXFlexAlign::FlexEnd);
  child.SetPositionType(EQXFlexPositionType::Absolute);
  child.SetWidth(20);
  child.SetHeight(10);
  root.AppendChild(&child);
  root.CalculateLayout(QxFlexUndefined, QxFlexUndefined);
  ExpectRect(child, {80, 45, 20, 10});

  // Offsets win over alignment; left and right together span the width.
  child.SetPosition(EQXFlexEdge::Left, 5);
  child.SetPosition(EQXFlexEdge::Right, 15);
  child.SetWidthAuto();
  root.CalculateLayout(QxFlexUndefined, QxFlexUndefined);
  ExpectRect(child, {5, 45, 80, 10});
}

TEST(FlexboxNode, WrapAlignContentAndReverse) {
  CQXFlexNode root;
  std::vector<std::unique_ptr<CQXFlexNode>> items;
  root.SetFlexDirection(EQXFlexDirection::Row);
  root.SetFlexWrap(EQXFlexWrap::Wrap);
  root.SetAlignContent(EQXFlexAlign::Center);
  root.SetWidth(100);
  root.SetHeight(100);
  for (int i = 0; i < 3; ++i) {
    items.push_back(std::make_unique<CQXFlexNode>());
    items.back()->SetWidth(40);
    items.back()->SetHeight(20);
    root.AppendChild(items.back().get());
  }
  root.CalculateLayout(QxFlexUndefined, QxFlexUndefined);
  ExpectRect(*items[0], {0, 30, 40, 20});
  ExpectRect(*items[1], {40, 30, 40, 20});
  ExpectRect(*items[2], {0, 50, 40, 20});

  root.SetFlexDirection(EQXFlexDirection::RowReverse);
  root.CalculateLayout(QxFlexUndefined, QxFlexUndefined);
  ExpectRect(*items[0], {60, 30, 40, 20});
  ExpectRect(*items[2], {60, 50, 40, 20});
}

TEST(FlexboxNode, BaselineAlignment) {
  CQXFlexNode root, tall, small;
  root.SetFlexDirection(EQXFlexDirection::Row);
  root.SetAlignItems(EQXFlexAlign::Baseline);
  root.SetWidth(100);
  root.SetHeight(100);
  tall.SetWidth(10);
  tall.SetHeight(40);
  small.SetWidth(10);
  small.SetHeight(10);
  root.AppendChild(&tall);
  root.AppendChild(&small);
  root.CalculateLayout(QxFlexUndefined, QxFlexUndefined);
  // Without text, a node's baseline is its bottom edge.
  ExpectRect(small, {10, 30, 10, 10});
}

TEST(FlexboxNode, AspectRatioMinMaxAndDisplayNone) {
  CQXFlexNode root, square, bounded, hidden, hiddenChild;
  root.SetWidth(100);
  root.SetHeight(300);
  root.SetAlignItems(EQXFlexAlign::FlexStart);
  square.SetWidth(40);
  square.SetAspectRatio(2);
  bounded.SetWidth(500);
  bounded.SetMaxWidth(60);
  bounded.SetMinHeight(15);
  hidden.SetDisplay(EQXFlexDisplay::None);
  hidden.SetWidth(50);
  hidden.SetHeight(50);
  hidden.AppendChild(&hiddenChild);
  root.AppendChild(&square);
  root.AppendChild(&hidden);
  root.AppendChild(&bounded);
  root.CalculateLayout(QxFlexUndefined, QxFlexUndefined);
  ExpectRect(square, {0, 0, 40, 20});
  ExpectRect(hidden, {0, 0, 0, 0});
  ExpectRect(hiddenChild, {0, 0, 0, 0});
  ExpectRect(bounded, {0, 20, 60, 15});
}

TEST(FlexboxNode, OverflowScrollLetsContentExceedTheContainer) {
  CQXFlexNode root, content;
  root.SetWidth(100);
  root.SetHeight(100);
  root.SetOverflow(EQXFlexOverflow::Scroll);
  Leaf leaf{{50, 400}};
  leaf.Attach(content);
  root.AppendChild(&content);
  root.CalculateLayout(QxFlexUndefined, QxFlexUndefined);
  // Along the scroll axis the content is offered no bound.
  EXPECT_EQ(leaf.lastHeightMode, EQXFlexMeasureMode::Undefined);
  ExpectRect(content, {0, 0, 100, 400});
}

TEST(FlexboxNode, MeasureModesOfferedToLeaves) {
  CQXFlexNode root, leafNode;
  Leaf leaf{{30, 12}};
  leaf.Attach(leafNode);
  root.SetWidth(200);
  root.SetFlexDirection(EQXFlexDirection::Row);
  root.AppendChild(&leafNode);
  root.CalculateLayout(QxFlexUndefined, QxFlexUndefined);
  EXPECT_EQ(leaf.lastWidthMode, EQXFlexMeasureMode::AtMost);
  EXPECT_EQ(leaf.lastWidth, 200);
  EXPECT_EQ(leaf.lastHeightMode, EQXFlexMeasureMode::Undefined);
  EXPECT_EQ(leaf.lastHeight, QxFlexUndefined);
  ExpectRect(leafNode, {0, 0, 30, 12});
  ExpectRect(root, {0, 0, 200, 12});
}

TEST(FlexboxNode, UndefinedMeasureAnswerCountsAsZero) {
  CQXFlexNode root, leafNode;
  Leaf leaf{{QxFlexUndefined, std::numeric_limits<float>::quiet_NaN()}};
  leaf.Attach(leafNode);
  leafNode.SetPadding(EQXFlexEdge::All, 2);
  root.SetAlignItems(EQXFlexAlign::FlexStart);
  root.AppendChild(&leafNode);
  root.CalculateLayout(100, 100);
  ExpectRect(leafNode, {0, 0, 4, 4});
}

TEST(FlexboxNode, MeasureFunctionIsIgnoredWhileTheNodeHasChildren) {
  CQXFlexNode root, measured, child;
  Leaf leaf{{80, 80}};
  leaf.Attach(measured);
  child.SetHeight(10);
  measured.AppendChild(&child);
  root.SetWidth(100);
  root.AppendChild(&measured);
  root.CalculateLayout(QxFlexUndefined, QxFlexUndefined);
  EXPECT_EQ(leaf.calls, 0);
  ExpectRect(measured, {0, 0, 100, 10});

  measured.RemoveChild(&child);
  root.CalculateLayout(QxFlexUndefined, QxFlexUndefined);
  EXPECT_GT(leaf.calls, 0);
  ExpectRect(measured, {0, 0, 100, 80});
}

TEST(FlexboxNode, InsertionRefusals) {
  LogCapture log;
  CQXFlexNode a, b, c;
  ASSERT_TRUE(a.AppendChild(&b));
  EXPECT_FALSE(c.AppendChild(&b)) << "b already has an owner";
  EXPECT_EQ(b.GetOwner(), &a);
  EXPECT_FALSE(b.AppendChild(&a)) << "a is an ancestor of b";
  EXPECT_FALSE(a.AppendChild(&a));
  EXPECT_FALSE(a.InsertChild(&c, 5)) << "index past the end";
  EXPECT_FALSE(a.AppendChild(nullptr));
  EXPECT_EQ(log.Lines().size(), 5u);
  EXPECT_EQ(a.GetChildCount(), 1u);
  EXPECT_EQ(a.GetChild(0), &b);
  EXPECT_EQ(a.GetChild(1), nullptr);
  EXPECT_FALSE(c.RemoveChild(&b));

  // Moving means removing first.
  ASSERT_TRUE(a.RemoveChild(&b));
  EXPECT_TRUE(c.AppendChild(&b));
  EXPECT_EQ(b.GetOwner(), &c);
}

TEST(FlexboxNode, DestroyingAnAttachedNodeDetachesIt) {
  CQXFlexNode root, child;
  root.AppendChild(&child);
  {
    auto middle = std::make_unique<CQXFlexNode>();
    root.AppendChild(middle.get());
    CQXFlexNode grandchild;
    middle->AppendChild(&grandchild);
    root.CalculateLayout(100, 100);
    middle.reset();
    EXPECT_EQ(grandchild.GetOwner(), nullptr);
    EXPECT_EQ(root.GetChildCount(), 1u);
    EXPECT_TRUE(root.IsDirty());
  }
  root.CalculateLayout(100, 100);
  ExpectRect(child, {0, 0, 100, 0});
}

TEST(FlexboxNode, DirtyMarkingPropagatesToAncestors) {
  CQXFlexNode root, middle, leafNode;
  Leaf leaf{{10, 10}};
  leaf.Attach(leafNode);
  root.AppendChild(&middle);
  middle.AppendChild(&leafNode);
  root.CalculateLayout(100, 100);
  EXPECT_FALSE(root.IsDirty());
  EXPECT_FALSE(leafNode.IsDirty());

  middle.SetWidthAuto();
  middle.SetFlexDirection(EQXFlexDirection::Column);
  EXPECT_FALSE(middle.IsDirty()) << "setting the values it already has";
  middle.SetWidth(50);
  EXPECT_TRUE(root.IsDirty());
  EXPECT_FALSE(leafNode.IsDirty());
  root.CalculateLayout(100, 100);

  leafNode.MarkDirty();
  EXPECT_TRUE(leafNode.IsDirty());
  EXPECT_TRUE(middle.IsDirty());
  EXPECT_TRUE(root.IsDirty());
}

// Builds a row of columns of measured leaves.
struct Grid {
  CQXFlexNode root;
  std::vector<std::unique_ptr<CQXFlexNode>> columns;
  std::vector<std::unique_ptr<CQXFlexNode>> cells;
  std::vector<std::unique_ptr<Leaf>> leaves;

  Grid(int width, int height) {
    root.SetFlexDirection(EQXFlexDirection::Row);
    for (int x = 0; x < width; ++x) {
      columns.push_back(std::make_unique<CQXFlexNode>());
      columns.back()->SetFlex(1);
      root.AppendChild(columns.back().get());
      for (int y = 0; y < height; ++y) {
        cells.push_back(std::make_unique<CQXFlexNode>());
        leaves.push_back(std::make_unique<Leaf>(Leaf{{10, static_cast<float>(5 + y)}}));
        leaves.back()->Attach(*cells.back());
        columns.back()->AppendChild(cells.back().get());
      }
    }
  }

  int Calls() const {
    int calls = 0;
    for (const auto& leaf : leaves) calls += leaf->calls;
    return calls;
  }
};

TEST(FlexboxNode, UnchangedTreeIsNeitherMeasuredNorLaidOutAgain) {
  Grid grid(4, 5);
  grid.root.CalculateLayout(400, 300);
  EXPECT_GT(grid.Calls(), 0);
  for (const auto& cell : grid.cells) cell->SetHasNewLayout(false);
  for (const auto& column : grid.columns) column->SetHasNewLayout(false);

  int before = grid.Calls();
  grid.root.CalculateLayout(400, 300);
  EXPECT_EQ(grid.Calls(), before);
  for (const auto& column : grid.columns) EXPECT_FALSE(column->HasNewLayout());

  // One changed leaf: only it is measured again, and only its column is laid out again.
  std::vector<int> callsBefore;
  for (const auto& leaf : grid.leaves) callsBefore.push_back(leaf->calls);
  grid.leaves[7]->size = {10, 30};
  grid.cells[7]->MarkDirty();
  grid.root.CalculateLayout(400, 300);
  EXPECT_GT(grid.leaves[7]->calls, callsBefore[7]);
  for (size_t i = 0; i < grid.leaves.size(); ++i) {
    if (i != 7) {
      EXPECT_EQ(grid.leaves[i]->calls, callsBefore[i]) << "leaf " << i;
    }
  }
  // The root places every column again, but the subtree of an unchanged column is not visited.
  EXPECT_TRUE(grid.cells[7]->HasNewLayout());
  EXPECT_FALSE(grid.cells[0]->HasNewLayout());
  EXPECT_FALSE(grid.cells[10]->HasNewLayout());
  EXPECT_NEAR(grid.cells[7]->GetLayoutHeight(), 30, 0.01);
  EXPECT_NEAR(grid.cells[8]->GetLayoutTop(), 5 + 6 + 30, 0.01);
}

TEST(FlexboxNode, CleanLeavesAreNotMeasuredAgainForOffersTheyAnsweredBefore) {
  Grid grid(4, 5);
  grid.root.CalculateLayout(400, 300);
  grid.root.CalculateLayout(300, 300);
  int before = grid.Calls();
  grid.root.CalculateLayout(400, 300);
  EXPECT_EQ(grid.Calls(), before) << "every leaf answered these offers in the first layout";

  // Content that changed is measured again, also when it changed while an ancestor was hidden.
  grid.leaves[3]->size = {10, 40};
  grid.cells[3]->MarkDirty();
  grid.columns[1]->SetDisplay(EQXFlexDisplay::None);
  grid.root.CalculateLayout(400, 300);
  grid.leaves[6]->size = {10, 30};
  grid.cells[6]->MarkDirty();
  grid.root.CalculateLayout(400, 300);
  grid.columns[1]->SetDisplay(EQXFlexDisplay::Flex);
  grid.root.CalculateLayout(400, 300);
  EXPECT_NEAR(grid.cells[3]->GetLayoutHeight(), 40, 0.01);
  EXPECT_NEAR(grid.cells[6]->GetLayoutHeight(), 30, 0.01);
}

TEST(FlexboxNode, LeafWithPercentPaddingIsMeasuredAgainWhenItsOwnerResizes) {
  CQXFlexNode root, leafNode;
  Leaf leaf{{10, 10}};
  leaf.Attach(leafNode);
  leafNode.SetWidth(50);
  leafNode.SetPaddingPercent(EQXFlexEdge::Left, 10);
  root.SetAlignItems(EQXFlexAlign::FlexStart);
  root.SetWidth(100);
  root.AppendChild(&leafNode);
  root.CalculateLayout(QxFlexUndefined, QxFlexUndefined);
  EXPECT_EQ(leaf.lastWidth, 40);

  // The leaf is offered the same 50 points, but its padding grew with its owner: an earlier answer
  // would be for the wrong content width.
  root.SetWidth(200);
  root.CalculateLayout(QxFlexUndefined, QxFlexUndefined);
  EXPECT_EQ(leaf.lastWidth, 30);
}

// Percent padding inside content-sized boxes, and percent sizes inside a wrapping container's
// items, resolve within one pass against the size the box was first measured in: a relayout after
// the root resizes must still give what a first layout of the resized tree gives.
TEST(FlexboxNode, RelayoutAfterAResizeEqualsAFirstLayout) {
  struct Tree {
    CQXFlexNode root, column, box, wrap, item, itemChild;
    explicit Tree(float width) {
      root.SetFlexDirection(EQXFlexDirection::Row);
      root.SetWidth(width);
      box.SetWidth(232);
      box.SetPaddingPercent(EQXFlexEdge::All, 13);
      column.AppendChild(&box);
      root.AppendChild(&column);
      wrap.SetFlexWrap(EQXFlexWrap::WrapReverse);
      wrap.SetWidthPercent(50);
      item.SetFlexDirection(EQXFlexDirection::Row);
      itemChild.SetWidthPercent(22);
      itemChild.SetHeight(10);
      item.AppendChild(&itemChild);
      wrap.AppendChild(&item);
      root.AppendChild(&wrap);
    }
  };
  Tree resized(700);
  resized.root.CalculateLayout(QxFlexUndefined, QxFlexUndefined);
  // The column was measured while 13% of 700 points padded the box (yoga's figures).
  ExpectRect(resized.column, {0, 0, 232, 182}, "column at 700");
  ExpectRect(resized.itemChild, {0, 0, 77, 10}, "percent width in the wrapping container at 700");
  resized.root.SetWidth(400);
  resized.root.CalculateLayout(QxFlexUndefined, QxFlexUndefined);
  Tree fresh(400);
  fresh.root.CalculateLayout(QxFlexUndefined, QxFlexUndefined);
  for (auto member : {&Tree::root, &Tree::column, &Tree::box, &Tree::wrap, &Tree::item, &Tree::itemChild}) {
    Rect expected = LayoutOf(fresh.*member);
    ExpectRect(resized.*member, expected, "relayout after the resize");
  }
}

TEST(FlexboxNode, LayoutFromAChildTreatsItAsTheRoot) {
  CQXFlexNode root, content, item;
  root.SetWidth(300);
  root.SetHeight(300);
  root.SetPadding(EQXFlexEdge::All, 20);
  content.SetFlexGrow(1);
  content.SetWidthPercent(100);
  content.SetHeightPercent(100);
  item.SetHeight(40);
  root.AppendChild(&content);
  content.AppendChild(&item);
  content.CalculateLayout(120, 80);
  ExpectRect(content, {0, 0, 120, 80});
  ExpectRect(item, {0, 0, 120, 40});

  root.CalculateLayout(QxFlexUndefined, QxFlexUndefined);
  ExpectRect(content, {20, 20, 260, 260});
  ExpectRect(item, {0, 0, 260, 40});
}

TEST(FlexboxNode, RightToLeftRowsStartAtTheRight) {
  CQXFlexNode root, a, b;
  root.SetFlexDirection(EQXFlexDirection::Row);
  root.SetWidth(100);
  root.SetHeight(10);
  a.SetWidth(20);
  b.SetWidth(30);
  b.SetMargin(EQXFlexEdge::Start, 5);
  root.AppendChild(&a);
  root.AppendChild(&b);
  root.CalculateLayout(QxFlexUndefined, QxFlexUndefined, EQXFlexLayoutDirection::RTL);
  ExpectRect(a, {80, 0, 20, 10});
  ExpectRect(b, {45, 0, 30, 10});
  EXPECT_EQ(a.GetLayoutDirection(), EQXFlexLayoutDirection::RTL);
}

}  // namespace
