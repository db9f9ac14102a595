#pragma once
// An HTTP request as it travels through the HTTP service: URL, method, headers, body, time-outs and
// flags, a process-unique id, and the three signals that announce its outcome.
//
// A caller builds a request, connects to its signals and hands a std::shared_ptr of it to the
// service; the request is then shared by the caller's thread, the service thread and the transfer
// callbacks.
//
// Threads: every accessor locks the private part's recursive mutex for the duration of the call, so
// any thread may use a request. GetURL and GetPostData return references to the stored values; the
// lock covers only the call, so a value is changed only by the thread that owns the request before
// it is queued.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxString.h"
#include "foundation/string/QxUrl.h"
#include "network/http/QxHTTPService.h"
#include "signal/signal/QxSignal.h"

class CQXHTTPResponse;
class CQXHTTPRequestPriv;

// The OAuth settings of a signed request (CQXOAuthRequest); empty for a plain request.
struct CQXOAuthConfiguration {
  enum SignatureMethod : int32_t { HMACSHA1 = 0, RSASHA1 = 1 };

  CQXString consumerKey;
  CQXString consumerSecret;
  // Only the name sent changes with the method: the signature is always HMAC-SHA1.
  int32_t signatureMethod = HMACSHA1;
};

// The transfer layer's header list for one request, owned by the request once handed over; the
// platform's subclass frees the list it wraps.
class IQXHTTPHeaderList {
 public:
  virtual ~IQXHTTPHeaderList() = default;
};

class CQXHTTPRequest : public CQXScriptableObject {
 public:
  enum Method : int32_t { GET = 0, PUT = 1, POST = 2, DELETE = 3 };
  using Headers = std::vector<std::pair<CQXString, CQXString>>;

  // The response, and whether it came from a cache (a fresh entry, or a 304 completed from it).
  CQXSignal<const std::shared_ptr<CQXHTTPRequest>&, const std::shared_ptr<CQXHTTPResponse>&, bool> ResponseReceived;
  CQXSignal<const std::shared_ptr<CQXHTTPRequest>&, const CQXHTTPService::HTTPStatusCode, const CQXString&>
      ErrorOccurred;
  // After either of the two above, with the final code.
  CQXSignal<const std::shared_ptr<CQXHTTPRequest>&, const std::shared_ptr<CQXHTTPResponse>&,
            const CQXHTTPService::HTTPStatusCode>
      RequestCompleted;

  // Each takes the next id of the process (the first request has id 0).
  CQXHTTPRequest();
  CQXHTTPRequest(const CQXUrl& url, Method method);
  CQXHTTPRequest(const CQXOAuthConfiguration& oauth, const CQXUrl& url, Method method);
  explicit CQXHTTPRequest(const CQXOAuthConfiguration& oauth);
  ~CQXHTTPRequest() override;
  CQXHTTPRequest(const CQXHTTPRequest&) = delete;
  CQXHTTPRequest& operator=(const CQXHTTPRequest&) = delete;

  void SetURL(const CQXUrl& url);
  const CQXUrl& GetURL() const;
  // A copy taken under the lock, for a thread that is not the owner's (the transfer).
  CQXUrl CopyURL() const;
  void SetMethod(Method method);
  Method GetMethod() const;
  // Milliseconds; 0 takes the service's default when the request is queued.
  void SetTimeout(int32_t milliseconds);
  int32_t GetTimeout() const;
  void SetConnectionTimeout(int32_t milliseconds);
  int32_t GetConnectionTimeout() const;
  // 1 asks for "gzip", any other value for "identity".
  void SetAcceptEncoding(int32_t encoding);
  int32_t GetAcceptEncoding() const;
  // The string's bytes, without a terminator.
  void SetPostData(const CQXString& data);
  void SetPostData(const std::vector<uint8_t>& data);
  const std::vector<uint8_t>& GetPostData() const;
  // A copy taken under the lock, for a thread that is not the owner's (the transfer).
  std::vector<uint8_t> CopyPostData() const;
  // False, with an error logged, for an empty name and for a name or value that holds CR or LF
  // (it would add header lines of its own); duplicates are kept in order.
  bool AddHeader(const CQXString& name, const CQXString& value);
  Headers GetHeaders() const;
  // Front of the service queue, started even at the transfer limit.
  void SetHighPriority(bool highPriority);
  bool IsHighPriority() const;
  // The transfer sends the stored cookies.
  void SetCookiesEnabled(bool enabled);
  bool AreCookiesEnabled() const;
  // The most body bytes the answer may bring (0, the default: no limit). A longer body (announced
  // or arriving) ends the transfer as failed, without keeping what came; IsBodyTooLarge then tells
  // that this was the reason.
  void SetMaximumBodySize(uint64_t bytes);
  uint64_t GetMaximumBodySize() const;
  bool IsBodyTooLarge() const;
  uint64_t GetId() const;
  // Replaces (and frees) a list an earlier transfer handed over.
  void SetHeaderList(std::unique_ptr<IQXHTTPHeaderList> list);
  void SetOAuthParameters(const CQXOAuthConfiguration& oauth);
  CQXOAuthConfiguration GetOAuthParameters() const;

  // The URL as a log line may show it: without OAuth parameters or the access token that signing
  // puts into the query. Every log line that names a request's URL uses this text.
  CQXString GetURLForLog() const;

  CQXHTTPRequestPriv* GetPriv() const { return m_priv.get(); }

 private:
  std::unique_ptr<CQXHTTPRequestPriv> m_priv;
};
