#pragma once
// The host of one running React application: it owns everything one start of the JavaScript
// application needs (shadow tree, font registry, JavaScript thread, executor factory, module
// registry with every native module, the core instance) and builds all of it again on every
// reload. The React view classes (the view-module registry) stay for the bridge's whole life; the
// shadow tree of each start shows its root view on the bridge's React root view, when it has one,
// and is laid out at every Update before the update subscribers run. Native
// modules reach JavaScript through it (IBridge); it is the delegate of its bundle loader and of
// the executors. On its root view it hears pointer, key and focus events and turns those addressed
// to React nodes into React events, which it queues in the "EventDispatcher" module of the current
// start; each Update ends by delivering that queue. Until JavaScript has answered the key and
// focus events it was sent (the calls into JavaScript made up to the delivery have run, and the
// batch of native calls they returned has been applied on the main thread), the bridge reports
// an answer to input pending, for the frame loop to draw the answer with the input's own change.
//
// The native calls of a batch run in order at the end of the batch; a batch that takes longer than
// a share of a frame runs over several passes of the main loop, and the tree is laid out after its
// last call.
//
// A start that fails (the bundle does not load, or the application cannot be told to run) is
// retried on the next main-loop pass, never inside the failing call; after three failed starts in
// a row the bridge stops retrying and shows the error.
//
// Threads: main thread, except what the executors call on the JavaScript thread
// (OnJSExecutorAvailable and the hooks it installs). The bridge needs an event dispatcher on its
// thread: retries and the end of each batch of native calls reach it through that loop.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bridge/EventProcessor.h"
#include "bridge/ExecutorStateDelegate.h"
#include "bridge/JsBundleLoader.h"
#include "bridge/MessageQueueThread.h"
#include "cxxreact/Instance.h"
#include "cxxreact/JSExecutor.h"
#include "cxxreact/ModuleRegistry.h"
#include "foundation/string/QxString.h"
#include "modules/core/IBridge.h"
#include "modules/core/NativeModule.h"
#include "modules/core/NativeModuleBase.h"
#include "signal/event/QxEventHandler.h"
#include "signal/signal/QxSignal.h"
#include "signal/signal/QxSignalHandler.h"
#include "uimanager/UIManagerModule.h"
#include "utility/FontRegistry.h"

class CQXReactNativeView;

namespace qx::react {

class EventDispatcherModule;
class ModuleQueue;
class TvNavigationEventEmitterModule;

class ReactBridge;

// The bridge's answer to the core's notifications, for one start: after each batch of native calls
// it brings the bridge back to the main thread to run the deferred module calls, and it brings
// what went wrong on the JavaScript thread there too. What it heard from a start that has since
// gone (it goes with its instance) is not delivered.
class InstanceCallback : public facebook::react::InstanceCallback, public CQXSignalHandler {
 public:
  // Emitted on the JavaScript thread; heard on the thread that made the callback.
  CQXSignal<> BatchCompleted;
  // Likewise: the text of what a task raised, and at the end of a batch the lines of its native
  // calls that were not made.
  CQXSignal<std::string> TaskFailed;
  CQXSignal<std::vector<std::string>> NativeCallsFailed;

  // Made on the main thread. queue is the start's JavaScript queue, moduleQueue its modules' queue,
  // which the end of each batch flushes.
  InstanceCallback(ReactBridge* bridge, std::weak_ptr<MessageQueueThread> queue,
                   std::weak_ptr<ModuleQueue> moduleQueue);
  ~InstanceCallback() override;

  void onBatchComplete() override;
  void addPendingJsCall() override {}
  // The end of a batch: its refused calls' lines go to the main thread together.
  void removePendingJsCall() override;
  void onJsTaskError(std::exception_ptr error) override;
  // Both logged at once, as errors; shown on the main thread at the end of the batch.
  void onNativeCallError(const facebook::react::NativeCallError& error) override;
  void onNativeCallErrorsUnreported(size_t count) override;

 private:
  // Tells a task still queued on the JavaScript thread whether this callback lives.
  struct Liveness {
    std::mutex mutex;
    bool alive = true;
  };

  ReactBridge* m_bridge;
  std::weak_ptr<MessageQueueThread> m_queue;
  std::weak_ptr<ModuleQueue> m_moduleQueue;
  std::shared_ptr<Liveness> m_liveness = std::make_shared<Liveness>();
  // The lines of the current batch's refused calls; JavaScript thread only.
  std::vector<std::string> m_failedCalls;
};

class ReactBridge : public IBridge,
                    public CQXSignalHandler,
                    public CQXEventHandler,
                    public JsBundleLoader::Delegate,
                    public ExecutorStateDelegate {
 public:
  // The time one main-loop pass gives the native calls of JavaScript's batches: half a frame at
  // 60 Hz, so that the frames go on at a steady rate while a long batch is applied.
  static constexpr uint64_t kBatchSliceUs = 8000;

  using ModuleCreatedCallback = std::function<void(NativeModuleBase&)>;

  // After the application was told to run.
  CQXSignal<> ApplicationStarted;
  // At the start of every reload.
  CQXSignal<> ReloadStarted;

  // Becomes the loader's delegate; nothing starts. Without a root view nothing is shown: the shadow
  // trees have no place to attach to and the error screen goes to the log.
  explicit ReactBridge(std::unique_ptr<JsBundleLoader> bundleLoader);
  ReactBridge(CQXReactNativeView* rootView, std::unique_ptr<JsBundleLoader> bundleLoader);
  ~ReactBridge() override;

  // Registers the bridge's own modules ("UIManager", "EventDispatcher", "SourceCode", after those
  // added before), listens for events on the root view and starts; true.
  bool InitAndStart();
  // Tears the running application down and starts again from the bundle.
  void Reload();
  // Per-frame work (the JavaScript clock, the layout pass, the update subscribers, then the queued
  // React events); the owner connects it to the application's update.
  void Update();

  // Filled by the owner before the start; handed to every new "UIManager" module.
  UIManagerModule::ViewModuleRegistry& GetViewModuleRegistry() { return m_viewModuleRegistry; }
  CQXReactNativeView* GetRootView() const { return m_rootView; }

  // The application runApplication starts, from the next start on; "QxReactApp" by default.
  void SetAppKey(CQXString appKey) { m_appKey = std::move(appKey); }
  const CQXString& GetAppKey() const { return m_appKey; }

  // On, the application runs in a remote debugger (DebugExecutorFactory) instead of in the process.
  // A change reloads the bridge.
  void SetRemoteDebuggingEnabled(bool enabled);
  bool IsRemoteDebuggingEnabled() const { return m_remoteDebugging; }

  // Takes effect at the next start; names are not checked for duplicates.
  void AddModuleFactory(std::string name, ModuleFactory factory);
  template <class T, class... Args>
  void AddModule(Args&&... args);
  // Runs for every module the bridge creates, after the callbacks registered for its name.
  void AddModuleCreatedCallback(ModuleCreatedCallback callback);
  // Runs for the module created under T's name, as a T (std::bad_cast for another class).
  template <class T>
  void AddModuleCreatedCallback(std::function<void(T&)> callback);

  // Makes JavaScript's Date.now read the engine clock (true) or the real clock.
  void SetJSDateNowToEngineTime(bool enabled);

  bool IsBundleRemote() const { return m_bundleLoader->IsRemote(); }
  // Whether the owner reconnects Update when the error screen goes.
  bool ShouldResumeUpdates() const { return m_bundleLoader->ShouldResumeUpdates(); }

  // The "EventDispatcher" module of the current start; null before the first start.
  EventDispatcherModule* GetEventDispatcher() const { return m_eventDispatcher; }

  // The pointer, key and focus events of the root view (and, bubbling, of its nodes): those
  // addressed to a React node of the running application go to the "TVNavigationEventEmitter"
  // module first, then become React events. Nothing is handled before the application script has
  // run.
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) override;
  // Key or focus events of the root view went to JavaScript, or wait for the next Update to go,
  // and JavaScript has not answered them yet.
  bool IsAnswerToInputPending() const;

  // IBridge
  void AddUpdateSubscriber(UpdateSubscriber* subscriber) override;
  void RemoveUpdateSubscriber(UpdateSubscriber* subscriber) override;
  void CallJSFunction(const std::string& module, const std::string& method, qx::dyn::Value arguments) override;
  void RunAfterJSCalls(std::function<void()> task) override;
  void InvokeCallback(uint64_t callbackId, qx::dyn::Value arguments) override;
  void DispatchEvent(std::unique_ptr<Event> event) override;
  void ShowErrorScreen(const std::vector<std::string>& lines) override;
  void ShowLoadingScreen() override;
  facebook::react::ModuleRegistry* GetModuleRegistry() override { return m_moduleRegistry.get(); }
  FontRegistry* GetFontRegistry() override { return m_fontRegistry.get(); }
  ShadowTree* GetShadowTree() override { return m_shadowTree.get(); }
  const std::vector<NativeModuleBase*>* GetNativeModules() override { return &m_createdModules; }

  // ExecutorStateDelegate
  IBridge* GetBridge() override { return this; }
  CQXUrl GetBundleUrl() override { return m_bundleLoader->GetBundleUrl(); }
  CQXUrl GetDebuggerProxyUrl() override { return m_bundleLoader->GetDebuggerProxyUrl(); }
  CQXUrl GetDevToolsLaunchUrl() override { return m_bundleLoader->GetDevToolsLaunchUrl(); }
  void OnJSExecutorAvailable(JsExecutor* executor) override;
  // Off the main thread (a load that ended after the wait), passed to the main thread.
  void OnApplicationScriptLoaded() override;
  void OnApplicationScriptFailed(const std::string& error) override;
  void ProcessDeferredModuleCalls() override;

  // JsBundleLoader::Delegate
  // The script loads on the JavaScript thread: a script that never returns does not hold this one.
  void OnBundleLoaded(std::unique_ptr<const facebook::react::JSBigString> script, const CQXUrl& sourceUrl) override;
  void RequestReload() override { Reload(); }

  // Main thread, from the instance callback of the current start: what a JavaScript task raised.
  // While the script loads it ends the start (as OnStartFailed); afterwards it is logged as an
  // error and shown on the red screen.
  void OnJavaScriptTaskFailed(const std::string& error);
  // Main thread: the native calls of a batch that were not made (already logged), on the red
  // screen.
  void OnNativeCallsFailed(const std::vector<std::string>& lines);

 private:
  void LoadAndStart(bool initialLoad);
  // Ends the current start, if there is one: its executor forgets this bridge and its instance goes.
  void EndStart();
  // The root view's event types, added (true) or removed as this bridge's handler.
  void ListenToRootView(bool listen);
  void ForgetModulesOfStart();
  // Makes sure an update pass follows that delivers the queued React events.
  void RequestEventDelivery();
  // After a delivery of input events: an answer is owed until the calls into JavaScript made so
  // far, and the batch they return, have reached the main thread.
  void OweInputAnswer();
  std::shared_ptr<facebook::react::ModuleRegistry> CreateModuleRegistry();
  std::unique_ptr<NativeModuleBase> CreateModule(const ModuleFactory& factory);
  // The error ended this start: retried on the next pass, or shown after the third.
  void OnStartFailed(const std::string& error);
  // Main thread: the script of start number `start` has run, or failed; nothing for an earlier
  // start.
  void OnScriptRan(uint64_t start);
  void OnScriptFailed(uint64_t start, const std::string& error);

  // Reload through the main loop, so that a failing start never restarts inside itself.
  CQXSignal<> m_restartRequested;
  // The rest of a batch, on the next pass of the main loop.
  CQXSignal<> m_batchContinued;
  bool m_batchContinuationQueued = false;
  // Part of a batch has run and the rest waits: the tree is not laid out meanwhile.
  bool m_applyingBatch = false;
  // Emitted on the JavaScript thread once the script has run, or failed, with the number of its
  // start.
  CQXSignal<uint64_t> m_scriptRan;
  CQXSignal<uint64_t, std::string> m_scriptFailed;
  // Emitted on the JavaScript thread, behind the news of the batches of the calls an answer is
  // owed for, with the number of its start.
  CQXSignal<uint64_t> m_inputAnswered;
  // Queued from the main thread when input events wait for delivery: it wakes the main loop, whose
  // next update delivers them, also while the frame loop holds a frame back.
  CQXSignal<> m_inputWaiting;
  // Key or focus events came since the last delivery.
  bool m_inputSinceDelivery = false;
  // Deliveries of input events of the current start whose answer has not come yet.
  int m_inputAnswersOwed = 0;
  std::vector<std::pair<std::string, ModuleFactory>> m_moduleFactories;
  CQXString m_appKey{"QxReactApp"};
  std::unique_ptr<JsBundleLoader> m_bundleLoader;
  CQXReactNativeView* m_rootView = nullptr;
  UIManagerModule::ViewModuleRegistry m_viewModuleRegistry;
  std::unique_ptr<ShadowTree> m_shadowTree;
  std::unique_ptr<FontRegistry> m_fontRegistry;
  EventProcessor m_eventProcessor;
  std::vector<UpdateSubscriber*> m_updateSubscribers;
  std::shared_ptr<MessageQueueThread> m_queue;
  // The modules' queue of the current start, which the core hands their calls to.
  std::shared_ptr<ModuleQueue> m_moduleQueue;
  std::shared_ptr<facebook::react::JSExecutorFactory> m_executorFactory;
  std::shared_ptr<facebook::react::ModuleRegistry> m_moduleRegistry;
  std::unordered_map<std::string, std::vector<ModuleCreatedCallback>> m_moduleCreatedCallbacksByName;
  std::vector<ModuleCreatedCallback> m_moduleCreatedCallbacks;
  std::vector<NativeModuleBase*> m_createdModules;
  // Owned by the module registry of the current start; cleared before that registry goes.
  EventDispatcherModule* m_eventDispatcher = nullptr;
  // Likewise; null while no such module is registered.
  TvNavigationEventEmitterModule* m_tvNavigation = nullptr;
  std::shared_ptr<facebook::react::Instance> m_instance;
  bool m_scriptLoaded = false;
  // Inside Update, which delivers the queue itself.
  bool m_updating = false;
  bool m_remoteDebugging = false;
  // Starts that failed since the application last ran.
  int m_failedStarts = 0;
  // Counts the starts; read on the JavaScript thread when its script has run.
  std::atomic<uint64_t> m_startNumber{0};
  // The sub-millisecond rest of the engine-clock steps not yet added to the JavaScript clock.
  uint64_t m_clockRestUs = 0;
  // Set on the JavaScript thread, read on the main thread.
  std::atomic<JsExecutor*> m_executor{nullptr};
  std::atomic<bool> m_engineTime{false};
  std::atomic<bool> m_nativeCallBatch{false};
};

template <class T, class... Args>
void ReactBridge::AddModule(Args&&... args) {
  AddModuleFactory(std::string(T::GetStaticName()), MakeModuleFactory<T>(std::forward<Args>(args)...));
}

template <class T>
void ReactBridge::AddModuleCreatedCallback(std::function<void(T&)> callback) {
  m_moduleCreatedCallbacksByName[std::string(T::GetStaticName())].push_back(
      [callback = std::move(callback)](NativeModuleBase& module) { callback(dynamic_cast<T&>(module)); });
}

}  // namespace qx::react
