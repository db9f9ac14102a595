#pragma once
// A React screen for the key, TV-navigation and focus modules: a hand-written bundle on the real
// bridge mounts a row (2) of three focusable views (3, 4, 5, each 300 × 200), a text (6, with a raw
// text 7, which has no engine node), and below the row a second row (8) with one focusable view
// (9). JavaScript hands every "RCTDeviceEventEmitter"."emit" and every view event it receives to
// the probe module "KeyNavigationProbe", as JSON texts of [name, payload] and ["event", tag, name].
// Keys are posted to the application as the platform posts them, and routed by its scene manager.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../bridge/ReactHostTestSupport.h"
#include "QxBatchedBridgeScript.h"
#include "app/QxApp.h"
#include "dynamic/QxDynJson.h"
#include "modules/core/NativeModule.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/event/QxInputEvent.h"
#include "signal/signal/QxSignalHandler.h"

namespace qxtest {

inline std::vector<std::string>& KeyNavigationReceived() {
  static std::vector<std::string> received;
  return received;
}

class KeyNavigationProbe : public qx::react::NativeModule<KeyNavigationProbe>, public CQXSignalHandler {
 public:
  static const std::string& GetStaticName() {
    static const std::string NAME = "KeyNavigationProbe";
    return NAME;
  }
  virtual void record(const qx::dyn::Value& arguments) {
    KeyNavigationReceived().push_back(qx::dyn::toJson(arguments.size() == 1 ? arguments[0] : arguments));
  }
};

// Steps run by KeyNavigationTest.run(name): listening and module calls made from JavaScript.
const char* const kKeyNavigationBundleBody = R"JS(
  function modules() { return global.nativeModuleProxy; }
  function probe() { return modules().KeyNavigationProbe; }
  callable.RCTDeviceEventEmitter = { emit: function (name, payload) { probe().record([name, payload]); } };
  callable.RCTEventEmitter = {
    receiveEvent: function (tag, name) { probe().record(['event', tag, name]); },
    receiveTouches: function () {},
  };
  var steps = {
    listenKeys: function (m) { m.InputModule.addListener('ArrowLeft'); },
    unlistenKeys: function (m) { m.InputModule.removeListeners(1); },
    listenNavigation: function (m) { m.TVNavigationEventEmitter.addListener('onTVNavEvent'); },
    skipToFive: function (m) { m.FocusManager.setNextFocus(3, 5, 'right'); },
    stayOnThree: function (m) { m.FocusManager.setNextFocus(3, 3, 'right'); },
    upperCase: function (m) { m.FocusManager.setNextFocus(3, 5, 'Up'); },
    fourOff: function (m) { m.FocusManager.setFocusable(4, false); },
    rowIsRoot: function (m) { m.FocusManager.setFocusRoot(2, true); },
  };
  callable.KeyNavigationTest = { run: function (name) { steps[name](modules()); } };
  callable.AppRegistry = {
    runApplication: function () {
      var ui = modules().UIManager;
      ui.createView(2, 'RCTView', 1, {flexDirection: 'row', height: 300});
      ui.createView(3, 'RCTView', 1, {width: 300, height: 200, focusable: true, onLayout: true});
      ui.createView(4, 'RCTView', 1, {width: 300, height: 200, focusable: true});
      ui.createView(5, 'RCTView', 1, {width: 300, height: 200, focusable: true});
      ui.createView(6, 'RCTText', 1, {width: 100, height: 50});
      ui.createView(7, 'RCTRawText', 1, {text: 'T'});
      ui.setChildren(6, [7]);
      ui.setChildren(2, [3, 4, 5, 6]);
      ui.createView(8, 'RCTView', 1, {flexDirection: 'row', height: 300});
      ui.createView(9, 'RCTView', 1, {width: 300, height: 200, focusable: true, onLayout: true});
      ui.setChildren(8, [9]);
      ui.setChildren(1, [2, 8]);
    },
  };
)JS";

class KeyNavigationTest : public ReactScreenHostTest {
 protected:
  void SetUp() override {
    ReactScreenHostTest::SetUp();
    KeyNavigationReceived().clear();
    StageScreen(kKeyNavigationBundleBody);
    controller->GetBridge()->AddModule<KeyNavigationProbe>();
  }
  std::vector<std::string> FailureReports() const override { return KeyNavigationReceived(); }

  qx::react::ReactBridge& Bridge() const { return *controller->GetBridge(); }
  // The module of the current start named name, as a T; null when there is none.
  template <class T>
  T* Module(const std::string& name) const {
    for (qx::react::NativeModuleBase* module : *Bridge().GetNativeModules()) {
      if (module->moduleName() == name) return dynamic_cast<T*>(module);
    }
    return nullptr;
  }
  size_t Count(const std::string& json) const {
    size_t count = 0;
    for (const std::string& line : KeyNavigationReceived()) count += line == json ? 1 : 0;
    return count;
  }
  // The received lines that start with prefix, in arrival order.
  std::vector<std::string> Starting(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const std::string& line : KeyNavigationReceived()) {
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    return lines;
  }
  void StartAndMount() {
    controller->Start();
    ASSERT_TRUE(
        PumpUntil([&] { return Count(R"(["event",3,"onLayout"])") == 1 && Count(R"(["event",9,"onLayout"])") == 1; }));
  }
  // Runs a step of the bundle and waits until its module calls have run.
  void Run(const std::string& step) {
    const std::string ran = "[\"ran\",\"" + step + "\"]";
    const size_t before = Count(ran);
    Bridge().CallJSFunction("KeyNavigationTest", "run", qx::dyn::Value::makeArray(step));
    // A probe call queued behind the step's calls: the deferred calls run in order.
    Bridge().CallJSFunction("RCTDeviceEventEmitter", "emit", qx::dyn::Value::makeArray("ran", step));
    ASSERT_TRUE(PumpUntil([&] { return Count(ran) > before; }));
  }
  // Hands the key to the application as the platform does; its scene manager routes it.
  void Post(CQXEvent::Type type, CQXKeyEvent::KeyCode code, bool held = false) {
    CQXKeyEvent key(type);
    key.m_eKeyCode = code;
    key.repeat = held;
    ASSERT_TRUE(app->HandleKeyEvent(key));
  }
  void Press(CQXKeyEvent::KeyCode code) {
    Post(CQXEvent::KeyDown, code);
    Post(CQXEvent::KeyUp, code);
  }
  // The engine view that has the focus.
  CQXSceneNode* Focused() const { return app->GetSceneManager()->GetFocusedView(); }
  // Runs update passes until the focus is on tag's view.
  bool FocusReaches(uint64_t tag) {
    return PumpUntil([&] { return Focused() != nullptr && Focused() == Counterpart(tag); });
  }
  // A few more update passes, for what should not come.
  void Settle() {
    for (int pass = 0; pass < 20; ++pass) app->Update(true, true);
  }
};

}  // namespace qxtest
