// A scroll view built by a hand-written application bundle on the real bridge: "RCTScrollView"
// (tag 2) filling the React root (1920 × 1080), its "RCTScrollContentView" (3) and 200 "RCTView" items of 100
// px height (4 to 203). The bundle maps each "top" event to the "on" handler of the view's props,
// as React does, and its handlers report to the native probe module "ScrollProbe".

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../bridge/ReactHostTestSupport.h"
#include "QxBatchedBridgeScript.h"
#include "app/QxFramework.h"
#include "bridge/JsBundleLoaderInlineString.h"
#include "bridge/ReactBridge.h"
#include "bridge/ReactNativeViewController.h"
#include "bridge/ScreenViewController.h"
#include "component/ReactComponent.h"
#include "dynamic/QxDynJson.h"
#include "modules/core/NativeModule.h"
#include "shadow/ShadowScrollView.h"
#include "shadow/ShadowTree.h"
#include "signal/signal/QxSignalHandler.h"
#include "signal/time/QxTime.h"
#include "support/QxLogCapture.h"
#include "view/list/QxListView.h"
#include "viewmodules/ScrollViewManagerModule.h"

namespace {

// What the bundle's handlers reported, as JSON texts, in arrival order.
std::vector<std::string>& ScrollBridgeReports() {
  static std::vector<std::string> reports;
  return reports;
}

class ScrollBridgeProbe : public qx::react::NativeModule<ScrollBridgeProbe>, public CQXSignalHandler {
 public:
  static const std::string& GetStaticName() {
    static const std::string NAME = "ScrollProbe";
    return NAME;
  }
  virtual void record(const qx::dyn::Value& arguments) {
    ScrollBridgeReports().push_back(qx::dyn::toJson(arguments.size() == 1 ? arguments[0] : arguments));
  }
};

QX_REACT_METHOD(ScrollBridgeProbe, record);

const char* const kScrollBridgeBundleBody = R"JS(
  function probe() { return global.nativeModuleProxy.ScrollProbe; }
  var handlers = {
    2: {
      onScroll: function (e) {
        probe().record(['onScroll', e.contentOffset.x, e.contentOffset.y, e.contentSize.width, e.contentSize.height,
                        e.layoutMeasurement.width, e.layoutMeasurement.height]);
      },
    },
    3: { onLayout: function (e) { probe().record(['contentLayout', e.layout.width, e.layout.height]); } },
  };
  callable.RCTEventEmitter = {
    receiveEvent: function (tag, name, payload) {
      var prop = name.indexOf('top') === 0 ? 'on' + name.slice(3) : name;
      var view = handlers[tag];
      if (view && view[prop]) view[prop](payload);
    },
    receiveTouches: function () {},
  };
  // The scroll commands JavaScript gives the scroll view manager, its numbers as JavaScript has them.
  callable.ScrollCommands = {
    scrollTo: function (tag, x, y, animated) {
      global.nativeModuleProxy.ScrollViewManager.scrollTo(tag, x, y, animated);
    },
    scrollToEnd: function (tag, animated) {
      global.nativeModuleProxy.ScrollViewManager.scrollToEnd(tag, animated);
    },
  };
  callable.AppRegistry = {
    runApplication: function () {
      var ui = global.nativeModuleProxy.UIManager;
      ui.createView(2, 'RCTScrollView', 1, {flex: 1, scrollEventThrottle: 0});
      ui.createView(3, 'RCTScrollContentView', 1, {onLayout: true});
      var items = [];
      for (var tag = 4; tag < 204; ++tag) {
        ui.createView(tag, 'RCTView', 1, {height: 100, backgroundColor: tag % 2 ? 0xff336699 : 0xff993366});
        items.push(tag);
      }
      ui.setChildren(3, items);
      ui.setChildren(2, [3]);
      ui.setChildren(1, [2]);
    },
  };
)JS";

class ScrollViewBridgeTest : public qxtest::ReactScreenHostTest {
 protected:
  void SetUp() override {
    qxtest::ReactScreenHostTest::SetUp();
    ScrollBridgeReports().clear();
    StageScreen(kScrollBridgeBundleBody);
    controller->GetBridge()->AddModule<ScrollBridgeProbe>();
  }
  std::vector<std::string> FailureReports() const override { return ScrollBridgeReports(); }

  size_t Count(const std::string& json) const {
    size_t count = 0;
    for (const std::string& line : ScrollBridgeReports()) count += line == json ? 1 : 0;
    return count;
  }
  std::vector<std::string> Scrolls() const {
    std::vector<std::string> scrolls;
    for (const std::string& line : ScrollBridgeReports()) {
      if (line.rfind(R"(["onScroll")", 0) == 0) scrolls.push_back(line);
    }
    return scrolls;
  }
  // The content offset along y of the last "onScroll" JavaScript heard; -1 before any.
  double LastScrollY() const {
    const std::vector<std::string> scrolls = Scrolls();
    return scrolls.empty() ? -1.0 : qx::dyn::parseJson(scrolls.back())[2].asDouble();
  }
  // The scroll view as the scroll view manager reaches it: through its run-time type pair.
  qx::react::ScrollViewManagerModule::IScrollView* ScrollTarget() const {
    return qx::react::ComponentCast<qx::react::ScrollViewManagerModule::IScrollView>(Node(2));
  }
};

TEST_F(ScrollViewBridgeTest, TwoHundredItemsFromTheBundleStreamAndScrollingReachesItsOnScroll) {
  controller->Start();
  ASSERT_TRUE(PumpUntil([&] { return Count(R"(["contentLayout",1920,20000])") == 1; }));
  auto* scrollView = dynamic_cast<qx::react::ShadowScrollView*>(Node(2));
  ASSERT_NE(scrollView, nullptr);
  CQXListView* list = scrollView->GetListView();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return list->IsItemVisible(0); }));
  EXPECT_EQ(list->GetItemCount(), 200u);
  EXPECT_EQ(list->GetSize(), glm::vec3(1920.0f, 1080.0f, 0.1f));
  EXPECT_EQ(list->GetItemView(0), Node(4)->GetCounterpart());
  EXPECT_FALSE(list->IsItemVisible(150));
  // Standing at the start is no scroll.
  for (int pass = 0; pass < 10; ++pass) app->Update(true, true);
  EXPECT_TRUE(Scrolls().empty());

  qx::react::ScrollViewManagerModule::IScrollView* target = ScrollTarget();
  ASSERT_EQ(target, static_cast<qx::react::ScrollViewManagerModule::IScrollView*>(scrollView));
  target->ScrollTo(0.0f, 10000.0f, false);
  ASSERT_TRUE(PumpUntil([&] { return Count(R"(["onScroll",0,10000,1920,20000,1920,1080])") == 1; }));
  EXPECT_TRUE(list->IsItemVisible(100));
  EXPECT_FALSE(list->IsItemVisible(0));
  EXPECT_EQ(list->GetItemView(100), Node(104)->GetCounterpart());

  // An animated scroll reports along the way and ends at the last window.
  const size_t before = Scrolls().size();
  target->ScrollToEnd(true);
  ASSERT_TRUE(PumpUntil([&] { return std::fabs(LastScrollY() - 18920.0) < 0.5; }));
  EXPECT_GT(Scrolls().size(), before + 2);
  const qx::dyn::Value last = qx::dyn::parseJson(Scrolls().back());
  EXPECT_EQ(qx::dyn::toJson(qx::dyn::Value::makeArray(last[1], last[3], last[4], last[5], last[6])),
            "[0,1920,20000,1920,1080]");
  EXPECT_TRUE(list->IsItemVisible(199));
  EXPECT_EQ(list->GetItemView(199), Node(203)->GetCounterpart());
}

}  // namespace

namespace {

// Focusing a view by tag when the list holding it has scrolled its item out of view (and hidden
// it): the item is shown, takes the focus, and the list scrolls back to it.
TEST_F(ScrollViewBridgeTest, FocusByTagReachesAnItemTheListHidOutOfView) {
  controller->Start();
  ASSERT_TRUE(PumpUntil([&] { return Count(R"(["contentLayout",1920,20000])") == 1; }));
  CQXListView* list = dynamic_cast<qx::react::ShadowScrollView*>(Node(2))->GetListView();
  ASSERT_TRUE(PumpUntil([&] { return list->IsItemVisible(0); }));
  Tree()->UpdateView(4, CQXString("RCTView"), qx::dyn::parseJson(R"({"focusable": true})"));
  Tree()->UpdateView(20, CQXString("RCTView"), qx::dyn::parseJson(R"({"focusable": true})"));
  Tree()->Focus(20);
  ASSERT_TRUE(PumpUntil([&] { return dynamic_cast<CQXSceneView*>(Counterpart(20))->IsFocused(); }));

  // The focused item (1600 to 1700) stays in view.
  ScrollTarget()->ScrollTo(0.0f, 1200.0f, false);
  ASSERT_TRUE(PumpUntil([&] { return LastScrollY() == 1200.0; }));
  auto* first = dynamic_cast<CQXSceneView*>(Counterpart(4));
  ASSERT_NE(first, nullptr);
  // Still streamed in, but hidden: out of view.
  ASSERT_EQ(list->GetItemView(0), first);
  ASSERT_FALSE(first->IsVisible());

  // An item that cannot take the focus stays hidden, and the focus where it was.
  auto* second = Counterpart(5);
  ASSERT_EQ(list->GetItemView(1), second);
  Tree()->Focus(5);
  for (int pass = 0; pass < 5; ++pass) app->Update(true, true);
  EXPECT_FALSE(second->IsVisible());
  EXPECT_TRUE(dynamic_cast<CQXSceneView*>(Counterpart(20))->IsFocused());
  EXPECT_EQ(LastScrollY(), 1200.0);

  Tree()->Focus(4);
  ASSERT_TRUE(PumpUntil([&] { return first->IsFocused() && LastScrollY() == 0.0; }));
  EXPECT_TRUE(first->IsVisible());
  EXPECT_TRUE(list->IsItemVisible(0));
  EXPECT_EQ(list->GetFocusedItemIndex(), 0);
}

}  // namespace

namespace {

// "ScrollViewManager" called from the bundle: JavaScriptCore hands the tag over as a double.
class ScrollViewManagerOnTheBridge : public ScrollViewBridgeTest {
 protected:
  void Command(const std::string& method, qx::dyn::Value arguments) {
    controller->GetBridge()->CallJSFunction("ScrollCommands", method, std::move(arguments));
  }
};

TEST_F(ScrollViewManagerOnTheBridge, ScrollCommandsFromJavaScriptMoveTheOffsetToTheOriginAtOnceOrOverHalfASecond) {
  controller->Start();
  ASSERT_TRUE(PumpUntil([&] { return Count(R"(["contentLayout",1920,20000])") == 1; }));
  CQXListView* list = dynamic_cast<qx::react::ShadowScrollView*>(Node(2))->GetListView();
  ASSERT_TRUE(PumpUntil([&] { return list->IsItemVisible(0); }));

  Command("scrollTo", qx::dyn::Value::makeArray(2, 0, 10000, false));
  ASSERT_TRUE(PumpUntil([&] { return LastScrollY() == 10000.0; }));
  EXPECT_TRUE(list->IsItemVisible(100));

  // Animated: on the engine clock in 16 ms steps, under way after a quarter of a second, there
  // after half a second.
  CQXTime* clock = app->GetFramework()->GetTime();
  clock->SetFixedTimeStep(16000);
  Command("scrollTo", qx::dyn::Value::makeArray(2, 0, 2000, true));
  ASSERT_TRUE(PumpUntil([&] { return LastScrollY() < 10000.0; }));
  for (int frame = 0; frame < 14; ++frame) app->Update(true, true);
  const float underWay = list->GetVerticalScrollFraction() * 18920.0f;
  EXPECT_GT(underWay, 2001.0f);
  EXPECT_LT(underWay, 9999.0f);
  for (int frame = 0; frame < 20; ++frame) app->Update(true, true);
  EXPECT_NEAR(list->GetVerticalScrollFraction() * 18920.0f, 2000.0f, 1.0f);

  Command("scrollToEnd", qx::dyn::Value::makeArray(2, true));
  ASSERT_TRUE(PumpUntil([&] { return std::fabs(LastScrollY() - 18920.0) < 0.5; }));
  clock->ClearFixedTimeStep();
  EXPECT_TRUE(list->IsItemVisible(199));
}

}  // namespace
