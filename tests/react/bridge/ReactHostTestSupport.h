#pragma once
// Shared by the React host tests: an application started on a 1280 × 720 surface (the null
// renderer, or Mesa's headless context for the tests that read pixels back), a pump that runs its
// update passes until a condition holds, hand-written application bundles that drive the
// "UIManager" module through the batched bridge, and a React screen staged on the application that
// loads such a bundle.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QxBatchedBridgeScript.h"
#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "bridge/JsBundleLoaderInlineString.h"
#include "bridge/ReactBridge.h"
#include "bridge/ReactNativeViewController.h"
#include "bridge/ScreenViewController.h"
#include "component/ReactComponent.h"
#include "cxxreact/JSBigString.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxSurface.h"
#include "modules/core/NativeModuleBase.h"
#include "renderer/QxRenderSystem.h"
#include "scene/node/QxSceneNode.h"
#include "shadow/ShadowTree.h"
#include "support/QxLogCapture.h"

namespace qxtest {

class ReactHostApp : public CQXApp {
 public:
  bool UserInit() override { return true; }
  bool UserStart() override { return true; }
};

// A surface of the null back end that presents nothing.
class ReactHostNullSurface : public CQXSurface {
 public:
  ReactHostNullSurface(int32_t width, int32_t height) { Resize(width, height); }
  void SwapBuffers() override {}
};

// The application of one test, started on surface (which must outlive it).
inline std::unique_ptr<ReactHostApp> StartReactHostApp(CQXSurface* surface, int32_t width, int32_t height,
                                                       const std::string& assetsPath = "") {
  auto app = std::make_unique<ReactHostApp>();
  app->SetSurfaceSize(width, height, 120, 120);
  app->SetSurface(surface);
  if (!assetsPath.empty()) app->SetAssetsPath(CQXString(assetsPath));
  if (!app->Init()) return nullptr;
  app->SetRenderingThrottled(false);
  return app;
}

inline void StopReactHostApp(std::unique_ptr<ReactHostApp>& app) {
  app.reset();
  QxLogEnable();
  CQXAppContext::Destroy();
}

// Runs update passes (which also deliver the application's queued events) until done holds; false
// when it still does not after a generous bound (a hang guard, not a timing check).
inline bool PumpReactHostApp(CQXApp& app, const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    app.Update(true, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A test on a started application with the null renderer.
class ReactHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CQXRenderSystem::SetNullRenderer(true);
    app = StartReactHostApp(&surface, 1280, 720);
    ASSERT_NE(app, nullptr);
  }
  void TearDown() override {
    StopReactHostApp(app);
    CQXRenderSystem::SetNullRenderer(false);
  }
  bool PumpUntil(const std::function<bool()>& done) { return PumpReactHostApp(*app, done); }

  ReactHostNullSurface surface{1280, 720};
  std::unique_ptr<ReactHostApp> app;
};

// A React screen staged and shown on the started application, with a root view controller whose
// bridge loads a bundle text (StageScreen; the test adds its modules, then starts the controller).
// On failure the test's reports (FailureReports) and the captured log are printed.
class ReactScreenHostTest : public ReactHostTest {
 protected:
  void StageScreen(std::unique_ptr<const facebook::react::JSBigString> bundle) {
    screen = std::make_unique<qx::react::ScreenViewController>(app->GetSceneManager(), app.get());
    ASSERT_TRUE(screen->Init());
    screen->StageAndShow();
    controller = std::make_unique<CQXReactNativeViewController>();
    controller->Init(screen->GetReactNativeView(),
                     std::make_unique<qx::react::JsBundleLoaderInlineString>(std::move(bundle)));
  }
  // The same with the test's code as the body of a batched-bridge bundle (QxBatchedBridgeScript).
  void StageScreen(const std::string& bundleBody) {
    StageScreen(std::make_unique<facebook::react::JSBigStdString>(QxBatchedBridgeScript(bundleBody)));
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const std::string& line : FailureReports()) std::fprintf(stderr, "  reported: %s\n", line.c_str());
      for (const CapturedLine& line : log.Lines()) {
        std::fprintf(stderr, "  log: %s: %s\n", line.tag.c_str(), line.message.c_str());
      }
    }
    controller.reset();
    screen.reset();
    // Module calls the bridge deferred to a later pass go with it.
    qx::react::NativeModuleBase::ClearDeferredCalls();
    ReactHostTest::TearDown();
  }
  // What the test's bundle reported, printed when the test fails.
  virtual std::vector<std::string> FailureReports() const { return {}; }

  qx::react::ShadowTree* Tree() const { return controller->GetBridge()->GetShadowTree(); }
  // The shadow node of tag, or null.
  qx::react::ReactComponent* Node(uint64_t tag) const {
    qx::react::ShadowTree* tree = Tree();
    return tree != nullptr ? tree->GetShadowRegistry().Get(tag) : nullptr;
  }
  // The engine node of tag's shadow node, or null.
  CQXSceneNode* Counterpart(uint64_t tag) const {
    qx::react::ReactComponent* node = Node(tag);
    return node != nullptr ? node->GetCounterpart() : nullptr;
  }

  LogCapture log;
  std::unique_ptr<qx::react::ScreenViewController> screen;
  std::unique_ptr<CQXReactNativeViewController> controller;
};

// An application bundle on the batched bridge: runApplication runs the step "mount", and
// MountTest.run(name) runs the step of that name later. Each step is the body of a function of
// (ui, global), ui being the "UIManager" module.
inline std::unique_ptr<const facebook::react::JSBigString> ReactMountBundle(
    const std::map<std::string, std::string>& steps) {
  std::string stepTable;
  for (const auto& [name, body] : steps) {
    stepTable += "    '" + name + "': function (ui, global) {\n" + body + "\n    },\n";
  }
  std::string script = QxBatchedBridgeScript("  var steps = {\n" + stepTable + R"JS(  };
  function run(name) { steps[name](global.nativeModuleProxy.UIManager, global); }
  callable.AppRegistry = { runApplication: function () { run('mount'); } };
  callable.MountTest = { run: run };
)JS");
  return std::make_unique<facebook::react::JSBigStdString>(std::move(script));
}

}  // namespace qxtest
