/*
 * Holds what the native modules share: two method tables per module, one exported to JavaScript
 * and one that CallMethod searches by name, and a single static queue of deferred calls.
 * Initialize fills the tables, so it has to run before a method can be found. RunDeferredCalls
 * works through the queue from the front, while the destructor empties the entries of a dying
 * module so that they no longer reach it.
 */
#include "modules/core/NativeModuleBase.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "modules/core/IBridge.h"

namespace qx::react {

namespace {

constexpr const char* kNativeModuleBaseTag = "NativeModuleBase";

// A callback argument is the id JavaScript gave the callback: an integer, or a double holding one.
NativeModuleBase::Callback MakeBridgeCallback(IBridge* bridge, const qx::dyn::Value& value) {
  uint64_t id = 0;
  if (value.isInt()) {
    id = static_cast<uint64_t>(value.getInt());
  } else if (value.isDouble() && std::trunc(value.getDouble()) == value.getDouble() &&
             std::fabs(value.getDouble()) < 0x1p63) {
    // The test above accepts 7.0 and refuses 7.5, NaN and infinity; the bound of 2^63 keeps the
    // cast to int64_t defined.
    id = static_cast<uint64_t>(static_cast<int64_t>(value.getDouble()));
  } else {
    QX_LOG(kNativeModuleBaseTag, CQXLogSeverity::Error, "%s: Callback expected as final argument.", "Assertion failed");
    return nullptr;
  }
  // The lambda holds the plain bridge pointer, so it must not run once the bridge is gone.
  return [bridge, id](std::vector<qx::dyn::Value> values) {
    qx::dyn::Value array = qx::dyn::Value::makeArray();
    array.reserve(values.size());
    for (qx::dyn::Value& value : values) array.append(std::move(value));
    bridge->InvokeCallback(id, std::move(array));
  };
}

}  // namespace

NativeModuleBase::DeferredCalls NativeModuleBase::s_deferredCalls;
// Rises with each ClearDeferredCalls, which lets a running RunDeferredCalls notice that the
// entries it counted no longer exist.
uint64_t NativeModuleBase::s_deferredGeneration = 0;
NativeModuleBase* NativeModuleBase::s_callingModule = nullptr;

// A queued call made of a function.
class NativeModuleBase::FunctionCall final : public DeferredMethod {
 public:
  FunctionCall(std::string name, std::function<void()> call)
      : DeferredMethod(std::move(name)), m_call(std::move(call)) {}
  // Arguments and callbacks are ignored because the function already holds whatever it needs.
  void Run(qx::dyn::Value&, const Callback&, const Callback&) const override { m_call(); }

 private:
  std::function<void()> m_call;
};

NativeModuleBase::~NativeModuleBase() {
  m_presence->m_alive = false;
  if (s_callingModule == this) s_callingModule = nullptr;
  // Entries are emptied but stay in the queue. Erasing them would make RunDeferredCalls, which may
  // be running this very destructor through a call, count more entries than the queue still has.
  for (DeferredCall& entry : s_deferredCalls) {
    if (entry.module != this) continue;
    entry.module = nullptr;
    entry.method = nullptr;
    entry.args = nullptr;
    entry.callbacks = nullptr;
  }
}

void NativeModuleBase::Initialize(IBridge* bridge) {
  // The bridge is set before anything else so that the getters and the two hooks below can already
  // use it.
  m_pBridge = bridge;
  m_methods = BuildMethods(true);
  m_directMethods = BuildMethods(false);
  // Constants are computed once here; exportedConstants later returns this stored result without
  // asking the getters again.
  m_constants = BuildConstants();
  OnInitialized();
  OnBridgeAvailable();
}

std::map<std::string, qx::dyn::Value> NativeModuleBase::exportedConstants() { return m_constants; }

std::vector<NativeModuleBase::Method> NativeModuleBase::exportedMethods() { return m_methods; }

void NativeModuleBase::CallMethod(const std::string& name, qx::dyn::Value args) {
  const auto method = std::find_if(m_directMethods.begin(), m_directMethods.end(),
                                   [&name](const Method& candidate) { return candidate.name == name; });
  if (method == m_directMethods.end()) {
    QX_LOG(kNativeModuleBaseTag, CQXLogSeverity::Error, "%s: Method %s is not a method of %s.", "Assertion failed",
           name.c_str(), moduleName().c_str());
    return;
  }
  if (!method->asyncFunction) {
    QX_LOG(kNativeModuleBaseTag, CQXLogSeverity::Error, "%s: Method %s is synchronous but invoked asynchronously.",
           "Assertion failed", name.c_str());
    return;
  }
  if (!args.isArray()) {
    QX_LOG(kNativeModuleBaseTag, CQXLogSeverity::Error, "%s: Method arguments should be an array but are a %s.",
           "Assertion failed", args.typeName());
    return;
  }
  const size_t count = args.size();
  // This check also protects the unsigned subtractions below: 1 argument for 2 callbacks would
  // make count - callbackCount wrap to a huge number.
  if (count < method->callbackCount) {
    QX_LOG(kNativeModuleBaseTag, CQXLogSeverity::Error, "%s: Expected %zu callbacks, but only %zu arguments provided.",
           "Assertion failed", method->callbackCount, count);
    return;
  }
  // Callback ids stand at the end of the array. With two callbacks, [5, "a", 11, 12] gives first
  // the id 11, second the id 12, and leaves [5, "a"] as the arguments. An id that does not convert
  // is logged and leaves its callback empty, but the method is still called.
  Callback first;
  Callback second;
  if (method->callbackCount == 1) {
    first = MakeBridgeCallback(m_pBridge, args[count - 1]);
  } else if (method->callbackCount == 2) {
    first = MakeBridgeCallback(m_pBridge, args[count - 2]);
    second = MakeBridgeCallback(m_pBridge, args[count - 1]);
  }
  qx::dyn::Value remaining = qx::dyn::Value::makeArray();
  remaining.reserve(count - method->callbackCount);
  for (size_t index = 0; index < count - method->callbackCount; ++index) remaining.append(std::move(args[index]));
  // Native callers have no use for a member's error, and the member has reported what it could.
  try {
    method->asyncFunction(std::move(remaining), std::move(first), std::move(second));
  } catch (...) {
  }
}

void NativeModuleBase::ReportBadArguments(const std::string& method, qx::dyn::Value args,
                                          std::vector<FollyDynamicArgsConversionReport> reports,
                                          std::vector<Callback> callbacks) {
  QX_LOG(kNativeModuleBaseTag, CQXLogSeverity::Warning, "Bad arguments passed to method '%s':\n%s", method.c_str(),
         JoinConversionReports(reports, '\n').c_str());
  // Only a method with two callbacks can report the failure to its caller, through the second one;
  // with one callback or none, the log line is the only trace.
  if (callbacks.size() == 2 && callbacks[1]) {
    callbacks[1]({qx::dyn::Value::makeObject({{"message", DescribeBadArguments(method, reports, args)}})});
  }
}

void NativeModuleBase::EnqueueDeferredCall(NativeModuleBase* module, std::shared_ptr<const DeferredMethod> method,
                                           qx::dyn::Value args, Callback first, Callback second) {
  std::unique_ptr<std::pair<Callback, Callback>> callbacks;
  // The pair is allocated only when at least one callback is set, so RunDeferredCall must expect a
  // null pointer here.
  if (first || second) callbacks = std::make_unique<std::pair<Callback, Callback>>(std::move(first), std::move(second));
  s_deferredCalls.push_back({module, std::move(method), std::move(args), std::move(callbacks)});
}

void NativeModuleBase::EnqueueDeferredCall(NativeModuleBase* module, std::string method, std::function<void()> call) {
  EnqueueDeferredCall(module, std::make_shared<FunctionCall>(std::move(method), std::move(call)), nullptr);
}

bool NativeModuleBase::RunDeferredCalls(uint64_t budgetUs) {
  // Only the calls queued at this moment are run. With 3 waiting, a call that queues another
  // leaves that one for the next run, so calls that keep queuing themselves cannot hold this loop
  // forever.
  size_t remaining = s_deferredCalls.size();
  const uint64_t generation = s_deferredGeneration;
  const auto start = std::chrono::steady_clock::now();
  // The cap leaves room for the factor of 1000 when the comparison below converts microseconds to
  // nanoseconds, which would otherwise overflow for very large budgets.
  const auto budget = std::chrono::microseconds(std::min<uint64_t>(budgetUs, INT64_MAX / 1000));
  // Calls may clear the queue, destroy modules (whose entries are emptied in place) or queue more
  // behind the first `remaining`; each entry is taken out of the queue before it runs.
  while (s_deferredGeneration == generation && remaining > 0) {
    // The local entry shares ownership of the method, so it stays valid even if the call clears
    // the queue or destroys its module.
    DeferredCall entry = std::move(s_deferredCalls.front());
    s_deferredCalls.pop_front();
    --remaining;
    RunDeferredCall(entry);
    // The time is checked after a call, so at least one waiting entry is handled however small the
    // budget, and a long call can overrun it.
    if (budgetUs != kNoBudget && std::chrono::steady_clock::now() - start >= budget) break;
  }
  return s_deferredCalls.empty();
}

bool NativeModuleBase::HasDeferredCalls() { return !s_deferredCalls.empty(); }

void NativeModuleBase::RunDeferredCall(DeferredCall& entry) {
  // An entry emptied by the destructor does nothing, but has still used up one place in the
  // caller's count.
  if (!entry.module) return;
  s_callingModule = entry.module;
  static const Callback kNone;
  std::optional<std::string> error;
  // Exceptions stop here and become a log line, so one failing call does not keep the later ones
  // from running.
  try {
    entry.method->Run(entry.args, entry.callbacks ? entry.callbacks->first : kNone,
                      entry.callbacks ? entry.callbacks->second : kNone);
  } catch (const std::exception& exception) {
    error = exception.what();
  } catch (...) {
    error = "unknown error";
  }
  // The member may have destroyed its own module (a reload), which then cleared s_callingModule.
  if (error) {
    const std::string module = s_callingModule ? s_callingModule->moduleName() : std::string("(destroyed)");
    QX_LOG(kNativeModuleBaseTag, CQXLogSeverity::Error, "Native module %s method %s() failed: %s", module.c_str(),
           entry.method->GetName().c_str(), error->c_str());
  }
  s_callingModule = nullptr;
}

void NativeModuleBase::ClearDeferredCalls() {
  s_deferredCalls.clear();
  // Without this step, a run in progress with 5 entries left would go on counting and take from a
  // queue that is now empty.
  ++s_deferredGeneration;
}

}  // namespace qx::react
