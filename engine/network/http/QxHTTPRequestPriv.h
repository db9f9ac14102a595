#pragma once
// The private part of an HTTP request: its fields behind one recursive mutex. The public accessors
// of CQXHTTPRequest forward to the twins here; the service reads and writes the start time.
//
// Threads: every method locks the mutex for the duration of the call.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "network/http/QxHTTPRequest.h"

class CQXHTTPRequestPriv {
 public:
  CQXHTTPRequestPriv(const CQXOAuthConfiguration& oauth, const CQXUrl& url, CQXHTTPRequest::Method method);
  virtual ~CQXHTTPRequestPriv() = default;

  void SetURL(const CQXUrl& url);
  const CQXUrl& GetURL() const;
  CQXUrl CopyURL() const;
  void SetMethod(CQXHTTPRequest::Method method);
  CQXHTTPRequest::Method GetMethod() const;
  void SetTimeout(int32_t milliseconds);
  int32_t GetTimeout() const;
  void SetConnectionTimeout(int32_t milliseconds);
  int32_t GetConnectionTimeout() const;
  void SetAcceptEncoding(int32_t encoding);
  int32_t GetAcceptEncoding() const;
  void SetPostData(std::vector<uint8_t> data);
  const std::vector<uint8_t>& GetPostData() const;
  std::vector<uint8_t> CopyPostData() const;
  bool AddHeader(const CQXString& name, const CQXString& value);
  CQXHTTPRequest::Headers GetHeaders() const;
  void SetHighPriority(bool highPriority);
  bool IsHighPriority() const;
  void SetCookiesEnabled(bool enabled);
  bool AreCookiesEnabled() const;
  void SetMaximumBodySize(uint64_t bytes);
  uint64_t GetMaximumBodySize() const;
  // Set by the service when a transfer ended on the maximum body size.
  void SetBodyTooLarge(bool tooLarge);
  bool IsBodyTooLarge() const;
  uint64_t GetId() const { return m_id; }
  void SetHeaderList(std::unique_ptr<IQXHTTPHeaderList> list);
  void SetOAuthParameters(const CQXOAuthConfiguration& oauth);
  CQXOAuthConfiguration GetOAuthParameters() const;
  // Microseconds of the engine's monotonic clock when the transfer started.
  void SetStartTime(uint64_t microseconds);
  uint64_t GetStartTime() const;

 private:
  mutable std::recursive_mutex m_mutex;
  int32_t m_acceptEncoding = 0;
  std::vector<uint8_t> m_postData;
  CQXUrl m_url;
  CQXHTTPRequest::Method m_method = CQXHTTPRequest::GET;
  CQXOAuthConfiguration m_oauth;
  int32_t m_timeout = 0;
  int32_t m_connectionTimeout = 0;
  uint64_t m_startTime = 0;
  const uint64_t m_id;
  CQXHTTPRequest::Headers m_headers;
  std::unique_ptr<IQXHTTPHeaderList> m_headerList;
  bool m_highPriority = false;
  bool m_cookiesEnabled = false;
  uint64_t m_maximumBodySize = 0;
  bool m_bodyTooLarge = false;
};
