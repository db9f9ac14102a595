// Size resolution and child placement: a node's size under measure constraints with minimum, maximum,
// fill-parent and aspect ratio; the constraints a child gets from its parent; fit-content growth; the
// fill-parent re-measure; and where gravity puts a child.

#include <gtest/gtest.h>

#include "QxLayoutTestSupport.h"
#include "QxLogCapture.h"

namespace {

using qxtest::AtMost;
using qxtest::Exactly;
using qxtest::LayoutFixture;
using qxtest::Unspecified;
using Axis = CQXLayoutConfig::AxisSize;
using Edges = CQXLayout::Edges;

// An axis record lists minimum, size, maximum, fill-parent and fit-content in that order, while
// this helper takes the size first. -1 stands for an unset value.
Axis Sized(float size, float minimum = -1.0f, float maximum = -1.0f) { return {minimum, size, maximum, false, false}; }
Axis Filling(float minimum = -1.0f) { return {minimum, -1.0f, -1.0f, true, false}; }
Axis Fitting() { return {-1.0f, -1.0f, -1.0f, false, true}; }

class LayoutSizing : public LayoutFixture {
 protected:
  // A child of the root whose config has the given width and height records.
  CQXSceneNode* Configured(const Axis& width, const Axis& height, bool aspect = false) {
    // The 40 by 30 given here is the node's own size, which the tests below expect back as 40
    // wherever the config leaves a width unset under an at-most constraint.
    CQXSceneNode* node = Child("node", glm::vec3(40.0f, 30.0f, 0.0f));
    CQXLayoutConfig::SizeValues sizes;
    sizes.width = width;
    sizes.height = height;
    sizes.maintainAspectRatio = aspect;
    Config(*node).SetSizeValues(sizes);
    return node;
  }
};

TEST_F(LayoutSizing, AxisSizeFollowsTheSpecTheRecordAndTheNode) {
  const struct {
    const char* what;
    CQXMeasureSpec spec;
    // A minimum or a maximum changes what a configured size means: the axis then takes the space
    // on offer instead of stopping at its size. Size 100 under at most 300 gives 100, but with a
    // minimum of 50 it gives 300. The bounds also outrank the spec: a maximum of 250 cuts exactly
    // 300 to 250, and a minimum of 50 exceeds at most 30.
    Axis axis;
    float expected;
  } cases[] = {
      {"configured, at most", AtMost(300), Sized(100), 100},
      {"configured, exactly", Exactly(300), Sized(100), 300},
      {"configured, unspecified", Unspecified(), Sized(100), 100},
      {"a minimum takes the space", AtMost(300), Sized(100, 50), 300},
      {"a maximum takes the space and limits it", Exactly(300), Sized(100, -1, 250), 250},
      {"raised to the minimum", AtMost(30), Sized(10, 50), 50},
      {"unset keeps the node's size", AtMost(300), Sized(-1), 40},
      {"unset, exactly", Exactly(300), Sized(-1), 300},
      {"fill, at most", AtMost(300), Filling(), 300},
      {"fill, unspecified", Unspecified(), Filling(), 0},
      {"fill, unspecified, with a minimum", Unspecified(), Filling(20), 20},
      {"fit plays no part", AtMost(300), Fitting(), 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The last argument is the node's current size. It is the fallback for an axis without a
    // configured size, so a fit-content axis also resolves to 40 here; growing to the content is
    // left to ApplyConstraints.
    EXPECT_FLOAT_EQ(CQXLayout::ResolveAxisSize(c.spec, c.axis, 40.0f), c.expected);
  }
}

// The ratio is width over height, taken from the configured sizes or, without them, from the
// minimums. At ratio 2 a 300 by 300 box gives 300 by 150; a maximum height of 120 then pulls the
// width down to 120 * 2 = 240.
TEST_F(LayoutSizing, MeasuredSizeKeepsTheAspectRatio) {
  const struct {
    const char* what;
    Axis width;
    Axis height;
    CQXMeasureSpec spec;
    glm::vec2 expected;
  } cases[] = {
      {"fitted into a square box", Sized(200), Sized(100), Exactly(300), {300, 150}},
      {"unchanged at its own size", Sized(200), Sized(100), AtMost(300), {200, 100}},
      {"the maximum height wins, the width follows", Sized(200), Sized(100, -1, 120), Exactly(300), {240, 120}},
      {"the ratio from the minimums", Sized(-1, 40), Sized(-1, 20), Exactly(300), {300, 150}},
      // Initial size (0, 0): no ratio at all.
      {"no source of a ratio", Sized(-1), Sized(-1), Exactly(300), {300, 300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CQXSceneNode* node = Configured(c.width, c.height, true);
    // One spec serves both width and height, so the box is square and a difference between the
    // sides comes from the ratio. The node's own 40 by 30 is no source of a ratio: it would turn
    // the last row into 300 by 225.
    const glm::vec3 size = CQXLayout::GetMeasuredSize(*node, &c.spec, &c.spec, nullptr);
    EXPECT_FLOAT_EQ(size.x, c.expected.x);
    EXPECT_FLOAT_EQ(size.y, c.expected.y);
    m_root->RemoveChild(node);
  }
}

TEST_F(LayoutSizing, ChildSpecsReserveThePaddingAndTheMargins) {
  // Padding 10 + 10 and margins 5 + 5 reserve 30.
  const struct {
    const char* what;
    CQXMeasureSpec parent;
    // Size along the axis in the parent's units, with the child's scale already applied, or -1
    // when unset. A fit-content axis ignores it and gets the remaining 470.
    float scaledSize;
    Axis axis;
    CQXMeasureSpec expected;
  } cases[] = {
      {"configured under at most", AtMost(500), 100, Sized(100), Exactly(100)},
      {"fill under at most", AtMost(500), -1, Filling(), AtMost(470)},
      {"fit under at most", AtMost(500), 100, Fitting(), AtMost(470)},
      {"unset under at most", AtMost(500), -1, Sized(-1), AtMost(470)},
      {"configured under exactly", Exactly(500), 100, Sized(100), Exactly(470)},
      {"configured under unspecified", Unspecified(), 100, Sized(100), Exactly(100)},
      {"fill under unspecified", Unspecified(), -1, Filling(), Unspecified()},
      {"unset under unspecified",
       {CQXMeasureSpec::Unspecified, 500},
       -1,
       Sized(-1),
       {CQXMeasureSpec::Unspecified, 470}},
      {"never below zero", AtMost(20), -1, Filling(), AtMost(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CQXMeasureSpec spec = CQXLayout::MakeChildSpec(c.parent, 30.0f, c.scaledSize, c.axis);
    // Mode and size are checked separately because an unspecified spec can still carry a size: 500
    // shrinks to 470 while the mode stays unspecified.
    EXPECT_EQ(spec.mode, c.expected.mode);
    EXPECT_FLOAT_EQ(spec.size, c.expected.size);
  }
}

TEST_F(LayoutSizing, MeasureChildWorksInTheChildsOwnUnits) {
  const struct {
    const char* what;
    // Scale is applied on the way into the parent's units and divided out on the way back.
    // Multiplying the unset marker -1 by a scale of -1 would give 1, which would pass for a
    // configured size.
    glm::vec3 scale;
    Axis width;
    float expected;
  } cases[] = {
      // Configured 100 at scale 2 is 200 in the parent, 100 in the child.
      {"scaled", {2.0f, 1.0f, 1.0f}, Sized(100), 100},
      // Filling 470 of the parent at scale 2 is 235 of the child.
      {"filling, scaled", {2.0f, 1.0f, 1.0f}, Filling(), 235},
      {"scaled by zero", {0.0f, 1.0f, 1.0f}, Filling(), 0},
      // A negative scale keeps an unset size unset: the child keeps its own width.
      {"unset, mirrored", {-1.0f, 1.0f, 1.0f}, Sized(-1), 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CQXSceneNode* node = Configured(c.width, Sized(-1));
    node->SetScale(c.scale);
    CQXLayoutConfig& config = Config(*node);
    // Edges hold the x, y and z starts followed by the x, y and z ends, so this is 5 on both sides
    // of x. With the padding of 10 + 10 below, 500 leaves 470.
    config.SetMargins({5.0f, 0.0f, 0.0f, 5.0f, 0.0f, 0.0f});
    // Marking walks the children, so it has to come after the node is added to the root, and
    // before the pass begins.
    MarkForMeasure(*m_root);
    m_root->BeginLayoutPass();
    CQXLayout::MeasureChild(*node, AtMost(500), AtMost(500), AtMost(500), {10.0f, 0.0f, 0.0f, 10.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(node->GetMeasuredSize().x, c.expected);
    m_root->RemoveChild(node);
  }
}

TEST_F(LayoutSizing, FitContentGrowsToTheContentWithinItsBounds) {
  const Edges padding{10.0f, 0.0f, 0.0f, 10.0f, 0.0f, 0.0f};
  const glm::vec3 content(80.0f, 0.0f, 0.0f);
  const struct {
    const char* what;
    float minimum;
    CQXMeasureSpec spec;
    float expected;
  } cases[] = {
      {"content and padding", -1, AtMost(500), 100},
      {"raised to the minimum", 120, AtMost(500), 120},
      {"raised to an exact spec", 120, Exactly(200), 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Axis width = Fitting();
    width.minimum = c.minimum;
    CQXSceneNode* node = Configured(width, Sized(-1));
    // Starting from 7 on all axes shows which ones ApplyConstraints writes.
    glm::vec3 measured(7.0f);
    // The width becomes content plus padding, 80 + 10 + 10 = 100, and is then raised to the
    // minimum or to an exact spec where those are larger.
    CQXLayout::ApplyConstraints(*node, measured, content, padding, &c.spec, nullptr, nullptr);
    EXPECT_FLOAT_EQ(measured.x, c.expected);
    EXPECT_FLOAT_EQ(measured.y, 7.0f);  // not fit-content: untouched
    m_root->RemoveChild(node);
  }

  // Fit-content in x with an aspect ratio of 2 (from the minimums) derives the height.
  Axis width = Fitting();
  width.minimum = 20.0f;
  CQXSceneNode* node = Configured(width, Sized(-1, 10), true);
  glm::vec3 measured(0.0f);
  // The width is again 100, above its minimum of 20. The ratio 20 / 10 = 2 then sets the height to
  // 50, although its own minimum is just 10.
  CQXLayout::ApplyConstraints(*node, measured, content, padding, nullptr, nullptr, nullptr);
  EXPECT_FLOAT_EQ(measured.x, 100.0f);
  EXPECT_FLOAT_EQ(measured.y, 50.0f);
}

TEST_F(LayoutSizing, FitContentSpecsAreRelaxedUnlessExact) {
  CQXSceneNode* node = Configured(Fitting(), Fitting());
  CQXMeasureSpec x = AtMost(100);
  CQXMeasureSpec y = Exactly(100);
  CQXMeasureSpec z = AtMost(100);
  // Specs are changed in place, and the result tells whether one was relaxed. Height fits its
  // content too, but an exact spec stands.
  EXPECT_TRUE(CQXLayout::RelaxFitContentSpecs(*node, &x, &y, &z));
  EXPECT_EQ(x.mode, CQXMeasureSpec::Unspecified);
  EXPECT_FLOAT_EQ(x.size, 0.0f);
  EXPECT_EQ(y.mode, CQXMeasureSpec::Exactly);
  EXPECT_EQ(z.mode, CQXMeasureSpec::AtMost);  // depth does not fit its content
  x = AtMost(100);
  // A null spec is skipped; y is exact and z does not fit its content, so nothing is relaxed.
  EXPECT_FALSE(CQXLayout::RelaxFitContentSpecs(*node, nullptr, &y, &z));
}

TEST_F(LayoutSizing, FillParentChildrenAreMeasuredAgainOnTheirFillingAxes) {
  CQXSceneNode* filler = Configured(Filling(), Sized(20));
  Config(*filler).SetMargins({2.0f, 3.0f, 0.0f, 2.0f, 3.0f, 0.0f});
  CQXSceneNode* fixed = Child("fixed", glm::vec3(10.0f));
  MarkForMeasure(*m_root);
  m_root->BeginLayoutPass();
  const Edges padding = qxtest::Uniform(1.0f);
  for (CQXSceneNode* child : {filler, fixed})
    CQXLayout::MeasureChild(*child, AtMost(50), AtMost(50), AtMost(50), padding);
  // Width is 50 less padding 1 + 1 and margins 2 + 2, which is 44; the height is the configured
  // 20.
  EXPECT_EQ(filler->GetMeasuredSize(), glm::vec3(44.0f, 20.0f, 0.0f));

  {
    qxtest::LogCapture log;
    CQXLayout::RemeasureChildrenForFillParent(*m_root, glm::vec3(80.0f), padding, CQXLayout::DIMENSION_NONE);
    EXPECT_TRUE(log.Contains("RemeasureChildrenForFillParent function called with DIMENSION_NONE"));
    EXPECT_EQ(filler->GetMeasuredSize(), glm::vec3(44.0f, 20.0f, 0.0f));
  }
  // Only the y axis: the filling x is left alone.
  CQXLayout::RemeasureChildrenForFillParent(*m_root, glm::vec3(80.0f), padding, CQXLayout::DIMENSION_Y);
  EXPECT_EQ(filler->GetMeasuredSize(), glm::vec3(44.0f, 20.0f, 0.0f));
  CQXLayout::RemeasureChildrenForFillParent(*m_root, glm::vec3(80.0f), padding, CQXLayout::DIMENSION_ALL);
  // The same deductions from the new parent width: 80 - 2 - 4 = 74. Height does not fill, so it
  // stays at 20 even though all axes were asked for.
  EXPECT_EQ(filler->GetMeasuredSize(), glm::vec3(74.0f, 20.0f, 0.0f));
  EXPECT_EQ(fixed->GetMeasuredSize(), glm::vec3(10.0f));
}

TEST_F(LayoutSizing, GravityPlacesTheChildInTheFreeSpace) {
  const glm::vec3 parent(300.0f, 200.0f, 10.0f);
  const glm::vec3 child(100.0f, 50.0f, 0.0f);
  const glm::vec3 current(7.0f, 8.0f, 9.0f);
  const struct {
    const char* what;
    // Gravity is a fraction of the free space on each axis: 0 is the start, 0.5 the centre, 1 the
    // end, and -1 means unset.
    glm::vec3 layoutGravity;
    glm::vec3 itemGravity;
    Edges padding;
    Edges margins;
    glm::vec3 expected;
  } cases[] = {
      {"item gravity wins where set, the current place stays where neither is",
       {1, 0, -1},
       {-1, 0.5f, -1},
       {},
       {},
       {200, 75, 9}},
      {"start", {0, 0, 0}, {-1, -1, -1}, {}, {}, {0, 0, 0}},
      {"end, inside padding and margins",
       {1, 1, 1},
       {-1, -1, -1},
       {10, 0, 0, 20, 0, 0},
       {5, 0, 0, 5, 0, 0},
       {175, 150, 10}},
      {"centre, padding at the start only", {0.5f, 0.5f, 0}, {-1, -1, -1}, {20, 10, 0, 0, 0, 0}, {}, {110, 80, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Free space is the parent less padding, margins and child. For the end row in x that is 300 -
    // 30 - 10 - 100 = 160, added to the start edges 10 + 5 to give 175.
    EXPECT_EQ(CQXLayout::ComputeChildPosition(c.layoutGravity, c.itemGravity, glm::vec3(0.0f), parent, c.padding, child,
                                              c.margins, current),
              c.expected);
  }
  // The third argument is the origin of the parent's box, and the result is shifted by it.
  EXPECT_EQ(CQXLayout::ComputeChildPosition({0, 0, 0}, {-1, -1, -1}, {3, 4, 5}, parent, {}, child, {}, current),
            glm::vec3(3, 4, 5));

  // The node's position is its top-left moved by the scaled pivot.
  CQXSceneNode* node = Child("pivoted", glm::vec3(10.0f));
  node->SetPivot({10.0f, 5.0f, 0.0f});
  node->SetScale({2.0f, 2.0f, 1.0f});
  // The pivot is scaled before it is added: 1 + 10 * 2 = 21 in x and 1 + 5 * 2 = 11 in y.
  EXPECT_EQ(CQXLayout::ToNodePosition({1.0f, 1.0f, 1.0f}, *node), glm::vec3(21.0f, 11.0f, 1.0f));
}

}  // namespace
