// The HarfBuzz text layout over DejaVu Sans: shaping against hb-shape, line breaking, placement,
// alignment, truncation with an ellipsis, and the queries on a finished layout.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QxTestFixtures.h"
#include "support/QxLogCapture.h"
#include "text/QxParagraphLayout.h"
#include "text/QxTextLayoutHarfbuzz.h"
#include "text/QxTextLayoutParams.h"
#include "text/QxTextRendererFT.h"

namespace {

using qxtest::kDejaVuSans;

// Checks text layout at three levels: the search for a line break against invented character
// widths, a paragraph's shaped lines against hb-shape and against the same text shaped alone, and
// finished layouts by where their glyphs stand. The layout tests share a fixture that loads one
// font as id 0 into a fresh renderer, and they are skipped when the font file is missing. The
// usual path is that Params builds a request, Layout runs Init on it, and Glyphs, PenOrigin and
// Baseline turn placed bitmaps back into pen positions that can be compared. SetUp has to succeed
// first, since shaping and measuring go through that renderer.
constexpr float kFontSize = 20.0f;
// A box edge far enough out that the texts laid out against it neither wrap nor get cut there.
constexpr float kUnbounded = 100000.0f;
// MultiLine alone splits a text at its line breaks; WordWrap adds breaking at the box width.
constexpr uint32_t kMultiWrap = CQXTextLayoutParams::MultiLine | CQXTextLayoutParams::WordWrap;

// --- Line breaking on its own, against widths made up per character ---

// Width of the first n characters: 'W' 10, every other character 1.
float MeasureMadeUp(std::u32string_view text, uint32_t n) {
  // n must not exceed the text's length, as the view is indexed without a check. Sums of small
  // whole numbers are exact in float, so a text exactly as wide as its box compares equal: the
  // first 7 characters of "aaa bbb ccc" measure 7.0.
  float width = 0.0f;
  for (uint32_t i = 0; i < n; ++i) {
    width += text[i] == U'W' ? 10.0f : 1.0f;
  }
  return width;
}

// FindLineBreak returns how many characters the line takes, including the space it breaks after,
// although that space need not fit. In "aaa bbb ccc" with 7.0 to fill, "aaa bbb" is 7 wide and
// fits, so 8 characters are taken; with 6.0 it no longer fits and the line is "aaa ", 4
// characters.
TEST(TextLayoutLineBreak, BreaksAfterTheLastSpaceBeforeWhichTheTextFits) {
  struct Case {
    const char32_t* text;
    float maxWidth;
    uint32_t expected;
    const char* why;
  };
  // Widths to follow the harder rows: "ii ii WWWW" is 5 + 1 + 40 = 46, within 50, so 11 characters
  // go with the space. "WWWW WWWW" is 81, over 45, so the line falls back to the first word and
  // its space, 5 characters. Two W are 20 and three are 30, so 25 splits the long word after 2.
  const Case cases[] = {
      {U"aaa bbb ccc", 8.0f, 8, "the last space before the estimate fits, the next one does not"},
      {U"aaa bbb ccc", 7.0f, 8, "a text exactly as wide as the box fits"},
      {U"aaa bbb ccc", 6.0f, 4, "moves back to the space before the estimate"},
      {U"ii ii WWWW WWWW", 50.0f, 11, "moves forward from space to space while the text fits"},
      {U"WWWW WWWW ii ii ii ii", 45.0f, 5, "the estimate lies past a space that does not fit: moves back"},
      {U"ab WWWWWW", 4.0f, 3, "no space at or before the estimate, the first one after it fits"},
      {U"abcdefghij", 3.0f, 3, "a word with no space is split where it stops fitting"},
      {U"WWW", 5.0f, 1, "a character wider than the box still makes a line"},
      {U"WWWWWWWW ab", 25.0f, 2, "a first word wider than the box is split, not the line after it"},
      {U" abcdef", 3.0f, 3, "a leading space has nothing before it to break after"},
  };
  for (const Case& c : cases) {
    const std::u32string_view text(c.text);
    const float width = MeasureMadeUp(text, static_cast<uint32_t>(text.size()));
    // Each row has to overflow its box, or there would be no break to look for. The full width is
    // also handed to the search, so it must come from the same measure as the callback.
    ASSERT_GT(width, c.maxWidth) << c.why;
    int calls = 0;
    const uint32_t taken = CQXParagraphLayout::FindLineBreak(text, c.maxWidth, width, [&](uint32_t n) {
      ++calls;
      return MeasureMadeUp(text, n);
    });
    EXPECT_EQ(taken, c.expected) << c.why;
    // The callback is the costly part of the search, so its calls are capped. The longest text
    // here has 21 characters, and measuring it one prefix after another could go well past 12.
    EXPECT_LE(calls, 12) << c.why;
  }
}

// --- Layouts over DejaVu Sans ---

class TextLayoutTest : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT in SetUp keeps the test body from running, so the tests need not
  // check the renderer again. The result 0 of AddFont is asserted because Run, Info and GlyphOf
  // all hard-code 0 as the font id.
  void SetUp() override {
    if (!std::filesystem::exists(kDejaVuSans)) {
      GTEST_SKIP() << kDejaVuSans << " is missing (fonts-dejavu-core, scripts/install-deps)";
    }
    ASSERT_TRUE(m_renderer.Init(0));
    ASSERT_EQ(m_renderer.AddFont(CQXString(kDejaVuSans), nullptr, nullptr), 0);
  }

  // The leading follows the size, 1.2 * 20 = 24 pixels by default, which is where the 53-pixel
  // boxes for two lines come from. With the default end the run covers the whole text, however
  // long.
  static CQXFontRun Run(float size = kFontSize, uint32_t end = CQXFontRun::EndOfText) {
    CQXFontRun run;
    run.fontId = 0;
    run.size = size;
    run.leading = 1.2f * size;
    run.color = CQXColor(0.0f, 0.0f, 0.0f, 1.0f);
    run.end = end;
    return run;
  }

  // Left and top keep their defaults, so width and height are really the right and bottom edges. A
  // test that moves the left edge has to set the right one to match.
  static CQXTextLayoutParams Params(const char* text, uint32_t flags, float width, float height = kUnbounded) {
    CQXTextLayoutParams params;
    params.text = CQXString(text);
    params.flags = flags;
    params.right = width;
    params.bottom = height;
    params.fontRuns = {Run()};
    return params;
  }

  // Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value. After a
  // failed Init the test therefore goes on with a layout that has no lines, for which GetLine(0)
  // is null.
  std::unique_ptr<CQXTextLayoutHarfbuzz> Layout(const CQXTextLayoutParams& params) {
    auto layout = std::make_unique<CQXTextLayoutHarfbuzz>();
    EXPECT_TRUE(layout->Init(params, &m_renderer)) << params.text.GetCString();
    return layout;
  }

  // Width of the text on one unbounded line.
  float NaturalWidth(const char* text) { return Layout(Params(text, 0, kUnbounded))->GetLine(0)->GetWidth(); }

  // Flattens the runs in order, so an ellipsis, which is a run of its own at the end, comes last.
  // The pointers lead into the layout's own glyphs: the layout must stay alive and unchanged while
  // they are in use.
  static std::vector<const CQXTextLayoutGlyph*> Glyphs(const CQXTextLayoutLine& line) {
    std::vector<const CQXTextLayoutGlyph*> glyphs;
    for (uint32_t r = 0; r < line.GetRunCount(); ++r) {
      for (uint32_t g = 0; g < line.GetRun(r)->GetGlyphCount(); ++g) {
        glyphs.push_back(&line.GetRun(r)->GetGlyph(g));
      }
    }
    return glyphs;
  }

  // An empty line counts as 0 instead of being left out, so the result also shows where blank
  // paragraphs fall. A temporary layout may be passed, as it lives until the end of the calling
  // expression and just numbers are returned.
  static std::vector<size_t> GlyphCounts(const CQXTextLayout& layout) {
    std::vector<size_t> counts;
    for (uint32_t i = 0; i < layout.GetLineCount(); ++i) {
      counts.push_back(Glyphs(*layout.GetLine(i)).size());
    }
    return counts;
  }

  // The bitmap offsets depend on the size, so the size must be the one the glyph was drawn at, not
  // the one requested. The two differ for subscript and superscript.
  CQXGlyphFontInfo Info(const CQXTextLayoutGlyph& glyph, float size = kFontSize) {
    CQXGlyphFontInfo info;
    EXPECT_TRUE(m_renderer.GetGlyphFontInfo(0, static_cast<uint32_t>(glyph.glyphIndex), info, size));
    return info;
  }

  // Where the glyph's pen stood.
  float PenOrigin(const CQXTextLayoutGlyph& glyph) { return glyph.x - static_cast<float>(Info(glyph).left); }

  // The baseline the glyph sits on.
  float Baseline(const CQXTextLayoutGlyph& glyph, float size = kFontSize) {
    // y is the top edge of the glyph's bitmap and grows downwards, while top is how far the bitmap
    // rises above the baseline. Adding them gives the baseline: a bitmap at y 5 that rises 15 sits
    // on 20. This lets glyphs of different heights be compared.
    return glyph.y + static_cast<float>(Info(glyph, size).top);
  }

  // Laid-out glyphs store their index signed while the renderer returns it unsigned; the cast lets
  // the two be compared directly. A character the font lacks gives 0.
  int32_t GlyphOf(char32_t c) { return static_cast<int32_t>(m_renderer.GetGlyphIndex(0, c)); }

  // gtest builds a new fixture for each test, so fonts and cached state do not carry over from one
  // to the next. As a member it outlives the layouts made in the test body.
  CQXTextRendererFT m_renderer;
};

// hb-shape prints "[glyph=cluster+advance|...]" (with "@x,y" offsets when not zero). The text goes
// in as a file, byte for byte: hb-shape refuses malformed UTF-8 on its command line.
std::vector<std::pair<int32_t, int32_t>> RunHbShape(const std::string& text, float pixelSize) {
  // Holds pairs of glyph index and advance. The list stays empty when the input file cannot be
  // written or the tool prints nothing usable, which the caller has to treat as a failure and not
  // as a text without glyphs.
  std::vector<std::pair<int32_t, int32_t>> glyphs;
  const qxtest::TempDir dir;
  const std::filesystem::path input = dir / "text";
  if (!qxtest::WriteFile(input, text)) {
    return glyphs;
  }
  // The size is passed in 1/64 pixel, so 13 pixels become 832 and the advances come back in the
  // same unit. Taking the font functions from FreeType makes the tool measure as the renderer
  // does, and without glyph names each item starts with a number that can be parsed.
  const std::string output = qxtest::Run("hb-shape --font-funcs=ft --no-glyph-names --font-size=" +
                                         std::to_string(static_cast<int>(pixelSize * 64)) + " " + kDejaVuSans +
                                         " --text-file=" + qxtest::ShellQuote(input.string()) + " 2>/dev/null")
                                 .output;
  // start stands on the separator before an item and end on the one after it. The loop moves on at
  // '|' and stops at ']', so a single bracketed list is read, and output cut off in the middle of
  // an item ends it too.
  size_t start = output.find('[');
  while (start != std::string::npos && start + 1 < output.size()) {
    const size_t end = output.find_first_of("|]", start + 1);
    if (end == std::string::npos) {
      break;
    }
    const std::string item = output.substr(start + 1, end - start - 1);
    // From "36=0+875" this takes 36 and 875. Searching for the last '+' skips the cluster and any
    // offset in front of the advance, and stoi stops at the first character that is not a digit.
    glyphs.emplace_back(std::stoi(item.substr(0, item.find('='))), std::stoi(item.substr(item.rfind('+') + 1)));
    start = output[end] == '|' ? end : std::string::npos;
  }
  return glyphs;
}

// "command -v" is a lookup by the shell: it exits with 0 when the tool is on the path, without
// running it.
bool HasHbShape() { return std::system("command -v hb-shape >/dev/null 2>&1") == 0; }

// Shapes the bytes as one paragraph and as a finished layout, and compares both with hb-shape's
// glyphs and advances at the size.
void ExpectShapedAsHbShape(CQXTextRendererFT& renderer, const std::string& text, float size) {
  // A failed ASSERT leaves this helper but not the test that called it, so the remaining sizes or
  // texts are still compared.
  const std::vector<std::pair<int32_t, int32_t>> expected = RunHbShape(text, size);
  ASSERT_FALSE(expected.empty()) << "hb-shape gave no usable output at size " << size;

  CQXFontRun fontRun;
  fontRun.size = size;
  fontRun.leading = 1.2f * size;
  // The paragraph takes over the runs, and with them the font instance, which itself works through
  // the renderer the caller owns.
  auto runs = std::make_unique<CQXFontRuns>();
  runs->Add(std::make_unique<CQXHBFontInstanceFT>(&renderer, fontRun, 0));
  const CQXString bytes(text.data(), static_cast<uint32_t>(text.size()));
  CQXParagraphLayout paragraph(bytes, static_cast<uint32_t>(text.size()), std::move(runs));
  // A negative width sets no limit: the whole text comes back as one line.
  std::unique_ptr<CQXParagraphLayout::Line> line = paragraph.NextLine(-1.0f);
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(line->GetRunCount(), 1u);
  const CQXParagraphLayout::VisualRun& run = line->GetRun(0);
  // The counts must agree before the loop, which uses one index for both lists.
  ASSERT_EQ(run.GetGlyphCount(), expected.size());
  // Running total of the advances before the current glyph, in 1/64 pixel. The pen is expected at
  // that total in pixels: after a first advance of 875 the second glyph starts at 875 / 64 =
  // 13.671875. Comparing each pen position catches an advance that is right by itself but added up
  // wrongly.
  int32_t sum = 0;
  for (uint32_t i = 0; i < run.GetGlyphCount(); ++i) {
    EXPECT_EQ(static_cast<int32_t>(run.GetGlyph(i).glyphIndex), expected[i].first) << "glyph " << i;
    EXPECT_EQ(run.GetGlyph(i).xAdvance, expected[i].second) << "glyph " << i << " at size " << size;
    EXPECT_FLOAT_EQ(run.GetPenX(i), static_cast<float>(sum) / 64.0f);
    sum += expected[i].second;
  }

  // The same bytes now go through the whole layout, so glyphs that are lost, added or replaced
  // between shaping and placement show up as a difference from the same expected list.
  CQXTextLayoutParams params;
  params.text = bytes;
  params.right = kUnbounded;
  params.bottom = kUnbounded;
  params.fontRuns = {fontRun};
  CQXTextLayoutHarfbuzz layout;
  ASSERT_TRUE(layout.Init(params, &renderer));
  ASSERT_EQ(layout.GetLineCount(), 1u);
  const CQXTextLayoutLineRun& placed = *layout.GetLine(0)->GetRun(0);
  ASSERT_EQ(placed.GetGlyphCount(), expected.size());
  for (uint32_t i = 0; i < placed.GetGlyphCount(); ++i) {
    EXPECT_EQ(placed.GetGlyph(i).glyphIndex, expected[i].first) << "placed glyph " << i;
  }
  // The finished line spans the same advances (its last glyph has ink; that glyph's own advance
  // is FreeType's unrounded one).
  EXPECT_NEAR(layout.GetLine(0)->GetWidth(), static_cast<float>(sum) / 64.0f, 1.0f / 64.0f);
}

TEST_F(TextLayoutTest, ShapedGlyphsAndAdvancesEqualThoseOfHbShape) {
  if (!HasHbShape()) {
    GTEST_SKIP() << "hb-shape is missing (libharfbuzz-bin, scripts/install-deps)";
  }
  // The text has pairs that fonts commonly kern (AV, To, Wa) and sequences they commonly join (fi,
  // ffl). Mapping characters one by one with plain advances would not match where the font has
  // rules for them.
  for (float size : {13.0f, 24.0f}) {
    SCOPED_TRACE(size);
    ExpectShapedAsHbShape(m_renderer, "AVATAR Tofu, Wafer! fi ffl 0123", size);
  }
}

// Every byte that does not begin a well-formed sequence is one U+FFFD, and the characters after it
// stay, as HarfBuzz reads the same bytes.
TEST_F(TextLayoutTest, MalformedUtf8IsShapedAsHbShapeShapesIt) {
  if (!HasHbShape()) {
    GTEST_SKIP() << "hb-shape is missing (libharfbuzz-bin, scripts/install-deps)";
  }
  // Some literals are split because a hex escape takes in every hex digit that follows: "\xffcd"
  // would be a single escape, not a byte and two letters. By the rule above, "abc\xe2\x82" is five
  // characters, the three letters and one U+FFFD for each of the two bytes left over.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"stray bytes and sequences cut short",
       "ab\xff" "cd\xc3(\xe2\x82x"},
      {"overlong forms",
       "a\xc0\xaf" "b\xe0\x80\xaf" "c"},
      {"an encoded surrogate",
       "a\xed\xa0\x80" "b"},
      {"beyond U+10FFFF and five-byte leads",
       "a\xf4\x90\x80\x80" "b\xf8\x88\x80\x80\x80" "c"},
      {"a sequence cut short by the end", "abc\xe2\x82"},
      {"well-formed text around", "caf\xc3\xa9 \xe2\x82\xac\xf0\x9f\x98\x80\x80 ok"},
  };
  for (const auto& [why, text] : cases) {
    SCOPED_TRACE(why);
    ExpectShapedAsHbShape(m_renderer, text, kFontSize);
  }
}

TEST_F(TextLayoutTest, EachWrappedLineIsShapedAsItsOwnText) {
  // Ligatures, kerning pairs (some of which make the cut after a space one that changes the
  // shaping) and two-byte characters around the breaks; long enough texts are shaped a window at a
  // time, so lines also begin and end where one window gave way to the next. The text right to
  // left, and a word as long as the text, take the paths where lines are not cut from the window.
  const std::u32string text = U"office waffle AVATAR caf\u00e9 Tofu fi\u00f1al Wave offline V\u00e4ter To";
  std::u32string longText;
  while (longText.size() < 12000) longText += text + U" ";
  std::u32string hebrew;
  while (hebrew.size() < 3000) hebrew += U"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd \u05d8\u05d5\u05d1 ";
  const std::u32string word(9000, U'w');
  // Each call makes a paragraph with its own font run, so the text shaped alone shares no progress
  // or shaped window with the paragraph being wrapped.
  auto paragraphOf = [this](const std::u32string& part) {
    auto runs = std::make_unique<CQXFontRuns>();
    runs->Add(std::make_unique<CQXHBFontInstanceFT>(&m_renderer, Run(), 0));
    const uint32_t length = static_cast<uint32_t>(part.size());
    return std::make_unique<CQXParagraphLayout>(CQXString(part.data(), length), length, std::move(runs));
  };
  // The reference for what fits: the width of a piece shaped by itself, with the ligatures and
  // kerning it has when nothing stands around it.
  auto widthAlone = [&](const std::u32string& part) { return paragraphOf(part)->NextLine(-1.0f)->GetWidth(); };
  const struct {
    const std::u32string* text;
    std::vector<float> widths;
  } cases[] = {{&text, {40.0f, 90.0f, 150.0f}}, {&longText, {90.0f, 600.0f}}, {&hebrew, {150.0f}}, {&word, {600.0f}}};
  for (const auto& c : cases) {
    const std::u32string& full = *c.text;
    for (float maxWidth : c.widths) {
      SCOPED_TRACE(testing::Message() << full.size() << " characters at width " << maxWidth);
      auto paragraph = paragraphOf(full);
      // Lines are collected before they are checked, because the end of one is read from the start
      // of the next. NextLine advances through the paragraph and gives null once the text is used
      // up.
      std::vector<std::unique_ptr<CQXParagraphLayout::Line>> lines;
      while (auto line = paragraph->NextLine(maxWidth)) {
        lines.push_back(std::move(line));
      }
      ASSERT_GT(lines.size(), 1u);
      // Starting at 0, with each line ending where the next begins, the ranges cover the text
      // without gaps. A character dropped at a break would still be inside such a range, so it
      // shows up as a glyph mismatch below.
      EXPECT_EQ(lines.front()->GetRun(0).GetStart(), 0u);
      for (size_t i = 0; i < lines.size(); ++i) {
        const CQXParagraphLayout::VisualRun& run = lines[i]->GetRun(0);
        const uint32_t start = run.GetStart();
        const uint32_t end =
            i + 1 < lines.size() ? lines[i + 1]->GetRun(0).GetStart() : static_cast<uint32_t>(full.size());
        // An empty range would mean that a line took no characters, and the substring taken below
        // would be empty or wrong.
        ASSERT_LT(start, end) << "line " << i;
        // The temporary paragraph is destroyed at the end of this statement while its line is read
        // further down, so a line has to hold its glyphs independently of the paragraph.
        auto alone = paragraphOf(full.substr(start, end - start))->NextLine(-1.0f);
        ASSERT_NE(alone, nullptr);
        const CQXParagraphLayout::VisualRun& expected = alone->GetRun(0);
        ASSERT_EQ(run.GetGlyphCount(), expected.GetGlyphCount()) << "line " << i;
        for (uint32_t g = 0; g < run.GetGlyphCount(); ++g) {
          ASSERT_EQ(run.GetGlyph(g).glyphIndex, expected.GetGlyph(g).glyphIndex) << "line " << i << " glyph " << g;
          // Clusters count from the start of the line, not of the paragraph: the reference was
          // shaped from a substring that begins at 0.
          ASSERT_EQ(run.GetGlyph(g).cluster, expected.GetGlyph(g).cluster) << "line " << i << " glyph " << g;
          ASSERT_EQ(run.GetGlyph(g).xAdvance, expected.GetGlyph(g).xAdvance) << "line " << i << " glyph " << g;
        }
        // Every line but the last is as long as it may be: the text before its final space fits,
        // the text up to the next space does not (a split word fills the line to the character).
        if (i + 1 == lines.size()) continue;
        const std::u32string line = full.substr(start, end - start);
        // A line that ends in a space was broken between words; any other line but the last had to
        // split a word. The final space is left out of the measurement because it may hang over
        // the edge.
        if (line.back() == U' ') {
          EXPECT_LE(widthAlone(line.substr(0, line.size() - 1)), maxWidth) << "line " << i;
          const size_t next = full.find(U' ', end);
          // With no further space the rest is the last word, and this check is left out for want
          // of a next break to measure to.
          if (next != std::u32string::npos) {
            EXPECT_GT(widthAlone(full.substr(start, next - start)), maxWidth) << "line " << i;
          }
        } else {
          // A split word must not have had room for one more character. That character exists,
          // because a line that is not the last ends before the text does.
          EXPECT_GT(widthAlone(full.substr(start, end - start + 1)), maxWidth) << "line " << i;
        }
      }
    }
  }
}

// Past the limit a text is laid out up to it, with a warning, whatever its paragraphs.
TEST_F(TextLayoutTest, ATextPastTheLimitIsLaidOutUpToIt) {
  // Plain ASCII, so bytes and characters count the same and the string's size can be compared with
  // a limit given in code points.
  const std::string words = "Lorem ipsum dolor sit amet, consectetur adipiscing elit.\n";
  std::string text;
  while (text.size() < CQXTextLayoutHarfbuzz::kMaxCodePoints * 2) text += words;
  // The first length is exactly the limit, which must pass without a warning; the second is at
  // least twice the limit and has to be cut.
  for (const size_t length : {size_t{CQXTextLayoutHarfbuzz::kMaxCodePoints}, text.size()}) {
    SCOPED_TRACE(length);
    // The capture must exist before the layout is made, since the warning is given while Init
    // runs. Being local to the loop, it starts empty for each length.
    qxtest::LogCapture log;
    const std::string shown = text.substr(0, length);
    auto layout = Layout(Params(shown.c_str(), kMultiWrap, 900.0f));
    size_t glyphs = 0;
    for (uint32_t i = 0; i < layout->GetLineCount(); ++i) glyphs += Glyphs(*layout->GetLine(i)).size();
    const std::string laidOut = shown.substr(0, CQXTextLayoutHarfbuzz::kMaxCodePoints);
    // One glyph for every character but the line breaks, which end paragraphs.
    EXPECT_EQ(glyphs, laidOut.size() - static_cast<size_t>(std::count(laidOut.begin(), laidOut.end(), '\n')));
    const std::string warning = "A text of " + std::to_string(length) + " characters is laid out up to its first " +
                                std::to_string(CQXTextLayoutHarfbuzz::kMaxCodePoints) + "; the rest is not shown.";
    EXPECT_EQ(log.Count(warning), length > CQXTextLayoutHarfbuzz::kMaxCodePoints ? 1u : 0u);
  }
}

TEST_F(TextLayoutTest, InvalidRequestsFailAndLeaveTheLayoutEmpty) {
  CQXTextLayoutHarfbuzz layout;
  ASSERT_TRUE(layout.Init(Params("Hello", 0, 100.0f), &m_renderer));
  struct Case {
    CQXTextLayoutParams params;
    CQXTextRendererFT* renderer;
    const char* why;
  };
  CQXTextLayoutParams noRuns = Params("Hello", 0, 100.0f);
  noRuns.fontRuns.clear();
  // Each row spoils one input and leaves the others valid, so a failure can be traced to that
  // input.
  const Case cases[] = {
      {Params("", 0, 100.0f), &m_renderer, "empty text"},
      {Params("Hello", 0, 0.0f), &m_renderer, "box of no width"},
      {Params("Hello", 0, 100.0f, 0.0f), &m_renderer, "box of no height"},
      {Params("Hello", 0, 100.0f), nullptr, "no renderer"},
      {noRuns, &m_renderer, "no font run reaches the paragraph"},
  };
  for (const Case& c : cases) {
    // The layout is filled again before each bad request. Otherwise the lines would already be
    // gone from the previous failure, and the checks for emptiness would prove nothing.
    ASSERT_TRUE(layout.Init(Params("Hello", 0, 100.0f), &m_renderer));
    EXPECT_FALSE(layout.Init(c.params, c.renderer)) << c.why;
    EXPECT_EQ(layout.GetLineCount(), 0u) << c.why;
    EXPECT_EQ(layout.GetLine(0), nullptr) << c.why;
  }
}

TEST_F(TextLayoutTest, ParagraphsSplitAtLineBreaks) {
  struct Case {
    const char* text;
    uint32_t flags;
    std::vector<size_t> glyphsPerLine;
  };
  // A break gives no glyph of its own, so the counts show the letters alone. "\r\n" must count as
  // one break: taken as two it would give {5, 0, 5}, as "\n\n" does. Without MultiLine the layout
  // ends after the first line that has text.
  const Case cases[] = {
      {"Hello\nworld", CQXTextLayoutParams::MultiLine, {5, 5}},
      {"Hello\nworld", 0, {5}},
      {"Hello\r\nworld", CQXTextLayoutParams::MultiLine, {5, 5}},
      {"Hello\rworld\u2028again\u2029end", CQXTextLayoutParams::MultiLine, {5, 5, 5, 3}},
      {"Hello\n\nworld", CQXTextLayoutParams::MultiLine, {5, 0, 5}},
      // A break at the start gives an empty first line even on a single line.
      {"\nHello", 0, {0, 5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GlyphCounts(*Layout(Params(c.text, c.flags, kUnbounded))), c.glyphsPerLine) << c.text;
  }
}

TEST_F(TextLayoutTest, WrapsAtSpacesToTheBoxWidth) {
  const float first = NaturalWidth("Hello");
  const float whole = NaturalWidth("Hello world");
  // Halfway between the two widths, "Hello" surely fits and "Hello world" surely does not,
  // whatever the font's exact measures.
  const float box = (first + whole) / 2.0f;

  auto wrapped = Layout(Params("Hello world", kMultiWrap, box));
  // The space stays with the line it ends: six glyphs for "Hello " and five for "world".
  EXPECT_EQ(GlyphCounts(*wrapped), (std::vector<size_t>{6, 5}));
  EXPECT_FLOAT_EQ(wrapped->GetLine(0)->GetWidth(), first) << "the space the line breaks after adds no width";

  // Without wrapping and truncation the line may be a million pixels wide.
  auto overflowing = Layout(Params("Hello world", CQXTextLayoutParams::MultiLine, box));
  EXPECT_EQ(GlyphCounts(*overflowing), (std::vector<size_t>{11}));
  EXPECT_GT(overflowing->GetLine(0)->GetWidth(), box);

  // A longer text: every line fits, and no character is lost or repeated.
  const char* text = "The quick brown fox jumps over the lazy dog and keeps running far away";
  auto paragraph = Layout(Params(text, kMultiWrap, 150.0f));
  // The text has none of the usual ligature sequences such as fi or ffl, so glyphs and characters
  // can be counted against each other. The spaces at line ends are included, as they keep their
  // glyphs.
  size_t glyphs = 0;
  for (uint32_t i = 0; i < paragraph->GetLineCount(); ++i) {
    EXPECT_LE(paragraph->GetLine(i)->GetWidth(), 150.0f) << "line " << i;
    glyphs += Glyphs(*paragraph->GetLine(i)).size();
  }
  EXPECT_GT(paragraph->GetLineCount(), 3u);
  EXPECT_EQ(glyphs, std::string(text).size());
}

TEST_F(TextLayoutTest, AWordLongerThanTheBox) {
  const char* word = "Supercalifragilistic";
  // The box is exactly as wide as the first five of the word's twenty letters.
  const float box = NaturalWidth("Super");

  // Wrapping splits it where it stops fitting and goes on with the rest.
  auto wrapped = Layout(Params(word, kMultiWrap, box));
  ASSERT_GT(wrapped->GetLineCount(), 2u);
  size_t glyphs = 0;
  for (uint32_t i = 0; i < wrapped->GetLineCount(); ++i) {
    const CQXTextLayoutLine& line = *wrapped->GetLine(i);
    // Each line must take at least one character, or splitting the word would never come to an
    // end.
    EXPECT_GT(Glyphs(line).size(), 0u) << "line " << i;
    // The box is itself a measured width, so the tolerance covers float rounding when a line fills
    // it completely.
    EXPECT_LE(line.GetWidth(), box + 1e-3f) << "line " << i;
    glyphs += Glyphs(line).size();
  }
  EXPECT_EQ(glyphs, std::string(word).size());

  // Without wrapping it stays whole on one line.
  EXPECT_EQ(GlyphCounts(*Layout(Params(word, CQXTextLayoutParams::MultiLine, box))), (std::vector<size_t>{20}));
}

TEST_F(TextLayoutTest, AlignsEachLineInTheBox) {
  struct Case {
    uint32_t flags;
    const char* name;
  };
  const Case cases[] = {
      {CQXTextLayoutParams::AlignLeft, "left"},
      {CQXTextLayoutParams::AlignCenter, "centre"},
      {CQXTextLayoutParams::AlignRight, "right"},
      {CQXTextLayoutParams::AlignRight | CQXTextLayoutParams::AlignCenter, "right wins"},
  };
  // The two lines differ in width, so aligning the block as a whole instead of each line would
  // fail for centre and right.
  for (const Case& c : cases) {
    // A box that does not start at 0: its left edge counts once.
    CQXTextLayoutParams params = Params("Hi there\nyou", c.flags | CQXTextLayoutParams::MultiLine, 0.0f);
    // The box runs from 30 to 230 with its middle at 130. Counting the left edge twice would put
    // left-aligned text at 60.
    params.left = 30.0f;
    params.right = 230.0f;
    auto layout = Layout(params);
    ASSERT_EQ(layout->GetLineCount(), 2u) << c.name;
    for (uint32_t i = 0; i < 2; ++i) {
      const CQXTextLayoutLine& line = *layout->GetLine(i);
      const std::vector<const CQXTextLayoutGlyph*> glyphs = Glyphs(line);
      // Pen positions are compared instead of bitmap edges, because the blank space beside a
      // glyph's ink differs from letter to letter and would shift the result.
      const float start = PenOrigin(*glyphs.front());
      const float end = PenOrigin(*glyphs.back()) + glyphs.back()->advance;
      EXPECT_NEAR(end - start, line.GetWidth(), 1e-3f) << c.name;
      // Right is tested before centre because the last case sets both flags and expects right
      // alignment.
      if ((c.flags & CQXTextLayoutParams::AlignRight) != 0) {
        EXPECT_NEAR(end, 230.0f, 1e-3f) << c.name << " line " << i;
      } else if ((c.flags & CQXTextLayoutParams::AlignCenter) != 0) {
        EXPECT_NEAR((start + end) / 2.0f, 130.0f, 1e-3f) << c.name << " line " << i;
      } else {
        EXPECT_NEAR(start, 30.0f, 1e-3f) << c.name << " line " << i;
      }
    }
  }
}

TEST_F(TextLayoutTest, PlacesLinesFromTheFontMetricsAndTheLeading) {
  CQXTextLayoutParams params = Params("l\nl\nl", CQXTextLayoutParams::MultiLine, kUnbounded);
  params.top = 7.0f;
  // A leading other than the font's own line height shows which of the two each line uses.
  params.fontRuns[0].leading = 30.0f;
  auto layout = Layout(params);
  ASSERT_EQ(layout->GetLineCount(), 3u);

  const CQXFontMetrics metrics = m_renderer.GetFontMetrics(0, kFontSize);
  // Built from the same run as the layout's text, so its line height and ascender are the values
  // the layout should have used.
  const CQXHBFontInstanceFT font(&m_renderer, params.fontRuns[0], 0);
  const float lineHeight = font.GetLineHeight();
  const float lHeight = metrics.lHeight;
  // Without this the expected offset could be zero or negative, and the checks on it would say
  // little.
  ASSERT_GT(lineHeight, lHeight);
  EXPECT_FLOAT_EQ(layout->GetFirstLineTopOffset(), (lineHeight - lHeight) / 2.0f);
  EXPECT_FLOAT_EQ(layout->GetFirstLineAscent(), lHeight);

  // The box top, half of what the line height leaves over the l, then the l itself. With a line
  // height of 24 and an l of 15, made up for the example, that is 7 + 4.5 + 15 = 26.5, and the
  // next baselines follow at 56.5 and 86.5.
  const float first = 7.0f + lHeight + (lineHeight - lHeight) / 2.0f;
  // The first line is as high as the font says; the lines after it take the run's leading.
  const float expectedHeights[] = {lineHeight, 30.0f, 30.0f};
  for (uint32_t i = 0; i < 3; ++i) {
    const CQXTextLayoutLine& line = *layout->GetLine(i);
    EXPECT_FLOAT_EQ(Baseline(*Glyphs(line).front()), first + 30.0f * static_cast<float>(i)) << "line " << i;
    EXPECT_FLOAT_EQ(line.GetLineHeight(), expectedHeights[i]) << "line " << i;
    EXPECT_FLOAT_EQ(line.GetSecondHeight(), expectedHeights[i]) << "line " << i;
    EXPECT_FLOAT_EQ(line.GetAscender(), font.GetAscender());
    EXPECT_FLOAT_EQ(line.GetDescender(), font.GetDescender());
  }
  EXPECT_FLOAT_EQ(layout->GetMaxLineHeight(), lineHeight);

  // An empty first line keeps its l height as its second height.
  auto empty = Layout(Params("\nl", CQXTextLayoutParams::MultiLine, kUnbounded));
  EXPECT_FLOAT_EQ(empty->GetLine(0)->GetLineHeight(), lineHeight);
  EXPECT_FLOAT_EQ(empty->GetLine(0)->GetSecondHeight(), lHeight);
}

TEST_F(TextLayoutTest, KeepsTheLinesThatFitTheBoxHeight) {
  // Two leadings of 24 and 5 pixels to spare make 53; a third line would need about 72.
  const float twoLines = 24.0f + 24.0f + 5.0f;
  auto layout = Layout(Params("one two three four five six", kMultiWrap, NaturalWidth("three"), twoLines));
  EXPECT_EQ(layout->GetLineCount(), 2u);

  // A vertical scale of 0 (a node shrunk away) lays out without dividing by it.
  CQXTextLayoutParams shrunk = Params("one two", kMultiWrap, NaturalWidth("one"), twoLines);
  shrunk.scale = 0.0f;
  EXPECT_EQ(Layout(shrunk)->GetLineCount(), 2u);
}

TEST_F(TextLayoutTest, ALineOfSpacesKeepsItsGlyphsButHasNoWidth) {
  auto layout = Layout(Params("   ", 0, kUnbounded));
  ASSERT_EQ(layout->GetLineCount(), 1u);
  // The spaces keep their glyphs, so characters can still be counted, but width ends at the last
  // glyph with ink. There is none here, so it is exactly zero and needs no tolerance.
  EXPECT_EQ(Glyphs(*layout->GetLine(0)).size(), 3u);
  EXPECT_EQ(layout->GetLine(0)->GetWidth(), 0.0f);
}

TEST_F(TextLayoutTest, TruncatesWithAnEllipsis) {
  const int32_t ellipsis = GlyphOf(0x2026);
  // Were the character missing from the font, its index would be 0 like that of any other missing
  // character, and finding it at the end of a line would prove nothing.
  ASSERT_NE(ellipsis, 0);
  const char* text = "one two three four five six seven eight";
  // The first three words just fit, so adding the ellipsis to a full line would overflow; the line
  // has to give up some text for it.
  const float box = NaturalWidth("one two three");

  struct Case {
    const char* text;
    uint32_t flags;
    float height;
    size_t lines;
    bool ellipsis;
    const char* why;
  };
  const uint32_t truncate = CQXTextLayoutParams::Truncate;
  // Truncate with MultiLine breaks at the box width even without WordWrap, so the first row
  // expects two lines just as the second does. The rows with a height of 53 have room for two
  // lines; the rows without MultiLine are cut at the width.
  const Case cases[] = {
      {text, truncate | CQXTextLayoutParams::MultiLine, 53.0f, 2, true, "multi-line text two lines high"},
      {text, truncate | kMultiWrap, 53.0f, 2, true, "the same with wrapping"},
      {text, truncate, kUnbounded, 1, true, "single line wider than the box"},
      {"one two", truncate, kUnbounded, 1, false, "single line that fits"},
      {"one two", truncate | CQXTextLayoutParams::MultiLine, 53.0f, 1, false, "multi-line text that fits"},
      {text, truncate | CQXTextLayoutParams::MultiLine | CQXTextLayoutParams::AlignRight, 53.0f, 2, true,
       "right-aligned: the ellipsis is aligned with its line"},
      {text, truncate | CQXTextLayoutParams::AlignCenter, kUnbounded, 1, true, "centred single line"},
  };
  for (const Case& c : cases) {
    auto layout = Layout(Params(c.text, c.flags, box, c.height));
    ASSERT_EQ(layout->GetLineCount(), c.lines) << c.why;
    const CQXTextLayoutLine& last = *layout->GetLine(layout->GetLineCount() - 1);
    const std::vector<const CQXTextLayoutGlyph*> glyphs = Glyphs(last);
    // Compares two truth values, so an ellipsis on a text that fits fails just as a missing one
    // does.
    EXPECT_EQ(glyphs.back()->glyphIndex == ellipsis, c.ellipsis) << c.why;
    EXPECT_LE(last.GetWidth(), box + 1e-3f) << c.why;
    EXPECT_LE(PenOrigin(*glyphs.back()) + glyphs.back()->advance, box + 1e-3f) << c.why;
    EXPECT_GE(PenOrigin(*glyphs.front()), -1e-3f) << c.why;
    if (!c.ellipsis) {
      continue;
    }
    // The ellipsis is a run of its own after a space, and the line was broken to make room.
    ASSERT_EQ(last.GetRunCount(), 2u) << c.why;
    const CQXTextLayoutLineRun& run = *last.GetRun(1);
    ASSERT_EQ(run.GetGlyphCount(), 2u) << c.why;
    EXPECT_EQ(run.GetGlyph(0).glyphIndex, GlyphOf(U' ')) << c.why;
    EXPECT_FALSE(run.IsUnderlined());
    EXPECT_FLOAT_EQ(run.GetPixelSize(), kFontSize);
    // It follows the last glyph with ink, whatever spaces the line ends in.
    const CQXTextLayoutLineRun& text = *last.GetRun(0);
    uint32_t lastInk = text.GetGlyphCount() - 1;
    // Steps back over the spaces at the end of the line. It has no lower limit and relies on the
    // run having a glyph with ink, which holds because the lines in these cases contain words.
    while (!text.GetGlyph(lastInk).HasInk()) {
      --lastInk;
    }
    const float before = PenOrigin(text.GetGlyph(lastInk)) + text.GetGlyph(lastInk).advance;
    EXPECT_NEAR(PenOrigin(run.GetGlyph(0)), before, 1e-3f) << c.why;
    EXPECT_FLOAT_EQ(Baseline(run.GetGlyph(1)), Baseline(*glyphs.front())) << c.why;
  }
}

TEST_F(TextLayoutTest, AnEmptyLastLineStillGetsTheEllipsis) {
  const uint32_t flags =
      CQXTextLayoutParams::Truncate | CQXTextLayoutParams::MultiLine | CQXTextLayoutParams::AlignRight;
  // The box holds two lines and the second paragraph is empty, so the ellipsis for the hidden
  // "three" falls on a line with no text.
  auto layout = Layout(Params("one\n\nthree", flags, 200.0f, 53.0f));
  ASSERT_EQ(layout->GetLineCount(), 2u);
  const std::vector<const CQXTextLayoutGlyph*> glyphs = Glyphs(*layout->GetLine(1));
  // One glyph, not two: the space that sets the ellipsis apart from text is left out when no text
  // stands before it.
  ASSERT_EQ(glyphs.size(), 1u);
  EXPECT_EQ(glyphs[0]->glyphIndex, GlyphOf(0x2026));
  // Right alignment has to count the ellipsis's own width. An empty line aligned before it was
  // added would start at 200 and push it out of the box.
  EXPECT_NEAR(PenOrigin(*glyphs[0]) + glyphs[0]->advance, 200.0f, 1e-3f) << "ends at the box's right edge";
}

TEST_F(TextLayoutTest, TheFirstRunOfAParagraphStylesAllOfIt) {
  CQXTextLayoutParams params = Params("Hello world", 0, kUnbounded);
  CQXFontRun second = Run(40.0f);
  second.color = CQXColor(0.0f, 0.0f, 1.0f, 1.0f);
  // A run's end is its last index, so the first run covers 0 to 5, "Hello ", and the second the
  // rest. The expected single run of 11 glyphs shows that the second run has no effect inside the
  // paragraph.
  params.fontRuns = {Run(kFontSize, 5), second};
  params.fontRuns[0].color = CQXColor(1.0f, 0.0f, 0.0f, 1.0f);
  auto layout = Layout(params);
  const CQXTextLayoutLine& line = *layout->GetLine(0);
  ASSERT_EQ(line.GetRunCount(), 1u);
  EXPECT_EQ(line.GetRun(0)->GetGlyphCount(), 11u);
  EXPECT_FLOAT_EQ(line.GetRun(0)->GetPixelSize(), kFontSize);
  EXPECT_EQ(line.GetRun(0)->GetColor(), params.fontRuns[0].color);

  // A character the font lacks is its glyph 0: no other font is chosen.
  auto missing = Layout(Params("a\xe4\xb8\x80" "b", 0, kUnbounded));
  const std::vector<const CQXTextLayoutGlyph*> glyphs = Glyphs(*missing->GetLine(0));
  ASSERT_EQ(glyphs.size(), 3u);
  EXPECT_EQ(glyphs[1]->glyphIndex, 0);
  EXPECT_EQ(missing->GetLine(0)->GetRun(0)->GetFontId(), 0);
}

TEST_F(TextLayoutTest, SubscriptAndSuperscriptShrinkAndMoveOffTheBaseline) {
  struct Case {
    int32_t mode;
    float shift;
  };
  const float size = 30.0f;
  // A positive shift moves down, as y grows downwards. At size 30 both modes draw at 0.583 * 30 =
  // 17.49 pixels and move by 0.333 * 30 = 9.99.
  for (const Case& c : {Case{CQXFontRun::Normal, 0.0f}, Case{CQXFontRun::Subscript, 0.333f * size},
                        Case{CQXFontRun::Superscript, -0.333f * size}}) {
    CQXTextLayoutParams params = Params("l", 0, kUnbounded);
    params.fontRuns = {Run(size)};
    params.fontRuns[0].baselineMode = c.mode;
    auto layout = Layout(params);
    const CQXTextLayoutLineRun& run = *layout->GetLine(0)->GetRun(0);
    const float drawn = c.mode == CQXFontRun::Normal ? size : 0.583f * size;
    EXPECT_FLOAT_EQ(run.GetPixelSize(), drawn) << "mode " << c.mode;
    // The box starts at the top default, so these two offsets alone give the baseline of unshifted
    // text.
    const float baseline = layout->GetFirstLineAscent() + layout->GetFirstLineTopOffset();
    // The drawn size must be used to look up the glyph: the bitmap of the small l rises less, and
    // the offset for size 30 would give a wrong baseline.
    EXPECT_NEAR(Baseline(run.GetGlyph(0), drawn), baseline + c.shift, 1e-3f) << "mode " << c.mode;
  }
}

TEST_F(TextLayoutTest, UnderlinedRunsCarryTheirBar) {
  CQXTextLayoutParams params = Params("Hello", 0, kUnbounded);
  params.fontRuns[0].underline = 1;
  auto layout = Layout(params);
  const CQXTextLayoutLineRun& run = *layout->GetLine(0)->GetRun(0);
  ASSERT_TRUE(run.IsUnderlined());
  const float baseline = layout->GetFirstLineAscent() + layout->GetFirstLineTopOffset();
  EXPECT_GT(run.GetUnderlineThickness(), 0.0f);
  // Greater means lower on the page. The descender is added as a positive distance, so the bar
  // must lie between the baseline and the bottom of the font's descenders.
  EXPECT_GT(run.GetUnderlinePosition(), baseline) << "below the baseline";
  EXPECT_LT(run.GetUnderlinePosition(), baseline + layout->GetLine(0)->GetDescender());
}

TEST_F(TextLayoutTest, HitTestAndCharacterBoundsReadTheFirstLine) {
  auto layout = Layout(Params("Hello\nworld", CQXTextLayoutParams::MultiLine, kUnbounded));
  const std::vector<const CQXTextLayoutGlyph*> glyphs = Glyphs(*layout->GetLine(0));
  // The middle of the glyph's bitmap is where the answer changes: left of it the hit gives the
  // glyph's own index, right of it the next one, as for a caret placed between characters.
  const float middleOfE = glyphs[1]->x + static_cast<float>(glyphs[1]->width) / 2.0f;
  EXPECT_EQ(layout->GetCharacterIndexAt(-5.0f, 1.0f, 1.0f), 0);
  EXPECT_EQ(layout->GetCharacterIndexAt(middleOfE - 0.1f, 1.0f, 1.0f), 1);
  EXPECT_EQ(layout->GetCharacterIndexAt(middleOfE + 0.1f, 1.0f, 1.0f), 2);
  // Half of middleOfE at a scale of 2 falls on the same place in the line as middleOfE at a scale
  // of 1, and the 0.1 puts the point just past the middle.
  EXPECT_EQ(layout->GetCharacterIndexAt(middleOfE / 2.0f + 0.1f, 2.0f, 1.0f), 2) << "x is divided by the scale";
  // Five is the number of characters in "Hello": a point beyond the line gives the position after
  // its last character and does not go on into "world".
  EXPECT_EQ(layout->GetCharacterIndexAt(1000.0f, 1.0f, 1.0f), 5) << "past the first line";

  // Both indices are included, so 1 to 1 is a single character. The rectangle is the glyph's
  // bitmap box, not its advance or the line height.
  const CQXTextLayoutRect e = layout->GetCharacterBounds(1, 1, 1.0f, 1.0f);
  EXPECT_EQ(e, (CQXTextLayoutRect{glyphs[1]->x, glyphs[1]->y, glyphs[1]->x + static_cast<float>(glyphs[1]->width),
                                  glyphs[1]->y + static_cast<float>(glyphs[1]->height)}));
  // The bounds run from the left edge of the first glyph to the right edge of the last. Horizontal
  // values are divided by the first scale, 2, and the second scale differs so that mixing up the
  // two would show.
  const CQXTextLayoutRect word = layout->GetCharacterBounds(0, 4, 2.0f, 4.0f);
  EXPECT_FLOAT_EQ(word.left, glyphs[0]->x / 2.0f);
  EXPECT_FLOAT_EQ(word.right, (glyphs[4]->x + static_cast<float>(glyphs[4]->width)) / 2.0f);
  EXPECT_EQ(layout->GetCharacterBounds(0, 99, 1.0f, 1.0f), layout->GetCharacterBounds(0, 4, 1.0f, 1.0f))
      << "indices past the line stop at its end";
  EXPECT_EQ(layout->GetCharacterBounds(3, 1, 1.0f, 1.0f), CQXTextLayoutRect{}) << "reversed";
  // Indices 7 and 9 would lie in "world" if the count went on across lines; the empty rectangle
  // shows that it does not.
  EXPECT_EQ(layout->GetCharacterBounds(7, 9, 1.0f, 1.0f), CQXTextLayoutRect{}) << "past the end";

  // The glyph pointers gathered above must not be read from here on, as the lines they came from
  // are gone.
  layout->Clear();
  EXPECT_EQ(layout->GetLineCount(), 0u);
  EXPECT_EQ(layout->GetCharacterIndexAt(10.0f, 1.0f, 1.0f), 0);
  EXPECT_EQ(layout->GetCharacterBounds(0, 1, 1.0f, 1.0f), CQXTextLayoutRect{});
}

TEST_F(TextLayoutTest, AnInvalidFontIsLaidOutWithoutGlyphs) {
  qxtest::LogCapture log;
  CQXTextLayoutParams params = Params("Hello", CQXTextLayoutParams::Truncate | CQXTextLayoutParams::MultiLine, 20.0f);
  // SetUp loads one font, id 0, so 7 refers to none. Unlike a request with no font run at all,
  // which fails, this one succeeds and has no lines.
  params.fontRuns[0].fontId = 7;
  CQXTextLayoutHarfbuzz layout;
  EXPECT_TRUE(layout.Init(params, &m_renderer));
  EXPECT_EQ(layout.GetLineCount(), 0u);
}

TEST(TextLayoutParams, CompareWithinEpsilonAndOrderForMaps) {
  CQXTextLayoutParams a;
  a.text = CQXString("Hello");
  a.right = 100.0f;
  a.fontRuns = {CQXFontRun{}};
  CQXTextLayoutParams b = a;
  b.right += FLT_EPSILON / 4.0f;
  EXPECT_TRUE(a == b);
  // A map takes two keys as the same when neither is less than the other, so ordering has to agree
  // with equality.
  EXPECT_FALSE(a < b || b < a);

  struct Change {
    void (*apply)(CQXTextLayoutParams&);
    const char* what;
  };
  // Each entry alters one thing in a copy of a. "Hellp" keeps the length and differs in the last
  // letter, so comparing lengths or first letters is not enough. The lambdas capture nothing,
  // which lets them convert to plain function pointers.
  const Change changes[] = {
      {[](CQXTextLayoutParams& p) { p.flags = CQXTextLayoutParams::MultiLine; }, "flags"},
      {[](CQXTextLayoutParams& p) { p.scale = 2.0f; }, "scale"},
      {[](CQXTextLayoutParams& p) { p.top = 1.0f; }, "box"},
      {[](CQXTextLayoutParams& p) { p.text = CQXString("Hellp"); }, "text"},
      {[](CQXTextLayoutParams& p) { p.fontRuns[0].color = CQXColor(1.0f, 0.0f, 0.0f, 1.0f); }, "run colour"},
      {[](CQXTextLayoutParams& p) { p.fontRuns[0].end = 3; }, "run end"},
      {[](CQXTextLayoutParams& p) { p.fontRuns.push_back(CQXFontRun{}); }, "run count"},
  };
  std::map<CQXTextLayoutParams, int> keyed{{a, 0}};
  for (const Change& change : changes) {
    CQXTextLayoutParams changed = a;
    change.apply(changed);
    EXPECT_FALSE(changed == a) << change.what;
    // Exactly one of the two comparisons must hold. Both true would break the ordering a map
    // needs, and both false would make it take the two as one key.
    EXPECT_NE(changed < a, a < changed) << change.what;
    // Insertion succeeds just for a key not yet present, and the map keeps the earlier changes, so
    // the changed params must differ from each other as well as from a.
    EXPECT_TRUE(keyed.emplace(changed, 1).second) << change.what;
  }
  // b counts as the same key as a, so the map refuses it.
  EXPECT_FALSE(keyed.emplace(b, 2).second);

  CQXTextLayoutParams runs;
  runs.fontRuns = {CQXFontRun{}, CQXFontRun{}};
  runs.fontRuns[0].end = 4;
  runs.fontRuns[1].fontId = 3;
  // An end of 4 still covers index 4, and index 5 is the first that passes to the next run.
  EXPECT_EQ(runs.GetFontRunAt(4).end, 4u);
  EXPECT_EQ(runs.GetFontRunAt(5).fontId, 3);
  runs.fontRuns.pop_back();
  // With the second run gone nothing reaches index 5, and the lookup answers with a run whose font
  // id is -1.
  EXPECT_EQ(runs.GetFontRunAt(5).fontId, -1);
}

}  // namespace
