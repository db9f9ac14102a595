#pragma once
// The executor over a jsi::Runtime: installs the native hooks in the global object, evaluates the
// bundle, finds the JavaScript side of the batched bridge, calls into it, and hands every queue of
// native calls that JavaScript returns to its ExecutorDelegate. Native modules appear to script
// through the global "nativeModuleProxy".
//
// Threads: every operation, and every hook that script calls, runs on the JavaScript thread; the
// executor has no locks.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cxxreact/JSBigString.h"
#include "cxxreact/JSExecutor.h"
#include "cxxreact/RAMBundleRegistry.h"
#include "jsi/jsi.h"
#include "jsireact/JSINativeModules.h"

namespace facebook::react {

// Hands a bundle string to Runtime::evaluateScript without copying it.
class BigStringBuffer : public jsi::Buffer {
 public:
  explicit BigStringBuffer(std::unique_ptr<const JSBigString> script) : m_script(std::move(script)) {}
  size_t size() const override { return m_script->size(); }
  const uint8_t* data() const override { return reinterpret_cast<const uint8_t*>(m_script->c_str()); }

 private:
  std::unique_ptr<const JSBigString> m_script;
};

class JSIExecutor : public JSExecutor {
 public:
  using LogFunction = std::function<void(const std::string& message, unsigned int logLevel)>;
  // Runs `work`; a limiting invoker describes the stuck call with `describeCall`.
  using TimeoutInvoker =
      std::function<void(const std::function<void()>& work, std::function<std::string()> describeCall)>;
  using RuntimeSetup = std::function<void(jsi::Runtime& runtime)>;

  // `delegate` may be null (then no native modules); `logger` and `runtimeSetup` may be empty.
  JSIExecutor(std::shared_ptr<jsi::Runtime> runtime, std::shared_ptr<ExecutorDelegate> delegate, LogFunction logger,
              TimeoutInvoker timeoutInvoker, RuntimeSetup runtimeSetup);
  ~JSIExecutor() override;

  // Refuses a null script with std::invalid_argument: there is nothing to evaluate.
  void loadApplicationScript(std::unique_ptr<const JSBigString> script, std::string sourceURL) override;
  void setBundleRegistry(std::unique_ptr<RAMBundleRegistry> bundleRegistry) override;
  void registerBundle(uint32_t bundleId, const std::string& bundlePath) override;
  // JavaScript errors arrive as std::runtime_error "Error calling <module>.<method>" with the cause
  // nested.
  void callFunction(const std::string& moduleId, const std::string& methodId, const qx::dyn::Value& arguments) override;
  // As callFunction, with "Error invoking callback <id>".
  void invokeCallback(double callbackId, const qx::dyn::Value& arguments) override;
  void setGlobalVariable(std::string propName, std::unique_ptr<const JSBigString> jsonValue) override;
  void* javaScriptContext() override;
  bool inspectable() override;
  std::string description() override;

  static void runWithoutTimeout(const std::function<void()>& work, std::function<std::string()> describeCall);

 private:
  class NativeModuleProxy;

  // Reads the batched bridge's entry points once; a failed attempt is tried again next time.
  void bindBridge();
  void flush();
  void callNativeModules(const jsi::Value& queue, bool isEndOfBatch);
  // The queue as a batch for the delegate, without the calls whose arguments have no native form:
  // those go to `rejected`. A queue of another shape converts whole, or raises what its conversion
  // raised.
  qx::dyn::Value nativeCallsToDynamic(const jsi::Value& queue, std::vector<NativeCall>& rejected);
  jsi::Value nativeCallSyncHook(const jsi::Value* args, size_t count);
  jsi::Value nativeRequire(const jsi::Value* args, size_t count);

  std::shared_ptr<jsi::Runtime> runtime_;
  std::shared_ptr<ExecutorDelegate> delegate_;
  // Shared with the proxy that script holds, which may outlive the executor in the runtime.
  std::shared_ptr<JSINativeModules> nativeModules_;
  bool bridgeBound_ = false;
  std::unique_ptr<RAMBundleRegistry> bundleRegistry_;
  LogFunction logger_;
  TimeoutInvoker scopedTimeoutInvoker_;
  RuntimeSetup runtimeInstaller_;

  // Declared last so that they go first, while everything they may reach still exists.
  std::optional<jsi::Function> callFunctionReturnFlushedQueue_;
  std::optional<jsi::Function> invokeCallbackAndReturnFlushedQueue_;
  std::optional<jsi::Function> flushedQueue_;
  std::optional<jsi::Function> callFunctionReturnResultAndFlushedQueue_;
};

class JSIExecutorFactory : public JSExecutorFactory {
 public:
  JSIExecutorFactory(std::shared_ptr<jsi::Runtime> runtime, JSIExecutor::LogFunction logger,
                     JSIExecutor::RuntimeSetup runtimeSetup);

  // The queue is not used.
  std::unique_ptr<JSExecutor> createExecutor(std::shared_ptr<ExecutorDelegate> delegate,
                                             std::shared_ptr<MessageQueueThread> jsQueue) override;

 private:
  std::shared_ptr<jsi::Runtime> runtime_;
  JSIExecutor::LogFunction logger_;
  JSIExecutor::RuntimeSetup runtimeInstaller_;
};

}  // namespace facebook::react
