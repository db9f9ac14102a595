/*
 * Builds the message texts of the value library's exceptions. Each constructor composes the whole
 * text for its standard base class, taking words from typeName or describe where it has a type or
 * code, and keeps the details that callers can query.
 */
#include "dynamic/QxDynErrors.h"

namespace qx::dyn {

const char* typeName(Type type) noexcept {
  switch (type) {
    case Type::Null:
      return "null";
    case Type::Bool:
      return "boolean";
    case Type::Int64:
      return "int64";
    case Type::Double:
      return "double";
    case Type::String:
      return "string";
    case Type::Array:
      return "array";
    case Type::Object:
      return "object";
  }
  // Reached only by a value outside the enum. Without a default case, compilers that check
  // switches can point out an enumerator that was added but not named here.
  return "unknown";
}

// The base class is initialised before the members, so the message copies `expected` before it is
// moved into m_expected. For "object" and Type::Int64 the text is: TypeError: expected dynamic
// type 'object', but had type 'int64'.
TypeError::TypeError(std::string expected, Type actual)
    : std::runtime_error("TypeError: expected dynamic type '" + expected + "', but had type '" + typeName(actual) +
                         "'"),
      m_expected(std::move(expected)),
      m_actual(actual) {}

// Both actual types appear in the text, but only the first is kept, so actual() reports the left
// one of the pair passed in.
TypeError::TypeError(std::string expected, Type actual, Type otherActual)
    : std::runtime_error("TypeError: expected dynamic types '" + expected + "', but had types '" + typeName(actual) +
                         "' and '" + typeName(otherActual) + "'"),
      m_expected(std::move(expected)),
      m_actual(actual) {}

namespace {

const char* describe(ConversionCode code) {
  switch (code) {
    case ConversionCode::EmptyInput:
      return "Empty input string";
    case ConversionCode::NoDigits:
      return "No digits found";
    case ConversionCode::InvalidText:
      return "Text is not a number or a boolean";
    case ConversionCode::TrailingText:
      return "Non-whitespace character found after end of conversion";
    case ConversionCode::PositiveOverflow:
      return "Overflow: value above the target range";
    case ConversionCode::NegativeOverflow:
      return "Overflow: value below the target range";
    case ConversionCode::LossOfPrecision:
      return "Loss of precision during conversion";
  }
  return "Conversion failed";
}

}  // namespace

// The source is copied into the message as it is, without escaping, so the view need not outlive
// the call. LossOfPrecision with "1.5" gives: ConversionError: Loss of precision during
// conversion: "1.5".
ConversionError::ConversionError(ConversionCode code, std::string_view source)
    : std::range_error(std::string("ConversionError: ") + describe(code) + ": \"" + std::string(source) + "\""),
      m_code(code) {}

// The offset goes into the text and is also stored, so callers can locate the error without
// parsing the message.
JsonParseError::JsonParseError(const std::string& reason, size_t offset)
    : std::runtime_error("JSON parse error at offset " + std::to_string(offset) + ": " + reason), m_offset(offset) {}

JsonPrintError::JsonPrintError(const std::string& reason) : std::runtime_error("JSON print error: " + reason) {}

}  // namespace qx::dyn
