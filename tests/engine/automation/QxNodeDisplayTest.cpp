// The node display tests against staged scenes on a 1280 × 720 surface: displayed, displayed whole,
// reached by a press at a point, and points of a box.

#include <gtest/gtest.h>

#include "QxNodeDisplayTestSupport.h"
#include "automation/QxNodeDisplay.h"

namespace {

using NodeDisplay = qxtest::StagedSceneFixture;

TEST_F(NodeDisplay, ANodeIsDisplayedWhenVisibleOpaqueStagedAndPartlyOnScreen) {
  CQXSceneNode* scene = AddScene("main");
  CQXSceneNode* parent = AddNode(*scene, "parent", glm::vec2(0.0f), glm::vec2(1280.0f, 720.0f));
  CQXSceneNode* node = AddNode(*parent, "node", glm::vec2(0.0f), glm::vec2(100.0f, 100.0f));
  CQXSceneNode* unstagedScene = AddScene("unstaged", false);
  CQXSceneNode* unstaged = AddNode(*unstagedScene, "unstaged", glm::vec2(0.0f), glm::vec2(100.0f, 100.0f));
  struct Case {
    const char* name;
    glm::vec2 position;
    float ownOpacity;
    float parentOpacity;
    bool parentVisible;
    bool displayed;
    bool fully;
  };
  // The node is 100 pixels wide on a 1280 pixel surface. At x = 1180 it ends exactly on the edge
  // and is whole; at 1280 it shares just the edge, which does not count as on screen. Opacity is
  // multiplied down the tree: 0.5 × 0.05 = 0.025 is too faint, 0.5 × 0.1 = 0.05 is enough.
  const Case cases[] = {
      {"inside", {1180.0f, 0.0f}, 1.0f, 1.0f, true, true, true},
      {"half past the right edge", {1230.0f, 0.0f}, 1.0f, 1.0f, true, true, false},
      {"touching the right edge", {1280.0f, 0.0f}, 1.0f, 1.0f, true, false, false},
      {"above the top edge", {10.0f, -100.0f}, 1.0f, 1.0f, true, false, false},
      {"half above the top edge", {10.0f, -50.0f}, 1.0f, 1.0f, true, true, false},
      {"composite opacity 0.025", {10.0f, 10.0f}, 0.5f, 0.05f, true, false, false},
      {"composite opacity 0.05", {10.0f, 10.0f}, 0.5f, 0.1f, true, true, true},
      {"hidden parent", {10.0f, 10.0f}, 1.0f, 1.0f, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every varied property is set in each round, so no case inherits anything from the one
    // before.
    node->SetPosition(glm::vec3(c.position, 0.0f));
    node->SetOpacity(c.ownOpacity);
    parent->SetOpacity(c.parentOpacity);
    parent->SetVisibility(c.parentVisible);
    Settle();
    EXPECT_EQ(QxIsNodeDisplayed(node), c.displayed);
    EXPECT_EQ(QxIsNodeFullyDisplayed(node), c.fully);
  }
  Settle();
  // The unstaged node passes the screen test, which leaves staging as the reason why it is not
  // displayed.
  EXPECT_TRUE(QxIsNodeOnScreen(unstaged));
  EXPECT_FALSE(QxIsNodeDisplayed(unstaged));
}

TEST_F(NodeDisplay, TheScreenBoxIsTheNodeSizeInSurfacePixels) {
  CQXSceneNode* scene = AddScene("main");
  CQXSceneNode* node = AddNode(*scene, "node", glm::vec2(200.0f, 100.0f), glm::vec2(300.0f, 50.0f));
  Settle();
  // The camera shows the z = 0 plane pixel for pixel, so position and size can be compared
  // directly, with a small tolerance for the projection.
  const CQXAABB box = QxGetNodeScreenBox(node);
  EXPECT_NEAR(box.GetMin().x, 200.0f, 0.01f);
  EXPECT_NEAR(box.GetMin().y, 100.0f, 0.01f);
  EXPECT_NEAR(box.GetWidth(), 300.0f, 0.01f);
  EXPECT_NEAR(box.GetHeight(), 50.0f, 0.01f);
  EXPECT_EQ(QxGetScreenBox(), CQXAABB(glm::vec3(0.0f), glm::vec3(1280.0f, 720.0f, 1.0f)));
}

TEST_F(NodeDisplay, ASceneRootIsMeasuredThroughItsOwnCamera) {
  CQXSceneNode* scene = AddScene("main");
  Settle();
  // The root is the node that holds the camera, so this box needs the scene's own camera and must
  // come out as the full surface.
  const CQXAABB box = QxGetNodeScreenBox(scene);
  EXPECT_NEAR(box.GetMin().x, 0.0f, 0.01f);
  EXPECT_NEAR(box.GetMin().y, 0.0f, 0.01f);
  EXPECT_NEAR(box.GetMax().x, 1280.0f, 0.01f);
  EXPECT_NEAR(box.GetMax().y, 720.0f, 0.01f);
  EXPECT_TRUE(QxIsNodeFullyDisplayed(scene));
}

TEST_F(NodeDisplay, WholePixelsDecideWhetherANodeIsFullyDisplayed) {
  CQXSceneNode* scene = AddScene("main");
  // 99.6 wide, of which 99.2 lie on screen: both are 99 whole pixels.
  CQXSceneNode* node = AddNode(*scene, "node", glm::vec2(1280.0f - 99.2f, 0.0f), glm::vec2(99.6f, 50.0f));
  Settle();
  // The node runs from 1180.8 to 1280.4. It passes the edge by 0.4 of a pixel, but dropping the
  // fractions hides that.
  EXPECT_TRUE(QxIsNodeFullyDisplayed(node));
  // 100.4 wide with 99.6 on screen: 100 against 99.
  node->SetSize(glm::vec3(100.4f, 50.0f, 0.0f));
  node->SetPosition(glm::vec3(1280.0f - 99.6f, 0.0f, 0.0f));
  Settle();
  EXPECT_FALSE(QxIsNodeFullyDisplayed(node));
  EXPECT_TRUE(QxIsNodeDisplayed(node));
}

TEST_F(NodeDisplay, APressReachesTheNodeOrItsDescendantsUnlessAnotherNodeHoldsThePointer) {
  CQXSceneNode* scene = AddScene("main");
  CQXSceneNode* parent = AddNode(*scene, "parent", glm::vec2(0.0f), glm::vec2(400.0f, 400.0f));
  // Its left edge at 99.7: only a point rounded half away from zero reaches it from 99.5.
  CQXSceneNode* node = AddNode(*parent, "node", glm::vec2(99.7f, 0.0f), glm::vec2(100.0f, 100.0f));
  // Lies at 149.7 to 199.7 across, so the press at (175, 75) lands on the child and still counts
  // for the node above it.
  CQXSceneNode* child = AddNode(*node, "child", glm::vec2(50.0f, 50.0f), glm::vec2(50.0f, 50.0f));
  CQXSceneNode* other = AddNode(*scene, "other", glm::vec2(600.0f, 0.0f), glm::vec2(100.0f, 100.0f));
  Settle();
  struct Case {
    const char* name;
    glm::vec2 point;
    bool hit;
  };
  // 99.5 rounds to 100, past the node's left edge at 99.7, while 99.4 rounds to 99 and falls on
  // the parent. A hit on the parent is no hit on the node: reaching works downwards, not upwards.
  const Case cases[] = {
      {"rounded up onto the node", {99.5f, 10.4f}, true},
      {"rounded down onto the parent", {99.4f, 10.0f}, false},
      {"on the child", {175.0f, 75.0f}, true},
      {"on the node", {120.0f, 90.4f}, true},
      {"on the parent only", {300.0f, 300.0f}, false},
      {"on nothing", {900.0f, 600.0f}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QxIsNodeHitAtPoint(node, c.point), c.hit);
  }
  EXPECT_TRUE(QxIsNodeHitAtPoint(child, glm::vec2(175.0f, 75.0f)));

  // While another node holds pointer 0 the node is not reached, neither at its own place nor over
  // the holder.
  m_manager->SetEventTarget(CQXSceneManager::Captured, 0, other);
  EXPECT_FALSE(QxIsNodeHitAtPoint(node, glm::vec2(150.0f, 50.0f)));
  EXPECT_FALSE(QxIsNodeHitAtPoint(node, glm::vec2(650.0f, 50.0f)));
  // Holding the pointer does not widen the node: a point outside it is still a miss.
  m_manager->SetEventTarget(CQXSceneManager::Captured, 0, node);
  EXPECT_TRUE(QxIsNodeHitAtPoint(node, glm::vec2(150.0f, 50.0f)));
  EXPECT_FALSE(QxIsNodeHitAtPoint(node, glm::vec2(650.0f, 50.0f)));
  // Releases the pointer so that no captured target outlives the test.
  m_manager->SetEventTarget(CQXSceneManager::Captured, 0, nullptr);
}

TEST(NodeDisplayBoxPoint, APointIsTakenAtFractionsOfTheBoxAtItsMinimumDepth) {
  const CQXAABB box(glm::vec3(10.0f, 20.0f, 0.0f), glm::vec3(110.0f, 70.0f, 5.0f));
  // 10 + 0.5 × 100 = 60 and 20 + 0.5 × 50 = 45. The depth is the box's minimum, 0, not its middle,
  // 2.5.
  EXPECT_EQ(QxGetBoxPoint(box, glm::vec2(0.5f, 0.5f)), glm::vec3(60.0f, 45.0f, 0.0f));
  EXPECT_EQ(QxGetBoxPoint(box, glm::vec2(0.1f, 0.9f)), glm::vec3(20.0f, 65.0f, 0.0f));
}

}  // namespace
