#pragma once
// The module registry's view of one native module: its name, its method list (method id = index)
// and constants for the module configuration, and the two ways of calling a method.

#include <optional>
#include <string>
#include <vector>

#include "dynamic/QxDynValue.h"

namespace facebook::react {

struct MethodInfo {
  std::string name;
  // "async", "promise" or "sync".
  std::string type;
};

class NativeModule {
 public:
  NativeModule() = default;
  NativeModule(const NativeModule&) = delete;
  NativeModule& operator=(const NativeModule&) = delete;
  virtual ~NativeModule() = default;

  virtual std::string name() = 0;
  virtual std::vector<MethodInfo> methodInfos() = 0;
  // An object of constants, or null.
  virtual qx::dyn::Value constants() = 0;
  // Queues the call; errors in the ids and arguments are raised on the calling thread.
  virtual void invoke(unsigned int methodId, qx::dyn::Value&& params, int callId) = 0;
  // True when invoke would raise for the method id or the shape of the arguments, found without
  // raising; false by default, when invoke alone can tell.
  virtual bool refusesCall(unsigned int /*methodId*/, const qx::dyn::Value& /*params*/) const { return false; }
  // Runs the method on the calling thread; empty when it gives no value.
  virtual std::optional<qx::dyn::Value> invokeSync(unsigned int methodId, qx::dyn::Value&& params) = 0;
};

}  // namespace facebook::react
