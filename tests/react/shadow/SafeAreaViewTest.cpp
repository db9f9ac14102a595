// The safe-area view: on a device whose model contains "iPhone10" it moves its content out of the
// screen's fixed insets (portrait, landscape and square screens; a parent that stays clear of
// them); on any other device it lays out as a plain view. A test device-information bridge gives
// the model; the screen record gives the shape.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ShadowViewTestSupport.h"
#include "appcontext/QxAppContext.h"
#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "appcontext/QxDeviceBridges.h"
#include "appcontext/QxPlatformBridgeLocator.h"
#include "component/YogaNode.h"
#include "gpu/QxScreen.h"
#include "shadow/ShadowSafeAreaView.h"

namespace {

using qx::react::ShadowSafeAreaView;
using MadeSafeAreaView = qxtest::MadeShadowViewOf<ShadowSafeAreaView>;

class SafeAreaTestDevice : public CQXDeviceInformationBridge {
 public:
  explicit SafeAreaTestDevice(std::string model) : m_model(std::move(model)) {}
  CQXString GetDeviceModelID() override { return CQXString(m_model); }

 private:
  std::string m_model;
};

class SafeAreaView : public qxtest::ShadowViewFixture {
 protected:
  void TearDown() override {
    // The shadow root's counterpart belongs to its node, not to the scene.
    for (CQXSceneNode* root : m_stagedRoots) (void)root->GetParent()->RemoveChild(root).release();
    m_safeAreas.clear();
    qxtest::ShadowViewFixture::TearDown();
    // The test device leaves with the teardown's queue.
    CQXAppLifecycleDeleteQueue::Destroy();
  }

  // The device and screen the next safe-area node is made on.
  void UseDevice(const std::string& model, int32_t width, int32_t height) {
    CQXAppLifecycleDeleteQueue::Destroy();
    ASSERT_TRUE(CQXPlatformBridgeLocator::SetDeviceInformationBridge(std::make_unique<SafeAreaTestDevice>(model)));
    CQXAppContext::GetInstance()->SetScreen(std::make_unique<CQXScreen>(width, height, 120, 120));
  }
  MadeSafeAreaView* SafeArea(uint64_t tag) {
    auto node = std::make_unique<MadeSafeAreaView>(Maker());
    EXPECT_TRUE(node->Init(&bridge, tag, CQXString("RCTSafeAreaView")));
    return m_safeAreas.emplace_back(std::move(node)).get();
  }
  // Puts the root's counterpart on the stage inside a holder at (0, top).
  void Stage(qx::react::ShadowView* root, float top) {
    CQXSceneView* holder = Box("holder", 0.0f, top, 1.0f, 1.0f, false);
    m_stagedRoots.push_back(holder->AddChild(std::unique_ptr<CQXSceneNode>(root->GetCounterpart())));
  }

 private:
  std::vector<std::unique_ptr<MadeSafeAreaView>> m_safeAreas;
  std::vector<CQXSceneNode*> m_stagedRoots;
};

TEST_F(SafeAreaView, TheDeviceInformationSlotTakesOnlyTheFirstBridge) {
  CQXAppLifecycleDeleteQueue::Destroy();
  auto first = std::make_unique<SafeAreaTestDevice>("first");
  CQXDeviceInformationBridge* stored = first.get();
  EXPECT_TRUE(CQXPlatformBridgeLocator::SetDeviceInformationBridge(std::move(first)));
  EXPECT_FALSE(CQXPlatformBridgeLocator::SetDeviceInformationBridge(std::make_unique<SafeAreaTestDevice>("second")));
  EXPECT_EQ(CQXPlatformBridgeLocator::PeekDeviceInformationBridge(), stored);
  EXPECT_EQ(CQXPlatformBridgeLocator::GetDeviceInformationBridge(), stored);
  // The teardown's queue deletes it and empties the slot.
  CQXAppLifecycleDeleteQueue::Destroy();
  EXPECT_EQ(CQXPlatformBridgeLocator::PeekDeviceInformationBridge(), nullptr);
}

TEST_F(SafeAreaView, ContentMovesOutOfTheInsetsItsParentReachesInto) {
  struct Case {
    const char* name;
    const char* model;
    int32_t screenWidth;
    int32_t screenHeight;
    // The parent's place on the screen.
    float parentTop;
    float parentWidth;
    float parentHeight;
    // The safe-area view's frame in its parent once its margins are laid out: x, y, width, height.
    glm::vec4 frame;
  };
  const std::vector<Case> cases = {
      {"portrait", "iPhone10,3", 400, 800, 0.0f, 400.0f, 800.0f, {0.0f, 44.0f, 400.0f, 722.0f}},
      {"landscape", "iPhone10,6", 800, 400, 0.0f, 800.0f, 400.0f, {48.0f, 0.0f, 704.0f, 372.0f}},
      {"square uses the landscape set", "iPhone10,1", 600, 600, 0.0f, 600.0f, 600.0f, {48.0f, 0.0f, 504.0f, 572.0f}},
      {"portrait parent clear of the insets",
       "iPhone10,3",
       400,
       800,
       50.0f,
       400.0f,
       650.0f,
       {0.0f, 0.0f, 400.0f, 650.0f}},
      {"another device", "iPhone9,1", 400, 800, 0.0f, 400.0f, 800.0f, {0.0f, 0.0f, 400.0f, 800.0f}},
  };
  uint64_t tag = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseDevice(c.model, c.screenWidth, c.screenHeight);
    qxtest::MadeShadowView* root = Keep(tag++);
    MadeSafeAreaView* safeArea = SafeArea(tag++);
    root->AddChild(safeArea);
    Stage(root, c.parentTop);
    // The staged scene's camera takes its matrices on the first update.
    Frame();
    safeArea->UpdateProps(qx::dyn::parseJson(R"({"flex": 1})"));

    // The first pass finds the intrusion, the second places the view inside the margins, and
    // later passes keep them.
    for (int pass = 0; pass < 3; ++pass) {
      root->GetYogaNode()->CalculateLayout(glm::vec2(c.parentWidth, c.parentHeight));
    }
    const glm::ivec4 rect = safeArea->GetYogaNode()->GetLayoutRect();
    EXPECT_EQ(glm::vec4(rect), c.frame);
    // JavaScript never sees the margins.
    EXPECT_EQ(qx::dyn::toJson(safeArea->GetProps()), R"({"flex":1})");
  }
}

TEST_F(SafeAreaView, TheInsetsAreDecidedOnceFromTheModelAndTheScreenShape) {
  UseDevice("iPhone10,3", 400, 800);
  MadeSafeAreaView* portrait = SafeArea(1);
  ASSERT_TRUE(portrait->GetInsets().has_value());
  EXPECT_EQ(portrait->GetInsets()->top, 44.0f);
  EXPECT_EQ(portrait->GetInsets()->bottom, 34.0f);
  // Turning the screen later does not change a node that exists.
  CQXAppContext::GetInstance()->SetScreen(std::make_unique<CQXScreen>(800, 400, 120, 120));
  EXPECT_EQ(portrait->GetInsets()->left, 0.0f);
  MadeSafeAreaView* landscape = SafeArea(2);
  EXPECT_EQ(landscape->GetInsets()->left, 48.0f);
  EXPECT_EQ(landscape->GetName(), "RCTSafeAreaView");

  UseDevice("AFTMM", 400, 800);
  EXPECT_FALSE(SafeArea(3)->GetInsets().has_value());
}

}  // namespace
