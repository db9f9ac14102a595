#pragma once
// The executor that runs the JavaScript application in the process on JavaScriptCore. It owns the
// core's JSI executor over a JavaScriptCore runtime and forwards every operation to it, adding
// profiler blocks around calls into JavaScript, the script load on the JavaScript queue with a
// notice to the host, a logging hook into the engine log (tag "JavaScript", its control characters
// escaped, so that a script writes one line per call), the module configuration global
// "__fbBatchedBridgeConfig", and a flag with two signals telling that a batch of native calls is
// in progress (so the host defers module work until it ends).
//
// Threads: everything runs on the JavaScript thread, construction included (the core calls the
// factory there). Both signals are emitted on the JavaScript thread. The runtime belongs to that
// thread: when the engine's queue ends while the executor still lives (someone stopped the queue
// before the core bridge destroyed it), the runtime goes on the queue's thread as it ends, and the
// executor destroyed later on another thread no longer touches it.

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/MessageQueueThread.h"
#include "cxxreact/JSExecutor.h"
#include "dynamic/QxDynValue.h"
#include "signal/signal/QxSignal.h"

namespace qx::react {

class ExecutorStateDelegate;
class JsExecutor;

// Sits between the core's JSI executor and the real delegate, to turn the executor's
// native-call flag on with the first non-empty part of a batch and off at its end.
class ExecutorDelegateProxy : public facebook::react::ExecutorDelegate {
 public:
  ExecutorDelegateProxy(std::shared_ptr<facebook::react::ExecutorDelegate> delegate, JsExecutor* executor);

  std::shared_ptr<facebook::react::ModuleRegistry> moduleRegistry() override;
  void dispatchNativeCalls(facebook::react::JSExecutor& executor, qx::dyn::Value&& calls, bool isEndOfBatch) override;
  std::optional<qx::dyn::Value> callNativeMethodSync(facebook::react::JSExecutor& executor, unsigned int moduleId,
                                                     unsigned int methodId, qx::dyn::Value&& args) override;
  void rejectNativeCall(facebook::react::JSExecutor& executor, facebook::react::NativeCall&& call) override;

 private:
  std::shared_ptr<facebook::react::ExecutorDelegate> m_delegate;
  JsExecutor* m_executor;
};

class JsExecutor : public facebook::react::JSExecutor, private CQXThread::Listener {
 public:
  // Emitted when the native-call flag turns on, and when it turns off.
  CQXSignal<> NativeCallBatchStarted;
  CQXSignal<> NativeCallBatchEnded;

  // The state delegate (not null, not owned) hears of the new executor before the module
  // configuration goes to script.
  JsExecutor(ExecutorStateDelegate* stateDelegate, std::shared_ptr<facebook::react::ExecutorDelegate> delegate,
             std::shared_ptr<facebook::react::MessageQueueThread> jsQueue, qx::dyn::Value configuration);
  ~JsExecutor() override;

  // How long a caller on another thread waits for the load.
  static constexpr std::chrono::milliseconds kLoadWait{1500};

  // Loads on the JavaScript queue, then tells the state delegate; a script that throws raises here
  // and the delegate is not told. A caller on another thread waits kLoadWait at most: a load that
  // ends later (a script that takes long, or never returns until stopped) tells the delegate
  // itself, from the JavaScript thread, that the script ran or failed.
  void loadApplicationScript(std::unique_ptr<const facebook::react::JSBigString> script,
                             std::string sourceURL) override;
  void setBundleRegistry(std::unique_ptr<facebook::react::RAMBundleRegistry> bundleRegistry) override;
  void registerBundle(uint32_t bundleId, const std::string& bundlePath) override;
  void callFunction(const std::string& moduleId, const std::string& methodId, const qx::dyn::Value& arguments) override;
  void invokeCallback(double callbackId, const qx::dyn::Value& arguments) override;
  void setGlobalVariable(std::string propName, std::unique_ptr<const facebook::react::JSBigString> jsonValue) override;
  // The runtime (a facebook::jsi::Runtime*), as the inner executor answers.
  void* javaScriptContext() override;
  std::string description() override;
  void handleMemoryPressure(int pressureLevel) override;
  void destroy() override;

  void SetProcessingNativeCalls(bool processing);
  bool IsProcessingNativeCalls() const;

  // Any thread: the executor tells its state delegate nothing more. Returns once a notice in
  // progress on the JavaScript thread has been told; the host calls it before it lets go of the
  // executor's start, whose thread may still finish a load afterwards.
  void ForgetStateDelegate();

 private:
  void OnThreadFinished(CQXThread*) override;
  void OnThreadAborted(CQXThread*) override;
  // Tells the state delegate, unless forgotten, that the script ran (no error) or failed.
  void TellScriptEnded(const std::exception_ptr& error);

  // Null once the queue's thread has ended.
  std::unique_ptr<facebook::react::JSExecutor> m_inner;
  // Of the engine's class; empty when the core handed another kind of queue.
  std::shared_ptr<MessageQueueThread> m_jsQueue;
  // Null once forgotten; the JavaScript thread tells it under the mutex.
  std::mutex m_stateDelegateMutex;
  ExecutorStateDelegate* m_stateDelegate;
  std::atomic<bool> m_processingNativeCalls{false};
};

// The module configuration script receives as "__fbBatchedBridgeConfig", as JSON text:
// {"remoteModuleConfig": [...]}, element i describing module id i (null for a module without a
// configuration, so that the ids of the modules after it keep their positions).
std::string BuildModuleConfigJson(const std::shared_ptr<facebook::react::ModuleRegistry>& registry);

class JsExecutorFactory : public facebook::react::JSExecutorFactory {
 public:
  JsExecutorFactory(ExecutorStateDelegate* stateDelegate, qx::dyn::Value configuration);

  std::unique_ptr<facebook::react::JSExecutor> createExecutor(
      std::shared_ptr<facebook::react::ExecutorDelegate> delegate,
      std::shared_ptr<facebook::react::MessageQueueThread> jsQueue) override;

 private:
  ExecutorStateDelegate* m_stateDelegate;
  qx::dyn::Value m_configuration;
};

}  // namespace qx::react
