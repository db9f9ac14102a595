/*
 * Runs requests through the process-wide HTTP service against a scripted local server and gathers
 * what each side saw. The client side arrives as signals, which a recorder's slots store while the
 * test thread's loop dispatches; the server side is read back from the peer's log file at every
 * query. Since the service is a singleton, starting it first shuts down an earlier run, and
 * teardown shuts it down before draining the loop and releasing the application.
 */
#include "QxNetworkTestPeer.h"

#include <rapidjson/document.h>
#include <strings.h>

#include <fstream>

#include "appcontext/QxAppContext.h"
#include "network/cache/QxCacheManager.h"
#include "network/cache/QxPersistentCache.h"
#include "network/http/QxHTTPService.h"
#include "network/http/QxHTTPServicePriv.h"
#include "network/socket/QxSSLRootCertificateProvider.h"

namespace qxtest {

std::string LoggedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return {};
}

// Tells an absent header from one sent with an empty value; Header returns an empty string for
// both.
bool LoggedRequest::HasHeader(const std::string& name) const {
  for (const auto& header : headers) {
    if (strcasecmp(header.first.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

// Member order matters: m_dir is declared before m_log, whose path is built from it, and m_process
// comes last, so it is destroyed before the directory it logs into.
HTTPPeer::HTTPPeer(const std::vector<std::string>& extra) : m_log(m_dir / "requests.jsonl") {
  std::vector<std::string> arguments = {"--log", m_log.string()};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  m_process = std::make_unique<PeerProcess>("http_service_peer.py", arguments);
}

// Port and path are joined with nothing between them, so path must bring its own leading slash.
std::string HTTPPeer::Url(const std::string& path, const std::string& scheme) const {
  return scheme + "://127.0.0.1:" + std::to_string(Port()) + path;
}

std::vector<LoggedRequest> HTTPPeer::Requests() const {
  std::vector<LoggedRequest> requests;
  std::ifstream log(m_log);
  std::string line;
  while (std::getline(log, line)) {
    rapidjson::Document document;
    document.Parse(line.c_str());
    // A line that is not a complete JSON object is skipped, but an object must hold all four
    // members with the expected types, because they are read unchecked.
    if (document.HasParseError() || !document.IsObject()) continue;
    LoggedRequest request;
    request.method = document["method"].GetString();
    request.path = document["path"].GetString();
    request.body = document["body"].GetString();
    for (const auto& pair : document["headers"].GetArray()) {
      request.headers.emplace_back(pair[0].GetString(), pair[1].GetString());
    }
    requests.push_back(std::move(request));
  }
  return requests;
}

std::vector<LoggedRequest> HTTPPeer::RequestsTo(const std::string& path) const {
  std::vector<LoggedRequest> matching;
  for (LoggedRequest& request : Requests()) {
    // Without a '?' find returns npos and substr keeps the whole path; "/a?x=1" is compared as
    // "/a".
    if (request.path.substr(0, request.path.find('?')) == path) matching.push_back(std::move(request));
  }
  return matching;
}

// Connects on construction, so create the recorder before enqueuing the request or early signals
// may be missed.
RequestRecorder::RequestRecorder(CQXHTTPRequest& request) {
  request.ResponseReceived.Connect(*this, &RequestRecorder::OnReceived);
  request.ErrorOccurred.Connect(*this, &RequestRecorder::OnError);
  request.RequestCompleted.Connect(*this, &RequestRecorder::OnCompleted);
}

void RequestRecorder::OnReceived(const std::shared_ptr<CQXHTTPRequest>&,
                                 const std::shared_ptr<CQXHTTPResponse>& received, bool cached) {
  // The bool is printed as a number, so a cached response logs "received:1".
  events.push_back("received:" + std::to_string(cached));
  response = received;
  fromCache = cached;
}

void RequestRecorder::OnError(const std::shared_ptr<CQXHTTPRequest>&, CQXHTTPService::HTTPStatusCode code,
                              const CQXString& message) {
  events.push_back("error:" + std::to_string(code));
  errorCode = code;
  errorMessage = message.GetStdString();
}

void RequestRecorder::OnCompleted(const std::shared_ptr<CQXHTTPRequest>&, const std::shared_ptr<CQXHTTPResponse>& final,
                                  CQXHTTPService::HTTPStatusCode code) {
  events.push_back("completed:" + std::to_string(code));
  completedResponse = final;
  completedCode = code;
  completed = true;
}

void HTTPServiceEnvironment::StartEnvironment() {
  app = std::make_unique<TestApp>();
  app->SetDataPath(dir.Path().string().c_str());
  app->SetCachePath((dir.Path().string() + "/").c_str());
  StartService(DefaultConfiguration());
}

void HTTPServiceEnvironment::StopEnvironment() {
  CQXHTTPService::Shutdown();
  // Delivers reports still queued after the shutdown while the application still exists.
  loop.Drain();
  // The certificate provider is a singleton too; resetting it keeps one test's certificates from
  // reaching the next.
  CQXSSLRootCertificateProvider::GetInstance()->SetRootCertificateBundleFilePath("");
  CQXSSLRootCertificateProvider::GetInstance()->ClearCertificates();
  app.reset();
  CQXAppContext::Destroy();
}

void HTTPServiceEnvironment::StartService(const CQXNetworkConfiguration& configuration) {
  CQXHTTPService::Shutdown();
  CQXHTTPService::GetInstance()->Start(configuration);
  // The disk cache's index loads off this thread: the tests start from a cache that knows what its
  // folder holds, as a test that looks at the cache's files expects.
  for (const auto& cache : CQXHTTPService::GetPrivate()->GetCacheManager().GetCaches()) {
    // The cast yields null for other kinds of cache, which are passed over.
    if (auto* disk = dynamic_cast<CQXPersistentCache*>(cache.get())) disk->WaitForIndex();
  }
}

CQXNetworkConfiguration HTTPServiceEnvironment::DefaultConfiguration() {
  CQXNetworkConfiguration configuration;
  configuration.SetResponseCacheSize(1 << 20);
  configuration.SetPersistentCacheSize(1 << 20);
  return configuration;
}

std::shared_ptr<CQXHTTPRequest> HTTPServiceEnvironment::MakeRequest(const std::string& url,
                                                                    CQXHTTPRequest::Method method) {
  return std::make_shared<CQXHTTPRequest>(CQXUrl(CQXString(url)), method);
}

std::unique_ptr<RequestRecorder> HTTPServiceEnvironment::Fetch(const std::shared_ptr<CQXHTTPRequest>& request) {
  auto recorder = std::make_unique<RequestRecorder>(*request);
  // EXPECT does not stop the function: after a refused request the wait still runs, up to the
  // loop's 30 seconds, and the recorder comes back with completed false.
  EXPECT_TRUE(CQXHTTPService::GetInstance()->EnqueueRequest(request));
  EXPECT_TRUE(loop.RunUntil([&] { return recorder->completed; })) << request->GetURL().ToString().GetStdString();
  return recorder;
}

std::unique_ptr<RequestRecorder> HTTPServiceEnvironment::Fetch(const std::string& url) {
  return Fetch(MakeRequest(url));
}

void HTTPServiceEnvironment::WaitForDiskWrites() {
  for (const auto& cache : CQXHTTPService::GetPrivate()->GetCacheManager().GetCaches()) {
    if (auto* disk = dynamic_cast<CQXPersistentCache*>(cache.get())) disk->WaitForWrites();
  }
}

}  // namespace qxtest
