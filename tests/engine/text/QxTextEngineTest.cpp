// The text engine over the DejaVu fonts: set-up and atlas sizes, fonts from files and memory with
// their records, the lookups by name, family and style, font resolution through the generic
// registry and its cache, the atlases handed over, and layouts made through the engine.

#include "text/QxTextEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../gpu/QxRenderTestSupport.h"
#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "QxTextAtlasTestSupport.h"
#include "text/QxSDFTextAtlas.h"
#include "text/QxTextAtlas.h"
#include "text/QxTextLayoutHarfbuzz.h"
#include "text/QxTextLayoutParams.h"
#include "text/QxTextRendererFT.h"

namespace {

using qxtest::kDejaVuDir;
using TextType = CQXTextEngine::TextType;

// Plain concatenation: kDejaVuDir has to end in a separator, as the existence check in SetUp also
// expects.
CQXString FontPath(const char* file) { return CQXString((kDejaVuDir + file).c_str()); }

// A path that cannot be opened gives an empty vector and no error, because the iterators of a
// failed stream compare equal at once. A test that depends on the bytes has to check for that
// itself. Binary mode keeps the font bytes unaltered on every platform.
std::vector<uint8_t> ReadFile(const CQXString& path) {
  std::ifstream in(path.GetCString(), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies into std::string so that whole lists can be compared in one expectation, order included.
std::vector<std::string> Strings(const std::vector<CQXString>& texts) {
  std::vector<std::string> result;
  for (const CQXString& text : texts) result.emplace_back(text.GetCString());
  return result;
}

// Every test starts with its own engine, initialised but without fonts, so the IDs in a test count
// from 0 in the order of its AddFont calls. The capture is declared before the engine: it is there
// when the engine is built and goes only after the engine has been destroyed.
class TextEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test of this fixture has to
    // check for the fonts again.
    if (!std::filesystem::exists(kDejaVuDir + "DejaVuSans.ttf")) {
      GTEST_SKIP() << kDejaVuDir << " is missing (fonts-dejavu-core, scripts/install-deps)";
    }
    // The 0 asks for the default number of cached faces. The two sizes differ on purpose, so a
    // mix-up of the two slots would show.
    ASSERT_TRUE(m_engine.Init(0, {{TextType::Atlas, 512}, {TextType::SDF, 1024}}));
  }

  // Answers the new ID, or -1 when the font is refused. Several tests drop the result and rely on
  // the IDs following the order of the calls.
  int32_t Add(const char* file) { return m_engine.AddFont(FontPath(file)); }

  qxtest::LogCapture m_capture;
  CQXTextEngine m_engine;
};

// Runs each size map through a fresh engine and reads the sizes back by slot: 0 is the plain
// atlas, 1 the distance-field atlas and 2 the value for both together.
TEST(TextEngineInit, StoresTheSizesOfBothTypesAndWarnsAboutAll) {
  qxtest::LogCapture capture;
  const char* const warning =
      "CQXTextEngine::TextType::All specified in CQXTextEngine::Init textAtlasSizes map. This will be ignored, " "each size must be set individually.";
  struct Case {
    std::map<TextType, uint16_t> sizes;
    uint16_t atlas, sdf, all;
    size_t warnings;
  };
  // Slot 2 is filled only when both types have the same size: 512 and 512 give 512, while 512 and
  // 1024 give 0. A size passed for All is dropped with one warning, so in the third case 2048
  // reaches neither the SDF slot nor slot 2. Keys outside the enum, here -1 and 3, are skipped
  // without a warning.
  const Case cases[] = {
      {{{TextType::Atlas, 512}, {TextType::SDF, 1024}}, 512, 1024, 0, 0},
      {{{TextType::Atlas, 512}, {TextType::SDF, 512}}, 512, 512, 512, 0},
      {{{TextType::Atlas, 256}, {TextType::All, 2048}}, 256, 0, 0, 1},
      {{{static_cast<TextType>(-1), 64}, {static_cast<TextType>(3), 64}}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // One capture serves all cases; without clearing it, the warning of an earlier case would be
    // counted again.
    capture.Clear();
    CQXTextEngine engine;
    // The renderer is made by Init, so until then the getter gives null and the sizes read 0.
    EXPECT_EQ(engine.GetTextRenderer(), nullptr);
    EXPECT_EQ(engine.GetTextAtlasSize(0), 0);
    ASSERT_TRUE(engine.Init(0, c.sizes));
    EXPECT_TRUE(engine.IsInitialised());
    ASSERT_NE(engine.GetTextRenderer(), nullptr);
    EXPECT_EQ(engine.GetTextRenderer()->GetMaxCachedFaces(), CQXTextRendererFT::kDefaultMaxCachedFaces);
    EXPECT_EQ(engine.GetTextAtlasSize(0), c.atlas);
    EXPECT_EQ(engine.GetTextAtlasSize(1), c.sdf);
    EXPECT_EQ(engine.GetTextAtlasSize(2), c.all);
    // Slots below 0 and above 2 answer 0, so an index out of range looks the same as a size that
    // was not set.
    EXPECT_EQ(engine.GetTextAtlasSize(-1), 0);
    EXPECT_EQ(engine.GetTextAtlasSize(3), 0);
    EXPECT_EQ(capture.Count(warning), c.warnings);
  }
  // A limit other than 0 is passed on to the renderer as it is, and an empty size map is no reason
  // for Init to fail.
  CQXTextEngine limited;
  ASSERT_TRUE(limited.Init(3, {}));
  EXPECT_EQ(limited.GetTextRenderer()->GetMaxCachedFaces(), 3);
}

TEST(TextEngineInit, BeforeInitNothingLoadsAndTheQueriesAnswerEmpty) {
  CQXTextEngine engine;
  const std::vector<uint8_t> bytes = ReadFile(FontPath("DejaVuSans.ttf"));
  EXPECT_FALSE(engine.IsInitialised());
  // Both ways of adding a font are tried, from a file and from memory, and neither leaves a record
  // behind.
  EXPECT_EQ(engine.AddFont(FontPath("DejaVuSans.ttf")), -1);
  EXPECT_EQ(engine.AddFont(bytes.data(), bytes.size()), -1);
  EXPECT_EQ(engine.GetFontCount(), 0);
  EXPECT_EQ(engine.ResolveFontId(CQXString("Arial"), CQXTextEngine::Regular), -1);
  // A line height of -1 marks metrics for which there is no font.
  EXPECT_EQ(engine.GetFontMetrics(0, 20.0f).lineHeight, -1.0f);
  // The request has text, a box and a font run, so the null layout cannot be put down to an empty
  // request.
  CQXTextLayoutParams params;
  params.text = CQXString("a");
  params.right = params.bottom = 100.0f;
  params.fontRuns = {CQXFontRun{}};
  EXPECT_EQ(engine.CreateTextLayout(params), nullptr);
}

// Walks through the file overloads of AddFont. With a path alone, the name is made from the face
// as family, hyphen, style; a name given by the caller replaces that. The same file may be added
// again and again, and each call gets an ID of its own.
TEST_F(TextEngineTest, FontsFromFilesGetIdsInOrderAndTheRecordOfTheirOverload) {
  const CQXString sans = FontPath("DejaVuSans.ttf");
  const CQXString bold = FontPath("DejaVuSans-Bold.ttf");
  EXPECT_EQ(m_engine.AddFont(sans), 0);
  // The style is matched without regard to case, and the record takes the spelling of the face:
  // BOLD finds the face and is stored as Bold.
  EXPECT_EQ(m_engine.AddFont(bold, CQXString("heading"), CQXString("BOLD")), 1);
  // A style the file lacks opens its first face, registered with the face's own style.
  EXPECT_EQ(m_engine.AddFont(sans, CQXString("body"), CQXString("Italic")), 2);
  EXPECT_TRUE(m_capture.Contains("The style Italic could not be found in the font."));
  EXPECT_EQ(m_engine.AddFont(sans, CQXString("plain")), 3);
  // With name, family and style all given, the record keeps the caller's words although the face
  // itself is DejaVu Sans Book. This is how a file can stand in for another family.
  EXPECT_EQ(m_engine.AddFont(sans, CQXString("arial"), CQXString("Arial"), CQXString("Bold")), 4);
  EXPECT_EQ(m_engine.GetFontCount(), 5);

  const struct {
    int32_t id;
    CQXString path;
    const char *name, *family, *style;
  } expected[] = {
      {0, sans, "DejaVu Sans-Book", "DejaVu Sans", "Book"},
      {1, bold, "heading", "DejaVu Sans", "Bold"},
      {2, sans, "body", "DejaVu Sans", "Book"},
      {3, sans, "plain", "DejaVu Sans", "Book"},
      {4, sans, "arial", "Arial", "Bold"},
  };
  for (const auto& e : expected) {
    const CQXTextEngine::FontInfo& info = m_engine.GetFontInfo(e.id);
    EXPECT_EQ(info.fontId, e.id);
    EXPECT_EQ(info.path, e.path) << e.id;
    EXPECT_STREQ(info.name.GetCString(), e.name) << e.id;
    EXPECT_STREQ(info.family.GetCString(), e.family) << e.id;
    EXPECT_STREQ(info.style.GetCString(), e.style) << e.id;
  }
  EXPECT_TRUE(m_capture.Contains(
      "Registered font with name 'heading', family name 'DejaVu Sans' and style name 'Bold' using ID 1."));
}

TEST_F(TextEngineTest, AFontInMemoryIsNamedByItsFaceAndOutlivesTheCallersBytes) {
  Add("DejaVuSans.ttf");
  int32_t id = -1;
  {
    std::vector<uint8_t> bytes = ReadFile(FontPath("DejaVuSerif.ttf"));
    ASSERT_FALSE(bytes.empty());
    id = m_engine.AddFont(bytes.data(), bytes.size());
    // Overwriting the bytes before they are freed makes the check dependable: freed memory might
    // still hold the old font, zeros cannot pass for one.
    std::fill(bytes.begin(), bytes.end(), 0);
  }
  EXPECT_EQ(id, 1);
  const CQXTextEngine::FontInfo& info = m_engine.GetFontInfo(id);
  EXPECT_STREQ(info.name.GetCString(), "DejaVu Serif-Book");
  // A font from memory has no file, so its name serves as its path too.
  EXPECT_EQ(info.path, info.name);
  EXPECT_STREQ(info.family.GetCString(), "DejaVu Serif");
  // The face is read again after the caller's bytes are gone.
  const CQXFontMetrics metrics = m_engine.GetFontMetrics(id, 40.0f);
  // A loose floor, half of the pixel size, which only has to show that real metrics came back.
  EXPECT_GT(metrics.ascender, 20.0f);
  CQXTextLayoutParams params;
  params.text = CQXString("Serif");
  params.right = params.bottom = 1000.0f;
  CQXFontRun run;
  run.fontId = id;
  run.size = 120.0f;
  params.fontRuns = {run};
  std::unique_ptr<CQXTextLayout> layout = m_engine.CreateTextLayout(params);
  ASSERT_NE(layout, nullptr);
  // Five letters at size 120 have to average more than 40 each, a third of the size. That is a
  // modest demand on real glyphs, yet an empty or failed layout cannot meet it.
  EXPECT_GT(layout->GetLine(0)->GetWidth(), 200.0f);
}

// Tries every way of adding a font with input that is no font, then checks that the record list
// and the numbering are as if those calls had not been made.
TEST_F(TextEngineTest, FontsThatDoNotOpenAreRefusedAndLeaveNoRecord) {
  Add("DejaVuSans.ttf");
  const std::filesystem::path notAFont = std::filesystem::temp_directory_path() / "qx_text_engine_not_a_font.ttf";
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // the engine opens the file.
  std::ofstream(notAFont) << "this is not a font";
  const CQXString notAFontPath(notAFont.c_str());
  const CQXString missing = FontPath("NoSuchFont.ttf");
  const std::vector<uint8_t> garbage(512, 0x5a);

  EXPECT_EQ(m_engine.AddFont(missing), -1);
  EXPECT_TRUE(m_capture.Contains(std::string("Cannot load font from ") + missing.GetCString()));
  EXPECT_EQ(m_engine.AddFont(notAFontPath, CQXString("broken"), CQXString("Bold")), -1);
  EXPECT_TRUE(m_capture.Contains(std::string("Cannot load font from ") + notAFontPath.GetCString()));
  EXPECT_EQ(m_engine.AddFont(notAFontPath, CQXString("broken"), CQXString("Fam"), CQXString("Bold")), -1);
  // Also drops whatever the successful Add at the top logged, so the check for a registration line
  // below covers the two attempts from memory alone.
  m_capture.Clear();
  EXPECT_EQ(m_engine.AddFont(garbage.data(), garbage.size()), -1);
  // A null pointer is refused even with a length other than 0, and it logs the same message as the
  // garbage bytes, which makes the count two.
  EXPECT_EQ(m_engine.AddFont(nullptr, 10), -1);
  EXPECT_EQ(m_capture.Count("Cannot load font."), 2u);
  EXPECT_FALSE(m_capture.Contains("Registered font"));
  std::filesystem::remove(notAFont);

  EXPECT_EQ(m_engine.GetFontCount(), 1);
  EXPECT_EQ(m_engine.GetFontIdByName(CQXString("broken")), -1);
  // The next font still gets the next ID.
  EXPECT_EQ(Add("DejaVuSans-Bold.ttf"), 1);
}

TEST_F(TextEngineTest, LookupsByNameFamilyAndStyleFindTheFirstMatch) {
  const CQXString sans = FontPath("DejaVuSans.ttf");
  // Names need not be unique: fonts 0 and 1 are both called twin and differ in style, which is
  // what the lookups below have to tell apart.
  m_engine.AddFont(sans, CQXString("twin"));
  m_engine.AddFont(FontPath("DejaVuSans-Bold.ttf"), CQXString("twin"));
  m_engine.AddFont(sans, CQXString("arial"), CQXString("Arial"), CQXString("Bold"));
  m_engine.AddFont(FontPath("DejaVuSerif.ttf"));

  // A lookup by name alone takes the lowest ID and heeds case, so Twin finds nothing.
  EXPECT_EQ(m_engine.GetFontIdByName(CQXString("twin")), 0);
  EXPECT_EQ(m_engine.GetFontIdByName(CQXString("Twin")), -1);
  EXPECT_EQ(m_engine.GetFontIdByName(CQXString("DejaVu Serif-Book")), 3);

  // GetFontId compares the name and GetFontIdByFamily the family, and both want the style to match
  // as well. For twin with Bold, font 0 has the name but is Book, so the search goes on to font 1.
  // Without the flag, case counts for the style too: Arial with bold misses font 2 in both
  // lookups. There is no fallback: DejaVu Serif exists only as Book, so asking for its Bold gives
  // -1.
  const struct {
    const char *name, *style;
    bool caseInsensitive;
    int32_t byName, byFamily;
  } cases[] = {
      {"Arial", "bold", true, 2, 2},          {"Arial", "bold", false, -1, -1},
      {"arial", "Bold", false, 2, -1},        {"twin", "Bold", false, 1, -1},
      {"DejaVu Sans", "Bold", false, -1, 1},  {"dejavu sans", "BOOK", true, -1, 0},
      {"DejaVu Serif", "Bold", true, -1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(m_engine.GetFontId(CQXString(c.name), CQXString(c.style), c.caseInsensitive), c.byName)
        << c.name << " " << c.style << " " << c.caseInsensitive;
    EXPECT_EQ(m_engine.GetFontIdByFamily(CQXString(c.name), CQXString(c.style), c.caseInsensitive), c.byFamily)
        << c.name << " " << c.style << " " << c.caseInsensitive;
  }

  // Styles come in the order the fonts were added. The Bold of font 2 is not among them, since
  // that font was registered under the family Arial.
  EXPECT_EQ(Strings(m_engine.GetFamilyStyles(CQXString("DejaVu Sans"))), (std::vector<std::string>{"Book", "Bold"}));
  // The overload with an ID lists the whole family of that font, not just the font's own style.
  EXPECT_EQ(Strings(m_engine.GetFamilyStyles(1)), (std::vector<std::string>{"Book", "Bold"}));
  EXPECT_TRUE(m_engine.GetFamilyStyles(CQXString("dejavu sans")).empty());
  EXPECT_TRUE(m_engine.GetFamilyStyles(42).empty());
}

TEST_F(TextEngineTest, AnUnknownIdGivesTheSharedUnknownRecord) {
  Add("DejaVuSans.ttf");
  // IDs past the end and negative ones share one record, compared here by address. Callers get a
  // valid reference for any ID and tell a miss by its fontId of -1.
  const CQXTextEngine::FontInfo& unknown = m_engine.GetFontInfo(7);
  EXPECT_EQ(&m_engine.GetFontInfo(-1), &unknown);
  EXPECT_EQ(unknown.fontId, -1);
  EXPECT_TRUE(unknown.path.IsEmpty());
  EXPECT_TRUE(unknown.name.IsEmpty());
  // Family and style are not empty in this record, so an emptiness test on them would not reveal
  // an unknown font.
  EXPECT_STREQ(unknown.family.GetCString(), "invalid");
  EXPECT_STREQ(unknown.style.GetCString(), "invalid");
  EXPECT_STREQ(m_engine.GetFontInfo(0).family.GetCString(), "DejaVu Sans");
}

TEST_F(TextEngineTest, ResolutionGoesThroughTheFamilyThenItsKindThenFontZero) {
  // Font 0 is the last resort, so with no font at all there is nothing to fall back on and the
  // answer is -1.
  EXPECT_EQ(m_engine.ResolveFontId(CQXString("Nothing Known"), CQXTextEngine::Regular), -1);
  // The order matters: the serif regular has to become font 0, because the table expects a literal
  // 0 wherever resolution falls through to the first font.
  const int32_t serif = Add("DejaVuSerif.ttf");       // Proportional Serif
  const int32_t mono = Add("DejaVuSansMono.ttf");     // Monospace Sans Serif
  const int32_t math = Add("DejaVuMathTeXGyre.ttf");  // of no known kind
  const int32_t serifBold = Add("DejaVuSerif-Bold.ttf");
  const int32_t serifBoldItalic = Add("DejaVuSerif-BoldItalic.ttf");
  ASSERT_EQ(serif, 0);
  ASSERT_EQ(serifBoldItalic, 4);
  EXPECT_STREQ(m_engine.GetFontInfo(math).family.GetCString(), "DejaVu Math TeX Gyre");

  // Each row stops at a different stage. Georgia is not registered but is known as a proportional
  // serif, so the bold of DejaVu Serif, ID 3, answers. Courier is a monospace serif; the only
  // monospace font here is sans, and it is passed over in favour of font 0. Andale Mono does match
  // that sans kind and gets its regular, as no bold exists.
  const struct {
    const char* family;
    int32_t style;
    int32_t expected;
    const char* why;
  } cases[] = {
      {"DejaVu Serif", CQXTextEngine::Bold, serifBold, "the family's own bold"},
      {"dejavu-serif", CQXTextEngine::BoldItalic, serifBoldItalic, "families compare normalised"},
      {"DejaVu Serif", CQXTextEngine::Italic, serif, "no italic: the kind's richest family, its regular"},
      {"Georgia", CQXTextEngine::Bold, serifBold, "another serif name: the serif family's bold"},
      {"Courier", CQXTextEngine::Regular, 0, "no monospace serif family registered: font 0"},
      {"Andale Mono", CQXTextEngine::Bold, mono, "the monospace sans family has only a regular"},
      {"DejaVu Math TeX Gyre", CQXTextEngine::Regular, 0, "a family of no kind is never resolved"},
      {"Nothing Known", CQXTextEngine::Regular, 0, "unknown family: font 0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(m_engine.ResolveFontId(CQXString(c.family), c.style), c.expected) << c.why;
  }
  // The math font is left out of resolution only; a lookup by name still finds it.
  EXPECT_EQ(m_engine.GetFontIdByName(m_engine.GetFontInfo(math).name), math);
}

TEST_F(TextEngineTest, ACachedResolutionIsDroppedWhenAFontIsAdded) {
  Add("DejaVuSans.ttf");
  const CQXString arial("Arial");
  // Arial is a proportional sans-serif name: DejaVu Sans stands in.
  EXPECT_EQ(m_engine.ResolveFontId(arial, CQXTextEngine::Bold), 0);
  // This answer is the plain fallback to font 0. It is asked for now so that the last check shows
  // fallback answers being dropped as well.
  EXPECT_EQ(m_engine.ResolveFontId(CQXString("Courier"), CQXTextEngine::Bold), 0);
  // A better match has arrived: an answer kept from before would still be 0 here.
  const int32_t bold = Add("DejaVuSans-Bold.ttf");
  EXPECT_EQ(m_engine.ResolveFontId(arial, CQXTextEngine::Bold), bold);
  // The file is a DejaVu face, but the family given is Courier, so the name now matches directly
  // and the fallback is no longer needed.
  const int32_t courier =
      m_engine.AddFont(FontPath("DejaVuSansMono-Bold.ttf"), CQXString("c"), CQXString("Courier"), CQXString("Bold"));
  EXPECT_EQ(m_engine.ResolveFontId(CQXString("Courier"), CQXTextEngine::Bold), courier);
}

TEST_F(TextEngineTest, TheFirstAtlasOfEachKindStaysAndItsLateFieldsAreForwarded) {
  qxtest::ScopedNullRenderer null;
  qxtest::ScopedAtlasServices services;
  auto plain = std::make_unique<CQXTextAtlas>(1);
  // The raw pointer is taken before ownership moves to the engine; afterwards it is the only way
  // to check which atlas stayed.
  CQXTextAtlas* first = plain.get();
  EXPECT_EQ(m_engine.GetTextAtlas(), nullptr);
  // A null atlas is refused and does not take the place, as the next call succeeds.
  EXPECT_FALSE(m_engine.SetTextAtlas(nullptr));
  EXPECT_TRUE(m_engine.SetTextAtlas(std::move(plain)));
  EXPECT_FALSE(m_engine.SetTextAtlas(std::make_unique<CQXTextAtlas>(0)));
  EXPECT_EQ(m_engine.GetTextAtlas(), first);

  auto sdf = std::make_unique<CQXSDFTextAtlas>(32, 4);
  CQXSDFTextAtlas* firstSdf = sdf.get();
  EXPECT_EQ(m_engine.GetSDFTextAtlas(), nullptr);
  EXPECT_TRUE(m_engine.SetSDFTextAtlas(std::move(sdf)));
  EXPECT_FALSE(m_engine.SetSDFTextAtlas(std::make_unique<CQXSDFTextAtlas>(32, 4)));
  EXPECT_EQ(m_engine.GetSDFTextAtlas(), firstSdf);

  // The event is emitted on the atlas while the listener sits on the engine, so one call proves
  // the engine passes it on, and passes it on once.
  int written = 0;
  m_engine.SDFFieldWritten.Connect([&] { ++written; });
  firstSdf->FieldWritten.Emit();
  EXPECT_EQ(written, 1);
}

TEST_F(TextEngineTest, AGlyphIsPreparedIntoAnAtlasThroughTheEngine) {
  qxtest::ScopedNullRenderer null;
  qxtest::ScopedAtlasServices services;
  Add("DejaVuSans.ttf");
  auto atlas = std::make_unique<CQXTextAtlas>(1);
  // The side comes from slot 0 of the engine, 512 as set in SetUp, and the atlas is initialised
  // before it is handed over and asked to hold a glyph.
  ASSERT_TRUE(atlas->Init(m_engine.GetTextAtlasSize(0), m_engine.GetTextAtlasSize(0)));
  CQXTextAtlas* installed = atlas.get();
  ASSERT_TRUE(m_engine.SetTextAtlas(std::move(atlas)));
  CQXGlyphKey key;
  key.fontID = 0;
  key.pixelSize = 24.0f;
  key.glyphIndex = static_cast<int32_t>(m_engine.GetTextRenderer()->GetGlyphIndex(0, U'g'));
  // Index 0 is the missing-glyph shape in a font, so going on with it would prepare the wrong
  // picture.
  ASSERT_NE(key.glyphIndex, 0);
  // The lookup is made before and after preparing, so the later hit can only come from
  // PrepareGlyph. The 0 passed first is not the glyph's index; the key is what identifies it.
  EXPECT_EQ(installed->FindRegion(0, &key), nullptr);
  EXPECT_EQ(m_engine.PrepareGlyph(key, installed), 0);
  EXPECT_NE(installed->FindRegion(0, &key), nullptr);
}

// Compares the engine's layout with a reference built by hand from the same parameters, from the
// lines down through the runs to the single glyphs.
TEST_F(TextEngineTest, ALayoutMadeThroughTheEngineEqualsOneMadeDirectly) {
  Add("DejaVuSans.ttf");
  Add("DejaVuSerif-Bold.ttf");
  CQXTextLayoutParams params;
  params.text = CQXString("The quick brown fox jumps over the lazy dog");
  params.flags = CQXTextLayoutParams::MultiLine | CQXTextLayoutParams::WordWrap | CQXTextLayoutParams::AlignCenter;
  params.right = 300.0f;
  params.bottom = 1000.0f;
  CQXFontRun first;
  first.fontId = 0;
  first.size = 24.0f;
  first.leading = 30.0f;
  first.end = 10;
  // Copying the first run keeps size and leading; only font, end and underline differ, and the
  // font ID and underline checks below tell the runs apart. Index 10 is the b of brown, so the
  // font changes between words.
  CQXFontRun second = first;
  second.fontId = 1;
  second.end = CQXFontRun::EndOfText;
  second.underline = 1;
  params.fontRuns = {first, second};

  std::unique_ptr<CQXTextLayout> made = m_engine.CreateTextLayout(params);
  ASSERT_NE(made, nullptr);
  CQXTextLayoutHarfbuzz direct;
  // Both layouts use the engine's renderer and the same input, which is why positions and widths
  // are compared exactly and not within a tolerance.
  ASSERT_TRUE(direct.Init(params, m_engine.GetTextRenderer()));

  // The box of 300 has to force a wrap, otherwise the loop would say nothing about line breaking.
  ASSERT_GT(direct.GetLineCount(), 1u);
  // The counts are asserted at each level before indexing, since the loops take their bounds from
  // the reference and would otherwise read past a shorter layout.
  ASSERT_EQ(made->GetLineCount(), direct.GetLineCount());
  EXPECT_EQ(made->GetFirstLineAscent(), direct.GetFirstLineAscent());
  EXPECT_EQ(made->GetFirstLineTopOffset(), direct.GetFirstLineTopOffset());
  for (uint32_t l = 0; l < direct.GetLineCount(); ++l) {
    const CQXTextLayoutLine& a = *made->GetLine(l);
    const CQXTextLayoutLine& b = *direct.GetLine(l);
    EXPECT_EQ(a.GetWidth(), b.GetWidth());
    EXPECT_EQ(a.GetLineHeight(), b.GetLineHeight());
    ASSERT_EQ(a.GetRunCount(), b.GetRunCount());
    for (uint32_t r = 0; r < b.GetRunCount(); ++r) {
      const CQXTextLayoutLineRun& ra = *a.GetRun(r);
      const CQXTextLayoutLineRun& rb = *b.GetRun(r);
      EXPECT_EQ(ra.GetFontId(), rb.GetFontId());
      EXPECT_EQ(ra.IsUnderlined(), rb.IsUnderlined());
      ASSERT_EQ(ra.GetGlyphCount(), rb.GetGlyphCount());
      for (uint32_t g = 0; g < rb.GetGlyphCount(); ++g) {
        EXPECT_EQ(ra.GetGlyph(g).glyphIndex, rb.GetGlyph(g).glyphIndex);
        EXPECT_EQ(ra.GetGlyph(g).x, rb.GetGlyph(g).x);
        EXPECT_EQ(ra.GetGlyph(g).y, rb.GetGlyph(g).y);
        EXPECT_EQ(ra.GetGlyph(g).advance, rb.GetGlyph(g).advance);
      }
    }
  }
  EXPECT_EQ(m_engine.GetCharacterIndexAt(made.get(), 120.0f, 1.0f, 1.0f),
            direct.GetCharacterIndexAt(120.0f, 1.0f, 1.0f));
  EXPECT_EQ(m_engine.GetCharacterBounds(made.get(), 1, 3, 2.0f, 2.0f), direct.GetCharacterBounds(1, 3, 2.0f, 2.0f));
  // The engine accepts a null layout in both queries and answers index 0 and an empty rectangle.
  EXPECT_EQ(m_engine.GetCharacterIndexAt(nullptr, 120.0f, 1.0f, 1.0f), 0);
  EXPECT_EQ(m_engine.GetCharacterBounds(nullptr, 1, 3, 1.0f, 1.0f), CQXTextLayoutRect{});

  // A request that cannot be laid out gives no layout.
  params.text = CQXString();
  // Only the text has changed since the call that succeeded, so the empty text alone accounts for
  // the null result.
  EXPECT_EQ(m_engine.CreateTextLayout(params), nullptr);
}

}  // namespace
