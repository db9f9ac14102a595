#pragma once
// The dispatcher that serves one queued delivery, found in the dispatcher registry and held for
// the length of that delivery only.
//
// Emitters post from many threads at once, so copying the dispatcher's shared pointer and taking
// the registry's read lock for every emission would make them all write the same two counters.
// A route instead remembers the calling thread's last lookup (checked against a counter that
// every registry change moves) and marks the dispatcher as in use by this thread, which keeps a
// dispatcher the registry drops meanwhile from being destroyed until the route lets go. Nothing
// is held past the route, or past the signal lock it was used under (see LockedScope), so an
// unregistered dispatcher goes as soon as no delivery is posting to it.
//
// Threads: a route belongs to the thread that found it and must be released (or destroyed) on
// that thread, before the thread waits for anything another thread would have to do.

#include <cstdint>
#include <memory>

#include "signal/thread/QxThread.h"

class CQXEventDispatcher;

class CQXEventDeliveryRoute {
 public:
  CQXEventDeliveryRoute() = default;
  ~CQXEventDeliveryRoute() { Release(); }
  CQXEventDeliveryRoute(const CQXEventDeliveryRoute&) = delete;
  CQXEventDeliveryRoute& operator=(const CQXEventDeliveryRoute&) = delete;

  // The dispatcher registered for target's thread, else the default one; false when neither
  // exists. Releases what the route held before.
  bool Find(const CQXThread::ThreadId& target, const CQXThread::ThreadId& emitter);

  // Null when nothing was found or the route was released.
  CQXEventDispatcher* GetDispatcher() const { return m_dispatcher; }
  // Whether the emitter's own thread processes the dispatcher, where a blocking delivery could
  // never run while the emitter waits.
  bool EmitterProcessesIt() const { return m_emitterProcessesIt; }

  void Release() {
    if (m_dispatcher != nullptr) {
      ReleaseHeld();
    }
  }

  // Held by whoever may use routes under a signal's lock (an emission, a connection being made),
  // for at least as long as the lock: the last references to dispatchers that the thread lets go
  // of meanwhile go when its outermost scope ends, outside every signal lock. A dispatcher's
  // destructor deletes the objects queued for deferred deletion, and a receiver deleted so waits
  // for its slots in progress, one of which may be waiting for that lock.
  class LockedScope {
   public:
    LockedScope() { ++t_depth; }
    ~LockedScope() {
      if (--t_depth == 0 && t_keeping) {
        ReleaseKept();
      }
    }
    LockedScope(const LockedScope&) = delete;
    LockedScope& operator=(const LockedScope&) = delete;

    // Lets go of what the thread kept so far, for an emitter that has let go of its signal's lock
    // to wait for a delivery: a dispatcher destroyed then ends the wait by destroying the delivery.
    static void ReleaseKept();
    // Whether the thread is inside a scope, where dispatchers are kept instead of destroyed.
    static bool IsKeeping() { return t_depth > 0; }
    // Keeps the reference until the outermost scope ends.
    static void Keep(std::shared_ptr<CQXEventDispatcher>&& reference);

   private:
    static inline thread_local uint32_t t_depth = 0;
    static inline thread_local bool t_keeping = false;
  };

 private:
  void ReleaseHeld();

  CQXEventDispatcher* m_dispatcher = nullptr;
  // What keeps the dispatcher alive: one of the calling thread's in-use marks, or a reference when
  // the thread has none left.
  void* m_mark = nullptr;
  std::shared_ptr<CQXEventDispatcher> m_reference;
  bool m_emitterProcessesIt = false;
};
