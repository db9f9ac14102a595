// The stack, auto and scaling layouts on small trees of plain nodes: fit-content sizes, gravity
// places, background and fill-parent children, the scale modes, and configs inferred from where
// children sit in a composition.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QxLayoutTestSupport.h"
#include "QxLogCapture.h"
#include "layout/QxStackLayout.h"

namespace {

using qxtest::AtMost;
using qxtest::Exactly;
using qxtest::Unspecified;
using Edges = CQXLayout::Edges;

class StackLayout : public qxtest::LayoutFixture {
 protected:
  // A fit-content root with padding 5 and children 100 × 40 and 60 × 80, attached to layout.
  void FitContentTree(CQXLayout& layout) {
    qxtest::SetWords(*m_root, {{"fit-content", "true"}, {"padding", "5"}});
    Child("wide", glm::vec3(100.0f, 40.0f, 0.0f));
    Child("tall", glm::vec3(60.0f, 80.0f, 0.0f));
    layout.Attach(m_root.get());
    layout.ConfigureFromAttachedNode();
  }
};

TEST_F(StackLayout, AFitContentStackGrowsToItsLargestChild) {
  CQXStackLayout layout;
  FitContentTree(layout);
  // Neither a hidden child nor one the layout does not place counts.
  Child("hidden", glm::vec3(500.0f))->Hide();
  Child("unplaced", glm::vec3(500.0f), {{"layoutable", "false"}});
  layout.Detach();
  layout.Attach(m_root.get());

  Pass(layout, AtMost(1000), AtMost(1000));
  EXPECT_EQ(m_root->GetMeasuredSize(), glm::vec3(110.0f, 90.0f, 0.0f));
  // Children keep their sizes and sit at the padded top-left.
  const CQXSceneNode* wide = m_root->FindChildByName("wide");
  EXPECT_EQ(wide->GetSize(), glm::vec3(100.0f, 40.0f, 0.0f));
  EXPECT_EQ(wide->GetPosition(), glm::vec3(5.0f, 5.0f, 0.0f));
  // An exact constraint still raises a fit-content axis to its size.
  Pass(layout, Exactly(300), Unspecified());
  EXPECT_EQ(m_root->GetMeasuredSize(), glm::vec3(300.0f, 90.0f, 0.0f));
  EXPECT_EQ(m_root->FindChildByName("unplaced")->GetPosition(), glm::vec3(0.0f));
  layout.Detach();

  // Without children only the node's own size counts.
  auto empty = Make("empty");
  qxtest::SetWords(*empty, {{"fit-content", "true"}, {"padding", "5"}});
  CQXStackLayout bare;
  bare.Attach(empty.get());
  bare.ConfigureFromAttachedNode();
  Pass(bare, AtMost(1000), AtMost(1000));
  EXPECT_EQ(empty->GetMeasuredSize(), glm::vec3(10.0f, 10.0f, 0.0f));
  bare.Detach();
}

TEST_F(StackLayout, GravityPlacesEachChildInsideThePaddedBox) {
  qxtest::SetWords(*m_root, {{"padding", "10"}});
  const struct {
    const char* name;
    qxtest::Words words;
    glm::vec3 position;
  } cases[] = {
      {"layout gravity", {}, {10, 10, 0}},
      {"centre", {{"item-gravity", "center"}}, {100, 75, 0}},
      {"bottom-right", {{"item-gravity", "bottom-right"}}, {190, 140, 0}},
      {"right with a margin", {{"item-gravity", "right"}, {"margin-right", "5"}}, {185, 75, 0}},
      {"left with a margin", {{"item-gravity", "left"}, {"margin-left", "5"}}, {15, 75, 0}},
  };
  for (const auto& c : cases) Child(c.name, glm::vec3(100.0f, 50.0f, 0.0f), c.words);
  CQXSceneNode* pivoted = Child("pivoted", glm::vec3(100.0f, 50.0f, 0.0f), {{"item-gravity", "center"}});
  pivoted->SetPivot({50.0f, 25.0f, 0.0f});
  CQXStackLayout layout;
  layout.Attach(m_root.get());
  layout.ConfigureFromAttachedNode();
  Pass(layout, Exactly(300), Exactly(200));
  EXPECT_EQ(m_root->GetMeasuredSize(), glm::vec3(300.0f, 200.0f, 0.0f));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m_root->FindChildByName(c.name)->GetPosition(), c.position);
  }
  // A node is placed by its pivot.
  EXPECT_EQ(pivoted->GetPosition(), glm::vec3(150.0f, 100.0f, 0.0f));
  layout.Detach();
}

TEST_F(StackLayout, BackgroundAndFillingChildrenTakeTheFinalSize) {
  CQXStackLayout layout;
  qxtest::SetWords(*m_root, {{"fit-content", "true"}, {"padding", "5"}, {"gravity", "center"}});
  Child("wide", glm::vec3(100.0f, 40.0f, 0.0f));
  CQXSceneNode* background = Child("background", glm::vec3(500.0f), {{"background", "true"}});
  CQXSceneNode* filler = Child("filler", glm::vec3(10.0f), {{"width", "fill"}});
  layout.Attach(m_root.get());
  layout.ConfigureFromAttachedNode();
  Pass(layout, AtMost(1000), AtMost(1000));

  // The background child neither enlarges the stack nor sits inside its padding (the filler's
  // depth of 10 counts: padding leaves depth alone).
  EXPECT_EQ(m_root->GetMeasuredSize(), glm::vec3(110.0f, 50.0f, 10.0f));
  EXPECT_EQ(background->GetMeasuredSize(), glm::vec3(110.0f, 50.0f, 10.0f));
  EXPECT_EQ(background->GetSize(), glm::vec3(110.0f, 50.0f, 10.0f));
  EXPECT_EQ(background->GetPosition(), glm::vec3(0.0f));
  // The filler was measured against 1000 first, then again against the final width.
  EXPECT_EQ(filler->GetSize(), glm::vec3(100.0f, 10.0f, 10.0f));
  EXPECT_EQ(filler->GetPosition(), glm::vec3(5.0f, 20.0f, 0.0f));
  layout.Detach();
}

// ---- Scaling ----

class ScalingLayout : public StackLayout {};

TEST_F(ScalingLayout, ScaleModes) {
  using Mode = CQXScalingLayout::ScaleMode;
  const struct {
    const char* word;
    Mode mode;
    glm::vec3 childSize;
    glm::vec3 scale;
    glm::vec3 position;
  } cases[] = {
      // Centred in the 300 × 300 box inside padding 5.
      {"fit", Mode::Fit, {100, 50, 10}, {3, 3, 3}, {5, 80, 0}},
      {"FILL", Mode::Fill, {100, 50, 10}, {6, 6, 6}, {-145, 5, 0}},
      {"none", Mode::None, {100, 50, 10}, {1, 1, 1}, {105, 130, 0}},
      {"stretch", Mode::Stretch, {100, 50, 10}, {3, 6, 2}, {5, 5, 0}},
      // Degenerate sizes give a zero scale, not a division by zero.
      {"stretch", Mode::Stretch, {100, 50, 0}, {0, 0, 0}, {155, 155, 0}},
      {"fit", Mode::Fit, {100, 0, 10}, {0, 0, 0}, {155, 155, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + std::to_string(c.childSize.z));
    m_root = Make("root");
    qxtest::SetWords(*m_root, {{"scale-mode", c.word}, {"padding", "5"}, {"gravity", "center"}});
    CQXSceneNode* child = Child("child", c.childSize);
    CQXScalingLayout layout;
    layout.Attach(m_root.get());
    layout.ConfigureFromAttachedNode();
    EXPECT_EQ(layout.GetScaleMode(), c.mode);
    Pass(layout, Exactly(310), Exactly(310), Exactly(20));
    EXPECT_EQ(child->GetScale(), c.scale);
    EXPECT_EQ(child->GetPosition(), c.position);
    layout.Detach();
  }

  qxtest::LogCapture log;
  m_root->SetProperty("scale-mode", "squash");
  CQXScalingLayout layout;
  layout.SetScaleMode(CQXScalingLayout::Fill);
  layout.Attach(m_root.get());
  layout.ConfigureFromAttachedNode();
  EXPECT_EQ(layout.GetScaleMode(), CQXScalingLayout::Stretch);
  EXPECT_TRUE(log.Contains("Unrecognized value for 'scaling-mode' [squash], defaulting to 'stretch'"));
  layout.Detach();
}

TEST_F(ScalingLayout, AFitContentScalingLayoutTakesItsContentEvenUnderAnExactSpec) {
  CQXScalingLayout layout;
  m_root->SetProperty("scale-mode", "none");
  FitContentTree(layout);
  Pass(layout, Exactly(300), Unspecified());
  EXPECT_EQ(m_root->GetMeasuredSize(), glm::vec3(110.0f, 90.0f, 0.0f));
  layout.Detach();
}

TEST_F(ScalingLayout, FitContentInOneAxisScalesTheContentByTheOther) {
  // The node fits its height: a 100 × 50 child fitted into the width 200 counts as 200 × 100.
  qxtest::SetWords(*m_root, {{"height", "fit"}, {"scale-mode", "fit"}});
  CQXSceneNode* child = Child("child", glm::vec3(100.0f, 50.0f, 0.0f));
  CQXScalingLayout layout;
  layout.Attach(m_root.get());
  layout.ConfigureFromAttachedNode();
  Pass(layout, Exactly(200), AtMost(1000));
  EXPECT_EQ(m_root->GetMeasuredSize(), glm::vec3(200.0f, 100.0f, 0.0f));
  EXPECT_EQ(child->GetScale(), glm::vec3(2.0f));
  layout.Detach();
}

// ---- Auto ----

class AutoLayout : public StackLayout {
 protected:
  // A child of a 300 × 200 composition spanning x from `left` for `width`.
  CQXSceneNode* Placed(const char* name, float left, float width, qxtest::Words words = {}) {
    CQXSceneNode* child = Child(name, glm::vec3(width, 40.0f, 0.0f), words);
    child->SetPosition({left, 20.0f, 0.0f});
    return child;
  }
};

TEST_F(AutoLayout, ChildrenKeepTheirPlacesInTheComposition) {
  m_root->SetSize({300.0f, 200.0f, 0.0f}, false);
  qxtest::SetWords(*m_root, {{"padding", "10"}});
  CQXSceneNode* spanning = Placed("spanning", 10, 280);
  CQXSceneNode* right = Placed("right", 250, 40);
  CQXSceneNode* margined = Placed("margined", 100, 40, {{"margin-left", "3"}});
  CQXSceneNode* background = Placed("background", 10, 280, {{"background", "true"}});
  CQXAutoLayout layout;
  layout.Attach(m_root.get());
  layout.ConfigureFromAttachedNode();
  EXPECT_EQ(layout.GetPadding(), Edges());

  const CQXLayoutConfig& a = Config(*spanning);
  EXPECT_TRUE(a.IsFillParent(0));
  EXPECT_FALSE(a.IsFillParent(1));
  EXPECT_EQ(a.GetItemGravity().x, 0.5f);
  EXPECT_EQ(a.GetItemGravity().y, 0.0f);
  EXPECT_EQ(a.GetMargins(), (Edges{10.0f, 20.0f, 0.0f, 10.0f, 140.0f, 0.0f}));
  const CQXLayoutConfig& b = Config(*right);
  EXPECT_FALSE(b.IsFillParent(0));
  EXPECT_EQ(b.GetItemGravity().x, 1.0f);
  EXPECT_EQ(b.GetMargins().left, 250.0f);
  EXPECT_EQ(b.GetMargins().right, 10.0f);
  // A child with a margin, and a background child, are left as they are.
  EXPECT_EQ(Config(*margined).GetMargins(), (Edges{3.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(Config(*margined).GetItemGravity(), glm::vec3(-1.0f));
  EXPECT_EQ(Config(*background).GetMargins(), Edges());

  // Resized, the spanning child stretches and the right one keeps its distance to the right edge.
  Pass(layout, Exactly(600), Exactly(400));
  EXPECT_EQ(spanning->GetSize().x, 580.0f);
  EXPECT_EQ(spanning->GetPosition().x, 10.0f);
  EXPECT_EQ(right->GetPosition(), glm::vec3(550.0f, 20.0f, 0.0f));

  // A child added later is inferred in the node's box; detecting fill parent can be switched off.
  layout.SetDetectFillParent(false);
  CQXSceneNode* late = Placed("late", 10, 280);
  layout.OnChildAdded(late);
  EXPECT_FALSE(Config(*late).IsFillParent(0));
  EXPECT_EQ(Config(*late).GetItemGravity().x, 0.5f);
  layout.Detach();
}

}  // namespace
