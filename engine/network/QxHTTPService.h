#pragma once
// The HTTP service's status codes, which the request signals carry.
//
// A code is either an HTTP status received from a server (200, 304, 404, ...) or one of the
// service's own codes below.

#include <cstdint>

class CQXHTTPService {
 public:
  using HTTPStatusCode = int32_t;

  // The whole request took longer than its time-out.
  static constexpr HTTPStatusCode NetworkTimeout = 997;
  // No response byte arrived within the connection time-out.
  static constexpr HTTPStatusCode ConnectionTimeout = 998;
  // No result yet, no HTTP answer, or fewer bytes than announced.
  static constexpr HTTPStatusCode NoStatus = 999;
};

// True for 0 and for 400 to 599.
bool CQXHTTPIsErrorStatus(CQXHTTPService::HTTPStatusCode code);
