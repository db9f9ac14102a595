#pragma once
// The only way from native code into JavaScript: owns the executor and posts every call to the
// JavaScript queue, so calls reach the executor on the JavaScript thread in the order they were
// made. Its delegate (JsToNativeBridge) runs the native calls that JavaScript hands back.
//
// Threads: constructed on the JavaScript thread (the executor is created there). Queued operations
// may be called from any thread; loadApplicationOnCurrentThread, javaScriptContext and inspectable
// use the executor on the calling thread. destroy must have run before deletion.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cxxreact/JSBigString.h"
#include "cxxreact/JSExecutor.h"
#include "cxxreact/MessageQueueThread.h"
#include "cxxreact/RAMBundleRegistry.h"
#include "dynamic/QxDynValue.h"

namespace facebook::react {

class InstanceCallback;
class JsToNativeBridge;
class ModuleRegistry;

class NativeToJsBridge {
 public:
  NativeToJsBridge(JSExecutorFactory* jsExecutorFactory, std::shared_ptr<ModuleRegistry> registry,
                   std::shared_ptr<MessageQueueThread> jsQueue, std::shared_ptr<InstanceCallback> callback);
  NativeToJsBridge(const NativeToJsBridge&) = delete;
  NativeToJsBridge& operator=(const NativeToJsBridge&) = delete;
  virtual ~NativeToJsBridge();

  void loadApplication(std::unique_ptr<RAMBundleRegistry> bundleRegistry,
                       std::unique_ptr<const JSBigString> startupScript, std::string sourceURL);
  // Raises the executor's load error on the calling thread.
  void loadApplicationOnCurrentThread(std::unique_ptr<RAMBundleRegistry> bundleRegistry,
                                      std::unique_ptr<const JSBigString> startupScript, std::string sourceURL);
  void callFunction(std::string&& module, std::string&& method, qx::dyn::Value&& arguments);
  void invokeCallback(double callbackId, qx::dyn::Value&& arguments);
  void registerBundle(uint32_t bundleId, const std::string& bundlePath);
  void setGlobalVariable(std::string propName, std::unique_ptr<const JSBigString> jsonValue);
  void handleMemoryPressure(int pressureLevel);
  void* javaScriptContext();
  bool inspectable();

  // Queues a task that runs with the executor unless the bridge has been destroyed by then. What
  // the task raises goes to the instance callback's onJsTaskError.
  void runOnExecutorQueue(std::function<void(JSExecutor*)> task);

  // Skips every queued task, then destroys the executor and stops the queue from a task on it;
  // returns when that has happened.
  void destroy();

 private:
  void loadApplicationSteps(std::unique_ptr<RAMBundleRegistry> bundleRegistry,
                            std::unique_ptr<const JSBigString> startupScript, std::string sourceURL);

  // Shared with every queued task; set by destroy on its calling thread.
  std::shared_ptr<std::atomic<bool>> m_destroyed;
  std::shared_ptr<JsToNativeBridge> m_delegate;
  std::unique_ptr<JSExecutor> m_executor;
  std::shared_ptr<MessageQueueThread> m_jsQueue;
  // Set by a failed load, on whichever thread ran it; read by the queued calls.
  std::atomic<bool> m_scriptFailed{false};
};

}  // namespace facebook::react
