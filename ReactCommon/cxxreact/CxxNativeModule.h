#pragma once
// A registry module around a CxxModule: the module object is created on first use from its
// provider; asynchronous calls become tasks on the module queue, and trailing callback ids become
// callables that reach JavaScript through the instance while it lives.
//
// Threads: used on the JavaScript thread (and on the host's thread while the bridge starts); the
// method bodies of asynchronous calls run on the module queue; callbacks may fire on any thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cxxreact/CxxModule.h"
#include "cxxreact/MessageQueueThread.h"
#include "cxxreact/NativeModule.h"

namespace facebook::react {

class Instance;

// Raises std::invalid_argument unless `callbackId` is an integral number.
std::function<void(qx::dyn::Value)> makeCallback(std::weak_ptr<Instance> instance, const qx::dyn::Value& callbackId);
// The values of one call become one argument array.
xplat::module::CxxModule::Callback convertCallback(std::function<void(qx::dyn::Value)> callback);

class CxxNativeModule : public NativeModule {
 public:
  using Provider = std::function<std::unique_ptr<xplat::module::CxxModule>()>;

  CxxNativeModule(std::weak_ptr<Instance> instance, std::string name, Provider provider,
                  std::shared_ptr<MessageQueueThread> messageQueueThread);

  std::string name() override;
  std::vector<MethodInfo> methodInfos() override;
  qx::dyn::Value constants() override;
  void invoke(unsigned int methodId, qx::dyn::Value&& params, int callId) override;
  bool refusesCall(unsigned int methodId, const qx::dyn::Value& params) const override;
  std::optional<qx::dyn::Value> invokeSync(unsigned int methodId, qx::dyn::Value&& params) override;

 private:
  void lazyCreateModule();
  // What invoke refuses before it looks at the callback ids, in the order it checks.
  enum class Refusal { None, MethodId, Parameters, Synchronous, Callbacks };
  Refusal checkCall(unsigned int methodId, const qx::dyn::Value& params) const;

  std::weak_ptr<Instance> instance_;
  std::string name_;
  Provider provider_;
  std::shared_ptr<MessageQueueThread> moduleQueue_;
  std::unique_ptr<xplat::module::CxxModule> module_;
  // Shared with the calls on their way to the module queue, so that a call takes its method along
  // without copying it (and the functions in it).
  std::shared_ptr<const std::vector<xplat::module::CxxModule::Method>> methods_ =
      std::make_shared<const std::vector<xplat::module::CxxModule::Method>>();
};

}  // namespace facebook::react
