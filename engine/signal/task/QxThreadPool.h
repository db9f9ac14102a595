#pragma once
// A pool of worker threads that runs queued tasks (QxTask.h) first in, first out.
//
// Workers are created on demand, one at a time and only when no worker is idle, up to the
// maximum; a worker that wakes without work leaves when the pool has more workers than the
// maximum sleeping count (with an idle time-out, only once that time has passed since its last
// task). Workers are named after the pool: "DecodePool-0", "DecodePool-1"…
//
// Shutdown asks running tasks to stop, waits for the workers and destroys queued tasks unrun. A
// task that never returns cannot hold shutdown up: after the shutdown time limit the pool logs an
// error and leaves the remaining workers behind. Such a worker finishes its task whenever it
// returns, runs nothing more and is then reaped by the next abandoned worker to finish or at
// process exit; it only touches state it shares with the pool, which lives as long as it does.
//
// Threads: every public method may be called from any thread, but not from a task of the same
// pool for Shutdown and the destructor. Tasks run with no pool lock held.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/string/QxString.h"
#include "signal/thread/QxThread.h"

class CQXTaskBase;
struct CQXThreadPoolCore;

class CQXThreadPool {
 public:
  class WorkerThread;

  // How long shutdown waits for running tasks by default.
  static constexpr uint32_t kDefaultShutdownTimeLimitMs = 5000;

  // idleTimeoutMs 0: idle workers beyond the sleeping maximum leave at once when they wake.
  CQXThreadPool(const CQXString& name, size_t maximumThreads, size_t maximumSleepingThreads, size_t initialThreads,
                uint32_t idleTimeoutMs, int32_t priority = CQXThread::Inherit, size_t stackSize = 0);
  virtual ~CQXThreadPool();
  CQXThreadPool(const CQXThreadPool&) = delete;
  CQXThreadPool& operator=(const CQXThreadPool&) = delete;

  // Takes the task (true) or leaves it with the caller (false, logged): when it cannot be marked
  // pending (cancelled or already run) or the pool is shut down.
  bool QueueTask(std::unique_ptr<CQXTaskBase>& task);
  // Refuses tasks from now on, asks running tasks to stop, waits for the workers (at most the
  // shutdown time limit) and destroys queued tasks unrun. Returns at once when already shut down.
  void Shutdown();
  // How long Shutdown waits for running tasks before it leaves their workers behind.
  void SetShutdownTimeLimit(uint32_t milliseconds);

  const CQXString& GetName() const;
  size_t GetThreadCount() const;
  size_t GetIdleThreadCount() const;
  size_t GetQueuedTaskCount() const;
  // Polls every 1 to 5 ms until the queue is empty and every worker idle (true) or timeoutMs passed.
  bool WaitUntilIdle(uint32_t timeoutMs) const;

 private:
  std::shared_ptr<CQXThreadPoolCore> m_core;
};
