/*
 * Keeps one process-wide list of listeners and offers the back key to them from the newest to the
 * oldest, stopping at the first that handles it. The list holds plain pointers and owns nothing; a
 * listener takes itself off the list in its base destructor.
 */
#include "scene/manager/QxBackButtonHandler.h"

#include <algorithm>
#include <vector>

#include "foundation/diagnostics/QxLog.h"

namespace {

constexpr const char* kBackButtonHandlerTag = "CQXBackButtonHandler";

std::vector<CQXBackButtonHandler::Listener*>& Listeners() {
  static std::vector<CQXBackButtonHandler::Listener*> listeners;
  return listeners;
}

}  // namespace

CQXBackButtonHandler::Listener::~Listener() { CQXBackButtonHandler::RemoveListener(this); }

void CQXBackButtonHandler::AddListener(Listener* listener) {
  if (listener == nullptr) {
    QX_LOG(kBackButtonHandlerTag, CQXLogSeverity::Error, "No listener specified.");
    return;
  }
  std::vector<Listener*>& listeners = Listeners();
  if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end()) {
    QX_LOG(kBackButtonHandlerTag, CQXLogSeverity::Error, "Cannot add the same listener twice.");
    return;
  }
  if (!listeners.empty()) {
    QX_LOG(kBackButtonHandlerTag, CQXLogSeverity::Warning,
           "More than one listener is registered - this may not be desirable.");
  }
  listeners.push_back(listener);
}

void CQXBackButtonHandler::RemoveListener(Listener* listener) {
  if (listener == nullptr) {
    QX_LOG(kBackButtonHandlerTag, CQXLogSeverity::Error, "No listener specified.");
    return;
  }
  // A listener that is not registered is passed over silently, which the destructor relies on,
  // since it also runs for listeners never added or already removed.
  std::erase(Listeners(), listener);
}

void CQXBackButtonHandler::RemoveAllListeners() { Listeners().clear(); }

bool CQXBackButtonHandler::NotifyBackButtonPressed() {
  // A listener may leave (or add another) while it handles the key, so the walk goes over a copy
  // and skips those that have left meanwhile.
  const std::vector<Listener*> snapshot = Listeners();
  for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
    // With A, B and C registered, C may delete B while handling the key: B is skipped and A is
    // asked next. A listener added during the walk is first asked on the next key press.
    const std::vector<Listener*>& current = Listeners();
    if (std::find(current.begin(), current.end(), *it) == current.end()) {
      continue;
    }
    if ((*it)->OnBackButtonPressed()) {
      return true;
    }
  }
  return false;
}
