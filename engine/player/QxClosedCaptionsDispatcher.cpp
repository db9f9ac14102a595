/*
 * Fans each captions call out to a list of renderer pointers, so the caller talks to one object
 * however many renderers listen. With an empty list a call does nothing. Captions are not stored
 * or replayed here: a renderer that registers late receives just the calls made after it joined.
 */
#include "player/QxClosedCaptionsDispatcher.h"

#include <algorithm>

#include "foundation/diagnostics/QxLog.h"

void CQXClosedCaptionsDispatcher::RegisterRenderer(IQXClosedCaptionsRenderer* renderer) {
  // A dispatcher is itself a renderer, so holding itself would make each forwarded call recurse
  // without end.
  if (renderer == this) {
    QxLog("", "", 0, "CQXClosedCaptionsDispatcher", CQXLogSeverity::Warning, "Cannot register dispatcher with itself.");
    return;
  }
  if (std::find(m_renderers.begin(), m_renderers.end(), renderer) != m_renderers.end()) return;
  m_renderers.push_back(renderer);
}

void CQXClosedCaptionsDispatcher::UnregisterRenderer(IQXClosedCaptionsRenderer* renderer) {
  const auto found = std::find(m_renderers.begin(), m_renderers.end(), renderer);
  if (found != m_renderers.end()) m_renderers.erase(found);
}

void CQXClosedCaptionsDispatcher::ClearCaptions() {
  // This walks the live list, as the other forwarding loops do, so a renderer must not register or
  // unregister from inside a call.
  for (IQXClosedCaptionsRenderer* renderer : m_renderers) renderer->ClearCaptions();
}

void CQXClosedCaptionsDispatcher::RemoveUnretainedCaptions() {
  for (IQXClosedCaptionsRenderer* renderer : m_renderers) renderer->RemoveUnretainedCaptions();
}

void CQXClosedCaptionsDispatcher::ReservedRendererOperation() {
  for (IQXClosedCaptionsRenderer* renderer : m_renderers) renderer->ReservedRendererOperation();
}

void CQXClosedCaptionsDispatcher::AddCaption(const ClosedCaption& caption) {
  for (IQXClosedCaptionsRenderer* renderer : m_renderers) renderer->AddCaption(caption);
}

void CQXClosedCaptionsDispatcher::RemoveCaption(const CQXString& text) {
  for (IQXClosedCaptionsRenderer* renderer : m_renderers) renderer->RemoveCaption(text);
}

void CQXClosedCaptionsDispatcher::UpdateTime(uint64_t timeMs) {
  for (IQXClosedCaptionsRenderer* renderer : m_renderers) renderer->UpdateTime(timeMs);
}
