#pragma once
// Typed connections: the call operation for one signal argument list, to a member function of a
// receiver or to a callable. Signals create them; application code never does.
//
// Threads: Call runs on the thread the emission chose, under the emitting signal's lock.

#include <cstddef>
#include <memory>
#include <tuple>
#include <utility>

#include "signal/signal/QxSignalBase.h"

// Calls the target with the emitted arguments (references and top-level const removed from the
// signal's list).
template <typename... Args>
class CQXSignalBaseConnection : public CQXSignalAbstractConnection {
 public:
  using CQXSignalAbstractConnection::CQXSignalAbstractConnection;
  virtual void Call(const Args&... args) = 0;
};

// Carries a slot's own parameter list.
template <typename... SlotParams>
struct QxSlotTypesContainer {};

template <class Receiver, class Return, class SlotTypes, typename... Args>
class CQXSignalHandlerRawConnection;

// A member function of Receiver taking the leading SlotParams of the signal's arguments, each as a
// value or a const reference. The class is final, so matching the class is matching the exact
// connection kind.
template <class Receiver, class Return, typename... SlotParams, typename... Args>
class CQXSignalHandlerRawConnection<Receiver, Return, QxSlotTypesContainer<SlotParams...>, Args...> final
    : public CQXSignalBaseConnection<Args...> {
  static_assert(sizeof...(SlotParams) <= sizeof...(Args), "the slot takes more arguments than the signal has");

 public:
  using Slot = Return (Receiver::*)(SlotParams...);

  CQXSignalHandlerRawConnection(Receiver* receiver, Slot slot, CQXSignalBase::ConnectionType type)
      : CQXSignalBaseConnection<Args...>(static_cast<CQXSignalHandler*>(receiver), CQXThread::ThreadId::Null(), 0,
                                         type),
        m_slot(slot) {}

  // The receiver stays a handler pointer: a copied receiver is cloned for while only its handler
  // part exists.
  std::unique_ptr<CQXSignalAbstractConnection> Clone(CQXSignalHandler* receiver,
                                                     CQXSignalBase::ConnectionType type) const override {
    return std::unique_ptr<CQXSignalAbstractConnection>(
        new CQXSignalHandlerRawConnection(receiver, m_slot, type, this->GetId()));
  }

  bool IsSameSlot(const CQXSignalAbstractConnection& other) const override {
    if (other.GetReceiver() != this->GetReceiver()) {
      return false;
    }
    const auto* same = dynamic_cast<const CQXSignalHandlerRawConnection*>(&other);
    return same != nullptr && same->m_slot == m_slot;
  }

  bool IsShareable() const override { return true; }

  void Call(const Args&... args) override { CallLeading(std::index_sequence_for<SlotParams...>(), args...); }

 private:
  CQXSignalHandlerRawConnection(CQXSignalHandler* receiver, Slot slot, CQXSignalBase::ConnectionType type,
                                CQXSignalConnectionId id)
      : CQXSignalBaseConnection<Args...>(receiver, CQXThread::ThreadId::Null(), id, type), m_slot(slot) {}

  template <size_t... Index>
  void CallLeading(std::index_sequence<Index...>, const Args&... args) {
    [[maybe_unused]] const std::tuple<const Args&...> arguments(args...);
    (static_cast<Receiver*>(this->GetReceiver())->*m_slot)(std::get<Index>(arguments)...);
  }

  Slot m_slot;
};

// A copy of a callable, tied to a receiver (whose thread and lifetime it follows) or to the thread
// that connected it.
template <class Callable, typename... Args>
class CQXSignalCallableConnection final : public CQXSignalBaseConnection<Args...> {
 public:
  CQXSignalCallableConnection(CQXSignalHandler* receiver, const CQXThread::ThreadId& threadId,
                              CQXSignalBase::ConnectionType type, const Callable& callable,
                              CQXSignalConnectionId id = 0)
      : CQXSignalBaseConnection<Args...>(receiver, threadId, id, type), m_callable(callable) {}
  CQXSignalCallableConnection(CQXSignalHandler* receiver, const CQXThread::ThreadId& threadId,
                              CQXSignalBase::ConnectionType type, Callable&& callable)
      : CQXSignalBaseConnection<Args...>(receiver, threadId, 0, type), m_callable(std::move(callable)) {}

  std::unique_ptr<CQXSignalAbstractConnection> Clone(CQXSignalHandler* receiver,
                                                     CQXSignalBase::ConnectionType type) const override {
    const CQXThread::ThreadId threadId =
        receiver != nullptr ? CQXThread::ThreadId::Null() : this->GetRecordedThreadId();
    return std::make_unique<CQXSignalCallableConnection>(receiver, threadId, type, m_callable, this->GetId());
  }

  void Call(const Args&... args) override { m_callable(args...); }

 private:
  Callable m_callable;
};
