#pragma once
// The base of every module the JavaScript application can call: the core's module interface, the
// bridge the module belongs to, the two method tables (one handed to the core, whose calls wait in
// the deferred-call queue; one for calls by name from native code, which run at once) and the
// constants. Modules derive from the NativeModule<T, Bases...> template (NativeModule.h), which
// builds the tables from the methods and constants T registers.
//
// Deferred calls: a JavaScript call reaches the module's thread (the main thread, where the bridge
// creates every module) through the bridge's modules' queue and waits in one process-wide queue
// until the bridge's deferred-call step runs it. A queued call is its method's record and its
// arguments, held in the queue itself.
//
// Threads: main thread, except exportedConstants, which the core may also call on the JavaScript
// thread (it only reads the constants, built once in Initialize).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cxxreact/CxxModule.h"
#include "dynamic/QxDynValue.h"
#include "modules/core/IBridge.h"
#include "props/FollyDynamicArgsConversionReport.h"
#include "signal/thread/QxThread.h"

namespace qx::react {

class IBridge;

class NativeModuleBase : public facebook::xplat::module::CxxModule {
 public:
  using Method = facebook::xplat::module::CxxModule::Method;

  NativeModuleBase() = default;
  // Removes this module's queued deferred calls.
  ~NativeModuleBase() override;

  // Once, right after the bridge created the module: stores the bridge, builds both method tables
  // and the constants, then calls OnInitialized and OnBridgeAvailable.
  void Initialize(IBridge* bridge);
  IBridge* GetBridge() const { return m_pBridge; }

  std::map<std::string, qx::dyn::Value> exportedConstants() override;
  std::vector<Method> exportedMethods() override;

  // Calls a method of the direct table by name with a JavaScript-style argument array (trailing
  // callback ids included); on the main thread the member has run when it returns.
  void CallMethod(const std::string& name, qx::dyn::Value args);

  // A call whose arguments did not convert: the member did not run. callbacks are the call's
  // callbacks (none for a synchronous call), for a module that answers them; the default logs the
  // reports and rejects a promise (two callbacks: resolve, reject) with {"message"} saying which
  // arguments did not convert, so that JavaScript does not wait for ever. It leaves a single
  // callback alone: what it expects differs from module to module.
  virtual void ReportBadArguments(const std::string& method, qx::dyn::Value args,
                                  std::vector<FollyDynamicArgsConversionReport> reports,
                                  std::vector<Callback> callbacks);

  static constexpr uint64_t kNoBudget = UINT64_MAX;

  // What runs the queued calls of one method: made once for the method, shared by its calls.
  class DeferredMethod {
   public:
    explicit DeferredMethod(std::string name) : m_name(std::move(name)) {}
    virtual ~DeferredMethod() = default;
    // For the log line of a call that throws.
    const std::string& GetName() const { return m_name; }
    // Runs one call; args is the call's own, to move from.
    virtual void Run(qx::dyn::Value& args, const Callback& first, const Callback& second) const = 0;

   private:
    std::string m_name;
  };

  // The process-wide deferred-call queue; main thread only.
  static void EnqueueDeferredCall(NativeModuleBase* module, std::shared_ptr<const DeferredMethod> method,
                                  qx::dyn::Value args, Callback first = nullptr, Callback second = nullptr);
  // Queues call, named method, as a call of module.
  static void EnqueueDeferredCall(NativeModuleBase* module, std::string method, std::function<void()> call);
  // Runs the calls queued before it began, in order; later ones wait for the next run. With a
  // budget it stops once budgetUs microseconds have passed (after one call at least: a budget of 0
  // runs one), and the calls it did not reach stay at the front of the queue for the next run. A
  // call that throws is logged with its module and method, and the run goes on. Calls of a module
  // destroyed during the run are dropped. True when no call is left queued.
  static bool RunDeferredCalls(uint64_t budgetUs = kNoBudget);
  static bool HasDeferredCalls();
  // Drops every queued call without running it, also those a running RunDeferredCalls has still
  // to run.
  static void ClearDeferredCalls();

  // Whether a call made on the calling thread may go to the module without a signal: the module
  // is made, used and destroyed on one thread, and a method's record outlives it only as a copy.
  class Presence {
   public:
    // True on the thread that made the module, while the module lives.
    bool IsHere() const { return CQXThread::ThreadId() == m_thread && m_alive; }

   private:
    friend class NativeModuleBase;
    bool m_alive = true;
    // A default ThreadId is the calling thread's: the module's, which makes its Presence.
    const CQXThread::ThreadId m_thread;
  };
  std::shared_ptr<const Presence> GetPresence() const { return m_presence; }

 protected:
  virtual void OnInitialized() {}
  virtual void OnBridgeAvailable() {}
  virtual std::vector<Method> BuildMethods(bool dispatch) = 0;
  virtual std::map<std::string, qx::dyn::Value> BuildConstants() = 0;

 private:
  struct DeferredCall {
    NativeModuleBase* module;
    std::shared_ptr<const DeferredMethod> method;
    qx::dyn::Value args;
    // Only for a call that has callbacks, which are rare beside the views' calls.
    std::unique_ptr<std::pair<Callback, Callback>> callbacks;
  };
  // A deque: a batch of a million calls grows it without moving the calls queued before, and each
  // call leaves it as it runs, so that its memory goes back a little at a time rather than all at
  // once after the last call (for a million calls, some 90 ms in one frame).
  using DeferredCalls = std::deque<DeferredCall>;

  class FunctionCall;

  static void RunDeferredCall(DeferredCall& entry);

  // The queue, in order; main thread only.
  static DeferredCalls s_deferredCalls;
  // Counts the clearings: a run that sees it change stops.
  static uint64_t s_deferredGeneration;
  // The module whose deferred call is running; cleared when that module is destroyed meanwhile.
  static NativeModuleBase* s_callingModule;

  std::shared_ptr<Presence> m_presence = std::make_shared<Presence>();
  IBridge* m_pBridge = nullptr;
  std::vector<Method> m_directMethods;
  std::vector<Method> m_methods;
  std::map<std::string, qx::dyn::Value> m_constants;
};

// The first of the bridge's created modules that is a T (or derives from it); null without a bridge
// or such a module.
template <class T>
T* FindNativeModule(IBridge* bridge) {
  const std::vector<NativeModuleBase*>* modules = bridge != nullptr ? bridge->GetNativeModules() : nullptr;
  if (modules == nullptr) return nullptr;
  for (NativeModuleBase* module : *modules) {
    if (auto* found = dynamic_cast<T*>(module)) return found;
  }
  return nullptr;
}

}  // namespace qx::react
