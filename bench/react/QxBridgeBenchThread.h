#pragma once
// The bench's thread as the main thread of a bridge: an event dispatcher registered for it and made
// the default for as long as the object lives. A bench host declares it before its bridge, so that
// the bridge goes first.
//
// Threads: the bench's thread only.
#include <functional>
#include <memory>

#include "signal/event/QxEventDispatcher.h"
#include "signal/thread/QxThread.h"

class QxBridgeBenchThread {
 public:
  QxBridgeBenchThread() : m_dispatcher(std::make_shared<CQXEventDispatcher>()) {
    CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), m_dispatcher);
    CQXEventDispatcher::SetDefaultDispatcher(m_dispatcher);
  }
  ~QxBridgeBenchThread() {
    CQXEventDispatcher::SetDefaultDispatcher(nullptr);
    CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId());
  }
  QxBridgeBenchThread(const QxBridgeBenchThread&) = delete;
  QxBridgeBenchThread& operator=(const QxBridgeBenchThread&) = delete;

  // Runs the thread's events until done; false when nothing arrives for a second, so that a broken
  // path reports instead of hanging.
  bool PumpUntil(const std::function<bool()>& done) {
    while (!done()) {
      if (!m_dispatcher->ProcessEvents() && m_dispatcher->WaitForEvents(1000)) return false;
    }
    return true;
  }

 private:
  std::shared_ptr<CQXEventDispatcher> m_dispatcher;
};
