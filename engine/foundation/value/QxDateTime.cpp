/*
 * Holds a moment in two forms, a seconds count and broken-down local fields, and compares, moves,
 * formats and parses it. SetSeconds recomputes the fields from a new count, while SetField writes
 * one field and recomputes the count with mktime. Arithmetic runs down a chain, years to months to
 * days to hours to minutes, and ends in AddSeconds, which checks the limits and makes the change.
 * ParseRFC1123 and ParseISO8601 read wall-clock numbers; with a zone they convert them as if UTC
 * and then add the zone's offset, without one they leave them to mktime as local time.
 */
#include "foundation/value/QxDateTime.h"

#include <cstdio>
#include <cstring>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/diagnostics/QxLog.h"

namespace {

constexpr const char* kDateTimeTag = "CQXDateTime";
constexpr int kMinYear = 1970;
constexpr int kMaxYear = 3000;
// INT32_MAX / 60: the larger units move in chunks of this many smaller units so that no single
// step overflows 32 bits.
constexpr int32_t kChunk = 35791394;

// Minutes to ADD to a wall-clock time in the zone to reach UTC. Searched front to back, so the
// duplicated names (IST, SST, ACST) resolve to their first row.
struct ZoneRow {
  const char* name;
  int32_t minutes;
};
constexpr ZoneRow kZones[] = {
    {"GMT", 0},     {"UTC", 0},     {"WET", 0},     {"BST", -60},   {"WEST", -60},  {"AZOST", 0},   {"AZOT", 60},
    {"EGST", 0},    {"EGT", 60},    {"WAT", 60},    {"IST", 60},    {"PMDT", 120},  {"PMT", 180},   {"BRST", 120},
    {"BRT", 180},   {"UYST", 120},  {"UYT", 180},   {"ART", 180},   {"NDT", 150},   {"NST", 210},   {"AMST", 180},
    {"AMT", 240},   {"AST", 240},   {"ADT", 180},   {"CLST", 180},  {"CLT", 240},   {"FKST", 180},  {"FKT", 240},
    {"PYST", 180},  {"PYT", 240},   {"BOT", 240},   {"VET", 240},   {"EST", 300},   {"EDT", 240},   {"COST", 300},
    {"COT", 240},   {"ECT", 300},   {"PET", 300},   {"CST", 360},   {"CDT", 300},   {"MST", 420},   {"MDT", 360},
    {"PST", 480},   {"PDT", 420},   {"AKST", 540},  {"AKDT", 480},  {"YST", 540},   {"YDT", 480},   {"HST", 600},
    {"HDT", 540},   {"CAT", 600},   {"AHST", 600},  {"SDT", 600},   {"NT", 660},    {"SST", 660},   {"IDLW", 720},
    {"CET", -60},   {"MET", -60},   {"MEWT", -60},  {"MEST", -120}, {"CEST", -120}, {"MESZ", -120}, {"FWT", -60},
    {"FST", -120},  {"EET", -120},  {"EEST", -180}, {"USZ1", -120}, {"SAST", -120}, {"EAT", -180},  {"IOT", -180},
    {"FET", -180},  {"MSK", -180},  {"TRT", -180},  {"IRST", -210}, {"IRDT", -270}, {"AZT", -240},  {"RET", -240},
    {"SCT", -240},  {"VOLT", -240}, {"AFT", -270},  {"MVT", -300},  {"PKT", -300},  {"TFT", -300},  {"TJT", -300},
    {"TMT", -300},  {"UZT", -300},  {"IST", -330},  {"SLST", -330}, {"BIOT", -360}, {"KGT", -360},  {"VOST", -360},
    {"MMT", -390},  {"WAST", -420}, {"WADT", -480}, {"THA", -420},  {"WIT", -420},  {"CIT", -480},  {"HKT", -480},
    {"MYT", -480},  {"PHT", -480},  {"SGT", -480},  {"SST", -480},  {"WST", -480},  {"CCT", -480},  {"JST", -540},
    {"EIT", -540},  {"KST", -540},  {"ACST", -570}, {"ACST", -630}, {"EAST", -600}, {"EADT", -660}, {"GST", -600},
    {"PGT", -600},  {"VLAT", -600}, {"SBT", -600},  {"VUT", -600},  {"FJT", -720},  {"TVT", -720},  {"NZT", -720},
    {"NZST", -720}, {"NZDT", -780}, {"IDLE", -720}, {"TOT", -780},  {"A", -60},     {"B", -120},    {"C", -180},
    {"D", -240},    {"E", -300},    {"F", -360},    {"G", -420},    {"H", -480},    {"I", -540},    {"K", -600},
    {"L", -660},    {"M", -720},    {"N", 60},      {"O", 120},     {"P", 180},     {"Q", 240},     {"R", 300},
    {"S", 360},     {"T", 420},     {"U", 480},     {"V", 540},     {"W", 600},     {"X", 660},     {"Y", 720},
    {"Z", 0},
};
// The expected row count has to be changed together with the table, so a row lost or added by
// accident stops the build.
static_assert(sizeof kZones / sizeof kZones[0] == 148);

// Indexed by tm_mon and tm_wday, so January and Sunday must stay first. ParseRFC1123 matches month
// names against the same table that FormatString writes from, so a changed spelling affects both.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Exact, case-sensitive match: "EST" is found, "est" is not. The result points into the static
// table and must not be freed; null means the name is unknown.
const ZoneRow* FindZone(const char* name) {
  for (const ZoneRow& row : kZones) {
    if (std::strcmp(row.name, name) == 0) return &row;
  }
  return nullptr;
}

// Shared gate of both parsers. A year that was never read is still 0 there, so it is turned down
// here as well.
bool YearInRange(int year) {
  if (year >= kMinYear && year <= kMaxYear) return true;
  QX_LOG(kDateTimeTag, CQXLogSeverity::Debug, "Cannot calculate epoch for years before 1970 and after 3000.");
  return false;
}

CQXString FormatFields(const struct tm& fields, const char* pattern, size_t size) {
  std::vector<char> buffer(size, '\0');
  // The size passed to strftime includes the terminating zero, so a size of 200 leaves 199 bytes
  // of text. strftime returns 0 both when the text does not fit and when the pattern yields
  // nothing, so callers get an empty string in either case.
  const size_t length = std::strftime(buffer.data(), size, pattern, &fields);
  return CQXString(buffer.data(), static_cast<uint32_t>(length));
}

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Shared scheme of AddHours, AddDays and AddYears: value × factor units of the next smaller
// operation, applied in chunks that the smaller operation can take without overflowing.
template <typename Smaller>
bool AddInChunks(int32_t value, int32_t factor, Smaller smaller) {
  if (value == 0) return true;
  // The product is formed in 64 bits so that the range test sees the true value. A product outside
  // 32 bits is refused here, before any chunk has been applied.
  const int64_t product = static_cast<int64_t>(value) * factor;
  if (product > INT32_MAX || product < INT32_MIN) return false;
  // Division truncates toward zero, so the remainder keeps the sign of value. AddHours(1000000)
  // gives 60000000 minutes: one chunk of 35791394, then a remainder of 24208606.
  const int64_t chunks = product / kChunk;
  const int32_t step = value > 0 ? kChunk : -kChunk;
  for (int64_t i = 0; i < (chunks < 0 ? -chunks : chunks); ++i) {
    if (!smaller(step)) return false;
  }
  // The remainder may be 0; the smaller operations answer true to that without moving anything.
  return smaller(static_cast<int32_t>(product - chunks * kChunk));
}

}  // namespace

struct tm QxSafeLocalTime(const time_t* seconds) {
  struct tm fields{};
  // localtime_r need not look at TZ again; tzset makes it follow the process zone as localtime does.
  tzset();
  // Clearing on failure gives callers one known result instead of whatever the conversion left
  // behind. All zeros reads as year 1900, day 0, which is no real date.
  if (seconds == nullptr || localtime_r(seconds, &fields) == nullptr) fields = tm{};
  return fields;
}

struct tm QxSafeGmTime(const time_t* seconds) {
  struct tm fields{};
  if (seconds == nullptr || gmtime_r(seconds, &fields) == nullptr) fields = tm{};
  return fields;
}

// Besides signalling failure, a negative result can be a time before 1970. The parsers refuse both
// by testing for any value below 0.
time_t QxMakeUtcTime(struct tm* fields) {
  if (fields == nullptr) return -1;
  return timegm(fields);
}

// ---- Construction ----

CQXDateTime::CQXDateTime() {
  m_seconds = time(nullptr);
  m_fields = QxSafeLocalTime(&m_seconds);
}

CQXDateTime::CQXDateTime(time_t seconds) {
  if (seconds >= 0) {
    SetSeconds(seconds);
  } else {
    // Every negative input collapses to -1, the one value IsValid tests for. The fields still get
    // a displayable date, the local view of 0.
    const time_t zero = 0;
    m_fields = QxSafeLocalTime(&zero);
    m_seconds = -1;
  }
}

CQXDateTime::CQXDateTime(const struct tm& fields) : m_fields(fields) { m_seconds = mktime(&m_fields); }

CQXDateTime::CQXDateTime(const CQXString& text) {
  // ParseISO8601 writes nothing on failure, so the fields keep their zero defaults. The seconds
  // must then be set to -1 by hand, because their default of 0 would make GetEpochTime derive a
  // time from the empty fields.
  if (!ParseISO8601(text, &m_fields, &m_seconds)) {
    QX_LOG(kDateTimeTag, CQXLogSeverity::Error, "Input string is incorrect");
    m_seconds = -1;
  }
}

void CQXDateTime::SetSeconds(time_t seconds) {
  m_seconds = seconds;
  m_fields = QxSafeLocalTime(&m_seconds);
}

// ---- Comparisons ----

bool CQXDateTime::operator==(const CQXDateTime& other) const {
  // Daylight saving state is not compared. Two moments an hour apart in the hour repeated when the
  // clocks go back therefore count as equal.
  return m_fields.tm_sec == other.m_fields.tm_sec && m_fields.tm_min == other.m_fields.tm_min &&
         m_fields.tm_hour == other.m_fields.tm_hour && m_fields.tm_mday == other.m_fields.tm_mday &&
         m_fields.tm_mon == other.m_fields.tm_mon && m_fields.tm_year == other.m_fields.tm_year;
}

bool CQXDateTime::operator!=(const CQXDateTime& other) const { return !(*this == other); }

bool CQXDateTime::operator>(const CQXDateTime& other) const {
  // Both arrays must run from the largest unit to the smallest, because the first difference
  // decides. For 1 February against 31 January of one year the month settles it and the day is
  // never looked at.
  const int mine[] = {m_fields.tm_year, m_fields.tm_mon, m_fields.tm_mday,
                      m_fields.tm_hour, m_fields.tm_min, m_fields.tm_sec};
  const int theirs[] = {other.m_fields.tm_year, other.m_fields.tm_mon, other.m_fields.tm_mday,
                        other.m_fields.tm_hour, other.m_fields.tm_min, other.m_fields.tm_sec};
  for (size_t i = 0; i < 6; ++i) {
    if (mine[i] != theirs[i]) return mine[i] > theirs[i];
  }
  return false;
}

bool CQXDateTime::operator<(const CQXDateTime& other) const { return !(*this > other) && !(*this == other); }
bool CQXDateTime::operator>=(const CQXDateTime& other) const { return !(*this < other); }
bool CQXDateTime::operator<=(const CQXDateTime& other) const { return !(*this > other); }

// ---- Arithmetic operators ----

bool CQXDateTime::operator+=(const CQXDateTime& span) {
  // The count of span is read as a length, so CQXDateTime(3600) moves this object by one hour. The
  // test comes before the cast because AddSeconds takes 32 bits.
  if (span.m_seconds > INT32_MAX || span.m_seconds < INT32_MIN) return false;
  return AddSeconds(static_cast<int32_t>(span.m_seconds));
}

bool CQXDateTime::operator-=(const CQXDateTime& span) {
  // INT32_MIN itself is refused too, unlike in +=, because its negation does not fit in 32 bits.
  if (span.m_seconds > INT32_MAX || span.m_seconds <= INT32_MIN) return false;
  return AddSeconds(static_cast<int32_t>(-span.m_seconds));
}

CQXDateTime CQXDateTime::operator+(const CQXDateTime& span) const {
  // The copy is a plain CQXDateTime even when this object is of a derived class, so an override of
  // += is not used here.
  CQXDateTime moved(*this);
  moved += span;
  return moved;
}

CQXDateTime CQXDateTime::operator-(const CQXDateTime& span) const {
  CQXDateTime moved(*this);
  moved -= span;
  return moved;
}

// ---- Fields ----

bool CQXDateTime::SetField(int& field, int value) {
  field = value;
  m_seconds = mktime(&m_fields);
  return true;
}

// The range test stands left of &&, so a refused value never reaches SetField and nothing changes.
bool CQXDateTime::SetDay(int day) { return day >= 1 && day <= 31 && SetField(m_fields.tm_mday, day); }
bool CQXDateTime::SetMonth(int month) { return month >= 0 && month <= 11 && SetField(m_fields.tm_mon, month); }
bool CQXDateTime::SetYear(int year) {
  // tm_year counts from 1900, so 2018 is stored as 118.
  return year >= kMinYear && year <= kMaxYear && SetField(m_fields.tm_year, year - 1900);
}
bool CQXDateTime::SetHour(int hour) { return hour >= 0 && hour <= 23 && SetField(m_fields.tm_hour, hour); }
bool CQXDateTime::SetMinute(int minute) { return minute >= 0 && minute <= 59 && SetField(m_fields.tm_min, minute); }
// 60 and 61 are accepted and carried over by mktime: 61 becomes second 1 of the next minute.
bool CQXDateTime::SetSecond(int second) { return second >= 0 && second <= 61 && SetField(m_fields.tm_sec, second); }

int CQXDateTime::GetDayOfWeek() const { return QxSafeLocalTime(&m_seconds).tm_wday; }

CQXString CQXDateTime::GetMonthName() const { return FormatFields(m_fields, "%B", 256); }
CQXString CQXDateTime::GetMonthAbbreviation() const { return FormatFields(m_fields, "%b", 256); }
CQXString CQXDateTime::GetDayName() const { return FormatFields(m_fields, "%A", 256); }
CQXString CQXDateTime::GetDayAbbreviation() const { return FormatFields(m_fields, "%a", 256); }

time_t CQXDateTime::GetEpochTime() const {
  if (m_seconds != 0) return m_seconds;
  // mktime rewrites the struct it is given; working on a copy keeps this const method from
  // changing the stored fields.
  struct tm copy = m_fields;
  return mktime(&copy);
}

bool CQXDateTime::SetEpochTime(time_t seconds) {
  if (seconds < 0) return false;
  SetSeconds(seconds);
  return true;
}

double CQXDateTime::DifferenceInSeconds(const CQXDateTime& other) const {
  // The operands are swapped on purpose: difftime subtracts its second argument from its first, so
  // an object at 10 and another at 70 give 60.
  return difftime(other.GetEpochTime(), GetEpochTime());
}

double DifferenceInSeconds(const CQXDateTime& a, const CQXDateTime& b) { return a.DifferenceInSeconds(b); }

// ---- Formatting ----

CQXString CQXDateTime::Format(const CQXString& pattern) const {
  if (pattern.IsEmpty()) return CQXString();
  CQXString text = FormatFields(m_fields, pattern.GetCString(), 200);
  return text.IsEmpty() ? CQXString("Buffer length exceeded") : text;
}

CQXString CQXDateTime::FormatString(int form) const {
  if (form == ISO8601) return Format("%Y-%m-%dT%H:%M:%S");
  // Any form other than the two known ones ends here with an empty string.
  if (form != RFC1123) return CQXString();
  // HTTP dates are English whatever the process locale, so the names come from fixed tables.
  const time_t seconds = GetEpochTime();
  struct tm utc{};
  if (gmtime_r(&seconds, &utc) == nullptr) return CQXString("Buffer length exceeded");
  char text[200];
  const int length =
      std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d GMT", kWeekdays[utc.tm_wday], utc.tm_mday,
                    kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  if (length < 0 || static_cast<size_t>(length) >= sizeof text) return CQXString("Buffer length exceeded");
  return CQXString(text, static_cast<uint32_t>(length));
}

std::ostream& operator<<(std::ostream& out, const CQXDateTime& date) {
  return out << date.FormatString(CQXDateTime::ISO8601);
}

CQXString CQXDateTime::NormalizeFormatString(const CQXString& pattern) {
  uint32_t count = 0;
  // Working in UTF-32 makes each index a whole character, so multi-byte text between the
  // specifiers stays intact.
  std::unique_ptr<char32_t[]> points = pattern.ToUTF32(&count);
  if (count < 2) return pattern;
  std::u32string text(points.get(), count);
  // Scanning from the end lets a replacement change the length without shifting the positions
  // still to be visited, and the inserted text is not scanned again. "%F %R" first becomes "%F
  // %H:%M", then "%Y-%m-%d %H:%M".
  for (size_t i = text.size(); i-- > 0;) {
    if (text[i] != U'%') continue;
    // In "%%D" the two percent signs are an escape and the D is plain text. Stepping over the pair
    // keeps "%D" from being recognised there.
    if (i > 0 && text[i - 1] == U'%') {
      --i;
      continue;
    }
    if (i + 1 >= text.size()) continue;
    const char32_t* replacement = nullptr;
    switch (text[i + 1]) {
      case U'-':
        replacement = U"%#";
        break;
      case U'D':
        replacement = U"%m/%d/%y";
        break;
      case U'F':
        replacement = U"%Y-%m-%d";
        break;
      case U'G':
        replacement = U"%Y";
        break;
      case U'R':
        replacement = U"%H:%M";
        break;
      case U'T':
        replacement = U"%H:%M:%S";
        break;
      default:
        break;
    }
    if (replacement != nullptr) text.replace(i, 2, replacement);
  }
  const size_t n = text.size();
  // A lone percent sign at the end is doubled so that strftime prints it: "%H%" becomes "%H%%".
  // Texts of one or two characters are left alone.
  if (n > 2 && text[n - 1] == U'%' && text[n - 2] != U'%') text += U'%';
  return CQXString(text.c_str(), static_cast<uint32_t>(text.size()));
}

// ---- Arithmetic ----

bool CQXDateTime::AddSeconds(int32_t seconds) {
  // The sum is formed in 64 bits so that it cannot wrap before the limits are checked. The upper
  // limit applies to forward moves only, so an object set beyond MaxEpochTime can still be moved
  // back.
  const int64_t sum = static_cast<int64_t>(m_seconds) + seconds;
  if ((seconds > 0 && sum > MaxEpochTime) || sum < 0) return false;
  SetSeconds(static_cast<time_t>(sum));
  return true;
}

bool CQXDateTime::AddMinutes(int32_t minutes) {
  if (minutes == 0) return true;
  const int64_t seconds = static_cast<int64_t>(minutes) * 60;
  // One chunk of 35791394 minutes is 2147483640 seconds, just 7 below INT32_MAX, so it passes this
  // test; one minute more would not.
  if (seconds > INT32_MAX || seconds < INT32_MIN) return false;
  return AddSeconds(static_cast<int32_t>(seconds));
}

bool CQXDateTime::AddHours(int32_t hours) {
  return AddInChunks(hours, 60, [this](int32_t minutes) { return AddMinutes(minutes); });
}

bool CQXDateTime::AddDays(int32_t days) {
  // A day is 24 elapsed hours, not a step of the calendar, so the local hour can shift across a
  // daylight saving change. Months and years inherit this.
  return AddInChunks(days, 24, [this](int32_t hours) { return AddHours(hours); });
}

bool CQXDateTime::AddYears(int32_t years) {
  return AddInChunks(years, 12, [this](int32_t months) { return AddMonths(months); });
}

bool CQXDateTime::AddMonths(int32_t months) {
  // The walk keeps its own month and year, so it is not disturbed when AddDays changes m_fields
  // partway.
  int month = m_fields.tm_mon;
  int year = m_fields.tm_year + 1900;
  int64_t total = 0;
  // Widening comes before the negation because INT32_MIN has no positive counterpart in 32 bits.
  const int64_t steps = months < 0 ? -static_cast<int64_t>(months) : months;
  for (int64_t i = 0; i < steps; ++i) {
    // In both directions the length counted is that of the month being left. 15 May minus 2 months
    // takes off 31 for May and 30 for April, 61 days, and lands on 15 March.
    const int64_t length = months > 0 ? GetDaysInMonth(month, year) : -GetDaysInMonth(month, year);
    // Pending days are applied before they would pass one chunk, which keeps total within 32 bits
    // for the casts. The current month then starts the new total.
    if (total + length > kChunk || total + length < -kChunk) {
      if (!AddDays(static_cast<int32_t>(total))) return false;
      total = length;
    } else {
      total += length;
    }
    if (months > 0) {
      if (++month == 12) {
        month = 0;
        ++year;
      }
    } else if (--month < 0) {
      month = 11;
      --year;
    }
  }
  return AddDays(static_cast<int32_t>(total));
}

// 2000 is a leap year through the 400 rule, while 2100 is not, because it divides by 100 but not
// by 400.
bool CQXDateTime::IsLeapYear(int year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

// With 0-based months, 3, 5, 8 and 10 are April, June, September and November. A month outside 0
// to 11 falls to the default and gives 31.
int CQXDateTime::GetDaysInMonth(int month, int year) {
  switch (month) {
    case 3:
    case 5:
    case 8:
    case 10:
      return 30;
    case 1:
      return IsLeapYear(year) ? 29 : 28;
    default:
      return 31;
  }
}

// ---- Parsing ----

bool CQXDateTime::ParseRFC1123(const CQXString& text) {
  char weekday[4] = "";
  char monthName[4] = "";
  char zone[5] = "";
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  // The widths leave room for the terminating zero in each buffer. Reading stops at the first
  // mismatch and later values keep their defaults, so "Mon, 01 Jan 2018" reads as local midnight.
  std::sscanf(text.GetCString(), "%3s, %d %3s %d %d:%d:%d %4s", weekday, &day, monthName, &year, &hour, &minute,
              &second, zone);
  if (!YearInRange(year)) return false;
  int month = 0;
  for (int i = 0; i < 12; ++i) {
    if (std::strcmp(kMonths[i], monthName) == 0) {
      month = i;
      break;
    }
  }
  struct tm fields{};
  fields.tm_sec = second;
  fields.tm_min = minute;
  fields.tm_hour = hour;
  fields.tm_mday = day;
  fields.tm_mon = month;
  fields.tm_year = year - 1900;
  // -1 makes mktime work out for itself whether daylight saving applies on that date; 0 would
  // claim standard time even in summer.
  fields.tm_isdst = -1;
  if (zone[0] != '\0') {
    const ZoneRow* row = FindZone(zone);
    if (row == nullptr) {
      QX_LOG(kDateTimeTag, CQXLogSeverity::Debug, "%s is an invalid timezone.", zone);
      return false;
    }
    const time_t utc = QxMakeUtcTime(&fields);
    if (utc < 0) return false;
    // The fields were converted as if they were UTC, so the table's minutes complete the step:
    // midnight EST adds 300 × 60 = 18000 seconds and becomes 05:00 UTC.
    SetSeconds(utc + 60 * static_cast<time_t>(row->minutes));
    return true;
  }
  const time_t local = mktime(&fields);
  if (local < 0) return false;
  // The fields are stored only after mktime has succeeded and normalised them, so a failure leaves
  // the object as it was.
  m_fields = fields;
  m_seconds = local;
  return true;
}

bool CQXDateTime::ParseISO8601(const CQXString& text, struct tm* fields, time_t* seconds) {
  if (fields == nullptr || seconds == nullptr) return false;
  std::istringstream in(text.GetStdString());
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char separator = 0;
  in >> year >> separator >> month >> separator >> day >> separator >> hour >> separator >> minute >> separator >>
      second;
  // A failed extraction makes the ones after it fail too, so a single test covers all six numbers
  // and their separators. The numbers are read as decimal, so "08" is 8.
  if (in.fail()) {
    QX_LOG(kDateTimeTag, CQXLogSeverity::Debug, "Input string: %s improperly formated.", text.GetCString());
    return false;
  }
  // Finding nothing here is no error: zone stays empty, which selects local time below.
  std::string zone;
  in >> zone;
  if (!YearInRange(year)) return false;

  time_t offset = 0;
  if (!zone.empty()) {
    if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-')) {
      const std::string hours = zone.substr(1, 2);
      const std::string minutes = zone.substr(4, 2);
      // Checking for digits first matters because std::stoi throws on text without a number and
      // would accept a sign.
      if (!AllDigits(hours) || !AllDigits(minutes)) {
        QX_LOG(kDateTimeTag, CQXLogSeverity::Debug, "%s is an invalid timezone.", zone.c_str());
        return false;
      }
      offset = std::stoi(hours) * 3600 + std::stoi(minutes) * 60;
      // A zone ahead of UTC has to be subtracted: with "+05:30" the offset is -19800, so 12:30
      // becomes 07:00 UTC.
      if (zone[0] == '+') offset = -offset;
    } else {
      const ZoneRow* row = FindZone(zone.c_str());
      if (row == nullptr) {
        QX_LOG(kDateTimeTag, CQXLogSeverity::Debug, "%s is an invalid timezone.", zone.c_str());
        return false;
      }
      offset = 60 * static_cast<time_t>(row->minutes);
    }
  }

  struct tm parsed{};
  parsed.tm_sec = second;
  parsed.tm_min = minute;
  parsed.tm_hour = hour;
  parsed.tm_mday = day;
  parsed.tm_mon = month - 1;
  parsed.tm_year = year - 1900;
  parsed.tm_isdst = -1;
  // The outputs are written after the last check that can fail. With a zone, the seconds go first
  // because the local fields are computed from them.
  if (!zone.empty()) {
    const time_t utc = QxMakeUtcTime(&parsed);
    if (utc < 0) return false;
    *seconds = utc + offset;
    *fields = QxSafeLocalTime(seconds);
    return true;
  }
  const time_t local = mktime(&parsed);
  if (local < 0) return false;
  *fields = parsed;
  *seconds = local;
  return true;
}

bool CQXDateTime::SetFromISO8601(const CQXString& text) { return ParseISO8601(text, &m_fields, &m_seconds); }

// ---- Time of day ----

CQXString QxFormatTimeOfDay(uint64_t seconds, int mode) {
  // Exactly 86400 is still accepted and comes out as 24:00:00 in mode 0.
  if (seconds > 86400) return CQXString();
  const uint64_t hours = seconds / 3600;
  const uint64_t minutes = (seconds % 3600) / 60;
  const uint64_t secs = seconds % 60;
  std::ostringstream out;
  out << std::setfill('0');
  if (mode == 1) {
    // setw holds only for the next value written, so the one at the end of this line pads the
    // minutes. 3725 gives "1:02:05", while 125 skips this line and gives "2:05".
    if (hours != 0) out << hours << ':' << std::setw(2);
    out << minutes << ':' << std::setw(2) << secs;
  } else {
    out << std::setw(2) << hours << ':' << std::setw(2) << minutes << ':' << std::setw(2) << secs;
  }
  return CQXString(out.str());
}

bool QxParseTimeOfDay(const CQXString& text, int mode, uint64_t* seconds) {
  if (mode != 0 || seconds == nullptr || text.IsEmpty()) return false;
  // The colons must be at positions 2 and 5; with the length test on the rest this fixes the shape
  // at eight characters.
  if (text.IndexOf(":") != 2 || text.IndexOf(":", 3) != 5) return false;
  const CQXString rest = text.SubString(6);
  if (rest.GetLength() != 2) return false;
  const int64_t hours = text.SubString(0, 2).ToInt32();
  const int64_t minutes = text.SubString(3, 2).ToInt32();
  const int64_t secs = static_cast<int64_t>(rest.ToFloat());
  // A negative sum turns into a huge unsigned number, so the one upper test refuses it too.
  // "12:34:56" gives 43200 + 2040 + 56 = 45296.
  const uint64_t total = static_cast<uint64_t>(hours * 3600 + minutes * 60 + secs);
  if (total > 86400) return false;
  *seconds = total;
  return true;
}
