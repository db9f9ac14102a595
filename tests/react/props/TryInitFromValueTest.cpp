/*
 * Checks which dynamic values convert to each C++ type and which are refused, from colours,
 * numbers and texts to wrappers, variants and collections. Most tests hand a table to
 * ExpectConversions, which runs TryInitFromValue and compares optionals, an empty one standing for
 * a refused value. Calls to InitFromValue on an existing variable cover what that form leaves
 * behind: a default, the earlier value or the converted one.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QxLogCapture.h"
#include "dynamic/QxDynJson.h"
#include "foundation/string/QxString.h"
#include "foundation/value/QxColor.h"
#include "props/TryInitFromValue.h"

namespace qx::react {
namespace {

using qx::dyn::Value;

// One row of a table: the input and what it must become. An empty expected means that the
// conversion fails, which differs from a T that is itself empty.
template <class T>
struct ConversionCase {
  Value value;
  std::optional<T> expected;
};

// The compiler cannot deduce T from nested braces, so each caller names it.
template <class T>
void ExpectConversions(std::initializer_list<ConversionCase<T>> cases) {
  for (const ConversionCase<T>& c : cases) {
    // The relaxed form is used because some rows hold NaN or infinity, for which JSON has no
    // number.
    SCOPED_TRACE(qx::dyn::toRelaxedJson(c.value));
    // Compares presence and value in one step, and a failing row does not stop the rows after it.
    EXPECT_EQ(TryInitFromValue<T>(c.value), c.expected);
  }
}

// Numbers are alpha-first (0xAARRGGBB), "#" texts alpha-last; an unknown text fails without the
// colour parser's own warning.
TEST(TryInitFromValue, ColoursFromTrimmedTextAndPackedNumbers) {
  // Set up before the conversions, so that a warning from any row would be caught.
  qxtest::LogCapture log;
  const CQXColor blue(0, 0, 255, 255);
  // 4278190335 is 0xFF0000FF: alpha FF, red 00, green 00, blue FF. The boolean true counts as 1,
  // which is blue 1 with alpha 0. In "#0f08" each digit is doubled, giving 00, FF, 00 and alpha
  // 88. The same blue as a signed 32-bit number, -16776961, is refused, and so is 4294967296, the
  // first number past 32 bits.
  ExpectConversions<CQXColor>({
      {4278190335LL, blue},
      {"#0000ff", blue},
      {"#00f", blue},
      {"#0000ff80", CQXColor(0, 0, 255, 128)},
      {"#0f08", CQXColor(0, 255, 0, 0x88)},
      {"  red\t", CQXColor(255, 0, 0, 255)},
      {true, CQXColor(0, 0, 1, 0)},
      {-16776961, std::nullopt},
      {1.5, std::nullopt},
      {4294967296LL, std::nullopt},
      {"no such colour", std::nullopt},
      {"#12345", std::nullopt},
      {"", std::nullopt},
      {nullptr, std::nullopt},
      {Value::makeArray(0, 0, 255), std::nullopt},
  });
  EXPECT_TRUE(log.Lines().empty());
}

TEST(TryInitFromValue, SignedFractionalAndOutOfRangeNumbers) {
  // The largest float still converts, while 1e39 is refused rather than turned into infinity.
  // Spaces around a number in a text are ignored, but a unit after it, as in "12.5px", is not.
  ExpectConversions<float>({
      {"12.5", 12.5f},
      {" -2.5 ", -2.5f},
      {7, 7.0f},
      {true, 1.0f},
      {3.4028234663852886e38, FLT_MAX},
      {"12.5px", std::nullopt},
      {1e39, std::nullopt},
      {-1e39, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {-std::numeric_limits<double>::infinity(), std::nullopt},
      {"NaN", std::nullopt},
      {"", std::nullopt},
      {nullptr, std::nullopt},
      {Value::makeObject(), std::nullopt},
  });
  // A double converts only when it is whole: 3.0 gives 3, while 3.5 is refused and not cut.
  // 2147483648 is one above the largest int.
  ExpectConversions<int>({
      {3.0, 3},
      {"-42 ", -42},
      {false, 0},
      {-2147483648LL, INT32_MIN},
      {3.5, std::nullopt},
      {2147483648LL, std::nullopt},
      {"4x", std::nullopt},
      {nullptr, std::nullopt},
  });
  // The range ends at 4294967295, and -1 is refused instead of wrapping.
  ExpectConversions<unsigned>({
      {4294967295LL, 4294967295u},
      {"7", 7u},
      {-1, std::nullopt},
      {4294967296LL, std::nullopt},
  });
  // Without the 32-bit range test: the 64-bit integer as it is, a negative one wrapping.
  ExpectConversions<unsigned long long>({
      {4294967296LL, 4294967296ull},
      {-1, 18446744073709551615ull},
      {2.5, std::nullopt},
  });
  // The number counts milliseconds and may be negative.
  ExpectConversions<std::chrono::milliseconds>({
      {1500, std::chrono::milliseconds(1500)},
      {-5.0, std::chrono::milliseconds(-5)},
      {"soon", std::nullopt},
  });
}

TEST(TryInitFromValue, BooleansTextsAndTheAutoKeyword) {
  // Any number but zero is true, so -0.5 is too. Texts must be a known word, with trailing spaces
  // allowed but not other characters, as "true!" shows.
  ExpectConversions<bool>({
      {true, true},
      {0, false},
      {-0.5, true},
      {"false", false},
      {"yes  ", true},
      {"1", true},
      {"maybe", std::nullopt},
      {"true!", std::nullopt},
      {nullptr, std::nullopt},
      {Value::makeArray(true), std::nullopt},
  });
  // Numbers and booleans become text, true as "1" and not "true". Null is refused and does not
  // become an empty text.
  ExpectConversions<CQXString>({
      {"Title", CQXString("Title")},
      {42, CQXString("42")},
      {true, CQXString("1")},
      {2.5, CQXString("2.5")},
      {nullptr, std::nullopt},
      {Value::makeObject(), std::nullopt},
  });
  // An exact comparison: unlike colours and numbers, the keyword is not trimmed.
  ExpectConversions<CssAutoToken>({
      {"auto", CssAutoToken{}},
      {"AUTO", std::nullopt},
      {" auto", std::nullopt},
      {nullptr, std::nullopt},
  });
}

// A setter taking a Nullable still runs for null (a reset), but not for a value its type refuses;
// an optional setter runs for anything.
TEST(TryInitFromValue, NullableAndOptionalWrappers) {
  // Null converts to an empty Nullable, whereas "wide" gives no result at all.
  ExpectConversions<Nullable<float>>({
      {nullptr, Nullable<float>()},
      {"4", Nullable<float>(4.0f)},
      {"wide", std::nullopt},
      {true, Nullable<float>(1.0f)},
  });
  // The outer optional is set in each row. A refused -1 shows only as an empty inner one, the same
  // as null.
  ExpectConversions<std::optional<unsigned>>({
      {7, std::optional<unsigned>(7u)},
      {-1, std::optional<unsigned>()},
      {nullptr, std::optional<unsigned>()},
  });
}

// Runs each value through a variant with and one without "auto", and the index tells which
// alternative took it. "0%" stays a percentage and does not become the number 0. " 10%" converts
// but "10 %" does not, because the space stands between number and sign.
TEST(TryInitFromValue, LengthVariantsTryTheNumberThenThePercentageThenAuto) {
  using Length = Variant<Nullable<float>, qx::Percentage, CssAutoToken>;
  using LengthWithoutAuto = Variant<Nullable<float>, qx::Percentage>;
  struct Case {
    Value value;
    size_t index;  // 3 for a failed conversion
    float number;  // the absolute or percentage number
  };
  const Case cases[] = {
      {10, 0, 10.0f},    {"10", 0, 10.0f},  {"10%", 1, 10.0f}, {" 10%", 1, 10.0f}, {"0%", 1, 0.0f},
      {"10 %", 3, 0.0f}, {"auto", 2, 0.0f}, {"AUTO", 3, 0.0f}, {nullptr, 0, 0.0f}, {Value::makeArray(10), 3, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qx::dyn::toRelaxedJson(c.value));
    const std::optional<Length> length = TryInitFromValue<Length>(c.value);
    const std::optional<LengthWithoutAuto> withoutAuto = TryInitFromValue<LengthWithoutAuto>(c.value);
    ASSERT_EQ(length.has_value(), c.index != 3);
    // Only indexes 0 and 1 exist without the keyword, so "auto", index 2 in the longer variant,
    // must fail here.
    EXPECT_EQ(withoutAuto.has_value(), c.index < 2);
    if (!length) continue;
    EXPECT_EQ(length->Index(), c.index);
    if (c.index == 0) {
      // Null is taken by the first alternative as an empty Nullable, so it counts as a converted
      // length.
      EXPECT_EQ(length->Get<Nullable<float>>(), c.value.isNull() ? Nullable<float>() : Nullable<float>(c.number));
      EXPECT_EQ(withoutAuto->Get<Nullable<float>>(), length->Get<Nullable<float>>());
    } else if (c.index == 1) {
      EXPECT_EQ(length->Get<qx::Percentage>().value, c.number);
      EXPECT_EQ(withoutAuto->Get<qx::Percentage>().value, c.number);
    }
  }
}

TEST(TryInitFromValue, KeyedFormReadsOneMemberWithADefault) {
  const Value record = qx::dyn::parseJson(R"({"width": 4, "name": null})");
  int width = -1;
  // An array has no named members, so the call fails, and it does not fall back to the default 9.
  EXPECT_FALSE(InitFromValue(width, Value::makeArray(1), "width", 9));
  EXPECT_EQ(width, -1);
  EXPECT_TRUE(InitFromValue(width, record, "width", 9));
  EXPECT_EQ(width, 4);
  // Names are compared with their case, so "Width" is missing from the record. A missing member is
  // a success that stores the default.
  EXPECT_TRUE(InitFromValue(width, record, "Width", 9));
  EXPECT_EQ(width, 9);
  std::string name = "kept";
  // A member that is present but null also succeeds, yet stores neither the default nor an empty
  // text.
  EXPECT_TRUE(InitFromValue(name, record, "name", std::string("default")));
  EXPECT_EQ(name, "kept");
}

TEST(TryInitFromValue, HeaderListsFromArraysOfKeyValueObjects) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // A missing or null "key" or "value" becomes an empty text, so {"value": null} still adds a
  // pair. An empty object counts as an empty list, but an object with members is refused.
  ExpectConversions<Headers>({
      {qx::dyn::parseJson(R"([{"key": "a", "value": "b"}, {"key": "n", "value": 1}])"),
       Headers{{"a", "b"}, {"n", "1"}}},
      {qx::dyn::parseJson(R"([{"key": "a"}, {"value": null}])"), Headers{{"a", ""}, {"", ""}}},
      {qx::dyn::parseJson("{}"), Headers{}},
      {qx::dyn::parseJson("[]"), Headers{}},
      {qx::dyn::parseJson(R"([{"key": "a", "value": "b"}, 5])"), std::nullopt},
      {qx::dyn::parseJson(R"({"a": "b"})"), std::nullopt},
      {"a: b", std::nullopt},
  });
  // A failed conversion leaves the list that was there.
  Headers headers{{"kept", "yes"}};
  EXPECT_FALSE(InitFromValue(headers, Value::makeArray(5)));
  EXPECT_EQ(headers, (Headers{{"kept", "yes"}}));
}

TEST(TryInitFromValue, TextMapsFromObjectsAndArraysOfPairs) {
  using TextMap = std::map<std::string, std::string>;
  // Pairs may be two-element arrays or one-member objects, mixed in one list. The first entry for
  // a name wins: "a" stays "x" although "again" follows. Three elements, two members, a null value
  // or an array as the name refuse the whole map.
  ExpectConversions<TextMap>({
      {qx::dyn::parseJson(R"({"a": "x", "b": 2, "c": true})"), TextMap{{"a", "x"}, {"b", "2"}, {"c", "1"}}},
      {qx::dyn::parseJson(R"([["a", "x"], {"b": 2.5}, ["a", "again"]])"), TextMap{{"a", "x"}, {"b", "2.5"}}},
      {qx::dyn::parseJson("[]"), TextMap{}},
      {qx::dyn::parseJson(R"([["a", "x", "y"]])"), std::nullopt},
      {qx::dyn::parseJson(R"([{"a": "x", "b": "y"}])"), std::nullopt},
      {qx::dyn::parseJson(R"({"a": null})"), std::nullopt},
      {qx::dyn::parseJson(R"([[["a"], "x"]])"), std::nullopt},
      {"a=x", std::nullopt},
  });
  using EngineTextMap = std::map<CQXString, CQXString>;
  // The engine's string type follows the same rule for numbers, 3 becoming "3", and a nested
  // object is refused as a value.
  ExpectConversions<EngineTextMap>({
      {qx::dyn::parseJson(R"({"lang": "en", "rev": 3})"), EngineTextMap{{"lang", "en"}, {"rev", "3"}}},
      {qx::dyn::parseJson(R"({"lang": {}})"), std::nullopt},
  });
}

}  // namespace
}  // namespace qx::react
