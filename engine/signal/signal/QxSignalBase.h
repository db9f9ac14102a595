#pragma once
// The untyped core of signals and their connections.
//
// A signal owns its connections and keeps them in connection order; each connection links it to
// one target: a member function of a receiver, a callable (tied to a receiver or to the thread
// that connected it) or another signal. The typed CQXSignal (QxSignal.h) adds Connect, Disconnect
// and Emit for an argument list.
//
// Threads: any thread may connect, disconnect, copy, destroy, query or emit. One lock per signal
// guards its connections and is held for a whole emission, so a slot may connect to, disconnect
// from or emit the same signal on the emitting thread. The one exception is a blocking queued
// delivery: while the emitter waits for the target thread, it lets go of the lock entirely, so
// that the target thread may destroy receivers of the signal (or emit it) before it runs the
// delivery; the emission goes on once the lock is back. Each active emission keeps its own
// cursor, so a nested or waiting emission neither repeats nor skips deliveries. A connection
// removed while its signal is emitting is deleted when the last emission ends, never under a
// running slot. A slot may destroy the signal it was called by (on the emitting thread): the
// emission then serves no further connection and ends without touching the signal. Otherwise a
// signal must outlive its emissions.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "signal/signal/QxCacheLineAllocation.h"
#include "signal/signal/QxSignalHandler.h"

// Names one connection; 0 is none. Drawn from one process-wide counter starting at 1, never reused.
using CQXSignalConnectionId = uint64_t;

class CQXEventDispatcher;
class CQXEventDeliveryRoute;
class CQXSignalAbstractConnection;
class CQXSignalBaseEmitEvent;
struct CQXSignalBaseData;
struct CQXSignalQueuedWait;

class CQXSignalBase : public CQXSignalHandler {
 public:
  enum ConnectionType : uint8_t {
    // At once when the emitting thread is the target thread, else queued.
    Auto = 0,
    // Always at once on the emitting thread.
    Direct = 1,
    // Always queued to the target thread.
    Queued = 2,
    // At once on the target thread, else queued while the emitter waits until the slot has run.
    BlockingQueued = 3,
  };

  CQXSignalBase();
  CQXSignalBase& operator=(const CQXSignalBase& other);
  ~CQXSignalBase() override;

  // Removes every connection to receiver.
  void DisconnectReceiver(CQXSignalHandler* receiver);
  // Removes the first connection with the id.
  void DisconnectConnection(CQXSignalConnectionId id);
  // Removes every connection; an emission in progress ends after its current delivery.
  void DisconnectAll();

  // True when the signal has a connection.
  bool IsConnected() const override;
  // True when other is a signal connected to this one, or a receiver of this signal.
  bool IsConnected(const CQXSignalHandler* other) const override;
  bool IsConnected(CQXSignalConnectionId id) const;

  // Appends a Direct copy of a connection of another signal (same receiver, target and id), which
  // emitting this signal then calls at once.
  void AddConnection(const CQXSignalAbstractConnection& connection);
  // Wakes the emitter of this signal that waits for wait in a blocking queued emission.
  void OnQueuedEmitDone(CQXSignalQueuedWait& wait);

 protected:
  // Copying is completed by CopyFrom in the most derived constructor.
  CQXSignalBase(const CQXSignalBase& other);
  // The copy gets the source's connections (same targets, types and ids), then receives what the
  // source receives.
  void CopyFrom(const CQXSignalBase& other);

  // Called after every emission of a signal that has connection state, under the signal's lock.
  virtual void OnEmitted() {}
  // Called with each new connection made by Connect just before it is appended.
  virtual void OnConnectionAdded(CQXSignalAbstractConnection*) {}

  // Serves one connection of an emission; arguments is the typed signal's argument pack.
  using DeliverFunction = void (*)(CQXSignalAbstractConnection& connection, const CQXThread::ThreadId& emitter,
                                   const void* arguments);

  bool HasState() const { return m_state.load(std::memory_order_acquire) != nullptr; }
  // Walks the connections in order under the signal's lock, calling deliver for each.
  void EmitConnections(DeliverFunction deliver, const void* arguments, bool notifyEmitted);

  // Appends a member-function connection unless one to the same receiver and slot exists; the id
  // of the connection that serves the slot.
  CQXSignalConnectionId AddSlotConnection(std::unique_ptr<CQXSignalAbstractConnection> connection);
  // Appends a connection (with or without receiver) and returns its new id.
  CQXSignalConnectionId AddCallableConnection(std::unique_ptr<CQXSignalAbstractConnection> connection);
  // Removes the first connection to the same receiver and slot as probe.
  void RemoveSlotConnection(const CQXSignalAbstractConnection& probe);

  static void ReportMissingEventDispatcher();
  // Gives event the connection to call (and the receiver's delivery guard) and posts it to the
  // route's dispatcher, then releases the route. For BlockingQueued it releases the route only
  // once emitting's lock (which the calling thread holds for the emission) is let go, then waits
  // until the event has run or is destroyed, and takes the lock again before returning.
  static void QueueEmission(CQXSignalBase* emitting, CQXSignalAbstractConnection& connection, ConnectionType type,
                            std::unique_ptr<CQXSignalBaseEmitEvent> event, CQXEventDeliveryRoute& route);

 private:
  friend class CQXSignalHandler;
  class ReceiverLock;
  class AllReceiversLock;

  CQXSignalBaseData& GetOrCreateState();
  static CQXSignalBaseData& StateOf(CQXSignalBase* signal) { return signal->GetOrCreateState(); }
  // The following run with the signal's lock held.
  CQXSignalConnectionId Append(CQXSignalBaseData& state, std::unique_ptr<CQXSignalAbstractConnection> connection,
                               bool notifyAdded);
  void EraseConnection(CQXSignalBaseData& state, size_t index);
  void RemoveConnectionsTo(CQXSignalHandler* receiver, bool alsoTellReceiver);
  void RemoveAllConnections(CQXSignalBaseData& state);
  bool IsConnectedTo(const CQXSignalHandler* receiver) const;
  void CopyConnectionsForReceiver(const CQXSignalHandler* from, CQXSignalHandler* to);
  void CopyConnectionsFrom(const CQXSignalBase& other, bool thisIsShared);

  mutable std::atomic<CQXSignalBaseData*> m_state{nullptr};
};

// One connection of a signal: the receiver (null for a callable without one), the thread recorded
// when a callable without receiver was connected, the id and the delivery type. None of them
// changes after the connection is appended.
class CQXSignalAbstractConnection : public CQXCacheLineAllocation {
 public:
  CQXSignalAbstractConnection(CQXSignalHandler* receiver, const CQXThread::ThreadId& threadId, CQXSignalConnectionId id,
                              CQXSignalBase::ConnectionType type)
      : m_receiver(receiver), m_threadId(threadId), m_id(id), m_type(type) {}
  // Through Release once a signal or a delivery owns it.
  virtual ~CQXSignalAbstractConnection();
  CQXSignalAbstractConnection(const CQXSignalAbstractConnection&) = delete;
  CQXSignalAbstractConnection& operator=(const CQXSignalAbstractConnection&) = delete;

  // A new connection with the same target and id for receiver and type; a clone without receiver
  // keeps this connection's thread.
  virtual std::unique_ptr<CQXSignalAbstractConnection> Clone(CQXSignalHandler* receiver,
                                                             CQXSignalBase::ConnectionType type) const = 0;
  // True when other is a member-function connection of the same class, receiver and slot.
  virtual bool IsSameSlot(const CQXSignalAbstractConnection&) const { return false; }
  // True when pending queued deliveries may call this very connection instead of a copy: calling
  // it on two threads at once must be harmless, which a member function's is and a callable's
  // (which may keep state) is not.
  virtual bool IsShareable() const { return false; }

  // A connection is owned by its signal and by the pending deliveries that share it; the last to
  // let go deletes it. A fresh connection has one owner. Release gives back count references.
  void Retain(uint32_t count = 1) { m_references.count.fetch_add(count, std::memory_order_relaxed); }
  void Release(uint32_t count = 1) {
    if (m_references.count.fetch_sub(count, std::memory_order_acq_rel) == count) {
      delete this;
    }
  }
  // A reference for a queued delivery, by an emitter that holds the lock of the signal owning the
  // connection. Taken from references the signal counts ahead in batches, so that emitting does
  // not write the count (which the delivering thread gives back to) every time.
  void RetainForDelivery() {
    if (m_stock.count == 0) {
      Retain(kStockedReferences);
      m_stock.count = kStockedReferences;
    }
    --m_stock.count;
  }
  // Gives back the owning signal's reference and those it still has in stock; under its lock, or
  // as it goes.
  void ReleaseFromSignal() { Release(1 + std::exchange(m_stock.count, 0)); }
  // The delivery guard of the receiver, taken on the first queued delivery (by an emitter holding
  // the signal's lock, under which the receiver cannot cut its connections); null without
  // receiver.
  CQXSignalDeliveryGuard* GetDeliveryGuard();

  CQXSignalHandler* GetReceiver() const { return m_receiver; }
  CQXSignalConnectionId GetId() const { return m_id; }
  CQXSignalBase::ConnectionType GetType() const { return m_type; }
  // The receiver's thread, or the thread recorded at connect time when there is no receiver.
  CQXThread::ThreadId GetTargetThreadId() const;

 protected:
  const CQXThread::ThreadId& GetRecordedThreadId() const { return m_threadId; }

 private:
  friend class CQXSignalBase;

  CQXSignalHandler* m_receiver;
  CQXThread::ThreadId m_threadId;
  CQXSignalConnectionId m_id;
  CQXSignalBase::ConnectionType m_type;
  std::atomic<CQXSignalDeliveryGuard*> m_deliveryGuard{nullptr};
  // On a cache line of its own, which the delivering thread writes when it gives references
  // back, while it reads the rest of the connection (and a derived class's target) to call it.
  struct alignas(64) References {
    std::atomic<uint32_t> count{1};
  };
  References m_references;
  // References counted ahead for queued deliveries, taken one per emission; guarded by the owning
  // signal's lock. On a line of its own too: only emitting threads touch it.
  struct alignas(64) ReferenceStock {
    uint32_t count = 0;
  };
  ReferenceStock m_stock;
  static constexpr uint32_t kStockedReferences = 64;
};
