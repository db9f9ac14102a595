#pragma once
// Deferred deletion: QxDeleteLater hands an object that may still be in use further up the call
// stack to the current thread's dispatcher, which deletes it at its next processing, ahead of the
// other queued work (priority 2).
//
// The object is owned by the queued event from then on: it is deleted when the dispatcher runs
// the event, or with the event when it is removed unrun (cleared, filtered away, its handler's
// events removed, the dispatcher destroyed). A scene node leaves its parent at once.
//
// Threads: QxDeleteLater may be called on any thread; the deletion runs on the calling thread's
// dispatcher, or on the default dispatcher's thread for a thread without one, or at once when
// there is neither (the application has shut its dispatchers down).

#include <memory>
#include <utility>

#include "signal/event/QxEvent.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/event/QxEventHandler.h"

class CQXAbstractDeferredDeletionEvent : public CQXEvent {
 public:
  CQXAbstractDeferredDeletionEvent() : CQXEvent(DeferredDeletion) {}
  // Deletes the held object now.
  virtual void DeleteObject() = 0;
};

template <class T, class = void>
class CQXDeferredDeletionEvent final : public CQXAbstractDeferredDeletionEvent {
 public:
  explicit CQXDeferredDeletionEvent(std::unique_ptr<T>&& object) : m_object(std::move(object)) {}
  void DeleteObject() override { m_object.reset(); }
  T* GetObject() const { return m_object.get(); }

 private:
  std::unique_ptr<T> m_object;
};

// The dispatcher's handler of DeferredDeletion events.
class CQXDeferredDeletionEventHandler : public CQXEventHandler {
 public:
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) override;
};

namespace QxDeferredDeletionDetail {
// The calling thread's dispatcher, else the default one; null (after the DEBUG line) when there is
// neither.
std::shared_ptr<CQXEventDispatcher> FindDispatcher();
}  // namespace QxDeferredDeletionDetail

template <class T>
void QxDeleteLater(std::unique_ptr<T> object) {
  if (object == nullptr) {
    return;
  }
  // A node in a tree is owned by its parent as well: it leaves the tree now, and the parent's
  // ownership is dropped, also when it is deleted at once below.
  if constexpr (requires(T& node) { node.GetParent()->RemoveChild(&node).release(); }) {
    if (object->GetParent() != nullptr) {
      [[maybe_unused]] auto* detached = object->GetParent()->RemoveChild(object.get()).release();
    }
  }
  std::shared_ptr<CQXEventDispatcher> dispatcher = QxDeferredDeletionDetail::FindDispatcher();
  if (dispatcher == nullptr) {
    return;
  }
  std::unique_ptr<CQXEvent> event = std::make_unique<CQXDeferredDeletionEvent<T>>(std::move(object));
  dispatcher->PostEvent(event, dispatcher->GetDeferredDeletionEventHandler(),
                        CQXEventDispatcher::kDeferredDeletionPriority, false);
}
