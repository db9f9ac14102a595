/*
 * Exercises font registration, glyph lookup, metrics, rasterising, caching and fallback in the
 * FreeType text renderer. Expected values come largely from a second FreeType face opened on the
 * same font file, so the renderer is not compared with itself. Fonts get their ids in the order
 * they are added and later calls name them by id, so the order of the adds in a test fixes the
 * numbers it expects. Collections, damaged files and a small bitmap font are built while the tests
 * run. Captured log lines are part of several results, including that some cases log nothing.
 */
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "QxLogCapture.h"
#include "QxPngFile.h"
#include "QxTestFixtures.h"
#include "text/QxGlyphMetricsCache.h"
#include "text/QxTextRendererFT.h"

namespace {

using qxtest::kDejaVuDir;

// Joins the two without a separator, so the directory constant has to end with one.
std::string Font(const char* name) { return kDejaVuDir + name; }

// This is a macro because GTEST_SKIP returns from the function it stands in. Inside a helper
// function it would leave only the helper, and the test would carry on.
#define QX_REQUIRE_FONTS()                                                                                             \
  if (!std::filesystem::exists(Font("DejaVuSans.ttf")) || !std::filesystem::exists(Font("DejaVuSansMono-Bold.ttf"))) { \
    GTEST_SKIP() << "DejaVu fonts missing in " << kDejaVuDir << ": scripts/install-deps installs "                     \
                 << "fonts-dejavu-core";                                                                               \
  }

// A file that cannot be opened gives an empty vector, because the stream iterator is at its end
// from the start.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces any earlier content. The stream is flushed and closed on return, so the file can be
// read by path straight afterwards.
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Font files store numbers with the high byte first: the bytes 00 01 00 00 read as 0x00010000. The
// caller must make sure that four bytes exist from the given position.
uint32_t ReadU32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The shifts run 24, 16, 8, 0, so the high byte goes first and ReadU32 gets the same value back.
void WriteU32(std::vector<uint8_t>& b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// A TrueType collection of the fonts, in order: a collection header, then each font with its
// table offsets moved to where the font now starts.
std::vector<uint8_t> MakeCollection(const std::vector<std::vector<uint8_t>>& fonts) {
  // Twelve bytes hold the tag, version and font count, followed by one four-byte offset for each
  // font. Two fonts need 20 bytes.
  std::vector<uint8_t> out(12 + 4 * fonts.size());
  std::memcpy(out.data(), "ttcf", 4);
  WriteU32(out, 4, 0x00010000);
  WriteU32(out, 8, static_cast<uint32_t>(fonts.size()));
  for (size_t i = 0; i < fonts.size(); ++i) {
    // Rounds up to a multiple of four so that tables aligned within their font stay aligned in the
    // collection. A size of 20 stays 20, while 21 becomes 24.
    out.resize((out.size() + 3) & ~size_t{3});
    // Taken after the padding and before the font is appended, so it is the exact position where
    // the font will start.
    const auto base = static_cast<uint32_t>(out.size());
    WriteU32(out, 12 + 4 * i, base);
    // Works on a copy because the table offsets are changed below and the caller's fonts are
    // const.
    std::vector<uint8_t> font = fonts[i];
    const unsigned tables = font[4] << 8 | font[5];
    for (unsigned t = 0; t < tables; ++t) {
      // The table records follow the font's 12-byte header and take 16 bytes each, with the offset
      // 8 bytes in. Offsets in a collection count from the start of the file, so a table at 300 in
      // a font that starts at 20 moves to 320.
      const size_t record = 12 + 16 * t;
      WriteU32(font, record + 8, ReadU32(font, record + 8) + base);
    }
    out.insert(out.end(), font.begin(), font.end());
  }
  return out;
}

// FreeType used directly, as the reference the renderer's answers are checked against.
class ReferenceFace {
 public:
  // A constructor cannot use the ASSERT macros, so a font that fails to open is recorded as a
  // failure and construction goes on.
  explicit ReferenceFace(const std::string& path) {
    EXPECT_EQ(FT_Init_FreeType(&m_library), 0);
    EXPECT_EQ(FT_New_Face(m_library, path.c_str(), 0, &m_face), 0);
  }
  // Closing the library destroys the face with it.
  ~ReferenceFace() { FT_Done_FreeType(m_library); }
  FT_Face Get() const { return m_face; }
  // The slot returned belongs to the face and is overwritten by the next Load, so compare or copy
  // its contents first. The call also leaves the face at the new pixel size.
  FT_GlyphSlot Load(uint32_t glyph, unsigned pixels) {
    EXPECT_EQ(FT_Set_Pixel_Sizes(m_face, pixels, pixels), 0);
    EXPECT_EQ(FT_Load_Glyph(m_face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
    return m_face->glyph;
  }

 private:
  FT_Library m_library = nullptr;
  FT_Face m_face = nullptr;
};

// A code point that `has` maps and `lacks` does not.
uint32_t FindCodePoint(ReferenceFace& has, ReferenceFace& lacks, uint32_t from) {
  FT_UInt index = 0;
  // FreeType walks the mapped codes in increasing order and sets the index to 0 when none are
  // left, which ends the loop. The first match is therefore the lowest one at or above `from`.
  for (FT_ULong code = FT_Get_First_Char(has.Get(), &index); index != 0;
       code = FT_Get_Next_Char(has.Get(), code, &index)) {
    if (code >= from && FT_Get_Char_Index(lacks.Get(), code) == 0) return static_cast<uint32_t>(code);
  }
  // Zero tells the caller that no such code point exists.
  return 0;
}

// Each test gets its own initialised renderer without fonts, so its ids start again at 0.
class TextRendererFTTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_renderer.Init(0)); }
  // Returns the new font id, or -1 on failure. Null name pointers mean the caller does not want
  // the family or style reported.
  int Add(const char* file, CQXString* family = nullptr, CQXString* style = nullptr) {
    return m_renderer.AddFont(CQXString(Font(file)), family, style);
  }
  CQXTextRendererFT m_renderer;
};

TEST_F(TextRendererFTTest, FontIdsAreGivenInRegistrationOrderAndFailuresTakeNone) {
  QX_REQUIRE_FONTS();
  qxtest::TempDir dir;
  CQXString family;
  CQXString style;
  EXPECT_EQ(Add("DejaVuSans.ttf", &family, &style), 0);
  EXPECT_EQ(family, CQXString("DejaVu Sans"));
  EXPECT_EQ(style, CQXString("Book"));
  // A failed add must not use up an id, which the next font shows by getting 1.
  EXPECT_EQ(m_renderer.AddFont(CQXString((dir / "missing.ttf").string()), nullptr, nullptr), -1);
  const std::vector<uint8_t> bytes = ReadBytes(Font("DejaVuSansMono-Bold.ttf"));
  EXPECT_EQ(m_renderer.AddFont(bytes.data(), bytes.size(), &family, &style), 1);
  EXPECT_EQ(family, CQXString("DejaVu Sans Mono"));
  EXPECT_EQ(style, CQXString("Bold"));
  EXPECT_EQ(m_renderer.GetFontCount(), 2);
  EXPECT_NE(m_renderer.GetFace(0), nullptr);
  EXPECT_NE(m_renderer.GetFace(1), nullptr);
  // Ids run from 0 to the count minus one. Values on either side of that range give null instead
  // of reading outside the list.
  EXPECT_EQ(m_renderer.GetFace(2), nullptr);
  EXPECT_EQ(m_renderer.GetFace(-1), nullptr);
}

TEST_F(TextRendererFTTest, BadFontsAreRefusedWithTheirMessages) {
  QX_REQUIRE_FONTS();
  qxtest::TempDir dir;
  const std::filesystem::path garbage = dir / "garbage.ttf";
  WriteBytes(garbage, std::vector<uint8_t>(4096, 0xA5));
  std::vector<uint8_t> truncated = ReadBytes(Font("DejaVuSans.ttf"));
  // Keeps the beginning of a real font but drops nearly all of its table data, so this case fails
  // later in loading than the garbage file does.
  truncated.resize(2048);
  const std::filesystem::path cut = dir / "truncated.ttf";
  WriteBytes(cut, truncated);
  const std::filesystem::path missing = dir / "missing.ttf";

  for (const std::filesystem::path& path : {missing, garbage, cut}) {
    SCOPED_TRACE(path.filename().string());
    qxtest::LogCapture log;
    EXPECT_EQ(m_renderer.AddFont(CQXString(path.string()), nullptr, nullptr), -1);
    EXPECT_TRUE(log.Contains("Cannot load font from " + path.string()));
    // Two messages are expected for one bad file, since reading its styles fails first and loading
    // it as face 0 then fails too.
    EXPECT_TRUE(log.Contains("Styles could not be read from the font. Assuming a font index of 0."));
  }
  const std::vector<uint8_t> noise(4096, 0x5A);
  qxtest::LogCapture log;
  EXPECT_EQ(m_renderer.AddFont(noise.data(), noise.size(), nullptr, nullptr), -1);
  EXPECT_EQ(m_renderer.AddFont(nullptr, 0, nullptr, nullptr), -1);
  // Fonts given as bytes have no path to name, so both the noise and the null buffer produce the
  // same shorter message.
  EXPECT_EQ(log.Count("Cannot load font."), 2u);
  EXPECT_TRUE(m_renderer.ReadFontStyles(noise.data(), noise.size()).empty());
  EXPECT_EQ(m_renderer.GetFontCount(), 0);

  // A renderer that was never initialised refuses a font that is fine, and answers glyph lookups
  // with 0.
  CQXTextRendererFT idle;
  EXPECT_FALSE(idle.IsInitialised());
  EXPECT_EQ(idle.AddFont(CQXString(Font("DejaVuSans.ttf")), nullptr, nullptr), -1);
  EXPECT_EQ(idle.GetGlyphIndex(0, 'A'), 0u);
}

TEST_F(TextRendererFTTest, CollectionFacesAreChosenByStyleName) {
  QX_REQUIRE_FONTS();
  qxtest::TempDir dir;
  const std::filesystem::path collection = dir / "sans.ttc";
  // The order matters: the regular font becomes face 0, the one used when no style matches.
  const std::vector<uint8_t> bytes =
      MakeCollection({ReadBytes(Font("DejaVuSans.ttf")), ReadBytes(Font("DejaVuSans-Bold.ttf"))});
  WriteBytes(collection, bytes);
  const CQXString path(collection.string());

  const std::vector<CQXString> styles = m_renderer.ReadFontStyles(path);
  ASSERT_EQ(styles.size(), 2u);
  EXPECT_EQ(styles[0], CQXString("Book"));
  EXPECT_EQ(styles[1], CQXString("Bold"));
  EXPECT_EQ(m_renderer.ReadFontStyles(bytes.data(), bytes.size()), styles);
  // Family and style are compared without regard to case, and both must match the same face, as
  // the next two checks show.
  EXPECT_TRUE(m_renderer.IsFontInFile(CQXString("dejavu SANS"), CQXString("BOLD"), path));
  EXPECT_FALSE(m_renderer.IsFontInFile(CQXString("DejaVu Sans"), CQXString("Italic"), path));
  EXPECT_FALSE(m_renderer.IsFontInFile(CQXString("DejaVu Serif"), CQXString("Bold"), path));

  struct Case {
    const char* asked;
    const char* opened;
    const char* message;
  };
  // The style goes in as a request and comes back as the name of the face opened. An unknown or
  // empty style falls back to the first face and logs why.
  const Case cases[] = {
      {"bold", "Bold", nullptr},
      {"Book", "Book", nullptr},
      {"Oblique", "Book", "The style Oblique could not be found in the font. The first face in the font will be used."},
      {"", "Book",
       "No style name was provided but multiple font faces exist in the font. The first face in the " "font will be used for backwards compatibility reasons."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    qxtest::LogCapture log;
    CQXString family;
    CQXString style(c.asked);
    // All cases add to the same renderer, so the id grows from case to case and only its sign is
    // checked.
    EXPECT_GE(m_renderer.AddFont(path, &family, &style), 0);
    EXPECT_EQ(style, CQXString(c.opened));
    EXPECT_EQ(family, CQXString("DejaVu Sans"));
    if (c.message != nullptr) {
      EXPECT_TRUE(log.Contains(c.message));
    } else {
      EXPECT_TRUE(log.Lines().empty());
    }
  }
}

TEST_F(TextRendererFTTest, GlyphIndicesAndMetricsEqualFreeTypesOwn) {
  QX_REQUIRE_FONTS();
  ASSERT_EQ(Add("DejaVuSans.ttf"), 0);
  ReferenceFace reference(Font("DejaVuSans.ttf"));
  // The space has an empty bitmap, and U+10FFFD is not in the font, so it resolves to glyph 0.
  // Both must still give the metrics FreeType gives.
  const uint32_t codePoints[] = {'A', 'g', 'W', '.', ' ', 0x00E9, 0x03A9, 0x2026, 0x10FFFD};
  for (float size : {9.0f, 16.0f, 31.6f, -24.0f}) {
    // Mirrors the renderer's rounding of sizes: 31.6 is loaded at 32 pixels and -24 at 24.
    const auto pixels = static_cast<unsigned>(std::lround(std::fabs(size)));
    for (uint32_t codePoint : codePoints) {
      SCOPED_TRACE(testing::Message() << "U+" << std::hex << codePoint << std::dec << " at " << size);
      const uint32_t glyph = m_renderer.GetGlyphIndex(0, codePoint);
      EXPECT_EQ(glyph, FT_Get_Char_Index(reference.Get(), codePoint));
      const FT_GlyphSlot slot = reference.Load(glyph, pixels);
      // Twice: the second answer comes from the metrics cache.
      for (int pass = 0; pass < 2; ++pass) {
        CQXGlyphFontInfo info;
        ASSERT_TRUE(m_renderer.GetGlyphFontInfo(0, glyph, info, size));
        EXPECT_EQ(info.width, static_cast<int>(slot->bitmap.width));
        EXPECT_EQ(info.height, static_cast<int>(slot->bitmap.rows));
        EXPECT_EQ(info.left, slot->bitmap_left);
        EXPECT_EQ(info.top, slot->bitmap_top);
        // FreeType gives this advance in 16.16 fixed point, so 655360 stands for 10 pixels.
        EXPECT_FLOAT_EQ(info.advance, static_cast<float>(slot->linearHoriAdvance) / 65536.0f);
        EXPECT_EQ(info.advance2, 0.0f);
      }
    }
  }
  EXPECT_EQ(m_renderer.GetGlyphIndex(0, 0x10FFFD), 0u);

  const FT_Face face = reference.Get();
  // Turns design units into pixels at size 20. In a font with 2048 units per em, a value of 1024
  // becomes 10 pixels.
  const float scale = 20.0f / static_cast<float>(face->units_per_EM);
  const CQXFontMetrics metrics = m_renderer.GetFontMetrics(0, 20.0f);
  EXPECT_FLOAT_EQ(metrics.ascender, static_cast<float>(face->ascender) * scale);
  // FreeType reports the descender as negative when it lies below the baseline, while the renderer
  // returns it as a positive distance.
  EXPECT_FLOAT_EQ(metrics.descender, -static_cast<float>(face->descender) * scale);
  EXPECT_FLOAT_EQ(metrics.lineHeight, static_cast<float>(face->height) * scale);
  // This metric is measured on a rendered 'l', as the distance from the baseline to its top row,
  // and not scaled from design units.
  EXPECT_FLOAT_EQ(metrics.lHeight, static_cast<float>(reference.Load(FT_Get_Char_Index(face, 'l'), 20)->bitmap_top));
  EXPECT_GT(metrics.descender, 0.0f);
}

// A face without a selected character map is looked up through its first map.
// The face reads the bytes it was added with: a file rewritten or removed afterwards changes no
// glyph that is loaded later.
TEST_F(TextRendererFTTest, FaceAddedFromAFileOutlivesTheFile) {
  QX_REQUIRE_FONTS();
  qxtest::TempDir dir;
  const std::filesystem::path copy = dir / "copy.ttf";
  const std::vector<uint8_t> bytes = ReadBytes(Font("DejaVuSans.ttf"));
  WriteBytes(copy, bytes);
  ASSERT_EQ(m_renderer.AddFont(CQXString(copy.string()), nullptr, nullptr), 0);
  // Overwriting comes before removal on purpose. On systems where a removed file stays readable
  // while open or mapped, deletion alone would not show that the renderer still depended on it.
  WriteBytes(copy, std::vector<uint8_t>(bytes.size(), 0xA5));
  std::filesystem::remove(copy);

  ReferenceFace reference(Font("DejaVuSans.ttf"));
  // None of these glyphs was asked for while the file existed, so their outlines have to come from
  // the bytes the renderer kept.
  for (uint32_t codePoint : {uint32_t{'W'}, uint32_t{0x03A9}, uint32_t{0x2026}}) {
    SCOPED_TRACE(codePoint);
    const uint32_t glyph = m_renderer.GetGlyphIndex(0, codePoint);
    ASSERT_EQ(glyph, FT_Get_Char_Index(reference.Get(), codePoint));
    const FT_GlyphSlot slot = reference.Load(glyph, 24);
    CQXGlyphFontInfo info;
    ASSERT_TRUE(m_renderer.GetGlyphFontInfo(0, glyph, info, 24.0f));
    EXPECT_EQ(info.width, static_cast<int>(slot->bitmap.width));
    EXPECT_EQ(info.top, slot->bitmap_top);
    EXPECT_FLOAT_EQ(info.advance, static_cast<float>(slot->linearHoriAdvance) / 65536.0f);
  }
}

TEST_F(TextRendererFTTest, GlyphIndexOfAFaceWithoutASelectedCharacterMap) {
  QX_REQUIRE_FONTS();
  ASSERT_EQ(Add("DejaVuSans.ttf"), 0);
  ReferenceFace reference(Font("DejaVuSans.ttf"));
  FT_Face face = m_renderer.GetFace(0);
  ASSERT_GT(face->num_charmaps, 0);
  for (uint32_t codePoint : {uint32_t{0x10FFFD}, uint32_t{'A'}, uint32_t{0x0416}}) {
    SCOPED_TRACE(codePoint);
    // Cleared again for each code point, because a lookup may leave a map selected and the next
    // one would then not test this case. GetFace hands out the face the renderer itself uses, so
    // the change takes effect there.
    face->charmap = nullptr;
    EXPECT_EQ(m_renderer.GetGlyphIndex(0, codePoint), FT_Get_Char_Index(reference.Get(), codePoint));
  }
}

TEST_F(TextRendererFTTest, RasterisedGlyphHasFreeTypesBoxAndCoverage) {
  QX_REQUIRE_FONTS();
  ASSERT_EQ(Add("DejaVuSans.ttf"), 0);
  ReferenceFace reference(Font("DejaVuSans.ttf"));
  const uint32_t glyph = m_renderer.GetGlyphIndex(0, 'H');
  const CQXFontScaler scaler = CQXFontScaler::Make(0, 40.0f);
  CQXGlyphInfo info;
  // The last argument turns the metrics cache off. A cached record carries no coverage, so the
  // glyph has to be loaded.
  ASSERT_EQ(m_renderer.GetGlyphInfo(&scaler, CQXTextRendererFT::kGlyphLoadFlags, glyph, info, 0), 0);
  ASSERT_NE(info.coverage, nullptr);
  // Copied at once, so the comparison does not depend on how long the renderer's buffer stays
  // valid.
  const std::vector<uint8_t> coverage(info.coverage, info.coverage + info.pitch * info.rows);

  const FT_GlyphSlot slot = reference.Load(glyph, 40);
  ASSERT_EQ(info.width, static_cast<int>(slot->bitmap.width));
  ASSERT_EQ(info.rows, static_cast<int>(slot->bitmap.rows));
  ASSERT_EQ(info.pitch, slot->bitmap.pitch);
  // Pitch and row count were asserted equal above, so the two buffers can be compared as a whole,
  // row padding included.
  EXPECT_EQ(coverage,
            std::vector<uint8_t>(slot->bitmap.buffer, slot->bitmap.buffer + slot->bitmap.pitch * slot->bitmap.rows));
  EXPECT_EQ(info.top, slot->bitmap_top);
  EXPECT_EQ(info.left, slot->bitmap_left);
  // An unhinted 40-pixel H: two solid stems joined by a bar, ink-free in the counters.
  EXPECT_GT(info.width, 20);
  // The bar of the H crosses the middle row. Row 2 lies well above it and meets only the stems.
  const int middle = info.rows / 2;
  EXPECT_EQ(coverage[middle * info.pitch + info.width / 2], 255);  // the bar
  EXPECT_EQ(coverage[2 * info.pitch + info.width / 2], 0);         // above the bar, between stems
  EXPECT_EQ(coverage[2 * info.pitch + 1], 255);                    // the left stem

  std::vector<uint8_t> rgba;
  for (int y = 0; y < info.rows; ++y) {
    for (int x = 0; x < info.width; ++x) {
      const uint8_t c = coverage[y * info.pitch + x];
      // Inverted for the picture file only, so that full coverage of 255 shows as black on white.
      const auto ink = static_cast<uint8_t>(255 - c);
      rgba.insert(rgba.end(), {ink, ink, ink, 255});
    }
  }
  const std::filesystem::path png = qxtest::PicturePath("text_glyph_H.png");
  EXPECT_TRUE(qxtest::WritePng(png, info.width, info.rows, rgba));
  std::printf("glyph: %s\n", png.c_str());
}

TEST_F(TextRendererFTTest, MetricsCacheAnswersOnlyWhatItWasLoadedFor) {
  QX_REQUIRE_FONTS();
  ASSERT_EQ(Add("DejaVuSans.ttf"), 0);
  const uint32_t glyph = m_renderer.GetGlyphIndex(0, 'Q');
  const CQXFontScaler scaler = CQXFontScaler::Make(0, 18.0f);
  const int measure = FT_LOAD_NO_HINTING;  // metrics only, no coverage
  struct Step {
    const char* what;
    // The flags decide which cached records will do: a measuring load accepts any record, while a
    // rendering load needs one already marked as rendered. The steps share one renderer and build
    // on each other, so their order matters.
    int flags;
    int useCache;
    bool loadsCoverage;
  };
  // A cached record answers without coverage; an unrendered record cannot answer a rendering load,
  // which then loads and marks the record rendered; a load that bypasses the cache always loads.
  const Step steps[] = {
      {"first measure loads", measure, 1, false},
      {"measure again from the cache", measure, 1, false},
      {"render past an unrendered record", CQXTextRendererFT::kGlyphLoadFlags, 1, true},
      {"render from the now rendered record", CQXTextRendererFT::kGlyphLoadFlags, 1, false},
      {"bypass the cache", CQXTextRendererFT::kGlyphLoadFlags, 0, true},
  };
  CQXGlyphInfo first;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    CQXGlyphInfo info;
    ASSERT_EQ(m_renderer.GetGlyphInfo(&scaler, step.flags, glyph, info, step.useCache), 0);
    if (step.loadsCoverage) {
      EXPECT_NE(info.coverage, nullptr);
      // The pitch is checked only where coverage was loaded, since it describes that buffer.
      EXPECT_GT(info.pitch, 0);
    } else if (step.flags == CQXTextRendererFT::kGlyphLoadFlags) {
      EXPECT_EQ(info.coverage, nullptr);
    }
    // The loop variable is a reference into the array, so its address equals the array's start
    // only in the first step. Later steps must repeat that step's metrics whether they were loaded
    // or cached.
    if (&step == steps) first = info;
    EXPECT_EQ(info.width, first.width);
    EXPECT_EQ(info.rows, first.rows);
    EXPECT_EQ(info.top, first.top);
    EXPECT_FLOAT_EQ(info.advance, first.advance);
  }
}

TEST(TextGlyphMetricsCache, KeysByFontSizeAndGlyph) {
  CQXGlyphMetricsCache cache;
  // Takes glyph, font and size in the same order as Find. The width is not part of the key and
  // only marks which record came back.
  auto record = [](int32_t glyph, int32_t font, int32_t size, int32_t width) {
    CQXGlyphMetrics metrics;
    metrics.glyphIndex = glyph;
    metrics.fontId = font;
    metrics.pixelSize = size;
    metrics.width = width;
    return metrics;
  };
  cache.Add(record(5, 0, 12, 1));
  cache.Add(record(5, 0, 13, 2));
  cache.Add(record(5, 1, 12, 3));
  cache.Add(record(5, 0, 12, 9));  // present already: kept as it was
  // Four adds leave three records, because the last one repeats the key of the first.
  EXPECT_EQ(cache.GetCount(), 3u);
  ASSERT_NE(cache.Find(5, 0, 12), nullptr);
  EXPECT_EQ(cache.Find(5, 0, 12)->width, 1);
  EXPECT_EQ(cache.Find(5, 0, 13)->width, 2);
  EXPECT_EQ(cache.Find(5, 1, 12)->width, 3);
  EXPECT_EQ(cache.Find(6, 0, 12), nullptr);
  EXPECT_EQ(cache.Find(5, 2, 12), nullptr);

  qxtest::LogCapture log;
  // Update replaces the record under an existing key, where Add would have kept the old one.
  cache.Update(record(5, 0, 12, 7));
  EXPECT_EQ(cache.Find(5, 0, 12)->width, 7);
  EXPECT_TRUE(log.Lines().empty());
  // Updating a key that is not there logs a message but still stores the record.
  cache.Update(record(8, 0, 12, 4));
  EXPECT_TRUE(log.Contains("Attempted to update glyph metrics for non-existent glyph metrics object"));
  ASSERT_NE(cache.Find(8, 0, 12), nullptr);
  EXPECT_EQ(cache.Find(8, 0, 12)->width, 4);
}

TEST_F(TextRendererFTTest, InvalidFontIdsAreRefusedAndReportedOnce) {
  QX_REQUIRE_FONTS();
  ASSERT_EQ(Add("DejaVuSans.ttf"), 0);
  qxtest::LogCapture log;
  // The second pass must fail in the same way but silently, as an invalid id is logged only the
  // first time it is seen.
  for (int pass = 0; pass < 2; ++pass) {
    const CQXFontMetrics metrics = m_renderer.GetFontMetrics(7, 16.0f);
    EXPECT_EQ(metrics.ascender, -1.0f);
    EXPECT_EQ(metrics.descender, -1.0f);
    EXPECT_EQ(metrics.lineHeight, -1.0f);
    EXPECT_EQ(metrics.lHeight, -1.0f);
    CQXGlyphFontInfo info;
    EXPECT_FALSE(m_renderer.GetGlyphFontInfo(-3, 36, info, 16.0f));
    EXPECT_EQ(m_renderer.GetGlyphIndex(7, 'A'), 0u);
    const CQXFontScaler scaler{7, 16, 16};
    CQXGlyphInfo glyph;
    EXPECT_EQ(m_renderer.GetGlyphInfo(&scaler, CQXTextRendererFT::kGlyphLoadFlags, 36, glyph, 1), -1);
  }
  // Font 7 is asked for by three calls in each of two passes, so six refusals share one message.
  EXPECT_EQ(log.Count("Font id [7] is not valid."), 1u);
  EXPECT_EQ(log.Count("Font id [-3] is not valid."), 1u);
  // For a valid id the check returns true.
  EXPECT_TRUE(m_renderer.LogInvalidFont(0));

  log.Clear();
  CQXGlyphInfo glyph;
  EXPECT_EQ(m_renderer.GetGlyphInfo(nullptr, CQXTextRendererFT::kGlyphLoadFlags, 36, glyph, 1), -1);
  EXPECT_TRUE(log.Contains("scaler NULL."));
  // Glyph 0xFFFF is refused before anything loads; a glyph past the font's end fails to load.
  log.Clear();
  CQXGlyphFontInfo info;
  EXPECT_FALSE(m_renderer.GetGlyphFontInfo(0, 0xFFFF, info, 16.0f));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_FALSE(m_renderer.GetGlyphFontInfo(0, 0xFFFE, info, 16.0f));
  EXPECT_TRUE(log.Contains("Cannot load glyph. Error ("));
  // The message prints the glyph in decimal, so 0xFFFE appears as 65534.
  EXPECT_TRUE(log.Contains("Cannot get glyph info for glyph [65534] for font [0] at size [16.000000]"));
}

TEST(TextFontScaler, SizesAreRoundedMagnitudesWithinFreeTypesRange) {
  struct Case {
    float size;
    uint32_t pixels;
  };
  // Halves round away from zero, so 12.5 gives 13 while 12.49 gives 12. Negative sizes use their
  // magnitude, anything too large, infinity included, stops at 65535, and NaN becomes 0.
  const Case cases[] = {{12.0f, 12}, {12.5f, 13},    {12.49f, 12},       {-20.0f, 20},
                        {0.0f, 0},   {1e20f, 65535}, {-INFINITY, 65535}, {NAN, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const CQXFontScaler scaler = CQXFontScaler::Make(3, c.size);
    EXPECT_EQ(scaler.width, c.pixels);
    EXPECT_EQ(scaler.height, c.pixels);
    EXPECT_EQ(scaler.fontId, 3);
    EXPECT_EQ(scaler.pixel, 1);
  }
  // A negative font id is raised to 0.
  EXPECT_EQ(CQXFontScaler::Make(-1, 10.0f).fontId, 0);
}

TEST_F(TextRendererFTTest, FallbackPrefersMatchingStyleAndFollowsNewFonts) {
  QX_REQUIRE_FONTS();
  ReferenceFace sans(Font("DejaVuSans.ttf"));
  ReferenceFace sansBold(Font("DejaVuSans-Bold.ttf"));
  ReferenceFace mono(Font("DejaVuSansMono-Bold.ttf"));
  // A character of both Sans faces that the monospaced face lacks.
  uint32_t codePoint = FindCodePoint(sans, mono, 0x100);
  // The search above only promised that the regular face has the character. This loop moves on
  // until the bold face has it too, and ends with 0 if the font runs out of candidates.
  while (codePoint != 0 && FT_Get_Char_Index(sansBold.Get(), codePoint) == 0) {
    codePoint = FindCodePoint(sans, mono, codePoint + 1);
  }
  ASSERT_NE(codePoint, 0u);

  ASSERT_EQ(Add("DejaVuSansMono-Bold.ttf"), 0);
  int chosen = -1;
  // No font has it: remembered as unsupported until a font that has it arrives.
  EXPECT_FALSE(m_renderer.FindFallbackFont(codePoint, 0, chosen));
  // The repeated call must give the same answer once the failure has been remembered.
  EXPECT_FALSE(m_renderer.FindFallbackFont(codePoint, 0, chosen));
  // Adding a font has to drop that remembered failure, or the next lookup would still find
  // nothing.
  ASSERT_EQ(Add("DejaVuSans.ttf"), 1);
  EXPECT_TRUE(m_renderer.FindFallbackFont(codePoint, 0, chosen));
  EXPECT_EQ(chosen, 1);
  // A bold face matches the bold request better; the cached choice gives way to it.
  ASSERT_EQ(Add("DejaVuSans-Bold.ttf"), 2);
  EXPECT_TRUE(m_renderer.FindFallbackFont(codePoint, 0, chosen));
  EXPECT_EQ(chosen, 2);
  // A regular request keeps the regular face, the first of the best.
  EXPECT_TRUE(m_renderer.FindFallbackFont(codePoint, 1, chosen));
  EXPECT_EQ(chosen, 1);
  // Among equal scores the first font wins, even over the requested font itself.
  EXPECT_TRUE(m_renderer.FindFallbackFont('A', 2, chosen));
  EXPECT_EQ(chosen, 0);
  // A value no lookup could return. Finding it unchanged at the end shows that a failed lookup
  // does not write to its output.
  chosen = -5;
  EXPECT_FALSE(m_renderer.FindFallbackFont('A', 9, chosen));
  EXPECT_FALSE(m_renderer.FindFallbackFont(0x10FFFD, 0, chosen));
  EXPECT_EQ(chosen, -5);
}

TEST(TextRendererFTCache, FaceLimitDefaultsAndHoldsUnderEviction) {
  struct Case {
    int asked;
    int limit;
  };
  // Zero and negative requests take the default of 20 faces, while a positive one is used as
  // given.
  for (const Case c : {Case{0, 20}, Case{-4, 20}, Case{3, 3}}) {
    CQXTextRendererFT renderer;
    EXPECT_EQ(renderer.GetMaxCachedFaces(), 0);
    ASSERT_TRUE(renderer.Init(c.asked));
    EXPECT_EQ(renderer.GetMaxCachedFaces(), c.limit);
  }
  // Placed after the limit checks, which need no fonts and so run even where the fonts are not
  // installed.
  QX_REQUIRE_FONTS();
  // One cached face for three fonts: every lookup evicts another font's face from the cache,
  // which must release only the cache's own reference.
  CQXTextRendererFT renderer;
  ASSERT_TRUE(renderer.Init(1));
  const char* files[] = {"DejaVuSans.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSans-Bold.ttf"};
  std::vector<std::unique_ptr<ReferenceFace>> references;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(renderer.AddFont(CQXString(Font(files[i])), nullptr, nullptr), i);
    references.push_back(std::make_unique<ReferenceFace>(Font(files[i])));
  }
  // Later rounds return to faces evicted earlier. If eviction released more than the cache's own
  // reference, those lookups would be working with a destroyed face.
  for (int round = 0; round < 3; ++round) {
    for (int font = 0; font < 3; ++font) {
      for (uint32_t codePoint : {uint32_t{'a'}, uint32_t{0x0416}, uint32_t{0x2192}}) {
        EXPECT_EQ(renderer.GetGlyphIndex(font, codePoint), FT_Get_Char_Index(references[font]->Get(), codePoint));
      }
      CQXGlyphFontInfo info;
      // The size changes with the round, 14, 15 and then 16, so metrics recorded in an earlier
      // round cannot answer and the face has to be loaded from again.
      EXPECT_TRUE(renderer.GetGlyphFontInfo(font, renderer.GetGlyphIndex(font, 'x'), info, 14.0f + round));
    }
  }
  // A renderer that is already initialised refuses a second Init.
  EXPECT_FALSE(renderer.Init(1));
}

// A bitmap-only face (BDF) has no design units: its outline metrics are 0, never a division by 0.
TEST(TextRendererFTBitmapFont, MetricsOfAFaceWithoutDesignUnitsStayFinite) {
  qxtest::TempDir dir;
  const std::filesystem::path path = dir / "l.bdf";
  // The stream is a temporary that is destroyed at the end of this statement, so the file is
  // complete and closed before AddFont opens it. The font's one glyph is an 'l', the character
  // that lHeight is measured on.
  std::ofstream(path) << "STARTFONT 2.1\nFONT -qx-test-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
                         "SIZE 8 75 75\nFONTBOUNDINGBOX 8 8 0 -1\nSTARTPROPERTIES 4\nFONT_ASCENT 7\n"
                         "FONT_DESCENT 1\nCHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\n"
                         "ENDPROPERTIES\nCHARS 1\nSTARTCHAR l\nENCODING 108\nSWIDTH 500 0\nDWIDTH 8 0\n"
                         "BBX 8 8 0 -1\nBITMAP\n18\n18\n18\n18\n18\n18\n18\n00\nENDCHAR\nENDFONT\n";
  CQXTextRendererFT renderer;
  ASSERT_TRUE(renderer.Init(0));
  // Starts with text so that the check below can tell a family name that was cleared from one that
  // was never written. The font declares no family property.
  CQXString family("unset");
  CQXString style;
  ASSERT_EQ(renderer.AddFont(CQXString(path.string()), &family, &style), 0);
  EXPECT_TRUE(family.IsEmpty());
  EXPECT_EQ(style, CQXString("Regular"));
  const CQXFontMetrics metrics = renderer.GetFontMetrics(0, 8.0f);
  EXPECT_EQ(metrics.ascender, 0.0f);
  EXPECT_EQ(metrics.descender, 0.0f);
  EXPECT_EQ(metrics.lineHeight, 0.0f);
  // The glyph's box has 8 rows and starts one row below the baseline, so its top is 8 - 1 = 7
  // pixels above it. This value comes from the bitmap and does not need design units.
  EXPECT_EQ(metrics.lHeight, 7.0f);
}

}  // namespace
