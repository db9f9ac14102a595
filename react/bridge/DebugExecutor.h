#pragma once
// The executor factory of remote debugging. Its executors run no JavaScript in the process: they
// relay every executor operation as a JSON message over a WebSocket to a debugger reached through
// the development server's debugger proxy, which loads the bundle itself from its URL, and hand
// the flushed queues of native calls in its replies back to the core on the JavaScript thread.
//
// An executor first asks the development server to open the debugger, then asks the debugger to
// prepare its runtime once a second until it answers (showing an error from the tenth attempt
// on), and has it execute the application script, by its URL, once both the runtime is prepared
// and the bridge has loaded the script.
//
// Requests, all with a process-wide increasing "id":
//   {"method": "prepareJSRuntime"}
//   {"method": "executeApplicationScript", "url": ..., "inject": {global name: JSON text}}
//   {"method": "flushedQueue", "arguments": []}
//   {"method": "callFunctionReturnFlushedQueue", "arguments": [module, method, arguments]}
//   {"method": "invokeCallbackAndReturnFlushedQueue", "arguments": [callback id, arguments]}
// Replies: {"replyID": id, "result": JSON text of the flushed queue, "error": optional}.
//
// Threads: the core makes and destroys executors on the JavaScript thread while the main thread
// waits for it, and calls their operations there. The socket connects on a worker of its own
// ("WebSocketConnect"), so that neither waits for the debugger; requests made meanwhile are sent
// once it is connected, and one destroyed meanwhile gives its connect up. Everything else an
// executor does (sending and receiving, the table of pending replies, the retry timer, both
// conditions, the replies and the error screen) happens on the main thread, through its default
// event dispatcher; native calls from replies reach the core on the JavaScript thread.

#include <memory>

#include "cxxreact/JSExecutor.h"
#include "dynamic/QxDynValue.h"

namespace qx::react {

class ExecutorStateDelegate;

class DebugExecutorFactory : public facebook::react::JSExecutorFactory {
 public:
  // The state delegate (not owned) hears of the loaded application and shows errors; the
  // configuration is kept but not used.
  DebugExecutorFactory(ExecutorStateDelegate* stateDelegate, qx::dyn::Value configuration);

  // On the JavaScript thread: a new remote executor, already connecting to the debugger.
  std::unique_ptr<facebook::react::JSExecutor> createExecutor(
      std::shared_ptr<facebook::react::ExecutorDelegate> delegate,
      std::shared_ptr<facebook::react::MessageQueueThread> jsQueue) override;

 private:
  ExecutorStateDelegate* m_stateDelegate;
  qx::dyn::Value m_configuration;
};

}  // namespace qx::react
