#pragma once
// How the executors of the React bridge report to their host (the bridge implements it; executors
// never own it).
//
// Threads: OnJSExecutorAvailable and OnApplicationScriptLoaded are called on the JavaScript
// thread (the remote-debugging executor calls OnApplicationScriptLoaded on the main thread, where
// the debugger's replies arrive); ProcessDeferredModuleCalls on the main thread; the getters on
// either.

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
  // Runs the native-module calls deferred while a batch was in progress.
  virtual void ProcessDeferredModuleCalls() = 0;
  // The bridge through which errors are shown.
  virtual IBridge* GetBridge() = 0;
  virtual CQXUrl GetBundleUrl() = 0;
  virtual CQXUrl GetDebuggerProxyUrl() = 0;
  virtual CQXUrl GetDevToolsLaunchUrl() = 0;
};

}  // namespace qx::react
