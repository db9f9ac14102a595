#pragma once
// Numbers to text and back, with the rules that the bridge's value conversions promise to native
// modules: shortest double text, decimal integer text that may carry white space and a sign, the
// boolean words, and exact number-to-integer conversions.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dynamic/QxDynErrors.h"

namespace qx::dyn {

// The shortest digits that read back as the same double; decimal notation for decimal exponents
// from -6 to 20, otherwise an exponent written with 'E' and no '+' ("1E21", "1.5E-7"); "Infinity",
// "-Infinity" and "NaN". An integral double has no decimal point (42.0 gives "42"); -0.0 gives "-0".
std::string doubleToText(double value);

inline constexpr size_t kDoubleTextCapacity = 32;
// doubleToText into a caller's buffer, for printers that must not allocate; returns the length.
size_t writeDoubleText(double value, char (&buffer)[kDoubleTextCapacity]) noexcept;

// Decimal integer text: leading white space and one sign allowed, then digits, then only white
// space. Raises ConversionError.
int64_t textToInt(std::string_view text);

// Floating-point text with the same white-space rule; "inf", "infinity" and "nan" in any letter
// case, with an optional sign, are read too. Raises ConversionError.
double textToDouble(std::string_view text);

// Boolean words: leading white space, then "true", "t", "yes", "y", "on" or a run of 0s ending in 1
// for true, "false", "f", "no", "n", "off" or a run of 0s for false (letters in any case), then only
// white space. Raises ConversionError.
bool textToBool(std::string_view text);

namespace detail {
Converted<int64_t> convertTextToInt(std::string_view text) noexcept;
Converted<double> convertTextToDouble(std::string_view text) noexcept;
Converted<bool> convertTextToBool(std::string_view text) noexcept;
}  // namespace detail

// The same rules without raising: no value exactly where the forms above raise ConversionError.
// Prop decoding tries text as a number before other readings, so a refusal must cost no exception.
inline std::optional<int64_t> tryTextToInt(std::string_view text) noexcept {
  return detail::convertTextToInt(text).ok();
}
inline std::optional<double> tryTextToDouble(std::string_view text) noexcept {
  return detail::convertTextToDouble(text).ok();
}
inline std::optional<bool> tryTextToBool(std::string_view text) noexcept {
  return detail::convertTextToBool(text).ok();
}

namespace detail {
[[noreturn]] void throwNumberConversion(ConversionCode code, double value);
[[noreturn]] void throwNumberConversion(ConversionCode code, int64_t value);

// convertExact's rules without raising.
template <std::integral To>
  requires(!std::same_as<To, bool>)
Converted<To> convertExactly(double value) noexcept {
  using Limits = std::numeric_limits<To>;
  // The exclusive upper bound 2^digits is exact as a double even where max() is not.
  constexpr double upper = static_cast<double>(Limits::max()) + 1.0;
  constexpr double lower = static_cast<double>(Limits::min());
  if (value != value) return ConversionCode::LossOfPrecision;
  if (value < lower) return ConversionCode::NegativeOverflow;
  if (value >= upper) return ConversionCode::PositiveOverflow;
  const To result = static_cast<To>(value);
  if (static_cast<double>(result) != value) return ConversionCode::LossOfPrecision;
  return result;
}
}  // namespace detail

// A double into an integer type, only when it holds an integral value within the type's range:
// otherwise ConversionError (LossOfPrecision for a fraction or NaN, Positive- or NegativeOverflow).
template <std::integral To>
  requires(!std::same_as<To, bool>)
To convertExact(double value) {
  const detail::Converted<To> converted = detail::convertExactly<To>(value);
  if (converted.failure) detail::throwNumberConversion(*converted.failure, value);
  return converted.value;
}

// A 64-bit integer into a narrower or unsigned integer type, only within the type's range.
template <std::integral To>
  requires(!std::same_as<To, bool>)
To convertExact(int64_t value) {
  if (std::cmp_less(value, std::numeric_limits<To>::min()))
    detail::throwNumberConversion(ConversionCode::NegativeOverflow, value);
  if (std::cmp_greater(value, std::numeric_limits<To>::max()))
    detail::throwNumberConversion(ConversionCode::PositiveOverflow, value);
  return static_cast<To>(value);
}

}  // namespace qx::dyn
