// The in-memory response cache and its recency container: budget, least-recently-used eviction
// and its log lines, replacement, reconfiguration, the completed futures of hits, and concurrent
// use.

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QxLogCapture.h"
#include "network/cache/QxHTTPResponseCache.h"
#include "network/http/QxHTTPResponse.h"
#include "network/http/QxNetworkConfiguration.h"

namespace {

CQXUrl Url(const std::string& path) { return CQXUrl(CQXString("http://example.com/" + path)); }

// A response of exactly size bytes as the caches count them (header text plus body).
std::shared_ptr<CQXHTTPResponse> ResponseOfSize(size_t size) {
  // The header text is 17 bytes, so ResponseOfSize(40) carries a 23-byte body. size must be at
  // least 17, or the unsigned subtraction wraps around.
  const std::string header = "HTTP/1.1 200 OK\r\n";
  return CQXHTTPResponse::CreateResponse(CQXString(header), std::vector<uint8_t>(size - header.size(), 'x'));
}

// A payload that reports its destruction.
class FlagData : public CQXLRUData {
 public:
  FlagData(const CQXUrl& url, bool* destroyed) : CQXLRUData(url), m_destroyed(destroyed) {}
  ~FlagData() override { *m_destroyed = true; }

 private:
  bool* m_destroyed;
};

// Index 0 is the least recently used entry. The walk reads by position and so leaves the order as
// it is.
std::vector<std::string> RecencyOrder(const CQXLRUCache& lru) {
  std::vector<std::string> order;
  for (size_t i = 0; i < lru.GetCount(); ++i) order.push_back(lru.GetByRecency(i)->GetUrl().GetPath().GetStdString());
  return order;
}

TEST(LRUCache, RecencyFollowsTouchesAndPeekLeavesItAlone) {
  CQXLRUCache lru;
  for (const char* path : {"a", "b", "c"}) lru.Insert(Url(path), std::make_unique<CQXLRUData>(Url(path)), 0);
  EXPECT_EQ(RecencyOrder(lru), (std::vector<std::string>{"a", "b", "c"}));

  // Get moves "a" to the recent end and Peek leaves "b" where it was: a, b, c becomes b, c, a.
  EXPECT_NE(lru.Get(Url("a")), nullptr);
  EXPECT_NE(lru.Peek(Url("b")), nullptr);
  EXPECT_EQ(RecencyOrder(lru), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(lru.Get(Url("missing")), nullptr);
  EXPECT_EQ(lru.GetByRecency(lru.GetCount()), nullptr);

  lru.Remove(Url("c"));
  lru.Remove(Url("missing"));
  EXPECT_EQ(RecencyOrder(lru), (std::vector<std::string>{"b", "a"}));
  // The keys come sorted by URL, not by use: a, b here, while the recency order is b, a.
  const std::vector<CQXUrl> keys = lru.GetKeys();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], Url("a"));
  EXPECT_EQ(keys[1], Url("b"));
}

// Many inserts land in the same microsecond; each still has its own place in the order.
TEST(LRUCache, EntriesTouchedInTheSameMicrosecondKeepTheirOrder) {
  CQXLRUCache lru;
  constexpr int kCount = 200;
  for (int i = 0; i < kCount; ++i) {
    lru.Insert(Url(std::to_string(i)), std::make_unique<CQXLRUData>(Url(std::to_string(i))), 0);
  }
  // Taking the oldest entry out each time makes the next one index 0, so the loop sees the entire
  // order. An order kept by the timestamp alone could mix up or lose entries that share one.
  for (int i = 0; i < kCount; ++i) {
    const CQXLRUData* oldest = lru.GetByRecency(0);
    ASSERT_NE(oldest, nullptr);
    EXPECT_EQ(oldest->GetUrl(), Url(std::to_string(i)));
    // The payload goes with its entry, so oldest is not valid after this call.
    lru.Remove(oldest->GetUrl());
  }
  EXPECT_EQ(lru.GetCount(), 0u);
}

TEST(LRUCache, InsertingAHeldUrlReplacesItsPayload) {
  CQXLRUCache lru;
  bool firstDestroyed = false;
  bool secondDestroyed = false;
  lru.Insert(Url("a"), std::make_unique<FlagData>(Url("a"), &firstDestroyed), 0);
  lru.Insert(Url("b"), std::make_unique<CQXLRUData>(Url("b")), 0);
  // The old payload is destroyed during the insertion, the count stays at 2, and the entry counts
  // as newly used, which moves it behind "b".
  lru.Insert(Url("a"), std::make_unique<FlagData>(Url("a"), &secondDestroyed), 0);
  EXPECT_TRUE(firstDestroyed);
  EXPECT_EQ(lru.GetCount(), 2u);
  EXPECT_EQ(RecencyOrder(lru), (std::vector<std::string>{"b", "a"}));
  // Besides serving the check, this destroys the last FlagData before the flags leave scope; lru
  // is declared first and so is destroyed after them.
  lru.Remove(Url("a"));
  EXPECT_TRUE(secondDestroyed);
}

TEST(LRUCache, TimeToLiveAndExpirationDate) {
  CQXLRUCache lru;
  EXPECT_TRUE(lru.IsExpired(Url("a")));
  EXPECT_FALSE(lru.GetExpirationDate(Url("a")).IsValid());

  lru.Insert(Url("a"), std::make_unique<CQXLRUData>(Url("a")), 0);
  EXPECT_FALSE(lru.IsExpired(Url("a")));
  const time_t now = std::time(nullptr);
  // With a time to live of 0 the expiration date is the insertion time, yet the entry is not
  // expired right afterwards. One second of tolerance covers a clock tick between the insertion
  // and the reading of now.
  EXPECT_NEAR(static_cast<double>(lru.GetExpirationDate(Url("a")).GetEpochTime()), static_cast<double>(now), 1.0);

  lru.SetTimeToLive(Url("a"), 3600);
  lru.SetTimeToLive(Url("missing"), 5);
  EXPECT_FALSE(lru.IsExpired(Url("a")));
  EXPECT_NEAR(static_cast<double>(lru.GetExpirationDate(Url("a")).GetEpochTime()), static_cast<double>(now + 3600),
              1.0);
}

class HTTPResponseCacheTest : public ::testing::Test {
 protected:
  // Removal lines only, in order.
  std::vector<std::string> Evictions() const {
    std::vector<std::string> lines;
    for (const auto& line : log.Lines()) {
      if (line.message.rfind("Removing [", 0) == 0) lines.push_back(line.message);
    }
    return lines;
  }

  qxtest::LogCapture log;
};

TEST_F(HTTPResponseCacheTest, ResponsesLargerThanTheBudgetAreNotKept) {
  struct Case {
    size_t size;
    bool kept;
  };
  // The budget is inclusive: 100 bytes fit a budget of 100, 101 do not. A refused response leaves
  // no trace, not even a log line.
  for (const Case& c : {Case{100, true}, Case{101, false}}) {
    CQXHTTPResponseCache cache(100);
    log.Clear();
    cache.AddResponse(Url("a"), ResponseOfSize(c.size));
    EXPECT_EQ(cache.ContainsResponse(Url("a")), c.kept) << c.size;
    EXPECT_EQ(cache.GetCurrentSize(), c.kept ? c.size : 0u) << c.size;
    EXPECT_TRUE(log.Lines().empty()) << c.size;
  }
}

TEST_F(HTTPResponseCacheTest, EvictsTheLeastRecentlyUsedAndLogsEachRemoval) {
  CQXHTTPResponseCache cache(100);
  cache.AddResponse(Url("a"), ResponseOfSize(40));
  cache.AddResponse(Url("b"), ResponseOfSize(40));
  ASSERT_NE(cache.GetResponse(Url("a")), nullptr);  // protects "a"

  // 40 + 40 + 40 is 120, over the budget of 100, so one entry has to go. "b" is the oldest because
  // the lookup above moved "a" behind it, and 80 bytes remain.
  cache.AddResponse(Url("c"), ResponseOfSize(40));
  EXPECT_TRUE(cache.ContainsResponse(Url("a")));
  EXPECT_FALSE(cache.ContainsResponse(Url("b")));
  EXPECT_TRUE(cache.ContainsResponse(Url("c")));

  cache.AddResponse(Url("d"), ResponseOfSize(40));
  EXPECT_FALSE(cache.ContainsResponse(Url("a")));
  EXPECT_EQ(cache.GetCurrentSize(), 80u);
  EXPECT_EQ(Evictions(),
            (std::vector<std::string>{"Removing [http://example.com/b] from the response cache to recover 40 bytes",
                                      "Removing [http://example.com/a] from the response cache to recover 40 bytes"}));
  for (const auto& line : log.Lines()) {
    EXPECT_EQ(line.tag, "CQXHTTPResponseCache");
    EXPECT_EQ(line.severity, CQXLogSeverity::Debug);
  }
}

TEST_F(HTTPResponseCacheTest, ConfigureTrimsToTheNewBudget) {
  CQXHTTPResponseCache cache(300);
  for (const char* path : {"a", "b", "c"}) cache.AddResponse(Url(path), ResponseOfSize(100));
  CQXNetworkConfiguration configuration;

  configuration.SetResponseCacheSize(150);
  // Trimming 300 bytes to 150 takes two removals: without "a" 200 are left, still too many, and
  // without "b" 100. Whole entries go, so the result can fall below the budget.
  cache.Configure(configuration);
  EXPECT_EQ(cache.GetMaximumSize(), 150u);
  EXPECT_EQ(cache.GetCurrentSize(), 100u);
  EXPECT_TRUE(cache.ContainsResponse(Url("c")));
  EXPECT_EQ(Evictions().size(), 2u);

  configuration.SetResponseCacheSize(0);
  cache.Configure(configuration);
  EXPECT_EQ(cache.GetCurrentSize(), 0u);
  EXPECT_FALSE(cache.ContainsResponse(Url("c")));
}

TEST_F(HTTPResponseCacheTest, HitsAreCompletedFuturesOfTheSharedResponse) {
  CQXHTTPResponseCache cache(1000);
  const auto response = ResponseOfSize(50);
  cache.AddResponse(Url("a"), response);

  const auto hit = cache.GetResponse(Url("a"));
  ASSERT_NE(hit, nullptr);
  EXPECT_TRUE(hit->IsCompleted());
  EXPECT_EQ(hit->GetValue(), response);  // the same object, not a copy
  EXPECT_EQ(cache.GetResponse(Url("b")), nullptr);

  cache.RemoveResponse(Url("b"));
  EXPECT_EQ(cache.GetCurrentSize(), 50u);
  cache.RemoveResponse(Url("a"));
  EXPECT_EQ(cache.GetCurrentSize(), 0u);
  EXPECT_EQ(cache.GetResponse(Url("a")), nullptr);
}

TEST_F(HTTPResponseCacheTest, ClearEmptiesTheCache) {
  CQXHTTPResponseCache cache(1000);
  for (const char* path : {"a", "b", "c"}) cache.AddResponse(Url(path), ResponseOfSize(100));
  cache.Clear();
  EXPECT_EQ(cache.GetCurrentSize(), 0u);
  for (const char* path : {"a", "b", "c"}) EXPECT_FALSE(cache.ContainsResponse(Url(path)));
  cache.AddResponse(Url("a"), ResponseOfSize(1000));
  EXPECT_TRUE(cache.ContainsResponse(Url("a")));
}

// The accounting stays right when a URL is added twice (two lookups that both missed) and when a
// shared response grows after it was cached.
TEST_F(HTTPResponseCacheTest, SizeAccountingSurvivesReAddsAndChangedResponses) {
  CQXHTTPResponseCache cache(100);
  cache.AddResponse(Url("a"), ResponseOfSize(60));
  // The 60 bytes of the first response are given back before the 70 are counted. Keeping both
  // would make 130, over the budget of 100, and cause a logged removal.
  cache.AddResponse(Url("a"), ResponseOfSize(70));
  EXPECT_EQ(cache.GetCurrentSize(), 70u);
  EXPECT_TRUE(Evictions().empty());

  const auto growing = ResponseOfSize(20);
  cache.AddResponse(Url("b"), growing);
  EXPECT_EQ(cache.GetCurrentSize(), 90u);
  // "b" was counted with 20 bytes and now has 48. The removal must subtract the counted 20, giving
  // 90 - 20 = 70; subtracting the present size would leave 42.
  growing->AppendBody("more bytes than were counted", 28);
  cache.RemoveResponse(Url("b"));
  EXPECT_EQ(cache.GetCurrentSize(), 70u);
  cache.Clear();
  EXPECT_EQ(cache.GetCurrentSize(), 0u);
}

TEST_F(HTTPResponseCacheTest, PrintContentsListsEntriesLeastRecentFirst) {
  CQXHTTPResponseCache cache(1000);
  cache.AddResponse(Url("a"), ResponseOfSize(100));
  cache.AddResponse(Url("b"), ResponseOfSize(50));
  // This lookup makes "a" the more recent entry, so "b" is listed first although it was added
  // later.
  cache.GetResponse(Url("a"));
  log.Clear();
  cache.PrintContents();

  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  const std::string itemStart = "Cache item with URL [http://example.com/";
  EXPECT_EQ(lines[0].message.rfind(itemStart + "b], expiration date [", 0), 0u) << lines[0].message;
  EXPECT_EQ(lines[1].message.rfind(itemStart + "a], expiration date [", 0), 0u) << lines[1].message;
  const std::string header = "] and response header: \n HTTP/1.1 200 OK\r\n";
  EXPECT_EQ(lines[0].message.substr(lines[0].message.size() - header.size()), header);
  // "YYYY-MM-DDTHH:MM:SS" between the brackets.
  const size_t date = lines[0].message.find("expiration date [") + 17;
  // date points at the first digit of the year, as "expiration date [" has 17 characters. The T
  // follows the 10 characters of the day, and the bracket closes after 19.
  EXPECT_EQ(lines[0].message.at(date + 10), 'T');
  EXPECT_EQ(lines[0].message.at(date + 19), ']');
  EXPECT_EQ(lines[2].message, "Cache size is [150] and max cache size is [1000] in bytes.");
}

TEST(HTTPResponseCache, RecordIsRegisteredUnderTheInterface) {
  const CQXRuntimeTypeInfo* record = CQXRuntimeTypeInfo::FindByName("CQXHTTPResponseCache");
  ASSERT_NE(record, nullptr);
  // The class can be found by name and belongs to the interface, but cannot be instantiated
  // through its record. The last check compares addresses: an instance reports this very record,
  // not an equal one.
  EXPECT_TRUE(record->IsA(&IQXCache::GetClassTypeInfo()));
  EXPECT_FALSE(record->IsInstantiable());
  EXPECT_EQ(&CQXHTTPResponseCache(1).GetRuntimeTypeInfo(), record);
}

// Adders, readers, removers and a reconfigurer at once; the budget holds throughout and the
// accounting adds up at the end.
TEST(HTTPResponseCache, ConcurrentUseKeepsTheBudget) {
  auto cache = std::make_shared<CQXHTTPResponseCache>(1000);
  std::atomic<bool> overBudget{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // 7 shares no factor with 40, so each thread passes through all 40 URLs in 40 steps, and t
        // shifts its start; i = 6 and t = 1 give 43 % 40 = 3. The threads thus keep meeting on the
        // same URLs.
        const CQXUrl url = Url(std::to_string((i * 7 + t) % 40));
        switch ((i + t) % 4) {
          case 0:
          case 1:
            // Sizes run from 100 to 300 in steps of 50. All 40 URLs together would need at least
            // 4000 bytes, twice the largest budget, so additions keep evicting.
            cache->AddResponse(url, ResponseOfSize(100 + (i % 5) * 50));
            break;
          case 2:
            if (auto hit = cache->GetResponse(url)) {
              EXPECT_NE(hit->GetValue(), nullptr);
            }
            break;
          default:
            cache->RemoveResponse(url);
        }
        if (cache->GetCurrentSize() > cache->GetMaximumSize()) overBudget = true;
      }
    });
  }
  threads.emplace_back([&] {
    CQXNetworkConfiguration configuration;
    // Growing budgets only, so that reading the size and then the budget cannot see a stale pair.
    for (uint32_t size : {1200u, 1600u, 2000u}) {
      configuration.SetResponseCacheSize(size);
      cache->Configure(configuration);
    }
  });
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(overBudget);

  // After the joins nothing else changes the cache, so the sizes of the entries found under the 40
  // URLs must add up to the total the cache kept. This works because these responses do not grow
  // after they are added.
  uint64_t sum = 0;
  for (int i = 0; i < 40; ++i) {
    if (auto hit = cache->GetResponse(Url(std::to_string(i)))) sum += hit->GetValue()->GetSize();
  }
  EXPECT_EQ(sum, cache->GetCurrentSize());
}

}  // namespace
