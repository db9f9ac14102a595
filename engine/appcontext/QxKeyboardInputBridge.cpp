/*
 * Routes calls between a text field and the platform's keyboard, with m_currentReceiver recording
 * whose editing the bridge serves. A field's calls end in the protected On... operations; the
 * platform's reports come back through OnKeyboardShown and OnKeyboardHidden. A receiver's own
 * methods store no bridge pointer but ask the locator each time, so they reach whichever bridge is
 * registered at that moment.
 */
#include "appcontext/QxKeyboardInputBridge.h"

#include "appcontext/QxInputBridgeLocator.h"

// ---- Receiver ----

CQXKeyboardInputBridge::Receiver::~Receiver() {
  CQXKeyboardInputBridge* bridge = CQXInputBridgeLocator::GetKeyboardInputBridge();
  if (bridge == nullptr) return;
  bridge->OnAccessoryRecordRemoved(m_accessoryRecord);
  // The bridge would otherwise keep calling a receiver that is gone.
  if (bridge->m_currentReceiver == this) bridge->m_currentReceiver = nullptr;
}

bool CQXKeyboardInputBridge::Receiver::SetAccessoryRecord(const AccessoryRecord& record) {
  CQXKeyboardInputBridge* bridge = CQXInputBridgeLocator::GetKeyboardInputBridge();
  if (bridge == nullptr || !bridge->AcceptAccessoryRecord(record)) return false;
  // A caller may pass back the reference it got from GetAccessoryRecord; copying that onto itself
  // is skipped, yet the bridge is still told.
  if (&record != &m_accessoryRecord) m_accessoryRecord = record;
  bridge->OnAccessoryRecordSet(m_accessoryRecord);
  return true;
}

bool CQXKeyboardInputBridge::Receiver::SetAccessoryImage(const CQXUrl& url) {
  CQXKeyboardInputBridge* bridge = CQXInputBridgeLocator::GetKeyboardInputBridge();
  if (bridge == nullptr || !bridge->AcceptAccessoryImage(url)) return false;
  if (&url != &m_accessoryImage) m_accessoryImage = url;
  bridge->OnAccessoryImageSet(m_accessoryImage);
  return true;
}

// ---- Bridge ----

bool CQXKeyboardInputBridge::ShowKeyboard(Receiver* receiver) {
  m_currentReceiver = receiver;
  return OnShowKeyboard(receiver);
}

bool CQXKeyboardInputBridge::HideKeyboard() { return OnHideKeyboard(); }

void CQXKeyboardInputBridge::OnKeyboardShown() { KeyboardShown.Emit(); }

void CQXKeyboardInputBridge::OnKeyboardHidden() {
  KeyboardHidden.Emit();
  // Read after the signal, so a listener that changes the current receiver also decides whose
  // editing ends here.
  Receiver* receiver = m_currentReceiver;
  if (receiver == nullptr) return;
  m_currentReceiver = nullptr;
  receiver->FinishEditing();
}

void CQXKeyboardInputBridge::SetCurrentReceiver(Receiver* receiver) {
  m_currentReceiver = receiver;
  OnReceiverChanged(receiver);
}

void CQXKeyboardInputBridge::NotifyReceiverUpdated(Receiver* receiver) {
  m_currentReceiver = receiver;
  OnReceiverUpdated(receiver);
}

void CQXKeyboardInputBridge::NotifyCursorPositionChanged(int32_t position, Receiver* receiver) {
  m_currentReceiver = receiver;
  // A bare caret is an empty selection: position 5 goes out as 5 to 5.
  OnSelectionChanged(position, position);
}

void CQXKeyboardInputBridge::NotifyTextChanged(const CQXString& text, Receiver* receiver) {
  OnTextChanged(text, receiver);
}

void CQXKeyboardInputBridge::NotifyReceiverGeometry(int32_t kind, float x1, float y1, float x2, float y2) {
  OnReceiverGeometryChanged(kind, x1, y1, x2, y2);
}
