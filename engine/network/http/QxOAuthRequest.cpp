/*
 * Builds the OAuth 1.0 parameters of a request and writes them, with an HMAC-SHA1 signature, into
 * the query of the request's own URL. The constructors fill m_parameters through
 * InitializeParameters, callers may add more, and SignWithToken adds the token before it hands
 * over to Sign. Sign remembers the URL before and after its work, which lets it run again without
 * piling up pairs. m_unsigned is what makes a repeated SignWithToken do nothing, and AddParameter
 * or Reset sets it again.
 */
#include "network/http/QxOAuthRequest.h"

#include <string>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/math/QxHash.h"
#include "foundation/math/QxRandom.h"
#include "foundation/string/QxBase64.h"
#include "foundation/value/QxDateTime.h"

namespace {

constexpr const char* kOAuthRequestTag = "CQXOAuthRequest";
constexpr const char* kAccessToken = "accessToken";

// Base64 of the HMAC-SHA1 of text with key; empty when the digest cannot be made.
CQXString SignText(const CQXString& key, const CQXString& text) {
  const std::vector<uint8_t> mac = CQXHash::HMACSHA1(key, text);
  if (mac.empty()) {
    QX_LOG(kOAuthRequestTag, CQXLogSeverity::Error, "HMAC-SHA1 failed.");
    return CQXString();
  }
  const std::vector<char> encoded = QxBase64Encode(mac.data(), mac.size());
  return CQXString(encoded.data(), static_cast<uint32_t>(encoded.size()));
}

bool IsSigningParameter(const CQXString& name) { return name.StartsWith("oauth") || name == kAccessToken; }

}  // namespace

CQXOAuthRequest::CQXOAuthRequest() { InitializeParameters(); }

CQXOAuthRequest::CQXOAuthRequest(const CQXOAuthConfiguration& oauth) : CQXHTTPRequest(oauth) { InitializeParameters(); }

CQXOAuthRequest::CQXOAuthRequest(const CQXOAuthConfiguration& oauth, const CQXUrl& url, Method method)
    : CQXHTTPRequest(oauth, url, method) {
  InitializeParameters();
}

CQXOAuthRequest::~CQXOAuthRequest() = default;

// emplace keeps the value already stored under a name, so a second call with the same name changes
// nothing but still marks the request unsigned.
void CQXOAuthRequest::AddParameter(const CQXString& name, const CQXString& value) {
  m_unsigned = true;
  m_parameters.emplace(name, value);
}

void CQXOAuthRequest::InitializeParameters() {
  m_unsigned = true;
  const CQXOAuthConfiguration oauth = GetOAuthParameters();
  AddParameter("oauth_consumer_key", oauth.consumerKey);
  AddParameter("oauth_nonce", MakeNonce());
  AddParameter("oauth_signature_method", GetSignatureMethodName(oauth.signatureMethod));
  AddParameter("oauth_timestamp", CQXString::FromValue(static_cast<long long>(CQXDateTime().GetEpochTime())));
  AddParameter("oauth_version", "1.0");
}

void CQXOAuthRequest::Reset() {
  m_unsigned = true;
  // The map must be emptied first: InitializeParameters adds through emplace, so the old nonce and
  // time stamp would otherwise stay.
  m_parameters.clear();
  InitializeParameters();
}

void CQXOAuthRequest::SignWithToken(const CQXString& token, const CQXString& tokenSecret) {
  if (!m_unsigned) {
    return;
  }
  if (GetMethod() == GET) {
    AddParameter(kAccessToken, token);
  }
  AddParameter("oauth_token", token);
  Sign(tokenSecret);
  // Set last, because AddParameter and Sign both mark the request unsigned again.
  m_unsigned = false;
}

void CQXOAuthRequest::Sign(const CQXString& tokenSecret) {
  m_unsigned = true;
  const CQXOAuthConfiguration oauth = GetOAuthParameters();
  CQXUrl url = GetURL();
  // With the URL u?a=1, the first signing leaves u?a=1&oauth_..., and a second one finds that URL
  // unchanged and starts from u?a=1 again. A URL set by the caller in between differs from
  // m_signedUrl and is taken as the new start.
  if (m_signedBefore && url == m_signedUrl) {
    url = m_urlBeforeSigning;
  }
  m_urlBeforeSigning = url;
  CQXUrl::QueryParameters parameters = url.GetQueryParameters();
  for (const auto& pair : m_parameters) {
    parameters.push_back(pair);
  }
  const CQXString base = GetSignatureMethodName(oauth.signatureMethod) + "&" + CQXUrl::Encode(url.ToString());
  // The "&" stands between the secrets even when the token secret is empty. Both are encoded
  // first, so an "&" within a secret cannot be taken for the separator.
  const CQXString key = CQXUrl::Encode(oauth.consumerSecret) + "&" + CQXUrl::Encode(tokenSecret);
  // The signature goes into the local list and not into m_parameters, so the next signing does not
  // carry the old one along.
  parameters.emplace_back("oauth_signature", SignText(key, base));
  url.SetQueryParameters(parameters);
  SetURL(url);
  m_signedUrl = url;
  m_signedBefore = true;
}

CQXUrl CQXOAuthRequest::GetUrlWithoutOAuthParameters(const CQXHTTPRequest& request) {
  CQXUrl url = request.GetURL();
  CQXUrl::QueryParameters parameters = url.GetQueryParameters();
  // Works on a copy, so the request keeps its signed URL. A parameter of the caller's own whose
  // name starts with "oauth" is dropped as well.
  std::erase_if(parameters, [](const auto& pair) { return IsSigningParameter(pair.first); });
  url.SetQueryParameters(parameters);
  return url;
}

CQXString CQXOAuthRequest::GetSignatureMethodName(int32_t method) {
  switch (method) {
    case CQXOAuthConfiguration::HMACSHA1:
      return "HMAC-SHA1";
    case CQXOAuthConfiguration::RSASHA1:
      return "RSA-SHA1";
    default:
      return CQXString();
  }
}

// From the system's random source: a generator seeded from the clock or rand() gives nonces that
// others can foresee or that repeat from one start to the next. A random byte picks a character
// only below 248 (4 × 62), so that every character is equally likely.
CQXString CQXOAuthRequest::MakeNonce() {
  static constexpr char kCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  constexpr size_t kLength = 32;
  constexpr uint8_t kUnbiasedBelow = 248;
  std::string nonce;
  nonce.reserve(kLength);
  uint8_t random[64];
  // About 62 of 64 random bytes pass the bound, so one round nearly always fills the 32
  // characters; the loop covers the rare draw that does not.
  while (nonce.size() < kLength) {
    if (!QxSystemRandomBytes(random, sizeof(random))) {
      QX_LOG(kOAuthRequestTag, CQXLogSeverity::Error, "The system's random source gave no nonce.");
      return CQXString();
    }
    for (const uint8_t byte : random) {
      if (byte < kUnbiasedBelow && nonce.size() < kLength) {
        // Byte 63 gives index 1, "b"; byte 247, the highest accepted, gives index 61, "9".
        nonce += kCharacters[byte % 62];
      }
    }
  }
  return CQXString(std::move(nonce));
}
