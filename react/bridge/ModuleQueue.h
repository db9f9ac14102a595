#pragma once
// The native modules' queue as the core sees it: the thread that made it (the main thread, where
// the bridge makes every module) runs the tasks, in the order they were queued, through its event
// loop. A batch of JavaScript calls reaches the modules at once: its tasks wait until Flush (the
// end of the batch that queued them) wakes the loop, once for the batch rather than once for each
// call. A wake-up runs the tasks flushed by then for a share of a frame (sliceUs microseconds, one
// task at least) and leaves the rest, in order, to a wake-up it posts for the next pass of the
// loop, so that frames go on while a batch of a million calls arrives. Tasks queued after the last
// Flush wait for the next one. A task that throws is logged, and the queue goes on with the next
// one. A queue stopped by quitSynchronous never runs again; the tasks still queued then are
// destroyed without running. A module method's call waits in the queue as the call itself, with
// the tasks and in order with them, rather than as a task made for it.
//
// Threads: any thread may queue and flush; the tasks run on the thread that made the queue, which
// alone asks HasFlushedTasks, stops and destroys it. Held by shared pointers only (bridge, modules).

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>

#include "cxxreact/MessageQueueThread.h"
#include "cxxreact/QueuedMethodCall.h"
#include "signal/signal/QxSignal.h"

namespace qx::react {

class ModuleQueue final : public facebook::react::MessageQueueThread, public CQXSignalHandler {
 public:
  explicit ModuleQueue(uint64_t sliceUs);
  ~ModuleQueue() override;

  // Queues the task to run after the next Flush.
  void runOnQueue(std::function<void()>&& task) override;
  void runMethodCall(facebook::react::QueuedMethodCall&& call) override;
  // The tasks queued so far may run: wakes the queue's thread, unless a wake-up is on its way.
  void Flush();
  // True while flushed tasks have still to run (a long batch is still on its way).
  bool HasFlushedTasks();
  // Off the queue's thread, queues the task, flushes, and returns when the task has run or a
  // stopping queue dropped it; what the task raised is raised again on the calling thread. On it,
  // runs the task at once.
  void runOnQueueSync(std::function<void()>&& task) override;
  void quitSynchronous() override;

 private:
  using Task = std::variant<std::function<void()>, facebook::react::QueuedMethodCall>;

  // Any thread: appends the task unless the queue has stopped.
  void Append(Task&& task);
  // On the queue's thread: the flushed tasks, in order, for one slice.
  void RunQueued();

  std::mutex m_mutex;
  // Written under the mutex, so that runOnQueue never queues behind quitSynchronous.
  std::atomic<bool> m_running{true};
  // A wake-up is on its way for the tasks queued before it.
  bool m_wakePending = false;
  std::deque<Task> m_pending;
  // The first m_flushed of m_pending may run.
  size_t m_flushed = 0;
  // The queue's thread's own: flushed tasks taken out of m_pending, not yet run.
  std::deque<Task> m_taken;
  const uint64_t m_sliceUs;
  // Emitted on any thread, heard on the queue's thread.
  CQXSignal<> m_wake;
};

}  // namespace qx::react
