/*
 * Turns calls that arrive as a method id and an argument array into calls of a module's C++
 * functions. The module and its method table come into being when the method list or the constants
 * are first asked for, and every later call looks its id up in that table. An asynchronous call is
 * checked, has its trailing callback ids replaced by callables and is handed to the module queue;
 * a synchronous one runs at once on the calling thread. Results of asynchronous calls travel back
 * through the instance, which is held weakly so that a pending callback does not keep it alive.
 */
#include "cxxreact/CxxNativeModule.h"

#include <glog/logging.h>

#include <cmath>
#include <stdexcept>

#include "cxxreact/Instance.h"
#include "cxxreact/QueuedMethodCall.h"

namespace facebook::react {

using xplat::module::CxxModule;

// Accepts an id as an integer or as a double without a fraction: 7 and 7.0 both give 7, while 7.5,
// NaN and infinity raise. The id is read here, so a bad one fails while the call is being made and
// not when the callback fires.
std::function<void(qx::dyn::Value)> makeCallback(std::weak_ptr<Instance> instance, const qx::dyn::Value& callbackId) {
  uint64_t id = 0;
  if (callbackId.isInt()) {
    // The bound of 2^63 keeps the cast to int64_t below defined, since a double beyond that range
    // has no int64_t value.
    id = static_cast<uint64_t>(callbackId.getInt());
  } else if (callbackId.isDouble() && std::trunc(callbackId.getDouble()) == callbackId.getDouble() &&
             std::fabs(callbackId.getDouble()) < 0x1p63) {
    id = static_cast<uint64_t>(static_cast<int64_t>(callbackId.getDouble()));
  } else {
    throw std::invalid_argument("Expected callback(s) as final argument");
  }
  // The instance is locked anew at each firing; once it is gone, the callback does nothing.
  return [instance = std::move(instance), id](qx::dyn::Value args) {
    if (auto strong = instance.lock()) strong->invokeJsCallback(id, std::move(args));
  };
}

// Adapts the module side's list of values to the single array that the callable from makeCallback
// takes, so a body calling back with (1, "a") sends the array [1, "a"]. No values give an empty
// array.
CxxModule::Callback convertCallback(std::function<void(qx::dyn::Value)> callback) {
  return [callback = std::move(callback)](std::vector<qx::dyn::Value> args) {
    qx::dyn::Value array = qx::dyn::Value::makeArray();
    array.reserve(args.size());
    for (auto& arg : args) array.append(std::move(arg));
    callback(std::move(array));
  };
}

CxxNativeModule::CxxNativeModule(std::weak_ptr<Instance> instance, std::string name, Provider provider,
                                 std::shared_ptr<MessageQueueThread> messageQueueThread)
    : instance_(std::move(instance)),
      name_(std::move(name)),
      provider_(std::move(provider)),
      moduleQueue_(std::move(messageQueueThread)) {}

// Runs the provider once and then drops it, so a provider that returned null is not asked again
// and the method table stays empty. The table is read before setInstance, so getInstance still
// gives an empty reference inside exportedMethods.
void CxxNativeModule::lazyCreateModule() {
  if (module_ || !provider_) return;
  module_ = provider_();
  provider_ = nullptr;
  if (module_) {
    methods_ = std::make_shared<const std::vector<CxxModule::Method>>(module_->exportedMethods());
    module_->setInstance(instance_);
  }
}

std::string CxxNativeModule::name() { return name_; }

// The list keeps the order of the method table, because a method's position in it is the methodId
// that invoke and invokeSync expect.
std::vector<MethodInfo> CxxNativeModule::methodInfos() {
  lazyCreateModule();
  std::vector<MethodInfo> infos;
  infos.reserve(methods_->size());
  for (const auto& method : *methods_) {
    const char* type = !method.asyncFunction ? "sync" : method.isPromise ? "promise" : "async";
    infos.push_back({method.name, type});
  }
  return infos;
}

qx::dyn::Value CxxNativeModule::constants() {
  lazyCreateModule();
  // Without a module the answer is a null value, not an empty object.
  if (!module_) return nullptr;
  qx::dyn::Value constants = qx::dyn::Value::makeObject();
  for (auto& [key, value] : module_->exportedConstants()) constants.insert(key, std::move(value));
  return constants;
}

// The order of the checks matters: the id is tested before it indexes the table, and the array
// test comes before size() is compared with the callback count. The module is not created here, so
// until methodInfos or constants has run the table is empty and every id is refused.
CxxNativeModule::Refusal CxxNativeModule::checkCall(unsigned int methodId, const qx::dyn::Value& params) const {
  if (methodId >= methods_->size()) return Refusal::MethodId;
  if (!params.isArray()) return Refusal::Parameters;
  const CxxModule::Method& method = (*methods_)[methodId];
  if (!method.asyncFunction) return Refusal::Synchronous;
  if (params.size() < method.callbackCount) return Refusal::Callbacks;
  return Refusal::None;
}

bool CxxNativeModule::refusesCall(unsigned int methodId, const qx::dyn::Value& params) const {
  return checkCall(methodId, params) != Refusal::None;
}

// Splits the arguments from the callback ids and queues the call. With two callbacks and params
// [a, b, 5, 6], ids 5 and 6 become the first and second callback and the method receives [a, b].
// Whatever is raised here comes before anything is queued.
void CxxNativeModule::invoke(unsigned int methodId, qx::dyn::Value&& params, int /*callId*/) {
  switch (checkCall(methodId, params)) {
    case Refusal::None:
      break;
    case Refusal::MethodId:
      throw std::invalid_argument("methodId " + std::to_string(methodId) + " out of range [0.." +
                                  std::to_string(methods_->size()) + "]");
    case Refusal::Parameters:
      throw std::invalid_argument(std::string("method parameters should be array, but are ") + params.typeName());
    case Refusal::Synchronous:
      throw std::runtime_error("Method " + (*methods_)[methodId].name + " is synchronous but invoked asynchronously");
    case Refusal::Callbacks:
      throw std::invalid_argument("Expected " + std::to_string((*methods_)[methodId].callbackCount) +
                                  " callbacks, but only " + std::to_string(params.size()) + " parameters provided");
  }
  const CxxModule::Method& method = (*methods_)[methodId];

  // This pointer refers to the one method but shares ownership of the whole table, so the method
  // stays valid on the module queue even if this object is destroyed first.
  QueuedMethodCall call{std::shared_ptr<const CxxModule::Method>(methods_, &method), {}, nullptr};
  const size_t count = params.size();
  if (method.callbackCount == 1 || method.callbackCount == 2) {
    call.callbacks = std::make_unique<std::pair<CxxModule::Callback, CxxModule::Callback>>();
    // The callback ids are converted before any argument is moved, so an unusable id raises while
    // params is still whole. With a single callback, count - 1 is the last argument; the second of
    // the pair then stays empty.
    call.callbacks->first = convertCallback(makeCallback(instance_, params[count - method.callbackCount]));
    if (method.callbackCount == 2) call.callbacks->second = convertCallback(makeCallback(instance_, params[count - 1]));
  }
  // The arguments before the callbacks; without callbacks, the array itself.
  if (method.callbackCount == 0) {
    call.args = std::move(params);
  } else {
    // checkCall has made sure that count is at least callbackCount, so this unsigned subtraction
    // cannot wrap around.
    call.args = qx::dyn::Value::makeArray();
    call.args.reserve(count - method.callbackCount);
    for (size_t i = 0; i < count - method.callbackCount; ++i) call.args.append(std::move(params[i]));
  }
  moduleQueue_->runMethodCall(std::move(call));
}

// Runs the body on the calling thread and returns its result directly; errors of the body reach
// the caller. The arguments are passed on as they came, without the array check that invoke makes.
std::optional<qx::dyn::Value> CxxNativeModule::invokeSync(unsigned int methodId, qx::dyn::Value&& params) {
  if (methodId >= methods_->size()) {
    throw std::invalid_argument("methodId " + std::to_string(methodId) + " out of range [0.." +
                                std::to_string(methods_->size()) + "]");
  }
  const CxxModule::Method& method = (*methods_)[methodId];
  if (!method.syncFunction) {
    throw std::runtime_error("Method " + method.name + " is asynchronous but invoked synchronously");
  }
  return method.syncFunction(std::move(params));
}

}  // namespace facebook::react
