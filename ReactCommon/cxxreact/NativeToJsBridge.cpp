#include "cxxreact/NativeToJsBridge.h"

#include <glog/logging.h>

#include <mutex>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "cxxreact/Instance.h"
#include "cxxreact/ModuleRegistry.h"
#include "cxxreact/NativeCall.h"

namespace facebook::react {

// The executor's way back to the native modules. Runs on the JavaScript thread, except detach.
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
        refuseCall(call, [&call] { return call.error; });
        continue;
      }
      // Past the reported ones, a refused call is only counted, without the exception that says why.
      const auto moduleId = static_cast<unsigned int>(call.moduleId);
      const auto methodId = static_cast<unsigned int>(call.methodId);
      if (m_batchRefusals >= kReportedRefusalsPerBatch && m_registry->refusesCall(moduleId, methodId, call.arguments)) {
        ++m_batchRefusals;
        continue;
      }
      try {
        m_registry->invokeMethod(moduleId, methodId, std::move(call.arguments), call.callId);
      } catch (...) {
        refuseCall(call, [] { return describeException(std::current_exception()); });
      }
    }
  }

  void rejectNativeCall(JSExecutor& /*executor*/, NativeCall&& call) override {
    refuseCall(call, [&call] { return call.error; });
  }

  std::optional<qx::dyn::Value> callNativeMethodSync(JSExecutor& /*executor*/, unsigned int moduleId,
                                                     unsigned int methodId, qx::dyn::Value&& args) override {
    if (!m_registry) throw std::runtime_error("Synchronous native method call without native modules");
    return m_registry->invokeMethodSync(moduleId, methodId, std::move(args));
  }

  void endBatch() noexcept {
    const size_t unreported =
        m_batchRefusals > kReportedRefusalsPerBatch ? m_batchRefusals - kReportedRefusalsPerBatch : 0;
    m_batchRefusals = 0;
    try {
      const std::lock_guard<std::mutex> lock(m_callbackMutex);
      if (unreported != 0) {
        if (m_callback) {
          m_callback->onNativeCallErrorsUnreported(unreported);
        } else if (!m_detached) {
          LOG(ERROR) << describeUnreportedNativeCallErrors(unreported);
        }
      }
      if (m_batchHadNativeCalls) {
        m_batchHadNativeCalls = false;
        if (m_callback) m_callback->onBatchComplete();
      }
      if (m_callback) m_callback->removePendingJsCall();
    } catch (...) {
      LOG(ERROR) << "Ending a batch of native calls failed: " << describeException(std::current_exception());
    }
  }

  // The first refusals of a batch are reported one by one, the others only counted: a batch of a
  // million bad calls costs no more than as many good ones, and its report stays readable.
  template <class Reason>
  void refuseCall(const NativeCall& call, const Reason& reason) noexcept {
    if (++m_batchRefusals > kReportedRefusalsPerBatch) return;
    std::string text;
    try {
      text = reason();
    } catch (...) {
      text = "unknown error";
    }
    reportCallError(call, text);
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
      const std::lock_guard<std::mutex> lock(m_callbackMutex);
      if (m_callback) {
        m_callback->onNativeCallError(error);
      } else if (!m_detached) {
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
      const std::lock_guard<std::mutex> lock(m_callbackMutex);
      if (m_callback) {
        m_callback->onJsTaskError(error);
        return;
      }
      if (!m_detached) LOG(ERROR) << "JavaScript task failed: " << describeException(error);
    } catch (...) {
      LOG(ERROR) << "JavaScript task failed, and so did its report: " << describeException(std::current_exception());
    }
  }

  // Any thread: the host is told nothing more. Returns once a notice in progress has been told (each
  // is short: the callback only passes it on).
  void detach() {
    const std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_callback.reset();
    m_detached = true;
  }

 private:
  std::shared_ptr<ModuleRegistry> m_registry;
  std::mutex m_callbackMutex;
  std::shared_ptr<InstanceCallback> m_callback;
  bool m_detached = false;
  bool m_batchHadNativeCalls = false;
  // The calls of the current batch that could not be made.
  size_t m_batchRefusals = 0;
};

struct NativeToJsBridge::Shared {
  // Set by destroy on its calling thread.
  std::atomic<bool> destroyed{false};
  // Set by a failed load, on whichever thread ran it; read by the queued calls.
  std::atomic<bool> scriptFailed{false};
  std::shared_ptr<JsToNativeBridge> delegate;
  std::unique_ptr<JSExecutor> executor;
};

namespace {

// What JavaScript threads that never took their teardown still use: kept for the life of the
// process (a queue's thread must not end up destroying its own queue), and never destroyed.
struct LeftBehind {
  std::mutex mutex;
  std::vector<std::shared_ptr<void>> objects;
  size_t threads = 0;
};

LeftBehind& leftBehind() {
  static auto* const left = new LeftBehind;
  return *left;
}

}  // namespace

size_t jsThreadsLeftBehind() {
  LeftBehind& left = leftBehind();
  const std::lock_guard<std::mutex> lock(left.mutex);
  return left.threads;
}

void leaveBehind(std::shared_ptr<void> object) {
  LeftBehind& left = leftBehind();
  const std::lock_guard<std::mutex> lock(left.mutex);
  left.objects.push_back(std::move(object));
}

NativeToJsBridge::NativeToJsBridge(JSExecutorFactory* jsExecutorFactory, std::shared_ptr<ModuleRegistry> registry,
                                   std::shared_ptr<MessageQueueThread> jsQueue,
                                   std::shared_ptr<InstanceCallback> callback)
    : m_shared(std::make_shared<Shared>()), m_jsQueue(std::move(jsQueue)) {
  m_shared->delegate = std::make_shared<JsToNativeBridge>(std::move(registry), std::move(callback));
  m_shared->executor = jsExecutorFactory->createExecutor(m_shared->delegate, m_jsQueue);
}

NativeToJsBridge::~NativeToJsBridge() {
  CHECK(m_shared->destroyed) << "NativeToJsBridge::destroy() must be called before deallocating the NativeToJsBridge!";
}

void NativeToJsBridge::loadApplicationSteps(std::unique_ptr<RAMBundleRegistry> bundleRegistry,
                                            std::unique_ptr<const JSBigString> startupScript, std::string sourceURL) {
  try {
    if (bundleRegistry) m_shared->executor->setBundleRegistry(std::move(bundleRegistry));
    m_shared->executor->loadApplicationScript(std::move(startupScript), std::move(sourceURL));
  } catch (...) {
    m_shared->scriptFailed = true;
    throw;
  }
}

void NativeToJsBridge::loadApplication(std::unique_ptr<RAMBundleRegistry> bundleRegistry,
                                       std::unique_ptr<const JSBigString> startupScript, std::string sourceURL) {
  // std::function needs a copyable callable; the pieces travel in shared holders.
  auto registry = std::make_shared<std::unique_ptr<RAMBundleRegistry>>(std::move(bundleRegistry));
  auto script = std::make_shared<std::unique_ptr<const JSBigString>>(std::move(startupScript));
  runOnExecutorQueue([shared = m_shared, registry, script, sourceURL = std::move(sourceURL)](JSExecutor* executor) {
    try {
      if (*registry) executor->setBundleRegistry(std::move(*registry));
      executor->loadApplicationScript(std::move(*script), sourceURL);
    } catch (...) {
      shared->scriptFailed = true;
      throw;
    }
  });
}

void NativeToJsBridge::loadApplicationOnCurrentThread(std::unique_ptr<RAMBundleRegistry> bundleRegistry,
                                                      std::unique_ptr<const JSBigString> startupScript,
                                                      std::string sourceURL) {
  loadApplicationSteps(std::move(bundleRegistry), std::move(startupScript), std::move(sourceURL));
}

void NativeToJsBridge::callFunction(std::string&& module, std::string&& method, qx::dyn::Value&& arguments) {
  runOnExecutorQueue([shared = m_shared, module = std::move(module), method = std::move(method),
                      arguments = std::move(arguments)](JSExecutor* executor) {
    if (shared->scriptFailed) {
      std::string message =
          "Attempting to call JS function on a bad application bundle: " + module + "." + method + "()";
      LOG(ERROR) << message;
      throw std::runtime_error(message);
    }
    executor->callFunction(module, method, arguments);
  });
}

void NativeToJsBridge::invokeCallback(double callbackId, qx::dyn::Value&& arguments) {
  runOnExecutorQueue([shared = m_shared, callbackId, arguments = std::move(arguments)](JSExecutor* executor) {
    if (shared->scriptFailed) {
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

void* NativeToJsBridge::javaScriptContext() {
  return m_shared->executor ? m_shared->executor->javaScriptContext() : nullptr;
}

bool NativeToJsBridge::inspectable() { return m_shared->executor ? m_shared->executor->inspectable() : false; }

void NativeToJsBridge::runOnExecutorQueue(std::function<void(JSExecutor*)> task) {
  if (m_shared->destroyed) return;
  m_jsQueue->runOnQueue([shared = m_shared, task = std::move(task)]() mutable {
    if (shared->destroyed) return;
    try {
      task(shared->executor.get());
    } catch (...) {
      shared->delegate->reportTaskError(std::current_exception());
    }
  });
}

void NativeToJsBridge::destroy() {
  m_shared->destroyed = true;
  // Owns what it uses: it may run after this gave up waiting, or never.
  MessageQueueThread* queue = m_jsQueue.get();
  const bool tornDown = m_jsQueue->runOnQueueSyncWithin(
      [shared = m_shared, queue] {
        if (shared->executor) shared->executor->destroy();
        queue->quitSynchronous();
        shared->executor.reset();
      },
      kDestroyWait);
  if (tornDown) {
    // The queue runs no task of this bridge any more, but the tasks it drops let go of the shared
    // part on its thread. What the delegate holds (the modules, the host's callback, through them
    // maybe the queue itself) goes here instead, never with the last dropped task on the queue.
    const std::shared_ptr<JsToNativeBridge> delegate = std::move(m_shared->delegate);
    return;
  }
  // The thread is busy with a task that has not returned (or the queue had stopped): it runs no
  // other task once that one ends, tells the host nothing more, and keeps what it uses.
  LOG(WARNING) << "The JavaScript thread did not stop within " << kDestroyWait.count()
               << " ms; it is left behind with its executor";
  m_jsQueue->quitWithoutWaiting();
  m_shared->delegate->detach();
  leaveBehind(m_jsQueue);
  leaveBehind(m_shared);
  LeftBehind& left = leftBehind();
  const std::lock_guard<std::mutex> lock(left.mutex);
  ++left.threads;
}

}  // namespace facebook::react
