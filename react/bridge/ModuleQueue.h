#pragma once
// The native modules' queue as the core sees it: the thread that made it (the main thread, where
// the bridge makes every module) runs the tasks, in the order they were queued, through its event
// loop. A batch of JavaScript calls reaches the modules at once: the tasks wait until Flush (the
// end of the batch that queued them) wakes the loop, once for the batch rather than once for each
// call, and the wake-up runs every task queued by the time it runs. A task queued by a task runs
// in the next wake-up. A task that throws is logged, and the queue goes on with the next one. A
// queue stopped by quitSynchronous never runs again; the tasks still queued then are destroyed
// without running.
//
// Threads: any thread may queue; the tasks run on the thread that made the queue, which must also
// destroy it. Held by shared pointers only (bridge, modules).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "cxxreact/MessageQueueThread.h"
#include "signal/signal/QxSignal.h"

namespace qx::react {

class ModuleQueue final : public facebook::react::MessageQueueThread, public CQXSignalHandler {
 public:
  ModuleQueue();
  ~ModuleQueue() override;

  // Queues the task to run at the next wake-up after the next Flush.
  void runOnQueue(std::function<void()>&& task) override;
  // Any thread: wakes the queue's thread for the tasks queued so far, unless a wake-up is on its
  // way already.
  void Flush();
  // Off the queue's thread, queues the task, flushes, and returns when the task has run or a
  // stopping queue dropped it; what the task raised is raised again on the calling thread. On it,
  // runs the task at once.
  void runOnQueueSync(std::function<void()>&& task) override;
  void quitSynchronous() override;

 private:
  // On the queue's thread: the tasks queued so far, in order.
  void RunQueued();

  std::mutex m_mutex;
  // Written under the mutex, so that runOnQueue never queues behind quitSynchronous.
  std::atomic<bool> m_running{true};
  // A wake-up is on its way for the tasks queued before it.
  bool m_wakePending = false;
  std::vector<std::function<void()>> m_pending;
  // Emitted on any thread, heard on the queue's thread.
  CQXSignal<> m_wake;
};

}  // namespace qx::react
