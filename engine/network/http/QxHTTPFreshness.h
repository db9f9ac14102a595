#pragma once
// How a private cache judges a stored answer: its freshness lifetime and current age (an answer
// is fresh while the first exceeds the second), whether a request may take it (its Vary fields),
// and the answer a 304 leaves behind. All times are wall-clock seconds since 1970.

#include <cstdint>
#include <memory>

#include "network/http/QxHTTPResponse.h"

class CQXHTTPRequest;

// From max-age when there is one (a negative or unreadable one gives 0), else from Expires read
// against Date (an invalid Expires gives 0); else 0: no lifetime is guessed, an answer without one
// is validated before reuse. Without a readable Date the time of receipt stands in for it.
int64_t QxHTTPFreshnessLifetime(const CQXHTTPResponse& response);
// The answer's age now: its Age and the time the exchange took, corrected by what its Date tells,
// plus the time it has been held since.
int64_t QxHTTPCurrentAge(const CQXHTTPResponse& response, int64_t now);
// Reusable without asking the origin: not no-cache, and younger than its freshness lifetime.
bool QxHTTPIsFresh(const CQXHTTPResponse& response);

// The request's values of the fields the answer's Vary names, to be kept with the answer.
CQXHTTPResponse::HeaderPairs QxHTTPVariedRequestHeaders(const CQXHTTPRequest& request, const CQXHTTPResponse& response);
// Whether the stored answer may answer the request: every field its Vary names has the value it
// was stored for (a field absent then is absent now). "Vary: *" matches nothing, nor does an answer
// with a Vary whose request values were not kept.
bool QxHTTPVaryMatches(const CQXHTTPRequest& request, const CQXHTTPResponse& stored);

// The stored answer with the header fields of the 304 that validated it in place of its own
// (neither the fields a cache never keeps nor Content-Length and Content-Encoding, which describe
// the stored body), and with the exchange times of the 304.
std::shared_ptr<CQXHTTPResponse> QxHTTPFreshenedResponse(const CQXHTTPResponse& stored,
                                                         const CQXHTTPResponse& notModified);
