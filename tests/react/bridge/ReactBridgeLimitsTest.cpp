// What a careless or hostile bundle does to the React host, on a started application (null
// renderer) with the React screen staged and a hand-written bundle on the real bridge: edits that
// would put a view under itself or move the root, and a batch that takes longer than its share of a
// frame. The application goes on with the rest of what the bundle asked.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ReactHostTestSupport.h"
#include "bridge/ReactBridge.h"
#include "bridge/ReactNativeViewController.h"
#include "component/ReactComponent.h"
#include "modules/core/NativeModule.h"
#include "scene/node/QxSceneNode.h"
#include "shadow/ShadowRootView.h"
#include "shadow/ShadowTree.h"
#include "signal/signal/QxSignalHandler.h"
#include "support/QxLogCapture.h"

namespace qxtest {
namespace {

// A module whose one method holds the main thread, as a heavy member would.
class LimitsSlowModule : public qx::react::NativeModule<LimitsSlowModule>, public CQXSignalHandler {
 public:
  static const std::string& GetStaticName() {
    static const std::string NAME = "LimitsSlow";
    return NAME;
  }
  virtual void hold(double milliseconds) {
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(milliseconds));
  }
};

QX_REACT_METHOD(LimitsSlowModule, hold);

// The root's column: 2 (a 1920 × 200 row) holds 3 and 4 (100 × 100 each); 3 holds 5.
const char* const kLimitsMountStep = R"JS(
      ui.createView(2, 'RCTView', 1, {width: 1920, height: 200, flexDirection: 'row'});
      ui.createView(3, 'RCTView', 1, {width: 100, height: 100});
      ui.createView(4, 'RCTView', 1, {width: 100, height: 100});
      ui.createView(5, 'RCTView', 1, {width: 50, height: 50});
      ui.setChildren(3, [5]);
      ui.setChildren(2, [3, 4]);
      ui.setChildren(1, [2]);
)JS";

class ReactBridgeLimitsTest : public ReactScreenHostTest {
 protected:
  using Tags = std::vector<uint64_t>;

  void SetUp() override {
    ReactScreenHostTest::SetUp();
    StageScreen(ReactMountBundle({
        {"mount", kLimitsMountStep},
        // Under its own grandchild, under its child, under itself; the root under a view; then a
        // call that may run.
        {"loops", R"JS(
          ui.setChildren(5, [2]);
          ui.manageChildren(3, null, null, [2], [0], null);
          ui.manageChildren(2, null, null, [2], [0], null);
          ui.setChildren(5, [1]);
          ui.manageChildren(4, null, null, [1], [0], null);
          ui.updateView(4, 'RCTView', {width: 300});
        )JS"},
        // A width, a member that holds the main thread for two shares of a frame, another width.
        {"slow",
         "ui.updateView(4, 'RCTView', {width: 150});\n" "global.nativeModuleProxy.LimitsSlow.hold(" +
             std::to_string(2 * qx::react::ReactBridge::kBatchSliceUs / 1000) +
             ");\n" "ui.updateView(4, 'RCTView', {width: 250});"},
    }));
    controller->GetBridge()->AddModule<LimitsSlowModule>();
    controller->Start();
    ASSERT_TRUE(PumpUntil([&] { return Width(4) == 100.0f && Counterpart(5) != nullptr; }));
  }

  void RunStep(const char* name) {
    controller->GetBridge()->CallJSFunction("MountTest", "run", qx::dyn::Value::makeArray(name));
  }
  float Width(uint64_t tag) const {
    CQXSceneNode* node = Counterpart(tag);
    return node != nullptr ? node->GetSize().x : -1.0f;
  }
  Tags ChildTags(uint64_t tag) const { return Node(tag)->GetChildrenTags(); }
  // The ERROR lines of the shadow tree.
  std::vector<std::string> TreeErrors() const {
    std::vector<std::string> errors;
    for (const CapturedLine& line : log.Lines()) {
      if (line.tag == "ShadowTree" && line.severity == CQXLogSeverity::Error) errors.push_back(line.message);
    }
    return errors;
  }
};

TEST_F(ReactBridgeLimitsTest, EditsThatWouldLoopTheTreeOrMoveTheRootAreRefusedAndTheRestRuns) {
  RunStep("loops");
  ASSERT_TRUE(PumpUntil([&] { return Width(4) == 300.0f; }));
  EXPECT_EQ(TreeErrors(), (std::vector<std::string>{
                              "Assertion failed: SetChildren: child tag 2 is parent tag 5 or one of its ancestors!",
                              "Assertion failed: AddChildren: child tag 2 is parent tag 3 or one of its ancestors!",
                              "Assertion failed: AddChildren: child tag 2 is parent tag 2 or one of its ancestors!",
                              "Assertion failed: SetChildren: the root view 1 cannot be a child!",
                              "Assertion failed: AddChildren: the root view 1 cannot be a child!",
                          }));
  // The tree, and the views on screen, are as they were.
  EXPECT_EQ(ChildTags(1), Tags{2});
  EXPECT_EQ(ChildTags(2), (Tags{3, 4}));
  EXPECT_EQ(ChildTags(3), Tags{5});
  EXPECT_TRUE(ChildTags(5).empty());
  EXPECT_EQ(Node(1)->GetParent(), nullptr);
  EXPECT_EQ(Counterpart(2)->GetParent(), Counterpart(1));
  EXPECT_EQ(Counterpart(5)->GetParent(), Counterpart(3));
  EXPECT_EQ(Counterpart(3)->GetParent(), Counterpart(2));
  EXPECT_EQ(Counterpart(4)->GetPosition().x, 100.0f);
}

// The calls of the batch run in order over more than one pass of the main loop, the view takes the
// batch's last width at once, and never the width of a call half-way through it.
TEST_F(ReactBridgeLimitsTest, ABatchLongerThanItsShareOfAFrameRunsOverSeveralPassesAndIsLaidOutAfterItsEnd) {
  RunStep("slow");
  std::vector<std::string> passes;
  ASSERT_TRUE(PumpUntil([&] {
    const qx::dyn::Value& props = Node(4)->GetProps();
    passes.push_back("props " + std::to_string(props["width"].asInt()) + ", view " +
                     std::to_string(static_cast<int>(Width(4))));
    return Width(4) == 250.0f;
  }));
  // Passes before the batch arrived show the old width; one ran the first call and the slow one;
  // a later one the last call, and the layout.
  while (!passes.empty() && passes.front() == "props 100, view 100") passes.erase(passes.begin());
  EXPECT_EQ(passes, (std::vector<std::string>{"props 150, view 100", "props 250, view 250"}));
}

}  // namespace
}  // namespace qxtest
