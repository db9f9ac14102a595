// The React platform application started for real (null renderer): its screen is shown through the
// screen transition manager, its bridge runs a hand-written bundle with the default modules, the
// bridge's own and, between them, the modules of the extra registrations; and JavaScript's
// Date.now follows the engine clock exactly while that clock does not run at real time.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "QxBatchedBridgeScript.h"
#include "ReactHostTestSupport.h"
#include "bridge/JsBundleLoaderInlineString.h"
#include "bridge/NativeModuleRegistry.h"
#include "bridge/PlatformApp.h"
#include "bridge/ReactBridge.h"
#include "bridge/ScreenViewController.h"
#include "dynamic/QxDynJson.h"
#include "modules/core/NativeModule.h"
#include "network/http/QxHTTPService.h"
#include "renderer/QxRenderSystem.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/signal/QxSignalHandler.h"
#include "signal/time/QxTime.h"
#include "support/QxLogCapture.h"

namespace {

// Kept outside the fixture because the probe writes here from a module instance the tests hold no
// pointer to. The vector outlives each test, so SetUp empties it.
std::vector<std::string>& PlatformAppRecords() {
  static std::vector<std::string> records;
  return records;
}

class PlatformAppProbe : public qx::react::NativeModule<PlatformAppProbe>, public CQXSignalHandler {
 public:
  // The bundle looks the module up by this exact name on nativeModuleProxy, and the module order
  // test expects it too, so the three have to change together.
  static const std::string& GetStaticName() {
    static const std::string NAME = "PlatformProbe";
    return NAME;
  }
  virtual void record(std::string text) { PlatformAppRecords().push_back(std::move(text)); }
};

QX_REACT_METHOD(PlatformAppProbe, record);

// "clock" reports which Date.now JavaScript has: the real one ("real", nothing replaced yet, or
// "restored") or the engine clock's ("engine").
const char* const kPlatformAppBundleBody = R"JS(
  function probe() { return global.nativeModuleProxy.PlatformProbe; }
  callable.PlatformTest = {
    clock: function () {
      if (global.now_old === undefined) probe().record('real');
      else probe().record(Date.now === global.now_old ? 'restored' : 'engine');
    },
  };
  callable.AppRegistry = { runApplication: function (key) { probe().record('run ' + key); } };
)JS";

class PlatformAppTestApp : public qx::react::PlatformApp {
 public:
  // The loader is set in the constructor so that it is in place before the fixture calls Init.
  PlatformAppTestApp() {
    SetBundleLoader(std::make_unique<qx::react::JsBundleLoaderInlineString>(
        std::make_unique<facebook::react::JSBigStdString>(QxBatchedBridgeScript(kPlatformAppBundleBody))));
  }
};

class PlatformAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformAppRecords().clear();
    CQXRenderSystem::SetNullRenderer(true);
    // Added before the application is made and initialised, so that the registration is there when
    // its bridge gathers modules.
    qx::react::NativeModuleRegistry::Get().Add(
        [](qx::react::ReactBridge& bridge) { bridge.AddModule<PlatformAppProbe>(); });
    app = std::make_unique<PlatformAppTestApp>();
    app->SetSurfaceSize(1280, 720, 120, 120);
    app->SetSurface(&surface);
    ASSERT_TRUE(app->Init());
    app->SetRenderingThrottled(false);
  }
  void TearDown() override {
    // Printed before anything is torn down, while the records and captured lines still show what
    // the failed test did.
    if (HasFailure()) {
      for (const std::string& record : PlatformAppRecords()) std::fprintf(stderr, "  record: %s\n", record.c_str());
      for (const qxtest::CapturedLine& line : log.Lines()) {
        std::fprintf(stderr, "  log: %s: %s\n", line.tag.c_str(), line.message.c_str());
      }
    }
    // The framework clock is shared by the whole process, so a dilation left by one test would
    // carry over into the next.
    QxGetFrameworkTime().SetTimeDilation(1.0f);
    app.reset();
    QxLogEnable();
    CQXAppContext::Destroy();
    CQXHTTPService::Shutdown();
    // SetUp adds the probe's registration for every test; without this the next test would
    // register it a second time.
    qx::react::NativeModuleRegistry::Get().Clear();
    CQXRenderSystem::SetNullRenderer(false);
  }
  bool PumpUntil(const std::function<bool()>& done) { return qxtest::PumpReactHostApp(*app, done); }
  bool Recorded(const std::string& text) const {
    for (const std::string& record : PlatformAppRecords()) {
      if (record == text) return true;
    }
    return false;
  }
  // Asks JavaScript which Date.now it has and waits for the answer.
  std::string Clock() {
    // The count, not the text, tells a new answer from an old one, since "restored" is expected
    // twice in one test. With "run QxReactApp", "real" and "engine" recorded, before is 3 and the
    // wait ends at the fourth record.
    const size_t before = PlatformAppRecords().size();
    app->GetBridge()->CallJSFunction("PlatformTest", "clock", qx::dyn::Value::makeArray());
    // A timeout comes back as text, so the caller's comparison fails and shows it.
    if (!PumpUntil([&] { return PlatformAppRecords().size() > before; })) return "no answer";
    return PlatformAppRecords().back();
  }

  qxtest::LogCapture log;
  // Declared ahead of app, which is given its address: members are destroyed in reverse order, so
  // the surface outlives the application.
  qxtest::ReactHostNullSurface surface{1280, 720};
  std::unique_ptr<PlatformAppTestApp> app;
};

TEST_F(PlatformAppTest, TheScreenShowsAndTheBundleRunsWithTheRegisteredModulesAfterTheDefaults) {
  ASSERT_NE(app->GetBridge(), nullptr);
  // This record comes from the bundle's own runApplication, so it shows that the script was loaded
  // and could reach the probe.
  ASSERT_TRUE(PumpUntil([&] { return Recorded("run QxReactApp"); }));
  EXPECT_TRUE(app->GetSceneManager()->IsSceneStaged("React"));
  ASSERT_NE(app->GetScreenViewController(), nullptr);
  EXPECT_NE(app->GetScreenViewController()->GetReactNativeView(), nullptr);

  std::vector<std::string> names;
  for (qx::react::NativeModuleBase* module : *app->GetBridge()->GetNativeModules()) {
    names.push_back(module->moduleName());
  }
  // Guards the names.end() - 4 below, which would point before the start of a shorter list.
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(names.front(), "AppState");
  EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()),
            (std::vector<std::string>{"PlatformProbe", "UIManager", "EventDispatcher", "SourceCode"}));
}

TEST_F(PlatformAppTest, DateNowFollowsTheEngineClockWhileItIsDilatedOrSteppedAndRealTimeOtherwise) {
  ASSERT_TRUE(PumpUntil([&] { return Recorded("run QxReactApp"); }));
  EXPECT_EQ(Clock(), "real");
  QxGetFrameworkTime().SetTimeDilation(2.0f);
  EXPECT_EQ(Clock(), "engine");
  QxGetFrameworkTime().SetTimeDilation(1.0f);
  // Not "real" again: the bundle answers that only while now_old is undefined, and it stays set
  // after the first replacement.
  EXPECT_EQ(Clock(), "restored");
  // Dilation is back at 1 here, so the fixed step alone has to bring the engine clock in.
  QxGetFrameworkTime().SetFixedTimeStep(16667);
  EXPECT_EQ(Clock(), "engine");
  QxGetFrameworkTime().ClearFixedTimeStep();
  EXPECT_EQ(Clock(), "restored");
}

}  // namespace
