/*
 * Drives a background task from Created to Completed or Cancelled and ties it to the future it
 * works for. The link to the future is weak and is locked before each use, since the future may
 * vanish while the task waits or runs. State changes take the future's mutex while it is alive; an
 * atomic exchange covers tasks without one.
 */
#include "signal/task/QxTask.h"

#include "foundation/diagnostics/QxLog.h"

CQXTaskBase::CQXTaskBase(const std::shared_ptr<CQXAbstractFutureSharedState>& state) {
  if (state == nullptr) {
    return;
  }
  m_future = state;
  // m_future is undone on refusal, so this task's destructor cannot later cancel a future that
  // belongs to another task.
  if (!state->ConnectTask(this)) {
    m_future.reset();
    QX_LOG(
        "CQXAbstractTask", CQXLogSeverity::Warning,
        "Could not connect this task to the provided CQXFuture object, likely because it already has a connected " "task.");
  }
}

CQXTaskBase::~CQXTaskBase() {
  if (GetState() == Executing) {
    QX_LOG("CQXAbstractTask", CQXLogSeverity::Error,
           "Task is being destroyed, but currently has State::Executing state. This will likely result in a crash.");
  }
  // ConnectTask received a raw this, so the future has to let go of it before the object's memory
  // is gone.
  if (const std::shared_ptr<CQXAbstractFutureSharedState> state = m_future.lock()) {
    state->DetachTaskAndCancel();
  }
  m_keepAlive.reset();
  m_future.reset();
}

bool CQXTaskBase::SetFutureState(const std::shared_ptr<CQXAbstractFutureSharedState>& state) {
  if (state == nullptr || !m_future.expired() || GetState() != Created) {
    return false;
  }
  m_future = state;
  if (!state->ConnectTask(this)) {
    m_future.reset();
    return false;
  }
  return true;
}

CQXTaskBase::State CQXTaskBase::GetState() const {
  if (const std::shared_ptr<CQXAbstractFutureSharedState> state = m_future.lock()) {
    // The mutex is not recursive: code that already holds it must not call GetState.
    std::lock_guard<std::mutex> lock(state->GetMutex());
    return static_cast<State>(m_state.load());
  }
  return static_cast<State>(m_state.load());
}

bool CQXTaskBase::Transition(std::initializer_list<State> from, State to) {
  const std::shared_ptr<CQXAbstractFutureSharedState> state = m_future.lock();
  std::unique_lock<std::mutex> lock;
  if (state != nullptr) {
    lock = std::unique_lock<std::mutex>(state->GetMutex());
  }
  // Without a future two executors could still race for the same task: the exchange lets only one
  // of them through.
  uint8_t current = m_state.load();
  for (;;) {
    bool allowed = false;
    for (const State candidate : from) {
      allowed = allowed || current == candidate;
    }
    if (!allowed) {
      return false;
    }
    // A failed exchange reloads current and the loop tests it again. If two threads call Execute
    // on a pending task, one stores Executing; the other then reads Executing, finds it missing
    // from the list and returns false.
    if (m_state.compare_exchange_weak(current, to)) {
      return true;
    }
  }
}

bool CQXTaskBase::MarkPendingExecution() { return Transition({Created}, PendingExecution); }

bool CQXTaskBase::Execute() {
  if (!Transition({Created, PendingExecution}, Executing)) {
    return false;
  }
  DoExecute();
  return true;
}

bool CQXTaskBase::TryCancel() {
  // The separate load and store rely on the caller holding the state mutex, which Transition also
  // takes.
  const uint8_t current = m_state.load();
  if (current == Created || current == PendingExecution) {
    m_state.store(Cancelled);
    return true;
  }
  if (current == Executing) {
    RequestCancellation();
  }
  return false;
}

void CQXTaskBase::Finish(const std::shared_ptr<CQXAbstractFutureSharedState>& state) {
  // A request alone is not enough: work that ignores it and never calls SetCancelled ends as
  // Completed.
  const State end = HonouredCancellation() ? Cancelled : Completed;
  if (state != nullptr) {
    std::lock_guard<std::mutex> lock(state->GetMutex());
    m_state.store(end);
    return;
  }
  m_state.store(end);
}

void CQXTaskEvent::RunTask() {
  if (m_task != nullptr && !m_task->Execute()) {
    QX_LOG("CQXTaskEvent", CQXLogSeverity::Warning, "Failed to execute a task queued for execution on event thread.");
  }
}

bool CQXTaskEventHandler::HandleEvent(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent* event) {
  CQXTaskEvent* taskEvent =
      event != nullptr && event->GetType() == CQXEvent::Task ? dynamic_cast<CQXTaskEvent*>(event) : nullptr;
  if (taskEvent == nullptr) {
    return false;
  }
  taskEvent->RunTask();
  return true;
}
