#pragma once
// The errors of the value library. Bridge code catches them by kind: a TypeError when a value has
// the wrong type for an operation, a ConversionError when a value of an acceptable type cannot be
// converted (fractional or out-of-range numbers, text that is not a number or a boolean).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qx::dyn {

enum class Type : uint8_t { Null, Bool, Int64, Double, String, Array, Object };

// The type names that error texts print: "null", "boolean", "int64", "double", "string", "array",
// "object".
const char* typeName(Type type) noexcept;

class TypeError : public std::runtime_error {
 public:
  // `expected` names what the operation accepts, e.g. "int/double/bool/string" or "object".
  TypeError(std::string expected, Type actual);
  // For operations on two values that both have to be of the expected type.
  TypeError(std::string expected, Type actual, Type otherActual);

  const std::string& expected() const noexcept { return m_expected; }
  Type actual() const noexcept { return m_actual; }

 private:
  std::string m_expected;
  Type m_actual;
};

enum class ConversionCode : uint8_t {
  EmptyInput,        // no text, or only white space
  NoDigits,          // a sign or other text where digits were expected
  InvalidText,       // text that is neither a number nor a boolean word
  TrailingText,      // something other than white space after the number or word
  PositiveOverflow,  // above the target's range
  NegativeOverflow,  // below the target's range
  LossOfPrecision,   // a fraction, a NaN, or an integer that a double cannot hold exactly
};

namespace detail {

// The result of a conversion, or the code of the ConversionError its throwing form raises: the
// throwing and the non-throwing forms share one logic through it.
template <class T>
struct Converted {
  Converted(T result) noexcept : value(result) {}
  Converted(ConversionCode code) noexcept : failure(code) {}

  std::optional<T> ok() const noexcept { return failure ? std::nullopt : std::optional<T>(value); }

  T value{};
  std::optional<ConversionCode> failure;
};

}  // namespace detail

class ConversionError : public std::range_error {
 public:
  // `source` is the text or number that failed, as it will appear in the message.
  ConversionError(ConversionCode code, std::string_view source);

  ConversionCode code() const noexcept { return m_code; }

 private:
  ConversionCode m_code;
};

// JSON text that is not strict JSON, or nests deeper than the limit. The offset counts bytes.
class JsonParseError : public std::runtime_error {
 public:
  JsonParseError(const std::string& reason, size_t offset);

  size_t offset() const noexcept { return m_offset; }

 private:
  size_t m_offset;
};

// A value that the strict printer cannot write as JSON, or that nests deeper than the limit.
class JsonPrintError : public std::runtime_error {
 public:
  explicit JsonPrintError(const std::string& reason);
};

}  // namespace qx::dyn
