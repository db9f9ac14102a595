// The persistent cache: item files checked by an independent reader (tests/tools/cache_items.py),
// the start-up scan over items written by that tool, reads that reject damaged, forged, moved or
// expired items, the byte budget, removal during a write, failed writes and clearing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../QxCacheTestSupport.h"
#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "foundation/math/QxHash.h"
#include "network/cache/QxPersistentCache.h"
#include "network/http/QxHTTPResponse.h"
#include "network/http/QxNetworkConfiguration.h"

namespace {

std::string Tool() { return (qxtest::ToolsDir() / "cache_items.py").string(); }

std::string FileName(const std::string& url) { return CQXHash::MD5(CQXString(url)).GetStdString(); }

std::vector<uint8_t> Body(size_t size) {
  std::vector<uint8_t> body(size);
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<uint8_t>(i * 7 + 3);
  return body;
}

std::shared_ptr<CQXHTTPResponse> Response(const std::string& cacheControl, const std::string& etag,
                                          const std::vector<uint8_t>& body) {
  std::string header = "HTTP/1.1 200 OK\r\nCache-Control: " + cacheControl + "\r\n";
  if (!etag.empty()) header += "ETag: " + etag + "\r\n";
  header += "\r\n";
  return CQXHTTPResponse::CreateResponse(CQXString(header), body);
}

// The response the cache reads back for url; null when it serves none.
std::shared_ptr<CQXHTTPResponse> Read(IQXCache& cache, const std::string& url) {
  const auto future = cache.GetResponse(CQXUrl(CQXString(url)));
  return future == nullptr ? nullptr : future->GetValue();
}

// Runs cache_items.py with the arguments; its output.
std::string Tool(const std::vector<std::string>& arguments) {
  std::string command = qxtest::ShellQuote(qxtest::Python()) + " " + qxtest::ShellQuote(Tool());
  for (const std::string& argument : arguments) command += " " + qxtest::ShellQuote(argument);
  const auto result = qxtest::Run(command);
  EXPECT_EQ(result.status, 0) << result.output;
  return result.output;
}

// The cache lives in "cache" of the test's directory, its key beside it in "cache.key".
class PersistentCacheTest : public ::testing::Test {
 protected:
  // A cache whose index has loaded.
  std::shared_ptr<CQXPersistentCache> Open(uint32_t maxSize = 1 << 20) {
    std::shared_ptr<CQXPersistentCache> cache(CQXPersistentCache::Create(maxSize, CQXString(folder.string())));
    cache->WaitForIndex();
    return cache;
  }
  bool Exists(const std::string& url) const { return std::filesystem::exists(folder / FileName(url)); }
  // The kinds of items cache_items.py made, by kind: their file names.
  std::map<std::string, std::string> MakeItems() {
    std::filesystem::create_directories(folder);
    std::map<std::string, std::string> files;
    std::istringstream lines(Tool({"make", key.string(), folder.string(), std::to_string(std::time(nullptr))}));
    std::string kind, name;
    while (lines >> kind >> name) files[kind] = name;
    return files;
  }

  qxtest::TempDir dir;
  const std::filesystem::path folder = dir / "cache";
  const std::filesystem::path key = dir / "cache.key";
  qxtest::TestThreadLoop loop;
};

TEST_F(PersistentCacheTest, StoredItemPassesTheIndependentReaderAndReadsBack) {
  const std::string url = "http://example.com/path/item?x=1&y=%20z";
  const std::vector<uint8_t> body = Body(20000);
  const auto stored = Response("max-age=600", "\"v1\"", body);
  {
    const auto cache = Open();
    cache->AddResponse(CQXUrl(CQXString(url)), stored);
    ASSERT_TRUE(cache->WaitForWrites());
    EXPECT_EQ(cache->GetSizeInBytes(), 4 + 84 + url.size() + stored->GetHeaderText().GetByteLength() + body.size());

    // The key is 32 bytes that only the owner may read.
    EXPECT_EQ(std::filesystem::file_size(key), 32u);
    EXPECT_EQ(std::filesystem::status(key).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto checked =
        qxtest::Run(qxtest::ShellQuote(qxtest::Python()) + " " + qxtest::ShellQuote(Tool()) + " check " +
                    qxtest::ShellQuote(key.string()) + " " + qxtest::ShellQuote((folder / FileName(url)).string()));
    ASSERT_EQ(checked.status, 0) << checked.output;
    for (const std::string& field :
         {std::string("\"url\": \"") + url + "\"", std::string("\"status\": 200"), std::string("\"lifetime\": 600"),
          std::string("\"revalidatable\": 1"), std::string("\"body_length\": 20000"),
          "\"body_md5\": \"" + CQXHash::MD5(CQXString(std::string(body.begin(), body.end()))).GetStdString() + "\""}) {
      EXPECT_NE(checked.output.find(field), std::string::npos) << field << " in " << checked.output;
    }
    const std::time_t now = std::time(nullptr);
    const size_t at = checked.output.find("\"stored_at\": ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_LE(std::abs(std::stol(checked.output.substr(at + 13)) - static_cast<long>(now)), 60);
  }
  // A new cache over the same directory serves the item from its start-up index.
  qxtest::LogCapture capture;
  const auto cache = Open();
  EXPECT_TRUE(capture.Contains("Found [1] valid cache files on disk and removed [0] expired or corrupt ones."));
  const auto read = Read(*cache, url);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetState(), CQXHTTPResponse::Completed);
  EXPECT_EQ(read->GetStatusCode(), 200);
  EXPECT_EQ(read->GetHeaderText(), stored->GetHeaderText());
  EXPECT_EQ(read->GetBodyBuffer(), body);
  EXPECT_EQ(read->GetMaxAge(), 600);
}

// Every item but the valid one is refused: at start-up when its head gives it away, at its read
// when only the digest can tell. Items of the format before the keyed digest, which anyone could
// write, go without a word. Nothing wrong is ever served.
TEST_F(PersistentCacheTest, StartUpRemovesDamagedItemsAndReadsRejectForgedOnes) {
  const std::map<std::string, std::string> files = MakeItems();
  ASSERT_EQ(files.size(), 12u);

  qxtest::LogCapture capture;
  const auto cache = Open();
  EXPECT_TRUE(capture.Contains("Found [3] valid cache files on disk and removed [9] expired or corrupt ones."));
  EXPECT_EQ(capture.Count("Cached item has unexpected magic sequence: [Qx\x01" "D] instead of [Qx\x01" "C]"), 1u);
  EXPECT_EQ(capture.Count("Cached item has unexpected version: [6] instead of [9]"), 1u);
  EXPECT_EQ(capture.Count("Cached item has unexpected version: [7]"), 0u);
  EXPECT_EQ(capture.Count("Cached item has unexpected version: [8]"), 0u);
  for (const char* removed :
       {"magic", "version", "urllength", "truncated", "hugeurl", "unkeyed", "untimed", "moved", "flagbyte"}) {
    EXPECT_FALSE(std::filesystem::exists(folder / files.at(removed))) << removed;
  }

  const struct {
    const char* url;
    bool served;
  } reads[] = {
      {"http://example.com/bodybyte", false},  // a changed byte
      {"http://example.com/otherkey", false},  // a sound item under a key of its own
      {"http://example.com/unkeyed", false},  {"http://example.com/untimed", false},
      {"http://example.com/moved", false},    {"http://example.com/original", false},
      {"http://example.com/valid", true},
  };
  for (const auto& read : reads) {
    SCOPED_TRACE(read.url);
    const auto response = Read(*cache, read.url);
    EXPECT_EQ(response != nullptr, read.served);
    EXPECT_EQ(cache->ContainsResponse(CQXUrl(CQXString(read.url))), read.served);
    if (response) EXPECT_EQ(response->GetBodyBuffer().size(), 1024u);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

// A file found under a URL's name after start-up is read like an indexed one: one stored for
// another URL is not served for this one.
TEST_F(PersistentCacheTest, AnItemIsServedOnlyForItsOwnURL) {
  const auto cache = Open();
  cache->AddResponse(CQXUrl(CQXString("https://example.com/bank")), Response("max-age=600", "", Body(10)));
  ASSERT_TRUE(cache->WaitForWrites());
  std::filesystem::copy_file(folder / FileName("https://example.com/bank"), folder / FileName("https://example.com/x"));
  EXPECT_EQ(Read(*cache, "https://example.com/x"), nullptr);
  EXPECT_FALSE(Exists("https://example.com/x"));
  EXPECT_NE(Read(*cache, "https://example.com/bank"), nullptr);
}

// A lost or damaged key makes a new one: what was stored under the old one is dropped as misses.
TEST_F(PersistentCacheTest, ANewKeyDropsTheItemsOfTheOldOne) {
  {
    const auto cache = Open();
    cache->AddResponse(CQXUrl(CQXString("http://example.com/a")), Response("max-age=600", "", Body(10)));
    ASSERT_TRUE(cache->WaitForWrites());
  }
  const std::string old = qxtest::ReadFile(key);
  ASSERT_TRUE(qxtest::WriteFile(key, "short"));
  const auto cache = Open();
  EXPECT_EQ(std::filesystem::file_size(key), 32u);
  EXPECT_NE(qxtest::ReadFile(key), old);
  EXPECT_EQ(Read(*cache, "http://example.com/a"), nullptr);
  EXPECT_FALSE(Exists("http://example.com/a"));
}

// Lifetime 0: without an ETag the item is never served and goes; with one it is served so that
// the service can revalidate it.
TEST_F(PersistentCacheTest, ExpiredItemIsServedOnlyWhenRevalidatable) {
  const auto cache = Open();
  cache->AddResponse(CQXUrl(CQXString("http://example.com/plain")), Response("max-age=0", "", Body(10)));
  cache->AddResponse(CQXUrl(CQXString("http://example.com/tagged")), Response("max-age=0", "\"t\"", Body(10)));
  ASSERT_TRUE(cache->WaitForWrites());

  EXPECT_EQ(Read(*cache, "http://example.com/plain"), nullptr);
  EXPECT_FALSE(Exists("http://example.com/plain"));
  EXPECT_EQ(Read(*cache, "http://example.com/plain"), nullptr);

  const auto tagged = Read(*cache, "http://example.com/tagged");
  ASSERT_NE(tagged, nullptr);
  EXPECT_EQ(tagged->GetETag(), "\"t\"");
  EXPECT_TRUE(Exists("http://example.com/tagged"));
}

TEST_F(PersistentCacheTest, PrivateAndNoStoreAnswersNeverReachTheDisk) {
  const auto cache = Open();
  for (const char* control : {"max-age=600, private", "max-age=600, no-store", "max-age=600, public"}) {
    cache->AddResponse(CQXUrl(CQXString(std::string("http://example.com/") + control)),
                       Response(control, "", Body(10)));
  }
  ASSERT_TRUE(cache->WaitForWrites());
  EXPECT_FALSE(Exists("http://example.com/max-age=600, private"));
  EXPECT_FALSE(Exists("http://example.com/max-age=600, no-store"));
  EXPECT_TRUE(Exists("http://example.com/max-age=600, public"));
}

TEST_F(PersistentCacheTest, FileOnDiskIsFoundWithoutBeingIndexed) {
  const auto cache = Open();
  MakeItems();
  EXPECT_EQ(cache->GetSizeInBytes(), 0u);
  EXPECT_TRUE(cache->ContainsResponse(CQXUrl(CQXString("http://example.com/valid"))));
  const auto valid = Read(*cache, "http://example.com/valid");
  ASSERT_NE(valid, nullptr);
  EXPECT_EQ(valid->GetBodyBuffer().size(), 1024u);
  // Once read, it counts against the budget like an indexed item: one byte less than its file.
  EXPECT_EQ(cache->GetSizeInBytes(), std::filesystem::file_size(folder / FileName("http://example.com/valid")) - 1);
  // A damaged file found this way is rejected like an indexed one.
  EXPECT_EQ(Read(*cache, "http://example.com/version"), nullptr);
  EXPECT_FALSE(Exists("http://example.com/version"));
}

TEST_F(PersistentCacheTest, BudgetRemovesOtherItemsButNeverTheNewOne) {
  const auto one = Response("max-age=600", "", Body(1000));
  const std::string prefix = "http://example.com/budget/";
  const uint64_t itemSize = 4 + 84 + (prefix.size() + 2) + one->GetHeaderText().GetByteLength() + 1000;
  const auto cache = Open(static_cast<uint32_t>(itemSize * 3 + 10));
  for (int i = 10; i < 30; ++i) {
    const CQXUrl url(CQXString(prefix + std::to_string(i)));
    cache->AddResponse(url, one);
    EXPECT_TRUE(cache->ContainsResponse(url));
    EXPECT_LE(cache->GetSizeInBytes(), cache->GetMaximumSize());
  }
  EXPECT_EQ(cache->GetSizeInBytes(), itemSize * 3);
  ASSERT_TRUE(cache->WaitForWrites());
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 3u);

  // A smaller budget trims at once; a response over the budget is not stored.
  CQXNetworkConfiguration configuration;
  configuration.SetPersistentCacheSize(static_cast<uint32_t>(itemSize));
  cache->Configure(configuration);
  EXPECT_EQ(cache->GetSizeInBytes(), itemSize);
  cache->AddResponse(CQXUrl(CQXString("http://example.com/large")), Response("max-age=600", "", Body(5000)));
  EXPECT_FALSE(cache->ContainsResponse(CQXUrl(CQXString("http://example.com/large"))));
}

TEST_F(PersistentCacheTest, RemovingAnItemWhileItIsWrittenCancelsTheWriteAndDeletesTheFile) {
  const std::string url = "http://example.com/slow";
  const auto cache = Open();
  cache->AddResponse(CQXUrl(CQXString(url)), Response("max-age=600", "", Body(200000)));
  ASSERT_TRUE(loop.RunUntil([&] { return Exists(url) && std::filesystem::file_size(folder / FileName(url)) > 0; }));
  cache->RemoveResponse(CQXUrl(CQXString(url)));
  ASSERT_TRUE(cache->WaitForWrites());
  loop.Drain();
  EXPECT_FALSE(Exists(url));
  EXPECT_FALSE(cache->ContainsResponse(CQXUrl(CQXString(url))));
}

// The item path is taken by a directory, so the write cannot open it: the failure report removes
// the item from the index.
TEST_F(PersistentCacheTest, FailedWriteRemovesTheItem) {
  const std::string url = "http://example.com/blocked";
  const auto cache = Open();
  std::filesystem::create_directory(folder / FileName(url));
  cache->AddResponse(CQXUrl(CQXString(url)), Response("max-age=600", "", Body(100)));
  EXPECT_GT(cache->GetSizeInBytes(), 0u);
  ASSERT_TRUE(loop.RunUntil([&] { return cache->GetSizeInBytes() == 0; }));
  EXPECT_EQ(Read(*cache, "http://example.com/other"), nullptr);
}

TEST_F(PersistentCacheTest, ClearDeletesEveryFileInTheDirectory) {
  const auto cache = Open();
  cache->AddResponse(CQXUrl(CQXString("http://example.com/a")), Response("max-age=600", "", Body(10)));
  cache->AddResponse(CQXUrl(CQXString("http://example.com/b")), Response("max-age=600", "", Body(10)));
  ASSERT_TRUE(cache->WaitForWrites());
  ASSERT_TRUE(qxtest::WriteFile(folder / "foreign.txt", "not a cache item"));
  qxtest::LogCapture capture;
  cache->Clear();
  EXPECT_TRUE(capture.Contains("Removed [3] cache files on disk"));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  // The key lies outside the folder and stays.
  EXPECT_EQ(std::filesystem::file_size(key), 32u);
  EXPECT_EQ(cache->GetSizeInBytes(), 0u);
  EXPECT_FALSE(cache->ContainsResponse(CQXUrl(CQXString("http://example.com/a"))));
}

// What someone who can write the cache folder may leave there: a FIFO (whose blocking open held
// the start for ever), a link, a folder, and a sparse file larger than any item of the budget.
// Each is refused with its name, at start-up and at a read; the item beside them is served.
TEST_F(PersistentCacheTest, FilesThatAreNoItemsOrTooLargeAreRefusedAndTheRestIsServed) {
  const std::string url = "http://example.com/kept";
  {
    const auto cache = Open();
    cache->AddResponse(CQXUrl(CQXString(url)), Response("max-age=600", "", Body(100)));
    ASSERT_TRUE(cache->WaitForWrites());
  }
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(folder / FileName(url), folder / "link");
  std::filesystem::create_directory(folder / "folder");
  ASSERT_TRUE(qxtest::WriteFile(folder / "large", ""));
  ASSERT_EQ(truncate((folder / "large").c_str(), 700LL << 20), 0);

  qxtest::LogCapture capture;
  const auto cache = Open();
  const std::string top = folder.string() + "/";
  for (const std::string& reason : {top + "fifo is a FIFO", top + "link is a symbolic link",
                                    top + "folder is a directory", top + "large is 734003200 bytes, more than the"}) {
    EXPECT_TRUE(capture.Contains("Cache item " + reason)) << reason;
  }
  EXPECT_TRUE(capture.Contains("Found [1] valid cache files on disk and removed [4] expired or corrupt ones."));
  for (const char* removed : {"fifo", "link", "large"}) {
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder / removed))) << removed;
  }
  ASSERT_NE(Read(*cache, url), nullptr);

  // One planted under a URL's own name after start-up is refused at its read, and removed.
  const std::string planted = "http://example.com/planted";
  ASSERT_EQ(mkfifo((folder / FileName(planted)).c_str(), 0600), 0);
  EXPECT_TRUE(cache->ContainsResponse(CQXUrl(CQXString(planted))));
  EXPECT_EQ(Read(*cache, planted), nullptr);
  EXPECT_TRUE(capture.Contains("Cache item " + (folder / FileName(planted)).string() + " is a FIFO"));
  EXPECT_FALSE(Exists(planted));
}

// A FIFO left at the key's name neither holds the start (the cache is made on the main thread) nor
// keys anything: a new key replaces it, and items are stored and read back under that one.
TEST_F(PersistentCacheTest, AFifoAtTheKeysNameIsReplacedByANewKey) {
  ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0);
  const std::string url = "http://example.com/keyed";
  const auto cache = Open();
  cache->AddResponse(CQXUrl(CQXString(url)), Response("max-age=600", "\"v1\"", Body(100)));
  ASSERT_TRUE(cache->WaitForWrites());
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(key)));
  EXPECT_EQ(std::filesystem::file_size(key), 32u);
  const auto read = Read(*cache, url);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetBodyBuffer(), Body(100));
}

// Holds the index's load in its listing of the folder until the test lets it go on.
class HeldIndexCache : public CQXPersistentCache {
 public:
  using CQXPersistentCache::CQXPersistentCache;
  using CQXPersistentCache::StartLoadingIndex;
  std::promise<void> listing;
  std::shared_future<void> proceed;

 protected:
  std::vector<CQXString> ListFiles() override {
    listing.set_value();
    proceed.wait();
    return CQXPersistentCache::ListFiles();
  }
};

// The index loads on the cache's pool: the caller goes on at once, a lookup meanwhile is answered
// once the index has loaded (a start without a network still gets what the disk holds), and what
// is stored or removed meanwhile stays so once the load is done.
TEST_F(PersistentCacheTest, LookupsWhileTheIndexLoadsAreAnsweredAfterItAndChangesMeanwhileStay) {
  const std::string kept = "http://example.com/kept";
  const std::string removed = "http://example.com/removed";
  const std::string added = "http://example.com/added";
  {
    const auto cache = Open();
    cache->AddResponse(CQXUrl(CQXString(kept)), Response("max-age=600", "", Body(100)));
    cache->AddResponse(CQXUrl(CQXString(removed)), Response("max-age=600", "", Body(100)));
    ASSERT_TRUE(cache->WaitForWrites());
  }
  auto cache = std::make_shared<HeldIndexCache>(1 << 20, CQXString(folder.string()));
  std::promise<void> release;
  cache->proceed = release.get_future().share();
  cache->StartLoadingIndex();
  cache->listing.get_future().wait();

  const auto early = cache->GetResponse(CQXUrl(CQXString(kept)));
  ASSERT_NE(early, nullptr);
  const auto earlyMissing = cache->GetResponse(CQXUrl(CQXString("http://example.com/never")));
  ASSERT_NE(earlyMissing, nullptr);
  cache->RemoveResponse(CQXUrl(CQXString(removed)));
  cache->AddResponse(CQXUrl(CQXString(added)), Response("max-age=600", "", Body(100)));
  ASSERT_TRUE(cache->WaitForWrites());
  EXPECT_FALSE(early->IsCompleted());
  release.set_value();
  cache->WaitForIndex();
  ASSERT_NE(early->GetValue(), nullptr);
  EXPECT_EQ(early->GetValue()->GetBodyBuffer(), Body(100));
  EXPECT_EQ(earlyMissing->GetValue(), nullptr);

  EXPECT_NE(Read(*cache, kept), nullptr);
  EXPECT_NE(Read(*cache, added), nullptr);
  EXPECT_EQ(Read(*cache, removed), nullptr);
  EXPECT_FALSE(Exists(removed));
}

// Holds a failing read inside its removal of the file until the test has let go of the cache, so
// that the read task ends up holding the cache's last reference.
class HeldReadCache : public CQXPersistentCache {
 public:
  using CQXPersistentCache::CQXPersistentCache;
  std::promise<void> removing;
  std::shared_future<void> proceed;

 protected:
  void OnFileRemoved(const CQXString&, bool) override {
    if (proceed.valid()) {
      removing.set_value();
      proceed.wait();
    }
  }
};

TEST_F(PersistentCacheTest, ReadTaskHoldingTheLastReferenceDestroysTheCacheCleanly) {
  auto cache = std::make_shared<HeldReadCache>(1 << 20, CQXString(folder.string()));
  cache->AddResponse(CQXUrl(CQXString("http://example.com/stale")), Response("max-age=0", "", Body(10)));
  ASSERT_TRUE(cache->WaitForWrites());
  std::promise<void> release;
  cache->proceed = release.get_future().share();
  std::future<void> removing = cache->removing.get_future();
  const auto future = cache->GetResponse(CQXUrl(CQXString("http://example.com/stale")));
  ASSERT_NE(future, nullptr);
  removing.wait();
  qxtest::LogCapture capture;
  cache.reset();
  release.set_value();
  // A generous bound that only ends a hung test: the read's own pool must not wait for itself.
  ASSERT_TRUE(future->WaitFor(20000));
  EXPECT_EQ(future->GetValue(), nullptr);
  EXPECT_FALSE(Exists("http://example.com/stale"));
  // Shutting the pool down from its own task would wait out its time limit and log an error.
  for (const qxtest::CapturedLine& line : capture.Lines()) {
    EXPECT_NE(line.severity, CQXLogSeverity::Error) << line.tag << ": " << line.message;
  }
}

}  // namespace
