/*
 * Checks how a task decides the future it is tied to, and how that outcome reaches handles,
 * waiters and signal slots. QxMakeTask binds a callable to a future; executing the task completes
 * the future, while cancelling in time or destroying the task unexecuted cancels it. Copies of a
 * future share one state, which is decided once. Late or cross-thread emissions arrive through the
 * main dispatcher, so those tests have to pump it. The last tests cover the event that carries a
 * task to a thread and the count-down latch.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "QxLogCapture.h"
#include "QxPoolsTestSupport.h"
#include "signal/QxCountDownLatch.h"
#include "signal/QxFuture.h"
#include "signal/QxTask.h"

namespace {

// Work that waits until cancellation is requested, then stops early or finishes as told.
class CooperativeTask : public CQXTask<int> {
 public:
  CooperativeTask(const CQXFuture<int>& future, bool honour, std::shared_ptr<CQXCountDownLatch> started)
      : CQXTask<int>(future), m_honour(honour), m_started(std::move(started)) {}

 protected:
  int Run() override {
    // Counting down first tells the test that Run is under way, so its cancel request meets a
    // running task and not a queued one.
    m_started->CountDown();
    while (!IsCancellationRequested()) {
      std::this_thread::yield();
    }
    if (m_honour) {
      // SetCancelled does not leave Run. The 7 is still returned below, but the future stays
      // cancelled.
      SetCancelled();
    }
    return 7;
  }

 private:
  bool m_honour;
  std::shared_ptr<CQXCountDownLatch> m_started;
};

}  // namespace

TEST(FutureTask, ExecuteCompletesTheFutureAndAnnouncesItOnce) {
  CQXFuture<int> future;
  std::vector<int> received;
  future.GetCompletedSignal().Connect([&received](const CQXFuture<int>& done) { received.push_back(done.GetValue()); });
  std::unique_ptr<CQXTaskBase> task = QxMakeTask(future, [](int a, int b) { return a * b; }, 6, 7);

  EXPECT_EQ(task->GetState(), CQXTaskBase::Created);
  ASSERT_TRUE(task->Execute());
  EXPECT_TRUE(future.IsCompleted());
  EXPECT_FALSE(future.IsCancelled());
  EXPECT_EQ(future.GetValue(), 42);
  EXPECT_EQ(received, std::vector<int>{42});
  EXPECT_EQ(task->GetState(), CQXTaskBase::Completed);
  // A task runs once, and a completed future can no longer be cancelled; neither attempt emits the
  // signal again.
  EXPECT_FALSE(task->Execute());
  EXPECT_FALSE(future.Cancel());
  EXPECT_EQ(received.size(), 1u);
}

TEST(FutureCancel, CancellingAQueuedTaskCancelsItsFutureAndTheExecutorRefusesIt) {
  CQXFuture<void> future;
  int ran = 0;
  int cancelled = 0;
  future.GetCancelledSignal().Connect([&cancelled] { ++cancelled; });
  std::unique_ptr<CQXTaskBase> task = QxMakeTask(future, [&ran] { ++ran; });
  ASSERT_TRUE(task->MarkPendingExecution());

  // The task is queued but not running, so cancelling takes effect at once, on this thread,
  // without the task's consent.
  EXPECT_TRUE(future.Cancel());
  EXPECT_TRUE(future.IsCancelled());
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(task->GetState(), CQXTaskBase::Cancelled);
  EXPECT_FALSE(task->Execute());
  EXPECT_FALSE(task->MarkPendingExecution());
  EXPECT_EQ(ran, 0);
  // Wait answers false for a cancelled future instead of blocking.
  EXPECT_FALSE(future.Wait());
  task.reset();
  EXPECT_EQ(cancelled, 1);
}

TEST(FutureCancel, ARunningTaskDecidesWhetherItStops) {
  for (const bool honour : {true, false}) {
    SCOPED_TRACE(honour ? "honours the request" : "ignores the request");
    CQXFuture<int> future;
    auto started = std::make_shared<CQXCountDownLatch>(1);
    auto task = std::make_unique<CooperativeTask>(future, honour, started);
    std::thread worker([&task] { task->Execute(); });
    started->Wait();

    // The answer is false whether or not the task honours the request, so the outcome has to be
    // read from the future afterwards.
    EXPECT_FALSE(future.CancelAndWait());
    worker.join();
    EXPECT_TRUE(task->IsCancellationRequested());
    EXPECT_EQ(future.IsCancelled(), honour);
    EXPECT_EQ(future.IsCompleted(), !honour);
    EXPECT_EQ(task->GetState(), honour ? CQXTaskBase::Cancelled : CQXTaskBase::Completed);
    if (!honour) {
      EXPECT_EQ(future.GetValue(), 7);
    }
  }
}

TEST(FutureSignal, ASlotConnectedAfterCompletionGetsOneQueuedEmission) {
  qxtest::MainDispatcher dispatcher;
  CQXFuture<int> future;
  std::unique_ptr<CQXTaskBase> task = QxMakeTask(future, [] { return 5; });
  ASSERT_TRUE(task->Execute());

  std::vector<int> values;
  // The future is already completed, so Connect queues the emission rather than calling the slot:
  // values stays empty until the dispatcher runs. A -1 would mean the slot was given a future that
  // is not completed.
  future.GetCompletedSignal().Connect([&values](const CQXFuture<int>& done) {
    values.push_back(done.IsCompleted() ? done.GetValue() : -1);
  });
  EXPECT_TRUE(values.empty());
  dispatcher->ProcessEvents();
  EXPECT_EQ(values, std::vector<int>{5});
  dispatcher->ProcessEvents();
  EXPECT_EQ(values.size(), 1u);
}

TEST(FutureSignal, AnEarlySlotKeepsTheStateAliveWhenEveryHandleIsDropped) {
  qxtest::MainDispatcher dispatcher;
  std::weak_ptr<CQXAbstractFutureSharedState> state;
  std::unique_ptr<CQXTaskBase> task;
  std::vector<int> values;
  {
    CQXFuture<int> future;
    state = future.GetSharedState();
    future.GetCompletedSignal().Connect([&values](const CQXFuture<int>& done) { values.push_back(done.GetValue()); });
    task = QxMakeTask(future, [] { return 9; });
  }
  ASSERT_FALSE(state.expired());
  std::thread worker([&task] {
    task->Execute();
    // The task goes on the worker, before this thread handles the emission. With every handle gone
    // too, the state must survive until the slot has run.
    task.reset();
  });
  worker.join();
  ASSERT_TRUE(dispatcher.ProcessUntil([&values] { return !values.empty(); }));
  EXPECT_EQ(values, std::vector<int>{9});
  // Once the slot has been served nothing may hold the state any more, or it would leak.
  EXPECT_TRUE(state.expired());
}

TEST(FutureWaitFor, WaitsOnTheSteadyClockUntilDecided) {
  CQXFuture<int> pending;
  // A time-out of zero only asks: false while undecided, true once the future is completed, as at
  // the end of this test.
  EXPECT_FALSE(pending.WaitFor(0));
  EXPECT_FALSE(pending.WaitFor(20));

  CQXFuture<int> future;
  std::unique_ptr<CQXTaskBase> task = QxMakeTask(future, [] { return 1; });
  // The largest time-out must wait rather than wrap into the past and return at once.
  std::thread completer([&task] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    task->Execute();
  });
  EXPECT_TRUE(future.WaitFor(std::numeric_limits<uint64_t>::max()));
  completer.join();
  EXPECT_TRUE(future.WaitFor(0));
}

TEST(FutureTask, DestroyingAnUnexecutedTaskCancelsItsFuture) {
  CQXFuture<void> future;
  int cancelled = 0;
  future.GetCancelledSignal().Connect([&cancelled] { ++cancelled; });
  std::unique_ptr<CQXTaskBase> task = QxMakeTask(future, [] {});
  // The task can never run now, so its destructor cancels the future; otherwise a waiter would
  // block for good.
  task.reset();
  EXPECT_TRUE(future.IsCancelled());
  EXPECT_FALSE(future.Wait());
  EXPECT_EQ(cancelled, 1);
}

TEST(FutureValue, TakeValueMovesAMoveOnlyValueOutOnce) {
  CQXFuture<std::unique_ptr<int>> future;
  const CQXFuture<std::unique_ptr<int>> copy = future;
  std::unique_ptr<CQXTaskBase> task = QxMakeTask(future, [] { return std::make_unique<int>(5); });
  ASSERT_TRUE(task->Execute());
  std::unique_ptr<int> taken = future.TakeValue();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 5);
  // The copy shares the state whose value was moved out, so it finds a null pointer and not a
  // second 5.
  EXPECT_EQ(copy.TakeValue(), nullptr);
}

TEST(TaskFuture, ASecondTaskIsRefusedAndWorksForNoFuture) {
  qxtest::LogCapture log;
  CQXFuture<int> future;
  std::unique_ptr<CQXTaskBase> first = QxMakeTask(future, [] { return 1; });
  // A constructor cannot answer false, so the refusal shows only in the log; SetFuture reports it
  // by its result.
  auto second = std::make_unique<CQXCallableTask<int, int (*)()>>(future, [] { return 2; });
  EXPECT_EQ(log.Count("Could not connect this task to the provided CQXFuture object"), 1u);
  EXPECT_FALSE(second->SetFuture(future));

  ASSERT_TRUE(second->Execute());
  EXPECT_FALSE(future.IsCompleted());
  // The refused task was never tied to the future, so neither running nor destroying it may decide
  // the first task's future.
  second.reset();
  EXPECT_FALSE(future.IsCancelled());
  ASSERT_TRUE(first->Execute());
  EXPECT_EQ(future.GetValue(), 1);

  auto late = std::make_unique<CQXCallableTask<int, int (*)()>>([] { return 3; });
  CQXFuture<int> fresh;
  EXPECT_TRUE(late->SetFuture(fresh));
  // A task takes one future for life, even when the second one is unused.
  EXPECT_FALSE(late->SetFuture(CQXFuture<int>()));
  ASSERT_TRUE(late->Execute());
  EXPECT_EQ(fresh.GetValue(), 3);
}

TEST(TaskEvent, ATaskThatRefusesToRunIsLoggedOnceAndDeletedWithTheEvent) {
  qxtest::LogCapture log;
  CQXFuture<void> future;
  int ran = 0;
  std::unique_ptr<CQXTaskBase> task = QxMakeTask(future, [&ran] { ++ran; });
  ASSERT_TRUE(future.Cancel());
  auto event = std::make_unique<CQXTaskEvent>(std::move(task));
  EXPECT_EQ(task, nullptr);
  // The event counts as handled although the task refused to run; the failure shows only in the
  // log.
  EXPECT_TRUE(CQXTaskEventHandler::GetInstance()->HandleEvent(nullptr, event.get()));
  EXPECT_EQ(log.Count("Failed to execute a task queued for execution on event thread."), 1u);
  EXPECT_EQ(ran, 0);
  event.reset();

  CQXEvent other(CQXEvent::KeyDown);
  EXPECT_FALSE(CQXTaskEventHandler::GetInstance()->HandleEvent(nullptr, &other));
}

TEST(Latch, ReleasesAndSignalsOnceAtZero) {
  CQXCountDownLatch latch(2);
  int signalled = 0;
  latch.ReachedZero.Connect([&signalled] { ++signalled; });
  latch.CountDown();
  EXPECT_EQ(latch.GetCount(), 1u);
  EXPECT_FALSE(latch.HasReachedZero());
  EXPECT_FALSE(latch.WaitFor(0));
  EXPECT_EQ(signalled, 0);
  latch.CountDown();
  EXPECT_TRUE(latch.HasReachedZero());
  EXPECT_EQ(signalled, 1);
  // Counting down past zero must neither wrap the count nor emit the signal again.
  latch.CountDown();
  EXPECT_EQ(latch.GetCount(), 0u);
  EXPECT_EQ(signalled, 1);
  latch.Wait();
  EXPECT_TRUE(latch.WaitFor(0));
}

TEST(Latch, WaitersAreReleasedByOtherThreads) {
  CQXCountDownLatch latch(4);
  std::atomic<int> released{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&] {
      latch.Wait();
      ++released;
    });
  }
  threads.emplace_back([&] { EXPECT_TRUE(latch.WaitFor(std::numeric_limits<uint64_t>::max())); });
  // Four threads count down once each, matching the latch's count of 4; one fewer would leave the
  // waiters blocked and the joins below would hang.
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&latch] { latch.CountDown(); });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(released.load(), 2);
  CQXCountDownLatch never(1);
  EXPECT_FALSE(never.WaitFor(20));
}
