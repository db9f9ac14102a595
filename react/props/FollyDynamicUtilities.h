#pragma once
// Conversions from the bridge's JavaScript values into the typed values of modules and props.
//
// The To* conversions never throw: a value of the wrong kind, or one that does not convert, gives
// no value. Each InitFromValue fills its destination and returns true, or returns false and leaves
// the destination as it was; none of them throws (the date's own parser logs a text it cannot
// read). Argument expansion for module methods builds on these (FollyDynamicUtilities_inl.h).

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "dynamic/QxDynValue.h"
#include "props/FontRegistryInfo.h"
#include "props/Percentage.h"
#include "props/PropValueTypes.h"

class CQXColor;
class CQXDateTime;
class CQXString;
class CQXUrl;

namespace qx::react {

namespace detail {

// asInt of the value.
std::optional<int64_t> ToNumberResult(const qx::dyn::Value& value);
// asInt of the value when it lies in 0..4294967295.
std::optional<uint32_t> ToInt64Result(const qx::dyn::Value& value);
// asString of the value.
std::optional<std::string> ToOptionalString(const qx::dyn::Value& value);
// asBool of the value.
std::optional<bool> ToOptionalBool(const qx::dyn::Value& value);
// asDouble of the value when its magnitude is within the float range (at most FLT_MAX).
std::optional<float> ToOptionalFloat(const qx::dyn::Value& value);

}  // namespace detail

bool InitFromValue(qx::dyn::Value& out, const qx::dyn::Value& value);
// The scalars, each through its detail conversion: bool as ToOptionalBool, float as
// ToOptionalFloat, int within the 32-bit signed range and unsigned within 0..4294967295 (asInt, so
// a double only when integral); unsigned long long and milliseconds take asInt unchanged (a
// negative number wraps; milliseconds are not scaled).
bool InitFromValue(bool& out, const qx::dyn::Value& value);
bool InitFromValue(float& out, const qx::dyn::Value& value);
bool InitFromValue(int& out, const qx::dyn::Value& value);
bool InitFromValue(unsigned& out, const qx::dyn::Value& value);
bool InitFromValue(unsigned long long& out, const qx::dyn::Value& value);
bool InitFromValue(std::chrono::milliseconds& out, const qx::dyn::Value& value);
bool InitFromValue(std::string& out, const qx::dyn::Value& value);
bool InitFromValue(CQXString& out, const qx::dyn::Value& value);
// A string only, parsed as written (not percent-encoded).
bool InitFromValue(CQXUrl& out, const qx::dyn::Value& value);
// A colour text (trimmed), or a number packed as 0xAARRGGBB.
bool InitFromValue(CQXColor& out, const qx::dyn::Value& value);
// A number, copied into all three components.
bool InitFromValue(glm::vec3& out, const qx::dyn::Value& value);
// [x, y], each a number within the float range.
bool InitFromValue(glm::vec2& out, const qx::dyn::Value& value);
// [a, b, c, d] taken as (b, a, d, c), each within the 32-bit signed range.
bool InitFromValue(glm::ivec4& out, const qx::dyn::Value& value);
// {"family", "file", "style"}: family and file must convert to text; a style that does not is
// left empty.
bool InitFromValue(FontRegistryInfo& out, const qx::dyn::Value& value);
// Any string; a text that does not parse gives an invalid date.
bool InitFromValue(CQXDateTime& out, const qx::dyn::Value& value);
// A number, or a text "<number>%".
bool InitFromValue(qx::Percentage& out, const qx::dyn::Value& value);
// Exactly the text "auto".
bool InitFromValue(CssAutoToken& out, const qx::dyn::Value& value);
// Name/value texts: an object gives one entry per member; an array one entry per element, each a
// two-element array [name, value] or an object with exactly one member. Names and values convert
// as ToOptionalString does; a repeated name keeps its first value. Any other shape, or a name or
// value that is not text, refuses the whole.
bool InitFromValue(std::map<CQXString, CQXString>& out, const qx::dyn::Value& value);
bool InitFromValue(std::map<std::string, std::string>& out, const qx::dyn::Value& value);
// Request headers: an array of objects, each read as {"key", "value"} (a missing member, or one
// that is not text, gives the empty text), in array order; an empty object gives no headers. An
// element that is not an object, a non-empty object or any other value refuses the whole.
bool InitFromValue(std::vector<std::pair<std::string, std::string>>& out, const qx::dyn::Value& value);

}  // namespace qx::react
