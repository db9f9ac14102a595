#pragma once
// Tasks: units of background work that produce a value for a future (QxFuture.h).
//
// An executor (a thread pool, a one-off thread, a dispatcher's task handler, or the caller itself)
// first marks a task pending, then calls Execute once. Cancellation is cooperative: a task that has
// not started is cancelled outright; a running one only gets its request flag set, and its work
// decides whether to stop early (it then calls SetCancelled before returning).
//
//   CQXFuture<int> future;
//   auto task = QxMakeTask(future, [](int a) { return a * 2; }, 21);
//   CQXThreadPools::RunTask(task, CQXThreadPools::DefaultThreadPool);
//
// Threads: a task is owned and executed by one executor at a time; Cancel, RequestCancellation,
// IsCancellationRequested and GetState may be called from any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "signal/event/QxEvent.h"
#include "signal/event/QxEventHandler.h"
#include "signal/task/QxFuture.h"

class CQXTaskBase {
 public:
  enum State : uint8_t {
    Created = 0,
    PendingExecution = 1,
    Executing = 2,
    Completed = 3,
    Cancelled = 4,
  };

  // A task that works for no future.
  CQXTaskBase() = default;
  // A task that works for state's future; without it when the future already has a task or an
  // outcome (logged).
  explicit CQXTaskBase(const std::shared_ptr<CQXAbstractFutureSharedState>& state);
  // Cancels a future whose task goes unrun. Must not run while the task executes.
  virtual ~CQXTaskBase();
  CQXTaskBase(const CQXTaskBase&) = delete;
  CQXTaskBase& operator=(const CQXTaskBase&) = delete;

  State GetState() const;
  // An executor accepts the task: Created becomes PendingExecution; false otherwise.
  bool MarkPendingExecution();
  // Runs the work on the calling thread; false when it already ran, runs or was cancelled.
  bool Execute();
  // Asks running work to stop; the work polls IsCancellationRequested.
  void RequestCancellation() { m_cancellationRequested.store(true); }
  bool IsCancellationRequested() const { return m_cancellationRequested.load(); }
  // Called by the work when it honoured a cancellation request and stops early.
  void SetCancelled() { m_cancelled.store(true); }

 protected:
  // Connects a task that works for no live future yet; false when it does, is not Created, or the
  // future already has a task or an outcome.
  bool SetFutureState(const std::shared_ptr<CQXAbstractFutureSharedState>& state);
  virtual void DoExecute() = 0;
  std::shared_ptr<CQXAbstractFutureSharedState> LockFutureState() const { return m_future.lock(); }
  // The end of DoExecute: Completed, or Cancelled when the work honoured a request.
  void Finish(const std::shared_ptr<CQXAbstractFutureSharedState>& state);
  bool HonouredCancellation() const { return m_cancellationRequested.load() && m_cancelled.load(); }

 private:
  friend class CQXAbstractFutureSharedState;
  // With the state mutex held: Created or PendingExecution become Cancelled (true); an executing
  // task gets its cancellation request (false).
  bool TryCancel();
  // Changes from to to (under the state mutex when the future is alive); false when not in from.
  bool Transition(std::initializer_list<State> from, State to);

  std::weak_ptr<CQXAbstractFutureSharedState> m_future;
  std::shared_ptr<CQXAbstractFutureSharedState> m_keepAlive;
  std::atomic<uint8_t> m_state{Created};
  std::atomic<bool> m_cancellationRequested{false};
  std::atomic<bool> m_cancelled{false};
};

template <typename T>
class CQXTask : public CQXTaskBase {
 public:
  CQXTask() = default;
  explicit CQXTask(const CQXFuture<T>& future) : CQXTaskBase(future.GetSharedState()) {}

  bool SetFuture(const CQXFuture<T>& future) { return SetFutureState(future.GetSharedState()); }

 protected:
  // The work, on the executing thread.
  virtual T Run() = 0;

 private:
  void DoExecute() final {
    if constexpr (std::is_void_v<T>) {
      Run();
      const std::shared_ptr<CQXAbstractFutureSharedState> state = LockFutureState();
      if (state != nullptr) {
        auto& typed = static_cast<CQXFutureSharedState<T>&>(*state);
        HonouredCancellation() ? typed.SetCancelled() : typed.SetCompleted();
      }
      Finish(state);
    } else {
      T result = Run();
      const std::shared_ptr<CQXAbstractFutureSharedState> state = LockFutureState();
      if (state != nullptr) {
        auto& typed = static_cast<CQXFutureSharedState<T>&>(*state);
        HonouredCancellation() ? typed.SetCancelled() : typed.SetValue(std::move(result));
      }
      Finish(state);
    }
  }
};

// A task whose work is a callable called with stored arguments (moved in).
template <typename T, class Callable, typename... Args>
class CQXCallableTask : public CQXTask<T> {
 public:
  explicit CQXCallableTask(Callable callable, Args... args)
      : m_callable(std::move(callable)), m_arguments(std::move(args)...) {}
  CQXCallableTask(const CQXFuture<T>& future, Callable callable, Args... args)
      : CQXTask<T>(future), m_callable(std::move(callable)), m_arguments(std::move(args)...) {}

 protected:
  T Run() override { return std::apply(std::move(m_callable), std::move(m_arguments)); }

 private:
  Callable m_callable;
  std::tuple<Args...> m_arguments;
};

// A callable task for future, as the std::unique_ptr<CQXTaskBase> that executors take.
template <typename T, class Callable, typename... Args>
std::unique_ptr<CQXTaskBase> QxMakeTask(const CQXFuture<T>& future, Callable callable, Args... args) {
  return std::make_unique<CQXCallableTask<T, Callable, Args...>>(future, std::move(callable), std::move(args)...);
}

// Carries a task to a thread's dispatcher, whose task handler runs it. Destroying the event
// destroys the task, run or not.
class CQXTaskEvent : public CQXEvent {
 public:
  explicit CQXTaskEvent(std::unique_ptr<CQXTaskBase>&& task) : CQXEvent(Task), m_task(std::move(task)) {}

  // Executes the task on the dispatching thread; a task that refuses to run is logged.
  void RunTask();

 private:
  std::unique_ptr<CQXTaskBase> m_task;
};

// A dispatcher's built-in handler of task events (CQXEventDispatcher::GetTaskEventHandler, the
// handler that task posts address): runs them on the thread that dispatches them.
class CQXTaskEventHandler : public CQXEventHandler {
 public:
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) override;
};
