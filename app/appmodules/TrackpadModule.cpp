/*
 * Forwards three trackpad event types from the scene manager to JavaScript: StartObserving
 * registers the module as a global handler, HandleEvent picks the JavaScript event by type, and
 * StopObserving undoes the registration.
 */
#include "appmodules/TrackpadModule.h"

#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/event/QxEvent.h"

namespace qx::react {

namespace {

// Registration and removal both walk this list, so they stay paired; a type added here also needs
// a case in HandleEvent and a name in the constructor.
constexpr CQXEvent::Type kTrackpadTypes[] = {CQXEvent::TrackpadDown, CQXEvent::TrackpadMove, CQXEvent::TrackpadUp};

// Looked up anew on each call; null without an application, and then callers do nothing.
CQXSceneManager* TrackpadSceneManager() {
  CQXApp* app = CQXAppContext::GetInstance()->GetApp();
  return app != nullptr ? app->GetSceneManager() : nullptr;
}

}  // namespace

TrackpadModule::TrackpadModule() { SetSupportedEvents({"TrackpadDown", "TrackpadMove", "TrackpadUp"}); }

TrackpadModule::~TrackpadModule() {
  // The scene manager was handed a bare this, so the registrations must go before the object does.
  StopObserving();
  DisconnectAll();
}

const std::string& TrackpadModule::GetStaticName() {
  static const std::string NAME = "TrackpadModule";
  return NAME;
}

void TrackpadModule::StartObserving() {
  CQXSceneManager* manager = TrackpadSceneManager();
  if (manager == nullptr) return;
  for (CQXEvent::Type type : kTrackpadTypes) manager->AddGlobalEventHandler(type, this, false);
}

void TrackpadModule::StopObserving() {
  CQXSceneManager* manager = TrackpadSceneManager();
  if (manager == nullptr) return;
  for (CQXEvent::Type type : kTrackpadTypes) manager->RemoveGlobalEventHandler(type, this, false);
}

bool TrackpadModule::HandleEvent(const std::shared_ptr<CQXEventDispatcher>& /*dispatcher*/, CQXEvent* event) {
  switch (event->GetType()) {
    case CQXEvent::TrackpadDown:
      EmitEvent("TrackpadDown", qx::dyn::Value::makeObject());
      break;
    case CQXEvent::TrackpadMove:
      EmitEvent("TrackpadMove", qx::dyn::Value::makeObject());
      break;
    case CQXEvent::TrackpadUp:
      EmitEvent("TrackpadUp", qx::dyn::Value::makeObject());
      break;
    default:
      break;
  }
  return false;
}

}  // namespace qx::react
