/*
 * Turns requests to show or hide the on-screen keyboard into JavaScript events, and passes the
 * text JavaScript sends back to the receiver being edited. This works once
 * enableCustomKeyboard(true) has put the module into the input bridge locator. Whether the module
 * is registered is asked of the locator each time, so a replacement by another bridge is noticed.
 */
#include "modules/input/CustomKeyboardHandlerModule.h"

#include "appcontext/QxInputBridgeLocator.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/string/QxString.h"
#include "props/FollyDynamicUtilities.h"

namespace qx::react {

namespace {

constexpr const char* kCustomKeyboardTag = "CustomKeyboardHandlerModule";
constexpr const char* kShowKeyboardEvent = "SHOW_CUSTOM_KEYBOARD_EVENT";
constexpr const char* kHideKeyboardEvent = "HIDE_CUSTOM_KEYBOARD_EVENT";

}  // namespace

CustomKeyboardHandlerModule::CustomKeyboardHandlerModule() {
  SetSupportedEvents({kShowKeyboardEvent, kHideKeyboardEvent});
}

CustomKeyboardHandlerModule::~CustomKeyboardHandlerModule() {
  // No JavaScript call may arrive while the module comes apart.
  DisconnectAll();
  // Takes the module out of the locator, which would otherwise keep a pointer to a destroyed
  // object. If another bridge is registered, it stays.
  enableCustomKeyboard(false);
}

const std::string& CustomKeyboardHandlerModule::GetStaticName() {
  static const std::string NAME = "CustomKeyboardHandlerModule";
  return NAME;
}

bool CustomKeyboardHandlerModule::IsRegistered() const {
  return CQXInputBridgeLocator::GetKeyboardInputBridge() == static_cast<const CQXKeyboardInputBridge*>(this);
}

void CustomKeyboardHandlerModule::setTextToCurrentReceiver(std::string text) {
  // A receiver goes away telling only the registered bridge; while the module is not that bridge,
  // the receiver it recorded may be gone.
  Receiver* receiver = GetCurrentReceiver();
  if (receiver == nullptr || !IsRegistered()) return;
  const CQXString value(text);
  // The length comes from the converted string, not from the std::string.
  receiver->UpdateText(value, static_cast<int32_t>(value.GetLength()));
}

void CustomKeyboardHandlerModule::closeCustomKeyboard() { HideKeyboard(); }

void CustomKeyboardHandlerModule::enableCustomKeyboard(bool enable) {
  const bool registered = IsRegistered();
  if (enable) {
    // Returning here also keeps the current receiver, so enabling twice does not interrupt an
    // edit.
    if (registered) {
      QX_LOG(kCustomKeyboardTag, CQXLogSeverity::Debug, "Attempt to enable custom keyboard but it's already active.");
      return;
    }
    // A receiver recorded before may have gone meanwhile unseen.
    SetCurrentReceiver(nullptr);
    CQXInputBridgeLocator::RegisterKeyboardInputBridge(this, CQXInputBridgeLocator::Ownership::KeptByOwner);
    return;
  }
  // Unregistering takes no argument, so without this check the call could remove another bridge.
  if (!registered) {
    QX_LOG(kCustomKeyboardTag, CQXLogSeverity::Debug,
           "Attempt to disable custom keyboard but it's not the active CQXKeyboardInputBridge.");
    return;
  }
  CQXInputBridgeLocator::UnregisterKeyboardInputBridge();
}

bool CustomKeyboardHandlerModule::OnShowKeyboard(Receiver* receiver) {
  // Without a receiver no event is sent, but the keyboard still counts as shown.
  if (receiver != nullptr) {
    receiver->GetEditInfo(m_request);
    qx::dyn::Value payload = qx::dyn::Value::makeObject();
    payload.insert("receiverText", m_request.text.GetStdString());
    // The cast through uint32_t keeps the number non-negative: -1 reaches JavaScript as
    // 4294967295.
    payload.insert("receiverMaxCharacterCount", static_cast<int64_t>(static_cast<uint32_t>(m_request.maximumLength)));
    payload.insert("cursorPositionInText", static_cast<int64_t>(static_cast<uint32_t>(m_request.caret)));
    payload.insert("receiverScreenRect", RectToDynamic(m_request.x, m_request.y, m_request.width, m_request.height));
    EmitEvent(kShowKeyboardEvent, payload);
  }
  m_shown = true;
  return true;
}

bool CustomKeyboardHandlerModule::OnHideKeyboard() {
  // Sent without looking at m_shown, so a hide with no show before it also reaches JavaScript.
  EmitEvent(kHideKeyboardEvent, qx::dyn::Value::makeObject());
  m_shown = false;
  return false;
}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(CustomKeyboardHandlerModule, setTextToCurrentReceiver);
QX_REACT_METHOD(CustomKeyboardHandlerModule, closeCustomKeyboard);
QX_REACT_METHOD(CustomKeyboardHandlerModule, enableCustomKeyboard);

}  // namespace qx::react
