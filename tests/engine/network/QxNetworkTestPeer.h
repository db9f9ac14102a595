#pragma once
// What the HTTP service's tests share: a Python peer process on 127.0.0.1 (tests/tools), the log of
// the requests the scripted HTTP server received, a recorder of a request's three signals, and a
// fixture with an application (data and cache paths in a fresh directory), an event loop on the
// test's thread and the process-wide HTTP service started on the real libcurl layer.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QxCacheTestSupport.h"
#include "QxPeerProcess.h"
#include "QxTestFixtures.h"
#include "app/QxApp.h"
#include "network/http/QxHTTPRequest.h"
#include "network/http/QxHTTPResponse.h"
#include "network/http/QxNetworkConfiguration.h"
#include "signal/signal/QxSignalHandler.h"

namespace qxtest {

// One request as the scripted server logged it.
struct LoggedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The value of the first header of that name (compared without case); empty when absent.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

// tests/tools/http_service_peer.py with its request log.
class HTTPPeer {
 public:
  // extra: more arguments for the script (--cert, --key, --image, --port).
  explicit HTTPPeer(const std::vector<std::string>& extra = {});
  uint16_t Port() const { return m_process->Port(); }
  // "http://127.0.0.1:<port>" followed by the path.
  std::string Url(const std::string& path, const std::string& scheme = "http") const;
  std::vector<LoggedRequest> Requests() const;
  // The logged requests whose path (without query) is path.
  std::vector<LoggedRequest> RequestsTo(const std::string& path) const;
  void Stop() { m_process->Stop(); }

 private:
  TempDir m_dir;
  std::filesystem::path m_log;
  std::unique_ptr<PeerProcess> m_process;
};

// The signals of one request, as the test's thread receives them.
class RequestRecorder : public CQXSignalHandler {
 public:
  explicit RequestRecorder(CQXHTTPRequest& request);
  ~RequestRecorder() override { DisconnectAll(); }

  // "received:<fromCache>", "error:<code>", "completed:<code>" in arrival order.
  std::vector<std::string> events;
  std::shared_ptr<CQXHTTPResponse> response;
  std::shared_ptr<CQXHTTPResponse> completedResponse;
  bool fromCache = false;
  int32_t errorCode = 0;
  std::string errorMessage;
  int32_t completedCode = 0;
  bool completed = false;

 private:
  void OnReceived(const std::shared_ptr<CQXHTTPRequest>&, const std::shared_ptr<CQXHTTPResponse>& received,
                  bool cached);
  void OnError(const std::shared_ptr<CQXHTTPRequest>&, CQXHTTPService::HTTPStatusCode code, const CQXString& message);
  void OnCompleted(const std::shared_ptr<CQXHTTPRequest>&, const std::shared_ptr<CQXHTTPResponse>& final,
                   CQXHTTPService::HTTPStatusCode code);
};

class TestApp : public CQXApp {
 public:
  bool UserInit() override { return true; }
  bool UserStart() override { return true; }
};

// An application with its paths in a fresh directory, an event loop on the test's thread and the
// process-wide HTTP service started on the platform layer.
class HTTPServiceEnvironment {
 public:
  void StartEnvironment();
  void StopEnvironment();

  // Starts (or restarts) the service with the configuration.
  void StartService(const CQXNetworkConfiguration& configuration);
  // A configuration with both caches on (the disk cache below the test's directory).
  static CQXNetworkConfiguration DefaultConfiguration();
  static std::shared_ptr<CQXHTTPRequest> MakeRequest(const std::string& url,
                                                     CQXHTTPRequest::Method method = CQXHTTPRequest::GET);
  // Enqueues the request and dispatches until it completed (only for requests that complete).
  std::unique_ptr<RequestRecorder> Fetch(const std::shared_ptr<CQXHTTPRequest>& request);
  std::unique_ptr<RequestRecorder> Fetch(const std::string& url);
  // Waits until the service's disk cache has written everything queued.
  void WaitForDiskWrites();

  TempDir dir;
  TestThreadLoop loop;
  std::unique_ptr<TestApp> app;
};

class HTTPServiceFixture : public ::testing::Test, public HTTPServiceEnvironment {
 protected:
  void SetUp() override { StartEnvironment(); }
  void TearDown() override { StopEnvironment(); }
};

}  // namespace qxtest
