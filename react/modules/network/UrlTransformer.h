#pragma once
// The rule engine that rewrites the URLs the linking module reports to JavaScript. A rule is a
// text template; each innermost "{...}" is an expression NAME or NAME:arg1:arg2:... replaced by
// its value, inner expressions first and left to right:
//
//   ALIAS:name:value             defines {NAME} for the rest of the rule (value "")
//   SCHEME, HOST                 the URL's scheme and host as stored
//   QUERY:name                   the query parameter's value, percent-encoded
//   MAP:key:k1=v1&k2=v2          the value paired with key
//   IFEQUAL:a:b:then:else        then when a and b are equal, else else
//   JSONVALUE:member:json        the member of a JSON object, percent-encoded
//   JSONARRAYINDEX:index:json    the element of a JSON array, percent-encoded
//   JSONARRAYVALUEMATCH:member:value:json
//                                the first object of a JSON array whose string member equals
//                                value, percent-encoded
//
// Names are case-insensitive. A failing function gives its failure text, or the first argument
// beyond those it needs when there is one (a fallback). Failures are values: expansion never
// stops. The value of an expression is final: braces it contains are not expanded again. The
// whole result is percent-decoded once at the end, so encoded values come back as they were.
//
// Threads: any; the tables are built before main and only read, and each call keeps its own
// aliases.

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <rapidjson/fwd.h>

#include "foundation/string/QxString.h"

class CQXUrl;

namespace qx::react {

class UrlTransformer {
 public:
  // Aliases defined so far in one Transform call, by upper-cased name.
  using AliasTable = std::map<CQXString, CQXString>;
  // (url, arguments, result (empty on entry), aliases) -> success. On failure result holds the
  // failure text.
  using RuleFunction = std::function<bool(const CQXUrl& url, const std::vector<CQXString>& arguments, CQXString& result,
                                          AliasTable& aliases)>;

  // With a rule: the rule expanded against the URL, then percent-decoded as a whole. Without one:
  // the URL's full text, not decoded.
  static CQXString Transform(const std::optional<CQXString>& rule, const CQXUrl& url);
  // The rule with every expression replaced by its value (not decoded). Unmatched braces stay.
  static CQXString Expand(const CQXString& rule, const CQXUrl& url);
  // The value of one expression (the text between its braces).
  static CQXString Evaluate(const CQXString& expression, const CQXUrl& url, AliasTable& aliases);
  // null "NULL", booleans "false"/"true", a string its characters, an object or array its compact
  // JSON, an integer in decimal, a floating-point number in fixed notation without trailing zeros
  // or point (2.50 gives "2.5", 2.0 "2").
  static CQXString JsonValueToText(const rapidjson::Value& value);
};

}  // namespace qx::react
