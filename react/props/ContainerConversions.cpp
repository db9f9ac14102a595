/*
 * Turns dynamic values into lists and maps of strings. The shape is checked first, then each
 * scalar goes through asString, and the list of lists hands its elements to the plain list
 * conversion. Errors pass straight to the caller, so the container being filled is simply
 * discarded.
 */
#include "props/ContainerConversions.h"

#include <utility>

namespace qx::react {

namespace {

// Lists take arrays, and an empty object as an empty list.
void CheckListShape(const qx::dyn::Value& value) {
  if (value.isObject()) {
    if (!value.empty()) throw qx::dyn::TypeError("array", value.type());
  } else if (!value.isArray()) {
    throw qx::dyn::TypeError("object or array", value.type());
  }
}

// Both texts are made before the map is touched, and emplace leaves an existing key alone: [["a",
// 1], {"a": 2}] gives "a" the text "1".
void AddStringPair(std::map<std::string, std::string>& map, const qx::dyn::Value& key, const qx::dyn::Value& value) {
  std::string keyText = key.asString();
  std::string valueText = value.asString();
  map.emplace(std::move(keyText), std::move(valueText));
}

}  // namespace

template <>
std::vector<std::string> FromDynamic<std::vector<std::string>>(const qx::dyn::Value& value) {
  CheckListShape(value);
  std::vector<std::string> list;
  // An object that passed the shape check is empty, so there is nothing to convert.
  if (value.isObject()) return list;
  list.reserve(value.size());
  for (const qx::dyn::Value& element : value) list.push_back(element.asString());
  return list;
}

template <>
std::vector<std::vector<std::string>> FromDynamic<std::vector<std::vector<std::string>>>(const qx::dyn::Value& value) {
  CheckListShape(value);
  std::vector<std::vector<std::string>> lists;
  if (value.isObject()) return lists;
  lists.reserve(value.size());
  // Each element gets its own shape check: [["a"], {}] gives one list with "a" and one empty list,
  // while ["a"] raises.
  for (const qx::dyn::Value& element : value) lists.push_back(FromDynamic<std::vector<std::string>>(element));
  return lists;
}

template <>
std::map<std::string, std::string> FromDynamic<std::map<std::string, std::string>>(const qx::dyn::Value& value) {
  std::map<std::string, std::string> map;
  if (value.isObject()) {
    for (const qx::dyn::Member& member : value.members()) AddStringPair(map, member.key(), member.value());
  } else if (value.isArray()) {
    for (const qx::dyn::Value& element : value) {
      // The size is tested before the entries are read, so a pair of any other length raises
      // instead of being cut short.
      if (element.isArray() && element.size() == 2) {
        AddStringPair(map, element[0], element[1]);
      } else if (element.isObject() && element.size() == 1) {
        const qx::dyn::Member& member = element.members()[0];
        AddStringPair(map, member.key(), member.value());
      } else {
        throw qx::dyn::TypeError("array (size 2) or object (size 1)", element.type());
      }
    }
  } else {
    throw qx::dyn::TypeError("object or array", value.type());
  }
  return map;
}

}  // namespace qx::react
