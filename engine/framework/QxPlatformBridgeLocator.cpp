/*
 * Keeps one global pointer, a slot, for each kind of bridge. A getter returns what its slot holds;
 * when the slot is empty it makes the bridge, stores it and queues an item with the slot's address
 * for deletion at teardown. The deep-link bridge comes from an installed factory, and the
 * device-information bridge can also be supplied from outside, but only while its slot is empty.
 */
#include "framework/QxPlatformBridgeLocator.h"

#include <memory>

#include "framework/QxAppLifecycleDeleteQueue.h"
#include "framework/QxDeepLinkBridge.h"
#include "framework/QxDeviceBridges.h"
#include "foundation/system/QxDeviceMetricsBridge.h"

namespace {

CQXDeepLinkBridge* g_deepLinkBridge = nullptr;
CQXDeviceMetricsBridge* g_deviceMetricsBridge = nullptr;
CQXDeviceInformationBridge* g_deviceInformationBridge = nullptr;
CQXDeviceTypeBridge* g_deviceTypeBridge = nullptr;
CQXLocaleBridge* g_localeBridge = nullptr;
CQXTimeZoneBridge* g_timeZoneBridge = nullptr;

// Made on first use and deleted with the application's teardown.
template <class T>
T* MadeOnFirstUse(T** slot) {
  // A filled slot returns before anything is queued, so each bridge made here gets a single delete
  // item.
  if (*slot != nullptr) return *slot;
  *slot = new T();
  // The item receives the slot's address and not the bridge's, so the slot must be a variable that
  // lives until teardown, as the globals above do.
  CQXAppLifecycleDeleteQueue::GetInstance()->Add(std::make_unique<CQXAppLifecycleDeleteQueueItem<T>>(slot));
  return *slot;
}

}  // namespace

CQXDeepLinkBridge* CQXPlatformBridgeLocator::GetDeepLinkBridge() {
  if (g_deepLinkBridge != nullptr) return g_deepLinkBridge;
  const CQXDeepLinkBridge::Factory factory = CQXDeepLinkBridge::GetFactory();
  // Nothing is remembered about a missing factory, so a call after one is installed can still make
  // the bridge.
  if (factory == nullptr) return nullptr;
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
  return MadeOnFirstUse(&g_deviceInformationBridge);
}

bool CQXPlatformBridgeLocator::SetDeviceInformationBridge(std::unique_ptr<CQXDeviceInformationBridge> bridge) {
  // The first GetDeviceInformationBridge call fills the slot with the default bridge, so a
  // platform layer has to store its own before that. On refusal the unique_ptr still owns the
  // bridge and deletes it on return.
  if (g_deviceInformationBridge != nullptr || bridge == nullptr) return false;
  g_deviceInformationBridge = bridge.release();
  CQXAppLifecycleDeleteQueue::GetInstance()->Add(
      std::make_unique<CQXAppLifecycleDeleteQueueItem<CQXDeviceInformationBridge>>(&g_deviceInformationBridge));
  return true;
}

CQXDeviceInformationBridge* CQXPlatformBridgeLocator::PeekDeviceInformationBridge() {
  return g_deviceInformationBridge;
}

CQXDeviceTypeBridge* CQXPlatformBridgeLocator::GetDeviceTypeBridge() { return MadeOnFirstUse(&g_deviceTypeBridge); }

CQXLocaleBridge* CQXPlatformBridgeLocator::GetLocaleBridge() { return MadeOnFirstUse(&g_localeBridge); }

CQXTimeZoneBridge* CQXPlatformBridgeLocator::GetTimeZoneBridge() { return MadeOnFirstUse(&g_timeZoneBridge); }
