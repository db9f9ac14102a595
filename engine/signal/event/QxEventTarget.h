#pragma once
// Receivers of routed events: the base of every scene node.
//
// A target keeps (event type, handler, phase selector) entries and runs the matching handlers,
// with their filters, when the scene graph routes an event through it. The selector picks the
// capture phase (true) or the bubble phase (false); at the target both run.
//
// Threads: the scene's thread only; nothing is locked. Entries hold raw handler pointers: a
// handler must be removed before it is destroyed, or the target destroyed first.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/object/QxScriptable.h"
#include "signal/event/QxEvent.h"

class CQXEventDispatcher;
class CQXEventHandler;

class CQXEventTarget : public CQXScriptableRTTIObject {
  QX_RTTI_SCRIPTABLE_CLASS(CQXEventTarget, QX_RTTI_INSTANTIABLE)

 public:
  CQXEventTarget() = default;
  ~CQXEventTarget() override = default;
  CQXEventTarget(const CQXEventTarget&) = delete;
  CQXEventTarget& operator=(const CQXEventTarget&) = delete;

  // False for null or an equal entry already present.
  bool AddEventHandler(CQXEvent::Type type, CQXEventHandler* handler, bool capturePhase);
  // False when there was no equal entry; the others keep their order.
  bool RemoveEventHandler(CQXEvent::Type type, CQXEventHandler* handler, bool capturePhase);

  // The scene graph's bits (0x20: picking skips the node).
  uint8_t GetEventFlags() const { return m_eventFlags; }
  void SetEventFlags(uint8_t bits) { m_eventFlags = static_cast<uint8_t>(m_eventFlags | bits); }
  void ClearEventFlags(uint8_t bits) { m_eventFlags = static_cast<uint8_t>(m_eventFlags & ~bits); }

  // Runs the entries that match the event's type and phase; true when a handler handled it or a
  // filter consumed it (which also stops the event's propagation).
  virtual bool ProcessEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event);

 private:
  struct Entry {
    CQXEvent::Type type;
    bool capturePhase;
    CQXEventHandler* handler;
    bool operator==(const Entry&) const = default;
  };

  std::vector<Entry> m_entries;
  uint8_t m_eventFlags = 0;
};
