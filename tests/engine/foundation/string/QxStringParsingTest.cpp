/*
 * Runs time, boolean and float parsing, duration formatting and byte-size formatting over fixed
 * inputs and compares each result with its expected value. Bad text is reported through the log,
 * so the parsing tests hold a log capture while they call the parser, then look at both the value
 * and the caught lines.
 */
#include <gtest/gtest.h>

#include "QxLogCapture.h"
#include "foundation/string/QxStringParsing.h"

// Suffixes are case-sensitive, so "5S" is refused although "s" is a unit, and a bare number counts
// as milliseconds. 99999999 hours would be about 3.6e14 ms, so the result stops at UINT32_MAX
// without a warning.
TEST(StringParsingTime, UnitsAndErrors) {
  const struct {
    const char* text;
    uint32_t milliseconds;
    const char* warning;  // part of the expected warning, or null for none
  } cases[] = {
      {"250ms", 250, nullptr},
      {"250", 250, nullptr},
      {"250  ", 250, nullptr},
      {"1.5 s", 1500, nullptr},
      {"2min", 120000, nullptr},
      {"1 hour", 3600000, nullptr},
      {"3 hours", 0, "Unrecognised time suffix [hours] in provided time value [3 hours]"},
      {"5S", 0, "Unrecognised time suffix [S]"},
      {"-5s", 0, "Negative time values are not supported -- will assume a time of 0."},
      {"abc", 0, "Unrecognised time suffix [abc]"},
      {"..s", 0, "Could not parse provided time value: ..s"},
      {"99999999h", UINT32_MAX, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    qxtest::LogCapture capture;
    EXPECT_EQ(CQXStringParsing::ParseTime(CQXString(c.text)), c.milliseconds);
    if (c.warning != nullptr) {
      // Has to end the test on a mismatch, because the lines below read Lines()[0], which an empty
      // capture does not have.
      ASSERT_EQ(capture.Lines().size(), 1u);
      EXPECT_NE(capture.Lines()[0].message.find(c.warning), std::string::npos) << capture.Lines()[0].message;
      EXPECT_EQ(capture.Lines()[0].tag, "CQXStringParsing");
      EXPECT_EQ(capture.Lines()[0].severity, CQXLogSeverity::Warning);
    } else {
      EXPECT_TRUE(capture.Lines().empty());
    }
  }
}

TEST(StringParsingValues, BoolAndFloatLogBadText) {
  qxtest::LogCapture capture;
  EXPECT_TRUE(CQXStringParsing::ParseBool(CQXString(" Enabled ")));
  EXPECT_FALSE(CQXStringParsing::ParseBool(CQXString("off")));
  EXPECT_TRUE(capture.Lines().empty());
  EXPECT_FALSE(CQXStringParsing::ParseBool(CQXString("maybe")));
  EXPECT_TRUE(
      capture.Contains("Could not parse provided boolean value [maybe] -- a value of 'false' will be assumed."));

  EXPECT_FLOAT_EQ(CQXStringParsing::ParseFloat(CQXString(" 2.5px")), 2.5f);
  EXPECT_EQ(CQXStringParsing::ParseFloat(CQXString("px")), 0.0f);
  EXPECT_TRUE(capture.Contains("Could not parse provided float value: px"));
}

// The run length sets the least number of digits: 5 through "%sss%" gives "005". Hours do not wrap
// at a day, so 90000 / 3600 gives 25.
TEST(FormatDuration, Patterns) {
  const struct {
    uint64_t seconds;
    const char* pattern;
    const char* text;
  } cases[] = {
      {3723, "%hh%:%mm%:%ss%", "01:02:03"}, {59, "%mm%:%ss%", "00:59"}, {90000, "%h%", "25"}, {5, "%sss%", "005"},
      {3723, "%x% %hh", "%x% %hh"},  // unknown letter, unclosed run
      {3723, "100%% %s%", "100%% 3"},       {3723, "é %m%", "é 2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QxFormatDuration(c.seconds, CQXString(c.pattern)).GetStdString(), c.text) << c.pattern;
  }
  EXPECT_TRUE(QxDurationHasHours(3600));
  EXPECT_FALSE(QxDurationHasHours(3599));
  EXPECT_TRUE(QxDurationHasMinutes(60));
  EXPECT_FALSE(QxDurationIsNotZero(0));
}

// Units step at 1024: 1536 / 1024 gives 1.5 KiB. UINT64_MAX is just under 16 * 2^60 and rounds to
// 16.0 EiB.
TEST(FormatByteSize, UnitsAndPrecision) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},    {1, "1 byte"},           {2, "2 bytes"},          {1023, "1023 bytes"},     {1024, "1.0 KiB"},
      {1536, "1.5 KiB"}, {3ull << 20, "3.0 MiB"}, {1ull << 60, "1.0 EiB"}, {UINT64_MAX, "16.0 EiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(QxFormatByteSize(c.bytes).GetStdString(), c.text) << c.bytes;
}
