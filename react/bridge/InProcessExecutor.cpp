#include "bridge/InProcessExecutor.h"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "bridge/ExecutorStateDelegate.h"
#include "cxxreact/Instance.h"
#include "cxxreact/ModuleRegistry.h"
#include "dynamic/QxDynJson.h"
#include "foundation/diagnostics/QxLog.h"
#include "jsi/JSCRuntime.h"
#include "jsi/jsi.h"
#include "jsireact/JSIExecutor.h"
#include "profiler/QxProfiler.h"

namespace qx::react {

namespace {

constexpr uint32_t kJsExecutorBlockColour = 0xFFBF7958;

}  // namespace

std::string BuildModuleConfigJson(const std::shared_ptr<facebook::react::ModuleRegistry>& registry) {
  qx::dyn::Value modules = qx::dyn::Value::makeArray();
  if (registry) {
    for (const std::string& name : registry->registeredModuleNames()) {
      std::optional<facebook::react::ModuleConfigEntry> entry = registry->moduleConfigFor(name);
      modules.append(entry ? std::move(entry->config) : qx::dyn::Value());
    }
  }
  return qx::dyn::toJson(qx::dyn::Value::makeObject({{"remoteModuleConfig", std::move(modules)}}));
}

ExecutorDelegateProxy::ExecutorDelegateProxy(std::shared_ptr<facebook::react::ExecutorDelegate> delegate,
                                             JsExecutor* executor)
    : m_delegate(std::move(delegate)), m_executor(executor) {}

std::shared_ptr<facebook::react::ModuleRegistry> ExecutorDelegateProxy::moduleRegistry() {
  return m_delegate->moduleRegistry();
}

void ExecutorDelegateProxy::dispatchNativeCalls(facebook::react::JSExecutor& executor, qx::dyn::Value&& calls,
                                                bool isEndOfBatch) {
  if (!m_executor->IsProcessingNativeCalls() && !calls.isNull() && calls.size() != 0) {
    m_executor->SetProcessingNativeCalls(true);
  }
  m_delegate->dispatchNativeCalls(executor, std::move(calls), isEndOfBatch);
  if (isEndOfBatch) m_executor->SetProcessingNativeCalls(false);
}

std::optional<qx::dyn::Value> ExecutorDelegateProxy::callNativeMethodSync(facebook::react::JSExecutor& executor,
                                                                          unsigned int moduleId, unsigned int methodId,
                                                                          qx::dyn::Value&& args) {
  return m_delegate->callNativeMethodSync(executor, moduleId, methodId, std::move(args));
}

void ExecutorDelegateProxy::rejectNativeCall(facebook::react::JSExecutor& executor,
                                             facebook::react::NativeCall&& call) {
  m_delegate->rejectNativeCall(executor, std::move(call));
}

JsExecutor::JsExecutor(ExecutorStateDelegate* stateDelegate,
                       std::shared_ptr<facebook::react::ExecutorDelegate> delegate,
                       std::shared_ptr<facebook::react::MessageQueueThread> jsQueue,
                       qx::dyn::Value /*configuration: the runtime is always made with its defaults*/)
    : m_jsQueue(std::dynamic_pointer_cast<MessageQueueThread>(std::move(jsQueue))), m_stateDelegate(stateDelegate) {
  auto proxy = std::make_shared<ExecutorDelegateProxy>(std::move(delegate), this);
  std::shared_ptr<facebook::jsi::Runtime> runtime = facebook::jsc::makeJSCRuntime();
  const char* const function = __func__;
  auto logger = [function](const std::string& message, unsigned int level) {
    QX_LOG_FROM(function, "JavaScript", CQXLogSeverity::Info, "%d: %s", static_cast<int>(level),
                QxTextForLog(message).c_str());
  };
  m_inner = std::make_unique<facebook::react::JSIExecutor>(std::move(runtime), proxy, std::move(logger),
                                                           facebook::react::JSIExecutor::runWithoutTimeout, nullptr);
  // A JavaScript error holds a value of the runtime, which goes with this executor when the
  // constructor fails; only its text may leave.
  try {
    m_stateDelegate->OnJSExecutorAvailable(this);
    setGlobalVariable("__fbBatchedBridgeConfig", std::make_unique<facebook::react::JSBigStdString>(
                                                     BuildModuleConfigJson(proxy->moduleRegistry())));
  } catch (const facebook::jsi::JSError& error) {
    throw std::runtime_error(error.what());
  }
  // Last, so that a constructor that fails leaves no listener behind.
  if (m_jsQueue) m_jsQueue->AddListener(this);
}

// After the listener is gone the queue's thread no longer touches the inner executor. Then the
// queue goes, then the inner executor with its runtime and the proxy (on this thread unless the
// queue's thread took it when it ended), and the signals last, in the reverse order of the members.
JsExecutor::~JsExecutor() {
  if (m_jsQueue) m_jsQueue->RemoveListener(this);
}

void JsExecutor::OnThreadFinished(CQXThread*) { m_inner.reset(); }

void JsExecutor::OnThreadAborted(CQXThread*) { m_inner.reset(); }

void JsExecutor::loadApplicationScript(std::unique_ptr<const facebook::react::JSBigString> script,
                                       std::string sourceURL) {
  // The load on the JavaScript queue, and what its caller learns of it while the caller waits.
  struct Load {
    std::mutex mutex;
    std::condition_variable ended;
    // Set once the load ran, or once a stopping queue dropped it.
    bool done = false;
    bool ran = false;
    bool callerWaiting = true;
    std::exception_ptr error;
    std::unique_ptr<const facebook::react::JSBigString> script;
    std::string sourceURL;
  };
  // Destroyed with the queued task: when a stopping queue drops it unrun, the caller goes on.
  struct DropNotice {
    explicit DropNotice(std::shared_ptr<Load> what) : load(std::move(what)) {}
    DropNotice(const DropNotice&) = delete;
    DropNotice& operator=(const DropNotice&) = delete;
    std::shared_ptr<Load> load;
    ~DropNotice() {
      const std::lock_guard<std::mutex> lock(load->mutex);
      load->done = true;
      load->ended.notify_all();
    }
  };
  auto load = std::make_shared<Load>();
  load->script = std::move(script);
  load->sourceURL = std::move(sourceURL);
  auto run = [this](Load& what) {
    QX_PROFILER_BLOCK_COLOURED("Loading Application Script", kJsExecutorBlockColour);
    m_inner->loadApplicationScript(std::move(what.script), std::move(what.sourceURL));
  };
  // Without the engine's queue the core still calls here on the JavaScript thread, where the
  // queue would have run the load at once too.
  if (!m_jsQueue || m_jsQueue->IsOnQueue()) {
    run(*load);
    TellScriptEnded(nullptr);
    return;
  }
  m_jsQueue->runOnQueue([this, load, run, notice = std::make_shared<DropNotice>(load)] {
    std::exception_ptr error;
    try {
      run(*load);
    } catch (...) {
      error = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> lock(load->mutex);
      load->ran = true;
      load->done = true;
      if (load->callerWaiting) {
        // Handed over whole: the error is then only the caller's, and ends on its thread.
        load->error = std::move(error);
        load->ended.notify_all();
        return;
      }
    }
    // The caller stopped waiting, so the host learns of the end of the load from here.
    TellScriptEnded(error);
  });
  std::unique_lock<std::mutex> lock(load->mutex);
  if (!load->ended.wait_for(lock, kLoadWait, [&load] { return load->done; })) {
    load->callerWaiting = false;
    return;
  }
  if (load->error) {
    const std::exception_ptr error = std::exchange(load->error, nullptr);
    lock.unlock();
    std::rethrow_exception(error);
  }
  // A stopping queue dropped the load: nothing was loaded, so nobody is told so.
  if (!load->ran) return;
  lock.unlock();
  TellScriptEnded(nullptr);
}

void JsExecutor::TellScriptEnded(const std::exception_ptr& error) {
  const std::lock_guard<std::mutex> lock(m_stateDelegateMutex);
  if (m_stateDelegate == nullptr) return;
  if (error) {
    m_stateDelegate->OnApplicationScriptFailed(facebook::react::describeException(error));
  } else {
    m_stateDelegate->OnApplicationScriptLoaded();
  }
}

void JsExecutor::ForgetStateDelegate() {
  const std::lock_guard<std::mutex> lock(m_stateDelegateMutex);
  m_stateDelegate = nullptr;
}

void JsExecutor::setBundleRegistry(std::unique_ptr<facebook::react::RAMBundleRegistry> bundleRegistry) {
  m_inner->setBundleRegistry(std::move(bundleRegistry));
}

void JsExecutor::registerBundle(uint32_t bundleId, const std::string& bundlePath) {
  m_inner->registerBundle(bundleId, bundlePath);
}

void JsExecutor::callFunction(const std::string& moduleId, const std::string& methodId,
                              const qx::dyn::Value& arguments) {
  QX_PROFILER_BLOCK_COLOURED("Calling JS Function", kJsExecutorBlockColour);
  m_inner->callFunction(moduleId, methodId, arguments);
}

void JsExecutor::invokeCallback(double callbackId, const qx::dyn::Value& arguments) {
  QX_PROFILER_BLOCK_COLOURED("Invoking Callback", kJsExecutorBlockColour);
  m_inner->invokeCallback(callbackId, arguments);
}

void JsExecutor::setGlobalVariable(std::string propName,
                                   std::unique_ptr<const facebook::react::JSBigString> jsonValue) {
  QX_PROFILER_BLOCK_COLOURED("Setting Variable", kJsExecutorBlockColour);
  m_inner->setGlobalVariable(std::move(propName), std::move(jsonValue));
}

void* JsExecutor::javaScriptContext() { return m_inner->javaScriptContext(); }

std::string JsExecutor::description() { return "qx::react::JsExecutor"; }

void JsExecutor::handleMemoryPressure(int pressureLevel) {
  QX_PROFILER_BLOCK_COLOURED("Handling Memory Pressure", kJsExecutorBlockColour);
  m_inner->handleMemoryPressure(pressureLevel);
}

void JsExecutor::destroy() {
  if (m_inner) m_inner->destroy();
}

void JsExecutor::SetProcessingNativeCalls(bool processing) {
  // Only the proxy writes the flag, on the JavaScript thread, so a load and a store will do.
  const bool wasProcessing = m_processingNativeCalls.load();
  m_processingNativeCalls.store(processing);
  if (!wasProcessing && processing) {
    NativeCallBatchStarted.Emit();
  } else if (wasProcessing && !processing) {
    NativeCallBatchEnded.Emit();
  }
}

bool JsExecutor::IsProcessingNativeCalls() const { return m_processingNativeCalls.load(); }

JsExecutorFactory::JsExecutorFactory(ExecutorStateDelegate* stateDelegate, qx::dyn::Value configuration)
    : m_stateDelegate(stateDelegate), m_configuration(std::move(configuration)) {}

std::unique_ptr<facebook::react::JSExecutor> JsExecutorFactory::createExecutor(
    std::shared_ptr<facebook::react::ExecutorDelegate> delegate,
    std::shared_ptr<facebook::react::MessageQueueThread> jsQueue) {
  return std::make_unique<JsExecutor>(m_stateDelegate, std::move(delegate), std::move(jsQueue), m_configuration);
}

}  // namespace qx::react
