// The Geo view tree: children and transforms, bounds, layout by flags, input routing, focus
// movement and property animations on a stepped engine clock.

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QxGeoTestSupport.h"
#include "QxLogCapture.h"
#include "animation/QxTimeInterpolator.h"
#include "overlay/geo/QxGeoButton.h"
#include "overlay/geo/QxGeoScene.h"
#include "overlay/geo/QxGeoView.h"
#include "view/QxFocus.h"

using qxtest::Press;
using qxtest::RecordingGeoView;

namespace {

// Shared ownership is needed here, since the tests compare GetParent and the entries of
// GetChildren with the very pointer they added.
std::shared_ptr<CQXGeoView> View(float x, float y, float w, float h) {
  return std::make_shared<CQXGeoView>(glm::vec2(x, y), glm::vec2(w, h));
}

// Empty subclasses that give each group its own suite name while they share the stepped clock of
// GeoClockTest. The GeoViewTree and GeoScene tests need no clock and use plain TEST.
class GeoViewLayout : public qxtest::GeoClockTest {};
class GeoFocus : public qxtest::GeoClockTest {};
class GeoAnimation : public qxtest::GeoClockTest {};

}  // namespace

// ---- Tree and transforms ----

TEST(GeoViewTree, IndexDecidesDrawingAndInputOrder) {
  // One trace is handed to all five views, so its entries show the order across the tree and not
  // just the calls to one view.
  std::vector<std::string> trace;
  auto root = std::make_shared<RecordingGeoView>("root", trace, glm::vec2(0.0f), glm::vec2(100.0f));
  auto a = std::make_shared<RecordingGeoView>("a", trace, glm::vec2(0.0f), glm::vec2(50.0f));
  auto b = std::make_shared<RecordingGeoView>("b", trace, glm::vec2(0.0f), glm::vec2(50.0f));
  auto c = std::make_shared<RecordingGeoView>("c", trace, glm::vec2(0.0f), glm::vec2(50.0f));
  auto d = std::make_shared<RecordingGeoView>("d", trace, glm::vec2(0.0f), glm::vec2(50.0f));
  root->AddChild(a, CQXGeoView::kAppend);
  root->AddChild(b, 0);   // first: behind a
  root->AddChild(c, 99);  // past the end: appended
  root->AddChild(d, 1);   // between b and a
  // The child list grows as a, then b a, then b a c, then b d a c. An index counts in the list as
  // it stands at that call, so the order of the AddChild calls matters.
  ASSERT_EQ(root->GetChildren().size(), 4u);
  EXPECT_EQ(root->GetChildren()[0], b);
  EXPECT_EQ(root->GetChildren()[1], d);
  EXPECT_EQ(root->GetChildren()[2], a);
  EXPECT_EQ(root->GetChildren()[3], c);

  // The topmost (last) child has the first say; nobody consumes, so everyone is asked.
  EXPECT_FALSE(qxtest::Pointer(*root, CQXEvent::ActionDown, 10, 10));
  // The number after "pointer" follows the event's action: ActionDown reads 2 here, and ActionMove
  // reads 1 in the scene test further down. The parent comes last, after its children have
  // declined.
  EXPECT_EQ(trace, (std::vector<std::string>{"c:pointer2", "a:pointer2", "d:pointer2", "b:pointer2", "root:pointer2"}));
  trace.clear();
  // Once a consumes, the walk stops: d and b behind it and the root itself are not asked, and the
  // result is true.
  a->consumeKeys = true;
  EXPECT_TRUE(Press(*root, CQXKeyEvent::Enter));
  EXPECT_EQ(trace, (std::vector<std::string>{"c:key", "a:key"}));
}

TEST(GeoViewTree, RefusedChildrenLeaveBothTreesAlone) {
  qxtest::LogCapture log;
  auto first = View(0, 0, 10, 10);
  auto second = View(0, 0, 10, 10);
  auto child = View(0, 0, 10, 10);
  first->AddChild(child);
  // The child stays with its first parent. Adding does not move a view over; it has to be removed
  // from the old parent first, as the steps further down do.
  second->AddChild(child);
  EXPECT_EQ(log.Count("Cannot add a child that already has a parent."), 1u);
  second->AddChild(second);
  EXPECT_EQ(log.Count("Cannot add a child to itself."), 1u);
  for (const auto& line : log.Lines()) {
    EXPECT_EQ(line.tag, "CQXGeoView");
    EXPECT_EQ(line.severity, CQXLogSeverity::Error);
  }
  EXPECT_EQ(first->GetChildren().size(), 1u);
  EXPECT_TRUE(second->GetChildren().empty());
  EXPECT_EQ(child->GetParent(), first);

  // Removing through a view that is not the parent reports false and must leave the real link
  // alone, which the successful removal on the next line depends on.
  EXPECT_FALSE(second->RemoveChild(child));
  EXPECT_TRUE(first->RemoveChild(child));
  EXPECT_EQ(child->GetParent(), nullptr);
  second->AddChild(child);
  EXPECT_EQ(child->GetParent(), second);
  // Clearing the list must also reset each child's parent. Otherwise the AddChild below would be
  // refused with the message about an existing parent, and the log would hold a third line.
  second->RemoveAllChildren();
  EXPECT_EQ(child->GetParent(), nullptr);
  first->AddChild(child);
  EXPECT_EQ(child->GetParent(), first);
  EXPECT_EQ(log.Lines().size(), 2u);
}

TEST(GeoViewTree, AViewIsRefusedUnderItsOwnDescendant) {
  qxtest::LogCapture log;
  auto root = View(0, 0, 10, 10);
  auto child = View(0, 0, 10, 10);
  auto grandchild = View(0, 0, 10, 10);
  root->AddChild(child);
  child->AddChild(grandchild);
  // The root has no parent, so the check for an existing parent cannot catch this. The refusal
  // needs a walk up from the new parent: two steps from grandchild, one step from child.
  grandchild->AddChild(root);
  child->AddChild(root);
  EXPECT_EQ(log.Count("Cannot add a view under its own descendant."), 2u);
  EXPECT_EQ(root->GetParent(), nullptr);
  EXPECT_TRUE(grandchild->GetChildren().empty());
  ASSERT_EQ(child->GetChildren().size(), 1u);
  EXPECT_EQ(grandchild->GetParent(), child);
  EXPECT_EQ(child->GetParent(), root);
  // A walk down the tree ends.
  root->SetPosition(glm::vec2(5.0f, 5.0f));
  EXPECT_EQ(grandchild->GetWorldPosition(), glm::vec2(5.0f, 5.0f));
}

TEST(GeoViewTree, WorldTransformFollowsEveryAncestor) {
  auto root = View(100, 50, 400, 400);
  auto middle = View(10, 20, 200, 200);
  auto leaf = View(5, 5, 10, 10);
  // The leaf is attached before its parent has a parent of its own, so adding middle to root has
  // to refresh the whole subtree. The leaf then stands at 100 + 10 + 5 = 115 and 50 + 20 + 5 = 75.
  middle->AddChild(leaf);
  root->AddChild(middle);
  EXPECT_EQ(leaf->GetWorldPosition(), glm::vec2(115, 75));

  // A view's scale stretches the offsets of what lies below it, not its own position. Middle moves
  // to 100 + 10 · 2 = 120 and 50 + 20 · 2 = 90, and the leaf to 120 + 5 · 2 = 130 and 90 + 5 · 2 =
  // 100.
  root->SetScale(2.0f);
  EXPECT_FLOAT_EQ(leaf->GetWorldScale(), 2.0f);
  EXPECT_EQ(middle->GetWorldPosition(), glm::vec2(120, 90));
  EXPECT_EQ(leaf->GetWorldPosition(), glm::vec2(130, 100));
  // Scales multiply down the tree, 2 · 0.5 = 1, so the leaf's offset of 5 counts once: 120 + 5 =
  // 125 and 90 + 5 = 95. Middle itself stays where it is.
  middle->SetScale(0.5f);
  EXPECT_FLOAT_EQ(leaf->GetWorldScale(), 1.0f);
  EXPECT_EQ(leaf->GetWorldPosition(), glm::vec2(125, 95));

  // With the root at the origin, middle lies at (20, 40) and the leaf's offset of 5 at scale 1
  // gives (25, 45).
  root->SetPosition(glm::vec2(0, 0));
  EXPECT_EQ(leaf->GetWorldPosition(), glm::vec2(25, 45));

  // Removed, it keeps its world values until its transform is set again.
  EXPECT_TRUE(middle->RemoveChild(leaf));
  EXPECT_EQ(leaf->GetWorldPosition(), glm::vec2(25, 45));
  EXPECT_FLOAT_EQ(leaf->GetWorldScale(), 1.0f);
  // With no parent left, the refresh makes the world position equal to the local one, (5, 5).
  leaf->RefreshTransform();
  EXPECT_EQ(leaf->GetWorldPosition(), leaf->GetPosition());
}

TEST(GeoViewTree, MovesBelowEpsilonNeedForce) {
  auto root = View(0, 0, 100, 100);
  auto leaf = View(0, 0, 10, 10);
  root->AddChild(leaf);
  // Half of FLT_EPSILON is not zero, so the exact comparisons below can tell an ignored move from
  // one that was stored.
  const float tiny = FLT_EPSILON / 2.0f;
  leaf->SetPosition(glm::vec2(tiny, tiny));
  EXPECT_EQ(leaf->GetPosition(), glm::vec2(0, 0));
  // The second argument forces the move. It has to reach the world position as well, not only the
  // stored local one.
  leaf->SetPosition(glm::vec2(tiny, 0.0f), true);
  EXPECT_EQ(leaf->GetPosition(), glm::vec2(tiny, 0));
  EXPECT_EQ(leaf->GetWorldPosition(), glm::vec2(tiny, 0));
  // One component moving by more is enough.
  leaf->SetPosition(glm::vec2(tiny, 1.0f));
  EXPECT_EQ(leaf->GetWorldPosition(), glm::vec2(tiny, 1));
}

TEST(GeoViewTree, ParentThatIsGoneCountsAsNone) {
  auto leaf = View(5, 5, 10, 10);
  {
    auto root = View(100, 100, 50, 50);
    root->SetScale(3.0f);
    root->AddChild(leaf);
    // 100 + 5 · 3 = 115 while the parent lives. The scope then drops the last reference to it, as
    // a child does not keep its parent alive.
    EXPECT_EQ(leaf->GetWorldPosition(), glm::vec2(115, 115));
  }
  EXPECT_EQ(leaf->GetParent(), nullptr);
  // The move recomputes the world transform. With the parent gone neither its offset of 100 nor
  // its scale of 3 may remain in the result.
  leaf->SetPosition(glm::vec2(7, 7));
  EXPECT_EQ(leaf->GetWorldPosition(), glm::vec2(7, 7));
}

TEST(GeoViewTree, BoundsIncludeTheEdges) {
  auto root = View(10, 20, 100, 50);
  // At scale 2 the view reaches from (10, 20) to 10 + 100 · 2 = 210 and 20 + 50 · 2 = 120. Both
  // corners count as inside.
  root->SetScale(2.0f);
  EXPECT_TRUE(root->ContainsPoint(10, 20));
  EXPECT_TRUE(root->ContainsPoint(210, 120));
  EXPECT_FALSE(root->ContainsPoint(210.5f, 120.0f));
  EXPECT_FALSE(root->ContainsPoint(9, 20));

  // Child positions are in the root's own units, so its offset and scale drop out: the far corner
  // to compare with is (100, 50), not (210, 120). The child's own scale does count, as -10 + 4 · 2
  // = -2 shows.
  struct Case {
    glm::vec2 position;
    glm::vec2 size;
    float scale;
    bool visible;
    bool inBounds;
  } cases[] = {
      {{0, 0}, {10, 10}, 1, true, true},       {{100, 50}, {10, 10}, 1, true, true},  // touching the far corner
      {{100.5f, 0}, {10, 10}, 1, true, false},                                        // wholly right of the width
      {{0, 51}, {10, 10}, 1, true, false},                                            // wholly below
      {{-10, -10}, {10, 10}, 1, true, true},                                          // touching the near corner
      {{-10, 0}, {4, 10}, 2, true, false},                                            // scaled: ends at -2
      {{-10, 0}, {5, 10}, 2, true, true},                                             // scaled: ends at 0
      {{0, 0}, {10, 10}, 1, false, false},                                            // invisible
  };
  for (const Case& c : cases) {
    auto child = View(c.position.x, c.position.y, c.size.x, c.size.y);
    child->visible = c.visible;
    root->AddChild(child);
    child->SetScale(c.scale);
    EXPECT_EQ(root->IsChildInBounds(child), c.inBounds) << c.position.x << "," << c.position.y;
    // Taking the child out again leaves the root empty, so that no case sees the children of
    // earlier ones.
    root->RemoveChild(child);
  }
}

TEST(GeoViewTree, ChildrenOutsideTheirParentGetNoInput) {
  std::vector<std::string> trace;
  auto root = std::make_shared<RecordingGeoView>("root", trace, glm::vec2(0.0f), glm::vec2(100.0f, 40.0f));
  auto inside = std::make_shared<RecordingGeoView>("inside", trace, glm::vec2(0.0f), glm::vec2(100.0f, 40.0f));
  // The root is 40 high and this view starts at 41, one unit below the bottom edge. Starting at 40
  // would touch the edge and still count as in bounds.
  auto below = std::make_shared<RecordingGeoView>("below", trace, glm::vec2(0.0f, 41.0f), glm::vec2(100.0f, 40.0f));
  root->AddChild(inside);
  root->AddChild(below);
  // A key event has no position, yet the child out of bounds is passed over for keys too.
  EXPECT_FALSE(Press(*root, CQXKeyEvent::Enter));
  EXPECT_EQ(trace, (std::vector<std::string>{"inside:key", "root:key"}));
  trace.clear();
  // The point lies in below's rectangle but outside root: nobody is asked.
  EXPECT_FALSE(qxtest::Pointer(*root, CQXEvent::ActionDown, 10, 60));
  EXPECT_TRUE(trace.empty());
}

// ---- Layout ----

TEST_F(GeoViewLayout, VerticalStackWithPaddingSpacingAndFit) {
  // The size starts at zero, so whatever it is after the layout comes from the two fit flags.
  auto root = View(0, 0, 0, 0);
  root->layoutFlags = CQXGeoView::Vertical | CQXGeoView::FitWidth | CQXGeoView::FitHeight;
  root->padding = 5;
  root->spacing = 3;
  auto a = View(40, 40, 100, 20);
  auto hidden = View(0, 0, 500, 500);
  hidden->visible = false;
  auto b = View(7, 0, 50, 10);
  b->SetScale(2.0f);
  root->AddChild(a);
  root->AddChild(hidden);
  root->AddChild(b);
  root->Layout(Batch());
  // Stacking keeps each child's x; invisible children take no room and no spacing.
  EXPECT_EQ(a->GetPosition(), glm::vec2(40, 5));
  // a starts at the padding and ends at 5 + 20 = 25; one spacing of 3 leads to 28. Had the hidden
  // view counted, b would lie more than 500 lower.
  EXPECT_EQ(b->GetPosition(), glm::vec2(7, 28));
  // The furthest right edge is a's, 40 + 100 = 140, against 7 + 50 · 2 = 107 for b. The lowest
  // edge is b's, 28 + 10 · 2 = 48. The padding is then added once for the far side.
  EXPECT_EQ(root->GetContentSize(), glm::vec2(5 + 140, 5 + 48));
  EXPECT_EQ(root->size, glm::vec2(145, 53));
  EXPECT_EQ(b->GetWorldPosition(), glm::vec2(7, 28));
}

TEST_F(GeoViewLayout, HorizontalWinsAndFillAndAlignPlaceChildren) {
  auto root = View(0, 0, 300, 200);
  // With both stacking flags set the row wins. The x values below run 10, 10 + 50 + 4 = 64, 64 +
  // 60 + 4 = 128 and 128 + 70 + 4 = 202.
  root->layoutFlags = CQXGeoView::Horizontal | CQXGeoView::Vertical;
  root->padding = 10;
  root->spacing = 4;
  auto a = View(0, 0, 50, 30);
  a->layoutFlags = CQXGeoView::AlignBottom;
  auto b = View(0, 0, 60, 20);
  b->layoutFlags = CQXGeoView::CenterVertically | CQXGeoView::AlignTop;  // top comes first
  auto c = View(0, 0, 70, 40);
  c->layoutFlags = CQXGeoView::CenterVertically;
  auto filled = View(0, 0, 5, 5);
  filled->layoutFlags = CQXGeoView::FillHeight;
  root->AddChild(a);
  root->AddChild(b);
  root->AddChild(c);
  root->AddChild(filled);
  root->Layout(Batch());
  EXPECT_EQ(a->GetPosition(), glm::vec2(10, 200 - 10 - 30));
  EXPECT_EQ(b->GetPosition(), glm::vec2(64, 10));
  // (200 - 40) / 2 = 80.
  EXPECT_EQ(c->GetPosition(), glm::vec2(128, 80));  // centring ignores the padding
  EXPECT_EQ(filled->GetPosition(), glm::vec2(202, 10));
  // The filled height is 200 less the padding on both sides, 180, and the child starts at the
  // padding.
  EXPECT_EQ(filled->size, glm::vec2(5, 180));

  // Horizontal alignment of a child in an unstacked parent, and fill across both axes.
  auto plain = View(0, 0, 300, 200);
  // Without a stacking flag each child is placed on its own, and an axis for which it has no flag
  // keeps its value, such as y = 0 of the right-aligned view.
  plain->padding = 10;
  auto right = View(0, 0, 50, 30);
  right->layoutFlags = CQXGeoView::AlignRight | CQXGeoView::CenterHorizontally;
  auto centred = View(0, 0, 50, 30);
  centred->layoutFlags = CQXGeoView::CenterHorizontally | CQXGeoView::AlignBottom;
  auto fill = View(3, 3, 1, 1);
  fill->SetScale(2.0f);
  fill->layoutFlags = CQXGeoView::FillWidth | CQXGeoView::FillHeight;
  plain->AddChild(right);
  plain->AddChild(centred);
  plain->AddChild(fill);
  plain->Layout(Batch());
  // The right edge wins over centring: 300 - 10 - 50 = 240.
  EXPECT_EQ(right->GetPosition(), glm::vec2(240, 0));
  // (300 - 50) / 2 = 125 across, and 200 - 10 - 30 = 160 down.
  EXPECT_EQ(centred->GetPosition(), glm::vec2(125, 160));
  EXPECT_EQ(fill->GetPosition(), glm::vec2(10, 10));
  // The size is stored before scaling, so the room is divided by the child's scale of 2. Drawn at
  // that scale it covers the full 280 by 180.
  EXPECT_EQ(fill->size, glm::vec2(140, 90));  // (300 - 20) / 2, (200 - 20) / 2
}

TEST_F(GeoViewLayout, WrapStartsNewRows) {
  auto root = View(0, 0, 100, 300);
  root->layoutFlags = CQXGeoView::Horizontal | CQXGeoView::Wrap;
  root->padding = 5;
  root->spacing = 10;
  // The limit is 100 - 5 = 95.
  auto wide = View(0, 0, 200, 20);  // wider than the limit, but first: stays in the first row
  auto a = View(0, 0, 30, 10);      // new row at y = 25 + 10
  auto b = View(0, 0, 50, 10);      // 35 + 10 + 50 reaches 95 exactly: a third row
  root->AddChild(wide);
  root->AddChild(a);
  root->AddChild(b);
  root->Layout(Batch());
  EXPECT_EQ(wide->GetPosition(), glm::vec2(5, 5));
  EXPECT_EQ(a->GetPosition(), glm::vec2(5, 35));
  // After a the running x is 5 + 30 + 10 = 45, so b would end at 95. Reaching the limit already
  // wraps, and the next row starts at 35 + 10 + 10 = 55.
  EXPECT_EQ(b->GetPosition(), glm::vec2(5, 55));
  // The widest row ends at 5 + 200 = 205 and the last one at 55 + 10 = 65, each with the padding
  // added. Content may thus be wider than the view itself.
  EXPECT_EQ(root->GetContentSize(), glm::vec2(5 + 205, 5 + 65));
  // Just short of the limit it stays in the row.
  b->size.x = 49.5f;
  // Writing to size moves nothing by itself, so the layout has to run again. Now b ends at 45 +
  // 49.5 = 94.5, below 95.
  root->Layout(Batch());
  EXPECT_EQ(b->GetPosition(), glm::vec2(45, 35));

  // Vertical wrapping makes columns.
  root->layoutFlags = CQXGeoView::Vertical | CQXGeoView::Wrap;
  root->size = glm::vec2(300, 60);  // limit 55
  root->Layout(Batch());
  EXPECT_EQ(wide->GetPosition(), glm::vec2(5, 5));
  // 35 + 10 = 45 is below the limit of 55, so a stays in the first column. b would start at 55 and
  // end at 65, and opens the second one.
  EXPECT_EQ(a->GetPosition(), glm::vec2(5, 35));
  EXPECT_EQ(b->GetPosition(), glm::vec2(215, 5));  // column right 205 + spacing
}

TEST_F(GeoViewLayout, StretchChildrenShareWhatIsLeft) {
  auto root = View(0, 0, 400, 50);
  root->layoutFlags = CQXGeoView::Horizontal;
  root->padding = 10;
  root->spacing = 5;
  auto first = View(0, 7, 1, 10);
  first->layoutFlags = CQXGeoView::FillWidth;
  auto fixed = View(0, 0, 100, 10);
  auto second = View(0, 9, 1, 10);
  second->layoutFlags = CQXGeoView::FillWidth;
  second->SetScale(2.0f);
  root->AddChild(first);
  root->AddChild(fixed);
  root->AddChild(second);
  // A filling child adds nothing to the running x but the spacing after it, so its old width of 1
  // does not matter.
  root->Layout(Batch());
  // Running x ends at 10 + 5 + 100 + 5 = 120; the share is 400 - 10 - 120 = 270 between two.
  EXPECT_FLOAT_EQ(first->size.x, 135.0f);
  // Both get 135 units on screen; at scale 2 that is a stored width of 67.5.
  EXPECT_FLOAT_EQ(second->size.x, 67.5f);
  EXPECT_EQ(first->GetPosition(), glm::vec2(10, 7));
  // The positions use the final widths: 10 + 135 + 5 = 150, then 150 + 100 + 5 = 255. The last
  // child ends at 255 + 135 = 390, which is 400 less the padding.
  EXPECT_EQ(fixed->GetPosition(), glm::vec2(150, 0));
  EXPECT_EQ(second->GetPosition(), glm::vec2(255, 9));
  // The fill flag is back after the share was laid out.
  EXPECT_EQ(second->layoutFlags, CQXGeoView::FillWidth);

  // Fixed children that overflow leave a negative share, used as it is.
  fixed->size.x = 500;
  root->Layout(Batch());
  // The running x is now 10 + 5 + 500 + 5 = 520, so each of the two gets -130 / 2 = -65.
  EXPECT_FLOAT_EQ(first->size.x, (400.0f - 10.0f - 520.0f) / 2.0f);
}

TEST_F(GeoViewLayout, AutoLayoutPicksTheAxisByShape) {
  auto square = std::make_shared<CQXGeoViewAutoLayout>(glm::vec2(0.0f), glm::vec2(100.0f, 100.0f));
  square->layoutFlags = CQXGeoView::Vertical;
  auto a = View(0, 0, 10, 10);
  auto b = View(0, 0, 10, 10);
  square->AddChild(a);
  square->AddChild(b);
  square->Layout(Batch());
  // The axis flag set by hand is overwritten on each layout. Equal sides count as horizontal; one
  // unit more in height, as below, turns the stack vertical.
  EXPECT_EQ(square->layoutFlags, CQXGeoView::Horizontal);
  // This view's default padding and spacing add up to 10, which together with a's width of 10
  // gives 20.
  EXPECT_EQ(b->GetPosition(), glm::vec2(20, 0));
  square->size = glm::vec2(100.0f, 101.0f);
  square->Layout(Batch());
  EXPECT_EQ(square->layoutFlags, CQXGeoView::Vertical);
  EXPECT_EQ(b->GetPosition(), glm::vec2(20, 20));  // stacking keeps x
}

// ---- Focus ----

namespace {

// A 2 × 2 grid of buttons under a scene, with the focus changes written down.
struct Grid {
  std::shared_ptr<CQXGeoScene> scene = std::make_shared<CQXGeoScene>(glm::vec2(0.0f), glm::vec2(400.0f));
  std::shared_ptr<CQXGeoButton> cells[4];  // top left, top right, bottom left, bottom right
  std::vector<std::string> trace;

  Grid() {
    const glm::vec2 at[4] = {{0, 0}, {200, 0}, {0, 200}, {200, 200}};
    for (int i = 0; i < 4; ++i) {
      cells[i] = std::make_shared<CQXGeoButton>(at[i], glm::vec2(100.0f));
      scene->AddChild(cells[i]);
      const std::string name = std::to_string(i);
      // The slots hold the address of this Grid, so it must not be copied or moved once built. The
      // name is captured by value because it ends with the loop pass.
      cells[i]->FocusGained.Connect([this, name] { trace.push_back("+" + name); });
      cells[i]->FocusLost.Connect([this, name] { trace.push_back("-" + name); });
    }
  }
};

}  // namespace

TEST_F(GeoFocus, ArrowsMoveSpatiallyAndStopAtTheEdge) {
  Grid grid;
  // Nothing focused: the first focusable view in depth-first order, whatever the key.
  EXPECT_TRUE(Press(*grid.scene, CQXKeyEvent::ArrowLeft));
  EXPECT_EQ(grid.scene->FindFocusedView(), grid.cells[0]);
  EXPECT_TRUE(Press(*grid.scene, CQXKeyEvent::ArrowRight));
  EXPECT_TRUE(Press(*grid.scene, CQXKeyEvent::ArrowDown));
  EXPECT_EQ(grid.scene->FindFocusedView(), grid.cells[3]);
  EXPECT_EQ(grid.cells[0]->focusState, CQXGeoView::Focusable);
  EXPECT_EQ(grid.cells[3]->focusState, CQXGeoView::Focused);
  // The old view reports its loss before the new one reports its gain, and the very first focus
  // has no loss before it.
  EXPECT_EQ(grid.trace, (std::vector<std::string>{"+0", "-0", "+1", "-1", "+3"}));

  // No candidate below: the focus stays and the key goes on.
  grid.trace.clear();
  EXPECT_FALSE(Press(*grid.scene, CQXKeyEvent::ArrowDown));
  EXPECT_EQ(grid.scene->FindFocusedView(), grid.cells[3]);
  EXPECT_TRUE(grid.trace.empty());
  // Only KeyDown navigates.
  EXPECT_FALSE(grid.scene->HandleKeyEvent(qxtest::Key(CQXEvent::KeyUp, CQXKeyEvent::ArrowUp)));
  // Escape is not a navigation key, so it is left for others even while a view has the focus.
  EXPECT_FALSE(Press(*grid.scene, CQXKeyEvent::Escape));
}

TEST_F(GeoFocus, TabWalksInReadingOrder) {
  Grid grid;
  grid.scene->FocusView(grid.cells[0]);
  // After the last cell the walk wraps round to the first, unlike the arrows, which stop at the
  // edge.
  const int forward[] = {1, 2, 3, 0};
  for (int expected : forward) {
    EXPECT_TRUE(Press(*grid.scene, CQXKeyEvent::Tab));
    EXPECT_EQ(grid.scene->FindFocusedView(), grid.cells[expected]);
  }
  // The third argument turns the direction round, and the wrap works backwards too: from 0 to 3.
  EXPECT_TRUE(Press(*grid.scene, CQXKeyEvent::Tab, true));
  EXPECT_EQ(grid.scene->FindFocusedView(), grid.cells[3]);
  EXPECT_TRUE(Press(*grid.scene, CQXKeyEvent::Tab, true));
  EXPECT_EQ(grid.scene->FindFocusedView(), grid.cells[2]);
}

TEST_F(GeoFocus, InvisibleAndUnfocusableViewsAreSkipped) {
  Grid grid;
  grid.cells[0]->visible = false;
  grid.cells[1]->focusState = CQXGeoView::NotFocusable;
  EXPECT_EQ(CQXGeoView::CollectFocusableViews(grid.scene),
            (std::vector<std::shared_ptr<CQXGeoView>>{grid.cells[2], grid.cells[3]}));
  // An invisible container hides its whole subtree, focusable or not.
  auto box = View(0, 0, 10, 10);
  auto inner = std::make_shared<CQXGeoButton>(glm::vec2(0.0f), glm::vec2(5.0f));
  box->AddChild(inner);
  box->visible = false;
  grid.scene->AddChild(box);
  // The inner button could take focus by itself, so the count staying at 2 comes from its
  // invisible parent alone.
  EXPECT_EQ(CQXGeoView::CollectFocusableViews(grid.scene).size(), 2u);

  // FocusView leaves views that cannot take focus, or have it, alone.
  grid.scene->FocusView(grid.cells[1]);
  EXPECT_EQ(grid.scene->FindFocusedView(), nullptr);
  grid.scene->FocusView(grid.cells[2]);
  grid.trace.clear();
  grid.scene->FocusView(grid.cells[2]);
  EXPECT_TRUE(grid.trace.empty());
  // A null view does not clear the focus; the view that has it keeps it.
  grid.scene->FocusView(nullptr);
  EXPECT_EQ(grid.scene->FindFocusedView(), grid.cells[2]);
}

TEST_F(GeoFocus, ExplicitNeighboursWinEvenOverUnfocusableTargets) {
  Grid grid;
  grid.scene->FocusView(grid.cells[0]);
  // Right of 0 lies 1, but the link says 3, which is hidden and not focusable.
  grid.cells[3]->visible = false;
  grid.cells[3]->focusState = CQXGeoView::NotFocusable;
  grid.cells[0]->rightNeighbour = grid.cells[3];
  // The link skips the checks that FocusView makes, which would leave a view that is not focusable
  // alone. The rest of the change is the usual one: the old view falls back to Focusable.
  EXPECT_TRUE(Press(*grid.scene, CQXKeyEvent::ArrowRight));
  EXPECT_EQ(grid.cells[3]->focusState, CQXGeoView::Focused);
  EXPECT_EQ(grid.cells[0]->focusState, CQXGeoView::Focusable);
  // Tab is not a neighbour direction.
  EXPECT_EQ(grid.cells[0]->GetNeighbour(4), nullptr);
  EXPECT_EQ(grid.cells[0]->GetNeighbour(CQXFocus::Right), grid.cells[3]);
}

TEST_F(GeoFocus, AnAncestorsLinkWinsOverTheSearchInsideIt) {
  // Two columns; the left column links right to a view in the right column that is not the
  // nearest one.
  auto scene = std::make_shared<CQXGeoScene>(glm::vec2(0.0f), glm::vec2(400.0f));
  auto left = View(0, 0, 100, 400);
  auto right = View(200, 0, 100, 400);
  scene->AddChild(left);
  scene->AddChild(right);
  auto l0 = std::make_shared<CQXGeoButton>(glm::vec2(0, 0), glm::vec2(100, 50));
  auto l1 = std::make_shared<CQXGeoButton>(glm::vec2(0, 100), glm::vec2(100, 50));
  auto r0 = std::make_shared<CQXGeoButton>(glm::vec2(0, 0), glm::vec2(100, 50));
  auto r1 = std::make_shared<CQXGeoButton>(glm::vec2(0, 300), glm::vec2(100, 50));
  left->AddChild(l0);
  left->AddChild(l1);
  right->AddChild(r0);
  right->AddChild(r1);
  // The link sits on the column, not on a button, so it is used only when the walk up from the
  // focused button gets there.
  left->rightNeighbour = r1;
  scene->FocusView(l0);
  // Inside the left column the search finds l1 downwards, before any link is needed.
  EXPECT_TRUE(Press(*scene, CQXKeyEvent::ArrowDown));
  EXPECT_EQ(scene->FindFocusedView(), l1);
  // Nothing lies right of l1 in its column: the column's link decides, not the nearest r0.
  EXPECT_TRUE(Press(*scene, CQXKeyEvent::ArrowRight));
  EXPECT_EQ(scene->FindFocusedView(), r1);
  // Without a link the walk reaches the scene, whose search finds the nearest.
  scene->FocusView(l0);
  left->rightNeighbour.reset();
  EXPECT_TRUE(Press(*scene, CQXKeyEvent::ArrowRight));
  EXPECT_EQ(scene->FindFocusedView(), r0);
}

// ---- Scene input ----

TEST(GeoScene, BlockingSwallowsPointerInputOverTheScene) {
  std::vector<std::string> trace;
  // The scene covers 10 to 110 on both axes and the child 10 to 30, so (50, 50) hits the scene
  // alone, (15, 15) hits both and (5, 5) neither.
  auto scene = std::make_shared<CQXGeoScene>(glm::vec2(10.0f), glm::vec2(100.0f));
  auto child = std::make_shared<RecordingGeoView>("child", trace, glm::vec2(0.0f), glm::vec2(20.0f));
  scene->AddChild(child);
  EXPECT_TRUE(scene->inputBlocking);
  EXPECT_TRUE(qxtest::Pointer(*scene, CQXEvent::ActionDown, 50, 50));
  EXPECT_TRUE(qxtest::Pointer(*scene, CQXEvent::ActionMove, 15, 15));
  EXPECT_FALSE(qxtest::Pointer(*scene, CQXEvent::ActionDown, 5, 5));
  scene->inputBlocking = false;
  EXPECT_FALSE(qxtest::Pointer(*scene, CQXEvent::ActionDown, 50, 50));
  child->consumePointer = true;
  EXPECT_TRUE(qxtest::Pointer(*scene, CQXEvent::ActionDown, 15, 15));
  // Only the two events at (15, 15) reached the child. Blocking does not keep events from
  // children: the move was offered to the child first, and the scene swallowed it after the child
  // declined.
  EXPECT_EQ(trace, (std::vector<std::string>{"child:pointer1", "child:pointer2"}));
}

// ---- Animations ----

TEST_F(GeoAnimation, PositionEasesToItsEndAndSignalsOnce) {
  auto view = View(100, 0, 10, 10);
  std::vector<CQXGeoView::PropertyType> completed;
  view->AnimationCompleted.Connect([&](CQXGeoView::PropertyType type) { completed.push_back(type); });
  // A null interpolator selects the default easing, whose two halves the steps below sample. The
  // animation starts from the current value, 100.
  view->AnimateProperty(CQXGeoView::PositionX, CQXAny(0.0f), 100, nullptr);
  // Each running animation is one listener on the clock, so this count tells how many are in
  // flight.
  EXPECT_EQ(m_clock.GetUpdateListenerCount(), 1u);
  Step(2);  // 20 ms of 100: quadratic ease-in 2t² = 0.08
  EXPECT_NEAR(view->GetPosition().x, 100.0f - 8.0f, 1e-4);
  Step(5);  // 70 ms: -2t² + 4t - 1 = 0.82
  EXPECT_NEAR(view->GetPosition().x, 100.0f - 82.0f, 1e-4);
  EXPECT_TRUE(completed.empty());
  Step(3);
  // The comparison is exact: the last step has to leave the target itself, not an interpolated
  // value near it.
  EXPECT_EQ(view->GetPosition().x, 0.0f);
  EXPECT_EQ(completed, (std::vector<CQXGeoView::PropertyType>{CQXGeoView::PositionX}));
  EXPECT_EQ(m_clock.GetUpdateListenerCount(), 0u);
  Step(3);
  EXPECT_EQ(completed.size(), 1u);
}

TEST_F(GeoAnimation, EveryPropertyReachesItsValue) {
  auto parent = View(0, 0, 100, 100);
  auto view = View(1, 2, 3, 4);
  parent->AddChild(view);
  view->AnimateProperty(CQXGeoView::Position, CQXAny(glm::vec2(10, 20)), 50, CQXInterpolateLinear::GetShared());
  view->AnimateProperty(CQXGeoView::Size, CQXAny(glm::vec2(30, 40)), 50, CQXInterpolateLinear::GetShared());
  view->AnimateProperty(CQXGeoView::Scale, CQXAny(2.0f), 50, CQXInterpolateLinear::GetShared());
  Step(2);
  EXPECT_NEAR(view->GetPosition().x, 1.0f + 9.0f * 0.4f, 1e-4);
  EXPECT_NEAR(view->size.y, 4.0f + 36.0f * 0.4f, 1e-4);
  // The parent's scale is 1, so the world scale equals the animated one: 1 + (2 - 1) · 0.4 = 1.4
  // after 20 of 50 ms.
  EXPECT_NEAR(view->GetWorldScale(), 1.0f + 0.4f, 1e-4);
  Step(3);
  EXPECT_EQ(view->GetPosition(), glm::vec2(10, 20));
  EXPECT_EQ(view->size, glm::vec2(30, 40));
  EXPECT_FLOAT_EQ(view->GetScale(), 2.0f);

  view->AnimateProperty(CQXGeoView::PositionY, CQXAny(5.0f), 10, nullptr);
  view->AnimateProperty(CQXGeoView::Width, CQXAny(7.0f), 10, nullptr);
  view->AnimateProperty(CQXGeoView::Height, CQXAny(8.0), 10, nullptr);  // a double literal
  Step();
  // Animations of a single component leave the other one alone: x stays at the 10 reached before.
  // Width and Height likewise run side by side on the same size.
  EXPECT_EQ(view->GetPosition(), glm::vec2(10, 5));
  EXPECT_EQ(view->size, glm::vec2(7, 8));
}

TEST_F(GeoAnimation, ReplacingAndStoppingKeepOrSkipTheEnd) {
  auto view = View(0, 0, 10, 10);
  int signals = 0;
  view->AnimationCompleted.Connect([&](CQXGeoView::PropertyType) { ++signals; });
  view->AnimateProperty(CQXGeoView::PositionX, CQXAny(100.0f), 100, CQXInterpolateLinear::GetShared());
  Step(5);
  // The second animation starts from where the first brought the view; the first never ends.
  view->AnimateProperty(CQXGeoView::PositionX, CQXAny(0.0f), 100, CQXInterpolateLinear::GetShared());
  EXPECT_EQ(m_clock.GetUpdateListenerCount(), 1u);
  EXPECT_NEAR(view->GetPosition().x, 50.0f, 1e-4);
  Step(5);
  // Halfway from 50 to 0. Had the new animation started from the first one's origin or target, the
  // value would differ.
  EXPECT_NEAR(view->GetPosition().x, 25.0f, 1e-4);
  view->StopAnimation(CQXGeoView::PositionX, false);
  EXPECT_NEAR(view->GetPosition().x, 25.0f, 1e-4);
  EXPECT_EQ(signals, 0);
  EXPECT_EQ(m_clock.GetUpdateListenerCount(), 0u);

  view->AnimateProperty(CQXGeoView::PositionX, CQXAny(70.0f), 100, nullptr);
  // Stopping with true jumps to the target and signals at once, without a clock step; with false,
  // as above, the view stays where it is and nothing is signalled.
  view->StopAnimation(CQXGeoView::PositionX, true);
  EXPECT_EQ(view->GetPosition().x, 70.0f);
  EXPECT_EQ(signals, 1);
  EXPECT_EQ(m_clock.GetUpdateListenerCount(), 0u);
  view->StopAnimation(CQXGeoView::PositionX, true);  // nothing left to stop
  EXPECT_EQ(signals, 1);
  // An animation that ran to its end is announced once, even when stopped afterwards.
  view->AnimateProperty(CQXGeoView::PositionX, CQXAny(60.0f), 10, nullptr);
  Step();
  EXPECT_EQ(signals, 2);
  view->SetPosition(glm::vec2(1.0f, 0.0f));
  view->StopAnimation(CQXGeoView::PositionX, true);
  EXPECT_EQ(signals, 2);
  // The late stop must not bring back the old target of 60 over the position set since.
  EXPECT_EQ(view->GetPosition().x, 1.0f);

  // Zero duration: done at the first step.
  view->AnimateProperty(CQXGeoView::Height, CQXAny(3.0f), 0, nullptr);
  // Even with no duration the call itself changes nothing; the value waits for the clock.
  EXPECT_EQ(view->size.y, 10.0f);
  Step();
  EXPECT_EQ(view->size.y, 3.0f);
  EXPECT_EQ(signals, 3);
}

TEST_F(GeoAnimation, ASlotMayAnimateTheSamePropertyAgain) {
  // The developer panel slides a container out and, when that ends, in again.
  auto view = View(0, 0, 10, 10);
  std::vector<float> ends;
  view->AnimationCompleted.Connect([&](CQXGeoView::PropertyType type) {
    // The end value is already in place when the signal fires, so a slot can read it.
    ends.push_back(view->GetPosition().x);
    // The size check ends the chain after one restart. The finished animation has to be gone
    // before the signal is sent, or the new one for the same property would be mixed up with it.
    if (ends.size() == 1) view->AnimateProperty(type, CQXAny(0.0f), 30, nullptr);
  });
  view->AnimateProperty(CQXGeoView::PositionX, CQXAny(-550.0f), 30, nullptr);
  Step(3);
  EXPECT_EQ(ends, (std::vector<float>{-550.0f}));
  EXPECT_EQ(m_clock.GetUpdateListenerCount(), 1u);
  Step(3);
  EXPECT_EQ(ends, (std::vector<float>{-550.0f, 0.0f}));
  // The same through a stop that completes.
  view->AnimateProperty(CQXGeoView::PositionX, CQXAny(5.0f), 30, nullptr);
  // Emptying the list also re-arms the slot's size check, so the stop below sets off one more
  // animation.
  ends.clear();
  view->StopAnimation(CQXGeoView::PositionX, true);
  EXPECT_EQ(ends, (std::vector<float>{5.0f}));
  // The listener left is the one the slot started during the stop; the stop must not take it off
  // along with the old one.
  EXPECT_EQ(m_clock.GetUpdateListenerCount(), 1u);
  Step(3);
  EXPECT_EQ(ends, (std::vector<float>{5.0f, 0.0f}));
}

TEST_F(GeoAnimation, AViewThatGoesTakesItsAnimationsOffTheClock) {
  auto view = View(0, 0, 10, 10);
  view->AnimateProperty(CQXGeoView::Width, CQXAny(50.0f), 100, nullptr);
  view->AnimateProperty(CQXGeoView::Height, CQXAny(50.0f), 100, nullptr);
  EXPECT_EQ(m_clock.GetUpdateListenerCount(), 2u);
  Step();
  // This drops the last reference, so a running animation must not keep its view alive. The
  // destroyed view has to take both listeners off.
  view.reset();
  EXPECT_EQ(m_clock.GetUpdateListenerCount(), 0u);
  // 200 ms is well past both durations; a listener left behind would be called here for a view
  // that no longer exists.
  Step(20);
}
