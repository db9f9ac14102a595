#include "app/QxPlatformBridgeLocator.h"

#include <memory>

#include "app/QxAppLifecycleDeleteQueue.h"
#include "app/QxDeepLinkBridge.h"

namespace {

CQXDeepLinkBridge* g_deepLinkBridge = nullptr;

}  // namespace

CQXDeepLinkBridge* CQXPlatformBridgeLocator::GetDeepLinkBridge() {
  if (g_deepLinkBridge != nullptr) return g_deepLinkBridge;
  const CQXDeepLinkBridge::Factory factory = CQXDeepLinkBridge::GetFactory();
  if (factory == nullptr) return nullptr;
  g_deepLinkBridge = factory();
  if (g_deepLinkBridge != nullptr)
    CQXAppLifecycleDeleteQueue::GetInstance()->Add(
        std::make_unique<CQXAppLifecycleDeleteQueueItem<CQXDeepLinkBridge>>(&g_deepLinkBridge));
  return g_deepLinkBridge;
}
