// "DeviceInfo" on the running bridge, as a hand-written bundle sees it on the 1280 × 720 window: the
// module configuration (null for the modules without methods and constants), the one logical
// screen as window and screen, its promises answered through the core's callbacks with and without
// a bridge, and "didUpdateDimensions" when the surface size changes.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../bridge/ReactHostTestSupport.h"
#include "appcontext/QxDeviceBridges.h"
#include "appcontext/QxPlatformBridgeLocator.h"
#include "dynamic/QxDynJson.h"
#include "modules/system/DeviceInfoModule.h"

namespace {

// Everything the bundle learns goes to the log under "JavaScript" as one line each. "ask" calls a
// DeviceInfo promise method; its answer comes back as "<method> resolved|rejected <arguments>".
const char* const kDeviceInfoBundleBody = R"JS(
  function say(text) { global.nativeLoggingHook(text, 0); }
  var pending = {};
  var nextCallbackId = 1;
  global.__fbBatchedBridge.invokeCallbackAndReturnFlushedQueue = function (id, args) {
    say(pending[id] + ' ' + JSON.stringify(args));
    return takeQueue();
  };
  callable.RCTDeviceEventEmitter = {
    emit: function (name, payload) { say('emit ' + name + ' ' + JSON.stringify(payload)); },
  };
  callable.AppRegistry = { runApplication: function () {} };
  callable.DeviceInfoTest = {
    config: function () {
      var config = global.__fbBatchedBridgeConfig.remoteModuleConfig;
      say('names ' + JSON.stringify(config.map(function (entry) { return entry && entry[0]; })));
      var info = config.filter(function (entry) { return entry && entry[0] === 'DeviceInfo'; })[0];
      say('dimensions ' + JSON.stringify(info[1].Dimensions));
      say('methods ' + JSON.stringify(info[2]));
    },
    ask: function (method) {
      var resolveId = nextCallbackId++;
      var rejectId = nextCallbackId++;
      pending[resolveId] = method + ' resolved';
      pending[rejectId] = method + ' rejected';
      global.nativeModuleProxy.DeviceInfo[method](resolveId, rejectId);
    },
  };
)JS";

class DeviceInfoCaptionsShown : public CQXClosedCaptionsStatusBridgeBase {
 public:
  bool IsClosedCaptionsEnabled() override { return true; }
};

class DeviceInfoOnTheBridge : public qxtest::ReactScreenHostTest {
 protected:
  void SetUp() override {
    qxtest::ReactScreenHostTest::SetUp();
    StageScreen(kDeviceInfoBundleBody);
    controller->Start();
  }

  // The lines the bundle wrote so far.
  std::vector<std::string> Said() const {
    std::vector<std::string> lines;
    for (const qxtest::CapturedLine& line : log.Lines()) {
      if (line.tag != "JavaScript") continue;
      // The level comes first: "0: text".
      lines.push_back(line.message.substr(line.message.find(": ") + 2));
    }
    return lines;
  }
  std::vector<std::string> FailureReports() const override { return Said(); }
  // Calls DeviceInfoTest.<function>(arguments) and pumps until the bundle has written count lines.
  std::vector<std::string> Run(const std::string& function, qx::dyn::Value arguments, size_t count) {
    const size_t before = Said().size();
    controller->GetBridge()->CallJSFunction("DeviceInfoTest", function, std::move(arguments));
    EXPECT_TRUE(PumpUntil([&] { return Said().size() >= before + count; }));
    const std::vector<std::string> lines = Said();
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
  }
  std::string Ask(const std::string& method) {
    const std::vector<std::string> lines = Run("ask", qx::dyn::Value::makeArray(method), 1);
    return lines.empty() ? std::string() : lines.back();
  }
  qx::react::DeviceInfoModule* Module() const {
    for (qx::react::NativeModuleBase* module : *controller->GetBridge()->GetNativeModules()) {
      if (auto* info = dynamic_cast<qx::react::DeviceInfoModule*>(module)) return info;
    }
    return nullptr;
  }
};

constexpr const char* kDeviceInfoOnTheWindow =
    R"({"width":1920,"height":1080,"scale":0.6666666865348816,"fontScale":1})";

TEST_F(DeviceInfoOnTheBridge, JavaScriptSeesTheLogicalScreenAndNoEntryForModulesWithNothingToShow) {
  const std::vector<std::string> lines = Run("config", qx::dyn::Value::makeArray(), 3);
  ASSERT_EQ(lines.size(), 3u);
  // Every module in registration order; those with neither methods nor constants are null.
  const std::set<std::string> invisible = {
      "BlobModule",          "DeviceEventManager",       "EmptyManager",   "HeadlessJsTaskSupport",
      "NativeEmitterModule", "ScrollContentViewManager", "EventDispatcher"};
  qx::dyn::Value names = qx::dyn::Value::makeArray();
  for (qx::react::NativeModuleBase* module : *controller->GetBridge()->GetNativeModules()) {
    const std::string name = module->moduleName();
    names.append(invisible.count(name) != 0 ? qx::dyn::Value() : qx::dyn::Value(name));
  }
  EXPECT_EQ(names.size(), 35u);
  EXPECT_EQ(lines[0], "names " + qx::dyn::toJson(names));
  EXPECT_EQ(lines[1], std::string("dimensions {\"window\":") + kDeviceInfoOnTheWindow +
                          ",\"screen\":" + kDeviceInfoOnTheWindow + "}");
  EXPECT_EQ(
      lines[2],
      R"(methods ["getAdvertisingId","getClosedCaptionsStatus","getClosedCaptionsStyle",)" R"("getStoreCountry","getTimeZone","addListener","removeListeners"])");
}

TEST_F(DeviceInfoOnTheBridge, PromisesSettleInJavaScriptWithAndWithoutTheirBridges) {
  EXPECT_EQ(Ask("getAdvertisingId"), R"(getAdvertisingId resolved [""])");
  EXPECT_EQ(Ask("getStoreCountry"), "getStoreCountry rejected []");
  EXPECT_EQ(Ask("getClosedCaptionsStyle"), "getClosedCaptionsStyle rejected []");
  EXPECT_EQ(Ask("getClosedCaptionsStatus"), "getClosedCaptionsStatus rejected []");
  // The bridge is looked up at each call.
  ASSERT_TRUE(CQXPlatformBridgeLocator::SetClosedCaptionsStatusBridge(std::make_unique<DeviceInfoCaptionsShown>()));
  EXPECT_EQ(Ask("getClosedCaptionsStatus"), "getClosedCaptionsStatus resolved [true]");
}

TEST_F(DeviceInfoOnTheBridge, ASurfaceSizeChangeSendsTheNewScaleWhileTheConstantKeepsTheStartsValue) {
  Run("config", qx::dyn::Value::makeArray(), 3);
  qx::react::DeviceInfoModule* module = Module();
  ASSERT_NE(module, nullptr);
  const qx::dyn::Value constant = module->exportedConstants().at("Dimensions");
  EXPECT_EQ(qx::dyn::toJson(constant["window"]), kDeviceInfoOnTheWindow);

  // Sent whether or not JavaScript listens.
  const size_t before = Said().size();
  app->NotifySurfaceSizeChanged(1920, 1080);
  ASSERT_TRUE(PumpUntil([&] { return Said().size() > before; }));
  constexpr const char* kFull = R"({"width":1920,"height":1080,"scale":1,"fontScale":1})";
  EXPECT_EQ(Said().back(), std::string("emit didUpdateDimensions {\"window\":") + kFull + ",\"screen\":" + kFull + "}");
  EXPECT_EQ(module->exportedConstants().at("Dimensions"), constant);
  EXPECT_EQ(Said().size(), before + 1);

  // A module that is gone follows nothing.
  controller.reset();
  app->NotifySurfaceSizeChanged(1280, 720);
}

}  // namespace
