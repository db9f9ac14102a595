// Hand-picked trees laid out by a browser (tests/tools/flexbox/browser-referee.sh records its
// answers in browser-layouts.json): the second referee where the yoga generations disagree or
// both go wrong. Every node must match the browser's box.

#include "FlexboxTreeJson.h"
#include "QxTestFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FlexboxBrowser, HandPickedTreesMatchTheBrowser) {
  std::string text = qxtest::ReadFile(qxtest::ToolsDir() / "flexbox" / "browser-layouts.json");
  rapidjson::Document doc;
  doc.Parse(text.c_str(), text.size());
  ASSERT_TRUE(doc.IsArray() && doc.Size() > 0) << "browser-layouts.json is missing or unreadable";
  for (const auto& record : doc.GetArray()) {
    const auto& tree = record["tree"];
    std::string name = tree["name"].GetString();
    flexboxtest::JsonTree layoutTree(tree);
    ASSERT_TRUE(layoutTree.Error().empty()) << name << ": " << layoutTree.Error();
    layoutTree.Layout();
    std::string difference = flexboxtest::CompareLayout(layoutTree.Results(), record["expected"]);
    EXPECT_TRUE(difference.empty()) << name << ": " << difference;
  }
}

}  // namespace
