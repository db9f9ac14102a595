#pragma once
// Parsers for values in data files and properties, which report bad text through the log (tag
// "CQXStringParsing") and answer false or 0; and formatters of durations and byte sizes for display.

#include <cstdint>

#include "foundation/string/QxString.h"

class CQXStringParsing {
 public:
  static bool ParseBool(const CQXString& text);
  static float ParseFloat(const CQXString& text);
  // A duration in whole milliseconds: a number and an optional unit ("250ms", "1.5 s", "2min", "1h").
  static uint32_t ParseTime(const CQXString& text);
  // Splits "1.5 s" into "1.5" and "s"; the suffix is empty when only spaces follow the number.
  static void SplitNumberAndSuffix(const CQXString& text, CQXString& number, CQXString& suffix);
};

// Fills the placeholders of a pattern with the parts of a duration: "%hh%", "%mm%" and "%ss%" are
// hours (not reduced modulo 24), minutes and seconds, left-padded with zeros to the number of
// letters. "%hh%:%mm%:%ss%" with 3723 seconds gives "01:02:03".
CQXString QxFormatDuration(uint64_t seconds, const CQXString& pattern);
// Helpers for choosing a duration pattern.
bool QxDurationHasHours(uint64_t seconds);
bool QxDurationHasMinutes(uint64_t seconds);
bool QxDurationIsNotZero(uint64_t seconds);

// "1 byte", "512 bytes", "1.5 KiB", "3.0 MiB" ... "EiB".
CQXString QxFormatByteSize(uint64_t bytes);
