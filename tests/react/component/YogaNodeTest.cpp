// The flexbox wrapper: tree links, measuring, dirtiness, and which nodes hear of a layout pass.

#include "component/YogaNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace qx::react {
namespace {

// Records the layout signals of the nodes it watches, in emission order ("+a" applied, "-a" subtree
// applied).
class YogaNodeTrace {
 public:
  // The connected functions keep the address of this trace and a copy of the name. The trace must
  // therefore outlive every layout applied to a watched node, while the name passed in may be a
  // temporary.
  void Watch(YogaNode& node, const std::string& name) {
    node.LayoutApplied.Connect([this, name](const YogaNode*) { events.push_back("+" + name); });
    node.SubtreeLayoutApplied.Connect([this, name](const YogaNode*) { events.push_back("-" + name); });
  }
  std::vector<std::string> events;
};

TEST(YogaNodeTree, ParentAndChildrenAreTheWrappers) {
  YogaNode root, a, b;
  root.AppendChild(&b);
  // Inserted at index 0 after b was appended, so the order becomes a, b. An insert that merely
  // appended would fail the index checks below.
  root.InsertChild(&a, 0);
  EXPECT_EQ(root.GetParent(), nullptr);
  EXPECT_EQ(a.GetParent(), &root);
  ASSERT_EQ(root.GetChildCount(), 2u);
  EXPECT_EQ(root.GetChild(0), &a);
  EXPECT_EQ(root.GetChild(1), &b);
  // An index past the end gives null, not an error.
  EXPECT_EQ(root.GetChild(2), nullptr);
  EXPECT_EQ(root.GetYGNode()->GetChild(0), a.GetYGNode());

  root.RemoveChildAt(0);
  EXPECT_EQ(a.GetParent(), nullptr);
  root.RemoveChild(&b);
  EXPECT_EQ(root.GetChildCount(), 0u);
}

TEST(YogaNodeMeasure, TheFunctionSizesTheLeafUntilCleared) {
  YogaNode root, leaf;
  root.AppendChild(&leaf);
  // Without this the leaf could be stretched across the root, and the measured 30 by 12 would not
  // show in its layout size.
  root.GetYGNode()->SetAlignItems(EQXFlexAlign::FlexStart);
  int calls = 0;
  leaf.SetMeasureFunction([&](CQXFlexNode* node, float, EQXFlexMeasureMode, float, EQXFlexMeasureMode) {
    ++calls;
    EXPECT_EQ(node, leaf.GetYGNode());
    return CQXFlexSize{30, 12};
  });
  EXPECT_TRUE(leaf.HasMeasureFunction());
  root.CalculateLayout({200, 100});
  // Checks only that the function was used, since the engine may measure a leaf more than once in
  // a pass.
  EXPECT_GT(calls, 0);
  EXPECT_EQ(leaf.GetLayoutSize(), glm::vec2(30, 12));

  // A replacement takes over at the next pass of the dirtied leaf.
  leaf.SetMeasureFunction(
      [](CQXFlexNode*, float, EQXFlexMeasureMode, float, EQXFlexMeasureMode) { return CQXFlexSize{40, 5}; });
  // The available size is the same 200 by 100 as before, so without marking the leaf dirty the
  // engine could keep its earlier result of 30 by 12.
  leaf.MarkDirty();
  root.CalculateLayout({200, 100});
  EXPECT_EQ(leaf.GetLayoutSize(), glm::vec2(40, 5));

  // Clearing needs no MarkDirty after it: the next pass already gives the leaf, now without
  // content, a size of 0 by 0.
  leaf.ClearMeasureFunction();
  EXPECT_FALSE(leaf.HasMeasureFunction());
  EXPECT_FALSE(leaf.GetYGNode()->HasMeasureFunc());
  root.CalculateLayout({200, 100});
  EXPECT_EQ(leaf.GetLayoutSize(), glm::vec2(0, 0));
}

// MarkDirty dirties the engine node only for a measured leaf; either way the root hears of it,
// with the dirtied node.
TEST(YogaNodeDirty, MarkDirtyRequestsLayoutOnTheRoot) {
  for (bool measured : {false, true}) {
    SCOPED_TRACE(measured ? "measured leaf" : "plain node");
    YogaNode root, middle, leaf;
    root.AppendChild(&middle);
    middle.AppendChild(&leaf);
    if (measured) {
      leaf.SetMeasureFunction(
          [](CQXFlexNode*, float, EQXFlexMeasureMode, float, EQXFlexMeasureMode) { return CQXFlexSize{1, 1}; });
    }
    // A first pass clears the flags, so what is seen after MarkDirty comes from that call and not
    // from building the tree.
    root.CalculateLayout({100, 100});
    ASSERT_FALSE(leaf.IsDirty());
    ASSERT_FALSE(root.GetYGNode()->IsDirty());

    std::vector<const YogaNode*> requests;
    root.LayoutRequested.Connect([&](const YogaNode* node) { requests.push_back(node); });
    // The request goes straight to the top of the tree; a signal on the node in between fails the
    // test.
    middle.LayoutRequested.Connect([&](const YogaNode*) { ADD_FAILURE() << "only the root is told"; });
    leaf.MarkDirty();

    // One entry means one signal per call, and it names the leaf rather than the root that emitted
    // it.
    EXPECT_EQ(requests, std::vector<const YogaNode*>{&leaf});
    EXPECT_TRUE(leaf.IsDirty());
    // The wrapper has a flag of its own, set in both cases. The engine's flag follows only when
    // the leaf is measured, and then it also reaches the engine's root node, as the next check
    // shows.
    EXPECT_EQ(leaf.GetYGNode()->IsDirty(), measured);
    EXPECT_EQ(root.GetYGNode()->IsDirty(), measured);

    // A plain node stays flagged until a pass gives it a new layout; the dirtied leaf gets one.
    if (measured) {
      root.CalculateLayout({100, 100});
      EXPECT_FALSE(leaf.IsDirty());
    }
  }
}

// LayoutApplied is emitted on the way down and SubtreeLayoutApplied on the way back up, so a
// parent's second signal tells it that all its children are done. CalculateLayout on the wrapper
// both computes and applies, which is why no separate call is needed.
TEST(YogaNodeApply, ParentAndChildEmitInNestedOrder) {
  YogaNode root, child;
  root.AppendChild(&child);
  YogaNodeTrace trace;
  trace.Watch(root, "root");
  trace.Watch(child, "child");
  root.CalculateLayout({100, 100});
  EXPECT_EQ(trace.events, (std::vector<std::string>{"+root", "+child", "-child", "-root"}));
}

TEST(YogaNodeApply, DisplayNoneClearsTheFlagAndSkipsTheSubtree) {
  YogaNode root, hidden, below, shown;
  root.AppendChild(&hidden);
  hidden.AppendChild(&below);
  root.AppendChild(&shown);
  // Set on the engine node before the first pass, so the hidden node and the one below it have
  // never had a layout applied.
  hidden.GetYGNode()->SetDisplay(EQXFlexDisplay::None);
  YogaNodeTrace trace;
  trace.Watch(hidden, "hidden");
  trace.Watch(below, "below");
  trace.Watch(shown, "shown");
  root.CalculateLayout({100, 100});
  EXPECT_EQ(trace.events, (std::vector<std::string>{"+shown", "-shown"}));
  // The flag is cleared although no signal was sent; left set, it would look like a layout still
  // waiting to be applied.
  EXPECT_FALSE(hidden.GetYGNode()->HasNewLayout());
}

// On a second pass only the nodes the engine laid out again hear of it: a subtree the pass did not
// touch is not walked.
TEST(YogaNodeApply, SecondPassReachesOnlyNodesWithNewLayout) {
  YogaNode root, a, a1, b;
  root.AppendChild(&a);
  a.AppendChild(&a1);
  root.AppendChild(&b);
  // Fixed heights keep the children independent: changing b from 20 to 30 further down gives the
  // engine no reason to lay out a's child again.
  a.GetYGNode()->SetHeight(20);
  a1.GetYGNode()->SetHeight(10);
  b.GetYGNode()->SetHeight(20);
  root.CalculateLayout({100, 100});

  YogaNodeTrace trace;
  trace.Watch(root, "root");
  trace.Watch(a, "a");
  trace.Watch(a1, "a1");
  trace.Watch(b, "b");
  b.GetYGNode()->SetHeight(30);
  // Calls the engine node directly, not the wrapper, so the pass is computed but not applied. The
  // new-layout flags can then be read before ApplyLayout clears them.
  root.GetYGNode()->CalculateLayout(100, 100);
  std::vector<std::string> expected;
  // The expectation is built from the engine's own flags: a node is reached only if it and its
  // parent both have a new layout. The root is let through first because it has no parent to ask.
  for (auto [node, name] : {std::pair<YogaNode*, const char*>{&root, "root"}, {&a, "a"}, {&a1, "a1"}, {&b, "b"}}) {
    if (node->GetYGNode()->HasNewLayout() && (node == &root || node->GetParent()->GetYGNode()->HasNewLayout())) {
      expected.push_back(std::string("+") + name);
    }
  }
  // If the engine did touch a1, the comparison below would no longer show that untouched subtrees
  // are skipped.
  ASSERT_FALSE(a1.GetYGNode()->HasNewLayout()) << "the pass was to leave a's subtree alone";
  root.ApplyLayout({0, 0});
  std::vector<std::string> applied;
  for (const auto& event : trace.events) {
    if (event[0] == '+') applied.push_back(event);
  }
  // Both lists are sorted because only which nodes were reached matters here, not the order.
  std::sort(applied.begin(), applied.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(applied, expected);
  // The changed node must be among them; otherwise two empty lists would compare equal and pass.
  EXPECT_NE(std::find(applied.begin(), applied.end(), "+b"), applied.end());

  trace.events.clear();
  root.ApplyLayout({0, 0});
  EXPECT_TRUE(trace.events.empty()) << "the flags were cleared by the first application";
}

TEST(YogaNodeRect, NodeNeverLaidOutIsAtOriginWithUndefinedSize) {
  YogaNode node;
  EXPECT_EQ(node.GetLayoutPosition(), glm::vec2(0, 0));
  EXPECT_EQ(node.GetLayoutSize(), glm::vec2(QxFlexUndefined, QxFlexUndefined));
  // The undefined size has no integer value, and the conversion turns it into INT_MIN.
  EXPECT_EQ(node.GetLayoutRect(), glm::ivec4(0, 0, INT_MIN, INT_MIN));
}

// Left and top of a child at an offset, width and height of a root of a set size.
TEST(YogaNodeRect, ValuesTruncateTowardZeroAndClampToTheIntRange) {
  struct Case {
    float value;
    int expected;
  };
  // -12.9 gives -12, not the -13 that rounding down would give. 3e9 lies beyond the largest int,
  // 2147483647, and is clamped, while 2147483520 is the largest float below 2 to the power of 31
  // and must come through unchanged.
  const Case cases[] = {
      {12.9f, 12}, {-12.9f, -12}, {0.5f, 0}, {3e9f, INT_MAX}, {-3e9f, INT_MIN}, {2147483520.0f, 2147483520},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    YogaNode root, child;
    root.AppendChild(&child);
    // A negative number is no usable width or height, so negative cases are checked through the
    // child's position alone.
    if (c.value >= 0) {
      root.GetYGNode()->SetWidth(c.value);
      root.GetYGNode()->SetHeight(c.value);
    }
    child.GetYGNode()->SetPosition(EQXFlexEdge::Left, c.value);
    child.GetYGNode()->SetPosition(EQXFlexEdge::Top, c.value);
    root.CalculateLayout({QxFlexUndefined, QxFlexUndefined});
    EXPECT_EQ(child.GetLayoutRect().x, c.expected);
    EXPECT_EQ(child.GetLayoutRect().y, c.expected);
    if (c.value >= 0) {
      EXPECT_EQ(root.GetLayoutRect().z, c.expected);
      EXPECT_EQ(root.GetLayoutRect().w, c.expected);
    }
  }
}

}  // namespace
}  // namespace qx::react
