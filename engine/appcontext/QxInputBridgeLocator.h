#pragma once
// Where engine code finds the keyboard input bridge. Some component (on this system the React
// custom-keyboard module) registers its bridge at run time and may unregister it or put another
// in its place; code that needs the keyboard asks for the current one each time and does without
// it when there is none.
//
// A platform bridge, once registered, is deleted by the application's teardown (through the
// application-lifecycle delete queue); once it is unregistered or replaced, its owner is
// responsible for it again. A bridge whose owner keeps it all along (a native module, which the
// bridge's module registry deletes) is registered with KeptByOwner: it never enters the queue, and
// the owner unregisters it before deleting it.
//
// Threads: the main thread only; nothing is locked. KeyboardInputBridgeChanged follows the signal
// rules for listeners on other threads.

#include <cstdint>

#include "signal/signal/QxSignal.h"

class CQXKeyboardInputBridge;

class CQXInputBridgeLocator {
 public:
  // Who deletes a registered bridge.
  enum class Ownership {
    // The teardown, unless the bridge is unregistered or replaced first.
    DeletedAtTeardown,
    // Its owner; the locator only points to it.
    KeptByOwner,
  };

  // The registered bridge, or null.
  static CQXKeyboardInputBridge* GetKeyboardInputBridge();
  // Makes the bridge current (nothing when it already is) and emits KeyboardInputBridgeChanged.
  static void RegisterKeyboardInputBridge(CQXKeyboardInputBridge* bridge,
                                          Ownership ownership = Ownership::DeletedAtTeardown);
  // Leaves no bridge current, without deleting it; emits nothing.
  static void UnregisterKeyboardInputBridge();

  // Listeners read the new bridge with GetKeyboardInputBridge.
  static CQXSignal<> KeyboardInputBridgeChanged;
};
