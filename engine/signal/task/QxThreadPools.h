#pragma once
// The process-wide registry of thread pools, owned by the framework: the standard pools
// "DefaultPool" and "SystemPool", further pools by name, one-off worker threads that run a single
// task ("OneOffWorker0", "OneOffWorker1"…), and RunTask, which runs a task on the default pool, on
// the main thread, on a new thread or at once.
//
// Every operation that takes a task consumes it: the task is queued, run, or destroyed unrun.
// Destruction shuts down the named pools in name order, waits for running one-off workers, then
// shuts down the default and the system pool; the default pool goes last but one because one-off
// workers are reaped by tasks that run on it. A one-off task that never returns holds destruction
// up for at most the one-off time limit (logged).
//
// Threads: every method may be called from any thread; the destructor not from a pool's task or a
// one-off worker. Lock order: the registry's lock, then a pool's.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/string/QxString.h"
#include "signal/thread/QxThread.h"

class CQXTaskBase;
class CQXThreadPool;
class CQXThreadPoolsPriv;

class CQXThreadPools {
 public:
  enum ExecutionMode : int32_t {
    DefaultThreadPool = 0,
    UIThread = 1,
    NewThread = 2,
    Synchronous = 3,
  };

  // How long destruction waits for one-off workers by default.
  static constexpr uint32_t kDefaultOneOffTimeLimitMs = 5000;

  // With createStandardPools, threadCount 0 means GetDefaultThreadCount.
  CQXThreadPools(bool createStandardPools, size_t threadCount);
  ~CQXThreadPools();
  CQXThreadPools(const CQXThreadPools&) = delete;
  CQXThreadPools& operator=(const CQXThreadPools&) = delete;

  static long GetLogicalProcessorCount();
  // The online processor count, or 2 (logged) when it cannot be read.
  static size_t GetDefaultThreadCount();

  // The framework's registry; null when there is none.
  static CQXThreadPools* GetInstance();
  // Installed by the framework when it creates the registry, and cleared (null) before it
  // destroys it.
  static void SetInstance(CQXThreadPools* pools);

  // Null (logged) once destruction has begun.
  CQXThreadPool* GetDefaultPool();
  CQXThreadPool* GetSystemPool();
  static CQXThreadPool* GetDefaultPoolOfInstance();
  static CQXThreadPool* GetSystemPoolOfInstance();

  // The pool of that name, created with the other arguments when there is none.
  CQXThreadPool* GetPool(const CQXString& name, size_t maximumThreads, size_t maximumSleepingThreads,
                         size_t initialThreads, uint32_t idleTimeoutMs, int32_t priority, size_t stackSize);
  // Shuts down and destroys the named pool; false when there is none.
  bool RemovePool(const CQXString& name);

  bool EnqueueOnDefaultPool(std::unique_ptr<CQXTaskBase>& task);
  bool RunOnNewThread(std::unique_ptr<CQXTaskBase>& task);
  static bool RunTask(std::unique_ptr<CQXTaskBase>& task, int32_t mode);

  // One-off workers started and not yet reaped.
  uint32_t GetLiveOneOffWorkerCount() const;
  // How long destruction waits for one-off workers before it goes on without them.
  void SetOneOffTimeLimit(uint32_t milliseconds);

 private:
  std::shared_ptr<CQXThreadPoolsPriv> m_priv;
};
