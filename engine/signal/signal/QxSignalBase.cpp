/*
 * Holds the part of a signal that does not depend on its argument types: the connection list, its
 * locking, the walk of an emission and the hand-over to other threads' dispatchers. The state is
 * made on first need and published through an atomic pointer. Connecting and disconnecting through
 * the signal wait for its lock but merely try the receivers', starting over on failure, so
 * opposite lock orders cannot deadlock. An emission delivers under the signal's lock, which a
 * blocking delivery lets go of while it waits. Its cursor is corrected by removals, and
 * connections removed meanwhile are kept until the outermost emission ends.
 */
#include "signal/signal/QxSignalBase.h"

#include <algorithm>
#include <map>
#include <set>

#include "foundation/diagnostics/QxLog.h"
#include "signal/event/QxEventDeliveryRoute.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/signal/QxSignalEmitEvent.h"
#include "signal/signal/QxSignalPriv.h"

namespace {

// Ids start at 1, which leaves 0 to mean "none given yet", the value Append tests for. Relaxed
// order is enough because the ids have to be distinct and nothing else is published through the
// counter.
CQXSignalConnectionId NextConnectionId() {
  static std::atomic<CQXSignalConnectionId> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Links one emission's cursor into the signal's list of active emissions for the length of the
// walk, also when a slot throws; the outermost emission frees the connections removed meanwhile.
class ActiveEmission {
 public:
  // Needs the signal's lock. The newest emission goes to the head of the list, so a slot that
  // emits the same signal again adds a second cursor in front of the one that called it.
  explicit ActiveEmission(CQXSignalBaseData& state) : m_state(state) {
    m_cursor.outer = state.emissions;
    state.emissions = &m_cursor;
  }
  ~ActiveEmission() {
    // Emissions parked in a blocking wait end in any order, so this one may not be the newest.
    CQXSignalEmission** link = &m_state.emissions;
    while (*link != &m_cursor) {
      link = &(*link)->outer;
    }
    *link = m_cursor.outer;
    if (m_state.emissions == nullptr) {
      // Taking the list out first lets the loop walk a private copy, which stays valid even if a
      // release leads back into this state.
      std::vector<CQXSignalAbstractConnection*> retired;
      retired.swap(m_state.retired);
      for (CQXSignalAbstractConnection* connection : retired) {
        connection->ReleaseFromSignal();
      }
    }
  }
  ActiveEmission(const ActiveEmission&) = delete;
  ActiveEmission& operator=(const ActiveEmission&) = delete;

  ptrdiff_t& Index() { return m_cursor.index; }

 private:
  CQXSignalBaseData& m_state;
  CQXSignalEmission m_cursor;
};

}  // namespace

// LockReceiver: blocks on the signal's lock and try-locks the receiver's.
class CQXSignalBase::ReceiverLock {
 public:
  // The receiver must not be null. When its lock is busy, the signal's lock is let go as well
  // before backing off: the holder may be waiting for it. The count for the back-off is read while
  // the list is still locked.
  ReceiverLock(CQXSignalBaseData& state, CQXSignalHandler* receiver) : m_state(state) {
    for (;;) {
      m_state.mutex.lock();
      m_receiverData = receiver->GetDataLazily();
      if (m_receiverData->mutex.try_lock()) {
        return;
      }
      const size_t count = m_state.connections.size();
      m_state.mutex.unlock();
      QxSignalBackOff(count);
    }
  }
  // Members are destroyed after this body, so m_releases ends once both locks are free, and
  // whatever it lets go of is not destroyed under them.
  ~ReceiverLock() {
    m_receiverData->mutex.unlock();
    m_state.mutex.unlock();
  }
  ReceiverLock(const ReceiverLock&) = delete;
  ReceiverLock& operator=(const ReceiverLock&) = delete;

 private:
  // A new connection may be served at once (a late delivery), under the lock.
  CQXEventDeliveryRoute::LockedScope m_releases;
  CQXSignalBaseData& m_state;
  CQXSignalHandlerData* m_receiverData = nullptr;
};

// LockAllReceivers: blocks on the signal's lock and try-locks every distinct receiver; with also,
// it try-locks that further signal lock too (the target of a copy assignment, which others may use).
class CQXSignalBase::AllReceiversLock {
 public:
  // The map also records which receivers are already locked. A receiver with three connections is
  // locked once and so unlocked once; the receivers' locks are recursive, so a second try would
  // succeed and leave one level behind.
  AllReceiversLock(CQXSignalBaseData& state, CQXSignalStateMutex* also = nullptr) : m_state(state) {
    for (;;) {
      m_state.mutex.lock();
      bool locked = true;
      for (const CQXSignalAbstractConnection* connection : m_state.connections) {
        CQXSignalHandler* receiver = connection->GetReceiver();
        if (receiver == nullptr || m_locked.count(receiver) != 0) {
          continue;
        }
        CQXSignalHandlerData* data = receiver->GetDataLazily();
        if (!data->mutex.try_lock()) {
          locked = false;
          break;
        }
        m_locked.emplace(receiver, data);
      }
      // The further lock comes last and is tried, not waited for, so two signals assigned to each
      // other at the same time cannot block one another. m_also is set only when the lock was
      // gained, so a failed pass has nothing of it to undo.
      if (locked && also != nullptr && also != &m_state.mutex) {
        locked = also->try_lock();
        m_also = locked ? also : nullptr;
      }
      if (locked) {
        return;
      }
      ReleaseReceivers();
      const size_t count = m_state.connections.size();
      m_state.mutex.unlock();
      QxSignalBackOff(count);
    }
  }
  ~AllReceiversLock() {
    if (m_also != nullptr) {
      m_also->unlock();
    }
    ReleaseReceivers();
    m_state.mutex.unlock();
  }
  AllReceiversLock(const AllReceiversLock&) = delete;
  AllReceiversLock& operator=(const AllReceiversLock&) = delete;

  // The locked receivers in ascending address order.
  const std::map<CQXSignalHandler*, CQXSignalHandlerData*>& Receivers() const { return m_locked; }

 private:
  // Emptying the map matters for the retry: an entry left behind would make the next pass skip a
  // receiver whose lock is no longer held.
  void ReleaseReceivers() {
    for (const auto& entry : m_locked) {
      entry.second->mutex.unlock();
    }
    m_locked.clear();
  }

  // As in ReceiverLock.
  CQXEventDeliveryRoute::LockedScope m_releases;
  CQXSignalBaseData& m_state;
  CQXSignalStateMutex* m_also = nullptr;
  std::map<CQXSignalHandler*, CQXSignalHandlerData*> m_locked;
};

// Gives back the one guard reference that GetDeliveryGuard stored here, if it was ever asked for.
CQXSignalAbstractConnection::~CQXSignalAbstractConnection() {
  if (CQXSignalDeliveryGuard* guard = m_deliveryGuard.load(std::memory_order_acquire)) {
    guard->Release();
  }
}

CQXSignalDeliveryGuard* CQXSignalAbstractConnection::GetDeliveryGuard() {
  if (m_receiver == nullptr) {
    return nullptr;
  }
  CQXSignalDeliveryGuard* guard = m_deliveryGuard.load(std::memory_order_acquire);
  if (guard != nullptr) {
    return guard;
  }
  // A blocking delivery lets go of the signal's lock while it waits, so two emitters may get here.
  CQXSignalDeliveryGuard* fresh = m_receiver->AcquireDeliveryGuard();
  // On failure the exchange loads the other emitter's guard into guard. This emitter then drops
  // its own reference and returns the stored one, so the connection holds a single reference for
  // its destructor to release.
  if (m_deliveryGuard.compare_exchange_strong(guard, fresh, std::memory_order_acq_rel)) {
    return fresh;
  }
  fresh->Release();
  return guard;
}

// A receiver is asked at each call, so its present thread decides; m_threadId counts only for a
// connection without receiver.
CQXThread::ThreadId CQXSignalAbstractConnection::GetTargetThreadId() const {
  return m_receiver != nullptr ? m_receiver->GetThreadId() : m_threadId;
}

CQXSignalBase::CQXSignalBase() = default;

// Takes over just the thread. The connections follow in CopyFrom, which the derived copy
// constructor calls, because once connections into the copy exist another thread may call its
// Emit.
CQXSignalBase::CQXSignalBase(const CQXSignalBase& other)
    : CQXSignalHandler(CQXThread::ThreadId(other.m_threadHandle.load())) {}

void CQXSignalBase::CopyFrom(const CQXSignalBase& other) {
  CopyConnectionsFrom(other, false);
  DuplicateConnectionsOf(other, true);
}

CQXSignalBase& CQXSignalBase::operator=(const CQXSignalBase& other) {
  // Assigning a signal to itself must do nothing: DisconnectAll would drop the very connections
  // that are to be copied.
  if (&other != this) {
    CQXSignalHandler::operator=(other);
    DisconnectAll();
    CopyConnectionsFrom(other, true);
  }
  return *this;
}

CQXSignalBase::~CQXSignalBase() {
  // Stop being a receiver first: once no other signal can call into this one, its own state can
  // go without an emission elsewhere still reaching it.
  CQXSignalHandler::DisconnectAll();
  CQXSignalBaseData* state = m_state.load(std::memory_order_acquire);
  if (state == nullptr) {
    return;
  }
  bool emitting = false;
  {
    AllReceiversLock lock(*state);
    RemoveAllConnections(*state);
    // Destroyed by one of its own slots: the running emission still walks this state.
    emitting = state->emissions != nullptr;
    // With an emission still in the list, the state outlives the signal and the outermost
    // EmitConnections deletes it. Otherwise it is deleted below, outside this scope, since the
    // lock being released is part of it.
    state->orphaned = emitting;
  }
  m_state.store(nullptr, std::memory_order_release);
  if (!emitting) {
    delete state;
  }
}

// Needs no lock. Of two threads that arrive together, one publishes its state and the other
// deletes its own and uses the published one, so a reference handed out earlier stays good.
CQXSignalBaseData& CQXSignalBase::GetOrCreateState() {
  CQXSignalBaseData* state = m_state.load(std::memory_order_acquire);
  if (state != nullptr) {
    return *state;
  }
  CQXSignalBaseData* fresh = new CQXSignalBaseData;
  if (m_state.compare_exchange_strong(state, fresh, std::memory_order_acq_rel)) {
    return *fresh;
  }
  delete fresh;
  return *state;
}

// The signal's lock is held while slots are called, and the same thread may take it again, so a
// slot can connect, disconnect or emit on this signal. The lock is free again when OnEmitted runs.
void CQXSignalBase::EmitConnections(DeliverFunction deliver, const void* arguments, bool notifyEmitted) {
  CQXSignalBaseData* state = m_state.load(std::memory_order_acquire);
  if (state == nullptr) {
    return;
  }
  // Ends last: a dispatcher let go of meanwhile may delete receivers, and the signal with them.
  CQXEventDeliveryRoute::LockedScope releases;
  bool orphaned = false;
  bool outermost = false;
  {
    std::lock_guard<CQXSignalStateMutex> lock(state->mutex);
    const CQXThread::ThreadId emitter;
    {
      ActiveEmission emission(*state);
      ptrdiff_t& cursor = emission.Index();
      // Removals adjust the cursor, so each connection is served at most once, and one appended by
      // a slot is served when the walk reaches it.
      while (cursor >= 0 && static_cast<size_t>(cursor) < state->connections.size()) {
        deliver(*state->connections[static_cast<size_t>(cursor)], emitter, arguments);
        ++cursor;
      }
    }
    // Both flags are read before the lock goes. If a slot of a nested emission destroys the
    // signal, the inner call finds orphaned set but the outer cursor still listed, so it just
    // returns; the outer walk then ends on the empty list, finds no emission left and deletes the
    // state.
    orphaned = state->orphaned;
    outermost = state->emissions == nullptr;
  }
  if (orphaned) {
    // A slot destroyed the signal: nothing of it may be touched any more.
    if (outermost) {
      delete state;
    }
    return;
  }
  if (notifyEmitted) {
    OnEmitted();
  }
}

// The caller holds the signal's lock and, if there is a receiver, that one's too. A connection
// that already has an id keeps it. OnConnectionAdded runs before the connection is in the list.
CQXSignalConnectionId CQXSignalBase::Append(CQXSignalBaseData& state,
                                            std::unique_ptr<CQXSignalAbstractConnection> connection, bool notifyAdded) {
  if (connection->m_id == 0) {
    connection->m_id = NextConnectionId();
  }
  if (notifyAdded) {
    OnConnectionAdded(connection.get());
  }
  // Making room first means the push_back below cannot throw. Otherwise a failure there would lose
  // the released connection and leave the receiver listing a signal that does not hold it.
  state.connections.reserve(state.connections.size() + 1);
  if (CQXSignalHandler* receiver = connection->GetReceiver()) {
    receiver->AddSignal(this);
  }
  const CQXSignalConnectionId id = connection->m_id;
  state.connections.push_back(connection.release());
  return id;
}

CQXSignalConnectionId CQXSignalBase::AddSlotConnection(std::unique_ptr<CQXSignalAbstractConnection> connection) {
  CQXSignalBaseData& state = GetOrCreateState();
  ReceiverLock lock(state, connection->GetReceiver());
  // The search and the append share one lock, so two threads connecting the same slot at once
  // cannot both add it.
  for (const CQXSignalAbstractConnection* existing : state.connections) {
    if (connection->IsSameSlot(*existing)) {
      return existing->GetId();
    }
  }
  return Append(state, std::move(connection), true);
}

// Looks for no equal connection, unlike AddSlotConnection: a callable connected twice is served
// twice and has two ids.
CQXSignalConnectionId CQXSignalBase::AddCallableConnection(std::unique_ptr<CQXSignalAbstractConnection> connection) {
  CQXSignalBaseData& state = GetOrCreateState();
  if (connection->GetReceiver() != nullptr) {
    ReceiverLock lock(state, connection->GetReceiver());
    return Append(state, std::move(connection), true);
  }
  AllReceiversLock lock(state);
  return Append(state, std::move(connection), true);
}

// Adds a copy that is served directly whatever the type of the given connection, which stays with
// the caller. OnConnectionAdded is not called for it.
void CQXSignalBase::AddConnection(const CQXSignalAbstractConnection& connection) {
  std::unique_ptr<CQXSignalAbstractConnection> copy = connection.Clone(connection.GetReceiver(), Direct);
  CQXSignalBaseData& state = GetOrCreateState();
  if (copy->GetReceiver() != nullptr) {
    ReceiverLock lock(state, copy->GetReceiver());
    Append(state, std::move(copy), false);
    return;
  }
  AllReceiversLock lock(state);
  Append(state, std::move(copy), false);
}

void CQXSignalBase::RemoveSlotConnection(const CQXSignalAbstractConnection& probe) {
  CQXSignalBaseData* state = m_state.load(std::memory_order_acquire);
  if (state == nullptr) {
    return;
  }
  CQXSignalHandler* receiver = probe.GetReceiver();
  ReceiverLock lock(*state, receiver);
  for (size_t index = 0; index < state->connections.size(); ++index) {
    if (probe.IsSameSlot(*state->connections[index])) {
      EraseConnection(*state, index);
      // The receiver forgets this signal only with its last connection. If two of its slots were
      // connected, removing one must leave the signal in its list, or the receiver could not cut
      // off the other when it goes.
      if (!IsConnectedTo(receiver)) {
        receiver->RemoveSignal(this, false);
      }
      return;
    }
  }
}

void CQXSignalBase::EraseConnection(CQXSignalBaseData& state, size_t index) {
  CQXSignalAbstractConnection* connection = state.connections[index];
  state.connections.erase(state.connections.begin() + static_cast<ptrdiff_t>(index));
  // Corrects each running walk. With connections 0, 1, 2 and the cursor at 1, a slot that removes
  // itself moves the cursor to 0; the walk's increment brings it back to 1, where the former 2 now
  // stands. Removing 2 instead leaves the cursor alone.
  for (CQXSignalEmission* emission = state.emissions; emission != nullptr; emission = emission->outer) {
    if (emission->index >= static_cast<ptrdiff_t>(index)) {
      --emission->index;
    }
  }
  if (state.emissions != nullptr) {
    // A slot may be removing the connection that is calling it.
    state.retired.push_back(connection);
  } else {
    connection->ReleaseFromSignal();
  }
}

// Takes no lock itself, so the caller must hold the signal's and the receiver's. After an erase
// the index stays, as the next connection has moved into its place. Without alsoTellReceiver the
// receiver's own list is left to the caller.
void CQXSignalBase::RemoveConnectionsTo(CQXSignalHandler* receiver, bool alsoTellReceiver) {
  CQXSignalBaseData* state = m_state.load(std::memory_order_acquire);
  if (state == nullptr) {
    return;
  }
  for (size_t index = 0; index < state->connections.size();) {
    if (state->connections[index]->GetReceiver() == receiver) {
      EraseConnection(*state, index);
    } else {
      ++index;
    }
  }
  if (alsoTellReceiver) {
    receiver->RemoveSignal(this, false);
  }
}

void CQXSignalBase::RemoveAllConnections(CQXSignalBaseData& state) {
  // Receivers are collected before the connections are released, because a released connection may
  // be gone. The set has each receiver told once, however many connections it had.
  std::set<CQXSignalHandler*> receivers;
  std::vector<CQXSignalAbstractConnection*> removed;
  removed.swap(state.connections);
  for (CQXSignalAbstractConnection* connection : removed) {
    if (connection->GetReceiver() != nullptr) {
      receivers.insert(connection->GetReceiver());
    }
  }
  // Running emissions keep their cursors and so end after the current delivery.
  if (state.emissions != nullptr) {
    state.retired.insert(state.retired.end(), removed.begin(), removed.end());
  } else {
    for (CQXSignalAbstractConnection* connection : removed) {
      connection->ReleaseFromSignal();
    }
  }
  for (CQXSignalHandler* receiver : receivers) {
    receiver->RemoveSignal(this, false);
  }
}

// Reads the list without locking; callers hold the signal's lock.
bool CQXSignalBase::IsConnectedTo(const CQXSignalHandler* receiver) const {
  const CQXSignalBaseData* state = m_state.load(std::memory_order_acquire);
  return state != nullptr &&
         std::any_of(state->connections.begin(), state->connections.end(),
                     [receiver](const CQXSignalAbstractConnection* c) { return c->GetReceiver() == receiver; });
}

void CQXSignalBase::DisconnectReceiver(CQXSignalHandler* receiver) {
  CQXSignalBaseData* state = m_state.load(std::memory_order_acquire);
  if (state == nullptr || receiver == nullptr) {
    return;
  }
  ReceiverLock lock(*state, receiver);
  RemoveConnectionsTo(receiver, true);
}

void CQXSignalBase::DisconnectConnection(CQXSignalConnectionId id) {
  CQXSignalBaseData* state = m_state.load(std::memory_order_acquire);
  if (state == nullptr) {
    return;
  }
  // The receiver is unknown until the connection is found, so ReceiverLock cannot be used. Each
  // pass searches again, because the connection may have moved or gone while the lock was free. An
  // unknown id ends the search without effect.
  for (;;) {
    std::unique_lock<CQXSignalStateMutex> lock(state->mutex);
    const auto found = std::find_if(state->connections.begin(), state->connections.end(),
                                    [id](const CQXSignalAbstractConnection* c) { return c->GetId() == id; });
    if (found == state->connections.end()) {
      return;
    }
    const size_t index = static_cast<size_t>(found - state->connections.begin());
    CQXSignalHandler* receiver = (*found)->GetReceiver();
    if (receiver == nullptr) {
      EraseConnection(*state, index);
      return;
    }
    std::unique_lock<std::recursive_mutex> receiverLock(receiver->GetDataLazily()->mutex, std::try_to_lock);
    if (receiverLock.owns_lock()) {
      EraseConnection(*state, index);
      if (!IsConnectedTo(receiver)) {
        receiver->RemoveSignal(this, false);
      }
      return;
    }
    lock.unlock();
    QxSignalBackOff(1);
  }
}

void CQXSignalBase::DisconnectAll() {
  CQXSignalBaseData* state = m_state.load(std::memory_order_acquire);
  if (state == nullptr) {
    return;
  }
  AllReceiversLock lock(*state);
  RemoveAllConnections(*state);
}

bool CQXSignalBase::IsConnected() const {
  CQXSignalBaseData* state = m_state.load(std::memory_order_acquire);
  if (state == nullptr) {
    return false;
  }
  std::lock_guard<CQXSignalStateMutex> lock(state->mutex);
  return !state->connections.empty();
}

bool CQXSignalBase::IsConnected(const CQXSignalHandler* other) const {
  // The handler's side is asked before this signal's lock is taken, so the two answers are not one
  // snapshot.
  if (CQXSignalHandler::IsConnected(other)) {
    return true;
  }
  CQXSignalBaseData* state = m_state.load(std::memory_order_acquire);
  if (state == nullptr) {
    return false;
  }
  std::lock_guard<CQXSignalStateMutex> lock(state->mutex);
  return IsConnectedTo(other);
}

bool CQXSignalBase::IsConnected(CQXSignalConnectionId id) const {
  CQXSignalBaseData* state = m_state.load(std::memory_order_acquire);
  if (state == nullptr) {
    return false;
  }
  std::lock_guard<CQXSignalStateMutex> lock(state->mutex);
  return std::any_of(state->connections.begin(), state->connections.end(),
                     [id](const CQXSignalAbstractConnection* c) { return c->GetId() == id; });
}

void CQXSignalBase::OnQueuedEmitDone(CQXSignalQueuedWait& wait) {
  CQXSignalBaseData& state = GetOrCreateState();
  // Setting done under the waiters' mutex keeps the wake-up from falling between an emitter's test
  // and its sleep. The wait object lives on that emitter's stack and may vanish as soon as this
  // mutex is free.
  std::lock_guard<std::mutex> lock(state.waitMutex);
  wait.done = true;
  // Several emitters may wait on the same signal, each for its own delivery.
  state.waitCondition.notify_all();
}

void CQXSignalBase::CopyConnectionsForReceiver(const CQXSignalHandler* from, CQXSignalHandler* to) {
  CQXSignalBaseData& state = GetOrCreateState();
  // The count is fixed beforehand so that the copies appended here are not visited themselves,
  // which would never end if from and to were the same. Indexing survives the reallocations of
  // push_back. The receiver's list of signals is not updated here.
  const size_t count = state.connections.size();
  for (size_t index = 0; index < count; ++index) {
    const CQXSignalAbstractConnection* connection = state.connections[index];
    if (connection->GetReceiver() == from) {
      std::unique_ptr<CQXSignalAbstractConnection> copy = connection->Clone(to, connection->GetType());
      // Ownership is given up only after the push succeeded, so a failing push_back still frees
      // the copy.
      state.connections.push_back(copy.get());
      static_cast<void>(copy.release());
    }
  }
}

void CQXSignalBase::CopyConnectionsFrom(const CQXSignalBase& other, bool thisIsShared) {
  CQXSignalBaseData* otherState = other.m_state.load(std::memory_order_acquire);
  if (otherState == nullptr) {
    return;
  }
  // A signal under construction is reached by nobody until its state is published; an assigned
  // one may be in use, so its lock is taken too.
  std::unique_ptr<CQXSignalBaseData> fresh;
  CQXSignalBaseData* state = nullptr;
  if (thisIsShared) {
    state = &GetOrCreateState();
  } else {
    fresh = std::make_unique<CQXSignalBaseData>();
    state = fresh.get();
  }
  AllReceiversLock lock(*otherState, thisIsShared ? &state->mutex : nullptr);
  state->connections.reserve(state->connections.size() + otherState->connections.size());
  for (const CQXSignalAbstractConnection* connection : otherState->connections) {
    std::unique_ptr<CQXSignalAbstractConnection> copy =
        connection->Clone(connection->GetReceiver(), connection->GetType());
    state->connections.push_back(copy.get());
    static_cast<void>(copy.release());
  }
  // The new state is published complete, so a thread that loads the pointer sees all the copied
  // connections.
  if (fresh) {
    m_state.store(fresh.release(), std::memory_order_release);
  }
  // The receivers are still locked here, so none of them can disconnect between the copying and
  // the entry in its list.
  for (const auto& entry : lock.Receivers()) {
    entry.first->AddSignal(this);
  }
}

// EmitInternal returns after this report: that one delivery is dropped and the emission goes on
// with the next connection.
void CQXSignalBase::ReportMissingEventDispatcher() {
  QX_LOG("CQXSignal::EmitInternal", CQXLogSeverity::Error, "MISSING EVENT DISPATCHER");
}

void CQXSignalBase::QueueEmission(CQXSignalBase* emitting, CQXSignalAbstractConnection& connection, ConnectionType type,
                                  std::unique_ptr<CQXSignalBaseEmitEvent> event, CQXEventDeliveryRoute& route) {
  CQXSignalAbstractConnection* served = &connection;
  // The event needs a connection that survives a disconnect before delivery: a shareable one gets
  // a further reference, any other is cloned as Direct.
  if (connection.IsShareable()) {
    connection.RetainForDelivery();
  } else {
    served = connection.Clone(connection.GetReceiver(), Direct).release();
  }
  event->SetDelivery(served, served->GetDeliveryGuard());
  CQXEventDispatcher* dispatcher = route.GetDispatcher();
  // Without an emitting signal there is no state to wait on, so even a blocking delivery is then
  // just posted.
  if (type != BlockingQueued || emitting == nullptr) {
    dispatcher->PostSignalEmitEvent(std::move(event));
    route.Release();
    return;
  }
  CQXSignalBaseData& state = emitting->GetOrCreateState();
  CQXSignalQueuedWait wait;
  wait.signal = emitting;
  // The wait has to be attached before posting, since afterwards the event belongs to the
  // dispatcher and may already have run.
  event->SetWaitingEmitter(wait);
  dispatcher->PostSignalEmitEvent(std::move(event));
  // All levels are given up, not just one. An emission nested in another holds the lock twice, and
  // a single unlock would leave the target thread blocked on this signal while the emitter waits
  // for it.
  const size_t depth = state.mutex.UnlockFully();
  // Holding the dispatcher while waiting would keep it, and so the event, alive past its owner's
  // release; a dispatcher destroyed here releases the wait through the event. It goes once the
  // lock is let go, as do those the emission kept so far.
  route.Release();
  CQXEventDeliveryRoute::LockedScope::ReleaseKept();
  {
    std::unique_lock<std::mutex> lock(state.waitMutex);
    // The test covers an event that finished before the wait began, and wake-ups meant for another
    // emitter on the same signal.
    state.waitCondition.wait(lock, [&wait] { return wait.done; });
  }
  // Restores the same number of levels, because each enclosing emission still has its own unlock
  // to do. The list may have changed meanwhile; the cursors have been kept up to date.
  state.mutex.Relock(depth);
}
