/*
 * Downloads the bundle over HTTP and passes the outcome to the delegate from the request's
 * signals. A response hands over its body with the request's URL; an error shows one line. The
 * monitor runs beside this: its Changed signal becomes RequestReload, which leaves the reload
 * itself to the delegate. The debugger, developer-tools and monitor URLs are made from the bundle
 * URL on first use and kept until SetBundleUrl.
 */
#include "bridge/JsBundleLoaderRemote.h"

#include <string>
#include <utility>

#include "bridge/JsBundleDefaults.h"
#include "dynamic/QxDynErrors.h"
#include "dynamic/QxDynJson.h"
#include "network/http/QxHTTPRequest.h"
#include "network/http/QxHTTPResponse.h"
#include "profiler/QxProfiler.h"

namespace qx::react {

namespace {

constexpr int32_t kRemoteServerErrorStatus = 500;

// A development server describes a failed build as {"message": "..."}; any other answer is shown
// as it came.
std::string RemoteErrorLine(CQXHTTPService::HTTPStatusCode code, const CQXString& text) {
  // Only a 500 is searched for a message: {"message": "x"} shows x, while a 404 with the same body
  // shows the whole text. A body that is not JSON, not an object or has no string under "message"
  // falls back to the raw text.
  if (code != kRemoteServerErrorStatus) return text.GetStdString();
  try {
    const dyn::Value body = dyn::parseJson(text.GetStdString());
    const dyn::Value* message = body.isObject() ? body.find("message") : nullptr;
    if (message != nullptr && message->isString()) return std::string(message->getString());
  } catch (const dyn::JsonParseError&) {
  }
  return text.GetStdString();
}

}  // namespace

JsBundleLoaderRemote::JsBundleLoaderRemote() : JsBundleLoaderRemote(GetDefaultRemoteBundleUrl()) {}

JsBundleLoaderRemote::JsBundleLoaderRemote(const CQXUrl& bundleUrl) : m_bundleUrl(bundleUrl) {
  m_monitor.Changed.Connect(*this, &JsBundleLoaderRemote::OnMonitorChanged);
}

void JsBundleLoaderRemote::SetBundleUrl(const CQXUrl& bundleUrl) {
  m_bundleUrl = bundleUrl;
  // The monitor holds its own copy of the URL, so one that is running keeps polling the old
  // address until StartMonitoring is called again.
  m_monitorUrl.reset();
  m_debuggerProxyUrl.reset();
  m_devToolsLaunchUrl.reset();
}

void JsBundleLoaderRemote::StartMonitoring() { m_monitor.Start(GetMonitorUrl()); }

void JsBundleLoaderRemote::StopMonitoring() { m_monitor.Stop(); }

bool JsBundleLoaderRemote::IsMonitoring() const { return m_monitor.IsMonitoring(); }

const CQXUrl& JsBundleLoaderRemote::GetDebuggerProxyUrl() const {
  return DerivedUrl(m_debuggerProxyUrl, "ws", "debugger-proxy", "role=client");
}

const CQXUrl& JsBundleLoaderRemote::GetDevToolsLaunchUrl() const {
  return DerivedUrl(m_devToolsLaunchUrl, nullptr, "launch-js-devtools", "");
}

const CQXUrl& JsBundleLoaderRemote::GetMonitorUrl() const { return DerivedUrl(m_monitorUrl, nullptr, "onchange", ""); }

const CQXUrl& JsBundleLoaderRemote::DerivedUrl(std::optional<CQXUrl>& cache, const char* scheme, const char* path,
                                               const char* query) const {
  // The reference returned points into the cache, so it must not be kept across SetBundleUrl,
  // which resets it. Host and port come from the bundle URL: a bundle on port 8081 gives a
  // debugger URL on port 8081 too.
  if (!cache) {
    CQXUrl url = m_bundleUrl;
    if (scheme != nullptr) url.SetScheme(scheme);
    url.SetPath(path, true);
    url.SetQuery(query, true);
    url.SetFragment("");
    cache = std::move(url);
  }
  return *cache;
}

void JsBundleLoaderRemote::DoLoad() {
  QX_PROFILER_BLOCK("Starting Remote Bundle Download");
  GetDelegate()->ShowLoadingScreen();
  auto request = std::make_shared<CQXHTTPRequest>(m_bundleUrl, CQXHTTPRequest::GET);
  // Both signals are connected before the request is queued, so that no answer can come while
  // nothing listens.
  request->ResponseReceived.Connect(*this, &JsBundleLoaderRemote::OnBundleReceived);
  request->ErrorOccurred.Connect(*this, &JsBundleLoaderRemote::OnBundleFailed);
  CQXHTTPService::GetInstance()->EnqueueRequest(request);
}

void JsBundleLoaderRemote::OnMonitorChanged() { GetDelegate()->RequestReload(); }

void JsBundleLoaderRemote::OnBundleReceived(const std::shared_ptr<CQXHTTPRequest>& request,
                                            const std::shared_ptr<CQXHTTPResponse>& response) {
  auto script = std::make_unique<facebook::react::JSBigStdString>(response->GetBodyAsString().GetStdString());
  // The request's URL is used because m_bundleUrl may have been replaced during the download.
  GetDelegate()->OnBundleLoaded(std::move(script), request->GetURL());
}

void JsBundleLoaderRemote::OnBundleFailed(const std::shared_ptr<CQXHTTPRequest>&, CQXHTTPService::HTTPStatusCode code,
                                          const CQXString& message) {
  GetDelegate()->ShowErrorScreen({RemoteErrorLine(code, message)});
}

}  // namespace qx::react
