// Scene view anchors: where they stand, how they are collected from a template, and how they
// correct their scale when the view's world scale changes.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QxLogCapture.h"
#include "QxSceneViewTestSupport.h"

namespace {

using qxtest::SceneViewFixture;

// The tolerance is needed because corrected scales are floating-point quotients and need not come
// out exact.
void ExpectAnchorVec3(const glm::vec3& actual, const glm::vec3& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-4f);
  EXPECT_NEAR(actual.y, expected.y, 1e-4f);
  EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

// Counts the compensation hooks.
class CountingView : public CQXSceneView {
 public:
  int internalCalls = 0;
  int calls = 0;
  glm::vec3 lastScale{0.0f};

 protected:
  void OnAnchorsCompensatedInternal(const glm::vec3&) override { ++internalCalls; }
  void OnAnchorsCompensated(const glm::vec3& scale) override {
    ++calls;
    lastScale = scale;
  }
};

class SceneViewAnchorTest : public SceneViewFixture {
 protected:
  // A view of the given size under the manager; its world scale is its own scale.
  template <class T = CQXSceneView>
  std::unique_ptr<T> SizedView(float width, float height) {
    auto view = std::make_unique<T>();
    view->SetSceneManager(m_manager.get());
    view->SetSize(glm::vec3(width, height, 0.1f));
    return view;
  }
  // Gives the anchor of type a child, so it is compensated.
  CQXSceneNode* Content(CQXSceneView& view, int32_t type) {
    // Call AddAnchor first: the anchor's node is used here without a check. It takes ownership, so
    // the returned pointer is only borrowed.
    auto child = std::make_unique<CQXSceneNode>("content");
    child->SetSceneManager(m_manager.get());
    return view.GetAnchor(type).node->AddChild(std::move(child));
  }
  // Scales the view and runs its update, which runs the compensation.
  static void ScaleTo(CQXSceneView& view, const glm::vec3& scale) {
    view.SetScale(scale);
    view.Update();
  }
};

TEST_F(SceneViewAnchorTest, AddedAnchorsStandAtTheirPointAndFollowTheViewsSize) {
  auto view = SizedView(1920.0f, 1080.0f);
  view->AddAnchor(4);
  view->AddAnchor(9);
  view->AddAnchor(38);
  ASSERT_EQ(view->GetChildCount(), 3u);
  CQXSceneNode* heightLeft = view->GetChild(0);
  CQXSceneNode* propTopRight = view->GetChild(1);
  CQXSceneNode* noScaleCenter = view->GetChild(2);
  EXPECT_EQ(heightLeft->GetName(), "ScaleHeightLeftAnchor");
  EXPECT_EQ(propTopRight->GetName(), "ScalePropTopRightAnchor");
  EXPECT_EQ(noScaleCenter->GetName(), "NoScaleCenterAnchor");
  EXPECT_EQ(view->GetAnchor(4).node, heightLeft);
  ExpectAnchorVec3(view->GetAnchor(4).baseScale, glm::vec3(1.0f));
  ExpectAnchorVec3(heightLeft->GetPosition(), glm::vec3(0.0f));
  // The point is a fraction of the view's size: top right is the full 1920 across and 0 down, and
  // the centre below is half of each, 960 and 540.
  ExpectAnchorVec3(propTopRight->GetPosition(), glm::vec3(1920.0f, 0.0f, 0.0f));
  ExpectAnchorVec3(noScaleCenter->GetPosition(), glm::vec3(960.0f, 540.0f, 0.0f));

  qxtest::LogCapture log;
  // Both refusals leave the child count at 3. A type that was never added, such as 5, gives an
  // entry with a null node.
  view->AddAnchor(4);
  EXPECT_TRUE(log.Contains("AddAnchor - ScaleHeightLeftAnchor already exists"));
  view->AddAnchor(45);
  EXPECT_TRUE(log.Contains("Unknown Anchor type : 45"));
  EXPECT_EQ(view->GetChildCount(), 3u);
  EXPECT_EQ(view->GetAnchor(5).node, nullptr);

  // No Update runs between the resize and the checks, so SetSize itself must move the anchors.
  view->SetSize(glm::vec3(1280.0f, 720.0f, 0.1f));
  ExpectAnchorVec3(propTopRight->GetPosition(), glm::vec3(1280.0f, 0.0f, 0.0f));
  ExpectAnchorVec3(noScaleCenter->GetPosition(), glm::vec3(640.0f, 360.0f, 0.0f));

  // An anchor destroyed by the application is no longer listed.
  view->RemoveChild(propTopRight);
  EXPECT_EQ(view->GetAnchor(9).node, nullptr);
  // Has no expectation of its own: it passes if placing the anchors copes with one whose node is
  // gone.
  view->UpdateAnchors();
}

TEST_F(SceneViewAnchorTest, EachScaleKindCorrectsTheWorldScaleItsOwnWay) {
  struct Case {
    int32_t type;
    glm::vec3 worldScale;
    glm::vec3 expected;
  };
  // The expected value is the anchor's own scale, which multiplies the world scale. Under (2, 4),
  // type 20 gets y = 2 / 4 = 0.5, so content is drawn at 2 by 2, and z carries that 2. Type 29
  // follows the height: x = 4 / 2 = 2 gives 4 by 4, with z = 4. Type 38 takes 1 / 2 and 1 / 4,
  // cancelling both axes.
  const Case cases[] = {
      {0, {2, 4, 1}, {1, 1, 1}},          // Scale
      {1, {2, 1, 1}, {1, 1, 1}},          // ScaleWidthTopAnchor
      {1, {2, 4, 1}, {1, 0.25f, 1}},      // ScaleWidthTopAnchor
      {4, {2, 4, 1}, {0.5f, 1, 1}},       // ScaleHeightLeftAnchor
      {11, {2, 2, 1}, {1, 1, 2}},         // ScalePropCenterAnchor: the diagonal doubles
      {20, {2, 4, 1}, {1, 0.5f, 2}},      // ScaleWidthPropCenterAnchor
      {29, {2, 4, 1}, {2, 1, 4}},         // ScaleHeightPropCenterAnchor
      {38, {2, 4, 1}, {0.5f, 0.25f, 1}},  // NoScaleCenterAnchor
      {38, {0, 2, 1}, {0, 0.5f, 1}},      // a world scale of 0 inverts to 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CQXSceneView::GetAnchorTypeName(c.type).GetStdString() + " x" + std::to_string(c.worldScale.y));
    auto view = SizedView(300.0f, 400.0f);
    view->AddAnchor(c.type);
    Content(*view, c.type);
    ScaleTo(*view, c.worldScale);
    ExpectAnchorVec3(view->GetAnchor(c.type).node->GetScale(), c.expected);
  }
}

TEST_F(SceneViewAnchorTest, ContentUnderANoScaleAnchorKeepsItsSizeOnScreen) {
  auto view = SizedView(1280.0f, 720.0f);
  view->AddAnchor(38);
  CQXSceneNode* content = Content(*view, 38);
  ScaleTo(*view, glm::vec3(1.5f, 0.75f, 1.0f));
  // Repeats the pass at an unchanged scale, so a correction that built on the previous one would
  // show. The view's 1.5 times the anchor's 1 / 1.5 must still give 1.
  view->Update();
  ExpectAnchorVec3(content->GetWorldScale(), glm::vec3(1.0f));
}

TEST_F(SceneViewAnchorTest, OnlyAnchorsWithChildrenAreCompensatedAndCounted) {
  auto view = SizedView<CountingView>(100.0f, 100.0f);
  view->AddAnchor(38);
  ScaleTo(*view, glm::vec3(2.0f, 2.0f, 1.0f));
  // Without a child the anchor keeps scale 1 instead of going to 0.5, and a pass that corrects
  // nothing calls neither hook.
  ExpectAnchorVec3(view->GetAnchor(38).node->GetScale(), glm::vec3(1.0f));
  EXPECT_EQ(view->internalCalls, 0);
  EXPECT_EQ(view->calls, 0);

  Content(*view, 38);
  ScaleTo(*view, glm::vec3(4.0f, 2.0f, 1.0f));
  EXPECT_EQ(view->internalCalls, 1);
  EXPECT_EQ(view->calls, 1);
  // The hook receives the view's world scale, not the correction, which would be (0.25, 0.5, 1).
  ExpectAnchorVec3(view->lastScale, glm::vec3(4.0f, 2.0f, 1.0f));
}

TEST_F(SceneViewAnchorTest, DisabledCompensationWaitsUntilItIsEnabledAgain) {
  auto view = SizedView(100.0f, 100.0f);
  view->AddAnchor(38);
  Content(*view, 38);
  view->DisableAnchorCompensation();
  ScaleTo(*view, glm::vec3(2.0f, 4.0f, 1.0f));
  ExpectAnchorVec3(view->GetAnchor(38).node->GetScale(), glm::vec3(1.0f));
  view->EnableAnchorCompensation();
  EXPECT_TRUE(view->IsAnchorCompensationEnabled());
  // No Update runs after the enabling call, so that call itself must apply the change that was
  // held back: 1 / 2 and 1 / 4.
  ExpectAnchorVec3(view->GetAnchor(38).node->GetScale(), glm::vec3(0.5f, 0.25f, 1.0f));
}

TEST_F(SceneViewAnchorTest, ATemplatesChildrenBecomeAnchorsByName) {
  auto description = Template(100.0f, 100.0f);
  // The type is found inside the name, with text before it or after it, so the first and third
  // children are both type 35.
  description->children = {{"left_NoScaleTopAnchor", glm::vec3(3.0f, 3.0f, 1.0f)},
                           {"plain"},
                           {"NoScaleTopAnchor_2", glm::vec3(1.0f)},
                           {"a SizingAnchor"}};
  auto view = Build(description);
  // With two anchors of one type, the lookup gives the first in child order.
  const CQXSceneView::Anchor first = view->GetAnchor(35);
  EXPECT_EQ(first.node, view->GetChild(0));
  ExpectAnchorVec3(first.baseScale, glm::vec3(3.0f, 3.0f, 1.0f));
  EXPECT_EQ(view->GetAnchor(44).node, view->GetChild(3));
  // Collecting places nothing.
  ExpectAnchorVec3(view->GetChild(2)->GetPosition(), glm::vec3(0.0f));

  // Both type-35 anchors are compensated.
  for (int index : {0, 2}) {
    auto child = std::make_unique<CQXSceneNode>();
    child->SetSceneManager(m_manager.get());
    view->GetChild(index)->AddChild(std::move(child));
  }
  ScaleTo(*view, glm::vec3(2.0f, 4.0f, 1.0f));
  // Both anchors end at 1 / 2 and 1 / 4, although the first began at scale 3: the correction
  // replaces that scale and does not multiply it.
  ExpectAnchorVec3(view->GetChild(0)->GetScale(), glm::vec3(0.5f, 0.25f, 1.0f));
  ExpectAnchorVec3(view->GetChild(2)->GetScale(), glm::vec3(0.5f, 0.25f, 1.0f));
}

TEST_F(SceneViewAnchorTest, ASizingAnchorResizesItsChildrenStepByStep) {
  auto view = SizedView(100.0f, 100.0f);
  view->AddAnchor(44);
  CQXSceneNode* content = Content(*view, 44);
  content->SetSize(glm::vec3(100.0f, 50.0f, 0.0f));
  content->SetPosition(glm::vec3(10.0f, 10.0f, 0.0f));

  ScaleTo(*view, glm::vec3(2.0f, 2.0f, 1.0f));
  // The anchor cancels the view's scale with 0.5, and the content's size and position are doubled
  // to make up for it.
  ExpectAnchorVec3(view->GetAnchor(44).node->GetScale(), glm::vec3(0.5f, 0.5f, 1.0f));
  ExpectAnchorVec3(content->GetSize(), glm::vec3(200.0f, 100.0f, 0.0f));
  ExpectAnchorVec3(content->GetPosition(), glm::vec3(20.0f, 20.0f, 0.0f));
  // The next pass applies only the change since the last one.
  ScaleTo(*view, glm::vec3(4.0f, 2.0f, 1.0f));
  // Width grows by 4 / 2 = 2 and height by 2 / 2 = 1. Applying the whole scale of 4 again would
  // give a width of 800.
  ExpectAnchorVec3(content->GetSize(), glm::vec3(400.0f, 100.0f, 0.0f));
  ExpectAnchorVec3(content->GetPosition(), glm::vec3(40.0f, 20.0f, 0.0f));
}

TEST_F(SceneViewAnchorTest, AStaticMarginAnchorKeepsItsContentsMarginsInPixels) {
  auto view = SizedView(100.0f, 100.0f);
  view->AddAnchor(43);
  CQXSceneNode* anchor = view->GetAnchor(43).node;
  auto content = std::make_unique<CQXSceneView>();
  content->SetSceneManager(m_manager.get());
  content->SetSize(glm::vec3(50.0f, 50.0f, 0.1f));
  content->SetPosition(glm::vec3(25.0f, 25.0f, 0.0f));
  anchor->AddChild(std::move(content));

  ScaleTo(*view, glm::vec3(2.0f, 2.0f, 1.0f));
  // 25 pixels to every edge of the 200-pixel view, as before at scale 1.
  ExpectAnchorVec3(anchor->GetScale(), glm::vec3(1.5f, 1.5f, 1.0f));
  // The 200 pixels less two margins of 25 leave 150 for content 50 wide, a factor of 3; the view
  // supplies 2 of it and the anchor 1.5. The content's left edge is then at -25 + 25 * 1.5 = 12.5
  // in the view, which is 25 pixels at scale 2.
  ExpectAnchorVec3(anchor->GetPosition(), glm::vec3(-25.0f, -25.0f, 0.0f));

  // Content without extent is left unstretched instead of dividing by zero.
  auto flat = SizedView(100.0f, 100.0f);
  flat->AddAnchor(43);
  auto empty = std::make_unique<CQXSceneView>();
  empty->SetSceneManager(m_manager.get());
  flat->GetAnchor(43).node->AddChild(std::move(empty));
  ScaleTo(*flat, glm::vec3(2.0f, 2.0f, 1.0f));
  // The content's size was never set, so the anchor only undoes the view's scale.
  ExpectAnchorVec3(flat->GetAnchor(43).node->GetScale(), glm::vec3(0.5f, 0.5f, 1.0f));
}

}  // namespace
