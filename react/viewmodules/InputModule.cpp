/*
 * Passes key events from the scene manager on to JavaScript. The constructor declares the key
 * names as the supported event names, and StartObserving and StopObserving add and remove this
 * object as a global handler. HandleEvent filters what arrives and looks up the shadow view of the
 * target; OnKeyEvent then builds the payload and emits it under the key's name. HandleEvent
 * returns false on every path, so listening here does not mark a key as handled.
 */
#include "viewmodules/InputModule.h"

#include <utility>
#include <vector>

#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "foundation/diagnostics/QxLog.h"
#include "modules/core/IBridge.h"
#include "props/FollyDynamicUtilities.h"
#include "scene/manager/QxSceneManager.h"
#include "shadow/ShadowTree.h"
#include "shadow/ShadowView.h"
#include "signal/event/QxInputEvent.h"

namespace qx::react {

namespace {

constexpr const char* kInputModuleTag = "InputModule";
// Adding and removing the handler both loop over this list, so they cannot drift apart. A further
// type would also need a place in HandleEvent's range test and in OnKeyEvent's switch.
constexpr CQXEvent::Type kInputModuleKeyTypes[] = {CQXEvent::KeyDown, CQXEvent::KeyUp, CQXEvent::KeyInput};

// Looked up at each use instead of being stored; without an app it is null, and observing then
// neither starts nor stops anything.
CQXSceneManager* InputModuleSceneManager() {
  CQXApp* app = CQXAppContext::GetInstance()->GetApp();
  return app != nullptr ? app->GetSceneManager() : nullptr;
}

}  // namespace

InputModule::InputModule() {
  std::vector<std::string> names;
  names.reserve(CQXKeyEvent::KeyCodesCount);
  // The key code is the index into the name table, here and in OnKeyEvent, so an event goes out
  // under a name declared here.
  for (int code = 0; code < CQXKeyEvent::KeyCodesCount; ++code) names.emplace_back(CQXKeyEvent::kKeyCodeNames[code]);
  SetSupportedEvents(std::move(names));
}

InputModule::~InputModule() {
  // Runs whether or not observing was started. Called from a destructor, it resolves to this
  // class's version, not to an override in a derived class.
  StopObserving();
  // No JavaScript call may arrive while the module comes apart.
  DisconnectAll();
}

const std::string& InputModule::GetStaticName() {
  static const std::string NAME = "InputModule";
  return NAME;
}

void InputModule::StartObserving() {
  CQXSceneManager* manager = InputModuleSceneManager();
  if (manager == nullptr) return;
  for (const CQXEvent::Type type : kInputModuleKeyTypes) manager->AddGlobalEventHandler(type, this, false);
}

void InputModule::StopObserving() {
  CQXSceneManager* manager = InputModuleSceneManager();
  if (manager == nullptr) return;
  // Type, handler and flag repeat those given in StartObserving, so that the removal names the
  // same registration.
  for (const CQXEvent::Type type : kInputModuleKeyTypes) manager->RemoveGlobalEventHandler(type, this, false);
}

bool InputModule::HandleEvent(const std::shared_ptr<CQXEventDispatcher>& /*dispatcher*/, CQXEvent* event) {
  if (event == nullptr) return false;
  const CQXEvent::Type type = event->GetType();
  // The range test relies on KeyUp lying between KeyDown and KeyInput in the enumeration.
  if (type < CQXEvent::KeyDown || type > CQXEvent::KeyInput) return false;
  // Registered for the bubble phase, the handler would also hear keys that only pass the root.
  if (event->GetTarget() != event->GetCurrentTarget()) return false;
  const CQXKeyEvent* key = CQXKeyEvent::Cast(event);
  if (key == nullptr) return false;
  // Staying null is an ordinary outcome, for instance without a bridge; the event is still sent,
  // with tag -1.
  const ShadowView* view = nullptr;
  if (IBridge* bridge = GetBridge(); bridge != nullptr && bridge->GetShadowTree() != nullptr) {
    view = bridge->GetShadowTree()->GetShadowViewForNode(event->GetTarget());
  }
  OnKeyEvent(*key, view);
  return false;
}

void InputModule::OnKeyEvent(const CQXKeyEvent& event, const ShadowView* view) {
  const unsigned code = event.m_eKeyCode;
  // A code past the name table has no name to send; it is as unidentifiable as code 0.
  if (code == CQXKeyEvent::Unidentified || code > CQXKeyEvent::KeyCodesCount) {
    QX_LOG(kInputModuleTag, CQXLogSeverity::Warning,
           "The provided event key is unidentifiable or is a control character.");
    return;
  }
  const std::string name = CQXKeyEvent::kKeyCodeNames[code];
  qx::dyn::Value payload = KeyEventToDynamic(event);
  payload.reserve(payload.size() + 3);
  payload["keyCode"] = name;
  // Both branches are int64_t on purpose: combined with an unsigned 64-bit tag, -1 would turn into
  // 18446744073709551615.
  payload["tag"] = view != nullptr ? static_cast<int64_t>(view->GetTag()) : int64_t{-1};
  // Stays empty for a type the switch does not name; the event is sent all the same.
  const char* eventType = "";
  switch (event.GetType()) {
    case CQXEvent::KeyDown:
      eventType = "down";
      break;
    case CQXEvent::KeyUp:
      eventType = "up";
      break;
    case CQXEvent::KeyInput:
      eventType = "virtual";
      break;
    default:
      break;
  }
  payload["eventType"] = eventType;
  EmitEvent(name, std::move(payload));
}

}  // namespace qx::react
