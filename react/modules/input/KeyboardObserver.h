#pragma once
// The "KeyboardObserver" module: tells JavaScript when the on-screen keyboard was shown
// ("keyboardDidShow") or hidden ("keyboardDidHide"), each with {}. It hears the shown and hidden
// signals of the keyboard input bridge registered with CQXInputBridgeLocator, from the moment the
// bridge gives the module its place on, and follows every bridge registered later; a replaced
// bridge keeps its connections until it is destroyed. The four other keyboard event names are
// accepted as listener names and never sent. The events go out whether or not JavaScript listens.
//
// Threads: main thread only.

#include <string>

#include "modules/core/EventEmitterModule.h"
#include "modules/core/NativeModule.h"

namespace qx::react {

class KeyboardObserver : public NativeModule<KeyboardObserver, EventEmitterModule> {
 public:
  KeyboardObserver();
  // Leaves the current keyboard bridge and the locator.
  ~KeyboardObserver() override;

  static const std::string& GetStaticName();

  void OnKeyboardShown();
  void OnKeyboardHidden();
  void OnKeyboardInputBridgeChanged();

 protected:
  // Starts observing: the locator, then its current bridge.
  void OnBridgeAvailable() override;

 private:
  void ConnectToKeyboardInputBridge();
  void DisconnectFromKeyboardInputBridge();
};

}  // namespace qx::react
