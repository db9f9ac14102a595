/*
 * Converts colours between float channels, bytes, packed integers, HSL and text. FromString tries
 * the forms in turn: "#" digits go through FromPacked, functional forms through ParseFunctional
 * and, for hsl, FromHSL, and anything else is looked up as a name. The named colours are built
 * once from a constant table, and the name map points into that array, as does the black that Fail
 * returns. The HSL getters and setters store nothing of their own: they convert from the channels
 * on each call, and the setters convert back.
 */
#include "foundation/value/QxColor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/diagnostics/QxLog.h"

namespace {

constexpr const char* kColorTag = "CQXColor";

// Holds no alpha: Named() gives entry 0 alpha 0 and the others 255.
struct NamedEntry {
  const char* name;
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

// The CSS Color Module Level 4 keywords in the engine's fixed order; code elsewhere takes entries
// by index, so the order never changes.
constexpr NamedEntry kNamedEntries[CQXColor::kNamedCount] = {
    {"transparent", 0, 0, 0},
    {"pink", 255, 192, 203},
    {"lightpink", 255, 182, 193},
    {"hotpink", 255, 105, 180},
    {"deeppink", 255, 20, 147},
    {"palevioletred", 219, 112, 147},
    {"mediumvioletred", 199, 21, 133},
    {"lightsalmon", 255, 160, 122},
    {"salmon", 250, 128, 114},
    {"darksalmon", 233, 150, 122},
    {"lightcoral", 240, 128, 128},
    {"indianred", 205, 92, 92},
    {"crimson", 220, 20, 60},
    {"firebrick", 178, 34, 34},
    {"darkred", 139, 0, 0},
    {"red", 255, 0, 0},
    {"orangered", 255, 69, 0},
    {"tomato", 255, 99, 71},
    {"coral", 255, 127, 80},
    {"darkorange", 255, 140, 0},
    {"orange", 255, 165, 0},
    {"yellow", 255, 255, 0},
    {"lightyellow", 255, 255, 224},
    {"lemonchiffon", 255, 250, 205},
    {"lightgoldenrodyellow", 250, 250, 210},
    {"papayawhip", 255, 239, 213},
    {"moccasin", 255, 228, 181},
    {"peachpuff", 255, 218, 185},
    {"palegoldenrod", 238, 232, 170},
    {"khaki", 240, 230, 140},
    {"darkkhaki", 189, 183, 107},
    {"gold", 255, 215, 0},
    {"cornsilk", 255, 248, 220},
    {"blanchedalmond", 255, 235, 205},
    {"bisque", 255, 228, 196},
    {"navajowhite", 255, 222, 173},
    {"wheat", 245, 222, 179},
    {"burlywood", 222, 184, 135},
    {"tan", 210, 180, 140},
    {"rosybrown", 188, 143, 143},
    {"sandybrown", 244, 164, 96},
    {"goldenrod", 218, 165, 32},
    {"darkgoldenrod", 184, 134, 11},
    {"peru", 205, 133, 63},
    {"chocolate", 210, 105, 30},
    {"saddlebrown", 139, 69, 19},
    {"sienna", 160, 82, 45},
    {"brown", 165, 42, 42},
    {"maroon", 128, 0, 0},
    {"darkolivegreen", 85, 107, 47},
    {"olive", 128, 128, 0},
    {"olivedrab", 107, 142, 35},
    {"yellowgreen", 154, 205, 50},
    {"limegreen", 50, 205, 50},
    {"lime", 0, 255, 0},
    {"lawngreen", 124, 252, 0},
    {"chartreuse", 127, 255, 0},
    {"greenyellow", 173, 255, 47},
    {"springgreen", 0, 255, 127},
    {"mediumspringgreen", 0, 250, 154},
    {"lightgreen", 144, 238, 144},
    {"palegreen", 152, 251, 152},
    {"darkseagreen", 143, 188, 143},
    {"mediumseagreen", 60, 179, 113},
    {"seagreen", 46, 139, 87},
    {"forestgreen", 34, 139, 34},
    {"green", 0, 128, 0},
    {"darkgreen", 0, 100, 0},
    {"mediumaquamarine", 102, 205, 170},
    {"aqua", 0, 255, 255},
    {"cyan", 0, 255, 255},
    {"lightcyan", 224, 255, 255},
    {"paleturquoise", 175, 238, 238},
    {"aquamarine", 127, 255, 212},
    {"turquoise", 64, 224, 208},
    {"mediumturquoise", 72, 209, 204},
    {"darkturquoise", 0, 206, 209},
    {"lightseagreen", 32, 178, 170},
    {"cadetblue", 95, 158, 160},
    {"darkcyan", 0, 139, 139},
    {"teal", 0, 128, 128},
    {"lightsteelblue", 176, 196, 222},
    {"powderblue", 176, 224, 230},
    {"lightblue", 173, 216, 230},
    {"skyblue", 135, 206, 235},
    {"lightskyblue", 135, 206, 250},
    {"deepskyblue", 0, 191, 255},
    {"dodgerblue", 30, 144, 255},
    {"cornflowerblue", 100, 149, 237},
    {"steelblue", 70, 130, 180},
    {"royalblue", 65, 105, 225},
    {"blue", 0, 0, 255},
    {"mediumblue", 0, 0, 205},
    {"darkblue", 0, 0, 139},
    {"navy", 0, 0, 128},
    {"midnightblue", 25, 25, 112},
    {"lavender", 230, 230, 250},
    {"thistle", 216, 191, 216},
    {"plum", 221, 160, 221},
    {"violet", 238, 130, 238},
    {"orchid", 218, 112, 214},
    {"fuchsia", 255, 0, 255},
    {"magenta", 255, 0, 255},
    {"mediumorchid", 186, 85, 211},
    {"mediumpurple", 147, 112, 219},
    {"blueviolet", 138, 43, 226},
    {"darkviolet", 148, 0, 211},
    {"darkorchid", 153, 50, 204},
    {"darkmagenta", 139, 0, 139},
    {"purple", 128, 0, 128},
    {"indigo", 75, 0, 130},
    {"darkslateblue", 72, 61, 139},
    {"rebeccapurple", 102, 51, 153},
    {"slateblue", 106, 90, 205},
    {"mediumslateblue", 123, 104, 238},
    {"white", 255, 255, 255},
    {"snow", 255, 250, 250},
    {"honeydew", 240, 255, 240},
    {"mintcream", 245, 255, 250},
    {"azure", 240, 255, 255},
    {"aliceblue", 240, 248, 255},
    {"ghostwhite", 248, 248, 255},
    {"whitesmoke", 245, 245, 245},
    {"seashell", 255, 245, 238},
    {"beige", 245, 245, 220},
    {"oldlace", 253, 245, 230},
    {"floralwhite", 255, 250, 240},
    {"ivory", 255, 255, 240},
    {"antiquewhite", 250, 235, 215},
    {"linen", 250, 240, 230},
    {"lavenderblush", 255, 240, 245},
    {"mistyrose", 255, 228, 225},
    {"gainsboro", 220, 220, 220},
    {"lightgrey", 211, 211, 211},
    {"silver", 192, 192, 192},
    {"darkgray", 169, 169, 169},
    {"gray", 128, 128, 128},
    {"dimgray", 105, 105, 105},
    {"lightslategray", 119, 136, 153},
    {"slategray", 112, 128, 144},
    {"darkslategray", 47, 79, 79},
    {"black", 0, 0, 0},
};

// Second spellings that share an entry of the table.
struct Alias {
  const char* name;
  // Must be spelled exactly as a name in kNamedEntries; otherwise map.at throws while Names()
  // builds the map.
  const char* entry;
};
constexpr Alias kAliases[] = {
    {"darkgrey", "darkgray"},   {"darkslategrey", "darkslategray"},   {"dimgrey", "dimgray"},     {"grey", "gray"},
    {"lightgray", "lightgrey"}, {"lightslategrey", "lightslategray"}, {"slategrey", "slategray"},
};

using NameMap = std::map<CQXString, const CQXColor*>;

// Filled inside its own initialisation, so two threads parsing at once never see it half made.
const NameMap& Names() {
  // The map stores pointers into the static array of Named(), which stays in place for the whole
  // run. Keys must be lower case, since FromString lowers the text before the lookup.
  static const NameMap names = [] {
    NameMap map;
    const auto& named = CQXColor::Named();
    for (size_t i = 0; i < CQXColor::kNamedCount; ++i) map.emplace(kNamedEntries[i].name, &named[i]);
    // Runs after the main loop because each alias looks up its target in the map. "grey" thus
    // shares the pointer of "gray".
    for (const Alias& alias : kAliases) map.emplace(alias.name, map.at(alias.entry));
    return map;
  }();
  return names;
}

// Bytes survive the round trip through floats: 128 / 255 is about 0.50196, times 256 is about
// 128.5, which truncates to 128.
uint8_t ChannelToByte(float value) {
  if (value <= 0.0f) return 0;
  // Written as a negation so that NaN also ends here and gives 255; converting NaN to an integer
  // would be undefined.
  if (!(value < 1.0f)) return 255;
  const auto scaled = static_cast<uint32_t>(value * 256.0f);
  return scaled > 255 ? 255 : static_cast<uint8_t>(scaled);
}

// NaN fails both comparisons and is returned unchanged.
float Clamp01(float value) {
  if (value <= 0.0f) return 0.0f;
  if (value >= 1.0f) return 1.0f;
  return value;
}

// The tolerance is absolute and far below one byte step (1/255, about 0.0039), so colours that
// differ by one byte value stay distinct. NaN equals nothing, itself included.
bool NearlyEqual(float a, float b) { return std::fabs(a - b) < FLT_EPSILON; }

struct Shifts {
  uint32_t red, green, blue, alpha;
};

// Indexed by the PackedFormat value, so the rows must keep the order of that enum. Each number is
// how far right to shift to bring the channel to the low byte.
constexpr Shifts kShifts[] = {
    {24, 16, 8, 0},  // RGBA
    {16, 8, 0, 24},  // ARGB
    {8, 16, 24, 0},  // BGRA
    {0, 8, 16, 24},  // ABGR
};

// Gives one channel at position t on the hue circle, in turns: it rises from p to q over the first
// sixth, stays at q up to one half, falls back to p by two thirds and stays there. With p 0, q 1
// and t 1/12 the result is 0.5. One wrap step is enough because FromHSL passes values at most a
// third of a turn outside 0..1.
float HueChannel(float p, float q, float t) {
  if (t < 0.0f) t += 1.0f;
  if (t > 1.0f) t -= 1.0f;
  if (t < 0.16666667f) return p + (q - p) * 6.0f * t;
  if (t < 0.5f) return q;
  if (t < 0.6666667f) return p + (q - p) * (0.6666667f - t) * 6.0f;
  return p;
}

// The format needs two %s places, plural before text, when plural is given, and one when it is
// null. A caller that passes error gets the flag instead of a log line.
CQXColor Fail(bool* error, const char* format, const CQXString& text, const char* plural = nullptr) {
  if (error != nullptr) {
    *error = true;
  } else if (plural != nullptr) {
    QX_LOG(kColorTag, CQXLogSeverity::Warning, format, plural, text.GetCString());
  } else {
    QX_LOG(kColorTag, CQXLogSeverity::Warning, format, text.GetCString());
  }
  return CQXColor::Named()[CQXColor::Black];
}

// One component of a functional form: a number, or a percentage (divided by 100); the whole
// trimmed piece must be the number.
bool ReadComponent(CQXString piece, float divisor, float& value) {
  piece.Trim();
  bool percent = false;
  if (piece.EndsWith("%")) {
    percent = true;
    // The sign is one code point, so dropping the last one leaves the number; the second trim
    // allows a space before the sign, as in "50 %".
    piece = piece.Left(piece.GetLength() - 1);
    piece.Trim();
  }
  std::istringstream stream(piece.GetStdString());
  float number = 0.0f;
  stream >> number;
  // The end-of-stream test rejects trailing text such as "12px", and an empty piece fails the read
  // itself. A failed piece leaves value untouched.
  if (stream.fail() || !stream.eof()) return false;
  // A percentage replaces the divisor rather than adding to it: as a hue, "180" gives 180 / 360 =
  // 0.5 and "50%" gives 50 / 100 = 0.5.
  value = number / (percent ? 100.0f : divisor);
  return true;
}

// rgb(), rgba(), hsl(), hsla(): prefixLength code points of prefix, then count comma-separated
// components.
bool ParseFunctional(const CQXString& text, uint32_t prefixLength, const float (&divisors)[4], size_t count,
                     float (&values)[4]) {
  const uint32_t length = text.GetLength();
  // The callers have matched the prefix already. The closing bracket is not part of it, so the
  // length holds at least one code point more than the prefix and the subtraction below cannot
  // wrap around.
  if (!text.EndsWith(")") || length <= 5) return false;
  const std::vector<CQXString> pieces =
      text.SubString(prefixLength, length - prefixLength - 1).Split(",", false, CQXString::All);
  // The count must match exactly: rgb( with four components fails, and so does rgba( with three.
  if (pieces.size() != count) return false;
  for (size_t i = 0; i < count; ++i) {
    if (!ReadComponent(pieces[i], divisors[i], values[i])) return false;
  }
  return true;
}

}  // namespace

CQXColor::CQXColor(double red, double green, double blue, double alpha)
    : m_red(static_cast<float>(red)),
      m_green(static_cast<float>(green)),
      m_blue(static_cast<float>(blue)),
      m_alpha(static_cast<float>(alpha)) {}

// The argument types choose the scale: CQXColor(1, 1, 1, 1) is nearly black and nearly
// transparent, while CQXColor(1.0f, 1.0f, 1.0f, 1.0f) is opaque white.
CQXColor::CQXColor(int red, int green, int blue, int alpha)
    : m_red(static_cast<float>(red) / 255.0f),
      m_green(static_cast<float>(green) / 255.0f),
      m_blue(static_cast<float>(blue) / 255.0f),
      m_alpha(static_cast<float>(alpha) / 255.0f) {}

CQXColor::CQXColor(const glm::vec3& rgb) : m_red(rgb.r), m_green(rgb.g), m_blue(rgb.b), m_alpha(1.0f) {}

CQXColor::CQXColor(const glm::vec4& rgba) : m_red(rgba.r), m_green(rgba.g), m_blue(rgba.b), m_alpha(rgba.a) {}

CQXColor& CQXColor::operator=(const glm::vec3& rgb) {
  *this = CQXColor(rgb);
  return *this;
}

uint8_t CQXColor::GetRedByte() const { return ChannelToByte(m_red); }
uint8_t CQXColor::GetGreenByte() const { return ChannelToByte(m_green); }
uint8_t CQXColor::GetBlueByte() const { return ChannelToByte(m_blue); }
uint8_t CQXColor::GetAlphaByte() const { return ChannelToByte(m_alpha); }

CQXColor CQXColor::FromPacked(uint32_t value, PackedFormat format) {
  // The mask keeps the index inside the table, so a format above 3 is read as its low two bits,
  // unlike in ToPacked.
  const Shifts& s = kShifts[format & 3u];
  // The cast to int selects the constructor that divides by 255. As RGBA, 0xFF8000FF gives red
  // 255, green 128, blue 0 and alpha 255.
  auto channel = [value](uint32_t shift) { return static_cast<int>((value >> shift) & 0xFFu); };
  return CQXColor(channel(s.red), channel(s.green), channel(s.blue), channel(s.alpha));
}

uint32_t CQXColor::ToPacked(PackedFormat format) const {
  if (format > ABGR) return 0;
  const Shifts& s = kShifts[format];
  return static_cast<uint32_t>(GetRedByte()) << s.red | static_cast<uint32_t>(GetGreenByte()) << s.green |
         static_cast<uint32_t>(GetBlueByte()) << s.blue | static_cast<uint32_t>(GetAlphaByte()) << s.alpha;
}

CQXString CQXColor::ToHexString(PackedFormat format) const {
  // Exactly enough for "#", eight digits and the terminator; opaque red as RGBA is "#FF0000FF".
  char text[10];
  std::snprintf(text, sizeof text, "#%08X", ToPacked(format));
  return CQXString(text);
}

bool CQXColor::operator==(const CQXColor& other) const {
  return NearlyEqual(m_red, other.m_red) && NearlyEqual(m_green, other.m_green) && NearlyEqual(m_blue, other.m_blue) &&
         NearlyEqual(m_alpha, other.m_alpha);
}

// Compares exactly, because equality within a tolerance is not transitive and would break the
// ordering a map relies on. Two colours that compare equal with == can therefore still be separate
// keys.
bool CQXColor::operator<(const CQXColor& other) const {
  if (m_red != other.m_red) return m_red < other.m_red;
  if (m_green != other.m_green) return m_green < other.m_green;
  if (m_blue != other.m_blue) return m_blue < other.m_blue;
  return m_alpha < other.m_alpha;
}

bool CQXColor::IsVisible() const { return !NearlyEqual(m_alpha, 0.0f); }

// Channels are not limited first, so 1.5 becomes -0.5.
CQXColor CQXColor::Inverted() const { return CQXColor(1.0f - m_red, 1.0f - m_green, 1.0f - m_blue, m_alpha); }

CQXColor CQXColor::Clamped() const {
  return CQXColor(Clamp01(m_red), Clamp01(m_green), Clamp01(m_blue), Clamp01(m_alpha));
}

glm::vec4 CQXColor::ToHSL() const {
  const float max = std::max(m_red, std::max(m_green, m_blue));
  const float min = std::min(m_red, std::min(m_green, m_blue));
  const float lightness = (max + min) * 0.5f;
  const float delta = max - min;
  float hue = 0.0f;
  float saturation = 0.0f;
  // Greys keep hue 0 and saturation 0. This also avoids dividing by a zero delta, and by a zero
  // sum for black.
  if (std::fabs(delta) >= FLT_EPSILON) {
    saturation = lightness > 0.5f ? delta / (2.0f - max - min) : delta / (max + min);
    if (NearlyEqual(max, m_red)) {
      // Each branch gives the hue in sixths of a turn, counted from red at 0, green at 2 and blue
      // at 4. Adding 6 keeps it from going negative: (1, 0, 0.5) gives -0.5 + 6 = 5.5, or about
      // 0.917 of a turn. Where two channels tie for the maximum, either branch agrees: yellow
      // gives 1 from red and from green.
      hue = (m_green - m_blue) / delta + (m_green < m_blue ? 6.0f : 0.0f);
    } else if (NearlyEqual(max, m_green)) {
      hue = (m_blue - m_red) / delta + 2.0f;
    } else if (NearlyEqual(max, m_blue)) {
      hue = (m_red - m_green) / delta + 4.0f;
    }
    hue /= 6.0f;
  }
  return glm::vec4(hue, saturation, lightness, m_alpha);
}

CQXColor CQXColor::FromHSL(float hue, float saturation, float lightness, float alpha) {
  saturation = Clamp01(saturation);
  lightness = Clamp01(lightness);
  // Keeps the fractional part for negative hues too: -0.25 becomes 0.75 and 1.25 becomes 0.25.
  const float h = hue - std::floor(hue);
  if (saturation < FLT_EPSILON) return CQXColor(lightness, lightness, lightness, alpha);
  // q is the highest channel and p the lowest, and their mean is the lightness. With saturation 1,
  // lightness 0.25 gives q 0.5 and p 0, and lightness 0.75 gives q 1 and p 0.5.
  const float q = lightness < 0.5f ? lightness * (1.0f + saturation) : lightness + saturation - lightness * saturation;
  const float p = 2.0f * lightness - q;
  // Red is read a third of a turn ahead of the hue and blue a third behind. For hue 0, red
  // therefore falls on the plateau at q while green and blue come out at p.
  return CQXColor(HueChannel(p, q, h + 0.33333334f), HueChannel(p, q, h), HueChannel(p, q, h - 0.33333334f), alpha);
}

CQXColor CQXColor::FromHSL(const glm::vec3& hsl) { return FromHSL(hsl.x, hsl.y, hsl.z, 1.0f); }

// Each of these getters runs the whole conversion, so code that needs several components does
// better to call ToHSL once.
float CQXColor::GetHue() const { return ToHSL().x; }
float CQXColor::GetSaturation() const { return ToHSL().y; }
float CQXColor::GetLightness() const { return ToHSL().z; }

// Has no effect on a grey, whose saturation of 0 makes FromHSL ignore the hue.
void CQXColor::SetHue(float value) {
  const glm::vec4 hsl = ToHSL();
  *this = FromHSL(value, hsl.y, hsl.z, m_alpha);
}

// A grey has hue 0, so raising its saturation turns it towards red: mid grey set to saturation 1
// becomes (1, 0, 0).
void CQXColor::SetSaturation(float value) {
  const glm::vec4 hsl = ToHSL();
  *this = FromHSL(hsl.x, value, hsl.z, m_alpha);
}

// Going to lightness 0 or 1 loses hue and saturation, because only the channels are stored: red
// set to 1 becomes white, and setting that to 0.5 gives grey, not red.
void CQXColor::SetLightness(float value) {
  const glm::vec4 hsl = ToHSL();
  *this = FromHSL(hsl.x, hsl.y, value, m_alpha);
}

const std::array<CQXColor, CQXColor::kNamedCount>& CQXColor::Named() {
  static const std::array<CQXColor, kNamedCount> named = [] {
    std::array<CQXColor, kNamedCount> table;
    for (size_t i = 0; i < kNamedCount; ++i) {
      const NamedEntry& entry = kNamedEntries[i];
      // The byte fields promote to int, which selects the constructor that divides by 255.
      table[i] = CQXColor(entry.red, entry.green, entry.blue, i == Transparent ? 0 : 255);
    }
    return table;
  }();
  return named;
}

CQXColor CQXColor::FromString(const CQXString& text, bool* error) {
  // Handled first, so that the code below can read code point 0.
  if (text.GetByteLength() == 0) {
    if (error != nullptr) {
      *error = true;
    } else {
      QX_LOG(kColorTag, CQXLogSeverity::Warning, "Empty color provided. Returing 'Black' instead.");
    }
    return Named()[Black];
  }

  if (text.GetCodePointAt(0) == U'#') {
    std::string digits = text.GetStdString().substr(1);
    // The steps build on each other: "#f80" becomes "f80F", is doubled to "ff8800FF" and skips the
    // six-digit step, while "#ff8800" only gains "FF". The added digits make the colour opaque.
    if (digits.size() == 3) digits += 'F';
    if (digits.size() == 4) {
      std::string doubled;
      for (char c : digits) doubled.append(2, c);
      digits = doubled;
    }
    if (digits.size() == 6) digits += "FF";
    if (digits.size() != 8) {
      return Fail(error, "The hexadecimal color '%s' has an unexpected length. Returing 'Black' instead.", text);
    }
    std::istringstream stream(digits);
    uint32_t value = 0;
    stream >> std::hex >> value;
    // Characters left over after the number also count as failure: "#ff00gg" stops at the first g.
    if (stream.fail() || !stream.eof()) {
      return Fail(error, "The hexadecimal color '%s' could not be parsed. Returing 'Black' instead.", text);
    }
    // The first digit pair is the most significant byte, which RGBA reads as red.
    return FromPacked(value, RGBA);
  }

  static constexpr float kRgbDivisors[4] = {255.0f, 255.0f, 255.0f, 1.0f};
  // Hue is given in degrees and becomes a fraction of a turn; a plain saturation or lightness is
  // taken as a fraction already, so "0.5" and "50%" mean the same.
  static constexpr float kHslDivisors[4] = {360.0f, 1.0f, 1.0f, 1.0f};
  struct Form {
    const char* prefix;
    size_t count;
    const float (&divisors)[4];
    bool hsl;
  };
  static constexpr Form kForms[] = {
      {"rgb(", 3, kRgbDivisors, false},
      {"rgba(", 4, kRgbDivisors, false},
      {"hsl(", 3, kHslDivisors, true},
      {"hsla(", 4, kHslDivisors, true},
  };
  for (const Form& form : kForms) {
    // Each prefix includes its bracket, so "rgba(" is not taken for "rgb(" and the order of the
    // forms does not matter.
    if (!text.StartsWith(form.prefix)) continue;
    // The forms with three components leave the last value alone, which makes them opaque.
    float values[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (!ParseFunctional(text, static_cast<uint32_t>(std::char_traits<char>::length(form.prefix)), form.divisors,
                         form.count, values)) {
      return Fail(error, "The rgb%s color '%s' could not be parsed. Returing 'Black' instead.", text,
                  form.count == 4 ? "a" : "");
    }
    // The rgb forms are not clamped: rgb(300, 0, 0) gives a red of about 1.18. FromHSL limits
    // saturation and lightness and wraps the hue.
    return form.hsl ? FromHSL(values[0], values[1], values[2], values[3])
                    : CQXColor(values[0], values[1], values[2], values[3]);
  }

  const auto& names = Names();
  // Lowering the text makes names match in any letter case, so "Red" finds "red".
  const auto found = names.find(text.ToLower());
  if (found == names.end()) {
    return Fail(error, "Could not find '%s', color. Returing 'Black' instead.", text);
  }
  return *found->second;
}
