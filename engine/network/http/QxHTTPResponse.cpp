#include "network/http/QxHTTPResponse.h"

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <exception>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/value/QxDateTime.h"
#include "network/cache/QxCache.h"
#include "network/http/QxHTTPRequest.h"

// Every cache stores responses, so the cache interface's record registers with them.
QX_RTTI_REGISTER(IQXCache);

namespace {

constexpr const char* kHTTPResponseTag = "CQXHTTPResponse";

time_t Now() { return CQXDateTime().GetEpochTime(); }

// Seconds from an HTTP date to now; none when the date cannot be read.
std::optional<double> SecondsSince(const CQXString& date) {
  const std::optional<int64_t> seconds = CQXDateTime::ParseHttpDate(date);
  if (!seconds) return std::nullopt;
  return static_cast<double>(Now()) - static_cast<double>(*seconds);
}

// Calls visit with the trimmed name and value of each header line of the text; lines that do not
// split into both are skipped.
template <typename Visit>
void ForEachHeader(const CQXString& text, Visit&& visit) {
  for (const CQXString& line : text.Split("\r\n", true, CQXString::All)) {
    std::vector<CQXString> pieces = line.Split(":", false, 2);
    if (pieces.size() == 2) {
      visit(pieces[0].Trim(), pieces[1].Trim());
    }
  }
}

bool ReadContentLength(const CQXString& value, uint32_t* length) {
  std::istringstream in(value.GetStdString());
  return static_cast<bool>(in >> *length);
}

// The last readable Content-Length of the header text, as ParseHeaders keeps it; 0 without one.
uint32_t AnnouncedBodyLength(const CQXString& headerText) {
  uint32_t announced = 0;
  ForEachHeader(headerText, [&announced](const CQXString& name, const CQXString& value) {
    uint32_t length = 0;
    if (name.Compare("Content-Length", true) == 0 && ReadContentLength(value, &length)) {
      announced = length;
    }
  });
  return announced;
}

// The room to reserve for a body that needs more than it has: eight times what it has, so that a
// large body is copied (and its fresh pages touched) a few times only, but never more than the
// headers announce nor than the limit allows. What a server only announces reserves nothing: the
// room grows with the bytes that arrived. (Growing by doubling cost a 200 MB download twice its
// time on a machine where touching a fresh page is dear.)
// needed never exceeds the limit.
uint64_t NextBodyReservation(const CQXHTTPResponse& response, uint64_t needed) {
  constexpr uint64_t kFirstReservation = 64 * 1024;
  constexpr uint64_t kGrowth = 8;
  uint64_t room = std::max({needed, kGrowth * response.GetBodyBuffer().capacity(), kFirstReservation});
  const uint64_t announced = AnnouncedBodyLength(response.GetHeaderText());
  if (announced >= needed) {
    room = std::min(room, announced);
  }
  if (response.GetMaximumBodySize() != 0) {
    room = std::min(room, response.GetMaximumBodySize());
  }
  return room;
}

// The size of the kernel's transparent huge pages; 0 where it offers none.
size_t TransparentHugePageSize() {
  static const size_t size = [] {
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
    size_t bytes = 0;
    return in >> bytes ? bytes : size_t{0};
  }();
  return size;
}

// Asks for huge pages over the whole huge pages inside the bytes. A large body is written once,
// front to back, into memory nobody touched before; where a page's first touch is dear (15-35 µs
// for each 4 KiB page on a virtual machine), touching it 4 KiB at a time costs several times the
// transfer itself. Where the kernel has no huge pages or refuses the advice, the bytes keep small
// pages.
void AdviseHugePages(uint8_t* bytes, size_t length) {
  const size_t huge = TransparentHugePageSize();
  if (huge == 0) {
    return;
  }
  const auto start = reinterpret_cast<uintptr_t>(bytes);
  const uintptr_t first = (start + huge - 1) / huge * huge;
  const uintptr_t end = (start + length) / huge * huge;
  if (first < end) {
    ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  }
}

}  // namespace

std::shared_ptr<CQXHTTPResponse> CQXHTTPResponse::CreateResponse(const CQXString& headerText,
                                                                 const std::vector<uint8_t>& body) {
  auto response = std::make_shared<CQXHTTPResponse>();
  response->AppendBody(body.data(), body.size());
  response->AppendHeaderLine(headerText);
  response->ParseHeaders();
  return response;
}

void CQXHTTPResponse::AppendHeaderLine(const CQXString& line) {
  // Only a status line starts a block: a header whose value names a protocol ("Via: HTTP/1.1
  // proxy") must not throw away the headers before it, Cache-Control among them.
  if (line.StartsWith("HTTP/") || line.StartsWith("HTTPS/")) {
    m_headerText.Clear();
  }
  m_headerText.Append(line);
  m_state = Receiving;
}

void CQXHTTPResponse::AppendBody(const void* bytes, size_t length) {
  if (length > 0) {
    const auto* first = static_cast<const uint8_t*>(bytes);
    m_body.insert(m_body.end(), first, first + length);
  }
  m_state = Receiving;
}

void CQXHTTPResponse::SetHeaderText(const CQXString& text) {
  m_headerText = text;
  m_state = Receiving;
}

void CQXHTTPResponse::ReserveBody(size_t length) {
  try {
    m_body.reserve(length);
    AdviseHugePages(m_body.data(), m_body.capacity());
  } catch (const std::exception&) {
    // The body then grows as it arrives, as it would without the reservation.
    QX_LOG(kHTTPResponseTag, CQXLogSeverity::Warning, "Cannot reserve %zu bytes for the body.", length);
  }
}

CQXString CQXHTTPResponse::GetBodyAsString() const {
  if (m_body.empty()) {
    return CQXString();
  }
  return CQXString(std::string(m_body.begin(), m_body.end()));
}

int32_t CQXHTTPResponse::GetStatusCode() {
  if (m_statusCode != 0) {
    return m_statusCode;
  }
  const std::string& text = m_headerText.GetStdString();
  const size_t first = text.find(' ');
  if (first == std::string::npos) {
    return m_statusCode;
  }
  const size_t second = text.find(' ', first + 1);
  if (second == std::string::npos) {
    return m_statusCode;
  }
  m_statusCode = CQXString(text.substr(first + 1, second - first - 1)).ToInt32();
  return m_statusCode;
}

void CQXHTTPResponse::ParseHeaders() {
  ForEachHeader(m_headerText, [this](const CQXString& name, const CQXString& value) {
    const auto is = [&name](const char* header) { return name.Compare(header, true) == 0; };
    if (is("Cache-Control")) {
      ParseCacheControl(value);
    } else if (is("Pragma")) {
      for (CQXString& piece : value.Split(",", false, CQXString::All)) {
        if (piece.Trim().Contains("no-cache", true)) {
          m_cachePolicy = NoCache;
        }
      }
    } else if (is("Expires")) {
      ParseExpires(value);
    } else if (is("ETag")) {
      m_etag = value;
    } else if (is("Content-Type")) {
      if (value.Contains("image", true)) {
        m_image = 1;
      }
    } else if (is("Content-Length")) {
      uint32_t length = 0;
      if (ReadContentLength(value, &length)) {
        m_contentLength = length;
      } else {
        QX_LOG(kHTTPResponseTag, CQXLogSeverity::Error, "Failed to parse response header content length.");
      }
    } else if (is("Content-Encoding")) {
      m_contentEncoding = value;
    } else if (is("Last-Modified")) {
      m_lastModified = value;
    } else if (is("Date")) {
      m_date = value;
    } else if (is("Content-Location")) {
      m_contentLocation = value.StartsWith("/") ? value.SubString(1) : value;
    }
  });
}

void CQXHTTPResponse::ParseCacheControl(const CQXString& value) {
  for (CQXString& directive : value.Split(",", true, CQXString::All)) {
    directive.Trim();
    if (directive.Contains("max-age", true)) {
      std::vector<CQXString> parts = directive.Split("=", true, CQXString::All);
      if (parts.size() >= 2 && !parts[1].Trim().IsEmpty()) {
        std::istringstream in(parts[1].GetStdString());
        int32_t maxAge = 0;
        if (in >> maxAge) {
          m_maxAge = maxAge;
        } else {
          m_maxAge = 0;
          QX_LOG(kHTTPResponseTag, CQXLogSeverity::Warning,
                 "Failed to parse the max-age property from the HTTP header");
        }
      }
    } else if (directive.Contains("no-cache", true)) {
      m_cachePolicy = NoCache;
    } else if (directive.Contains("no-store", true)) {
      m_cachePolicy = NoStore;
    } else if (directive.Contains("private", true)) {
      m_cachePolicy = Private;
    } else if (directive.Contains("public", true)) {
      m_cachePolicy = Public;
    }
  }
}

void CQXHTTPResponse::ParseExpires(const CQXString& value) {
  m_expires = 0;
  bool notNumber = false;
  value.ToInt32(&notNumber);
  if (value.IsEmpty() || !notNumber) {
    return;
  }
  const std::optional<double> since = SecondsSince(value);
  if (!since) {
    return;
  }
  // A date decades ahead (or long past) lies beyond 32 bits of seconds; it stays far in the future
  // (or past) rather than wrapping around.
  const double seconds = std::trunc(-*since);
  m_expires = static_cast<int32_t>(std::clamp(seconds, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

bool QxHTTPIsHeuristicallyStale(const CQXHTTPResponse& response) {
  if (response.GetDate().IsEmpty() || response.GetLastModified().IsEmpty()) {
    return false;
  }
  // A date that cannot be read leaves nothing to reckon the freshness by: stale.
  const std::optional<double> age = SecondsSince(response.GetDate());
  const std::optional<double> sinceModified = SecondsSince(response.GetLastModified());
  return !age || !sinceModified || *age > 0.1 * *sinceModified;
}

bool QxHTTPIsMaxAgeExpired(const CQXHTTPResponse& response) {
  if (response.GetDate().IsEmpty() || response.GetMaxAge() < 1) {
    return false;
  }
  const std::optional<double> age = SecondsSince(response.GetDate());
  return !age || *age > response.GetMaxAge();
}

bool QxHTTPIsCacheable(const CQXHTTPRequest& request, const CQXHTTPResponse& response, bool heuristicsAllowed) {
  const bool hasLastModified = !response.GetLastModified().IsEmpty();
  const bool hasDate = !response.GetDate().IsEmpty();
  const bool hasETag = !response.GetETag().IsEmpty();
  if (response.GetCachePolicy() == CQXHTTPResponse::NoStore) {
    return false;
  }
  if (response.GetCachePolicy() == CQXHTTPResponse::NoCache && !hasLastModified && !hasDate && !hasETag) {
    return false;
  }
  if (request.GetMethod() != CQXHTTPRequest::GET) {
    const CQXString& location = response.GetContentLocation();
    const bool sameResource =
        !location.IsEmpty() && (location == request.GetURL().ToString() || location == request.GetURL().GetPath(true));
    if (request.GetMethod() != CQXHTTPRequest::POST || response.GetCachePolicy() != CQXHTTPResponse::Public ||
        !sameResource) {
      return false;
    }
  }
  return response.GetMaxAge() > 0 || response.GetExpires() > 0 || hasETag ||
         (heuristicsAllowed && hasLastModified && hasDate);
}

std::shared_ptr<CQXHTTPResponse> QxHTTPResponseWithoutCookies(const std::shared_ptr<CQXHTTPResponse>& response) {
  if (response == nullptr) {
    return response;
  }
  const std::string& text = response->GetHeaderText().GetStdString();
  std::string kept;
  bool dropped = false;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find("\r\n", start);
    const size_t next = end == std::string::npos ? text.size() : end + 2;
    const size_t colon = text.find(':', start);
    CQXString name(colon < next ? text.substr(start, colon - start) : std::string());
    name.Trim();
    if (name.Compare("Set-Cookie", true) == 0 || name.Compare("Set-Cookie2", true) == 0) {
      dropped = true;
    } else {
      kept.append(text, start, next - start);
    }
    start = next;
  }
  if (!dropped) {
    return response;
  }
  auto copy = CQXHTTPResponse::CreateResponse(CQXString(std::move(kept)), response->GetBodyBuffer());
  copy->SetStatusCode(response->GetStatusCode());
  copy->SetState(response->GetState());
  return copy;
}

size_t QxHTTPHeaderCallback(char* data, size_t size, size_t count, void* response) {
  const size_t length = size * count;
  if (response != nullptr) {
    static_cast<CQXHTTPResponse*>(response)->AppendHeaderLine(CQXString(data, static_cast<uint32_t>(length)));
  }
  return length;
}

size_t QxHTTPBodyCallback(char* data, size_t size, size_t count, void* response) {
  const size_t length = size * count;
  if (response != nullptr) {
    auto* target = static_cast<CQXHTTPResponse*>(response);
    const uint64_t maximum = target->GetMaximumBodySize();
    const uint64_t received = target->GetBodyBuffer().size();
    // Past the limit the transfer ends (a short count fails it) before the body grows further.
    if (maximum != 0 && received + length > maximum) {
      target->MarkBodyTooLarge();
      return 0;
    }
    if (received + length > target->GetBodyBuffer().capacity()) {
      target->ReserveBody(static_cast<size_t>(NextBodyReservation(*target, received + length)));
    }
    target->AppendBody(data, length);
  }
  return length;
}
