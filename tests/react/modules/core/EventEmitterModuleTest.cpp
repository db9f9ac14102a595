// The base of event-sending modules: which names it accepts, when its observing hooks run as
// JavaScript adds and removes listeners, and what it sends for an event.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EmitterTestSupport.h"
#include "QxLogCapture.h"
#include "modules/core/EventEmitterModule.h"

namespace qxtest {
namespace {

using qx::dyn::Value;

// Declares its names out of order, so that lookups only work on a sorted list.
class EmitterClockModule : public qx::react::NativeModule<EmitterClockModule, qx::react::EventEmitterModule> {
 public:
  EmitterClockModule() { SetSupportedEvents({"tock", "tick", "alarm"}); }
  static const std::string& GetStaticName() {
    static const std::string NAME = "EmitterClock";
    return NAME;
  }

  int starts = 0;
  int stops = 0;

 protected:
  void StartObserving() override { ++starts; }
  void StopObserving() override { ++stops; }
};

class EventEmitterTest : public ::testing::Test {
 protected:
  void SetUp() override { module.Initialize(&bridge); }
  void AddListener(const std::string& name) { module.CallMethod("addListener", Value::makeArray(name)); }
  void RemoveListeners(int count) { module.CallMethod("removeListeners", Value::makeArray(count)); }

  JsCallRecordingBridge bridge;
  EmitterClockModule module;
};

TEST_F(EventEmitterTest, ExportsTheListenerMethodsAfterTheModulesOwn) {
  std::vector<std::string> names;
  for (const auto& method : module.exportedMethods()) names.push_back(method.name);
  EXPECT_EQ(names, (std::vector<std::string>{"addListener", "removeListeners"}));
  EXPECT_TRUE(module.exportedConstants().empty());
}

TEST_F(EventEmitterTest, AddListenerRefusesUnknownNamesWithoutCountingOrObserving) {
  LogCapture capture;
  AddListener("Tick");
  AddListener("ticks");
  EXPECT_EQ(module.GetListenerCount(), 0u);
  EXPECT_EQ(module.starts, 0);
  EXPECT_EQ(module.stops, 0);
  EXPECT_EQ(capture.Count("Assertion failed: Could not add listener; Tick is not a supported event"), 1u);
  EXPECT_EQ(capture.Count("Assertion failed: Could not add listener; ticks is not a supported event"), 1u);
  for (const CapturedLine& line : capture.Lines()) {
    if (line.message.find("Could not add listener") == std::string::npos) continue;
    EXPECT_EQ(line.tag, "EventEmitterModule");
    EXPECT_EQ(line.severity, CQXLogSeverity::Error);
  }
}

TEST_F(EventEmitterTest, ObservingStartsWithTheFirstListenerAndStopsWheneverTheCountLandsOnZero) {
  struct Step {
    const char* action;  // "add <name>" or "remove <count>"
    uint32_t count;
    int starts;
    int stops;
  };
  const Step steps[] = {
      {"add tick", 1, 1, 0},   // the first listener starts observing
      {"add alarm", 2, 1, 0},  // a second one starts nothing
      {"remove 2", 0, 1, 1},   // the last one stops it
      {"remove 0", 0, 1, 2},   // already at zero: stops again
      {"add tock", 1, 2, 2},   // a new first listener starts again
      {"add tock", 2, 2, 2},   // one name may be listened to twice
      {"add tick", 3, 2, 2},   // three listeners
      {"remove 0", 3, 2, 2},   // nothing removed, nothing runs
      {"remove 1", 2, 2, 2},   // some remain
      {"remove 5", 0, 2, 3},   // more than there are
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.action);
    const std::string action = step.action;
    if (action.starts_with("add ")) {
      AddListener(action.substr(4));
    } else {
      RemoveListeners(std::stoi(action.substr(7)));
    }
    EXPECT_EQ(module.GetListenerCount(), step.count);
    EXPECT_EQ(module.starts, step.starts);
    EXPECT_EQ(module.stops, step.stops);
  }
}

TEST_F(EventEmitterTest, EmitSendsNameAndPayloadToTheDeviceEventEmitterEvenWithoutListeners) {
  module.EmitEvent("tick", Value::makeObject({{"n", 1}}));
  module.EmitEvent("alarm", Value());
  EXPECT_EQ(bridge.jsCalls, (std::vector<std::string>{R"(RCTDeviceEventEmitter.emit(["tick",{"n":1}]))",
                                                      R"(RCTDeviceEventEmitter.emit(["alarm",null]))"}));
}

TEST_F(EventEmitterTest, EmitRefusesANameThatDiffersOnlyInCase) {
  LogCapture capture;
  module.EmitEvent("TICK", Value::makeObject({{"n", 1}}));
  EXPECT_TRUE(bridge.jsCalls.empty());
  EXPECT_EQ(capture.Count("Assertion failed: Could not emit event; TICK is not a supported event"), 1u);
}

}  // namespace
}  // namespace qxtest
