// The text renderer's drawing: a laid-out text blended into a CPU bitmap, and glyphs put into a
// glyph atlas. Coverage is checked against FreeType's own rendering of the same glyphs.

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "../bitmap/QxRasterTestSupport.h"
#include "QxLogCapture.h"
#include "QxPngFile.h"
#include "QxTestFixtures.h"
#include "bitmap/QxBitmap.h"
#include "foundation/value/QxColor.h"
#include "text/QxTextAtlas.h"
#include "text/QxTextLayoutHarfbuzz.h"
#include "text/QxTextLayoutParams.h"
#include "text/QxTextRendererFT.h"

namespace {

using qxtest::kDejaVuSans;
using qxtest::Packed;
using qxtest::Pixel;

constexpr float kSize = 32.0f;

// Writes four bytes per pixel, so it relies on Create giving a 32-bit format when only width and
// height are passed. Rows are found through the stride, and the default fill of 0 is transparent
// black.
std::unique_ptr<CQXBitmap> Blank(int width, int height, uint32_t fill = 0) {
  auto bitmap = std::make_unique<CQXBitmap>();
  EXPECT_TRUE(bitmap->Create(width, height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) std::memcpy(bitmap->GetData() + y * bitmap->GetStride() + x * 4, &fill, 4);
  }
  return bitmap;
}

// Copies the whole buffer, stride bytes included, so comparing two results covers every row and
// not just the pixels a glyph was expected to touch.
std::vector<uint8_t> Bytes(const CQXBitmap& bitmap) {
  return std::vector<uint8_t>(bitmap.GetData(), bitmap.GetData() + bitmap.GetDataSize());
}

// Holds the renderer under test next to a separate FreeType library and face opened on the same
// font file. Expected coverage therefore never comes from the renderer itself.
class TextRenderTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp before FreeType is initialised, which is why TearDown has to
    // cope with a null library.
    if (!std::filesystem::exists(kDejaVuSans)) {
      GTEST_SKIP() << kDejaVuSans << " is missing (fonts-dejavu-core, scripts/install-deps)";
    }
    ASSERT_TRUE(m_renderer.Init(0));
    // The first font added gets id 0, and the tests pass that id literally.
    ASSERT_EQ(m_renderer.AddFont(CQXString(kDejaVuSans), nullptr, nullptr), 0);
    ASSERT_EQ(FT_Init_FreeType(&m_library), 0);
    ASSERT_EQ(FT_New_Face(m_library, kDejaVuSans, 0, &m_face), 0);
    // Must stay equal to kSize, otherwise Coverage would return glyphs of another size than the
    // layout uses.
    ASSERT_EQ(FT_Set_Pixel_Sizes(m_face, 32, 32), 0);
  }
  void TearDown() override {
    // Closing the library also destroys the faces opened from it, so m_face needs no release of
    // its own.
    if (m_library != nullptr) FT_Done_FreeType(m_library);
  }

  // The 2000 by 2000 box is far larger than these short strings need at 32 pixels, so wrapping and
  // the box edges play no part in the results.
  static CQXTextLayoutParams Params(const char* text, const CQXColor& color, int32_t underline = 0) {
    CQXTextLayoutParams params;
    params.text = CQXString(text);
    params.right = 2000.0f;
    params.bottom = 2000.0f;
    CQXFontRun run;
    run.size = kSize;
    run.leading = 1.2f * kSize;
    run.color = color;
    run.underline = underline;
    params.fontRuns = {run};
    return params;
  }

  // EXPECT is used because the ASSERT macros return without a value and cannot appear in a
  // function that returns one. The layout measures with m_renderer, so the font must already be
  // added.
  std::unique_ptr<CQXTextLayoutHarfbuzz> Layout(const CQXTextLayoutParams& params) {
    auto layout = std::make_unique<CQXTextLayoutHarfbuzz>();
    EXPECT_TRUE(layout->Init(params, &m_renderer));
    return layout;
  }

  // Flattens the layout in line, run and glyph order. For "Hg" this puts the H at index 0 and the
  // g at index 1, which the tests rely on.
  static std::vector<CQXTextLayoutGlyph> Glyphs(const CQXTextLayout& layout) {
    std::vector<CQXTextLayoutGlyph> glyphs;
    for (uint32_t l = 0; l < layout.GetLineCount(); ++l) {
      for (uint32_t r = 0; r < layout.GetLine(l)->GetRunCount(); ++r) {
        const CQXTextLayoutLineRun* run = layout.GetLine(l)->GetRun(r);
        for (uint32_t g = 0; g < run->GetGlyphCount(); ++g) glyphs.push_back(run->GetGlyph(g));
      }
    }
    return glyphs;
  }

  // FreeType's own coverage of the glyph at the test size.
  const FT_Bitmap& Coverage(int32_t glyph) {
    // The bitmap returned lives in the face's single glyph slot, so the next call overwrites it.
    // Finish with one glyph's coverage before asking for another.
    EXPECT_EQ(FT_Load_Glyph(m_face, static_cast<FT_UInt>(glyph), FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
    return m_face->glyph->bitmap;
  }

  CQXTextRendererFT m_renderer;
  FT_Library m_library = nullptr;
  FT_Face m_face = nullptr;
};

TEST_F(TextRenderTextTest, GlyphsLandAtTheirLayoutPlacesWithFreeTypesCoverage) {
  const CQXTextLayoutParams params = Params("Hg", CQXColor(1.0f, 1.0f, 1.0f, 1.0f));
  auto layout = Layout(params);
  const std::vector<CQXTextLayoutGlyph> glyphs = Glyphs(*layout);
  ASSERT_EQ(glyphs.size(), 2u);
  // With no reference point given, the smallest glyph x and y form the corner that is drawn at the
  // origin passed in. Here the leftmost glyph starts in column 3 and the topmost in row 2.
  const float minX = std::fmin(glyphs[0].x, glyphs[1].x);
  const float minY = std::fmin(glyphs[0].y, glyphs[1].y);
  auto bitmap = Blank(80, 50);
  ASSERT_EQ(m_renderer.RenderText(bitmap.get(), layout.get(), params, 3.0f, 2.0f, nullptr), 1);

  // White over transparent black: every channel but red is c * 255 >> 8 twice over, and red is
  // scaled once more by 255 / 256.
  auto expected = Blank(80, 50);
  for (const CQXTextLayoutGlyph& glyph : glyphs) {
    const FT_Bitmap& coverage = Coverage(glyph.glyphIndex);
    const long left = std::lround(glyph.x - (minX - 3.0f));
    const long top = std::lround(glyph.y - (minY - 2.0f));
    for (unsigned row = 0; row < coverage.rows; ++row) {
      for (unsigned column = 0; column < coverage.width; ++column) {
        const uint32_t c = coverage.buffer[row * coverage.pitch + column];
        if (c == 0) continue;
        // Full coverage does not reach 255, since each shift divides by 256: c = 255 gives a =
        // 65025 >> 8 = 254, s = 64770 >> 8 = 253 and red = 64515 >> 8 = 252.
        const uint32_t a = c * 255 >> 8;
        const uint32_t s = 255 * a >> 8;
        const uint32_t value = Packed(255 * s >> 8, s, s, a);
        // Stores the pixel without blending, which matches the renderer only while the inked
        // pixels of the two glyphs do not overlap.
        std::memcpy(expected->GetData() + (top + row) * expected->GetStride() + (left + column) * 4, &value, 4);
      }
    }
  }
  EXPECT_EQ(Bytes(*bitmap), Bytes(*expected));
}

TEST_F(TextRenderTextTest, BlendsOverWhatIsThereChannelByChannel) {
  const CQXTextLayoutParams params = Params("H", CQXColor(1.0f, 128.0f / 255.0f, 0.0f, 1.0f));
  auto layout = Layout(params);
  const uint32_t blue = Packed(0, 0, 255, 255);
  auto bitmap = Blank(40, 40, blue);
  ASSERT_EQ(m_renderer.RenderText(bitmap.get(), layout.get(), params, 0.0f, 0.0f, nullptr), 1);
  // Full coverage: a = 254, inv = 2, s = (253, 127, 0); red (255 * 253 + 2 * 0) >> 8, green
  // 127 + (0 * 2 >> 8), blue 0 + (255 * 2 >> 8), alpha 254 + (255 * 2 >> 8).
  const FT_Bitmap& coverage = Coverage(Glyphs(*layout)[0].glyphIndex);
  // A single glyph drawn at origin 0, 0 makes glyph and bitmap coordinates equal. The coverage is
  // asserted first because the colour worked out above holds only for a fully covered pixel.
  ASSERT_EQ(coverage.buffer[2 * coverage.pitch + 1], 255);
  EXPECT_EQ(Pixel(*bitmap, 1, 2), Packed(252, 127, 1, 255));
  // Between the stems above the bar nothing is drawn.
  ASSERT_EQ(coverage.buffer[2 * coverage.pitch + coverage.width / 2], 0);
  EXPECT_EQ(Pixel(*bitmap, static_cast<int>(coverage.width / 2), 2), blue);
  EXPECT_EQ(Pixel(*bitmap, 39, 39), blue);
}

// The unclipped drawing serves as the reference, so the test needs no blending arithmetic and can
// use a translucent colour.
TEST_F(TextRenderTextTest, GlyphsAcrossTheEdgesAreClippedInPlace) {
  const CQXTextLayoutParams params = Params("Hg", CQXColor(0.2f, 0.6f, 1.0f, 0.8f));
  auto layout = Layout(params);
  auto whole = Blank(80, 50);
  ASSERT_EQ(m_renderer.RenderText(whole.get(), layout.get(), params, 8.0f, 9.0f, nullptr), 1);
  const std::vector<CQXTextLayoutGlyph> glyphs = Glyphs(*layout);
  // This is the same corner the renderer derives when it gets no reference, so both cases below
  // must give the same picture.
  const float reference[2] = {std::fmin(glyphs[0].x, glyphs[1].x), std::fmin(glyphs[0].y, glyphs[1].y)};

  struct Case {
    const char* what;
    float originX;
    float originY;
    const float* reference;
  };
  // Each draws the same text 13 pixels further left and 17 further up, into a smaller bitmap.
  const Case cases[] = {
      {"origin past the top left", -5.0f, -8.0f, nullptr},
      {"reference in place of the glyphs' own corner", -5.0f, -8.0f, reference},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto clipped = Blank(30, 20);
    ASSERT_EQ(m_renderer.RenderText(clipped.get(), layout.get(), params, c.originX, c.originY, c.reference), 1);
    for (int y = 0; y < 20; ++y) {
      // The shift is the difference of the origins: 8 - (-5) = 13 columns and 9 - (-8) = 17 rows.
      // The furthest pixel read is 42, 36, still inside the 80 by 50 original.
      for (int x = 0; x < 30; ++x) ASSERT_EQ(Pixel(*clipped, x, y), Pixel(*whole, x + 13, y + 17)) << x << "," << y;
    }
  }
}

TEST_F(TextRenderTextTest, RefusesWhatItCannotDraw) {
  CQXTextLayoutParams params = Params("Hg", CQXColor(1.0f, 1.0f, 1.0f, 1.0f));
  auto layout = Layout(params);
  auto bitmap = Blank(60, 40);
  qxtest::LogCapture log;
  EXPECT_EQ(m_renderer.RenderText(nullptr, layout.get(), params, 0.0f, 0.0f, nullptr), 0);
  EXPECT_EQ(m_renderer.RenderText(bitmap.get(), nullptr, params, 0.0f, 0.0f, nullptr), 0);

  CQXTextLayoutParams badFont = params;
  // The layout was built from valid parameters and knows nothing of the second run. The refusal
  // comes from checking the font runs in the parameters, where only font 0 exists.
  badFont.fontRuns.push_back(badFont.fontRuns[0]);
  badFont.fontRuns[1].fontId = 5;
  EXPECT_EQ(m_renderer.RenderText(bitmap.get(), layout.get(), badFont, 0.0f, 0.0f, nullptr), 0);
  EXPECT_TRUE(log.Contains("Font id [5] is not valid."));

  CQXTextLayoutParams empty = params;
  // The layout still holds its two glyphs. Empty text in the parameters is enough for a refusal.
  empty.text = CQXString("");
  EXPECT_EQ(m_renderer.RenderText(bitmap.get(), layout.get(), empty, 0.0f, 0.0f, nullptr), 0);

  CQXTextRendererFT idle;
  EXPECT_EQ(idle.RenderText(bitmap.get(), layout.get(), params, 0.0f, 0.0f, nullptr), 0);
  EXPECT_EQ(Bytes(*bitmap), Bytes(*Blank(60, 40)));

  CQXTextLayoutParams clear = params;
  // A fully transparent colour counts as success, unlike the refusals above: the result is 1 and
  // the bitmap stays untouched.
  clear.fontRuns[0].color = CQXColor(1.0f, 1.0f, 1.0f, 0.0f);
  EXPECT_EQ(m_renderer.RenderText(bitmap.get(), layout.get(), clear, 0.0f, 0.0f, nullptr), 1);
  EXPECT_TRUE(log.Contains("Color alpha is 0, nothing to do!"));
  EXPECT_EQ(Bytes(*bitmap), Bytes(*Blank(60, 40)));

  // Comes last because the bitmap has no pixels to draw into or compare from here on.
  bitmap->FreeData();
  EXPECT_EQ(m_renderer.RenderText(bitmap.get(), layout.get(), params, 0.0f, 0.0f, nullptr), 0);
}

// An unsupported depth is reported once for each glyph that reaches the bitmap, and the call still
// returns 1.
TEST_F(TextRenderTextTest, SixteenBitBitmapsAreLeftAloneGlyphByGlyph) {
  const CQXTextLayoutParams params = Params("Hg", CQXColor(1.0f, 1.0f, 1.0f, 1.0f));
  auto layout = Layout(params);
  const std::vector<CQXTextLayoutGlyph> glyphs = Glyphs(*layout);
  // Wide enough for both glyphs, then so narrow that the g lies wholly outside.
  struct Case {
    int width;
    size_t messages;
  };
  // The column where the g starts when the text is drawn at origin 0. A bitmap exactly this wide
  // ends just before it, so only the H is left to report.
  const int gLeft = static_cast<int>(std::lround(glyphs[1].x - std::fmin(glyphs[0].x, glyphs[1].x)));
  for (const Case c : {Case{80, 2}, Case{gLeft, 1}}) {
    SCOPED_TRACE(c.width);
    std::unique_ptr<CQXBitmap> bitmap = Blank(c.width, 40)->CopyAndChangeColorMode(CQXBitmap::RGB565, CQXBitmap::None);
    ASSERT_EQ(bitmap->GetDepth(), 16);
    const std::vector<uint8_t> before = Bytes(*bitmap);
    qxtest::LogCapture log;
    EXPECT_EQ(m_renderer.RenderText(bitmap.get(), layout.get(), params, 0.0f, 0.0f, nullptr), 1);
    EXPECT_EQ(log.Count("Depth not supported!"), c.messages);
    EXPECT_EQ(Bytes(*bitmap), before);
  }
}

TEST_F(TextRenderTextTest, UnderlinedRunGetsASolidBarUnderItsGlyphs) {
  const CQXColor color(1.0f, 1.0f, 1.0f, 1.0f);
  const CQXTextLayoutParams params = Params("Text on a line", color, 1);
  auto layout = Layout(params);
  const CQXTextLayoutLineRun* run = layout->GetLine(0)->GetRun(0);
  ASSERT_TRUE(run->IsUnderlined());
  const std::vector<CQXTextLayoutGlyph> glyphs = Glyphs(*layout);
  float minX = glyphs[0].x;
  float minY = glyphs[0].y;
  for (const CQXTextLayoutGlyph& glyph : glyphs) {
    minX = std::fmin(minX, glyph.x);
    minY = std::fmin(minY, glyph.y);
  }
  // An opaque grey differs from both the white bar and an empty bitmap, so pixels the bar must not
  // reach can be recognised.
  const uint32_t grey = Packed(40, 40, 40, 255);
  auto bitmap = Blank(260, 50, grey);
  ASSERT_EQ(m_renderer.RenderText(bitmap.get(), layout.get(), params, 4.0f, 4.0f, nullptr), 1);
  const std::filesystem::path png = qxtest::PicturePath("text_render_line.png");
  EXPECT_TRUE(qxtest::WritePng(png, 260, 50, Bytes(*bitmap)));
  std::printf("line: %s\n", png.c_str());

  const CQXTextLayoutGlyph& last = glyphs.back();
  CQXGlyphFontInfo lastInfo;
  ASSERT_TRUE(m_renderer.GetGlyphFontInfo(0, static_cast<uint32_t>(last.glyphIndex), lastInfo, kSize));
  const long barLeft = std::lround(glyphs[0].x - (minX - 4.0f));
  // A glyph's x already includes its left bearing. Taking the bearing off gives the pen position,
  // and adding the advance gives the bar's end, which can lie beyond the last glyph's ink.
  const long barRight = std::lround(last.x - static_cast<float>(lastInfo.left) + last.advance - (minX - 4.0f));
  const long barTop = std::lround(run->GetUnderlinePosition() - (minY - 4.0f));
  const long barRows = std::lround(run->GetUnderlineThickness());
  // With no rows the loop below would check nothing and still pass. The next assertion keeps the
  // row just under the bar, read at the end, inside the bitmap.
  ASSERT_GE(barRows, 1);
  ASSERT_LT(barTop + barRows, 50);
  for (long y = barTop; y < barTop + barRows; ++y) {
    for (long x = barLeft; x < barRight; ++x)
      ASSERT_EQ(Pixel(*bitmap, x, y), Packed(255, 255, 255, 255)) << x << "," << y;
    // The right end is exclusive, so the column at barRight still shows the background.
    EXPECT_EQ(Pixel(*bitmap, barRight, y), grey);
  }
  EXPECT_EQ(Pixel(*bitmap, barLeft, barTop + barRows), grey);
}

TEST_F(TextRenderTextTest, PreparedGlyphIsPlacedInTheAtlasWithItsCoverage) {
  CQXTextAtlas atlas(1);
  ASSERT_TRUE(atlas.Init(128, 128));
  CQXGlyphKey key;
  key.fontID = 0;
  key.pixelSize = kSize;
  key.glyphIndex = static_cast<int32_t>(m_renderer.GetGlyphIndex(0, 'A'));
  // The key is read and written: a successful call returns 0 and stores the index of the atlas
  // entry in it.
  ASSERT_EQ(m_renderer.PrepareGlyph(key, &atlas), 0);
  ASSERT_EQ(key.entryIndex, 0);
  const CQXTextureAtlasEntry& entry = atlas.GetEntries().at(0);
  const FT_Bitmap& coverage = Coverage(key.glyphIndex);
  ASSERT_EQ(entry.width, static_cast<int32_t>(coverage.width));
  ASSERT_EQ(entry.height, static_cast<int32_t>(coverage.rows));
  const CQXBitmap& pixels = *atlas.GetBitmap();
  for (int y = 0; y < entry.height; ++y) {
    for (int x = 0; x < entry.width; ++x) {
      // The atlas keeps plain coverage with no colour applied, so each pixel equals FreeType's
      // byte.
      ASSERT_EQ(Pixel(pixels, entry.x + x, entry.y + y), uint32_t{coverage.buffer[y * coverage.pitch + x]});
    }
  }
  EXPECT_NE(atlas.FindRegion(0, &key), nullptr);

  struct Case {
    const char* what;
    int32_t fontId;
    int32_t glyph;
    float size;
  };
  // Each case breaks one condition and keeps the others valid. At 400 pixels an A exceeds the 128
  // by 128 atlas in both directions.
  const Case refused[] = {
      {"unknown font", 9, key.glyphIndex, kSize},
      {"glyph past the font's end", 0, 0xFFFE, kSize},
      {"glyph larger than the atlas", 0, key.glyphIndex, 400.0f},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    CQXGlyphKey bad;
    bad.fontID = c.fontId;
    bad.pixelSize = c.size;
    bad.glyphIndex = c.glyph;
    EXPECT_EQ(m_renderer.PrepareGlyph(bad, &atlas), 1);
    EXPECT_EQ(bad.entryIndex, -1);
  }
  EXPECT_EQ(m_renderer.PrepareGlyph(key, nullptr), 1);
  // Only the first glyph has an entry, so none of the refused calls left one behind.
  EXPECT_EQ(atlas.GetEntries().size(), 1u);
}

}  // namespace
