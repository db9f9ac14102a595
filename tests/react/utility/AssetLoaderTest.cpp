// The React asset loader over the real asset download helper, asset loader and JSON decoder, with
// files written by the test and an event loop on the test's thread: the callbacks each outcome
// reaches, the downloads kept in flight, and their deferred deletion.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../engine/network/QxCacheTestSupport.h"
#include "QxLogCapture.h"
#include "QxScopedAppPaths.h"
#include "QxTestFixtures.h"
#include "asset/core/QxAsset.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/decoders/QxAssetDataDecoders.h"
#include "network/http/QxDownloadHelper.h"
#include "utility/AssetLoader.h"

namespace qx::react {
namespace assetloadertest {

using Outcomes = std::vector<std::string>;

// Connected to a helper's signal so that the helper's destruction shows: the connection goes with it.
class HelperWatch : public CQXSignalHandler {
 public:
  explicit HelperWatch(CQXAssetDownloadHelper& helper) {
    helper.DownloadCompleted.Connect(*this, [](const CQXUrl&) {});
  }
  ~HelperWatch() override { DisconnectAll(); }
  bool HelperAlive() const { return IsConnected(); }
};

class AssetLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::unique_ptr<CQXAssetDecoder> json = std::make_unique<CQXAssetDecoderJSON>();
    m_decoders.AddDecoder(json);
    IQXAssetServices::SetInstance(&m_services);
    ASSERT_TRUE(qxtest::WriteFile(m_dir / "a.json", "{\"a\": 1}"));
    ASSERT_TRUE(qxtest::WriteFile(m_dir / "b.json", "[2]"));
  }
  void TearDown() override {
    m_loop.Drain();
    IQXAssetServices::SetInstance(nullptr);
  }

  CQXUrl FileUrl(const std::string& name) const { return CQXUrl(CQXString("file://" + (m_dir / name).string())); }

  // Starts a request whose callbacks write "<tag> succeeded", "<tag> failed" or "<tag> cancelled".
  void Load(AssetLoader& loader, const std::string& name, const std::string& tag) {
    loader.LoadAsset(
        FileUrl(name),
        [this, tag](const std::shared_ptr<CQXAsset>& asset) {
          outcomes.push_back(tag + " succeeded");
          assets.push_back(asset);
        },
        [this, tag] { outcomes.push_back(tag + " failed"); }, [this, tag] { outcomes.push_back(tag + " cancelled"); });
  }

  qxtest::TempDir m_dir;
  // Files are loaded only below the application's folders.
  qxtest::ScopedAppPaths m_appPaths{m_dir.Path().string()};
  qxtest::TestThreadLoop m_loop;
  CQXAssetLoader m_decoders;
  CQXAssetManager m_manager;
  CQXAssetManagerServices m_services{m_manager, &m_decoders};
  Outcomes outcomes;
  std::vector<std::shared_ptr<CQXAsset>> assets;
};

TEST_F(AssetLoaderTest, ALoadedFileReachesOnlyTheSuccessCallback) {
  AssetLoader loader;
  Load(loader, "a.json", "a");
  EXPECT_EQ(loader.GetPendingCount(), 1u);
  ASSERT_TRUE(m_loop.RunUntil([&] { return !outcomes.empty(); }));
  EXPECT_EQ(outcomes, Outcomes{"a succeeded"});
  ASSERT_NE(assets.front(), nullptr);
  EXPECT_EQ(assets.front()->GetPath(), (m_dir / "a.json").string());
  EXPECT_EQ(loader.GetPendingCount(), 0u);
}

TEST_F(AssetLoaderTest, WithoutASuccessCallbackNothingStarts) {
  AssetLoader loader;
  qxtest::LogCapture log;
  loader.LoadAsset(FileUrl("a.json"), nullptr, [this] { outcomes.emplace_back("failed"); });
  EXPECT_EQ(loader.GetPendingCount(), 0u);
  EXPECT_TRUE(log.Contains("succeededCallback is invalid; cannot load an asset without a callback to hand it off to"));
  m_loop.Drain();
  EXPECT_TRUE(outcomes.empty());
}

TEST_F(AssetLoaderTest, AFailureOrACancellationReachesOnlyItsOwnCallbackAndIsLogged) {
  AssetLoader loader;
  qxtest::LogCapture log;
  Load(loader, "a.json", "first");
  Load(loader, "b.json", "second");
  ASSERT_EQ(loader.GetPendingCount(), 2u);
  CQXAssetDownloadHelper* first = loader.GetDownloads()[0].get();
  CQXAssetDownloadHelper* second = loader.GetDownloads()[1].get();
  HelperWatch watch(*first);

  first->Cancel();
  EXPECT_EQ(outcomes, Outcomes{"first cancelled"});
  // The second request moved up; the cancelled helper is still alive inside its own signal's wake.
  ASSERT_EQ(loader.GetPendingCount(), 1u);
  EXPECT_EQ(loader.GetDownloads()[0].get(), second);
  EXPECT_TRUE(watch.HelperAlive());
  EXPECT_TRUE(log.Contains("Cancelled loading asset '" + FileUrl("a.json").ToString().GetStdString() + "'"));

  ASSERT_TRUE(m_loop.RunUntil([&] { return outcomes.size() == 2; }));
  m_loop.Drain();
  EXPECT_FALSE(watch.HelperAlive());
  EXPECT_EQ(outcomes, (Outcomes{"first cancelled", "second succeeded"}));

  // A failure without a failure callback is only logged.
  Load(loader, "missing.json", "missing");
  loader.LoadAsset(FileUrl("missing.json"),
                   [this](const std::shared_ptr<CQXAsset>&) { outcomes.emplace_back("quiet succeeded"); });
  ASSERT_TRUE(m_loop.RunUntil([&] { return loader.GetPendingCount() == 0; }));
  EXPECT_EQ(outcomes, (Outcomes{"first cancelled", "second succeeded", "missing failed"}));
  EXPECT_EQ(log.Count("Failed to load asset '" + FileUrl("missing.json").ToString().GetStdString() + "'"), 2u);
}

TEST_F(AssetLoaderTest, DestroyingTheLoaderDropsItsRequestsWithoutCallingBack) {
  auto loader = std::make_unique<AssetLoader>();
  Load(*loader, "a.json", "a");
  Load(*loader, "b.json", "b");
  loader.reset();
  m_loop.Drain();
  EXPECT_TRUE(m_loop.RunUntil([&] { return m_decoders.GetPendingLoadCount() == 0; }));
  m_loop.Drain();
  EXPECT_TRUE(outcomes.empty());
}

}  // namespace assetloadertest
}  // namespace qx::react
