/*
 * Implements the URL rule language as a text rewriter with a table-driven set of functions.
 * Transform hands the rule to Expand, which finds the innermost brace pair, has Evaluate compute
 * its value and writes that into the text, until no closing brace is left. Evaluate turns the name
 * into a number, which selects both the required argument count and the function to run. The
 * functions share one signature and report failure by returning false with a text in result.
 * Expressions share only the alias table, which lives for one Expand call.
 */
#include "modules/network/UrlTransformer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/json/QxRapidJSONUtility.h"
#include "foundation/string/QxParsingError.h"
#include "foundation/string/QxUrl.h"

namespace qx::react {

namespace {

constexpr const char* kUrlTransformerTag = "UrlTransformer";

// Each number ties a name to its argument count and its function in the three tables below. A new
// function needs an entry in all three: Evaluate looks the last two up with at(), which throws
// when the number is missing.
enum UrlRuleFunctionNumber : int {
  kUrlRuleAlias = 0,
  kUrlRuleScheme = 1,
  kUrlRuleHost = 2,
  kUrlRuleQuery = 3,
  kUrlRuleMap = 4,
  kUrlRuleIfEqual = 5,
  kUrlRuleJsonValue = 6,
  kUrlRuleJsonArrayIndex = 7,
  kUrlRuleJsonArrayValueMatch = 8,
};

using Arguments = std::vector<CQXString>;
using Aliases = UrlTransformer::AliasTable;

// The name is stored in upper case because Evaluate upper-cases what it looks up. On success
// result stays empty, so the definition vanishes from the text. Evaluate searches the built-in
// names first, so an alias called HOST can be stored but is not reached.
bool UrlRuleAlias(const CQXUrl& /*url*/, const Arguments& arguments, CQXString& result, Aliases& aliases) {
  const CQXString name = arguments[0].ToUpper();
  if (aliases.contains(name)) {
    result = "ALIAS_ALREADY_EXISTS";
    return false;
  }
  aliases.emplace(name, arguments[1]);
  return true;
}

bool UrlRuleScheme(const CQXUrl& url, const Arguments& /*arguments*/, CQXString& result, Aliases& /*aliases*/) {
  result = url.GetScheme();
  return true;
}

bool UrlRuleHost(const CQXUrl& url, const Arguments& /*arguments*/, CQXString& result, Aliases& /*aliases*/) {
  result = url.GetHost(false);
  return true;
}

bool UrlRuleQuery(const CQXUrl& url, const Arguments& arguments, CQXString& result, Aliases& /*aliases*/) {
  bool notFound = false;
  CQXString value = CQXUrl::GetQueryParameter(url.GetQueryParameters(), arguments[0], 0, &notFound);
  if (notFound) {
    result = "QUERY_NOT_FOUND";
    return false;
  }
  result = std::move(value);
  return true;
}

// Pairs are tried in order and the first equal key wins. The key ends at the first '=', so "a=b=c"
// maps a to "b=c". Keys are compared whole and byte for byte, case included.
bool UrlRuleMap(const CQXUrl& /*url*/, const Arguments& arguments, CQXString& result, Aliases& /*aliases*/) {
  const std::string& key = arguments[0].GetStdString();
  for (const CQXString& piece : arguments[1].Split("&", true, CQXString::All)) {
    const std::string& pair = piece.GetStdString();
    const size_t equals = pair.find('=');
    if (equals == std::string::npos) {
      QX_LOG(kUrlTransformerTag, CQXLogSeverity::Error,
             "Mapped values requre an '=' to delimit the key and the value.");
      continue;
    }
    if (pair.compare(0, equals, key) == 0) {
      result = CQXString(pair.substr(equals + 1));
      return true;
    }
  }
  result = "MAP_KEY_NOT_FOUND";
  return false;
}

// Expand has already replaced the inner expressions of both branches, so an ALIAS inside the
// branch not chosen is still defined. The rule cannot fail, hence a fifth argument has no effect.
bool UrlRuleIfEqual(const CQXUrl& /*url*/, const Arguments& arguments, CQXString& result, Aliases& /*aliases*/) {
  result = arguments[0] == arguments[1] ? arguments[2] : arguments[3];
  return true;
}

// The JSON text of a rule, percent-decoded and parsed; null (with result set) when it does not parse.
std::unique_ptr<rapidjson::Document> ParseUrlRuleJson(const CQXString& encoded, CQXString& result) {
  CQXParsingError error;
  // The argument is still percent-encoded here, since the rule is decoded only after expansion. It
  // has to be: a plain JSON object contains colons, at which Evaluate would split it into several
  // arguments.
  std::unique_ptr<rapidjson::Document> document =
      CQXRapidJSONUtility::CreateJsonDocumentFromJsonString(CQXUrl::Decode(encoded), error);
  if (error.GetCode() == CQXRapidJSONUtility::ParseError) {
    result = "JSON_PARSING_ERROR";
    return nullptr;
  }
  return document;
}

// A JSON member named name (up to its first NUL byte, as the JSON library compares).
const rapidjson::Value* FindUrlRuleMember(const rapidjson::Value& object, const CQXString& name) {
  // Callers check IsObject first, because FindMember requires an object. The pointer returned
  // leads into the document and is valid only as long as that lives.
  const auto member = object.FindMember(name.GetCString());
  return member != object.MemberEnd() ? &member->value : nullptr;
}

bool UrlRuleJsonValue(const CQXUrl& /*url*/, const Arguments& arguments, CQXString& result, Aliases& /*aliases*/) {
  const std::unique_ptr<rapidjson::Document> document = ParseUrlRuleJson(arguments[1], result);
  if (document == nullptr) return false;
  if (!document->IsObject()) {
    result = "JSON_IS_NOT_OBJECT";
    return false;
  }
  const rapidjson::Value* member = FindUrlRuleMember(*document, arguments[0]);
  if (member == nullptr) {
    result = "JSON_DOES_NOT_HAVE_MEMBER_" + arguments[0];
    return false;
  }
  result = CQXUrl::Encode(UrlTransformer::JsonValueToText(*member));
  return true;
}

bool UrlRuleJsonArrayIndex(const CQXUrl& /*url*/, const Arguments& arguments, CQXString& result, Aliases& /*aliases*/) {
  const std::unique_ptr<rapidjson::Document> document = ParseUrlRuleJson(arguments[1], result);
  if (document == nullptr) return false;
  if (!document->IsArray()) {
    result = "JSON_IS_NOT_ARRAY";
    return false;
  }
  // Extraction stops at the first character that is no digit, so "2abc" selects element 2. "-1" is
  // read as an unsigned number, wraps to 4294967295 and so fails the range check below.
  std::istringstream indexText(arguments[0].GetStdString());
  unsigned index = 0;
  // A text that is not a number selects the first element.
  if (!(indexText >> index)) index = 0;
  if (index >= document->Size()) {
    result = "INDEX_OUT_OF_RANGE";
    return false;
  }
  result = CQXUrl::Encode(UrlTransformer::JsonValueToText((*document)[index]));
  return true;
}

// The arguments are member, value and JSON. Elements that are no objects, or whose member is
// missing or no string, are skipped: {"id":5} does not match the value 5. The wanted value is
// compared as it stands in the rule, without decoding.
bool UrlRuleJsonArrayValueMatch(const CQXUrl& /*url*/, const Arguments& arguments, CQXString& result,
                                Aliases& /*aliases*/) {
  const std::unique_ptr<rapidjson::Document> document = ParseUrlRuleJson(arguments[2], result);
  if (document == nullptr) return false;
  if (!document->IsArray()) {
    result = "JSON_IS_NOT_ARRAY";
    return false;
  }
  const std::string& wanted = arguments[1].GetStdString();
  for (const rapidjson::Value& element : document->GetArray()) {
    if (!element.IsObject()) continue;
    const rapidjson::Value* member = FindUrlRuleMember(element, arguments[0]);
    if (member == nullptr || !member->IsString()) continue;
    if (member->GetStringLength() == wanted.size() &&
        std::memcmp(member->GetString(), wanted.data(), wanted.size()) == 0) {
      result = CQXUrl::Encode(UrlTransformer::JsonValueToText(element));
      return true;
    }
  }
  result = "NO_MATCHING_MEMBER_WITH_KEY_" + arguments[0] + "_VALUE_" + arguments[1];
  return false;
}

const std::map<CQXString, int>& UrlRuleFunctionNumbers() {
  static const std::map<CQXString, int> numbers = {
      {"ALIAS", kUrlRuleAlias},
      {"SCHEME", kUrlRuleScheme},
      {"HOST", kUrlRuleHost},
      {"QUERY", kUrlRuleQuery},
      {"MAP", kUrlRuleMap},
      {"IFEQUAL", kUrlRuleIfEqual},
      {"JSONVALUE", kUrlRuleJsonValue},
      {"JSONARRAYINDEX", kUrlRuleJsonArrayIndex},
      {"JSONARRAYVALUEMATCH", kUrlRuleJsonArrayValueMatch},
  };
  return numbers;
}

// These counts are minimums. Evaluate checks them before the call, which is why the functions
// index their arguments unchecked, and the count is also the index of the fallback argument.
const std::map<int, int>& UrlRuleArgumentCounts() {
  static const std::map<int, int> counts = {
      {kUrlRuleAlias, 2},
      {kUrlRuleScheme, 0},
      {kUrlRuleHost, 0},
      {kUrlRuleQuery, 1},
      {kUrlRuleMap, 2},
      {kUrlRuleIfEqual, 4},
      {kUrlRuleJsonValue, 2},
      {kUrlRuleJsonArrayIndex, 2},
      {kUrlRuleJsonArrayValueMatch, 3},
  };
  return counts;
}

const std::map<int, UrlTransformer::RuleFunction>& UrlRuleFunctions() {
  static const std::map<int, UrlTransformer::RuleFunction> functions = {
      {kUrlRuleAlias, UrlRuleAlias},
      {kUrlRuleScheme, UrlRuleScheme},
      {kUrlRuleHost, UrlRuleHost},
      {kUrlRuleQuery, UrlRuleQuery},
      {kUrlRuleMap, UrlRuleMap},
      {kUrlRuleIfEqual, UrlRuleIfEqual},
      {kUrlRuleJsonValue, UrlRuleJsonValue},
      {kUrlRuleJsonArrayIndex, UrlRuleJsonArrayIndex},
      {kUrlRuleJsonArrayValueMatch, UrlRuleJsonArrayValueMatch},
  };
  return functions;
}

// The tables exist before main runs, so no call builds them concurrently.
[[maybe_unused]] const bool kUrlRuleTablesBuilt =
    (UrlRuleFunctionNumbers(), UrlRuleArgumentCounts(), UrlRuleFunctions(), true);

}  // namespace

CQXString UrlTransformer::Transform(const std::optional<CQXString>& rule, const CQXUrl& url) {
  if (!rule) return url.ToString(CQXUrl::All, false);
  // Decoding comes once and last, so an encoded "a%20b" put in by QUERY ends as "a b". Percent
  // sequences written in the rule itself are decoded too.
  return CQXUrl::Decode(Expand(*rule, url));
}

// Take {MAP:{SCHEME}:http=a&https=b} with an https URL: the braces at 0 and 5 are pushed, the '}'
// at 12 pairs with 5, and "https" replaces bytes 5 to 12. The scan resumes at 10, the last '}'
// pairs with 0, and MAP gives "b".
CQXString UrlTransformer::Expand(const CQXString& rule, const CQXUrl& url) {
  // Braces are single bytes, so byte offsets stand for the character offsets of the text.
  std::string result = rule.GetStdString();
  // Offsets of '{' still waiting for their '}', innermost last. A replacement changes text only to
  // the right of those left in the list, so they stay valid.
  std::vector<size_t> openings;
  AliasTable aliases;
  size_t scan = 0;
  while (scan < result.size()) {
    const size_t close = result.find('}', scan);
    if (close == std::string::npos) break;
    const size_t open = result.find('{', scan);
    if (open != std::string::npos && open < close) {
      openings.push_back(open);
      scan = open + 1;
      continue;
    }
    if (openings.empty()) {
      scan = close + 1;
      continue;
    }
    const size_t start = openings.back();
    openings.pop_back();
    const CQXString value = Evaluate(CQXString(result.substr(start + 1, close - start - 1)), url, aliases);
    result.replace(start, close - start + 1, value.GetStdString());
    // The value is final: braces in it (a host, a JSON text) are never expanded, and cannot make
    // the expansion loop.
    scan = start + value.GetByteLength();
  }
  return CQXString(std::move(result));
}

// With {QUERY:id:0} and a URL without id, one argument is required and two are given; the function
// fails and arguments[1], "0", becomes the value. When id is present the extra argument is
// ignored.
CQXString UrlTransformer::Evaluate(const CQXString& expression, const CQXUrl& url, AliasTable& aliases) {
  const std::string& text = expression.GetStdString();
  const size_t colon = text.find(':');
  CQXString name;
  Arguments arguments;
  if (colon == std::string::npos) {
    name = expression.ToUpper();
  } else {
    name = CQXString(text.substr(0, colon)).ToUpper();
    arguments = CQXString(text.substr(colon + 1)).Split(":", false, CQXString::All);
  }

  const auto number = UrlRuleFunctionNumbers().find(name);
  if (number != UrlRuleFunctionNumbers().end()) {
    const size_t required = static_cast<size_t>(UrlRuleArgumentCounts().at(number->second));
    if (arguments.size() < required) return "NOT_ENOUGH_ARGUMENTS_FOR_" + name;
    CQXString result;
    const bool succeeded = UrlRuleFunctions().at(number->second)(url, arguments, result, aliases);
    // The first argument beyond those required stands in for a failure.
    if (!succeeded && arguments.size() > required) return arguments[required];
    return result;
  }
  // An alias ignores arguments: with X defined, {X:1} gives the same as {X}.
  const auto alias = aliases.find(name);
  if (alias != aliases.end()) return alias->second;
  return "UNRECOGNIZED_FUNCTION";
}

CQXString UrlTransformer::JsonValueToText(const rapidjson::Value& value) {
  char number[32];
  switch (value.GetType()) {
    case rapidjson::kNullType:
      return "NULL";
    case rapidjson::kFalseType:
      return "false";
    case rapidjson::kTrueType:
      return "true";
    case rapidjson::kStringType:
      return CQXString(value.GetString(), value.GetStringLength());
    case rapidjson::kObjectType:
    case rapidjson::kArrayType: {
      rapidjson::StringBuffer buffer;
      rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
      value.Accept(writer);
      return CQXString(buffer.GetString(), static_cast<uint32_t>(buffer.GetSize()));
    }
    case rapidjson::kNumberType:
      if (value.IsInt()) {
        std::snprintf(number, sizeof number, "%d", value.GetInt());
      } else if (value.IsUint()) {
        std::snprintf(number, sizeof number, "%u", value.GetUint());
      } else if (value.IsInt64()) {
        std::snprintf(number, sizeof number, "%lld", static_cast<long long>(value.GetInt64()));
      } else if (value.IsUint64()) {
        std::snprintf(number, sizeof number, "%llu", static_cast<unsigned long long>(value.GetUint64()));
      } else {
        // Fixed notation may need hundreds of digits for a large number.
        const double real = value.GetDouble();
        std::string fixed(static_cast<size_t>(std::snprintf(nullptr, 0, "%f", real)), '\0');
        std::snprintf(fixed.data(), fixed.size() + 1, "%f", real);
        // %f writes six decimals, so 2.5 is "2.500000" and is cut to "2.5", while 0.0000001
        // becomes "0". Zeros are cut only when there is a point, so that those of whole digits
        // survive.
        if (fixed.find('.') != std::string::npos) {
          fixed.erase(fixed.find_last_not_of('0') + 1);
          if (fixed.back() == '.') fixed.pop_back();
        }
        return CQXString(std::move(fixed));
      }
      return CQXString(number);
  }
  return "UNKNOWN_TYPE";
}

}  // namespace qx::react
