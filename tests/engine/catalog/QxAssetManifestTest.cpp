// The manifest parser on JSON documents parsed by RapidJSON: the tree, the versions, the items it
// drops and why, and trees nested too deep.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <string>

#include "QxLogCapture.h"
#include "catalog/QxAssetManifest.h"

namespace {

// The tree as "name(child,child)" text.
std::string ManifestTreeText(const CQXAssetManifestItem& item) {
  // An item with an empty children array prints like one without children, so "layout" stands bare
  // in the expected text. The root has no name, which is why a whole tree starts with its bracket.
  std::string text = item.name.GetStdString();
  if (item.children.empty()) return text;
  text += "(";
  for (size_t i = 0; i < item.children.size(); ++i) {
    if (i > 0) text += ",";
    text += ManifestTreeText(item.children[i]);
  }
  return text + ")";
}

// The document is local and gone when the caller reads the manifest, so the manifest has to own
// its strings. A JSON error here is a mistake in the test's own text, not a parser result.
CQXAssetManifest ParseManifestText(const std::string& json, bool* valid = nullptr) {
  rapidjson::Document document;
  document.Parse(json.data(), json.size());
  EXPECT_FALSE(document.HasParseError()) << json;
  return CQXAssetManifestParser::Parse(document, valid);
}

TEST(AssetManifestParser, ReadsTheTreeAndTheVersions) {
  qxtest::LogCapture log;
  const CQXAssetManifest manifest = ParseManifestText(R"({
    "manifest_version": "1.2.3",
    "minimum_engine_version": "9.0.0-7",
    "asset_catalog": [
      {"name": "assets", "children": [
        {"name": "drawable", "children": [{"name": "default", "children": [{"name": "logo.png"}]}]},
        {"name": "layout", "children": []}]},
      {"name": "README"}]})");
  EXPECT_EQ(ManifestTreeText(manifest.GetRootItem()), "(assets(drawable(default(logo.png)),layout),README)");
  EXPECT_FALSE(manifest.IsEmpty());
  EXPECT_EQ(manifest.GetManifestVersion().ToString().GetStdString(), "1.2.3");
  // Versions beyond the engine's are kept as they are; a missing one stays 0.0.0.
  EXPECT_EQ(manifest.GetMinimumEngineVersion().GetMajor(), 9);
  EXPECT_EQ(manifest.GetMinimumEngineVersion().GetTag().GetStdString(), "7");
  EXPECT_EQ(manifest.GetMaximumEngineVersion().ToString().GetStdString(), "0.0.0");
  EXPECT_TRUE(log.Contains("maximum_engine_version"));
  // Six items hang below the root, so asking for more than five item sizes is a loose lower bound
  // that still fails if nested children are left out of the sum.
  EXPECT_GT(manifest.GetApproximateSize(), sizeof(CQXAssetManifest) + 5 * sizeof(CQXAssetManifestItem));
}

TEST(AssetManifestParser, DropsWhatItCannotTrust) {
  struct Case {
    const char* what;
    std::string items;
    const char* tree;
    const char* logged;
  };
  const std::string nul("{\"name\":\"a\\u0000b\"}");
  // A missing name ends the array, so "c" is lost along with "b". An unacceptable name costs only
  // that item and its children: the sibling "ok" survives. Children of the wrong type leave their
  // parent in place.
  const Case cases[] = {
      {"a nameless element ends its array", R"([{"name":"a"},{"title":"b"},{"name":"c"}])", "(a)",
       "No 'name' field found for the child of itemRoot"},
      {"children that are no array", R"([{"name":"a","children":"b"}])", "(a)",
       "The supplied JSON value for itemRoot is not an array type. Cannot properly parse children nodes."},
      {"a climb out of the folder", R"([{"name":"..","children":[{"name":"x"}]},{"name":"ok"}])", "(ok)",
       "The item name [..] is not a plain file or folder name; it is dropped with its children."},
      {"a path in a name", R"([{"name":"/etc/passwd"},{"name":"ok"}])", "(ok)", "[/etc/passwd]"},
      {"a backslash", R"([{"name":"a\\b"},{"name":"ok"}])", "(ok)", "is not a plain file or folder name"},
      {"the current folder", R"([{"name":"."},{"name":"ok"}])", "(ok)", "[.]"},
      {"an empty name", R"([{"name":""},{"name":"ok"}])", "(ok)", "[]"},
      {"a NUL inside a name", "[" + nul + ",{\"name\":\"ok\"}]", "(ok)", "[a]"},
      {"a control character", "[{\"name\":\"a\\tb\"},{\"name\":\"ok\"}]", "(ok)", "is not a plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qxtest::LogCapture log;
    bool valid = false;
    const CQXAssetManifest manifest = ParseManifestText("{\"asset_catalog\":" + c.items + "}", &valid);
    // Dropped items do not make the manifest invalid; the flag starts as false, so the true must
    // come from the parser.
    EXPECT_TRUE(valid);
    EXPECT_EQ(ManifestTreeText(manifest.GetRootItem()), c.tree);
    EXPECT_TRUE(log.Contains(c.logged));
  }
}

TEST(AssetManifestParser, ARootWithoutTheCatalogGivesAnEmptyTree) {
  // An object without the key, an array and a bare string all count as valid but empty, unlike a
  // tree that is nested too deep.
  for (const char* json : {R"({"manifest_version":"2.0.0"})", "[1, 2]", "\"text\""}) {
    SCOPED_TRACE(json);
    qxtest::LogCapture log;
    bool valid = false;
    EXPECT_TRUE(ParseManifestText(json, &valid).IsEmpty());
    EXPECT_TRUE(valid);
    EXPECT_TRUE(log.Contains(
        "The root structure 'asset_catalog' not found in the JSON document. Cannot parse asset " "manifest data from this JSON"));
  }
}

TEST(AssetManifestParser, TreesNestedDeeperThanTheLimitAreRefusedWhole) {
  // depth items, each the only child of the one before.
  const auto nested = [](int depth) {
    // nested(2) gives {"asset_catalog":[{"name":"d","children":[{"name":"d","children":[]}]}]}, so
    // the argument equals the number of item levels.
    std::string json = "{\"asset_catalog\":";
    for (int i = 0; i < depth; ++i) json += "[{\"name\":\"d\",\"children\":";
    json += "[]";
    for (int i = 0; i < depth; ++i) json += "}]";
    return json + "}";
  };
  bool valid = false;
  EXPECT_FALSE(ParseManifestText(nested(CQXAssetManifestParser::kMaxDepth), &valid).IsEmpty());
  EXPECT_TRUE(valid);

  qxtest::LogCapture log;
  const CQXAssetManifest refused = ParseManifestText(nested(CQXAssetManifestParser::kMaxDepth + 1), &valid);
  // The flag is still true from the accepted tree, so the parser must clear it. The result is
  // empty rather than cut off at the sixteenth level.
  EXPECT_FALSE(valid);
  EXPECT_TRUE(refused.IsEmpty());
  EXPECT_TRUE(log.Contains("nests its items deeper than 16 levels"));
}

}  // namespace
