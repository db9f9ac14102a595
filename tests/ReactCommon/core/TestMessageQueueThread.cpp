/*
 * Runs queued tasks one after another on a single worker thread. Callers append to the pending
 * list under the mutex; the worker swaps the list out and runs it with the mutex free, so a task
 * may queue more work. Stopping clears a flag that is checked before each task, and tasks not yet
 * started are destroyed unrun.
 */
#include "TestMessageQueueThread.h"

#include <exception>
#include <future>
#include <memory>

namespace qxtest {

TestMessageQueueThread::TestMessageQueueThread() : m_thread([this] { Run(); }) {}

TestMessageQueueThread::~TestMessageQueueThread() {
  quitSynchronous();
  if (m_thread.joinable()) {
    if (IsOnQueue()) {
      m_thread.detach();
    } else {
      m_thread.join();
    }
  }
}

void TestMessageQueueThread::Run() {
  while (m_running) {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_condition.wait(lock, [this] { return !m_running || !m_pending.empty(); });
      m_pending.swap(m_work);
    }
    for (auto& task : m_work) {
      if (!m_running) break;
      try {
        task();
      } catch (const std::exception& error) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_escaped.push_back(error.what());
      } catch (...) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_escaped.push_back("unknown error");
      }
    }
    m_work.clear();
  }
  // Swapped out so that the tasks are destroyed after the lock is released: destroying one may run
  // code of its captures, and it breaks the promise a runOnQueueSync caller is waiting on.
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    dropped.swap(m_pending);
  }
}

void TestMessageQueueThread::runOnQueue(std::function<void()>&& task) {
  if (!m_running) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pending.push_back(std::move(task));
  m_condition.notify_all();
}

void TestMessageQueueThread::runOnQueueSync(std::function<void()>&& task) {
  if (IsOnQueue()) {
    task();
    return;
  }
  // Held by the queued task only: a task dropped by a stopping queue breaks the promise and so
  // ends the wait.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Checked under the mutex that quitSynchronous also holds, so a task is queued either before
    // the worker's final drain or not at all, and the wait below ends.
    if (!m_running) return;
    m_pending.push_back([&task, done = std::move(done)] {
      struct Signal {
        std::shared_ptr<std::promise<void>> done;
        ~Signal() { done->set_value(); }
      } signal{done};
      task();
    });
    m_condition.notify_all();
  }
  // This wait keeps the referenced task alive while the worker runs it. A call to get would throw
  // on a broken promise; wait just returns.
  finished.wait();
}

void TestMessageQueueThread::quitSynchronous() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_running = false;
  m_condition.notify_all();
}

size_t TestMessageQueueThread::PendingCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pending.size();
}

std::vector<std::string> TestMessageQueueThread::EscapedErrors() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_escaped;
}

}  // namespace qxtest
