#pragma once
// A bundle downloaded from a development server. The loader also watches the server for changes
// (JsBundleMonitor, which asks the delegate to reload on each) and names the server's
// remote-debugging and developer-tools URLs.

#include <memory>
#include <optional>

#include "bridge/JsBundleLoader.h"
#include "bridge/JsBundleMonitor.h"
#include "network/http/QxHTTPService.h"

class CQXHTTPRequest;
class CQXHTTPResponse;

namespace qx::react {

class JsBundleLoaderRemote : public JsBundleLoader {
 public:
  // GetDefaultRemoteBundleUrl().
  JsBundleLoaderRemote();
  explicit JsBundleLoaderRemote(const CQXUrl& bundleUrl);

  // Forgets the URLs made from the previous one.
  void SetBundleUrl(const CQXUrl& bundleUrl);

  bool IsRemote() const override { return true; }
  void StartMonitoring() override;
  void StopMonitoring() override;
  bool IsMonitoring() const override;
  const CQXUrl& GetBundleUrl() const override { return m_bundleUrl; }
  // The bundle URL with scheme "ws", path "debugger-proxy" and query "role=client".
  const CQXUrl& GetDebuggerProxyUrl() const override;
  // The bundle URL with path "launch-js-devtools".
  const CQXUrl& GetDevToolsLaunchUrl() const override;
  // The bundle URL with path "onchange": what the monitor polls.
  const CQXUrl& GetMonitorUrl() const;

 protected:
  void DoLoad() override;
  bool IsAsynchronous() const override { return true; }

 private:
  void OnMonitorChanged();
  void OnBundleReceived(const std::shared_ptr<CQXHTTPRequest>& request,
                        const std::shared_ptr<CQXHTTPResponse>& response);
  void OnBundleFailed(const std::shared_ptr<CQXHTTPRequest>& request, CQXHTTPService::HTTPStatusCode code,
                      const CQXString& message);
  // The bundle URL with scheme (when given) and path replaced, and the query or none.
  const CQXUrl& DerivedUrl(std::optional<CQXUrl>& cache, const char* scheme, const char* path, const char* query) const;

  JsBundleMonitor m_monitor;
  CQXUrl m_bundleUrl;
  mutable std::optional<CQXUrl> m_monitorUrl;
  mutable std::optional<CQXUrl> m_debuggerProxyUrl;
  mutable std::optional<CQXUrl> m_devToolsLaunchUrl;
};

}  // namespace qx::react
