// The download helpers over the HTTP service against the scripted server on 127.0.0.1: local paths,
// bytes downloaded and kept, failures by type, cancels, and images turned into assets from files
// and from http URLs (PNGs made by ImageMagick at test time, decoded by the engine's PNG decoder),
// and the folders files may come from.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../asset/QxAssetTestSupport.h"
#include "../../asset/QxImageFixtureSupport.h"
#include "../QxNetworkTestPeer.h"
#include "QxLogCapture.h"
#include "asset/core/QxAsset.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/decoders/QxAssetDecoderImage.h"
#include "asset/gpu/QxAssetTexture.h"
#include "network/http/QxDownloadHelper.h"

namespace {

// What a helper reported, in order: "completed", "failed:<type>", "cancelled", "asset", each with
// the URL it named.
class HelperRecord : public CQXSignalHandler {
 public:
  explicit HelperRecord(CQXAbstractDownloadHelper& helper) {
    helper.DownloadCompleted.Connect(*this, &HelperRecord::OnCompleted);
    helper.DownloadFailed.Connect(*this, &HelperRecord::OnFailed);
    helper.DownloadCancelled.Connect(*this, &HelperRecord::OnCancelled);
  }
  explicit HelperRecord(CQXAssetDownloadHelper& helper) {
    helper.DownloadCompleted.Connect(*this, &HelperRecord::OnCompleted);
    helper.DownloadFailed.Connect(*this, &HelperRecord::OnFailed);
    helper.DownloadCancelled.Connect(*this, &HelperRecord::OnCancelled);
    helper.AssetDownloaded.Connect(*this, &HelperRecord::OnAsset);
  }
  ~HelperRecord() override { DisconnectAll(); }

  bool Ended() const {
    for (const std::string& event : events) {
      if (event == "completed" || event.rfind("failed", 0) == 0 || event == "cancelled") return true;
    }
    return false;
  }

  std::vector<std::string> events;
  std::vector<std::string> urls;
  std::shared_ptr<CQXAsset> asset;

 private:
  void Add(const std::string& event, const CQXUrl& url) {
    events.push_back(event);
    urls.push_back(url.ToString().GetStdString());
  }
  void OnCompleted(const CQXUrl& url) { Add("completed", url); }
  void OnFailed(CQXAbstractDownloadHelper::FailureType type, const CQXUrl& url) {
    Add("failed:" + std::to_string(type), url);
  }
  void OnCancelled(const CQXUrl& url) { Add("cancelled", url); }
  void OnAsset(const std::shared_ptr<CQXAsset>& downloaded, const CQXUrl& url) {
    asset = downloaded;
    Add("asset", url);
  }
};

using Events = std::vector<std::string>;

// A helper that starts nothing, for what it derives from its URL.
class PathProbe : public CQXAbstractDownloadHelper {
 protected:
  void OnRequestCompleted(const std::shared_ptr<CQXHTTPRequest>&, const std::shared_ptr<CQXHTTPResponse>&,
                          bool) override {}
  void StartDownload() override {}
};

TEST(DownloadHelperPathTest, LocalPathsArePercentDecodedOnly) {
  struct Case {
    const char* url;
    const char* path;
  };
  for (const Case& c :
       {Case{"file:///data/img/a.png", "/data/img/a.png"}, Case{"file:///data/a%20b+c%2B.png", "/data/a b+c+.png"},
        Case{"file:///data/x%2", "/data/x%2"}, Case{"http://127.0.0.1/data/a.png", ""}}) {
    SCOPED_TRACE(c.url);
    PathProbe probe;
    probe.Start(CQXUrl(CQXString(c.url)));
    EXPECT_EQ(probe.GetLocalPath(), c.path);
    EXPECT_EQ(probe.IsLocalFile(), std::string(c.path) != "");
  }
}

class DownloadHelperTest : public qxtest::AssetDrawTest, public qxtest::HTTPServiceEnvironment {
 protected:
  void SetUp() override {
    AssetDrawTest::SetUp();
    StartEnvironment();
    loader = std::make_unique<CQXAssetLoader>();
    std::unique_ptr<CQXAssetDecoder> png = std::make_unique<CQXAssetDecoderPNG>();
    loader->AddDecoder(png);
    manager = std::make_unique<CQXAssetManager>();
    services = std::make_unique<CQXAssetManagerServices>(*manager, loader.get());
    IQXAssetServices::SetInstance(services.get());
    image = dir / "a+b c.png";
    ASSERT_TRUE(
        qxtest::ConvertImage(qxtest::MakeRgbaImage(2, 2, {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF}), image, ""));
    peer = std::make_unique<qxtest::HTTPPeer>(std::vector<std::string>{"--image", image.string()});
  }
  void TearDown() override {
    peer.reset();
    IQXAssetServices::SetInstance(nullptr);
    services.reset();
    manager.reset();
    loader.reset();
    StopEnvironment();
    AssetDrawTest::TearDown();
  }

  // Runs the helper's events until it reported an end.
  bool Wait(const HelperRecord& record) {
    return loop.RunUntil([&] { return record.Ended(); });
  }
  std::string Url(const std::string& path) const { return peer->Url(path); }

  std::unique_ptr<CQXAssetLoader> loader;
  std::unique_ptr<CQXAssetManager> manager;
  std::unique_ptr<CQXAssetManagerServices> services;
  std::filesystem::path image;
  std::unique_ptr<qxtest::HTTPPeer> peer;
};

TEST_F(DownloadHelperTest, TheRemoteHelperKeepsTheBytesAndReportsEachFailureByType) {
  CQXRemoteAssetDownloadHelper helper;
  HelperRecord record(helper);
  helper.Start(CQXUrl(CQXString(Url("/fresh"))));
  EXPECT_TRUE(helper.IsDownloading());
  ASSERT_TRUE(Wait(record));
  EXPECT_EQ(record.events, Events{"completed"});
  EXPECT_EQ(record.urls, std::vector<std::string>{Url("/fresh")});
  const std::vector<uint8_t> data = helper.GetData();
  EXPECT_EQ(std::string(data.begin(), data.end()), "fresh body");
  EXPECT_FALSE(helper.IsDownloading());
  helper.ClearData();
  EXPECT_TRUE(helper.GetData().empty());

  struct Case {
    std::string url;
    std::string event;
  };
  for (const Case& c : {Case{"", "failed:0"}, Case{Url("/empty"), "failed:0"}, Case{Url("/missing"), "failed:1"}}) {
    SCOPED_TRACE(c.url);
    CQXRemoteAssetDownloadHelper failing;
    HelperRecord failures(failing);
    failing.Start(CQXUrl(CQXString(c.url)));
    ASSERT_TRUE(Wait(failures));
    loop.Drain();
    EXPECT_EQ(failures.events, Events{c.event});
    EXPECT_FALSE(failing.IsDownloading());
  }
}

TEST_F(DownloadHelperTest, CancelsAreReportedOnceAndANewURLReplacesTheRunningOne) {
  CQXRemoteAssetDownloadHelper helper;
  HelperRecord record(helper);
  helper.Cancel();
  helper.Start(CQXUrl(CQXString(Url("/slow?ms=400&first"))));
  helper.Cancel();
  helper.Cancel();
  EXPECT_EQ(record.events, Events{"cancelled"});
  EXPECT_EQ(record.urls, std::vector<std::string>{Url("/slow?ms=400&first")});

  record.events.clear();
  record.urls.clear();
  helper.Start(CQXUrl(CQXString(Url("/slow?ms=400&second"))));
  helper.Start(CQXUrl(CQXString(Url("/slow?ms=400&third"))));
  // The same URL again while it runs keeps the running request.
  helper.Start(CQXUrl(CQXString(Url("/slow?ms=400&third"))));
  ASSERT_TRUE(loop.RunUntil([&] { return record.events.size() == 2; }));
  // Whatever the cancelled request would still have brought has arrived by the time a later one ends.
  Fetch(Url("/slow?ms=600&later"));
  loop.Drain();
  EXPECT_EQ(record.events, (Events{"cancelled", "completed"}));
  EXPECT_EQ(record.urls, (std::vector<std::string>{Url("/slow?ms=400&second"), Url("/slow?ms=400&third")}));
  size_t third = 0;
  for (const auto& request : peer->RequestsTo("/slow")) third += request.path.find("third") != std::string::npos;
  EXPECT_EQ(third, 1u);
}

TEST_F(DownloadHelperTest, AFileImageIsLoadedIntoTheAssetManager) {
  // The name has a '+' that must stay a plus and a blank written as %20.
  const std::string url = "file://" + (dir / "a+b%20c.png").string();
  CQXAssetDownloadHelper helper;
  HelperRecord record(helper);
  helper.Start(CQXUrl(CQXString(url)));
  ASSERT_TRUE(Wait(record));
  ASSERT_EQ(record.events, (Events{"asset", "completed"}));
  EXPECT_EQ(record.urls, (std::vector<std::string>{url, url}));
  const auto texture = QxAssetCast<CQXAssetTexture>(record.asset);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetWidth(), 2);
  EXPECT_EQ(texture->GetPath(), image.string());
  EXPECT_EQ(manager->GetAssetByPath(CQXString(image.string())), record.asset);

  // Loaded again, the file is the asset the manager already holds: it is not decoded again, and
  // nothing is logged. It still comes from the event loop, as a decoded one does.
  {
    qxtest::LogCapture log;
    CQXAssetDownloadHelper again;
    HelperRecord againRecord(again);
    again.Start(CQXUrl(CQXString(url)));
    EXPECT_EQ(loader->GetPendingLoadCount(), 0u);
    EXPECT_TRUE(again.IsDownloading());
    EXPECT_TRUE(againRecord.events.empty());
    ASSERT_TRUE(Wait(againRecord));
    EXPECT_EQ(againRecord.events, (Events{"asset", "completed"}));
    EXPECT_EQ(againRecord.asset, record.asset);
    EXPECT_FALSE(again.IsDownloading());
    for (const qxtest::CapturedLine& line : log.Lines()) {
      EXPECT_GT(line.severity, CQXLogSeverity::Warning) << line.tag << ": " << line.message;
    }

    // Cancelled before its turn comes, it announces nothing.
    CQXAssetDownloadHelper cancelled;
    HelperRecord cancelledRecord(cancelled);
    cancelled.Start(CQXUrl(CQXString(url)));
    cancelled.Cancel();
    loop.Drain();
    EXPECT_EQ(cancelledRecord.events, Events{"cancelled"});
  }

  CQXAssetDownloadHelper missing;
  HelperRecord missingRecord(missing);
  missing.Start(CQXUrl(CQXString("file://" + (dir / "none.png").string())));
  ASSERT_TRUE(Wait(missingRecord));
  EXPECT_EQ(missingRecord.events, Events{"failed:2"});
}

// A "file" URL can come from outside (an image source of the JavaScript application) and name any
// path: only files below the application's asset and data folders load, wherever links and ".."
// lead. The same picture loads from inside either folder.
TEST_F(DownloadHelperTest, OnlyFilesBelowTheApplicationsFoldersLoad) {
  const qxtest::TempDir outside;
  std::filesystem::copy_file(image, outside / "x.png");
  std::filesystem::create_directories(dir / "assets" / "drawable");
  std::filesystem::copy_file(image, dir / "assets" / "drawable" / "x.png");
  std::filesystem::create_directory_symlink(outside.Path(), dir / "link");
  app->SetAssetsPath(CQXString((dir / "assets").string() + "/"));
  const std::string climb = (dir / "..").string() + "/" + outside.Path().filename().string() + "/x.png";
  qxtest::LogCapture log;
  struct Case {
    std::string url;
    Events events;
  };
  const Case cases[] = {
      {"file://" + (outside / "x.png").string(), {"failed:2"}},
      {"file://" + climb, {"failed:2"}},
      {"file://" + (dir / "link" / "x.png").string(), {"failed:2"}},
      {"file:///etc/passwd", {"failed:2"}},
      {"file://" + (dir / "assets" / "drawable" / "x.png").string(), {"asset", "completed"}},
      {"file://" + (dir / "a+b%20c.png").string(), {"asset", "completed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    CQXAssetDownloadHelper helper;
    HelperRecord record(helper);
    helper.Start(CQXUrl(CQXString(c.url)));
    ASSERT_TRUE(Wait(record));
    EXPECT_EQ(record.events, c.events);
  }
  EXPECT_EQ(log.Count("only files below the application's asset and data folders are loaded."), 4u);
  EXPECT_EQ(manager->GetAssetByPath(CQXString((outside / "x.png").string())), nullptr);
}

TEST_F(DownloadHelperTest, AnHTTPImageBecomesAnAssetKeptUnderItsURLWhileItMayBeCached) {
  CQXAssetDownloadHelper helper;
  HelperRecord record(helper);
  helper.Start(CQXUrl(CQXString(Url("/image.png"))));
  ASSERT_TRUE(Wait(record));
  ASSERT_EQ(record.events, (Events{"asset", "completed"}));
  ASSERT_NE(QxAssetCast<CQXAssetTexture>(record.asset), nullptr);
  EXPECT_EQ(manager->GetAsset(CQXString(Url("/image.png"))), record.asset);

  // From the HTTP cache the second time: the asset registered under the URL.
  CQXAssetDownloadHelper cached;
  HelperRecord cachedRecord(cached);
  cached.Start(CQXUrl(CQXString(Url("/image.png"))));
  ASSERT_TRUE(Wait(cachedRecord));
  EXPECT_EQ(cachedRecord.events, (Events{"asset", "completed"}));
  EXPECT_EQ(cachedRecord.asset, record.asset);
  EXPECT_EQ(peer->RequestsTo("/image.png").size(), 1u);

  // An answer the cache may not keep is announced but not registered.
  CQXAssetDownloadHelper uncached;
  HelperRecord uncachedRecord(uncached);
  uncached.Start(CQXUrl(CQXString(Url("/image.png?nostore"))));
  ASSERT_TRUE(Wait(uncachedRecord));
  EXPECT_EQ(uncachedRecord.events, (Events{"asset", "completed"}));
  EXPECT_NE(uncachedRecord.asset, nullptr);
  EXPECT_EQ(manager->GetAsset(CQXString(Url("/image.png?nostore"))), nullptr);

  // Bodies that give no image: a cut PNG, text, nothing.
  for (const char* path : {"/broken.png", "/plain", "/empty"}) {
    SCOPED_TRACE(path);
    CQXAssetDownloadHelper failing;
    HelperRecord failures(failing);
    failing.Start(CQXUrl(CQXString(Url(path))));
    ASSERT_TRUE(Wait(failures));
    EXPECT_EQ(failures.events, Events{"failed:2"});
  }
}

}  // namespace
