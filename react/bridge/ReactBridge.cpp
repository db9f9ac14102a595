#include "bridge/ReactBridge.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "bridge/DebugExecutor.h"
#include "bridge/InProcessExecutor.h"
#include "bridge/JsRuntimeHooks.h"
#include "bridge/ModuleQueue.h"
#include "bridge/ReactNativeView.h"
#include "component/events/Event.h"
#include "component/events/EventDispatcherModule.h"
#include "cxxreact/CxxNativeModule.h"
#include "cxxreact/NativeToJsBridge.h"
#include "foundation/diagnostics/QxLog.h"
#include "jsi/jsi.h"
#include "modules/system/AppStateModule.h"
#include "modules/system/SourceCodeModule.h"
#include "profiler/QxProfiler.h"
#include "scene/manager/QxSceneManager.h"
#include "shadow/ShadowRootView.h"
#include "shadow/ShadowTree.h"
#include "shadow/ShadowView.h"
#include "signal/time/QxTime.h"
#include "viewmodules/TvNavigationEventEmitterModule.h"

namespace qx::react {

namespace {

constexpr const char* kReactBridgeTag = "qx::react::ReactBridge";
constexpr int kReactBridgeMaxFailedStarts = 3;
// How long a start that ends waits for a native call of its JavaScript thread still running.
constexpr std::chrono::milliseconds kReactBridgeModulesWait{500};
// The root view's events the bridge turns into React events, in the order they are registered.
constexpr CQXEvent::Type kReactBridgeEventTypes[] = {
    CQXEvent::ActionDown, CQXEvent::ActionUp, CQXEvent::KeyDown,     CQXEvent::KeyUp,
    CQXEvent::FocusIn,    CQXEvent::FocusOut, CQXEvent::ActionLeave, CQXEvent::ActionEnter,
    CQXEvent::ActionOut,  CQXEvent::ActionIn, CQXEvent::ActionMove,
};

}  // namespace

InstanceCallback::InstanceCallback(ReactBridge* bridge, std::weak_ptr<MessageQueueThread> queue,
                                   std::weak_ptr<ModuleQueue> moduleQueue)
    : m_bridge(bridge), m_queue(std::move(queue)), m_moduleQueue(std::move(moduleQueue)) {
  BatchCompleted.Connect(*this, [this] { m_bridge->ProcessDeferredModuleCalls(); });
  TaskFailed.Connect(*this, [this](const std::string& error) { m_bridge->OnJavaScriptTaskFailed(error); });
  NativeCallsFailed.Connect(*this,
                            [this](const std::vector<std::string>& lines) { m_bridge->OnNativeCallsFailed(lines); });
}

InstanceCallback::~InstanceCallback() {
  {
    const std::lock_guard<std::mutex> lock(m_liveness->mutex);
    m_liveness->alive = false;
  }
  DisconnectAll();
}

void InstanceCallback::onBatchComplete() {
  // The batch's calls go to the modules' thread together, ahead of the news that it is complete.
  if (std::shared_ptr<ModuleQueue> moduleQueue = m_moduleQueue.lock()) moduleQueue->Flush();
  if (GetThreadId() == CQXThread::ThreadId()) {
    m_bridge->ProcessDeferredModuleCalls();
    return;
  }
  std::shared_ptr<MessageQueueThread> queue = m_queue.lock();
  if (!queue) return;
  // The main thread hears of the batch only after the JavaScript thread has finished the task
  // that delivered it. The core may release this callback before the task runs.
  queue->runOnQueue([this, liveness = m_liveness] {
    const std::lock_guard<std::mutex> lock(liveness->mutex);
    if (liveness->alive) BatchCompleted.Emit();
  });
}

void InstanceCallback::onJsTaskError(std::exception_ptr error) {
  TaskFailed.Emit(facebook::react::describeException(error));
}

void InstanceCallback::removePendingJsCall() {
  if (m_failedCalls.empty()) return;
  NativeCallsFailed.Emit(std::exchange(m_failedCalls, {}));
}

void InstanceCallback::onNativeCallError(const facebook::react::NativeCallError& error) {
  std::string line = facebook::react::describeNativeCallError(error);
  QX_LOG(kReactBridgeTag, CQXLogSeverity::Error, "%s", line.c_str());
  m_failedCalls.push_back(std::move(line));
}

void InstanceCallback::onNativeCallErrorsUnreported(size_t count) {
  std::string line = facebook::react::describeUnreportedNativeCallErrors(count);
  QX_LOG(kReactBridgeTag, CQXLogSeverity::Error, "%s", line.c_str());
  m_failedCalls.push_back(std::move(line));
}

ReactBridge::ReactBridge(std::unique_ptr<JsBundleLoader> bundleLoader)
    : ReactBridge(nullptr, std::move(bundleLoader)) {}

ReactBridge::ReactBridge(CQXReactNativeView* rootView, std::unique_ptr<JsBundleLoader> bundleLoader)
    : m_bundleLoader(std::move(bundleLoader)), m_rootView(rootView) {
  m_bundleLoader->SetDelegate(this);
  m_restartRequested.Connect(*this, &ReactBridge::Reload, CQXSignalBase::Queued);
  m_batchContinued.Connect(
      *this,
      [this] {
        m_batchContinuationQueued = false;
        ProcessDeferredModuleCalls();
      },
      CQXSignalBase::Queued);
  m_scriptRan.Connect(*this, &ReactBridge::OnScriptRan, CQXSignalBase::Queued);
  m_inputAnswered.Connect(
      *this,
      [this](uint64_t start) {
        if (start == m_startNumber.load() && m_inputAnswersOwed > 0) --m_inputAnswersOwed;
      },
      CQXSignalBase::Queued);
  m_inputWaiting.Connect(*this, [] {}, CQXSignalBase::Queued);
  m_scriptFailed.Connect(*this, &ReactBridge::OnScriptFailed, CQXSignalBase::Queued);
}

ReactBridge::~ReactBridge() {
  // The executor's batch signal reaches this bridge directly on the JavaScript thread until the
  // instance, which stops that thread, is gone.
  DisconnectAll();
  ForgetModulesOfStart();
  ListenToRootView(false);
  EndStart();
  // The root view's engine view goes back to the tree before the tree goes.
  m_shadowTree.reset();
}

bool ReactBridge::InitAndStart() {
  QX_PROFILER_BLOCK("Initializing Bridge");
  AddModuleFactory(UIManagerModule::GetStaticName(), [this]() -> std::unique_ptr<NativeModuleBase> {
    auto module = std::make_unique<UIManagerModule>(&m_viewModuleRegistry);
    module->SetShadowTree(m_shadowTree.get());
    return module;
  });
  AddModuleFactory(EventDispatcherModule::GetStaticName(), [this]() -> std::unique_ptr<NativeModuleBase> {
    auto module = std::make_unique<EventDispatcherModule>();
    m_eventProcessor.SetEventDispatcher(module.get());
    m_eventDispatcher = module.get();
    return module;
  });
  AddModuleFactory(SourceCodeModule::GetStaticName(),
                   [this] { return SourceCodeModule::Create(m_bundleLoader->GetBundleUrl()); });
  ListenToRootView(true);
  // JavaScript may do its last work when the application goes to the background; the bridge
  // delivers it at once instead of at the next update pass, which may never come.
  AddModuleCreatedCallback<AppStateModule>(
      [this](AppStateModule& module) { module.DidEnterBackground.Connect(*this, &ReactBridge::Update); });
  AddModuleCreatedCallback<TvNavigationEventEmitterModule>(
      [this](TvNavigationEventEmitterModule& module) { m_tvNavigation = &module; });
  LoadAndStart(true);
  return true;
}

void ReactBridge::Reload() {
  ReloadStarted.Emit();
  NativeModuleBase::ClearDeferredCalls();
  m_applyingBatch = false;
  LoadAndStart(false);
}

void ReactBridge::ListenToRootView(bool listen) {
  if (m_rootView == nullptr) return;
  for (const CQXEvent::Type type : kReactBridgeEventTypes) {
    if (listen) {
      m_rootView->AddEventHandler(type, this, false);
    } else {
      m_rootView->RemoveEventHandler(type, this, false);
    }
  }
}

void ReactBridge::EndStart() {
  // From now on the start's JavaScript thread tells this bridge nothing, so that what it still
  // finishes after the wait below (or never) reaches no start but its own.
  if (JsExecutor* executor = m_executor.exchange(nullptr)) executor->ForgetStateDelegate();
  m_instance.reset();
  ++m_startNumber;
  m_inputAnswersOwed = 0;
  m_inputSinceDelivery = false;
  // Calls of the start still on their way to the modules are dropped with them.
  if (m_moduleQueue) m_moduleQueue->quitSynchronous();
  m_moduleQueue.reset();
  // The modules go here, on the main thread, once no call of that thread is running in them.
  m_createdModules.clear();
  if (m_moduleRegistry) {
    if (!m_moduleRegistry->takeModules(kReactBridgeModulesWait)) {
      QX_LOG(kReactBridgeTag, CQXLogSeverity::Error,
             "A call of the JavaScript thread left behind did not end: its native modules are kept");
      facebook::react::leaveBehind(m_moduleRegistry);
    }
    m_moduleRegistry.reset();
  }
}

void ReactBridge::ForgetModulesOfStart() {
  m_eventDispatcher = nullptr;
  m_tvNavigation = nullptr;
  m_eventProcessor.SetEventDispatcher(nullptr);
}

void ReactBridge::LoadAndStart(bool initialLoad) {
  QX_PROFILER_BLOCK("Loading and Starting Bridge");
  QX_LOG(kReactBridgeTag, CQXLogSeverity::Info, "---- REACT BRIDGE RELOAD ---");
  m_scriptLoaded = false;
  m_bundleLoader->StopMonitoring();
  EndStart();
  // The new tree takes the attachment point over before the old one goes.
  std::unique_ptr<ShadowTree> previousTree = std::move(m_shadowTree);
  m_shadowTree = std::make_unique<ShadowTree>(this, m_rootView != nullptr ? m_rootView->GetAttachmentPoint() : nullptr);
  previousTree.reset();
  m_fontRegistry = std::make_unique<FontRegistry>();
  if (m_rootView != nullptr) m_rootView->ResetRedScreen();
  m_queue = std::make_shared<MessageQueueThread>();
  m_moduleQueue = std::make_shared<ModuleQueue>(kBatchSliceUs);
  qx::dyn::Value executorConfiguration =
      qx::dyn::Value::makeObject({{"OwnerIdentity", "ReactNative"}, {"UseCustomJSC", true}});
  if (m_remoteDebugging) {
    m_executorFactory = std::make_shared<DebugExecutorFactory>(this, std::move(executorConfiguration));
  } else {
    m_executorFactory = std::make_shared<JsExecutorFactory>(this, std::move(executorConfiguration));
  }
  // The modules of the previous start go with its registry; events queued there are not delivered.
  ForgetModulesOfStart();
  m_instance = std::make_shared<facebook::react::Instance>();
  // The root view's engine view takes the size of the place it is shown in.
  if (ShadowRootView* root = m_shadowTree->GetRootView()) {
    CQXSceneNode* counterpart = root->GetCounterpart();
    if (counterpart != nullptr && counterpart->GetParent() != nullptr) {
      counterpart->SetSize(counterpart->GetParent()->GetSize(), true);
    }
  }
  try {
    m_moduleRegistry = CreateModuleRegistry();
    // Every module is made now, on the main thread, in registration order.
    for (const std::string& name : m_moduleRegistry->registeredModuleNames()) {
      m_moduleRegistry->moduleConfigFor(name);
    }
    m_instance->initializeBridge(std::make_unique<InstanceCallback>(this, m_queue, m_moduleQueue), m_executorFactory,
                                 m_queue, m_moduleRegistry);
  } catch (...) {
    // No core bridge took the queue over, so none will stop it.
    m_queue->quitSynchronous();
    OnStartFailed(facebook::react::describeException(std::current_exception()));
    return;
  }
  m_bundleLoader->Load(initialLoad);
}

std::shared_ptr<facebook::react::ModuleRegistry> ReactBridge::CreateModuleRegistry() {
  m_createdModules.clear();
  std::vector<std::unique_ptr<facebook::react::NativeModule>> modules;
  modules.reserve(m_moduleFactories.size());
  for (const auto& [name, factory] : m_moduleFactories) {
    modules.push_back(std::make_unique<facebook::react::CxxNativeModule>(
        m_instance, name,
        [this, factory = factory]() -> std::unique_ptr<facebook::xplat::module::CxxModule> {
          return CreateModule(factory);
        },
        m_moduleQueue));
  }
  const char* const function = __func__;
  return std::make_shared<facebook::react::ModuleRegistry>(std::move(modules), [function](const std::string& name) {
    QX_LOG_FROM(function, kReactBridgeTag, CQXLogSeverity::Warning, "Module not found: %s", name.c_str());
    return true;
  });
}

std::unique_ptr<NativeModuleBase> ReactBridge::CreateModule(const ModuleFactory& factory) {
  std::unique_ptr<NativeModuleBase> module = factory();
  module->Initialize(this);
  const auto named = m_moduleCreatedCallbacksByName.find(module->moduleName());
  if (named != m_moduleCreatedCallbacksByName.end()) {
    for (const ModuleCreatedCallback& callback : named->second) callback(*module);
  }
  for (const ModuleCreatedCallback& callback : m_moduleCreatedCallbacks) callback(*module);
  m_createdModules.push_back(module.get());
  return module;
}

void ReactBridge::OnStartFailed(const std::string& error) {
  ++m_failedStarts;
  QX_LOG(kReactBridgeTag, CQXLogSeverity::Error, "Start %d of the JavaScript application failed: %s", m_failedStarts,
         error.c_str());
  if (m_failedStarts < kReactBridgeMaxFailedStarts) {
    m_restartRequested.Emit();
    return;
  }
  ShowErrorScreen(
      {"The JavaScript application failed to start " + std::to_string(m_failedStarts) + " times in a row.", error});
}

void ReactBridge::OnBundleLoaded(std::unique_ptr<const facebook::react::JSBigString> script, const CQXUrl& sourceUrl) {
  try {
    // The executor waits for the script a bounded time: a load that ends later tells its end
    // through OnApplicationScriptLoaded or OnApplicationScriptFailed.
    m_instance->loadBundleText(std::move(script), sourceUrl.ToString(CQXUrl::All).GetStdString(), true);
  } catch (...) {
    OnStartFailed(facebook::react::describeException(std::current_exception()));
  }
}

void ReactBridge::OnApplicationScriptLoaded() {
  if (CQXThread::ThreadId() != GetThreadId()) {
    // The executor tells this on the thread the script ran on. The start's number is read there,
    // so that the news of a start that has since been replaced is recognised on arrival.
    m_scriptRan.Emit(m_startNumber.load());
    return;
  }
  OnScriptRan(m_startNumber.load());
}

void ReactBridge::OnApplicationScriptFailed(const std::string& error) {
  m_scriptFailed.Emit(m_startNumber.load(), error);
}

void ReactBridge::OnScriptFailed(uint64_t start, const std::string& error) {
  if (start == m_startNumber.load()) OnStartFailed(error);
}

void ReactBridge::OnScriptRan(uint64_t start) {
  if (start != m_startNumber.load()) return;
  try {
    m_scriptLoaded = true;
    CallJSFunction("AppRegistry", "runApplication",
                   qx::dyn::Value::makeArray(m_appKey.GetStdString(), qx::dyn::Value::makeObject({{"rootTag", 1}})));
    m_bundleLoader->StartMonitoring();
    ApplicationStarted.Emit();
    m_failedStarts = 0;
    if (m_rootView != nullptr) m_rootView->ShowErrors(false, {});
  } catch (...) {
    OnStartFailed(facebook::react::describeException(std::current_exception()));
  }
}

void ReactBridge::OnJavaScriptTaskFailed(const std::string& error) {
  if (!m_scriptLoaded) {
    OnStartFailed(error);
    return;
  }
  QX_LOG(kReactBridgeTag, CQXLogSeverity::Error, "JavaScript failed: %s", error.c_str());
  // The red screen shows the error line by line; the log has it already when there is none.
  if (m_rootView == nullptr) return;
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= error.size()) {
    const size_t end = std::min(error.find('\n', start), error.size());
    if (end > start) lines.push_back(error.substr(start, end - start));
    start = end + 1;
  }
  m_rootView->ShowErrors(true, lines);
}

void ReactBridge::OnNativeCallsFailed(const std::vector<std::string>& lines) {
  if (m_rootView != nullptr) m_rootView->ShowErrors(true, lines);
}

void ReactBridge::SetRemoteDebuggingEnabled(bool enabled) {
  if (enabled == m_remoteDebugging) return;
  m_remoteDebugging = enabled;
  Reload();
}

void ReactBridge::AddModuleFactory(std::string name, ModuleFactory factory) {
  m_moduleFactories.emplace_back(std::move(name), std::move(factory));
}

void ReactBridge::AddModuleCreatedCallback(ModuleCreatedCallback callback) {
  m_moduleCreatedCallbacks.push_back(std::move(callback));
}

void ReactBridge::AddUpdateSubscriber(UpdateSubscriber* subscriber) {
  if (std::find(m_updateSubscribers.begin(), m_updateSubscribers.end(), subscriber) == m_updateSubscribers.end()) {
    m_updateSubscribers.push_back(subscriber);
  }
}

void ReactBridge::RemoveUpdateSubscriber(UpdateSubscriber* subscriber) {
  const auto found = std::find(m_updateSubscribers.begin(), m_updateSubscribers.end(), subscriber);
  if (found != m_updateSubscribers.end()) m_updateSubscribers.erase(found);
}

void ReactBridge::CallJSFunction(const std::string& module, const std::string& method, qx::dyn::Value arguments) {
  QX_PROFILER_BLOCK("Calling JS Function");
  if (!m_scriptLoaded) {
    QX_LOG(kReactBridgeTag, CQXLogSeverity::Warning,
           "Attempting to call JS function %s.%s() before application script loaded.", module.c_str(), method.c_str());
    return;
  }
  m_instance->callJsModuleFunction(std::string(module), std::string(method), std::move(arguments));
}

void ReactBridge::RunAfterJSCalls(std::function<void()> task) {
  // The core queues every call into JavaScript on this queue, in the order made.
  if (m_queue) m_queue->runOnQueue(std::move(task));
}

void ReactBridge::InvokeCallback(uint64_t callbackId, qx::dyn::Value arguments) {
  if (!m_scriptLoaded) {
    QX_LOG(kReactBridgeTag, CQXLogSeverity::Warning,
           "Attempting to call JS callback %llu before application script loaded.",
           static_cast<unsigned long long>(callbackId));
    return;
  }
  m_instance->invokeJsCallback(callbackId, std::move(arguments));
}

void ReactBridge::DispatchEvent(std::unique_ptr<Event> event) {
  if (m_eventDispatcher == nullptr) return;
  m_eventDispatcher->DispatchEvent(std::move(event));
  RequestEventDelivery();
}

void ReactBridge::RequestEventDelivery() {
  // Engine events are handled after this pass's Update ran, and the frame loop runs no further
  // pass while nothing changes on screen: the queue would wait for an unrelated change. A redraw
  // of this pass brings the next one, whose Update delivers the queue.
  if (m_updating || m_rootView == nullptr || m_eventDispatcher == nullptr) return;
  if (m_eventDispatcher->GetQueuedEventCount() == 0) return;
  if (CQXSceneManager* manager = m_rootView->GetSceneManager()) manager->RequestRedraw();
}

bool ReactBridge::HandleEvent(const std::shared_ptr<CQXEventDispatcher>& /*dispatcher*/, CQXEvent* event) {
  if (!m_scriptLoaded || event == nullptr || m_shadowTree == nullptr) return false;
  ShadowView* view = m_shadowTree->GetShadowViewForNode(event->GetTarget());
  if (view == nullptr) return false;
  if (m_tvNavigation != nullptr) m_tvNavigation->OnEngineEvent(event, view);
  const bool handled = m_eventProcessor.Process(event, view);
  const CQXEvent::Type type = event->GetType();
  if (type == CQXEvent::KeyDown || type == CQXEvent::KeyUp || type == CQXEvent::FocusIn || type == CQXEvent::FocusOut) {
    m_inputSinceDelivery = true;
    if (!m_updating && m_eventDispatcher != nullptr && m_eventDispatcher->GetQueuedEventCount() != 0) {
      m_inputWaiting.Emit();
    }
  }
  RequestEventDelivery();
  return handled;
}

bool ReactBridge::IsAnswerToInputPending() const {
  return m_inputAnswersOwed > 0 ||
         (m_inputSinceDelivery && m_eventDispatcher != nullptr && m_eventDispatcher->GetQueuedEventCount() != 0);
}

void ReactBridge::OweInputAnswer() {
  if (m_queue == nullptr || !m_scriptLoaded) return;
  ++m_inputAnswersOwed;
  // The first task runs behind the calls made so far; by then each of them has queued the news of
  // its batch on this queue, so the answer, queued from there, comes behind that news.
  MessageQueueThread* queue = m_queue.get();
  queue->runOnQueue([this, queue, start = m_startNumber.load()] {
    queue->runOnQueue([this, start] { m_inputAnswered.Emit(start); });
  });
}

void ReactBridge::ShowErrorScreen(const std::vector<std::string>& lines) {
  if (m_rootView != nullptr) {
    m_rootView->ShowErrors(true, lines);
    return;
  }
  // Without a root view the log shows the report.
  for (const std::string& line : lines) {
    QX_LOG(kReactBridgeTag, CQXLogSeverity::Error, "%s", line.c_str());
  }
}

void ReactBridge::ShowLoadingScreen() {
  if (m_rootView != nullptr) m_rootView->ShowLoadingScreen();
}

void ReactBridge::Update() {
  m_updating = true;
  const std::unique_ptr<bool, void (*)(bool*)> updating(&m_updating, [](bool* flag) { *flag = false; });
  if (!m_nativeCallBatch.load()) {
    const uint64_t elapsedUs = QxGetFrameworkTime().GetFrameTime() + m_clockRestUs;
    m_clockRestUs = elapsedUs % 1000;
    // Each step adds to the clock as it is when the step runs: steps queued behind a long task
    // all count. Date.now answers the same during a batch of native calls: a step that finds one
    // is dropped.
    m_queue->runOnQueue([this, elapsedMs = elapsedUs / 1000] {
      if (!m_nativeCallBatch.load()) JavaScriptClock().fetch_add(elapsedMs);
    });
  }
  // A batch is laid out once its last call ran.
  if (m_shadowTree != nullptr && !m_applyingBatch) m_shadowTree->CalculateLayout();
  for (size_t index = 0; index < m_updateSubscribers.size(); ++index) {
    m_updateSubscribers[index]->OnUpdate();
  }
  if (m_eventDispatcher != nullptr) m_eventDispatcher->DispatchQueuedEvents();
  if (std::exchange(m_inputSinceDelivery, false)) OweInputAnswer();
}

void ReactBridge::ProcessDeferredModuleCalls() {
  // A batch that takes longer than a share of a frame is applied over several passes of the main
  // loop, so that frames, input and the automation server go on meanwhile: the rest of the calls
  // wait, in order, for the next pass, where later batches queue behind them.
  // A long batch reaches the modules over several passes too: it is complete once all of it has.
  const bool handedOver = m_moduleQueue == nullptr || !m_moduleQueue->HasFlushedTasks();
  if (!NativeModuleBase::RunDeferredCalls(kBatchSliceUs) || !handedOver) {
    m_applyingBatch = true;
    if (!m_batchContinuationQueued) {
      m_batchContinuationQueued = true;
      m_batchContinued.Emit();
    }
    return;
  }
  m_applyingBatch = false;
  Update();
  m_nativeCallBatch.store(false);
}

void ReactBridge::OnJSExecutorAvailable(JsExecutor* executor) {
  m_executor.store(executor);
  executor->NativeCallBatchStarted.Connect(*this, [this] { m_nativeCallBatch.store(true); }, CQXSignalBase::Direct);
  auto* runtime = static_cast<facebook::jsi::Runtime*>(executor->javaScriptContext());
  if (m_engineTime.load()) SwitchDateNowToEngineTime(*runtime);
  InstallTraceFunctions(*runtime);
}

void ReactBridge::SetJSDateNowToEngineTime(bool enabled) {
  JsExecutor* executor = m_executor.load();
  if (executor != nullptr && enabled != m_engineTime.load()) {
    // Queued, not waited for: the JavaScript thread may be busy with a script that never returns.
    // Script sees the switch from its next task on.
    const char* const function = __func__;
    m_queue->runOnQueue([executor, enabled, function] {
      try {
        auto* runtime = static_cast<facebook::jsi::Runtime*>(executor->javaScriptContext());
        if (enabled) {
          SwitchDateNowToEngineTime(*runtime);
        } else {
          SwitchDateNowToRealTime(*runtime);
        }
      } catch (...) {
        QX_LOG_FROM(function, kReactBridgeTag, CQXLogSeverity::Error, "Switching Date.now failed: %s",
                    facebook::react::describeException(std::current_exception()).c_str());
      }
    });
  }
  m_engineTime.store(enabled);
}

}  // namespace qx::react
