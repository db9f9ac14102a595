#pragma once
// One running JavaScript application as the host sees it. The host creates one per (re)load,
// holds it in a std::shared_ptr (native modules keep weak references to it), starts it with
// initializeBridge and then loads the bundle and calls into JavaScript through it.
//
// Threads: any thread may call into JavaScript; the calls reach the executor on the JavaScript
// thread in call order. initializeBridge blocks until the bridge exists on the JavaScript thread;
// a synchronous load waits for that too and then runs on the calling thread.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "cxxreact/JSBigString.h"
#include "cxxreact/JSExecutor.h"
#include "cxxreact/MessageQueueThread.h"
#include "cxxreact/ModuleRegistry.h"
#include "cxxreact/RAMBundleRegistry.h"
#include "dynamic/QxDynValue.h"

namespace facebook::react {

class NativeToJsBridge;

// A call that script queued and that was not made. Module and method are the names the ids stand
// for, else the ids ("?" for one that is no whole number).
struct NativeCallError {
  std::string module;
  std::string method;
  std::string reason;
};

// "Native call to module <module>, method <method> failed: <reason>"
std::string describeNativeCallError(const NativeCallError& error);

// How many refused calls of one batch are reported one by one; the others are only counted.
inline constexpr size_t kReportedRefusalsPerBatch = 10;
// "<count> more native calls of the batch failed (the first 10 are reported)"
std::string describeUnreportedNativeCallErrors(size_t count);

// The host's notifications. Every operation does nothing by default.
class InstanceCallback {
 public:
  virtual ~InstanceCallback() = default;
  // JavaScript thread: a batch that contained at least one native call has been dispatched.
  virtual void onBatchComplete() {}
  // Calling thread: a call into JavaScript has been queued.
  virtual void addPendingJsCall() {}
  // JavaScript thread: JavaScript has returned control at the end of a batch.
  virtual void removePendingJsCall() {}
  // JavaScript thread: a queued task (a load, a call into JavaScript, a callback, the batch it
  // returned) failed. The queue goes on with its next task. The default logs the error.
  virtual void onJsTaskError(std::exception_ptr error);
  // JavaScript thread: a call of a batch could not be made; the batch's other calls were. Only
  // the first kReportedRefusalsPerBatch of a batch come here. The default logs the error.
  virtual void onNativeCallError(const NativeCallError& error);
  // JavaScript thread, at the end of a batch with more refused calls than were reported: how many
  // were not. The default logs the count.
  virtual void onNativeCallErrorsUnreported(size_t count);
};

// "what: nested what: ..." for an exception and the exceptions nested in it.
std::string describeException(const std::exception_ptr& error);

class Instance {
 public:
  Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  ~Instance();

  // Once per instance; blocks until the bridge and the executor exist on the JavaScript thread.
  // Raises, on the calling thread, what the executor factory raised.
  void initializeBridge(std::unique_ptr<InstanceCallback> callback, std::shared_ptr<JSExecutorFactory> jsef,
                        std::shared_ptr<MessageQueueThread> jsQueue, std::shared_ptr<ModuleRegistry> moduleRegistry);

  void loadBundleText(std::unique_ptr<const JSBigString> script, std::string sourceURL, bool loadSynchronously);
  // Raises the bundle's file errors on the calling thread before anything is queued.
  void loadRamBundleFile(const std::string& bundlePath, const std::string& sourceURL, bool loadSynchronously);
  void loadRamBundle(std::unique_ptr<RAMBundleRegistry> bundleRegistry,
                     std::unique_ptr<const JSBigString> startupScript, std::string startupScriptSourceURL,
                     bool loadSynchronously);
  static bool isIndexedRamBundleFile(const char* sourcePath);
  // Loads no script, only the URL: for executors that fetch the script themselves.
  void setScriptSourceUrl(std::string sourceURL);

  void callJsModuleFunction(std::string&& module, std::string&& method, qx::dyn::Value&& params);
  void invokeJsCallback(uint64_t callbackId, qx::dyn::Value&& params);

  void registerBundle(uint32_t bundleId, const std::string& bundlePath);
  void setGlobalVariable(std::string propName, std::unique_ptr<const JSBigString> jsonValue);
  void handleMemoryPressure(int pressureLevel);
  // Null and false until the bridge exists.
  void* javaScriptContext();
  bool inspectable();

  ModuleRegistry& moduleRegistry() { return *moduleRegistry_; }
  const ModuleRegistry& moduleRegistry() const { return *moduleRegistry_; }

 private:
  void queueApplicationLoad(std::unique_ptr<RAMBundleRegistry> bundleRegistry,
                            std::unique_ptr<const JSBigString> script, std::string sourceURL);
  void loadApplicationWhenReady(std::unique_ptr<RAMBundleRegistry> bundleRegistry,
                                std::unique_ptr<const JSBigString> script, std::string sourceURL);
  // Logs and answers false for calls that need a started instance.
  bool checkStarted(const char* operation) const;

  std::shared_ptr<InstanceCallback> callback_;
  std::unique_ptr<NativeToJsBridge> nativeToJsBridge_;
  std::shared_ptr<ModuleRegistry> moduleRegistry_;
  std::mutex readyMutex_;
  std::condition_variable readyCondition_;
  bool bridgeReady_ = false;
};

}  // namespace facebook::react
