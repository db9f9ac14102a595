#pragma once
// Queued signal deliveries: the event that carries one emission to one connection on another
// thread, and the dispatcher's built-in handler that runs it.
//
// The event holds copies of the emitted arguments and the connection it serves (shared with its
// signal, or a copy for a callable); the target thread's dispatcher runs it by calling that. A
// receiver destroyed (or dropping every connection) before that retires the record its pending
// deliveries share, so nothing is called for it, whatever the number of pending deliveries.
// Disconnecting the connection itself does not cancel a pending delivery. For a blocking emission the event
// also releases the waiting emitter: after the delivery, or when it is destroyed without being
// run (cleared, replaced, filtered away, its dispatcher destroyed).
//
// Threads: built and filled on the emitting thread, delivered and destroyed by the dispatcher
// that owns it. Events are carved from slabs of the emitting thread (see operator new), since the
// allocator would otherwise hand every block across threads.

#include <cstddef>
#include <exception>
#include <memory>
#include <tuple>
#include <utility>

#include "signal/event/QxEvent.h"
#include "signal/event/QxEventHandler.h"
#include "signal/event/QxEventQueueEntry.h"
#include "signal/signal/QxSignal.h"

class CQXSignalBaseEmitEvent : public CQXEvent {
 public:
  CQXSignalBaseEmitEvent() : CQXEvent(SignalEmit) {}
  // Releases a waiting emitter whose delivery never ran.
  ~CQXSignalBaseEmitEvent() override;
  CQXSignalBaseEmitEvent(const CQXSignalBaseEmitEvent&) = delete;
  CQXSignalBaseEmitEvent& operator=(const CQXSignalBaseEmitEvent&) = delete;

  // Carved from the calling thread's current slab; a slab goes back once its thread has moved on
  // and its last event is gone, whichever thread frees it.
  static void* operator new(size_t size);
  static void operator delete(void* block, size_t size);

  // Calls the connection unless its receiver has cut it off since, then releases a waiting
  // emitter. Once.
  virtual void Deliver() = 0;

  // The connection the event calls, whatever its type, with one reference that the event takes
  // over: the served connection itself when it may be shared, else a copy; and its receiver's
  // delivery guard (null without receiver), which the connection keeps alive.
  void SetDelivery(CQXSignalAbstractConnection* connection, CQXSignalDeliveryGuard* guard);
  // Hands the event's connection reference to the caller, once the event has been delivered.
  CQXSignalAbstractConnection* TakeConnection() { return std::exchange(m_connection, nullptr); }
  // Makes the event release the emitter's wait (on the signal it names) when it has run or is
  // destroyed.
  void SetWaitingEmitter(CQXSignalQueuedWait& wait) { m_wait = &wait; }

 protected:
  using CallFunction = void (*)(CQXSignalAbstractConnection& connection, CQXSignalBaseEmitEvent& event);
  // Deliver's body: call with the connection copy while the receiver is live, then the emitter.
  void RunDelivery(CallFunction call);

 private:
  friend class CQXEventDispatcher;

  void ReleaseEmitter();

  // Where the event waits in its dispatcher's queue: one allocation for the delivery, and the
  // consumer reads the link and the event from the same lines.
  CQXEventQueueEntry m_queueEntry;
  CQXSignalAbstractConnection* m_connection = nullptr;
  // Carried here, so that delivering reads nothing of the connection but what the call needs
  // (the emitting thread keeps a line of it busy with its reference counts).
  CQXSignalDeliveryGuard* m_guard = nullptr;
  // Set only while the emitter waits, so alive (with its signal) until released.
  CQXSignalQueuedWait* m_wait = nullptr;
};

template <typename... Args>
class CQXSignalEmitEvent final : public CQXSignalBaseEmitEvent {
 public:
  explicit CQXSignalEmitEvent(const Args&... args) : m_arguments(args...) {}

  void Deliver() override {
    RunDelivery([](CQXSignalAbstractConnection& connection, CQXSignalBaseEmitEvent& event) {
      std::apply([&connection](
                     const Args&... args) { static_cast<CQXSignalBaseConnection<Args...>&>(connection).Call(args...); },
                 static_cast<CQXSignalEmitEvent&>(event).m_arguments);
    });
  }

 private:
  std::tuple<Args...> m_arguments;
};

// The dispatcher's handler of SignalEmit events: delivers them on the dispatcher's thread. A slot
// that throws is reported and the event counts as handled.
//
// While a dispatcher processes a run of items (a batch) on a thread, the deliveries on that thread
// keep their connection references, and the events freed their slab counts, and give them back in
// one go when the batch ends, so that the emitting threads do not contend with the delivering
// thread on every count. Batches belong to the calling thread and may nest.
class CQXSignalEmitEventHandler : public CQXEventHandler {
 public:
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) override;
  // HandleEvent for an event known to be a delivery (its dispatcher queued it as one).
  bool HandleEmitEvent(CQXSignalBaseEmitEvent& event);

  static void OpenBatch();
  static void CloseBatch();
};
