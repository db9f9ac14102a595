#pragma once
// An HTTP request that carries OAuth 1.0 parameters and signs itself: it collects the protocol
// parameters, computes an HMAC-SHA1 signature with the consumer secret and a token secret, and
// rewrites its own URL so that every OAuth parameter and the signature travel in the query.
//
// Threads: built and signed on the thread that owns the request, before it is queued on the HTTP
// service.

#include <map>

#include "network/http/QxHTTPRequest.h"

class CQXOAuthRequest : public CQXHTTPRequest {
 public:
  // Ordered by the bytes of the names; one value per name.
  using Parameters = std::map<CQXString, CQXString>;

  CQXOAuthRequest();
  explicit CQXOAuthRequest(const CQXOAuthConfiguration& oauth);
  CQXOAuthRequest(const CQXOAuthConfiguration& oauth, const CQXUrl& url, Method method);
  ~CQXOAuthRequest() override;

  // Marks the parameters unsigned and adds the pair unless the name is there already.
  void AddParameter(const CQXString& name, const CQXString& value);
  // The consumer key, a new nonce, the method name, the current time and the version "1.0".
  void InitializeParameters();
  // Drops every parameter and initialises them anew (new nonce and time stamp), unsigned.
  void Reset();
  // Adds the token (also as "accessToken" to a GET) and signs, once until the next Reset.
  void SignWithToken(const CQXString& token, const CQXString& tokenSecret);
  // Appends the parameters and their signature to the URL's query. A URL that an earlier signing
  // made is signed again from the URL that signing started with, so no pair appears twice.
  void Sign(const CQXString& tokenSecret = CQXString());

  const Parameters& GetParameters() const { return m_parameters; }
  bool IsUnsigned() const { return m_unsigned; }

  // The request's URL without the parameters signing adds to its query (names starting with
  // "oauth", and "accessToken"): the cache key of signed requests, and the URL text for logs.
  static CQXUrl GetUrlWithoutOAuthParameters(const CQXHTTPRequest& request);

  // "HMAC-SHA1", "RSA-SHA1", or empty for an unknown method.
  static CQXString GetSignatureMethodName(int32_t method);
  // 32 characters drawn from a-z, A-Z and 0-9 with the system's random source; empty (logged) when
  // that source fails.
  static CQXString MakeNonce();

 private:
  Parameters m_parameters;
  bool m_unsigned = true;
  bool m_signedBefore = false;
  CQXUrl m_urlBeforeSigning;
  CQXUrl m_signedUrl;
};
