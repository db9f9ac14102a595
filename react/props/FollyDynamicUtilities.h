#pragma once
// Conversions from the bridge's JavaScript values into the typed values of modules and props.
//
// The To* conversions never throw: a value of the wrong kind, or one that does not convert, gives
// no value. Each InitFromValue fills its destination and returns true, or returns false and leaves
// the destination as it was; none of them throws (the date's own parser logs a text it cannot
// read). Argument expansion for module methods builds on these (FollyDynamicUtilities_inl.h).

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <rapidjson/fwd.h>

#include "dynamic/QxDynValue.h"
#include "props/FollyDynamicArgsConversionReport.h"
#include "props/FontRegistryInfo.h"
#include "props/Percentage.h"
#include "props/PropValueTypes.h"

class CQXColor;
class CQXDateTime;
class CQXKeyEvent;
class CQXRuntimeTypeInfo;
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
// asDouble of the value when its magnitude is within the float range (at most FLT_MAX): never
// NaN or an infinity.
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

// The values that modules hand to JavaScript, and the text forms the stores keep.

// {"character", "held", "controlHeld", "shiftHeld", "altHeld", "metaHeld", "screenRect",
// "keyLocation"}. "character" is the UTF-8 text of the code point, cut at its first NUL byte, and
// empty when the event names no key; "keyLocation" is empty for a location outside the known six.
qx::dyn::Value KeyEventToDynamic(const CQXKeyEvent& event);
// {"x", "y", "width", "height"}, all integers.
qx::dyn::Value RectToDynamic(int32_t x, int32_t y, int32_t width, int32_t height);
// The colour packed as 0xAARRGGBB, as a non-negative integer.
qx::dyn::Value ColorToDynamic(const CQXColor& color);
// The text parsed as JSON when it is a JSON object; the text itself as a string otherwise.
qx::dyn::Value ParseJsonObjectOrString(const std::string& text);
// base with every member of overrides set on it (replacing members of the same name). Raises
// qx::dyn::TypeError "object" unless both are objects.
qx::dyn::Value MergeDynamicObjects(qx::dyn::Value base, const qx::dyn::Value& overrides);
// The text a store keeps for a value: an object as compact JSON; any other value (and an object
// JSON cannot express) by asString, so null and arrays raise qx::dyn::TypeError. (The log text of
// a value is DynamicToString, DecoratorMap.h.)
std::string StorageStringFromDynamic(const qx::dyn::Value& value);
// A JSON value as a JavaScript value: integers by the width they were read with (an unsigned
// 64-bit integer above the signed range wraps to negative), strings up to their first NUL byte, a
// repeated member name keeping its last value.
qx::dyn::Value RapidJsonToDynamic(const rapidjson::Value& value);
// A JavaScript value as a JSON value whose strings are copied into document's allocator; object
// keys that are not strings become their text.
rapidjson::Value DynamicToRapidJson(const qx::dyn::Value& value, rapidjson::Document& document);
// A new document whose root is the value.
std::unique_ptr<rapidjson::Document> DynamicToRapidJson(const qx::dyn::Value& value);
// The text of a persistent store's status code (CQXPersistentStore::Status); null for an unknown
// code.
const char* StorageStatusToString(uint32_t status);
// "#<index>: OK" or "#<index>: failed".
std::ostream& operator<<(std::ostream& out, const FollyDynamicArgsConversionReport& check);

// Media URIs of components, rewritten into something the asset loaders open (A is the current
// application's assets path, ending in "/assets/"):
//   res://<path>                  file://A<path>
//   file://localhost/<path>       file://<A without a final "/assets/">/<path> (with "/" for "\\" in A)
//   file://assets/.../<name>      file:///<the default locator's path of name for assetType>
//   file://<other host>/<path>    http://<other host>/<path>
// A URI holding "/assets/jsbundles/" is looked up like the "assets" host (also with an empty host).
// Without assetType, "assets" is just another host. Anything else, an empty host included, stays as
// it is.
void ResolveUri(std::string& uri, const CQXRuntimeTypeInfo* assetType);
// A resolved copy of uri.
std::string GetResolvedUri(const CQXString& uri, const CQXRuntimeTypeInfo* assetType);

}  // namespace qx::react
