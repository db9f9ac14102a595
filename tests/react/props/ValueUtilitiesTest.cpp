/*
 * Checks the helpers that carry data between dynamic values and other forms: key events, packed
 * colours, JSON text, storage strings, RapidJSON documents and status codes. The tests build their
 * own input and call the helpers directly, so they share no state and can run in any order. Many
 * inputs sit at an edge: the widest integers, text holding a NUL, duplicate keys or a value of the
 * wrong type.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include <rapidjson/document.h>

#include "dynamic/QxDynJson.h"
#include "foundation/value/QxColor.h"
#include "props/FollyDynamicUtilities.h"
#include "signal/event/QxInputEvent.h"

namespace qxtest::value_utilities {
namespace {

using qx::dyn::Value;

TEST(ValueUtilitiesKeyEvent, FlagsRectangleLocationAndCharacter) {
  CQXKeyEvent event(CQXEvent::KeyDown);
  event.m_eKeyCode = CQXKeyEvent::Enter;
  event.character = 0x20AC;  // the euro sign, three bytes of UTF-8
  event.repeat = true;
  event.control = true;
  event.meta = true;
  event.location = CQXKeyEvent::Numpad;
  event.rectangle[0] = -5;
  event.rectangle[1] = 6;
  event.rectangle[2] = 70;
  event.rectangle[3] = 80;
  EXPECT_EQ(
      qx::dyn::toJson(qx::react::KeyEventToDynamic(event)),
      "{\"character\":\"\xE2\x82\xAC\",\"held\":true,\"controlHeld\":true,\"shiftHeld\":false,\"altHeld\":false," "\"metaHeld\":true,\"screenRect\":{\"x\":-5,\"y\":6,\"width\":70,\"height\":80},\"keyLocation\":\"numpad\"}");
}

TEST(ValueUtilitiesKeyEvent, NoKeyOrNoCodePointGivesNoCharacterAndAnUnknownLocationNoText) {
  struct Case {
    CQXKeyEvent::KeyCode code;
    uint32_t character;
    uint8_t location;
    const char* text;
    const char* locationText;
  };
  // The first row has a character but no identified key, the second a key but code point zero, and
  // both give empty text. Location 5 still has a name, while 6 lies past the named ones and gives
  // an empty string.
  const Case cases[] = {
      {CQXKeyEvent::Unidentified, 'a', 0, "", "standard"},
      {CQXKeyEvent::Enter, 0, 5, "", "joystick"},
      {CQXKeyEvent::Enter, 'a', 6, "a", ""},
  };
  for (const Case& c : cases) {
    CQXKeyEvent event(CQXEvent::KeyInput);
    event.m_eKeyCode = c.code;
    event.character = c.character;
    event.location = static_cast<CQXKeyEvent::Location>(c.location);
    const Value object = qx::react::KeyEventToDynamic(event);
    EXPECT_EQ(object["character"], Value(c.text));
    EXPECT_EQ(object["keyLocation"], Value(c.locationText));
  }
}

// Alpha takes the top byte, then red, green and blue. In the second colour alpha 0 gives 00, red 1
// gives FF, green 0 gives 00, and blue 0.5 gives 127.5, rounded up to 128 or 80 in hex. Opaque
// white is 4294967295, which would read as -1 if it passed through a signed 32-bit integer.
TEST(ValueUtilitiesColor, PackedArgbAsANonNegativeInteger) {
  EXPECT_EQ(qx::react::ColorToDynamic(CQXColor(1.0f, 1.0f, 1.0f, 1.0f)), Value(int64_t{4294967295}));
  EXPECT_EQ(qx::react::ColorToDynamic(CQXColor(1.0f, 0.0f, 0.5f, 0.0f)), Value(int64_t{0x00FF0080}));
}

// Valid JSON that is not an object comes back as its own source text, so the quoted row keeps its
// quotation marks and 12 stays a string. An object cut short and empty text come back the same
// way, without an error.
TEST(ValueUtilitiesJsonText, OnlyAnObjectParsesEverythingElseStaysText) {
  const char* texts[] = {"[1, 2]", "12", "\"quoted\"", "not json", "{\"a\": 1", ""};
  for (const char* text : texts) EXPECT_EQ(qx::react::ParseJsonObjectOrString(text), Value(text)) << text;
  EXPECT_EQ(qx::react::ParseJsonObjectOrString("{\"a\": {\"b\": [1]}}"), qx::dyn::parseJson(R"({"a":{"b":[1]}})"));
}

// A string is stored bare, without JSON quotes, while an object is written with its members in
// their given order, b before a. False is stored as 0, not as a word, and null and an array are
// refused with an exception.
TEST(ValueUtilitiesJsonText, StorageTextOfValues) {
  EXPECT_EQ(qx::react::StorageStringFromDynamic(qx::dyn::parseJson(R"({"b": 1, "a": [true]})")),
            R"({"b":1,"a":[true]})");
  EXPECT_EQ(qx::react::StorageStringFromDynamic(Value("as is")), "as is");
  EXPECT_EQ(qx::react::StorageStringFromDynamic(Value(2.5)), "2.5");
  EXPECT_EQ(qx::react::StorageStringFromDynamic(Value(false)), "0");
  EXPECT_THROW(qx::react::StorageStringFromDynamic(Value()), qx::dyn::TypeError);
  EXPECT_THROW(qx::react::StorageStringFromDynamic(Value::makeArray(1)), qx::dyn::TypeError);
}

TEST(ValueUtilitiesMerge, OverridesReplaceAndAddMembersAndBothMustBeObjects) {
  EXPECT_EQ(
      qx::react::MergeDynamicObjects(qx::dyn::parseJson(R"({"a": 1, "b": 2})"), qx::dyn::parseJson(R"({"b": 3})")),
      qx::dyn::parseJson(R"({"a": 1, "b": 3})"));
  // Shallow: a nested object is replaced whole.
  EXPECT_EQ(qx::react::MergeDynamicObjects(qx::dyn::parseJson(R"({"n": {"x": 1}})"),
                                           qx::dyn::parseJson(R"({"n": {"y": 2}, "c": null})")),
            qx::dyn::parseJson(R"({"n": {"y": 2}, "c": null})"));
  // Written out instead of using EXPECT_THROW because the error object itself is examined; without
  // the ADD_FAILURE, a call that threw nothing would pass.
  try {
    qx::react::MergeDynamicObjects(Value::makeObject(), Value::makeArray());
    ADD_FAILURE() << "an array does not merge";
  } catch (const qx::dyn::TypeError& error) {
    EXPECT_EQ(error.expected(), "object");
  }
}

TEST(ValueUtilitiesRapidJson, NumbersKeepTheirWidthAndRoundTripsKeepValues) {
  rapidjson::Document document;
  document.Parse(R"({"i": -7, "u": 4294967295, "big": 9223372036854775807, "wrap": 18446744073709551615,
                     "d": 0.25, "s": "t", "n": null, "a": [true, false, {"k": []}], "dup": 1, "dup": 2})");
  ASSERT_FALSE(document.HasParseError());
  const Value converted = qx::react::RapidJsonToDynamic(document);
  EXPECT_EQ(converted["i"], Value(-7));
  EXPECT_EQ(converted["u"], Value(int64_t{4294967295}));
  EXPECT_EQ(converted["big"], Value(std::numeric_limits<int64_t>::max()));
  // 2 to the 64th minus 1 does not fit a signed 64-bit integer, and its bits reinterpreted as one
  // read -1.
  EXPECT_EQ(converted["wrap"], Value(-1));
  EXPECT_TRUE(converted["d"].isDouble());
  EXPECT_EQ(converted["a"], qx::dyn::parseJson(R"([true, false, {"k": []}])"));
  // RapidJSON keeps both members of this name, and the later one wins in the conversion.
  EXPECT_EQ(converted["dup"], Value(2));
  EXPECT_TRUE(converted["n"].isNull());

  const Value original =
      qx::dyn::parseJson(R"({"s": "text", "i": -3, "d": 1.5, "b": true, "n": null, "a": [[], {"x": "y"}]})");
  const std::unique_ptr<rapidjson::Document> back = qx::react::DynamicToRapidJson(original);
  ASSERT_TRUE(back->IsObject());
  // RapidJSON answers true here for an integer of any width that fits, so this shows that -3 was
  // not turned into a double.
  EXPECT_TRUE((*back)["i"].IsInt64());
  EXPECT_EQ(qx::react::RapidJsonToDynamic(*back), original);
}

TEST(ValueUtilitiesRapidJson, TextStopsAtNulAndKeysBecomeText) {
  Value object = Value::makeObject();
  // The explicit length of 3 carries the NUL into the value; built from a plain C string, the text
  // would already end before it and the cut made by the conversion would go untested.
  object.insert(Value(std::string_view("a\0b", 3)), Value(std::string_view("c\0d", 3)));
  object.insert(Value(5), Value(true));
  rapidjson::Document document;
  const rapidjson::Value converted = qx::react::DynamicToRapidJson(object, document);
  ASSERT_TRUE(converted.IsObject());
  ASSERT_TRUE(converted.HasMember("a"));
  EXPECT_STREQ(converted["a"].GetString(), "c");
  EXPECT_EQ(converted["a"].GetStringLength(), 1u);
  EXPECT_TRUE(converted["5"].IsTrue());
}

TEST(ValueUtilitiesStatus, KnownCodesHaveTextsOthersNone) {
  EXPECT_STREQ(qx::react::StorageStatusToString(0), "Local storage OK");
  EXPECT_STREQ(qx::react::StorageStatusToString(1), "Local storage is corrupt");
  EXPECT_STREQ(qx::react::StorageStatusToString(2), "Local storage is full");
  EXPECT_STREQ(qx::react::StorageStatusToString(3), "Local storage given bad parameters");
  EXPECT_STREQ(qx::react::StorageStatusToString(4), "Unknown error with local storage");
  EXPECT_STREQ(qx::react::StorageStatusToString(5), "Local storage cannot be written");
  // A code without a text gives a null pointer, not an empty string, so a caller must test the
  // result before printing it.
  EXPECT_EQ(qx::react::StorageStatusToString(6), nullptr);
}

TEST(ValueUtilitiesStatus, AnArgumentCheckPrintsItsIndexAndOutcome) {
  std::ostringstream out;
  out << qx::react::FollyDynamicArgsConversionReport{2, true} << " "
      << qx::react::FollyDynamicArgsConversionReport{0, false};
  EXPECT_EQ(out.str(), "#2: failed #0: OK");
}

}  // namespace
}  // namespace qxtest::value_utilities
