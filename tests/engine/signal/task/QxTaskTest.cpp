/*
 * Exercises tasks together with the futures they work for, the signals that announce an outcome,
 * task events and the count-down latch. Executing a task settles the shared state behind its
 * future, either with a value or as cancelled, and copies of a future see that same state. Slots
 * connected before the outcome hear of it when it is decided, while slots connected afterwards get
 * an emission of their own, queued or blocking by connection type. Tests that expect a queued
 * emission therefore install a dispatcher first and process its events before checking. Latches
 * and joins put threads in a known order before results are compared.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QxLogCapture.h"
#include "QxPoolsTestSupport.h"
#include "signal/event/QxEventDispatcherThread.h"
#include "signal/task/QxCountDownLatch.h"
#include "signal/task/QxFuture.h"
#include "signal/task/QxTask.h"

namespace {

// Work that waits until cancellation is requested, then stops early or finishes as told.
class CooperativeTask : public CQXTask<int> {
 public:
  CooperativeTask(const CQXFuture<int>& future, bool honour, std::shared_ptr<CQXCountDownLatch> started)
      : CQXTask<int>(future), m_honour(honour), m_started(std::move(started)) {}

 protected:
  // Counts the latch down before spinning, so a test that waits on it knows the task is running
  // when it cancels. With m_honour set, SetCancelled makes the future end cancelled and the 7 is
  // not delivered; otherwise 7 becomes the future's value despite the request.
  int Run() override {
    m_started->CountDown();
    while (!IsCancellationRequested()) {
      std::this_thread::yield();
    }
    if (m_honour) {
      SetCancelled();
    }
    return 7;
  }

 private:
  bool m_honour;
  std::shared_ptr<CQXCountDownLatch> m_started;
};

// Records what its slots get and on which thread. A slot may run on another thread, so the
// connections go before the receiver's own parts.
class FutureReceiver : public CQXSignalHandler {
 public:
  // The base class destructor would be too late for this: by then m_mutex and the vectors are
  // already destroyed, and a slot still running would use them.
  ~FutureReceiver() override { DisconnectAll(); }

  void OnCompleted(const CQXFuture<std::string>& future) { Record(future.GetValue()); }
  void OnValue(std::string value) { Record(value); }
  void OnValueReference(const std::string& value) { Record(value); }
  void OnCancelled() { Record("cancelled"); }
  // Uses the receiver's own connections, which a connecting thread must not hold while it waits.
  void OnValueReconnecting(const std::string& value) {
    m_side.Connect(*this, &FutureReceiver::OnCancelled);
    Record(value);
  }

  // Returns a copy made under the lock, so a test can compare it while slots on other threads may
  // still be adding entries.
  std::vector<std::string> Values() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values;
  }
  std::vector<CQXThread::ThreadId> Threads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_threads;
  }

 private:
  // Fills both vectors under one lock, so entry i of m_threads is the thread that delivered entry
  // i of m_values.
  void Record(const std::string& value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.push_back(value);
    m_threads.push_back(CQXThread::ThreadId());
  }

  // Nothing emits it; it exists so that a slot can make a connection on its own receiver while an
  // emission to that receiver is under way.
  CQXSignal<> m_side;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_values;
  std::vector<CQXThread::ThreadId> m_threads;
};

// Gives a future that is already decided, for tests that connect late. The task may be destroyed
// on return because it has executed; the returned handle keeps the value reachable.
CQXFuture<std::string> CompletedFuture(const std::string& value) {
  CQXFuture<std::string> future;
  std::unique_ptr<CQXTaskBase> task = QxMakeTask(future, [value] { return value; });
  task->Execute();
  return future;
}

}  // namespace

TEST(FutureTask, ExecuteCompletesTheFutureAndAnnouncesItOnce) {
  CQXFuture<int> future;
  std::vector<int> received;
  // Connected before Execute and on the same thread, so the slot runs inside Execute and received
  // can be checked without a dispatcher.
  future.GetCompletedSignal().Connect([&received](const CQXFuture<int>& done) { received.push_back(done.GetValue()); });
  std::unique_ptr<CQXTaskBase> task = QxMakeTask(future, [](int a, int b) { return a * b; }, 6, 7);

  EXPECT_EQ(task->GetState(), CQXTaskBase::Created);
  ASSERT_TRUE(task->Execute());
  EXPECT_TRUE(future.IsCompleted());
  EXPECT_FALSE(future.IsCancelled());
  EXPECT_EQ(future.GetValue(), 42);
  EXPECT_EQ(received, std::vector<int>{42});
  EXPECT_EQ(task->GetState(), CQXTaskBase::Completed);
  // A finished task refuses a second run and its future refuses cancellation, so the slot is not
  // called again and received keeps its single 42.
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
  // Puts the task into the state it has while waiting in a queue, without needing a pool.
  ASSERT_TRUE(task->MarkPendingExecution());

  EXPECT_TRUE(future.Cancel());
  EXPECT_TRUE(future.IsCancelled());
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(task->GetState(), CQXTaskBase::Cancelled);
  // Cancelling through the future changed the task's own state too, so whoever holds the queued
  // task is refused here and the callable stays unrun.
  EXPECT_FALSE(task->Execute());
  EXPECT_FALSE(task->MarkPendingExecution());
  EXPECT_EQ(ran, 0);
  // Returns at once, with false meaning that the future was decided but holds no value.
  EXPECT_FALSE(future.Wait());
  // Destroying a task that has not run cancels its future, but this one is cancelled already, so
  // the count must stay at 1.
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
    // Cancelling before Run has begun would cancel the task outright, as for a queued one, and the
    // choice made by honour would not be tested.
    started->Wait();

    // False in both rounds, even when the task stops early, so the result has to be read from the
    // future afterwards.
    EXPECT_FALSE(future.CancelAndWait());
    // Joining ensures that Execute has returned before the task's state is read and before the
    // task, captured by reference, is destroyed.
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
  // The -1 would show a slot called with an undecided future. As the future is already complete,
  // connecting queues an emission to this thread's dispatcher instead of calling the slot, so
  // values stays empty until events are processed.
  future.GetCompletedSignal().Connect(
      [&values](const CQXFuture<int>& done) { values.push_back(done.IsCompleted() ? done.GetValue() : -1); });
  EXPECT_TRUE(values.empty());
  dispatcher->ProcessEvents();
  EXPECT_EQ(values, std::vector<int>{5});
  // A second pass finds nothing more to deliver: the late connection earns one emission, not one
  // per pass.
  dispatcher->ProcessEvents();
  EXPECT_EQ(values.size(), 1u);
}

TEST(FutureSignal, AnEarlySlotKeepsTheStateAliveWhenEveryHandleIsDropped) {
  qxtest::MainDispatcher dispatcher;
  // A weak pointer watches the shared state without prolonging its life, so expired() tells when
  // the last owner has gone.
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
  // The worker also drops the task, so after the join neither a handle nor the task is left. The
  // slot was connected on the test's thread, so the 9 must wait there as a queued emission that
  // keeps the state alive.
  std::thread worker([&task] {
    task->Execute();
    task.reset();
  });
  worker.join();
  ASSERT_TRUE(dispatcher.ProcessUntil([&values] { return !values.empty(); }));
  EXPECT_EQ(values, std::vector<int>{9});
  // Delivering the emission releases the last hold on the state; a connection that owned its own
  // state would leak it and fail here.
  EXPECT_TRUE(state.expired());
}

TEST(FutureSignal, AMemberSlotMayTakeTheValueItself) {
  qxtest::MainDispatcher dispatcher;
  FutureReceiver receiver;
  CQXFuture<std::string> future;
  std::unique_ptr<CQXTaskBase> task = QxMakeTask(future, [] { return std::string("early"); });
  const CQXSignalConnectionId id = future.GetCompletedSignal().Connect(receiver, &FutureReceiver::OnValue);
  // Connecting the same slot twice yields the existing id and no second connection, which is why
  // Execute records "early" once rather than twice.
  EXPECT_EQ(future.GetCompletedSignal().Connect(receiver, &FutureReceiver::OnValue), id);
  ASSERT_TRUE(task->Execute());
  EXPECT_EQ(receiver.Values(), std::vector<std::string>{"early"});

  future.GetCompletedSignal().Disconnect(receiver, &FutureReceiver::OnValue);
  EXPECT_FALSE(future.GetCompletedSignal().IsConnected(id));
  // The new slot is connected after completion, so its value arrives through the dispatcher and
  // adds the second "early".
  future.GetCompletedSignal().Connect(receiver, &FutureReceiver::OnValueReference);
  dispatcher->ProcessEvents();
  EXPECT_EQ(receiver.Values(), (std::vector<std::string>{"early", "early"}));
  EXPECT_EQ(future.GetValue(), "early");
}

TEST(FutureSignal, ALateBlockingConnectionReturnsAfterItsSlotRanOnTheReceiversThread) {
  CQXEventDispatcherThread worker("LateBlocking");
  ASSERT_TRUE(worker.StartThread(true));
  // The blocking connections below wait for this dispatcher to run the slot, so it must be serving
  // events first.
  worker.GetDispatcher()->WaitUntilStarted();
  FutureReceiver receiver;
  // Moves the receiver to the worker, which makes its blocking slots run there while this thread
  // waits.
  receiver.SetThread(&worker);

  const CQXFuture<std::string> completed = CompletedFuture("done");
  // The slot connects to its own receiver while this thread is blocked inside Connect. If Connect
  // held the receiver's connections during the wait, both threads would wait for each other.
  completed.GetCompletedSignal().Connect(receiver, &FutureReceiver::OnValueReconnecting, CQXSignalBase::BlockingQueued);
  EXPECT_EQ(receiver.Values(), std::vector<std::string>{"done"});

  CQXFuture<int> cancelled;
  // A future with no task can be cancelled directly, and a late slot on its cancelled signal is
  // served like one on the completed signal.
  ASSERT_TRUE(cancelled.Cancel());
  cancelled.GetCancelledSignal().Connect(receiver, &FutureReceiver::OnCancelled, CQXSignalBase::BlockingQueued);
  EXPECT_EQ(receiver.Values(), (std::vector<std::string>{"done", "cancelled"}));
  EXPECT_EQ(receiver.Threads(), std::vector<CQXThread::ThreadId>(2, worker.GetThreadId()));

  // Connecting the same slot again makes no connection and so delivers nothing.
  completed.GetCompletedSignal().Connect(receiver, &FutureReceiver::OnValueReconnecting, CQXSignalBase::BlockingQueued);
  EXPECT_EQ(receiver.Values().size(), 2u);
}

TEST(FutureSignal, ALateBlockingConnectionThatTheConnectingThreadWouldServeRunsAtOnce) {
  qxtest::MainDispatcher dispatcher;
  // In both rounds the thread that would run the slot is the one connecting. Queuing the emission
  // and waiting for it would block forever, so the slot has to be called directly, leaving the
  // event queue empty.
  for (const bool ownThread : {true, false}) {
    SCOPED_TRACE(ownThread ? "receiver of this thread" : "receiver of a thread served by this thread's dispatcher");
    FutureReceiver receiver;
    if (!ownThread) {
      // The null thread id has no dispatcher registered for it here, so the default one, which
      // belongs to this thread, serves the receiver.
      receiver.SetThreadId(CQXThread::ThreadId::Null());
    }
    const CQXFuture<std::string> completed = CompletedFuture("here");
    completed.GetCompletedSignal().Connect(receiver, &FutureReceiver::OnCompleted, CQXSignalBase::BlockingQueued);
    EXPECT_EQ(receiver.Values(), std::vector<std::string>{"here"});
    EXPECT_EQ(receiver.Threads(), std::vector<CQXThread::ThreadId>{CQXThread::ThreadId()});
    EXPECT_EQ(dispatcher->GetQueuedEventCount(), 0u);
  }
}

TEST(FutureWaitFor, WaitsOnTheSteadyClockUntilDecided) {
  CQXFuture<int> pending;
  // Nothing will decide this future, so a zero time-out reports false at once and a short one
  // reports false when it runs out.
  EXPECT_FALSE(pending.WaitFor(0));
  EXPECT_FALSE(pending.WaitFor(20));

  CQXFuture<int> future;
  std::unique_ptr<CQXTaskBase> task = QxMakeTask(future, [] { return 1; });
  // The largest time-out must wait rather than wrap into the past and return at once.
  std::thread completer([&task] {
    // The pause lets the wait below begin while the future is still undecided; a time-out that
    // wrapped would then return false.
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
  // With its only task gone nothing could complete the future, so it is cancelled here; otherwise
  // the Wait below would not return.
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
  // Both handles share one stored value. The first take moved the pointer out and left null
  // behind, so a take through the other handle gets nullptr.
  EXPECT_EQ(copy.TakeValue(), nullptr);
}

TEST(TaskFuture, ASecondTaskIsRefusedAndWorksForNoFuture) {
  qxtest::LogCapture log;
  CQXFuture<int> future;
  std::unique_ptr<CQXTaskBase> first = QxMakeTask(future, [] { return 1; });
  // The future already has a task, so the constructor logs the refusal and leaves this task
  // without a future.
  auto second = std::make_unique<CQXCallableTask<int, int (*)()>>(future, [] { return 2; });
  EXPECT_EQ(log.Count("Could not connect this task to the provided CQXFuture object"), 1u);
  EXPECT_FALSE(second->SetFuture(future));

  // It still runs, but its 2 goes nowhere, and destroying it must not cancel the future that first
  // has yet to complete.
  ASSERT_TRUE(second->Execute());
  EXPECT_FALSE(future.IsCompleted());
  second.reset();
  EXPECT_FALSE(future.IsCancelled());
  ASSERT_TRUE(first->Execute());
  EXPECT_EQ(future.GetValue(), 1);

  auto late = std::make_unique<CQXCallableTask<int, int (*)()>>([] { return 3; });
  CQXFuture<int> fresh;
  EXPECT_TRUE(late->SetFuture(fresh));
  // A task created without a future accepts one later, but only one: fresh stays attached and
  // receives the 3.
  EXPECT_FALSE(late->SetFuture(CQXFuture<int>()));
  ASSERT_TRUE(late->Execute());
  EXPECT_EQ(fresh.GetValue(), 3);
}

TEST(TaskEvent, ATaskThatRefusesToRunIsLoggedOnceAndDeletedWithTheEvent) {
  qxtest::LogCapture log;
  const auto dispatcher = std::make_shared<CQXEventDispatcher>();
  CQXEventHandler* handler = dispatcher->GetTaskEventHandler();
  CQXFuture<void> future;
  int ran = 0;
  std::unique_ptr<CQXTaskBase> task = QxMakeTask(future, [&ran] { ++ran; });
  // Cancelling before the event is handled makes the task refuse to execute when the handler
  // reaches it.
  ASSERT_TRUE(future.Cancel());
  auto event = std::make_unique<CQXTaskEvent>(std::move(task));
  EXPECT_EQ(task, nullptr);
  // True says the event was a task event and has been dealt with, not that the task ran; the
  // refusal shows only in the log.
  EXPECT_TRUE(handler->HandleEvent(dispatcher, event.get()));
  EXPECT_EQ(log.Count("Failed to execute a task queued for execution on event thread."), 1u);
  EXPECT_EQ(ran, 0);
  event.reset();

  CQXEvent other(CQXEvent::KeyDown);
  // An event of another type is left unhandled, so the handler reports false.
  EXPECT_FALSE(handler->HandleEvent(dispatcher, &other));
}

TEST(TaskEvent, EachDispatcherRunsTaskEventsThroughItsOwnHandler) {
  auto first = std::make_shared<CQXEventDispatcher>();
  const auto second = std::make_shared<CQXEventDispatcher>();
  ASSERT_NE(first->GetTaskEventHandler(), nullptr);
  EXPECT_NE(first->GetTaskEventHandler(), second->GetTaskEventHandler());

  CQXFuture<int> ran;
  std::unique_ptr<CQXEvent> event = std::make_unique<CQXTaskEvent>(QxMakeTask(ran, [] { return 4; }));
  ASSERT_TRUE(second->PostEvent(event, second->GetTaskEventHandler(), 0));
  EXPECT_TRUE(second->ProcessEvents());
  EXPECT_EQ(ran.GetValue(), 4);

  // A dispatcher goes with its handler and its queued task events, whose futures are cancelled.
  CQXFuture<int> unrun;
  event = std::make_unique<CQXTaskEvent>(QxMakeTask(unrun, [] { return 5; }));
  ASSERT_TRUE(first->PostEvent(event, first->GetTaskEventHandler(), 0));
  // Dropping the last owner destroys the dispatcher with the event still queued. The event owns
  // its task, so the unexecuted task is destroyed too and cancels unrun.
  first.reset();
  EXPECT_TRUE(unrun.IsCancelled());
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
  // Counting down past zero is harmless: the count stays at 0 instead of wrapping round, and the
  // signal is not emitted again.
  latch.CountDown();
  EXPECT_EQ(latch.GetCount(), 0u);
  EXPECT_EQ(signalled, 1);
  latch.Wait();
  EXPECT_TRUE(latch.WaitFor(0));
}

TEST(Latch, WaitersAreReleasedByOtherThreads) {
  // The count of 4 matches the four threads that count down once each, so the waiters are released
  // only after the last of them.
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
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&latch] { latch.CountDown(); });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  // Read after the joins, so both increments have happened.
  EXPECT_EQ(released.load(), 2);
  CQXCountDownLatch never(1);
  EXPECT_FALSE(never.WaitFor(20));
}

// A value given by name is copied into the future, not moved out of the caller's variable.
TEST(FutureValue, AValueGivenByNameStaysWithTheCaller) {
  auto state = std::make_shared<CQXFutureSharedState<std::string>>();
  // At 64 characters the text is too long for the usual in-place string storage, so a mistaken
  // move would take its buffer and leave kept empty.
  const std::string text(64, 'x');
  std::string kept = text;
  EXPECT_TRUE(state->SetValue(kept));
  EXPECT_EQ(kept, text);
  EXPECT_EQ(state->GetValue(), text);
  std::string moved = text;
  // The state already holds a value, and a second one is refused.
  EXPECT_FALSE(state->SetValue(std::move(moved)));
}
