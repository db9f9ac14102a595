// OAuth-signed requests: parameters, signing (checked against Python's hmac, hashlib and base64 by
// tests/tools/oauth_signatures.py), the URL they leave, and the URL without OAuth parameters that
// serves as cache key and log text.

#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "QxTestFixtures.h"
#include "foundation/math/QxRandom.h"
#include "network/http/QxOAuthRequest.h"

namespace {

std::string S(const CQXString& text) { return text.GetStdString(); }

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

CQXOAuthConfiguration Configuration(const char* secret, int32_t method = CQXOAuthConfiguration::HMACSHA1) {
  CQXOAuthConfiguration oauth;
  oauth.consumerKey = "key";
  oauth.consumerSecret = secret;
  oauth.signatureMethod = method;
  return oauth;
}

// The names of the query pairs, in order.
std::vector<std::string> Names(const CQXUrl& url) {
  std::vector<std::string> names;
  for (const auto& pair : url.GetQueryParameters()) names.push_back(S(pair.first));
  return names;
}

TEST(OAuthRequest, FreshRequestHasTheFiveParameters) {
  const CQXOAuthRequest request(Configuration("s"), CQXUrl(CQXString("http://h/")), CQXHTTPRequest::GET);
  const auto& parameters = request.GetParameters();
  std::vector<std::string> names;
  for (const auto& pair : parameters) names.push_back(S(pair.first));
  EXPECT_EQ(names, (std::vector<std::string>{"oauth_consumer_key", "oauth_nonce", "oauth_signature_method",
                                             "oauth_timestamp", "oauth_version"}));
  EXPECT_EQ(S(parameters.at("oauth_consumer_key")), "key");
  EXPECT_EQ(S(parameters.at("oauth_signature_method")), "HMAC-SHA1");
  EXPECT_EQ(S(parameters.at("oauth_version")), "1.0");
  const std::string nonce = S(parameters.at("oauth_nonce"));
  ASSERT_EQ(nonce.size(), 32u);
  for (char c : nonce) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << nonce;
  EXPECT_NEAR(std::stoll(S(parameters.at("oauth_timestamp"))), static_cast<long long>(std::time(nullptr)), 5);
  EXPECT_TRUE(request.IsUnsigned());

  EXPECT_EQ(S(CQXOAuthRequest::GetSignatureMethodName(1)), "RSA-SHA1");
  EXPECT_EQ(S(CQXOAuthRequest::GetSignatureMethodName(7)), "");
  EXPECT_NE(S(CQXOAuthRequest::MakeNonce()), S(CQXOAuthRequest::MakeNonce()));
}

// ISAAC was seeded from rand(), which nothing seeds: every start of the program signed its first
// request with the same nonce. Restarted from one seed, the engine's generators repeat themselves;
// the nonces must not.
TEST(OAuthRequest, NoncesDoNotFollowTheEnginesGenerators) {
  uint32_t seed[256] = {};
  std::vector<std::string> nonces;
  for (int run = 0; run < 2; ++run) {
    QxSeedRandomIsaac(seed);
    QxSeedRandomFast(7);
    nonces.push_back(S(CQXOAuthRequest::MakeNonce()));
  }
  EXPECT_NE(nonces[0], nonces[1]);
}

TEST(OAuthRequest, AddParameterKeepsTheFirstValueAndReset) {
  CQXOAuthRequest request(Configuration("s"));
  const CQXString nonce = request.GetParameters().at("oauth_nonce");
  request.AddParameter("oauth_nonce", "mine");
  request.AddParameter("extra", "1");
  EXPECT_EQ(request.GetParameters().at("oauth_nonce"), nonce);
  EXPECT_EQ(S(request.GetParameters().at("extra")), "1");
  request.Reset();
  EXPECT_EQ(request.GetParameters().count("extra"), 0u);
  EXPECT_EQ(request.GetParameters().size(), 5u);
  EXPECT_NE(request.GetParameters().at("oauth_nonce"), nonce);
}

// Each case signs a request and compares its signature with Python's over the same inputs (URL
// texts that print back as written, so Python sees the text the request signs).
TEST(OAuthRequest, SignatureMatchesPython) {
  struct Case {
    const char* url;
    CQXHTTPRequest::Method method;
    const char* consumerSecret;
    const char* token;
    const char* tokenSecret;
    int32_t signatureMethod;
    std::vector<std::string> names;  // the query after signing
  };
  const std::vector<std::string> withToken = {
      "accessToken",     "oauth_consumer_key", "oauth_nonce",   "oauth_signature_method",
      "oauth_timestamp", "oauth_token",        "oauth_version", "oauth_signature"};
  std::vector<std::string> afterA = {"a"};
  afterA.insert(afterA.end(), withToken.begin(), withToken.end());
  std::vector<std::string> post(withToken.begin() + 1, withToken.end());
  const Case cases[] = {
      {"http://h.example/p?a=1", CQXHTTPRequest::GET, "cs", "tok", "ts", 0, afterA},
      {"https://h.example:8443/a%20b/c?a=x%20y", CQXHTTPRequest::GET, "c s&=\xC3\xA9", "t", "t&s", 0, afterA},
      {"http://h/x", CQXHTTPRequest::POST, "cs", "tok", "", 0, post},
      {"http://h/x", CQXHTTPRequest::POST, "cs", "tok", "ts", CQXOAuthConfiguration::RSASHA1, post},
  };
  std::string input;
  std::vector<std::string> signatures;
  for (const Case& c : cases) {
    CQXOAuthRequest request(Configuration(c.consumerSecret, c.signatureMethod), CQXUrl(CQXString(c.url)), c.method);
    request.SignWithToken(c.token, c.tokenSecret);
    EXPECT_FALSE(request.IsUnsigned());
    const CQXUrl& signedUrl = request.GetURL();
    EXPECT_EQ(Names(signedUrl), c.names) << c.url;
    bool notFound = false;
    signatures.push_back(S(CQXUrl::FindQueryParameter(signedUrl.GetQueryParameters(), "oauth_signature", &notFound)));
    EXPECT_FALSE(notFound);
    EXPECT_EQ(S(CQXUrl::FindQueryParameter(signedUrl.GetQueryParameters(), "oauth_token")), c.token);
    const std::string method = S(CQXOAuthRequest::GetSignatureMethodName(c.signatureMethod));
    input += Hex(method) + "\t" + Hex(c.url) + "\t" + Hex(c.consumerSecret) + "\t" + Hex(c.tokenSecret) + "\n";
  }
  qxtest::TempDir dir;
  ASSERT_TRUE(qxtest::WriteFile(dir / "input", input));
  const auto result = qxtest::Run(qxtest::ShellQuote(qxtest::Python()) + " " +
                                  qxtest::ShellQuote((qxtest::ToolsDir() / "oauth_signatures.py").string()) + " < " +
                                  qxtest::ShellQuote((dir / "input").string()));
  ASSERT_EQ(result.status, 0);
  std::istringstream expected(result.output);
  for (size_t i = 0; i < signatures.size(); ++i) {
    std::string line;
    ASSERT_TRUE(std::getline(expected, line));
    EXPECT_EQ(signatures[i], line) << cases[i].url;
  }
}

TEST(OAuthRequest, SignedQueryKeepsEarlierPairsEncoded) {
  CQXOAuthRequest request(Configuration("s"), CQXUrl(CQXString("http://h/p?a=1&b=x+y")), CQXHTTPRequest::GET);
  request.SignWithToken("tok", "ts");
  const std::string query = S(request.GetURL().GetQuery());
  EXPECT_EQ(query.rfind("a=1&b=x%20y&accessToken=tok&oauth_consumer_key=key&oauth_nonce=", 0), 0u) << query;
  EXPECT_NE(query.find("&oauth_signature_method=HMAC-SHA1&oauth_timestamp="), std::string::npos) << query;
  EXPECT_NE(query.find("&oauth_token=tok&oauth_version=1.0&oauth_signature="), std::string::npos) << query;
  EXPECT_EQ(S(request.GetURL().ToString(CQXUrl::Scheme | CQXUrl::Host | CQXUrl::Path)), "http://h/p");
}

TEST(OAuthRequest, SigningTwiceNeedsAResetAndThenReplacesTheFirstSigning) {
  CQXOAuthRequest request(Configuration("s"), CQXUrl(CQXString("http://h/p?a=1")), CQXHTTPRequest::GET);
  request.SignWithToken("tok", "ts");
  const CQXUrl first = request.GetURL();
  request.SignWithToken("other", "x");
  EXPECT_EQ(request.GetURL(), first);

  // After a reset the new signing starts from the URL as it was before the first one: each pair
  // once, over the same base text.
  request.Reset();
  EXPECT_TRUE(request.IsUnsigned());
  request.SignWithToken("tok", "ts");
  const CQXUrl second = request.GetURL();
  EXPECT_EQ(Names(second), Names(first));
  const auto signature = [](const CQXUrl& url) {
    return CQXUrl::FindQueryParameter(url.GetQueryParameters(), "oauth_signature");
  };
  EXPECT_EQ(signature(second), signature(first));
  EXPECT_NE(CQXUrl::FindQueryParameter(second.GetQueryParameters(), "oauth_nonce"),
            CQXUrl::FindQueryParameter(first.GetQueryParameters(), "oauth_nonce"));

  // A URL the caller set after signing is signed as it stands.
  request.SetURL(CQXUrl(CQXString("http://h/q")));
  request.Reset();
  request.SignWithToken("tok", "ts");
  EXPECT_EQ(S(request.GetURL().GetPath()), "q");
  EXPECT_EQ(Names(request.GetURL()).size(), 8u);
}

// The access token that signing puts into a GET query is a credential: neither the cache key nor
// a log line may carry it.
TEST(OAuthRequest, UrlWithoutOAuthParametersDropsTokensAndSignature) {
  CQXHTTPRequest plain(CQXUrl(CQXString("http://h/p?x=1&oauth_nonce=n&oauth_token=t&OAuth=k")), CQXHTTPRequest::GET);
  EXPECT_EQ(S(CQXOAuthRequest::GetUrlWithoutOAuthParameters(plain).GetQuery()), "x=1&OAuth=k");

  CQXOAuthRequest request(Configuration("s"), CQXUrl(CQXString("http://h/p?x=a%20b")), CQXHTTPRequest::GET);
  request.SignWithToken("secret-token", "ts");
  ASSERT_NE(S(request.GetURL().ToString()).find("secret-token"), std::string::npos);
  const CQXUrl key = CQXOAuthRequest::GetUrlWithoutOAuthParameters(request);
  EXPECT_EQ(S(key.ToString()), "http://h/p?x=a%20b");
  EXPECT_EQ(S(request.GetURLForLog()), "http://h/p?x=a%20b");

  // Two signings of one resource share the key.
  CQXOAuthRequest again(Configuration("s"), CQXUrl(CQXString("http://h/p?x=a%20b")), CQXHTTPRequest::GET);
  again.SignWithToken("another-token", "ts");
  EXPECT_EQ(CQXOAuthRequest::GetUrlWithoutOAuthParameters(again), key);
}

}  // namespace
