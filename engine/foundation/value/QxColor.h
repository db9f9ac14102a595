#pragma once
// Colours: four float channels (red, green, blue, alpha; nominally 0..1, stored unclamped), their
// byte and packed 32-bit forms, HSL conversions, the named-colour table and the parser of colour
// text ("red", "#rgb", "#rgba", "#rrggbb", "#rrggbbaa", rgb(), rgba(), hsl(), hsla()).
//
// Threads: colours are plain values. The named table and the name map are built once, thread-safely,
// and only read afterwards, so any thread may parse.

#include <array>
#include <cstdint>

#include <glm/fwd.hpp>

#include "foundation/string/QxString.h"

class CQXColor {
 public:
  // Channel order of the packed 32-bit form, named most significant byte first.
  enum PackedFormat : uint32_t {
    RGBA = 0,
    ARGB = 1,
    BGRA = 2,
    ABGR = 3,
  };

  static constexpr size_t kNamedCount = 142;
  // Indices into Named() that other code uses as constants.
  enum NamedIndex : uint32_t {
    Transparent = 0,
    Red = 15,
    Orange = 20,
    Yellow = 21,
    Lime = 54,
    Green = 66,
    Blue = 91,
    Magenta = 102,
    White = 115,
    LightGrey = 133,
    Gray = 136,
    Black = 141,
  };

  CQXColor() = default;
  CQXColor(float red, float green, float blue, float alpha)
      : m_red(red), m_green(green), m_blue(blue), m_alpha(alpha) {}
  CQXColor(double red, double green, double blue, double alpha);
  // Byte values, each divided by 255.
  CQXColor(int red, int green, int blue, int alpha);
  // Alpha 1.
  CQXColor(const glm::vec3& rgb);
  CQXColor(const glm::vec4& rgba);
  // Alpha becomes 1.
  CQXColor& operator=(const glm::vec3& rgb);

  float GetRed() const { return m_red; }
  float GetGreen() const { return m_green; }
  float GetBlue() const { return m_blue; }
  float GetAlpha() const { return m_alpha; }
  void SetRed(float value) { m_red = value; }
  void SetGreen(float value) { m_green = value; }
  void SetBlue(float value) { m_blue = value; }
  void SetAlpha(float value) { m_alpha = value; }
  void SetRed(double value) { m_red = static_cast<float>(value); }
  void SetGreen(double value) { m_green = static_cast<float>(value); }
  void SetBlue(double value) { m_blue = static_cast<float>(value); }
  void SetAlpha(double value) { m_alpha = static_cast<float>(value); }
  void SetRed(int value) { m_red = static_cast<float>(value) / 255.0f; }
  void SetGreen(int value) { m_green = static_cast<float>(value) / 255.0f; }
  void SetBlue(int value) { m_blue = static_cast<float>(value) / 255.0f; }
  void SetAlpha(int value) { m_alpha = static_cast<float>(value) / 255.0f; }

  // The channel as a byte: clamped, then × 256 truncated (so 0.5 gives 128), at most 255.
  uint8_t GetRedByte() const;
  uint8_t GetGreenByte() const;
  uint8_t GetBlueByte() const;
  uint8_t GetAlphaByte() const;

  static CQXColor FromPacked(uint32_t value, PackedFormat format);
  // 0 for an unknown format.
  uint32_t ToPacked(PackedFormat format) const;
  // "#" and ToPacked(format) as eight upper-case hexadecimal digits.
  CQXString ToHexString(PackedFormat format) const;

  // Equal when every channel differs by less than FLT_EPSILON.
  bool operator==(const CQXColor& other) const;
  bool operator!=(const CQXColor& other) const { return !(*this == other); }
  // Exact lexicographic order on red, green, blue, alpha, for use as map keys.
  bool operator<(const CQXColor& other) const;
  bool operator<=(const CQXColor& other) const { return !(other < *this); }
  bool operator>(const CQXColor& other) const { return other < *this; }
  bool operator>=(const CQXColor& other) const { return !(*this < other); }

  // Alpha differs from 0 by at least FLT_EPSILON.
  bool IsVisible() const;
  // Colour channels inverted, alpha kept.
  CQXColor Inverted() const;
  // Every channel limited to 0..1.
  CQXColor Clamped() const;

  // Hue (a fraction of a turn), saturation, lightness, alpha.
  glm::vec4 ToHSL() const;
  // Saturation and lightness are clamped, hue wraps around; alpha is kept as given.
  static CQXColor FromHSL(float hue, float saturation, float lightness, float alpha);
  static CQXColor FromHSL(const glm::vec3& hsl);
  float GetHue() const;
  float GetSaturation() const;
  float GetLightness() const;
  // Replace one HSL component (ints are divided by 255); alpha is unchanged.
  void SetHue(float value);
  void SetSaturation(float value);
  void SetLightness(float value);
  void SetHue(int value) { SetHue(static_cast<float>(value) / 255.0f); }
  void SetSaturation(int value) { SetSaturation(static_cast<float>(value) / 255.0f); }
  void SetLightness(int value) { SetLightness(static_cast<float>(value) / 255.0f); }

  // The 142 named colours in their fixed order (entry 0 "transparent", 141 "black").
  static const std::array<CQXColor, kNamedCount>& Named();

  // Parses colour text. On failure the result is opaque black and, when error is given, *error is
  // set (nothing is logged); without it the failure is logged (tag "CQXColor", WARNING). Success
  // leaves *error as it was.
  static CQXColor FromString(const CQXString& text, bool* error = nullptr);

 private:
  float m_red = 0.0f;
  float m_green = 0.0f;
  float m_blue = 0.0f;
  float m_alpha = 0.0f;
};
