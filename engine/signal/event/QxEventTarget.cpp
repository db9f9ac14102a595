/*
 * Keeps a target's handler entries in the order they were added and runs those matching an event's
 * type and phase. Around each handler go its own filters; one that consumes the event stops
 * propagation and ends the walk.
 */
#include "signal/event/QxEventTarget.h"

#include <algorithm>

#include "signal/event/QxEventHandler.h"

QX_RTTI_REGISTER(CQXEventTarget);

bool CQXEventTarget::AddEventHandler(CQXEvent::Type type, CQXEventHandler* handler, bool capturePhase) {
  // The phase is part of equality, so one handler may be added for both capture and bubble; at the
  // target both entries match and it runs twice.
  const Entry entry{type, capturePhase, handler};
  if (handler == nullptr || std::find(m_entries.begin(), m_entries.end(), entry) != m_entries.end()) {
    return false;
  }
  m_entries.push_back(entry);
  return true;
}

bool CQXEventTarget::RemoveEventHandler(CQXEvent::Type type, CQXEventHandler* handler, bool capturePhase) {
  const auto found = std::find(m_entries.begin(), m_entries.end(), Entry{type, capturePhase, handler});
  if (found == m_entries.end()) {
    return false;
  }
  m_entries.erase(found);
  return true;
}

bool CQXEventTarget::ProcessEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) {
  if (event == nullptr || m_entries.empty() || event->IsPropagationStopped()) {
    return false;
  }
  bool handled = false;
  // Handlers may add or remove entries while they run, so the size is read again every step.
  for (size_t index = 0; index < m_entries.size() && !event->IsPropagationStopped(); ++index) {
    // A copy, since a handler that adds an entry can make the vector reallocate and leave a
    // reference dangling.
    const Entry entry = m_entries[index];
    if (entry.handler == nullptr || !entry.handler->IsEnabled() || entry.type != event->GetType()) {
      continue;
    }
    const CQXEvent::Phase phase = event->GetPhase();
    const bool phaseMatches = phase == CQXEvent::AtTarget || (phase == CQXEvent::Capture && entry.capturePhase) ||
                              (phase == CQXEvent::Bubble && !entry.capturePhase);
    if (!phaseMatches) {
      continue;
    }
    if (entry.handler->PreFilter(dispatcher, event)) {
      // Consumed by a filter: the result is true, but the event is not marked handled here.
      event->SetPropagationStopped(true);
      return true;
    }
    if (entry.handler->HandleEvent(dispatcher, event)) {
      event->SetHandled(true);
      handled = true;
    }
    if (entry.handler->PostFilter(dispatcher, event)) {
      event->SetPropagationStopped(true);
      return true;
    }
  }
  return handled;
}
