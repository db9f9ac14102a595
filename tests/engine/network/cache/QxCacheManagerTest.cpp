// The cache manager: which caches a configuration creates, keeps, trims and drops, and in which
// order; lookups served from memory at once or from a slower cache later (and then copied into
// memory); storing, removing and the cache key of signed requests. A small in-test disk cache
// stands in for the on-disk one and answers with futures the test completes.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../QxNetworkTestPeer.h"
#include "QxLogCapture.h"
#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "network/cache/QxCacheManager.h"
#include "network/cache/QxHTTPResponseCache.h"
#include "network/http/QxHTTPRequest.h"
#include "network/http/QxHTTPResponse.h"
#include "network/http/QxNetworkConfiguration.h"

namespace {

using qxtest::TestApp;

// Keeps responses within a budget and answers every hit with a pending future.
class SlowCache : public IQXCache {
  // The record this macro gives the class is handed to the manager together with the creator, and
  // its name is what Classes() reports.
  QX_RTTI_CLASS(SlowCache, QX_RTTI_NON_INSTANTIABLE, IQXCache)

 public:
  explicit SlowCache(uint32_t maximumSize) : m_maximumSize(maximumSize) {}

  // The budget is checked against the new response alone; sizes are not added up and nothing is
  // evicted. A response over the limit is dropped silently and leaves an older entry of the same
  // URL in place.
  void AddResponse(const CQXUrl& url, const std::shared_ptr<CQXHTTPResponse>& response) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (response->GetSize() <= m_maximumSize) m_entries[url] = response;
  }
  void RemoveResponse(const CQXUrl& url) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(url);
  }
  bool ContainsResponse(const CQXUrl& url) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.count(url) != 0;
  }
  // A hit gets a new, uncompleted future that carries no value, whatever was stored; the test
  // completes it and so decides what the disk delivers. A miss returns null. Both count as
  // lookups.
  std::shared_ptr<ResponseFuture> GetResponse(const CQXUrl& url) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++lookups;
    return m_entries.count(url) != 0 ? std::make_shared<ResponseFuture>() : nullptr;
  }
  void Clear() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
  }
  void PrintContents() override {}
  // Only the limit for later additions changes; entries already held stay, even when they are
  // larger.
  void Configure(const CQXNetworkConfiguration& configuration) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_maximumSize = configuration.GetPersistentCacheSize();
  }
  const CQXRuntimeTypeInfo& GetRuntimeTypeInfo() const override { return GetClassTypeInfo(); }

  uint32_t GetMaximumSize() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maximumSize;
  }
  std::vector<CQXUrl> Keys() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<CQXUrl> keys;
    for (const auto& entry : m_entries) keys.push_back(entry.first);
    return keys;
  }

  int lookups = 0;

 private:
  mutable std::mutex m_mutex;
  uint32_t m_maximumSize;
  std::map<CQXUrl, std::shared_ptr<CQXHTTPResponse>> m_entries;
};

std::shared_ptr<CQXHTTPRequest> Get(const std::string& url) {
  return std::make_shared<CQXHTTPRequest>(CQXUrl(CQXString(url)), CQXHTTPRequest::GET);
}

// A response of size bytes (header text plus body) that a cache may keep for an hour.
std::shared_ptr<CQXHTTPResponse> Cacheable(size_t size, const std::string& cacheControl = "max-age=3600") {
  // The header text takes 46 bytes with the default control, so Cacheable(100) gets a body of 54.
  // size must not be smaller than the header text, or the unsigned subtraction wraps around to a
  // huge body.
  const std::string header = "HTTP/1.1 200 OK\r\nCache-Control: " + cacheControl + "\r\n";
  return CQXHTTPResponse::CreateResponse(CQXString(header), std::vector<uint8_t>(size - header.size(), 'x'));
}

CQXNetworkConfiguration Sizes(uint32_t responseCache, uint32_t persistentCache) {
  CQXNetworkConfiguration configuration;
  configuration.SetResponseCacheSize(responseCache);
  configuration.SetPersistentCacheSize(persistentCache);
  return configuration;
}

class CacheManagerTest : public ::testing::Test {
 protected:
  // The path must be set before a test configures the manager, because the persistent cache's
  // location is derived from it. The creator notes each path it is called with, so the length of
  // createdPaths is the number of disk caches made through it.
  void SetUp() override {
    m_app = std::make_unique<TestApp>();
    m_app->SetCachePath("/tmp/qx-cache-manager/");
    manager.SetPersistentCacheCreator(
        [this](uint32_t size, const CQXString& path) {
          createdPaths.push_back(path.GetStdString());
          return std::make_shared<SlowCache>(size);
        },
        SlowCache::GetClassTypeInfo());
  }
  void TearDown() override {
    m_app.reset();
    CQXAppContext::Destroy();
  }

  // Relies on the response cache being first in the list. When the disk cache is the only one
  // held, it is also the front one, and the cast turns it into null. Disk() works the same way
  // from the back.
  std::shared_ptr<CQXHTTPResponseCache> Memory() const {
    const auto caches = manager.GetCaches();
    return caches.empty() ? nullptr : std::dynamic_pointer_cast<CQXHTTPResponseCache>(caches.front());
  }
  std::shared_ptr<SlowCache> Disk() const {
    const auto caches = manager.GetCaches();
    return caches.empty() ? nullptr : std::dynamic_pointer_cast<SlowCache>(caches.back());
  }
  // The classes of the held caches, in consultation order.
  std::vector<std::string> Classes() const {
    std::vector<std::string> names;
    for (const auto& cache : manager.GetCaches()) names.push_back(cache->GetRuntimeTypeInfo().GetName().GetStdString());
    return names;
  }

  std::unique_ptr<TestApp> m_app;
  qxtest::LogCapture log;
  CQXCacheManager manager;
  std::vector<std::string> createdPaths;
};

TEST_F(CacheManagerTest, ConfigurationsCreateKeepResizeAndDropCaches) {
  const std::vector<std::string> both{"CQXHTTPResponseCache", "SlowCache"};
  manager.ConfigureCaches(Sizes(31457280, 100));
  EXPECT_EQ(Classes(), both);
  EXPECT_EQ(createdPaths, std::vector<std::string>{"/tmp/qx-cache-manager/NetworkPersistentCache"});
  // The cache sizes are right-aligned to eight characters: 31457280 and Disabled fill the column,
  // while 100 gets five spaces of padding and 50 gets six. The expiry word takes three, hence the
  // two spaces before On.
  EXPECT_EQ(
      log.Count(
          "Configuring Caches w/ Response Cache : 31457280, Persistent Cache :      100, " "Heuristic Expiry :  On"),
      1u);
  // These pointers serve the identity checks below. Holding the first response cache also keeps
  // its address from being reused, so the later EXPECT_NE cannot meet a new object at the same
  // place.
  const auto memory = Memory();
  const auto disk = Disk();

  // Other sizes: the same objects, trimmed.
  manager.ConfigureCaches(Sizes(500, 50));
  EXPECT_EQ(Memory(), memory);
  EXPECT_EQ(Disk(), disk);
  EXPECT_EQ(memory->GetMaximumSize(), 500u);
  EXPECT_EQ(disk->GetMaximumSize(), 50u);

  // Size 0 drops the response cache; a later size puts a new one in front again.
  auto withoutHeuristics = Sizes(0, 50);
  withoutHeuristics.SetHeuristicExpiry(false);
  manager.ConfigureCaches(withoutHeuristics);
  EXPECT_EQ(Classes(), std::vector<std::string>{"SlowCache"});
  EXPECT_EQ(
      log.Count(
          "Configuring Caches w/ Response Cache : Disabled, Persistent Cache :       50, " "Heuristic Expiry : Off"),
      1u);
  manager.ConfigureCaches(Sizes(800, 50));
  EXPECT_EQ(Classes(), both);
  EXPECT_NE(Memory(), memory);
  EXPECT_EQ(Disk(), disk);

  manager.ConfigureCaches(Sizes(800, 0));
  EXPECT_EQ(Classes(), std::vector<std::string>{"CQXHTTPResponseCache"});
  EXPECT_EQ(manager.GetCacheCount(), 1u);
  // Five configurations called the creator once: a changed size reuses the cache, and size 0 does
  // not ask for one.
  EXPECT_EQ(createdPaths.size(), 1u);
  for (const auto& line : log.Lines()) {
    if (line.tag == "CQXCacheManager") {
      EXPECT_EQ(line.severity, CQXLogSeverity::Debug) << line.message;
    }
  }
}

TEST_F(CacheManagerTest, PersistentCacheWaitsForAnApplicationPath) {
  m_app.reset();
  CQXAppContext::Destroy();
  qxtest::LogCapture log;  // the application took the fixture's capture down with it
  manager.ConfigureCaches(Sizes(100, 100));
  EXPECT_EQ(Classes(), std::vector<std::string>{"CQXHTTPResponseCache"});
  ASSERT_EQ(
      log.Count(
          "Default persistent cache was not created. This can happen if the CQXHTTPService was " "initialized before the default data path could be set in CQXApp. This can also occur if " "the the persistent cache size is set to 0"),
      1u);
  for (const auto& line : log.Lines()) {
    if (line.message.rfind("Default persistent", 0) == 0) {
      EXPECT_EQ(line.severity, CQXLogSeverity::Warning);
    }
  }

  // The failed attempt is not final: the same sizes given again create the missing disk cache
  // behind the response cache, under the path that is set by now.
  m_app = std::make_unique<TestApp>();
  m_app->SetCachePath("/tmp/later/");
  manager.ConfigureCaches(Sizes(100, 100));
  EXPECT_EQ(Classes(), (std::vector<std::string>{"CQXHTTPResponseCache", "SlowCache"}));
  EXPECT_EQ(createdPaths, std::vector<std::string>{"/tmp/later/NetworkPersistentCache"});
}

TEST_F(CacheManagerTest, MemoryAnswersAtOnceAndDiskAnswersLaterIntoMemory) {
  manager.ConfigureCaches(Sizes(1000, 1000));
  const auto memory = Memory();
  const auto disk = Disk();
  // Neither cache has the URL, so there is no future to wait for. This miss also consulted the
  // disk cache, which is why the counter is reset before the next lookup.
  EXPECT_EQ(manager.RequestResponse(Get("http://h/none")), nullptr);

  const auto inMemory = Cacheable(100);
  memory->AddResponse(CQXUrl(CQXString("http://h/mem")), inMemory);
  disk->lookups = 0;
  const auto hit = manager.RequestResponse(Get("http://h/mem"));
  ASSERT_NE(hit, nullptr);
  EXPECT_TRUE(hit->IsCompleted());
  EXPECT_EQ(hit->GetValue(), inMemory);
  EXPECT_EQ(disk->lookups, 0);

  // Completions of disk lookups: a cacheable response, a refused read and an uncacheable one.
  struct Case {
    const char* url;
    std::shared_ptr<CQXHTTPResponse> delivered;
    bool copiedToMemory;
  };
  const Case cases[] = {
      {"http://h/disk", Cacheable(100), true},
      {"http://h/refused", nullptr, false},
      {"http://h/nostore", Cacheable(100, "no-store"), false},
  };
  for (const Case& c : cases) {
    const CQXUrl url{CQXString(c.url)};
    // This entry only turns the lookup into a hit; what the lookup yields is c.delivered.
    disk->AddResponse(url, Cacheable(100));
    const auto later = manager.RequestResponse(Get(c.url));
    ASSERT_NE(later, nullptr) << c.url;
    EXPECT_FALSE(later->IsCompleted()) << c.url;
    // The manager's handler runs inside this call, so the memory cache can be checked right after
    // it. Of the three cases only the max-age=3600 response is copied; null and no-store leave
    // memory without the URL.
    later->GetState().SetValue(std::shared_ptr<CQXHTTPResponse>(c.delivered));
    EXPECT_EQ(memory->ContainsResponse(url), c.copiedToMemory) << c.url;
  }
  const auto again = manager.RequestResponse(Get("http://h/disk"));
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->IsCompleted());
}

// The handler of a pending lookup may run after the service dropped its manager.
TEST_F(CacheManagerTest, LookupCompletingAfterTheManagerIsGoneDoesNothing) {
  auto owned = std::make_unique<CQXCacheManager>();
  auto disk = std::make_shared<SlowCache>(1000);
  owned->SetPersistentCacheCreator([disk](uint32_t, const CQXString&) { return disk; }, SlowCache::GetClassTypeInfo());
  owned->ConfigureCaches(Sizes(1000, 1000));
  disk->AddResponse(CQXUrl(CQXString("http://h/a")), Cacheable(100));
  const auto later = owned->RequestResponse(Get("http://h/a"));
  ASSERT_NE(later, nullptr);
  // The future outlives the manager with its handler still attached. Completing it must not reach
  // the destroyed object and may change nothing but the future's own state.
  owned.reset();
  later->GetState().SetValue(Cacheable(100));
  EXPECT_TRUE(later->IsCompleted());
}

// A disk answer copied into memory on the asking thread while the service is reconfigured on
// another, which drops and recreates the memory cache under it.
TEST_F(CacheManagerTest, CopiesIntoMemoryWhileReconfigured) {
  manager.ConfigureCaches(Sizes(100000, 100000));
  const auto disk = Disk();
  constexpr int kUrls = 200;
  for (int i = 0; i < kUrls; ++i) disk->AddResponse(CQXUrl(CQXString("http://h/" + std::to_string(i))), Cacheable(100));

  std::thread asker([&] {
    for (int i = 0; i < kUrls; ++i) {
      const auto later = manager.RequestResponse(Get("http://h/" + std::to_string(i)));
      // Each URL is asked for once, so the lookups reach the disk cache and come back pending.
      // Completing them on this thread makes the copy run while the main thread swaps the memory
      // cache.
      if (later && !later->IsCompleted()) later->GetState().SetValue(Cacheable(100));  // handler runs here
    }
  });
  // Even rounds drop the memory cache and odd ones create it again. The last round is i = 99,
  // which is odd, so both caches are held when the loop ends.
  for (int i = 0; i < 100; ++i) manager.ConfigureCaches(Sizes(i % 2 == 0 ? 0 : 100000, 100000));
  asker.join();
  EXPECT_EQ(manager.GetCacheCount(), 2u);  // the last configuration has both
  EXPECT_EQ(Disk(), disk);
}

TEST_F(CacheManagerTest, StoreReplacesInEveryCacheWithinEachBudget) {
  manager.ConfigureCaches(Sizes(200, 1000));
  const auto memory = Memory();
  const auto disk = Disk();
  const CQXUrl url{CQXString("http://h/a")};

  manager.StoreResponse(Get("http://h/a"), Cacheable(100));
  EXPECT_TRUE(memory->ContainsResponse(url));
  EXPECT_TRUE(disk->ContainsResponse(url));

  const auto large = Cacheable(500);
  // 500 bytes exceed the memory budget of 200 but fit the disk budget of 1000. The store still
  // removes the old 100-byte entry from memory, since otherwise a lookup would find the outdated
  // response there first.
  manager.StoreResponse(Get("http://h/a"), large);
  EXPECT_FALSE(memory->ContainsResponse(url));  // too large for memory; the old entry is gone too
  EXPECT_TRUE(disk->ContainsResponse(url));
  EXPECT_TRUE(manager.ContainsResponse(Get("http://h/a")));
  EXPECT_EQ(memory->GetCurrentSize(), 0u);

  manager.StoreResponse(Get("http://h/a"), Cacheable(150));
  manager.RemoveResponse(Get("http://h/a"));
  EXPECT_FALSE(memory->ContainsResponse(url));
  EXPECT_FALSE(disk->ContainsResponse(url));
  EXPECT_FALSE(manager.ContainsResponse(Get("http://h/a")));
}

TEST_F(CacheManagerTest, SignedRequestsShareTheKeyOfTheirUnsignedUrl) {
  manager.ConfigureCaches(Sizes(1000, 1000));
  // The key drops the oauth_token, oauth_signature and accessToken parameters and keeps page=2, so
  // credentials are not part of it and the same request signed anew finds the same entry.
  manager.StoreResponse(Get("http://h/feed?page=2&oauth_token=secret&oauth_signature=sig&accessToken=secret"),
                        Cacheable(100));
  const auto keys = Disk()->Keys();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].ToString().GetStdString(), "http://h/feed?page=2");
  EXPECT_TRUE(Memory()->ContainsResponse(keys[0]));

  // Another signing parameter still leads to the stored key, and the completed future shows that
  // memory answered.
  const auto hit = manager.RequestResponse(Get("http://h/feed?page=2&oauth_nonce=other"));
  ASSERT_NE(hit, nullptr);
  EXPECT_TRUE(hit->IsCompleted());
}

TEST_F(CacheManagerTest, ClearEmptiesEveryCacheAndNullRequestsAreRefused) {
  manager.ConfigureCaches(Sizes(1000, 1000));
  manager.StoreResponse(Get("http://h/a"), Cacheable(100));
  manager.ClearCaches();
  EXPECT_FALSE(manager.ContainsResponse(Get("http://h/a")));
  EXPECT_EQ(Memory()->GetCurrentSize(), 0u);

  // Drops the lines of the steps above, so that the count covers the four null calls alone, one
  // line for each.
  log.Clear();
  EXPECT_EQ(manager.RequestResponse(nullptr), nullptr);
  EXPECT_FALSE(manager.ContainsResponse(nullptr));
  manager.StoreResponse(nullptr, Cacheable(100));
  manager.RemoveResponse(nullptr);
  EXPECT_EQ(log.Count("No request given."), 4u);
  manager.StoreResponse(Get("http://h/a"), nullptr);
  EXPECT_EQ(log.Count("No response given."), 1u);
  EXPECT_FALSE(manager.ContainsResponse(Get("http://h/a")));
}

}  // namespace
