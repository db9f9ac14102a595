#pragma once
// The engine's URL value: eight text components split from a URL text without validation, printed
// back by any selection of them, percent-encoded on request when set and decoded on request when
// read; plus the query as an ordered list of name/value pairs.
//
// Components hold exactly the bytes given or parsed; whether they are percent-encoded is the
// caller's business. There is no default port and no implied scheme.
//
// Parsing follows browsers where a URL could otherwise name another host than they read: the user
// information ends at the authority's last "@", and in the special schemes (http, https, ws, wss,
// ftp, file, in any case) a backslash separates like "/": two of "/" and "\" start the authority,
// one ends it, and in the path it becomes "/". A "file" URL's path keeps the "/" after its
// authority (and gets one when it has none), so it is the file's absolute path. Printing a parsed
// URL and parsing the print gives the same components again, unless the scheme is empty.
//
// Threads: a plain value without locking; objects that share one across threads copy it under
// their own lock. GetEmpty may be called from any thread.

#include <cstdint>
#include <iosfwd>
#include <utility>
#include <vector>

#include "foundation/string/QxString.h"

class CQXUrl {
 public:
  // Bits of the component mask of ToString.
  enum Component : uint32_t {
    Scheme = 1,
    User = 2,
    Password = 4,
    Host = 8,
    Port = 16,
    Path = 32,
    Query = 64,
    Fragment = 128,
    All = 255,
  };

  // Name/value pairs in query order; duplicates allowed.
  using QueryParameters = std::vector<std::pair<CQXString, CQXString>>;

  CQXUrl() = default;
  // Every caller in the engine passes encode false, so URL texts are stored as written.
  explicit CQXUrl(const CQXString& text, bool encode = false);

  // Clear, then Parse.
  void Set(const CQXString& text, bool encode = false);
  // Fills the components the text reaches; the others keep their values.
  void Parse(const CQXString& text, bool encode = false);
  void Clear();

  static const CQXUrl& GetEmpty();
  bool IsEmpty() const;

  bool operator==(const CQXUrl& other) const;
  bool operator!=(const CQXUrl& other) const { return !(*this == other); }
  // Case-sensitive: scheme, host, path, user, password, port, fragment, query.
  bool operator<(const CQXUrl& other) const;

  // With encode set, the text is percent-encoded with the component's character set first.
  void SetScheme(const CQXString& scheme);
  void SetUser(const CQXString& user, bool encode = false);
  void SetPassword(const CQXString& password, bool encode = false);
  // "user[:password]".
  void SetUserInfo(const CQXString& userInfo, bool encode = false);
  void SetHost(const CQXString& host, bool encode = false);
  void SetPort(const CQXString& port);
  // A negative number empties the port.
  void SetPort(int32_t port);
  // "[userinfo@]host[:port]"; a bracketed IPv6 host without a port leaves the port as it was.
  void SetAuthority(const CQXString& authority, bool encode = false);
  void SetPath(const CQXString& path, bool encode = false);
  void SetQuery(const CQXString& query, bool encode = false);
  void SetFragment(const CQXString& fragment, bool encode = false);

  const CQXString& GetScheme() const { return m_scheme; }
  const CQXString& GetPort() const { return m_port; }
  // -1 when the port is empty, not a number, out of range or negative; trailing text is ignored.
  int32_t GetPortNumber() const;
  CQXString GetUser(bool decode = false) const;
  CQXString GetPassword(bool decode = false) const;
  CQXString GetHost(bool decode = false) const;
  CQXString GetPath(bool decode = false) const;
  CQXString GetQuery(bool decode = false) const;
  CQXString GetFragment(bool decode = false) const;
  CQXString GetUserInfo(bool decode = false) const;
  CQXString GetAuthority(bool decode = false) const;

  // The components selected by mask (bits of Component) as URL text. Not decoded, an empty port
  // is written as ":" after a host that holds a ":", and an empty fragment as "#" after a path or
  // query that holds a "#", so that the parse finds them where they were.
  CQXString ToString(uint32_t mask = All, bool decode = false) const;

  // The URL of the file called name beside the one this URL names: the path as written up to its
  // last "/", followed by name percent-encoded; no query and no fragment; the rest as here. A
  // path without "/" is replaced by name. The name stays below that folder: "/" and "\" both
  // separate its segments, empty and "." segments go, a ".." removes the one before it and is
  // dropped when there is none (so a leading "/" or "//", a scheme or "../../etc/passwd" all land
  // inside the folder); "%2e" counts as a dot.
  CQXUrl ResolveSibling(const CQXString& name) const;

  // Every byte but the unreserved characters becomes %XX.
  static CQXString Encode(const CQXString& text);
  // %XX to its byte ('%' without two hexadecimal digits stays), '+' to a space.
  static CQXString Decode(const CQXString& text);

  // The query's pairs, decoded.
  QueryParameters GetQueryParameters() const;
  // The query from the pairs, encoded.
  void SetQueryParameters(const QueryParameters& parameters);

  // Pairs split at "&" (empty pieces kept) and then at the first "="; decoded unless raw.
  static QueryParameters ParseQuery(const CQXString& text, bool raw = false);
  static void ParseQuery(QueryParameters& parameters, const CQXString& text, bool raw = false);
  // "name[=value]" joined by "&"; "=" only before a non-empty value; encoded unless raw.
  static CQXString BuildQuery(const QueryParameters& parameters, bool raw = false);
  // The first value of the name (byte comparison); an empty text and *notFound true when absent.
  static const CQXString& FindQueryParameter(const QueryParameters& parameters, const CQXString& name,
                                             bool* notFound = nullptr);
  // Mode 0: the name is decoded before the search and the value encoded; mode 1: both as they
  // stand; any other mode: the name as it stands and the value encoded.
  static CQXString GetQueryParameter(const QueryParameters& parameters, const CQXString& name, int mode,
                                     bool* notFound = nullptr);
  // Unless raw, the name is decoded before the search and each value encoded.
  static std::vector<CQXString> GetQueryParameterValues(const QueryParameters& parameters, const CQXString& name,
                                                        bool raw = false);
  static bool HasQueryParameter(const QueryParameters& parameters, const CQXString& name, bool nameIsRaw = false);
  // The first pair of the name.
  static void RemoveQueryParameter(QueryParameters& parameters, const CQXString& name, bool nameIsRaw = false);
  // Every pair of the name.
  static void RemoveQueryParameters(QueryParameters& parameters, const CQXString& name, bool nameIsRaw = false);
  // The first value of the raw name, whose pair is removed; *found tells whether there was one.
  static CQXString TakeQueryParameter(QueryParameters& parameters, const CQXString& name, bool* found = nullptr);

  // Whether the scheme (as written, else lower-cased) is one of the schemes with an authority.
  static bool UsesAuthority(const CQXString& scheme);

 private:
  CQXString m_scheme;
  CQXString m_user;
  CQXString m_password;
  CQXString m_host;
  CQXString m_port;
  // Without the '/' that ends an authority.
  CQXString m_path;
  CQXString m_query;
  CQXString m_fragment;
};

// The URL printed with mask All, not decoded.
std::ostream& operator<<(std::ostream& out, const CQXUrl& url);

// A URL or proxy setting as a log may show it: without its query and fragment, which carry
// tokens, and without the user and password before the host ("scheme://user:password@host/path"
// or, without a scheme, "user:password@host:port"). Only text is cut; nothing is parsed or
// decoded.
CQXString QxUrlForLog(const CQXString& text);
