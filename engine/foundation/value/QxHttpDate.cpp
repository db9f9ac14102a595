// The reader of the dates in HTTP header fields (Date, Expires, Last-Modified): the preferred form
// "Sun, 06 Nov 1994 08:49:37 GMT", the obsolete "Sunday, 06-Nov-94 08:49:37 GMT" and the C library's
// "Sun Nov  6 08:49:37 1994", all of them UTC.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/value/QxDateTime.h"

namespace {

constexpr std::string_view kMonthNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::string_view kWeekdayNames[] = {"sun",       "mon",      "tue",    "wed",     "thu",
                                              "fri",       "sat",      "sunday", "monday",  "tuesday",
                                              "wednesday", "thursday", "friday", "saturday"};

struct HttpFields {
  int year = 0;
  int yearDigits = 4;
  unsigned month = 0;  // 1..12
  unsigned day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// A cursor over the text. A read that fails may leave the cursor anywhere: the caller gives up.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : m_text(text) {}

  bool AtEnd() const { return m_at == m_text.size(); }
  bool Take(char c) {
    if (AtEnd() || m_text[m_at] != c) return false;
    ++m_at;
    return true;
  }
  // Any number of blanks; Blanks wants at least one.
  void SkipBlanks() {
    while (Take(' ')) {
    }
  }
  bool Blanks() {
    const size_t start = m_at;
    SkipBlanks();
    return m_at > start;
  }
  // A run of ASCII letters, lowered.
  std::string Word() {
    std::string word;
    while (!AtEnd() && ((m_text[m_at] | 0x20) >= 'a' && (m_text[m_at] | 0x20) <= 'z')) {
      word += static_cast<char>(m_text[m_at++] | 0x20);
    }
    return word;
  }
  // A run of at least least and at most most ASCII digits; count gets their number.
  bool Number(size_t least, size_t most, int* value, int* count = nullptr) {
    int n = 0;
    size_t digits = 0;
    while (!AtEnd() && digits < most && m_text[m_at] >= '0' && m_text[m_at] <= '9') {
      n = n * 10 + (m_text[m_at++] - '0');
      ++digits;
    }
    if (digits < least || (!AtEnd() && m_text[m_at] >= '0' && m_text[m_at] <= '9')) return false;
    *value = n;
    if (count != nullptr) *count = static_cast<int>(digits);
    return true;
  }

 private:
  std::string_view m_text;
  size_t m_at = 0;
};

bool ReadMonth(Cursor& in, unsigned* month) {
  const std::string word = in.Word();
  for (unsigned i = 0; i < 12; ++i) {
    if (word == kMonthNames[i]) {
      *month = i + 1;
      return true;
    }
  }
  return false;
}

bool IsWeekday(const std::string& word) {
  for (std::string_view name : kWeekdayNames) {
    if (word == name) return true;
  }
  return false;
}

// "08:49:37"; servers that leave out the seconds mean 0.
bool ReadTime(Cursor& in, HttpFields* fields) {
  if (!in.Number(1, 2, &fields->hour) || !in.Take(':') || !in.Number(2, 2, &fields->minute)) return false;
  return !in.Take(':') || in.Number(2, 2, &fields->second);
}

// "06 Nov 1994" or "06-Nov-94" (either separator with either year length), then the time and an
// optional zone, which must say UTC.
bool ReadDayMonthYear(Cursor& in, HttpFields* fields) {
  int day = 0;
  if (!in.Number(1, 2, &day)) return false;
  fields->day = static_cast<unsigned>(day);
  const bool dashes = in.Take('-');
  if (!dashes && !in.Blanks()) return false;
  if (!ReadMonth(in, &fields->month)) return false;
  if (dashes ? !in.Take('-') : !in.Blanks()) return false;
  if (!in.Number(2, 4, &fields->year, &fields->yearDigits) || fields->yearDigits == 3) return false;
  if (!in.Blanks() || !ReadTime(in, fields)) return false;
  if (!in.Blanks()) return in.AtEnd();
  // No word here leaves what follows to the caller, who wants the end of the text.
  const std::string zone = in.Word();
  return zone.empty() || zone == "gmt" || zone == "utc";
}

// "Nov  6 08:49:37 1994", after the weekday.
bool ReadAsctime(Cursor& in, HttpFields* fields) {
  int day = 0;
  if (!ReadMonth(in, &fields->month) || !in.Blanks() || !in.Number(1, 2, &day) || !in.Blanks()) return false;
  fields->day = static_cast<unsigned>(day);
  return ReadTime(in, fields) && in.Blanks() && in.Number(4, 4, &fields->year);
}

// Where in its year a moment lies, comparable between years.
int64_t PlaceInYear(unsigned month, unsigned day, int64_t secondOfDay) {
  return (int64_t{month} * 32 + day) * 86400 + secondOfDay;
}

// A two-digit year is the latest year with those digits that puts the date at most 50 years after
// now.
int FullYear(const HttpFields& fields, int64_t now) {
  using namespace std::chrono;
  const sys_days today = floor<days>(sys_seconds{seconds{now}});
  const year_month_day date{today};
  const int limit = static_cast<int>(date.year()) + 50;
  int year = limit - ((limit - fields.year) % 100 + 100) % 100;
  const int64_t nowInYear = PlaceInYear(static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                        now - int64_t{today.time_since_epoch().count()} * 86400);
  const int64_t fieldsInYear =
      PlaceInYear(fields.month, fields.day, fields.hour * 3600 + fields.minute * 60 + fields.second);
  if (year == limit && fieldsInYear > nowInYear) year -= 100;
  return year;
}

}  // namespace

std::optional<int64_t> CQXDateTime::ParseHttpDate(const CQXString& text) {
  return ParseHttpDate(text, static_cast<int64_t>(std::time(nullptr)));
}

std::optional<int64_t> CQXDateTime::ParseHttpDate(const CQXString& text, int64_t now) {
  Cursor in(text.GetStdString());
  in.SkipBlanks();
  if (!IsWeekday(in.Word())) return std::nullopt;
  HttpFields fields;
  if (in.Take(',')) {
    in.SkipBlanks();
    if (!ReadDayMonthYear(in, &fields)) return std::nullopt;
  } else if (!in.Blanks() || !ReadAsctime(in, &fields)) {
    return std::nullopt;
  }
  in.SkipBlanks();
  if (!in.AtEnd()) return std::nullopt;

  if (fields.yearDigits == 2) fields.year = FullYear(fields, now);
  // A leap second (only ever the last of a day) is kept as the second before it: POSIX time has no
  // room for it, and an expiry must never be read as later than it was sent.
  if (fields.second == 60 && fields.hour == 23 && fields.minute == 59) fields.second = 59;
  if (fields.hour > 23 || fields.minute > 59 || fields.second > 59) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{fields.year}, std::chrono::month{fields.month},
                                         std::chrono::day{fields.day}};
  if (!date.ok()) return std::nullopt;
  const int64_t days = std::chrono::sys_days{date}.time_since_epoch().count();
  return days * 86400 + fields.hour * 3600 + fields.minute * 60 + fields.second;
}
