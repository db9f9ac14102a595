#pragma once
// The engine's bridge to the platform's URL handling: whether the platform can open a URL, opening
// it, the URL the application was started with, and the URLs the running application is asked to
// open. A platform layer supplies the bridge by installing a factory; without one (as on the
// set-top box) CQXPlatformBridgeLocator::GetDeepLinkBridge answers null and callers do without.
//
// Threads: the main thread. A platform may report the outcome of an open on any thread; the
// signals then follow the usual delivery rules for their listeners.

#include <functional>
#include <memory>

#include "foundation/string/QxUrl.h"
#include "signal/signal/QxSignal.h"

class CQXDeepLinkBridge {
 public:
  using Completion = std::function<void(bool opened, const CQXUrl& url)>;
  using Factory = CQXDeepLinkBridge* (*)();

  CQXDeepLinkBridge();
  virtual ~CQXDeepLinkBridge();
  CQXDeepLinkBridge(const CQXDeepLinkBridge&) = delete;
  CQXDeepLinkBridge& operator=(const CQXDeepLinkBridge&) = delete;

  // The factory the locator creates the bridge with; null (the default) means the platform has none.
  static void SetFactory(Factory factory);
  static Factory GetFactory();

  virtual bool CanOpenUrl(const CQXUrl& url) = 0;
  // Hands url to the platform. When the platform reports, UrlOpened or UrlOpenFailed is emitted
  // with the URL, then completion (when set) is called with the outcome. A report that arrives
  // after the bridge is gone still reaches completion.
  void OpenUrl(const CQXUrl& url, Completion completion);
  void OpenUrl(const CQXUrl& url) { OpenUrl(url, Completion()); }

  // The URL the application was opened with; empty when none.
  const CQXUrl& GetInitialUrl() const { return m_initialUrl; }

  CQXSignal<CQXUrl> UrlOpened;
  CQXSignal<CQXUrl> UrlOpenFailed;
  // Raised by the platform with each URL the running application is asked to open.
  CQXSignal<CQXUrl> UrlReceived;

 protected:
  // The platform's open: calls done exactly once with the outcome, on any thread, at any later time.
  virtual void OpenUrlOnPlatform(const CQXUrl& url, std::function<void(bool opened)> done) = 0;
  void SetInitialUrl(const CQXUrl& url) { m_initialUrl = url; }

 private:
  CQXUrl m_initialUrl;
  // Outlives the bridge in the completions handed to the platform, which test it before emitting.
  std::shared_ptr<CQXDeepLinkBridge*> m_self;
};
