/*
 * Passes URLs to the platform's override and turns its report into a signal and a completion call.
 */
#include "appcontext/QxDeepLinkBridge.h"

#include <atomic>
#include <utility>

namespace {

std::atomic<CQXDeepLinkBridge::Factory> g_factory{nullptr};

}  // namespace

CQXDeepLinkBridge::CQXDeepLinkBridge() : m_self(std::make_shared<CQXDeepLinkBridge*>(this)) {}

CQXDeepLinkBridge::~CQXDeepLinkBridge() = default;

void CQXDeepLinkBridge::SetFactory(Factory factory) { g_factory.store(factory); }

CQXDeepLinkBridge::Factory CQXDeepLinkBridge::GetFactory() { return g_factory.load(); }

void CQXDeepLinkBridge::OpenUrl(const CQXUrl& url, Completion completion) {
  // Weak, because a shared copy would keep m_self alive past the bridge, and lock would then yield
  // a dangling pointer.
  std::weak_ptr<CQXDeepLinkBridge*> self = m_self;
  // Captures url by value, since the report may come after the caller's reference has ended.
  OpenUrlOnPlatform(url, [self, url, completion = std::move(completion)](bool opened) {
    if (std::shared_ptr<CQXDeepLinkBridge*> bridge = self.lock()) {
      if (opened)
        (*bridge)->UrlOpened.Emit(url);
      else
        (*bridge)->UrlOpenFailed.Emit(url);
    }
    if (completion) completion(opened, url);
  });
}
