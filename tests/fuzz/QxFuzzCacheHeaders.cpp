// The caching headers of a response (Cache-Control, Pragma, Age, Expires, Date, Vary) and the
// freshness rules over them. The last input byte chooses the form: even, a response whose
// Cache-Control lists are written from the input's choices, so that what each directive means is
// known and checked (the policy is the most restrictive given, the first max-age counts, a quoted
// value hides what it holds); odd, the rest of the input as the header text. Either way the
// lifetime and the age are never negative and their arithmetic never overflows (UBSan), a
// no-store answer is never cacheable, and a stored answer matches the request it was stored for
// unless its Vary forbids that.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "QxFuzzEngineLog.h"
#include "QxFuzzSupport.h"
#include "foundation/string/QxUrl.h"
#include "foundation/value/QxDateTime.h"
#include "network/http/QxHTTPFreshness.h"
#include "network/http/QxHTTPRequest.h"
#include "network/http/QxHTTPResponse.h"

namespace {

// What the written Cache-Control lists must come to.
struct Expected {
  bool noStore = false;
  bool noCache = false;
  bool isPrivate = false;
  bool isPublic = false;
  bool hasMaxAge = false;
  int64_t maxAge = 0;
  int64_t age = 0;
};

// Up to 14 digits, leading zeros and all; the value they mean to a cache (past 32 bits the
// largest), or -1 for none.
std::string Digits(FuzzedDataProvider& input, int64_t* value) {
  std::string digits(input.ConsumeIntegralInRange<size_t>(0, 14), '0');
  for (char& c : digits) c = static_cast<char>('0' + input.ConsumeIntegralInRange(0, 9));
  *value = digits.empty() ? -1 : digits.size() > 10 ? INT32_MAX : std::min<int64_t>(std::stoll(digits), INT32_MAX);
  return digits;
}

std::string RandomCase(FuzzedDataProvider& input, std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z' && input.ConsumeBool()) c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// One directive, noted in expected when it means something to a private cache.
std::string Directive(FuzzedDataProvider& input, Expected& expected) {
  int64_t value = -1;
  const auto maxAge = [&](int64_t seconds) {
    if (!expected.hasMaxAge) expected.maxAge = std::max<int64_t>(seconds, 0);
    expected.hasMaxAge = true;
  };
  switch (input.ConsumeIntegralInRange(0, 10)) {
    case 0:
      expected.noStore = true;
      return RandomCase(input, "no-store");
    case 1:
      expected.noCache = true;
      return RandomCase(input, "no-cache");
    case 2:
      expected.isPrivate = true;
      return RandomCase(input, "private");
    case 3:
      expected.isPublic = true;
      return RandomCase(input, "public");
    case 4: {
      const std::string digits = Digits(input, &value);
      maxAge(value);
      return RandomCase(input, "max-age") + "=" + digits;
    }
    case 5: {
      const std::string digits = Digits(input, &value);
      maxAge(value);
      return RandomCase(input, "max-age") + "=\"" + digits + "\"";
    }
    case 6: {
      // Unreadable: the answer is stale.
      maxAge(0);
      static const char* const kBad[] = {
          "max-age=-5", "max-age", "max-age=", "max-age=1.5", "max-age=0x10", "max-age=+3"};
      return kBad[input.ConsumeIntegralInRange<size_t>(0, 5)];
    }
    case 7:
      return "ext=\"no-store, max-age=1, private\"";
    case 8:
      return RandomCase(input, "s-maxage") + "=" + Digits(input, &value);
    case 9:
      expected.isPrivate = true;
      return "private=\"Set-Cookie, no-store\"";
    default:
      expected.noCache = true;
      return "no-cache=\"Set-Cookie, max-age=9\"";
  }
}

std::string Blanks(FuzzedDataProvider& input) { return std::string(input.ConsumeIntegralInRange(0, 2), ' '); }

const char* const kDates[] = {
    "Sun, 06 Nov 1994 08:49:37 GMT",
    "Sunday, 06-Nov-94 08:49:37 GMT",
    "Sun Nov  6 08:49:37 1994",
    "Thu, 01 Jan 1970 00:00:00 GMT",
    "Wed, 31 Dec 1969 23:59:59 GMT",
    "Fri, 31 Dec 9999 23:59:59 GMT",
    "Mon, 01 Jan 2018 00:00:00 EST",
    "0",
    "-1",
};

// Headers of the written form, with their expected meaning.
std::string WrittenHeaders(FuzzedDataProvider& input, Expected& expected) {
  std::string text = "HTTP/1.1 200 OK\r\n";
  const int lines = input.ConsumeIntegralInRange(0, 3);
  for (int line = 0; line < lines; ++line) {
    text += RandomCase(input, "cache-control") + ":" + Blanks(input);
    const int count = input.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < count; ++i) {
      if (i > 0) text += Blanks(input) + "," + Blanks(input);
      text += Directive(input, expected);
    }
    text += Blanks(input) + "\r\n";
  }
  if (input.ConsumeBool()) {
    expected.noCache = true;
    text += "Pragma: no-cache\r\n";
  }
  for (const char* name : {"Age", "Expires", "Date"}) {
    if (!input.ConsumeBool()) continue;
    int64_t value = -1;
    text += std::string(name) + ": " +
            (name[0] == 'A' ? Digits(input, &value) : kDates[input.ConsumeIntegralInRange<size_t>(0, 8)]) + "\r\n";
    if (value >= 0) expected.age = value;
  }
  static const char* const kVaried[] = {"Accept-Language", "accept-encoding", "X-Flag", "Cookie", "*", " , "};
  for (int i = input.ConsumeIntegralInRange(0, 3); i > 0; --i) {
    text += "Vary: " + std::string(kVaried[input.ConsumeIntegralInRange<size_t>(0, 5)]) + "\r\n";
  }
  return text + "ETag: \"e\"\r\n\r\n";
}

void CheckPolicy(const CQXHTTPResponse& response) {
  const CQXHTTPResponse::CachePolicy policy = response.GetCachePolicy();
  QX_FUZZ_CHECK(policy == (response.IsNoStore()   ? CQXHTTPResponse::NoStore
                           : response.IsNoCache() ? CQXHTTPResponse::NoCache
                           : response.IsPrivate() ? CQXHTTPResponse::Private
                                                  : policy));
  QX_FUZZ_CHECK(response.GetMaxAge() >= 0);
  QX_FUZZ_CHECK(response.HasMaxAge() || response.GetMaxAge() == 0);
  QX_FUZZ_CHECK(response.GetAge() >= 0 && response.GetAge() <= INT32_MAX);
}

// The freshness of the response at times chosen by the input, all within the seconds CQXDateTime
// holds: 0 means unknown.
void CheckFreshness(FuzzedDataProvider& input, CQXHTTPResponse& response) {
  const auto moment = [&input] { return input.ConsumeIntegralInRange<int64_t>(0, CQXDateTime::MaxEpochTime); };
  const int64_t requested = input.ConsumeBool() ? moment() : 0;
  const int64_t received = input.ConsumeBool() ? moment() : 0;
  response.SetExchangeTimes(requested, received);
  const int64_t lifetime = QxHTTPFreshnessLifetime(response);
  QX_FUZZ_CHECK(lifetime >= 0);
  if (response.HasMaxAge()) QX_FUZZ_CHECK(lifetime == response.GetMaxAge());
  QX_FUZZ_CHECK(QxHTTPCurrentAge(response, moment()) >= 0);
  if (response.IsNoCache()) QX_FUZZ_CHECK(!QxHTTPIsFresh(response));

  const CQXHTTPRequest request(CQXUrl(CQXString("http://h/a")), CQXHTTPRequest::GET);
  if (response.IsNoStore()) QX_FUZZ_CHECK(!QxHTTPIsCacheable(request, response, true));
}

// A request with some of the fields a Vary may name; the answer stored for it matches it again,
// unless the Vary names "*" or the cookies the transfer adds by itself.
void CheckVary(FuzzedDataProvider& input, CQXHTTPResponse& response) {
  CQXHTTPRequest request(CQXUrl(CQXString("http://h/a")), CQXHTTPRequest::GET);
  static const char* const kNames[] = {"Accept-Language", "ACCEPT-LANGUAGE", "X-Flag", "Cookie", "Accept-Encoding"};
  for (int i = input.ConsumeIntegralInRange(0, 4); i > 0; --i) {
    request.AddHeader(CQXString(kNames[input.ConsumeIntegralInRange<size_t>(0, 4)]),
                      CQXString(input.ConsumeRandomLengthString(8)));
  }
  request.SetCookiesEnabled(input.ConsumeBool());
  response.SetVariedRequestHeaders(QxHTTPVariedRequestHeaders(request, response));
  bool forbidden = false;
  for (CQXString& name : response.GetVary().Split(",", true, CQXString::All)) {
    name.Trim();
    forbidden = forbidden || name == "*" || (name.Compare("Cookie", true) == 0 && request.AreCookiesEnabled());
  }
  QX_FUZZ_CHECK(QxHTTPVaryMatches(request, response) == !forbidden);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QxFuzzInstallEngineLog();
  FuzzedDataProvider input(data, size);
  const bool written = (input.ConsumeIntegral<uint8_t>() & 1) == 0;
  Expected expected;
  const std::string text =
      written ? WrittenHeaders(input, expected) : input.ConsumeRandomLengthString(input.remaining_bytes() / 2 + 1);
  const std::shared_ptr<CQXHTTPResponse> response = CQXHTTPResponse::CreateResponse(CQXString(text), {});
  CheckPolicy(*response);
  if (written) {
    QX_FUZZ_CHECK(response->IsNoStore() == expected.noStore);
    QX_FUZZ_CHECK(response->IsNoCache() == expected.noCache);
    QX_FUZZ_CHECK(response->IsPrivate() == expected.isPrivate);
    QX_FUZZ_CHECK(response->HasMaxAge() == expected.hasMaxAge);
    QX_FUZZ_CHECK(response->GetMaxAge() == expected.maxAge);
    QX_FUZZ_CHECK(response->GetAge() == expected.age);
    if (expected.isPublic && !expected.noStore && !expected.noCache && !expected.isPrivate) {
      QX_FUZZ_CHECK(response->GetCachePolicy() == CQXHTTPResponse::Public);
    }
  }
  CheckFreshness(input, *response);
  CheckVary(input, *response);

  // What a cache keeps of it and what a 304 of the same fields leaves of it read the same way.
  const std::shared_ptr<CQXHTTPResponse> stored = QxHTTPResponseToStore(response);
  CheckPolicy(*stored);
  const std::shared_ptr<CQXHTTPResponse> freshened = QxHTTPFreshenedResponse(*stored, *stored);
  CheckPolicy(*freshened);
  QX_FUZZ_CHECK(freshened->GetCachePolicy() == stored->GetCachePolicy());
  QX_FUZZ_CHECK(freshened->GetMaxAge() == stored->GetMaxAge());
  return 0;
}
