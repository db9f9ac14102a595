/*
 * Checks the strict and relaxed JSON printers and the parser for dynamic values. The tables cover
 * what each printer writes or refuses, the offset at which the parser reports bad text, and the
 * type and value it gives to good text. Printers and parser share a limit of 100 nested levels.
 * The last test exchanges documents with a Python script through a temporary directory, in both
 * directions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>

#include "QxTestFixtures.h"
#include "dynamic/QxDynJson.h"

using qx::dyn::JsonParseError;
using qx::dyn::JsonPrintError;
using qx::dyn::parseJson;
using qx::dyn::toJson;
using qx::dyn::toRelaxedJson;
using qx::dyn::Value;

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Wraps an empty array depth - 1 times, so nested(1) is [] and nested(3) is [[[]]].
Value nested(int depth) {
  Value value = Value::makeArray();
  for (int i = 1; i < depth; ++i) value = Value::makeArray(std::move(value));
  return value;
}

}  // namespace

TEST(DynamicJson, PrintsCompactJson) {
  // Control characters below 0x20 are escaped, while the slash, 0x7f and UTF-8 text are written as
  // they are. Objects print in the order of insertion, "z" before "a". The string with a zero byte
  // needs its length of 18, or it would end at that byte.
  const struct {
    Value value;
    const char* text;
  } cases[] = {
      {Value(), "null"},
      {Value(false), "false"},
      {Value(42.0), "42"},
      {Value(-0.0), "-0"},
      {Value(0.1), "0.1"},
      {Value(1e21), "1E21"},
      {Value(1.5e-7), "1.5E-7"},
      {Value(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {Value("quote\" backslash\\ slash/ tab\t newline\n"), R"("quote\" backslash\\ slash/ tab\t newline\n")"},
      {Value(std::string("nul\0 one\x01 us\x1f del\x7f", 18)), R"("nul\u0000 one\u0001 us\u001F del)" "\x7f\""},
      {Value("é 日本 😀"), "\"é 日本 😀\""},
      {Value::makeArray(), "[]"},
      {Value::makeObject(), "{}"},
      {Value::makeObject({{"z", 1}, {"a", Value::makeArray(true, nullptr, 2.5, "x")}, {"m", Value::makeObject()}}),
       R"({"z":1,"a":[true,null,2.5,"x"],"m":{}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toJson(c.value), c.text);
    // Wherever strict JSON exists, the relaxed printer writes the same text.
    EXPECT_EQ(toRelaxedJson(c.value), c.text);
  }
}

TEST(DynamicJson, RelaxedPrinterWritesWhatJsonCannot) {
  // Each row holds something strict JSON has no form for: NaN or an infinity, a key that is not a
  // string, or bytes that are not UTF-8.
  const struct {
    Value value;
    const char* relaxed;
  } cases[] = {
      {Value(kNan), "NaN"},
      {Value::makeArray(kInf, -kInf, 1), "[Infinity,-Infinity,1]"},
      {Value::makeObject({{1, 2}, {2.5, "x"}, {true, nullptr}, {nullptr, Value::makeArray(kNan)}}),
       R"({1:2,2.5:"x",true:null,null:[NaN]})"},
      {Value::makeObject({{Value::makeArray(1, "a"), 0}}), R"({[1,"a"]:0})"},
      {Value("bad \xff byte"), "\"bad \xff byte\""},
      {Value::makeObject({{"\xc3", 1}}), "{\"\xc3\":1}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toRelaxedJson(c.value), c.relaxed);
    std::ostringstream stream;
    // Streaming a value gives the relaxed text, so it can also print values that toJson refuses.
    stream << c.value;
    EXPECT_EQ(stream.str(), c.relaxed);
    EXPECT_THROW(toJson(c.value), JsonPrintError) << c.relaxed;
  }
}

TEST(DynamicJson, DepthLimitOfOneHundred) {
  const Value deepest = nested(100);
  EXPECT_EQ(toJson(deepest), std::string(100, '[') + std::string(100, ']'));
  EXPECT_EQ(parseJson(std::string(100, '[') + std::string(100, ']')), deepest);

  const Value tooDeep = nested(101);
  EXPECT_THROW(toJson(tooDeep), JsonPrintError);
  EXPECT_THROW(toRelaxedJson(tooDeep), JsonPrintError);
  // A hostile document is refused at the limit, without recursing through the rest of it.
  const std::string hostile = std::string(1000000, '[');
  try {
    parseJson(hostile);
    FAIL() << "no JsonParseError";
  } catch (const JsonParseError& error) {
    // The offset is just past the 101st bracket: parsing stopped there, with 999,899 brackets
    // unread.
    EXPECT_EQ(error.offset(), 101u);
    EXPECT_NE(std::string(error.what()).find("nested deeper than 100 levels"), std::string::npos) << error.what();
  }
  std::string objects;
  // Objects count towards the limit as arrays do, so 101 of them are refused even though the text
  // is otherwise valid.
  for (int i = 0; i < 101; ++i) objects += "{\"k\":";
  EXPECT_THROW(parseJson(objects + "1" + std::string(101, '}')), JsonParseError);
}

TEST(DynamicJson, ParserRefusesAnythingButStrictJson) {
  const struct {
    // A std::string and not a char pointer, because two rows contain a zero byte that would cut
    // them short.
    std::string text;
    // Usually the place where the text stops being JSON: in "[1,]" it is 3, the bracket where a
    // value should stand. A number out of range, such as 1e400, is reported at its start. A lone
    // high surrogate is reported at its backslash, a lone low one just past the closing quote.
    size_t offset;
  } cases[] = {
      {"", 0},
      {"   ", 3},
      {"[1,]", 3},
      {R"({"a":1,})", 7},
      {"{'a':1}", 1},
      {R"({"a"})", 4},
      {"NaN", 0},
      {"Infinity", 0},
      {"[-Infinity]", 2},
      {"[1] x", 4},
      {"1 2", 2},
      {"01", 1},
      {"1.", 2},
      {".5", 0},
      {"+1", 0},
      {"1e400", 0},
      {"tru", 3},
      {"// comment\n1", 0},
      {"/* comment */ 1", 0},
      {"\"tab\tinside\"", 4},
      {"\"\\x\"", 1},
      {"\"\\ud800\"", 1},
      {"[\"\\udc00\"]", 9},
      // Text that is not UTF-8 is reported at the end of its string.
      {"\"\xff\"", 3},
      {"\"\xc3\"", 3},
      {"\"\xc0\xaf\"", 4},
      {"\"\xed\xa0\x80\"", 5},
      {"\"\xf4\x90\x80\x80\"", 6},
      {"{\"\xe9\":1}", 4},
      {std::string("1\0 2", 4), 1},
      {std::string("[\"a\0b\"]", 7), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parseJson(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const JsonParseError& error) {
      EXPECT_EQ(error.offset(), c.offset) << error.what();
    }
  }
}

TEST(DynamicJson, ParsedNumbersStringsAndKeys) {
  const struct {
    const char* text;
    Value value;
    // Checked separately because an integer and a double of the same number compare equal. "1.0"
    // must stay a double; "-0" becomes one since an integer has no negative zero; and
    // 9223372036854775808, one past the largest int64, becomes one too.
    qx::dyn::Type type;
  } cases[] = {
      {"0", Value(0), qx::dyn::Type::Int64},
      {"-0", Value(-0.0), qx::dyn::Type::Double},
      {"9223372036854775807", Value(std::numeric_limits<int64_t>::max()), qx::dyn::Type::Int64},
      {"-9223372036854775808", Value(std::numeric_limits<int64_t>::min()), qx::dyn::Type::Int64},
      {"9223372036854775808", Value(9223372036854775808.0), qx::dyn::Type::Double},
      {"-9223372036854775809", Value(-9223372036854775808.0), qx::dyn::Type::Double},
      {"123456789012345678901234567890", Value(1.2345678901234568e29), qx::dyn::Type::Double},
      {"1.0", Value(1.0), qx::dyn::Type::Double},
      {"1E2", Value(100.0), qx::dyn::Type::Double},
      {"0.1", Value(0.1), qx::dyn::Type::Double},
      {"2.2250738585072011e-308", Value(2.2250738585072011e-308), qx::dyn::Type::Double},
      {"5e-324", Value(5e-324), qx::dyn::Type::Double},
      {R"("\u00e9\ud83d\ude00\u0000\/")", Value(std::string("é😀\0/", 8)), qx::dyn::Type::String},
      {" \t\r\n true \n", Value(true), qx::dyn::Type::Bool},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Value parsed = parseJson(c.text);
    EXPECT_EQ(parsed.type(), c.type);
    EXPECT_EQ(parsed, c.value);
  }

  // A repeated key keeps its first position and takes the last value, as JSON.parse does.
  const Value object = parseJson(R"( { "a" : 1 , "b" : [ 2 , 3 ] , "a" : { "c" : null } } )");
  EXPECT_EQ(toJson(object), R"({"a":{"c":null},"b":[2,3]})");
}

// The parser reads digits without a point or an exponent as an integer when they fit 64 bits, so
// an integral double from 2^53 on must not print shortest digits that name another integer.
TEST(DynamicJson, LargeIntegralDoublesReadBackAsTheSameNumber) {
  // The shortest digits for 777777777777777792 would give 777777777777777800, which the parser
  // would take as a different integer, so the exact digits are printed. From 2^63 on the digits no
  // longer fit an int64 and are read as a double, so the shortest form, 9223372036854776000, is
  // enough.
  const struct {
    double number;
    const char* text;
  } cases[] = {
      {777777777777777792.0, "777777777777777792"},
      {-777777777777777792.0, "-777777777777777792"},
      {9007199254740994.0, "9007199254740994"},
      {9223372036854774784.0, "9223372036854774784"},
      {-9223372036854775808.0, "-9223372036854775808"},
      {9223372036854775808.0, "9223372036854776000"},
      {1e20, "100000000000000000000"},
      {9007199254740991.0, "9007199254740991"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = toJson(Value(c.number));
    EXPECT_EQ(text, c.text);
    // Below 2^63 the parser returns an integer here; the comparison holds because values compare
    // by number across the two types.
    EXPECT_EQ(parseJson(text), Value(c.number));
  }
}

// Documents written by Python's json module, in varied layouts, parse and print back as the same
// values; Python then reads the printed text and compares it with its own document.
TEST(DynamicJson, PythonDocumentsRoundTrip) {
  qxtest::TempDir dir;
  const std::string tool = qxtest::ShellQuote((qxtest::ToolsDir() / "dynamic" / "json_documents.py").string());
  const std::string python = qxtest::ShellQuote(qxtest::Python());
  const auto generated =
      qxtest::Run(python + " " + tool + " generate " + qxtest::ShellQuote(dir.Path().string()) + " 400 8");
  ASSERT_EQ(generated.status, 0);

  int documents = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    // The results are written into the directory being listed. This filter keeps an "out-" file
    // from being taken for a document.
    if (name.rfind("doc-", 0) != 0) continue;
    SCOPED_TRACE(name);
    const Value value = parseJson(qxtest::ReadFile(entry.path()));
    const std::string printed = toJson(value);
    // A large integral double prints as integer digits and reads back as an integer, so the
    // fixed point is the text.
    EXPECT_EQ(toJson(parseJson(printed)), printed);
    // Replaces the "doc-" prefix by "out-" and keeps the rest of the name, which pairs each result
    // with its document.
    ASSERT_TRUE(qxtest::WriteFile(dir / ("out-" + name.substr(4)), printed));
    ++documents;
  }
  EXPECT_EQ(documents, 400);

  // Must follow the loop, since the script's check needs the printed files.
  const auto checked = qxtest::Run(python + " " + tool + " check " + qxtest::ShellQuote(dir.Path().string()));
  EXPECT_EQ(checked.status, 0) << checked.output;
  // The count in the output shows that the script checked all 400 documents, which a zero status
  // alone would not.
  EXPECT_EQ(checked.output, "ok 400\n");
}
