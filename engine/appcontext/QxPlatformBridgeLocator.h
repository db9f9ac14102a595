#pragma once
// Where engine code and the React layer find the platform's bridges. A getter creates its bridge on
// first use (or finds that the platform has none, and answers null) and ties the bridge's deletion
// to the application's teardown through the application-lifecycle delete queue; after teardown the
// next call creates a new one.
//
// A platform layer (or a test) may give its own bridge with a setter: it is stored only in an empty
// slot, queued like a made one, and the setter answers whether it was stored (a bridge already
// there stays, and the given one is deleted). The closed-caption, store, application-orientation,
// status-bar, navigation-bar, audio-volume, telephony and power-management bridges exist only when
// given; this port gives none, so their getters answer null.
//
// Threads: the main thread only; nothing is locked.

#include <memory>

class CQXApplicationNavigationBarBridge;
class CQXApplicationOrientationBridge;
class CQXApplicationStatusBarBridge;
class CQXAudioVolumeBridge;
class CQXClosedCaptionsStatusBridge;
class CQXClosedCaptionsStylingBridge;
class CQXCursorInputBridge;
class CQXDeepLinkBridge;
class CQXDeviceMetricsBridge;
class CQXDeviceInformationBridge;
class CQXDevicePowerManagementBridge;
class CQXDeviceTypeBridge;
class CQXLocaleBridge;
class CQXStoreInformationBridge;
class CQXTelephonyInformationBridge;
class CQXTimeZoneBridge;
class CQXWebBrowserBridge;
class CQXWebMessagingBridge;
namespace qx::deprecated {
class CQXWebViewBridge;
}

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
  static bool SetDeviceTypeBridge(std::unique_ptr<CQXDeviceTypeBridge> bridge);
  static CQXLocaleBridge* GetLocaleBridge();
  static bool SetLocaleBridge(std::unique_ptr<CQXLocaleBridge> bridge);
  // The engine's own cursor-input bridge, made on first use; never null.
  static CQXCursorInputBridge* GetCursorInputBridge();
  // The cursor-input bridge held now, without making one.
  static CQXCursorInputBridge* PeekCursorInputBridge();
  static CQXTimeZoneBridge* GetTimeZoneBridge();
  static bool SetTimeZoneBridge(std::unique_ptr<CQXTimeZoneBridge> bridge);

  // Made on first use when CQXWebBrowserBridge::IsAvailable, else null (asked again next time).
  static CQXWebBrowserBridge* GetWebBrowserBridge();
  // The bridge a platform layer set, or null; the first get after it was set queues it for the
  // teardown.
  static CQXWebMessagingBridge* GetWebMessagingBridge();
  // Stores the platform layer's bridge when the slot is empty; a bridge already there stays and the
  // given one is deleted. True when stored.
  static bool SetWebMessagingBridge(std::unique_ptr<CQXWebMessagingBridge> bridge);
  // No platform of this system has the old web-view bridge: always null.
  static qx::deprecated::CQXWebViewBridge* GetWebViewBridge();

  // The given bridge, or null.
  static CQXClosedCaptionsStatusBridge* GetClosedCaptionsStatusBridge();
  static bool SetClosedCaptionsStatusBridge(std::unique_ptr<CQXClosedCaptionsStatusBridge> bridge);
  static CQXClosedCaptionsStylingBridge* GetClosedCaptionsStylingBridge();
  static bool SetClosedCaptionsStylingBridge(std::unique_ptr<CQXClosedCaptionsStylingBridge> bridge);
  static CQXStoreInformationBridge* GetStoreInformationBridge();
  static bool SetStoreInformationBridge(std::unique_ptr<CQXStoreInformationBridge> bridge);
  static CQXApplicationOrientationBridge* GetApplicationOrientationBridge();
  static bool SetApplicationOrientationBridge(std::unique_ptr<CQXApplicationOrientationBridge> bridge);
  static CQXApplicationStatusBarBridge* GetApplicationStatusBarBridge();
  static bool SetApplicationStatusBarBridge(std::unique_ptr<CQXApplicationStatusBarBridge> bridge);
  static CQXApplicationNavigationBarBridge* GetApplicationNavigationBarBridge();
  static bool SetApplicationNavigationBarBridge(std::unique_ptr<CQXApplicationNavigationBarBridge> bridge);
  static CQXAudioVolumeBridge* GetAudioVolumeBridge();
  static bool SetAudioVolumeBridge(std::unique_ptr<CQXAudioVolumeBridge> bridge);
  static CQXTelephonyInformationBridge* GetTelephonyInformationBridge();
  static bool SetTelephonyInformationBridge(std::unique_ptr<CQXTelephonyInformationBridge> bridge);
  static CQXDevicePowerManagementBridge* GetDevicePowerManagementBridge();
  static bool SetDevicePowerManagementBridge(std::unique_ptr<CQXDevicePowerManagementBridge> bridge);
};
