#pragma once
// Queued signal deliveries: the event that carries one emission to one connection on another
// thread, and the dispatcher's built-in handler that runs it.
//
// The event holds copies of the emitted arguments and a private signal with a Direct copy of the
// connection it serves; the target thread's dispatcher runs it by emitting the private signal. A
// receiver destroyed before that removes its copy, so nothing is called for it. For a blocking
// emission the event also releases the waiting emitter: after the delivery, or when it is
// destroyed without being run (cleared, replaced, filtered away, its dispatcher destroyed).
//
// Threads: built and filled on the emitting thread, delivered and destroyed by the dispatcher
// that owns it.

#include <exception>
#include <tuple>
#include <utility>

#include "signal/QxEvent.h"
#include "signal/QxEventHandler.h"
#include "signal/QxSignal.h"

class CQXSignalBaseEmitEvent : public CQXEvent {
 public:
  CQXSignalBaseEmitEvent() : CQXEvent(SignalEmit) {}
  // Releases a waiting emitter whose delivery never ran.
  ~CQXSignalBaseEmitEvent() override;

  // Calls what the private signal still holds, then releases a waiting emitter. Once.
  virtual void Deliver() = 0;
  // The private signal, as QueueEmission fills it.
  virtual CQXSignalBase& GetPrivateSignal() = 0;

  // Makes the event release emitter's wait when it has run or is destroyed.
  void SetWaitingEmitter(CQXSignalBase& emitter, CQXSignalQueuedWait& wait) {
    m_emitter = &emitter;
    m_wait = &wait;
  }

 protected:
  void ReleaseEmitter();

 private:
  // Both set only while the emitter waits, so both are alive until released.
  CQXSignalBase* m_emitter = nullptr;
  CQXSignalQueuedWait* m_wait = nullptr;
};

template <typename... Args>
class CQXSignalEmitEvent final : public CQXSignalBaseEmitEvent {
 public:
  explicit CQXSignalEmitEvent(const Args&... args) : m_arguments(args...) {}
  // The argument copies go first, then the private signal (which forgets its receivers).
  ~CQXSignalEmitEvent() override = default;

  void Deliver() override {
    std::apply([this](const Args&... args) { m_signal.EmitPrivately(args...); }, m_arguments);
    ReleaseEmitter();
  }

  CQXSignalBase& GetPrivateSignal() override { return m_signal; }

 private:
  CQXSignal<Args...> m_signal;
  std::tuple<Args...> m_arguments;
};

// The dispatcher's handler of SignalEmit events: delivers them on the dispatcher's thread. A slot
// that throws is reported and the event counts as handled.
class CQXSignalEmitEventHandler : public CQXEventHandler {
 public:
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) override;
};
