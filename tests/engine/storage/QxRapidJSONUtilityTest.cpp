/*
 * Checks the JSON helper along its whole path: text or a file becomes a RapidJSON document, typed
 * readers take members out of it, AddMember puts members in, and ValueToString prints the result.
 * Failures travel in a CQXParsingError: 1 for bad syntax, 2 for a root that is neither object nor
 * array, 3 for a missing member, 4 for content the reader cannot use, 5 for a file that cannot be
 * opened, and 0 for none. Log captures are scoped to a single case or block, so the lines they
 * hold belong to the calls made there.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "foundation/json/QxRapidJSONUtility.h"
#include "foundation/value/QxDateTime.h"

namespace {

using Json = CQXRapidJSONUtility;

// Shared input for the member readers, with values at the edges of the target types: big exceeds
// int32_t but fits int64_t, and huge is the largest uint64_t. The name dup appears twice, and a
// lookup finds the first one, 1.
constexpr const char* kFields = R"({
  "int": 42, "intText": "42", "half": 4.5, "big": 3000000000, "neg": -7, "huge": 18446744073709551615,
  "text": "hello", "numLead": "12abc", "notNumber": "abc", "minusText": "-1", "floatText": "2.5", "three": 3,
  "bool": true, "falseBool": false, "boolText": "yes", "boolOne": 1, "boolTwo": 2,
  "date": "2024-05-01", "dateTime": "2024-05-01T10:00:00Z", "emptyDate": "", "badDate": "May first",
  "dateSeconds": 1514764800, "dateNegative": -1, "dateHuge": 99999999999999, "dateDouble": 1.5,
  "array": [1, 2], "null": null, "dup": 1, "dup": 2
})";

}  // namespace

TEST(ParsingError, StartsClearAndKeepsItsOwnMessage) {
  CQXParsingError error;
  EXPECT_EQ(error.GetCode(), 0);
  EXPECT_FALSE(error.HasError());
  EXPECT_TRUE(error.GetMessage().IsEmpty());
  // This holds even while the code is 0, so it does not tell whether something failed; HasError
  // answers that.
  EXPECT_TRUE(error.IsParsingError());
  error.SetCode(4);
  error.SetMessage("bad");
  const CQXParsingError copy = error;
  // Hands the object its own message, so the setter must still end with "bad" if source and
  // destination share storage.
  error.SetMessage(error.GetMessage());
  EXPECT_EQ(error.GetMessage(), "bad");
  EXPECT_TRUE(copy.HasError());
}

// ---- Documents ----

TEST(JsonDocument, FromText) {
  struct Case {
    const char* text;
    int32_t code;
    const char* message;
  };
  // Code 1 goes with malformed text and carries the parser's description. Code 2 is well-formed
  // JSON with the wrong kind of root, such as 5.
  const Case cases[] = {
      {"{}", 0, ""},
      {"[1, {\"a\": null}]", 0, ""},
      {"5", 2, "The object is not valid."},
      {"\"text\"", 2, "The object is not valid."},
      {"", 1, "The document is empty."},
      {"{\"a\" 1}", 1, "Missing a colon after a name of object member."},
      {"{} []", 1, "The document root must not be followed by other values."},
      {"[1,]", 1, "Invalid value."},
      {"{\"a\": \"\\x\"}", 1, "Invalid escape character in string."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    qxtest::LogCapture log;
    CQXParsingError error;
    // Starts from a leftover failure, so a successful parse has to reset both parts: {} must turn
    // 9 and "stale" into 0 and an empty message.
    error.SetCode(9);
    error.SetMessage("stale");
    const auto document = Json::CreateJsonDocumentFromJsonString(c.text, error);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(error.GetCode(), c.code);
    EXPECT_EQ(error.GetMessage(), c.message);
    if (c.code == 0) {
      EXPECT_TRUE(log.Lines().empty());
    } else {
      ASSERT_EQ(log.Lines().size(), 1u);
      EXPECT_EQ(log.Lines()[0].message, std::string("CreateJsonDocumentFromJsonString parsing error: ") + c.message);
      EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
      EXPECT_EQ(log.Lines()[0].tag, "CQXRapidJSONUtility");
    }
  }
}

TEST(JsonDocument, FromFileWrittenByPython) {
  qxtest::TempDir dir;
  const std::string path = (dir / "doc.json").string();
  // The script writes the document to the given path, and what it prints is compared below with
  // the title read back. Both paths are quoted because they become part of a command line.
  const qxtest::CommandResult made =
      qxtest::Run(qxtest::Python() + " " + qxtest::ShellQuote((qxtest::ToolsDir() / "make_json_fixture.py").string()) +
                  " " + qxtest::ShellQuote(path));
  ASSERT_EQ(made.status, 0);

  CQXParsingError error;
  const auto document = Json::CreateJsonDocumentFromJsonFile(CQXString(path), error);
  ASSERT_EQ(error.GetCode(), 0);
  CQXString title;
  ASSERT_TRUE(Json::GetStringField(*document, "title", &title, error));
  EXPECT_EQ(title.GetStdString(), made.output);
  int64_t big = 0;
  ASSERT_TRUE(Json::GetLongField(*document, "big", &big, error));
  // INT64_MAX is 9223372036854775807, which a double cannot hold; a detour through one would round
  // it to 9223372036854775808. The match therefore needs a true integer read.
  EXPECT_EQ(big, INT64_MAX);
  EXPECT_EQ(Json::ValueToString((*document)["nested"]), "{\"deep\":{\"list\":[1,2.5,\"x\"]}}");
}

TEST(JsonDocument, FromFileFailures) {
  qxtest::TempDir dir;
  ASSERT_TRUE(qxtest::WriteFile(dir / "scalar.json", "  5 "));
  ASSERT_TRUE(qxtest::WriteFile(dir / "broken.json", "{\"a\": [1, 2}"));
  CQXParsingError error;
  {
    qxtest::LogCapture log;
    const auto scalar = Json::CreateJsonDocumentFromJsonFile(CQXString((dir / "scalar.json").string()), error);
    // Unlike the string loader, which answers 5 with code 2, the file loader accepts a scalar
    // root.
    EXPECT_EQ(error.GetCode(), 0);
    EXPECT_TRUE(scalar->IsInt());
    EXPECT_TRUE(log.Lines().empty());
  }
  {
    qxtest::LogCapture log;
    const auto broken = Json::CreateJsonDocumentFromJsonFile(CQXString((dir / "broken.json").string()), error);
    EXPECT_EQ(error.GetCode(), 1);
    EXPECT_EQ(error.GetMessage(), "Missing a comma or ']' after an array element.");
    EXPECT_TRUE(log.Contains("CreateJsonDocumentFromJsonFile parsing error: Missing a comma"));
  }
  {
    qxtest::LogCapture log;
    const auto missing = Json::CreateJsonDocumentFromJsonFile(CQXString((dir / "missing.json").string()), error);
    // A failed open still returns a document, holding null, so the caller can dereference the
    // result and must tell the failure by the code.
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->IsNull());
    EXPECT_EQ(error.GetCode(), 5);
    const std::string text =
        "There was an error opening the file at the supplied path. Verify you have read permissions and the path " "exists.";
    EXPECT_EQ(error.GetMessage(), text);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].message, "CreateJsonDocumentFromJsonFile parsing error: " + text);
  }
}

// ---- Member readers ----

TEST(JsonFields, ReadersConvertOrReport) {
  // Fixes the local zone to UTC so the expected epoch values do not depend on the machine.
  // 2024-05-01 is 1714521600 at midnight, and 10:00:00Z adds 36000 seconds to give 1714557600.
  qxtest::ScopedTimeZone zone("UTC0");
  CQXParsingError parseError;
  const auto document = Json::CreateJsonDocumentFromJsonString(kFields, parseError);
  ASSERT_EQ(parseError.GetCode(), 0);
  const rapidjson::Value& object = *document;

  // Each case reads one member and renders what it stored (or "-" when it kept its initial value).
  struct Case {
    const char* reader;
    const char* member;
    int32_t code;  // 0 = read
    std::string value;
  };
  auto read = [&](const Case& c, CQXParsingError& error) -> std::pair<bool, std::string> {
    const std::string reader = c.reader;
    if (reader == "Integer") {
      // The starting value doubles as the marker for an untouched output: a refused read must
      // leave -99, which is rendered as a dash. A case can therefore not expect -99 itself. The
      // other numeric readers work the same way.
      int32_t out = -99;
      const bool ok = Json::GetIntegerField(object, c.member, &out, error);
      return {ok, out == -99 ? "-" : std::to_string(out)};
    }
    if (reader == "Long") {
      int64_t out = -99;
      const bool ok = Json::GetLongField(object, c.member, &out, error);
      return {ok, out == -99 ? "-" : std::to_string(out)};
    }
    if (reader == "UnsignedLong") {
      uint64_t out = 99;
      const bool ok = Json::GetUnsignedLongField(object, c.member, &out, error);
      return {ok, out == 99 ? "-" : std::to_string(out)};
    }
    if (reader == "Float") {
      float out = -99;
      const bool ok = Json::GetFloatField(object, c.member, &out, error);
      return {ok, out == -99 ? "-" : std::to_string(out)};
    }
    if (reader == "String") {
      CQXString out = "-";
      const bool ok = Json::GetStringField(object, c.member, &out, error);
      return {ok, out.GetStdString()};
    }
    if (reader == "Bool" || reader == "ParseBool") {
      bool out = false;
      bool touched = true;
      bool ok = false;
      // Read twice from opposite starting values to see whether the reader stored anything.
      for (bool start : {false, true}) {
        out = start;
        ok = reader == "Bool" ? Json::GetBoolField(object, c.member, &out, error)
                              : Json::ParseBoolField(object, c.member, &out, error);
        // A failed read that leaves the starting value in place clears the flag. A successful one
        // keeps it set even when the stored value equals the start, so false read over false still
        // renders as "false".
        if (out == start && !ok) touched = false;
      }
      return {ok, touched ? (out ? "true" : "false") : "-"};
    }
    // Names not matched above fall through to the date reader, with epoch 7 as the untouched
    // marker.
    CQXDateTime out(static_cast<time_t>(7));
    const bool ok = Json::GetDateField(object, c.member, &out, error);
    return {ok, out.GetEpochTime() == 7 ? "-" : std::to_string(out.GetEpochTime())};
  };

  // Readers refuse a number that does not fit instead of wrapping or truncating it: 4.5 is no
  // Integer, 3000000000 exceeds 2147483647, and neither -7 nor the text "-1" becomes unsigned. For
  // Long, leading digits are enough, so "12abc" gives 12 while "abc" fails. Bool reads "yes" as
  // false and reports success, whereas ParseBool reads it as true and accepts the number 1 but not
  // 2.
  const Case cases[] = {
      {"Integer", "int", 0, "42"},
      {"Integer", "intText", 0, "42"},
      {"Integer", "half", 4, "-"},
      {"Integer", "big", 4, "-"},
      {"Integer", "array", 4, "-"},
      {"Integer", "dup", 0, "1"},
      {"Integer", "missing", 3, "-"},
      {"Long", "big", 0, "3000000000"},
      {"Long", "neg", 0, "-7"},
      {"Long", "half", 4, "-"},
      {"Long", "huge", 4, "-"},
      {"Long", "notNumber", 4, "-"},
      {"Long", "numLead", 0, "12"},
      {"UnsignedLong", "huge", 0, "18446744073709551615"},
      {"UnsignedLong", "intText", 0, "42"},
      {"UnsignedLong", "neg", 4, "-"},
      {"UnsignedLong", "minusText", 4, "-"},
      {"Float", "three", 0, "3.000000"},
      {"Float", "half", 0, "4.500000"},
      {"Float", "floatText", 0, "2.500000"},
      {"Float", "text", 4, "-"},
      {"String", "text", 0, "hello"},
      {"String", "int", 4, "-"},
      {"String", "null", 4, "-"},
      {"Bool", "bool", 0, "true"},
      {"Bool", "boolText", 0, "false"},
      {"Bool", "missing", 3, "-"},
      {"ParseBool", "bool", 0, "true"},
      {"ParseBool", "falseBool", 0, "false"},
      {"ParseBool", "boolText", 0, "true"},
      {"ParseBool", "boolOne", 0, "true"},
      {"ParseBool", "boolTwo", 4, "-"},
      {"ParseBool", "text", 4, "-"},
      {"Date", "date", 0, "1714521600"},
      {"Date", "dateTime", 0, "1714557600"},
      {"Date", "dateSeconds", 0, "1514764800"},
      {"Date", "emptyDate", 4, "-"},
      {"Date", "badDate", 4, "-"},
      {"Date", "dateNegative", 4, "-"},
      {"Date", "dateHuge", 4, "-"},
      {"Date", "dateDouble", 4, "-"},
      {"Date", "missing", 3, "-"},
  };
  const char* missingFormats[][2] = {
      {"Integer", "Missing JSON Integer field: (missing)"},
      {"Bool", "Missing JSON Bool field: (missing)"},
      {"Date", "Missing JSON Date field: (missing)"},
  };
  // The %s is replaced by the member name before comparing. Bool has no entry because no Bool case
  // expects code 4; a new one would need its text added here, or its log line would go unchecked.
  const char* failureTexts[][2] = {
      {"Integer", "JSON field (%s) found but could not be parsed as Integer"},
      {"Long", "JSON field (%s) found but could not be parsed as Long"},
      {"UnsignedLong", "JSON field (%s) found but could not be parsed as Unsigned Long"},
      {"Float", "JSON field (%s) found but could not be parsed as Float"},
      {"String", "JSON field (%s) found but could not be parsed as String"},
      {"ParseBool", "JSON field (%s) found but could not be parsed as bool"},
      {"Date", "JSON field (%s) found but could not be parsed as Date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reader) + " " + c.member);
    qxtest::LogCapture log;
    CQXParsingError error;
    const auto [ok, value] = read(c, error);
    EXPECT_EQ(ok, c.code == 0);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(error.GetCode(), c.code);
    if (c.code == 3) {
      EXPECT_EQ(error.GetMessage(), "The data field is missing.");
      for (const auto& [reader, text] : missingFormats) {
        if (std::string(reader) == c.reader) {
          // The bool readers are called twice per case and can log each time, so the last line is
          // compared instead of the number of lines. This assertion keeps back() off an empty
          // list.
          ASSERT_FALSE(log.Lines().empty());
          EXPECT_EQ(log.Lines().back().message, text);
          EXPECT_EQ(log.Lines().back().severity, CQXLogSeverity::Warning);
        }
      }
    } else if (c.code == 4) {
      EXPECT_EQ(error.GetMessage(), "The data field content is not recognized.");
      for (const auto& [reader, format] : failureTexts) {
        if (std::string(reader) != c.reader) continue;
        std::string expected = format;
        expected.replace(expected.find("%s"), 2, c.member);
        ASSERT_FALSE(log.Lines().empty());
        EXPECT_EQ(log.Lines().back().message, expected);
        EXPECT_EQ(log.Lines().back().severity, CQXLogSeverity::Warning);
      }
    } else {
      EXPECT_TRUE(log.Lines().empty());
    }
  }
}

TEST(JsonFields, NullOutputAndNonObjects) {
  CQXParsingError error;
  const auto document = Json::CreateJsonDocumentFromJsonString(kFields, error);
  // A null output makes the read return false while the code stays 0, so only the return value
  // reports it.
  EXPECT_FALSE(Json::GetIntegerField(*document, "int", nullptr, error));
  EXPECT_EQ(error.GetCode(), 0);

  qxtest::LogCapture log;
  int32_t out = 5;
  // Asking an array for a member counts as a missing field and leaves the output at 5. RapidJSON's
  // own member lookup asserts that the value is an object, so the reader has to check the type
  // first.
  EXPECT_FALSE(Json::GetIntegerField((*document)["array"], "int", &out, error));
  EXPECT_EQ(error.GetCode(), 3);
  EXPECT_EQ(out, 5);
}

// ---- Adding and rendering ----

TEST(JsonAdd, MembersAreCopiedIntoTheDocument) {
  rapidjson::Document document;
  EXPECT_FALSE(Json::AddMember(nullptr, "a", true));
  EXPECT_FALSE(Json::AddMember(&document, "a", true));  // the root is not an object yet
  document.SetObject();

  {
    // The CQXString arguments below are temporaries, gone long before the document is printed, so
    // name and text must be copied into the document. RapidJSON keeps short strings inside the
    // value itself; a longer name makes the copy go through the allocator.
    std::string name = "a name longer than thirteen bytes";
    std::string text = "Grüße aus Köln";
    EXPECT_TRUE(Json::AddMember(&document, CQXString(name), CQXString(text)));
    name.assign(name.size(), '#');
    text.assign(text.size(), '#');
  }
  EXPECT_TRUE(Json::AddMember(&document, "bool", false));
  EXPECT_TRUE(Json::AddMember(&document, "int", int32_t{-5}));
  EXPECT_TRUE(Json::AddMember(&document, "long", int64_t{-5000000000}));
  EXPECT_TRUE(Json::AddMember(&document, "ulong", uint64_t{18446744073709551615u}));
  EXPECT_TRUE(Json::AddMember(&document, "float", 0.5f));
  EXPECT_TRUE(Json::AddMember(&document, "literal", "text"));
  EXPECT_TRUE(Json::AddMember(&document, "ñandú", CQXString("")));
  rapidjson::Value list(rapidjson::kArrayType);
  list.PushBack(1, document.GetAllocator());
  EXPECT_TRUE(Json::AddMember(&document, "list", list));
  // RapidJSON moves values instead of copying them, so the added array now belongs to the document
  // and the source is left null.
  EXPECT_TRUE(list.IsNull());

  EXPECT_EQ(Json::ValueToString(document),
            "{\"a name longer than thirteen bytes\":\"Grüße aus Köln\",\"bool\":false,\"int\":-5,"
            "\"long\":-5000000000,\"ulong\":18446744073709551615,\"float\":0.5,\"literal\":\"text\","
            "\"ñandú\":\"\",\"list\":[1]}");
}

TEST(JsonAdd, ValueToStringAndTypeNames) {
  // Each value sits in a one-element array because the string loader refuses scalar roots. Printed
  // on its own, a string has no quotes, null becomes NULL and 0.30000000000000004 is shortened to
  // 0.3; the object in the last case keeps the quotes around its text.
  const std::pair<const char*, const char*> cases[] = {
      {"[null]", "NULL"},
      {"[true]", "true"},
      {"[false]", "false"},
      {"[\"plain text\"]", "plain text"},
      {"[1.5]", "1.5"},
      {"[0.30000000000000004]", "0.3"},
      {"[1e21]", "1e+21"},
      {"[42]", "42"},
      {"[-42]", "-42"},
      {"[3000000000]", "3000000000"},
      {"[-5000000000]", "-5000000000"},
      {"[18446744073709551615]", "18446744073709551615"},
      {"[{\"a\": [1, \"b\"]}]", "{\"a\":[1,\"b\"]}"},
  };
  for (const auto& [text, rendered] : cases) {
    CQXParsingError error;
    const auto document = Json::CreateJsonDocumentFromJsonString(text, error);
    ASSERT_EQ(error.GetCode(), 0) << text;
    EXPECT_EQ(Json::ValueToString((*document)[0]), rendered) << text;
  }
  // The indexes follow RapidJSON's Type enumeration, where false is 1 and true is 2, hence
  // "boolean" twice. Numbers outside 0 to 6 give an empty name.
  const char* names[] = {"null", "boolean", "boolean", "object", "array", "string", "number"};
  for (int type = 0; type < 7; ++type) EXPECT_EQ(Json::GetValueTypeName(type), names[type]);
  EXPECT_EQ(Json::GetValueTypeName(7), "");
  EXPECT_EQ(Json::GetValueTypeName(-1), "");
}

// ---- What JSON text may hold ----

namespace {

// An array nested depth levels deep, built by code rather than parsed.
void MakeNestedArrays(rapidjson::Document& document, int depth) {
  // The root counts as level one, so the loop adds depth - 1 arrays: depth 3 gives [[[]]]. After
  // each push, inner moves to the new element; its parent is not grown again, so the pointer stays
  // valid.
  rapidjson::Value* inner = &document.SetArray();
  for (int level = 1; level < depth; ++level) {
    inner->PushBack(rapidjson::Value(rapidjson::kArrayType), document.GetAllocator());
    inner = &(*inner)[0];
  }
}

}  // namespace

TEST(JsonLimits, NestingPastTheLimitIsAParseErrorNotACrash) {
  const std::string tooDeep = "Arrays and objects nested deeper than 100 levels.";
  const int limit = Json::kMaxDepth;
  std::string deepObjects;
  // None of these objects is closed, so the depth error has to be raised on the way down, before
  // the parser reaches the end of the text and reports something else.
  for (int level = 0; level < 200000; ++level) deepObjects += "{\"a\":";
  // Arrays and objects share one count: the mixed case wraps limit arrays in one object, which
  // makes limit + 1 levels.
  const struct {
    const char* name;
    std::string text;
    int32_t code;
  } cases[] = {
      {"at the limit", std::string(limit, '[') + std::string(limit, ']'), 0},
      {"one past", std::string(limit + 1, '[') + std::string(limit + 1, ']'), 1},
      {"mixed past", "{\"a\":" + std::string(limit, '[') + std::string(limit, ']') + "}", 1},
      {"200,000 open arrays", std::string(200000, '['), 1},
      {"200,000 open objects", deepObjects, 1},
  };
  qxtest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qxtest::LogCapture log;
    CQXParsingError error;
    const auto document = Json::CreateJsonDocumentFromJsonString(CQXString(c.text), error);
    EXPECT_EQ(error.GetCode(), c.code);
    ASSERT_TRUE(qxtest::WriteFile(dir / "deep.json", c.text));
    // The error object is reused, so the message compared below is the file loader's; the string
    // loader's wording is checked through the log.
    const auto fromFile = Json::CreateJsonDocumentFromJsonFile(CQXString((dir / "deep.json").string()), error);
    EXPECT_EQ(error.GetCode(), c.code);
    if (c.code == 0) {
      // What parses also prints: the walk over it stays within the same limit.
      EXPECT_EQ(Json::ValueToString(*document).GetStdString(), c.text);
    } else {
      EXPECT_TRUE(document->IsNull());
      EXPECT_TRUE(fromFile->IsNull());
      EXPECT_EQ(error.GetMessage(), tooDeep);
      EXPECT_TRUE(log.Contains("CreateJsonDocumentFromJsonString parsing error: " + tooDeep));
    }
  }

  // A value built deeper by code is refused by the printer as a whole, never cut.
  rapidjson::Document built;
  MakeNestedArrays(built, limit + 1);
  qxtest::LogCapture log;
  EXPECT_EQ(Json::ValueToString(built), "");
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
}

TEST(JsonLimits, NumbersBeyondTheDoubleRangeAreRefused) {
  // The value as a whole decides, not the exponent as written: 0.2e309 is 2e308, and
  // 17976931348623159e292 lies just above the largest double, about 1.7976931348623157e308.
  const std::pair<const char*, int32_t> cases[] = {
      {"{\"\":2e308}", 1},
      {"[-2e308]", 1},
      {"[0.2e309]", 1},
      {"[17976931348623159e292]", 1},
      {"[1e400]", 1},
      {"[1.7976931348623157e308]", 0},
      {"[-1.7976931348623157e308]", 0},
      {"[1e-400]", 0},  // rounds to 0, which a double holds
  };
  for (const auto& [text, code] : cases) {
    SCOPED_TRACE(text);
    qxtest::LogCapture log;
    CQXParsingError error;
    const auto document = Json::CreateJsonDocumentFromJsonString(text, error);
    EXPECT_EQ(error.GetCode(), code);
    if (code != 0) {
      EXPECT_EQ(error.GetMessage(), "Number too big to be stored in double.");
      EXPECT_TRUE(document->IsNull());
    }
  }

  // Numbers added by code that JSON cannot write: the printer fails whole instead of returning
  // the text up to the number.
  for (const float number : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    rapidjson::Document document(rapidjson::kObjectType);
    // Adding infinity or NaN succeeds, so the refusal shows only at printing, as an empty string
    // and one Error line.
    ASSERT_TRUE(Json::AddMember(&document, "", number));
    qxtest::LogCapture log;
    EXPECT_EQ(Json::ValueToString(document), "");
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
  }
}

TEST(JsonLimits, NumbersReadAsTheNearestDoubleAndPrintBackUnchanged) {
  // Several texts are hard to round. 9007199254740993.0 is 2^53 + 1, midway between two doubles,
  // and goes to the even one, 9007199254740992. The long text starting with 1.000 is 1 + 2^-53,
  // another tie, and becomes 1. The 30-digit integer exceeds uint64_t and is read as a double.
  const char* texts[] = {
      "5e35",
      "0.1",
      "0.30000000000000004",
      "1e23",
      "9007199254740993.0",
      "123456789012345678901234567890",
      "2.2250738585072011e-308",
      "2.2250738585072014e-308",
      "4.9406564584124654e-324",
      "1.7976931348623157e308",
      "8.98846567431158e307",
      "3.0540240576e-06",
      "1.00000000000000011102230246251565404236316680908203125",
      "0.500000000000000166533453693773481063544750213623046875",
      "-0.0",
      "6.02214076e23",
      "130419682.9885798439473796284796974132e-111",
      "735385424337660562.14057948e-309",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const double expected = std::strtod(text, nullptr);
    CQXParsingError error;
    const auto document = Json::CreateJsonDocumentFromJsonString(CQXString("[") + text + "]", error);
    ASSERT_EQ(error.GetCode(), 0);
    const double parsed = (*document)[0].GetDouble();
    // Comparing bits tells -0.0 from 0.0, which an ordinary comparison treats as equal.
    EXPECT_EQ(std::bit_cast<uint64_t>(parsed), std::bit_cast<uint64_t>(expected)) << parsed;

    // Printing the array must keep enough digits to recover the same double, unlike printing a
    // bare number, which may shorten it.
    const CQXString printed = Json::ValueToString(*document);
    const auto reread = Json::CreateJsonDocumentFromJsonString(printed, error);
    ASSERT_EQ(error.GetCode(), 0) << printed.GetStdString();
    const double again = (*reread)[0].GetDouble();
    EXPECT_EQ(std::bit_cast<uint64_t>(again), std::bit_cast<uint64_t>(expected)) << printed.GetStdString();
  }
}

TEST(JsonLimits, TextsThatEndEarlyOrHideBytesAreRefused) {
  // The explicit lengths keep the zero byte and what follows it in the string: 8 + 1 + 8 = 17
  // bytes for the first, 3 + 1 = 4 for the second. Without them the literal would end at the zero
  // byte and leave valid JSON.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"{\"a\": [1, 2", "Missing a comma or ']' after an array element."},
      {"{\"a\": \"tex", "Missing a closing quotation mark in string."},
      {"{\"a\"", "Missing a colon after a name of object member."},
      {std::string("{\"a\": 1}\0{\"b\": 2}", 17), "The document root must not be followed by other values."},
      {std::string("[1]\0", 4), "The document root must not be followed by other values."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    qxtest::LogCapture log;
    CQXParsingError error;
    // Pointer and size are passed so the zero bytes reach the parser, which must take them as
    // content after the root and not as the end of the text.
    const auto document =
        Json::CreateJsonDocumentFromJsonString(CQXString(c.text.data(), static_cast<uint32_t>(c.text.size())), error);
    EXPECT_EQ(error.GetCode(), 1);
    EXPECT_EQ(error.GetMessage(), c.message);
    EXPECT_TRUE(document->IsNull());
  }
}
