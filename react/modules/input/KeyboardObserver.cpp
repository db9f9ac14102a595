/*
 * Turns the shown and hidden signals of the registered keyboard input bridge into JavaScript
 * events. Observation begins in OnBridgeAvailable rather than in the constructor: it connects to
 * the locator's change signal first and then to the keyboard bridge registered at that moment. A
 * later change signal runs the same connecting step for the new bridge. No bridge pointer is
 * stored; the locator is asked afresh each time.
 */
#include "modules/input/KeyboardObserver.h"

#include "appcontext/QxInputBridgeLocator.h"
#include "appcontext/QxKeyboardInputBridge.h"

namespace qx::react {

KeyboardObserver::KeyboardObserver() {
  SetSupportedEvents({"keyboardWillShow", "keyboardDidShow", "keyboardWillHide", "keyboardDidHide",
                      "keyboardWillChangeFrame", "keyboardDidChangeFrame"});
}

KeyboardObserver::~KeyboardObserver() {
  DisconnectFromKeyboardInputBridge();
  CQXInputBridgeLocator::KeyboardInputBridgeChanged.Disconnect(*this, &KeyboardObserver::OnKeyboardInputBridgeChanged);
  // Also the connections to bridges registered before the current one, and JavaScript's calls.
  DisconnectAll();
}

const std::string& KeyboardObserver::GetStaticName() {
  static const std::string NAME = "KeyboardObserver";
  return NAME;
}

void KeyboardObserver::OnBridgeAvailable() {
  CQXInputBridgeLocator::KeyboardInputBridgeChanged.Connect(*this, &KeyboardObserver::OnKeyboardInputBridgeChanged);
  ConnectToKeyboardInputBridge();
}

void KeyboardObserver::ConnectToKeyboardInputBridge() {
  CQXKeyboardInputBridge* bridge = CQXInputBridgeLocator::GetKeyboardInputBridge();
  // With no keyboard bridge registered there is nothing to connect to yet; the locator's change
  // signal leads back here once there is one.
  if (bridge == nullptr) return;
  bridge->KeyboardShown.Connect(*this, &KeyboardObserver::OnKeyboardShown);
  bridge->KeyboardHidden.Connect(*this, &KeyboardObserver::OnKeyboardHidden);
}

void KeyboardObserver::DisconnectFromKeyboardInputBridge() {
  CQXKeyboardInputBridge* bridge = CQXInputBridgeLocator::GetKeyboardInputBridge();
  if (bridge == nullptr) return;
  bridge->KeyboardShown.Disconnect(*this, &KeyboardObserver::OnKeyboardShown);
  bridge->KeyboardHidden.Disconnect(*this, &KeyboardObserver::OnKeyboardHidden);
}

// The replaced bridge is not disconnected here, because the locator no longer names it by now.
void KeyboardObserver::OnKeyboardInputBridgeChanged() { ConnectToKeyboardInputBridge(); }

void KeyboardObserver::OnKeyboardShown() { EmitEvent("keyboardDidShow", qx::dyn::Value::makeObject()); }

void KeyboardObserver::OnKeyboardHidden() { EmitEvent("keyboardDidHide", qx::dyn::Value::makeObject()); }

}  // namespace qx::react
