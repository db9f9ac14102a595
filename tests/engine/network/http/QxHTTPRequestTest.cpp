// HTTP requests (ids, headers, body, ownership of the transfer's header list, shared use from
// several threads) and the network configuration.

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "../QxNetworkTestPeer.h"
#include "QxLogCapture.h"
#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "network/cache/QxCache.h"
#include "network/http/QxHTTPRequest.h"
#include "network/http/QxHTTPRequestPriv.h"
#include "network/http/QxHTTPResponse.h"
#include "network/http/QxNetworkConfiguration.h"

namespace {

using qxtest::TestApp;

// The ids follow each other only if no other request is made between these two, so keep the
// constructions adjacent.
TEST(HTTPRequest, DefaultsAndConsecutiveIds) {
  const CQXHTTPRequest first;
  const CQXHTTPRequest second(CQXUrl(CQXString("http://h/")), CQXHTTPRequest::POST);
  EXPECT_EQ(second.GetId(), first.GetId() + 1);
  EXPECT_TRUE(first.GetURL().IsEmpty());
  EXPECT_EQ(first.GetMethod(), CQXHTTPRequest::GET);
  EXPECT_EQ(second.GetMethod(), CQXHTTPRequest::POST);
  EXPECT_EQ(first.GetTimeout(), 0);
  EXPECT_EQ(first.GetConnectionTimeout(), 0);
  EXPECT_EQ(first.GetAcceptEncoding(), 0);
  EXPECT_FALSE(first.IsHighPriority());
  EXPECT_FALSE(first.AreCookiesEnabled());
  EXPECT_TRUE(first.GetPostData().empty());
  EXPECT_TRUE(first.GetOAuthParameters().consumerKey.IsEmpty());
  EXPECT_EQ(first.GetPriv()->GetStartTime(), 0u);
}

// The headers are a list and not a map: the second X-A is neither merged with the first nor
// replaces it. An empty value is accepted, an empty name is not.
TEST(HTTPRequest, HeadersKeepOrderAndRefuseAnEmptyName) {
  qxtest::LogCapture log;
  CQXHTTPRequest request;
  EXPECT_FALSE(request.AddHeader("", "v"));
  EXPECT_TRUE(request.AddHeader("X-A", ""));
  EXPECT_TRUE(request.AddHeader("X-B", "1"));
  EXPECT_TRUE(request.AddHeader("X-A", "2"));
  const CQXHTTPRequest::Headers expected = {{"X-A", ""}, {"X-B", "1"}, {"X-A", "2"}};
  EXPECT_EQ(request.GetHeaders(), expected);
  // Stops here on a wrong count, because the next lines read the first log entry.
  ASSERT_EQ(log.Count("Empty header field name was received."), 1u);
  EXPECT_EQ(log.Lines()[0].tag, "CQXHTTPRequest");
  EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
}

// A line end in a name or value would end the header line there and add lines of the sender's
// choosing: such a header is refused whole.
TEST(HTTPRequest, HeadersWithALineEndAreRefused) {
  qxtest::LogCapture log;
  CQXHTTPRequest request;
  // Covers CR LF, a lone LF, a lone CR at the very end, a line end inside the name, and a name
  // that is nothing but one.
  const struct {
    const char* name;
    const char* value;
  } refused[] = {{"X-A", "1\r\nX-Injected: 1"},
                 {"X-A", "1\nX-Injected: 1"},
                 {"X-A", "1\r"},
                 {"X-A\r\nX-Injected", "1"},
                 {"\n", "1"}};
  for (const auto& header : refused) EXPECT_FALSE(request.AddHeader(header.name, header.value)) << header.value;
  // Tabs, colons and spaces inside a value stay allowed; the rule is about line ends alone.
  EXPECT_TRUE(request.AddHeader("X-A", "a\tb: c"));
  // The refused headers left nothing behind, not even the part before the line end.
  EXPECT_EQ(request.GetHeaders(), (CQXHTTPRequest::Headers{{"X-A", "a\tb: c"}}));
  EXPECT_EQ(log.Count("A header name or value holding a line end was refused."), 5u);
}

TEST(HTTPRequest, PostDataIsTheBytesWithoutTerminator) {
  CQXHTTPRequest request;
  // The explicit length keeps the zero byte inside the string; without it the text would end after
  // 'a'.
  request.SetPostData(CQXString("a\0b", 3));
  EXPECT_EQ(request.GetPostData(), (std::vector<uint8_t>{'a', 0, 'b'}));
  request.SetPostData(std::vector<uint8_t>{9});
  EXPECT_EQ(request.GetPostData(), (std::vector<uint8_t>{9}));
  // Each call replaces the former body, so an empty string clears it.
  request.SetPostData(CQXString());
  EXPECT_TRUE(request.GetPostData().empty());
}

// Counts the lists freed, standing in for the transfer layer's list.
struct CountedList : IQXHTTPHeaderList {
  // Keeps a reference to the counter, which therefore has to outlive every list made with it.
  explicit CountedList(int& freed) : freed(freed) {}
  ~CountedList() override { ++freed; }
  int& freed;
};

// The request owns its list. The first list dies when the second is set (count 1), the second with
// the request at the end of the inner block (count 2).
TEST(HTTPRequest, HeaderListIsFreedOnReplacementAndWithTheRequest) {
  int freed = 0;
  {
    CQXHTTPRequest request;
    request.SetHeaderList(std::make_unique<CountedList>(freed));
    request.SetHeaderList(std::make_unique<CountedList>(freed));
    EXPECT_EQ(freed, 1);
  }
  EXPECT_EQ(freed, 2);
}

TEST(HTTPRequest, SignalsCarryTheRequestAndResponse) {
  auto request = std::make_shared<CQXHTTPRequest>();
  auto response = std::make_shared<CQXHTTPResponse>();
  bool fromCache = false;
  CQXHTTPService::HTTPStatusCode completed = 0;
  // The handlers capture the local variables by reference. Capturing the shared pointer by value
  // would make the request hold itself through its own signal and never be freed.
  request->ResponseReceived.Connect(
      [&](const std::shared_ptr<CQXHTTPRequest>& r, const std::shared_ptr<CQXHTTPResponse>& p, bool cached) {
        EXPECT_EQ(r, request);
        EXPECT_EQ(p, response);
        fromCache = cached;
      });
  request->RequestCompleted.Connect([&](const std::shared_ptr<CQXHTTPRequest>&, const std::shared_ptr<CQXHTTPResponse>&,
                                        CQXHTTPService::HTTPStatusCode code) { completed = code; });
  request->ResponseReceived.Emit(request, response, true);
  request->RequestCompleted.Emit(request, response, 200);
  // Read straight after Emit, so the handlers must have run before it returned.
  EXPECT_TRUE(fromCache);
  EXPECT_EQ(completed, 200);
}

// The caller's thread, the service thread and the transfer callbacks touch one request together.
TEST(HTTPRequestThreads, AccessorsFromSeveralThreads) {
  // Four threads add 200 headers each, so 800 must remain: a lost update shows in the count, and a
  // torn list would likely crash or trip a thread sanitizer.
  CQXHTTPRequest request;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&request, t] {
      for (int i = 0; i < 200; ++i) {
        request.AddHeader("X", CQXString::FromValue(i));
        request.SetTimeout(i);
        request.GetPriv()->SetStartTime(static_cast<uint64_t>(i));
        (void)request.GetHeaders();
        (void)request.GetTimeout();
        request.SetHighPriority(t % 2 == 0);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(request.GetHeaders().size(), 800u);
}

// The sizes are in bytes: 7340032 is 7 MiB, 52428800 is 50 MiB and 31457280 is 30 MiB. The copy
// must carry the changed values, not the defaults.
TEST(NetworkConfiguration, DefaultsAndCopies) {
  CQXNetworkConfiguration configuration;
  EXPECT_EQ(configuration.GetResponseCacheSize(), 7340032u);
  EXPECT_EQ(configuration.GetPersistentCacheSize(), 52428800u);
  EXPECT_TRUE(configuration.IsHeuristicExpiryEnabled());
  EXPECT_FALSE(configuration.IsCookieJarEnabled());
  configuration.SetResponseCacheSize(31457280);
  configuration.SetCookieJarEnabled(true);
  const CQXNetworkConfiguration copy = configuration;
  EXPECT_EQ(copy.GetResponseCacheSize(), 31457280u);
  EXPECT_TRUE(copy.IsCookieJarEnabled());
}

// An application that is only there to own the paths.
TEST(NetworkConfiguration, PersistentCachePathFollowsTheApplication) {
  // One configuration object is asked throughout, since it remembers the last path and logs only a
  // change. The steps depend on their order: no application, one without paths, a data path, then
  // a cache path.
  qxtest::LogCapture log;
  CQXNetworkConfiguration configuration;
  EXPECT_TRUE(configuration.GetPersistentCachePath().IsEmpty());  // no application
  EXPECT_EQ(log.Count("No application cache path has been set."), 1u);
  {
    auto app = std::make_unique<TestApp>();
    EXPECT_TRUE(configuration.GetPersistentCachePath().IsEmpty());  // neither cache nor data path
    EXPECT_EQ(log.Count("No application cache path has been set."), 2u);

    app->SetDataPath("/usb/");
    // Drops the two earlier messages, so that the loop at the end sees only what the path changes
    // logged.
    log.Clear();
    EXPECT_EQ(configuration.GetPersistentCachePath().GetStdString(), "/usb/NetworkPersistentCache");
    // Neither the first path found nor an unchanged one counts as an update.
    EXPECT_EQ(configuration.GetPersistentCachePath().GetStdString(), "/usb/NetworkPersistentCache");
    EXPECT_EQ(log.Count("Updating persistent cache path"), 0u);

    // The cache path wins over the data path, which is still set.
    app->SetCachePath("/tmp/c/");
    EXPECT_EQ(configuration.GetPersistentCachePath().GetStdString(), "/tmp/c/NetworkPersistentCache");
    EXPECT_EQ(
        log.Count(
            "Updating persistent cache path from '/usb/NetworkPersistentCache' to " "'/tmp/c/NetworkPersistentCache.'"),
        1u);
    for (const auto& line : log.Lines()) {
      EXPECT_EQ(line.tag, "CQXNetworkConfiguration");
      EXPECT_EQ(line.severity, CQXLogSeverity::Debug);
    }
  }
  // Comes after the inner block has destroyed the application, so that no context is left for
  // later tests.
  CQXAppContext::Destroy();
}

TEST(NetworkCache, InterfaceRecordIsRegisteredAndAbstract) {
  const CQXRuntimeTypeInfo* record = CQXRuntimeTypeInfo::FindByName("IQXCache");
  ASSERT_NE(record, nullptr);
  // Compares addresses: the registry must hand out the class's own record, not an equal copy.
  EXPECT_EQ(record, &IQXCache::GetClassTypeInfo());
  EXPECT_FALSE(record->IsInstantiable());
}

}  // namespace
