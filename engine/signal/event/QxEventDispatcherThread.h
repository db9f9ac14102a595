#pragma once
// A thread whose body is the loop of its own event dispatcher: the engine's way to give a worker
// thread an event loop. While the thread runs, its dispatcher is registered as the dispatcher of
// the thread, so queued signal deliveries and deferred deletions addressed to objects of that
// thread run there.
//
// Threads: construct, start and destroy on an owning thread, never on the dispatcher thread
// itself (the destructor joins it). Registration and its removal happen on the dispatcher thread.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "signal/event/QxEventDispatcher.h"
#include "signal/thread/QxThread.h"

class CQXEventDispatcherThread : public CQXThread, public CQXThread::Listener {
 public:
  explicit CQXEventDispatcherThread(const CQXString& name, int32_t priority = Inherit, size_t stackSize = 0);
  // Stops the loop without running what is still queued, joins the thread and lets the dispatcher
  // go (queued events are destroyed with it once nobody else holds it).
  ~CQXEventDispatcherThread() override;

  const std::shared_ptr<CQXEventDispatcher>& GetDispatcher() const { return m_dispatcher; }

  void OnThreadStarted(CQXThread* thread) override;
  void OnThreadAborted(CQXThread* thread) override;
  void OnThreadDestroyed(CQXThread*) override {}

 protected:
  void Run() override;

 private:
  std::shared_ptr<CQXEventDispatcher> m_dispatcher;
};
