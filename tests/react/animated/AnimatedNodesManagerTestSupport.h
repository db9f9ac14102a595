#pragma once
// A bridge for the animated nodes manager: it lists the modules the test gives it (an event
// dispatcher, animated modules) and records JavaScript calls as "module.method json".

#include <memory>
#include <string>
#include <vector>

#include "../component/events/EventTestSupport.h"
#include "../modules/core/NativeModuleTestSupport.h"
#include "QxLogCapture.h"
#include "animated/AnimatedNode.h"
#include "animated/AnimatedPropsTarget.h"
#include "animated/NativeAnimatedModule.h"
#include "animated/NativeAnimatedNodesManager.h"
#include "component/events/EventDispatcherModule.h"
#include "dynamic/QxDynJson.h"

namespace qxtest {

class AnimatedTestBridge : public RecordingBridge {
 public:
  const std::vector<qx::react::NativeModuleBase*>* GetNativeModules() override { return &modules; }
  void CallJSFunction(const std::string& module, const std::string& method, qx::dyn::Value arguments) override {
    jsCalls.push_back(module + "." + method + " " + qx::dyn::toJson(arguments));
  }

  std::vector<qx::react::NativeModuleBase*> modules;
  std::vector<std::string> jsCalls;
};

// Records each end callback's argument as JSON under a name.
class AnimatedEndJournal {
 public:
  qx::react::AnimationEndCallback Callback(std::string name) {
    return [this, name](std::vector<qx::dyn::Value> arguments) {
      qx::dyn::Value array = qx::dyn::Value::makeArray();
      for (qx::dyn::Value& argument : arguments) array.append(std::move(argument));
      entries.push_back(name + " " + qx::dyn::toJson(array));
    };
  }
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(entries);
    return taken;
  }

  std::vector<std::string> entries;
};

inline qx::dyn::Value AnimatedJson(const std::string& json) { return qx::dyn::parseJson(json); }

}  // namespace qxtest

namespace qxtest {

// Stands in for the UI manager: records each props update as "<view tag> <json>".
class AnimatedPropsRecorder : public qx::react::NativeModule<AnimatedPropsRecorder>,
                              public qx::react::AnimatedPropsTarget {
 public:
  static const std::string& GetStaticName() {
    static const std::string NAME = "AnimatedPropsRecorder";
    return NAME;
  }
  void UpdateViewProps(uint64_t viewTag, const qx::dyn::Value& props) override {
    updates.push_back(std::to_string(viewTag) + " " + qx::dyn::toJson(props));
  }
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(updates);
    return taken;
  }

  std::vector<std::string> updates;
};

}  // namespace qxtest
