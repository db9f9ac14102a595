#pragma once
// Where a component's content comes from, as JavaScript describes it: { uri, headers, method,
// body, bundle, cache, width, height, scale }. Images, the slider's track and thumb images and
// web pages take it. An image source is one such record, a list of candidates of different sizes,
// or a numeric asset identifier (ImageSource).
//
//   std::optional<ImageSource> source = TryInitFromValue<ImageSource>(props["source"]);
//
// Conversions log nothing: a record needs an object with a "uri" that converts to text; a member
// that is present but does not convert keeps what the record held (its default, for a new record).

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dynamic/QxDynValue.h"
#include "props/JsEnum.h"
#include "props/PropValueTypes.h"
#include "props/TryInitFromValue.h"

namespace qx::react {

struct UriSourcePropType {
  class Cache : public JsEnum<Cache> {
   public:
    Cache() : JsEnum("default, reload, force-cache, only-if-cached") {}
  };

  // Unset unless JavaScript named one of the four policies.
  Cache cache;
  std::map<std::string, std::string> headers;
  std::string uri;
  std::string bundle;
  std::string method;
  std::string body;
  float width = 0.0f;
  float height = 0.0f;
  // 0, not 1, when JavaScript gives none.
  float scale = 0.0f;
};

// One source, candidates in JavaScript's order, or an asset identifier.
using ImageSource = Variant<UriSourcePropType, std::vector<UriSourcePropType>, long long>;

// The record from an object with a convertible "uri"; false (only "uri" cleared, when it is
// missing) otherwise.
bool InitFromValue(UriSourcePropType& out, const qx::dyn::Value& value);
// Every element of an array, or every member value of an object (keys ignored), as a record;
// false, with out untouched, when any of them is no record or the value is neither.
bool InitFromValue(std::vector<UriSourcePropType>& out, const qx::dyn::Value& value);

// The list as above; raises qx::dyn::TypeError "InitFromValue-able T" for an element that is no
// record and "object or array" for a value of another type.
std::vector<UriSourcePropType> UriSourceListFromDynamic(const qx::dyn::Value& value);

// An asset identifier: integers, integral doubles, booleans (1, 0) and numeric text.
template <>
struct PropConverter<long long> {
  static bool Convert(long long& out, const qx::dyn::Value& value);
};

template <>
struct PropConverter<std::vector<UriSourcePropType>> {
  static bool Convert(std::vector<UriSourcePropType>& out, const qx::dyn::Value& value) {
    return InitFromValue(out, value);
  }
};

}  // namespace qx::react
