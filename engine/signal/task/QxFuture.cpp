#include "signal/task/QxFuture.h"

#include "signal/signal/QxSignalPriv.h"
#include "signal/task/QxTask.h"

std::chrono::steady_clock::time_point QxSteadyDeadline(uint64_t timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point now = Clock::now();
  // A time-out beyond what the clock can represent waits for ever rather than wrapping into the past.
  const uint64_t room = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now).count());
  return timeoutMs >= room ? Clock::time_point::max() : now + std::chrono::milliseconds(timeoutMs);
}

CQXFutureSignalState::CQXFutureSignalState(CQXAbstractFutureSharedState* owner, CQXSignalBase& signal)
    : m_owner(owner) {
  // Without connection state a signal's emission returns before taking its lock, and OnEmitted is
  // not called: a slot connected just after would then be served neither way. Answering a wait
  // that nobody waits for is the signal's one call that creates that state and nothing else.
  CQXSignalQueuedWait none;
  signal.OnQueuedEmitDone(none);
}

namespace {

// The future signal whose Connect the thread is in, and the late blocking delivery it left there.
struct LateConnect {
  const CQXFutureSignalState* signal = nullptr;
  CQXSignalConnectionId deferred = 0;
};
thread_local LateConnect t_lateConnect;

}  // namespace

CQXFutureSignalState::LateConnectScope::LateConnectScope(const CQXFutureSignalState& signal)
    : m_outerSignal(t_lateConnect.signal), m_outerDeferred(t_lateConnect.deferred) {
  // A direct late delivery inside Connect may run a slot that connects to another future signal.
  t_lateConnect = LateConnect{&signal, 0};
}

CQXFutureSignalState::LateConnectScope::~LateConnectScope() {
  t_lateConnect = LateConnect{m_outerSignal, m_outerDeferred};
}

CQXSignalConnectionId CQXFutureSignalState::LateConnectScope::GetDeferredConnection() const {
  return t_lateConnect.deferred;
}

bool CQXFutureSignalState::DeferBlockingDelivery(const CQXSignalAbstractConnection& connection) const {
  if (connection.GetType() != CQXSignalBase::BlockingQueued || t_lateConnect.signal != this) {
    return false;
  }
  t_lateConnect.deferred = connection.GetId();
  return true;
}

bool CQXFutureSignalState::IsAnnounced(uint8_t outcome) const {
  std::lock_guard<std::mutex> lock(m_owner->GetMutex());
  // The flag is set at the end of the emission, under the signal's lock that the connecting
  // thread holds: a connection made before it is served by the emission itself.
  if (m_owner->m_outcome == outcome && HasFired()) {
    return true;
  }
  m_owner->RequestKeepAlive();
  return false;
}

uint8_t CQXAbstractFutureSharedState::GetOutcome() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_outcome;
}

bool CQXAbstractFutureSharedState::ConnectTask(CQXTaskBase* task) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_task != nullptr || m_outcome != Pending) {
    return false;
  }
  m_task = task;
  if (m_keepAliveRequested) {
    RequestKeepAlive();
  }
  return true;
}

void CQXAbstractFutureSharedState::RequestKeepAlive() {
  m_keepAliveRequested = true;
  if (m_task != nullptr) {
    m_task->m_keepAlive = m_task->m_future.lock();
  }
}

bool CQXAbstractFutureSharedState::SetCancelled(std::unique_lock<std::mutex>& lock) {
  if (m_outcome != Pending) {
    return false;
  }
  m_outcome = Cancelled;
  m_condition.notify_all();
  lock.unlock();
  m_cancelledSignal.Emit();
  lock.lock();
  return true;
}

bool CQXAbstractFutureSharedState::SetCancelled() {
  std::unique_lock<std::mutex> lock(m_mutex);
  return SetCancelled(lock);
}

void CQXAbstractFutureSharedState::DetachTaskAndCancel() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_task = nullptr;
  SetCancelled(lock);
}

bool CQXAbstractFutureSharedState::Wait() {
  std::unique_lock<std::mutex> lock(m_mutex);
  WaitUntilDecided(lock);
  return m_outcome == Completed;
}

bool CQXAbstractFutureSharedState::WaitFor(uint64_t timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The steady clock, and a loop on the outcome: neither a change of the wall clock nor a spurious
  // wake-up ends the wait early or stretches it.
  m_condition.wait_until(lock, QxSteadyDeadline(timeoutMs), [this] { return m_outcome != Pending; });
  return m_outcome == Completed;
}

bool CQXAbstractFutureSharedState::Cancel(bool wait) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_outcome != Pending) {
    return false;
  }
  if (m_task == nullptr || m_task->TryCancel()) {
    return SetCancelled(lock);
  }
  if (wait) {
    WaitUntilDecided(lock);
  }
  return false;
}
