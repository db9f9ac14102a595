#include "cxxreact/NativeToJsBridge.h"

#include <glog/logging.h>

#include <stdexcept>
#include <tuple>

#include "cxxreact/Instance.h"
#include "cxxreact/ModuleRegistry.h"
#include "cxxreact/NativeCall.h"

namespace facebook::react {

// The executor's way back to the native modules. Runs on the JavaScript thread only.
class JsToNativeBridge : public ExecutorDelegate {
 public:
  JsToNativeBridge(std::shared_ptr<ModuleRegistry> registry, std::shared_ptr<InstanceCallback> callback)
      : m_registry(std::move(registry)), m_callback(std::move(callback)) {}

  std::shared_ptr<ModuleRegistry> moduleRegistry() override { return m_registry; }

  void dispatchNativeCalls(JSExecutor& /*executor*/, qx::dyn::Value&& calls, bool isEndOfBatch) override {
    CHECK(m_registry || calls.empty()) << "native module calls cannot be completed with no native modules";
    m_batchHadNativeCalls = m_batchHadNativeCalls || !calls.empty();
    // The batch ends for the host also when its shape is wrong and none of it could be made.
    struct EndOfBatch {
      JsToNativeBridge& bridge;
      bool isEndOfBatch;
      ~EndOfBatch() {
        if (isEndOfBatch) bridge.endBatch();
      }
    } end{*this, isEndOfBatch};

    // A call that cannot be made is reported, and the batch goes on: the calls around it are the
    // application's, which should not vanish with it.
    for (NativeCall& call : parseNativeCalls(std::move(calls))) {
      if (!call.error.empty()) {
        reportCallError(call, call.error);
        continue;
      }
      try {
        m_registry->invokeMethod(static_cast<unsigned int>(call.moduleId), static_cast<unsigned int>(call.methodId),
                                 std::move(call.arguments), call.callId);
      } catch (...) {
        reportCallError(call, describeException(std::current_exception()));
      }
    }
  }

  void rejectNativeCall(JSExecutor& /*executor*/, NativeCall&& call) override { reportCallError(call, call.error); }

  std::optional<qx::dyn::Value> callNativeMethodSync(JSExecutor& /*executor*/, unsigned int moduleId,
                                                     unsigned int methodId, qx::dyn::Value&& args) override {
    if (!m_registry) throw std::runtime_error("Synchronous native method call without native modules");
    return m_registry->invokeMethodSync(moduleId, methodId, std::move(args));
  }

  void endBatch() noexcept {
    try {
      if (m_batchHadNativeCalls) {
        m_batchHadNativeCalls = false;
        if (m_callback) m_callback->onBatchComplete();
      }
      if (m_callback) m_callback->removePendingJsCall();
    } catch (...) {
      LOG(ERROR) << "Ending a batch of native calls failed: " << describeException(std::current_exception());
    }
  }

  void reportCallError(const NativeCall& call, const std::string& reason) noexcept {
    try {
      NativeCallError error;
      if (m_registry) {
        std::tie(error.module, error.method) = m_registry->describeCall(call.moduleId, call.methodId);
      } else {
        error.module = call.moduleId < 0 ? "?" : std::to_string(call.moduleId);
        error.method = call.methodId < 0 ? "?" : std::to_string(call.methodId);
      }
      error.reason = reason;
      if (m_callback) {
        m_callback->onNativeCallError(error);
      } else {
        LOG(ERROR) << describeNativeCallError(error);
      }
    } catch (...) {
      LOG(ERROR) << "A native call failed (" << reason
                 << "), and so did its report: " << describeException(std::current_exception());
    }
  }

  // A failed queued task goes to the host; neither the task runner nor the process sees it.
  void reportTaskError(std::exception_ptr error) noexcept {
    try {
      if (m_callback) {
        m_callback->onJsTaskError(error);
        return;
      }
      LOG(ERROR) << "JavaScript task failed: " << describeException(error);
    } catch (...) {
      LOG(ERROR) << "JavaScript task failed, and so did its report: " << describeException(std::current_exception());
    }
  }

 private:
  std::shared_ptr<ModuleRegistry> m_registry;
  std::shared_ptr<InstanceCallback> m_callback;
  bool m_batchHadNativeCalls = false;
};

NativeToJsBridge::NativeToJsBridge(JSExecutorFactory* jsExecutorFactory, std::shared_ptr<ModuleRegistry> registry,
                                   std::shared_ptr<MessageQueueThread> jsQueue,
                                   std::shared_ptr<InstanceCallback> callback)
    : m_destroyed(std::make_shared<std::atomic<bool>>(false)),
      m_delegate(std::make_shared<JsToNativeBridge>(std::move(registry), std::move(callback))),
      m_executor(jsExecutorFactory->createExecutor(m_delegate, jsQueue)),
      m_jsQueue(std::move(jsQueue)) {}

NativeToJsBridge::~NativeToJsBridge() {
  CHECK(*m_destroyed) << "NativeToJsBridge::destroy() must be called before deallocating the NativeToJsBridge!";
}

void NativeToJsBridge::loadApplicationSteps(std::unique_ptr<RAMBundleRegistry> bundleRegistry,
                                            std::unique_ptr<const JSBigString> startupScript, std::string sourceURL) {
  try {
    if (bundleRegistry) m_executor->setBundleRegistry(std::move(bundleRegistry));
    m_executor->loadApplicationScript(std::move(startupScript), std::move(sourceURL));
  } catch (...) {
    m_scriptFailed = true;
    throw;
  }
}

void NativeToJsBridge::loadApplication(std::unique_ptr<RAMBundleRegistry> bundleRegistry,
                                       std::unique_ptr<const JSBigString> startupScript, std::string sourceURL) {
  // std::function needs a copyable callable; the pieces travel in shared holders.
  auto registry = std::make_shared<std::unique_ptr<RAMBundleRegistry>>(std::move(bundleRegistry));
  auto script = std::make_shared<std::unique_ptr<const JSBigString>>(std::move(startupScript));
  runOnExecutorQueue([this, registry, script, sourceURL = std::move(sourceURL)](JSExecutor*) mutable {
    loadApplicationSteps(std::move(*registry), std::move(*script), std::move(sourceURL));
  });
}

void NativeToJsBridge::loadApplicationOnCurrentThread(std::unique_ptr<RAMBundleRegistry> bundleRegistry,
                                                      std::unique_ptr<const JSBigString> startupScript,
                                                      std::string sourceURL) {
  loadApplicationSteps(std::move(bundleRegistry), std::move(startupScript), std::move(sourceURL));
}

void NativeToJsBridge::callFunction(std::string&& module, std::string&& method, qx::dyn::Value&& arguments) {
  runOnExecutorQueue([this, module = std::move(module), method = std::move(method),
                      arguments = std::move(arguments)](JSExecutor* executor) {
    if (m_scriptFailed) {
      std::string message =
          "Attempting to call JS function on a bad application bundle: " + module + "." + method + "()";
      LOG(ERROR) << message;
      throw std::runtime_error(message);
    }
    executor->callFunction(module, method, arguments);
  });
}

void NativeToJsBridge::invokeCallback(double callbackId, qx::dyn::Value&& arguments) {
  runOnExecutorQueue([this, callbackId, arguments = std::move(arguments)](JSExecutor* executor) {
    if (m_scriptFailed) {
      LOG(ERROR) << "Attempting to call JS callback on a bad application bundle: " << callbackId;
      throw std::runtime_error("Attempting to invoke JS callback on a bad application bundle.");
    }
    executor->invokeCallback(callbackId, arguments);
  });
}

void NativeToJsBridge::registerBundle(uint32_t bundleId, const std::string& bundlePath) {
  runOnExecutorQueue([bundleId, bundlePath](JSExecutor* executor) { executor->registerBundle(bundleId, bundlePath); });
}

void NativeToJsBridge::setGlobalVariable(std::string propName, std::unique_ptr<const JSBigString> jsonValue) {
  auto json = std::make_shared<std::unique_ptr<const JSBigString>>(std::move(jsonValue));
  runOnExecutorQueue([propName = std::move(propName), json](JSExecutor* executor) mutable {
    executor->setGlobalVariable(std::move(propName), std::move(*json));
  });
}

void NativeToJsBridge::handleMemoryPressure(int pressureLevel) {
  runOnExecutorQueue([pressureLevel](JSExecutor* executor) { executor->handleMemoryPressure(pressureLevel); });
}

void* NativeToJsBridge::javaScriptContext() { return m_executor ? m_executor->javaScriptContext() : nullptr; }

bool NativeToJsBridge::inspectable() { return m_executor ? m_executor->inspectable() : false; }

void NativeToJsBridge::runOnExecutorQueue(std::function<void(JSExecutor*)> task) {
  if (*m_destroyed) return;
  m_jsQueue->runOnQueue([this, destroyed = m_destroyed, task = std::move(task)]() mutable {
    if (*destroyed) return;
    try {
      task(m_executor.get());
    } catch (...) {
      m_delegate->reportTaskError(std::current_exception());
    }
  });
}

void NativeToJsBridge::destroy() {
  *m_destroyed = true;
  bool destroyedOnQueue = false;
  m_jsQueue->runOnQueueSync([this, &destroyedOnQueue] {
    if (m_executor) m_executor->destroy();
    m_jsQueue->quitSynchronous();
    m_executor.reset();
    destroyedOnQueue = true;
  });
  if (destroyedOnQueue) return;
  // The queue had stopped before: the executor goes on this thread once the queue's thread has
  // ended, since a runtime must never be used from two threads at once (the engine's executor
  // lets its runtime go on that thread as it ends).
  m_jsQueue->quitSynchronous();
  m_executor.reset();
}

}  // namespace facebook::react
