#pragma once
// Futures: the caller's handle on the outcome of a task (QxTask.h).
//
// A future and the task that works for it meet in a shared state that holds the outcome (pending,
// completed with a value, or cancelled), lets threads wait for it and announces it through two
// signals. A slot connected to one of them after it fired still gets that one emission, queued to
// its receiver's thread; a slot connected before keeps the state alive until the task has decided
// the outcome, so the announcement is not lost when every future handle was dropped.
//
// Threads: every method may be called from any thread. Signals are emitted with the state's lock
// released, on the thread that decides the outcome; slots run on their receivers' threads.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "signal/QxSignal.h"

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
  void MarkFired() { m_fired.store(true, std::memory_order_release); }
  // Answers whether the outcome already is announced; otherwise keeps the state alive for the
  // new connection.
  bool IsAnnounced(uint8_t outcome) const;

  CQXAbstractFutureSharedState* m_owner;

 private:
  std::atomic<bool> m_fired{false};
};

// Now plus timeoutMs on the steady clock, saturated at the clock's end.
std::chrono::steady_clock::time_point QxSteadyDeadline(uint64_t timeoutMs);

// A late connection gets the past emission through the ordinary per-connection delivery, queued
// when it asked for the automatic type. The emitting signal is not passed: the connecting thread
// holds no emission to release while a blocking delivery waits.
inline CQXSignalBase::ConnectionType QxLateDeliveryType(const CQXSignalAbstractConnection& connection) {
  return connection.GetType() == CQXSignalBase::Auto ? CQXSignalBase::Queued : connection.GetType();
}

// The cancelled signal and the completed signal of a void future.
template <class Tag>
class CQXFutureSignal<Tag, void> : public CQXSignal<>, public CQXFutureSignalState {
 public:
  explicit CQXFutureSignal(CQXAbstractFutureSharedState* owner) : CQXFutureSignalState(owner, *this) {}

 protected:
  void OnEmitted() override { MarkFired(); }
  void OnConnectionAdded(CQXSignalAbstractConnection* connection) override;
};

// The completed signal of a future with a value: each slot gets a future whose value is available.
template <typename T>
class CQXFutureSignal<CQXFutureSignal<void, void>::CompletedCopyableTypeTag, T>
    : public CQXSignal<CQXFuture<T>>, public CQXFutureSignalState {
 public:
  explicit CQXFutureSignal(CQXAbstractFutureSharedState* owner) : CQXFutureSignalState(owner, *this) {}

 protected:
  void OnEmitted() override { MarkFired(); }
  void OnConnectionAdded(CQXSignalAbstractConnection* connection) override;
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
      m_value = std::move(value);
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

template <class Tag>
void CQXFutureSignal<Tag, void>::OnConnectionAdded(CQXSignalAbstractConnection* connection) {
  constexpr uint8_t announced = std::is_same_v<Tag, CQXFutureSignal<void, void>::CancelledTag>
                                    ? CQXAbstractFutureSharedState::Cancelled
                                    : CQXAbstractFutureSharedState::Completed;
  if (IsAnnounced(announced)) {
    CQXSignal<>::EmitInternal(*connection, CQXThread::ThreadId(), QxLateDeliveryType(*connection), nullptr);
  }
}

template <typename T>
void CQXFutureSignal<CQXFutureSignal<void, void>::CompletedCopyableTypeTag, T>::OnConnectionAdded(
    CQXSignalAbstractConnection* connection) {
  if (IsAnnounced(CQXAbstractFutureSharedState::Completed)) {
    const CQXFuture<T> future = static_cast<CQXFutureSharedState<T>*>(m_owner)->MakeFuture();
    CQXSignal<CQXFuture<T>>::EmitInternal(*connection, CQXThread::ThreadId(), QxLateDeliveryType(*connection),
                                          nullptr, future);
  }
}
