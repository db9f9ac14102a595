/*
 * Runs queued tasks and method calls on the thread that made the queue, in slices. Append fills
 * m_pending from any thread, Flush marks how many of them may run and emits m_wake, and RunQueued
 * moves those into m_taken and runs them there. The mutex guards m_pending, m_flushed and
 * m_wakePending, while m_taken belongs to the queue's thread and is used without it.
 */
#include "bridge/ModuleQueue.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <utility>
#include <variant>

#include "cxxreact/Instance.h"
#include "foundation/diagnostics/QxLog.h"
#include "signal/task/QxCountDownLatch.h"

namespace qx::react {

namespace {

constexpr const char* kModuleQueueTag = "ModuleQueue";

// One synchronous call: the caller waits on the latch, which counts down once the task has run or
// has been dropped unrun, and raises what the task raised.
struct ModuleQueueSyncCall {
  std::function<void()> task;
  std::exception_ptr error;
  CQXCountDownLatch done{1};
};

// Ties the countdown to the life of the queued wrapper, so a caller is released whether its task
// ran or was destroyed in a stopped queue. Held by shared_ptr because std::function needs captures
// it can copy.
class ModuleQueueSyncRelease {
 public:
  explicit ModuleQueueSyncRelease(std::shared_ptr<ModuleQueueSyncCall> call) : m_call(std::move(call)) {}
  ~ModuleQueueSyncRelease() { m_call->done.CountDown(); }
  ModuleQueueSyncRelease(const ModuleQueueSyncRelease&) = delete;
  ModuleQueueSyncRelease& operator=(const ModuleQueueSyncRelease&) = delete;

 private:
  std::shared_ptr<ModuleQueueSyncCall> m_call;
};

}  // namespace

ModuleQueue::ModuleQueue(uint64_t sliceUs) : m_sliceUs(sliceUs) {
  m_wake.Connect(*this, &ModuleQueue::RunQueued, CQXSignalBase::Queued);
}

ModuleQueue::~ModuleQueue() {
  DisconnectAll();
  quitSynchronous();
}

void ModuleQueue::runOnQueue(std::function<void()>&& task) { Append(std::move(task)); }

void ModuleQueue::runMethodCall(facebook::react::QueuedMethodCall&& call) { Append(std::move(call)); }

void ModuleQueue::Append(Task&& task) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (m_running) m_pending.push_back(std::move(task));
}

void ModuleQueue::Flush() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // A total, not an addition: three tasks flushed and two more queued give 5 here.
    m_flushed = m_pending.size();
    if (!m_running || m_flushed == 0 || std::exchange(m_wakePending, true)) return;
  }
  m_wake.Emit();
}

bool ModuleQueue::HasFlushedTasks() {
  if (!m_taken.empty()) return true;
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_running && m_flushed > 0;
}

void ModuleQueue::runOnQueueSync(std::function<void()>&& task) {
  if (CQXThread::ThreadId() == GetThreadId()) {
    task();
    return;
  }
  auto call = std::make_shared<ModuleQueueSyncCall>();
  call->task = std::move(task);
  runOnQueue([call, release = std::make_shared<ModuleQueueSyncRelease>(call)]() mutable {
    try {
      call->task();
    } catch (...) {
      call->error = std::current_exception();
    }
    // What the task captured is let go on this thread before the caller wakes; the error is stored
    // by then too.
    call->task = nullptr;
    release.reset();
  });
  Flush();
  call->done.Wait();
  if (std::exception_ptr error = std::exchange(call->error, nullptr)) std::rethrow_exception(error);
}

void ModuleQueue::quitSynchronous() {
  // Declared before the lock, so the tasks are destroyed after it is released: a task's destructor
  // may queue again, which takes the same mutex.
  std::deque<Task> dropped;
  std::deque<Task> taken;
  taken.swap(m_taken);
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_running = false;
  dropped.swap(m_pending);
  m_flushed = 0;
}

void ModuleQueue::RunQueued() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared before any task runs, so a Flush made during this slice can post its own wake-up.
    m_wakePending = false;
    if (!m_running) return;
    if (m_taken.empty() && m_flushed == m_pending.size()) {
      m_taken.swap(m_pending);
      m_flushed = 0;
    }
    // With 5 flushed of 7 pending, five move behind what m_taken still holds and two wait for the
    // next Flush.
    for (; m_flushed > 0; --m_flushed) {
      m_taken.push_back(std::move(m_pending.front()));
      m_pending.pop_front();
    }
  }
  const auto start = std::chrono::steady_clock::now();
  // The cap keeps the slice from overflowing when it is converted to nanoseconds for the
  // comparison.
  const auto slice = std::chrono::microseconds(std::min<uint64_t>(m_sliceUs, INT64_MAX / 1000));
  // Re-read before every task: a task may stop the queue (a reload), which drops the rest.
  while (!m_taken.empty() && m_running.load(std::memory_order_relaxed)) {
    // Moved out first, since a task that stops the queue empties m_taken while it is still
    // running.
    Task task = std::move(m_taken.front());
    m_taken.pop_front();
    try {
      if (auto* call = std::get_if<facebook::react::QueuedMethodCall>(&task)) {
        call->run();
      } else {
        std::get<std::function<void()>>(task)();
      }
    } catch (...) {
      QX_LOG(kModuleQueueTag, CQXLogSeverity::Error, "A native module task failed: %s",
             facebook::react::describeException(std::current_exception()).c_str());
    }
    // Tested after the task, so even a slice of 0 makes progress.
    if (std::chrono::steady_clock::now() - start >= slice) break;
  }
  if (m_taken.empty()) return;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running || std::exchange(m_wakePending, true)) return;
  }
  m_wake.Emit();
}

}  // namespace qx::react
