#include "bridge/MessageQueueThread.h"

#include <exception>
#include <memory>
#include <utility>

#include "cxxreact/Instance.h"
#include "foundation/diagnostics/QxLog.h"
#include "profiler/QxProfiler.h"
#include "signal/task/QxCountDownLatch.h"

namespace qx::react {

// One synchronous call: the caller waits on the latch and raises what the task raised.
struct SyncQueueCall {
  explicit SyncQueueCall(std::function<void()>&& work) : task(std::move(work)) {}
  std::function<void()> task;
  std::exception_ptr error;
  // Set once the task has run; a task that a stopping queue drops never runs.
  bool ran = false;
  CQXCountDownLatch done{1};
};

namespace {

constexpr const char* kMessageQueueThreadTag = "MessageQueueThread";
constexpr int32_t kMessageQueueThreadPriority = 5;
constexpr size_t kMessageQueueThreadInitialStack = 131072;
// ThreadSanitizer makes every native frame several times larger, and JavaScriptCore refuses to
// run script once the stack nears its reserved zone: its builds give the same script the same room.
#if defined(__SANITIZE_THREAD__)
constexpr size_t kMessageQueueThreadStack = 4 * 262144;
#else
constexpr size_t kMessageQueueThreadStack = 262144;
#endif

// Held only by the queued wrapper, which lets go of it once the task has run; a wrapper that a
// stopping queue destroys without running it lets go too. The task (with what it captured) goes
// before the caller is released, so that the caller, still holding its own references, is the one
// that drops the last of them, never the queue's thread.
class SyncQueueRelease {
 public:
  explicit SyncQueueRelease(std::shared_ptr<SyncQueueCall> call) : m_call(std::move(call)) {}
  ~SyncQueueRelease() {
    m_call->task = nullptr;
    m_call->done.CountDown();
  }
  SyncQueueRelease(const SyncQueueRelease&) = delete;
  SyncQueueRelease& operator=(const SyncQueueRelease&) = delete;

 private:
  std::shared_ptr<SyncQueueCall> m_call;
};

bool IsValidQueueTask(const std::function<void()>& task) {
  if (task) return true;
  QX_LOG(kMessageQueueThreadTag, CQXLogSeverity::Error, "%s: cannot run task on queue; task must be valid to be run",
         "Assertion failed");
  return false;
}

}  // namespace

MessageQueueThread::MessageQueueThread()
    : CQXThread(kMessageQueueThreadTag, kMessageQueueThreadPriority, kMessageQueueThreadInitialStack) {
  SetStackSize(kMessageQueueThreadStack);
  m_running = true;
  // A queue whose thread cannot start is a stopped queue: nothing is queued and nobody waits.
  if (!StartThread(true)) m_running = false;
}

MessageQueueThread::~MessageQueueThread() {
  if (m_running) {
    QX_LOG(kMessageQueueThreadTag, CQXLogSeverity::Error,
           "%s: m_running is true; quitSynchronous may not have been called", "Assertion failed");
    // Stopped and joined here, so that the thread never runs on into a destroyed object.
    quitSynchronous();
  }
  Join();
}

void MessageQueueThread::SetTaskErrorHandler(TaskErrorHandler handler) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_taskErrorHandler = std::move(handler);
}

bool MessageQueueThread::IsOnQueue() const { return CQXThread::ThreadId() == GetThreadId(); }

void MessageQueueThread::runOnQueue(std::function<void()>&& task) {
  if (!IsValidQueueTask(task)) return;
  // The flag is tested under the lock that quitSynchronous sets it under, so a task is either
  // queued before the thread takes its last list or dropped here (by the caller, outside the lock).
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_running) return;
  m_pending.push_back(std::move(task));
  m_condition.notify_all();
}

void MessageQueueThread::runOnQueueSync(std::function<void()>&& task) {
  if (!IsValidQueueTask(task)) return;
  QX_PROFILER_BLOCK("Processing JS Task");
  if (IsOnQueue()) {
    task();
    return;
  }
  if (!m_running) return;
  const std::shared_ptr<SyncQueueCall> call = QueueSyncCall(std::move(task));
  call->done.Wait();
  // Taken out of the shared record, so the exception goes on this thread.
  if (std::exception_ptr error = std::exchange(call->error, nullptr)) std::rethrow_exception(error);
}

bool MessageQueueThread::runOnQueueSyncWithin(std::function<void()>&& task, std::chrono::milliseconds timeout) {
  if (!IsValidQueueTask(task)) return false;
  QX_PROFILER_BLOCK("Processing JS Task");
  if (IsOnQueue()) {
    task();
    return true;
  }
  if (!m_running) return false;
  const std::shared_ptr<SyncQueueCall> call = QueueSyncCall(std::move(task));
  if (!call->done.WaitFor(static_cast<uint64_t>(timeout.count()))) return false;
  if (std::exception_ptr error = std::exchange(call->error, nullptr)) std::rethrow_exception(error);
  return call->ran;
}

std::shared_ptr<SyncQueueCall> MessageQueueThread::QueueSyncCall(std::function<void()>&& task) {
  auto call = std::make_shared<SyncQueueCall>(std::move(task));
  runOnQueue([call, release = std::make_shared<SyncQueueRelease>(call)]() mutable {
    try {
      call->task();
    } catch (...) {
      call->error = std::current_exception();
    }
    call->ran = true;
    release.reset();
  });
  return call;
}

void MessageQueueThread::quitWithoutWaiting() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_running = false;
  m_condition.notify_all();
}

void MessageQueueThread::quitSynchronous() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    m_condition.notify_all();
  }
  // Off the queue the caller waits for the thread to end, so that what the thread ran (a script
  // runtime) may be destroyed on the caller's thread once this returns; a task on the queue that
  // quits it cannot wait for itself.
  if (!IsOnQueue()) Join();
}

void MessageQueueThread::Run() {
  while (m_running) {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_condition.wait(lock, [this] { return !m_running || !m_pending.empty(); });
      m_pending.swap(m_work);
    }
    if (m_running) {
      QX_PROFILER_BLOCK("Processing Queued JS Tasks");
      // Re-read before every task, so that a task that quits the queue stops the rest of the pass.
      for (auto& task : m_work) {
        if (m_running) RunTask(task);
      }
    }
    m_work.clear();
  }
  // Tasks queued before the quit are destroyed without running, here rather than in the
  // destructor: a synchronous caller waiting on one of them is released now.
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    dropped.swap(m_pending);
  }
}

void MessageQueueThread::RunTask(std::function<void()>& task) {
  try {
    task();
  } catch (...) {
    // The core reports its own tasks' failures through the instance callback; what still arrives
    // here (a module method's argument error) must not end the JavaScript thread.
    const std::exception_ptr error = std::current_exception();
    QX_LOG(kMessageQueueThreadTag, CQXLogSeverity::Error, "A JavaScript queue task failed: %s",
           facebook::react::describeException(error).c_str());
    TaskErrorHandler handler;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      handler = m_taskErrorHandler;
    }
    if (!handler) return;
    try {
      handler(error);
    } catch (...) {
      QX_LOG(kMessageQueueThreadTag, CQXLogSeverity::Error, "Reporting a failed task failed: %s",
             facebook::react::describeException(std::current_exception()).c_str());
    }
  }
}

}  // namespace qx::react
