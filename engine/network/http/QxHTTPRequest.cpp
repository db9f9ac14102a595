/*
 * Builds HTTP requests and guards their fields. Each public call passes straight to a private
 * object that the request owns, and the field accessors there take its mutex for that one call.
 * Two calls in a row are therefore not one step: another thread may change the method between a
 * read of the URL and a read of the method. Getters hand out either a copy, which stays as it was,
 * or a reference to the stored value, which outlives the lock. The id is drawn once at
 * construction and stays constant.
 */
#include "network/http/QxHTTPRequest.h"

#include <atomic>

#include "foundation/diagnostics/QxLog.h"
#include "network/http/QxHTTPRequestPriv.h"
#include "network/http/QxHTTPResponse.h"
#include "network/http/QxOAuthRequest.h"

namespace {

// fetch_add returns the value before the increment, so the calls give 0, 1, 2 and so on. The
// counter is atomic because requests may be built on several threads at once, each under a
// different mutex or none.
uint64_t TakeRequestId() {
  static std::atomic<uint64_t> s_nextId{0};
  return s_nextId.fetch_add(1);
}

}  // namespace

// Code 0 counts as an error alongside 400 to 599, both ends included; 304 and 399 do not, nor does
// 600.
bool CQXHTTPIsErrorStatus(CQXHTTPService::HTTPStatusCode code) { return code == 0 || (code >= 400 && code <= 599); }

// The id is taken even if the request is never sent, so the ids of sent requests may have gaps.
CQXHTTPRequestPriv::CQXHTTPRequestPriv(const CQXOAuthConfiguration& oauth, const CQXUrl& url,
                                       CQXHTTPRequest::Method method)
    : m_url(url), m_method(method), m_oauth(oauth), m_id(TakeRequestId()) {}

void CQXHTTPRequestPriv::SetURL(const CQXUrl& url) {
  std::lock_guard lock(m_mutex);
  m_url = url;
}

// The reference names m_url itself, so a later SetURL shows through it.
const CQXUrl& CQXHTTPRequestPriv::GetURL() const {
  std::lock_guard lock(m_mutex);
  return m_url;
}

// The returned object is built before the lock guard is destroyed, so the whole copy happens under
// the mutex.
CQXUrl CQXHTTPRequestPriv::CopyURL() const {
  std::lock_guard lock(m_mutex);
  return m_url;
}

void CQXHTTPRequestPriv::SetMethod(CQXHTTPRequest::Method method) {
  std::lock_guard lock(m_mutex);
  m_method = method;
}

CQXHTTPRequest::Method CQXHTTPRequestPriv::GetMethod() const {
  std::lock_guard lock(m_mutex);
  return m_method;
}

void CQXHTTPRequestPriv::SetTimeout(int32_t milliseconds) {
  std::lock_guard lock(m_mutex);
  m_timeout = milliseconds;
}

int32_t CQXHTTPRequestPriv::GetTimeout() const {
  std::lock_guard lock(m_mutex);
  return m_timeout;
}

void CQXHTTPRequestPriv::SetConnectionTimeout(int32_t milliseconds) {
  std::lock_guard lock(m_mutex);
  m_connectionTimeout = milliseconds;
}

int32_t CQXHTTPRequestPriv::GetConnectionTimeout() const {
  std::lock_guard lock(m_mutex);
  return m_connectionTimeout;
}

void CQXHTTPRequestPriv::SetAcceptEncoding(int32_t encoding) {
  std::lock_guard lock(m_mutex);
  m_acceptEncoding = encoding;
}

int32_t CQXHTTPRequestPriv::GetAcceptEncoding() const {
  std::lock_guard lock(m_mutex);
  return m_acceptEncoding;
}

// Taken by value, so a caller's copy is made before the lock and only the move happens under it.
// The move replaces the stored bytes, so pointers or iterators into the earlier body must not be
// used afterwards.
void CQXHTTPRequestPriv::SetPostData(std::vector<uint8_t> data) {
  std::lock_guard lock(m_mutex);
  m_postData = std::move(data);
}

const std::vector<uint8_t>& CQXHTTPRequestPriv::GetPostData() const {
  std::lock_guard lock(m_mutex);
  return m_postData;
}

std::vector<uint8_t> CQXHTTPRequestPriv::CopyPostData() const {
  std::lock_guard lock(m_mutex);
  return m_postData;
}

// The checks read only the arguments and so run before the lock; a refused header leaves the list
// unchanged. An empty value is accepted.
bool CQXHTTPRequestPriv::AddHeader(const CQXString& name, const CQXString& value) {
  if (name.IsEmpty()) {
    QX_LOG("CQXHTTPRequest", CQXLogSeverity::Error, "Empty header field name was received.");
    return false;
  }
  // A line end would end the header line there and start another one of the sender's choosing.
  const auto breaksLine = [](const CQXString& text) { return text.Contains("\r") || text.Contains("\n"); };
  // Either character alone is enough to refuse: a value of "1\r\nX-B: 2" would otherwise be sent
  // as two header lines. The log message leaves the refused text out.
  if (breaksLine(name) || breaksLine(value)) {
    QX_LOG("CQXHTTPRequest", CQXLogSeverity::Error, "A header name or value holding a line end was refused.");
    return false;
  }
  std::lock_guard lock(m_mutex);
  m_headers.emplace_back(name, value);
  return true;
}

// The caller gets a snapshot: it can walk the list while another thread adds headers, but does not
// see those additions.
CQXHTTPRequest::Headers CQXHTTPRequestPriv::GetHeaders() const {
  std::lock_guard lock(m_mutex);
  return m_headers;
}

void CQXHTTPRequestPriv::SetHighPriority(bool highPriority) {
  std::lock_guard lock(m_mutex);
  m_highPriority = highPriority;
}

bool CQXHTTPRequestPriv::IsHighPriority() const {
  std::lock_guard lock(m_mutex);
  return m_highPriority;
}

void CQXHTTPRequestPriv::SetCookiesEnabled(bool enabled) {
  std::lock_guard lock(m_mutex);
  m_cookiesEnabled = enabled;
}

bool CQXHTTPRequestPriv::AreCookiesEnabled() const {
  std::lock_guard lock(m_mutex);
  return m_cookiesEnabled;
}

void CQXHTTPRequestPriv::SetMaximumBodySize(uint64_t bytes) {
  std::lock_guard lock(m_mutex);
  m_maximumBodySize = bytes;
}

uint64_t CQXHTTPRequestPriv::GetMaximumBodySize() const {
  std::lock_guard lock(m_mutex);
  return m_maximumBodySize;
}

void CQXHTTPRequestPriv::SetBodyTooLarge(bool tooLarge) {
  std::lock_guard lock(m_mutex);
  m_bodyTooLarge = tooLarge;
}

bool CQXHTTPRequestPriv::IsBodyTooLarge() const {
  std::lock_guard lock(m_mutex);
  return m_bodyTooLarge;
}

// The assignment deletes the previous list while the mutex is held; passing null just frees it.
// The last list lives until the request is destroyed.
void CQXHTTPRequestPriv::SetHeaderList(std::unique_ptr<IQXHTTPHeaderList> list) {
  std::lock_guard lock(m_mutex);
  m_headerList = std::move(list);
}

void CQXHTTPRequestPriv::SetOAuthParameters(const CQXOAuthConfiguration& oauth) {
  std::lock_guard lock(m_mutex);
  m_oauth = oauth;
}

// Copied as a whole under one lock, so key, secret and method belong to the same
// SetOAuthParameters call.
CQXOAuthConfiguration CQXHTTPRequestPriv::GetOAuthParameters() const {
  std::lock_guard lock(m_mutex);
  return m_oauth;
}

void CQXHTTPRequestPriv::SetStartTime(uint64_t microseconds) {
  std::lock_guard lock(m_mutex);
  m_startTime = microseconds;
}

uint64_t CQXHTTPRequestPriv::GetStartTime() const {
  std::lock_guard lock(m_mutex);
  return m_startTime;
}

CQXHTTPRequest::CQXHTTPRequest() : CQXHTTPRequest(CQXOAuthConfiguration(), CQXUrl(), GET) {}

CQXHTTPRequest::CQXHTTPRequest(const CQXUrl& url, Method method)
    : CQXHTTPRequest(CQXOAuthConfiguration(), url, method) {}

// The other constructors delegate here, so each request creates one private object and takes
// exactly one id.
CQXHTTPRequest::CQXHTTPRequest(const CQXOAuthConfiguration& oauth, const CQXUrl& url, Method method)
    : m_priv(std::make_unique<CQXHTTPRequestPriv>(oauth, url, method)) {}

CQXHTTPRequest::CQXHTTPRequest(const CQXOAuthConfiguration& oauth) : CQXHTTPRequest(oauth, CQXUrl(), GET) {}

// Defined here because the public header only forward-declares CQXHTTPRequestPriv, and unique_ptr
// needs the complete type to delete it.
CQXHTTPRequest::~CQXHTTPRequest() = default;

void CQXHTTPRequest::SetURL(const CQXUrl& url) { m_priv->SetURL(url); }
const CQXUrl& CQXHTTPRequest::GetURL() const { return m_priv->GetURL(); }
CQXUrl CQXHTTPRequest::CopyURL() const { return m_priv->CopyURL(); }
void CQXHTTPRequest::SetMethod(Method method) { m_priv->SetMethod(method); }
CQXHTTPRequest::Method CQXHTTPRequest::GetMethod() const { return m_priv->GetMethod(); }
void CQXHTTPRequest::SetTimeout(int32_t milliseconds) { m_priv->SetTimeout(milliseconds); }
int32_t CQXHTTPRequest::GetTimeout() const { return m_priv->GetTimeout(); }
void CQXHTTPRequest::SetConnectionTimeout(int32_t milliseconds) { m_priv->SetConnectionTimeout(milliseconds); }
int32_t CQXHTTPRequest::GetConnectionTimeout() const { return m_priv->GetConnectionTimeout(); }
void CQXHTTPRequest::SetAcceptEncoding(int32_t encoding) { m_priv->SetAcceptEncoding(encoding); }
int32_t CQXHTTPRequest::GetAcceptEncoding() const { return m_priv->GetAcceptEncoding(); }

// Copies by length, so zero bytes inside the string are kept, and bytes above 127 keep their bits:
// 0xC3 is stored as 195.
void CQXHTTPRequest::SetPostData(const CQXString& data) {
  const std::string& bytes = data.GetStdString();
  m_priv->SetPostData(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

void CQXHTTPRequest::SetPostData(const std::vector<uint8_t>& data) { m_priv->SetPostData(data); }
const std::vector<uint8_t>& CQXHTTPRequest::GetPostData() const { return m_priv->GetPostData(); }
std::vector<uint8_t> CQXHTTPRequest::CopyPostData() const { return m_priv->CopyPostData(); }
bool CQXHTTPRequest::AddHeader(const CQXString& name, const CQXString& value) { return m_priv->AddHeader(name, value); }
CQXHTTPRequest::Headers CQXHTTPRequest::GetHeaders() const { return m_priv->GetHeaders(); }
void CQXHTTPRequest::SetHighPriority(bool highPriority) { m_priv->SetHighPriority(highPriority); }
bool CQXHTTPRequest::IsHighPriority() const { return m_priv->IsHighPriority(); }
void CQXHTTPRequest::SetCookiesEnabled(bool enabled) { m_priv->SetCookiesEnabled(enabled); }
bool CQXHTTPRequest::AreCookiesEnabled() const { return m_priv->AreCookiesEnabled(); }
void CQXHTTPRequest::SetMaximumBodySize(uint64_t bytes) { m_priv->SetMaximumBodySize(bytes); }
uint64_t CQXHTTPRequest::GetMaximumBodySize() const { return m_priv->GetMaximumBodySize(); }
bool CQXHTTPRequest::IsBodyTooLarge() const { return m_priv->IsBodyTooLarge(); }
uint64_t CQXHTTPRequest::GetId() const { return m_priv->GetId(); }
void CQXHTTPRequest::SetHeaderList(std::unique_ptr<IQXHTTPHeaderList> list) { m_priv->SetHeaderList(std::move(list)); }
void CQXHTTPRequest::SetOAuthParameters(const CQXOAuthConfiguration& oauth) { m_priv->SetOAuthParameters(oauth); }
CQXOAuthConfiguration CQXHTTPRequest::GetOAuthParameters() const { return m_priv->GetOAuthParameters(); }

// Only builds text from the request; the stored URL keeps its parameters.
CQXString CQXHTTPRequest::GetURLForLog() const {
  return CQXOAuthRequest::GetUrlWithoutOAuthParameters(*this).ToString();
}
