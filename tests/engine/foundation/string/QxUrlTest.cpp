// URLs: parsing into components, printing by mask, percent-encoding and decoding, query pairs.
// The large table comes from Python's urllib.parse at test time (tests/tools/make_url_cases.py).

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "QxTestFixtures.h"
#include "foundation/string/QxUrl.h"

namespace {

using Fields = std::map<std::string, std::string>;

// The generator's lines of one kind, each as its named fields.
std::vector<Fields> Cases(const std::string& kind) {
  static const std::string table = [] {
    const auto result = qxtest::Run(qxtest::ShellQuote(qxtest::Python()) + " " +
                                    qxtest::ShellQuote((qxtest::ToolsDir() / "make_url_cases.py").string()));
    EXPECT_EQ(result.status, 0);
    return result.output;
  }();
  std::vector<Fields> cases;
  std::istringstream lines(table);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream parts(line);
    std::string part;
    std::getline(parts, part, '\t');
    if (part != kind) continue;
    Fields fields;
    while (std::getline(parts, part, '\t')) {
      const size_t equals = part.find('=');
      fields[part.substr(0, equals)] = qxtest::FromHex(part.substr(equals + 1));
    }
    cases.push_back(std::move(fields));
  }
  return cases;
}

std::string S(const CQXString& text) { return text.GetStdString(); }

struct Components {
  std::string scheme, user, password, host, port, path, query, fragment;
};

Components Of(const CQXUrl& url) {
  return {S(url.GetScheme()), S(url.GetUser()), S(url.GetPassword()), S(url.GetHost()),
          S(url.GetPort()),   S(url.GetPath()), S(url.GetQuery()),    S(url.GetFragment())};
}

void ExpectComponents(const CQXUrl& url, const Components& expected, const std::string& context) {
  const Components got = Of(url);
  EXPECT_EQ(got.scheme, expected.scheme) << context;
  EXPECT_EQ(got.user, expected.user) << context;
  EXPECT_EQ(got.password, expected.password) << context;
  EXPECT_EQ(got.host, expected.host) << context;
  EXPECT_EQ(got.port, expected.port) << context;
  EXPECT_EQ(got.path, expected.path) << context;
  EXPECT_EQ(got.query, expected.query) << context;
  EXPECT_EQ(got.fragment, expected.fragment) << context;
}

// Printing the URL and parsing the print gives its components again; printing that gives the
// same text.
void ExpectRoundTrip(const CQXUrl& url, const std::string& context) {
  const std::string printed = S(url.ToString());
  const CQXUrl again{CQXString(printed)};
  ExpectComponents(again, Of(url), context + " printed as " + printed);
  EXPECT_EQ(S(again.ToString()), printed) << context;
}

TEST(UrlPython, ParsesPrintsAndDecodesLikeUrllib) {
  const auto cases = Cases("url");
  ASSERT_GE(cases.size(), 200u);
  for (const Fields& c : cases) {
    const std::string& text = c.at("text");
    const CQXUrl url{CQXString(text)};
    ExpectComponents(url,
                     {c.at("c_scheme"), c.at("c_user"), c.at("c_password"), c.at("c_host"), c.at("c_port"),
                      c.at("c_path"), c.at("c_query"), c.at("c_fragment")},
                     text);
    EXPECT_EQ(S(url.GetUser(true)), c.at("d_user")) << text;
    EXPECT_EQ(S(url.GetPassword(true)), c.at("d_password")) << text;
    EXPECT_EQ(S(url.GetHost(true)), c.at("d_host")) << text;
    EXPECT_EQ(S(url.GetPath(true)), c.at("d_path")) << text;
    EXPECT_EQ(S(url.GetQuery(true)), c.at("d_query")) << text;
    EXPECT_EQ(S(url.GetFragment(true)), c.at("d_fragment")) << text;
    for (const auto& [name, expected] : c) {
      if (name[0] != 'p' && name[0] != 'q') continue;
      const uint32_t mask = static_cast<uint32_t>(std::stoul(name.substr(1)));
      EXPECT_EQ(S(url.ToString(mask, name[0] == 'q')), expected) << text << " mask " << name;
    }
    ExpectRoundTrip(url, text);
  }
}

TEST(UrlPython, EncodesEachComponentLikeQuote) {
  const auto cases = Cases("enc");
  ASSERT_GE(cases.size(), 100u);
  for (const Fields& c : cases) {
    const CQXString raw(c.at("raw"));
    CQXUrl url;
    url.SetUser(raw, true);
    url.SetPassword(raw, true);
    url.SetHost(raw, true);
    url.SetPath(raw, true);
    url.SetQuery(raw, true);
    url.SetFragment(raw, true);
    EXPECT_EQ(S(url.GetUser()), c.at("e_user")) << c.at("raw");
    EXPECT_EQ(S(url.GetPassword()), c.at("e_password")) << c.at("raw");
    EXPECT_EQ(S(url.GetHost()), c.at("e_host")) << c.at("raw");
    EXPECT_EQ(S(url.GetPath()), c.at("e_path")) << c.at("raw");
    EXPECT_EQ(S(url.GetQuery()), c.at("e_query")) << c.at("raw");
    EXPECT_EQ(S(url.GetFragment()), c.at("e_fragment")) << c.at("raw");
    EXPECT_EQ(S(CQXUrl::Encode(raw)), c.at("e_all")) << c.at("raw");
  }
}

TEST(UrlPython, DecodesLikeUnquotePlusKeepingStrayPercents) {
  const auto cases = Cases("dec");
  ASSERT_GE(cases.size(), 100u);
  for (const Fields& c : cases) {
    EXPECT_EQ(S(CQXUrl::Decode(CQXString(c.at("raw")))), c.at("out")) << c.at("raw");
  }
}

TEST(UrlPython, QueryPairsParseAndRebuild) {
  const auto cases = Cases("query");
  ASSERT_GE(cases.size(), 100u);
  for (const Fields& c : cases) {
    CQXUrl::QueryParameters expected;
    for (size_t i = 0; c.count("n" + std::to_string(i)) != 0; ++i) {
      expected.emplace_back(CQXString(c.at("n" + std::to_string(i))), CQXString(c.at("v" + std::to_string(i))));
    }
    const auto pairs = CQXUrl::ParseQuery(CQXString(c.at("text")));
    EXPECT_EQ(pairs, expected) << c.at("text");
    EXPECT_EQ(S(CQXUrl::BuildQuery(pairs)), c.at("built")) << c.at("text");
  }
}

// The hand-picked shapes: authority endings, user information, backslashes, IPv6 hosts, ports,
// file URLs, empty parts, texts without a separator; each also parses back from its print.
TEST(UrlParse, ShapesOfUrlText) {
  struct Case {
    const char* text;
    Components expected;
    const char* printed;  // mask 255
  };
  const Case cases[] = {
      {"http://u:p@h.example:8080/a/b?x=1&y=2#f",
       {"http", "u", "p", "h.example", "8080", "a/b", "x=1&y=2", "f"},
       "http://u:p@h.example:8080/a/b?x=1&y=2#f"},
      {"ftp://[::1]:8080/", {"ftp", "", "", "[::1]", "8080", "", "", ""}, "ftp://[::1]:8080"},
      {"ftp://[::1]/", {"ftp", "", "", "[::1]", "", "", "", ""}, "ftp://[::1]"},
      {"http://[::1]:/x", {"http", "", "", "[::1]", "", "x", "", ""}, "http://[::1]/x"},
      {"http://[fe80::1%25eth0]:8080/x",
       {"http", "", "", "[fe80::1%25eth0]", "8080", "x", "", ""},
       "http://[fe80::1%25eth0]:8080/x"},
      {"ftp://host#frag", {"ftp", "", "", "host", "", "", "", "frag"}, "ftp://host#frag"},
      {"ftp://host/#frag", {"ftp", "", "", "host", "", "", "", "frag"}, "ftp://host#frag"},
      {"ftp://host?q", {"ftp", "", "", "host", "", "", "q", ""}, "ftp://host?q"},
      {"x:a#b#c", {"x", "", "", "", "", "a#b", "", "c"}, "x:a#b#c"},
      // The fragment follows the last "#": an empty one after a "#" in the path or the query is
      // printed, or that "#" would start it.
      {"x:a#f#", {"x", "", "", "", "", "a#f", "", ""}, "x:a#f#"},
      {"http://h/a?b#c#", {"http", "", "", "h", "", "a", "b#c", ""}, "http://h/a?b#c#"},
      // The port follows the host's last ":": an empty one after a host with a ":" is printed.
      {"foo://a:b:/x", {"foo", "", "", "a:b", "", "x", "", ""}, "foo://a:b:/x"},
      {"http://[fe80:1:", {"http", "", "", "[fe80:1", "", "", "", ""}, "http://[fe80:1:"},
      {"localhost", {"localhost", "", "", "", "", "", "", ""}, "localhost:"},
      {"ftp://host:", {"ftp", "", "", "host", "", "", "", ""}, "ftp://host"},
      {"ftp://host:abc", {"ftp", "", "", "host", "abc", "", "", ""}, "ftp://host:abc"},
      {"http://h:0080", {"http", "", "", "h", "0080", "", "", ""}, "http://h:0080"},
      {"mailto:a@b?subject=hi", {"mailto", "", "", "", "", "a@b", "subject=hi", ""}, "mailto:a@b?subject=hi"},
      {"HTTP:", {"HTTP", "", "", "", "", "", "", ""}, "HTTP://"},
      // The host follows the last "@".
      {"http://a@b@c/", {"http", "a@b", "", "c", "", "", "", ""}, "http://a@b@c"},
      {"http://::@c@d:2", {"http", "", ":@c", "d", "2", "", "", ""}, "http://::@c@d:2"},
      {"http://@@h", {"http", "@", "", "h", "", "", "", ""}, "http://@@h"},
      {"http://user@host/images/@2x.png",
       {"http", "user", "", "host", "", "images/@2x.png", "", ""},
       "http://user@host/images/@2x.png"},
      // Empty user information, query and fragment print as nothing.
      {"http://@h/", {"http", "", "", "h", "", "", "", ""}, "http://h"},
      {"http://:@h", {"http", "", "", "h", "", "", "", ""}, "http://h"},
      {"http://:p@h", {"http", "", "p", "h", "", "", "", ""}, "http://:p@h"},
      {"http://u:@h:/?#", {"http", "u", "", "h", "", "", "", ""}, "http://u@h"},
      {"http://h/p?#", {"http", "", "", "h", "", "p", "", ""}, "http://h/p"},
      // A backslash separates in the special schemes, as browsers read them.
      {"http://evil.com\\@good.com/x",
       {"http", "", "", "evil.com", "", "@good.com/x", "", ""},
       "http://evil.com/@good.com/x"},
      {"HTTPS:\\\\evil.com\\a\\b?q\\#f\\",
       {"HTTPS", "", "", "evil.com", "", "a/b", "q\\", "f\\"},
       "HTTPS://evil.com/a/b?q\\#f\\"},
      {"http:/\\evil.com", {"http", "", "", "evil.com", "", "", "", ""}, "http://evil.com"},
      {"ws://h\\x", {"ws", "", "", "h", "", "x", "", ""}, "ws://h/x"},
      {"foo://evil.com\\@good.com/x",
       {"foo", "evil.com\\", "", "good.com", "", "x", "", ""},
       "foo://evil.com\\@good.com/x"},
      {"foo:\\\\h\\x", {"foo", "", "", "", "", "\\\\h\\x", "", ""}, "foo:\\\\h\\x"},
      // A file URL's path is absolute.
      {"file:///tmp/x", {"file", "", "", "", "", "/tmp/x", "", ""}, "file:///tmp/x"},
      {"file://host/share/a", {"file", "", "", "host", "", "/share/a", "", ""}, "file://host/share/a"},
      {"file://host", {"file", "", "", "host", "", "", "", ""}, "file://host"},
      {"file://host/", {"file", "", "", "host", "", "/", "", ""}, "file://host/"},
      {"file:////srv/x", {"file", "", "", "", "", "//srv/x", "", ""}, "file:////srv/x"},
      {"file:/tmp/x", {"file", "", "", "", "", "/tmp/x", "", ""}, "file:///tmp/x"},
      {"file:tmp/x?q", {"file", "", "", "", "", "/tmp/x", "q", ""}, "file:///tmp/x?q"},
      {"file:", {"file", "", "", "", "", "", "", ""}, "file://"},
      {"file:c:\\dir\\a", {"file", "", "", "", "", "/c:/dir/a", "", ""}, "file:///c:/dir/a"},
      // Paths that would read as an authority keep an empty one before them.
      {"foo://///x", {"foo", "", "", "", "", "//x", "", ""}, "foo://///x"},
      {"foo:////x", {"foo", "", "", "", "", "/x", "", ""}, "foo:/x"},
      {"http://h//x", {"http", "", "", "h", "", "/x", "", ""}, "http://h//x"},
      // Percent-encoding stays as written.
      {"http://%75@h/%2e%2E/a%2Fb?%23=%26#%3F",
       {"http", "%75", "", "h", "", "%2e%2E/a%2Fb", "%23=%26", "%3F"},
       "http://%75@h/%2e%2E/a%2Fb?%23=%26#%3F"},
  };
  for (const Case& c : cases) {
    const CQXUrl url{CQXString(c.text)};
    ExpectComponents(url, c.expected, c.text);
    EXPECT_EQ(S(url.ToString()), c.printed) << c.text;
    ExpectRoundTrip(url, c.text);
  }
}

// Every combination of these pieces, most of them nonsense, parses back from its print.
TEST(UrlParse, EveryCombinationOfPiecesParsesBackFromItsPrint) {
  const char* const schemes[] = {"http", "HTTPS", "file", "ws", "foo", "mailto"};
  const char* const starts[] = {"", "/", "//", "///", "////", "\\\\", "/\\"};
  const char* const authorities[] = {
      "",      "h",  "@h",   "u@h", ":@h",   "u:@h",   ":p@h",    "u:p@h",         "::@c@d:2",
      "a@b@c", "h:", "h:80", ":80", "[::1]", "[::1]:", "[::1]:8", "e.com\\@g.com", "%41:%42@%43"};
  const char* const paths[] = {"", "/", "/a", "//a", "/a/b/", "/a%2Fb", "/./..", "\\x", "a:b", "/a@b", "/a\\b"};
  const char* const queries[] = {"", "?", "?q", "?a=1&b", "??", "?\\"};
  const char* const fragments[] = {"", "#", "#f", "#f#g", "#?x"};
  size_t tried = 0;
  std::vector<std::string> changed;
  for (const char* scheme : schemes)
    for (const char* start : starts)
      for (const char* authority : authorities)
        for (const char* path : paths)
          for (const char* query : queries)
            for (const char* fragment : fragments) {
              const std::string text = std::string(scheme) + ":" + start + authority + path + query + fragment;
              const CQXUrl url{CQXString(text)};
              const CQXString printed = url.ToString();
              const CQXUrl again{printed};
              ++tried;
              if (again != url || again.ToString() != printed) changed.push_back(text + " -> " + S(printed));
            }
  EXPECT_EQ(tried, 6u * 7 * 18 * 11 * 6 * 5);
  EXPECT_TRUE(changed.empty()) << changed.size() << " changed, first: " << changed.front();
}

TEST(UrlParse, BracketedHostWithoutPortKeepsAnEarlierPort) {
  CQXUrl url;
  url.SetPort(99);
  url.Parse("ftp://[::1]/");
  EXPECT_EQ(S(url.GetPort()), "99");
  url.Set("ftp://[::1]/");
  EXPECT_EQ(S(url.GetPort()), "");
}

TEST(UrlPrint, MasksAndFileScheme) {
  CQXUrl file;
  file.SetScheme("file");
  file.SetPath("/tmp/x");
  EXPECT_EQ(S(file.ToString()), "file:///tmp/x");

  CQXUrl asset;
  asset.SetScheme("http");
  asset.SetHost("h");
  asset.SetPath("dir/my%20file.png");
  EXPECT_EQ(S(asset.ToString(CQXUrl::Path, true)), "dir/my file.png");

  const CQXUrl url{CQXString("http://u:p@h:81/a?q#f")};
  const struct {
    uint32_t mask;
    const char* printed;
  } masks[] = {
      {CQXUrl::Scheme, "http"},
      {CQXUrl::User, "u"},
      {CQXUrl::Password, "p"},
      {CQXUrl::User | CQXUrl::Password, "u:p"},
      {CQXUrl::Port, "81"},
      {CQXUrl::Host | CQXUrl::Port, "h:81"},
      {CQXUrl::Query, "q"},
      {CQXUrl::Path | CQXUrl::Query, "a?q"},
      {CQXUrl::Fragment, "f"},
      {CQXUrl::Scheme | CQXUrl::Path, "http:///a"},
      {CQXUrl::Scheme | CQXUrl::Host | CQXUrl::Path, "http://h/a"},
      {CQXUrl::User | CQXUrl::Host, "u@h"},
  };
  for (const auto& m : masks) EXPECT_EQ(S(url.ToString(m.mask)), m.printed) << m.mask;
}

TEST(UrlSibling, ReplacesTheLastPathSegmentAndDropsQueryAndFragment) {
  const struct {
    const char* url;
    const char* name;
    const char* sibling;
  } cases[] = {
      {"http://u:p@cdn.example:8080/catalog/manifest.json?v=2#top", "images/logo.png",
       "http://u:p@cdn.example:8080/catalog/images/logo.png"},
      {"http://h/manifest.json", "logo.png", "http://h/logo.png"},
      {"http://h/catalog/", "logo.png", "http://h/catalog/logo.png"},
      {"http://h/catalog/manifest.json", "my logo.png", "http://h/catalog/my%20logo.png"},
      {"http://h/catalog/manifest.json", "a?b#c", "http://h/catalog/a%3Fb%23c"},
      // The folder is kept as the URL writes it: decoding it would read "+" as a space and an
      // encoded "/" as a folder boundary.
      {"http://h/v1+2/manifest.json", "logo.png", "http://h/v1+2/logo.png"},
      {"http://h/a/b%2Fc.json", "logo.png", "http://h/a/logo.png"},
      // A file URL's path stays absolute; a "#" in the folder keeps the fragment it needs.
      {"file://host", "logo.png", "file://host/logo.png"},
      {"http://h/a#b/manifest.json#top", "logo.png", "http://h/a#b/logo.png#"},
      // The folder ends at the last "/" byte, whatever bytes that are no UTF-8 stand before it.
      {"http://h/a/\xF0/..", "logo.png", "http://h/a/\xF0/logo.png"},
  };
  for (const auto& c : cases) {
    const CQXUrl url{CQXString(c.url)};
    const CQXUrl sibling = url.ResolveSibling(CQXString(c.name));
    EXPECT_EQ(S(sibling.ToString()), c.sibling) << c.url;
    EXPECT_EQ(CQXUrl(sibling.ToString()), sibling) << c.url;
    EXPECT_EQ(S(url.ToString()), c.url);
  }

  CQXUrl bare;
  bare.SetPath("manifest.json");
  bare.SetQuery("q");
  const CQXUrl sibling = bare.ResolveSibling(CQXString("logo.png"));
  EXPECT_EQ(S(sibling.GetPath()), "logo.png");
  EXPECT_EQ(S(sibling.GetQuery()), "");
  EXPECT_EQ(S(bare.ResolveSibling(CQXString("../../x")).GetPath()), "x");
}

// Whatever the name, the sibling lies in the folder of the URL: dot segments resolve within the
// name, and climbs, roots, authorities, schemes and backslashes stay below the folder.
TEST(UrlSibling, NeverLeavesTheFolder) {
  const CQXUrl manifest{CQXString("http://cdn.example/catalog/v2/manifest.json")};
  const std::pair<const char*, const char*> cases[] = {
      {"a/./b/../c.png", "a/c.png"},
      {"images/", "images/"},
      {"a/..", ""},
      {"...", "..."},
      {"..png", "..png"},
      {"../../etc/passwd", "etc/passwd"},
      {"../../../../../../etc/passwd", "etc/passwd"},
      {"a/../../b", "b"},
      {"..", ""},
      {".", ""},
      {"", ""},
      {"%2e%2e/%2E%2e/etc/passwd", "etc/passwd"},
      {".%2e/x/%2e/y", "x/y"},
      {"%2e%2e%2fetc%2fpasswd", "%252e%252e%252fetc%252fpasswd"},
      {"/etc/passwd", "etc/passwd"},
      {"//evil.example/etc/passwd", "evil.example/etc/passwd"},
      {"http://evil.example/etc/passwd", "http:/evil.example/etc/passwd"},
      {"..\\..\\etc\\passwd", "etc/passwd"},
      {"\\\\evil.example\\x", "evil.example/x"},
      {"a//b", "a/b"},
  };
  for (const auto& [name, below] : cases) {
    const CQXUrl sibling = manifest.ResolveSibling(CQXString(name));
    const std::string printed = S(sibling.ToString());
    EXPECT_EQ(printed, std::string("http://cdn.example/catalog/v2/") + below) << name;
    // Parsed again, as the HTTP service's transfer reads it, it names the same host and folder.
    const CQXUrl again{CQXString(printed)};
    EXPECT_EQ(S(again.GetHost()), "cdn.example") << name;
    EXPECT_EQ(S(again.GetPath()), std::string("catalog/v2/") + below) << name;
  }
}

TEST(UrlValue, EmptyEqualityOrderAndPort) {
  EXPECT_EQ(S(CQXUrl().ToString()), "");
  EXPECT_TRUE(CQXUrl().IsEmpty());
  EXPECT_TRUE(CQXUrl::GetEmpty().IsEmpty());
  EXPECT_EQ(CQXUrl(), CQXUrl::GetEmpty());
  EXPECT_FALSE(CQXUrl() < CQXUrl());

  const CQXUrl a{CQXString("http://a/z")};
  const CQXUrl b{CQXString("http://b/a")};
  EXPECT_TRUE(a < b);  // the host decides before the path
  EXPECT_FALSE(b < a);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, CQXUrl(CQXString("http://a/z")));
  EXPECT_FALSE(CQXUrl(CQXString("http://a/z")).IsEmpty());

  const struct {
    const char* port;
    int32_t number;
  } ports[] = {{"8080", 8080}, {"", -1}, {"abc", -1}, {"-5", -1}, {"8080x", 8080}, {" 7", 7}, {"99999999999", -1}};
  for (const auto& p : ports) {
    CQXUrl url;
    url.SetPort(CQXString(p.port));
    EXPECT_EQ(url.GetPortNumber(), p.number) << p.port;
  }
  CQXUrl url;
  url.SetPort(443);
  EXPECT_EQ(S(url.GetPort()), "443");
  url.SetPort(-1);
  EXPECT_EQ(S(url.GetPort()), "");

  std::ostringstream out;
  out << CQXUrl(CQXString("http://h/a%20b"));
  EXPECT_EQ(out.str(), "http://h/a%20b");
}

TEST(UrlCodec, EncodeAndDecode) {
  EXPECT_EQ(S(CQXUrl::Decode("a%2Fb+c%zz%4")), "a/b c%zz%4");
  EXPECT_EQ(S(CQXUrl::Encode("a b/\xC3\xA9")), "a%20b%2F%C3%A9");
  EXPECT_EQ(S(CQXUrl::Encode("%41")), "%2541");  // already-encoded text is encoded again
  CQXUrl url;
  url.SetPath("a b/c", true);
  EXPECT_EQ(S(url.GetPath()), "a%20b/c");
  url.SetAuthority("us er:p w@ho st:80", true);
  EXPECT_EQ(S(url.GetAuthority()), "us%20er:p%20w@ho%20st:80");
  EXPECT_EQ(S(url.GetAuthority(true)), "us er:p w@ho st:80");
  EXPECT_EQ(S(url.GetUserInfo()), "us%20er:p%20w");
  url.SetUserInfo("solo");
  EXPECT_EQ(S(url.GetUserInfo()), "solo");
  EXPECT_EQ(S(url.GetPassword()), "");
  EXPECT_TRUE(CQXUrl::UsesAuthority("HTTPS"));
  EXPECT_FALSE(CQXUrl::UsesAuthority("mailto"));
}

TEST(UrlQuery, PairsFromTheQueryAndBack) {
  const auto pairs = CQXUrl::ParseQuery("a=1&&b=&c=d=e");
  const CQXUrl::QueryParameters expected = {{"a", "1"}, {"", ""}, {"b", ""}, {"c", "d=e"}};
  EXPECT_EQ(pairs, expected);
  EXPECT_EQ(S(CQXUrl::BuildQuery(pairs)), "a=1&&b&c=d%3De");
  EXPECT_EQ(S(CQXUrl::BuildQuery(pairs, true)), "a=1&&b&c=d=e");
  EXPECT_EQ(CQXUrl::ParseQuery("a%20b=c+d", true), (CQXUrl::QueryParameters{{"a%20b", "c+d"}}));
  EXPECT_TRUE(CQXUrl::ParseQuery("").empty());
  EXPECT_EQ(S(CQXUrl::BuildQuery({})), "");

  CQXUrl url{CQXString("http://h/p?x=a%20b&y")};
  EXPECT_EQ(url.GetQueryParameters(), (CQXUrl::QueryParameters{{"x", "a b"}, {"y", ""}}));
  url.SetQueryParameters({{"k k", "v&v"}});
  EXPECT_EQ(S(url.GetQuery()), "k%20k=v%26v");
}

TEST(UrlQuery, LookupsAndRemovals) {
  CQXUrl::QueryParameters list = {{"a", "x y"}, {"b", "2"}, {"a", "3"}, {"a b", "4"}};
  EXPECT_EQ(CQXUrl::GetQueryParameterValues(list, "a", false), (std::vector<CQXString>{"x%20y", "3"}));
  EXPECT_EQ(CQXUrl::GetQueryParameterValues(list, "a", true), (std::vector<CQXString>{"x y", "3"}));
  EXPECT_TRUE(CQXUrl::GetQueryParameterValues(list, "c", false).empty());
  EXPECT_EQ(CQXUrl::GetQueryParameterValues(list, "a%20b", false), (std::vector<CQXString>{"4"}));

  EXPECT_EQ(S(CQXUrl::GetQueryParameter(list, "a", 0)), "x%20y");
  EXPECT_EQ(S(CQXUrl::GetQueryParameter(list, "a", 1)), "x y");
  EXPECT_EQ(S(CQXUrl::GetQueryParameter(list, "a%20b", 0)), "4");
  EXPECT_EQ(S(CQXUrl::GetQueryParameter(list, "a%20b", 2)), "");
  bool notFound = false;
  EXPECT_EQ(S(CQXUrl::GetQueryParameter(list, "zz", 1, &notFound)), "");
  EXPECT_TRUE(notFound);
  notFound = false;
  EXPECT_EQ(S(CQXUrl::FindQueryParameter(list, "b", &notFound)), "2");
  EXPECT_FALSE(notFound);
  EXPECT_EQ(S(CQXUrl::FindQueryParameter(list, "q", &notFound)), "");
  EXPECT_TRUE(notFound);

  EXPECT_TRUE(CQXUrl::HasQueryParameter(list, "a%20b"));
  EXPECT_FALSE(CQXUrl::HasQueryParameter(list, "a%20b", true));

  CQXUrl::QueryParameters one = list;
  CQXUrl::RemoveQueryParameter(one, "a");
  EXPECT_EQ(one, (CQXUrl::QueryParameters{{"b", "2"}, {"a", "3"}, {"a b", "4"}}));
  CQXUrl::QueryParameters all = list;
  CQXUrl::RemoveQueryParameters(all, "a");
  EXPECT_EQ(all, (CQXUrl::QueryParameters{{"b", "2"}, {"a b", "4"}}));

  bool found = false;
  EXPECT_EQ(S(CQXUrl::TakeQueryParameter(list, "a", &found)), "x y");
  EXPECT_TRUE(found);
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(S(CQXUrl::TakeQueryParameter(list, "zz", &found)), "");
  EXPECT_FALSE(found);
}

}  // namespace

TEST(UrlForLog, DropsTheQueryTheFragmentAndTheCredentials) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://cdn.example/live/master.m3u8?token=abc&exp=1#t=10", "https://cdn.example/live/master.m3u8"},
      {"https://viewer:s3cret@cdn.example:8443/clip.mp4?sig=x", "https://cdn.example:8443/clip.mp4"},
      {"http://user@proxy.example:3128", "http://proxy.example:3128"},
      {"http://user:p@ss@proxy.example:3128/", "http://proxy.example:3128/"},
      {"user:pa/ss@proxy.example:3128", "proxy.example:3128"},
      {"proxy.example:3128", "proxy.example:3128"},
      {"http://cdn.example/images/@2x/poster.png", "http://cdn.example/images/@2x/poster.png"},
      {"file:///usb/video/clip.mp4", "file:///usb/video/clip.mp4"},
      {"?only=query", ""},
      {"", ""},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(QxUrlForLog(CQXString(text)), CQXString(shown)) << text;
  }
}
