/*
 * Turns JavaScript's error reports into readable text and routes them by severity.
 * ReadExceptionReport walks the raw argument array and builds a message and finished frame lines;
 * ArgumentAt and FrameMember turn a wrong shape into a null pointer, which ReportText prints as
 * "null". The fatal path gives these lines to the error screen unchanged, and both paths log them
 * in escaped form through StackTextForLog. No state is kept between calls.
 */
#include "modules/system/ExceptionsManagerModule.h"

#include <optional>
#include <vector>

#include "dynamic/QxDynJson.h"
#include "foundation/diagnostics/QxLog.h"
#include "modules/core/IBridge.h"

namespace qx::react {

namespace {

constexpr const char* kExceptionsManagerTag = "ExceptionsManagerModule";

// Strings, numbers and booleans as the value library writes them; anything else as its JSON.
std::string ReportText(const qx::dyn::Value* value) {
  if (value == nullptr) return "null";
  if (std::optional<std::string> text = value->tryAsString()) return *std::move(text);
  return qx::dyn::toJson(*value);
}

// The result points into the caller's array, so it must not be kept longer than the arguments
// themselves.
const qx::dyn::Value* ArgumentAt(const qx::dyn::Value& arguments, size_t index) {
  return arguments.isArray() && index < arguments.size() ? &arguments[index] : nullptr;
}

const qx::dyn::Value* FrameMember(const qx::dyn::Value& frame, const char* name) {
  return frame.isObject() ? frame.find(name) : nullptr;
}

struct ExceptionReport {
  std::string message;
  // Each ends with "\n".
  std::vector<std::string> frameLines;

  // The frames for the log: one line each, whatever the script put into them.
  std::string StackTextForLog() const {
    // The closing newline is cut off before the escaping and added again after it; otherwise it
    // would be escaped like a newline from the script and the frames would run together. Taking
    // size() - 1 relies on that newline, which keeps a line from being empty.
    std::string text;
    for (const std::string& line : frameLines)
      text += QxTextForLog(std::string_view(line).substr(0, line.size() - 1)) + "\n";
    return text;
  }
};

ExceptionReport ReadExceptionReport(const qx::dyn::Value& arguments) {
  ExceptionReport report;
  report.message = ReportText(ArgumentAt(arguments, 0));
  const qx::dyn::Value* stack = ArgumentAt(arguments, 1);
  // A report without a usable stack keeps its message and simply has no frame lines.
  if (stack == nullptr || !stack->isArray()) return report;
  for (const qx::dyn::Value& frame : *stack) {
    report.frameLines.push_back("    " + ReportText(FrameMember(frame, "methodName")) + " at line " +
                                ReportText(FrameMember(frame, "lineNumber")) + ", column " +
                                ReportText(FrameMember(frame, "column")) + "\n");
  }
  return report;
}

}  // namespace

ExceptionsManagerModule::~ExceptionsManagerModule() {
  // No JavaScript call may arrive while the module comes apart.
  DisconnectAll();
}

const std::string& ExceptionsManagerModule::GetStaticName() {
  static const std::string NAME = "ExceptionsManager";
  return NAME;
}

void ExceptionsManagerModule::reportSoftException(const qx::dyn::Value& arguments) {
  const ExceptionReport report = ReadExceptionReport(arguments);
  QX_LOG(kExceptionsManagerTag, CQXLogSeverity::Warning, "Soft exception: %s\n%s", QxTextForLog(report.message).c_str(),
         report.StackTextForLog().c_str());
}

void ExceptionsManagerModule::reportFatalException(const qx::dyn::Value& arguments) {
  const ExceptionReport report = ReadExceptionReport(arguments);
  std::vector<std::string> lines;
  lines.reserve(report.frameLines.size() + 1);
  // The message goes first and, unlike the frame lines, gets no newline added.
  lines.push_back(report.message);
  lines.insert(lines.end(), report.frameLines.begin(), report.frameLines.end());
  // A module without a bridge skips the screen, and the error is still logged below.
  if (IBridge* bridge = GetBridge()) bridge->ShowErrorScreen(lines);
  QX_LOG(kExceptionsManagerTag, CQXLogSeverity::Error, "Fatal exception: %s\n%s", QxTextForLog(report.message).c_str(),
         report.StackTextForLog().c_str());
}

void ExceptionsManagerModule::updateExceptionMessage(const qx::dyn::Value& /*arguments*/) {}

void ExceptionsManagerModule::reportUnhandledException(const qx::dyn::Value& /*arguments*/) {}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(ExceptionsManagerModule, reportSoftException);
QX_REACT_METHOD(ExceptionsManagerModule, reportFatalException);
QX_REACT_METHOD(ExceptionsManagerModule, updateExceptionMessage);
QX_REACT_METHOD(ExceptionsManagerModule, reportUnhandledException);

}  // namespace qx::react
