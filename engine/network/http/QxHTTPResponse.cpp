#include "network/http/QxHTTPResponse.h"

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <exception>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/value/QxDateTime.h"
#include "network/cache/QxCache.h"
#include "network/http/QxHTTPFreshness.h"
#include "network/http/QxHTTPRequest.h"

// Every cache stores responses, so the cache interface's record registers with them.
QX_RTTI_REGISTER(IQXCache);

namespace {

constexpr const char* kHTTPResponseTag = "CQXHTTPResponse";

// Calls visit with the lower-case name and the value (unquoted, empty when none) of each
// directive of a Cache-Control list. Commas inside a quoted string do not split it.
template <typename Visit>
void ForEachDirective(const std::string& text, Visit&& visit) {
  const auto trim = [](std::string piece) {
    const size_t first = piece.find_first_not_of(" \t");
    const size_t last = piece.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : piece.substr(first, last - first + 1);
  };
  const auto finish = [&](const std::string& directive) {
    const size_t equals = directive.find('=');
    std::string name = trim(directive.substr(0, equals));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = equals == std::string::npos ? std::string() : trim(directive.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      std::string unquoted;
      for (size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size()) ++i;
        unquoted.push_back(value[i]);
      }
      value = unquoted;
    }
    if (!name.empty()) visit(name, value, equals != std::string::npos);
  };
  std::string directive;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted && c == '\\' && i + 1 < text.size()) {
      directive.push_back(c);
      directive.push_back(text[++i]);
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      finish(directive);
      directive.clear();
    } else {
      directive.push_back(c);
    }
  }
  finish(directive);
}

// A delta-seconds value (digits only); false for anything else. Past 32 bits it is the largest.
bool ReadDeltaSeconds(const std::string& text, int64_t* seconds) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *seconds = text.size() > 10 ? INT32_MAX : std::min<int64_t>(std::stoll(text), INT32_MAX);
  return true;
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

int32_t CQXHTTPResponse::GetStatusCode() const {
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
  const char* const function = __func__;
  ForEachHeader(m_headerText, [this, function](const CQXString& name, const CQXString& value) {
    const auto is = [&name](const char* header) { return name.Compare(header, true) == 0; };
    if (is("Cache-Control")) {
      ParseCacheControl(value);
    } else if (is("Pragma")) {
      for (CQXString& piece : value.Split(",", false, CQXString::All)) {
        if (piece.Trim().Contains("no-cache", true)) {
          m_noCache = true;
        }
      }
    } else if (is("Expires")) {
      // The first one counts; one that is no date means already expired.
      if (!m_hasExpires) {
        m_hasExpires = true;
        m_expiresDate = QxHTTPReadDate(value);
      }
    } else if (is("Age")) {
      int64_t age = 0;
      if (!m_hasAge && ReadDeltaSeconds(value.GetStdString(), &age)) {
        m_hasAge = true;
        m_age = age;
      }
    } else if (is("Vary")) {
      if (!m_vary.IsEmpty()) m_vary.Append(", ");
      m_vary.Append(value);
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
        QX_LOG_FROM(function, kHTTPResponseTag, CQXLogSeverity::Error,
                    "Failed to parse response header content length.");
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

// Each directive for what it means, whatever its order; of repeated max-age the first counts,
// and one that is negative or unreadable makes the answer stale. s-maxage is for shared caches.
void CQXHTTPResponse::ParseCacheControl(const CQXString& value) {
  const char* const function = __func__;
  ForEachDirective(value.GetStdString(), [this, function](const std::string& name, const std::string& argument, bool) {
    if (name == "max-age") {
      if (m_hasMaxAge) return;
      m_hasMaxAge = true;
      int64_t seconds = 0;
      if (!ReadDeltaSeconds(argument, &seconds)) {
        QX_LOG_FROM(function, kHTTPResponseTag, CQXLogSeverity::Warning,
                    "Failed to parse the max-age property from the HTTP header");
      }
      m_maxAge = static_cast<int32_t>(seconds);
    } else if (name == "no-store") {
      m_noStore = true;
    } else if (name == "no-cache") {
      m_noCache = true;
    } else if (name == "private") {
      m_private = true;
    } else if (name == "public") {
      m_public = true;
    }
  });
}

CQXHTTPResponse::CachePolicy CQXHTTPResponse::GetCachePolicy() const {
  if (m_noStore) return NoStore;
  if (m_noCache) return NoCache;
  if (m_private) return Private;
  if (m_public) return Public;
  return PolicyNone;
}

int64_t QxHTTPReadDate(const CQXString& text) {
  // A date before 1970 is as good as none to a cache: no answer is that old or expires then.
  const std::optional<int64_t> seconds = CQXDateTime::ParseHttpDate(text);
  return seconds && *seconds >= 0 ? *seconds : -1;
}

bool QxHTTPIsCacheable(const CQXHTTPRequest& request, const CQXHTTPResponse& response, bool heuristicsAllowed) {
  const bool hasLastModified = !response.GetLastModified().IsEmpty();
  const bool hasDate = !response.GetDate().IsEmpty();
  const bool hasETag = !response.GetETag().IsEmpty();
  // A part of the resource is no answer to a request for the whole or for another part.
  if (response.IsNoStore() || response.GetStatusCode() == 206) {
    return false;
  }
  if (response.IsNoCache() && !hasLastModified && !hasDate && !hasETag) {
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
  return QxHTTPFreshnessLifetime(response) > 0 || hasETag || (heuristicsAllowed && hasLastModified && hasDate);
}

namespace {

bool IsNamed(const CQXString& name, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&name](const char* one) { return name.Compare(one, true) == 0; });
}

}  // namespace

void QxHTTPForEachStoredLine(const CQXString& headerText,
                             const std::function<void(const std::string& line, const CQXString& name)>& visit) {
  // The fields Connection names are this hop's, like the hop-by-hop ones.
  std::vector<CQXString> connection;
  ForEachHeader(headerText, [&connection](const CQXString& name, const CQXString& value) {
    if (name.Compare("Connection", true) == 0) {
      for (CQXString& listed : value.Split(",", true, CQXString::All)) connection.push_back(listed.Trim());
    }
  });
  const std::string& text = headerText.GetStdString();
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find("\r\n", start);
    const size_t next = end == std::string::npos ? text.size() : end + 2;
    const size_t colon = text.find(':', start);
    CQXString name(colon < next ? text.substr(start, colon - start) : std::string());
    name.Trim();
    const bool dropped =
        !name.IsEmpty() && (IsNamed(name, {"Set-Cookie", "Set-Cookie2", "Connection", "Keep-Alive", "Proxy-Connection",
                                           "TE", "Transfer-Encoding", "Upgrade", "Trailer"}) ||
                            std::any_of(connection.begin(), connection.end(),
                                        [&name](const CQXString& listed) { return name.Compare(listed, true) == 0; }));
    if (!dropped) {
      visit(text.substr(start, next - start), name);
    }
    start = next;
  }
}

std::shared_ptr<CQXHTTPResponse> QxHTTPRebuiltResponse(const CQXHTTPResponse& from, const CQXString& headerText) {
  auto copy = CQXHTTPResponse::CreateResponse(headerText, from.GetBodyBuffer());
  copy->SetStatusCode(from.GetStatusCode());
  copy->SetState(from.GetState());
  copy->SetExchangeTimes(from.GetRequestTime(), from.GetResponseTime());
  if (from.HasVariedRequestHeaders()) copy->SetVariedRequestHeaders(from.GetVariedRequestHeaders());
  return copy;
}

std::shared_ptr<CQXHTTPResponse> QxHTTPResponseToStore(const std::shared_ptr<CQXHTTPResponse>& response) {
  if (response == nullptr) {
    return response;
  }
  std::string kept;
  QxHTTPForEachStoredLine(response->GetHeaderText(),
                          [&kept](const std::string& line, const CQXString&) { kept.append(line); });
  if (kept.size() == response->GetHeaderText().GetByteLength()) {
    return response;
  }
  return QxHTTPRebuiltResponse(*response, CQXString(std::move(kept)));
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
