// HTTP header dates (CQXDateTime::ParseHttpDate) on arbitrary text. A date that reads reads the same
// in every time zone; within the seconds CQXDateTime holds, its RFC 1123 print is the same in every
// zone and reads back to the same seconds.

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "QxFuzzEngineLog.h"
#include "QxFuzzSupport.h"
#include "foundation/value/QxDateTime.h"

namespace {

// 2026-01-01 00:00:00 UTC: two-digit years are read against a fixed now, so every run agrees.
constexpr int64_t kNow = 1767225600;

// A zone of a half-hour offset with summer time, and UTC, written out so that no zone file is read.
const char* const kZones[] = {"XST+3:30XDT,M3.2.0,M11.1.0", "UTC0"};

void UseZone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QxFuzzInstallEngineLog();
  const CQXString text(std::string(reinterpret_cast<const char*>(data), size));

  UseZone(kZones[0]);
  const std::optional<int64_t> seconds = CQXDateTime::ParseHttpDate(text, kNow);
  const bool printable = seconds && *seconds >= 0 && *seconds <= CQXDateTime::MaxEpochTime;
  const CQXString printed =
      printable ? CQXDateTime(static_cast<time_t>(*seconds)).FormatString(CQXDateTime::RFC1123) : CQXString();
  UseZone(kZones[1]);
  QX_FUZZ_CHECK(CQXDateTime::ParseHttpDate(text, kNow) == seconds);
  if (!printable) return 0;

  QX_FUZZ_CHECK(CQXDateTime(static_cast<time_t>(*seconds)).FormatString(CQXDateTime::RFC1123) == printed);
  QX_FUZZ_CHECK(CQXDateTime::ParseHttpDate(printed, kNow) == seconds);
  // The print is IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT", 29 bytes up to year 9999.
  QX_FUZZ_CHECK(printed.GetByteLength() == 29);
  return 0;
}
