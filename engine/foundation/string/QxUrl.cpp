#include "foundation/string/QxUrl.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Characters kept by each encoder besides the unreserved ones.
constexpr std::string_view kSubDelimiters = "!$&'()*+,;=";
constexpr std::string_view kHostExtra = "!$&'()*+,;=:[]";
constexpr std::string_view kPathExtra = "!$&'()*+,;=:@/";
constexpr std::string_view kQueryExtra = "!$&'()*+,;=:@/?";

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Works on the bytes: every separator is ASCII, so code points never need to be counted.
CQXString EncodeKeeping(const CQXString& text, std::string_view extra) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::string& bytes = text.GetStdString();
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c) || extra.find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 0x0F];
    }
  }
  return CQXString(std::move(out));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

CQXString Maybe(const CQXString& text, bool transform, CQXString (*codec)(const CQXString&)) {
  return transform ? codec(text) : text;
}

// The schemes that browsers read with the special rules, whatever their case: a backslash
// separates like "/" in the authority and the path.
bool IsSpecialScheme(const CQXString& scheme) {
  static const char* const kSpecial[] = {"http", "https", "ws", "wss", "ftp", "file"};
  const CQXString lower = scheme.ToLower();
  return std::any_of(std::begin(kSpecial), std::end(kSpecial), [&lower](const char* name) { return lower == name; });
}

bool IsSlash(char c, bool special) { return c == '/' || (special && c == '\\'); }

// 1 for a "." segment, 2 for a ".." one, 0 for any other; a dot may be written "%2e", as browsers
// read it.
// Whether the parse would read the end of a host printed without a port as its port: the host
// holds a ":" that a bracket does not close.
bool HostHidesPort(const std::string& host) { return host.find(':') != std::string::npos && host.back() != ']'; }

int DotSegment(const std::string& segment) {
  if (segment.size() > 6) return 0;
  std::string lower(segment);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "." || lower == "%2e") return 1;
  if (lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e") return 2;
  return 0;
}

}  // namespace

CQXUrl::CQXUrl(const CQXString& text, bool encode) { Parse(text, encode); }

void CQXUrl::Set(const CQXString& text, bool encode) {
  Clear();
  Parse(text, encode);
}

void CQXUrl::Parse(const CQXString& text, bool encode) {
  const std::string& whole = text.GetStdString();
  if (whole.empty()) {
    return;
  }
  const size_t colon = whole.find(':');
  if (colon == std::string::npos) {
    SetScheme(text);
    return;
  }
  SetScheme(CQXString(whole.substr(0, colon)));
  std::string rest = whole.substr(colon + 1);
  const bool special = IsSpecialScheme(m_scheme);
  // A file URL's path keeps the "/" that ends its authority: the path is the file's absolute
  // path, as the one a caller sets, and prints back to the same text.
  const bool file = m_scheme == "file";

  if (rest.size() >= 2 && IsSlash(rest[0], special) && IsSlash(rest[1], special)) {
    const size_t found = rest.find_first_of(special ? "/\\?#" : "/?#", 2);
    const size_t end = found == std::string::npos ? rest.size() : found;
    SetAuthority(CQXString(rest.substr(2, end - 2)), encode);
    const bool endedBySlash = end < rest.size() && IsSlash(rest[end], special);
    rest.erase(0, end + (endedBySlash && !file ? 1 : 0));
  }

  const size_t hash = rest.rfind('#');
  if (hash != std::string::npos) {
    SetFragment(CQXString(rest.substr(hash + 1)), encode);
    rest.erase(hash);
  }
  const size_t question = rest.find('?');
  if (question != std::string::npos) {
    SetQuery(CQXString(rest.substr(question + 1)), encode);
    rest.erase(question);
  }
  if (special) {
    std::replace(rest.begin(), rest.end(), '\\', '/');
  }
  if (file && !rest.empty() && rest.front() != '/') {
    rest.insert(rest.begin(), '/');
  }
  SetPath(CQXString(std::move(rest)), encode);
}

void CQXUrl::Clear() { *this = CQXUrl(); }

const CQXUrl& CQXUrl::GetEmpty() {
  static const CQXUrl empty;
  return empty;
}

bool CQXUrl::IsEmpty() const { return *this == GetEmpty(); }

bool CQXUrl::operator==(const CQXUrl& other) const {
  if (this == &other) {
    return true;
  }
  return m_path == other.m_path && m_host == other.m_host && m_scheme == other.m_scheme && m_user == other.m_user &&
         m_password == other.m_password && m_port == other.m_port && m_query == other.m_query &&
         m_fragment == other.m_fragment;
}

bool CQXUrl::operator<(const CQXUrl& other) const {
  const CQXString CQXUrl::* const order[] = {&CQXUrl::m_scheme,   &CQXUrl::m_host,     &CQXUrl::m_path,
                                             &CQXUrl::m_user,     &CQXUrl::m_password, &CQXUrl::m_port,
                                             &CQXUrl::m_fragment, &CQXUrl::m_query};
  for (const auto member : order) {
    const int result = (this->*member).Compare(other.*member);
    if (result != 0) {
      return result < 0;
    }
  }
  return false;
}

void CQXUrl::SetScheme(const CQXString& scheme) { m_scheme = scheme; }

void CQXUrl::SetUser(const CQXString& user, bool encode) {
  m_user = encode ? EncodeKeeping(user, kSubDelimiters) : user;
}

void CQXUrl::SetPassword(const CQXString& password, bool encode) {
  m_password = encode ? EncodeKeeping(password, kSubDelimiters) : password;
}

void CQXUrl::SetUserInfo(const CQXString& userInfo, bool encode) {
  const std::string& text = userInfo.GetStdString();
  const size_t colon = text.find(':');
  if (colon == std::string::npos) {
    SetUser(userInfo, encode);
    SetPassword(CQXString(), encode);
    return;
  }
  SetUser(CQXString(text.substr(0, colon)), encode);
  SetPassword(CQXString(text.substr(colon + 1)), encode);
}

void CQXUrl::SetHost(const CQXString& host, bool encode) { m_host = encode ? EncodeKeeping(host, kHostExtra) : host; }

void CQXUrl::SetPort(const CQXString& port) { m_port = port; }

void CQXUrl::SetPort(int32_t port) { m_port = port < 0 ? CQXString() : CQXString::FromValue(port); }

void CQXUrl::SetAuthority(const CQXString& authority, bool encode) {
  const std::string& text = authority.GetStdString();
  std::string hostAndPort;
  // The host follows the last "@": one in the user information stays there.
  const size_t at = text.rfind('@');
  if (at != std::string::npos) {
    SetUserInfo(CQXString(text.substr(0, at)), encode);
    hostAndPort = text.substr(at + 1);
  } else {
    SetUserInfo(CQXString(), encode);
    hostAndPort = text;
  }
  const size_t colon = hostAndPort.rfind(':');
  if (colon == std::string::npos) {
    SetPort(CQXString());
  } else if (hostAndPort.back() != ']') {
    SetPort(CQXString(hostAndPort.substr(colon + 1)));
    hostAndPort.erase(colon);
  }
  SetHost(CQXString(std::move(hostAndPort)), encode);
}

void CQXUrl::SetPath(const CQXString& path, bool encode) { m_path = encode ? EncodeKeeping(path, kPathExtra) : path; }

void CQXUrl::SetQuery(const CQXString& query, bool encode) {
  m_query = encode ? EncodeKeeping(query, kQueryExtra) : query;
}

void CQXUrl::SetFragment(const CQXString& fragment, bool encode) {
  m_fragment = encode ? EncodeKeeping(fragment, kQueryExtra) : fragment;
}

int32_t CQXUrl::GetPortNumber() const {
  if (m_port.IsEmpty()) {
    return -1;
  }
  std::istringstream in(m_port.GetStdString());
  long long value = 0;
  if (!(in >> value) || value < 0 || value > INT32_MAX) {
    return -1;
  }
  return static_cast<int32_t>(value);
}

CQXString CQXUrl::GetUser(bool decode) const { return Maybe(m_user, decode, &Decode); }
CQXString CQXUrl::GetPassword(bool decode) const { return Maybe(m_password, decode, &Decode); }
CQXString CQXUrl::GetHost(bool decode) const { return Maybe(m_host, decode, &Decode); }
CQXString CQXUrl::GetPath(bool decode) const { return Maybe(m_path, decode, &Decode); }
CQXString CQXUrl::GetQuery(bool decode) const { return Maybe(m_query, decode, &Decode); }
CQXString CQXUrl::GetFragment(bool decode) const { return Maybe(m_fragment, decode, &Decode); }

CQXString CQXUrl::GetUserInfo(bool decode) const {
  CQXString info = GetUser(decode);
  if (!m_password.IsEmpty()) {
    info.Append(":").Append(GetPassword(decode));
  }
  return info;
}

CQXString CQXUrl::GetAuthority(bool decode) const {
  CQXString authority = GetUserInfo(decode);
  if (!authority.IsEmpty()) {
    authority.Append("@");
  }
  authority.Append(GetHost(decode));
  if (!m_port.IsEmpty()) {
    authority.Append(":").Append(m_port);
  }
  return authority;
}

CQXString CQXUrl::ToString(uint32_t mask, bool decode) const {
  const auto others = [mask](uint32_t bit) { return (mask & ~bit) != 0; };
  std::string out;
  if (mask & Scheme) {
    out += m_scheme.GetStdString();
    if (others(Scheme) && !m_scheme.IsEmpty()) {
      out += ':';
    }
  }

  bool authorityWritten = false;
  const bool anyAuthorityBit = (mask & (User | Password | Host | Port)) != 0;
  if (anyAuthorityBit && !(m_user.IsEmpty() && m_password.IsEmpty() && m_host.IsEmpty() && m_port.IsEmpty())) {
    if ((mask & Scheme) && !m_scheme.IsEmpty()) {
      out += "//";
      authorityWritten = true;
    }
    bool userInfoWritten = false;
    if ((mask & User) && !m_user.IsEmpty()) {
      out += GetUser(decode).GetStdString();
      userInfoWritten = true;
    }
    if ((mask & Password) && !m_password.IsEmpty()) {
      if (others(Password)) {
        out += ':';
      }
      out += GetPassword(decode).GetStdString();
      userInfoWritten = true;
    }
    if (userInfoWritten) {
      authorityWritten = true;
      if (others(User | Password)) {
        out += '@';
      }
    }
    if (mask & Host) {
      out += GetHost(decode).GetStdString();
      authorityWritten = true;
    }
    if ((mask & Port) && !m_port.IsEmpty()) {
      if (others(Port)) {
        out += ':';
      }
      out += m_port.GetStdString();
      authorityWritten = true;
    } else if (!decode && (mask & Port) && (mask & Host) && HostHidesPort(m_host.GetStdString())) {
      // The parse takes the port after the host's last ":": an empty one is written, or a ":" in
      // the host would start it.
      out += ':';
    }
  }
  // A path that starts with "//" needs an authority before it, or it would be read as one.
  const bool pathLooksLikeAuthority = (mask & Path) && m_path.StartsWith("//") && !m_scheme.IsEmpty();
  if (!authorityWritten && (mask & Scheme) && others(Scheme) && (UsesAuthority(m_scheme) || pathLooksLikeAuthority)) {
    out += "//";
    authorityWritten = true;
  }

  const size_t pathStart = out.size();
  if (mask & Path) {
    const CQXString path = GetPath(decode);
    if (authorityWritten && !path.IsEmpty()) {
      out += '/';
    }
    if (m_scheme == "file" && path.StartsWith("/")) {
      out.append(path.GetStdString(), 1);
    } else {
      out += path.GetStdString();
    }
  }
  if ((mask & Query) && !m_query.IsEmpty()) {
    if (others(Query)) {
      out += '?';
    }
    out += GetQuery(decode).GetStdString();
  }
  // The parse takes the fragment after the last "#": an empty one is written when the path or
  // the query holds a "#", or that one would start it.
  const bool hashBefore = !decode && out.find('#', pathStart) != std::string::npos;
  if ((mask & Fragment) && (!m_fragment.IsEmpty() || (hashBefore && others(Fragment)))) {
    if (others(Fragment)) {
      out += '#';
    }
    out += GetFragment(decode).GetStdString();
  }
  return CQXString(std::move(out));
}

CQXUrl CQXUrl::ResolveSibling(const CQXString& name) const {
  // The folder stays as written: decoded, a "+" would turn into a space and an encoded "/" into a
  // folder boundary before it is encoded again.
  // The name is a path below the folder, whatever it holds: a backslash separates like "/", empty
  // and "." segments go, and a ".." takes back the segment before it; one with nothing left to take
  // back is dropped, as above the root of a URL, so the folder is never left.
  std::vector<std::string> segments;
  bool namesFolder = false;
  std::string segment;
  const std::string& bytes = name.GetStdString();
  for (size_t i = 0; i <= bytes.size(); ++i) {
    if (i < bytes.size() && !IsSlash(bytes[i], true)) {
      segment += bytes[i];
      continue;
    }
    const int dots = DotSegment(segment);
    if (dots == 2 && !segments.empty()) {
      segments.pop_back();
    } else if (dots == 0 && !segment.empty()) {
      segments.push_back(segment);
    }
    namesFolder = dots != 0 || segment.empty();
    segment.clear();
  }
  std::string resolved;
  for (const std::string& piece : segments) {
    if (!resolved.empty()) resolved += '/';
    resolved += EncodeKeeping(CQXString(piece), kPathExtra).GetStdString();
  }
  if (namesFolder && !resolved.empty()) resolved += '/';

  CQXUrl sibling(*this);
  // The folder is cut in bytes: counted in code points, a byte that is no valid UTF-8 would take
  // the "/" and what follows it into the folder (a "." or ".." segment among them).
  const std::string& path = m_path.GetStdString();
  const size_t slash = path.rfind('/');
  // A file URL's path is absolute, even where the base has none.
  if (slash == std::string::npos && m_scheme == "file") resolved.insert(resolved.begin(), '/');
  sibling.SetPath(CQXString(slash == std::string::npos ? std::move(resolved) : path.substr(0, slash + 1) + resolved));
  sibling.SetQuery(CQXString());
  sibling.SetFragment(CQXString());
  return sibling;
}

CQXString CQXUrl::Encode(const CQXString& text) { return EncodeKeeping(text, {}); }

CQXString CQXUrl::Decode(const CQXString& text) {
  const std::string& bytes = text.GetStdString();
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '%' && i + 2 < bytes.size()) {
      const int high = HexValue(bytes[i + 1]);
      const int low = HexValue(bytes[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>((high << 4) | low);
        i += 2;
        continue;
      }
    }
    out += c == '+' ? ' ' : c;
  }
  return CQXString(std::move(out));
}

CQXUrl::QueryParameters CQXUrl::GetQueryParameters() const { return ParseQuery(m_query, false); }

void CQXUrl::SetQueryParameters(const QueryParameters& parameters) { m_query = BuildQuery(parameters, false); }

CQXUrl::QueryParameters CQXUrl::ParseQuery(const CQXString& text, bool raw) {
  QueryParameters parameters;
  ParseQuery(parameters, text, raw);
  return parameters;
}

void CQXUrl::ParseQuery(QueryParameters& parameters, const CQXString& text, bool raw) {
  parameters.clear();
  // Empty pieces stay (they are pairs of an empty name), except after a trailing "&".
  for (const CQXString& piece : text.Split("&", false, CQXString::All)) {
    const std::string& bytes = piece.GetStdString();
    const size_t equals = bytes.find('=');
    CQXString name(equals == std::string::npos ? bytes : bytes.substr(0, equals));
    CQXString value(equals == std::string::npos ? std::string() : bytes.substr(equals + 1));
    if (!raw) {
      name = Decode(name);
      value = Decode(value);
    }
    parameters.emplace_back(std::move(name), std::move(value));
  }
}

CQXString CQXUrl::BuildQuery(const QueryParameters& parameters, bool raw) {
  std::string out;
  for (size_t i = 0; i < parameters.size(); ++i) {
    if (i > 0) {
      out += '&';
    }
    out += (raw ? parameters[i].first : Encode(parameters[i].first)).GetStdString();
    if (!parameters[i].second.IsEmpty()) {
      out += '=';
      out += (raw ? parameters[i].second : Encode(parameters[i].second)).GetStdString();
    }
  }
  return CQXString(std::move(out));
}

const CQXString& CQXUrl::FindQueryParameter(const QueryParameters& parameters, const CQXString& name, bool* notFound) {
  for (const auto& pair : parameters) {
    if (pair.first == name) {
      return pair.second;
    }
  }
  if (notFound != nullptr) {
    *notFound = true;
  }
  return CQXString::Empty();
}

CQXString CQXUrl::GetQueryParameter(const QueryParameters& parameters, const CQXString& name, int mode,
                                    bool* notFound) {
  const CQXString search = mode == 0 ? Decode(name) : name;
  for (const auto& pair : parameters) {
    if (pair.first == search) {
      return mode == 1 ? pair.second : Encode(pair.second);
    }
  }
  if (notFound != nullptr) {
    *notFound = true;
  }
  return CQXString();
}

std::vector<CQXString> CQXUrl::GetQueryParameterValues(const QueryParameters& parameters, const CQXString& name,
                                                       bool raw) {
  const CQXString search = raw ? name : Decode(name);
  std::vector<CQXString> values;
  for (const auto& pair : parameters) {
    if (pair.first == search) {
      values.push_back(raw ? pair.second : Encode(pair.second));
    }
  }
  return values;
}

bool CQXUrl::HasQueryParameter(const QueryParameters& parameters, const CQXString& name, bool nameIsRaw) {
  const CQXString search = nameIsRaw ? name : Decode(name);
  for (const auto& pair : parameters) {
    if (pair.first == search) {
      return true;
    }
  }
  return false;
}

void CQXUrl::RemoveQueryParameter(QueryParameters& parameters, const CQXString& name, bool nameIsRaw) {
  const CQXString search = nameIsRaw ? name : Decode(name);
  for (auto it = parameters.begin(); it != parameters.end(); ++it) {
    if (it->first == search) {
      parameters.erase(it);
      return;
    }
  }
}

void CQXUrl::RemoveQueryParameters(QueryParameters& parameters, const CQXString& name, bool nameIsRaw) {
  const CQXString search = nameIsRaw ? name : Decode(name);
  std::erase_if(parameters, [&search](const auto& pair) { return pair.first == search; });
}

CQXString CQXUrl::TakeQueryParameter(QueryParameters& parameters, const CQXString& name, bool* found) {
  for (auto it = parameters.begin(); it != parameters.end(); ++it) {
    if (it->first == name) {
      CQXString value = it->second;
      parameters.erase(it);
      if (found != nullptr) {
        *found = true;
      }
      return value;
    }
  }
  if (found != nullptr) {
    *found = false;
  }
  return CQXString();
}

bool CQXUrl::UsesAuthority(const CQXString& scheme) {
  static const char* const kSchemes[] = {"http", "https",  "file", "ftp",     "gopher",
                                         "nntp", "telnet", "wais", "prospero"};
  const auto matches = [](const CQXString& text) {
    for (const char* known : kSchemes) {
      if (text == known) {
        return true;
      }
    }
    return false;
  };
  return matches(scheme) || matches(scheme.ToLower());
}

std::ostream& operator<<(std::ostream& out, const CQXUrl& url) { return out << url.ToString(); }

CQXString QxUrlForLog(const CQXString& text) {
  std::string shown = text.GetStdString();
  shown.erase(std::min(shown.find_first_of("?#"), shown.size()));
  // With a scheme the authority ends at the path; a proxy setting without one is all authority,
  // so a password holding a "/" still goes.
  const size_t separator = shown.find("://");
  const size_t start = separator == std::string::npos ? 0 : separator + 3;
  const size_t end = separator == std::string::npos ? shown.size() : std::min(shown.find('/', start), shown.size());
  const size_t at = shown.rfind('@', end == 0 ? 0 : end - 1);
  if (at != std::string::npos && at >= start && at < end) shown.erase(start, at + 1 - start);
  return CQXString(shown);
}
