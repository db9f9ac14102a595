#include "props/JsEnum.h"

#include <algorithm>

#include "foundation/diagnostics/QxLog.h"

namespace qx::react::detail {

namespace {
constexpr const char* kJsEnumTag = "JsEnum";
}  // namespace

std::vector<CQXString> BuildJsEnumTable(const char* valueList) {
  // A piece of blanks between two commas survives the split and trims to an empty name: the
  // tables keep it, as they always have.
  const std::vector<CQXString> pieces = CQXString(valueList ? valueList : "").Split(",", true, CQXString::All);
  std::vector<CQXString> table;
  table.reserve(pieces.size());
  for (CQXString piece : pieces) table.push_back(std::move(piece.Trim()));
  std::sort(table.begin(), table.end());
  return table;
}

void LogJsEnumTransformWithoutValue() {
  QX_LOG(kJsEnumTag, CQXLogSeverity::Error, "%s: Cannot transform enum without value!", "Assertion failed");
}

void LogJsEnumConversionWithoutValue() {
  QX_LOG(kJsEnumTag, CQXLogSeverity::Error, "%s: Cannot convert enum without value!", "Assertion failed");
}

}  // namespace qx::react::detail
