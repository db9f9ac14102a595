#pragma once
// The translation of one HTTP request into the options of one libcurl easy handle: URL, the
// protocols it and its redirects may use (http and https only), root certificates for https,
// accepted encoding, method, headers, body, the maximum body size, and the header and body
// callbacks that fill the response. The handle is the layer's; this wrapper does not own it.
//
// Threads: the HTTP worker's, like the transfer it configures.

#include <curl/curl.h>

#include "foundation/string/QxString.h"
#include "foundation/string/QxUrl.h"

struct CQXCurlLibrary;
class CQXHTTPRequest;
class CQXHTTPResponse;
struct CQXHTTPNotification;

class CQXTransferHandle {
 public:
  CQXTransferHandle(const CQXCurlLibrary& curl, CURL* easy) : m_curl(curl), m_easy(easy) {}

  // Sets every option of the command's transfer, filling response; libcurl's code of the first
  // option refused (CURLE_OK when all were taken). A URL of another scheme than http or https
  // sets nothing: CURLE_UNSUPPORTED_PROTOCOL.
  CURLcode Configure(const CQXHTTPNotification& command, CQXHTTPResponse* response);
  // By the request's method; CURLE_UNKNOWN_OPTION for a method outside GET, PUT, POST, DELETE.
  CURLcode ApplyMethod(CQXHTTPRequest& request);
  // The request's headers in order, as "name: value" lines; no header option without headers.
  CURLcode ApplyHeaders(CQXHTTPRequest& request);
  // A copy of the request's body, so that a caller changing it later cannot pull memory from
  // under the transfer; an empty body is sent as such (never read from standard input).
  CURLcode ApplyBody(CQXHTTPRequest& request);
  // From the in-memory certificates (through the SSL-context callback) or from the bundle file,
  // which is then the only source; peer and host verification on.
  CURLcode ConfigureCertificates(bool inMemory, const CQXString& bundlePath);

 private:
  const CQXCurlLibrary& m_curl;
  CURL* m_easy;
};

// Why a request of that URL, or a redirect to it, is not made: "scheme '<scheme>' is not allowed".
CQXString QxRefusedSchemeReason(const CQXUrl& url);

// libcurl's SSL-context callback: puts a store of the provider's in-memory certificates into the
// TLS context. Always CURLE_OK.
CURLcode QxTransferSslContextCallback(CURL* easy, void* sslContext, void* userData);
