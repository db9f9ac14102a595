// The HTTP service with its memory and disk caches as a private cache, against a scripted origin on
// 127.0.0.1 (tests/tools/http_service_peer.py, /scripted/...) that logs every request: each case
// asks twice and checks where the second answer came from (the cache, a validation, the origin),
// its body and headers, and what the disk holds.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../QxNetworkTestPeer.h"
#include "foundation/math/QxHash.h"
#include "network/cache/QxCacheManager.h"
#include "network/cache/QxPersistentCache.h"
#include "network/http/QxHTTPService.h"
#include "network/http/QxHTTPServicePriv.h"

namespace {

using Events = std::vector<std::string>;

// Percent-encodes bytes other than letters, digits, '-', '_' and '.', so that a header line can
// travel as one query value: "Age: 100" becomes "Age%3A%20100". The loop variable is unsigned
// because isalnum is undefined for negative values, which a plain char can give for bytes above
// 127.
std::string QueryEncode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out.push_back(static_cast<char>(c));
    } else {
      // Room for '%', two hex digits and the terminator, so ':' gives "%3A".
      char hex[4];
      std::snprintf(hex, sizeof(hex), "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// Picks the first cache of the service's manager that is a persistent one, by its dynamic type,
// and returns null when there is none.
std::shared_ptr<CQXPersistentCache> RulesDiskCache() {
  for (const auto& cache : CQXHTTPService::GetPrivate()->GetCacheManager().GetCaches()) {
    if (auto disk = std::dynamic_pointer_cast<CQXPersistentCache>(cache)) return disk;
  }
  return nullptr;
}

// The cases tell these apart by two signs. Cache: marked as cached, one request at the origin.
// Validation: marked as cached, two requests, the second with If-None-Match. Origin: not marked,
// two requests, neither conditional.
enum class AnswerFrom { Cache, Validation, Origin };

// The cases fill this by position, so a field added or moved here shifts the values of every row
// below.
struct RuleCase {
  const char* name;
  std::vector<std::string> headers;  // the origin's answer ("Name: value"; "{date+N}" is a date)
  std::string query;                 // more of the scripted query (h304=, status=, echo=, nodate=)
  std::vector<std::pair<std::string, std::string>> first, second;  // request headers
  int waitSeconds;
  AnswerFrom from;
  // 304 stands for both a cache hit and a successful validation; the code expected of the first
  // answer is derived from it.
  int32_t code;       // of the second answer
  std::string body;   // of the second answer
  std::string has;    // a header line the second answer holds (empty: none checked)
  std::string lacks;  // a header name the second answer lacks (empty: none checked)
  bool onDisk;        // the first answer's item exists on disk
};

class HTTPServiceCacheRulesTest : public qxtest::HTTPServiceFixture {
 protected:
  // The name is the path too, and requests are counted by path, so two cases sharing a name would
  // spoil each other's counts.
  std::string Path(const RuleCase& c) const { return std::string("/scripted/") + c.name; }
  // Both askings must build the identical string, since the item on disk is looked up by its hash.
  // The header lines are encoded here, but the case's own query is appended as it stands and has
  // to bring its values encoded.
  std::string Url(const RuleCase& c) const {
    std::string url = peer.Url(Path(c)) + "?x=1";
    for (const std::string& header : c.headers) url += "&h=" + QueryEncode(header);
    return url + c.query;
  }
  // Makes a new request for each asking, so nothing but the caches links the first answer to the
  // second.
  std::unique_ptr<qxtest::RequestRecorder> Ask(const RuleCase& c,
                                               const std::vector<std::pair<std::string, std::string>>& headers) {
    const auto request = MakeRequest(Url(c));
    for (const auto& [name, value] : headers) request->AddHeader(CQXString(name), CQXString(value));
    return Fetch(request);
  }
  // The item's file is named by the MD5 of the whole URL, query included, and is joined to the
  // directory path without adding a separator. Call it after WaitForDiskWrites, or an item still
  // being written may look absent.
  bool ItemOnDisk(const RuleCase& c) const {
    const auto disk = RulesDiskCache();
    return disk && std::filesystem::exists(disk->GetDirectoryPath().GetStdString() +
                                           CQXHash::MD5(CQXString(Url(c))).GetStdString());
  }

  // One origin serves all cases of a test, and its request log grows from case to case.
  qxtest::HTTPPeer peer;
};

TEST_F(HTTPServiceCacheRulesTest, EachRuleOfAPrivateCache) {
  const std::string tag = "ETag: \"t1\"";
  // Worked times: "expires-by-date" lives 3602 - 3600 = 2 seconds although its Expires lies an
  // hour ahead of the local clock, so a wait of 3 seconds makes it stale. "age" is stale on
  // arrival, as 100 already exceeds 60. "maxage-no-date" has one second to live and no Date to
  // count it from.
  const std::vector<RuleCase> cases = {
      // no-store anywhere keeps the answer out of both caches.
      {"nostore-public",
       {"Cache-Control: no-store, public, max-age=3600"},
       "",
       {},
       {},
       0,
       AnswerFrom::Origin,
       200,
       "nostore-public",
       "",
       "",
       false},
      {"nostore-nocache",
       {"Cache-Control: no-store, no-cache", tag},
       "",
       {},
       {},
       0,
       AnswerFrom::Origin,
       200,
       "nostore-nocache",
       "",
       "",
       false},
      {"nostore-second-line",
       {"Cache-Control: max-age=3600", "Cache-Control: NO-STORE"},
       "",
       {},
       {},
       0,
       AnswerFrom::Origin,
       200,
       "nostore-second-line",
       "",
       "",
       false},
      {"quoted-maxage",
       {"Cache-Control: max-age=\"3600\""},
       "",
       {},
       {},
       0,
       AnswerFrom::Cache,
       304,
       "quoted-maxage",
       "",
       "",
       true},
      // Never reused without a successful validation.
      {"nocache-maxage",
       {"Cache-Control: no-cache, max-age=3600", tag},
       "",
       {},
       {},
       0,
       AnswerFrom::Validation,
       304,
       "nocache-maxage",
       "",
       "",
       true},
      {"must-revalidate",
       {"Cache-Control: max-age=0, must-revalidate", tag},
       "",
       {},
       {},
       0,
       AnswerFrom::Validation,
       304,
       "must-revalidate",
       "",
       "",
       true},
      // Vary: only a request with the same values of the listed fields.
      {"vary-other",
       {"Cache-Control: max-age=3600", "Vary: Accept-Language"},
       "&echo=Accept-Language",
       {{"Accept-Language", "en"}},
       {{"Accept-Language", "de"}},
       0,
       AnswerFrom::Origin,
       200,
       "vary-other/de",
       "",
       "",
       true},
      {"vary-same",
       {"Cache-Control: max-age=3600", "Vary: Accept-Language"},
       "&echo=Accept-Language",
       {{"Accept-Language", "en"}},
       {{"Accept-Language", "en"}},
       0,
       AnswerFrom::Cache,
       304,
       "vary-same/en",
       "",
       "",
       true},
      {"vary-star",
       {"Cache-Control: max-age=3600", "Vary: *"},
       "",
       {},
       {},
       0,
       AnswerFrom::Origin,
       200,
       "vary-star",
       "",
       "",
       true},
      // A part is no answer to a plain GET.
      {"partial",
       {"Cache-Control: max-age=3600", "Content-Range: bytes 0-6/100"},
       "&status=206",
       {},
       {},
       0,
       AnswerFrom::Origin,
       206,
       "partial",
       "",
       "",
       false},
      // Freshness from max-age, Expires against Date, Age.
      {"maxage-zero",
       {"Cache-Control: max-age=0", "Expires: {date+3600}", tag},
       "",
       {},
       {},
       0,
       AnswerFrom::Validation,
       304,
       "maxage-zero",
       "",
       "",
       true},
      {"expires-by-date",
       {"Date: {date+3600}", "Expires: {date+3602}", tag},
       "",
       {},
       {},
       3,
       AnswerFrom::Validation,
       304,
       "expires-by-date",
       "",
       "",
       true},
      {"maxage-no-date",
       {"Cache-Control: max-age=1", tag},
       "&nodate=1",
       {},
       {},
       3,
       AnswerFrom::Validation,
       304,
       "maxage-no-date",
       "",
       "",
       true},
      {"age",
       {"Cache-Control: max-age=60", "Age: 100", tag},
       "",
       {},
       {},
       0,
       AnswerFrom::Validation,
       304,
       "age",
       "",
       "",
       true},
      {"maxage-negative",
       {"Cache-Control: max-age=-1", tag},
       "",
       {},
       {},
       0,
       AnswerFrom::Validation,
       304,
       "maxage-negative",
       "",
       "",
       true},
      {"smaxage",
       {"Cache-Control: s-maxage=3600", tag},
       "",
       {},
       {},
       0,
       AnswerFrom::Validation,
       304,
       "smaxage",
       "",
       "",
       true},
      {"expires-invalid",
       {"Expires: 0", tag},
       "",
       {},
       {},
       0,
       AnswerFrom::Validation,
       304,
       "expires-invalid",
       "",
       "",
       true},
      // A 304 freshens the stored headers; this hop's fields are never stored.
      {"freshened",
       {"Cache-Control: max-age=0", tag, "X-Version: 1"},
       "&h304=" + QueryEncode("Cache-Control: max-age=3600") + "&h304=" + QueryEncode("X-Version: 2"),
       {},
       {},
       0,
       AnswerFrom::Validation,
       304,
       "freshened",
       "X-Version: 2",
       "",
       true},
      {"hop",
       {"Cache-Control: max-age=3600", "Connection: X-Hop", "X-Hop: secret"},
       "",
       {},
       {},
       0,
       AnswerFrom::Cache,
       304,
       "hop",
       "",
       "X-Hop",
       true},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto first = Ask(c, c.first);
    // A case ending in 304 must have begun with a 200 from the origin, while "partial" expects 206
    // both times. A failed ASSERT leaves the whole test, so the remaining cases do not run.
    ASSERT_EQ(first->events, (Events{"received:0", "completed:" + std::to_string(c.code == 304 ? 200 : c.code)}));
    WaitForDiskWrites();
    EXPECT_EQ(ItemOnDisk(c), c.onDisk);
    if (c.waitSeconds > 0) std::this_thread::sleep_for(std::chrono::seconds(c.waitSeconds));
    const auto second = Ask(c, c.second);
    // A validated answer counts as cached as well, because its body comes from the store and only
    // the 304 from the origin.
    const bool cached = c.from != AnswerFrom::Origin;
    EXPECT_EQ(second->events,
              (Events{std::string("received:") + (cached ? "1" : "0"), "completed:" + std::to_string(c.code)}));
    ASSERT_NE(second->response, nullptr);
    EXPECT_EQ(second->response->GetBodyAsString().GetStdString(), c.body);
    const std::string text = second->response->GetHeaderText().GetStdString();
    // Both checks search the whole header text. For "hop" that means the Connection line naming
    // X-Hop has to be gone too, not just the X-Hop line.
    if (!c.has.empty()) EXPECT_NE(text.find(c.has), std::string::npos) << text;
    if (!c.lacks.empty()) EXPECT_EQ(text.find(c.lacks), std::string::npos) << text;

    const auto requests = peer.RequestsTo(Path(c));
    // This has to stop the test on a wrong count, since the lines below index into the list.
    ASSERT_EQ(requests.size(), c.from == AnswerFrom::Cache ? 1u : 2u);
    EXPECT_FALSE(requests[0].HasHeader("If-None-Match"));
    // "nostore-nocache" carries an ETag and still must ask without If-None-Match, which shows that
    // no copy was left to validate.
    if (requests.size() == 2) EXPECT_EQ(requests[1].HasHeader("If-None-Match"), c.from == AnswerFrom::Validation);
  }
}

// What a 304 left is served afterwards from memory and from the disk, without asking again.
TEST_F(HTTPServiceCacheRulesTest, AFreshenedAnswerIsKeptInBothCaches) {
  // Stale at once through max-age=0, so the second asking has to validate; the 304 then brings an
  // hour of life and a new X-Version.
  const RuleCase c{"kept-freshened",
                   {"Cache-Control: max-age=0", "ETag: \"k\"", "X-Version: 1"},
                   "&h304=" + QueryEncode("Cache-Control: max-age=3600") + "&h304=" + QueryEncode("X-Version: 2"),
                   {},
                   {},
                   0,
                   AnswerFrom::Validation,
                   304,
                   "kept-freshened",
                   "",
                   "",
                   true};
  // Fills the caches; the table test above covers what such a first answer looks like.
  Ask(c, {});
  EXPECT_EQ(Ask(c, {})->events, (Events{"received:1", "completed:304"}));
  const auto third = Ask(c, {});
  // The same events as for the second asking, so only the request count below tells a cache hit
  // from another validation.
  EXPECT_EQ(third->events, (Events{"received:1", "completed:304"}));
  EXPECT_TRUE(third->response->GetHeaderText().Contains("X-Version: 2"));
  EXPECT_EQ(peer.RequestsTo(Path(c)).size(), 2u);

  WaitForDiskWrites();
  // Asks the disk cache directly, because through the service the memory cache could answer and
  // hide a stale file.
  const auto future = RulesDiskCache()->GetResponse(CQXUrl(CQXString(Url(c))));
  ASSERT_NE(future, nullptr);
  const auto fromDisk = future->GetValue();
  ASSERT_NE(fromDisk, nullptr);
  EXPECT_TRUE(fromDisk->GetHeaderText().Contains("X-Version: 2")) << fromDisk->GetHeaderText().GetStdString();
  // The 3600 can only come from the 304, as the first answer said 0, while the body below is still
  // the one stored with the 200.
  EXPECT_EQ(fromDisk->GetMaxAge(), 3600);
  EXPECT_EQ(fromDisk->GetBodyAsString().GetStdString(), "kept-freshened");
}

}  // namespace
