/*
 * Runs queued tasks in order on worker threads that are started as the queue needs them.
 * QueueTask, the worker loop and Shutdown meet in one shared core under a single mutex:
 * workAvailable wakes sleeping workers, workerExited tells Shutdown that one has left. A thread
 * cannot join itself, so a leaving worker hands its own thread object to the core, where the next
 * one to leave or Shutdown destroys it, or to a process-wide reaper once shutdown has given up.
 * Tasks run and are destroyed outside the core's mutex because they may call back into the pool.
 */
#include "signal/task/QxThreadPool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/system/QxMonotonicTime.h"
#include "signal/task/QxTask.h"

namespace {

constexpr const char* kThreadPoolTag = "CQXThreadPool";
// Lower bound of a timed wait: with an idle time-out of 20 ms a worker still sleeps for up to 100
// ms before it checks whether to leave.
constexpr std::chrono::milliseconds kMinimumIdleWait(100);
constexpr std::chrono::milliseconds kShutdownStep(100);

uint64_t NowMs() { return QxGetMonotonicTimeUs() / 1000; }

}  // namespace

// Everything the workers share with the pool. Workers hold it too, so a worker left behind by a
// shutdown that timed out still finds it after the pool object is gone.
struct CQXThreadPoolCore {
  // The following run with mutex held.
  void AddWorker();
  // Adds at most one worker per call. A new worker counts as idle until its Run gets the mutex, so
  // three tasks queued in a burst on an empty pool start one worker; it takes the first task and
  // calls Grow itself, which starts the second worker, and so on up to the maximum.
  void Grow() {
    if (idleCount == 0 && !queue.empty() && workers.size() < maximumThreads) {
      AddWorker();
    }
  }

  // Owns the workers that have not left yet. Each removes itself in Leave, and Shutdown waits for
  // the list to become empty.
  std::vector<std::unique_ptr<CQXThreadPool::WorkerThread>> workers;
  std::deque<std::unique_ptr<CQXTaskBase>> queue;
  mutable std::mutex mutex;
  std::condition_variable workAvailable;
  std::condition_variable workerExited;
  bool shutDown = false;
  // Set when shutdown gave up waiting: leaving workers are then reaped as orphans.
  bool abandoned = false;
  // Workers waiting for work plus those started whose Run has not yet got the mutex.
  size_t idleCount = 0;
  size_t nextWorkerNumber = 0;
  // The worker that left most recently, kept because it could not join itself. At most one is
  // parked here at a time.
  std::unique_ptr<CQXThreadPool::WorkerThread> lastExited;
  CQXString name;
  size_t maximumThreads = 0;
  size_t maximumSleepingThreads = 0;
  uint64_t idleTimeoutMs = 0;
  int32_t priority = CQXThread::Inherit;
  size_t stackSize = 0;
  uint32_t shutdownTimeLimitMs = CQXThreadPool::kDefaultShutdownTimeLimitMs;
  // Lets AddWorker give each worker a shared reference. It is weak because a strong one would make
  // the core keep itself alive for ever.
  std::weak_ptr<CQXThreadPoolCore> self;
};

class CQXThreadPool::WorkerThread : public CQXThread {
 public:
  WorkerThread(std::shared_ptr<CQXThreadPoolCore> core, const CQXString& name)
      : CQXThread(name, core->priority, core->stackSize), m_core(std::move(core)) {}
  // Joins here, while m_task and m_core still exist, because Run uses both until it returns. The
  // destructor must therefore run on another thread.
  ~WorkerThread() override { Join(); }

  void RequestCancellation() {
    std::lock_guard<std::mutex> lock(m_taskMutex);
    if (m_task != nullptr) {
      m_task->RequestCancellation();
    }
  }

 protected:
  void Run() override;

 private:
  void Leave(std::unique_lock<std::mutex>& lock);

  std::shared_ptr<CQXThreadPoolCore> m_core;
  // Guards m_task, so that Shutdown cannot flag a task while the worker is destroying it. Where
  // both locks are needed, the core's mutex is taken first.
  std::mutex m_taskMutex;
  std::unique_ptr<CQXTaskBase> m_task;
};

namespace {

// Workers of pools whose shutdown gave up on them: each one that finishes joins and destroys the
// one that finished before it, and the last is joined at exit. The reaper itself is never
// destroyed, so a worker that finishes while the process exits still finds it.
class OrphanReaper {
 public:
  // Called by a worker as the last thing it does.
  void Adopt(CQXThread* worker) {
    // Declared outside the inner block so that its destructor, which joins a thread, runs after
    // m_mutex is released and does not hold up other finishing workers.
    std::unique_ptr<CQXThread> previous;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      previous = std::move(m_last);
      m_last.reset(worker);
    }
  }
  static OrphanReaper& Get() {
    static OrphanReaper* const reaper = new OrphanReaper;
    static const JoinAtExit joinAtExit;
    return *reaper;
  }

 private:
  struct JoinAtExit {
    // Adopting null takes out the last worker and joins it without storing another.
    ~JoinAtExit() { Get().Adopt(nullptr); }
  };

  std::mutex m_mutex;
  std::unique_ptr<CQXThread> m_last;
};

}  // namespace

void CQXThreadPoolCore::AddWorker() {
  // The number rises with every attempt, even a failed one, so a name is not given out again when
  // its worker has left.
  const CQXString workerName = name + "-" + std::to_string(nextWorkerNumber++);
  auto worker = std::make_unique<CQXThreadPool::WorkerThread>(self.lock(), workerName);
  CQXThreadPool::WorkerThread* started = worker.get();
  workers.push_back(std::move(worker));
  ++idleCount;
  if (started->StartThread(true)) {
    return;
  }
  // A worker that never ran must not count as idle, or queued tasks would wait for it for ever;
  // the next task queued or taken tries again.
  --idleCount;
  // The failed worker is still the last element, because the mutex has been held since it was
  // added.
  std::unique_ptr<CQXThreadPool::WorkerThread> failed = std::move(workers.back());
  workers.pop_back();
  QX_LOG(kThreadPoolTag, CQXLogSeverity::Error, "Could not start worker thread '%s' of thread pool '%s'.",
         workerName.GetCString(), name.GetCString());
}

void CQXThreadPool::WorkerThread::Run() {
  CQXThreadPoolCore& core = *m_core;
  std::unique_lock<std::mutex> lock(core.mutex);
  // Takes back the idle count that AddWorker added on this worker's behalf.
  --core.idleCount;
  bool hasDeadline = core.idleTimeoutMs != 0;
  uint64_t deadline = hasDeadline ? NowMs() + core.idleTimeoutMs : 0;
  for (;;) {
    if (core.shutDown) {
      break;
    }
    if (core.queue.empty()) {
      ++core.idleCount;
      if (hasDeadline) {
        const uint64_t now = NowMs();
        // The comparison keeps the unsigned subtraction from wrapping round once the deadline has
        // passed.
        const auto left = std::chrono::milliseconds(deadline > now ? deadline - now : 0);
        core.workAvailable.wait_for(lock, std::max(left, kMinimumIdleWait));
      } else {
        core.workAvailable.wait(lock);
      }
      --core.idleCount;
      if (core.shutDown) {
        break;
      }
      if (core.queue.empty()) {
        // An empty queue after a wait means a time-out, a spurious wake-up or a task that another
        // worker took first. With 3 workers and a sleeping maximum of 2 this one is surplus: it
        // leaves now, or at its deadline if it has one.
        const bool surplus = core.workers.size() > core.maximumSleepingThreads;
        if (hasDeadline) {
          if (NowMs() < deadline) {
            continue;
          }
          if (surplus) {
            break;
          }
          // This worker is within the sleeping maximum, so it stays and waits without a time limit
          // until its next task sets a new deadline.
          hasDeadline = false;
          continue;
        }
        if (surplus) {
          break;
        }
        continue;
      }
    }
    std::unique_ptr<CQXTaskBase> task = std::move(core.queue.front());
    core.queue.pop_front();
    // Ownership moves to m_task, where RequestCancellation can reach the running task; the raw
    // pointer stays valid because only this thread empties m_task.
    CQXTaskBase* running = task.get();
    {
      std::lock_guard<std::mutex> taskLock(m_taskMutex);
      m_task = std::move(task);
    }
    // This worker is now busy, so tasks still queued may need another one.
    core.Grow();
    lock.unlock();
    // The result is not needed: a task cancelled while queued refuses to run and is destroyed
    // below like the others.
    running->Execute();
    {
      std::lock_guard<std::mutex> taskLock(m_taskMutex);
      task = std::move(m_task);
    }
    // Destroyed outside the worker's lock: a task's destructor may cancel its future, whose slots
    // may call back into this pool.
    task.reset();
    if (core.idleTimeoutMs != 0) {
      hasDeadline = true;
      deadline = NowMs() + core.idleTimeoutMs;
    }
    lock.lock();
  }
  Leave(lock);
}

void CQXThreadPool::WorkerThread::Leave(std::unique_lock<std::mutex>& lock) {
  CQXThreadPoolCore& core = *m_core;
  const auto self = std::find_if(core.workers.begin(), core.workers.end(),
                                 [this](const std::unique_ptr<WorkerThread>& worker) { return worker.get() == this; });
  // Moved out before the erase; erasing a filled entry would destroy this thread object on its own
  // thread. The search finds an entry because only Leave takes out a worker that has started.
  std::unique_ptr<WorkerThread> me = std::move(*self);
  core.workers.erase(self);
  core.workerExited.notify_all();
  if (core.abandoned) {
    lock.unlock();
    OrphanReaper::Get().Adopt(me.release());
    return;
  }
  // The earlier leaver is joined after the unlock, so the pool is not blocked while that thread
  // finishes.
  std::unique_ptr<WorkerThread> previous = std::move(core.lastExited);
  core.lastExited = std::move(me);
  lock.unlock();
  previous.reset();
}

CQXThreadPool::CQXThreadPool(const CQXString& name, size_t maximumThreads, size_t maximumSleepingThreads,
                             size_t initialThreads, uint32_t idleTimeoutMs, int32_t priority, size_t stackSize)
    : m_core(std::make_shared<CQXThreadPoolCore>()) {
  CQXThreadPoolCore& core = *m_core;
  // Must be set before the first AddWorker, which locks it to give the worker its core.
  core.self = m_core;
  core.name = name;
  core.idleTimeoutMs = idleTimeoutMs;
  core.priority = priority;
  core.stackSize = stackSize;
  // The limits are clamped in turn: a maximum of 2 with 8 sleeping and 4 initial threads becomes
  // 2, 2 and 2.
  if (maximumThreads < maximumSleepingThreads) {
    QX_LOG(
        kThreadPoolTag, CQXLogSeverity::Warning,
        "Provided maximum sleeping threads count, %zu, is higher than the provided maximum threads count, %zu. The " "maximum sleeping threads count will be set to %zu.",
        maximumSleepingThreads, maximumThreads, maximumThreads);
    maximumSleepingThreads = maximumThreads;
  }
  if (initialThreads > maximumThreads) {
    QX_LOG(
        kThreadPoolTag, CQXLogSeverity::Error,
        "Provided initial threads count, %zu, is higher than the provided maximum threads count, %zu. Only %zu " "threads will initially be created.",
        initialThreads, maximumThreads, maximumThreads);
    initialThreads = maximumThreads;
  }
  if (initialThreads > maximumSleepingThreads) {
    QX_LOG(
        kThreadPoolTag, CQXLogSeverity::Warning,
        "Provided initial threads count, %zu, is higher than the provided maximum sleeping threads count, %zu. Only " "%zu threads will initially be created.",
        initialThreads, maximumSleepingThreads, maximumSleepingThreads);
    initialThreads = maximumSleepingThreads;
  }
  if (maximumThreads == 0) {
    QX_LOG(
        kThreadPoolTag, CQXLogSeverity::Error,
        "Creating a thread pool with a maximum thread count of 0 is not supported. The thread pool will use a " "maximum of 1 thread.");
    maximumThreads = 1;
  }
  core.maximumThreads = maximumThreads;
  core.maximumSleepingThreads = maximumSleepingThreads;
  std::lock_guard<std::mutex> lock(core.mutex);
  for (size_t i = 0; i < initialThreads; ++i) {
    core.AddWorker();
  }
}

CQXThreadPool::~CQXThreadPool() { Shutdown(); }

bool CQXThreadPool::QueueTask(std::unique_ptr<CQXTaskBase>& task) {
  // Marked before the pool's mutex is taken, so the future's mutex is not locked inside it.
  if (task == nullptr || !task->MarkPendingExecution()) {
    QX_LOG(
        kThreadPoolTag, CQXLogSeverity::Warning,
        "Provided task could not be marked as 'pending execution', likely due to having been cancelled prior to " "enqueuing. The task will NOT be deleted as it is likely being executed elsewhere.");
    return false;
  }
  CQXThreadPoolCore& core = *m_core;
  std::lock_guard<std::mutex> lock(core.mutex);
  if (core.shutDown) {
    QX_LOG(
        kThreadPoolTag, CQXLogSeverity::Warning,
        "This thread pool has been shut down and can no longer accept tasks. The provided task will be deleted " "without having been executed.");
    return false;
  }
  core.queue.push_back(std::move(task));
  // A worker started here finds the task at its first look at the queue; the notification below is
  // for one already asleep.
  core.Grow();
  core.workAvailable.notify_one();
  return true;
}

void CQXThreadPool::Shutdown() {
  CQXThreadPoolCore& core = *m_core;
  std::unique_lock<std::mutex> lock(core.mutex);
  if (core.shutDown) {
    return;
  }
  core.shutDown = true;
  for (const std::unique_ptr<WorkerThread>& worker : core.workers) {
    worker->RequestCancellation();
  }
  core.workAvailable.notify_all();
  const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(core.shutdownTimeLimitMs);
  while (!core.workers.empty()) {
    if (std::chrono::steady_clock::now() >= giveUpAt) {
      // Set under the mutex so that workers leaving later go to the reaper; nobody would empty
      // lastExited for them any more.
      core.abandoned = true;
      QX_LOG(
          kThreadPoolTag, CQXLogSeverity::Error,
          "Thread pool '%s' shut down with %zu worker(s) still running a task after %u ms. They are left behind: " "each finishes its current task whenever it returns and then exits without running anything else.",
          core.name.GetCString(), core.workers.size(), core.shutdownTimeLimitMs);
      break;
    }
    // The wait releases the mutex, which workers need in order to leave. The short step lets the
    // time limit be checked even if none does.
    core.workerExited.wait_for(lock, kShutdownStep);
    core.workAvailable.notify_all();
  }
  // Destroyed without the pool lock: a task's destructor cancels its future, whose slots may call
  // back into this pool.
  std::deque<std::unique_ptr<CQXTaskBase>> unrun = std::move(core.queue);
  // A moved-from deque is valid but its content is unspecified, so it is emptied explicitly.
  core.queue.clear();
  std::unique_ptr<WorkerThread> last = std::move(core.lastExited);
  lock.unlock();
  unrun.clear();
  last.reset();
}

void CQXThreadPool::SetShutdownTimeLimit(uint32_t milliseconds) {
  // Shutdown works out its deadline once, when it starts to wait; a later change does not move it.
  std::lock_guard<std::mutex> lock(m_core->mutex);
  m_core->shutdownTimeLimitMs = milliseconds;
}

// Needs no lock, as the name is set in the constructor and not changed afterwards.
const CQXString& CQXThreadPool::GetName() const { return m_core->name; }

size_t CQXThreadPool::GetThreadCount() const {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  return m_core->workers.size();
}

size_t CQXThreadPool::GetIdleThreadCount() const {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  return m_core->idleCount;
}

size_t CQXThreadPool::GetQueuedTaskCount() const {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  return m_core->queue.size();
}

bool CQXThreadPool::WaitUntilIdle(uint32_t timeoutMs) const {
  const uint64_t now = QxGetMonotonicTimeUs();
  const uint64_t span = static_cast<uint64_t>(timeoutMs) * 1000;
  // Stops at the largest value instead of wrapping round, which would put the deadline in the
  // past.
  const uint64_t deadline =
      now > std::numeric_limits<uint64_t>::max() - span ? std::numeric_limits<uint64_t>::max() : now + span;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_core->mutex);
      // A worker takes a task and stops counting as idle under the same mutex, so a task on its
      // way from queue to worker is not missed. A pool without workers counts as idle. The answer
      // is a snapshot: another thread may queue a task right after it.
      if (m_core->queue.empty() && m_core->idleCount == m_core->workers.size()) {
        return true;
      }
    }
    if (QxGetMonotonicTimeUs() >= deadline) {
      return false;
    }
    CQXThread::Sleep(rand() % 5 + 1);
  }
}
