// The node's ray tests: the precise hit test, the pick range that prunes subtrees, the local hit
// point, and the ray a node with a camera hands on to its children.

#include <gtest/gtest.h>

#include <memory>

#include "QxSceneEventsTestSupport.h"
#include "gpu/QxRenderState.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"

namespace {

class ScenePick : public qxtest::EventNodeFixture {};

TEST_F(ScenePick, HitTestNeedsAVisibleOpaqueEnoughNodeWithBoundsTheRayMeets) {
  struct Case {
    const char* name;
    void (*change)(CQXSceneNode& parent, CQXSceneNode& node);
    bool hit;
  };
  const Case cases[] = {
      {"plain", [](CQXSceneNode&, CQXSceneNode&) {}, true},
      {"hidden", [](CQXSceneNode&, CQXSceneNode& node) { node.Hide(); }, false},
      {"parent hidden", [](CQXSceneNode& parent, CQXSceneNode&) { parent.Hide(); }, false},
      {"opacity 0.03", [](CQXSceneNode&, CQXSceneNode& node) { node.SetOpacity(0.03f); }, false},
      {"opacity 0.031", [](CQXSceneNode&, CQXSceneNode& node) { node.SetOpacity(0.031f); }, true},
      {"composite 0.5 x 0.06",
       [](CQXSceneNode& parent, CQXSceneNode& node) {
         parent.SetOpacity(0.5f);
         node.SetOpacity(0.06f);
       },
       false},
      {"no mesh", [](CQXSceneNode&, CQXSceneNode& node) { node.SetMesh(nullptr); }, false},
      {"flat scale", [](CQXSceneNode&, CQXSceneNode& node) { node.SetScale(glm::vec3(1.0f, 0.0f, 1.0f)); }, false},
      {"moved away", [](CQXSceneNode&, CQXSceneNode& node) { node.SetPosition(glm::vec3(200.0f, 0.0f, 0.0f)); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = Make("root");
    CQXSceneNode* parent = AddTo(*root, "parent");
    CQXSceneNode* node = Quad(*parent, "node", 10.0f, 10.0f, 100.0f, 50.0f);
    c.change(*parent, *node);
    Walk(*root);
    EXPECT_EQ(node->HitTest(qxtest::ScreenRay(50.0f, 30.0f)), c.hit);
  }
}

TEST_F(ScenePick, PickRangeAlwaysHoldsTheTwoTopLevelsAndTestsDeeperNodesByTheirWorldBox) {
  auto root = Make("root");
  CQXSceneNode* scene = AddTo(*root, "scene");
  CQXSceneNode* group = AddTo(*scene, "group");
  group->SetPosition(glm::vec3(100.0f, 100.0f, 0.0f));
  // The group has no mesh of its own: its box is its children's.
  Quad(*group, "a", 0.0f, 0.0f, 50.0f, 50.0f);
  Quad(*group, "b", 200.0f, 0.0f, 50.0f, 50.0f);
  Walk(*root);

  const CQXRay outside = qxtest::ScreenRay(5.0f, 5.0f);
  EXPECT_TRUE(root->IsInPickRange(outside));
  EXPECT_TRUE(scene->IsInPickRange(outside));
  EXPECT_FALSE(group->IsInPickRange(outside));
  EXPECT_TRUE(group->IsInPickRange(qxtest::ScreenRay(120.0f, 120.0f)));
  // Between the two children, inside their union.
  EXPECT_TRUE(group->IsInPickRange(qxtest::ScreenRay(200.0f, 120.0f)));
  group->SetOpacity(0.02f);
  Walk(*root);
  EXPECT_FALSE(group->IsInPickRange(qxtest::ScreenRay(120.0f, 120.0f)));
}

TEST_F(ScenePick, TheLocalHitPointIsWhereTheRayEntersTheMeshInTheNodesSpace) {
  auto root = Make("root");
  CQXSceneNode* node = Quad(*root, "node", 100.0f, 50.0f, 40.0f, 20.0f);
  node->SetScale(glm::vec3(2.0f, 2.0f, 1.0f));
  CQXSceneNode* bare = AddTo(*root, "bare");
  Walk(*root);

  node->ComputeLocalHitPoint(qxtest::ScreenRay(120.0f, 70.0f));
  EXPECT_EQ(node->GetLocalHitPoint(), glm::vec3(10.0f, 10.0f, 0.0f));
  // Just past the right edge: the crossing with the node's plane, for drags that leave the node.
  node->ComputeLocalHitPoint(qxtest::ScreenRay(190.0f, 70.0f));
  EXPECT_EQ(node->GetLocalHitPoint(), glm::vec3(45.0f, 10.0f, 0.0f));
  bare->ComputeLocalHitPoint(qxtest::ScreenRay(120.0f, 70.0f));
  EXPECT_EQ(bare->GetLocalHitPoint(), glm::vec3(0.0f));
  node->SetScale(glm::vec3(0.0f));
  Walk(*root);
  node->ComputeLocalHitPoint(qxtest::ScreenRay(120.0f, 70.0f));
  EXPECT_EQ(node->GetLocalHitPoint(), glm::vec3(0.0f));
}

// A scene drawn through a perspective camera fitted to 1280 × 720 design pixels: the pointer's
// ray, handed on by the scene root, meets the z = 0 plane on the design pixel under the pointer,
// whatever size the surface has.
TEST_F(ScenePick, ASceneWithACameraHandsItsChildrenTheRayThroughTheDesignPixelUnderThePointer) {
  struct Case {
    CQXViewport surface;
    int32_t x, y;
    glm::vec2 design;
  };
  const Case cases[] = {
      {{0, 0, 1280, 720}, 100, 50, {100.0f, 50.0f}},
      {{0, 0, 1280, 720}, 1000, 700, {1000.0f, 700.0f}},
      {{0, 0, 640, 360}, 100, 50, {200.0f, 100.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.surface.width);
    auto scene = Make("scene");
    auto target = CQXScreenRenderTarget::Create(c.surface);
    scene->SetRenderTarget(std::shared_ptr<CQXRenderTarget>(std::move(target)));
    auto* camera = AddTo<CQXPerspectiveCameraSceneNode>(*scene, "camera");
    camera->SetFieldOfViewForSize(1000.0f, 1280.0f, 720.0f);
    Walk(*scene);
    camera->UpdateMatrices();

    CQXActionEvent event(CQXEvent::ActionDown);
    event.x = c.x;
    event.y = c.y;
    event.pickRay = qxtest::ScreenRay(static_cast<float>(c.x), static_cast<float>(c.y));
    scene->TransformEventRay(&event);
    const CQXRay& ray = event.pickRay;
    ASSERT_GT(ray.direction[2], 0.0f);
    const float t = -ray.origin[2] / ray.direction[2];
    EXPECT_NEAR(ray.origin[0] + t * ray.direction[0], c.design.x, 0.05f);
    EXPECT_NEAR(ray.origin[1] + t * ray.direction[1], c.design.y, 0.05f);
  }
}

TEST_F(ScenePick, ANodeWithoutACameraLeavesTheRayAlone) {
  auto root = Make("root");
  root->SetPosition(glm::vec3(30.0f, 0.0f, 0.0f));
  Walk(*root);
  CQXActionEvent event(CQXEvent::ActionMove);
  event.x = 7;
  event.pickRay = qxtest::ScreenRay(7.0f, 9.0f);
  root->TransformEventRay(&event);
  EXPECT_EQ(event.pickRay.origin[0], 7.0f);
  EXPECT_EQ(event.pickRay.origin[1], 9.0f);
  EXPECT_EQ(event.pickRay.direction[2], 1.0f);
}

}  // namespace
