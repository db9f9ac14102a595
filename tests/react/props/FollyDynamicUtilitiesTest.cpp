/*
 * Pins how JavaScript values become C++ values: the detail helpers for numbers and texts, the
 * InitFromValue overloads that fill a target and return whether they could, and ExpandArgument,
 * which converts one element of an argument array. Most InitFromValue tests reuse a target over
 * several calls, so that a refused value can be seen to leave what an earlier call stored.
 * ExpandArgument returns a value even on failure and records the failure in a report for that
 * argument and in a flag shared by the calls.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "QxLogCapture.h"
#include "dynamic/QxDynJson.h"
#include "foundation/string/QxString.h"
#include "foundation/string/QxUrl.h"
#include "foundation/value/QxColor.h"
#include "foundation/value/QxDateTime.h"
#include "props/FollyDynamicUtilities.h"
#include "props/FollyDynamicUtilities_inl.h"

namespace qx::react {
namespace {

using qx::dyn::Value;
using qxtest::LogCapture;

TEST(FollyDynamicConversions, NumbersTextsAndUnsigned32BitValues) {
  struct Case {
    Value value;
    std::optional<int64_t> number;
    std::optional<uint32_t> unsigned32;
    std::optional<std::string> text;
  };
  // Each value goes through all three conversions. A fraction such as 3.5 has a text but no whole
  // number, and 4294967296 is one past the unsigned 32-bit range, so it still converts in the
  // first column and not in the second.
  const Case cases[] = {
      {3.0, 3, 3u, "3"},
      {3.5, std::nullopt, std::nullopt, "3.5"},
      {"42", 42, 42u, "42"},
      {" 42 ", 42, 42u, " 42 "},
      {"42px", std::nullopt, std::nullopt, "42px"},
      {true, 1, 1u, "1"},
      {5, 5, 5u, "5"},
      {-1, -1, std::nullopt, "-1"},
      {4294967295LL, 4294967295LL, 4294967295u, "4294967295"},
      {4294967296LL, 4294967296LL, std::nullopt, "4294967296"},
      {nullptr, std::nullopt, std::nullopt, std::nullopt},
      {Value::makeArray(1), std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qx::dyn::toJson(c.value));
    EXPECT_EQ(detail::ToNumberResult(c.value), c.number);
    // This helper is held to the unsigned 32-bit column: -1 and 4294967296 must give nothing here,
    // although ToNumberResult accepts both.
    EXPECT_EQ(detail::ToInt64Result(c.value), c.unsigned32);
    EXPECT_EQ(detail::ToOptionalString(c.value), c.text);
  }
}

TEST(InitFromValue, TextsUrlsDatesAndValues) {
  std::string text = "kept";
  EXPECT_TRUE(InitFromValue(text, Value(12)));
  EXPECT_EQ(text, "12");
  // A default Value is null, which has no text, so the "12" from the call before has to stay.
  EXPECT_FALSE(InitFromValue(text, Value()));
  EXPECT_EQ(text, "12");

  CQXString engineText("kept");
  EXPECT_TRUE(InitFromValue(engineText, Value(false)));
  EXPECT_EQ(engineText, CQXString("0"));
  EXPECT_FALSE(InitFromValue(engineText, Value::makeObject()));
  EXPECT_EQ(engineText, CQXString("0"));

  CQXUrl url;
  EXPECT_TRUE(InitFromValue(url, Value("http://127.0.0.1:8081/index.bundle?platform=qorvex")));
  EXPECT_EQ(url.ToString(), CQXString("http://127.0.0.1:8081/index.bundle?platform=qorvex"));
  // A number is refused as a URL even though the text conversions above accept numbers.
  EXPECT_FALSE(InitFromValue(url, Value(8081)));

  CQXDateTime date;
  LogCapture dateLog;
  // Success only means that the value was a text. Whether it held a date has to be asked of the
  // date itself.
  EXPECT_TRUE(InitFromValue(date, Value("not a date")));
  EXPECT_FALSE(date.IsValid());
  EXPECT_FALSE(InitFromValue(date, Value(0)));

  Value copy;
  EXPECT_TRUE(InitFromValue(copy, Value::makeArray(1, "a")));
  EXPECT_EQ(copy, Value::makeArray(1, "a"));
}

TEST(InitFromValue, ColoursFromTextAndPackedNumbers) {
  CQXColor color;
  // The two outer bytes of the packed number are full and come out as blue and alpha; the two
  // empty middle bytes leave red and green at 0.
  EXPECT_TRUE(InitFromValue(color, Value(0xFF0000FFLL)));
  EXPECT_EQ(color, CQXColor(0.0f, 0.0f, 1.0f, 1.0f));
  EXPECT_TRUE(InitFromValue(color, Value("  #FF0000 ")));
  EXPECT_EQ(color, CQXColor(1.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_FALSE(InitFromValue(color, Value::makeArray(255, 0, 0)));
  EXPECT_FALSE(InitFromValue(color, Value("no such colour")));
  EXPECT_FALSE(InitFromValue(color, Value(-1)));
  EXPECT_FALSE(InitFromValue(color, Value(0.5)));
  // Still the red set from the text, so none of the four refusals touched the target.
  EXPECT_EQ(color, CQXColor(1.0f, 0.0f, 0.0f, 1.0f));
}

TEST(InitFromValue, VectorsAndTheirArrays) {
  glm::vec3 scale(9.0f);
  // A single number fills all three components, and it is the only form accepted here: an array of
  // three and a numeric text are both refused.
  EXPECT_TRUE(InitFromValue(scale, Value(2)));
  EXPECT_EQ(scale, glm::vec3(2.0f));
  EXPECT_FALSE(InitFromValue(scale, Value::makeArray(1, 2, 3)));
  EXPECT_FALSE(InitFromValue(scale, Value("2")));

  glm::vec2 pair(9.0f);
  // Elements go through a number conversion of their own, so the text "2" is accepted inside an
  // array.
  EXPECT_TRUE(InitFromValue(pair, Value::makeArray(1.5, "2")));
  EXPECT_EQ(pair, glm::vec2(1.5f, 2.0f));
  EXPECT_FALSE(InitFromValue(pair, Value(1)));

  // Element 0 goes to the second field, 1 to the first, 2 to the fourth, 3 to the third.
  glm::ivec4 quad(9);
  EXPECT_TRUE(InitFromValue(quad, Value::makeArray(1, 2, 3, 4)));
  EXPECT_EQ(quad, glm::ivec4(2, 1, 4, 3));
}

// Unconvertible or missing elements refuse the value rather than throwing out of the conversion,
// which nothing above it would catch: a prop like [1] or [1, 2, "x", 4] must not end the program.
TEST(InitFromValue, ArraysWithABadOrMissingElementAreRefusedAndLeaveTheValue) {
  glm::vec2 pair(9.0f);
  EXPECT_FALSE(InitFromValue(pair, Value::makeArray(1)));
  // 1e39 is a valid double but lies beyond the largest float, about 3.4e38.
  EXPECT_FALSE(InitFromValue(pair, Value::makeArray(1, 1e39)));
  EXPECT_FALSE(InitFromValue(pair, Value::makeArray(nullptr, 1)));
  EXPECT_EQ(pair, glm::vec2(9.0f));

  glm::ivec4 quad(9);
  EXPECT_FALSE(InitFromValue(quad, Value::makeArray(1, 2, 3)));
  EXPECT_FALSE(InitFromValue(quad, Value::makeArray(1, 2, "x", 4)));
  // 2147483648 is one more than the largest 32-bit signed integer.
  EXPECT_FALSE(InitFromValue(quad, Value::makeArray(1, 2, 3, 2147483648LL)));
  // In [1, 2, "x", 4] the first two elements do convert, so four untouched nines show that nothing
  // is written until all of them have.
  EXPECT_EQ(quad, glm::ivec4(9));
}

TEST(InitFromValue, FontRegistryInfoNeedsFamilyAndFile) {
  FontRegistryInfo info{"kept", "kept", "kept"};
  EXPECT_TRUE(InitFromValue(info, qx::dyn::parseJson(R"({"family": "Sans", "file": "sans.ttf"})")));
  EXPECT_EQ(info.family, "Sans");
  EXPECT_EQ(info.file, "sans.ttf");
  // An absent style is not an error, but it clears the old one instead of keeping "kept".
  EXPECT_EQ(info.style, "");
  EXPECT_TRUE(InitFromValue(info, qx::dyn::parseJson(R"({"family": "Sans", "file": "b.ttf", "style": "Bold"})")));
  EXPECT_EQ(info.style, "Bold");
  // The family is present and only the file is missing; "Sans" below shows that the family was not
  // stored ahead of that check.
  EXPECT_FALSE(InitFromValue(info, qx::dyn::parseJson(R"({"family": "Serif", "style": "Italic"})")));
  EXPECT_FALSE(InitFromValue(info, Value::makeArray("Serif", "serif.ttf")));
  EXPECT_EQ(info.family, "Sans");
  EXPECT_EQ(info.style, "Bold");
}

TEST(InitFromValue, Percentages) {
  struct Case {
    Value value;
    std::optional<float> expected;
  };
  // In a text the sign is required, has to follow the number directly and must end the text;
  // blanks are tolerated only in front. A JavaScript number needs no sign, so 12.5 passes and
  // "12.5" does not.
  const Case cases[] = {
      {"0%", 0.0f},
      {"12.5%", 12.5f},
      {"50%", 50.0f},
      {" 7%", 7.0f},
      {12.5, 12.5f},
      {3, 3.0f},
      {"12.5", std::nullopt},
      {"%", std::nullopt},
      {"5 %", std::nullopt},
      {"5x%", std::nullopt},
      {true, std::nullopt},
      {nullptr, std::nullopt},
      // A line break before the number: the stream would skip it, the text is still refused.
      {"\n5%", std::nullopt},
      {"5\r%", std::nullopt},
      {"5%%", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qx::dyn::toJson(c.value));
    // No row converts to -1, so finding it afterwards proves that a refused value left the target
    // alone.
    qx::Percentage percentage{-1.0f};
    EXPECT_EQ(InitFromValue(percentage, c.value), c.expected.has_value());
    EXPECT_EQ(percentage.value, c.expected.value_or(-1.0f));
  }
}

TEST(ExpandArgument, AMissingArgumentFailsAndNoLaterSuccessClearsTheFlag) {
  const Value args = Value::makeArray("7");
  std::array<FollyDynamicArgsConversionReport, 2> reports{};
  bool failed = false;
  // The index picks both the array element and the type from the list, here element 1 as bool. The
  // array holds one element, so the argument is missing and false stands in.
  EXPECT_EQ((detail::ExpandArgument<1, unsigned long long, bool>(args, reports, failed)), false);
  EXPECT_TRUE(failed);
  EXPECT_EQ(reports[1].argumentIndex, 1u);
  EXPECT_TRUE(reports[1].failed);
  EXPECT_EQ((detail::ExpandArgument<0, unsigned long long, bool>(args, reports, failed)), 7u);
  EXPECT_FALSE(reports[0].failed);
  // The flag is only ever raised, which lets a caller expand all arguments and test it once at the
  // end.
  EXPECT_TRUE(failed);
}

TEST(ExpandArgument, ConvertersOfTheEngineTypesAndUnsignedValues) {
  const Value args = Value::makeArray(4294967296LL, "label", Value::makeArray(1, 2.0, "3"), 1500);
  std::array<FollyDynamicArgsConversionReport, 4> reports{};
  bool failed = false;
  // 4294967296 is 2 to the 32nd, which plain narrowing would also turn into 0. The report, not the
  // returned value, tells the failure apart.
  EXPECT_EQ((detail::ExpandArgument<0, unsigned, CQXString, std::vector<unsigned long long>, std::chrono::milliseconds>(
                args, reports, failed)),
            0u);
  EXPECT_TRUE(reports[0].failed);
  EXPECT_EQ((detail::ExpandArgument<1, unsigned, CQXString, std::vector<unsigned long long>, std::chrono::milliseconds>(
                args, reports, failed)),
            CQXString("label"));
  // Elements of a vector argument convert one by one, so 2.0 and "3" become 2 and 3.
  EXPECT_EQ((detail::ExpandArgument<2, unsigned, CQXString, std::vector<unsigned long long>, std::chrono::milliseconds>(
                args, reports, failed)),
            (std::vector<unsigned long long>{1, 2, 3}));
  EXPECT_EQ((detail::ExpandArgument<3, unsigned, CQXString, std::vector<unsigned long long>, std::chrono::milliseconds>(
                args, reports, failed)),
            std::chrono::milliseconds(1500));
  // The shared flag is already set by argument 0, so the other three can only be judged by their
  // reports.
  EXPECT_FALSE(reports[1].failed || reports[2].failed || reports[3].failed);
}

}  // namespace
}  // namespace qx::react
