#pragma once
// The browsing engine behind a CQXWebView, as a platform provides it: the platform subclass loads
// pages, navigates and reports what happens through the Notify operations, which keep the books of
// the requested and the loaded resource and emit the loading signals. The controller owns the
// platform's surface proxy, which the web view hands to its platform view. This port provides no
// controller, so its web views have none.
//
// Threads: the main thread only; a platform that hears its engine on another thread calls the
// Notify operations from the main thread.

#include <cstdint>
#include <memory>

#include "foundation/string/QxString.h"
#include "signal/signal/QxSignal.h"
#include "signal/signal/QxSignalHandler.h"

class CQXPlatformViewProxy;
class CQXUrl;

class CQXWebViewController : public CQXSignalHandler {
 public:
  struct Resource {
    enum Kind : int32_t {
      Url = 0,
      Text1 = 1,
      Text2 = 2,
    };
    CQXString text;
    Kind kind = Url;
  };

  CQXSignal<CQXString, CQXString> TextPairSignal;
  CQXSignal<Resource> ResourceEvent;
  CQXSignal<Resource> LoadingStarted;
  CQXSignal<Resource> LoadingFinished;
  // The resource and the platform's message.
  CQXSignal<Resource, CQXString> LoadingFailed;
  // The page went somewhere by itself while a requested load was pending.
  CQXSignal<Resource> NavigationStarted;

  // The platform's controller for a new web view; this port has none (a warning, then null).
  static std::unique_ptr<CQXWebViewController> CreateForPlatform();

  ~CQXWebViewController() override;
  CQXWebViewController(const CQXWebViewController&) = delete;
  CQXWebViewController& operator=(const CQXWebViewController&) = delete;

  // ---- What the platform implements ----
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  virtual bool CanGoBack() = 0;
  virtual bool CanGoForward() = 0;
  // Whether scrolling past the page's edges springs back.
  virtual void SetBounces(bool bounces) = 0;
  // Starts loading resource; requested is true for a load asked for through LoadUrl and the
  // LoadResource operations.
  virtual void Load(const Resource& resource, bool requested) = 0;

  // ---- Requests ----
  // The URL printed with all its components becomes the current resource (kind Url).
  void LoadUrl(const CQXUrl& url);
  void LoadResource1(const CQXString& text);
  void LoadResource2(const CQXString& text);
  const CQXString& GetLoadedResourceText() const { return m_loaded.text; }
  const Resource& GetCurrentResource() const { return m_current; }
  // Null when the platform shows its pages without one.
  CQXPlatformViewProxy* GetProxy() const { return m_proxy.get(); }

  // ---- What the platform reports ----
  // A page started loading; see the source for how it is told from a page navigating by itself.
  void NotifyLoadingStarted(const CQXString& url);
  void NotifyLoadingFinished();
  void NotifyResourceEvent();
  void NotifyLoadingFailed(const CQXString& message);
  void NotifyTextPair(const CQXString& first, const CQXString& second);

 protected:
  // proxy: the platform's surface for this controller's pages, or null.
  explicit CQXWebViewController(std::unique_ptr<CQXPlatformViewProxy> proxy);

 private:
  void Request(const CQXString& text, Resource::Kind kind);

  std::unique_ptr<CQXPlatformViewProxy> m_proxy;
  Resource m_loaded;
  Resource m_current;
  bool m_loadRequested = false;
};
