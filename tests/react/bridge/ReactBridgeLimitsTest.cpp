// What a careless or hostile bundle does to the React host, on a started application (null
// renderer) with the React screen staged and a hand-written bundle on the real bridge: edits that
// would put a view under itself or move the root, and a batch that takes longer than its share of a
// frame. The application goes on with the rest of what the bundle asked.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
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

// Numbers no view or module can take as they are, each case sending every one of them: the
// conversions refuse them or hold them to a range (with a log line), and nothing on the way reaches
// a conversion whose result is undefined (the ASan/UBSan tree stops the test at the first).
const char* const kLimitsNumbers =
    "var numbers = [Infinity, -Infinity, NaN, 1e308, -1e308, 1e38, -1e38, 3e9, -3e9, 9e15, -9e15];\n";
const struct LimitsNumbersCase {
  const char* name;
  const char* body;
  // A line the case logs, when it is sure to.
  const char* logged;
} kLimitsNumbersCases[] = {
    {"view props", R"JS(
      numbers.forEach(function (n, i) {
        ui.createView(100 + i, 'RCTView', 1, {
            position: 'absolute', width: n, height: n, left: n, top: n, margin: n, padding: n, borderWidth: n,
            borderRadius: n, opacity: n, zIndex: n, flex: n, flexGrow: n, flexShrink: n, flexBasis: n,
            aspectRatio: n, minWidth: n, maxHeight: n, backgroundColor: n, borderColor: n,
            transform: [{translateX: n}, {translateY: n}, {scale: n}, {scaleX: n}, {rotate: n + 'deg'},
                        {perspective: n}, {matrix: [n, 0, 0, 0, 0, n, 0, 0, 0, 0, 1, 0, n, n, 0, 1]}]});
        ui.manageChildren(2, null, null, [100 + i], [2], null);
      });
    )JS",
     "its frame is held to 1e+07 units either way."},
    {"text props", R"JS(
      numbers.forEach(function (n, i) {
        ui.createView(200 + i, 'RCTText', 1, {fontSize: n, lineHeight: n, letterSpacing: n, numberOfLines: n,
                                              width: n});
        ui.createView(300 + i, 'RCTRawText', 1, {text: 'text ' + n});
        ui.setChildren(200 + i, [300 + i]);
        ui.manageChildren(2, null, null, [200 + i], [2], null);
      });
    )JS",
     ""},
    {"scroll view", R"JS(
      ui.createView(400, 'RCTScrollView', 1, {width: 300, height: 100, horizontal: true});
      ui.createView(401, 'RCTScrollContentView', 1, {});
      ui.createView(402, 'RCTView', 1, {width: 900, height: 100});
      ui.setChildren(401, [402]);
      ui.setChildren(400, [401]);
      ui.manageChildren(2, null, null, [400], [2], null);
      var scroller = global.nativeModuleProxy.ScrollViewManager;
      numbers.forEach(function (n) { scroller.scrollTo(400, n, n, false); scroller.scrollTo(400, n, 0, true); });
    )JS",
     ""},
    {"timers", R"JS(
      var timing = global.nativeModuleProxy.Timing;
      numbers.forEach(function (n, i) {
        timing.createTimer(500 + i, n, Date.now(), false);
        timing.createTimer(600 + i, 16, n, false);
        timing.createTimer(700 + i, n, n, true);
      });
    )JS",
     ""},
    {"native animation", R"JS(
      var animated = global.nativeModuleProxy.NativeAnimatedModule;
      numbers.forEach(function (n, i) {
        animated.createAnimatedNode(800 + i, {type: 'value', value: n, offset: n});
        animated.startAnimatingNode(900 + i, 800 + i, {type: 'frames', frames: [0, n, 1], toValue: n, iterations: n},
                                    5000 + i);
        animated.setAnimatedNodeValue(800 + i, n);
        animated.setAnimatedNodeOffset(800 + i, n);
        animated.addAnimatedEventToView(4, 'onScroll', {animatedValueTag: n, nativeEventPath: ['contentOffset', 'y']});
      });
    )JS",
     "Iterations inf are taken as 2147483647."},
    {"layout animation", R"JS(
      numbers.forEach(function (n, i) {
        ui.configureNextLayoutAnimation({duration: n, create: {type: 'linear', property: 'opacity', duration: n,
                                                               delay: n},
                                         update: {type: 'spring', springDamping: n, duration: n}});
        ui.updateView(3, 'RCTView', {width: 100 + i});
      });
      ui.configureNextLayoutAnimation({duration: 0});
    )JS",
     ""},
    {"callbacks and commands", R"JS(
      numbers.forEach(function (n) {
        ui.measure(4, n);
        ui.dispatchViewManagerCommand(4, n, [n]);
      });
    )JS",
     ""},
};

class ReactBridgeLimitsTest : public ReactScreenHostTest {
 protected:
  using Tags = std::vector<uint64_t>;

  void SetUp() override {
    ReactScreenHostTest::SetUp();
    StageScreen(ReactMountBundle(WithSteps(
        {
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
        },
        NumbersSteps())));
    controller->GetBridge()->AddModule<LimitsSlowModule>();
    controller->Start();
    ASSERT_TRUE(PumpUntil([&] { return Width(4) == 100.0f && Counterpart(5) != nullptr; }));
  }

  // The steps with the numbers cases, each under its name, and "marker", which gives view 4 the
  // widths 101, 102 ... one a run.
  static std::map<std::string, std::string> NumbersSteps() {
    std::map<std::string, std::string> steps;
    for (const LimitsNumbersCase& c : kLimitsNumbersCases) steps[c.name] = std::string(kLimitsNumbers) + c.body;
    steps["marker"] =
        "global.markerWidth = (global.markerWidth || 100) + 1;\n" "ui.updateView(4, 'RCTView', {width: global.markerWidth});";
    return steps;
  }
  static std::map<std::string, std::string> WithSteps(std::map<std::string, std::string> steps,
                                                      const std::map<std::string, std::string>& more) {
    steps.insert(more.begin(), more.end());
    return steps;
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

TEST_F(ReactBridgeLimitsTest, NumbersNoViewCanTakeAreRefusedOrHeldToARangeAndTheApplicationGoesOn) {
  float marker = 100.0f;
  for (const LimitsNumbersCase& c : kLimitsNumbersCases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    RunStep(c.name);
    // The batch after it is applied, laid out and drawn, and a second of frames goes on through the
    // animations and timers the case started.
    RunStep("marker");
    ++marker;
    ASSERT_TRUE(PumpUntil([&] { return Width(4) == marker; }));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    ASSERT_TRUE(PumpUntil([&] { return std::chrono::steady_clock::now() > until; }));
    if (*c.logged != '\0') EXPECT_TRUE(log.Contains(c.logged)) << c.logged;
  }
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
