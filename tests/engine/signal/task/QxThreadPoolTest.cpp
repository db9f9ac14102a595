/*
 * Exercises the thread pool: correction of its configured counts, queue order, refusal of tasks,
 * shutdown with busy or stuck workers, and the departure of idle workers. QueueTask takes the task
 * from the caller's pointer when it accepts it and leaves it there when it refuses. Outcomes are
 * then read from futures, counters and captured log lines, usually after WaitUntilIdle. Where a
 * test depends on a task already running, the task counts a latch down and the test waits for that
 * before going on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "QxLogCapture.h"
#include "QxPoolsTestSupport.h"
#include "signal/task/QxCountDownLatch.h"
#include "signal/task/QxFuture.h"
#include "signal/task/QxTask.h"
#include "signal/task/QxThreadPool.h"

namespace {

// Waits until asked to stop, then stops early.
class StopOnRequestTask : public CQXTask<int> {
 public:
  StopOnRequestTask(const CQXFuture<int>& future, std::shared_ptr<CQXCountDownLatch> started)
      : CQXTask<int>(future), m_started(std::move(started)) {}

 protected:
  // The loop ends only on a cancellation request, so a pool that failed to pass one on would leave
  // this task running. After SetCancelled the returned 0 is not delivered as a value.
  int Run() override {
    m_started->CountDown();
    while (!IsCancellationRequested()) {
      std::this_thread::yield();
    }
    SetCancelled();
    return 0;
  }

 private:
  std::shared_ptr<CQXCountDownLatch> m_started;
};

}  // namespace

TEST(PoolConfig, CountsAreCorrectedAndLogged) {
  struct Case {
    size_t maximum, sleeping, initial;
    size_t expectedWorkers;
    std::vector<const char*> messages;
  };
  // Each row gives maximum, sleeping and initial counts, the workers expected at the start, and
  // the log messages. In the second row the initial 5 is cut to the maximum 3 and then to the
  // sleeping limit 2, giving two messages and 2 workers. In the third the sleeping limit 4 exceeds
  // the maximum 2, giving one message and no initial workers.
  const std::vector<Case> cases = {
      {0, 0, 0, 0, {"maximum thread count of 0 is not supported"}},
      {3,
       2,
       5,
       2,
       {"higher than the provided maximum threads count, 3. Only 3",
        "higher than the provided maximum sleeping threads count, 2. Only 2"}},
      {2,
       4,
       0,
       0,
       {"Provided maximum sleeping threads count, 4, is higher than the provided maximum threads count, 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.maximum << "/" << c.sleeping << "/" << c.initial);
    qxtest::LogCapture log;
    CQXThreadPool pool("ConfigPool", c.maximum, c.sleeping, c.initial, 0);
    EXPECT_EQ(pool.GetThreadCount(), c.expectedWorkers);
    EXPECT_EQ(log.Lines().size(), c.messages.size());
    for (const char* message : c.messages) {
      EXPECT_EQ(log.Count(message), 1u) << message;
    }
    // Every pool runs tasks, the one created with maximum 0 on a single worker.
    std::atomic<int> ran{0};
    for (int i = 0; i < 5; ++i) {
      std::unique_ptr<CQXTaskBase> task =
          std::make_unique<CQXCallableTask<void, std::function<void()>>>(std::function<void()>([&ran] { ++ran; }));
      ASSERT_TRUE(pool.QueueTask(task));
    }
    // ran is declared after the pool and so is destroyed before it; waiting until idle ensures
    // that no task still uses it.
    ASSERT_TRUE(pool.WaitUntilIdle(60000));
    EXPECT_EQ(ran.load(), 5);
    EXPECT_LE(pool.GetThreadCount(), std::max<size_t>(c.maximum, 1));
  }
}

TEST(PoolQueue, AOneWorkerPoolRunsTasksInQueueOrder) {
  CQXThreadPool pool("OrderPool", 1, 1, 0, 0);
  std::mutex mutex;
  std::vector<int> order;
  std::vector<int> expected;
  for (int i = 0; i < 200; ++i) {
    expected.push_back(i);
    // The temporary future is dropped at once, as only the recorded order matters. The index i is
    // captured by value because the loop moves on before the task runs.
    std::unique_ptr<CQXTaskBase> task = QxMakeTask(CQXFuture<void>(), [&, i] {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(i);
    });
    ASSERT_TRUE(pool.QueueTask(task));
    EXPECT_EQ(task, nullptr);
  }
  ASSERT_TRUE(pool.WaitUntilIdle(60000));
  EXPECT_EQ(order, expected);
  // The pool starts with no workers, so this one was created on demand, and the sleeping limit of
  // 1 lets it stay idle.
  EXPECT_EQ(pool.GetThreadCount(), 1u);
  EXPECT_EQ(pool.GetQueuedTaskCount(), 0u);
  EXPECT_EQ(pool.GetIdleThreadCount(), 1u);
}

TEST(PoolQueue, RefusedTasksStayWithTheCaller) {
  qxtest::LogCapture log;
  CQXThreadPool pool("RefusingPool", 1, 1, 1, 0);
  CQXFuture<void> cancelled;
  std::unique_ptr<CQXTaskBase> task = QxMakeTask(cancelled, [] {});
  // A cancelled task cannot be marked as pending, which is the first ground for refusal; the pool
  // itself is still accepting tasks.
  ASSERT_TRUE(cancelled.Cancel());
  EXPECT_FALSE(pool.QueueTask(task));
  EXPECT_NE(task, nullptr);
  EXPECT_EQ(log.Count("could not be marked as 'pending execution'"), 1u);

  pool.Shutdown();
  CQXFuture<void> future;
  task = QxMakeTask(future, [] {});
  EXPECT_FALSE(pool.QueueTask(task));
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(log.Count("This thread pool has been shut down and can no longer accept tasks."), 1u);
  // The task is marked as pending before the pool's shutdown is noticed, so a task refused for
  // that reason comes back in this state rather than as Created.
  EXPECT_EQ(task->GetState(), CQXTaskBase::PendingExecution);
  // Shutting down again is allowed, as the destructor will also follow an explicit shutdown.
  pool.Shutdown();
}

TEST(PoolShutdown, StopsTheRunningTaskAndDropsQueuedOnes) {
  auto pool = std::make_unique<CQXThreadPool>("ShutdownPool", 1, 1, 1, 0);
  auto started = std::make_shared<CQXCountDownLatch>(1);
  CQXFuture<int> running;
  std::unique_ptr<CQXTaskBase> task = std::make_unique<StopOnRequestTask>(running, started);
  ASSERT_TRUE(pool->QueueTask(task));
  // Once the only worker is busy with this task, the three queued next cannot start, which makes
  // the queued count of 3 certain.
  started->Wait();

  std::atomic<int> ran{0};
  std::vector<CQXFuture<void>> queued(3);
  for (CQXFuture<void>& future : queued) {
    task = QxMakeTask(future, [&ran] { ++ran; });
    ASSERT_TRUE(pool->QueueTask(task));
  }
  EXPECT_EQ(pool->GetQueuedTaskCount(), 3u);
  // Destruction asks the running task to stop and drops the queued ones. Their futures end
  // cancelled without the callables having run, so nobody waiting on them is left hanging.
  pool.reset();

  EXPECT_TRUE(running.IsCancelled());
  for (const CQXFuture<void>& future : queued) {
    EXPECT_TRUE(future.IsCancelled());
  }
  EXPECT_EQ(ran.load(), 0);
}

TEST(PoolShutdown, ATaskThatNeverEndsDoesNotHoldShutdownUp) {
  qxtest::LogCapture log;
  // Never released and never freed: the task blocks for the rest of the process.
  auto* never = new CQXCountDownLatch(1);
  // Shared ownership, because the worker and its task outlive the pool and this test.
  auto started = std::make_shared<CQXCountDownLatch>(1);
  CQXFuture<void> future;
  {
    CQXThreadPool pool("StuckPool", 1, 1, 1, 0);
    // Limits how long the destructor at the end of this block waits for the stuck worker, which
    // will not react to a cancellation request.
    pool.SetShutdownTimeLimit(200);
    std::unique_ptr<CQXTaskBase> task = QxMakeTask(future, [never, started] {
      started->CountDown();
      never->Wait();
    });
    ASSERT_TRUE(pool.QueueTask(task));
    started->Wait();
    // Sits behind the stuck task, so shutdown also has to cope with a queue that is not empty.
    task = QxMakeTask(CQXFuture<void>(), [] {});
    ASSERT_TRUE(pool.QueueTask(task));
  }
  EXPECT_EQ(log.Count("Thread pool 'StuckPool' shut down with 1 worker(s) still running a task after 200 ms."), 1u);
  EXPECT_FALSE(future.IsCompleted());
}

TEST(PoolShutdown, AWorkerLeftBehindFinishesItsTaskAfterThePoolIsGone) {
  qxtest::LogCapture log;
  auto release = std::make_shared<CQXCountDownLatch>(1);
  auto started = std::make_shared<CQXCountDownLatch>(1);
  CQXFuture<int> future;
  {
    CQXThreadPool pool("LatePool", 2, 2, 0, 0);
    pool.SetShutdownTimeLimit(100);
    // The latches are captured by value, since the task goes on using them after the pool has been
    // destroyed.
    std::unique_ptr<CQXTaskBase> task = QxMakeTask(future, [release, started] {
      started->CountDown();
      release->Wait();
      return 3;
    });
    ASSERT_TRUE(pool.QueueTask(task));
    started->Wait();
  }
  EXPECT_EQ(log.Count("still running a task"), 1u);
  // The pool is already gone here. The worker left behind must still be able to finish, set the
  // value 3 and wake the waiter without touching the pool.
  release->CountDown();
  EXPECT_TRUE(future.Wait());
  EXPECT_EQ(future.GetValue(), 3);
  // Then the worker exits, to be joined by the next one left behind or at exit.
  EXPECT_TRUE(qxtest::EventuallyTrue([] { return qxtest::KernelThreadNames().count("LatePool-0") == 0; }));
}

TEST(PoolIdle, SurplusWorkersLeaveAfterTheIdleTimeOut) {
  // At most 4 workers, 1 of which may stay asleep, none at the start, and a time-out of 50 for
  // idle ones.
  CQXThreadPool pool("IdlePool", 4, 1, 0, 50);
  auto together = std::make_shared<CQXCountDownLatch>(4);
  for (int i = 0; i < 4; ++i) {
    // No task returns until all four have counted down, so a pool that stopped at fewer than 4
    // workers would leave them blocked and the WaitFor below would fail.
    std::unique_ptr<CQXTaskBase> task = QxMakeTask(CQXFuture<void>(), [together] {
      together->CountDown();
      together->Wait();
    });
    ASSERT_TRUE(pool.QueueTask(task));
  }
  // All four ran at once, so the pool grew to its maximum.
  ASSERT_TRUE(together->WaitFor(60000));
  EXPECT_EQ(pool.GetThreadCount(), 4u);
  // Three of the four workers exceed the sleeping limit of 1 and leave after the time-out; polling
  // avoids depending on the exact moment.
  ASSERT_TRUE(qxtest::EventuallyTrue([&pool] { return pool.GetThreadCount() == 1; }));
  EXPECT_TRUE(pool.WaitUntilIdle(60000));
  std::atomic<bool> ran{false};
  std::unique_ptr<CQXTaskBase> task = QxMakeTask(CQXFuture<void>(), [&ran] { ran = true; });
  // Shows that the pool still accepts and runs work after it has shrunk.
  ASSERT_TRUE(pool.QueueTask(task));
  ASSERT_TRUE(pool.WaitUntilIdle(60000));
  EXPECT_TRUE(ran.load());
}
