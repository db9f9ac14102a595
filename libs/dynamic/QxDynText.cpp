/*
 * Reads numbers and booleans from text and writes doubles as text. The three convertTextTo
 * functions parse without throwing: they skip leading white space, read one number or word, and
 * accept nothing but white space after it, so the result is either a value or a ConversionCode.
 * textToInt, textToDouble and textToBool run the same parsers and turn a code into a
 * ConversionError that is given the input text. The throwNumberConversion overloads do the same
 * for a refused number, after writing it out as text.
 */
#include "dynamic/QxDynText.h"

#include <double-conversion/double-conversion.h>

#include <charconv>
#include <climits>
#include <cmath>

namespace qx::dyn {

namespace {

using double_conversion::DoubleToStringConverter;
using double_conversion::StringToDoubleConverter;

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

size_t skipSpaces(std::string_view text, size_t at) {
  while (at < text.size() && isSpace(text[at])) ++at;
  return at;
}

// Case-insensitive match of `word` at `at`; moves `at` past it on success.
bool takeWord(std::string_view text, size_t& at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    // Only the text is folded, so `word` has to be given in lower case. A mismatch returns before
    // `at` has moved, which lets callers try another word from the same place.
    if (lower(text[at + i]) != word[i]) return false;
  }
  at += word.size();
  return true;
}

bool onlySpacesFrom(std::string_view text, size_t at) { return skipSpaces(text, at) == text.size(); }

template <class T>
T valueOrThrow(const detail::Converted<T>& converted, std::string_view text) {
  if (converted.failure) throw ConversionError(*converted.failure, text);
  return converted.value;
}

const DoubleToStringConverter& shortestConverter() {
  static const DoubleToStringConverter converter(DoubleToStringConverter::NO_FLAGS, "Infinity", "NaN", 'E', -6, 21, 0,
                                                 0);
  return converter;
}

}  // namespace

size_t writeDoubleText(double value, char (&buffer)[kDoubleTextCapacity]) noexcept {
  // The longest results fit: sign, "0.", five zeros and 17 digits make 25 characters, and the
  // terminating zero adds one.
  double_conversion::StringBuilder builder(buffer, static_cast<int>(kDoubleTextCapacity));
  shortestConverter().ToShortest(value, &builder);
  // Read before Finalize, which closes the builder and adds the terminating zero; that zero is not
  // counted.
  const size_t length = static_cast<size_t>(builder.position());
  builder.Finalize();
  return length;
}

std::string doubleToText(double value) {
  char buffer[kDoubleTextCapacity];
  return std::string(buffer, writeDoubleText(value, buffer));
}

namespace detail {

Converted<int64_t> convertTextToInt(std::string_view text) noexcept {
  size_t at = skipSpaces(text, 0);
  if (at == text.size()) return ConversionCode::EmptyInput;
  bool negative = false;
  bool signed_ = false;
  if (text[at] == '-' || text[at] == '+') {
    negative = text[at] == '-';
    signed_ = true;
    ++at;
  }
  if (at == text.size() || !isDigit(text[at])) {
    return signed_ ? ConversionCode::NoDigits : ConversionCode::InvalidText;
  }
  // Accumulate the magnitude; the negative range reaches one further than the positive one.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t magnitude = 0;
  for (; at < text.size() && isDigit(text[at]); ++at) {
    const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
    // Tested before multiplying, so the magnitude cannot pass the limit. With the limit
    // 9223372036854775807 and a last digit of 8, (limit - digit) / 10 is 922337203685477579, so a
    // magnitude of 922337203685477580 is refused, while a last digit of 7 still passes.
    if (magnitude > (limit - digit) / 10) {
      return negative ? ConversionCode::NegativeOverflow : ConversionCode::PositiveOverflow;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (!onlySpacesFrom(text, at)) return ConversionCode::TrailingText;
  if (negative) return magnitude == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

Converted<double> convertTextToDouble(std::string_view text) noexcept {
  const size_t start = skipSpaces(text, 0);
  if (start == text.size()) return ConversionCode::EmptyInput;
  // Trailing junk is allowed so that the converter reports where the number ended; what follows is
  // checked at the end of the function. The null symbols leave infinity and NaN to the word
  // matching below.
  static const StringToDoubleConverter converter(
      StringToDoubleConverter::ALLOW_LEADING_SPACES | StringToDoubleConverter::ALLOW_TRAILING_JUNK, 0.0,
      std::numeric_limits<double>::quiet_NaN(), nullptr, nullptr);
  const int length = text.size() > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(text.size());
  int processed = 0;
  double result = converter.StringToDouble(text.data(), length, &processed);
  size_t at = static_cast<size_t>(processed);
  if (processed == 0) {
    at = start;
    bool negative = false;
    if (text[at] == '-' || text[at] == '+') negative = text[at++] == '-';
    // "infinity" goes first, because "inf" would match its start and leave "inity" as trailing
    // text.
    if (takeWord(text, at, "infinity") || takeWord(text, at, "inf")) {
      result = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    } else if (takeWord(text, at, "nan")) {
      result = std::numeric_limits<double>::quiet_NaN();
    } else {
      return ConversionCode::InvalidText;
    }
  }
  if (!onlySpacesFrom(text, at)) return ConversionCode::TrailingText;
  return result;
}

Converted<bool> convertTextToBool(std::string_view text) noexcept {
  size_t at = skipSpaces(text, 0);
  if (at == text.size()) return ConversionCode::EmptyInput;
  bool result = false;
  switch (lower(text[at])) {
    case '0':
    case '1':
      for (; at < text.size() && isDigit(text[at]); ++at) {
        // After a 1 no further digit is accepted, so "001" is true while "10" and "2" give
        // PositiveOverflow.
        if (result || (text[at] != '0' && text[at] != '1')) return ConversionCode::PositiveOverflow;
        result = text[at] == '1';
      }
      break;
    case 'y':
      result = true;
      // If the whole word does not match, only its first letter is taken: "y" passes, and "yep"
      // ends as TrailingText because of "ep".
      if (!takeWord(text, at, "yes")) ++at;
      break;
    case 'n':
      if (!takeWord(text, at, "no")) ++at;
      break;
    case 't':
      result = true;
      if (!takeWord(text, at, "true")) ++at;
      break;
    case 'f':
      if (!takeWord(text, at, "false")) ++at;
      break;
    case 'o':
      if (takeWord(text, at, "on"))
        result = true;
      else if (!takeWord(text, at, "off"))
        return ConversionCode::InvalidText;
      break;
    default:
      return ConversionCode::InvalidText;
  }
  if (!onlySpacesFrom(text, at)) return ConversionCode::TrailingText;
  return result;
}

}  // namespace detail

int64_t textToInt(std::string_view text) { return valueOrThrow(detail::convertTextToInt(text), text); }

double textToDouble(std::string_view text) { return valueOrThrow(detail::convertTextToDouble(text), text); }

bool textToBool(std::string_view text) { return valueOrThrow(detail::convertTextToBool(text), text); }

namespace detail {

void throwNumberConversion(ConversionCode code, double value) { throw ConversionError(code, doubleToText(value)); }

void throwNumberConversion(ConversionCode code, int64_t value) {
  char buffer[24];
  // to_chars writes no terminating zero, so the end pointer gives the length; INT64_MIN needs 20
  // of the 24 characters.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  throw ConversionError(code, std::string_view(buffer, static_cast<size_t>(end - buffer)));
}

}  // namespace detail

}  // namespace qx::dyn
