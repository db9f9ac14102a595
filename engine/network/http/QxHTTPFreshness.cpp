/*
 * Works out whether a stored HTTP response can answer again, and renews one after a not-modified
 * answer. QxHTTPIsFresh weighs the lifetime granted by the headers against the response's present
 * age. Whether it suits a particular request is a separate question: QxHTTPVariedRequestHeaders
 * extracts the request values that Vary names, and QxHTTPVaryMatches compares such a record with a
 * later request, both reading values through the same helper. QxHTTPFreshenedResponse merges new
 * header lines into the stored ones and takes over the newer exchange times, from which the age is
 * then counted.
 */
#include "network/http/QxHTTPFreshness.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "foundation/value/QxDateTime.h"
#include "network/http/QxHTTPRequest.h"

namespace {

int64_t Now() { return static_cast<int64_t>(CQXDateTime().GetEpochTime()); }

// Date when readable, else the time of receipt; -1 when neither is known.
int64_t DateValue(const CQXHTTPResponse& response) {
  const int64_t date = response.GetDate().IsEmpty() ? -1 : QxHTTPReadDate(response.GetDate());
  if (date >= 0) {
    return date;
  }
  return response.GetResponseTime() > 0 ? response.GetResponseTime() : -1;
}

std::vector<CQXString> VaryNames(const CQXHTTPResponse& response) {
  std::vector<CQXString> names;
  // Blank elements are dropped, so "Accept, ,Origin" gives two names.
  for (CQXString& name : response.GetVary().Split(",", true, CQXString::All)) {
    name.Trim();
    if (!name.IsEmpty()) names.push_back(name);
  }
  return names;
}

// The request's value of a field as the transfer sends it: its own lines of that name joined, or
// the accepted encoding the transfer asks for by itself.
bool RequestValue(const CQXHTTPRequest& request, const CQXString& name, CQXString* value) {
  // The value is appended to, so callers must pass an empty string. Two lines "a" and "b" become
  // "a, b"; their order therefore matters when values are compared.
  bool found = false;
  for (const auto& header : request.GetHeaders()) {
    if (header.first.Compare(name, true) != 0) continue;
    if (found) value->Append(", ");
    value->Append(CQXString(header.second).Trim());
    found = true;
  }
  if (!found && name.Compare("Accept-Encoding", true) == 0) {
    *value = request.GetAcceptEncoding() == 1 ? "gzip" : "identity";
    found = true;
  }
  return found;
}

}  // namespace

int64_t QxHTTPFreshnessLifetime(const CQXHTTPResponse& response) {
  // Max-age wins over Expires, and a negative one counts as 0. With neither, the lifetime is 0,
  // which QxHTTPIsFresh treats as stale.
  if (response.HasMaxAge()) {
    return std::max<int64_t>(response.GetMaxAge(), 0);
  }
  if (!response.HasExpires() || response.GetExpiresDate() < 0) {
    return 0;
  }
  const int64_t date = DateValue(response);
  // Measured from the server's own Date where possible, so a wrong local clock does not distort
  // it: Date 1000 and Expires 1600 give 600.
  return std::max<int64_t>(response.GetExpiresDate() - (date >= 0 ? date : Now()), 0);
}

// With Date 1000, request at 1002, response at 1005, Age 10 and now 1025, the apparent age is 5
// and the corrected one 10 + 3 = 13; the larger, 13, plus 20 since receipt gives 33.
int64_t QxHTTPCurrentAge(const CQXHTTPResponse& response, int64_t now) {
  const int64_t date = response.GetDate().IsEmpty() ? -1 : QxHTTPReadDate(response.GetDate());
  // An answer whose receipt the cache did not see is as old as its Date says; without either it
  // is as old as can be.
  const int64_t responseTime = response.GetResponseTime() > 0 ? response.GetResponseTime() : date;
  if (responseTime < 0) {
    return std::numeric_limits<int32_t>::max();
  }
  // A request time that is unset or later than the response counts as no delay, which keeps the
  // difference below from going negative.
  const int64_t requestTime = response.GetRequestTime() > 0 && response.GetRequestTime() <= responseTime
                                  ? response.GetRequestTime()
                                  : responseTime;
  const int64_t apparentAge = date < 0 ? 0 : std::max<int64_t>(responseTime - date, 0);
  const int64_t correctedAgeValue = response.GetAge() + (responseTime - requestTime);
  const int64_t correctedInitialAge = std::max(apparentAge, correctedAgeValue);
  // If the clock was set back since receipt, the time held counts as 0 instead of making the
  // response younger.
  return correctedInitialAge + std::max<int64_t>(now - responseTime, 0);
}

bool QxHTTPIsFresh(const CQXHTTPResponse& response) {
  // The comparison is strict: a lifetime of 60 at age 60 is already stale.
  return !response.IsNoCache() && QxHTTPFreshnessLifetime(response) > QxHTTPCurrentAge(response, Now());
}

CQXHTTPResponse::HeaderPairs QxHTTPVariedRequestHeaders(const CQXHTTPRequest& request,
                                                        const CQXHTTPResponse& response) {
  CQXHTTPResponse::HeaderPairs values;
  for (const CQXString& name : VaryNames(response)) {
    CQXString value;
    // A field the request lacks is left out, and QxHTTPVaryMatches reads that gap as "not sent".
    if (RequestValue(request, name, &value)) values.emplace_back(name, value);
  }
  return values;
}

bool QxHTTPVaryMatches(const CQXHTTPRequest& request, const CQXHTTPResponse& stored) {
  const std::vector<CQXString> names = VaryNames(stored);
  if (names.empty()) {
    return true;
  }
  // Without a record of the earlier request's values there is nothing to compare, so the response
  // does not match.
  if (!stored.HasVariedRequestHeaders()) {
    return false;
  }
  const CQXHTTPResponse::HeaderPairs& kept = stored.GetVariedRequestHeaders();
  return std::all_of(names.begin(), names.end(), [&](const CQXString& name) {
    // Which cookies the transfer sends from the jar is not known here.
    if (name == "*" || (name.Compare("Cookie", true) == 0 && request.AreCookiesEnabled())) {
      return false;
    }
    CQXString value;
    const bool present = RequestValue(request, name, &value);
    const auto found = std::find_if(kept.begin(), kept.end(),
                                    [&name](const auto& pair) { return pair.first.Compare(name, true) == 0; });
    // A field must be missing on both sides or present on both with equal values; "gzip" does not
    // match "gzip, br".
    return present == (found != kept.end()) && (!present || found->second == value);
  });
}

std::shared_ptr<CQXHTTPResponse> QxHTTPFreshenedResponse(const CQXHTTPResponse& stored,
                                                         const CQXHTTPResponse& notModified) {
  std::vector<std::string> updates;
  std::vector<CQXString> updated;
  QxHTTPForEachStoredLine(notModified.GetHeaderText(), [&](const std::string& line, const CQXString& name) {
    // Length and encoding describe the stored body, which stays, so the stored lines for them are
    // kept. The colon test passes over a status line, leaving the stored status in place.
    if (!name.IsEmpty() && name.Compare("Content-Length", true) != 0 && name.Compare("Content-Encoding", true) != 0 &&
        line.find(':') != std::string::npos) {
      updates.push_back(line);
      updated.push_back(name);
    }
  });
  const auto isUpdated = [&updated](const CQXString& name) {
    return std::any_of(updated.begin(), updated.end(),
                       [&name](const CQXString& one) { return one.Compare(name, true) == 0; });
  };
  std::string text;
  bool ended = false;
  QxHTTPForEachStoredLine(stored.GetHeaderText(), [&](const std::string& line, const CQXString& name) {
    // The blank line closing the headers is held back and added again after the updates, which
    // would otherwise land behind the end of the header block.
    if (line == "\r\n" && !text.empty()) {
      ended = true;
    } else if (name.IsEmpty() || !isUpdated(name)) {
      text.append(line);
    }
  });
  const auto endLine = [&text] {
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) text.append("\r\n");
  };
  // A last kept line without its end would swallow the first update.
  if (!text.empty()) endLine();
  // Repeated fields survive: two Cache-Control lines here are both added, after every stored line
  // of that name was dropped.
  for (const std::string& line : updates) {
    text.append(line);
    endLine();
  }
  if (ended) text.append("\r\n");
  auto freshened = QxHTTPRebuiltResponse(stored, CQXString(std::move(text)));
  // With the newer times, QxHTTPCurrentAge counts from this exchange and not from the first
  // receipt.
  freshened->SetExchangeTimes(notModified.GetRequestTime(), notModified.GetResponseTime());
  return freshened;
}
