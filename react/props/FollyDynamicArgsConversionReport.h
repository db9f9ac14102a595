#pragma once
// The outcome of converting one JavaScript argument of a native-module call.

#include <cstdint>
#include <string>
#include <vector>

namespace qx::react {

struct FollyDynamicArgsConversionReport {
  uint32_t argumentIndex = 0;
  // The argument was missing or did not convert.
  bool failed = false;
};

// "#<index>: OK" or "#<index>: failed".
std::string ToString(const FollyDynamicArgsConversionReport& report);
// The reports' texts with the separator between them.
std::string JoinConversionReports(const std::vector<FollyDynamicArgsConversionReport>& reports, char separator);

}  // namespace qx::react
