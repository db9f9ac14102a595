#pragma once
// Where engine code and the React layer find the platform's bridges. A getter creates its bridge on
// first use (or finds that the platform has none, and answers null) and ties the bridge's deletion
// to the application's teardown through the application-lifecycle delete queue; after teardown the
// next call creates a new one.
//
// Threads: the main thread only; nothing is locked.

#include <memory>

class CQXDeepLinkBridge;
class CQXDeviceMetricsBridge;
class CQXDeviceInformationBridge;
class CQXDeviceTypeBridge;
class CQXLocaleBridge;
class CQXTimeZoneBridge;

class CQXPlatformBridgeLocator {
 public:
  // Made by the factory installed with CQXDeepLinkBridge::SetFactory; null without one, or when
  // the factory makes none (nothing is then queued).
  static CQXDeepLinkBridge* GetDeepLinkBridge();
  // The processor and memory figures of the system and this process, read from "/proc"; made on
  // first use, never null.
  static CQXDeviceMetricsBridge* GetDeviceMetricsBridge();
  // The device's identity, kind, locale and time zone as this port reads them; made on first use,
  // never null.
  static CQXDeviceInformationBridge* GetDeviceInformationBridge();
  // Stores a platform layer's (or a test's) device-information bridge, queued like a made one, when
  // the slot is empty; a bridge already there stays and the given one is deleted. True when stored.
  static bool SetDeviceInformationBridge(std::unique_ptr<CQXDeviceInformationBridge> bridge);
  // The device-information bridge held now, without making one.
  static CQXDeviceInformationBridge* PeekDeviceInformationBridge();
  static CQXDeviceTypeBridge* GetDeviceTypeBridge();
  static CQXLocaleBridge* GetLocaleBridge();
  static CQXTimeZoneBridge* GetTimeZoneBridge();
};
