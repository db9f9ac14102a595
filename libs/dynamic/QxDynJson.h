#pragma once
// JSON text and values. The parser and the strict printer speak RFC 8259 JSON only; the relaxed
// printer is for logs and the debugger channel, where any value must print.

#include <iosfwd>
#include <string>
#include <string_view>

#include "dynamic/QxDynValue.h"

namespace qx::dyn {

// Arrays and objects nested deeper than this are refused by the parser and the printers.
inline constexpr int kJsonDepthLimit = 100;

// Strict JSON: one value, surrounded by nothing but white space; no comments, trailing commas,
// NaN or Infinity; strings must be valid UTF-8. Integers that fit 64 bits become integers, other
// numbers (and -0) doubles; a repeated key keeps its first position and its last value.
// Raises JsonParseError.
Value parseJson(std::string_view text);

// Compact JSON, members in insertion order, doubles by doubleToText (42.0 prints as 42).
// Raises JsonPrintError for what JSON cannot express: NaN, infinities, non-string keys, and text
// that is not UTF-8.
std::string toJson(const Value& value);

// Compact JSON-like text that prints every value: NaN, Infinity and -Infinity as those words, a
// key that is not a string as its own text ({1:true}), text bytes as they are. Raises
// JsonPrintError only past the depth limit.
std::string toRelaxedJson(const Value& value);

// Writes toRelaxedJson(value).
std::ostream& operator<<(std::ostream& out, const Value& value);

}  // namespace qx::dyn
