/*
 * Turns setting texts into a bool, a float or milliseconds, and turns durations and byte counts
 * into display text. A time is first split into number and suffix, then the suffix selects a
 * multiplier, and only then is the number read and scaled. Bad input is logged as a warning and
 * read as false or 0, so a caller cannot tell it from a real false or 0.
 */
#include "foundation/string/QxStringParsing.h"

#include <sstream>
#include <string>

#include "foundation/diagnostics/QxLog.h"

namespace {

const char kStringParsingTag[] = "CQXStringParsing";

// There is no exponent or plus sign here: "1e3" splits into "1" and the suffix "e3", which
// ParseTime then refuses as an unknown unit.
bool IsNumberCodePoint(uint32_t c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// The multiplier to milliseconds of a time suffix, or 0 when the suffix is unknown.
uint32_t MillisecondsPerUnit(const std::string& suffix) {
  // Names match exactly, including case, so "S" and "seconds" are unknown. The empty name makes a
  // bare number milliseconds. No entry may have the value 0, which marks an unknown suffix.
  static const struct {
    const char* name;
    uint32_t milliseconds;
  } kUnits[] = {{"", 1},      {"ms", 1},      {"millisecond", 1}, {"s", 1000},    {"sec", 1000},    {"second", 1000},
                {"m", 60000}, {"min", 60000}, {"minute", 60000},  {"h", 3600000}, {"hour", 3600000}};
  for (const auto& unit : kUnits) {
    if (suffix == unit.name) return unit.milliseconds;
  }
  return 0;
}

// A number with more digits than width keeps them all: 100 with width 2 stays "100".
std::wstring PaddedNumber(uint64_t value, size_t width) {
  std::wstring digits = std::to_wstring(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), L'0');
  return digits;
}

}  // namespace

bool CQXStringParsing::ParseBool(const CQXString& text) {
  bool error = false;
  const bool value = text.ToBool(&error);
  if (!error) return value;
  QX_LOG(kStringParsingTag, CQXLogSeverity::Warning,
         "Could not parse provided boolean value [%s] -- a value of 'false' will be assumed.", text.GetCString());
  return false;
}

float CQXStringParsing::ParseFloat(const CQXString& text) {
  bool error = false;
  const float value = text.ToFloat(&error);
  if (!error) return value;
  QX_LOG(kStringParsingTag, CQXLogSeverity::Warning, "Could not parse provided float value: %s", text.GetCString());
  return 0.0f;
}

// number and suffix must be other strings than text, because iterators into text are still used
// after number is assigned. A leading space ends the number at once: " 5s" gives "" and "5s".
void CQXStringParsing::SplitNumberAndSuffix(const CQXString& text, CQXString& number, CQXString& suffix) {
  CQXString::Iterator position = text.Begin();
  const CQXString::Iterator end = text.End();
  while (position != end && IsNumberCodePoint(*position)) ++position;
  CQXString::Iterator suffixStart = position;
  while (suffixStart != end && *suffixStart == ' ') ++suffixStart;
  if (suffixStart == end) {
    number = text;
    suffix = CQXString();
    return;
  }
  number = CQXString::FromRange(text.Begin(), position);
  suffix = CQXString::FromRange(suffixStart, end);
}

uint32_t CQXStringParsing::ParseTime(const CQXString& text) {
  CQXString number;
  CQXString suffix;
  SplitNumberAndSuffix(text, number, suffix);

  const uint32_t multiplier = MillisecondsPerUnit(suffix.GetStdString());
  if (multiplier == 0) {
    QX_LOG(kStringParsingTag, CQXLogSeverity::Warning, "Unrecognised time suffix [%s] in provided time value [%s]",
           suffix.GetCString(), text.GetCString());
    return 0;
  }

  std::istringstream stream(number.GetStdString());
  float value = 0.0f;
  if (!(stream >> value)) {
    QX_LOG(kStringParsingTag, CQXLogSeverity::Warning, "Could not parse provided time value: %s", text.GetCString());
    return 0;
  }
  // Has to come before the cast below, since converting a float of -1 or less to an unsigned type
  // is undefined.
  if (value < 0.0f) {
    QX_LOG(kStringParsingTag, CQXLogSeverity::Warning,
           "Negative time values are not supported -- will assume a time of 0.");
    return 0;
  }
  const float milliseconds = value * static_cast<float>(multiplier);
  // Durations beyond the 32-bit range (and NaN) saturate instead of overflowing the conversion.
  if (!(milliseconds < 4294967296.0f)) return UINT32_MAX;
  return static_cast<uint32_t>(milliseconds);
}

CQXString QxFormatDuration(uint64_t seconds, const CQXString& pattern) {
  const uint64_t parts[] = {seconds / 3600, (seconds % 3600) / 60, seconds % 60};
  std::wstring text = pattern.ToWString();
  // After a failed match the scan moves on by one character, so a closing '%' can still open the
  // next placeholder: "%xx%hh%" with one hour gives "%xx01". After a replacement it goes on behind
  // the first digit written, and further digits cannot start a placeholder.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'%' || i + 1 >= text.size() || text[i + 1] == L'%') continue;
    const wchar_t letter = text[i + 1];
    size_t width = 1;
    while (i + 1 + width < text.size() && text[i + 1 + width] == letter) ++width;
    const size_t close = i + 1 + width;
    if (close >= text.size() || text[close] != L'%') continue;
    int part = -1;
    if (letter == L'h')
      part = 0;
    else if (letter == L'm')
      part = 1;
    else if (letter == L's')
      part = 2;
    if (part < 0) continue;
    text.replace(i, width + 2, PaddedNumber(parts[part], width));
  }
  return CQXString(text);
}

bool QxDurationHasHours(uint64_t seconds) { return seconds >= 3600; }

bool QxDurationHasMinutes(uint64_t seconds) { return seconds >= 60; }

bool QxDurationIsNotZero(uint64_t seconds) { return seconds != 0; }

CQXString QxFormatByteSize(uint64_t bytes) {
  if (bytes == 1) return CQXString("1 byte");
  if (bytes < 1024) return CQXString(std::to_string(bytes) + " bytes");
  static const char* const kUnits[] = {" KiB", " MiB", " GiB", " TiB", " PiB", " EiB"};
  float value = static_cast<float>(bytes);
  int divisions = 0;
  // At least 1024 bytes arrive here, so one division is always due and divisions - 1 is a valid
  // index. 3145728 bytes become 3072, then 3.0 after two divisions, which selects " MiB". The
  // largest 64-bit count ends at 16 after six divisions, the last unit.
  do {
    value /= 1024.0f;
    ++divisions;
  } while (value >= 1024.0f && divisions < 6);
  CQXString text = CQXString::FromFloatWithPrecision(1, true, false, value);
  text.Append(kUnits[divisions - 1]);
  return text;
}
