#include "view/web/QxWebViewController.h"

#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/string/QxUrl.h"
#include "view/web/QxPlatformView.h"

namespace {

// Engines report this page while they set up or reset; it never replaces what was asked for.
const char* const kBlankPage = "about:blank";

}  // namespace

std::unique_ptr<CQXWebViewController> CQXWebViewController::CreateForPlatform() {
  QX_LOG("CQXWebViewController", CQXLogSeverity::Warning, "CQXWebViewController is not supported on this platform.");
  return nullptr;
}

CQXWebViewController::CQXWebViewController(std::unique_ptr<CQXPlatformViewProxy> proxy) : m_proxy(std::move(proxy)) {}

CQXWebViewController::~CQXWebViewController() = default;

void CQXWebViewController::LoadUrl(const CQXUrl& url) { Request(url.ToString(CQXUrl::All), Resource::Url); }

void CQXWebViewController::LoadResource1(const CQXString& text) { Request(text, Resource::Text1); }

void CQXWebViewController::LoadResource2(const CQXString& text) { Request(text, Resource::Text2); }

void CQXWebViewController::Request(const CQXString& text, Resource::Kind kind) {
  m_current = Resource{text, kind};
  m_loadRequested = true;
  Load(m_current, true);
}

void CQXWebViewController::NotifyLoadingStarted(const CQXString& url) {
  const bool idle = m_current.text == m_loaded.text;
  const bool requested = std::exchange(m_loadRequested, false);
  const bool blank = url == kBlankPage;
  if (url == m_current.text || idle || requested) {
    // The page asked for (or the first one) starts: it keeps its kind.
    if (!blank) m_current.text = url;
    LoadingStarted.Emit(m_current);
    return;
  }
  // A load is pending but the page went elsewhere by itself.
  if (blank) return;
  m_current = Resource{url, Resource::Url};
  NavigationStarted.Emit(m_current);
}

void CQXWebViewController::NotifyLoadingFinished() {
  m_loaded = m_current;
  LoadingFinished.Emit(m_current);
}

void CQXWebViewController::NotifyResourceEvent() { ResourceEvent.Emit(m_current); }

void CQXWebViewController::NotifyLoadingFailed(const CQXString& message) { LoadingFailed.Emit(m_current, message); }

void CQXWebViewController::NotifyTextPair(const CQXString& first, const CQXString& second) {
  TextPairSignal.Emit(first, second);
}
