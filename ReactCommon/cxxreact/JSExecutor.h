#pragma once
// How the core plugs an executor in. NativeToJsBridge owns one JSExecutor and calls it only on the
// JavaScript thread; the executor hands the native calls that JavaScript returns to its
// ExecutorDelegate (JsToNativeBridge), which runs them through the module registry.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cxxreact/JSBigString.h"
#include "cxxreact/MessageQueueThread.h"
#include "cxxreact/NativeCall.h"
#include "cxxreact/RAMBundleRegistry.h"
#include "dynamic/QxDynValue.h"

namespace facebook::react {

class JSExecutor;
class ModuleRegistry;

// Called by an executor on the JavaScript thread.
class ExecutorDelegate {
 public:
  virtual ~ExecutorDelegate() = default;

  virtual std::shared_ptr<ModuleRegistry> moduleRegistry() = 0;
  // `isEndOfBatch` is false for an early flush by JavaScript, true when a call into JavaScript
  // returns its queue.
  virtual void dispatchNativeCalls(JSExecutor& executor, qx::dyn::Value&& calls, bool isEndOfBatch) = 0;
  virtual std::optional<qx::dyn::Value> callNativeMethodSync(JSExecutor& executor, unsigned int moduleId,
                                                             unsigned int methodId, qx::dyn::Value&& args) = 0;
  // A call of a batch that the executor left out of what it dispatches, because script handed over
  // arguments with no native form (its error says why). The default logs it.
  virtual void rejectNativeCall(JSExecutor& executor, NativeCall&& call);
};

class JSExecutor {
 public:
  JSExecutor() = default;
  JSExecutor(const JSExecutor&) = delete;
  JSExecutor& operator=(const JSExecutor&) = delete;
  virtual ~JSExecutor() = default;

  // `script` may be null; what an executor makes of that is its own choice.
  virtual void loadApplicationScript(std::unique_ptr<const JSBigString> script, std::string sourceURL) = 0;
  virtual void setBundleRegistry(std::unique_ptr<RAMBundleRegistry> bundleRegistry) = 0;
  virtual void registerBundle(uint32_t bundleId, const std::string& bundlePath) = 0;
  virtual void callFunction(const std::string& moduleId, const std::string& methodId,
                            const qx::dyn::Value& arguments) = 0;
  virtual void invokeCallback(double callbackId, const qx::dyn::Value& arguments) = 0;
  virtual void setGlobalVariable(std::string propName, std::unique_ptr<const JSBigString> jsonValue) = 0;
  // The engine's raw context handle.
  virtual void* javaScriptContext() { return nullptr; }
  virtual bool inspectable() { return false; }
  virtual std::string description() = 0;
  virtual void handleMemoryPressure(int /*pressureLevel*/) {}
  // Releases engine resources before deletion.
  virtual void destroy() {}

  // The source URL of a bundle registered by id: the path itself for bundle 0, else "seg-<id>.js".
  static std::string syntheticBundlePath(uint32_t bundleId, const std::string& bundlePath);
};

class JSExecutorFactory {
 public:
  virtual ~JSExecutorFactory() = default;
  // Called on the JavaScript thread.
  virtual std::unique_ptr<JSExecutor> createExecutor(std::shared_ptr<ExecutorDelegate> delegate,
                                                     std::shared_ptr<MessageQueueThread> jsQueue) = 0;
};

// Null unless a host installs one; callers test it before logPerformanceMarker.
using PerformanceMarkerHook = void (*)(int markerId, const char* tag);
extern PerformanceMarkerHook performanceMarkerHook;
void logPerformanceMarker(int markerId);

}  // namespace facebook::react
