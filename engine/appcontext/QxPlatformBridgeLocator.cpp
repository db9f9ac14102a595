/*
 * Hands out one shared instance of each platform bridge from a file-level pointer, its slot. An
 * empty slot is filled by a getter that makes the bridge or asks the port for it, or by a setter
 * that takes one ready-made; neither overwrites a full slot. Filling a slot also adds a
 * delete-queue item built with the slot's address, except for the web-messaging bridge, whose item
 * waits for the first get. A platform layer that wants its own bridge used therefore has to set it
 * before a get makes one.
 */
#include "appcontext/QxPlatformBridgeLocator.h"

#include <memory>

#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "appcontext/QxCursorInputBridge.h"
#include "appcontext/QxDeepLinkBridge.h"
#include "appcontext/QxDeviceBridges.h"
#include "appcontext/QxWebBrowserBridge.h"
#include "appcontext/QxWebMessagingBridge.h"
#include "foundation/system/QxDeviceMetricsBridge.h"

namespace {

// The slots are plain globals, so their addresses stay valid for the queue items built from them.
// Null means that no bridge is held: getters test for it before making one, setters before storing
// one.
CQXApplicationNavigationBarBridge* g_applicationNavigationBarBridge = nullptr;
CQXApplicationOrientationBridge* g_applicationOrientationBridge = nullptr;
CQXApplicationStatusBarBridge* g_applicationStatusBarBridge = nullptr;
CQXAudioVolumeBridge* g_audioVolumeBridge = nullptr;
CQXClosedCaptionsStatusBridge* g_closedCaptionsStatusBridge = nullptr;
CQXClosedCaptionsStylingBridge* g_closedCaptionsStylingBridge = nullptr;
CQXCursorInputBridge* g_cursorInputBridge = nullptr;
CQXDeepLinkBridge* g_deepLinkBridge = nullptr;
CQXDeviceMetricsBridge* g_deviceMetricsBridge = nullptr;
CQXDeviceInformationBridge* g_deviceInformationBridge = nullptr;
CQXDevicePowerManagementBridge* g_devicePowerManagementBridge = nullptr;
CQXDeviceTypeBridge* g_deviceTypeBridge = nullptr;
CQXLocaleBridge* g_localeBridge = nullptr;
CQXStoreInformationBridge* g_storeInformationBridge = nullptr;
CQXTelephonyInformationBridge* g_telephonyInformationBridge = nullptr;
CQXTimeZoneBridge* g_timeZoneBridge = nullptr;
CQXWebBrowserBridge* g_webBrowserBridge = nullptr;
CQXWebMessagingBridge* g_webMessagingBridge = nullptr;
// Whether the messaging bridge in the slot already has its teardown item.
bool g_webMessagingBridgeQueued = false;

// Made on first use and deleted with the application's teardown.
template <class T>
T* MadeOnFirstUse(T** slot) {
  // A bridge already in the slot is returned at once, so a queue item is added per filling of the
  // slot, not per call.
  if (*slot != nullptr) return *slot;
  *slot = new T();
  // The item gets the address of the slot rather than the bridge pointer, so that the teardown can
  // reach the slot as well as the bridge. A slot left pointing to a deleted bridge would be handed
  // out by the check above.
  CQXAppLifecycleDeleteQueue::GetInstance()->Add(std::make_unique<CQXAppLifecycleDeleteQueueItem<T>>(slot));
  return *slot;
}

// Made by the port on first use and deleted with the application's teardown.
template <class T>
T* MadeByThePortOnFirstUse(T** slot, std::unique_ptr<T> (*create)()) {
  if (*slot != nullptr) return *slot;
  std::unique_ptr<T> made = create();
  // With nothing made, the slot stays empty and nothing is queued, so the next call asks the port
  // again.
  if (made == nullptr) return nullptr;
  *slot = made.release();
  CQXAppLifecycleDeleteQueue::GetInstance()->Add(std::make_unique<CQXAppLifecycleDeleteQueueItem<T>>(slot));
  return *slot;
}

// Stores a given bridge in an empty slot and queues it for the teardown.
template <class T>
bool StoredWhenEmpty(T** slot, std::unique_ptr<T> bridge) {
  // A null argument is refused too, so false does not by itself mean that the slot was full.
  if (*slot != nullptr || bridge == nullptr) return false;
  *slot = bridge.release();
  // From here the queue item stands for the ownership that release() gave up.
  CQXAppLifecycleDeleteQueue::GetInstance()->Add(std::make_unique<CQXAppLifecycleDeleteQueueItem<T>>(slot));
  return true;
}

}  // namespace

CQXDeepLinkBridge* CQXPlatformBridgeLocator::GetDeepLinkBridge() {
  if (g_deepLinkBridge != nullptr) return g_deepLinkBridge;
  const CQXDeepLinkBridge::Factory factory = CQXDeepLinkBridge::GetFactory();
  if (factory == nullptr) return nullptr;
  // The factory's raw pointer goes straight into the slot. A null result leaves the slot empty, so
  // the factory is looked up and called again on the next get.
  g_deepLinkBridge = factory();
  if (g_deepLinkBridge != nullptr)
    CQXAppLifecycleDeleteQueue::GetInstance()->Add(
        std::make_unique<CQXAppLifecycleDeleteQueueItem<CQXDeepLinkBridge>>(&g_deepLinkBridge));
  return g_deepLinkBridge;
}

CQXDeviceMetricsBridge* CQXPlatformBridgeLocator::GetDeviceMetricsBridge() {
  if (g_deviceMetricsBridge != nullptr) return g_deviceMetricsBridge;
  g_deviceMetricsBridge = new CQXDeviceMetricsBridge();
  CQXAppLifecycleDeleteQueue::GetInstance()->Add(
      std::make_unique<CQXAppLifecycleDeleteQueueItem<CQXDeviceMetricsBridge>>(&g_deviceMetricsBridge));
  return g_deviceMetricsBridge;
}

CQXDeviceInformationBridge* CQXPlatformBridgeLocator::GetDeviceInformationBridge() {
  // A bridge stored earlier by SetDeviceInformationBridge is returned as it is; the port's create
  // function runs only while the slot is empty.
  return MadeByThePortOnFirstUse(&g_deviceInformationBridge, &QxCreateDeviceInformationBridge);
}

bool CQXPlatformBridgeLocator::SetDeviceInformationBridge(std::unique_ptr<CQXDeviceInformationBridge> bridge) {
  return StoredWhenEmpty(&g_deviceInformationBridge, std::move(bridge));
}

CQXDeviceInformationBridge* CQXPlatformBridgeLocator::PeekDeviceInformationBridge() {
  // Reads the slot alone, so asking has no side effect: a null answer means that nothing was made
  // and nothing was queued.
  return g_deviceInformationBridge;
}

CQXDeviceTypeBridge* CQXPlatformBridgeLocator::GetDeviceTypeBridge() {
  return MadeByThePortOnFirstUse(&g_deviceTypeBridge, &QxCreateDeviceTypeBridge);
}

bool CQXPlatformBridgeLocator::SetDeviceTypeBridge(std::unique_ptr<CQXDeviceTypeBridge> bridge) {
  return StoredWhenEmpty(&g_deviceTypeBridge, std::move(bridge));
}

CQXLocaleBridge* CQXPlatformBridgeLocator::GetLocaleBridge() {
  return MadeByThePortOnFirstUse(&g_localeBridge, &QxCreateLocaleBridge);
}

bool CQXPlatformBridgeLocator::SetLocaleBridge(std::unique_ptr<CQXLocaleBridge> bridge) {
  return StoredWhenEmpty(&g_localeBridge, std::move(bridge));
}

CQXCursorInputBridge* CQXPlatformBridgeLocator::PeekCursorInputBridge() { return g_cursorInputBridge; }

CQXTimeZoneBridge* CQXPlatformBridgeLocator::GetTimeZoneBridge() {
  return MadeByThePortOnFirstUse(&g_timeZoneBridge, &QxCreateTimeZoneBridge);
}

bool CQXPlatformBridgeLocator::SetTimeZoneBridge(std::unique_ptr<CQXTimeZoneBridge> bridge) {
  return StoredWhenEmpty(&g_timeZoneBridge, std::move(bridge));
}

CQXCursorInputBridge* CQXPlatformBridgeLocator::GetCursorInputBridge() { return MadeOnFirstUse(&g_cursorInputBridge); }

CQXWebBrowserBridge* CQXPlatformBridgeLocator::GetWebBrowserBridge() {
  // One return serves two cases: the bridge already made, or null when web pages cannot be opened.
  // IsAvailable is asked only while the slot is empty, and it calls GetDeepLinkBridge, which may
  // itself make and queue the deep-link bridge before the browser bridge is queued.
  if (g_webBrowserBridge != nullptr || !CQXWebBrowserBridge::IsAvailable()) return g_webBrowserBridge;
  return MadeOnFirstUse(&g_webBrowserBridge);
}

CQXWebMessagingBridge* CQXPlatformBridgeLocator::GetWebMessagingBridge() {
  if (g_webMessagingBridge == nullptr) {
    g_webMessagingBridgeQueued = false;
    return nullptr;
  }
  // Without the flag each get would add another item for the same slot. Setting a bridge leaves
  // the flag false, the first get adds the item and turns it true, and the second get adds
  // nothing.
  if (!g_webMessagingBridgeQueued) {
    CQXAppLifecycleDeleteQueue::GetInstance()->Add(
        std::make_unique<CQXAppLifecycleDeleteQueueItem<CQXWebMessagingBridge>>(&g_webMessagingBridge));
    g_webMessagingBridgeQueued = true;
  }
  return g_webMessagingBridge;
}

bool CQXPlatformBridgeLocator::SetWebMessagingBridge(std::unique_ptr<CQXWebMessagingBridge> bridge) {
  if (g_webMessagingBridge != nullptr || bridge == nullptr) return false;
  g_webMessagingBridge = bridge.release();
  // The flag may still be true from an earlier bridge that the teardown deleted, if no get has run
  // since. Left true, it would make the next get skip the queueing, and the new bridge would have
  // no teardown item.
  g_webMessagingBridgeQueued = false;
  return true;
}

qx::deprecated::CQXWebViewBridge* CQXPlatformBridgeLocator::GetWebViewBridge() { return nullptr; }

CQXClosedCaptionsStatusBridge* CQXPlatformBridgeLocator::GetClosedCaptionsStatusBridge() {
  return g_closedCaptionsStatusBridge;
}

bool CQXPlatformBridgeLocator::SetClosedCaptionsStatusBridge(std::unique_ptr<CQXClosedCaptionsStatusBridge> bridge) {
  // Unlike the web-messaging setter, this one queues the bridge at once, whether or not the getter
  // is ever called.
  return StoredWhenEmpty(&g_closedCaptionsStatusBridge, std::move(bridge));
}

CQXClosedCaptionsStylingBridge* CQXPlatformBridgeLocator::GetClosedCaptionsStylingBridge() {
  return g_closedCaptionsStylingBridge;
}

bool CQXPlatformBridgeLocator::SetClosedCaptionsStylingBridge(std::unique_ptr<CQXClosedCaptionsStylingBridge> bridge) {
  return StoredWhenEmpty(&g_closedCaptionsStylingBridge, std::move(bridge));
}

CQXStoreInformationBridge* CQXPlatformBridgeLocator::GetStoreInformationBridge() { return g_storeInformationBridge; }

bool CQXPlatformBridgeLocator::SetStoreInformationBridge(std::unique_ptr<CQXStoreInformationBridge> bridge) {
  return StoredWhenEmpty(&g_storeInformationBridge, std::move(bridge));
}

CQXApplicationOrientationBridge* CQXPlatformBridgeLocator::GetApplicationOrientationBridge() {
  return g_applicationOrientationBridge;
}

bool CQXPlatformBridgeLocator::SetApplicationOrientationBridge(
    std::unique_ptr<CQXApplicationOrientationBridge> bridge) {
  return StoredWhenEmpty(&g_applicationOrientationBridge, std::move(bridge));
}

CQXApplicationStatusBarBridge* CQXPlatformBridgeLocator::GetApplicationStatusBarBridge() {
  return g_applicationStatusBarBridge;
}

bool CQXPlatformBridgeLocator::SetApplicationStatusBarBridge(std::unique_ptr<CQXApplicationStatusBarBridge> bridge) {
  return StoredWhenEmpty(&g_applicationStatusBarBridge, std::move(bridge));
}

CQXApplicationNavigationBarBridge* CQXPlatformBridgeLocator::GetApplicationNavigationBarBridge() {
  return g_applicationNavigationBarBridge;
}

bool CQXPlatformBridgeLocator::SetApplicationNavigationBarBridge(
    std::unique_ptr<CQXApplicationNavigationBarBridge> bridge) {
  return StoredWhenEmpty(&g_applicationNavigationBarBridge, std::move(bridge));
}

CQXAudioVolumeBridge* CQXPlatformBridgeLocator::GetAudioVolumeBridge() { return g_audioVolumeBridge; }

bool CQXPlatformBridgeLocator::SetAudioVolumeBridge(std::unique_ptr<CQXAudioVolumeBridge> bridge) {
  return StoredWhenEmpty(&g_audioVolumeBridge, std::move(bridge));
}

CQXTelephonyInformationBridge* CQXPlatformBridgeLocator::GetTelephonyInformationBridge() {
  return g_telephonyInformationBridge;
}

bool CQXPlatformBridgeLocator::SetTelephonyInformationBridge(std::unique_ptr<CQXTelephonyInformationBridge> bridge) {
  return StoredWhenEmpty(&g_telephonyInformationBridge, std::move(bridge));
}

CQXDevicePowerManagementBridge* CQXPlatformBridgeLocator::GetDevicePowerManagementBridge() {
  // Nothing is made here: until a bridge is set the answer is null, so callers need a path without
  // one.
  return g_devicePowerManagementBridge;
}

bool CQXPlatformBridgeLocator::SetDevicePowerManagementBridge(std::unique_ptr<CQXDevicePowerManagementBridge> bridge) {
  return StoredWhenEmpty(&g_devicePowerManagementBridge, std::move(bridge));
}
