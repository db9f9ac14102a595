#include "props/FollyDynamicUtilities.h"

#include <cfloat>
#include <limits>
#include <regex>
#include <sstream>

#include "foundation/string/QxString.h"
#include "foundation/string/QxUrl.h"
#include "foundation/value/QxColor.h"
#include "foundation/value/QxDateTime.h"

namespace qx::react {

namespace detail {

std::optional<int64_t> ToNumberResult(const qx::dyn::Value& value) {
  try {
    return value.asInt();
  } catch (const qx::dyn::TypeError&) {
  } catch (const qx::dyn::ConversionError&) {
  }
  return std::nullopt;
}

std::optional<uint32_t> ToInt64Result(const qx::dyn::Value& value) {
  const std::optional<int64_t> number = ToNumberResult(value);
  if (!number || *number < 0 || *number > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(*number);
}

std::optional<std::string> ToOptionalString(const qx::dyn::Value& value) {
  try {
    return value.asString();
  } catch (const qx::dyn::TypeError&) {
  } catch (const qx::dyn::ConversionError&) {
  }
  return std::nullopt;
}

}  // namespace detail

namespace {

std::optional<double> FollyDynamicToDouble(const qx::dyn::Value& value) {
  try {
    return value.asDouble();
  } catch (const qx::dyn::TypeError&) {
  } catch (const qx::dyn::ConversionError&) {
  }
  return std::nullopt;
}

std::optional<float> FollyDynamicToFloatInRange(const qx::dyn::Value& value) {
  const std::optional<double> number = FollyDynamicToDouble(value);
  if (!number || *number > FLT_MAX || *number < -FLT_MAX) return std::nullopt;
  return static_cast<float>(*number);
}

std::optional<int32_t> FollyDynamicToInt32(const qx::dyn::Value& value) {
  const std::optional<int64_t> number = detail::ToNumberResult(value);
  if (!number || *number < std::numeric_limits<int32_t>::min() || *number > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(*number);
}

// "<number>%": the number as written, so "50%" is 50.
std::optional<float> FollyDynamicReadPercentText(const std::string& text) {
  if (text == "0%") return 0.0f;
  static const std::regex kPercentPattern("^(.*)%$", std::regex::ECMAScript);
  std::smatch match;
  if (!std::regex_match(text, match, kPercentPattern)) return std::nullopt;
  const std::string number = match[1].str();
  std::istringstream stream(number);
  float result = 0.0f;
  stream >> result;
  // The number must reach the end of the captured text; anything after it refuses the whole.
  if (stream.fail() || !stream.eof()) return std::nullopt;
  return result;
}

}  // namespace

bool InitFromValue(qx::dyn::Value& out, const qx::dyn::Value& value) {
  out = value;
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
  if (!value.isString()) return false;
  out = CQXUrl(CQXString(std::string(value.getString())));
  return true;
}

bool InitFromValue(CQXColor& out, const qx::dyn::Value& value) {
  if (value.isString()) {
    CQXString text(std::string(value.getString()));
    text.Trim();
    bool error = false;
    const CQXColor color = CQXColor::FromString(text, &error);
    if (error) return false;
    out = color;
    return true;
  }
  const std::optional<uint32_t> packed = detail::ToInt64Result(value);
  if (!packed) return false;
  out = CQXColor::FromPacked(*packed, CQXColor::ARGB);
  return true;
}

bool InitFromValue(glm::vec3& out, const qx::dyn::Value& value) {
  if (!value.isNumber()) return false;
  const std::optional<double> number = FollyDynamicToDouble(value);
  if (!number) return false;
  out = glm::vec3(static_cast<float>(*number));
  return true;
}

bool InitFromValue(glm::vec2& out, const qx::dyn::Value& value) {
  if (!value.isArray() || value.size() < 2) return false;
  const std::optional<float> x = FollyDynamicToFloatInRange(value[0]);
  const std::optional<float> y = FollyDynamicToFloatInRange(value[1]);
  if (!x || !y) return false;
  out = glm::vec2(*x, *y);
  return true;
}

bool InitFromValue(glm::ivec4& out, const qx::dyn::Value& value) {
  if (!value.isArray() || value.size() < 4) return false;
  std::optional<int32_t> elements[4];
  for (size_t index = 0; index < 4; ++index) {
    elements[index] = FollyDynamicToInt32(value[index]);
    if (!elements[index]) return false;
  }
  out = glm::ivec4(*elements[1], *elements[0], *elements[3], *elements[2]);
  return true;
}

bool InitFromValue(FontRegistryInfo& out, const qx::dyn::Value& value) {
  if (!value.isObject()) return false;
  std::optional<std::string> family = detail::ToOptionalString(value["family"]);
  std::optional<std::string> file = detail::ToOptionalString(value["file"]);
  if (!family || !file) return false;
  std::optional<std::string> style = detail::ToOptionalString(value["style"]);
  out.family = std::move(*family);
  out.file = std::move(*file);
  out.style = style ? std::move(*style) : std::string();
  return true;
}

bool InitFromValue(CQXDateTime& out, const qx::dyn::Value& value) {
  if (!value.isString()) return false;
  out = CQXDateTime(CQXString(std::string(value.getString())));
  return true;
}

bool InitFromValue(qx::Percentage& out, const qx::dyn::Value& value) {
  std::optional<float> number;
  if (value.isString()) {
    number = FollyDynamicReadPercentText(std::string(value.getString()));
  } else if (const std::optional<double> plain = value.isNumber() ? FollyDynamicToDouble(value) : std::nullopt) {
    number = static_cast<float>(*plain);
  }
  if (!number) return false;
  out.value = *number;
  return true;
}

}  // namespace qx::react
