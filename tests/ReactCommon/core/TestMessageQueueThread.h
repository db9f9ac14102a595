#pragma once
// A JavaScript queue on a std::thread for the core's own tests and the harness, which stand below
// the bridge host that brings the engine's queue (react/bridge/MessageQueueThread.h). Tasks run
// one at a time in the order queued; a pass takes every pending task at once (a task queued by a
// task runs in the next pass).
//
// Threads: any thread may queue; quitSynchronous may be called from a task on the queue. The
// destructor quits and joins if nobody did.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cxxreact/MessageQueueThread.h"

namespace qxtest {

class TestMessageQueueThread : public facebook::react::MessageQueueThread {
 public:
  TestMessageQueueThread();
  ~TestMessageQueueThread() override;

  void runOnQueue(std::function<void()>&& task) override;
  // From another thread after the queue stopped, returns without running the task.
  void runOnQueueSync(std::function<void()>&& task) override;
  void quitSynchronous() override;

  bool IsOnQueue() const { return std::this_thread::get_id() == m_thread.get_id(); }
  // Tasks queued and not yet taken by a pass.
  size_t PendingCount();
  // What tasks let escape; the core is meant to let nothing but a module's argument errors out.
  std::vector<std::string> EscapedErrors();

 private:
  void Run();

  std::atomic<bool> m_running{true};
  std::mutex m_mutex;
  std::condition_variable m_condition;
  std::vector<std::function<void()>> m_pending;
  std::vector<std::function<void()>> m_work;
  std::vector<std::string> m_escaped;
  std::thread m_thread;
};

}  // namespace qxtest
