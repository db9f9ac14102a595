/*
 * Filters the engine's events down to focus changes and key releases and sends each one on as a
 * single JavaScript event. OnEngineEvent drops what cannot matter and picks a handler, the handler
 * chooses the "eventType" text, and EmitNavigationEvent adds the view's tag. The module keeps no
 * state between events.
 */
#include "viewmodules/TvNavigationEventEmitterModule.h"

#include "shadow/ShadowView.h"
#include "signal/event/QxInputEvent.h"

namespace qx::react {

namespace {

constexpr const char* kTvNavigationHardwareKeyEvent = "onHWKeyEvent";

}  // namespace

TvNavigationEventEmitterModule::TvNavigationEventEmitterModule() {
  SetSupportedEvents({"onTVNavEvent", kTvNavigationHardwareKeyEvent});
}

TvNavigationEventEmitterModule::~TvNavigationEventEmitterModule() {
  // No JavaScript call may arrive while the module comes apart.
  DisconnectAll();
}

const std::string& TvNavigationEventEmitterModule::GetStaticName() {
  static const std::string NAME = "TVNavigationEventEmitter";
  return NAME;
}

void TvNavigationEventEmitterModule::OnEngineEvent(CQXEvent* event, const ShadowView* view) {
  // This is the one null test on the path: the handlers and EmitNavigationEvent dereference event
  // and view without asking again.
  if (GetListenerCount() == 0 || event == nullptr || view == nullptr) return;
  const CQXEvent::Type type = event->GetType();
  if (type == CQXEvent::FocusIn || type == CQXEvent::FocusOut) {
    HandleFocusEvent(event, view);
  } else if (type >= CQXEvent::KeyDown && type <= CQXEvent::KeyInput) {
    // The test above is a range over the enumerators, so it depends on their order in
    // CQXEvent::Type.
    HandleKeyEvent(event, view);
  }
}

void TvNavigationEventEmitterModule::HandleFocusEvent(CQXEvent* event, const ShadowView* view) {
  EmitNavigationEvent(view, event->GetType() == CQXEvent::FocusIn ? "focus" : "blur");
}

void TvNavigationEventEmitterModule::HandleKeyEvent(CQXEvent* event, const ShadowView* view) {
  // A key held down sends nothing, however many KeyDown events it produces; one press gives one
  // event, at its release.
  if (event->GetType() != CQXEvent::KeyUp) return;
  const CQXKeyEvent* key = CQXKeyEvent::Cast(event);
  if (key == nullptr) return;
  switch (key->m_eKeyCode) {
    case CQXKeyEvent::Enter:
    case CQXKeyEvent::Select:
    case CQXKeyEvent::Gamepad0:
      EmitNavigationEvent(view, "select");
      break;
    case CQXKeyEvent::Menu:
    case CQXKeyEvent::Escape:
      EmitNavigationEvent(view, "menu");
      break;
    default:
      break;
  }
}

void TvNavigationEventEmitterModule::EmitNavigationEvent(const ShadowView* view, const std::string& eventType) {
  EmitEvent(kTvNavigationHardwareKeyEvent,
            qx::dyn::Value::makeObject({{"eventType", eventType}, {"tag", static_cast<int64_t>(view->GetTag())}}));
}

}  // namespace qx::react
