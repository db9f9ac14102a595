/*
 * Fills a request record from a JavaScript object, writing each member straight into the caller's
 * record instead of a temporary copy. A false return can therefore leave new and old fields mixed,
 * so the result counts only after true. Names go through SetFromString, which unsets the field
 * when it does not know the name, and both maps share ReadRequestMap.
 */
#include "props/NetworkingRequestProps.h"

#include <limits>
#include <optional>
#include <string>

namespace qx::react {

namespace {

// A required map member: missing empties the field and fails; a value that is no name/value
// collection fails and keeps the field.
bool ReadRequestMap(std::map<CQXString, CQXString>& field, const qx::dyn::Value& props, const char* key) {
  const qx::dyn::Value* member = props.find(key);
  if (member == nullptr) {
    field.clear();
    return false;
  }
  return InitFromValue(field, *member);
}

}  // namespace

bool InitFromValue(NetworkingRequestProps& out, const qx::dyn::Value& value) {
  if (!value.isObject()) return false;

  if (const qx::dyn::Value* type = value.find("responseType")) {
    // An unknown name such as "json" unsets responseType and reading goes on; a value without a
    // text form keeps the previous setting.
    if (std::optional<std::string> name = type->tryAsString()) out.responseType.SetFromString(CQXString(*name));
  } else {
    out.responseType.SetFromString(CQXString("text"));
  }

  const qx::dyn::Value* url = value.find("url");
  if (url == nullptr) {
    out.url = CQXUrl();
    return false;
  }
  if (!url->isString()) return false;
  out.url = CQXUrl(CQXString(std::string(url->getString())));

  const qx::dyn::Value* method = value.find("method");
  if (method == nullptr) return false;
  const std::optional<std::string> methodName = method->tryAsString();
  if (!methodName || !out.method.SetFromString(CQXString(*methodName))) return false;

  if (const qx::dyn::Value* timeout = value.find("timeout")) {
    const std::optional<int64_t> milliseconds = timeout->tryAsInt();
    // The range is checked before narrowing, since the cast would turn 4294967296 into 0 and -1
    // into 4294967295.
    if (milliseconds && *milliseconds >= 0 && *milliseconds <= std::numeric_limits<uint32_t>::max()) {
      out.timeout = static_cast<uint32_t>(*milliseconds);
    }
  } else {
    out.timeout = 0;
  }

  const qx::dyn::Value* credentials = value.find("withCredentials");
  if (credentials == nullptr) {
    out.withCredentials = false;
    return false;
  }
  const std::optional<bool> withCredentials = credentials->tryAsBool();
  if (!withCredentials) return false;
  out.withCredentials = *withCredentials;

  // When headers fail, && skips data, which then keeps its old contents.
  return ReadRequestMap(out.headers, value, "headers") && ReadRequestMap(out.data, value, "data");
}

}  // namespace qx::react
