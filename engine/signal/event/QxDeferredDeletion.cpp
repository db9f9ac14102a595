/*
 * Both ends of a deferred deletion: choosing the dispatcher that a new deletion is queued on, and
 * destroying the object when that dispatcher runs the event.
 */
#include "signal/event/QxDeferredDeletion.h"

#include "foundation/diagnostics/QxLog.h"

bool CQXDeferredDeletionEventHandler::HandleEvent(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent* event) {
  if (event == nullptr || event->GetType() != CQXEvent::DeferredDeletion) {
    return false;
  }
  auto* deletion = dynamic_cast<CQXAbstractDeferredDeletionEvent*>(event);
  if (deletion == nullptr) {
    // A clone of a deletion event holds no object.
    return false;
  }
  // Empties the event's unique_ptr, so the event's own destruction later finds nothing left to
  // delete.
  deletion->DeleteObject();
  return true;
}

std::shared_ptr<CQXEventDispatcher> QxDeferredDeletionDetail::FindDispatcher() {
  std::shared_ptr<CQXEventDispatcher> dispatcher = CQXEventDispatcher::GetDispatcherForThread(CQXThread::ThreadId());
  if (dispatcher == nullptr) {
    dispatcher = CQXEventDispatcher::GetDefaultDispatcher();
  }
  // Only logs: on null, QxDeleteLater returns and its by-value unique_ptr deletes the object on
  // the calling thread.
  if (dispatcher == nullptr) {
    QX_LOG(
        "QxDeleteLater", CQXLogSeverity::Debug,
        "No event dispatcher. QxDeleteLater called while the application is shutting down, so deleting ptr " "immediately.");
  }
  return dispatcher;
}
