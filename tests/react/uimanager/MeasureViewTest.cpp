// The UI manager on a running bridge: a hand-written bundle mounts views on the React screen of a
// started application (null renderer), measures one of them, moves the focus by tag and configures
// a layout animation that glides a view on the engine clock.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../bridge/ReactHostTestSupport.h"
#include "bridge/JsBundleLoaderInlineString.h"
#include "bridge/ReactBridge.h"
#include "bridge/ReactNativeView.h"
#include "bridge/ReactNativeViewController.h"
#include "bridge/ScreenViewController.h"
#include "component/ReactComponent.h"
#include "scene/manager/QxFocusEngine.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"
#include "shadow/ShadowTree.h"
#include "signal/time/QxTime.h"
#include "support/QxLogCapture.h"
#include "uimanager/UIManagerModule.h"

namespace qxtest {
namespace {

// 2 at (100, 50) on the root, 600 × 300; inside it 3 at (30, 40) and 4 at (300, 40), both
// 200 × 100 and focusable.
const char* const kMeasureViewMount = R"JS(
      function view(tag, props) { ui.createView(tag, 'RCTView', 1, props); }
      view(2, {position: 'absolute', left: 100, top: 50, width: 600, height: 300});
      view(3, {position: 'absolute', left: 30, top: 40, width: 200, height: 100, focusable: true});
      view(4, {position: 'absolute', left: 300, top: 40, width: 200, height: 100, focusable: true});
      ui.setChildren(2, [3, 4]);
      ui.setChildren(1, [2]);
)JS";

class MeasureViewTest : public ReactScreenHostTest {
 protected:
  void SetUp() override {
    ReactScreenHostTest::SetUp();
    StageScreen(ReactMountBundle({
        {"mount", kMeasureViewMount},
        {"focus3", "ui.focus(3);"},
        {"focus4", "ui.focus(4);"},
        {"blur3", "ui.blur(3);"},
        {"blur4", "ui.blur(4);"},
        // The two numbers stand where JavaScript's callbacks would.
        {"glide",
         "ui.configureNextLayoutAnimation({duration: 400, update: {type: 'linear'}}, 1, 2);" "ui.updateView(3, 'RCTView', {left: 330});"},
    }));
    controller->Start();
    ASSERT_TRUE(PumpUntil([this] { return HasSize(3, 200.0f, 100.0f) && HasSize(4, 200.0f, 100.0f); }));
  }

  bool HasSize(uint64_t tag, float width, float height) const {
    CQXSceneNode* node = Counterpart(tag);
    return node != nullptr && node->GetSize().x == width && node->GetSize().y == height;
  }
  qx::react::UIManagerModule* UIManager() const {
    for (qx::react::NativeModuleBase* module : *controller->GetBridge()->GetNativeModules()) {
      if (auto* uiManager = dynamic_cast<qx::react::UIManagerModule*>(module)) return uiManager;
    }
    return nullptr;
  }
  void RunStep(const char* name) {
    controller->GetBridge()->CallJSFunction("MountTest", "run", qx::dyn::Value::makeArray(name));
  }
  CQXSceneNode* Focused() const { return app->GetSceneManager()->GetFocusEngine()->GetFocusedView(); }
};

TEST_F(MeasureViewTest, MeasureAnswersTheOwnBoxTheSizeAndTheOriginOnTheRootView) {
  qx::react::UIManagerModule* uiManager = UIManager();
  ASSERT_NE(uiManager, nullptr);
  std::vector<std::vector<qx::dyn::Value>> answers;
  const auto record = [&answers](std::vector<qx::dyn::Value> values) { answers.push_back(std::move(values)); };
  uiManager->measure(record, 3);
  ASSERT_EQ(answers.size(), 1u);
  const std::vector<double> expected = {0, 0, 200, 100, 130, 90};
  ASSERT_EQ(answers[0].size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_TRUE(answers[0][i].isDouble()) << i;
    // The origin goes to the screen and back through the perspective camera, in floats.
    EXPECT_NEAR(answers[0][i].asDouble(), expected[i], 0.5) << i;
  }

  // A tag without a view gets no answer.
  uiManager->measure(record, 99);
  EXPECT_EQ(answers.size(), 1u);
  EXPECT_EQ(log.Count("Assertion failed: measure: tag 99 has no view to measure"), 1u);
}

TEST_F(MeasureViewTest, FocusAndBlurByTagFromJavaScript) {
  RunStep("focus3");
  ASSERT_TRUE(PumpUntil([this] { return Focused() == Counterpart(3); }));
  // Blurring a view that does not hold the focus changes nothing.
  RunStep("blur4");
  int passes = 0;
  ASSERT_TRUE(PumpUntil([&passes] { return ++passes > 10; }));
  EXPECT_EQ(Focused(), Counterpart(3));
  RunStep("focus4");
  ASSERT_TRUE(PumpUntil([this] { return Focused() == Counterpart(4); }));
  RunStep("blur3");
  RunStep("blur4");
  ASSERT_TRUE(PumpUntil([this] { return Focused() == nullptr; }));
}

TEST_F(MeasureViewTest, AConfiguredLayoutAnimationGlidesTheViewOnTheEngineClock) {
  QxGetFrameworkTime().SetFixedTimeStep(100000);
  CQXSceneNode* node = Counterpart(3);
  ASSERT_EQ(node->GetPosition().x, 30.0f);
  RunStep("glide");
  ASSERT_TRUE(PumpUntil([node] { return node->GetPosition().x != 30.0f; }));
  // Under way after one step of the four.
  EXPECT_GT(node->GetPosition().x, 30.0f);
  EXPECT_LT(node->GetPosition().x, 330.0f);
  int passes = 0;
  ASSERT_TRUE(PumpUntil([node, &passes] { return ++passes > 10 || node->GetPosition().x == 330.0f; }));
  EXPECT_EQ(node->GetPosition().x, 330.0f);
  EXPECT_LE(passes, 5);
  EXPECT_EQ(log.Count("configureNextLayoutAnimation"), 1u);
}

}  // namespace
}  // namespace qxtest
