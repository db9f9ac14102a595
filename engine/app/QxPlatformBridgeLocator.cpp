/*
 * Hands out two bridges, each made on first request and kept in a global. The application's delete
 * queue is given the global's address when the bridge is made. No lock guards the globals, so
 * first requests must not run concurrently.
 */
#include "app/QxPlatformBridgeLocator.h"

#include <memory>

#include "app/QxAppLifecycleDeleteQueue.h"
#include "app/QxDeepLinkBridge.h"
#include "foundation/QxDeviceMetricsBridge.h"

namespace {

CQXDeepLinkBridge* g_deepLinkBridge = nullptr;
CQXDeviceMetricsBridge* g_deviceMetricsBridge = nullptr;

}  // namespace

CQXDeepLinkBridge* CQXPlatformBridgeLocator::GetDeepLinkBridge() {
  if (g_deepLinkBridge != nullptr) return g_deepLinkBridge;
  const CQXDeepLinkBridge::Factory factory = CQXDeepLinkBridge::GetFactory();
  // Nothing is stored here, so a factory set later is used by the next call.
  if (factory == nullptr) return nullptr;
  g_deepLinkBridge = factory();
  // A null from the factory is not queued, and the next call asks again.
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
