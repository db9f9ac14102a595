#pragma once
// Conversions of JavaScript values into text containers that raise the value library's errors, and
// their use as alternatives of a Variant (TryInitFromValue<Variant<...>> tries them in order).
//
// FromDynamic<T> raises qx::dyn::TypeError when the value has the wrong shape, with the expected
// kind "object or array" (neither), "array" (a non-empty object where a list is wanted),
// "array (size 2) or object (size 1)" (a bad pair) or "int/double/bool/string" (an element that is
// not a scalar). Scalars become text by asString: strings as they are, numbers in decimal, booleans
// "1" or "0". Nothing of a partly converted container is returned.

#include <map>
#include <string>
#include <vector>

#include "dynamic/QxDynValue.h"
#include "props/TryInitFromValue.h"

namespace qx::react {

template <class T>
T FromDynamic(const qx::dyn::Value& value);

// An array of scalars; an empty object is an empty list.
template <>
std::vector<std::string> FromDynamic<std::vector<std::string>>(const qx::dyn::Value& value);
// An array of string lists, each converted as above; an empty object is an empty list.
template <>
std::vector<std::vector<std::string>> FromDynamic<std::vector<std::vector<std::string>>>(const qx::dyn::Value& value);
// An object of scalars, or an array of [key, value] pairs and one-member objects {key: value}. A
// repeated key keeps its first value.
template <>
std::map<std::string, std::string> FromDynamic<std::map<std::string, std::string>>(const qx::dyn::Value& value);

namespace detail {

// The FromDynamic conversion of T as a prop conversion: false where it raises TypeError or
// ConversionError; any other error passes.
template <class T>
bool ConvertContainerFromDynamic(T& out, const qx::dyn::Value& value) {
  try {
    out = FromDynamic<T>(value);
    return true;
  } catch (const qx::dyn::TypeError&) {
  } catch (const qx::dyn::ConversionError&) {
  }
  return false;
}

}  // namespace detail

// The string lists live in std, where argument-dependent lookup finds no InitFromValue. (The
// string map already converts by InitFromValue, with the same rules and without raising.)
template <>
struct PropConverter<std::vector<std::string>> {
  static bool Convert(std::vector<std::string>& out, const qx::dyn::Value& value) {
    return detail::ConvertContainerFromDynamic(out, value);
  }
};

template <>
struct PropConverter<std::vector<std::vector<std::string>>> {
  static bool Convert(std::vector<std::vector<std::string>>& out, const qx::dyn::Value& value) {
    return detail::ConvertContainerFromDynamic(out, value);
  }
};

}  // namespace qx::react
