#pragma once
// A recording bridge that also writes down every call into JavaScript, as
// "Module.method(<arguments as JSON>)", optionally into a journal shared with other recorders.

#include <string>
#include <vector>

#include "NativeModuleTestSupport.h"
#include "dynamic/QxDynJson.h"

namespace qxtest {

class JsCallRecordingBridge : public RecordingBridge {
 public:
  explicit JsCallRecordingBridge(std::vector<std::string>* journal = nullptr)
      : m_journal(journal != nullptr ? journal : &jsCalls) {}

  void CallJSFunction(const std::string& module, const std::string& method, qx::dyn::Value arguments) override {
    m_journal->push_back(module + "." + method + "(" + qx::dyn::toJson(arguments) + ")");
  }

  std::vector<std::string> jsCalls;

 private:
  std::vector<std::string>* m_journal;
};

}  // namespace qxtest
