/*
 * Asks the deep-link bridge whether it takes an address and, for http and https only, hands the
 * address over. Availability is judged with a fixed address, so OpenUrl still asks about the real
 * one.
 */
#include "appcontext/QxWebBrowserBridge.h"

#include "appcontext/QxDeepLinkBridge.h"
#include "appcontext/QxPlatformBridgeLocator.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/string/QxUrl.h"

namespace {

// Any http address the platform's URL opener takes tells that it opens web pages.
const char* const kProbeUrl = "http://www.lumoqorvex.com";

}  // namespace

bool CQXWebBrowserBridge::IsAvailable() {
  CQXDeepLinkBridge* deepLinks = CQXPlatformBridgeLocator::GetDeepLinkBridge();
  return deepLinks != nullptr && deepLinks->CanOpenUrl(CQXUrl(CQXString(kProbeUrl)));
}

bool CQXWebBrowserBridge::OpenUrl(const CQXUrl& url) {
  const CQXString& scheme = url.GetScheme();
  if (scheme != "http" && scheme != "https") {
    QX_LOG("CQXWebBrowserBridge", CQXLogSeverity::Error, "Web protocol must be either 'http://' or 'https://'.");
    return false;
  }
  CQXDeepLinkBridge* deepLinks = CQXPlatformBridgeLocator::GetDeepLinkBridge();
  if (deepLinks == nullptr || !deepLinks->CanOpenUrl(url)) return false;
  // Returning true means that the URL was accepted and handed over, not that a page has opened.
  deepLinks->OpenUrl(url);
  return true;
}
