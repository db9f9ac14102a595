#include "asset/gpu/QxAssetTexture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../QxAssetTestSupport.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetTextureFramebuffer.h"
#include "bitmap/QxBitmap.h"

namespace {

using qxtest::QueuedGPUEvent;
using Strings = std::vector<std::string>;

// A loader that decodes every texture into a fresh 4 × 2 bitmap and counts its decodes.
class BitmapLoader final : public IQXAssetServices {
 public:
  // Installed for exactly its own lifetime. The destructor sets null rather than an earlier
  // instance, so two of these must not overlap in scope.
  BitmapLoader() { IQXAssetServices::SetInstance(this); }
  ~BitmapLoader() override { IQXAssetServices::SetInstance(nullptr); }

  bool RenameAsset(CQXAsset&, const CQXString&, const CQXString&) override { return true; }
  void LoadIntoAsset(const std::shared_ptr<CQXAsset>& asset) override {
    // Counted before the cast, so a request for another kind of asset would count as well while
    // leaving that asset unloaded.
    ++decodes;
    std::shared_ptr<CQXAssetTexture> texture = QxAssetCast<CQXAssetTexture>(asset);
    if (!texture) return;
    auto bitmap = std::make_shared<CQXBitmap>();
    bitmap->Create(4, 2);
    texture->SetBitmap(bitmap);
    asset->SetLoaded(true);
  }
  CQXString ResolvePath(const CQXString& name, const CQXRuntimeTypeInfo&) override { return name; }

  int decodes = 0;
};

std::shared_ptr<CQXBitmap> MakeBitmap(int width, int height) {
  auto bitmap = std::make_shared<CQXBitmap>();
  // An EXPECT, because gtest's ASSERT macros return without a value and cannot stand in a function
  // that has a result.
  EXPECT_TRUE(bitmap->Create(width, height));
  return bitmap;
}

class AssetTexture : public qxtest::AssetDrawTest {};

TEST_F(AssetTexture, BitmapTextureUploadsQueueBehindOtherGPUWork) {
  auto texture = std::make_shared<CQXAssetTexture>();
  texture->SetBitmap(MakeBitmap(2, 2));
  auto target = std::make_shared<CQXAssetTextureFramebuffer>(2, 2, 0);
  ASSERT_TRUE(texture->EnsureGPUObject());
  ASSERT_TRUE(target->EnsureGPUObject());
  // The texture is asked first, yet its load comes last: both handles are generated before either
  // load, and priority -2 puts the bitmap behind the framebuffer's 0.
  const std::vector<QueuedGPUEvent> queued = Queued();
  ASSERT_EQ(queued.size(), 4u);
  EXPECT_EQ(queued[0].type, CQXEvent::GPUGenerateHandle);
  EXPECT_EQ(queued[1].type, CQXEvent::GPUGenerateHandle);
  EXPECT_EQ(queued[2].type, CQXEvent::GPULoadBuffer);
  EXPECT_EQ(queued[2].priority, 0) << "the framebuffer texture's load";
  EXPECT_EQ(queued[2].object, target->GetGPUObject().get());
  EXPECT_EQ(queued[3].type, CQXEvent::GPULoadBuffer);
  EXPECT_EQ(queued[3].priority, -2) << "the bitmap texture's load";
  EXPECT_EQ(queued[3].object, texture->GetGPUObject().get());
}

TEST_F(AssetTexture, SetBitmapTakesSizeAndFormatAndMarksTheWholeTextureDirty) {
  auto texture = std::make_shared<CQXAssetTexture>(CQXAssetTextureBase::kUsageDynamic);
  texture->SetFormat(5);
  ASSERT_TRUE(texture->EnsureGPUObject());
  RunDraw();
  // A bitmap without pixels, replaced at once. Two bitmaps set in a row must still leave a single
  // queued load, which is why the draw above empties the queue first.
  texture->SetBitmap(std::make_unique<CQXBitmap>());
  texture->SetBitmap(MakeBitmap(6, 3));
  EXPECT_EQ(texture->GetWidth(), 6);
  EXPECT_EQ(texture->GetHeight(), 3);
  EXPECT_EQ(texture->GetFormat(), 0);
  EXPECT_EQ(texture->GetDirtyRegions(), (std::vector<CQXTextureRegion>{{0, 0, 6, 3}}));
  EXPECT_EQ(CountQueued(CQXEvent::GPULoadBuffer), 1u);
  // 6 × 3 pixels at 4 bytes each, since the bitmap has put format 0 in place of format 5.
  EXPECT_EQ(texture->GetApproximateSize().mainMemory, 72u);

  CQXTexturePixels pixels;
  ASSERT_TRUE(texture->AsTextureData()->GetPixels(pixels));
  EXPECT_EQ(pixels.data, texture->PeekBitmap()->GetData());
  EXPECT_EQ(pixels.width, 6);
  EXPECT_EQ(pixels.rowLength, 6);
  EXPECT_EQ(pixels.colorMode, 0);
  EXPECT_EQ(pixels.owner.get(), static_cast<const void*>(texture->PeekBitmap().get()));
}

TEST_F(AssetTexture, StaticTextureWithOption1DropsItsBitmapButKeepsItsSize) {
  struct Case {
    uint32_t option;
    int32_t usage;
    bool dropped;
  };
  // The bitmap goes only when option 1 and usage 0 meet; the other two rows change one of them
  // each.
  const Case cases[] = {{1, 0, true}, {0, 0, false}, {1, 1, false}};
  for (const Case& c : cases) {
    // Made anew for each case so that the decode count starts at zero.
    BitmapLoader loader;
    auto texture = std::make_shared<CQXAssetTexture>("logo.png", 0, c.usage);
    texture->SetHardwareOption(c.option);
    ASSERT_NE(texture->GetBitmap(), nullptr);
    ASSERT_TRUE(texture->EnsureGPUObject());
    RunDraw();
    EXPECT_EQ(texture->PeekBitmap() == nullptr, c.dropped) << c.option << " " << c.usage;
    EXPECT_EQ(texture->GetWidth(), 4);
    EXPECT_EQ(texture->GetHeight(), 2);
    EXPECT_TRUE(texture->IsLoaded());
    if (!c.dropped) continue;

    EXPECT_EQ(texture->GetBitmap(), nullptr) << "still loaded, so not read again";
    // 4 × 2 pixels × 4 bytes: the GPU copy is still counted after the main memory copy has gone.
    EXPECT_EQ(texture->GetApproximateSize(), (CQXAssetSizeInfo{0, 32}));
    EXPECT_EQ(loader.decodes, 1);
    CQXTexturePixels pixels;
    EXPECT_FALSE(texture->GetPixels(pixels));

    texture->Unload();
    EXPECT_NE(texture->GetBitmap(), nullptr) << "an unloaded texture reads its file again";
    EXPECT_EQ(loader.decodes, 2);
  }
}

TEST_F(AssetTexture, GPUBytesFollowFormatAndMipmapping) {
  auto texture = std::make_shared<CQXAssetTexture>();
  texture->SetWidth(100);
  texture->SetHeight(100);
  texture->SetFormat(5);
  // Size and format alone cost nothing; bytes are counted once the upload has run.
  EXPECT_EQ(texture->GetApproximateSize(), (CQXAssetSizeInfo{0, 0}));
  ASSERT_TRUE(texture->EnsureGPUObject());
  RunDraw();
  EXPECT_EQ(texture->GetApproximateSize(), (CQXAssetSizeInfo{0, 10000}));
  texture->SetMipmapping(true);
  // A full mip chain adds a third: 10000 × 4 / 3 = 13333, rounded down.
  EXPECT_EQ(texture->GetApproximateSize(), (CQXAssetSizeInfo{0, 13333}));
  EXPECT_EQ(m_journal, (Strings{"texture5:generate", "texture5:load"}));
}

TEST(AssetTextureFormat, BytesPerPixel) {
  const int32_t expected[] = {4, 2, 2, 4, 4, 1, 2, 4};
  for (int32_t format = 0; format < 8; ++format)
    EXPECT_EQ(QxTextureFormatBytesPerPixel(format), expected[format]) << format;
  // A format outside the table counts as 4 bytes.
  EXPECT_EQ(QxTextureFormatBytesPerPixel(-1), 4);
}

}  // namespace
