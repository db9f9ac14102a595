#pragma once
// The arguments of the key/value storage modules' methods, converted from the first JavaScript
// argument of a call. Each InitFromValue returns false for a value of the wrong shape and leaves
// the record as it was; none raises for a wrongly shaped value.

#include <map>
#include <string>
#include <vector>

#include "dynamic/QxDynValue.h"

namespace qx::react {

// The keys a call names, in the order given.
struct KeyProps {
  std::vector<std::string> keys;
};

// The key/value pairs of a call, ordered by key (byte-wise), one entry per key.
struct KeyValuePairProps {
  std::map<std::string, std::string> pairs;
};

// An array of key texts; else an array of such arrays, of which only the first is taken. Numbers
// and booleans count as their text.
bool InitFromValue(KeyProps& out, const qx::dyn::Value& value);
// An object of pairs, or an array of [key, value] arrays and one-member objects; keys and values
// as text, the first of a repeated key kept.
bool InitFromValue(KeyValuePairProps& out, const qx::dyn::Value& value);

// Why the value does not convert: the text of the conversion's error (for a key list, the error of
// its plain form); empty when it does convert.
std::string ExplainKeyPropsFailure(const qx::dyn::Value& value);
std::string ExplainKeyValuePairPropsFailure(const qx::dyn::Value& value);
// Why the arguments of a storage method (multiSet and multiMerge take pairs, the others keys) do
// not convert; "Bad arguments passed to method '<method>'" when no conversion tells.
std::string ExplainStorageArgumentsFailure(const std::string& method, const qx::dyn::Value& args);

}  // namespace qx::react
