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
#include <memory>
#include <vector>

#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxString.h"

class CQXHTTPRequest;

class CQXHTTPResponse : public CQXScriptableObject {
 public:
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
  int32_t GetStatusCode();
  void SetStatusCode(int32_t code) { m_statusCode = code; }
  const std::vector<uint8_t>& GetBodyBuffer() const { return m_body; }
  CQXString GetBodyAsString() const;
  // Body bytes plus header-text bytes: what the caches count.
  uint64_t GetSize() const { return m_body.size() + m_headerText.GetByteLength(); }
  const CQXString& GetHeaderText() const { return m_headerText; }
  int32_t GetMaxAge() const { return m_maxAge; }
  // Seconds from parsing to the Expires date (negative when past); 0 when absent or not a date.
  int32_t GetExpires() const { return m_expires; }
  const CQXString& GetETag() const { return m_etag; }
  bool IsImage() const { return m_image != 0; }
  uint32_t GetContentLength() const { return m_contentLength; }
  CachePolicy GetCachePolicy() const { return m_cachePolicy; }
  const CQXString& GetContentEncoding() const { return m_contentEncoding; }
  const CQXString& GetLastModified() const { return m_lastModified; }
  const CQXString& GetDate() const { return m_date; }
  // Without a leading "/".
  const CQXString& GetContentLocation() const { return m_contentLocation; }
  State GetState() const { return m_state; }
  void SetState(State state) { m_state = state; }

 private:
  void ParseCacheControl(const CQXString& value);
  void ParseExpires(const CQXString& value);

  int32_t m_statusCode = 0;
  uint64_t m_maximumBodySize = 0;
  bool m_bodyTooLarge = false;
  std::vector<uint8_t> m_body;
  CQXString m_headerText;
  int32_t m_maxAge = 0;
  int32_t m_expires = 0;
  CQXString m_etag;
  int32_t m_image = 0;
  uint32_t m_contentLength = 0;
  CachePolicy m_cachePolicy = PolicyNone;
  CQXString m_contentEncoding;
  CQXString m_lastModified;
  CQXString m_date;
  State m_state = New;
  CQXString m_contentLocation;
};

// Both Date and Last-Modified present, and the response's age exceeds a tenth of the time since its
// last modification (or one of the two is no HTTP date).
bool QxHTTPIsHeuristicallyStale(const CQXHTTPResponse& response);
// A Date and a max-age of at least 1, and the response older than its max-age (or the Date is no
// HTTP date).
bool QxHTTPIsMaxAgeExpired(const CQXHTTPResponse& response);
// Whether a cache may keep the response to the request.
bool QxHTTPIsCacheable(const CQXHTTPRequest& request, const CQXHTTPResponse& response, bool heuristicsAllowed);

// The response as a cache may keep it: the same object when its header text holds no Set-Cookie
// (or Set-Cookie2) line, otherwise a copy without those lines. A cookie belongs to the cookie
// store, never to a cached answer that may be handed to another request or written to the disk.
std::shared_ptr<CQXHTTPResponse> QxHTTPResponseWithoutCookies(const std::shared_ptr<CQXHTTPResponse>& response);

// The transfer layer's header and body callbacks, with the response as user data; each returns the
// byte count it was given. A null response stores nothing. The body's room grows with what
// arrived, at most to the length the headers announce (Content-Length) and to the response's
// maximum body size; a body that would pass the maximum is refused (0 returned).
size_t QxHTTPHeaderCallback(char* data, size_t size, size_t count, void* response);
size_t QxHTTPBodyCallback(char* data, size_t size, size_t count, void* response);
