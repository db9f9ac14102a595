/*
 * Checks how parsed JSON turns into the string lists and string maps that storage requests carry.
 * The tests first call the generic conversion directly, for the kind of error it raises and for
 * the values it yields. They then go through the props initialisers, which report failure as false
 * instead of throwing and leave the record as it was. The last test covers the functions that put
 * such a failure into words.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dynamic/QxDynJson.h"
#include "modules/storage/StorageArguments.h"
#include "props/ContainerConversions.h"

namespace qxtest::storage_conversion {
namespace {

using qx::dyn::Value;
using StringList = std::vector<std::string>;
using StringMap = std::map<std::string, std::string>;

// The expected kind of the TypeError a conversion raises, or "" when it raised none.
template <class T>
std::string RaisedKind(const std::string& json) {
  try {
    // The converted value is dropped, so "" shows only that nothing was raised. Exceptions other
    // than TypeError leave the helper.
    qx::react::FromDynamic<T>(qx::dyn::parseJson(json));
  } catch (const qx::dyn::TypeError& error) {
    return error.expected();
  }
  return "";
}

TEST(StorageConversionFromDynamic, ShapesThatFailRaiseTheirKind) {
  // One input is read as three target types; each column holds the expected kind for that type,
  // and "" means the conversion succeeds.
  struct Case {
    const char* json;
    const char* list;
    const char* lists;
    const char* map;
  };
  // The kind describes the value that failed, not always the outermost one. {"k": [1]} has the
  // shape of a map, so the map column names the scalar wanted in place of [1], while both list
  // columns reject the object itself. An empty object passes even as a list.
  const Case cases[] = {
      {R"(["a", 1, 2.5, true])", "", "object or array", "array (size 2) or object (size 1)"},
      {R"([["a", "b"], ["c"]])", "int/double/bool/string", "", "array (size 2) or object (size 1)"},
      {R"([["k", "a"], {"m": 2}])", "int/double/bool/string", "array", ""},
      {R"({"k": "v"})", "array", "array", ""},
      {R"({})", "", "", ""},
      {R"([])", "", "", ""},
      {R"([null])", "int/double/bool/string", "object or array", "array (size 2) or object (size 1)"},
      {R"([["k", null]])", "int/double/bool/string", "int/double/bool/string", "int/double/bool/string"},
      {R"({"k": [1]})", "array", "array", "int/double/bool/string"},
      {R"("text")", "object or array", "object or array", "object or array"},
      {R"(7)", "object or array", "object or array", "object or array"},
      {R"(null)", "object or array", "object or array", "object or array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(RaisedKind<StringList>(c.json), c.list);
    EXPECT_EQ(RaisedKind<std::vector<StringList>>(c.json), c.lists);
    EXPECT_EQ(RaisedKind<StringMap>(c.json), c.map);
  }
}

TEST(StorageConversionFromDynamic, ScalarsBecomeTheirTextAndTheFirstKeyWins) {
  EXPECT_EQ(qx::react::FromDynamic<StringList>(qx::dyn::parseJson(R"(["a", 1, 2.5, true, false])")),
            (StringList{"a", "1", "2.5", "1", "0"}));
  // An empty object inside the outer list counts as an empty list.
  EXPECT_EQ(qx::react::FromDynamic<std::vector<StringList>>(qx::dyn::parseJson(R"([["a", "b"], {}, [3]])")),
            (std::vector<StringList>{{"a", "b"}, {}, {"3"}}));
  // Pair arrays and one-entry objects may be mixed. The second "k" does not overwrite "a", and [1,
  // true] gives key "1" with value "1".
  EXPECT_EQ(qx::react::FromDynamic<StringMap>(qx::dyn::parseJson(R"([["k", "a"], {"m": 2}, ["k", "b"], [1, true]])")),
            (StringMap{{"k", "a"}, {"m", "2"}, {"1", "1"}}));
  EXPECT_EQ(qx::react::FromDynamic<StringMap>(qx::dyn::parseJson(R"({"z": 1.5, "a": false})")),
            (StringMap{{"a", "0"}, {"z", "1.5"}}));
}

TEST(StorageConversionKeyProps, ListsOrTheFirstOfListsOtherwiseTheRecordIsKept) {
  struct Case {
    const char* json;
    bool converts;
    StringList keys;
  };
  // With a list of lists only the first is kept, so ["c"] is dropped, yet the later ones must
  // still convert: "b" beside ["a"] fails the whole input.
  const Case cases[] = {
      {R"(["a", "b"])", true, {"a", "b"}},
      {R"([1, 2.5, true])", true, {"1", "2.5", "1"}},
      {R"([])", true, {}},
      {R"({})", true, {}},
      {R"([["a", "b"], ["c"]])", true, {"a", "b"}},
      {R"([["a"], "b"])", false, {"old"}},
      {R"("a")", false, {"old"}},
      {R"(null)", false, {"old"}},
      {R"({"a": "b"})", false, {"old"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // The "old" key tells a failed conversion, which keeps it, from an empty input, which converts
    // and clears it.
    qx::react::KeyProps props{{"old"}};
    EXPECT_EQ(qx::react::InitFromValue(props, qx::dyn::parseJson(c.json)), c.converts);
    EXPECT_EQ(props.keys, c.keys);
  }
}

TEST(StorageConversionKeyValuePairProps, PairsObjectsOrTheRecordIsKept) {
  struct Case {
    const char* json;
    bool converts;
    StringMap pairs;
  };
  // Each array element must supply exactly one pair, so a two-entry object is refused inside an
  // array.
  const Case cases[] = {
      {R"([["k", "a"], {"m": 2}])", true, {{"k", "a"}, {"m", "2"}}},
      {R"({"k": true})", true, {{"k", "1"}}},
      {R"([["k", "a"], ["k", "b"]])", true, {{"k", "a"}}},
      {R"([])", true, {}},
      {R"({})", true, {}},
      {R"([["k"]])", false, {{"old", "x"}}},
      {R"([{"a": 1, "b": 2}])", false, {{"old", "x"}}},
      {R"([3])", false, {{"old", "x"}}},
      {R"([["k", "a", "b"]])", false, {{"old", "x"}}},
      {R"("k")", false, {{"old", "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    qx::react::KeyValuePairProps props{{{"old", "x"}}};
    EXPECT_EQ(qx::react::InitFromValue(props, qx::dyn::parseJson(c.json)), c.converts);
    EXPECT_EQ(props.pairs, c.pairs);
  }
}

// Nothing is merged: "old" disappears and "k" goes from "y" to "z". The first key wins only among
// duplicates within one input.
TEST(StorageConversionKeyValuePairProps, AConvertedMapReplacesTheOldOne) {
  qx::react::KeyValuePairProps props{{{"old", "x"}, {"k", "y"}}};
  ASSERT_TRUE(qx::react::InitFromValue(props, qx::dyn::parseJson(R"({"k": "z"})")));
  EXPECT_EQ(props.pairs, (StringMap{{"k", "z"}}));
}

TEST(StorageConversionExplain, TheFailureTextNamesTheExpectedShape) {
  EXPECT_NE(qx::react::ExplainKeyValuePairPropsFailure(qx::dyn::parseJson(R"([["k", "a", "b"]])"))
                .find("array (size 2) or object (size 1)"),
            std::string::npos);
  EXPECT_NE(qx::react::ExplainKeyPropsFailure(qx::dyn::parseJson("null")).find("object or array"), std::string::npos);
  // A list of lists is valid input for keys, so there is no failure to explain and the text is
  // empty.
  EXPECT_EQ(qx::react::ExplainKeyPropsFailure(qx::dyn::parseJson(R"([["a"]])")), "");
  EXPECT_EQ(qx::react::ExplainKeyValuePairPropsFailure(qx::dyn::parseJson("{}")), "");
}

}  // namespace
}  // namespace qxtest::storage_conversion
