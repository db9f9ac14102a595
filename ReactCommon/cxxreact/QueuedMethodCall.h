#pragma once
// One asynchronous call of a module's method on its way to the module queue: the method (shared
// with the module's table, not copied), the arguments before the callbacks, and the callbacks when
// the method has any. A queue may keep the call as it is instead of making a task of it
// (MessageQueueThread::runMethodCall), so that a batch of JavaScript calls costs the queue no
// allocation of its own per call.
//
// Threads: made on the JavaScript thread, run once on the module queue's thread.

#include <memory>
#include <utility>

#include "cxxreact/CxxModule.h"
#include "dynamic/QxDynValue.h"

namespace facebook::react {

struct QueuedMethodCall {
  using Callback = xplat::module::CxxModule::Callback;

  std::shared_ptr<const xplat::module::CxxModule::Method> method;
  qx::dyn::Value args;
  // Only for a method with callbacks.
  std::unique_ptr<std::pair<Callback, Callback>> callbacks;

  // Runs the method with the call's arguments, which it takes. A bad argument is raised to the
  // queue; anything else the method raises is logged with its name.
  void run();
};

}  // namespace facebook::react
