// HTTP responses: header blocks as curl receives them from a scripted server on 127.0.0.1
// (tests/tools/capture_http_headers.py), header-line rules, status codes, freshness and
// cacheability.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "foundation/value/QxDateTime.h"
#include "network/http/QxHTTPFreshness.h"
#include "network/http/QxHTTPRequest.h"
#include "network/http/QxHTTPResponse.h"

namespace {

// Feeds a captured block line by line, as the transfer layer's header callback receives it.
std::shared_ptr<CQXHTTPResponse> Receive(const std::string& block) {
  auto response = std::make_shared<CQXHTTPResponse>();
  size_t start = 0;
  while (start < block.size()) {
    size_t end = block.find('\n', start);
    // Keeps the line feed with its line, and takes the rest of the block when none follows:
    // "A\r\nB" gives "A\r\n" and then "B".
    end = end == std::string::npos ? block.size() : end + 1;
    std::string line = block.substr(start, end - start);
    // curl takes any other return value than the number of bytes offered as an error and ends the
    // transfer.
    EXPECT_EQ(QxHTTPHeaderCallback(line.data(), 1, line.size(), response.get()), line.size());
    start = end;
  }
  // Parsed only once all lines are in, since a later status line discards the block gathered
  // before it.
  response->ParseHeaders();
  return response;
}

// The short way in: CreateResponse takes the whole text and parses it itself, so no ParseHeaders
// call is needed. The body is empty.
std::shared_ptr<CQXHTTPResponse> FromHeaders(const std::string& text) {
  return CQXHTTPResponse::CreateResponse(CQXString(text), {});
}

// An HTTP date that many seconds from now.
std::string HttpDate(long offset) {
  // Counts in whole seconds; a negative offset gives a past date. Tests comparing against such
  // dates have to allow for the clock ticking on between calls.
  return CQXDateTime(CQXDateTime().GetEpochTime() + offset).FormatString(CQXDateTime::RFC1123).GetStdString();
}

// Runs the capture script once for the whole suite; each test then parses the recorded blocks
// afresh.
class HTTPResponseCurlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The script prints pairs of a name and a block in hex. Hex keeps the spaces and line ends of
    // a block from splitting it when the pairs are read by whitespace.
    const auto result = qxtest::Run(qxtest::ShellQuote(qxtest::Python()) + " " +
                                    qxtest::ShellQuote((qxtest::ToolsDir() / "capture_http_headers.py").string()));
    ASSERT_EQ(result.status, 0) << "needs curl and a free port on 127.0.0.1";
    s_blocks = new std::map<std::string, std::string>();
    std::istringstream lines(result.output);
    std::string name, hex;
    while (lines >> name >> hex) (*s_blocks)[name] = qxtest::FromHex(hex);
  }
  static void TearDownTestSuite() {
    delete s_blocks;
    // Cleared so that a repeated run of the suite in the same process starts from a known state.
    s_blocks = nullptr;
  }

  // Builds a new response at each call, so callers cannot disturb one another. An unknown name is
  // reported as a failure and then parsed as an empty block.
  static std::shared_ptr<CQXHTTPResponse> Fetch(const std::string& name) {
    EXPECT_EQ(s_blocks->count(name), 1u) << name;
    return Receive((*s_blocks)[name]);
  }

  // Owned by the suite: it is valid only between the set-up and the tear-down above.
  static inline std::map<std::string, std::string>* s_blocks = nullptr;
};

TEST_F(HTTPResponseCurlTest, CachingHeadersOfEachAnswer) {
  struct Case {
    const char* name;
    int32_t maxAge;
    CQXHTTPResponse::CachePolicy policy;
    const char* etag;
  };
  // An unreadable max-age counts as zero, and no-cache prevails over a public in the same answer.
  const Case cases[] = {
      {"maxage", 60, CQXHTTPResponse::Public, ""},   {"badmaxage", 0, CQXHTTPResponse::PolicyNone, ""},
      {"nostore", 0, CQXHTTPResponse::NoStore, ""},  {"publicnocache", 0, CQXHTTPResponse::NoCache, ""},
      {"pragma", 0, CQXHTTPResponse::NoCache, ""},   {"etag", 0, CQXHTTPResponse::PolicyNone, "\"v1\""},
      {"redirect", 60, CQXHTTPResponse::Public, ""},  // only the last block counts
  };
  for (const Case& c : cases) {
    const auto response = Fetch(c.name);
    EXPECT_EQ(response->GetStatusCode(), 200) << c.name;
    EXPECT_EQ(response->GetMaxAge(), c.maxAge) << c.name;
    EXPECT_EQ(response->GetCachePolicy(), c.policy) << c.name;
    EXPECT_EQ(response->GetETag().GetStdString(), c.etag) << c.name;
    // Parsing the headers does not complete a response; it stays open for its body.
    EXPECT_EQ(response->GetState(), CQXHTTPResponse::Receiving) << c.name;
    EXPECT_FALSE(response->GetDate().IsEmpty()) << c.name;
  }
}

TEST_F(HTTPResponseCurlTest, RedirectKeepsOnlyTheFinalBlock) {
  const auto response = Fetch("redirect");
  const std::string text = response->GetHeaderText().GetStdString();
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // text begins with a status line.
  EXPECT_EQ(text.rfind("HTTP/", 0), 0u);
  EXPECT_EQ(text.find("Moved"), std::string::npos) << text;
  EXPECT_EQ(text.find("old"), std::string::npos) << text;
}

TEST_F(HTTPResponseCurlTest, ContentHeaders) {
  const auto response = Fetch("etag");
  EXPECT_TRUE(response->IsImage());
  EXPECT_EQ(response->GetContentLength(), 4u);
  EXPECT_EQ(response->GetContentLocation().GetStdString(), "a/b");
  EXPECT_EQ(response->GetContentEncoding().GetStdString(), "identity");
  EXPECT_FALSE(response->GetLastModified().IsEmpty());
  EXPECT_FALSE(Fetch("maxage")->IsImage());
}

TEST_F(HTTPResponseCurlTest, ExpiresIsReadAsADateAndAnythingElseHasExpired) {
  const int64_t now = CQXDateTime().GetEpochTime();
  // Seconds pass between the answer and the parse; a generous window keeps the check honest.
  EXPECT_NEAR(Fetch("expiresahead")->GetExpiresDate(), now + 3600, 30);
  EXPECT_NEAR(Fetch("expirespast")->GetExpiresDate(), now - 3600, 30);
  // The obsolete date forms count alike.
  EXPECT_NEAR(Fetch("expiresrfc850")->GetExpiresDate(), now + 3600, 30);
  EXPECT_NEAR(Fetch("expiresasctime")->GetExpiresDate(), now + 3600, 30);
  // The date reads as -1 for each of these, yet HasExpires stays true. That difference matters: an
  // answer with an unusable Expires has expired, whereas one without the header merely says
  // nothing.
  for (const char* name : {"expireszero", "expiresminus", "expiresgarbage", "expireslongago"}) {
    EXPECT_TRUE(Fetch(name)->HasExpires()) << name;
    EXPECT_EQ(Fetch(name)->GetExpiresDate(), -1) << name;
    EXPECT_FALSE(QxHTTPIsFresh(*Fetch(name))) << name;
  }
  // Beyond 32 bits of seconds: far ahead, not wrapped into the past.
  EXPECT_GT(Fetch("expiresfar")->GetExpiresDate(), int64_t{INT32_MAX});
  EXPECT_FALSE(Fetch("maxage")->HasExpires());
}

TEST_F(HTTPResponseCurlTest, FreshnessOfAnsweredResponses) {
  EXPECT_TRUE(QxHTTPIsFresh(*Fetch("maxage")));
  // Two hours old by its Date, last modified three hours ago.
  EXPECT_FALSE(QxHTTPIsFresh(*Fetch("stale")));
  // A month since modified, but no lifetime is guessed from that.
  EXPECT_FALSE(QxHTTPIsFresh(*Fetch("etag")));
  // The obsolete date forms count alike.
  EXPECT_TRUE(QxHTTPIsFresh(*Fetch("maxagerfc850")));
  EXPECT_FALSE(QxHTTPIsFresh(*Fetch("staleasctime")));
}

TEST(HTTPResponseHeaders, LineRules) {
  struct Case {
    const char* headers;
    const char* etag;
    const char* location;
  };
  // A line is split at its first colon, so "a:b" survives as a value. Names ignore case and both
  // sides are trimmed, a line without a name or a colon is skipped, and the last of two ETags
  // counts. Content-Location loses one leading slash but an absolute URL stays whole. Blank lines
  // do not end the reading.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nETag: a:b\r\n", "a:b", ""},
      {"HTTP/1.1 200 OK\r\nETag:\r\n", "", ""},
      {"HTTP/1.1 200 OK\r\n: orphan\r\nETag without colon\r\n", "", ""},
      {"HTTP/1.1 200 OK\r\n\tetag \t:  v \r\n", "v", ""},
      {"HTTP/1.1 200 OK\r\nETag: 1\r\nEtag: 2\r\n", "2", ""},
      {"HTTP/1.1 200 OK\r\nContent-Location: /a/b\r\n", "", "a/b"},
      {"HTTP/1.1 200 OK\r\nContent-Location: a/b\r\n", "", "a/b"},
      {"HTTP/1.1 200 OK\r\n\r\n\r\nContent-Location: http://h/x\r\n", "", "http://h/x"},
  };
  for (const Case& c : cases) {
    const auto response = FromHeaders(c.headers);
    EXPECT_EQ(response->GetETag().GetStdString(), c.etag) << c.headers;
    EXPECT_EQ(response->GetContentLocation().GetStdString(), c.location) << c.headers;
  }
}

// Each directive counts for what it means, in any order; the first max-age counts, and one that
// cannot be read is there but zero (stale).
TEST(HTTPResponseHeaders, CacheDirectivesAsAList) {
  // Presence and value of max-age are kept apart: "max-age=7x" gives true and 0, "s-maxage=600"
  // gives false and 0. Policies rank no-store, then no-cache, then public or private, whatever
  // their order. Names are compared whole, so "nono-store" is nothing, and a comma inside quotes
  // does not split: private="a, no-store" remains Private. A number too large for 32 bits stops at
  // INT32_MAX.
  const struct {
    const char* value;
    bool hasMaxAge;
    int32_t maxAge;
    CQXHTTPResponse::CachePolicy policy;
  } cases[] = {
      {"max-age=60, public", true, 60, CQXHTTPResponse::Public},
      {"public, no-cache", false, 0, CQXHTTPResponse::NoCache},
      {"no-cache, public", false, 0, CQXHTTPResponse::NoCache},
      {"public, no-store", false, 0, CQXHTTPResponse::NoStore},
      {"no-store, public, max-age=3600", true, 3600, CQXHTTPResponse::NoStore},
      {"no-store, no-cache", false, 0, CQXHTTPResponse::NoStore},
      {"NO-STORE", false, 0, CQXHTTPResponse::NoStore},
      {"PRIVATE,,max-age = 5", true, 5, CQXHTTPResponse::Private},
      {"no-cache, private", false, 0, CQXHTTPResponse::NoCache},
      {"max-age=\"60\"", true, 60, CQXHTTPResponse::PolicyNone},
      {"max-age=60, max-age=10", true, 60, CQXHTTPResponse::PolicyNone},
      {"max-age=-5", true, 0, CQXHTTPResponse::PolicyNone},
      {"max-age=7x", true, 0, CQXHTTPResponse::PolicyNone},
      {"max-age", true, 0, CQXHTTPResponse::PolicyNone},
      {"max-age=", true, 0, CQXHTTPResponse::PolicyNone},
      {"max-age=99999999999", true, INT32_MAX, CQXHTTPResponse::PolicyNone},
      {"s-maxage=600", false, 0, CQXHTTPResponse::PolicyNone},
      {"x-max-age=600, nono-store", false, 0, CQXHTTPResponse::PolicyNone},
      {"private=\"a, no-store\", max-age=5", true, 5, CQXHTTPResponse::Private},
  };
  for (const auto& c : cases) {
    const auto response = FromHeaders(std::string("HTTP/1.1 200 OK\r\nCache-Control: ") + c.value + "\r\n");
    EXPECT_EQ(response->HasMaxAge(), c.hasMaxAge) << c.value;
    EXPECT_EQ(response->GetMaxAge(), c.maxAge) << c.value;
    EXPECT_EQ(response->GetCachePolicy(), c.policy) << c.value;
  }
  // Two header lines read as one list.
  const auto split = FromHeaders("HTTP/1.1 200 OK\r\nCache-Control: max-age=60\r\nCache-Control: no-store\r\n");
  // The policy comes from the second line and the age from the first, so neither line replaced the
  // other.
  EXPECT_TRUE(split->IsNoStore());
  EXPECT_EQ(split->GetMaxAge(), 60);
}

TEST(HTTPResponseHeaders, UnreadableNumbersAreLogged) {
  qxtest::LogCapture log;
  const auto maxAge = FromHeaders("HTTP/1.1 200 OK\r\nCache-Control: max-age=abc\r\n");
  EXPECT_EQ(maxAge->GetMaxAge(), 0);
  // Exactly one message for one bad value, though the headers are consulted again by the getter
  // above.
  EXPECT_EQ(log.Count("Failed to parse the max-age property from the HTTP header"), 1u);

  const auto length = FromHeaders("HTTP/1.1 200 OK\r\nContent-Length: 12\r\nContent-Length: many\r\n");
  EXPECT_EQ(length->GetContentLength(), 12u);  // the unreadable one leaves the earlier value
  EXPECT_EQ(log.Count("Failed to parse response header content length."), 1u);
  for (const auto& line : log.Lines()) EXPECT_EQ(line.tag, "CQXHTTPResponse");
}

TEST(HTTPResponseStatus, FromTheStatusLineOrSet) {
  // The code is read from a status line that also has a reason phrase; a word in its place, a line
  // ending right after the code and an empty text all give 0.
  const struct {
    const char* headers;
    int32_t status;
  } cases[] = {{"HTTP/1.1 404 Not Found\r\n", 404}, {"HTTP/1.1 abc OK\r\n", 0}, {"HTTP/1.1 200\r\n", 0}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(FromHeaders(c.headers)->GetStatusCode(), c.status) << c.headers;

  CQXHTTPResponse response;
  // Appending the second status line drops the first block with its Location, so the header text
  // holds the last answer alone.
  response.AppendHeaderLine("HTTP/1.1 301 Moved\r\n");
  response.AppendHeaderLine("Location: /x\r\n");
  response.AppendHeaderLine("HTTP/1.1 200 OK\r\n");
  response.AppendHeaderLine("ETag: e\r\n");
  response.ParseHeaders();
  EXPECT_EQ(response.GetHeaderText().GetStdString(), "HTTP/1.1 200 OK\r\nETag: e\r\n");
  EXPECT_EQ(response.GetStatusCode(), 200);
  // A code set by hand takes precedence over the one parsed from the status line.
  response.SetStatusCode(304);
  EXPECT_EQ(response.GetStatusCode(), 304);
}

// Only a status line starts a new block: a header that names a protocol used to throw away the
// headers before it, no-store among them.
TEST(HTTPResponseStatus, AHeaderNamingAProtocolKeepsTheHeadersBeforeIt) {
  CQXHTTPResponse response;
  // The blank line at the end is part of the kept text as well, as the comparison below shows.
  for (const char* line : {"HTTP/1.1 200 OK\r\n", "Cache-Control: no-store\r\n", "Via: HTTP/1.1 proxy\r\n",
                           "X-Note: see HTTPS/2\r\n", "\r\n"}) {
    response.AppendHeaderLine(line);
  }
  response.ParseHeaders();
  EXPECT_EQ(response.GetCachePolicy(), CQXHTTPResponse::NoStore);
  EXPECT_EQ(response.GetHeaderText().GetStdString(),
            "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nVia: HTTP/1.1 proxy\r\nX-Note: see HTTPS/2\r\n\r\n");
}

// What a cache keeps: the same response without cookies, a copy without its Set-Cookie lines
// otherwise, every other header and the body as they were.
TEST(HTTPResponseCookies, TheCachedFormHasNoSetCookieLine) {
  const auto plain = CQXHTTPResponse::CreateResponse("HTTP/1.1 200 OK\r\nCache-Control: max-age=60\r\n\r\n", {1});
  // Compares pointers: with nothing to strip, the very same object comes back and no body is
  // copied.
  EXPECT_EQ(QxHTTPResponseToStore(plain), plain);

  // Holds the awkward spellings: lower case with a space before the colon, and Set-Cookie2.
  // X-Set-Cookie must stay, since names are matched whole.
  const auto withCookies = CQXHTTPResponse::CreateResponse(
      "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nCache-Control: max-age=60\r\nset-cookie : b=2\r\nSet-Cookie2: c=3\r\n" "X-Set-Cookie: kept\r\n\r\n",
      {1, 2, 3});
  // Differs from the 200 in the status line, so the check below proves that the set code was
  // carried over and not parsed again from the text.
  withCookies->SetStatusCode(203);
  withCookies->SetState(CQXHTTPResponse::Completed);
  // The times of sending and of receipt; the copy needs them, or its age could not be told later.
  withCookies->SetExchangeTimes(10, 12);
  const auto kept = QxHTTPResponseToStore(withCookies);
  ASSERT_NE(kept, withCookies);
  EXPECT_EQ(kept->GetHeaderText().GetStdString(),
            "HTTP/1.1 200 OK\r\nCache-Control: max-age=60\r\nX-Set-Cookie: kept\r\n\r\n");
  EXPECT_EQ(kept->GetBodyBuffer(), withCookies->GetBodyBuffer());
  EXPECT_EQ(kept->GetMaxAge(), 60);
  EXPECT_EQ(kept->GetStatusCode(), 203);
  EXPECT_EQ(kept->GetState(), CQXHTTPResponse::Completed);
  EXPECT_EQ(kept->GetResponseTime(), 12);
  // The caller's response keeps its cookies; only the stored copy loses them.
  EXPECT_TRUE(withCookies->GetHeaderText().Contains("a=1"));

  // This hop's fields: the hop-by-hop ones and those Connection names.
  const auto hop = CQXHTTPResponse::CreateResponse(
      "HTTP/1.1 200 OK\r\nConnection: keep-alive, X-Hop\r\nKeep-Alive: timeout=5\r\nX-Hop: 1\r\n" "Transfer-Encoding: chunked\r\nX-End: 2\r\n\r\n",
      {});
  // Connection names X-Hop, so that goes along with Connection, Keep-Alive and Transfer-Encoding,
  // while X-End after them stays.
  EXPECT_EQ(QxHTTPResponseToStore(hop)->GetHeaderText().GetStdString(), "HTTP/1.1 200 OK\r\nX-End: 2\r\n\r\n");
}

TEST(HTTPResponseBody, BodyStateSizeAndCallbacks) {
  CQXHTTPResponse response;
  EXPECT_EQ(response.GetState(), CQXHTTPResponse::New);
  EXPECT_TRUE(response.GetBodyAsString().IsEmpty());
  char chunk[] = "abcdef";
  // curl passes an item size and a count, here 2 times 3, and expects the product back.
  EXPECT_EQ(QxHTTPBodyCallback(chunk, 2, 3, &response), 6u);
  EXPECT_EQ(response.GetState(), CQXHTTPResponse::Receiving);
  response.SetHeaderText("HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(response.GetBodyAsString().GetStdString(), "abcdef");
  // The size counts the body and the header text together: 6 bytes, and 15 characters of status
  // line plus its CR LF.
  EXPECT_EQ(response.GetSize(), 6u + 17u);
  // Without a response both callbacks still claim the whole chunk, so the transfer goes on and the
  // data is dropped.
  EXPECT_EQ(QxHTTPHeaderCallback(chunk, 1, 6, nullptr), 6u);
  EXPECT_EQ(QxHTTPBodyCallback(chunk, 1, 6, nullptr), 6u);

  const auto rebuilt = CQXHTTPResponse::CreateResponse("HTTP/1.1 200 OK\r\nETag: x\r\n", {1, 2, 3});
  EXPECT_EQ(rebuilt->GetBodyBuffer(), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(rebuilt->GetETag().GetStdString(), "x");
}

// The first chunk used to reserve whatever Content-Length announced, up to 4 GiB. The room grows
// with what arrived instead (eight times what it had, from 64 KiB), never past the announced
// length (a body that keeps its word ends in a buffer of exactly its size) nor past the maximum,
// which the body may not pass.
TEST(HTTPResponseBody, TheBodysRoomGrowsWithWhatArrived) {
  // A maximum of 0 means no limit. In the second row the length 9 belongs to the redirect and must
  // give way to the 300000 of the final block. The last row announces nearly 4 GiB but may keep
  // 100000 bytes, which bounds the buffer too.
  const struct {
    const char* headers;
    uint64_t maximum;
    size_t sent;
    size_t kept;           // bytes in the body at the end
    size_t finalCapacity;  // 0: not checked
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n\r\n", 0, 300000, 300000, 300000},
      {"HTTP/1.1 301 Moved\r\nContent-Length: 9\r\n\r\nHTTP/1.1 200 OK\r\ncontent-length:300000\r\n\r\n", 0, 300000,
       300000, 300000},
      {"HTTP/1.1 200 OK\r\nContent-Length: 4294967295\r\n\r\n", 0, 300000, 300000, 0},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", 0, 300000, 300000, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: many\r\n\r\n", 0, 300000, 300000, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 4294967295\r\n\r\n", 100000, 300000, 100000, 100000},
  };
  const std::string body(300000, 'b');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    CQXHTTPResponse response;
    // Set before the first chunk, since the limit is applied as the chunks arrive.
    response.SetMaximumBodySize(c.maximum);
    std::istringstream lines(c.headers);
    for (std::string line; std::getline(lines, line);) {
      // getline removes the line feed, which the header callback would have received; the carriage
      // return is still in the line.
      line += '\n';
      QxHTTPHeaderCallback(line.data(), 1, line.size(), &response);
    }
    size_t refused = 0;
    for (size_t offset = 0; offset < c.sent; offset += 1000) {
      std::string chunk = body.substr(offset, 1000);
      // A return of 0 would make curl abort. The test carries on regardless, to see that further
      // chunks leave the body at its limit: in the last row 100 chunks are taken and 200 refused.
      if (QxHTTPBodyCallback(chunk.data(), 1, chunk.size(), &response) == 0) {
        ++refused;
        continue;
      }
      const size_t received = response.GetBodyBuffer().size();
      // After the first 1000 bytes the bound is 64 KiB, as 8 times 1000 is less; after 20000 bytes
      // it is 160000. A buffer sized by the announced length would break it at once.
      EXPECT_LE(response.GetBodyBuffer().capacity(), std::max<size_t>(8 * received, 64 * 1024)) << received;
    }
    EXPECT_EQ(response.GetBodyBuffer().size(), c.kept);
    // The flag is how a caller learns that the body was cut off by the limit and not by the
    // network.
    EXPECT_EQ(response.IsBodyTooLarge(), refused != 0);
    if (c.finalCapacity != 0) EXPECT_EQ(response.GetBodyBuffer().capacity(), c.finalCapacity);
  }
}

TEST(HTTPResponseBody, AnUnreservableLengthIsLoggedAndTheBodyStillGrows) {
  qxtest::LogCapture log;
  CQXHTTPResponse response;
  // More than a vector can ever hold, so the reservation fails on every machine, whatever memory
  // it has. The failure must be contained, as the room is only a convenience for the appending
  // that follows.
  response.ReserveBody(SIZE_MAX);
  EXPECT_TRUE(log.Contains("Cannot reserve"));
  response.AppendBody("abc", 3);
  EXPECT_EQ(response.GetBodyAsString().GetStdString(), "abc");
}

// Lifetime and age as a private cache tells them, with the exchange's times (seconds from now).
TEST(HTTPResponseFreshness, LifetimeAndCurrentAge) {
  // Taken once, so that all offsets in the table share one base.
  const int64_t now = CQXDateTime().GetEpochTime();
  // The age adds up three parts. With Date and receipt 10 seconds ago and the request sent 20
  // seconds ago, the answer arrived 0 seconds old, the exchange adds 10 and the time since receipt
  // 10 more, giving 20. A Date ahead of the local clock counts as 0, not as a negative age. With
  // max-age=600 and no-cache the lifetime is still 600, yet the answer is not fresh.
  const struct {
    std::string headers;
    int64_t requested, received;  // from now; 0 with 0: the exchange's times are unknown
    int64_t lifetime, age;        // age -1: not checked
    bool fresh;
  } cases[] = {
      {"Cache-Control: max-age=60\r\nDate: " + HttpDate(0) + "\r\n", -1, 0, 60, 1, true},
      // max-age=0 is zero, whatever Expires says.
      {"Cache-Control: max-age=0\r\nExpires: " + HttpDate(3600) + "\r\n", 0, 0, 0, -1, false},
      // Expires against Date, not the local clock: a server clock an hour ahead gave ten seconds.
      {"Date: " + HttpDate(3580) + "\r\nExpires: " + HttpDate(3590) + "\r\n", -20, -20, 10, 20, false},
      {"Date: " + HttpDate(3600) + "\r\nExpires: " + HttpDate(3700) + "\r\n", -1, 0, 100, 1, true},
      // A Date an hour behind the receipt makes the answer that old.
      {"Date: " + HttpDate(-3600) + "\r\nExpires: " + HttpDate(-3500) + "\r\n", -1, 0, 100, 3600, false},
      {"Expires: soon\r\nDate: " + HttpDate(0) + "\r\n", -1, 0, 0, -1, false},
      // A Date that is no date, and no receipt seen: as old as can be.
      {"Date: soon\r\nCache-Control: max-age=5000\r\n", 0, 0, 5000, INT32_MAX, false},
      // Without Date the receipt stands in: max-age=1 runs out.
      {"Cache-Control: max-age=1\r\n", -5, -5, 1, 5, false},
      {"Cache-Control: max-age=1\r\n", 0, 0, 1, INT32_MAX, false},
      // Age and the time the exchange took count.
      {"Cache-Control: max-age=60\r\nAge: 50\r\nDate: " + HttpDate(0) + "\r\n", 0, 0, 60, 50, true},
      {"Cache-Control: max-age=60\r\nAge: 100\r\nDate: " + HttpDate(0) + "\r\n", 0, 0, 60, 100, false},
      {"Cache-Control: max-age=60\r\nDate: " + HttpDate(-10) + "\r\n", -20, -10, 60, 20, true},
      {"Cache-Control: max-age=60\r\nDate: " + HttpDate(-100) + "\r\n", -1, 0, 60, 100, false},
      {"Cache-Control: s-maxage=600\r\nDate: " + HttpDate(0) + "\r\n", -1, 0, 0, -1, false},
      {"Cache-Control: max-age=600, no-cache\r\nDate: " + HttpDate(0) + "\r\n", -1, 0, 600, -1, false},
      // No lifetime is guessed from Last-Modified.
      {"Date: " + HttpDate(0) + "\r\nLast-Modified: " + HttpDate(-1000) + "\r\n", -1, 0, 0, -1, false},
  };
  for (const auto& c : cases) {
    const auto response = FromHeaders("HTTP/1.1 200 OK\r\n" + c.headers);
    // Zero for both leaves the times unset, which is a state of its own: without a usable Date the
    // age is then INT32_MAX.
    if (c.requested != 0 || c.received != 0) response->SetExchangeTimes(now + c.requested, now + c.received);
    EXPECT_EQ(QxHTTPFreshnessLifetime(*response), c.lifetime) << c.headers;
    // One second of tolerance, because the dates were formatted from later readings of the clock
    // than "now".
    if (c.age >= 0) EXPECT_NEAR(QxHTTPCurrentAge(*response, now), c.age, 1) << c.headers;
    EXPECT_EQ(QxHTTPIsFresh(*response), c.fresh) << c.headers;
  }
}

// Which request a stored answer may answer, and what a 304 leaves of it.
TEST(HTTPResponseFreshness, VaryAndTheFreshenedAnswer) {
  const CQXUrl url{CQXString("http://h/a")};
  const auto stored = FromHeaders("HTTP/1.1 200 OK\r\nVary: Accept-Language, X-Flag\r\nETag: e1\r\n\r\n");
  CQXHTTPRequest en(url, CQXHTTPRequest::GET);
  // Spelled in lower case on purpose; field names in Vary match without regard to case.
  en.AddHeader("accept-language", "en");
  EXPECT_FALSE(QxHTTPVaryMatches(en, *stored));  // values not kept
  // Records what this request sent for each field that Vary lists, including that X-Flag was
  // absent. Before this step even the request that fetched the answer does not match.
  stored->SetVariedRequestHeaders(QxHTTPVariedRequestHeaders(en, *stored));
  EXPECT_TRUE(QxHTTPVaryMatches(en, *stored));
  CQXHTTPRequest de(url, CQXHTTPRequest::GET);
  de.AddHeader("Accept-Language", "de");
  EXPECT_FALSE(QxHTTPVaryMatches(de, *stored));
  CQXHTTPRequest flagged(url, CQXHTTPRequest::GET);
  flagged.AddHeader("Accept-Language", "en");
  flagged.AddHeader("X-Flag", "");
  EXPECT_FALSE(QxHTTPVaryMatches(flagged, *stored));  // absent then, present now
  const auto star = FromHeaders("HTTP/1.1 200 OK\r\nVary: *\r\n");
  // Gives the answer a recorded, empty set, so that the mismatch below is due to the star and not
  // to missing values as above.
  star->SetVariedRequestHeaders({});
  EXPECT_FALSE(QxHTTPVaryMatches(en, *star));
  const auto encoded = FromHeaders("HTTP/1.1 200 OK\r\nVary: Accept-Encoding\r\n");
  // Accept-Encoding is set through its own property and not as a header, so the comparison has to
  // take that property into account; otherwise these two requests would look alike.
  encoded->SetVariedRequestHeaders(QxHTTPVariedRequestHeaders(en, *encoded));
  CQXHTTPRequest gzip(url, CQXHTTPRequest::GET);
  gzip.SetAcceptEncoding(1);
  EXPECT_TRUE(QxHTTPVaryMatches(en, *encoded));
  EXPECT_FALSE(QxHTTPVaryMatches(gzip, *encoded));

  const auto old = CQXHTTPResponse::CreateResponse(
      "HTTP/1.1 200 OK\r\nCache-Control: max-age=0\r\nETag: e1\r\nContent-Length: 3\r\nX-Kept: k\r\n\r\n",
      {'a', 'b', 'c'});
  old->SetStatusCode(200);
  // Mixes a field to be taken over with ones that must not be: the length of its own empty body,
  // this hop's fields and a cookie.
  const auto notModified = CQXHTTPResponse::CreateResponse(
      "HTTP/1.1 304 Not Modified\r\nCache-Control: max-age=600\r\nContent-Length: 0\r\nConnection: X-Hop\r\n" "X-Hop: h\r\nSet-Cookie: s=1\r\n\r\n",
      {});
  notModified->SetExchangeTimes(100, 101);
  const auto freshened = QxHTTPFreshenedResponse(*old, *notModified);
  // The stored Cache-Control line is removed and the new one added at the end, before the blank
  // line. Content-Length stays 3, since it describes the stored body, and the status line stays
  // that of the 200.
  EXPECT_EQ(freshened->GetHeaderText().GetStdString(),
            "HTTP/1.1 200 OK\r\nETag: e1\r\nContent-Length: 3\r\nX-Kept: k\r\nCache-Control: max-age=600\r\n\r\n");
  EXPECT_EQ(freshened->GetMaxAge(), 600);
  EXPECT_EQ(freshened->GetBodyAsString().GetStdString(), "abc");
  EXPECT_EQ(freshened->GetStatusCode(), 200);
  // The receipt time is that of the 304, so the age is counted anew from the validation.
  EXPECT_EQ(freshened->GetResponseTime(), 101);

  // A stored text whose last line has lost its end, or ends in a bare line feed (no blank line
  // after it), still takes the first field of the 304 as a line of its own.
  for (const std::string ending : {"", "\n"}) {
    // With an empty ending the text stops in the middle of the "X-Cut" line; joining without a
    // line end would give "X-CutCache-Control: max-age=600" and lose the new lifetime.
    const auto cut = CQXHTTPResponse::CreateResponse(CQXString("HTTP/1.1 200 OK\r\nETag: e1\r\nX-Cut" + ending), {});
    const auto revalidated = QxHTTPFreshenedResponse(*cut, *notModified);
    EXPECT_EQ(revalidated->GetHeaderText().GetStdString(),
              "HTTP/1.1 200 OK\r\nETag: e1\r\nX-Cut" + ending + "\r\nCache-Control: max-age=600\r\n");
    EXPECT_EQ(revalidated->GetMaxAge(), 600);
  }
}

TEST(HTTPResponseCacheable, ByPolicyMethodAndFreshnessInformation) {
  const std::string date = "Date: " + HttpDate(0) + "\r\n";
  const std::string modified = "Last-Modified: " + HttpDate(-100) + "\r\n";
  const CQXUrl url{CQXString("http://h/a/b?q")};
  // Storing needs a reason: a lifetime above zero, an ETag to validate with, or, with heuristics
  // on, Date and Last-Modified. A no-cache leaves only the validator, no-store rules out
  // everything, and max-age=0 overrides an Expires that lies ahead. A POST also needs public and a
  // Content-Location naming the requested resource; "/a/b" is enough for "/a/b?q", "/a/c" is not.
  // The PUT is refused even with both.
  const struct {
    CQXHTTPRequest::Method method;
    std::string headers;
    bool heuristics;
    bool cacheable;
  } cases[] = {
      {CQXHTTPRequest::GET, "Cache-Control: max-age=60\r\n", false, true},
      {CQXHTTPRequest::GET, "ETag: e\r\n", false, true},
      {CQXHTTPRequest::GET, "Expires: " + HttpDate(600) + "\r\n", false, true},
      {CQXHTTPRequest::GET, "Expires: " + HttpDate(-600) + "\r\n", false, false},
      {CQXHTTPRequest::GET, date + modified, true, true},
      {CQXHTTPRequest::GET, date + modified, false, false},
      {CQXHTTPRequest::GET, "", true, false},
      {CQXHTTPRequest::GET, "Cache-Control: max-age=60, no-store\r\n", true, false},
      {CQXHTTPRequest::GET, "Cache-Control: no-cache, max-age=60\r\n", true, false},
      {CQXHTTPRequest::GET, "Cache-Control: no-cache\r\nETag: e\r\n", true, true},
      {CQXHTTPRequest::GET, "Cache-Control: no-store, public, max-age=3600\r\nETag: e\r\n", true, false},
      {CQXHTTPRequest::GET, "Cache-Control: max-age=0\r\nExpires: " + HttpDate(600) + "\r\n", false, false},
      {CQXHTTPRequest::POST, "Cache-Control: public, max-age=60\r\nContent-Location: http://h/a/b?q\r\n", false, true},
      {CQXHTTPRequest::POST, "Cache-Control: public, max-age=60\r\nContent-Location: /a/b\r\n", false, true},
      {CQXHTTPRequest::POST, "Cache-Control: public, max-age=60\r\nContent-Location: /a/c\r\n", false, false},
      {CQXHTTPRequest::POST, "Cache-Control: max-age=60\r\nContent-Location: /a/b\r\n", false, false},
      {CQXHTTPRequest::PUT, "Cache-Control: public, max-age=60\r\nContent-Location: http://h/a/b?q\r\n", false, false},
  };
  for (const auto& c : cases) {
    const CQXHTTPRequest request(url, c.method);
    const auto response = FromHeaders("HTTP/1.1 200 OK\r\n" + c.headers);
    EXPECT_EQ(QxHTTPIsCacheable(request, *response, c.heuristics), c.cacheable) << c.method << " " << c.headers;
  }
  const CQXHTTPRequest get(url, CQXHTTPRequest::GET);
  // Heuristics are on and max-age is positive, so the status 206 alone is what rules this answer
  // out.
  EXPECT_FALSE(
      QxHTTPIsCacheable(get, *FromHeaders("HTTP/1.1 206 Partial Content\r\nCache-Control: max-age=60\r\n"), true));
}

TEST(HTTPResponseStatus, ErrorCodes) {
  // Zero, the code of a response without a readable status, counts as an error. Otherwise the
  // range is 400 to 599 with both ends included, so 600 and 999 are not errors.
  const struct {
    int32_t code;
    bool error;
  } cases[] = {{0, true},   {200, false}, {304, false}, {399, false},
               {400, true}, {599, true},  {600, false}, {999, false}};
  for (const auto& c : cases) EXPECT_EQ(CQXHTTPIsErrorStatus(c.code), c.error) << c.code;
}

}  // namespace
