#pragma once
// Shared by the React host tests: an application started on a 1280 × 720 surface (the null
// renderer, or Mesa's headless context for the tests that read pixels back), a pump that runs its
// update passes until a condition holds, and hand-written application bundles that drive the
// "UIManager" module through the batched bridge.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "QxBatchedBridgeScript.h"
#include "app/QxApp.h"
#include "cxxreact/JSBigString.h"
#include "foundation/diagnostics/QxLog.h"
#include "framework/QxAppContext.h"
#include "gpu/QxSurface.h"
#include "renderer/QxRenderSystem.h"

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
