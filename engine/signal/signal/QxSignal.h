#pragma once
// The typed signal.
//
//   CQXSignal<CQXString, int> changed;
//   changed.Connect(view, &CQXView::OnChanged);          // member function, Auto
//   changed.Connect([](const CQXString&, int) { ... });  // callable on the connecting thread
//   changed.Emit(CQXString("a"), 1);
//
// A slot may take fewer parameters than the signal passes (the leading ones), each as a value or a
// const reference. Emit serves every connection in connection order: at once on the emitting
// thread, or through the target thread's event loop (see CQXSignalBase::ConnectionType).
//
// Threads: as CQXSignalBase. A slot that throws leaves the signal unlocked and usable; the
// exception reaches the emitter (for a queued delivery, the dispatcher, which reports it).

#include <tuple>
#include <type_traits>
#include <utility>

#include "signal/event/QxEventDeliveryRoute.h"
#include "signal/signal/QxSignalConnection.h"

template <typename... Args>
class CQXSignalEmitEvent;

template <typename... Args>
class CQXSignal : public CQXSignalBase {
 public:
  using Connection = CQXSignalBaseConnection<std::remove_cvref_t<Args>...>;

  CQXSignal() = default;
  // The copy is complete before other signals can emit into it.
  CQXSignal(const CQXSignal& other) : CQXSignalBase(other) { CopyFrom(other); }
  CQXSignal& operator=(const CQXSignal& other) = default;
  // Signals that emit into this one are cut off before any part of it goes.
  ~CQXSignal() override { CQXSignalHandler::DisconnectAll(); }

  // Connects a member function of receiver (of its class or a base); connecting the same one again
  // returns the first connection's id and keeps its type.
  template <class Object, class Receiver, class Return, typename... SlotParams>
    requires std::is_base_of_v<Receiver, Object> && std::is_base_of_v<CQXSignalHandler, Receiver>
  CQXSignalConnectionId Connect(Object& receiver, Return (Receiver::*slot)(SlotParams...), ConnectionType type = Auto) {
    using SlotConnection = CQXSignalHandlerRawConnection<Receiver, Return, QxSlotTypesContainer<SlotParams...>,
                                                         std::remove_cvref_t<Args>...>;
    return AddSlotConnection(std::make_unique<SlotConnection>(static_cast<Receiver*>(&receiver), slot, type));
  }

  // Connects a callable that lives and runs as a slot of receiver.
  template <class Callable>
    requires std::is_invocable_v<std::decay_t<Callable>&, const std::remove_cvref_t<Args>&...>
  CQXSignalConnectionId Connect(CQXSignalHandler& receiver, Callable&& callable, ConnectionType type = Auto) {
    return AddCallableConnection(std::make_unique<CallableConnection<Callable>>(
        &receiver, CQXThread::ThreadId::Null(), type, std::forward<Callable>(callable)));
  }

  // Connects a callable without receiver, served on threadId's thread until it is disconnected by
  // id or the signal goes.
  template <class Callable>
    requires std::is_invocable_v<std::decay_t<Callable>&, const std::remove_cvref_t<Args>&...>
  CQXSignalConnectionId Connect(Callable&& callable, const CQXThread::ThreadId& threadId = CQXThread::ThreadId()) {
    return AddCallableConnection(
        std::make_unique<CallableConnection<Callable>>(nullptr, threadId, Auto, std::forward<Callable>(callable)));
  }

  // Forwards every emission to another signal (with the leading arguments it declares).
  template <typename... OtherArgs>
  CQXSignalConnectionId Connect(CQXSignal<OtherArgs...>& other, ConnectionType type = Auto) {
    return Connect(other, &CQXSignal<OtherArgs...>::Emit, type);
  }

  template <class Object, class Receiver, class Return, typename... SlotParams>
    requires std::is_base_of_v<Receiver, Object> && std::is_base_of_v<CQXSignalHandler, Receiver>
  void Disconnect(Object& receiver, Return (Receiver::*slot)(SlotParams...)) {
    using SlotConnection = CQXSignalHandlerRawConnection<Receiver, Return, QxSlotTypesContainer<SlotParams...>,
                                                         std::remove_cvref_t<Args>...>;
    RemoveSlotConnection(SlotConnection(static_cast<Receiver*>(&receiver), slot, Auto));
  }

  void Emit(const std::remove_cvref_t<Args>&... args) {
    if (!HasState()) {
      return;
    }
    const Emission emission{this, Arguments(args...)};
    EmitConnections(&DeliverPacked, &emission, true);
  }

  // Serves one connection of an emission of emitting (whose lock the emitter holds): at once, or
  // as an event posted to the target thread's dispatcher. A blocking delivery that the emitter's
  // own thread would have to run is called at once instead.
  static void EmitInternal(CQXSignalAbstractConnection& connection, const CQXThread::ThreadId& emitter,
                           ConnectionType type, CQXSignalBase* emitting, const std::remove_cvref_t<Args>&... args) {
    if (type != Direct) {
      const CQXThread::ThreadId target = connection.GetTargetThreadId();
      if (type == Queued || target != emitter) {
        CQXEventDeliveryRoute route;
        if (!route.Find(target, emitter)) {
          ReportMissingEventDispatcher();
          return;
        }
        if (type != BlockingQueued || !route.EmitterProcessesIt()) {
          QueueEmission(emitting, connection, type,
                        std::make_unique<CQXSignalEmitEvent<std::remove_cvref_t<Args>...>>(args...), route);
          return;
        }
      }
    }
    static_cast<Connection&>(connection).Call(args...);
  }

 private:
  using Arguments = std::tuple<const std::remove_cvref_t<Args>&...>;
  struct Emission {
    CQXSignalBase* signal;
    Arguments arguments;
  };

  template <class Callable>
  using CallableConnection = CQXSignalCallableConnection<std::decay_t<Callable>, std::remove_cvref_t<Args>...>;

  static void DeliverPacked(CQXSignalAbstractConnection& connection, const CQXThread::ThreadId& emitter,
                            const void* packed) {
    const Emission& emission = *static_cast<const Emission*>(packed);
    std::apply(
        [&](const auto&... args) { EmitInternal(connection, emitter, connection.GetType(), emission.signal, args...); },
        emission.arguments);
  }
};

#include "signal/signal/QxSignalEmitEvent.h"
