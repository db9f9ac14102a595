// The modules a React root view controller gives its bridge: the default set that exists, in the
// set's order, then the bridge's own; and the bridge's update run by the AppState module when the
// platform sends the application to the background.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QxBatchedBridgeScript.h"
#include "ReactHostTestSupport.h"
#include "appcontext/QxAppLifecycleSignals.h"
#include "bridge/JsBundleLoaderInlineString.h"
#include "bridge/ReactBridge.h"
#include "bridge/ReactNativeViewController.h"
#include "bridge/ScreenViewController.h"
#include "modules/core/NativeModuleBase.h"
#include "modules/system/AppStateModule.h"

namespace {

class ReactModulesUpdateCounter : public qx::react::IBridge::UpdateSubscriber {
 public:
  void OnUpdate() override { ++updates; }
  int updates = 0;
};

// "listen" makes JavaScript a listener of the AppState module's events.
const char* const kReactModulesBundleBody = R"JS(
  callable.ModulesTest = {
    listen: function () { global.nativeModuleProxy.AppState.addListener('appStateDidChange'); },
  };
  callable.RCTDeviceEventEmitter = { emit: function () {} };
  callable.AppRegistry = { runApplication: function () {} };
)JS";

class ReactModulesTest : public qxtest::ReactHostTest {
 protected:
  void SetUp() override {
    qxtest::ReactHostTest::SetUp();
    screen = std::make_unique<qx::react::ScreenViewController>(app->GetSceneManager(), app.get());
    ASSERT_TRUE(screen->Init());
    controller = std::make_unique<CQXReactNativeViewController>();
    controller->Init(
        screen->GetReactNativeView(),
        std::make_unique<qx::react::JsBundleLoaderInlineString>(
            std::make_unique<facebook::react::JSBigStdString>(QxBatchedBridgeScript(kReactModulesBundleBody))));
  }
  void TearDown() override {
    controller.reset();
    screen.reset();
    CQXAppLifecycleSignals::SetInstance(nullptr);
    qxtest::ReactHostTest::TearDown();
  }

  std::vector<std::string> ModuleNames() const {
    std::vector<std::string> names;
    for (qx::react::NativeModuleBase* module : *controller->GetBridge()->GetNativeModules()) {
      names.push_back(module->moduleName());
    }
    return names;
  }

  std::unique_ptr<qx::react::ScreenViewController> screen;
  std::unique_ptr<CQXReactNativeViewController> controller;
};

TEST_F(ReactModulesTest, EachDefaultModuleComesOnceBeforeTheBridgesOwnAndAgainInItsPlaceAfterAReload) {
  // The set's order itself is README.md's table of modules (ReadmeTables in the application's tests).
  controller->Start();
  const std::vector<std::string> names = ModuleNames();
  ASSERT_GT(names.size(), 3u);
  EXPECT_EQ(names.front(), "AppState");
  EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
            (std::vector<std::string>{"UIManager", "EventDispatcher", "SourceCode"}));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "a module made twice";

  // A reload makes each of them again, in the same order.
  controller->GetBridge()->Reload();
  EXPECT_EQ(ModuleNames(), names);
}

TEST_F(ReactModulesTest, GoingToTheBackgroundRunsABridgeUpdateOnceJavaScriptFollowsTheAppState) {
  CQXAppLifecycleSignals lifecycle;
  CQXAppLifecycleSignals::SetInstance(&lifecycle);
  controller->Start();
  ReactModulesUpdateCounter counter;
  controller->GetBridge()->AddUpdateSubscriber(&counter);
  auto* appState = dynamic_cast<qx::react::AppStateModule*>((*controller->GetBridge()->GetNativeModules())[0]);
  ASSERT_NE(appState, nullptr);

  controller->GetBridge()->CallJSFunction("ModulesTest", "listen", qx::dyn::Value::makeArray());
  ASSERT_TRUE(PumpUntil([&] { return lifecycle.EnteredBackground.IsConnected(); }));
  const int before = counter.updates;
  lifecycle.EnteredBackground.Emit();
  EXPECT_EQ(appState->GetCurrentAppState(), "background");
  EXPECT_EQ(counter.updates, before + 1);
}

}  // namespace
