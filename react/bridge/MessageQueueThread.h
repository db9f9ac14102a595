#pragma once
// The JavaScript thread of one start of a React bridge: the core's queue interface on an engine
// thread named "MessageQueueThread". Every evaluation, call into JavaScript and batch of native
// calls runs here. Producers append to a pending list under a mutex; the thread swaps the whole
// list for its empty work list and runs it without the lock, so a task queued by a task runs in
// the next pass.
//
// The core's bridge reports its own failed tasks through its instance callback; a task that still
// throws (a module method's argument error) is logged and handed to the task error handler, and
// the queue goes on with the next task. A queue stopped by quitSynchronous never runs again; the
// tasks still queued then are destroyed without running.
//
// Threads: any thread may queue; runOnQueueSync from a task on the queue runs the task at once.
// quitSynchronous may be called from a task on the queue; from any other thread it returns once the
// queue's thread has ended, also when the queue had stopped before. The destructor stops (with an error
// line, when nobody quit it) and joins the thread, so it must not run on the queue's own thread.
// Held by shared pointers only (bridge, instance, core bridge, modules, executors). Final: the
// thread starts in the constructor, and would call into a derived class still being built.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "cxxreact/MessageQueueThread.h"
#include "signal/thread/QxThread.h"

namespace qx::react {

struct SyncQueueCall;

class MessageQueueThread final : public facebook::react::MessageQueueThread, public CQXThread {
 public:
  // Called on the queue's thread with what a task let escape.
  using TaskErrorHandler = std::function<void(std::exception_ptr error)>;

  // Starts the thread; returns once it runs.
  MessageQueueThread();
  ~MessageQueueThread() override;

  void runOnQueue(std::function<void()>&& task) override;
  // Returns when the task has run, or at once on a stopped queue, or when a stopping queue drops
  // the task; what the task raised is raised again on the calling thread.
  void runOnQueueSync(std::function<void()>&& task) override;
  void quitSynchronous() override;
  // Off the queue; on it, the task runs at once and true is answered.
  bool runOnQueueSyncWithin(std::function<void()>&& task, std::chrono::milliseconds timeout) override;
  // The thread ends after its current task; the object must live until then (it is never joined
  // if it is never destroyed).
  void quitWithoutWaiting() override;

  // True on this queue's thread.
  bool IsOnQueue() const;
  // Any thread; replaces the previous handler (none at first: failures are only logged).
  void SetTaskErrorHandler(TaskErrorHandler handler);

 private:
  void Run() override;
  void RunTask(std::function<void()>& task);
  // Queues the task to run under a latch that counts down once it has run or has been dropped.
  std::shared_ptr<SyncQueueCall> QueueSyncCall(std::function<void()>&& task);

  // Written under the mutex, so that runOnQueue never queues behind the thread's last pass.
  std::atomic<bool> m_running{false};
  std::mutex m_mutex;
  std::condition_variable m_condition;
  std::vector<std::function<void()>> m_pending;
  std::vector<std::function<void()>> m_work;
  TaskErrorHandler m_taskErrorHandler;
};

}  // namespace qx::react
