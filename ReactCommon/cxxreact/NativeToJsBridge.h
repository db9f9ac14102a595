#pragma once
// The only way from native code into JavaScript: owns the executor and posts every call to the
// JavaScript queue, so calls reach the executor on the JavaScript thread in the order they were
// made. Its delegate (JsToNativeBridge) runs the native calls that JavaScript hands back.
//
// Threads: constructed on the JavaScript thread (the executor is created there). Queued operations
// may be called from any thread; loadApplicationOnCurrentThread, javaScriptContext and inspectable
// use the executor on the calling thread. destroy must have run before deletion.
//
// destroy waits for the JavaScript thread a bounded time only: a script that never returns keeps
// that thread, and with it everything its task uses (the executor, this bridge's delegate, the
// queue), which are then left to it and never destroyed; it hears from the host no more.

#include <atomic>
#include <chrono>
#include <cstddef>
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

  // How long destroy waits for the JavaScript thread to take the teardown.
  static constexpr std::chrono::milliseconds kDestroyWait{1500};

  // Skips every queued task, then destroys the executor and stops the queue from a task on it;
  // returns when that has happened, or after kDestroyWait when the thread is still busy (or the
  // queue had stopped): the thread is then left behind as the class comment says.
  void destroy();

 private:
  struct Shared;

  void loadApplicationSteps(std::unique_ptr<RAMBundleRegistry> bundleRegistry,
                            std::unique_ptr<const JSBigString> startupScript, std::string sourceURL);

  // Held by every queued task too, so that a task still running when destroy gives up keeps what
  // it uses.
  std::shared_ptr<Shared> m_shared;
  std::shared_ptr<MessageQueueThread> m_jsQueue;
};

// How many JavaScript threads this process has left behind (see NativeToJsBridge). A process that
// has left one should end without running its static destructors, which that thread may still
// need.
size_t jsThreadsLeftBehind();
// Keeps the object for the life of the process and never destroys it: for what a JavaScript
// thread left behind may still use.
void leaveBehind(std::shared_ptr<void> object);

}  // namespace facebook::react
