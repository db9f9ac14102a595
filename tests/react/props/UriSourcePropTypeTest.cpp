// Source records and image sources from JavaScript values: which alternative a value becomes, what
// each member converts to, and what fails the whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dynamic/QxDynJson.h"
#include "props/TryInitFromValue.h"
#include "props/UriSourcePropType.h"

namespace qx::react {
namespace urisourcetest {

// The alternative shows in Index(): 0 for a single record, 1 for a list of records, 2 for a
// number. The result is empty when none of them takes the value.
std::optional<ImageSource> Source(const std::string& json) {
  return TryInitFromValue<ImageSource>(qx::dyn::parseJson(json));
}
// Converts to the record type directly, so a failure here cannot be covered up by the list or
// number alternative.
std::optional<UriSourcePropType> Record(const std::string& json) {
  return TryInitFromValue<UriSourcePropType>(qx::dyn::parseJson(json));
}

TEST(UriSourcePropTypeTest, AnObjectWithOnlyAUriGivesOneSourceWithEveryOtherMemberAtItsDefault) {
  const std::optional<ImageSource> source = Source(R"({"uri": "file:///a.png"})");
  ASSERT_TRUE(source);
  ASSERT_EQ(source->Index(), 0u);
  const UriSourcePropType& record = source->Get<UriSourcePropType>();
  EXPECT_EQ(record.uri, "file:///a.png");
  // No cache mode is an empty enum, not one of its named values.
  EXPECT_FALSE(record.cache.HasValue());
  EXPECT_TRUE(record.headers.empty());
  // The joined text is empty only if all three members are.
  EXPECT_EQ(record.bundle + record.method + record.body, "");
  EXPECT_EQ(record.width, 0.0f);
  EXPECT_EQ(record.height, 0.0f);
  // Without a given scale the record holds 0, not 1, so 0 has to be read as "not given".
  EXPECT_EQ(record.scale, 0.0f);
}

// Covers a record with all members, one whose optional members are unusable, and values that give
// no record because there is no usable "uri".
TEST(UriSourcePropTypeTest, MembersConvertOneByOneAndOnlyTheUriCanFailTheRecord) {
  const std::optional<UriSourcePropType> full = Record(
      R"({"uri": 5, "cache": "reload", "headers": {"A": "1", "B": 2}, "bundle": "b", "method": "POST",
          "body": "x=1", "width": 30, "height": "40", "scale": "2"})");
  ASSERT_TRUE(full);
  // The number 5 is accepted as a URI and stored as text.
  EXPECT_EQ(full->uri, "5");
  EXPECT_EQ(full->cache.ToString(), CQXString("reload"));
  EXPECT_EQ(full->headers, (std::map<std::string, std::string>{{"A", "1"}, {"B", "2"}}));
  EXPECT_EQ(full->method, "POST");
  EXPECT_EQ(full->body, "x=1");
  EXPECT_EQ(full->bundle, "b");
  EXPECT_EQ(full->width, 30.0f);
  EXPECT_EQ(full->height, 40.0f);
  EXPECT_EQ(full->scale, 2.0f);

  // Members that do not convert keep their defaults; the record still converts.
  const std::optional<UriSourcePropType> odd =
      Record(R"({"uri": "u", "cache": "RELOAD", "headers": 7, "method": [1], "scale": "big", "width": 1e39})");
  // Each odd member fails for its own reason: "RELOAD" differs in case, 7 is no collection, [1]
  // and "big" do not convert, and 1e39 is beyond the float range.
  ASSERT_TRUE(odd);
  EXPECT_FALSE(odd->cache.HasValue());
  EXPECT_TRUE(odd->headers.empty());
  EXPECT_EQ(odd->method, "");
  EXPECT_EQ(odd->scale, 0.0f);
  EXPECT_EQ(odd->width, 0.0f);
  const std::optional<UriSourcePropType> numericCache = Record(R"({"uri": "u", "cache": 1})");
  ASSERT_TRUE(numericCache);
  // A number is not read as the position of a cache mode; only the names count.
  EXPECT_FALSE(numericCache->cache.HasValue());

  // In turn: "uri" missing, an object, null, then two values that are not objects.
  for (const char* json : {R"({"width": 5})", R"({"uri": {"a": 1}})", R"({"uri": null})", R"("file:///a.png")", "[]"}) {
    EXPECT_FALSE(Record(json)) << json;
  }
}

TEST(UriSourcePropTypeTest, ListsKeepJavaScriptsOrderAndFailWhole) {
  const std::optional<ImageSource> two = Source(R"([{"uri": "small", "width": 10}, {"uri": "large", "width": 100}])");
  ASSERT_TRUE(two);
  ASSERT_EQ(two->Index(), 1u);
  const auto& list = two->Get<std::vector<UriSourcePropType>>();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].uri, "small");
  EXPECT_EQ(list[1].uri, "large");
  EXPECT_EQ(list[1].width, 100.0f);

  // An empty array is a list with no entries and not a failed conversion.
  const std::optional<ImageSource> empty = Source("[]");
  ASSERT_TRUE(empty);
  ASSERT_EQ(empty->Index(), 1u);
  EXPECT_TRUE(empty->Get<std::vector<UriSourcePropType>>().empty());

  // An object without a usable "uri" is taken as a list of its member values.
  const std::optional<ImageSource> nested = Source(R"({"@2x": {"uri": "two"}})");
  // The name "@2x" is not kept; only the record under it enters the list.
  ASSERT_TRUE(nested);
  ASSERT_EQ(nested->Index(), 1u);
  ASSERT_EQ(nested->Get<std::vector<UriSourcePropType>>().size(), 1u);
  EXPECT_EQ(nested->Get<std::vector<UriSourcePropType>>()[0].uri, "two");

  // Calls the list conversion itself, which throws, to see the reason. Through Source the same
  // list only gives an empty optional, as the last test checks.
  try {
    (void)UriSourceListFromDynamic(qx::dyn::parseJson(R"([{"uri": "a"}, 3])"));
    ADD_FAILURE() << "a number in the list converted";
  } catch (const qx::dyn::TypeError& error) {
    // Blames the element: the 3 is no record. A value that is no container at all is reported with
    // the other text below.
    EXPECT_EQ(error.expected(), "InitFromValue-able T");
  }
  try {
    (void)UriSourceListFromDynamic(qx::dyn::parseJson("\"a\""));
    ADD_FAILURE() << "a string converted to a list";
  } catch (const qx::dyn::TypeError& error) {
    EXPECT_EQ(error.expected(), "object or array");
  }
}

TEST(UriSourcePropTypeTest, NumbersAreAssetIdentifiersAndEverythingElseFails) {
  struct Case {
    const char* json;
    long long id;
  };
  // A whole double, a boolean and a numeric text all count as integers, so 42.0 and "42" give 42
  // and true gives 1.
  for (const Case& c : {Case{"42", 42}, Case{"42.0", 42}, Case{"true", 1}, Case{"\"42\"", 42}}) {
    const std::optional<ImageSource> source = Source(c.json);
    ASSERT_TRUE(source) << c.json;
    ASSERT_EQ(source->Index(), 2u) << c.json;
    EXPECT_EQ(source->Get<long long>(), c.id) << c.json;
  }
  // "width" without "uri": no record, its member is no record, and objects are no numbers.
  for (const char* json :
       {"42.5", "null", R"("https://example.com/a.png")", R"({"width": 5})", R"([{"uri": "a"}, 3])"}) {
    // A fraction such as 42.5 is refused rather than cut to 42, and a bare URL text is not taken
    // as a record with that "uri".
    EXPECT_FALSE(Source(json)) << json;
  }
}

}  // namespace urisourcetest
}  // namespace qx::react
