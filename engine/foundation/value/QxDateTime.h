#pragma once
// The engine's calendar value: seconds since 1970 together with their broken-down local-time view.
//
// Local time is whatever the system library's local-time conversion yields for the process (the TZ
// environment variable or the system zone file); the class never reads a zone name itself. Setting
// the seconds recomputes the fields as local time; setting a field recomputes the seconds with
// mktime, which normalises the fields in place (SetDay(31) in April gives 1 May).
//
// Seconds follow the platform's time_t. The arithmetic refuses results beyond MaxEpochTime: the
// 32-bit limit where time_t has 32 bits, else the end of the year 3000, the last year the setters
// and parsers accept.
//
// Threads: a CQXDateTime is a plain value without locking; one object is used by one thread at a
// time. The free conversion helpers below may be called from any thread.

#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <optional>

#include "foundation/string/QxString.h"

class CQXDateTime {
 public:
  // The last second the arithmetic may reach.
  static constexpr time_t MaxEpochTime =
      sizeof(time_t) == 4 ? static_cast<time_t>(INT32_MAX) : static_cast<time_t>(32535215999LL);

  // Forms of FormatString.
  enum Form : int { ISO8601 = 0, RFC1123 = 1 };

  // The current time.
  CQXDateTime();
  // A negative value gives an invalid object (seconds -1, fields of the local view of 0).
  explicit CQXDateTime(time_t seconds);
  // Copies the fields; the seconds come from mktime, which normalises the fields (-1 on failure).
  explicit CQXDateTime(const struct tm& fields);
  // ISO 8601 text (see ParseISO8601); unreadable text logs "Input string is incorrect" and gives an
  // invalid object with zero fields.
  explicit CQXDateTime(const CQXString& text);
  CQXDateTime(const CQXDateTime&) = default;
  CQXDateTime& operator=(const CQXDateTime&) = default;
  virtual ~CQXDateTime() = default;

  // Comparisons look at the fields (year, month, day, hour, minute, second) only, never at the
  // seconds value. The composite ones call the simple ones virtually, so an override of == or >
  // changes them all.
  virtual bool operator==(const CQXDateTime& other) const;
  virtual bool operator!=(const CQXDateTime& other) const;
  virtual bool operator>(const CQXDateTime& other) const;
  virtual bool operator<(const CQXDateTime& other) const;
  virtual bool operator>=(const CQXDateTime& other) const;
  virtual bool operator<=(const CQXDateTime& other) const;
  // The seconds value of span is a duration; false (and no change) when it cannot be applied.
  virtual bool operator+=(const CQXDateTime& span);
  virtual bool operator-=(const CQXDateTime& span);
  // A moved copy, or an unchanged copy when the move fails.
  virtual CQXDateTime operator+(const CQXDateTime& span) const;
  virtual CQXDateTime operator-(const CQXDateTime& span) const;

  // Setters answer false and change nothing for a value out of range.
  int GetDay() const { return m_fields.tm_mday; }
  bool SetDay(int day);  // 1..31
  int GetMonth() const { return m_fields.tm_mon; }
  bool SetMonth(int month);  // 0..11
  int GetYear() const { return m_fields.tm_year + 1900; }
  bool SetYear(int year);  // 1970..3000
  int GetHour() const { return m_fields.tm_hour; }
  bool SetHour(int hour);  // 0..23
  int GetMinute() const { return m_fields.tm_min; }
  bool SetMinute(int minute);  // 0..59
  int GetSecond() const { return m_fields.tm_sec; }
  bool SetSecond(int second);  // 0..61

  // 0 Sunday .. 6 Saturday, from the seconds; 0 when the conversion fails.
  int GetDayOfWeek() const;
  // The process locale's names for the stored fields; empty when there is none.
  CQXString GetMonthName() const;
  CQXString GetMonthAbbreviation() const;
  CQXString GetDayName() const;
  CQXString GetDayAbbreviation() const;

  // The seconds value; when it is 0, mktime of a copy of the fields.
  time_t GetEpochTime() const;
  bool IsValid() const { return GetEpochTime() != -1; }
  // False and no change for a negative value.
  bool SetEpochTime(time_t seconds);
  // Positive when other is later.
  double DifferenceInSeconds(const CQXDateTime& other) const;
  const struct tm& GetFields() const { return m_fields; }

  // strftime of the fields; empty for an empty pattern, "Buffer length exceeded" when the result
  // does not fit 199 bytes.
  CQXString Format(const CQXString& pattern) const;
  // ISO8601: local fields as "%Y-%m-%dT%H:%M:%S" without a zone; RFC1123: the UTC view of the
  // seconds as "Mon, 01 Jan 2018 00:00:00 GMT" (English names in every locale); else empty.
  CQXString FormatString(int form) const;
  // Rewrites "%-", "%D", "%F", "%G", "%R" and "%T" for strftime implementations that lack them.
  static CQXString NormalizeFormatString(const CQXString& pattern);

  // Each false leaves the object as it was, except that the larger units move in chunks and the
  // chunks applied before a failing one stay applied.
  bool AddSeconds(int32_t seconds);
  bool AddMinutes(int32_t minutes);
  bool AddHours(int32_t hours);
  bool AddDays(int32_t days);
  // Adds the lengths of the months stepped over: 31 January + 1 month is 3 March (or 2 March in
  // a leap year); 15 March - 1 month is 12 February in a common year.
  bool AddMonths(int32_t months);
  bool AddYears(int32_t years);

  static bool IsLeapYear(int year);
  // month is 0-based.
  static int GetDaysInMonth(int month, int year);

  // "Mon, 01 Jan 2018 00:00:00 GMT": the zone is a name from the zone table; without a zone the
  // time is local. The weekday is ignored and an unknown month name reads as January. The dates of
  // HTTP header fields are read by ParseHttpDate instead.
  bool ParseRFC1123(const CQXString& text);
  // The date of an HTTP header field (Date, Expires, Last-Modified) in any of its three forms,
  // "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994",
  // as seconds since 1970 UTC (negative before 1970) whatever the process's zone; nothing when the
  // text is no such date. Names are read without regard to case; the weekday must be one's name,
  // short or long, but need not agree with the date; the zone is GMT, UTC or left out (any other
  // makes the text unreadable); the seconds may be left out. A field out of its range (31 November,
  // 29 February of a common year, hour 24, minute 60) makes the text unreadable; the leap second
  // 23:59:60 reads as 23:59:59. A two-digit year is the latest year with those digits that puts the
  // date at most 50 years after now (the current time, or the one given).
  static std::optional<int64_t> ParseHttpDate(const CQXString& text);
  static std::optional<int64_t> ParseHttpDate(const CQXString& text, int64_t now);
  // "2018-06-01T12:30:00" with any one-character separators, then an optional white-space
  // separated zone: "+hh:mm", "-hh:mm" or a name from the zone table ("Z", "UTC", "EST"...);
  // without a zone the time is local. No fractional seconds. Nothing is written on failure.
  static bool ParseISO8601(const CQXString& text, struct tm* fields, time_t* seconds);
  bool SetFromISO8601(const CQXString& text);

 private:
  bool SetField(int& field, int value);
  void SetSeconds(time_t seconds);

  struct tm m_fields{};
  time_t m_seconds = 0;
};

// a.DifferenceInSeconds(b).
double DifferenceInSeconds(const CQXDateTime& a, const CQXDateTime& b);
// FormatString(CQXDateTime::ISO8601).
std::ostream& operator<<(std::ostream& out, const CQXDateTime& date);

// Thread-safe copies of the system library's conversions; all fields zero when one fails.
struct tm QxSafeLocalTime(const time_t* seconds);
struct tm QxSafeGmTime(const time_t* seconds);
// mktime as if the zone were UTC; normalises the fields as UTC. Leaves the process's zone alone.
time_t QxMakeUtcTime(struct tm* fields);

// Hours, minutes and seconds of at most one day. Mode 1 drops zero hours and pads only what
// follows a written part ("2:05", "1:02:05"); any other mode writes "00:05:07". Empty above 86400.
CQXString QxFormatTimeOfDay(uint64_t seconds, int mode);
// The inverse of mode 0 for "hh:mm:ss"; false for any other mode or shape, or above 86400.
bool QxParseTimeOfDay(const CQXString& text, int mode, uint64_t* seconds);
