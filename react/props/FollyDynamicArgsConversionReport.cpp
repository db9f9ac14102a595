/*
 * Turns the conversion outcomes of a call's arguments into text, either as a joined list of
 * passing and failing arguments or as one error sentence that names only the failures.
 */
#include "props/FollyDynamicArgsConversionReport.h"

namespace qx::react {

std::string ToString(const FollyDynamicArgsConversionReport& report) {
  return "#" + std::to_string(report.argumentIndex) + ": " + (report.failed ? "failed" : "OK");
}

std::string JoinConversionReports(const std::vector<FollyDynamicArgsConversionReport>& reports, char separator) {
  std::string joined;
  for (const FollyDynamicArgsConversionReport& report : reports) {
    // ToString never gives an empty text, so joined is empty only before the first report.
    if (!joined.empty()) joined += separator;
    joined += ToString(report);
  }
  return joined;
}

std::string DescribeBadArguments(const std::string& method,
                                 const std::vector<FollyDynamicArgsConversionReport>& reports,
                                 const qx::dyn::Value& args) {
  std::string text = "Bad arguments passed to method '" + method + "'";
  // The first failure follows a colon and later ones a semicolon; with no failure the text ends at
  // the method name.
  const char* separator = ": ";
  for (const FollyDynamicArgsConversionReport& report : reports) {
    if (!report.failed) continue;
    text += separator;
    text += "argument " + std::to_string(report.argumentIndex);
    // The index is checked against the array before args is indexed below.
    if (!args.isArray() || report.argumentIndex >= args.size()) {
      text += " is missing";
    } else {
      text += std::string(" (") + args[report.argumentIndex].typeName() + ") does not convert";
    }
    separator = "; ";
  }
  return text;
}

}  // namespace qx::react
