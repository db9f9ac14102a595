// Colours: the named table against the X11 colour database (with the CSS keywords that differ
// from it), the text forms, the byte and packed forms, and HSL against Python's colorsys.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "QxLogCapture.h"
#include "QxRgb.h"
#include "QxTestFixtures.h"
#include "foundation/value/QxColor.h"

namespace {

using qxtest::Rgb;

::testing::AssertionResult SameColor(const CQXColor& actual, float r, float g, float b, float a,
                                     float tolerance = 1e-6f) {
  // The tolerance is absolute, per channel and inclusive. The default of 1e-6 is far below one
  // byte step (1/255, about 0.0039), so a colour one byte off in a channel fails. A NaN channel
  // makes its comparison false and fails as well.
  if (std::fabs(actual.GetRed() - r) <= tolerance && std::fabs(actual.GetGreen() - g) <= tolerance &&
      std::fabs(actual.GetBlue() - b) <= tolerance && std::fabs(actual.GetAlpha() - a) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "got (" << actual.GetRed() << ", " << actual.GetGreen() << ", "
                                       << actual.GetBlue() << ", " << actual.GetAlpha() << "), expected (" << r << ", "
                                       << g << ", " << b << ", " << a << ")";
}

// The table's names in their fixed order.
// clang-format off: the names in rows, not one a line.
const char* const kOrder[] = {
    "transparent", "pink", "lightpink", "hotpink", "deeppink", "palevioletred", "mediumvioletred", "lightsalmon",
    "salmon", "darksalmon", "lightcoral", "indianred", "crimson", "firebrick", "darkred", "red", "orangered",
    "tomato", "coral", "darkorange", "orange", "yellow", "lightyellow", "lemonchiffon", "lightgoldenrodyellow",
    "papayawhip", "moccasin", "peachpuff", "palegoldenrod", "khaki", "darkkhaki", "gold", "cornsilk",
    "blanchedalmond", "bisque", "navajowhite", "wheat", "burlywood", "tan", "rosybrown", "sandybrown", "goldenrod",
    "darkgoldenrod", "peru", "chocolate", "saddlebrown", "sienna", "brown", "maroon", "darkolivegreen", "olive",
    "olivedrab", "yellowgreen", "limegreen", "lime", "lawngreen", "chartreuse", "greenyellow", "springgreen",
    "mediumspringgreen", "lightgreen", "palegreen", "darkseagreen", "mediumseagreen", "seagreen", "forestgreen",
    "green", "darkgreen", "mediumaquamarine", "aqua", "cyan", "lightcyan", "paleturquoise", "aquamarine",
    "turquoise", "mediumturquoise", "darkturquoise", "lightseagreen", "cadetblue", "darkcyan", "teal",
    "lightsteelblue", "powderblue", "lightblue", "skyblue", "lightskyblue", "deepskyblue", "dodgerblue",
    "cornflowerblue", "steelblue", "royalblue", "blue", "mediumblue", "darkblue", "navy", "midnightblue",
    "lavender", "thistle", "plum", "violet", "orchid", "fuchsia", "magenta", "mediumorchid", "mediumpurple",
    "blueviolet", "darkviolet", "darkorchid", "darkmagenta", "purple", "indigo", "darkslateblue", "rebeccapurple",
    "slateblue", "mediumslateblue", "white", "snow", "honeydew", "mintcream", "azure", "aliceblue", "ghostwhite",
    "whitesmoke", "seashell", "beige", "oldlace", "floralwhite", "ivory", "antiquewhite", "linen",
    "lavenderblush", "mistyrose", "gainsboro", "lightgrey", "silver", "darkgray", "gray", "dimgray",
    "lightslategray", "slategray", "darkslategray", "black"};
// clang-format on

// The CSS keywords that X11 lacks or defines differently.
const std::map<std::string, Rgb> kCssOnly = {{"transparent", {0, 0, 0}}, {"aqua", {0, 255, 255}},
                                             {"fuchsia", {255, 0, 255}}, {"lime", {0, 255, 0}},
                                             {"olive", {128, 128, 0}},   {"silver", {192, 192, 192}},
                                             {"teal", {0, 128, 128}},    {"crimson", {220, 20, 60}},
                                             {"indigo", {75, 0, 130}},   {"rebeccapurple", {102, 51, 153}},
                                             {"gray", {128, 128, 128}},  {"grey", {128, 128, 128}},
                                             {"green", {0, 128, 0}},     {"maroon", {128, 0, 0}},
                                             {"purple", {128, 0, 128}}};

// X11's colour database, names lower-cased, single words only.
std::map<std::string, Rgb> ReadX11Colors() {
  std::map<std::string, Rgb> colors;
  // A missing or unreadable file leaves the stream failed, so the loop never runs and the map
  // comes back empty; the caller has to check the size.
  std::ifstream in("/usr/share/X11/rgb.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Rgb rgb{};
    std::string name, extra;
    // Keeps a line only if it holds three numbers and exactly one word after them. A line that
    // starts with anything but a number fails the first extraction, and a spaced name such as
    // "ghost white" is dropped because "white" lands in extra.
    if (!(fields >> rgb.r >> rgb.g >> rgb.b >> name) || (fields >> extra)) continue;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    colors.emplace(name, rgb);
  }
  return colors;
}

TEST(ColorNamedTest, EveryNameAndSpellingParsesToItsKeywordValue) {
  const auto x11 = ReadX11Colors();
  ASSERT_GT(x11.size(), 500u) << "the X11 colour database (/usr/share/X11/rgb.txt, package x11-common)";
  const auto& named = CQXColor::Named();
  // This has to stop the test on a mismatch: the loop below indexes kOrder up to named.size(), so
  // a longer table would read past the array.
  ASSERT_EQ(std::size(kOrder), named.size());

  // Looks in the CSS map first, because its value wins for a name in both sources: "green" is (0,
  // 128, 0) here and (0, 255, 0) in X11. A name found in neither records a failure and returns
  // channels of -1, which avoids dereferencing end() and matches no valid colour.
  auto expected = [&](const std::string& name) {
    const auto css = kCssOnly.find(name);
    if (css != kCssOnly.end()) return css->second;
    const auto found = x11.find(name);
    EXPECT_NE(found, x11.end()) << name;
    return found != x11.end() ? found->second : Rgb{-1, -1, -1};
  };
  auto check = [&](const std::string& name, const CQXColor& color) {
    const Rgb rgb = expected(name);
    const float alpha = name == "transparent" ? 0.0f : 1.0f;
    EXPECT_TRUE(SameColor(color, rgb.r / 255.0f, rgb.g / 255.0f, rgb.b / 255.0f, alpha)) << name;
  };
  for (size_t i = 0; i < named.size(); ++i) {
    SCOPED_TRACE(kOrder[i]);
    check(kOrder[i], named[i]);
    bool error = false;
    EXPECT_EQ(CQXColor::FromString(kOrder[i], &error), named[i]);
    EXPECT_FALSE(error);
  }
  // Maps each extra spelling to the one in kOrder. Six go from grey to gray, but the table spells
  // "lightgrey" with an e, so that pair runs the other way. Each alias is checked against its own
  // reference value and for equality with the entry it stands for.
  const std::map<std::string, std::string> aliases = {
      {"darkgrey", "darkgray"},   {"darkslategrey", "darkslategray"},   {"dimgrey", "dimgray"},    {"grey", "gray"},
      {"lightgray", "lightgrey"}, {"lightslategrey", "lightslategray"}, {"slategrey", "slategray"}};
  for (const auto& [alias, entry] : aliases) {
    const CQXColor color = CQXColor::FromString(alias.c_str());
    check(alias, color);
    EXPECT_EQ(color, CQXColor::FromString(entry.c_str())) << alias;
  }

  EXPECT_EQ(named[CQXColor::Black].ToHexString(CQXColor::RGBA), "#000000FF");
  EXPECT_EQ(named[CQXColor::White].ToHexString(CQXColor::RGBA), "#FFFFFFFF");
  EXPECT_EQ(named[CQXColor::Red].ToHexString(CQXColor::RGBA), "#FF0000FF");
  EXPECT_EQ(named[CQXColor::Green].ToHexString(CQXColor::RGBA), "#008000FF");
  EXPECT_EQ(named[CQXColor::Lime].ToHexString(CQXColor::RGBA), "#00FF00FF");
  EXPECT_EQ(named[3].ToHexString(CQXColor::RGBA), "#FF69B4FF");
  EXPECT_EQ(named[CQXColor::Gray].ToHexString(CQXColor::RGBA), "#808080FF");
  EXPECT_EQ(named[CQXColor::LightGrey].ToHexString(CQXColor::RGBA), "#D3D3D3FF");
  EXPECT_EQ(named[CQXColor::Orange].ToHexString(CQXColor::RGBA), "#FFA500FF");
  EXPECT_EQ(named[CQXColor::Yellow].ToHexString(CQXColor::RGBA), "#FFFF00FF");
  EXPECT_EQ(named[CQXColor::Blue].ToHexString(CQXColor::RGBA), "#0000FFFF");
  EXPECT_EQ(named[CQXColor::Magenta].ToHexString(CQXColor::RGBA), "#FF00FFFF");
}

// Every text form: the colour it gives, or the message its failure logs.
TEST(ColorTextTest, TextFormsParseOrFailWithTheirMessage) {
  const char* const kLength = "The hexadecimal color '%s' has an unexpected length. Returing 'Black' instead.";
  const char* const kHex = "The hexadecimal color '%s' could not be parsed. Returing 'Black' instead.";
  const char* const kFunctional = "The rgb%s color '%s' could not be parsed. Returing 'Black' instead.";
  const char* const kName = "Could not find '%s', color. Returing 'Black' instead.";
  struct Case {
    const char* text;
    float r, g, b, a;
    const char* failure;  // null: parses
    // Fills the first placeholder of kFunctional: "a" for the forms with alpha, empty otherwise.
    // The wording is shared with the HSL forms, so a bad hsla text is reported as an rgba colour.
    const char* plural = "";
  };
  // The rows fix these rules. Hex takes 3, 4, 6 or 8 digits, and a short digit is doubled, so a
  // becomes 0xAA. A plain RGB number is divided by 255 without clamping, so 300 gives about 1.18,
  // while 50% gives 0.5. Hue is in degrees and wraps: 480 is 120, pure green. For hsl(300,50%,75%)
  // the spread is (1 - |2 * 0.75 - 1|) * 0.5 = 0.25 around 0.75, giving 0.875 and 0.625. Names
  // ignore case, but function names do not.
  const Case cases[] = {
      {"#abc", 0xAA / 255.0f, 0xBB / 255.0f, 0xCC / 255.0f, 1, nullptr},
      {"#abcd", 0xAA / 255.0f, 0xBB / 255.0f, 0xCC / 255.0f, 0xDD / 255.0f, nullptr},
      {"#AABBCC", 0xAA / 255.0f, 0xBB / 255.0f, 0xCC / 255.0f, 1, nullptr},
      {"#aabbcc", 0xAA / 255.0f, 0xBB / 255.0f, 0xCC / 255.0f, 1, nullptr},
      {"#11223344", 0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 0x44 / 255.0f, nullptr},
      {"#", 0, 0, 0, 1, kLength},
      {"#a", 0, 0, 0, 1, kLength},
      {"#ab", 0, 0, 0, 1, kLength},
      {"#abcde", 0, 0, 0, 1, kLength},
      {"#abcdef1", 0, 0, 0, 1, kLength},
      {"#abcdef123", 0, 0, 0, 1, kLength},
      {"#GGGGGG", 0, 0, 0, 1, kHex},
      {"#12345G", 0, 0, 0, 1, kHex},
      {"rgb(255, 0, 0)", 1, 0, 0, 1, nullptr},
      {"rgb(100%,0%,0%)", 1, 0, 0, 1, nullptr},
      {"rgb( 51 , 102 ,  50 % )", 0.2f, 0.4f, 0.5f, 1, nullptr},
      {"rgb(300,0,0)", 300 / 255.0f, 0, 0, 1, nullptr},
      {"RED", 1, 0, 0, 1, nullptr},
      {"Red", 1, 0, 0, 1, nullptr},
      {"RGB(255,0,0)", 0, 0, 0, 1, kName},
      {"rgba(0,0,255,0.5)", 0, 0, 1, 0.5f, nullptr},
      {"rgba(0,0,255,50%)", 0, 0, 1, 0.5f, nullptr},
      {"rgba(0,0,255)", 0, 0, 0, 1, kFunctional, "a"},
      {"rgba(0,0,255,1,1)", 0, 0, 0, 1, kFunctional, "a"},
      {"rgb(1,,2)", 0, 0, 0, 1, kFunctional},
      {"rgb()", 0, 0, 0, 1, kFunctional},
      {"rgb(1,2,3", 0, 0, 0, 1, kFunctional},
      {"rgb(1,2,x)", 0, 0, 0, 1, kFunctional},
      {"rgb(1,2,3px)", 0, 0, 0, 1, kFunctional},
      {"hsl(120, 1, 0.5)", 0, 1, 0, 1, nullptr},
      {"hsl(120,100%,50%)", 0, 1, 0, 1, nullptr},
      {"hsl(480,1,0.5)", 0, 1, 0, 1, nullptr},
      {"hsla(240,1,0.5,25%)", 0, 0, 1, 0.25f, nullptr},
      {"hsl(0,0,0.5)", 0.5f, 0.5f, 0.5f, 1, nullptr},
      {"hsl(60,1,0.25)", 0.5f, 0.5f, 0, 1, nullptr},
      {"hsl(300,50%,75%)", 0.875f, 0.625f, 0.875f, 1, nullptr},
      {"hsl(30,1,1)", 1, 1, 1, 1, nullptr},
      {"hsl(120,1)", 0, 0, 0, 1, kFunctional},
      {"hsla(1,1,1)", 0, 0, 0, 1, kFunctional, "a"},
      {"transparent", 0, 0, 0, 0, nullptr},
      {"grey", 128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1, nullptr},
      {" red", 0, 0, 0, 1, kName},
      {"reddish", 0, 0, 0, 1, kName},
      {"", 0, 0, 0, 1, "Empty color provided. Returing 'Black' instead."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool error = false;
    const CQXColor flagged = CQXColor::FromString(c.text, &error);
    EXPECT_EQ(error, c.failure != nullptr);
    EXPECT_TRUE(SameColor(flagged, c.r, c.g, c.b, c.a, 2e-6f));

    // The capture opens after the flagged parse and lives for one iteration, so it holds only what
    // this second call, made without a flag, logs.
    qxtest::LogCapture log;
    const CQXColor logged = CQXColor::FromString(c.text);
    EXPECT_TRUE(SameColor(logged, c.r, c.g, c.b, c.a, 2e-6f));
    if (c.failure == nullptr) {
      EXPECT_TRUE(log.Lines().empty());
      continue;
    }
    char message[512];
    if (std::strstr(c.failure, "rgb%s") != nullptr) {
      std::snprintf(message, sizeof message, c.failure, c.plural, c.text);
    } else {
      std::snprintf(message, sizeof message, c.failure, c.text);
    }
    // Has to be an ASSERT, since the lines below read element 0. On failure it leaves the whole
    // test, so later rows are not tried.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].message, message);
    EXPECT_EQ(log.Lines()[0].tag, "CQXColor");
    EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Warning);
  }
}

// The flag starts as true, so a parse that wrote false on success would be caught. A caller can
// therefore pass one flag to several parses and test it once at the end, but must clear it first.
TEST(ColorTextTest, SuccessLeavesTheErrorFlagAlone) {
  bool error = true;
  CQXColor::FromString("red", &error);
  EXPECT_TRUE(error);
  qxtest::LogCapture log;
  CQXColor::FromString("nonsense", &error);
  EXPECT_TRUE(log.Lines().empty()) << "a caller with a flag gets no log line";
}

TEST(ColorValueTest, BytesPackingAndHexText) {
  struct ByteCase {
    float value;
    uint8_t byte;
  };
  // The bytes agree with truncating value * 256 and limiting the result to 0..255: 0.5 gives 128,
  // 0.25 gives 64, and 1.0 would give 256 and is limited to 255. NaN has to give 255 too.
  for (const ByteCase& c : {ByteCase{0.5f, 128},
                            {1.0f, 255},
                            {-0.1f, 0},
                            {1.5f, 255},
                            {0.999f, 255},
                            {0.0f, 0},
                            {0.25f, 64},
                            {std::nanf(""), 255}}) {
    CQXColor color(c.value, 0.0f, 0.0f, c.value);
    EXPECT_EQ(color.GetRedByte(), c.byte) << c.value;
    EXPECT_EQ(color.GetAlphaByte(), c.byte) << c.value;
  }

  const CQXColor color(0x11, 0x22, 0x33, 0x44);
  // The letters of a format name run from the highest byte to the lowest, so ARGB puts alpha 0x44
  // on top: 0x44112233.
  EXPECT_EQ(color.ToPacked(CQXColor::RGBA), 0x11223344u);
  EXPECT_EQ(color.ToPacked(CQXColor::ARGB), 0x44112233u);
  EXPECT_EQ(color.ToPacked(CQXColor::BGRA), 0x33221144u);
  EXPECT_EQ(color.ToPacked(CQXColor::ABGR), 0x44332211u);
  EXPECT_EQ(color.ToPacked(static_cast<CQXColor::PackedFormat>(4)), 0u);
  for (auto format : {CQXColor::RGBA, CQXColor::ARGB, CQXColor::BGRA, CQXColor::ABGR}) {
    // Bytes survive the trip through floats: 0x11 is 17, held as 17 / 255 = 0.0667, and 0.0667 *
    // 256 = 17.07 truncates to 17 again.
    EXPECT_EQ(CQXColor::FromPacked(0x11223344u, format).ToPacked(format), 0x11223344u) << format;
  }
  EXPECT_EQ(CQXColor::FromPacked(0xFF000000u, CQXColor::ABGR), CQXColor::Named()[CQXColor::Black]);
  EXPECT_EQ(CQXColor::FromPacked(0xFFFFFFFFu, CQXColor::ABGR), CQXColor::Named()[CQXColor::White]);
  EXPECT_EQ(CQXColor::FromPacked(0x80FF0000u, CQXColor::ARGB).ToHexString(CQXColor::RGBA), "#FF000080");
  EXPECT_EQ(CQXColor(0.0f, 0.0f, 0.0f, 0.0f).ToHexString(CQXColor::RGBA), "#00000000");
  // Tells truncation of 0.05 * 256 = 12.8, which is 0x0C, from rounding of 0.05 * 255 = 12.75,
  // which would give 0x0D.
  EXPECT_EQ(CQXColor(0.0f, 0.0f, 0.05f, 1.0f).ToHexString(CQXColor::RGBA), "#00000CFF");
}

TEST(ColorValueTest, ComparisonsConstructionAndHelpers) {
  const CQXColor base(0.5f, 0.5f, 0.5f, 1.0f);
  EXPECT_EQ(base, CQXColor(0.5f + 1e-8f, 0.5f, 0.5f, 1.0f));
  EXPECT_NE(base, CQXColor(0.5f + 1e-6f, 0.5f, 0.5f, 1.0f));
  EXPECT_LT(base, CQXColor(0.5f, 0.5f, 0.5f + 1e-6f, 1.0f));
  // Channels are compared in order from red. Here red decides, 0.1 against 0.2, although the other
  // three are larger on the left; in the line above blue decides because red and green are equal.
  EXPECT_LT(CQXColor(0.1f, 0.9f, 0.9f, 0.9f), CQXColor(0.2f, 0.0f, 0.0f, 0.0f));
  EXPECT_GE(base, base);
  EXPECT_LE(base, base);
  EXPECT_FALSE(base < base);

  EXPECT_TRUE(SameColor(CQXColor(glm::vec3(0.1f, 0.2f, 0.3f)), 0.1f, 0.2f, 0.3f, 1.0f));
  EXPECT_TRUE(SameColor(CQXColor(glm::vec4(0.1f, 0.2f, 0.3f, 0.4f)), 0.1f, 0.2f, 0.3f, 0.4f));
  CQXColor assigned(0.0f, 0.0f, 0.0f, 0.2f);
  assigned = glm::vec3(0.7f, 0.8f, 0.9f);
  EXPECT_TRUE(SameColor(assigned, 0.7f, 0.8f, 0.9f, 1.0f));
  EXPECT_TRUE(SameColor(CQXColor(0.25, 0.5, 0.75, 1.0), 0.25f, 0.5f, 0.75f, 1.0f));
  CQXColor set;
  // The argument type selects the scale: an int is a byte, so 51 gives 51 / 255 = 0.2 and 255
  // gives 1, while a float or double is the channel itself.
  set.SetRed(51);
  set.SetGreen(0.5);
  set.SetBlue(0.25f);
  set.SetAlpha(255);
  EXPECT_TRUE(SameColor(set, 0.2f, 0.5f, 0.25f, 1.0f));

  // Inversion is 1 - c for the three colour channels with no clamping, so 1.5 becomes -0.5 and
  // -0.5 becomes 1.5; alpha stays 0.3. Clamping, by contrast, covers alpha too.
  EXPECT_TRUE(SameColor(CQXColor(0.2f, 1.5f, -0.5f, 0.3f).Inverted(), 0.8f, -0.5f, 1.5f, 0.3f));
  EXPECT_TRUE(SameColor(CQXColor(-0.2f, 1.5f, 0.5f, 2.0f).Clamped(), 0.0f, 1.0f, 0.5f, 1.0f));
  EXPECT_TRUE(SameColor(CQXColor(300, 0, 0, 255), 300 / 255.0f, 0, 0, 1)) << "no clamping on construction";
  EXPECT_FALSE(CQXColor(1.0f, 1.0f, 1.0f, 1e-8f).IsVisible());
  EXPECT_TRUE(CQXColor(1.0f, 1.0f, 1.0f, 1e-6f).IsVisible());
}

TEST(ColorHSLTest, ConversionsAgreeWithPythonColorsys) {
  const auto tool = qxtest::ToolsDir() / "clock" / "colorsys_reference.py";
  const auto result = qxtest::Run(qxtest::ShellQuote(qxtest::Python()) + " " + qxtest::ShellQuote(tool.string()));
  ASSERT_EQ(result.status, 0);
  std::istringstream lines(result.output);
  std::string kind;
  float in[3], out[3];
  int checked = 0;
  // Each record is a kind and six numbers. The loop ends at the first record that does not parse
  // as well as at the end of the output, which is why the records are counted and the count is
  // tested afterwards.
  while (lines >> kind >> in[0] >> in[1] >> in[2] >> out[0] >> out[1] >> out[2]) {
    SCOPED_TRACE(kind + " " + std::to_string(in[0]) + " " + std::to_string(in[1]) + " " + std::to_string(in[2]));
    if (kind == "hsl") {
      EXPECT_TRUE(SameColor(CQXColor::FromHSL(in[0], in[1], in[2], 0.5f), out[0], out[1], out[2], 0.5f, 2e-6f));
      // Hue is measured in turns here, not in degrees as in the text form, so adding 2.0 goes
      // round twice and must give the same colour. The vec3 overload sets alpha to 1.
      const CQXColor wrapped = CQXColor::FromHSL(glm::vec3(in[0] + 2.0f, in[1], in[2]));
      EXPECT_TRUE(SameColor(wrapped, out[0], out[1], out[2], 1.0f, 2e-6f)) << "hue wraps around";
    } else {
      const glm::vec4 hsl = CQXColor(in[0], in[1], in[2], 0.75f).ToHSL();
      // colorsys answers hue, lightness, saturation; the engine's hue of a grey is 0 as well.
      EXPECT_NEAR(hsl.x, out[0], 2e-6f);
      EXPECT_NEAR(hsl.y, out[1], 2e-6f);
      EXPECT_NEAR(hsl.z, out[2], 2e-6f);
      EXPECT_EQ(hsl.w, 0.75f);
    }
    ++checked;
  }
  EXPECT_GT(checked, 1000);
}

TEST(ColorHSLTest, ComponentSettersKeepTheOtherComponentsAndAlpha) {
  CQXColor color = CQXColor::FromHSL(0.25f, 0.5f, 0.5f, 0.4f);
  EXPECT_NEAR(color.GetHue(), 0.25f, 1e-6f);
  EXPECT_NEAR(color.GetSaturation(), 0.5f, 1e-6f);
  EXPECT_NEAR(color.GetLightness(), 0.5f, 1e-6f);
  color.SetHue(0.5f);
  // Lightness 0.5 and saturation 0.5 put the channels at 0.5 plus or minus 0.25. Hue 0.5 is cyan,
  // so red gets the low value and green and blue the high one.
  EXPECT_TRUE(SameColor(color, 0.25f, 0.75f, 0.75f, 0.4f));
  color.SetSaturation(0.0f);
  EXPECT_TRUE(SameColor(color, 0.5f, 0.5f, 0.5f, 0.4f));
  color = CQXColor::FromHSL(0.0f, 1.0f, 0.5f, 1.0f);
  // The int form is a byte again: 255 is lightness 1, which is white for every hue, whereas the
  // float 2.0 further down has to be clamped to reach the same result.
  color.SetLightness(255);
  EXPECT_TRUE(SameColor(color, 1.0f, 1.0f, 1.0f, 1.0f));
  color = CQXColor::FromHSL(0.0f, 1.0f, 0.5f, 1.0f);
  color.SetLightness(2.0f);
  EXPECT_TRUE(SameColor(color, 1.0f, 1.0f, 1.0f, 1.0f)) << "lightness is clamped";
  EXPECT_TRUE(SameColor(CQXColor::FromHSL(0.0f, 1.0f, 0.5f, 7.0f), 1.0f, 0.0f, 0.0f, 7.0f)) << "alpha kept unclamped";
}

}  // namespace
