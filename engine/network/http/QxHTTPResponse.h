#pragma once
// An HTTP response: status, header text and body as received, the caching headers parsed from the
// header text, and the state of its delivery; plus the freshness and cacheability rules the
// service and the caches apply to responses.
//
// Threads: written by one thread at a time (the service thread while the transfer runs, or the
// persistent cache while it rebuilds an item) and handed to receivers only once complete; no
// locking.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxString.h"

class CQXHTTPRequest;

class CQXHTTPResponse : public CQXScriptableObject {
 public:
  using HeaderPairs = std::vector<std::pair<CQXString, CQXString>>;
  enum CachePolicy : int32_t { PolicyNone = 0, Private = 1, Public = 2, NoCache = 3, NoStore = 4 };
  enum State : int32_t { New = 0, Receiving = 1, Completed = 2, Failed = 3, Cancelled = 4 };

  CQXHTTPResponse() = default;
  ~CQXHTTPResponse() override = default;

  // A response of that header text and body with its headers parsed (the persistent cache's
  // rebuild of an item).
  static std::shared_ptr<CQXHTTPResponse> CreateResponse(const CQXString& headerText, const std::vector<uint8_t>& body);

  // A status line (one that starts with "HTTP/" or "HTTPS/") starts a new header block, so that
  // after redirects and interim answers only the last one remains. Sets the state to Receiving.
  void AppendHeaderLine(const CQXString& line);
  // Sets the state to Receiving.
  void AppendBody(const void* bytes, size_t length);
  // Sets the state to Receiving.
  void SetHeaderText(const CQXString& text);
  // A length that cannot be reserved is logged; the body then grows as it arrives. The whole huge
  // pages of a large reservation are asked of the kernel as huge pages, where it offers them.
  void ReserveBody(size_t length);
  // Reads the caching headers from the header text; malformed lines are skipped.
  void ParseHeaders();
  // The most body bytes the transfer takes (0: no limit); the body callback refuses more and marks
  // the body too large.
  void SetMaximumBodySize(uint64_t bytes) { m_maximumBodySize = bytes; }
  uint64_t GetMaximumBodySize() const { return m_maximumBodySize; }
  void MarkBodyTooLarge() { m_bodyTooLarge = true; }
  // Frees what the body holds (a refused body is not kept).
  void ReleaseBody() { std::vector<uint8_t>().swap(m_body); }
  bool IsBodyTooLarge() const { return m_bodyTooLarge; }

  // The stored code, else the number between the first two blanks of the header text (kept).
  int32_t GetStatusCode() const;
  void SetStatusCode(int32_t code) { m_statusCode = code; }
  const std::vector<uint8_t>& GetBodyBuffer() const { return m_body; }
  CQXString GetBodyAsString() const;
  // Body bytes plus header-text bytes: what the caches count.
  uint64_t GetSize() const { return m_body.size() + m_headerText.GetByteLength(); }
  const CQXString& GetHeaderText() const { return m_headerText; }
  // The first max-age of Cache-Control; 0 when absent, negative or unreadable (HasMaxAge tells
  // absent from those: a negative or unreadable one makes the answer stale).
  int32_t GetMaxAge() const { return m_maxAge; }
  bool HasMaxAge() const { return m_hasMaxAge; }
  // The first Expires as seconds since 1970; -1 when it is no valid date ("0" among them), which
  // means already expired.
  int64_t GetExpiresDate() const { return m_expiresDate; }
  bool HasExpires() const { return m_hasExpires; }
  // The first Age in seconds; 0 when absent or unreadable.
  int64_t GetAge() const { return m_age; }
  const CQXString& GetETag() const { return m_etag; }
  bool IsImage() const { return m_image != 0; }
  uint32_t GetContentLength() const { return m_contentLength; }
  // The most restrictive of the directives given: no-store, then no-cache (or Pragma: no-cache),
  // private, public. Each is also told on its own.
  CachePolicy GetCachePolicy() const;
  bool IsNoStore() const { return m_noStore; }
  bool IsNoCache() const { return m_noCache; }
  bool IsPrivate() const { return m_private; }
  const CQXString& GetContentEncoding() const { return m_contentEncoding; }
  const CQXString& GetLastModified() const { return m_lastModified; }
  const CQXString& GetDate() const { return m_date; }
  // Without a leading "/".
  const CQXString& GetContentLocation() const { return m_contentLocation; }
  // Every Vary value, joined with ", ".
  const CQXString& GetVary() const { return m_vary; }
  State GetState() const { return m_state; }
  void SetState(State state) { m_state = state; }

  // Wall-clock seconds since 1970 when the request that brought the answer went out and when the
  // answer arrived (the service sets them; the disk cache keeps them); 0 when unknown.
  void SetExchangeTimes(int64_t requestTime, int64_t responseTime) {
    m_requestTime = requestTime;
    m_responseTime = responseTime;
  }
  int64_t GetRequestTime() const { return m_requestTime; }
  int64_t GetResponseTime() const { return m_responseTime; }
  // The values the request that brought the answer had for the fields its Vary names (a field
  // the request lacked is not listed). Unset: not known, and the answer then matches no request
  // when it has a Vary.
  void SetVariedRequestHeaders(HeaderPairs headers) {
    m_variedRequestHeaders = std::move(headers);
    m_hasVariedRequestHeaders = true;
  }
  const HeaderPairs& GetVariedRequestHeaders() const { return m_variedRequestHeaders; }
  bool HasVariedRequestHeaders() const { return m_hasVariedRequestHeaders; }

 private:
  void ParseCacheControl(const CQXString& value);

  mutable int32_t m_statusCode = 0;
  uint64_t m_maximumBodySize = 0;
  bool m_bodyTooLarge = false;
  std::vector<uint8_t> m_body;
  CQXString m_headerText;
  int32_t m_maxAge = 0;
  bool m_hasMaxAge = false;
  int64_t m_expiresDate = -1;
  bool m_hasExpires = false;
  int64_t m_age = 0;
  bool m_hasAge = false;
  CQXString m_etag;
  int32_t m_image = 0;
  uint32_t m_contentLength = 0;
  bool m_noStore = false;
  bool m_noCache = false;
  bool m_private = false;
  bool m_public = false;
  CQXString m_contentEncoding;
  CQXString m_lastModified;
  CQXString m_date;
  State m_state = New;
  CQXString m_contentLocation;
  CQXString m_vary;
  int64_t m_requestTime = 0;
  int64_t m_responseTime = 0;
  HeaderPairs m_variedRequestHeaders;
  bool m_hasVariedRequestHeaders = false;
};

// Seconds since 1970 of an HTTP date; -1 when it cannot be read. Every cache decision reads its
// dates through it.
int64_t QxHTTPReadDate(const CQXString& text);

// Whether a cache may keep the response to the request: never a no-store one nor a partial one
// (206), and only what it can tell freshness or a validator of (QxHTTPFreshness.h).
bool QxHTTPIsCacheable(const CQXHTTPRequest& request, const CQXHTTPResponse& response, bool heuristicsAllowed);

// The response as a cache may keep it: the same object when its header text holds no line a cache
// must drop, otherwise a copy without those lines (times and varied request headers kept). Dropped
// are Set-Cookie and Set-Cookie2 (a cookie belongs to the cookie store, never to a cached answer
// that may be handed to another request or written to the disk), the hop-by-hop fields and those
// that Connection names.
std::shared_ptr<CQXHTTPResponse> QxHTTPResponseToStore(const std::shared_ptr<CQXHTTPResponse>& response);
// Calls visit with every line of the header text that a cache keeps (status line and the blank
// line included, each with its line end) and the line's trimmed field name (empty for those two).
void QxHTTPForEachStoredLine(const CQXString& headerText,
                             const std::function<void(const std::string& line, const CQXString& name)>& visit);
// A response of that header text and from's body, status, state, times and varied request headers.
std::shared_ptr<CQXHTTPResponse> QxHTTPRebuiltResponse(const CQXHTTPResponse& from, const CQXString& headerText);

// The transfer layer's header and body callbacks, with the response as user data; each returns the
// byte count it was given. A null response stores nothing. The body's room grows with what
// arrived, at most to the length the headers announce (Content-Length) and to the response's
// maximum body size; a body that would pass the maximum is refused (0 returned).
size_t QxHTTPHeaderCallback(char* data, size_t size, size_t count, void* response);
size_t QxHTTPBodyCallback(char* data, size_t size, size_t count, void* response);
