/*
 * Reads JavaScript source descriptions into one record or a list of records. A record stands or
 * falls with its "uri"; the remaining members are optional and go through the keyed form. The list
 * builder reports failure by exception, which the bool overload turns into false so that a Variant
 * can try its next alternative.
 */
#include "props/UriSourcePropType.h"

#include <utility>

#include "foundation/string/QxString.h"

namespace qx::react {

namespace {

// The cache policy when the member converts to text: its name, or unset for any other text.
void ReadCachePolicy(UriSourcePropType& out, const qx::dyn::Value& value) {
  const qx::dyn::Value* member = value.find("cache");
  // Missing resets the policy, while a member that does not convert to text keeps the earlier one.
  if (member == nullptr) {
    out.cache = UriSourcePropType::Cache();
    return;
  }
  std::optional<std::string> text = detail::ToOptionalString(*member);
  if (!text) return;
  out.cache = UriSourcePropType::Cache::FromString(CQXString(text->c_str()));
}

}  // namespace

bool InitFromValue(UriSourcePropType& out, const qx::dyn::Value& value) {
  if (!value.isObject()) return false;
  // Read by hand because the keyed form would also return true for a "uri" that is missing or does
  // not convert.
  const qx::dyn::Value* uri = value.find("uri");
  if (uri == nullptr) {
    out.uri.clear();
    return false;
  }
  std::optional<std::string> uriText = detail::ToOptionalString(*uri);
  if (!uriText) return false;
  out.uri = std::move(*uriText);

  ReadCachePolicy(out, value);
  InitFromValue(out.headers, value, "headers", {});
  InitFromValue(out.bundle, value, "bundle", {});
  InitFromValue(out.method, value, "method", {});
  InitFromValue(out.body, value, "body", {});
  InitFromValue(out.width, value, "width", 0.0f);
  InitFromValue(out.height, value, "height", 0.0f);
  InitFromValue(out.scale, value, "scale", 0.0f);
  return true;
}

std::vector<UriSourcePropType> UriSourceListFromDynamic(const qx::dyn::Value& value) {
  std::vector<UriSourcePropType> list;
  const auto add = [&list](const qx::dyn::Value& element) {
    UriSourcePropType record;
    if (!InitFromValue(record, element)) throw qx::dyn::TypeError("InitFromValue-able T", element.type());
    list.push_back(std::move(record));
  };
  if (value.isArray()) {
    list.reserve(value.size());
    for (const qx::dyn::Value& element : value) add(element);
  } else if (value.isObject()) {
    list.reserve(value.size());
    // {"a": {"uri": "x"}, "b": {"uri": "y"}} gives two records. A single record {"uri": "x"} fails
    // here, since its member "x" is no object; ImageSource therefore tries the record alternative
    // first.
    for (const qx::dyn::Member& member : value.members()) add(member.value());
  } else {
    throw qx::dyn::TypeError("object or array", value.type());
  }
  return list;
}

bool InitFromValue(std::vector<UriSourcePropType>& out, const qx::dyn::Value& value) {
  try {
    // The assignment runs only once the whole list is built, so a throw leaves out untouched.
    out = UriSourceListFromDynamic(value);
    return true;
  } catch (const qx::dyn::TypeError&) {
  } catch (const qx::dyn::ConversionError&) {
  }
  return false;
}

bool PropConverter<long long>::Convert(long long& out, const qx::dyn::Value& value) {
  const std::optional<int64_t> number = detail::ToNumberResult(value);
  if (!number) return false;
  out = static_cast<long long>(*number);
  return true;
}

}  // namespace qx::react
