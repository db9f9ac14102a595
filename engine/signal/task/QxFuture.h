#pragma once
// Futures: the caller's handle on the outcome of a task (QxTask.h).
//
// A future and the task that works for it meet in a shared state that holds the outcome (pending,
// completed with a value, or cancelled), lets threads wait for it and announces it through two
// signals. A slot connected to one of them after it fired still gets that one emission, queued to
// its receiver's thread (a BlockingQueued one has run when Connect returns); a slot connected
// before keeps the state alive until the task has decided the outcome, so the announcement is not
// lost when every future handle was dropped. A member-function slot of the completed signal may
// take the value itself instead of the future.
//
// Threads: every method may be called from any thread. Signals are emitted with the state's lock
// released, on the thread that decides the outcome; slots run on their receivers' threads.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>

#include "signal/signal/QxSignal.h"

class CQXTaskBase;
class CQXAbstractFutureSharedState;
template <typename T>
class CQXFuture;
template <typename T>
class CQXFutureSharedState;

template <class Tag, typename T>
class CQXFutureSignal;

// Names the three kinds of future signal.
template <>
class CQXFutureSignal<void, void> {
 public:
  struct CancelledTag {};
  struct CompletedVoidTypeTag {};
  struct CompletedCopyableTypeTag {};
};

// What the two future signals share: the state they belong to and whether they fired.
class CQXFutureSignalState {
 public:
  // signal is the future signal itself, given its connection state at once: an emission then
  // always walks the connections under the signal's lock and marks the signal fired there, so a
  // connection made at any moment is served either by the emission or as a late delivery.
  CQXFutureSignalState(CQXAbstractFutureSharedState* owner, CQXSignalBase& signal);
  bool HasFired() const { return m_fired.load(std::memory_order_acquire); }

 protected:
  // Marks the calling thread as connecting to this signal for its lifetime, so that a late
  // BlockingQueued delivery can be left to the end of Connect.
  class LateConnectScope {
   public:
    explicit LateConnectScope(const CQXFutureSignalState& signal);
    ~LateConnectScope();
    LateConnectScope(const LateConnectScope&) = delete;
    LateConnectScope& operator=(const LateConnectScope&) = delete;

    // The connection whose late delivery was left to the scope's owner; 0 when none.
    CQXSignalConnectionId GetDeferredConnection() const;

   private:
    const CQXFutureSignalState* m_outerSignal;
    CQXSignalConnectionId m_outerDeferred;
  };

  void MarkFired() { m_fired.store(true, std::memory_order_release); }
  // Answers whether the outcome already is announced; otherwise keeps the state alive for the
  // new connection.
  bool IsAnnounced(uint8_t outcome) const;
  // True when connection's late delivery makes the connecting thread wait and this thread is in
  // this signal's Connect: the delivery is then left to that Connect.
  bool DeferBlockingDelivery(const CQXSignalAbstractConnection& connection) const;

  CQXAbstractFutureSharedState* m_owner;

 private:
  std::atomic<bool> m_fired{false};
};

// Now plus timeoutMs on the steady clock, saturated at the clock's end.
std::chrono::steady_clock::time_point QxSteadyDeadline(uint64_t timeoutMs);

// A late connection gets the past emission through the ordinary per-connection delivery, queued
// when it asked for the automatic type.
inline CQXSignalBase::ConnectionType QxLateDeliveryType(const CQXSignalAbstractConnection& connection) {
  return connection.GetType() == CQXSignalBase::Auto ? CQXSignalBase::Queued : connection.GetType();
}

// The body of a future signal: a CQXSignal<Args...> that remembers its emission and serves it
// again to every connection made after it.
//
// A late delivery runs inside Connect, under the signal's lock and the receiver's. A
// BlockingQueued one cannot wait there: the slot, run on the receiver's thread meanwhile, could
// not touch the receiver's connections or this signal without waiting for the connecting thread.
// So Connect serves it once the connection is in place and those locks are released, through the
// signal's own blocking delivery (run at once when the connecting thread is the receiver's).
// Connected through a CQXSignal reference, such a connection is served queued without waiting.
template <class Tag, typename... Args>
class CQXFutureSignalBody : public CQXSignal<Args...>, public CQXFutureSignalState {
 public:
  explicit CQXFutureSignalBody(CQXAbstractFutureSharedState* owner) : CQXFutureSignalState(owner, *this) {}

  // Every form of CQXSignal::Connect. A BlockingQueued connection made after the signal fired
  // returns once its slot has run.
  template <typename... Params>
  CQXSignalConnectionId Connect(Params&&... params) {
    const LateConnectScope scope(*this);
    const CQXSignalConnectionId id = CQXSignal<Args...>::Connect(std::forward<Params>(params)...);
    const CQXSignalConnectionId deferred = scope.GetDeferredConnection();
    if (deferred != 0) {
      std::apply([this, deferred](const Args&... args) { ServeBlocking(deferred, args...); }, LateArguments());
    }
    return id;
  }

 protected:
  void OnEmitted() override { MarkFired(); }

  void OnConnectionAdded(CQXSignalAbstractConnection* connection) override;

 private:
  struct LateEmission {
    CQXSignalBase* signal;
    CQXSignalConnectionId id;
    std::tuple<const Args&...> arguments;
    // The id of a copied receiver's connection repeats in the list; the first one was connected.
    mutable bool served;
  };

  // What the signal emitted: nothing, or a future made from the state's self-reference.
  std::tuple<Args...> LateArguments() const {
    return std::tuple<Args...>(static_cast<typename Args::State*>(m_owner)->MakeFuture()...);
  }

  // Walks the connections as an emission does, so the connection is found under the signal's lock
  // and the lock is let go while the connecting thread waits.
  void ServeBlocking(CQXSignalConnectionId id, const Args&... args) {
    const LateEmission late{this, id, std::tuple<const Args&...>(args...), false};
    this->EmitConnections(&DeliverLate, &late, false);
  }

  static void DeliverLate(CQXSignalAbstractConnection& connection, const CQXThread::ThreadId& emitter,
                          const void* packed) {
    const LateEmission& late = *static_cast<const LateEmission*>(packed);
    if (late.served || connection.GetId() != late.id) {
      return;
    }
    late.served = true;
    std::apply(
        [&](const Args&... args) {
          CQXSignal<Args...>::EmitInternal(connection, emitter, CQXSignalBase::BlockingQueued, late.signal, args...);
        },
        late.arguments);
  }
};

// The cancelled signal and the completed signal of a void future.
template <class Tag>
class CQXFutureSignal<Tag, void> : public CQXFutureSignalBody<Tag> {
 public:
  using CQXFutureSignalBody<Tag>::CQXFutureSignalBody;
};

// The completed signal of a future with a value: each slot gets a future whose value is available.
// A member-function slot may take the value itself instead (see the connection below).
template <typename T>
class CQXFutureSignal<CQXFutureSignal<void, void>::CompletedCopyableTypeTag, T>
    : public CQXFutureSignalBody<CQXFutureSignal<void, void>::CompletedCopyableTypeTag, CQXFuture<T>> {
 public:
  using CQXFutureSignalBody<CQXFutureSignal<void, void>::CompletedCopyableTypeTag, CQXFuture<T>>::CQXFutureSignalBody;
};

using CQXFutureCancelledSignal = CQXFutureSignal<CQXFutureSignal<void, void>::CancelledTag, void>;

// The part of a shared state that does not depend on the value type.
class CQXAbstractFutureSharedState : public std::enable_shared_from_this<CQXAbstractFutureSharedState> {
 public:
  enum Outcome : uint8_t {
    Pending = 0,
    Completed = 1,
    Cancelled = 2,
  };

  CQXAbstractFutureSharedState() : m_cancelledSignal(this) {}
  virtual ~CQXAbstractFutureSharedState() = default;
  CQXAbstractFutureSharedState(const CQXAbstractFutureSharedState&) = delete;
  CQXAbstractFutureSharedState& operator=(const CQXAbstractFutureSharedState&) = delete;

  uint8_t GetOutcome() const;
  // Makes task the one that works for this state; false when one already does or the outcome is
  // decided.
  bool ConnectTask(CQXTaskBase* task);
  // From now on the state lives at least as long as its task. Called with the state mutex held.
  void RequestKeepAlive();
  // Cancelled, unless decided; the cancelled signal is emitted with lock released meanwhile.
  bool SetCancelled(std::unique_lock<std::mutex>& lock);
  bool SetCancelled();
  // The task stops working for this state, which becomes Cancelled unless decided.
  void DetachTaskAndCancel();

  // Blocks until decided; true when Completed.
  bool Wait();
  // Waits until decided or until timeoutMs of the steady clock have passed; true when Completed.
  bool WaitFor(uint64_t timeoutMs);
  bool Cancel(bool wait);

  CQXFutureCancelledSignal& GetCancelledSignal() { return m_cancelledSignal; }
  std::mutex& GetMutex() const { return m_mutex; }

 protected:
  // Completed, with the condition broadcast; lock is held.
  void MarkCompleted() {
    m_outcome = Completed;
    m_condition.notify_all();
  }
  bool IsDecided() const { return m_outcome != Pending; }
  void WaitUntilDecided(std::unique_lock<std::mutex>& lock) {
    m_condition.wait(lock, [this] { return m_outcome != Pending; });
  }

 private:
  friend class CQXFutureSignalState;
  CQXFutureCancelledSignal m_cancelledSignal;
  mutable std::mutex m_mutex;
  std::condition_variable m_condition;
  CQXTaskBase* m_task = nullptr;
  uint8_t m_outcome = Pending;
  bool m_keepAliveRequested = false;
};

template <typename T>
class CQXFutureSharedState : public CQXAbstractFutureSharedState {
 public:
  using CompletedSignal =
      std::conditional_t<std::is_void_v<T>, CQXFutureSignal<CQXFutureSignal<void, void>::CompletedVoidTypeTag, void>,
                         CQXFutureSignal<CQXFutureSignal<void, void>::CompletedCopyableTypeTag, T>>;

  CQXFutureSharedState() : m_completedSignal(this) {}

  CompletedSignal& GetCompletedSignal() { return m_completedSignal; }

  // Completed (with the value), unless decided; then emits the completed signal.
  template <typename U = T>
    requires std::is_void_v<U>
  bool SetCompleted() {
    {
      std::lock_guard<std::mutex> lock(GetMutex());
      if (IsDecided()) {
        return false;
      }
      MarkCompleted();
    }
    m_completedSignal.Emit();
    return true;
  }

  template <typename U = T>
    requires(!std::is_void_v<U>)
  bool SetValue(U&& value) {
    {
      std::lock_guard<std::mutex> lock(GetMutex());
      if (IsDecided()) {
        return false;
      }
      m_value = std::forward<U>(value);
      MarkCompleted();
    }
    m_completedSignal.Emit(MakeFuture());
    return true;
  }

  template <typename U = T>
    requires(!std::is_void_v<U>)
  U GetValue() {
    std::unique_lock<std::mutex> lock(GetMutex());
    WaitUntilDecided(lock);
    return m_value;
  }

  template <typename U = T>
    requires(!std::is_void_v<U>)
  U TakeValue() {
    std::unique_lock<std::mutex> lock(GetMutex());
    WaitUntilDecided(lock);
    U taken = std::move(m_value);
    m_value = U();
    return taken;
  }

  CQXFuture<T> MakeFuture() {
    return CQXFuture<T>(std::static_pointer_cast<CQXFutureSharedState<T>>(shared_from_this()));
  }

 private:
  struct NoValue {};
  CompletedSignal m_completedSignal;
  std::conditional_t<std::is_void_v<T>, NoValue, T> m_value{};
};

class CQXAbstractFuture {
 public:
  explicit CQXAbstractFuture(std::shared_ptr<CQXAbstractFutureSharedState> state)
      : m_cancelledSignal(&state->GetCancelledSignal()), m_state(std::move(state)) {}
  CQXAbstractFuture(const CQXAbstractFuture&) = default;
  CQXAbstractFuture& operator=(const CQXAbstractFuture&) = default;
  virtual ~CQXAbstractFuture() = default;

  bool IsCompleted() const { return m_state->GetOutcome() == CQXAbstractFutureSharedState::Completed; }
  bool IsCancelled() const { return m_state->GetOutcome() == CQXAbstractFutureSharedState::Cancelled; }
  bool Wait() const { return m_state->Wait(); }
  bool WaitFor(uint64_t timeoutMs) const { return m_state->WaitFor(timeoutMs); }
  // True when this call cancelled the future: it was pending and its task had not started. A
  // running task is asked to stop instead (false); CancelAndWait then waits for its outcome.
  bool Cancel() { return m_state->Cancel(false); }
  bool CancelAndWait() { return m_state->Cancel(true); }

  CQXFutureCancelledSignal& GetCancelledSignal() const { return *m_cancelledSignal; }
  const std::shared_ptr<CQXAbstractFutureSharedState>& GetSharedState() const { return m_state; }

 private:
  CQXFutureCancelledSignal* m_cancelledSignal;
  std::shared_ptr<CQXAbstractFutureSharedState> m_state;
};

template <typename T>
class CQXFuture : public CQXAbstractFuture {
 public:
  using State = CQXFutureSharedState<T>;

  // A new pending state.
  CQXFuture() : CQXFuture(std::make_shared<State>()) {}
  explicit CQXFuture(std::shared_ptr<State> state)
      : CQXAbstractFuture(state), m_completedSignal(&state->GetCompletedSignal()) {}

  typename State::CompletedSignal& GetCompletedSignal() const { return *m_completedSignal; }

  // Wait until decided, then a copy of the value (the default value when cancelled).
  template <typename U = T>
    requires(!std::is_void_v<U> && std::is_copy_constructible_v<U>)
  U GetValue() const {
    return GetState().GetValue();
  }
  // Wait until decided, then the value moved out of the state, which keeps an empty one.
  template <typename U = T>
    requires(!std::is_void_v<U>)
  U TakeValue() const {
    return GetState().TakeValue();
  }

  State& GetState() const { return static_cast<State&>(*GetSharedState()); }

 private:
  typename State::CompletedSignal* m_completedSignal;
};

// A member-function slot of a completed signal that takes the copyable value itself (by value or
// by const reference): the connection reads the value as GetValue does and passes the copy.
template <class Receiver, class Return, typename Param, typename T>
  requires(std::is_same_v<Param, T> || std::is_same_v<Param, const T&>) && std::is_copy_constructible_v<T>
class CQXSignalHandlerRawConnection<Receiver, Return, QxSlotTypesContainer<Param>, CQXFuture<T>> final
    : public CQXSignalBaseConnection<CQXFuture<T>> {
 public:
  using Slot = Return (Receiver::*)(Param);

  CQXSignalHandlerRawConnection(Receiver* receiver, Slot slot, CQXSignalBase::ConnectionType type)
      : CQXSignalHandlerRawConnection(static_cast<CQXSignalHandler*>(receiver), slot, type, 0) {}

  // The receiver stays a handler pointer, as in every member-function connection.
  std::unique_ptr<CQXSignalAbstractConnection> Clone(CQXSignalHandler* receiver,
                                                     CQXSignalBase::ConnectionType type) const override {
    return std::unique_ptr<CQXSignalAbstractConnection>(
        new CQXSignalHandlerRawConnection(receiver, m_slot, type, this->GetId()));
  }

  bool IsSameSlot(const CQXSignalAbstractConnection& other) const override {
    const auto* same = dynamic_cast<const CQXSignalHandlerRawConnection*>(&other);
    return same != nullptr && other.GetReceiver() == this->GetReceiver() && same->m_slot == m_slot;
  }

  void Call(const CQXFuture<T>& future) override {
    (static_cast<Receiver*>(this->GetReceiver())->*m_slot)(future.GetValue());
  }

 private:
  CQXSignalHandlerRawConnection(CQXSignalHandler* receiver, Slot slot, CQXSignalBase::ConnectionType type,
                                CQXSignalConnectionId id)
      : CQXSignalBaseConnection<CQXFuture<T>>(receiver, CQXThread::ThreadId::Null(), id, type), m_slot(slot) {}

  Slot m_slot;
};

template <class Tag, typename... Args>
void CQXFutureSignalBody<Tag, Args...>::OnConnectionAdded(CQXSignalAbstractConnection* connection) {
  constexpr uint8_t announced = std::is_same_v<Tag, CQXFutureSignal<void, void>::CancelledTag>
                                    ? CQXAbstractFutureSharedState::Cancelled
                                    : CQXAbstractFutureSharedState::Completed;
  if (!IsAnnounced(announced) || DeferBlockingDelivery(*connection)) {
    return;
  }
  std::apply(
      [connection](const Args&... args) {
        CQXSignal<Args...>::EmitInternal(*connection, CQXThread::ThreadId(), QxLateDeliveryType(*connection), nullptr,
                                         args...);
      },
      LateArguments());
}
