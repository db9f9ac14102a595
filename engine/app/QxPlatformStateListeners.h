#pragma once
// Following the platform's state without holding a bridge: a class derives from
// CQXNetworkStateListener or CQXCursorStateListener, registers with its front, and hears of each
// change of the network type or the cursor state through the signal system. Beside the two
// fronts stand one-line forwards to the other bridges of the locator, each with the answer it
// gives where the platform has no such bridge.
//
// A front keeps the registered listeners in a set that it makes on first use and that the
// application's teardown (the life-cycle delete queue) destroys. The set does not own the
// listeners: at teardown it disconnects those still registered from the bridge, and their owners
// delete them when they will. Adding a listener after teardown makes a new set.
//
// Threads: add, remove and destroy listeners on the main thread. A change reaches a listener on
// the listener's thread (queued to its event dispatcher when the bridge emits on another one).

#include <cstdint>
#include <functional>

#include "appcontext/QxCursorInputBridge.h"
#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxString.h"
#include "network/connectivity/QxNetworkInformationBridge.h"
#include "signal/signal/QxSignalHandler.h"

class CQXNetworkStateListener : public CQXSignalHandler, public CQXScriptableObject {
 public:
  using NetworkType = CQXNetworkInformationBridge::NetworkType;
  // Removes itself from the front.
  ~CQXNetworkStateListener() override;
  // (new type, old type), as the bridge signals them.
  virtual void OnNetworkTypeChanged(NetworkType newType, NetworkType oldType) = 0;
};

class CQXCursorStateListener : public CQXSignalHandler, public CQXScriptableObject {
 public:
  using CursorState = CQXCursorInputBridge::CursorState;
  // Removes itself from the front.
  ~CQXCursorStateListener() override;
  virtual void OnCursorStateChanged(CursorState state) = 0;
};

class CQXNetworkInformation {
 public:
  // The registered listeners, ordered by address, made on first use. It does not own them: the
  // application's teardown deletes it, which disconnects them from the bridge.
  class ListenersContainer;

  // Registers the listener and connects it to the bridge's network-type signal; adding it again
  // changes nothing.
  static void AddNetworkStateListener(CQXNetworkStateListener* listener);
  // Disconnects it from the bridge (when one exists) and forgets it.
  static void RemoveNetworkStateListener(CQXNetworkStateListener* listener);
  // Whether the listener is registered now.
  static bool HasNetworkStateListener(const CQXNetworkStateListener* listener);

  static void StartNetworkStateListener();
  static void StopNetworkStateListener();
  // False without a bridge.
  static bool IsNetworkStateListenerRunning();
  // Unknown (5) without a bridge.
  static CQXNetworkInformationBridge::NetworkType GetNetworkType();
  static void RefreshNetworkState();
};

class CQXCursorInput {
 public:
  // As CQXNetworkInformation's.
  class ListenersContainer;

  // As CQXNetworkInformation's, with the cursor-input bridge's CursorStateChanged.
  static void AddCursorStateListener(CQXCursorStateListener* listener);
  static void RemoveCursorStateListener(CQXCursorStateListener* listener);
  static bool HasCursorStateListener(const CQXCursorStateListener* listener);

  // The bridge's state; 0 without a bridge.
  static CQXCursorInputBridge::CursorState GetCursorState();
};

// Forwards to the device-information bridge; empty texts and false without one.
class CQXDeviceInformation {
 public:
  static CQXString GetDeviceManufacturer();
  static CQXString GetDeviceUniqueID();
  static CQXString GetOSName();
  static CQXString GetOSVersion();
  static bool HasHardwareBackButton();
};

// Forwards to the application-orientation bridge; nothing happens without one.
class CQXApplicationOrientation {
 public:
  static void SetRotationMode(uint32_t mode);
};

// Forwards to the status-bar bridge; nothing happens without one.
class CQXApplicationStatusBar {
 public:
  static void SetStatusBarHidden(bool hidden);
};

// Forwards to the navigation-bar bridge; nothing happens without one.
class CQXApplicationNavigationBar {
 public:
  static void SetNavigationBarHidden(bool hidden);
};

// Forwards to the power-management bridge; nothing happens without one.
class CQXDevicePowerManagement {
 public:
  static void SetKeepAwake(bool awake);
};

// Forwards to the locale bridge; false, leaving both texts, without one.
class CQXDeviceLocale {
 public:
  static bool GetLocale(CQXString& language, CQXString& country);
};
