#pragma once
// The "CustomKeyboardHandlerModule" module: lets the JavaScript application draw its own on-screen
// keyboard for the engine's text fields. The module is a keyboard input bridge; once JavaScript
// enables it ("enableCustomKeyboard" true) it is the registered bridge, so a text field that wants a
// keyboard reaches it. It answers with "SHOW_CUSTOM_KEYBOARD_EVENT", describing the field:
//
//   {"receiverText": text, "receiverMaxCharacterCount": n, "cursorPositionInText": n,
//    "receiverScreenRect": {"x": x, "y": y, "width": w, "height": h}}
//
// and with "HIDE_CUSTOM_KEYBOARD_EVENT" ({}) when the keyboard goes. The JavaScript keyboard writes
// the typed text back with "setTextToCurrentReceiver" and closes itself with
// "closeCustomKeyboard". The module starts disabled; the bridge's module registry owns it, so it
// registers itself as a bridge its owner keeps and unregisters itself when destroyed.
//
// Showing and hiding work on the shown flag whether or not the module is registered; nothing is
// ever answered to JavaScript.
//
// Threads: main thread only.

#include <string>

#include "appcontext/QxKeyboardInputBridge.h"
#include "modules/core/EventEmitterModule.h"
#include "modules/core/NativeModule.h"

namespace qx::react {

class CustomKeyboardHandlerModule : public NativeModule<CustomKeyboardHandlerModule, EventEmitterModule>,
                                    public CQXKeyboardInputBridge {
 public:
  CustomKeyboardHandlerModule();
  // Disables the module first (logged at debug level when it was not enabled).
  ~CustomKeyboardHandlerModule() override;

  static const std::string& GetStaticName();

  // Gives the current receiver the text with the cursor after its last character. Ignored while the
  // module is not the registered bridge or no receiver has asked for the keyboard.
  virtual void setTextToCurrentReceiver(std::string text);
  // Hides the keyboard: sends "HIDE_CUSTOM_KEYBOARD_EVENT" in any case.
  virtual void closeCustomKeyboard();
  // true registers the module as the keyboard input bridge, false unregisters it; enabling it
  // twice, or disabling it while it is not the registered bridge, is logged and changes nothing.
  virtual void enableCustomKeyboard(bool enable);

 protected:
  void OnReceiverChanged(Receiver* /*receiver*/) override {}
  // Sends "SHOW_CUSTOM_KEYBOARD_EVENT" with what the receiver reports (nothing for a null receiver,
  // and a receiver that reports nothing gets the previous show's description); true.
  bool OnShowKeyboard(Receiver* receiver) override;
  // Sends "HIDE_CUSTOM_KEYBOARD_EVENT"; false.
  bool OnHideKeyboard() override;
  bool OnIsKeyboardShown() override { return m_shown; }
  void OnReceiverUpdated(Receiver* /*receiver*/) override {}
  void OnSelectionChanged(int32_t /*start*/, int32_t /*end*/) override {}
  void OnTextChanged(const CQXString& /*text*/, Receiver* /*receiver*/) override {}
  void OnReceiverGeometryChanged(int32_t /*kind*/, float /*x1*/, float /*y1*/, float /*x2*/, float /*y2*/) override {}
  void OnEditing() override {}

 private:
  bool IsRegistered() const;

  // What the receiver reported at the last show.
  EditInfo m_request;
  bool m_shown = false;
};

}  // namespace qx::react
