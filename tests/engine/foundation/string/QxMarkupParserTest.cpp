/*
 * Feeds marked-up text to the parser and checks the plain text, the style runs and the logged
 * problems that come out. Tags open with a backslash and a brace, hold key and value pairs, and
 * push a style that an end or blank tag takes back. Parse is the shared entry for the table tests;
 * it turns logging on, and a LogCapture created beforehand collects the messages. External styles
 * and fonts come from small fakes, the fonts through a lookup set on the parser class itself. The
 * last tests check splitting and joining of pairs without a full parse.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "QxLogCapture.h"
#include "foundation/string/QxMarkupParser.h"

namespace {

// Runs are told apart by font size: the default style has 10.
struct StyleRun {
  int32_t fontSize;
  // Position in the plain text, in code points, where the run stops; it starts where the previous
  // run ended. The last run has -1 and reaches to the end of the text. For abcdef, the ends 2, 4
  // and -1 cover ab, cd and ef.
  int32_t end;
  bool operator==(const StyleRun&) const = default;
};

// Lets GoogleTest print readable runs when a comparison fails.
std::ostream& operator<<(std::ostream& out, const StyleRun& run) {
  return out << "{" << run.fontSize << ", " << run.end << "}";
}

CQXTextStyle DefaultStyle() {
  CQXTextStyle style;
  style.fontSize = 10;
  return style;
}

struct ParseResult {
  bool ok;
  std::string plain;
  std::vector<CQXTextStyle> styles;

  // Reduces each full style to its size and end, which is what the tables compare; other fields
  // need checks on styles itself.
  std::vector<StyleRun> Runs() const {
    std::vector<StyleRun> runs;
    for (const CQXTextStyle& style : styles) runs.push_back({style.fontSize, style.end});
    return runs;
  }
};

ParseResult Parse(const std::string& text, const IQXExternalStylesProvider* provider = nullptr,
                  const CQXTextStyle& defaultStyle = DefaultStyle()) {
  ParseResult result;
  CQXString plain;
  // The true asks for problems to be logged. Tests that need logging off, or null outputs, call
  // the parser directly.
  result.ok = CQXQorveXMarkupParser().Parse(CQXString(text), defaultStyle, provider, true, &plain, &result.styles);
  result.plain = plain.GetStdString();
  return result;
}

class MapStyles : public IQXExternalStylesProvider {
 public:
  explicit MapStyles(std::map<std::string, std::string> styles) : m_styles(std::move(styles)) {}
  // An unknown name gives an empty string, which the parser reports as a style that could not be
  // located.
  CQXString GetStyle(const CQXString& name, int32_t) const override {
    const auto it = m_styles.find(name.GetStdString());
    return it == m_styles.end() ? CQXString() : CQXString(it->second);
  }

 private:
  std::map<std::string, std::string> m_styles;
};

// Every pair ends with a semicolon, so a further pair can be appended directly: u repeated twice
// gives u;u; and then font-size:5 follows as the third.
std::string RepeatPairs(const std::string& pair, int count) {
  std::string content;
  for (int i = 0; i < count; ++i) content += pair + ";";
  return content;
}

}  // namespace

// Each row's problem, when it has one, is the one line logged.
TEST(MarkupParser, TextAndRuns) {
  struct Case {
    const char* name;
    const char* text;
    const char* plain;
    std::vector<StyleRun> runs;
    const char* problem;  // null: the parse succeeds and logs nothing
  };
  const Case cases[] = {
      {"no markup", "plain", "plain", {{10, -1}}, nullptr},
      {"nested and closed", R"(ab\{font-size:20}cd\{end}ef)", "abcdef", {{10, 2}, {20, 4}, {10, -1}}, nullptr},
      {"tag at the start replaces the default run", R"(\{font-size:20}ab)", "ab", {{20, -1}}, nullptr},
      {"tags in a row leave one run", R"(ab\{font-size:20}\{font-size:30}cd)", "abcd", {{10, 2}, {30, -1}}, nullptr},
      {"blank content ends", R"(a\{font-size:20}b\{ ; ;}c)", "abc", {{10, 1}, {20, 2}, {10, -1}}, nullptr},
      {"empty content ends", R"(a\{font-size:20}b\{}c)", "abc", {{10, 1}, {20, 2}, {10, -1}}, nullptr},
      {"end returns to the enclosing style",
       R"(\{font-size:20}a\{font-size:30}b\{end}c)",
       "abc",
       {{20, 1}, {30, 2}, {20, -1}},
       nullptr},
      {"unbalanced end still adds a default run",
       R"(ab\{end}cd)",
       "abcd",
       {{10, 2}, {10, -1}},
       "Unbalanced tags found in marked-up text at byte position 0"},
      {"keys ignore case", R"(\{FONT-Size:20}a)", "a", {{20, -1}}, nullptr},
      {"positions count code points",
       "\xC3\xA9\\{font-size:20}\xC3\xBC",
       "\xC3\xA9\xC3\xBC",
       {{10, 1}, {20, -1}},
       nullptr},
      {"backslash tag writes an opener", R"(a\{\}b)", R"(a\{b)", {{10, -1}}, nullptr},
      {"escape tag writes an opener", R"(a\{escape}b)", R"(a\{b)", {{10, -1}}, nullptr},
      {"quoted brace stays in the tag", R"(\{font-size:"2\}0"}x)", "x", {{2, -1}}, nullptr},
      {"unquoted backslash does not protect a brace", R"(\{font-size:2\}0}x)", "0}x", {{2, -1}}, nullptr},
      {"quoted separators belong to the value", R"(\{font-size:" 7;font-size:9"}x)", "x", {{7, -1}}, nullptr},
      {"never closed",
       R"(ab\{font-size:20)",
       R"(ab\{font-size:20)",
       {{10, -1}},
       "Incomplete tag found in marked-up text."},
      {"quote never closed",
       R"(ab\{u:"x})",
       R"(ab\{u:"x})",
       {{10, -1}},
       "Unterminated quoted sequence found when searching for tag end in marked-up text."},
      {"escape cut off inside quotes",
       R"(ab\{u:"x\)",
       R"(ab\{u:"x\)",
       {{10, -1}},
       "Incomplete escape sequence found in marked-up text."},
      {"rest after a broken tag stays plain",
       R"(a\{font-size:20}b\{u:"c}d)",
       R"(ab\{u:"c}d)",
       {{10, 1}, {20, -1}},
       "Unterminated quoted sequence found when searching for tag end in marked-up text."},
      {"size with a unit", R"(\{font-size:12px}a)", "a", {{12, -1}}, nullptr},
      {"size that is no number",
       R"(\{font-size:abc}a)",
       "a",
       {{10, -1}},
       "Cannot parse font size 'abc' as integer. The font size will remain unchanged."},
      {"unknown key", R"(a\{size:20}b)", "ab", {{10, 1}, {10, -1}}, "Unrecognised tag key: 'size' (with value: '20')"},
      {"two end keys",
       R"(\{u}a\{end;end}b)",
       "ab",
       {{10, 1}, {10, -1}},
       "Multiple 'end' key found within the same tag. Only one 'end' key will considered."},
      {"style without a provider",
       R"(\{style:title}a)",
       "a",
       {{10, -1}},
       "External style 'title' specified, but no external styles provider has been supplied."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to exist before the parse, and is new for each row, so the lines counted below belong to
    // this row alone.
    qxtest::LogCapture capture;
    const ParseResult result = Parse(c.text);
    EXPECT_EQ(result.plain, c.plain);
    EXPECT_EQ(result.Runs(), c.runs);
    // Success and an empty log go together: a row that names a problem must also fail, even though
    // its plain text and runs are still delivered.
    EXPECT_EQ(result.ok, c.problem == nullptr);
    const auto lines = capture.Lines();
    if (c.problem == nullptr) {
      EXPECT_TRUE(lines.empty());
    } else {
      // Stops the test here when the count is wrong, since the checks below index the first line.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].message, c.problem);
      EXPECT_EQ(lines[0].tag, "CQXQorveXMarkupParser");
      EXPECT_EQ(lines[0].severity, CQXLogSeverity::Error);
    }
  }
}

// Whatever the text, the runs stay ordered and inside the plain text, and leaving the results
// out does not change the verdict.
TEST(MarkupParser, RunsStayInsideThePlainTextForAnyInput) {
  // Fragments that matter to the parser, mixed with ordinary text and a two-byte character. The
  // opener also stands as one piece, so tags turn up more often than by a backslash and a brace
  // meeting by chance.
  const char* pieces[] = {"a", "\xC3\xA9", "\\", "{", "}", "\"", ":", ";", " ", "u", "end", "font-size:2", "\\{"};
  // A fixed seed makes every run use the same texts, so a failure can be repeated; the trace below
  // prints the text that caused it.
  std::mt19937 generator(20261214);
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 40);
  // Random text produces many errors; capturing them keeps them out of the normal log. Their
  // content is not checked here.
  qxtest::LogCapture capture;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int n = length(generator); n > 0; --n) text += pieces[pick(generator)];
    SCOPED_TRACE(text);
    const ParseResult result = Parse(text);
    ASSERT_FALSE(result.styles.empty());
    EXPECT_EQ(result.styles.back().end, -1);
    // Measured through CQXString, not as the byte count of the std::string, because run ends count
    // code points: a two-byte character advances them by 1.
    const int32_t plainLength = static_cast<int32_t>(CQXString(result.plain).GetLength());
    int32_t start = 0;
    // Leaves out the last run, whose end is -1 and would fail the range check. Equal neighbouring
    // ends are accepted, so an empty run is not an error here.
    for (size_t i = 0; i + 1 < result.styles.size(); ++i) {
      EXPECT_GE(result.styles[i].end, start);
      EXPECT_LE(result.styles[i].end, plainLength);
      start = result.styles[i].end;
    }
    // Null outputs and logging turned off must give the same verdict as the full parse above.
    EXPECT_EQ(CQXQorveXMarkupParser().Parse(CQXString(text), DefaultStyle(), nullptr, false, nullptr, nullptr),
              result.ok);
  }
}

TEST(MarkupParser, StyleKeysSetTheirFields) {
  const ParseResult result =
      Parse(R"(\{COLOR:Red; u; sup; all-caps; leading:3; baseline-shift:-2; tracking:4; kern:5}a\{sub}b)");
  ASSERT_TRUE(result.ok);
  ASSERT_EQ(result.styles.size(), 2u);
  const CQXTextStyle& first = result.styles[0];
  // Both the key COLOR and the value Red are written in mixed case, so neither depends on one
  // fixed spelling.
  EXPECT_EQ(first.color, CQXColor::Named()[CQXColor::Red]);
  EXPECT_EQ(first.underline, 1);
  EXPECT_EQ(first.script, 2);
  EXPECT_TRUE(first.allCaps);
  EXPECT_EQ(first.leading, 3);
  EXPECT_EQ(first.baselineShift, -2);
  EXPECT_EQ(first.tracking, 4);
  EXPECT_EQ(first.kerning, 5);
  // The nested style inherits everything but what its tag changes.
  const CQXTextStyle& second = result.styles[1];
  // The sub key replaces the 2 that sup had set in the enclosing style; the two do not add up.
  EXPECT_EQ(second.script, 1);
  EXPECT_EQ(second.color, first.color);
  EXPECT_EQ(second.kerning, 5);
}

TEST(MarkupParser, BadColourIsBlackAndAlwaysLogged) {
  qxtest::LogCapture capture;
  CQXTextStyle defaultStyle = DefaultStyle();
  // White as the default proves that a bad name does not simply keep the inherited colour: the
  // result is black.
  defaultStyle.color = CQXColor::Named()[CQXColor::White];
  std::vector<CQXTextStyle> styles;
  EXPECT_FALSE(CQXQorveXMarkupParser().Parse(CQXString(R"(\{color:notacolour}a)"), defaultStyle, nullptr, false,
                                             nullptr, &styles));
  ASSERT_EQ(styles.size(), 1u);
  EXPECT_EQ(styles[0].color, CQXColor::Named()[CQXColor::Black]);
  // Logged although the call passed false for logging, unlike the problems in the next test.
  EXPECT_TRUE(capture.Contains("Cannot parse color name 'notacolour'"));
}

TEST(MarkupParser, ProblemsAreLoggedOnlyWhenAsked) {
  // Holds two problems: the second end tag has nothing left to close, and x is no number. The
  // first end tag is fine, as it closes u.
  const CQXString text(R"(ab\{u}cd\{end}\{end}\{font-size:x})");
  {
    qxtest::LogCapture capture;
    EXPECT_FALSE(CQXQorveXMarkupParser().Parse(text, DefaultStyle(), nullptr, false, nullptr, nullptr));
    EXPECT_TRUE(capture.Lines().empty());
  }
  qxtest::LogCapture capture;
  CQXString plain("stale");
  // Stale results must be replaced, not extended. The parse yields three runs, ab, cd and an empty
  // tail after the tags, so appending would leave six.
  std::vector<CQXTextStyle> styles(3);
  EXPECT_FALSE(CQXQorveXMarkupParser().Parse(text, DefaultStyle(), nullptr, true, &plain, &styles));
  EXPECT_EQ(plain, "abcd");
  EXPECT_EQ(styles.size(), 3u);
  const auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].tag, "CQXQorveXMarkupParser");
  EXPECT_EQ(lines[0].severity, CQXLogSeverity::Error);
  // Byte 14 is where the first end tag stops and the second begins. In the table above, a lone end
  // tag at byte 2 is reported at 0, so the position marks where the text after the previous tag
  // starts, not the faulty tag itself.
  EXPECT_EQ(lines[0].message, "Unbalanced tags found in marked-up text at byte position 14");
  EXPECT_EQ(lines[1].message, "Cannot parse font size 'x' as integer. The font size will remain unchanged.");
}

TEST(MarkupParser, PairsBeyondTheLimitAreSkipped) {
  // 1025 pairs are applied (the last sets the size); in a tag of 1026 the last is skipped.
  for (const int leading : {1024, 1025}) {
    SCOPED_TRACE(leading);
    qxtest::LogCapture capture;
    // With 1024 leading pairs, font-size is number 1025 and still counts; with 1025 it is number
    // 1026, is skipped, and the size stays at 10.
    const ParseResult result = Parse("\\{" + RepeatPairs("u", leading) + "font-size:5}a");
    const bool applied = leading == 1024;
    EXPECT_EQ(result.ok, applied);
    EXPECT_EQ(result.Runs(), (std::vector<StyleRun>{{applied ? 5 : 10, -1}}));
    EXPECT_EQ(capture.Contains("More thab 1024 key-value pairs found within a single tag."), !applied);
  }
}

TEST(MarkupParser, ExternalStyles) {
  // The style called loop names itself, so expanding it would never end on its own; the limit on
  // pairs per tag stops it. The one called empty has content but no pairs, and is reported as not
  // located.
  const MapStyles provider({{"title", "font-size:40; u"}, {"loop", "style:loop"}, {"empty", " ; "}});
  struct Case {
    const char* text;
    int32_t fontSize;
    bool ok;
    // Only a part of the expected line, looked up with Contains, unlike the exact comparison in
    // TextAndRuns.
    const char* message;
  };
  const Case cases[] = {
      {R"(\{style:title}a)", 40, true, nullptr},
      // The style's pairs come right after its key, so later pairs of the tag override them.
      {R"(\{style:title;font-size:41}a)", 41, true, nullptr},
      {R"(\{font-size:41;style:title}a)", 40, true, nullptr},
      {R"(\{style:nope}a)", 10, false,
       "External style 'nope' could not be located in provided external styles provider."},
      {R"(\{style:empty}a)", 10, false, "External style 'empty' could not be located"},
      {R"(\{style:loop}a)", 10, false, "More thab 1024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    qxtest::LogCapture capture;
    const ParseResult result = Parse(c.text, &provider);
    EXPECT_EQ(result.ok, c.ok);
    ASSERT_FALSE(result.styles.empty());
    EXPECT_EQ(result.styles[0].fontSize, c.fontSize);
    if (c.message != nullptr) {
      EXPECT_TRUE(capture.Contains(c.message));
    }
  }
}

namespace {

// A fixed font table that answers both directions: names to ID, and ID to names. Names match
// without regard to case, as a request for serif and BOLD has to find Serif Bold.
class FakeFonts : public IQXMarkupFontLookup {
 public:
  int32_t GetFontIdByFamily(const CQXString& family, const CQXString& style) const override {
    for (const Font& font : kFonts) {
      if (family.Compare(font.family, true) == 0 && style.Compare(font.style, true) == 0) return font.id;
    }
    // The value for no such font; the tests also use -1 as the ID of an unknown current font.
    return -1;
  }
  bool GetFontInfo(int32_t fontId, CQXString* family, CQXString* style) const override {
    for (const Font& font : kFonts) {
      if (font.id == fontId) {
        *family = font.family;
        *style = font.style;
        return true;
      }
    }
    // The outputs stay untouched when the ID is unknown, so the caller must look at the return
    // value first.
    return false;
  }

 private:
  struct Font {
    int32_t id;
    const char* family;
    const char* style;
  };
  // The gaps matter to the tests: Sans has no Bold, so changing only the family from Serif Bold
  // fails, and Mono has an empty style, which leads to the Regular fallback.
  static constexpr Font kFonts[] = {
      {1, "Serif", "Regular"}, {2, "Serif", "Bold"}, {4, "Sans", "Regular"}, {5, "Mono", ""}};
};

class MarkupFonts : public ::testing::Test {
 protected:
  void SetUp() override { CQXQorveXMarkupParser::SetFontLookup(&m_fonts); }
  // The lookup is static and stays set beyond this test. It must be cleared before m_fonts goes
  // away with the fixture, and the test without a lookup relies on finding none.
  void TearDown() override { CQXQorveXMarkupParser::SetFontLookup(nullptr); }

 private:
  FakeFonts m_fonts;
};

}  // namespace

TEST_F(MarkupFonts, RequestedFamilyAndStyleResolve) {
  struct Case {
    int32_t defaultFont;
    const char* text;
    int32_t font;
    bool ok;
  };
  const Case cases[] = {
      {1, R"(\{font:serif;font-style:BOLD}a)", 2, true},
      {1, R"(\{font-style:Bold}a)", 2, true},     // family of the current font
      {2, R"(\{font-family:Sans}a)", 2, false},   // Sans Bold is not there
      {1, R"(\{font-family:Sans}a)", 4, true},    // style of the current font
      {5, R"(\{font:Sans}a)", 4, true},           // the current font has no style: Regular
      {-1, R"(\{font:Sans}a)", 4, true},          // an unknown current font: Regular
      {-1, R"(\{font-style:Bold}a)", -1, false},  // nothing to take the family from
      {1, R"(\{font:Nope;font-style:Bold}a)", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Keeps the errors of the failing rows out of the normal log; the messages themselves are
    // checked in the next test.
    qxtest::LogCapture capture;
    CQXTextStyle defaultStyle = DefaultStyle();
    defaultStyle.fontId = c.defaultFont;
    const ParseResult result = Parse(c.text, nullptr, defaultStyle);
    EXPECT_EQ(result.ok, c.ok);
    ASSERT_EQ(result.styles.size(), 1u);
    // A failed request leaves the font as it was, so failing rows expect their default font: Serif
    // Bold stays 2 when Sans Bold is missing.
    EXPECT_EQ(result.styles[0].fontId, c.font);
  }
}

TEST_F(MarkupFonts, UnresolvedFontsAreReported) {
  qxtest::LogCapture capture;
  CQXTextStyle defaultStyle = DefaultStyle();
  defaultStyle.fontId = 77;
  // The first tag gives only a style and needs the current font for its family, which fails on ID
  // 77. The second gives both names, so its failure is about the pair and not the ID.
  EXPECT_FALSE(Parse(R"(\{font-style:Bold}a\{font:Nope;font-style:Italic}b)", nullptr, defaultStyle).ok);
  EXPECT_TRUE(capture.Contains(
      "Unable to locate existing font with ID 77 in order to resolve font style 'Bold'. The font will remain unchanged."));
  EXPECT_TRUE(capture.Contains(
      "Unable to locate font with family 'Nope' and style 'Italic' for use in marked-up " "text. The font will remain unchanged."));
}

TEST(MarkupParser, WithoutAFontLookupNoFontIsFound) {
  qxtest::LogCapture capture;
  const ParseResult result = Parse(R"(\{font:Serif;font-style:Bold}a)");
  EXPECT_FALSE(result.ok);
  // DefaultStyle sets no font, so -1 is the untouched default.
  EXPECT_EQ(result.styles[0].fontId, -1);
}

TEST(MarkupParser, ContainsMarkup) {
  EXPECT_TRUE(CQXQorveXMarkupParser::ContainsMarkup(R"(a\{b)"));
  // The backslash and the brace have to be adjacent; a space between them makes it plain text.
  EXPECT_FALSE(CQXQorveXMarkupParser::ContainsMarkup(R"(a\ {b)"));
  EXPECT_FALSE(CQXQorveXMarkupParser::ContainsMarkup(""));
}

TEST(MarkupStylePairs, Split) {
  using Pairs = CQXQorveXMarkupParser::StylePairs;
  // The first colon outside quotes and escapes splits key from value, so a:b:c gives b:c as the
  // value. Blanks around the parts are trimmed unless quoted, pairs with an empty key are dropped,
  // and a backslash at the very end is kept as a character.
  struct Case {
    const char* content;
    Pairs pairs;
  };
  const Case cases[] = {
      {"color:red; font : Serif ", {{"color", "red"}, {"font", "Serif"}}},
      {R"(a:"x;y:z")", {{"a", "x;y:z"}}},
      {R"( "k:1" : " v " )", {{"k:1", " v "}}},
      {R"(a: " b" c )", {{"a", " b c"}}},
      {"a:b:c", {{"a", "b:c"}}},
      {"x", {{"x", ""}}},
      {" ; :v; ", {}},
      {R"(a\;b:c\"d)", {{"a;b", "c\"d"}}},
      {R"(a:b\)", {{"a", "b\\"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(CQXQorveXMarkupParser::SplitStylePairs(c.content), c.pairs);
  }
}

TEST(MarkupStylePairs, JoinEscapesWhatSplitWouldReadDifferently) {
  using Pairs = CQXQorveXMarkupParser::StylePairs;
  // An empty value is written as the bare key without a colon, which splits back into the same
  // pair.
  EXPECT_EQ(CQXQorveXMarkupParser::JoinStylePairs({{"a", "b"}, {"c", ""}}), "a:b; c;");
  EXPECT_EQ(CQXQorveXMarkupParser::JoinStylePairs({{"color", "red"}, {"", "dropped"}, {"font", "Serif"}}),
            "color:red; font:Serif;");
  // A colon inside the key gets a backslash, while a value with a leading blank gets quotes,
  // because splitting would otherwise trim it.
  EXPECT_EQ(CQXQorveXMarkupParser::JoinStylePairs({{"k:ey", " v"}}), R"(k\:ey:" v";)");
  // Each of the first three pairs holds something that splitting treats specially, and the last
  // has an empty value. The round trip works only for pairs with a key, since joining drops the
  // others.
  const Pairs pairs = {{"k:ey", "v;1"}, {"back\\slash", " padded "}, {"q\"uote", "x"}, {"plain", ""}};
  EXPECT_EQ(CQXQorveXMarkupParser::SplitStylePairs(CQXQorveXMarkupParser::JoinStylePairs(pairs)), pairs);
}
