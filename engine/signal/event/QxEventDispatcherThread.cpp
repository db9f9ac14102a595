#include "signal/event/QxEventDispatcherThread.h"

namespace {

// How long the destructor lets a thread that is still entering its loop get there before it asks
// the loop to stop again.
constexpr uint32_t kStopRetryMs = 10;

}  // namespace

CQXEventDispatcherThread::CQXEventDispatcherThread(const CQXString& name, int32_t priority, size_t stackSize)
    : CQXThread(name, priority, stackSize), m_dispatcher(std::make_shared<CQXEventDispatcher>()) {
  AddListener(this);
}

CQXEventDispatcherThread::~CQXEventDispatcherThread() {
  RemoveListener(this);
  m_dispatcher->Stop(true, false);
  // A thread started a moment ago may not have entered the loop yet, and a Stop before that finds
  // nothing to stop; ask again until the thread has ended.
  if (IsRunning() && GetThreadId() != CQXThread::ThreadId()) {
    while (!Join(kStopRetryMs)) {
      m_dispatcher->Stop(true, false);
    }
  }
  Join();
  m_dispatcher.reset();
}

void CQXEventDispatcherThread::Run() {
  m_dispatcher->Start();
  CQXEventDispatcher::UnregisterDispatcher(GetThreadId());
}

void CQXEventDispatcherThread::OnThreadStarted(CQXThread* thread) {
  if (thread == this) {
    CQXEventDispatcher::RegisterDispatcher(GetThreadId(), m_dispatcher);
  }
}

void CQXEventDispatcherThread::OnThreadAborted(CQXThread* thread) {
  if (thread != nullptr) {
    CQXEventDispatcher::UnregisterDispatcher(GetThreadId());
  }
}
