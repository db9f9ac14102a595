#pragma once
// A started application whose React screen runs a hand-written bundle on a bridge with the
// application's modules after the default ones. The bundle writes what it learns to the log under
// "JavaScript", one line each: "emit <name> <payload>" for every device event, "callback <id>
// <arguments>" for every callback, and what AppTest's functions report.

#include <string>
#include <vector>

#include "appmodules/ApplicationModules.h"
#include "dynamic/QxDynJson.h"
#include "react/bridge/ReactHostTestSupport.h"

namespace qxtest {

inline const char* const kAppModulesBundleBody = R"JS(
  function say(text) { global.nativeLoggingHook(text, 0); }
  global.__fbBatchedBridge.invokeCallbackAndReturnFlushedQueue = function (id, args) {
    say('callback ' + id + ' ' + JSON.stringify(args));
    return takeQueue();
  };
  callable.RCTDeviceEventEmitter = {
    emit: function (name, payload) { say('emit ' + name + ' ' + JSON.stringify(payload)); },
  };
  callable.AppRegistry = { runApplication: function () {} };
  callable.AppTest = {
    config: function () {
      var config = global.__fbBatchedBridgeConfig.remoteModuleConfig;
      say('names ' + JSON.stringify(config.map(function (entry) { return entry && entry[0]; })));
      function find(name) { return config.filter(function (entry) { return entry && entry[0] === name; })[0]; }
      say('Dimensions ' + JSON.stringify(find('Dimensions')));
      say('DeviceInfo window ' + JSON.stringify(find('DeviceInfo')[1].Dimensions.window));
    },
    call: function (module, method, args) { global.nativeModuleProxy[module][method].apply(null, args); },
  };
)JS";

class AppModulesBridgeTest : public ReactScreenHostTest {
 protected:
  void SetUp() override {
    ReactScreenHostTest::SetUp();
    StageScreen(kAppModulesBundleBody);
    AddApplicationModules(*controller->GetBridge());
    controller->Start();
  }

  std::vector<std::string> Said() const {
    std::vector<std::string> lines;
    for (const CapturedLine& line : log.Lines()) {
      if (line.tag == "JavaScript") lines.push_back(line.message.substr(line.message.find(": ") + 2));
    }
    return lines;
  }
  std::vector<std::string> FailureReports() const override { return Said(); }

  // Calls AppTest.<function>(arguments) and pumps until the bundle has written count more lines;
  // those lines.
  std::vector<std::string> Run(const std::string& function, qx::dyn::Value arguments, size_t count) {
    const size_t before = Said().size();
    controller->GetBridge()->CallJSFunction("AppTest", function, std::move(arguments));
    EXPECT_TRUE(PumpUntil([&] { return Said().size() >= before + count; }));
    const std::vector<std::string> lines = Said();
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
  }
  // Calls module.method(arguments...) from JavaScript without waiting.
  void Call(const std::string& module, const std::string& method, qx::dyn::Value arguments) {
    controller->GetBridge()->CallJSFunction("AppTest", "call",
                                            qx::dyn::Value::makeArray(module, method, std::move(arguments)));
  }
  // The lines written from now until a round trip through the native side comes back: every event
  // sent before it has reached JavaScript by then.
  std::vector<std::string> LinesUntilRoundTrip() { return LinesUntilRoundTrip(Said().size()); }
  // The same from the line count taken before: an event the native side sends at once may be
  // written before the round trip starts.
  std::vector<std::string> LinesUntilRoundTrip(size_t before) {
    static int64_t s_nextId = 1000;
    const int64_t id = s_nextId++;
    Call("Cloud", "areExportUpdatesPaused", qx::dyn::Value::makeArray(id));
    const std::string answer = "callback " + std::to_string(id) + " [false]";
    EXPECT_TRUE(PumpUntil([&] {
      const std::vector<std::string> lines = Said();
      return !lines.empty() && lines.back() == answer;
    }));
    std::vector<std::string> lines = Said();
    lines.pop_back();
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
  }
  // The first created module that is a T.
  template <class T>
  T* Module() const {
    return qx::react::FindNativeModule<T>(controller->GetBridge());
  }
};

}  // namespace qxtest
