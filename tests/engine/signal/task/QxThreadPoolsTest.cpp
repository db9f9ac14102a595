/*
 * Exercises the thread pool registry, first through the framework singleton that owns it and then
 * through registries built directly on the stack or heap. Tasks are made from a future and a
 * callable, handed over by unique_ptr reference, and judged by what the future, the log and the
 * thread names show afterwards. Framework tests hold a guard that tears the singleton down,
 * because the static accessors share that one instance and a later test expects to find none.
 * Latches keep tasks running while names, counts or destruction are checked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QxLogCapture.h"
#include "QxPoolsTestSupport.h"
#include "app/QxFramework.h"
#include "signal/task/QxCountDownLatch.h"
#include "signal/task/QxFuture.h"
#include "signal/task/QxTask.h"
#include "signal/task/QxThreadPool.h"
#include "signal/task/QxThreadPools.h"

namespace {

// The framework for one test, destroyed (with its pools) at the end.
class FrameworkGuard {
 public:
  FrameworkGuard() : framework(CQXFramework::GetInstance()) {}
  // Goes through the static call, not the stored pointer, so it also works after a test has
  // destroyed the framework and created another.
  ~FrameworkGuard() { CQXFramework::DestroyInstance(); }
  FrameworkGuard(const FrameworkGuard&) = delete;
  FrameworkGuard& operator=(const FrameworkGuard&) = delete;
  CQXThreadPools& Pools() const { return *framework->GetSystemThreadPool(); }

  // Public so that a test can replace it. Pools() dereferences it, so it must point to the live
  // instance.
  CQXFramework* framework;
};

}  // namespace

TEST(FrameworkPools, TheFrameworkHoldsTheRegistryWithTheStandardPools) {
  FrameworkGuard guard;
  EXPECT_EQ(CQXFramework::GetInstance(), guard.framework);
  ASSERT_NE(guard.framework->GetSystemThreadPool(), nullptr);
  EXPECT_EQ(CQXThreadPools::GetInstance(), guard.framework->GetSystemThreadPool());

  CQXThreadPool* defaultPool = CQXThreadPools::GetDefaultPoolOfInstance();
  CQXThreadPool* systemPool = CQXThreadPools::GetSystemPoolOfInstance();
  ASSERT_NE(defaultPool, nullptr);
  ASSERT_NE(systemPool, nullptr);
  EXPECT_EQ(defaultPool->GetName(), CQXString("DefaultPool"));
  EXPECT_EQ(systemPool->GetName(), CQXString("SystemPool"));
  const size_t count = CQXThreadPools::GetDefaultThreadCount();
  // The default pool starts without threads, while the system pool has its full count at once.
  EXPECT_EQ(defaultPool->GetThreadCount(), 0u);
  EXPECT_EQ(systemPool->GetThreadCount(), count);

  CQXFramework::DestroyInstance();
  EXPECT_EQ(CQXThreadPools::GetInstance(), nullptr);
  EXPECT_EQ(CQXThreadPools::GetDefaultPoolOfInstance(), nullptr);
  // The guard's old pointer died with the first framework, so it is refreshed with the new
  // instance.
  guard.framework = CQXFramework::GetInstance();
  EXPECT_NE(CQXThreadPools::GetInstance(), nullptr);
}

TEST(FrameworkPools, TenThousandTasksReportToTheMainThread) {
  FrameworkGuard guard;
  qxtest::MainDispatcher dispatcher;
  // A default-constructed ThreadId identifies the thread that constructs it, so this must be taken
  // here, outside the slot.
  const CQXThread::ThreadId mainThread;
  constexpr int kTasks = 10000;
  // Plain variables are enough as long as the slots run on this thread, which offMainThread
  // checks.
  int completed = 0;
  int64_t sum = 0;
  bool offMainThread = false;
  std::vector<CQXFuture<int>> futures(kTasks);
  for (int i = 0; i < kTasks; ++i) {
    // Connected before the task is handed over; a task that finished earlier could otherwise
    // complete without the slot hearing it.
    futures[i].GetCompletedSignal().Connect([&, mainThread](const CQXFuture<int>& done) {
      offMainThread = offMainThread || CQXThread::ThreadId() != mainThread;
      sum += done.GetValue();
      ++completed;
    });
    std::unique_ptr<CQXTaskBase> task = QxMakeTask(futures[i], [i] { return i; });
    ASSERT_TRUE(CQXThreadPools::RunTask(task, CQXThreadPools::DefaultThreadPool));
  }
  // Completions arrive through the dispatcher, so this thread has to keep processing until the
  // last one is counted.
  ASSERT_TRUE(dispatcher.ProcessUntil([&completed] { return completed == kTasks; }));
  // The sum of 0 to 9999 is 10000 * 9999 / 2 = 49995000; a lost or doubled result would change it.
  EXPECT_EQ(sum, int64_t{kTasks} * (kTasks - 1) / 2);
  EXPECT_FALSE(offMainThread);
  EXPECT_LE(CQXThreadPools::GetDefaultPoolOfInstance()->GetThreadCount(), CQXThreadPools::GetDefaultThreadCount());
}

TEST(FrameworkPools, RunTaskRunsWhereItsModeSays) {
  FrameworkGuard guard;
  qxtest::MainDispatcher dispatcher;
  const std::string mainName = qxtest::CurrentThreadName();
  for (const int mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    CQXFuture<std::string> future;
    std::unique_ptr<CQXTaskBase> task = QxMakeTask(future, [] { return qxtest::CurrentThreadName(); });
    ASSERT_TRUE(CQXThreadPools::RunTask(task, mode));
    // RunTask takes the task out of the caller's pointer.
    EXPECT_EQ(task, nullptr);
    if (mode == CQXThreadPools::UIThread) {
      // A UI task is just queued at this point. Calling Wait first would block the very thread
      // that has to run it.
      EXPECT_FALSE(future.IsCompleted());
      ASSERT_TRUE(dispatcher.ProcessUntil([&future] { return future.IsCompleted(); }));
    }
    ASSERT_TRUE(future.Wait());
    const std::string ranOn = future.GetValue();
    switch (mode) {
      case CQXThreadPools::DefaultThreadPool:
        // rfind from position 0 is a prefix test: "DefaultPool-0" and "DefaultPool-3" both give 0,
        // so the worker number does not matter.
        EXPECT_EQ(ranOn.rfind("DefaultPool-", 0), 0u) << ranOn;
        break;
      case CQXThreadPools::NewThread:
        EXPECT_EQ(ranOn.rfind("OneOffWorker", 0), 0u) << ranOn;
        break;
      default:
        // The remaining modes run on the calling thread, either directly or through the
        // dispatcher.
        EXPECT_EQ(ranOn, mainName);
    }
  }
  // The one-off worker is reaped by a task on the default pool.
  EXPECT_TRUE(qxtest::EventuallyTrue([&guard] { return guard.Pools().GetLiveOneOffWorkerCount() == 0; }));
}

TEST(FrameworkPools, RefusedTasksAreDestroyedUnrun) {
  FrameworkGuard guard;
  // No MainDispatcher is created in this test, and that absence is what makes the first UI row
  // fail.
  qxtest::LogCapture log;
  // A null message means that the row makes no claim about the log.
  struct Case {
    int mode;
    bool cancelFirst;
    const char* message;
  };
  const std::vector<Case> cases = {
      {CQXThreadPools::UIThread, false, "MISSING DEFAULT EVENT DISPATCHER -- the task will be deleted"},
      {CQXThreadPools::UIThread, true, "The provided task could not be marked as 'pending execution'"},
      {CQXThreadPools::NewThread, true, "Provided task could not be marked as 'pending execution'"},
      {CQXThreadPools::Synchronous, true, "Provided task could not be marked as 'pending execution'"},
      {7, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Cleared for each row so that a count of 1 belongs to that row alone.
    log.Clear();
    CQXFuture<void> future;
    bool ran = false;
    std::unique_ptr<CQXTaskBase> task = QxMakeTask(future, [&ran] { ran = true; });
    if (c.cancelFirst) {
      // A future cancelled beforehand keeps its task from becoming pending, so RunTask has to
      // refuse it.
      ASSERT_TRUE(future.Cancel());
    }
    EXPECT_FALSE(CQXThreadPools::RunTask(task, c.mode));
    EXPECT_EQ(task, nullptr);
    // In the rows without cancelFirst, it is the refusal that cancels the future, so whoever waits
    // on it is not left hanging.
    EXPECT_TRUE(future.IsCancelled());
    EXPECT_FALSE(ran);
    if (c.message != nullptr) {
      EXPECT_EQ(log.Count(c.message), 1u);
    }
  }
  // The log is not cleared between these modes; the counts below cover the whole loop, with each
  // message expected from one mode.
  for (const int mode : {0, 1, 2, 3}) {
    std::unique_ptr<CQXTaskBase> none;
    EXPECT_FALSE(CQXThreadPools::RunTask(none, mode));
  }
  EXPECT_EQ(log.Count("Attempted to enqueue null task to run on new thread."), 1u);
  EXPECT_EQ(log.Count("Attempted to enqueue a null task to run on the UI thread."), 1u);
  EXPECT_EQ(log.Count("Attempted to run null task synchronously."), 1u);
}

TEST(FrameworkPools, WithoutAFrameworkTasksAreDestroyedUnrun) {
  CQXFuture<void> future;
  std::unique_ptr<CQXTaskBase> task = QxMakeTask(future, [] {});
  // Holds because the guards of earlier tests destroyed their framework.
  ASSERT_EQ(CQXThreadPools::GetInstance(), nullptr);
  EXPECT_FALSE(CQXThreadPools::RunTask(task, CQXThreadPools::DefaultThreadPool));
  EXPECT_TRUE(future.IsCancelled());
}

TEST(PoolRegistry, NamedPoolsAreFoundByName) {
  CQXThreadPools pools(false, 0);
  CQXThreadPool* decode = pools.GetPool("DecodePool", 2, 2, 1, 30000, CQXThread::Lowest, 0x20000);
  ASSERT_NE(decode, nullptr);
  // The name alone decides: different settings under a known name return the existing pool.
  EXPECT_EQ(pools.GetPool("DecodePool", 8, 0, 0, 0, CQXThread::Inherit, 0), decode);
  EXPECT_EQ(decode->GetThreadCount(), 1u);
  EXPECT_EQ(pools.GetDefaultPool(), nullptr);
  EXPECT_TRUE(pools.RemovePool("DecodePool"));
  EXPECT_FALSE(pools.RemovePool("DecodePool"));

  qxtest::LogCapture log;
  CQXFuture<void> future;
  std::unique_ptr<CQXTaskBase> task = QxMakeTask(future, [] {});
  // This registry was built without a default pool, so the task is dropped and its future
  // cancelled.
  EXPECT_FALSE(pools.EnqueueOnDefaultPool(task));
  EXPECT_TRUE(future.IsCancelled());
  EXPECT_EQ(log.Count("but no such thread pool exists"), 1u);
}

TEST(PoolRegistry, WorkersCarryTheirNamesToTheKernel) {
  FrameworkGuard guard;
  // The latches are shared with the tasks, which may still be using them when the test body
  // returns.
  auto release = std::make_shared<CQXCountDownLatch>(1);
  // Counts two, one for each task started below.
  auto started = std::make_shared<CQXCountDownLatch>(2);
  for (const int mode : {CQXThreadPools::DefaultThreadPool, CQXThreadPools::NewThread}) {
    std::unique_ptr<CQXTaskBase> task = QxMakeTask(CQXFuture<void>(), [release, started] {
      started->CountDown();
      release->Wait();
    });
    ASSERT_TRUE(CQXThreadPools::RunTask(task, mode));
  }
  started->Wait();
  // Read while both tasks are blocked; once released, the one-off thread could be gone from the
  // list.
  const std::set<std::string> names = qxtest::KernelThreadNames();
  release->CountDown();
  EXPECT_TRUE(names.count("DefaultPool-0"));
  EXPECT_TRUE(names.count("SystemPool-0"));
  // The test does not rely on the exact number of the one-off worker, so 0 to 2 are accepted.
  EXPECT_TRUE(names.count("OneOffWorker0") || names.count("OneOffWorker1") || names.count("OneOffWorker2"));
}

TEST(OneOffWorker, DestroyingTheRegistryWaitsForARunningOneOffTask) {
  qxtest::LogCapture log;
  auto release = std::make_shared<CQXCountDownLatch>(1);
  auto started = std::make_shared<CQXCountDownLatch>(1);
  CQXFuture<int> future;
  auto pools = std::make_unique<CQXThreadPools>(true, 2);
  std::unique_ptr<CQXTaskBase> task = QxMakeTask(future, [release, started] {
    started->CountDown();
    release->Wait();
    return 4;
  });
  ASSERT_TRUE(pools->RunOnNewThread(task));
  EXPECT_EQ(pools->GetLiveOneOffWorkerCount(), 1u);
  // Makes sure that the task is running, not merely accepted, when the registry goes.
  started->Wait();
  // The latch has to be opened from another thread, since reset() below blocks this one until the
  // task ends.
  std::thread releaser([release] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    release->CountDown();
  });
  pools.reset();
  releaser.join();
  // The value 4 shows that the task ran to its end instead of being cancelled by the shutdown.
  EXPECT_EQ(future.GetValue(), 4);
  EXPECT_EQ(log.Count("Waiting for one-off workers to complete before shutting down the default thread pool."), 1u);
  EXPECT_EQ(log.Count("One-off workers have completed. Shutdown resumes."), 1u);
  EXPECT_EQ(log.Count("A on-off thread is being deleted"), 0u);
}

TEST(OneOffWorker, AOneOffTaskThatNeverEndsDoesNotHoldDestructionUp) {
  qxtest::LogCapture log;
  // Never released and never freed: the task blocks for the rest of the process.
  auto* never = new CQXCountDownLatch(1);
  auto started = std::make_shared<CQXCountDownLatch>(1);
  {
    CQXThreadPools pools(true, 1);
    // Bounds how long the destructor waits, and returns in the message checked below.
    pools.SetOneOffTimeLimit(200);
    std::unique_ptr<CQXTaskBase> task = QxMakeTask(CQXFuture<void>(), [never, started] {
      started->CountDown();
      never->Wait();
    });
    ASSERT_TRUE(pools.RunOnNewThread(task));
    started->Wait();
  }
  // Checked after the block because the message comes from the registry's destructor.
  EXPECT_EQ(log.Count("1 one-off worker(s) still running after 200 ms."), 1u);
}
