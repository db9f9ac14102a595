#pragma once
// The JavaScript thread of one start of a React bridge: the core's queue interface on an engine
// thread named "MessageQueueThread". Every evaluation, call into JavaScript and batch of native
// calls runs here. Producers append to a pending list under a mutex; the thread swaps the whole
// list for its empty work list and runs it without the lock, so a task queued by a task runs in
// the next pass.
//
// A task that throws is logged and reported to the exception handler (the core's bridge reports
// through its instance callback), and the queue goes on with the next task.
//
// Threads: any thread may queue; runOnQueueSync from a task on the queue runs the task at once.
// quitSynchronous may be called from a task on the queue; the destructor joins the thread.
// Held by shared pointers only (bridge, instance, core bridge, modules, executors).

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "cxxreact/MessageQueueThread.h"
#include "signal/thread/QxThread.h"

namespace qx::react {

class MessageQueueThread : public facebook::react::MessageQueueThread, public CQXThread {
 public:
  // Starts the thread; returns once it runs.
  MessageQueueThread();
  ~MessageQueueThread() override;

  void runOnQueue(std::function<void()>&& task) override;
  // Returns when the task has run, or at once on a stopped queue; what the task raised is raised
  // again on the calling thread.
  void runOnQueueSync(std::function<void()>&& task) override;
  void quitSynchronous() override;

  // True on this queue's thread.
  bool IsOnQueue() const;

 protected:
  void Run() override;

 private:
  std::atomic<bool> m_running{false};
  std::mutex m_mutex;
  std::condition_variable m_condition;
  std::vector<std::function<void()>> m_pending;
  std::vector<std::function<void()>> m_work;
};

}  // namespace qx::react
