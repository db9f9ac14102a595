// The HTTP service on the libcurl transfer layer against the scripted server on 127.0.0.1
// (tests/tools/http_service_peer.py, which logs every request it receives with its headers): the
// intake, cache answers and revalidation, what is stored, time-outs, failed transfers, methods,
// encodings and redirects, the transfer limit, cancels, HTTPS with a root made by the openssl
// command, the disk cache across runs, the cookie jar, the statistics lines and the test layer;
// hostile URLs, peers and cache folders.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../QxNetworkTestPeer.h"
#include "../QxScopedMaximumBodySize.h"
#include "QxLogCapture.h"
#include "QxLoopback.h"
#include "foundation/math/QxHash.h"
#include "network/cache/QxCacheManager.h"
#include "network/cache/QxPersistentCache.h"
#include "network/http/QxHTTPService.h"
#include "network/http/QxHTTPServicePriv.h"
#include "network/http/QxHTTPServicePriv_Test.h"
#include "network/http/QxHTTPServiceStats.h"
#include "network/socket/QxSSLRootCertificateProvider.h"
#include "storage/QxSecureStorageBridge.h"

namespace {

using qxtest::HTTPServiceFixture;
using qxtest::RequestRecorder;

CQXHTTPService* Service() { return CQXHTTPService::GetInstance(); }

constexpr const char* kBuiltInStorageKey = "Zq_Standard_Sealing_Words";

std::string Body(const std::shared_ptr<CQXHTTPResponse>& response) {
  return response ? response->GetBodyAsString().GetStdString() : "<none>";
}

// An HTTP date that many seconds from now.
std::string HTTPDate(long offset) {
  const time_t when = std::time(nullptr) + offset;
  tm fields{};
  gmtime_r(&when, &fields);
  char text[64];
  std::strftime(text, sizeof(text), "%a, %d %b %Y %H:%M:%S GMT", &fields);
  return text;
}

std::shared_ptr<IQXCache> DiskCache() {
  for (const auto& cache : CQXHTTPService::GetPrivate()->GetCacheManager().GetCaches()) {
    if (dynamic_cast<CQXPersistentCache*>(cache.get()) != nullptr) return cache;
  }
  return nullptr;
}

class HTTPServiceTest : public HTTPServiceFixture {
 protected:
  qxtest::HTTPPeer peer;
};

using Events = std::vector<std::string>;

TEST_F(HTTPServiceTest, RefusesWhatItCannotServeAndFillsInDefaultTimeouts) {
  qxtest::LogCapture log;
  CQXHTTPService::Shutdown();
  EXPECT_FALSE(Service()->IsStarted());
  EXPECT_FALSE(Service()->EnqueueRequest(MakeRequest(peer.Url("/plain"))));
  EXPECT_TRUE(log.Contains("Service has not been started. Not accepting requests."));

  Service()->Start(DefaultConfiguration());
  Service()->Start(DefaultConfiguration());
  EXPECT_EQ(log.Count("Service is already running."), 1u);
  EXPECT_FALSE(Service()->EnqueueRequest(nullptr));
  EXPECT_TRUE(log.Contains("No request to execute"));
  Service()->CancelRequest(nullptr);
  EXPECT_TRUE(log.Contains("No request to cancel."));

  const auto defaults = MakeRequest(peer.Url("/plain"));
  const auto explicitly = MakeRequest(peer.Url("/plain"));
  explicitly->SetTimeout(4321);
  explicitly->SetConnectionTimeout(1234);
  Fetch(defaults);
  Fetch(explicitly);
  EXPECT_EQ(defaults->GetConnectionTimeout(), 30000);
  EXPECT_EQ(defaults->GetTimeout(), 60000);
  EXPECT_EQ(explicitly->GetConnectionTimeout(), 1234);
  EXPECT_EQ(explicitly->GetTimeout(), 4321);

  Service()->GetPriv()->Stop();
  EXPECT_FALSE(Service()->EnqueueRequest(MakeRequest(peer.Url("/plain"))));
  EXPECT_TRUE(log.Contains("Service has been stopped, not accepting new requests."));
}

TEST_F(HTTPServiceTest, AFreshEntryIsAnsweredFromTheCacheWithoutAServerHit) {
  int started = 0;
  int finished = 0;
  Service()->TransfersStarted.Connect([&] { ++started; });
  Service()->TransfersFinished.Connect([&] { ++finished; });

  const auto first = Fetch(peer.Url("/fresh"));
  EXPECT_EQ(first->events, (Events{"received:0", "completed:200"}));
  EXPECT_TRUE(loop.RunUntil([&] { return finished == 1; }));
  const auto second = Fetch(peer.Url("/fresh"));
  EXPECT_EQ(second->events, (Events{"received:1", "completed:304"}));
  EXPECT_EQ(Body(second->response), "fresh body");
  EXPECT_EQ(peer.RequestsTo("/fresh").size(), 1u);
  loop.Drain();
  EXPECT_EQ(started, 1);
  EXPECT_EQ(finished, 1);
}

// Each path answers with a validator and no freshness (or an Expires in the past): the second
// request carries the validator and the 304 is completed from the cache.
TEST_F(HTTPServiceTest, StaleEntriesAreRevalidatedWithTheirValidators) {
  struct Case {
    const char* path;
    const char* header;
    std::string value;  // empty: the first answer's Last-Modified
  };
  for (const Case& c : {Case{"/etag", "If-None-Match", "\"v1\""}, Case{"/lastmod", "If-Modified-Since", ""},
                        Case{"/expired", "If-None-Match", "\"x1\""}}) {
    SCOPED_TRACE(c.path);
    const auto first = Fetch(peer.Url(c.path));
    ASSERT_EQ(first->events, (Events{"received:0", "completed:200"}));
    const auto second = Fetch(peer.Url(c.path));
    EXPECT_EQ(second->events, (Events{"received:1", "completed:304"}));
    EXPECT_EQ(Body(second->response), Body(first->response));
    const auto requests = peer.RequestsTo(c.path);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].HasHeader(c.header));
    const std::string expected = c.value.empty() ? first->response->GetLastModified().GetStdString() : c.value;
    EXPECT_EQ(requests[1].Header(c.header), expected);
  }
}

TEST_F(HTTPServiceTest, ARequestWithItsOwnValidatorsOrAStaleEntryWithoutAnyGoesToTheServer) {
  Fetch(peer.Url("/fresh"));
  const auto own = MakeRequest(peer.Url("/fresh"));
  own->AddHeader("If-None-Match", "\"mine\"");
  EXPECT_EQ(Fetch(own)->events, (Events{"received:0", "completed:200"}));
  const auto requests = peer.RequestsTo("/fresh");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Header("If-None-Match"), "\"mine\"");
  EXPECT_FALSE(requests[1].HasHeader("If-Modified-Since"));

  // An entry stale by its Expires with nothing to revalidate it by: never served as it is.
  const auto plain = MakeRequest(peer.Url("/plain"));
  const CQXString expired = "HTTP/1.1 200 OK\r\nExpires: " + HTTPDate(-3600) + "\r\n";
  CQXHTTPService::GetPrivate()->GetCacheManager().StoreResponse(
      plain, CQXHTTPResponse::CreateResponse(expired, std::vector<uint8_t>{'o', 'l', 'd'}));
  const auto fetched = Fetch(plain);
  EXPECT_EQ(fetched->events, (Events{"received:0", "completed:200"}));
  EXPECT_EQ(Body(fetched->response), "plain body");
  EXPECT_EQ(peer.RequestsTo("/plain").size(), 1u);
}

TEST_F(HTTPServiceTest, OnlyAnswersTheCachesMayKeepAreStoredAndPrivateOnesStayOffTheDisk) {
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Fetch(peer.Url("/nostore"))->events, (Events{"received:0", "completed:200"}));
  EXPECT_EQ(peer.RequestsTo("/nostore").size(), 2u);

  Fetch(peer.Url("/private"));
  EXPECT_EQ(Fetch(peer.Url("/private"))->events, (Events{"received:1", "completed:304"}));
  Fetch(peer.Url("/fresh"));
  WaitForDiskWrites();
  ASSERT_NE(DiskCache(), nullptr);
  EXPECT_FALSE(DiskCache()->ContainsResponse(CQXUrl(CQXString(peer.Url("/private")))));
  EXPECT_FALSE(DiskCache()->ContainsResponse(CQXUrl(CQXString(peer.Url("/nostore")))));
  EXPECT_TRUE(DiskCache()->ContainsResponse(CQXUrl(CQXString(peer.Url("/fresh")))));

  // A PUT's answer is not kept and makes the URL's entry stale.
  const auto put = MakeRequest(peer.Url("/fresh"), CQXHTTPRequest::PUT);
  put->SetPostData(CQXString("new"));
  EXPECT_EQ(Fetch(put)->events, (Events{"received:0", "completed:200"}));
  EXPECT_FALSE(DiskCache()->ContainsResponse(CQXUrl(CQXString(peer.Url("/fresh")))));
  EXPECT_EQ(Fetch(peer.Url("/fresh"))->events, (Events{"received:0", "completed:200"}));
  EXPECT_EQ(peer.RequestsTo("/fresh").size(), 3u);
}

TEST_F(HTTPServiceTest, TimeOutsAreReportedWithoutAResponse) {
  const auto held = MakeRequest(peer.Url("/hold"));
  held->SetConnectionTimeout(300);
  held->SetTimeout(5000);
  const auto heldRecord = Fetch(held);
  EXPECT_EQ(heldRecord->events, (Events{"error:998", "completed:998"}));
  EXPECT_EQ(heldRecord->errorMessage,
            "Request timed out due to connection timeout. The server took longer than 300 milliseconds to respond.");
  EXPECT_EQ(heldRecord->completedResponse, nullptr);

  const auto trickled = MakeRequest(peer.Url("/trickle"));
  trickled->SetConnectionTimeout(300);
  trickled->SetTimeout(800);
  const auto trickledRecord = Fetch(trickled);
  EXPECT_EQ(trickledRecord->events, (Events{"error:997", "completed:997"}));
  EXPECT_EQ(trickledRecord->errorMessage,
            "Request timed out due to network timeout. The request took longer than 800 milliseconds to complete.");
  EXPECT_EQ(trickledRecord->completedResponse, nullptr);
}

TEST_F(HTTPServiceTest, TransfersEndAsTheirResultSays) {
  struct Case {
    std::string url;
    int32_t method;
    Events events;
    std::string text;  // the error message, or the body of a success
  };
  const Case cases[] = {
      {peer.Url("/short"),
       CQXHTTPRequest::GET,
       {"error:999", "completed:999"},
       "Download content size does not match response header content-length.\nExpected Bytes: 100\nReceived Bytes: 10"},
      {peer.Url("/missing"), CQXHTTPRequest::GET, {"error:404", "completed:404"}, "nothing here"},
      {"http://127.0.0.1:" + std::to_string(qxtest::FreePort()) + "/refused",
       CQXHTTPRequest::GET,
       {"error:999", "completed:999"},
       "Did not receive an http response from the server. (Couldn't connect to server)"},
      // A set-up libcurl refuses is never started.
      {peer.Url("/method7"), 7, {"error:999", "completed:999"}, "An unknown option was passed in to libcurl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto request = MakeRequest(c.url, static_cast<CQXHTTPRequest::Method>(c.method));
    const auto record = Fetch(request);
    EXPECT_EQ(record->events, c.events);
    if (record->events.front() == "received:0") {
      EXPECT_EQ(Body(record->response), c.text);
    } else {
      EXPECT_EQ(record->errorMessage, c.text);
      ASSERT_NE(record->completedResponse, nullptr);
      EXPECT_EQ(record->completedResponse->GetState(), CQXHTTPResponse::Failed);
    }
  }
  EXPECT_TRUE(peer.RequestsTo("/method7").empty());
}

// Whether a client connected to the listener (the connection waits in its backlog).
bool WasReached(const qxtest::SilentListener& listener) {
  pollfd waiting{listener.Descriptor(), POLLIN, 0};
  return ::poll(&waiting, 1, 0) == 1;
}

// Only http and https are spoken, redirects included: libcurl's other protocols let a URL from
// outside read local files (a "file" answer came back with 200) or send chosen bytes, line ends
// included, to any port of the machine. Bodies stop at the maximum body size, announced or
// arriving. Every row fails its request without an answer; the listener hears nothing.
TEST_F(HTTPServiceTest, HostileURLsAndPeersAreRefused) {
  const qxtest::TempDir files;
  qxtest::WriteFile(files / "secret.txt", "local secret");
  const qxtest::SilentListener listener;
  const std::string target = "127.0.0.1:" + std::to_string(listener.Port());
  const std::string fileUrl = "file://" + (files / "secret.txt").string();
  const std::string gopherUrl = "gopher://" + target + "/_SET%20x%201%0D%0AQUIT%0D%0A";
  const qxtest::ScopedMaximumBodySize limit(1 << 20);
  const std::string tooLarge = "The body is larger than the 1048576 bytes allowed.";
  struct Case {
    std::string url;
    std::string message;
  };
  const Case cases[] = {
      {fileUrl, "scheme 'file' is not allowed"},
      {"FILE://" + (files / "secret.txt").string(), "scheme 'FILE' is not allowed"},
      {gopherUrl, "scheme 'gopher' is not allowed"},
      {"dict://" + target + "/d:x", "scheme 'dict' is not allowed"},
      {"ftp://" + target + "/x", "scheme 'ftp' is not allowed"},
      {peer.Url("/redirect-to?to=" + CQXUrl::Encode(CQXString(fileUrl)).GetStdString()),
       "a redirect's scheme 'file' is not allowed"},
      {peer.Url("/redirect-to?to=" + CQXUrl::Encode(CQXString(gopherUrl)).GetStdString()),
       "a redirect's scheme 'gopher' is not allowed"},
      {peer.Url("/endless"), tooLarge},
      {peer.Url("/announce-huge"), tooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto record = Fetch(c.url);
    EXPECT_EQ(record->events, (Events{"error:999", "completed:999"}));
    EXPECT_EQ(record->errorMessage, c.message);
    // What was received is not kept, and nothing is cached.
    if (record->completedResponse) EXPECT_EQ(record->completedResponse->GetBodyBuffer().capacity(), 0u);
    EXPECT_FALSE(WasReached(listener));
  }
  WaitForDiskWrites();
  EXPECT_EQ(dynamic_cast<CQXPersistentCache&>(*DiskCache()).GetSizeInBytes(), 0u);
}

// The endless body is cut where it passes the limit: the process's peak memory does not follow
// the body (the server offers 256 MiB, which used to be kept whole and grown by doubling).
TEST_F(HTTPServiceTest, AnEndlessBodyDoesNotTakeTheMemory) {
  const qxtest::ScopedMaximumBodySize limit(1 << 20);
  const auto statusValue = [](const char* field) {
    std::istringstream status(qxtest::ReadFile("/proc/self/status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field))) * 1024;
    }
    return -1LL;
  };
  // Resets the peak to what the process holds now.
  ASSERT_TRUE(qxtest::WriteFile("/proc/self/clear_refs", "5"));
  const long long before = statusValue("VmRSS:");
  const auto record = Fetch(peer.Url("/endless"));
  EXPECT_EQ(record->errorMessage, "The body is larger than the 1048576 bytes allowed.");
  EXPECT_LT(statusValue("VmHWM:") - before, 64LL << 20);
}

// What the caches keep: a header that names a protocol no longer hides no-store before it, and
// a cached answer keeps no cookie on the disk or in memory. A header with a line end is refused
// and never reaches the server.
TEST_F(HTTPServiceTest, CachesKeepOnlyWhatTheyMayAndHeadersCannotAddLines) {
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(Fetch(peer.Url("/via-nostore"))->events, (Events{"received:0", "completed:200"}));
  EXPECT_EQ(peer.RequestsTo("/via-nostore").size(), 2u);

  EXPECT_EQ(Fetch(peer.Url("/cookie-cached"))->events, (Events{"received:0", "completed:200"}));
  WaitForDiskWrites();
  const std::filesystem::path item =
      dir / "NetworkPersistentCache" / CQXHash::MD5(CQXString(peer.Url("/cookie-cached"))).GetStdString();
  const std::string onDisk = qxtest::ReadFile(item);
  EXPECT_NE(onDisk.find("cookie body"), std::string::npos);
  EXPECT_EQ(onDisk.find("secret"), std::string::npos);
  const auto cached = Fetch(peer.Url("/cookie-cached"));
  EXPECT_EQ(cached->events, (Events{"received:1", "completed:304"}));
  EXPECT_FALSE(cached->response->GetHeaderText().Contains("Set-Cookie", true));

  const auto injected = MakeRequest(peer.Url("/headers-injected"));
  EXPECT_FALSE(injected->AddHeader("X-A", "1\r\nX-Injected: 1"));
  EXPECT_TRUE(injected->AddHeader("X-B", "2"));
  Fetch(injected);
  const qxtest::LoggedRequest logged = peer.RequestsTo("/headers-injected").at(0);
  EXPECT_FALSE(logged.HasHeader("X-Injected"));
  EXPECT_FALSE(logged.HasHeader("X-A"));
  EXPECT_EQ(logged.Header("X-B"), "2");
}

// What someone who can write the data folder plants in the disk cache is not served: an item of
// the format before the keyed digest (whose MD5 anyone can compute), and, where the device has a
// key of its own, an item keyed with the key file the stick holds beside the cache (or one the
// planter put there). Without a device key that key file is all there is, and its item is served:
// the built-in key leaves the cache to whoever writes the stick.
TEST_F(HTTPServiceTest, AnItemPlantedInTheDiskCacheIsNotServed) {
  const std::filesystem::path folder = dir / "NetworkPersistentCache";
  const std::string keyFile = (dir / "NetworkPersistentCache.key").string();
  struct Case {
    const char* what;
    const char* deviceKey;  // null: the built-in key
    std::string plantKey;   // empty: the unkeyed format
    bool served;
  };
  const std::vector<Case> cases = {
      {"unkeyed, built-in key", nullptr, "", false},
      {"unkeyed, device key", "the device's own key", "", false},
      {"under the stick's key file, device key", "the device's own key", keyFile, false},
      {"under the stick's key file, built-in key", nullptr, keyFile, true},
  };
  for (size_t index = 0; index < cases.size(); ++index) {
    const Case& c = cases[index];
    SCOPED_TRACE(c.what);
    CQXHTTPService::Shutdown();
    std::filesystem::create_directories(folder);
    const std::string path = "/fresh?case=" + std::to_string(index);
    const std::string url = peer.Url(path);
    std::string command = qxtest::ShellQuote(qxtest::Python()) + " " +
                          qxtest::ShellQuote((qxtest::ToolsDir() / "cache_items.py").string()) + " plant " +
                          qxtest::ShellQuote(folder.string()) + " " + qxtest::ShellQuote(url) + " planted";
    if (!c.plantKey.empty()) command += " " + qxtest::ShellQuote(c.plantKey);
    const auto planted = qxtest::Run(command);
    ASSERT_EQ(planted.status, 0) << planted.output;
    CQXSecureStorageBridgeBase::SetDefaultEncryptionKey(CQXString(c.deviceKey ? c.deviceKey : kBuiltInStorageKey));
    StartService(DefaultConfiguration());
    CQXSecureStorageBridgeBase::SetDefaultEncryptionKey(CQXString(kBuiltInStorageKey));
    const auto record = Fetch(url);
    size_t asked = 0;
    for (const qxtest::LoggedRequest& request : peer.Requests()) asked += request.path == path ? 1 : 0;
    EXPECT_EQ(asked, c.served ? 0u : 1u);
    EXPECT_EQ(Body(record->response), c.served ? "planted" : "fresh body");
    EXPECT_EQ(record->events,
              c.served ? (Events{"received:1", "completed:304"}) : (Events{"received:0", "completed:200"}));
  }
}

// Under a device key the disk cache's key is derived from it, kept in no file, and the same on
// every start: its items pass the independent reader given that key text, and another device key
// drops them.
TEST_F(HTTPServiceTest, UnderADeviceKeyTheDiskCacheKeysItsItemsWithIt) {
  const std::filesystem::path folder = dir / "NetworkPersistentCache";
  const std::string url = peer.Url("/fresh");
  const auto start = [&](const char* key) {
    CQXSecureStorageBridgeBase::SetDefaultEncryptionKey(CQXString(key));
    StartService(DefaultConfiguration());
    CQXSecureStorageBridgeBase::SetDefaultEncryptionKey(CQXString(kBuiltInStorageKey));
  };
  // What the built-in key's cache of the fixture's start left.
  std::filesystem::remove_all(folder);
  std::filesystem::remove(dir / "NetworkPersistentCache.key");
  start("the device's own key");
  EXPECT_EQ(Fetch(url)->events, (Events{"received:0", "completed:200"}));
  WaitForDiskWrites();
  const std::string item = (folder / CQXHash::MD5(CQXString(url)).GetStdString()).string();
  const auto checked = qxtest::Run(qxtest::ShellQuote(qxtest::Python()) + " " +
                                   qxtest::ShellQuote((qxtest::ToolsDir() / "cache_items.py").string()) + " check " +
                                   qxtest::ShellQuote("device:the device's own key") + " " + qxtest::ShellQuote(item));
  EXPECT_EQ(checked.status, 0) << checked.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "NetworkPersistentCache.key"));

  start("the device's own key");
  EXPECT_EQ(Fetch(url)->events, (Events{"received:1", "completed:304"}));
  start("another device's key");
  EXPECT_EQ(Fetch(url)->events, (Events{"received:0", "completed:200"}));
  EXPECT_EQ(peer.RequestsTo("/fresh").size(), 2u);
}

TEST_F(HTTPServiceTest, MethodsHeadersEncodingsAndRedirectsReachTheServerAsSent) {
  qxtest::LogCapture log;
  struct Case {
    CQXHTTPRequest::Method method;
    const char* body;
    std::string answer;
  };
  for (const Case& c : {Case{CQXHTTPRequest::PUT, "p=1", "PUT:p=1"}, Case{CQXHTTPRequest::DELETE, "", "DELETE:"},
                        Case{CQXHTTPRequest::POST, "x=1", "POST:x=1"}, Case{CQXHTTPRequest::POST, nullptr, "POST:"}}) {
    const auto request = MakeRequest(peer.Url("/echo"), c.method);
    if (c.body != nullptr) request->SetPostData(CQXString(c.body));
    EXPECT_EQ(Body(Fetch(request)->response), c.answer);
  }
  // The body-less POST warned, and went out with an empty body rather than reading standard input.
  EXPECT_EQ(
      log.Count(
          "Post data is NULL.  Did you forget to call CQXHTTPRequest::SetPostData(const CQXString&) " "before calling CQXHTTPRequest::SendRequest()?"),
      1u);
  EXPECT_EQ(peer.Requests().back().Header("Content-Length"), "0");

  const auto headed = MakeRequest(peer.Url("/headers"));
  headed->AddHeader("A", "1");
  headed->AddHeader("B", "2");
  Fetch(headed);
  const auto headers = peer.RequestsTo("/headers").at(0).headers;
  std::vector<std::string> custom;
  for (const auto& [name, value] : headers) {
    if (name == "A" || name == "B") custom.push_back(name + ": " + value);
  }
  EXPECT_EQ(custom, (std::vector<std::string>{"A: 1", "B: 2"}));

  const auto gzipped = MakeRequest(peer.Url("/gzip"));
  gzipped->SetAcceptEncoding(1);
  std::string plain;
  for (int i = 0; i < 50; ++i) plain += "squeeze me ";
  EXPECT_EQ(Body(Fetch(gzipped)->response), plain);
  EXPECT_EQ(Body(Fetch(peer.Url("/gzip"))->response), plain);
  const auto gzipRequests = peer.RequestsTo("/gzip");
  EXPECT_EQ(gzipRequests.at(0).Header("Accept-Encoding"), "gzip");
  EXPECT_EQ(gzipRequests.at(1).Header("Accept-Encoding"), "identity");

  EXPECT_EQ(Body(Fetch(peer.Url("/redirect/3"))->response), "landed");
  const auto tooMany = Fetch(peer.Url("/redirect/4"));
  EXPECT_EQ(tooMany->events, (Events{"error:999", "completed:999"}));
  EXPECT_EQ(tooMany->errorMessage, "Number of redirects hit maximum amount");
  Service()->SetMaxRedirects(0);
  EXPECT_EQ(Fetch(peer.Url("/redirect/1"))->events, (Events{"received:0", "completed:302"}));
}

// The body goes out while the server reads it slowly; the caller replaces it meanwhile.
TEST_F(HTTPServiceTest, APostBodyIsCopiedForItsTransfer) {
  std::vector<uint8_t> bytes(32 << 20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
  const CQXString sent(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  const auto request = MakeRequest(peer.Url("/slowread"), CQXHTTPRequest::POST);
  request->SetPostData(bytes);
  RequestRecorder record(*request);
  ASSERT_TRUE(Service()->EnqueueRequest(request));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  request->SetPostData(std::vector<uint8_t>(bytes.size(), 0xEE));
  ASSERT_TRUE(loop.RunUntil([&] { return record.completed; }));
  EXPECT_EQ(record.events, (Events{"received:0", "completed:200"}));
  EXPECT_EQ(peer.RequestsTo("/slowread").at(0).body, CQXHash::MD5(sent).GetStdString());
}

TEST_F(HTTPServiceTest, AtTheTransferLimitOnlyHighPriorityRequestsStart) {
  Service()->SetMaxConcurrentTransfers(1);
  const auto slow = MakeRequest(peer.Url("/slow?ms=600"));
  const auto normal = MakeRequest(peer.Url("/plain?normal"));
  const auto urgent = MakeRequest(peer.Url("/plain?urgent"));
  urgent->SetHighPriority(true);
  RequestRecorder slowRecord(*slow), normalRecord(*normal), urgentRecord(*urgent);
  ASSERT_TRUE(Service()->EnqueueRequest(slow));
  ASSERT_TRUE(loop.RunUntil([&] { return !peer.RequestsTo("/slow").empty(); }));
  ASSERT_TRUE(Service()->EnqueueRequest(normal));
  ASSERT_TRUE(Service()->EnqueueRequest(urgent));
  ASSERT_TRUE(loop.RunUntil([&] { return slowRecord.completed && normalRecord.completed && urgentRecord.completed; }));
  std::vector<std::string> order;
  for (const auto& request : peer.Requests()) order.push_back(request.path);
  EXPECT_EQ(order, (std::vector<std::string>{"/slow?ms=600", "/plain?urgent", "/plain?normal"}));
}

TEST_F(HTTPServiceTest, CancelledRequestsGetNoSignal) {
  qxtest::LogCapture log;
  Service()->SetMaxConcurrentTransfers(1);
  const auto running = MakeRequest(peer.Url("/slow?ms=800"));
  const auto queued = MakeRequest(peer.Url("/plain?queued"));
  RequestRecorder runningRecord(*running), queuedRecord(*queued);
  ASSERT_TRUE(Service()->EnqueueRequest(running));
  ASSERT_TRUE(loop.RunUntil([&] { return !peer.RequestsTo("/slow").empty(); }));
  ASSERT_TRUE(Service()->EnqueueRequest(queued));
  Service()->CancelRequest(queued);
  Service()->CancelRequest(running);
  // A request started after both would have ended: it ends after them in the worker's order.
  Service()->SetMaxConcurrentTransfers(-1);
  const auto later = Fetch(peer.Url("/slow?ms=1000&later"));
  EXPECT_EQ(later->events, (Events{"received:0", "completed:200"}));
  ASSERT_TRUE(loop.RunUntil([&] { return log.Contains("Cancel list out of sync"); }));
  loop.Drain();
  EXPECT_TRUE(runningRecord.events.empty());
  EXPECT_TRUE(queuedRecord.events.empty());
  EXPECT_TRUE(peer.RequestsTo("/plain").empty());
}

TEST_F(HTTPServiceTest, TheFourStatisticsLines) {
  CQXHTTPServiceStats::GetInstance().Reset();
  Service()->SetMaxConcurrentTransfers(1);
  const auto completed = MakeRequest(peer.Url("/slow?ms=400"));
  const auto dropped = MakeRequest(peer.Url("/plain"));
  RequestRecorder completedRecord(*completed);
  qxtest::LogCapture log;
  ASSERT_TRUE(Service()->EnqueueRequest(completed));
  ASSERT_TRUE(Service()->EnqueueRequest(dropped));
  Service()->CancelRequest(dropped);
  ASSERT_TRUE(loop.RunUntil([&] { return completedRecord.completed && log.Contains("Cancel list out of sync"); }));
  log.Clear();
  CQXHTTPService::Shutdown();

  std::vector<std::string> lines;
  for (const auto& line : log.Lines()) {
    if (line.tag == "CQXHTTPServiceStats") lines.push_back(line.message);
  }
  ASSERT_GE(lines.size(), 4u);
  lines.erase(lines.begin(), lines.end() - 4);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Requests Regular :    2 /    1 - Cancel / Itr :    1/   0",
                       "Requests Cancel  :    1 /    1 - Before/After/Queue - Dropped :    1/   0   0 -    1",
                       "Requests Timed out:    0",
                       "Total number of bytes transferred: " + std::to_string(completedRecord.response->GetSize()),
                   }));
}

// A disk cache that holds every URL and answers each lookup with a future the test decides.
class PendingDisk : public IQXCache {
  QX_RTTI_CLASS(PendingDisk, QX_RTTI_NON_INSTANTIABLE, IQXCache)

 public:
  void AddResponse(const CQXUrl&, const std::shared_ptr<CQXHTTPResponse>&) override {}
  void RemoveResponse(const CQXUrl&) override {}
  bool ContainsResponse(const CQXUrl&) override { return true; }
  std::shared_ptr<ResponseFuture> GetResponse(const CQXUrl&) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    lookups.push_back(std::make_shared<ResponseFuture>());
    return lookups.back();
  }
  void Clear() override {}
  void PrintContents() override {}
  void Configure(const CQXNetworkConfiguration&) override {}
  const CQXRuntimeTypeInfo& GetRuntimeTypeInfo() const override { return GetClassTypeInfo(); }

  std::shared_ptr<ResponseFuture> Lookup(size_t index) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return index < lookups.size() ? lookups[index] : nullptr;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::shared_ptr<ResponseFuture>> lookups;
};

TEST_F(HTTPServiceTest, DiskLookupsReachTheWorkerDirectlyAndEndWithTheService) {
  CQXHTTPService::Shutdown();
  const auto disk = std::make_shared<PendingDisk>();
  CQXHTTPService::GetPrivate()->GetCacheManager().SetPersistentCacheCreator(
      [disk](uint32_t, const CQXString&) { return disk; }, PendingDisk::GetClassTypeInfo());
  Service()->Start(DefaultConfiguration());
  CQXHTTPServiceStats::GetInstance().Reset();

  // Completed on a thread without an event loop, the lookup still hands its request on.
  const auto served = MakeRequest(peer.Url("/fresh"));
  RequestRecorder servedRecord(*served);
  ASSERT_TRUE(Service()->EnqueueRequest(served));
  ASSERT_NE(disk->Lookup(0), nullptr);
  const CQXString header = "HTTP/1.1 200 OK\r\nCache-Control: max-age=3600\r\nDate: " + HTTPDate(0) + "\r\n";
  std::thread([&] { disk->Lookup(0)->GetState().SetValue(CQXHTTPResponse::CreateResponse(header, {'d'})); }).join();
  ASSERT_TRUE(loop.RunUntil([&] { return servedRecord.completed; }));
  EXPECT_EQ(servedRecord.events, (Events{"received:1", "completed:304"}));
  EXPECT_EQ(Body(servedRecord.response), "d");

  // Cancelled while its lookup runs: nothing is emitted, whatever the lookup brings later.
  const auto cancelled = MakeRequest(peer.Url("/plain?cancelled"));
  RequestRecorder cancelledRecord(*cancelled);
  ASSERT_TRUE(Service()->EnqueueRequest(cancelled));
  Service()->CancelRequest(cancelled);
  EXPECT_TRUE(disk->Lookup(1)->IsCancelled());
  EXPECT_EQ(CQXHTTPServiceStats::GetInstance().GetCancelledAt(CQXHTTPServiceStats::BeforeStart), 1);
  EXPECT_EQ(CQXHTTPServiceStats::GetInstance().GetCancelRequests(), 1);

  // Still waiting when the service stops: the lookup is cancelled and the stop does not hang.
  const auto waiting = MakeRequest(peer.Url("/plain?waiting"));
  RequestRecorder waitingRecord(*waiting);
  ASSERT_TRUE(Service()->EnqueueRequest(waiting));
  CQXHTTPService::Shutdown();
  EXPECT_TRUE(disk->Lookup(2)->IsCancelled());
  loop.Drain();
  EXPECT_TRUE(cancelledRecord.events.empty());
  EXPECT_TRUE(waitingRecord.events.empty());
  EXPECT_TRUE(peer.RequestsTo("/plain").empty());
  EXPECT_TRUE(peer.RequestsTo("/fresh").empty());
}

class HTTPServiceTLSTest : public HTTPServiceFixture {
 protected:
  static void SetUpTestSuite() {
    s_dir = new qxtest::TempDir();
    const char* script = R"(set -e
root() {
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null
  openssl req -x509 -new -key "$1.key" -out "$1.pem" -days 2 -subj "/CN=$1" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
}
root ca
root rogue
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out leaf.key 2>/dev/null
openssl req -new -key leaf.key -out leaf.csr -subj "/CN=loopback"
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > leaf.ext
openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out leaf.pem -extfile leaf.ext 2>/dev/null
)";
    ASSERT_EQ(
        qxtest::Run("cd " + qxtest::ShellQuote(s_dir->Path().string()) + " && sh -c " + qxtest::ShellQuote(script))
            .status,
        0);
  }
  static void TearDownTestSuite() { delete s_dir; }

  static std::string Path(const char* name) { return (s_dir->Path() / name).string(); }
  static qxtest::TempDir* s_dir;
};

qxtest::TempDir* HTTPServiceTLSTest::s_dir = nullptr;

TEST_F(HTTPServiceTLSTest, HTTPSTrustsTheTestRootFromABundleOrFromMemory) {
  qxtest::HTTPPeer secure({"--cert", Path("leaf.pem"), "--key", Path("leaf.key")});
  CQXSSLRootCertificateProvider* provider = CQXSSLRootCertificateProvider::GetInstance();
  struct Case {
    const char* name;
    std::string bundle;
    std::string memory;
    Events events;
  };
  const Case cases[] = {
      {"bundle", Path("ca.pem"), "", {"received:0", "completed:200"}},
      {"memory", "", qxtest::ReadFile(Path("ca.pem")), {"received:0", "completed:200"}},
      {"other root", Path("rogue.pem"), "", {"error:999", "completed:999"}},
      {"no root", "", "", {"error:999", "completed:999"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qxtest::LogCapture log;
    provider->SetRootCertificateBundleFilePath(c.bundle.c_str());
    provider->ClearCertificates();
    if (!c.memory.empty())
      provider->AddCertificate({c.memory.c_str(), CQXSSLRootCertificateProvider::Certificate::PEM});
    // A new service each time: connections are not shared between the cases.
    StartService(DefaultConfiguration());
    const auto record =
        Fetch(secure.Url("/plain?" + std::string(c.name == std::string("no root") ? "none" : "x"), "https"));
    EXPECT_EQ(record->events, c.events);
    EXPECT_EQ(
        log.Count(
            "Attempting to establish HTTPS communication without root cert. Set SSL Certificate Via " "CQXSSLRootCertificateProvider::SetRootCertificateBundleFilePath"),
        c.bundle.empty() && c.memory.empty() ? 1u : 0u);
  }
}

TEST_F(HTTPServiceTest, ASecondRunIsServedFromTheDisk) {
  EXPECT_EQ(Fetch(peer.Url("/fresh"))->events, (Events{"received:0", "completed:200"}));
  WaitForDiskWrites();
  StartService(DefaultConfiguration());
  const auto record = Fetch(peer.Url("/fresh"));
  EXPECT_EQ(record->events, (Events{"received:1", "completed:304"}));
  EXPECT_EQ(Body(record->response), "fresh body");
  EXPECT_EQ(peer.RequestsTo("/fresh").size(), 1u);
}

// The cookies Python's MozillaCookieJar reads from the jar file; libcurl writes session cookies
// with the expiry 0, which Python reads as long expired.
std::string JarCookies(const std::filesystem::path& jar, bool withSessionCookies) {
  const std::string script =
      "import http.cookiejar, sys\n"
      "jar = http.cookiejar.MozillaCookieJar(sys.argv[1])\n"
      "everything = sys.argv[2] == '1'\n"
      "jar.load(ignore_discard=everything, ignore_expires=everything)\n"
      "print(' '.join(sorted(c.name + '=' + c.value for c in jar)), end='')\n";
  return qxtest::Run(qxtest::Python() + " -c " + qxtest::ShellQuote(script) + " " + qxtest::ShellQuote(jar.string()) +
                     (withSessionCookies ? " 1" : " 0"))
      .output;
}

TEST_F(HTTPServiceTest, CookiesGoToTheJarAndClearCookiesDropsThem) {
  const auto withCookies = [this](const std::string& path) {
    const auto request = MakeRequest(peer.Url(path));
    request->SetCookiesEnabled(true);
    Fetch(request);
    return peer.Requests().back().Header("Cookie");
  };
  CQXNetworkConfiguration configuration = DefaultConfiguration();
  configuration.SetCookieJarEnabled(true);
  StartService(configuration);
  withCookies("/setcookie");
  EXPECT_EQ(withCookies("/echo"), "flavour=oat; visit=1");
  CQXHTTPService::Shutdown();
  const std::filesystem::path jar = dir / "cookies.dat";
  EXPECT_EQ(JarCookies(jar, false), "flavour=oat");
  EXPECT_EQ(JarCookies(jar, true), "flavour=oat visit=1");

  // A new start begins a new session: the jar keeps its persistent cookies only. A transfer
  // without cookies (an application's first images, say) neither sends any nor empties the jar,
  // before a transfer with cookies or after one.
  const auto withoutCookies = [this] {
    Fetch(MakeRequest(peer.Url("/echo")));
    return peer.Requests().back().Header("Cookie");
  };
  StartService(configuration);
  EXPECT_EQ(JarCookies(jar, true), "flavour=oat");
  EXPECT_EQ(withoutCookies(), "");
  EXPECT_EQ(JarCookies(jar, true), "flavour=oat");
  EXPECT_EQ(withCookies("/echo"), "flavour=oat");
  EXPECT_EQ(withoutCookies(), "");
  Service()->ClearCookies();
  EXPECT_EQ(withCookies("/echo"), "");
  EXPECT_EQ(JarCookies(jar, true), "");

  // Without a jar file the cookies held in memory go all the same.
  configuration.SetCookieJarEnabled(false);
  StartService(configuration);
  std::filesystem::remove(jar);
  withCookies("/setcookie");
  EXPECT_EQ(withCookies("/echo"), "flavour=oat; visit=1");
  EXPECT_FALSE(std::filesystem::exists(jar));
  Service()->ClearCookies();
  EXPECT_EQ(withCookies("/echo"), "");
}

// The jar as someone with the data folder would find it: a link left at its name leading where the
// program may write (a file that does not exist yet) is replaced, not followed, and the jar is the
// owner's alone. A jar the earlier release's libcurl wrote is read as before.
TEST_F(HTTPServiceTest, TheCookieJarIsTheOwnersAndALinkAtItsNameIsNotFollowed) {
  const std::filesystem::path jar = dir / "cookies.dat";
  const std::filesystem::path target = dir / "planted-target";
  std::filesystem::remove(jar);
  std::filesystem::create_symlink(target, jar);
  CQXNetworkConfiguration configuration = DefaultConfiguration();
  configuration.SetCookieJarEnabled(true);
  StartService(configuration);
  const auto request = MakeRequest(peer.Url("/setcookie"));
  request->SetCookiesEnabled(true);
  Fetch(request);
  CQXHTTPService::Shutdown();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)));
  ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(jar)));
  EXPECT_EQ(std::filesystem::status(jar).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(JarCookies(jar, true), "flavour=oat visit=1");

  ASSERT_TRUE(
      qxtest::WriteFile(
          jar,
          "# Netscape HTTP Cookie File\n# https://curl.se/docs/http-cookies.html\n" "# This file was generated by libcurl! Edit at your own risk.\n\n" "127.0.0.1\tFALSE\t/\tFALSE\t" +
              std::to_string(std::time(nullptr) + 3600) + "\tkept\tfrom-before\n"));
  StartService(configuration);
  const auto echo = MakeRequest(peer.Url("/echo"));
  echo->SetCookiesEnabled(true);
  Fetch(echo);
  EXPECT_EQ(peer.Requests().back().Header("Cookie"), "kept=from-before");
}

// The test layer answers on the enqueuing thread, started or not, and never completes.
TEST(HTTPServiceTestLayerTest, AnswersAtOnceFromTheConfiguredResponse) {
  CQXHTTPService::Shutdown();
  struct Case {
    CQXHTTPResponse::State state;
    Events events;
  };
  for (const Case& c : {Case{CQXHTTPResponse::Failed, {"error:999"}}, Case{CQXHTTPResponse::Completed, {"received:0"}},
                        Case{CQXHTTPResponse::New, {}}}) {
    SCOPED_TRACE(c.state);
    auto response = std::make_shared<CQXHTTPResponse>();
    response->SetState(c.state);
    CQXHTTPServicePriv_Test::SetTestMode(true, response);
    const auto request = std::make_shared<CQXHTTPRequest>(CQXUrl("http://127.0.0.1:9/x"), CQXHTTPRequest::GET);
    RequestRecorder record(*request);
    EXPECT_TRUE(CQXHTTPService::GetInstance()->EnqueueRequest(request));
    EXPECT_EQ(record.events, c.events);
    if (c.state == CQXHTTPResponse::Failed) {
      EXPECT_EQ(record.errorMessage, "Test response was configured to error.");
    }
    if (c.state == CQXHTTPResponse::Completed) {
      EXPECT_EQ(record.response, response);
    }
    CQXHTTPService::Shutdown();
    EXPECT_FALSE(CQXHTTPServicePriv_Test::IsTestModeSet());
  }
}

}  // namespace
