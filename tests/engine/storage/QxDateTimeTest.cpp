/*
 * Checks date parsing, formatting, arithmetic and field rules against tables of hand-written cases
 * and against rows that a Python script generates. The process time zone is shared state that
 * local conversions depend on, so the tests that depend on it hold a scoped zone before they build
 * or read dates. Table loops trace the current row's text or name, so that a failure says which
 * row broke. Outputs are preset to odd values such as 42, 7 or 77, which shows whether a failed
 * call left them alone. Where a refusal is logged, a log capture opened before the call gives the
 * exact lines.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "foundation/value/QxDateTime.h"

namespace {

// A zone whose offset changes over the year, so code that assumes a fixed offset gives wrong hours
// for part of the dates. Its standard offset is five hours behind UTC.
constexpr const char* kNewYork = "America/New_York";

// Cases from tests/tools/make_date_fixtures.py, split at tabs.
std::vector<std::vector<std::string>> DateFixture(const std::string& arguments) {
  // The script path is quoted for the shell but the arguments are appended as they are, so a
  // caller passes several of them in one string, separated by spaces.
  const qxtest::CommandResult result =
      qxtest::Run(qxtest::Python() + " " + qxtest::ShellQuote((qxtest::ToolsDir() / "make_date_fixtures.py").string()) +
                  " " + arguments);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one. After a failed run the rows that were printed are still returned.
  EXPECT_EQ(result.status, 0);
  std::vector<std::vector<std::string>> cases;
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    // An empty field after a final tab is dropped: "a\tb\t" gives two fields. Callers therefore
    // check the row size before they index into it.
    std::string field;
    while (std::getline(parts, field, '\t')) fields.push_back(field);
    cases.push_back(fields);
  }
  return cases;
}

// Takes calendar numbers, with months from 1 to 12, and converts them to what struct tm expects:
// Utc(2018, 1, 1) sets tm_year 118 and tm_mon 0. The instant does not depend on the process zone,
// but the fields read back from the result are local ones.
CQXDateTime Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  struct tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  return CQXDateTime(QxMakeUtcTime(&fields));
}

}  // namespace

// ---- RFC 1123 ----

TEST(DateTimeRfc1123, ZonesMonthsAndYears) {
  qxtest::ScopedTimeZone zone("UTC0");
  // A null message means that the log is not looked at for that row; it does not assert that
  // nothing was logged.
  struct Case {
    const char* text;
    bool ok;
    time_t seconds;
    const char* message;
  };
  // A zone behind UTC makes the instant later: midnight EST is 05:00 UTC, so 1514764800 + 18000 =
  // 1514782800. CEST is two hours ahead, which takes 7200 off and gives 1514757600.
  const Case cases[] = {
      {"Mon, 01 Jan 2018 00:00:00 GMT", true, 1514764800, nullptr},
      {"Mon, 01 Jan 2018 00:00:00 EST", true, 1514782800, nullptr},
      {"Mon, 01 Jan 2018 00:00:00 CEST", true, 1514757600, nullptr},
      {"Mon, 01 Jan 2018 00:00:00 IST", true, 1514768400, nullptr},  // the first IST row wins
      {"Mon, 01 Foo 2018 00:00:00 GMT", true, 1514764800, nullptr},  // unknown month: January
      {"Mon, 01 Jan 2018 00:00:00 XYZ", false, 0, "XYZ is an invalid timezone."},
      {"Mon, 01 Jan 2018 00:00:00 gmt", false, 0, "gmt is an invalid timezone."},
      {"Sun, 06 Nov 1969 08:49:37 GMT", false, 0, "Cannot calculate epoch for years before 1970 and after 3000."},
      {"Sun, 06 Nov 3001 08:49:37 GMT", false, 0, "Cannot calculate epoch for years before 1970 and after 3000."},
      {"", false, 0, "Cannot calculate epoch for years before 1970 and after 3000."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    qxtest::LogCapture log;
    // Starts from a valid, recognisable instant, since a refused text must leave the date as it
    // was and not reset it.
    CQXDateTime date(static_cast<time_t>(42));
    EXPECT_EQ(date.ParseRFC1123(c.text), c.ok);
    EXPECT_EQ(date.GetEpochTime(), c.ok ? c.seconds : 42);
    if (c.message != nullptr) {
      // ASSERT, so that the indexing below is not reached with an empty list. The capture is
      // created afresh for each row, so exactly one line means one line from this parse.
      ASSERT_EQ(log.Lines().size(), 1u);
      EXPECT_EQ(log.Lines()[0].message, c.message);
      EXPECT_EQ(log.Lines()[0].tag, "CQXDateTime");
      EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Debug);
    }
  }
}

// Parses GMT text in a zone that is not GMT and expects the same text back, while the getters show
// local time for the same instant.
TEST(DateTimeRfc1123, GmtTextRoundTrips) {
  qxtest::ScopedTimeZone zone(kNewYork);
  CQXDateTime date;
  ASSERT_TRUE(date.ParseRFC1123("Mon, 01 Jan 2018 00:00:00 GMT"));
  EXPECT_EQ(date.FormatString(CQXDateTime::RFC1123), "Mon, 01 Jan 2018 00:00:00 GMT");
  // The fields are the local view: New York is five hours behind in January.
  EXPECT_EQ(date.GetYear(), 2017);
  // Months count from 0, so 11 is December: midnight GMT on 1 January 2018 is 19:00 on 31 December
  // 2017 in New York.
  EXPECT_EQ(date.GetMonth(), 11);
  EXPECT_EQ(date.GetHour(), 19);
}

// Without a zone the text is read as wall time in the process zone. 08:49:37 in New York in
// November is 18000 seconds later than 08:49:37 GMT, which is 784111777, hence 784129777.
TEST(DateTimeRfc1123, WithoutZoneIsLocal) {
  qxtest::ScopedTimeZone zone(kNewYork);
  CQXDateTime date;
  ASSERT_TRUE(date.ParseRFC1123("Sun, 06 Nov 1994 08:49:37"));
  EXPECT_EQ(date.GetEpochTime(), 784129777);  // 13:49:37 UTC
  EXPECT_EQ(date.GetHour(), 8);
}

// Each row holds the expected epoch seconds, then the text. Running the rows under two process
// zones shows that the result follows the zone the text names and not the local one.
TEST(DateTimeRfc1123, AgreesWithPythonEmailUtils) {
  for (const char* zoneName : {"UTC0", kNewYork}) {
    qxtest::ScopedTimeZone zone(zoneName);
    for (const auto& c : DateFixture("rfc1123 300 1123")) {
      ASSERT_EQ(c.size(), 2u);
      SCOPED_TRACE(c[1]);
      CQXDateTime date;
      ASSERT_TRUE(date.ParseRFC1123(CQXString(c[1])));
      EXPECT_EQ(static_cast<long long>(date.GetEpochTime()), std::stoll(c[0]));
      // FormatString writes the zone as GMT, so text with another zone name would not come back
      // the same even when the instant is right.
      if (c[1].ends_with(" GMT")) {
        EXPECT_EQ(date.FormatString(CQXDateTime::RFC1123), CQXString(c[1]));
      }
    }
  }
}

// ---- HTTP dates ----

TEST(DateTimeHttpDate, ThreeFormsAsUtcInAnyZone) {
  // Two-digit years are read against a fixed now: 2025-06-15T12:00:00Z.
  constexpr int64_t kNow = 1749988800;
  constexpr int64_t kNov1994 = 784111777;  // 1994-11-06T08:49:37Z
  struct Case {
    const char* text;
    // An optional rather than a -1 marker, because -1 is a valid answer here: it is the second
    // before the epoch, 1969-12-31T23:59:59Z.
    std::optional<int64_t> seconds;  // nothing: invalid
  };
  // The two-digit rows sit on both sides of the window's edge. With now at noon on 15 June 2025,
  // "15-Jun-75 12:00:00" is exactly 50 years ahead and stays in 2075, giving 3327825600; one
  // second more falls back to 1975, giving 172065601.
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", kNov1994},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kNov1994},
      {"Sun Nov  6 08:49:37 1994", kNov1994},
      {"Sun Nov 06 08:49:37 1994", kNov1994},
      {"sun, 06 NOV 1994 08:49:37 gmt", kNov1994},
      {"SUNDAY, 06-nov-94 08:49:37 Gmt", kNov1994},
      {"Sun, 06 Nov 1994 08:49:37 UTC", kNov1994},
      {"Sun, 06 Nov 1994 08:49:37", kNov1994},      // no zone: still UTC
      {"Sun, 06 Nov 1994 08:49 GMT", 784111740},    // no seconds
      {"Sun, 6 Nov 1994 8:49:37 GMT", kNov1994},    // one-digit day and hour
      {"Mon, 06 Nov 1994 08:49:37 GMT", kNov1994},  // a weekday that disagrees is not checked
      {"Wed, 09-Jun-2021 10:18:14 GMT", 1623233894},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Wed, 31 Dec 1969 23:59:59 GMT", -1},
      {"Mon, 01 Jan 1900 00:00:00 GMT", -2208988800},
      {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
      {"Thu, 29 Feb 2024 12:00:00 GMT", 1709208000},
      {"Tue, 30 Jun 2015 23:59:60 GMT", 1435708799},  // a leap second: the second before
      // Two-digit years: at most 50 years after now, else the century before.
      {"Saturday, 15-Jun-75 12:00:00 GMT", 3327825600},
      {"Sunday, 15-Jun-75 12:00:01 GMT", 172065601},
      {"Thursday, 01-Jan-76 00:00:00 GMT", 189302400},
      {"Monday, 31-Dec-74 23:59:59 GMT", 3313526399},
      {"Saturday, 01-Jan-00 00:00:00 GMT", 946684800},
      {"Wed, 01 Jan 25 00:00:00 GMT", 1735689600},

      {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 November 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 00 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 32 Oct 1994 08:49:37 GMT", std::nullopt},
      {"Thu, 31 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Wed, 29 Feb 2023 08:49:37 GMT", std::nullopt},
      {"Thu, 29 Feb 1900 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:60 GMT", std::nullopt},  // 60 only as the day's last second
      {"Sun, 06 Nov 1994 08:49:61 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 EST", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 +0000", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT trailing", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37.5 GMT", std::nullopt},
      {"Sun, 06 Nov 994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994", std::nullopt},
      {"Sun, 06-Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Funday, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {"Sun Nov  6 08:49:37 94", std::nullopt},
      {"Sun Nov  6 08:49:37 1994 GMT", std::nullopt},
      {"1994-11-06T08:49:37Z", std::nullopt},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"-1", std::nullopt},
  };
  // The expected values are the same for both zones. A parser that let local time in would be
  // 18000 seconds off under EST5, even for the rows that name no zone.
  for (const char* zoneName : {"UTC0", "EST5"}) {
    qxtest::ScopedTimeZone zone(zoneName);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(zoneName) + ": " + c.text);
      // Passing the fixed now keeps the two-digit rows from changing their century as the real
      // clock moves on.
      EXPECT_EQ(CQXDateTime::ParseHttpDate(c.text, kNow), c.seconds);
    }
  }
  // Against the clock, until 2044 at least: 94 is still 1994.
  EXPECT_EQ(CQXDateTime::ParseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), kNov1994);
}

// Writes dates from the fixture with FormatString and reads them back with the HTTP parser. The
// written text ends in GMT whatever the process zone is, so the seconds must survive unchanged.
TEST(DateTimeHttpDate, ReadsWhatTheEngineWrites) {
  qxtest::ScopedTimeZone zone(kNewYork);
  for (const auto& c : DateFixture(std::string("local 100 2222 ") + kNewYork)) {
    ASSERT_EQ(c.size(), 5u);
    SCOPED_TRACE(c[4]);
    const CQXDateTime date(static_cast<time_t>(std::stoll(c[0])));
    EXPECT_EQ(CQXDateTime::ParseHttpDate(date.FormatString(CQXDateTime::RFC1123)), std::stoll(c[0]));
  }
}

// ---- ISO 8601 ----

TEST(DateTimeIso8601, OffsetsZonesAndSeparators) {
  qxtest::ScopedTimeZone zone("UTC0");
  struct Case {
    const char* text;
    bool ok;
    time_t seconds;
    const char* message;
  };
  // An offset is subtracted to reach UTC: 05:00:00+05:00 is midnight UTC, and 00:00:00-01:30 is
  // 1514764800 + 5400 = 1514770200. The failing rows cover three kinds of refusal, each with its
  // own message: a bad zone, a year out of range and a malformed date.
  const Case cases[] = {
      {"2018-01-01T00:00:00Z", true, 1514764800, nullptr},
      {"2018-01-01T05:00:00+05:00", true, 1514764800, nullptr},
      {"2018-01-01T00:00:00-01:30", true, 1514770200, nullptr},
      {"2018-01-01T00:00:00 UTC", true, 1514764800, nullptr},
      {"2018-01-01T00:00:00 EST", true, 1514782800, nullptr},
      {"2018/01/01T00.00.00Z", true, 1514764800, nullptr},
      {"2018-01-01T00:00:00", true, 1514764800, nullptr},  // local, and the process is in UTC
      {"2018-01-31 00:00:00", true, 1517356800, nullptr},
      // The blank is skipped and the hour's first digit becomes the separator: 00:20:30.
      {"2018-01-31 10:20:30", true, 1517358030, nullptr},
      {"2018-01-01T00:00:00+05:0x", false, 0, "+05:0x is an invalid timezone."},
      {"2018-01-01T00:00:00+0500", false, 0, "+0500 is an invalid timezone."},
      {"2018-01-01T00:00:00.000Z", false, 0, ".000Z is an invalid timezone."},
      {"1969-12-31T23:59:59Z", false, 0, "Cannot calculate epoch for years before 1970 and after 3000."},
      {"2018-01-01", false, 0, "Input string: 2018-01-01 improperly formated."},
      {"soon", false, 0, "Input string: soon improperly formated."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    qxtest::LogCapture log;
    struct tm fields{};
    // Presets both outputs, because a refused text must change neither the fields nor the seconds.
    fields.tm_year = 77;
    time_t seconds = 42;
    EXPECT_EQ(CQXDateTime::ParseISO8601(c.text, &fields, &seconds), c.ok);
    EXPECT_EQ(seconds, c.ok ? c.seconds : 42);
    if (!c.ok) {
      EXPECT_EQ(fields.tm_year, 77);
      ASSERT_EQ(log.Lines().size(), 1u);
      EXPECT_EQ(log.Lines()[0].message, c.message);
      EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Debug);
    }
  }
}

TEST(DateTimeIso8601, AgreesWithPythonFromIsoFormat) {
  for (const char* zoneName : {"UTC0", kNewYork}) {
    qxtest::ScopedTimeZone zone(zoneName);
    for (const auto& c : DateFixture("iso8601 300 8601")) {
      ASSERT_EQ(c.size(), 2u);
      SCOPED_TRACE(c[1]);
      // Python writes the offset right after the seconds; the engine reads a zone after a blank
      // or directly after the seconds alike.
      CQXDateTime date;
      // The text is parsed under both process zones and must give the seconds Python gave, so an
      // offset in the text has to win over the local zone.
      ASSERT_TRUE(date.SetFromISO8601(CQXString(c[1])));
      EXPECT_EQ(static_cast<long long>(date.GetEpochTime()), std::stoll(c[0]));
    }
  }
}

// A constructor cannot return a failure, so bad text shows in the object and in the log: the date
// is invalid with epoch -1, and its year reads 1900, as a struct tm with tm_year 0 does. The
// parser's own line comes first, then the constructor's error.
TEST(DateTimeIso8601, TextConstructorReportsGarbage) {
  qxtest::LogCapture log;
  const CQXDateTime date(CQXString("garbage"));
  EXPECT_FALSE(date.IsValid());
  EXPECT_EQ(date.GetEpochTime(), -1);
  EXPECT_EQ(date.GetYear(), 1900);
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_EQ(log.Lines()[0].message, "Input string: garbage improperly formated.");
  EXPECT_EQ(log.Lines()[1].message, "Input string is incorrect");
  EXPECT_EQ(log.Lines()[1].severity, CQXLogSeverity::Error);
}

// ---- Local time ----

TEST(DateTimeLocal, NewYorkWallTimesAgreeWithZoneinfo) {
  qxtest::ScopedTimeZone zone(kNewYork);
  // As used below, a row holds the epoch seconds, the local ISO text, an RFC 1123 text for the
  // same instant, the weekday number and the RFC 1123 text in GMT. The zone is passed to the
  // script as well, so both sides compute in the same one.
  for (const auto& c : DateFixture(std::string("local 300 1111 ") + kNewYork)) {
    ASSERT_EQ(c.size(), 5u);
    SCOPED_TRACE(c[1]);
    const time_t seconds = static_cast<time_t>(std::stoll(c[0]));
    const CQXDateTime fromSeconds(seconds);
    EXPECT_EQ(fromSeconds.FormatString(CQXDateTime::ISO8601), CQXString(c[1]));
    EXPECT_EQ(fromSeconds.GetDayOfWeek(), std::stoi(c[3]));
    EXPECT_EQ(fromSeconds.FormatString(CQXDateTime::RFC1123), CQXString(c[4]));

    // The other direction: three texts for one instant, each parsed into a fresh date so that no
    // result can be left over from the parse before it.
    CQXDateTime iso;
    ASSERT_TRUE(iso.SetFromISO8601(CQXString(c[1])));
    EXPECT_EQ(iso.GetEpochTime(), seconds);
    CQXDateTime rfc;
    ASSERT_TRUE(rfc.ParseRFC1123(CQXString(c[2])));
    EXPECT_EQ(rfc.GetEpochTime(), seconds);
    CQXDateTime gmt;
    ASSERT_TRUE(gmt.ParseRFC1123(CQXString(c[4])));
    EXPECT_EQ(gmt.FormatString(CQXDateTime::ISO8601), CQXString(c[1]));
  }
}

// One thread converts UTC fields in a loop while this one keeps reading local time. A conversion
// that switched the process to UTC for a moment would show up here as an offset of 0 instead of
// -18000.
TEST(DateTimeLocal, UtcConversionLeavesTheProcessZoneAlone) {
  qxtest::ScopedTimeZone zone(kNewYork);
  const time_t january = 1514764800;
  // Atomic because one thread sets it while the other polls it; with a plain bool that would be a
  // data race.
  std::atomic<bool> done{false};
  std::thread converter([&] {
    for (int i = 0; i < 20000; ++i) {
      struct tm fields{};
      fields.tm_year = 118;
      fields.tm_mday = 1;
      QxMakeUtcTime(&fields);
    }
    done = true;
  });
  // Wrong readings are counted and checked once after the loop, so that a breakage gives one
  // failure rather than thousands.
  int wrongZone = 0;
  while (!done) {
    if (QxSafeLocalTime(&january).tm_gmtoff != -5 * 3600) ++wrongZone;
  }
  // The thread must be joined before the test returns, since it refers to the local flag and
  // destroying a joinable std::thread ends the program.
  converter.join();
  EXPECT_EQ(wrongZone, 0);
  EXPECT_STREQ(std::getenv("TZ"), kNewYork);
}

// ---- Fields, validity and comparisons ----

TEST(DateTimeFields, SettersRefuseOutOfRangeAndNormalise) {
  qxtest::ScopedTimeZone zone("UTC0");
  CQXDateTime date = Utc(2018, 4, 15);
  EXPECT_FALSE(date.SetDay(0));
  EXPECT_FALSE(date.SetDay(32));
  EXPECT_FALSE(date.SetMonth(12));
  EXPECT_FALSE(date.SetYear(1969));
  EXPECT_FALSE(date.SetYear(3001));
  EXPECT_FALSE(date.SetHour(24));
  EXPECT_FALSE(date.SetMinute(60));
  EXPECT_FALSE(date.SetSecond(62));
  EXPECT_FALSE(date.SetMonth(-1));
  // Nine refused calls have run by now, and none of them may have changed the date, not even in
  // part.
  EXPECT_EQ(date.GetEpochTime(), Utc(2018, 4, 15).GetEpochTime());

  // A day from 1 to 31 is accepted even where the month is shorter, and the excess carries over:
  // 31 April becomes 1 May, which reads as month 4, counted from 0.
  EXPECT_TRUE(date.SetDay(31));  // April has 30 days
  EXPECT_EQ(date.GetMonth(), 4);
  EXPECT_EQ(date.GetDay(), 1);
  EXPECT_TRUE(date.SetYear(2020));
  EXPECT_TRUE(date.SetHour(13));
  EXPECT_EQ(date.GetEpochTime(), Utc(2020, 5, 1, 13).GetEpochTime());
  EXPECT_EQ(date.GetMonthName(), "May");
  EXPECT_EQ(date.GetMonthAbbreviation(), "May");
  EXPECT_EQ(date.GetDayName(), "Friday");
  EXPECT_EQ(date.GetDayAbbreviation(), "Fri");
}

TEST(DateTimeFields, InvalidValues) {
  qxtest::ScopedTimeZone zone("UTC0");
  // Negative seconds other than -1 are not kept: -5 reads back as -1. The year field says 1970,
  // yet formatting works from the stored -1 and gives the last second of 1969.
  const CQXDateTime negative(static_cast<time_t>(-5));
  EXPECT_FALSE(negative.IsValid());
  EXPECT_EQ(negative.GetEpochTime(), -1);
  EXPECT_EQ(negative.GetYear(), 1970);
  EXPECT_EQ(negative.FormatString(CQXDateTime::RFC1123), "Wed, 31 Dec 1969 23:59:59 GMT");

  CQXDateTime date(static_cast<time_t>(1000));
  EXPECT_FALSE(date.SetEpochTime(-1));
  EXPECT_EQ(date.GetEpochTime(), 1000);

  // An invalid date is not stuck: its -1 still takes part in the addition, and -1 + 1 = 0 is a
  // valid instant again.
  CQXDateTime revived(static_cast<time_t>(-1));
  EXPECT_TRUE(revived.AddSeconds(1));
  EXPECT_TRUE(revived.IsValid());
  EXPECT_EQ(revived.GetYear(), 1970);
}

TEST(DateTimeFields, ComparisonsLookAtFieldsOnly) {
  qxtest::ScopedTimeZone zone("UTC0");
  const CQXDateTime a = Utc(2018, 1, 1, 12, 0, 0);
  struct tm fields = a.GetFields();
  const CQXDateTime sameFields(fields);
  EXPECT_TRUE(a == sameFields);
  CQXDateTime zeroSeconds = a;
  zeroSeconds.SetEpochTime(0);
  EXPECT_TRUE(zeroSeconds < a);

  // One later date for each unit, from the second up to the year. The last three are at midnight
  // while a is at noon, so their hour is smaller and the larger unit has to decide.
  const CQXDateTime later[] = {Utc(2018, 1, 1, 12, 0, 1), Utc(2018, 1, 1, 12, 1, 0), Utc(2018, 1, 1, 13, 0, 0),
                               Utc(2018, 1, 2),           Utc(2018, 2, 1),           Utc(2019, 1, 1)};
  for (const CQXDateTime& b : later) {
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(a <= b);
    EXPECT_TRUE(b >= a);
    EXPECT_TRUE(a != b);
    EXPECT_FALSE(a >= b);
  }
  EXPECT_TRUE(a <= sameFields);
  EXPECT_TRUE(a >= sameFields);
}

// The dates are 100000 seconds apart, yet overriding == alone changes what !=, < and >= answer.
// Those operators must go on calling the virtual ==; comparing the fields directly in them would
// break this for derived classes.
TEST(DateTimeFields, CompositeComparisonsUseOverrides) {
  class AlwaysEqual : public CQXDateTime {
   public:
    using CQXDateTime::CQXDateTime;
    bool operator==(const CQXDateTime&) const override { return true; }
  };
  const AlwaysEqual a(static_cast<time_t>(0));
  const CQXDateTime b(static_cast<time_t>(100000));
  EXPECT_FALSE(a != b);
  EXPECT_FALSE(a < b);
  EXPECT_TRUE(a >= b);
}

// ---- Arithmetic ----

TEST(DateTimeArithmetic, SecondsStayInRange) {
  qxtest::ScopedTimeZone zone("UTC0");
  // The upper limit itself is allowed: adding 10 would pass it and is refused, while adding 5
  // lands on it exactly.
  CQXDateTime date(CQXDateTime::MaxEpochTime - 5);
  EXPECT_FALSE(date.AddSeconds(10));
  EXPECT_EQ(date.GetEpochTime(), CQXDateTime::MaxEpochTime - 5);
  EXPECT_TRUE(date.AddSeconds(5));
  EXPECT_EQ(date.GetEpochTime(), CQXDateTime::MaxEpochTime);

  // 100 - 101 would be -1, the value that marks an invalid date, so the move is refused.
  CQXDateTime early(static_cast<time_t>(100));
  EXPECT_FALSE(early.AddSeconds(-101));
  EXPECT_EQ(early.GetEpochTime(), 100);

  // One second past INT32_MAX needs a time_t wider than four bytes, so the expected answer depends
  // on the platform.
  CQXDateTime y2038(static_cast<time_t>(INT32_MAX));
  EXPECT_EQ(y2038.AddSeconds(1), sizeof(time_t) > 4);
}

TEST(DateTimeArithmetic, UnitsAndChunks) {
  qxtest::ScopedTimeZone zone("UTC0");
  struct Case {
    const char* name;
    bool (CQXDateTime::*add)(int32_t);
    int32_t amount;
    bool ok;
    int64_t seconds;  // moved by, when ok
  };
  // 40000000 minutes are 2400000000 seconds, more than an int32_t holds, and are refused. 1000000
  // hours are 3600000000 seconds, also too many for 32 bits, but must work. 40000000 hours would
  // land beyond the year 6000 and fail. A year from January 2018 is 365 days.
  const Case cases[] = {
      {"minutes", &CQXDateTime::AddMinutes, -90, true, -5400},
      {"minutes overflow", &CQXDateTime::AddMinutes, 40000000, false, 0},
      {"hours", &CQXDateTime::AddHours, 25, true, 90000},
      {"hours in chunks", &CQXDateTime::AddHours, 1000000, true, 3600000000LL},
      {"hours overflow", &CQXDateTime::AddHours, 40000000, false, 0},
      {"days back", &CQXDateTime::AddDays, -1, true, -86400},
      {"days", &CQXDateTime::AddDays, 20000, true, 20000LL * 86400},
      {"years", &CQXDateTime::AddYears, 1, true, 365LL * 86400},
      {"zero", &CQXDateTime::AddYears, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQXDateTime date = Utc(2018, 1, 1);
    const time_t start = date.GetEpochTime();
    EXPECT_EQ((date.*c.add)(c.amount), c.ok);
    // On failure the expected difference is 0: a refused amount leaves the date where it was.
    EXPECT_EQ(date.GetEpochTime() - start, c.ok ? c.seconds : 0);
  }
}

TEST(DateTimeArithmetic, MonthsAddTheLengthsSteppedOver) {
  qxtest::ScopedTimeZone zone("UTC0");
  struct Case {
    CQXDateTime from;
    int32_t months;
    CQXDateTime to;
  };
  // A step adds or takes off the length of the month it starts from, and does not keep the day
  // number. 31 January 2018 plus 31 days is 3 March, and 15 March minus 31 days is 12 February.
  // Going back two months from 10 January takes off 31 and 31, which gives 9 November.
  const Case cases[] = {
      {Utc(2018, 1, 31), 1, Utc(2018, 3, 3)},   {Utc(2020, 1, 31), 1, Utc(2020, 3, 2)},
      {Utc(2018, 3, 15), -1, Utc(2018, 2, 12)}, {Utc(2018, 2, 15), 1, Utc(2018, 3, 15)},
      {Utc(2018, 11, 10), 3, Utc(2019, 2, 10)}, {Utc(2018, 1, 10), -2, Utc(2017, 11, 9)},
  };
  for (const Case& c : cases) {
    CQXDateTime date = c.from;
    SCOPED_TRACE(c.from.FormatString(CQXDateTime::ISO8601).GetStdString());
    EXPECT_TRUE(date.AddMonths(c.months));
    EXPECT_EQ(date.GetEpochTime(), c.to.GetEpochTime());
  }
}

TEST(DateTimeArithmetic, HugeAmountsFailWithoutMovingFar) {
  qxtest::ScopedTimeZone zone("UTC0");
  CQXDateTime date = Utc(2018, 1, 1);
  EXPECT_FALSE(date.AddYears(100000));
  EXPECT_FALSE(date.AddMonths(INT32_MAX));
  EXPECT_FALSE(date.AddMonths(INT32_MIN));
  EXPECT_FALSE(date.AddDays(INT32_MAX));
  // The calls run one after another on the same date, and this checks the upper bound alone. Do
  // not read it as a promise that a failed call leaves the date unchanged.
  EXPECT_LE(date.GetEpochTime(), CQXDateTime::MaxEpochTime);
}

TEST(DateTimeArithmetic, OperatorsUseTheSpanSeconds) {
  qxtest::ScopedTimeZone zone("UTC0");
  const CQXDateTime start = Utc(2018, 1, 1);
  // A date doubles as a span here: its epoch seconds are the amount to move by, so this one stands
  // for 60 seconds.
  const CQXDateTime minute(static_cast<time_t>(60));
  EXPECT_EQ((start + minute).GetEpochTime(), start.GetEpochTime() + 60);
  EXPECT_EQ((start - minute).GetEpochTime(), start.GetEpochTime() - 60);
  CQXDateTime moved = start;
  EXPECT_TRUE(moved += minute);
  EXPECT_TRUE(moved -= minute);
  EXPECT_EQ(moved.GetEpochTime(), start.GetEpochTime());
  // A move that fails gives an unchanged copy.
  const CQXDateTime tooFar(static_cast<time_t>(INT32_MAX));
  // INT32_MAX is more than the 1514764800 seconds of start, so the result would be negative. The
  // binary operators return a date and no success flag, so a refusal is visible only as an
  // unchanged value.
  EXPECT_EQ((start - tooFar).GetEpochTime(), start.GetEpochTime());
  EXPECT_DOUBLE_EQ(start.DifferenceInSeconds(start + minute), 60.0);
  // The member and the free function count the same way, from the first date to the second, so
  // swapping the order turns 60 into -60.
  EXPECT_DOUBLE_EQ(DifferenceInSeconds(start + minute, start), -60.0);
}

// ---- Formatting and calendar rules ----

TEST(DateTimeFormat, PatternsAndForms) {
  qxtest::ScopedTimeZone zone("UTC0");
  const CQXDateTime date(static_cast<time_t>(1514764800));
  EXPECT_EQ(date.Format(""), "");
  EXPECT_EQ(date.Format("%d.%m.%Y"), "01.01.2018");
  // 199 characters are the longest result that fits. At 200 the caller gets the message text as
  // the return value, not an empty string.
  EXPECT_EQ(date.Format(CQXString(std::string(199, 'x'))), CQXString(std::string(199, 'x')));
  EXPECT_EQ(date.Format(CQXString(std::string(200, 'x'))), "Buffer length exceeded");
  EXPECT_EQ(date.FormatString(CQXDateTime::ISO8601), "2018-01-01T00:00:00");
  EXPECT_EQ(date.FormatString(CQXDateTime::RFC1123), "Mon, 01 Jan 2018 00:00:00 GMT");
  // A form number that is not known gives empty text.
  EXPECT_EQ(date.FormatString(7), "");
  std::ostringstream out;
  out << date;
  EXPECT_EQ(out.str(), "2018-01-01T00:00:00");
}

TEST(DateTimeFormat, NormalizeFormatString) {
  // Shorthands are expanded to basic specifiers, and "%-d" becomes "%#d", the Microsoft C
  // runtime's way to drop a leading zero. "%%" is consumed as a pair, which is why the F in "%%F"
  // stays plain text. A lone percent sign after other text is doubled.
  const std::pair<const char*, const char*> cases[] = {
      {"%F %T", "%Y-%m-%d %H:%M:%S"},
      {"%-d", "%#d"},
      {"100%%", "100%%"},
      {"abc%", "abc%%"},
      {"%D", "%m/%d/%y"},
      {"%R", "%H:%M"},
      {"%G", "%Y"},
      {"%%F", "%%F"},
      {"%", "%"},
      {"é%F", "é%Y-%m-%d"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CQXDateTime::NormalizeFormatString(in), out) << in;
}

TEST(DateTimeFormat, CalendarRules) {
  // The month counts from 0, so 1 is February and 3 is April. 2000 is a leap year because 400
  // divides it; 1900 is not, because 100 does and 400 does not.
  EXPECT_EQ(CQXDateTime::GetDaysInMonth(1, 2000), 29);
  EXPECT_EQ(CQXDateTime::GetDaysInMonth(1, 1900), 28);
  EXPECT_EQ(CQXDateTime::GetDaysInMonth(1, 2024), 29);
  EXPECT_EQ(CQXDateTime::GetDaysInMonth(3, 2018), 30);
  // 12 is past December, the last valid month number, and gives 31.
  EXPECT_EQ(CQXDateTime::GetDaysInMonth(12, 2018), 31);
  EXPECT_TRUE(CQXDateTime::IsLeapYear(2400));
  EXPECT_FALSE(CQXDateTime::IsLeapYear(2100));
}

// ---- Time of day ----

TEST(TimeOfDay, FormatAndParse) {
  // 3725 is 1 * 3600 + 2 * 60 + 5. Form 0 pads to two digits throughout; form 1 drops the leading
  // zero, and the hours too when they are zero, so 125 gives "2:05".
  EXPECT_EQ(QxFormatTimeOfDay(3725, 0), "01:02:05");
  EXPECT_EQ(QxFormatTimeOfDay(3725, 1), "1:02:05");
  EXPECT_EQ(QxFormatTimeOfDay(125, 1), "2:05");
  EXPECT_EQ(QxFormatTimeOfDay(427, 0), "00:07:07");
  // The end of the day is included: 86400 is written as 24:00:00, and one second more gives empty
  // text.
  EXPECT_EQ(QxFormatTimeOfDay(86400, 0), "24:00:00");
  EXPECT_EQ(QxFormatTimeOfDay(86401, 0), "");

  uint64_t seconds = 7;
  EXPECT_TRUE(QxParseTimeOfDay("01:02:05", 0, &seconds));
  EXPECT_EQ(seconds, 3725u);
  // Parsing is strict about digit counts and colons, and "24:00:01" is one second past the limit.
  // The output keeps its 7 in each case.
  for (const char* bad : {"1:02:05", "01:02:5", "24:00:01", "01-02-05", "", "01:02:050"}) {
    seconds = 7;
    EXPECT_FALSE(QxParseTimeOfDay(bad, 0, &seconds)) << bad;
    EXPECT_EQ(seconds, 7u);
  }
  // Form 1 can be written but not read back, and a null output pointer is refused with false.
  EXPECT_FALSE(QxParseTimeOfDay("01:02:05", 1, &seconds));
  EXPECT_FALSE(QxParseTimeOfDay("01:02:05", 0, nullptr));
}
