/*
 * Sends tasks to the default pool, to a thread of their own, to the default event dispatcher or to
 * the calling thread, and keeps further pools by name. A one-off thread cannot delete itself, so
 * after its task it queues a reaper on the default pool, which joins and deletes the thread and
 * lowers the live count. The registry's destructor therefore shuts down the named pools first,
 * waits for that count to reach zero and closes the default pool only then. One mutex guards the
 * pools and the shutdown flag; it is released while a pool shuts down, because tasks may call back
 * into the registry.
 */
#include "signal/task/QxThreadPools.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "foundation/diagnostics/QxLog.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/task/QxTask.h"
#include "signal/task/QxThreadPool.h"

namespace {

constexpr const char* kThreadPoolsTag = "CQXThreadPools";
// Longest single wait for one-off workers before the count and the time limit are checked again.
constexpr std::chrono::milliseconds kOneOffStep(50);
// Standard pools keep their workers for good.
constexpr uint32_t kDefaultIdleTimeoutMs = 0;

// A plain pointer without ownership: replacing it does not delete the previous registry.
std::atomic<CQXThreadPools*> g_instance{nullptr};

void ReportNotPending(const char* message) { QX_LOG(kThreadPoolsTag, CQXLogSeverity::Warning, "%s", message); }

constexpr const char* kNotPendingMessage =
    "Provided task could not be marked as 'pending execution', likely due to having been cancelled prior to " "enqueuing. The task will be deleted without having been executed.";
constexpr const char* kCouldNotQueueDeletion =
    "Could not queue a one-off thread for deletion. This will result, at best, in a memory leak.";

}  // namespace

// What one-off workers and their reapers share with the registry; they hold it, so it outlives a
// registry whose destruction stopped waiting for them.
class CQXThreadPoolsPriv {
 public:
  bool EnqueueOnDefaultPool(std::unique_ptr<CQXTaskBase>& task);
  // Balances the one increment made in RunOnNewThread, and is called when the thread is reaped or
  // could not be started. It takes no mutex, so a notification can fall between a waiter's check
  // and its wait; the waiter's 50 ms step covers that.
  void OneOffGone() {
    liveOneOffWorkers.fetch_sub(1);
    oneOffExited.notify_all();
  }
  // Waits (mutex held through lock, released while waiting) until no one-off worker is live or
  // the time limit passed (false, logged).
  bool WaitForOneOffWorkers(std::unique_lock<std::mutex>& lock, const char* waiting, const char* resumed);

  std::mutex mutex;
  std::condition_variable oneOffExited;
  // Once set, pool lookups and new one-off threads are refused. EnqueueOnDefaultPool does not look
  // at it, so reapers still get through.
  bool shuttingDown = false;
  std::unique_ptr<CQXThreadPool> defaultPool;
  std::unique_ptr<CQXThreadPool> systemPool;
  // CQXString orders byte-wise, shorter first on a common prefix.
  std::map<CQXString, std::unique_ptr<CQXThreadPool>> namedPools;
  std::atomic<uint32_t> nextOneOffNumber{0};
  // Also counts threads whose task is done but whose reaper has not finished.
  std::atomic<uint32_t> liveOneOffWorkers{0};
  uint32_t oneOffTimeLimitMs = CQXThreadPools::kDefaultOneOffTimeLimitMs;
};

namespace qorvex_private {

class OneOffWorkerThread : public CQXThread {
 public:
  OneOffWorkerThread(std::shared_ptr<CQXThreadPoolsPriv> registry, std::unique_ptr<CQXTaskBase> task, uint32_t number)
      : CQXThread(CQXString("OneOffWorker") + std::to_string(number), Inherit, kServiceStackSize),
        m_registry(std::move(registry)),
        m_task(std::move(task)) {}
  ~OneOffWorkerThread() override;

  // Called by the creator as its last use of the thread object. A short task may be over before
  // StartThread returns, and without this flag the reaper could delete the object while the
  // creator is still using it.
  void SetStartReturned() {
    std::lock_guard<std::mutex> lock(m_startMutex);
    m_startReturned = true;
  }
  bool HasStartReturned() {
    std::lock_guard<std::mutex> lock(m_startMutex);
    return m_startReturned;
  }
  const std::shared_ptr<CQXThreadPoolsPriv>& GetRegistry() const { return m_registry; }

 protected:
  void Run() override;

 private:
  std::shared_ptr<CQXThreadPoolsPriv> m_registry;
  std::unique_ptr<CQXTaskBase> m_task;
  std::mutex m_startMutex;
  bool m_startReturned = false;
};

// Reaps one one-off thread. A non-null m_thread means this task is still responsible for it; it is
// cleared when the thread is deleted or passed to another reaper.
class ThreadDeletingTask : public CQXTask<bool> {
 public:
  explicit ThreadDeletingTask(OneOffWorkerThread* thread) : m_thread(thread) {}
  ~ThreadDeletingTask() override;

 protected:
  bool Run() override;

 private:
  // Both sides must be done with the object: the thread itself and the creator that started it.
  bool IsBusy() const { return m_thread->IsRunning() || !m_thread->HasStartReturned(); }
  OneOffWorkerThread* m_thread;
};

OneOffWorkerThread::~OneOffWorkerThread() {
  // Run uses m_task, so it may be looked at only after the join. Run empties it, so a task still
  // present here was never executed.
  Join();
  if (m_task != nullptr) {
    QX_LOG(
        kThreadPoolsTag, CQXLogSeverity::Warning,
        "A task queued for execution in a one-off thread is being deleted without having been executed due to the " "on-off thread being deleted.");
    m_task.reset();
  }
}

void OneOffWorkerThread::Run() {
  m_task->Execute();
  // Destroyed before the reaper is queued, because the reaper may delete this object as soon as
  // the thread has ended.
  m_task.reset();
  std::unique_ptr<CQXTaskBase> reaper = std::make_unique<ThreadDeletingTask>(this);
  // The registry outlives this call through the reference held here, even when the reaper
  // destroys this thread object meanwhile.
  const std::shared_ptr<CQXThreadPoolsPriv> registry = m_registry;
  // On failure the reaper is destroyed inside this call, on the one-off thread itself, so its
  // destructor runs here too.
  if (!registry->EnqueueOnDefaultPool(reaper)) {
    QX_LOG(kThreadPoolsTag, CQXLogSeverity::Error, "%s", kCouldNotQueueDeletion);
  }
}

bool ThreadDeletingTask::Run() {
  if (IsBusy()) {
    // The thread queued this reaper as nearly its last act, so one millisecond is often enough for
    // it to end.
    CQXThread::Sleep(1);
    if (IsBusy()) {
      // A task can execute only once, so a new reaper goes to the back of the queue. This frees
      // the pool's worker for other tasks instead of blocking it until the thread ends.
      std::unique_ptr<CQXTaskBase> again = std::make_unique<ThreadDeletingTask>(m_thread);
      const std::shared_ptr<CQXThreadPoolsPriv> registry = m_thread->GetRegistry();
      // Responsibility now lies with the new reaper; without this, the destructor of the present
      // one would delete the thread as well.
      m_thread = nullptr;
      if (!registry->EnqueueOnDefaultPool(again)) {
        QX_LOG(kThreadPoolsTag, CQXLogSeverity::Error, "%s", kCouldNotQueueDeletion);
      }
      return false;
    }
  }
  // Copied because the thread object holds the reference that GetRegistry returns, and that object
  // is deleted before the registry is used.
  const std::shared_ptr<CQXThreadPoolsPriv> registry = m_thread->GetRegistry();
  m_thread->Join();
  delete m_thread;
  m_thread = nullptr;
  // Lowered after the delete, so the waiting registry destructor goes on only once this thread
  // object is gone.
  registry->OneOffGone();
  return true;
}

ThreadDeletingTask::~ThreadDeletingTask() {
  // Nothing is left to do when Run has deleted the thread or passed it on. Otherwise this reaper
  // never ran, for instance because the pool refused it or shut down with it still queued.
  if (m_thread == nullptr) {
    return;
  }
  const std::shared_ptr<CQXThreadPoolsPriv> registry = m_thread->GetRegistry();
  QX_LOG(kThreadPoolsTag, CQXLogSeverity::Warning,
         "A on-off thread is being deleted through the destruction of a thread-deleting task.");
  if (m_thread->Join()) {
    // The join shows that the thread has ended, not that its creator has returned from
    // StartThread, so that is waited for separately.
    while (!m_thread->HasStartReturned()) {
      CQXThread::Sleep(rand() % 5 + 1);
    }
    delete m_thread;
  } else {
    QX_LOG(kThreadPoolsTag, CQXLogSeverity::Error,
          "A one-off thread was to be deleted by a task, but the task is being deleted by the one-off thread itself. "
          "This is likely due to the task failing to enqueue. To prevent a crash, the thread will not be deleted, but "
          "this will result in a slight memory leak.");
  }
  m_thread = nullptr;
  registry->OneOffGone();
}

}  // namespace qorvex_private

bool CQXThreadPoolsPriv::EnqueueOnDefaultPool(std::unique_ptr<CQXTaskBase>& task) {
  // Taken over first, so the caller's pointer is empty whatever the outcome.
  std::unique_ptr<CQXTaskBase> consumed = std::move(task);
  std::unique_lock<std::mutex> lock(mutex);
  if (defaultPool == nullptr) {
    QX_LOG(kThreadPoolsTag, CQXLogSeverity::Error,
          "Attempted to enqueue a task for async execution on the default thread pool, but no such thread pool exists "
          "(likely because the CQXThreadPools object has not been initialized). The task will be deleted without "
          "having been executed.");
    lock.unlock();
    return false;
  }
  // The pool's mutex is taken inside the registry's here. Code that holds a pool's mutex must
  // therefore not call into the registry, or the two could deadlock.
  const bool queued = defaultPool->QueueTask(consumed);
  // A refused task is destroyed after the lock: its destructor may cancel a future whose slots
  // call back into the registry.
  lock.unlock();
  return queued;
}

// The time limit is turned into a deadline once at the start. False tells the destructor that some
// workers were given up on, so it skips the second wait.
bool CQXThreadPoolsPriv::WaitForOneOffWorkers(std::unique_lock<std::mutex>& lock, const char* waiting,
                                              const char* resumed) {
  if (liveOneOffWorkers.load() == 0) {
    return true;
  }
  QX_LOG(kThreadPoolsTag, CQXLogSeverity::Debug, "%s", waiting);
  const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(oneOffTimeLimitMs);
  while (liveOneOffWorkers.load() != 0) {
    if (std::chrono::steady_clock::now() >= giveUpAt) {
      QX_LOG(
          kThreadPoolsTag, CQXLogSeverity::Error,
          "%u one-off worker(s) still running after %u ms. Shutdown goes on without them: each finishes its task " "whenever it returns, and its thread object is then left undeleted.",
          liveOneOffWorkers.load(), oneOffTimeLimitMs);
      return false;
    }
    oneOffExited.wait_for(lock, kOneOffStep);
  }
  QX_LOG(kThreadPoolsTag, CQXLogSeverity::Debug, "%s", resumed);
  return true;
}

CQXThreadPools::CQXThreadPools(bool createStandardPools, size_t threadCount)
    : m_priv(std::make_shared<CQXThreadPoolsPriv>()) {
  // Without the standard pools both pointers stay null, and a task sent to the default pool is
  // destroyed unrun.
  if (!createStandardPools) {
    return;
  }
  if (threadCount == 0) {
    threadCount = GetDefaultThreadCount();
  }
  // The default pool starts without workers and grows on demand, while the system pool starts all
  // of its workers at once. The sleeping maximum equals the thread maximum: with 8 and 8 there are
  // never more than 8 workers, so none is surplus and none leaves before shutdown.
  m_priv->defaultPool = std::make_unique<CQXThreadPool>(
      "DefaultPool", threadCount, threadCount, 0, kDefaultIdleTimeoutMs, CQXThread::Low, CQXThread::kServiceStackSize);
  m_priv->systemPool =
      std::make_unique<CQXThreadPool>("SystemPool", threadCount, threadCount, threadCount, kDefaultIdleTimeoutMs,
                                      CQXThread::Low, CQXThread::kServiceStackSize);
}

CQXThreadPools::~CQXThreadPools() {
  CQXThreadPoolsPriv& priv = *m_priv;
  std::unique_lock<std::mutex> lock(priv.mutex);
  // Takes one pool at a time and starts again from begin(), because tasks may add or remove named
  // pools while the mutex is released. No iterator is kept across that gap.
  while (!priv.namedPools.empty()) {
    std::unique_ptr<CQXThreadPool> pool = std::move(priv.namedPools.begin()->second);
    priv.namedPools.erase(priv.namedPools.begin());
    lock.unlock();
    pool->Shutdown();
    pool.reset();
    lock.lock();
  }
  const bool allDone = priv.WaitForOneOffWorkers(
      lock, "Waiting for one-off workers to complete before shutting down the default thread pool.",
      "One-off workers have completed. Shutdown resumes.");
  // RunOnNewThread checks this flag and raises the count under the same mutex, so no further
  // one-off worker is counted from here on.
  priv.shuttingDown = true;
  // Workers given up on are not waited for twice.
  if (allDone) {
    priv.WaitForOneOffWorkers(
        lock, "Waiting for one-off workers to complete (again) before shutting down the default thread pool.",
        "One-off workers have completed (again). Shutdown resumes.");
  }
  for (std::unique_ptr<CQXThreadPool>* slot : {&priv.defaultPool, &priv.systemPool}) {
    // The slot is emptied before the mutex is released, so EnqueueOnDefaultPool finds null rather
    // than a pool that is being destroyed.
    std::unique_ptr<CQXThreadPool> pool = std::move(*slot);
    lock.unlock();
    if (pool != nullptr) {
      pool->Shutdown();
    }
    pool.reset();
    lock.lock();
  }
}

long CQXThreadPools::GetLogicalProcessorCount() { return sysconf(_SC_NPROCESSORS_ONLN); }

size_t CQXThreadPools::GetDefaultThreadCount() {
  const long count = GetLogicalProcessorCount();
  // sysconf returns -1 when it cannot tell the number.
  if (count <= 0) {
    QX_LOG(
        kThreadPoolsTag, CQXLogSeverity::Warning,
        "Could not determine the number of logical processors on this device -- defaulting to 2 threads in the " "default thread pool.");
    return 2;
  }
  return static_cast<size_t>(count);
}

// The acquire load pairs with the release store in SetInstance: a thread that sees the pointer
// also sees the registry as it was built before being installed.
CQXThreadPools* CQXThreadPools::GetInstance() { return g_instance.load(std::memory_order_acquire); }

void CQXThreadPools::SetInstance(CQXThreadPools* pools) { g_instance.store(pools, std::memory_order_release); }

// The registry keeps ownership, so the pointer must not be used once the registry is destroyed.
CQXThreadPool* CQXThreadPools::GetDefaultPool() {
  std::lock_guard<std::mutex> lock(m_priv->mutex);
  if (m_priv->shuttingDown) {
    QX_LOG(kThreadPoolsTag, CQXLogSeverity::Error,
           "Attempted to access the default thread pool but the CQXThreadPools object is being shut down.");
    return nullptr;
  }
  return m_priv->defaultPool.get();
}

CQXThreadPool* CQXThreadPools::GetSystemPool() {
  std::lock_guard<std::mutex> lock(m_priv->mutex);
  if (m_priv->shuttingDown) {
    QX_LOG(kThreadPoolsTag, CQXLogSeverity::Error,
           "Attempted to access the system thread pool but the CQXThreadPools object is being shut down.");
    return nullptr;
  }
  return m_priv->systemPool.get();
}

CQXThreadPool* CQXThreadPools::GetDefaultPoolOfInstance() {
  CQXThreadPools* pools = GetInstance();
  return pools != nullptr ? pools->GetDefaultPool() : nullptr;
}

CQXThreadPool* CQXThreadPools::GetSystemPoolOfInstance() {
  CQXThreadPools* pools = GetInstance();
  return pools != nullptr ? pools->GetSystemPool() : nullptr;
}

// The settings count only when the name is new. If a pool was created with a maximum of 2 threads,
// a later call with the same name and a maximum of 8 returns that pool, still limited to 2.
CQXThreadPool* CQXThreadPools::GetPool(const CQXString& name, size_t maximumThreads, size_t maximumSleepingThreads,
                                       size_t initialThreads, uint32_t idleTimeoutMs, int32_t priority,
                                       size_t stackSize) {
  std::lock_guard<std::mutex> lock(m_priv->mutex);
  if (m_priv->shuttingDown) {
    QX_LOG(kThreadPoolsTag, CQXLogSeverity::Error,
           "Cannot obtain thread pool because the CQXThreadPools object is being shut down.");
    return nullptr;
  }
  // Indexing inserts an empty entry for a new name. It is filled before the mutex is released, so
  // other threads do not see it empty.
  std::unique_ptr<CQXThreadPool>& pool = m_priv->namedPools[name];
  if (pool == nullptr) {
    pool = std::make_unique<CQXThreadPool>(name, maximumThreads, maximumSleepingThreads, initialThreads, idleTimeoutMs,
                                           priority, stackSize);
  }
  return pool.get();
}

// Takes the pool out under the mutex but shuts it down without it, since its tasks may call the
// registry. From that moment GetPool with this name creates a new pool. Pointers to the old one
// are invalid after the return.
bool CQXThreadPools::RemovePool(const CQXString& name) {
  std::unique_ptr<CQXThreadPool> pool;
  {
    std::lock_guard<std::mutex> lock(m_priv->mutex);
    const auto found = m_priv->namedPools.find(name);
    if (found == m_priv->namedPools.end()) {
      return false;
    }
    pool = std::move(found->second);
    m_priv->namedPools.erase(found);
  }
  pool->Shutdown();
  return true;
}

bool CQXThreadPools::EnqueueOnDefaultPool(std::unique_ptr<CQXTaskBase>& task) {
  return m_priv->EnqueueOnDefaultPool(task);
}

bool CQXThreadPools::RunOnNewThread(std::unique_ptr<CQXTaskBase>& task) {
  std::unique_ptr<CQXTaskBase> consumed = std::move(task);
  if (consumed == nullptr) {
    QX_LOG(kThreadPoolsTag, CQXLogSeverity::Warning, "Attempted to enqueue null task to run on new thread.");
    return false;
  }
  // Marked before the count is raised, so a refused task needs no correction of the count.
  if (!consumed->MarkPendingExecution()) {
    ReportNotPending(kNotPendingMessage);
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_priv->mutex);
    if (m_priv->shuttingDown) {
      QX_LOG(
          kThreadPoolsTag, CQXLogSeverity::Error,
          "Cannot queue task for execution on a new thread because the CQXThreadPools object has been shutdown. " "The task will be deleted without having been executed.");
      return false;
    }
    // Raised in the same locked block as the check: a registry shutting down either refuses the
    // task here or sees the new worker in its count.
    m_priv->liveOneOffWorkers.fetch_add(1);
  }
  const uint32_t number = m_priv->nextOneOffNumber.fetch_add(1);
  // After a successful start no pointer here owns the thread; its own reaper is responsible for
  // deleting it.
  auto* thread = new qorvex_private::OneOffWorkerThread(m_priv, std::move(consumed), number);
  if (thread->StartThread(true)) {
    thread->SetStartReturned();
    return true;
  }
  QX_LOG(kThreadPoolsTag, CQXLogSeverity::Warning,
         "Could not start on-off worker thread. The task will be deleted without having been executed.");
  m_priv->OneOffGone();
  // The thread's destructor also destroys the task that never ran, which cancels its future.
  delete thread;
  return false;
}

// The caller's pointer is empty afterwards on every path, even on failure or with an unknown mode.
// True means that the task was accepted; only in Synchronous mode has it also run by then.
bool CQXThreadPools::RunTask(std::unique_ptr<CQXTaskBase>& task, int32_t mode) {
  switch (mode) {
    case DefaultThreadPool:
    case NewThread: {
      CQXThreadPools* pools = GetInstance();
      if (pools == nullptr) {
        task.reset();
        return false;
      }
      return mode == DefaultThreadPool ? pools->EnqueueOnDefaultPool(task) : pools->RunOnNewThread(task);
    }
    case UIThread: {
      std::unique_ptr<CQXTaskBase> consumed = std::move(task);
      if (consumed == nullptr) {
        QX_LOG(kThreadPoolsTag, CQXLogSeverity::Warning, "Attempted to enqueue a null task to run on the UI thread.");
        return false;
      }
      if (!consumed->MarkPendingExecution()) {
        ReportNotPending(
            "The provided task could not be marked as 'pending execution', likely due to having been cancelled prior " "to enqueuing. The task will be deleted without having been executed.");
        return false;
      }
      const std::shared_ptr<CQXEventDispatcher> dispatcher = CQXEventDispatcher::GetDefaultDispatcher();
      if (dispatcher == nullptr) {
        QX_LOG(kThreadPoolsTag, CQXLogSeverity::Error,
               "MISSING DEFAULT EVENT DISPATCHER -- the task will be deleted without having been executed.");
        return false;
      }
      // From here the event owns the task. If PostEvent leaves the event in place, both are
      // destroyed on return.
      std::unique_ptr<CQXEvent> event = std::make_unique<CQXTaskEvent>(std::move(consumed));
      return dispatcher->PostEvent(event, dispatcher->GetTaskEventHandler(), 0, false);
    }
    case Synchronous: {
      std::unique_ptr<CQXTaskBase> consumed = std::move(task);
      if (consumed == nullptr) {
        QX_LOG(kThreadPoolsTag, CQXLogSeverity::Warning, "Attempted to run null task synchronously.");
        return false;
      }
      if (!consumed->MarkPendingExecution()) {
        ReportNotPending(kNotPendingMessage);
        return false;
      }
      // The task can still be cancelled between marking and this call; Execute then returns false
      // without running it.
      return consumed->Execute();
    }
    default:
      task.reset();
      return false;
  }
}

uint32_t CQXThreadPools::GetLiveOneOffWorkerCount() const { return m_priv->liveOneOffWorkers.load(); }

void CQXThreadPools::SetOneOffTimeLimit(uint32_t milliseconds) {
  // The destructor reads the limit under this mutex when a wait begins, so a change during a wait
  // does not move its deadline.
  std::lock_guard<std::mutex> lock(m_priv->mutex);
  m_priv->oneOffTimeLimitMs = milliseconds;
}
