// Glyph atlases on the CPU: skyline packing, padding, channels as pages, lookups, the texture asset
// they keep, and the plain atlas's bookkeeping. The distance-field atlas is in QxSDFTextAtlasTest.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../gpu/QxRenderTestSupport.h"
#include "QxLogCapture.h"
#include "QxTextAtlasTestSupport.h"
#include "asset/gpu/QxAssetTexture.h"
#include "gpu/QxHardwareAssetData.h"
#include "text/QxTextAtlas.h"

namespace {

using qxtest::Channel;
using qxtest::Solid;

constexpr const char* kNoFit = "Cannot fit glyph into atlas.";

CQXGlyphKey Key(int32_t glyphIndex, float pixelSize = 20.0f, int32_t fontID = 0) {
  CQXGlyphKey key;
  key.fontID = fontID;
  key.pixelSize = pixelSize;
  key.glyphIndex = glyphIndex;
  return key;
}

class TextAtlasFixture : public ::testing::Test {
 protected:
  // Adds a solid glyph of the value; answers AddGlyph's result.
  bool Add(CQXAbstractTextAtlas& atlas, int32_t width, int32_t height, CQXGlyphKey& key, uint8_t value = 200) {
    const std::vector<uint8_t> coverage = Solid(width, height, value);
    return atlas.AddGlyph(width, height, key, coverage.data(), width);
  }

  qxtest::ScopedNullRenderer m_null;
  qxtest::ScopedAtlasServices m_services;
};

using TextAtlasPacking = TextAtlasFixture;

TEST_F(TextAtlasPacking, FirstGlyphTakesTheCornerInsideTheBorderAndRaisesTheSkyline) {
  CQXTextAtlas atlas(1);
  ASSERT_TRUE(atlas.Init(512, 512));
  EXPECT_EQ(atlas.GetPadding(), 2);
  EXPECT_EQ(atlas.GetPageCount(), 4);
  EXPECT_EQ(atlas.GetSkyline(0), (std::vector<CQXSkylineNode>{{1, 1, 510, 0}}));

  CQXGlyphKey key = Key(7);
  ASSERT_TRUE(Add(atlas, 10, 12, key));
  EXPECT_EQ(key.entryIndex, 0);
  ASSERT_EQ(atlas.GetEntries().size(), 1u);
  const CQXTextureAtlasEntry& entry = atlas.GetEntries()[0];
  EXPECT_EQ(entry.key, 7);
  EXPECT_EQ(entry.page, 0);
  EXPECT_EQ((std::vector<int32_t>{entry.x, entry.y, entry.width, entry.height}), (std::vector<int32_t>{1, 1, 10, 12}));
  EXPECT_FLOAT_EQ(entry.left, 1.0f / 512);
  EXPECT_FLOAT_EQ(entry.top, 1.0f / 512);
  EXPECT_FLOAT_EQ(entry.right, 11.0f / 512);
  EXPECT_FLOAT_EQ(entry.bottom, 13.0f / 512);
  EXPECT_EQ(entry.useCount, 0);
  // The packed rectangle is 14 x 16: the skyline rises to 17 over x 1 … 14.
  EXPECT_EQ(atlas.GetSkyline(0), (std::vector<CQXSkylineNode>{{1, 17, 14, 0}, {15, 1, 496, 0}}));
  EXPECT_TRUE(atlas.GetSkyline(1) == (std::vector<CQXSkylineNode>{{1, 1, 510, 0}}));
}

// A sequence of rectangles in a 32 x 32 page, each step with the region it gets and the skyline
// after it: the lowest bottom wins, a tie goes to the narrower and then the earlier node, covered
// nodes are cut back or removed, and equal heights merge.
TEST_F(TextAtlasPacking, SkylineStepsPlaceEachRectangleWhereItEndsLowest) {
  struct Step {
    int32_t width;
    int32_t height;
    QX_REGION region;
    std::vector<CQXSkylineNode> skyline;
  };
  const std::vector<Step> steps = {
      {10, 5, {1, 1, 10, 5, 0, true}, {{1, 6, 10, 0}, {11, 1, 20, 0}}},
      {10, 8, {11, 1, 10, 8, 0, true}, {{1, 6, 10, 0}, {11, 9, 10, 0}, {21, 1, 10, 0}}},
      {5, 3, {21, 1, 5, 3, 0, true}, {{1, 6, 10, 0}, {11, 9, 10, 0}, {21, 4, 5, 0}, {26, 1, 5, 0}}},
      // Nodes 0 and 1 both end at 11 and are equally wide: the earlier wins and the first node it
      // covers goes, the second is cut back.
      {12, 2, {1, 9, 12, 2, 0, true}, {{1, 11, 12, 0}, {13, 9, 8, 0}, {21, 4, 5, 0}, {26, 1, 5, 0}}},
      {8, 2, {21, 4, 8, 2, 0, true}, {{1, 11, 12, 0}, {13, 9, 8, 0}, {21, 6, 8, 0}, {29, 1, 2, 0}}},
      {8, 3, {21, 6, 8, 3, 0, true}, {{1, 11, 12, 0}, {13, 9, 16, 0}, {29, 1, 2, 0}}},
      // Wider than what is left right of x 1 … 30 minus the border: no page has room.
      {31, 1, {-1, -1, 0, 0, 0, false}, {{1, 11, 12, 0}, {13, 9, 16, 0}, {29, 1, 2, 0}}},
  };
  CQXTextureAtlas atlas;
  ASSERT_TRUE(atlas.InitAtlas(32, 32, 1));
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    EXPECT_EQ(atlas.AllocateRegion(step.width, step.height), step.region) << "step " << i;
    EXPECT_EQ(atlas.GetSkyline(0), step.skyline) << "step " << i;
  }
}

// At most the atlas width − 2 (and height − 2) including the padding fits; one more fails on
// every page with one debug line per attempt.
TEST_F(TextAtlasPacking, TheOnePixelBorderBoundsTheGlyphSize) {
  struct Case {
    int32_t width;
    int32_t height;
    bool fits;
  };
  // Padding 2 in a 64 x 64 atlas: packed sides of 62 fit, 63 do not.
  const std::vector<Case> cases = {{58, 10, true}, {59, 10, false}, {10, 58, true}, {10, 59, false}, {70, 70, false}};
  for (const Case& c : cases) {
    CQXTextAtlas atlas(1);
    ASSERT_TRUE(atlas.Init(64, 64));
    qxtest::LogCapture log;
    CQXGlyphKey key = Key(1);
    EXPECT_EQ(Add(atlas, c.width, c.height, key), c.fits) << c.width << " x " << c.height;
    EXPECT_EQ(log.Count(kNoFit), c.fits ? 0u : 1u);
    EXPECT_EQ(atlas.GetEntries().size(), c.fits ? 1u : 0u);
    EXPECT_EQ(key.entryIndex, c.fits ? 0 : -1);
    if (!c.fits) {
      const std::vector<qxtest::CapturedLine> lines = log.Lines();
      for (const qxtest::CapturedLine& line : lines) {
        if (line.message != kNoFit) continue;
        EXPECT_EQ(line.tag, "CQXAbstractTextAtlas::AddGlyph");
        EXPECT_EQ(line.severity, CQXLogSeverity::Debug);
      }
    }
  }
}

// Four 10 x 10 glyphs (14 x 14 packed) fill a page of a 32 x 32 atlas; the next ones go to the
// following pages, written into their own channel over the same pixels, and the seventeenth is
// refused.
TEST_F(TextAtlasPacking, AFullPageOverflowsIntoTheNextChannelUntilTheAtlasIsFull) {
  CQXTextAtlas atlas(1);
  ASSERT_TRUE(atlas.Init(32, 32));
  const std::vector<std::pair<int32_t, int32_t>> corners = {{1, 1}, {15, 1}, {1, 15}, {15, 15}};
  for (int32_t glyph = 0; glyph < 16; ++glyph) {
    CQXGlyphKey key = Key(glyph);
    ASSERT_TRUE(Add(atlas, 10, 10, key, static_cast<uint8_t>(10 + glyph))) << glyph;
    const CQXTextureAtlasEntry& entry = atlas.GetEntries()[static_cast<size_t>(key.entryIndex)];
    EXPECT_EQ(entry.page, glyph / 4) << glyph;
    EXPECT_EQ(entry.x, corners[glyph % 4].first) << glyph;
    EXPECT_EQ(entry.y, corners[glyph % 4].second) << glyph;
  }
  qxtest::LogCapture log;
  CQXGlyphKey refused = Key(99);
  EXPECT_FALSE(Add(atlas, 1, 1, refused));
  EXPECT_EQ(log.Count(kNoFit), 1u);
  EXPECT_EQ(atlas.GetEntries().size(), 16u);

  // Every channel of a pixel belongs to the glyph of its page; nothing spills into the padding.
  for (int32_t page = 0; page < 4; ++page) {
    for (int32_t corner = 0; corner < 4; ++corner) {
      const auto [x, y] = corners[corner];
      EXPECT_EQ(Channel(atlas, x, y, page), 10 + page * 4 + corner);
      EXPECT_EQ(Channel(atlas, x + 9, y + 9, page), 10 + page * 4 + corner);
      EXPECT_EQ(Channel(atlas, x + 10, y + 10, page), 0);
    }
  }
}

using TextAtlasPadding = TextAtlasFixture;

// The plain atlas keeps the padding right of and below the glyph: the next glyph starts
// width + 2 x padding further on, and the padding pixels stay clear.
TEST_F(TextAtlasPadding, PaddingSeparatesNeighbouringGlyphs) {
  for (const int32_t padding : {0, 2, 5}) {
    CQXTextAtlas atlas(1);
    atlas.SetPadding(padding);
    ASSERT_TRUE(atlas.Init(128, 128));
    CQXGlyphKey first = Key(1);
    CQXGlyphKey second = Key(2);
    ASSERT_TRUE(Add(atlas, 10, 12, first, 255));
    ASSERT_TRUE(Add(atlas, 10, 12, second, 255));
    const CQXTextureAtlasEntry& next = atlas.GetEntries()[1];
    EXPECT_EQ(next.x, 1 + 10 + 2 * padding) << "padding " << padding;
    EXPECT_EQ(next.y, 1);
    EXPECT_EQ(atlas.GetSkyline(0).front(), (CQXSkylineNode{1, 1 + 12 + 2 * padding, 2 * (10 + 2 * padding), 0}));
    for (int32_t x = 1; x < 1 + 10 + 2 * padding; ++x) {
      for (int32_t y = 1; y < 1 + 12 + 2 * padding; ++y) {
        EXPECT_EQ(Channel(atlas, x, y, 0), x <= 10 && y <= 12 ? 255 : 0) << x << ", " << y;
      }
    }
  }
}

using TextAtlasLookup = TextAtlasFixture;

TEST_F(TextAtlasLookup, GlyphsAreFoundByFontSizeAndIndexAndTheKeyKeepsTheEntry) {
  CQXTextAtlas atlas(1);
  ASSERT_TRUE(atlas.Init(128, 128));
  CQXGlyphKey small = Key(7, 20.0f);
  CQXGlyphKey large = Key(7, 40.0f);
  CQXGlyphKey otherFont = Key(7, 20.0f, 1);
  ASSERT_TRUE(Add(atlas, 4, 4, small));
  ASSERT_TRUE(Add(atlas, 8, 8, large));
  ASSERT_TRUE(Add(atlas, 4, 4, otherFont));
  EXPECT_EQ(atlas.GetEntries().size(), 3u);

  struct Case {
    CQXGlyphKey key;
    int32_t entry;
  };
  const std::vector<Case> cases = {
      {Key(7, 20.0f), 0}, {Key(7, 40.0f), 1}, {Key(7, 20.0f, 1), 2}, {Key(8, 20.0f), -1}, {Key(7, 30.0f), -1}};
  for (const Case& c : cases) {
    CQXGlyphKey key = c.key;
    CQXTextureAtlasEntry* found = atlas.FindRegion(key.glyphIndex, &key);
    if (c.entry < 0) {
      EXPECT_EQ(found, nullptr);
      EXPECT_EQ(key.entryIndex, -1);
      continue;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, &atlas.GetEntries()[static_cast<size_t>(c.entry)]);
    EXPECT_EQ(key.entryIndex, c.entry);
    // The second lookup goes straight to the entry.
    EXPECT_EQ(atlas.FindRegion(key.glyphIndex, &key), found);
    EXPECT_EQ(found->useCount, 2);
  }
  EXPECT_EQ(atlas.FindRegion(7, nullptr), nullptr);
}

// After Clear a key still names its old entry index: it must not find the glyph that now holds
// that index, nor reach past the entries.
TEST_F(TextAtlasLookup, AKeyFromBeforeClearFindsOnlyItsOwnGlyph) {
  CQXTextAtlas atlas(1);
  ASSERT_TRUE(atlas.Init(128, 128));
  CQXGlyphKey a = Key(1);
  CQXGlyphKey b = Key(2);
  ASSERT_TRUE(Add(atlas, 4, 4, a));
  ASSERT_TRUE(Add(atlas, 4, 4, b));
  EXPECT_EQ(b.entryIndex, 1);

  atlas.Clear();
  EXPECT_TRUE(atlas.GetEntries().empty());
  EXPECT_EQ(atlas.FindRegion(2, &b), nullptr);
  CQXGlyphKey c = Key(3);
  ASSERT_TRUE(Add(atlas, 4, 4, c));
  EXPECT_EQ(atlas.FindRegion(1, &a), nullptr);
  EXPECT_EQ(atlas.GetEntries()[0].useCount, 0);

  ASSERT_TRUE(Add(atlas, 4, 4, b));
  EXPECT_EQ(b.entryIndex, 1);
  CQXGlyphKey stale = Key(2);
  stale.entryIndex = 0;
  EXPECT_EQ(atlas.FindRegion(2, &stale), &atlas.GetEntries()[1]);
  EXPECT_EQ(stale.entryIndex, 1);
}

TEST_F(TextAtlasLookup, TheTextureAtlasMatchesKeyAndDataPointer) {
  CQXTextureAtlas atlas;
  ASSERT_TRUE(atlas.InitAtlas(32, 32, 1));
  auto first = std::make_shared<int>(1);
  auto second = std::make_shared<int>(2);
  const std::vector<uint8_t> coverage = Solid(2, 2, 0x0F);
  atlas.SetRegion(5, first, {1, 1, 2, 2, 0, true}, coverage.data(), 2);
  atlas.SetRegion(5, second, {4, 1, 2, 2, 0, true}, coverage.data(), 2);
  EXPECT_EQ(atlas.FindRegion(5, second.get()), &atlas.GetEntries()[1]);
  EXPECT_EQ(atlas.FindRegion(6, second.get()), nullptr);
  EXPECT_EQ(atlas.FindRegion(5, nullptr), nullptr);
  // Its bytes go into every channel, ORed with what is there.
  const std::vector<uint8_t> more = Solid(2, 2, 0xF0);
  atlas.SetRegion(6, nullptr, {1, 1, 2, 2, 0, true}, more.data(), 2);
  for (int32_t channel = 0; channel < 4; ++channel) EXPECT_EQ(Channel(atlas, 1, 1, channel), 0xFF);
}

// Regions outside the border, past the edges, on a page that does not exist or marked invalid
// are ignored without a trace.
TEST_F(TextAtlasLookup, RegionsOutsideThePagesAreIgnored) {
  const std::vector<QX_REGION> regions = {
      {0, 1, 2, 2, 0, true},  {1, 0, 2, 2, 0, true}, {31, 1, 2, 2, 0, true}, {1, 31, 2, 2, 0, true},
      {1, 1, 2, 2, 0, false}, {1, 1, 2, 2, 4, true}, {1, 1, 2, 2, -1, true}, {1, 1, -2, 2, 0, true},
  };
  const std::vector<uint8_t> coverage = Solid(2, 2, 0xFF);
  for (const QX_REGION& region : regions) {
    CQXTextAtlas atlas(1);
    ASSERT_TRUE(atlas.Init(32, 32));
    qxtest::LogCapture log;
    CQXGlyphKey key = Key(1);
    atlas.SetRegion(1, std::make_shared<CQXGlyphKey>(key), region, coverage.data(), 2);
    EXPECT_TRUE(atlas.GetEntries().empty()) << region.x << ", " << region.y << " page " << region.page;
    EXPECT_TRUE(log.Lines().empty());
    const CQXBitmap& bitmap = *atlas.GetBitmap();
    const std::vector<uint8_t> all(bitmap.GetData(), bitmap.GetData() + bitmap.GetDataSize());
    EXPECT_EQ(all, std::vector<uint8_t>(all.size(), 0));
  }
}

using TextAtlasTexture = TextAtlasFixture;

TEST_F(TextAtlasTexture, TheTextureIsMadeOnceRegisteredAndGivenOnlyTheNewGlyphs) {
  CQXTextAtlas atlas(1);
  ASSERT_TRUE(atlas.Init(64, 64));
  EXPECT_EQ(atlas.GetTexture(), nullptr);
  CQXGlyphKey first = Key(1);
  ASSERT_TRUE(Add(atlas, 10, 12, first));

  const std::shared_ptr<CQXAssetTexture> texture = atlas.GetTexture();
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(m_services.manager.GetAsset(CQXString("TEXT_ATLAS")), texture);
  EXPECT_EQ(texture->GetUsage(), CQXAssetTexture::kUsageDynamic);
  EXPECT_EQ(texture->PeekBitmap(), atlas.GetBitmap());
  EXPECT_TRUE(texture->IsLoaded());
  const CQXTextureParameters& parameters = texture->GetTextureParameters();
  EXPECT_EQ(parameters.minFilter, 1);
  EXPECT_EQ(parameters.magFilter, 1);
  EXPECT_EQ(parameters.wrapS, 0);
  EXPECT_EQ(atlas.GetUsedPixels(), 120u);

  // Once the whole texture went up, a new glyph asks for its own rectangle only.
  texture->ClearDirtyRegions();
  CQXGlyphKey second = Key(2);
  ASSERT_TRUE(Add(atlas, 6, 4, second));
  EXPECT_EQ(atlas.GetTexture(), texture);
  EXPECT_EQ(texture->GetDirtyRegions(), (std::vector<CQXTextureRegion>{{15, 1, 6, 4}}));
  EXPECT_EQ(atlas.GetUsedPixels(), 144u);

  // Clear uploads the whole, now empty, texture.
  texture->ClearDirtyRegions();
  atlas.Clear();
  EXPECT_EQ(atlas.GetUsedPixels(), 0u);
  EXPECT_EQ(texture->GetDirtyRegions(), (std::vector<CQXTextureRegion>{{0, 0, 64, 64}}));
  EXPECT_EQ(atlas.GetSkyline(0), (std::vector<CQXSkylineNode>{{1, 1, 62, 0}}));
  EXPECT_EQ(Channel(atlas, 1, 1, 0), 0);
}

// A name the asset manager already holds leaves the atlas without a texture; glyphs still go in.
TEST_F(TextAtlasTexture, ARefusedTextureLeavesTheAtlasWithoutOne) {
  CQXTextAtlas first(1);
  CQXTextAtlas second(1);
  ASSERT_TRUE(first.Init(32, 32));
  ASSERT_TRUE(second.Init(32, 32));
  first.UpdateTexture();
  ASSERT_NE(first.GetTexture(), nullptr);
  CQXGlyphKey key = Key(1);
  EXPECT_TRUE(Add(second, 4, 4, key));
  EXPECT_EQ(second.GetTexture(), nullptr);
  EXPECT_EQ(second.GetEntries().size(), 1u);
  EXPECT_EQ(second.GetUsedPixels(), 0u);
}

}  // namespace
