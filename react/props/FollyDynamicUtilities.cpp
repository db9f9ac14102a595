/*
 * Converts JavaScript values into typed C++ values and back, and rewrites media URIs. Incoming
 * values mostly pass through the detail helpers, which give an empty optional for what they cannot
 * convert; the InitFromValue overloads turn that into false and assign the destination only once
 * the required parts have converted. In the other direction, small builders make the objects
 * handed to JavaScript, and a pair of recursive functions translates between RapidJSON trees and
 * dynamic values. The URI functions fetch the assets path anew whenever a rewrite needs it.
 */
#include "props/FollyDynamicUtilities.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <ostream>
#include <sstream>
#include <string_view>

#include <rapidjson/document.h>

#include "appcontext/QxAppContext.h"
#include "appcontext/QxAppPaths.h"
#include "asset/core/QxAssetLocator.h"
#include "dynamic/QxDynJson.h"
#include "foundation/string/QxString.h"
#include "foundation/string/QxUrl.h"
#include "foundation/value/QxColor.h"
#include "foundation/value/QxDateTime.h"
#include "props/TryInitFromValue.h"
#include "signal/event/QxInputEvent.h"

namespace qx::react {

namespace detail {

std::optional<int64_t> ToNumberResult(const qx::dyn::Value& value) { return value.tryAsInt(); }

std::optional<uint32_t> ToInt64Result(const qx::dyn::Value& value) {
  const std::optional<int64_t> number = ToNumberResult(value);
  // The comparison runs in 64 bits, so nothing is cut off before the check: 4294967295 passes,
  // while -1 and 4294967296 give no value. Only then is the narrowing cast exact.
  if (!number || *number < 0 || *number > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(*number);
}

std::optional<std::string> ToOptionalString(const qx::dyn::Value& value) { return value.tryAsString(); }

// The range check has to come before the cast, because converting a double beyond the float range
// is undefined in C++. For example, 1e39 exceeds FLT_MAX (about 3.4e38) and gives no value, while
// 0.1 passes and is rounded to the nearest float.
std::optional<float> ToOptionalFloat(const qx::dyn::Value& value) {
  const std::optional<double> number = value.tryAsDouble();
  // NaN is outside every range: no comparison with it holds.
  if (!number || !(std::fabs(*number) <= FLT_MAX)) return std::nullopt;
  return static_cast<float>(*number);
}

std::optional<bool> ToOptionalBool(const qx::dyn::Value& value) { return value.tryAsBool(); }

}  // namespace detail

namespace {

// Same scheme as ToInt64Result but for the signed range: 2147483647 passes and 2147483648 gives no
// value instead of wrapping to a negative number.
std::optional<int32_t> FollyDynamicToInt32(const qx::dyn::Value& value) {
  const std::optional<int64_t> number = detail::ToNumberResult(value);
  if (!number || *number < std::numeric_limits<int32_t>::min() || *number > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(*number);
}

// "<number>%": the number as written, so "50%" is 50. The text before the final "%" may hold no
// line break, as in the pattern ^(.*)%$ whose '.' matches none: the stream alone would skip a
// leading break and take "\n5%".
std::optional<float> FollyDynamicReadPercentText(std::string_view text) {
  if (text == "0%") return 0.0f;
  if (!text.ends_with('%')) return std::nullopt;
  text.remove_suffix(1);
  if (text.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  // A lone "%" leaves an empty text here, and the extraction fails. For "12.5%" the stream reads
  // 12.5 and reaches the end; for "12px%" it stops at the "p", so the end is not reached and the
  // text is refused.
  std::istringstream stream{std::string(text)};
  float result = 0.0f;
  stream >> result;
  // The number must reach the end of the captured text; anything after it refuses the whole.
  if (stream.fail() || !stream.eof()) return std::nullopt;
  return result;
}

// Text is the key type of the map being filled, std::string or CQXString, so both map overloads
// share one reading path.
template <class Text>
std::optional<Text> FollyDynamicToText(const qx::dyn::Value& value) {
  std::optional<std::string> text = detail::ToOptionalString(value);
  if (!text) return std::nullopt;
  return Text(std::move(*text));
}

// One [name, value] element or {name: value} member; false for any other shape or a part that is
// not text.
template <class Map>
bool FollyDynamicAddMapEntry(Map& entries, const qx::dyn::Value& name, const qx::dyn::Value& value) {
  using Text = typename Map::key_type;
  std::optional<Text> key = FollyDynamicToText<Text>(name);
  std::optional<Text> text = FollyDynamicToText<Text>(value);
  if (!key || !text) return false;
  // emplace does nothing when the key is already present, which is what makes the first value win:
  // [["a","1"],["a","2"]] gives "1" for "a". Assigning through the index operator would reverse
  // that.
  entries.emplace(std::move(*key), std::move(*text));
  return true;
}

template <class Map>
bool FollyDynamicReadMap(Map& out, const qx::dyn::Value& value) {
  // Entries gather in a local map and move to out only at the end, so a bad element halfway
  // through leaves the caller's map untouched. It also means that a success replaces the old
  // contents instead of adding to them.
  Map entries;
  if (value.isObject()) {
    for (const qx::dyn::Member& member : value.members()) {
      if (!FollyDynamicAddMapEntry(entries, member.key(), member.value())) return false;
    }
  } else if (value.isArray()) {
    for (const qx::dyn::Value& element : value) {
      // Both element shapes may be mixed in one array: [["a","1"],{"b":"2"}] gives two entries.
      // The size checks come first, so the indexing that follows stays within the element.
      if (element.isArray() && element.size() == 2) {
        if (!FollyDynamicAddMapEntry(entries, element[0], element[1])) return false;
      } else if (element.isObject() && element.size() == 1) {
        const qx::dyn::Member& member = element.members()[0];
        if (!FollyDynamicAddMapEntry(entries, member.key(), member.value())) return false;
      } else {
        return false;
      }
    }
  } else {
    return false;
  }
  out = std::move(entries);
  return true;
}

}  // namespace

// Accepts anything, null included, so a destination of this type receives the raw value and its
// user must check the kind.
bool InitFromValue(qx::dyn::Value& out, const qx::dyn::Value& value) {
  out = value;
  return true;
}

bool InitFromValue(bool& out, const qx::dyn::Value& value) {
  const std::optional<bool> flag = detail::ToOptionalBool(value);
  if (!flag) return false;
  out = *flag;
  return true;
}

bool InitFromValue(float& out, const qx::dyn::Value& value) {
  const std::optional<float> number = detail::ToOptionalFloat(value);
  if (!number) return false;
  out = *number;
  return true;
}

bool InitFromValue(int& out, const qx::dyn::Value& value) {
  const std::optional<int32_t> number = FollyDynamicToInt32(value);
  if (!number) return false;
  out = *number;
  return true;
}

bool InitFromValue(unsigned& out, const qx::dyn::Value& value) {
  const std::optional<uint32_t> number = detail::ToInt64Result(value);
  if (!number) return false;
  out = *number;
  return true;
}

bool InitFromValue(unsigned long long& out, const qx::dyn::Value& value) {
  const std::optional<int64_t> number = detail::ToNumberResult(value);
  if (!number) return false;
  // The number arrives as a signed 64-bit integer, so -1 becomes 18446744073709551615 here. A
  // caller for whom negative input is an error has to test for it.
  out = static_cast<unsigned long long>(*number);
  return true;
}

bool InitFromValue(std::chrono::milliseconds& out, const qx::dyn::Value& value) {
  const std::optional<int64_t> number = detail::ToNumberResult(value);
  if (!number) return false;
  out = std::chrono::milliseconds(*number);
  return true;
}

bool InitFromValue(std::string& out, const qx::dyn::Value& value) {
  std::optional<std::string> text = detail::ToOptionalString(value);
  if (!text) return false;
  out = std::move(*text);
  return true;
}

bool InitFromValue(CQXString& out, const qx::dyn::Value& value) {
  std::optional<std::string> text = detail::ToOptionalString(value);
  if (!text) return false;
  out = CQXString(std::move(*text));
  return true;
}

bool InitFromValue(CQXUrl& out, const qx::dyn::Value& value) {
  // Tests for a string directly instead of using ToOptionalString, so a number or other value that
  // has a text form is not taken for a URL.
  if (!value.isString()) return false;
  out = CQXUrl(CQXString(std::string(value.getString())));
  return true;
}

bool InitFromValue(CQXColor& out, const qx::dyn::Value& value) {
  // A string is handled completely in this branch and never falls through to the packed number,
  // even when its text fails to parse.
  if (value.isString()) {
    CQXString text(std::string(value.getString()));
    text.Trim();
    bool error = false;
    const CQXColor color = CQXColor::FromString(text, &error);
    // The parsed colour goes into a local first, so an unreadable text does not overwrite out.
    if (error) return false;
    out = color;
    return true;
  }
  // The packed form must be non-negative: opaque red is 4294901760 (0xFFFF0000), and the same bits
  // written as the signed number -65536 are refused.
  const std::optional<uint32_t> packed = detail::ToInt64Result(value);
  if (!packed) return false;
  out = CQXColor::FromPacked(*packed, CQXColor::ARGB);
  return true;
}

bool InitFromValue(glm::vec3& out, const qx::dyn::Value& value) {
  // Restricts the input to real numbers, whatever other kinds asDouble would convert. A value of 2
  // gives (2, 2, 2).
  if (!value.isNumber()) return false;
  const std::optional<double> number = value.tryAsDouble();
  if (!number) return false;
  out = glm::vec3(static_cast<float>(*number));
  return true;
}

bool InitFromValue(glm::vec2& out, const qx::dyn::Value& value) {
  // Only a minimum length is required, so further elements are ignored: [1, 2, 3] gives (1, 2).
  if (!value.isArray() || value.size() < 2) return false;
  const std::optional<float> x = detail::ToOptionalFloat(value[0]);
  const std::optional<float> y = detail::ToOptionalFloat(value[1]);
  if (!x || !y) return false;
  out = glm::vec2(*x, *y);
  return true;
}

bool InitFromValue(glm::ivec4& out, const qx::dyn::Value& value) {
  if (!value.isArray() || value.size() < 4) return false;
  // All four elements are converted before out is written, so one bad element leaves it unchanged.
  // Elements after the fourth are ignored.
  std::optional<int32_t> elements[4];
  for (size_t index = 0; index < 4; ++index) {
    elements[index] = FollyDynamicToInt32(value[index]);
    if (!elements[index]) return false;
  }
  // Each pair is swapped on purpose of the indices used here: [1, 2, 3, 4] becomes (2, 1, 4, 3).
  // Code that reads the vector must expect this order.
  out = glm::ivec4(*elements[1], *elements[0], *elements[3], *elements[2]);
  return true;
}

bool InitFromValue(FontRegistryInfo& out, const qx::dyn::Value& value) {
  if (!value.isObject()) return false;
  std::optional<std::string> family = detail::ToOptionalString(value["family"]);
  std::optional<std::string> file = detail::ToOptionalString(value["file"]);
  // Both required members are checked before the first assignment, so a refusal never leaves out
  // half filled.
  if (!family || !file) return false;
  std::optional<std::string> style = detail::ToOptionalString(value["style"]);
  out.family = std::move(*family);
  out.file = std::move(*file);
  // A style that is absent or not text clears the field, so a reused out does not keep the style
  // of an earlier font.
  out.style = style ? std::move(*style) : std::string();
  return true;
}

bool InitFromValue(CQXDateTime& out, const qx::dyn::Value& value) {
  if (!value.isString()) return false;
  // The result of parsing is not examined here, so true means only that a string was given; the
  // caller must check the date itself.
  out = CQXDateTime(CQXString(std::string(value.getString())));
  return true;
}

bool InitFromValue(qx::Percentage& out, const qx::dyn::Value& value) {
  std::optional<float> number;
  if (value.isString()) {
    number = FollyDynamicReadPercentText(value.getString());
  } else if (const std::optional<double> plain = value.isNumber() ? value.tryAsDouble() : std::nullopt) {
    // The condition tests whether a number is present, not its value, so a plain 0 is accepted.
    // Plain numbers and texts share one scale: 50 and "50%" both store 50.
    number = static_cast<float>(*plain);
  }
  if (!number) return false;
  out.value = *number;
  return true;
}

bool InitFromValue(CssAutoToken& out, const qx::dyn::Value& value) {
  if (!value.isString() || value.getString() != "auto") return false;
  out = CssAutoToken{};
  return true;
}

bool InitFromValue(std::map<CQXString, CQXString>& out, const qx::dyn::Value& value) {
  return FollyDynamicReadMap(out, value);
}

bool InitFromValue(std::map<std::string, std::string>& out, const qx::dyn::Value& value) {
  return FollyDynamicReadMap(out, value);
}

bool InitFromValue(std::vector<std::pair<std::string, std::string>>& out, const qx::dyn::Value& value) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (value.isArray()) {
    headers.reserve(value.size());
    for (const qx::dyn::Value& header : value) {
      if (!header.isObject()) return false;
      std::pair<std::string, std::string>& entry = headers.emplace_back();
      // The result is ignored because the empty string passed as the default stands in for a bad
      // member; an entry is therefore kept even when its name is empty.
      InitFromValue(entry.first, header, "key", std::string());
      InitFromValue(entry.second, header, "value", std::string());
    }
  } else if (!value.isObject() || !value.empty()) {
    return false;
  }
  // An empty object reaches this point with no headers, so it clears out and succeeds.
  out = std::move(headers);
  return true;
}

namespace {

// The switch has no default, so compilers that warn about unhandled enumerators can point out a
// new location. A value outside the listed ones falls through to the empty text.
const char* FollyDynamicKeyLocationText(CQXKeyEvent::Location location) {
  switch (location) {
    case CQXKeyEvent::Standard:
      return "standard";
    case CQXKeyEvent::Left:
      return "left";
    case CQXKeyEvent::Right:
      return "right";
    case CQXKeyEvent::Numpad:
      return "numpad";
    case CQXKeyEvent::Mobile:
      return "mobile";
    case CQXKeyEvent::Joystick:
      return "joystick";
  }
  return "";
}

}  // namespace

// The character is filled only for an identified key; the modifier flags, rectangle and location
// are reported in either case. The rectangle's four elements are passed on in the order x, y,
// width, height.
qx::dyn::Value KeyEventToDynamic(const CQXKeyEvent& event) {
  std::string character;
  if (event.m_eKeyCode != CQXKeyEvent::Unidentified) {
    // The code point 0 encodes as a NUL byte, which JavaScript must not see as a character.
    character = CQXString(static_cast<char32_t>(event.character)).GetCString();
  }
  return qx::dyn::Value::makeObject({
      {"character", std::move(character)},
      {"held", event.repeat},
      {"controlHeld", event.control},
      {"shiftHeld", event.shift},
      {"altHeld", event.alt},
      {"metaHeld", event.meta},
      {"screenRect", RectToDynamic(event.rectangle[0], event.rectangle[1], event.rectangle[2], event.rectangle[3])},
      {"keyLocation", FollyDynamicKeyLocationText(event.location)},
  });
}

qx::dyn::Value RectToDynamic(int32_t x, int32_t y, int32_t width, int32_t height) {
  return qx::dyn::Value::makeObject({{"x", x}, {"y", y}, {"width", width}, {"height", height}});
}

qx::dyn::Value ColorToDynamic(const CQXColor& color) {
  // Widening to 64 bits keeps an opaque colour positive: 0xFF000000 is 4278190080, beyond the
  // signed 32-bit range. The CQXColor overload of InitFromValue reads the same packing back.
  return qx::dyn::Value(static_cast<int64_t>(color.ToPacked(CQXColor::ARGB)));
}

qx::dyn::Value ParseJsonObjectOrString(const std::string& text) {
  try {
    qx::dyn::Value parsed = qx::dyn::parseJson(text);
    // Valid JSON that is not an object is not returned in parsed form: "[1]" and "5" leave the try
    // block and come back as the original text, just like text that fails to parse.
    if (parsed.isObject()) return parsed;
  } catch (...) {
  }
  return qx::dyn::Value(text);
}

// base is taken by value, so the caller's object stays as it was unless it is moved in. The merge
// is one level deep: {"a":{"b":1}} with {"a":{"c":2}} gives {"a":{"c":2}}, not a combined inner
// object.
qx::dyn::Value MergeDynamicObjects(qx::dyn::Value base, const qx::dyn::Value& overrides) {
  if (!base.isObject() || !overrides.isObject()) {
    throw qx::dyn::TypeError("object", base.type(), overrides.type());
  }
  for (const qx::dyn::Member& member : overrides.members()) base.insert(member.key(), member.value());
  return base;
}

// When an object cannot be written as JSON, the exception is swallowed and control goes on to
// asString, whose own error then reaches the caller. Callers must be ready for that exception.
std::string StorageStringFromDynamic(const qx::dyn::Value& value) {
  if (value.isObject()) {
    try {
      return qx::dyn::toJson(value);
    } catch (...) {
    }
  }
  return value.asString();
}

qx::dyn::Value RapidJsonToDynamic(const rapidjson::Value& value) {
  switch (value.GetType()) {
    case rapidjson::kNullType:
      return qx::dyn::Value();
    case rapidjson::kFalseType:
      return qx::dyn::Value(false);
    case rapidjson::kTrueType:
      return qx::dyn::Value(true);
    case rapidjson::kNumberType:
      // The integer tests go from narrow to wide and the double comes last, since a plain integer
      // could also be read as a double and would lose its integer kind. For example, 3000000000
      // fails IsInt and is taken by IsUint.
      if (value.IsInt()) return qx::dyn::Value(static_cast<int64_t>(value.GetInt()));
      if (value.IsUint()) return qx::dyn::Value(static_cast<int64_t>(value.GetUint()));
      if (value.IsInt64()) return qx::dyn::Value(value.GetInt64());
      // The cast keeps the bits, so 18446744073709551615 becomes -1.
      if (value.IsUint64()) return qx::dyn::Value(static_cast<int64_t>(value.GetUint64()));
      return qx::dyn::Value(value.GetDouble());
    case rapidjson::kStringType:
      return qx::dyn::Value(std::string_view(value.GetString()));
    case rapidjson::kObjectType: {
      qx::dyn::Value object = qx::dyn::Value::makeObject();
      for (auto member = value.MemberBegin(); member != value.MemberEnd(); ++member) {
        // Nested values are converted by recursion, so the call depth follows the nesting depth of
        // the document.
        object.insert(qx::dyn::Value(std::string_view(member->name.GetString())), RapidJsonToDynamic(member->value));
      }
      return object;
    }
    case rapidjson::kArrayType: {
      qx::dyn::Value array = qx::dyn::Value::makeArray();
      array.reserve(value.Size());
      for (const rapidjson::Value& element : value.GetArray()) array.append(RapidJsonToDynamic(element));
      return array;
    }
  }
  // Reached only for a type outside the listed ones; it gives null.
  return qx::dyn::Value();
}

// Strings, arrays and members are allocated from the document's allocator, so the returned value
// must not be used after that document is destroyed, nor placed in a document with another
// allocator.
rapidjson::Value DynamicToRapidJson(const qx::dyn::Value& value, rapidjson::Document& document) {
  rapidjson::Document::AllocatorType& allocator = document.GetAllocator();
  rapidjson::Value result;
  switch (value.type()) {
    case qx::dyn::Type::Null:
      break;
    case qx::dyn::Type::Bool:
      result.SetBool(value.getBool());
      break;
    case qx::dyn::Type::Double:
      result.SetDouble(value.getDouble());
      break;
    case qx::dyn::Type::Int64:
      result.SetInt64(value.getInt());
      break;
    case qx::dyn::Type::String: {
      // Up to the first NUL byte, as a C string of the text would read.
      const std::string text(value.getString());
      // Passing the allocator makes RapidJSON copy the characters; without it the value would
      // point into text, which is gone at the end of this case.
      result.SetString(text.c_str(), allocator);
      break;
    }
    case qx::dyn::Type::Array:
      result.SetArray();
      // Reserving once avoids regrowth, which in RapidJSON's pool allocator can leave old blocks
      // occupied until the document goes away.
      result.Reserve(static_cast<rapidjson::SizeType>(value.size()), allocator);
      for (const qx::dyn::Value& element : value) result.PushBack(DynamicToRapidJson(element, document), allocator);
      break;
    case qx::dyn::Type::Object:
      result.SetObject();
      for (const qx::dyn::Member& member : value.members()) {
        const std::string name =
            member.key().isString() ? std::string(member.key().getString()) : member.key().asString();
        // The key is copied through the allocator as well, because name lives for just one pass of
        // the loop. AddMember then takes over both key and value.
        rapidjson::Value key(name.c_str(), allocator);
        result.AddMember(key, DynamicToRapidJson(member.value(), document), allocator);
      }
      break;
  }
  return result;
}

std::unique_ptr<rapidjson::Document> DynamicToRapidJson(const qx::dyn::Value& value) {
  // RapidJSON's defaults: 64 KiB allocator chunks and a 1 KiB parse stack.
  auto document = std::make_unique<rapidjson::Document>();
  rapidjson::Value root = DynamicToRapidJson(value, *document);
  // The cast selects the swap of plain values, since the document's own Swap expects another
  // document. The root was built with this document's allocator, so its memory lives as long as
  // the returned document.
  static_cast<rapidjson::Value&>(*document).Swap(root);
  return document;
}

// Callers must test for null before making a std::string from the result, because an unknown code
// has no text.
const char* StorageStatusToString(uint32_t status) {
  switch (status) {
    case 0:
      return "Local storage OK";
    case 1:
      return "Local storage is corrupt";
    case 2:
      return "Local storage is full";
    case 3:
      return "Local storage given bad parameters";
    case 4:
      return "Unknown error with local storage";
    case 5:
      return "Local storage cannot be written";
    default:
      return nullptr;
  }
}

std::ostream& operator<<(std::ostream& out, const FollyDynamicArgsConversionReport& check) {
  return out << ToString(check);
}

namespace {

const std::string kResourceUriPrefix = "res://";
const std::string kFileUriPrefix = "file://";

// Gives an empty text when no application paths are available; the rewrites then continue with an
// empty assets path.
std::string CurrentAssetsPath() {
  const CQXAppPaths* paths = CQXAppContext::GetInstance()->GetAppPaths();
  return paths != nullptr ? paths->GetAssetsPath().GetStdString() : std::string();
}

}  // namespace

// The branches are tried in order and each rewrites uri in place at most once. The res form comes
// first and is not resolved again, although its result starts with the file prefix.
void ResolveUri(std::string& uri, const CQXRuntimeTypeInfo* assetType) {
  if (uri.starts_with(kResourceUriPrefix)) {
    uri = kFileUriPrefix + CurrentAssetsPath() + uri.substr(kResourceUriPrefix.size());
    return;
  }
  // Other schemes, such as http, leave here unchanged.
  if (!uri.starts_with(kFileUriPrefix)) return;

  const std::string host = CQXUrl(CQXString(uri)).GetHost(true).GetStdString();
  if (host == "localhost") {
    // Rooted at the folder that holds the asset folder.
    std::string root = CurrentAssetsPath();
    // Backslashes become slashes before the suffix test, so that a Windows path matches "/assets/"
    // too: "C:\app\assets\" turns into "C:/app/assets/" and is then cut to "C:/app".
    std::replace(root.begin(), root.end(), '\\', '/');
    constexpr std::string_view kAssetsFolder = "/assets/";
    if (root.ends_with(kAssetsFolder)) root.erase(root.size() - kAssetsFolder.size());
    const size_t path = uri.find('/', 8);
    uri = kFileUriPrefix + root + (path != std::string::npos ? uri.substr(path) : uri.substr(kFileUriPrefix.size()));
    return;
  }
  if (assetType == nullptr || (host != "assets" && uri.find("/assets/jsbundles/") == std::string::npos)) {
    // Any other host is a development machine serving the files.
    if (!host.empty()) uri = "http://" + uri.substr(kFileUriPrefix.size());
    return;
  }
  const size_t lastSlash = uri.rfind('/');
  if (lastSlash == std::string::npos) return;
  const CQXString name(uri.substr(lastSlash + 1));
  uri = "file:///" + CQXAssetLocator::GetDefault().ResolvePath(name, *assetType).GetStdString();
}

// Works on its own copy, so the caller's uri keeps its unresolved form.
std::string GetResolvedUri(const CQXString& uri, const CQXRuntimeTypeInfo* assetType) {
  std::string resolved = uri.GetStdString();
  ResolveUri(resolved, assetType);
  return resolved;
}

}  // namespace qx::react
