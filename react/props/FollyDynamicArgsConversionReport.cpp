#include "props/FollyDynamicArgsConversionReport.h"

namespace qx::react {

std::string ToString(const FollyDynamicArgsConversionReport& report) {
  return "#" + std::to_string(report.argumentIndex) + ": " + (report.failed ? "failed" : "OK");
}

std::string JoinConversionReports(const std::vector<FollyDynamicArgsConversionReport>& reports, char separator) {
  std::string joined;
  for (const FollyDynamicArgsConversionReport& report : reports) {
    if (!joined.empty()) joined += separator;
    joined += ToString(report);
  }
  return joined;
}

}  // namespace qx::react
