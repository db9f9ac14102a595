#pragma once
// The outcome of converting one JavaScript argument of a native-module call.

#include <cstdint>
#include <string>
#include <vector>

#include "dynamic/QxDynValue.h"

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
// Why a call with these arguments did not run, for JavaScript: "Bad arguments passed to method
// '<method>': argument 0 is missing; argument 1 (object) does not convert".
std::string DescribeBadArguments(const std::string& method,
                                 const std::vector<FollyDynamicArgsConversionReport>& reports,
                                 const qx::dyn::Value& args);

}  // namespace qx::react
