// The older list's image items against the scripted HTTP server on 127.0.0.1 (a PNG made by
// ImageMagick at test time): each item's picture is downloaded once its item enters the preload
// region (twice as far out as the streaming region), so that items stream in with their picture
// there already; leaving the preload region drops it; failures reach the item's hook.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../network/QxNetworkTestPeer.h"
#include "QxLegacyListTestSupport.h"
#include "QxTestFixtures.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/decoders/QxAssetDecoderImage.h"
#include "asset/gpu/QxAssetTexture.h"
#include "view/legacy/QxDeprecatedImageDownloadListItem.h"

namespace {

using namespace qxtest::legacy;

class ImageItem : public qx::deprecated::CQXImageDownloadListItem {
 public:
  ImageItem(const std::shared_ptr<CQXAssetViewTemplate>& asset, std::string url_, std::vector<std::string>& log_)
      : url(std::move(url_)), log(log_) {
    SetViewTemplate(asset);
  }
  CQXUrl GetImageUrl() override { return CQXUrl(CQXString(url)); }
  CQXImageView* GetImageView(CQXSceneView*) override { return nullptr; }

  std::string url;
  std::vector<std::string>& log;
  std::vector<std::string> failures;

 protected:
  void OnStreamedIn() override {
    log.push_back(url.substr(url.find('?') + 1) + (GetDownloadedAsset() != nullptr ? " in with picture" : " in"));
  }
  void OnImageDownloadFailed(const CQXString& message) override { failures.push_back(message.GetStdString()); }
};

class LegacyImageItem : public LegacyListFixture, public qxtest::HTTPServiceEnvironment {
 protected:
  void SetUp() override {
    LegacyListFixture::SetUp();
    StartEnvironment();
    std::unique_ptr<CQXAssetDecoder> png = std::make_unique<CQXAssetDecoderPNG>();
    m_loader.AddDecoder(png);
    m_services = std::make_unique<CQXAssetManagerServices>(m_assetManager, &m_loader);
    IQXAssetServices::SetInstance(m_services.get());
    const std::filesystem::path image = dir.Path() / "tile.png";
    ASSERT_EQ(qxtest::Run("convert -size 200x100 xc:orange " + qxtest::ShellQuote(image.string())).status, 0);
    m_peer = std::make_unique<qxtest::HTTPPeer>(std::vector<std::string>{"--image", image.string()});
  }
  void TearDown() override {
    m_peer.reset();
    IQXAssetServices::SetInstance(nullptr);
    StopEnvironment();
    m_services.reset();
    LegacyListFixture::TearDown();
  }

  // count image items of the list, the n-th showing "/image.png?n".
  std::vector<ImageItem*> AddImageItems(CQXListView& list, int count) {
    std::shared_ptr<CQXAssetViewTemplate> asset = ItemAsset(400.0f, 100.0f);
    std::vector<ImageItem*> items;
    for (int i = 0; i < count; ++i) {
      auto item = std::make_unique<ImageItem>(asset, m_peer->Url("/image.png?" + std::to_string(i)), m_log);
      items.push_back(item.get());
      list.AddItem(std::move(item), false);
    }
    return items;
  }
  // The items whose picture the server was asked for.
  std::set<int> Requested() const {
    std::set<int> requested;
    for (const qxtest::LoggedRequest& request : m_peer->RequestsTo("/image.png"))
      requested.insert(std::stoi(request.path.substr(request.path.find('?') + 1)));
    return requested;
  }
  bool HavePictures(const std::vector<ImageItem*>& items, int first, int last) {
    return loop.RunUntil([&] {
      for (int i = first; i <= last; ++i) {
        if (items[static_cast<size_t>(i)]->GetDownloadedAsset() == nullptr) return false;
      }
      return true;
    });
  }

  CQXAssetLoader m_loader;
  CQXAssetManager m_assetManager;
  std::unique_ptr<CQXAssetManagerServices> m_services;
  std::unique_ptr<qxtest::HTTPPeer> m_peer;
  std::vector<std::string> m_log;
};

std::set<int> Range(int first, int last) {
  std::set<int> range;
  for (int i = first; i <= last; ++i) range.insert(i);
  return range;
}

TEST_F(LegacyImageItem, PicturesDownloadInThePreloadRegionBeforeTheirItemsStreamIn) {
  // A window 400 long: items 100 long stream within 600 of its start and preload within 1000.
  CQXListView* list = MakeList(400.0f, 400.0f);
  std::vector<ImageItem*> items = AddImageItems(*list, 20);
  ASSERT_TRUE(HavePictures(items, 0, 10));
  EXPECT_EQ(Requested(), Range(0, 10));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(items[static_cast<size_t>(i)]->IsStreamed(), i <= 6) << i;
    EXPECT_EQ(items[static_cast<size_t>(i)]->GetView() != nullptr, i <= 6) << i;
  }
  ASSERT_NE(QxAssetCast<CQXAssetTexture>(items[10]->GetDownloadedAsset()), nullptr);
  EXPECT_EQ(QxAssetCast<CQXAssetTexture>(items[10]->GetDownloadedAsset())->GetWidth(), 200);

  // 300 on: items 7 .. 9 stream in with their pictures there; 11 .. 13 start theirs.
  m_log.clear();
  list->GetScrollController()->MoveBy(false, true, -300.0f, 0.0f);
  EXPECT_EQ(m_log, (std::vector<std::string>{"7 in with picture", "8 in with picture", "9 in with picture"}));
  ASSERT_TRUE(HavePictures(items, 11, 13));
  EXPECT_EQ(Requested(), Range(0, 13));
  EXPECT_EQ(m_peer->RequestsTo("/image.png").size(), 14u);

  // Back at the start 11 .. 13 leave the preload region and let their pictures go.
  list->GetScrollController()->MoveBy(false, true, 300.0f, 0.0f);
  for (int i = 11; i <= 13; ++i) EXPECT_EQ(items[static_cast<size_t>(i)]->GetDownloadedAsset(), nullptr) << i;
  EXPECT_NE(items[10]->GetDownloadedAsset(), nullptr);
}

TEST_F(LegacyImageItem, AFailedDownloadReachesTheItemsHook) {
  CQXListView* list = MakeList(400.0f, 400.0f);
  struct Case {
    std::string path;
    std::string type;
  };
  for (const Case& c : {Case{"/missing", "1"}, Case{"/plain", "2"}}) {
    SCOPED_TRACE(c.path);
    auto owned = std::make_unique<ImageItem>(ItemAsset(400.0f, 100.0f), m_peer->Url(c.path), m_log);
    ImageItem* item = owned.get();
    list->AddItem(std::move(owned), false);
    ASSERT_TRUE(loop.RunUntil([&] { return !item->failures.empty(); }));
    EXPECT_EQ(item->failures, std::vector<std::string>{"Image download failed on image url: " + m_peer->Url(c.path) +
                                                       " Failure Type:" + c.type});
    EXPECT_EQ(item->GetDownloadedAsset(), nullptr);
  }
}

}  // namespace
