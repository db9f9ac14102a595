#pragma once
// The request record of the Networking module's "sendRequest": the JavaScript props object
// {"url", "method", "responseType", "timeout", "withCredentials", "headers", "data"} as typed
// fields. The module framework converts the argument through TryInitFromValue and drops the call
// when the conversion fails.
//
//   std::optional<NetworkingRequestProps> request = TryInitFromValue<NetworkingRequestProps>(props);

#include <cstdint>
#include <map>

#include "dynamic/QxDynValue.h"
#include "foundation/string/QxString.h"
#include "foundation/string/QxUrl.h"
#include "props/JsEnum.h"

namespace qx::react {

struct NetworkingRequestProps {
  // Sorted: DELETE 0, GET 1, POST 2, PUT 3.
  class Method : public JsEnum<Method> {
   public:
    Method() : JsEnum("GET, POST, PUT, DELETE") {}
  };
  // Sorted: base64 0, blob 1, text 2.
  class ResponseType : public JsEnum<ResponseType> {
   public:
    ResponseType() : JsEnum("text, base64, blob") {}
  };

  CQXUrl url;
  Method method;
  // Unset when JavaScript names a type that is not one of the three.
  ResponseType responseType;
  // 0 when JavaScript gives none, or one that is not a whole number within 0..4294967295.
  uint32_t timeout = 0;
  bool withCredentials = false;
  std::map<CQXString, CQXString> headers;
  std::map<CQXString, CQXString> data;
};

// Reads the members in a fixed order and stops at the first that fails, leaving the members read
// before it in place. "responseType" (default "text") and "timeout" (default 0) never fail, a
// value they cannot take only leaves them as they were; "url" (a string), "method" (exactly one
// of the four names), "withCredentials", "headers" and "data" are required. A value that is not an
// object fails.
bool InitFromValue(NetworkingRequestProps& out, const qx::dyn::Value& value);

}  // namespace qx::react
