#pragma once
// Receivers of signals.
//
// CQXSignalHandler is the base of every object whose member functions can be connected to
// signals. It lists the signals that have at least one connection to it, so that its destructor
// removes those connections, and it knows the thread its slots belong to: the thread that
// constructed it, an id set with SetThreadId, or the thread object it is bound to while that
// thread runs.
//
// Threads: any thread may connect, disconnect, copy, query or destroy. An operation started from a
// handler blocks only on the handler's own lock and merely tries the signals' locks, backing off
// when that fails, so no lock order between signals and handlers is needed. A slot may run on an
// emitting thread at any time, so a derived receiver used from several threads calls DisconnectAll
// at the top of its destructor, before its own members go, and a copyable one takes the source's
// connections in its copy constructor's body (CQXSignalHandler::operator=), once it is complete.

#include <atomic>

#include "signal/thread/QxThread.h"

class CQXSignalAbstractConnection;
class CQXSignalBase;
class CQXSignalDeliveryGuard;
struct CQXSignalHandlerData;

class CQXSignalHandler : public CQXThread::Listener {
 public:
  CQXSignalHandler();
  // The copy receives every emission the source receives, through connections of the same type
  // and id; the thread binding is not copied.
  CQXSignalHandler(const CQXSignalHandler& other);
  // Drops this handler's connections and duplicates the source's; the thread stays.
  CQXSignalHandler& operator=(const CQXSignalHandler& other);
  ~CQXSignalHandler() override;

  // The thread the handler's slots belong to: the bound thread's while it is starting or running,
  // else the stored id.
  CQXThread::ThreadId GetThreadId() const;
  // Binds the handler to a thread object (null unbinds). The thread hears of the binding through a
  // listener record the handler owns, never through the handler itself, so the handler may be
  // destroyed on any thread while the bound thread ends or goes.
  void SetThread(CQXThread* thread);
  // Drops any binding and stores the id.
  void SetThreadId(const CQXThread::ThreadId& threadId);

  // True when some signal is connected to this handler.
  virtual bool IsConnected() const;
  // True when other is a signal connected to this handler.
  virtual bool IsConnected(const CQXSignalHandler* other) const;

  // Removes every connection from signal to this handler.
  void DisconnectFromSignal(CQXSignalBase* signal);
  // Removes every connection from every signal to this handler.
  void DisconnectAll();

  void OnThreadDestroyed(CQXThread* thread) override;

 protected:
  // A handler of threadId's thread without connections: a copied signal takes over the source's
  // inputs only once it is complete, since an emission may reach it from then on.
  explicit CQXSignalHandler(const CQXThread::ThreadId& threadId);

 private:
  friend class CQXSignalBase;
  friend class CQXSignalAbstractConnection;

  CQXSignalHandlerData* GetDataLazily() const;
  // The record shared by pending queued deliveries to this handler, with a reference for the
  // caller; by an emitter holding the lock of a signal connected to the handler.
  CQXSignalDeliveryGuard* AcquireDeliveryGuard();
  // Cuts off pending deliveries: the retired guard, to pass to FinishRetiring once every lock is
  // released. Under the handler's and all its signals' locks.
  static CQXSignalDeliveryGuard* RetireDeliveryGuard(CQXSignalHandlerData& data);
  static void FinishRetiring(CQXSignalDeliveryGuard* guard);
  // Cuts every connection into this handler; the caller holds all its signals' locks.
  void RemoveFromAllSignals(CQXSignalHandlerData& data);
  // The following run with the handler's lock held.
  void AddSignal(CQXSignalBase* signal);
  void RemoveSignal(CQXSignalBase* signal, bool alsoRemoveConnections);
  bool IsConnectedToSignal(const CQXSignalBase* signal) const;
  void DuplicateConnectionsOf(const CQXSignalHandler& source, bool thisIsShared);

  mutable std::atomic<CQXSignalHandlerData*> m_data{nullptr};
  std::atomic<pthread_t> m_threadHandle;
};
