/*
 * Keeps the receiver's half of each connection: a lazily made record listing the signals connected
 * to a handler, its thread binding and the guard its queued deliveries share. Whatever changes
 * connections from this side holds the handler's lock and only tries the signals' locks; when a
 * try fails, it lets go of everything, backs off and starts again. Dropping all connections has a
 * fixed order: cut them and retire the guard under the locks, release the locks, then wait for
 * deliveries still calling. Copying locks the source's signals and has each one duplicate its
 * connections for the new receiver.
 */
#include "signal/signal/QxSignalHandler.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "signal/signal/QxSignalPriv.h"

namespace {

// The longest back-off sleep: the factor grows with the number of connections, and a busy signal
// must not stall its users for long.
constexpr size_t kMaxBackOffMs = 20;

// LockAllSignals: blocks on the handler's lock and try-locks every listed signal; with also, it
// try-locks that second handler too (the target of a copy assignment, which others may use).
class AllSignalsLock {
 public:
  // Each round starts from nothing, since the signal list may change as soon as the handler's lock
  // is released.
  AllSignalsLock(CQXSignalHandlerData& data, CQXSignalHandlerData* also, CQXSignalBaseData& (*stateOf)(CQXSignalBase*))
      : m_data(data) {
    for (;;) {
      m_data.mutex.lock();
      bool locked = true;
      for (CQXSignalBase* signal : m_data.signals) {
        CQXSignalStateMutex& mutex = stateOf(signal).mutex;
        if (!mutex.try_lock()) {
          locked = false;
          break;
        }
        m_locked.push_back(&mutex);
      }
      // When also is the same record it is skipped and m_also stays null, so the destructor does
      // not unlock that mutex a second time.
      if (locked && also != nullptr && also != &data) {
        locked = also->mutex.try_lock();
        m_also = locked ? also : nullptr;
      }
      if (locked) {
        return;
      }
      // Read before ReleaseSignals empties the list. If the third of five signals is busy, count
      // is 2 and the sleep is 2 to 10 ms; if the first is busy, count is 0 and the thread only
      // yields.
      const size_t count = m_locked.size();
      ReleaseSignals();
      m_data.mutex.unlock();
      QxSignalBackOff(count);
    }
  }
  ~AllSignalsLock() {
    if (m_also != nullptr) {
      m_also->mutex.unlock();
    }
    ReleaseSignals();
    m_data.mutex.unlock();
  }
  AllSignalsLock(const AllSignalsLock&) = delete;
  AllSignalsLock& operator=(const AllSignalsLock&) = delete;

 private:
  void ReleaseSignals() {
    for (CQXSignalStateMutex* mutex : m_locked) {
      mutex->unlock();
    }
    m_locked.clear();
  }

  CQXSignalHandlerData& m_data;
  CQXSignalHandlerData* m_also = nullptr;
  // Exactly the mutexes taken. Unlocking cannot go by m_data.signals, which RemoveFromAllSignals
  // clears while this lock is still held.
  std::vector<CQXSignalStateMutex*> m_locked;
};

}  // namespace

void QxSignalBackOff(size_t factor) {
  if (factor == 0) {
    sched_yield();
    return;
  }
  // One generator per thread, seeded from its id and the clock, so that colliding threads are
  // unlikely to draw the same delays and collide again.
  thread_local std::minstd_rand random(
      static_cast<unsigned>(std::hash<std::thread::id>()(std::this_thread::get_id()) ^
                            static_cast<size_t>(std::chrono::steady_clock::now().time_since_epoch().count())));
  // Factor 3 gives 3, 6, 9, 12 or 15 ms; factor 10 gives 10 or 20, as larger products are capped;
  // from factor 20 on it is always 20.
  const size_t milliseconds = std::min<size_t>((random() % 5 + 1) * factor, kMaxBackOffMs);
  timespec duration{};
  duration.tv_sec = static_cast<time_t>(milliseconds / 1000);
  duration.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  nanosleep(&duration, nullptr);
}

CQXSignalHandler::CQXSignalHandler() : m_threadHandle(pthread_self()) {}

CQXSignalHandler::CQXSignalHandler(const CQXThread::ThreadId& threadId) : m_threadHandle(threadId.GetHandle()) {}

CQXSignalHandler::CQXSignalHandler(const CQXSignalHandler& other)
    : CQXThread::Listener(), m_threadHandle(other.m_threadHandle.load()) {
  DuplicateConnectionsOf(other, false);
}

CQXSignalHandler& CQXSignalHandler::operator=(const CQXSignalHandler& other) {
  // Self-assignment would otherwise drop the very connections it is about to duplicate.
  if (&other != this) {
    CQXSignalHandler::DisconnectAll();
    DuplicateConnectionsOf(other, true);
  }
  return *this;
}

CQXSignalHandler::~CQXSignalHandler() {
  CQXSignalHandlerData* data = m_data.load(std::memory_order_acquire);
  if (data == nullptr) {
    return;
  }
  CQXSignalDeliveryGuard* retired = nullptr;
  {
    AllSignalsLock lock(*data, nullptr, &CQXSignalBase::StateOf);
    RemoveFromAllSignals(*data);
    retired = RetireDeliveryGuard(*data);
  }
  // Only after the locks are gone: a slot still running may need one of them to finish, and
  // waiting for it while holding them would deadlock.
  FinishRetiring(retired);
  // The thread object may still list this record as a listener; Bind returns once it is off that
  // list and no query is pinned, so the record can then be deleted.
  data->binding.Bind(nullptr);
  delete data;
}

CQXSignalHandlerData* CQXSignalHandler::GetDataLazily() const {
  CQXSignalHandlerData* data = m_data.load(std::memory_order_acquire);
  if (data != nullptr) {
    return data;
  }
  CQXSignalHandlerData* fresh = new CQXSignalHandlerData;
  if (m_data.compare_exchange_strong(data, fresh, std::memory_order_acq_rel)) {
    return fresh;
  }
  // Another thread installed its record first; the failed exchange has loaded that pointer into
  // data.
  delete fresh;
  return data;
}

CQXThread::ThreadId CQXSignalHandler::GetThreadId() const {
  return GetDataLazily()->binding.GetThreadId(CQXThread::ThreadId(m_threadHandle.load()));
}

void CQXSignalHandler::SetThread(CQXThread* thread) {
  CQXSignalHandlerData* data = GetDataLazily();
  std::lock_guard<std::recursive_mutex> lock(data->mutex);
  data->binding.Bind(thread);
}

void CQXSignalHandler::SetThreadId(const CQXThread::ThreadId& threadId) {
  CQXSignalHandlerData* data = GetDataLazily();
  std::lock_guard<std::recursive_mutex> lock(data->mutex);
  data->binding.Bind(nullptr);
  m_threadHandle.store(threadId.GetHandle());
}

void CQXSignalHandler::OnThreadDestroyed(CQXThread* thread) {
  if (CQXSignalHandlerData* data = m_data.load(std::memory_order_acquire)) {
    data->binding.OnThreadDestroyed(thread);
  }
}

bool CQXSignalHandler::IsConnected() const {
  CQXSignalHandlerData* data = m_data.load(std::memory_order_acquire);
  if (data == nullptr) {
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(data->mutex);
  return !data->signals.empty();
}

bool CQXSignalHandler::IsConnected(const CQXSignalHandler* other) const {
  CQXSignalHandlerData* data = m_data.load(std::memory_order_acquire);
  if (data == nullptr) {
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(data->mutex);
  // The list holds CQXSignalBase pointers, so each is converted to its handler base before the
  // addresses are compared.
  return std::any_of(data->signals.begin(), data->signals.end(), [other](const CQXSignalBase* signal) {
    return static_cast<const CQXSignalHandler*>(signal) == other;
  });
}

// The signal must be alive even if it is not connected here, because its state is locked before
// the list is searched.
void CQXSignalHandler::DisconnectFromSignal(CQXSignalBase* signal) {
  CQXSignalHandlerData* data = m_data.load(std::memory_order_acquire);
  if (data == nullptr || signal == nullptr) {
    return;
  }
  // LockSignal: the handler's lock, then a try on the signal's.
  for (;;) {
    std::unique_lock<std::recursive_mutex> lock(data->mutex);
    std::unique_lock<CQXSignalStateMutex> signalLock(CQXSignalBase::StateOf(signal).mutex, std::try_to_lock);
    if (signalLock.owns_lock()) {
      RemoveSignal(signal, true);
      return;
    }
    const size_t count = data->signals.size();
    lock.unlock();
    QxSignalBackOff(count);
  }
}

// The record and its thread binding stay, so the handler can be connected again. A slot may call
// this on its own receiver: the guard's lock is recursive, so the wait does not block on the
// caller's own delivery.
void CQXSignalHandler::DisconnectAll() {
  CQXSignalHandlerData* data = m_data.load(std::memory_order_acquire);
  if (data == nullptr) {
    return;
  }
  CQXSignalDeliveryGuard* retired = nullptr;
  {
    AllSignalsLock lock(*data, nullptr, &CQXSignalBase::StateOf);
    RemoveFromAllSignals(*data);
    retired = RetireDeliveryGuard(*data);
  }
  FinishRetiring(retired);
}

// A new guard starts with one reference, the handler's own, and the caller's is added below, so
// the first queued delivery leaves the count at 2. An emitter that loses the race drops its fresh
// guard and uses the winner's.
CQXSignalDeliveryGuard* CQXSignalHandler::AcquireDeliveryGuard() {
  CQXSignalHandlerData* data = GetDataLazily();
  CQXSignalDeliveryGuard* guard = data->deliveryGuard.load(std::memory_order_acquire);
  if (guard == nullptr) {
    // Emitters of different signals may get here at once.
    CQXSignalDeliveryGuard* fresh = new CQXSignalDeliveryGuard;
    if (data->deliveryGuard.compare_exchange_strong(guard, fresh, std::memory_order_acq_rel)) {
      guard = fresh;
    } else {
      fresh->Release();
    }
  }
  guard->AddReference();
  return guard;
}

// The exchange passes the handler's own reference to the caller, which FinishRetiring later gives
// up. A delivery queued after this gets a new guard.
CQXSignalDeliveryGuard* CQXSignalHandler::RetireDeliveryGuard(CQXSignalHandlerData& data) {
  CQXSignalDeliveryGuard* guard = data.deliveryGuard.exchange(nullptr, std::memory_order_acq_rel);
  if (guard != nullptr) {
    guard->Retire();
  }
  return guard;
}

void CQXSignalHandler::FinishRetiring(CQXSignalDeliveryGuard* guard) {
  if (guard != nullptr) {
    // Waiting comes before Release, which may delete the guard together with the mutex being
    // waited on.
    guard->WaitForCallsInProgress();
    guard->Release();
  }
}

void CQXSignalHandler::RemoveFromAllSignals(CQXSignalHandlerData& data) {
  for (CQXSignalBase* signal : data.signals) {
    signal->RemoveConnectionsTo(this, false);
  }
  data.signals.clear();
}

// A signal connected several times is listed once.
void CQXSignalHandler::AddSignal(CQXSignalBase* signal) {
  CQXSignalHandlerData* data = GetDataLazily();
  if (!IsConnectedToSignal(signal)) {
    data->signals.push_back(signal);
  }
}

void CQXSignalHandler::RemoveSignal(CQXSignalBase* signal, bool alsoRemoveConnections) {
  CQXSignalHandlerData* data = GetDataLazily();
  const auto entry = std::find(data->signals.begin(), data->signals.end(), signal);
  if (entry == data->signals.end()) {
    return;
  }
  // The connections are removed while entry is still in use, so RemoveConnectionsTo must leave
  // this handler's list alone when called this way.
  if (alsoRemoveConnections) {
    signal->RemoveConnectionsTo(this, false);
  }
  data->signals.erase(entry);
}

bool CQXSignalHandler::IsConnectedToSignal(const CQXSignalBase* signal) const {
  CQXSignalHandlerData* data = m_data.load(std::memory_order_acquire);
  return data != nullptr && std::find(data->signals.begin(), data->signals.end(), signal) != data->signals.end();
}

void CQXSignalHandler::DuplicateConnectionsOf(const CQXSignalHandler& source, bool thisIsShared) {
  CQXSignalHandlerData* sourceData = source.m_data.load(std::memory_order_acquire);
  if (sourceData == nullptr) {
    return;
  }
  CQXSignalHandlerData* data = GetDataLazily();
  // The source's lock is the one blocked on; this handler's is only tried, and only when other
  // threads may already use it. Two handlers assigned to each other at once therefore back off
  // instead of deadlocking.
  AllSignalsLock lock(*sourceData, thisIsShared ? data : nullptr, &CQXSignalBase::StateOf);
  for (CQXSignalBase* signal : sourceData->signals) {
    // Listed before the connections are copied, so no connection to this handler exists without
    // its signal in the list.
    AddSignal(signal);
    signal->CopyConnectionsForReceiver(&source, this);
  }
}
