/*
 * Connects a JavaScript runtime with the native modules through queues of calls. Loading a script
 * puts the hooks in the global object first, evaluates the text and then collects the calls queued
 * meanwhile. Each later call into JavaScript binds the bridge functions on first need, runs one of
 * them and passes the returned queue to callNativeModules, which converts it and gives it to the
 * delegate. Two hooks shortcut this path: one flushes a queue while script is still running, the
 * other calls a single native method and returns its result at once.
 */
#include "jsireact/JSIExecutor.h"

#include <glog/logging.h>

#include <stdexcept>

#include "cxxreact/ModuleRegistry.h"
#include "dynamic/QxDynJson.h"
#include "dynamic/QxDynText.h"
#include "jsi/JSIDynamic.h"

namespace facebook::react {

namespace {

// ToUint32 as a saturating cast: negative numbers and NaN give 0, numbers too large the maximum.
uint32_t truncateToUint32(double number) {
  // Written as a negated comparison because any comparison with NaN is false, so NaN takes this
  // exit together with zero and the negative numbers.
  if (!(number > 0)) return 0;
  // Must come before the cast, since converting a double outside the range of the target type is
  // undefined behaviour. In range the fraction is dropped: 3.9 gives 3.
  if (number >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(number);
}

}  // namespace

// The object script sees as nativeModuleProxy: reading a property looks up the native module of
// that name. It holds the modules weakly, because the garbage collector decides when the proxy
// dies and it must not extend their life.
class JSIExecutor::NativeModuleProxy : public jsi::HostObject {
 public:
  explicit NativeModuleProxy(std::weak_ptr<JSINativeModules> nativeModules)
      : m_nativeModules(std::move(nativeModules)) {}

  jsi::Value get(jsi::Runtime& runtime, const jsi::PropertyName& name) override {
    // Answered before the lock, so this property reads the same even when the modules are gone.
    if (runtime.propertyNameUtf8(name) == "name") return jsi::String::createFromAscii(runtime, "NativeModules");
    auto nativeModules = m_nativeModules.lock();
    // Once the owning executor has released the modules, script reads null for a module instead of
    // reaching freed memory.
    if (!nativeModules) return nullptr;
    return nativeModules->lookupModule(runtime, name);
  }

  void set(jsi::Runtime&, const jsi::PropertyName&, const jsi::Value&) override {
    throw std::runtime_error("Unable to put on NativeModules: Operation unsupported");
  }

 private:
  std::weak_ptr<JSINativeModules> m_nativeModules;
};

// The runtime must not be null, as the body uses it at once. The initializer of nativeModules_
// reads the member delegate_, not the parameter, which has been moved from by then; this relies on
// delegate_ being declared before nativeModules_ in the class.
JSIExecutor::JSIExecutor(std::shared_ptr<jsi::Runtime> runtime, std::shared_ptr<ExecutorDelegate> delegate,
                         LogFunction logger, TimeoutInvoker timeoutInvoker, RuntimeSetup runtimeSetup)
    : runtime_(std::move(runtime)),
      delegate_(std::move(delegate)),
      nativeModules_(std::make_shared<JSINativeModules>(delegate_ ? delegate_->moduleRegistry() : nullptr)),
      logger_(std::move(logger)),
      scopedTimeoutInvoker_(std::move(timeoutInvoker)),
      runtimeInstaller_(std::move(runtimeSetup)) {
  runtime_->globalObject().setProperty(*runtime_, "__jsiExecutorDescription", runtime_->description());
}

JSIExecutor::~JSIExecutor() = default;

// Runs the work at once on the calling thread and drops the description function uncalled, so the
// arguments are never turned into text for it.
void JSIExecutor::runWithoutTimeout(const std::function<void()>& work, std::function<std::string()>) { work(); }

// The order matters: the hooks come first because top-level code of the bundle may use them during
// evaluation, and the flush comes last because that code may have queued native calls.
void JSIExecutor::loadApplicationScript(std::unique_ptr<const JSBigString> script, std::string sourceURL) {
  if (!script) throw std::invalid_argument("No application script to evaluate for \"" + sourceURL + "\"");
  jsi::Runtime& runtime = *runtime_;
  jsi::Object global = runtime.globalObject();

  global.setProperty(runtime, "nativeModuleProxy",
                     jsi::Object::createFromHostObject(runtime, std::make_shared<NativeModuleProxy>(nativeModules_)));
  global.setProperty(runtime, "nativeFlushQueueImmediate",
                     jsi::Function::createFromHostFunction(
                         runtime, jsi::PropertyName::forAscii(runtime, "nativeFlushQueueImmediate"), 1,
                         [this](jsi::Runtime&, const jsi::Value&, const jsi::Value* args, unsigned int count) {
                           if (count != 1) throw std::invalid_argument("nativeFlushQueueImmediate arg count must be 1");
                           // Passes false because script is still running at this point; the end
                           // of the batch is reported later, with the queue collected after the
                           // script returns.
                           callNativeModules(args[0], false);
                           return jsi::Value();
                         }));
  global.setProperty(
      runtime, "nativeCallSyncHook",
      jsi::Function::createFromHostFunction(runtime, jsi::PropertyName::forAscii(runtime, "nativeCallSyncHook"), 1,
                                            [this](jsi::Runtime&, const jsi::Value&, const jsi::Value* args,
                                                   unsigned int count) { return nativeCallSyncHook(args, count); }));
  // Without a logger the global stays undefined, so script can test for the hook before using it.
  if (logger_) {
    global.setProperty(runtime, "nativeLoggingHook",
                       jsi::Function::createFromHostFunction(
                           runtime, jsi::PropertyName::forAscii(runtime, "nativeLoggingHook"), 2,
                           [this](jsi::Runtime& rt, const jsi::Value&, const jsi::Value* args, unsigned int count) {
                             if (count != 2) throw std::invalid_argument("nativeLoggingHook takes 2 arguments");
                             std::string message = args[0].asString(rt).utf8(rt);
                             const auto level = qx::dyn::convertExact<unsigned int>(args[1].asNumber());
                             logger_(message, level);
                             return jsi::Value();
                           }));
  }
  // Runs after the built-in hooks and before the bundle, so the setup can replace a hook and
  // whatever it installs is visible to the first line of script.
  if (runtimeInstaller_) runtimeInstaller_(runtime);

  // Ownership of the text passes to the buffer here, so script is null from this line on.
  runtime.evaluateScript(std::make_unique<BigStringBuffer>(std::move(script)), sourceURL);
  flush();
}

void JSIExecutor::setBundleRegistry(std::unique_ptr<RAMBundleRegistry> bundleRegistry) {
  // The hook is installed only while no registry is set. It looks up bundleRegistry_ at each call
  // rather than capturing the registry, so a later replacement takes effect without installing it
  // again.
  if (!bundleRegistry_) {
    jsi::Runtime& runtime = *runtime_;
    runtime.globalObject().setProperty(
        runtime, "nativeRequire",
        jsi::Function::createFromHostFunction(runtime, jsi::PropertyName::forAscii(runtime, "nativeRequire"), 2,
                                              [this](jsi::Runtime&, const jsi::Value&, const jsi::Value* args,
                                                     unsigned int count) { return nativeRequire(args, count); }));
  }
  bundleRegistry_ = std::move(bundleRegistry);
}

// With a registry the path is only handed on and nothing is evaluated here. Without one, the file
// is a plain script and is evaluated immediately, under a source name built from its id and path.
void JSIExecutor::registerBundle(uint32_t bundleId, const std::string& bundlePath) {
  if (bundleRegistry_) {
    bundleRegistry_->registerBundle(bundleId, bundlePath);
    return;
  }
  runtime_->evaluateScript(std::make_unique<BigStringBuffer>(JSBigFileString::fromFilePath(bundlePath)),
                           JSExecutor::syntheticBundlePath(bundleId, bundlePath));
}

// Looks for the bridge object in the global first and asks the bundle's require function for it
// only when it is undefined. Throws if neither yields an object that has all four functions.
void JSIExecutor::bindBridge() {
  if (bridgeBound_) return;
  jsi::Runtime& runtime = *runtime_;
  jsi::Value batchedBridgeValue = runtime.globalObject().getProperty(runtime, "__fbBatchedBridge");
  if (batchedBridgeValue.isUndefined()) {
    jsi::Function requireBatchedBridge =
        runtime.globalObject().getPropertyAsFunction(runtime, "__fbRequireBatchedBridge");
    batchedBridgeValue = requireBatchedBridge.call(runtime);
    if (batchedBridgeValue.isUndefined()) {
      throw jsi::JSINativeException("Could not get BatchedBridge, make sure your bundle is packaged correctly");
    }
  }
  jsi::Object batchedBridge = batchedBridgeValue.asObject(runtime);
  // If one of these lookups throws, the functions already stored stay set while bridgeBound_
  // remains false, so the next bindBridge reads all of them afresh.
  callFunctionReturnFlushedQueue_ = batchedBridge.getPropertyAsFunction(runtime, "callFunctionReturnFlushedQueue");
  invokeCallbackAndReturnFlushedQueue_ =
      batchedBridge.getPropertyAsFunction(runtime, "invokeCallbackAndReturnFlushedQueue");
  flushedQueue_ = batchedBridge.getPropertyAsFunction(runtime, "flushedQueue");
  callFunctionReturnResultAndFlushedQueue_ =
      batchedBridge.getPropertyAsFunction(runtime, "callFunctionReturnResultAndFlushedQueue");
  // Set last, so that a binding that failed halfway does not count as done.
  bridgeBound_ = true;
}

// Collects what JavaScript has queued without calling a particular function. It uses the bound
// function if there is one, and otherwise binds only when the bridge object already exists.
void JSIExecutor::flush() {
  jsi::Runtime& runtime = *runtime_;
  if (flushedQueue_) {
    callNativeModules(flushedQueue_->call(runtime), true);
    return;
  }
  // Tested here rather than left to bindBridge, which would call the require function and throw
  // for a script that has no bridge at all.
  if (!runtime.globalObject().getProperty(runtime, "__fbBatchedBridge").isUndefined()) {
    bindBridge();
    callNativeModules(flushedQueue_->call(runtime), true);
    return;
  }
  // No bridge means no queue, but the delegate still gets a null batch marked as the end. The test
  // for a delegate is needed because callNativeModules aborts without one.
  if (delegate_) callNativeModules(nullptr, true);
}

// A missing delegate ends the process through CHECK instead of throwing. Rejected calls are
// reported before the remaining ones are dispatched, even if they stood later in the queue.
void JSIExecutor::callNativeModules(const jsi::Value& queue, bool isEndOfBatch) {
  CHECK(delegate_) << "Attempting to use native modules without a delegate";
  std::vector<NativeCall> rejected;
  qx::dyn::Value calls = nativeCallsToDynamic(queue, rejected);
  for (NativeCall& call : rejected) delegate_->rejectNativeCall(*this, std::move(call));
  delegate_->dispatchNativeCalls(*this, std::move(calls), isEndOfBatch);
}

// A batch holds parallel arrays: entry i of fields 0, 1 and 2 is the module, method and arguments
// of call i. Normally it converts in one go. If that raises a JSError, it is rebuilt call by call:
// with modules [1,2,3], methods [0,5,7] and a bad argument in the middle call, the result keeps
// [1,3], [0,7] and their two argument lists, and the call 2, 5 goes to rejected.
qx::dyn::Value JSIExecutor::nativeCallsToDynamic(const jsi::Value& queue, std::vector<NativeCall>& rejected) {
  jsi::Runtime& runtime = *runtime_;
  try {
    return jsi::valueToDynamic(runtime, queue);
  } catch (const jsi::JSError&) {
    // Some value of the batch has no native form. The batch is read again call by call, so that
    // only the calls it belongs to are left out (getters of the arguments run a second time).
  }
  // Gives a field as an array, or nothing if it is any other kind of value, so a malformed batch
  // can be recognised without an exception.
  auto fieldOf = [&runtime](const jsi::Array& batch, size_t index) -> std::optional<jsi::Array> {
    jsi::Value field = batch.getValueAtIndex(runtime, index);
    if (!field.isObject()) return std::nullopt;
    jsi::Object object = std::move(field).getObject(runtime);
    if (!object.isArray(runtime)) return std::nullopt;
    return std::move(object).getArray(runtime);
  };
  // Here and in the two shape checks below, the conversion is repeated on purpose: it raises the
  // error again for the caller, since a queue of unknown shape cannot be split into calls.
  if (!queue.isObject() || !queue.getObject(runtime).isArray(runtime)) return jsi::valueToDynamic(runtime, queue);
  const jsi::Array batch = queue.getObject(runtime).getArray(runtime);
  const size_t length = batch.size(runtime);
  std::optional<jsi::Array> moduleIds = length >= 3 ? fieldOf(batch, 0) : std::nullopt;
  std::optional<jsi::Array> methodIds = length >= 3 ? fieldOf(batch, 1) : std::nullopt;
  std::optional<jsi::Array> params = length >= 3 ? fieldOf(batch, 2) : std::nullopt;
  if (!moduleIds || !methodIds || !params) return jsi::valueToDynamic(runtime, queue);
  const size_t count = moduleIds->size(runtime);
  if (methodIds->size(runtime) != count || params->size(runtime) != count) return jsi::valueToDynamic(runtime, queue);

  // The three arrays exist from the start, so the batch keeps its shape even if every call is
  // rejected.
  qx::dyn::Value result =
      qx::dyn::Value::makeArray(qx::dyn::Value::makeArray(), qx::dyn::Value::makeArray(), qx::dyn::Value::makeArray());
  // Fields from index 3 on keep their positions, so result[3] is the batch's own field 3. They
  // belong to no single call, and one that cannot be converted therefore fails the whole batch.
  for (size_t i = 3; i < length; ++i) result.append(jsi::valueToDynamic(runtime, batch.getValueAtIndex(runtime, i)));
  // Rejected calls keep the ids they had in the batch.
  int32_t callId = -1;
  if (length > 3 && result[3].isNumber()) {
    if (std::optional<int64_t> first = result[3].tryAsInt()) callId = static_cast<int32_t>(*first);
  }
  auto idOf = [](const qx::dyn::Value& id) {
    const std::optional<int64_t> number = id.tryAsInt();
    return number ? static_cast<int32_t>(*number) : -1;
  };
  for (size_t i = 0; i < count; ++i) {
    qx::dyn::Value moduleId;
    qx::dyn::Value methodId;
    // All three values are converted before anything is appended. A failure in the last one thus
    // leaves the three arrays equally long, and the ids converted so far have not been moved and
    // can still be read in the handler.
    try {
      moduleId = jsi::valueToDynamic(runtime, moduleIds->getValueAtIndex(runtime, i));
      methodId = jsi::valueToDynamic(runtime, methodIds->getValueAtIndex(runtime, i));
      qx::dyn::Value arguments = jsi::valueToDynamic(runtime, params->getValueAtIndex(runtime, i));
      result[0].append(std::move(moduleId));
      result[1].append(std::move(methodId));
      result[2].append(std::move(arguments));
    } catch (const jsi::JSError& error) {
      rejected.push_back(NativeCall{idOf(moduleId), idOf(methodId), nullptr, callId, error.message()});
    }
    // Advances for rejected and accepted calls alike: if field 3 is 40, the call at index 1 has id
    // 41. The addition is unsigned because signed overflow is undefined; 2147483647 goes on to
    // -2147483648.
    if (callId != -1) callId = static_cast<int32_t>(static_cast<uint32_t>(callId) + 1);
  }
  return result;
}

void JSIExecutor::callFunction(const std::string& moduleId, const std::string& methodId,
                               const qx::dyn::Value& arguments) {
  // Done outside the try block, so a failure to find the bridge reaches the caller as it is and
  // not as an error of this call.
  if (!callFunctionReturnFlushedQueue_) bindBridge();

  // Called, if at all, while the call runs, so the arguments are read where they are rather than
  // copied (a copy of a deeply nested value would take a stack frame per level).
  auto describeCall = [&moduleId, &methodId, &arguments] {
    return "moduleID: " + moduleId + " methodID: " + methodId + " arguments: " + qx::dyn::toJson(arguments);
  };
  jsi::Runtime& runtime = *runtime_;
  jsi::Value result;
  try {
    // The work fills result by reference, so the invoker has to run it before returning.
    // Converting the arguments is part of the work and falls under the same limit and the same
    // error wrapping.
    scopedTimeoutInvoker_(
        [&] {
          result = callFunctionReturnFlushedQueue_.value().call(
              runtime, jsi::String::createFromAscii(runtime, moduleId), jsi::String::createFromAscii(runtime, methodId),
              jsi::dynamicToValue(runtime, arguments));
        },
        std::move(describeCall));
  } catch (...) {
    std::throw_with_nested(std::runtime_error("Error calling " + moduleId + "." + methodId));
  }
  // Outside the try block, so that an error from dispatching the returned queue is not reported as
  // an error of the JavaScript function.
  callNativeModules(result, true);
}

// Follows the steps of callFunction, but calls the function directly: scopedTimeoutInvoker_ is not
// involved, so no time limit applies to callbacks.
void JSIExecutor::invokeCallback(double callbackId, const qx::dyn::Value& arguments) {
  if (!invokeCallbackAndReturnFlushedQueue_) bindBridge();
  jsi::Runtime& runtime = *runtime_;
  jsi::Value result;
  try {
    result =
        invokeCallbackAndReturnFlushedQueue_.value().call(runtime, callbackId, jsi::dynamicToValue(runtime, arguments));
  } catch (...) {
    std::throw_with_nested(std::runtime_error("Error invoking callback " + qx::dyn::doubleToText(callbackId)));
  }
  callNativeModules(result, true);
}

void JSIExecutor::setGlobalVariable(std::string propName, std::unique_ptr<const JSBigString> jsonValue) {
  if (!jsonValue) throw std::invalid_argument("No JSON text for the global \"" + propName + "\"");
  jsi::Runtime& runtime = *runtime_;
  // The text is parsed as JSON, not run as script, and parsing comes before the assignment:
  // malformed text throws and leaves the global as it was.
  runtime.globalObject().setProperty(
      runtime, propName.c_str(),
      jsi::Value::fromJsonUtf8(runtime, reinterpret_cast<const uint8_t*>(jsonValue->c_str()), jsonValue->size()));
}

// The pointer is borrowed; the runtime stays owned by its shared pointers.
void* JSIExecutor::javaScriptContext() { return runtime_.get(); }

bool JSIExecutor::inspectable() { return runtime_->inspectable(); }

std::string JSIExecutor::description() { return "JSI " + runtime_->description(); }

// Serves a synchronous call: script waits on this thread until the delegate returns. Errors,
// including arguments that cannot be converted, go straight to the calling script, since there is
// no batch to reject them from.
jsi::Value JSIExecutor::nativeCallSyncHook(const jsi::Value* args, size_t count) {
  if (count != 3) throw std::invalid_argument("nativeCallSyncHook arg count must be 3");
  jsi::Runtime& runtime = *runtime_;
  if (!args[2].asObject(runtime).isArray(runtime)) throw std::invalid_argument("method parameters should be array");

  const unsigned int moduleId = truncateToUint32(args[0].asNumber());
  const unsigned int methodId = truncateToUint32(args[1].asNumber());
  CHECK(delegate_) << "Attempting to use native modules without a delegate";
  std::optional<qx::dyn::Value> result =
      delegate_->callNativeMethodSync(*this, moduleId, methodId, jsi::valueToDynamic(runtime, args[2]));
  // An empty result becomes undefined, which keeps it distinct from a method that returned a null
  // value.
  if (!result) return jsi::Value();
  return jsi::dynamicToValue(runtime, *result);
}

// Evaluates one module on demand; script receives undefined, so the effect lies wholly in what the
// evaluated code does. Script passes the module first and the bundle second, the reverse of
// loadModule: (12, 3) loads module 12 of bundle 3, and (12) alone takes it from bundle 0.
jsi::Value JSIExecutor::nativeRequire(const jsi::Value* args, size_t count) {
  if (count == 0 || count > 2) throw std::invalid_argument("Got wrong number of args");
  const auto moduleId = qx::dyn::convertExact<uint32_t>(args[0].asNumber());
  const auto bundleId = count == 2 ? qx::dyn::convertExact<uint32_t>(args[1].asNumber()) : 0u;
  JSModulesUnbundle::ModuleSource module = bundleRegistry_->loadModule(bundleId, moduleId);
  runtime_->evaluateScript(std::make_unique<jsi::StringBuffer>(std::move(module.code)), module.name);
  return jsi::Value();
}

JSIExecutorFactory::JSIExecutorFactory(std::shared_ptr<jsi::Runtime> runtime, JSIExecutor::LogFunction logger,
                                       JSIExecutor::RuntimeSetup runtimeSetup)
    : runtime_(std::move(runtime)), logger_(std::move(logger)), runtimeInstaller_(std::move(runtimeSetup)) {}

// Executors made by one factory share its runtime and therefore one global object. The logger and
// the setup are copied, not moved, so the factory can be used again, and the invoker passed here
// sets no time limit.
std::unique_ptr<JSExecutor> JSIExecutorFactory::createExecutor(std::shared_ptr<ExecutorDelegate> delegate,
                                                               std::shared_ptr<MessageQueueThread>) {
  return std::make_unique<JSIExecutor>(runtime_, std::move(delegate), logger_, JSIExecutor::runWithoutTimeout,
                                       runtimeInstaller_);
}

}  // namespace facebook::react
