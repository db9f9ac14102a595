// URL transform rules against expectations that tests/tools/url_transform_cases.py works out with
// Python's urllib and json: functions, aliases, nesting, fallbacks, unmatched braces, JSON carried
// in the URL, and URLs whose host holds braces (never expanded again, never looping).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "dynamic/QxDynJson.h"
#include "foundation/string/QxUrl.h"
#include "modules/network/UrlTransformer.h"

namespace qxtest {
namespace urltransformtest {

TEST(UrlTransformTest, RulesGiveWhatUrllibComputes) {
  const CommandResult cases =
      qxtest::Run(Python() + " " + ShellQuote((ToolsDir() / "url_transform_cases.py").string()));
  ASSERT_EQ(cases.status, 0);
  const qx::dyn::Value table = qx::dyn::parseJson(cases.output);
  ASSERT_TRUE(table.isArray());
  ASSERT_GT(table.size(), 40u);
  for (const qx::dyn::Value& row : table) {
    const std::string url = row["url"].asString();
    std::optional<CQXString> rule;
    if (row["rule"].isString()) rule = CQXString(row["rule"].asString());
    SCOPED_TRACE(url + "  " + (rule ? rule->GetStdString() : std::string("(no rule)")));
    EXPECT_EQ(qx::react::UrlTransformer::Transform(rule, CQXUrl(CQXString(url))).GetStdString(),
              row["expected"].asString());
  }
}

TEST(UrlTransformTest, MapPiecesWithoutEqualsAreLoggedAndSkipped) {
  LogCapture log;
  const CQXUrl url(CQXString("app://tv/x"));
  EXPECT_EQ(qx::react::UrlTransformer::Transform(CQXString("{MAP:k:a}"), url), CQXString("MAP_KEY_NOT_FOUND"));
  EXPECT_EQ(log.Count("Mapped values requre an '=' to delimit the key and the value."), 1u);
  log.Clear();
  EXPECT_EQ(qx::react::UrlTransformer::Transform(CQXString("{MAP:k:a&b&k=v}"), url), CQXString("v"));
  EXPECT_EQ(log.Count("Mapped values requre an '=' to delimit the key and the value."), 2u);
  for (const CapturedLine& line : log.Lines()) {
    if (line.tag != "UrlTransformer") continue;
    EXPECT_EQ(line.severity, CQXLogSeverity::Error);
  }
}

TEST(UrlTransformTest, ExpandLeavesEncodedValuesForTheFinalDecoding) {
  // Expand alone does not decode: a query value stays encoded, so its ":" cannot split an outer
  // expression's arguments.
  const CQXUrl url(CQXString("app://tv/x?t=a%3Ab%7Bc%7D"));
  EXPECT_EQ(qx::react::UrlTransformer::Expand(CQXString("{QUERY:t}"), url), CQXString("a%3Ab%7Bc%7D"));
  EXPECT_EQ(qx::react::UrlTransformer::Transform(CQXString("{IFEQUAL:{QUERY:t}:a:yes:no}"), url), CQXString("no"));
  EXPECT_EQ(qx::react::UrlTransformer::Transform(CQXString("{QUERY:t}"), url), CQXString("a:b{c}"));
}

}  // namespace urltransformtest
}  // namespace qxtest
