#pragma once
// Where engine code finds the keyboard input bridge. Some component (on this system the React
// custom-keyboard module) registers its bridge at run time and may unregister it or put another
// in its place; code that needs the keyboard asks for the current one each time and does without
// it when there is none.
//
// While a bridge is registered, the application's teardown deletes it (through the application-
// lifecycle delete queue); once it is unregistered or replaced, its owner is responsible for it
// again.
//
// Threads: the main thread only; nothing is locked. KeyboardInputBridgeChanged follows the signal
// rules for listeners on other threads.

#include <cstdint>

#include "signal/signal/QxSignal.h"

class CQXKeyboardInputBridge;

class CQXInputBridgeLocator {
 public:
  // The registered bridge, or null.
  static CQXKeyboardInputBridge* GetKeyboardInputBridge();
  // Makes the bridge current (nothing when it already is) and emits KeyboardInputBridgeChanged.
  static void RegisterKeyboardInputBridge(CQXKeyboardInputBridge* bridge);
  // Leaves no bridge current, without deleting it; emits nothing.
  static void UnregisterKeyboardInputBridge();

  // Listeners read the new bridge with GetKeyboardInputBridge.
  static CQXSignal<> KeyboardInputBridgeChanged;
};
