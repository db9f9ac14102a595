#pragma once
// How the executors of the React bridge report to their host (the bridge implements it; executors
// never own it).
//
// Threads: OnJSExecutorAvailable, OnApplicationScriptLoaded and OnApplicationScriptFailed are
// called on the JavaScript thread, or OnApplicationScriptLoaded on the thread that loaded the
// script and waited for it (the remote-debugging executor calls it on the main thread, where the
// debugger's replies arrive); ProcessDeferredModuleCalls on the main thread; the getters on either.

#include <string>

#include "foundation/string/QxUrl.h"

namespace qx::react {

class IBridge;
class JsExecutor;

class ExecutorStateDelegate {
 public:
  virtual ~ExecutorStateDelegate() = default;
  // The executor exists, with its runtime; the host may add its own JavaScript functions.
  virtual void OnJSExecutorAvailable(JsExecutor* executor) { (void)executor; }
  // The application script has run.
  virtual void OnApplicationScriptLoaded() {}
  // The application script raised an error, told here (on the JavaScript thread) when the load
  // ended after its caller had stopped waiting for it; otherwise the caller received the error.
  virtual void OnApplicationScriptFailed(const std::string& error) { (void)error; }
  // Runs the native-module calls deferred while a batch was in progress.
  virtual void ProcessDeferredModuleCalls() = 0;
  // The bridge through which errors are shown.
  virtual IBridge* GetBridge() = 0;
  virtual CQXUrl GetBundleUrl() = 0;
  virtual CQXUrl GetDebuggerProxyUrl() = 0;
  virtual CQXUrl GetDevToolsLaunchUrl() = 0;
};

}  // namespace qx::react
