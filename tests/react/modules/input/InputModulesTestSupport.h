#pragma once
// A bridge that also records the JavaScript calls modules make, as "module.method json".

#include <string>
#include <vector>

#include "../core/NativeModuleTestSupport.h"
#include "dynamic/QxDynJson.h"

namespace qxtest {

class InputJsCallRecordingBridge : public RecordingBridge {
 public:
  void CallJSFunction(const std::string& module, const std::string& method, qx::dyn::Value arguments) override {
    jsCalls.push_back(module + "." + method + " " + qx::dyn::toJson(arguments));
  }
  std::vector<std::string> TakeJsCalls() {
    std::vector<std::string> taken;
    taken.swap(jsCalls);
    return taken;
  }

  std::vector<std::string> jsCalls;
};

}  // namespace qxtest
