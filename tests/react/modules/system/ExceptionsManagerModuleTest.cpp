// The exceptions manager: the soft report's WARNING line, the fatal report's lines on the error
// screen and its ERROR line after them, reports of any shape, and the two methods that do nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../core/NativeModuleTestSupport.h"
#include "QxLogCapture.h"
#include "dynamic/QxDynJson.h"
#include "modules/system/ExceptionsManagerModule.h"

namespace qxtest {
namespace {

using qx::dyn::Value;
using qx::react::ExceptionsManagerModule;
using ExceptionLines = std::vector<std::string>;

// Keeps each error-screen report with the number of log lines written before it.
class ErrorScreenRecordingBridge : public RecordingBridge {
 public:
  // The log is held by reference, so it has to outlive this bridge; the fixture ensures that by
  // declaring m_log before m_bridge.
  explicit ErrorScreenRecordingBridge(const LogCapture& log) : m_log(log) {}
  void ShowErrorScreen(const std::vector<std::string>& lines) override {
    reports.push_back(lines);
    // Taken at the moment the screen is shown: 0 here means the module had logged nothing yet,
    // which is how a test can tell that the screen comes before the log.
    logLinesBeforeReport.push_back(m_log.Lines().size());
  }

  std::vector<ExceptionLines> reports;
  // Grows by one entry with each report, so entry i belongs to reports[i] as long as neither
  // vector is cleared alone.
  std::vector<size_t> logLinesBeforeReport;

 private:
  const LogCapture& m_log;
};

class ExceptionsManager : public ::testing::Test {
 protected:
  void SetUp() override { m_module.Initialize(&m_bridge); }

  // The messages the module logged since the last call, each with its severity's letter.
  ExceptionLines TakeLogged() {
    // Reading also empties the log, so each call returns just what was logged since the one
    // before, and a test can check one step at a time.
    ExceptionLines lines;
    for (const CapturedLine& line : m_log.Lines()) {
      EXPECT_EQ(line.tag, "ExceptionsManagerModule") << line.message;
      // A severity other than these two becomes "? ", so a line logged at the wrong level fails
      // the comparison of texts instead of passing unnoticed.
      const char* severity = line.severity == CQXLogSeverity::Warning ? "W "
                             : line.severity == CQXLogSeverity::Error ? "E "
                                                                      : "? ";
      lines.push_back(severity + line.message);
    }
    m_log.Clear();
    return lines;
  }

  // The order of these members matters: m_bridge takes a reference to m_log and so comes after it,
  // and m_module comes last so that it is destroyed first, while the bridge it was initialized
  // with still exists.
  MainLoop m_loop;
  LogCapture m_log;
  ErrorScreenRecordingBridge m_bridge{m_log};
  ExceptionsManagerModule m_module;
};

// The four leading spaces and the final newline belong to the module's output. This is the text
// expected for ExceptionFrame("render", 10, 5).
const char* const kRenderFrame = "    render at line 10, column 5\n";

// The parts are plain values and not strings and numbers, so a test can build a frame with members
// of any type.
Value ExceptionFrame(Value method, Value line, Value column) {
  return Value::makeObject(
      {{"methodName", std::move(method)}, {"lineNumber", std::move(line)}, {"column", std::move(column)}});
}

TEST_F(ExceptionsManager, ASoftExceptionIsAWarningWithOneLinePerFrameAndNothingOnScreen) {
  std::vector<std::string> names;
  for (const NativeModuleBase::Method& method : m_module.exportedMethods()) names.push_back(method.name);
  // The comparison covers the order as well as the names, so moving a method in the module's
  // export list fails here too.
  EXPECT_EQ(names, (ExceptionLines{"reportSoftException", "reportFatalException", "updateExceptionMessage",
                                   "reportUnhandledException"}));
  EXPECT_EQ(m_module.moduleName(), "ExceptionsManager");
  EXPECT_TRUE(m_module.exportedConstants().empty());

  // With an empty stack the message is the headline alone, still ended by a newline. The third
  // argument, 7, leaves no trace in the output.
  m_module.CallMethod("reportSoftException", Value::makeArray("Oops", Value::makeArray(), 7));
  // The frame's other members, such as the file, are not printed.
  Value frame = ExceptionFrame("render", 10, 5);
  frame.insert("file", "index.bundle");
  m_module.CallMethod("reportSoftException", Value::makeArray("Oops", Value::makeArray(frame)));
  // Two calls give two log entries: the frame's line is appended to its report's own entry and not
  // logged separately.
  EXPECT_EQ(TakeLogged(),
            (ExceptionLines{"W Soft exception: Oops\n", std::string("W Soft exception: Oops\n") + kRenderFrame}));
  EXPECT_TRUE(m_bridge.reports.empty());
}

TEST_F(ExceptionsManager, AFatalExceptionGoesToTheErrorScreenAndThenToTheLog) {
  m_module.CallMethod("reportFatalException",
                      Value::makeArray("TypeError: x is undefined", Value::makeArray(ExceptionFrame("render", 10, 5),
                                                                                     ExceptionFrame("App", 2, 14))));
  // An assertion that stops the test, because the lines below index the first report.
  ASSERT_EQ(m_bridge.reports.size(), 1u);
  // On the screen the message is an element of its own without a newline, while each frame line
  // keeps its newline.
  EXPECT_EQ(m_bridge.reports[0],
            (ExceptionLines{"TypeError: x is undefined", kRenderFrame, "    App at line 2, column 14\n"}));
  EXPECT_EQ(m_bridge.logLinesBeforeReport[0], 0u);
  // The log gets the same parts joined into one entry, with the prefix before the message and a
  // newline after it.
  EXPECT_EQ(TakeLogged(), (ExceptionLines{std::string("E Fatal exception: TypeError: x is undefined\n") + kRenderFrame +
                                          "    App at line 2, column 14\n"}));
}

TEST_F(ExceptionsManager, ReportsOfAnyShapeAreLoggedAndAFatalOneAlwaysReachesTheScreen) {
  // The module turns whatever it gets into text. A missing message prints as null, an object or
  // array as its JSON, false as 0 and true as 1. A stack that is not an array adds no frame lines,
  // while an array element that is not an object, such as 7, still gives a line with null in all
  // three places.
  const struct {
    const char* arguments;  // JSON
    ExceptionLines screen;  // message, then the frame lines
  } cases[] = {
      {"[]", {"null"}},
      {"[null, null]", {"null"}},
      {R"([{"a": 1}, "not a stack"])", {R"({"a":1})"}},
      {R"([["x"], {"0": {"methodName": "f"}}])", {R"(["x"])"}},
      {R"(["M", [{"methodName": "f", "lineNumber": null, "column": 3}]])", {"M", "    f at line null, column 3\n"}},
      {R"(["M", [{}, 7, "frame"]])",
       {"M", "    null at line null, column null\n", "    null at line null, column null\n",
        "    null at line null, column null\n"}},
      {R"([42, [{"methodName": true, "lineNumber": 1.5, "column": "7"}]])", {"42", "    1 at line 1.5, column 7\n"}},
      {R"([false, [{"methodName": ["a"], "lineNumber": {"n": 1}, "column": -2}]])",
       {"0", "    [\"a\"] at line {\"n\":1}, column -2\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string stackText;
    for (size_t i = 1; i < c.screen.size(); ++i) stackText += c.screen[i];
    const Value arguments = qx::dyn::parseJson(c.arguments);

    m_module.CallMethod("reportSoftException", arguments);
    EXPECT_EQ(TakeLogged(), ExceptionLines{"W Soft exception: " + c.screen[0] + "\n" + stackText});
    // Drops the previous case's report, so that the comparison below can demand exactly one.
    m_bridge.reports.clear();
    m_module.CallMethod("reportFatalException", arguments);
    EXPECT_EQ(m_bridge.reports, std::vector<ExceptionLines>{c.screen});
    EXPECT_EQ(TakeLogged(), ExceptionLines{"E Fatal exception: " + c.screen[0] + "\n" + stackText});
  }
}

TEST_F(ExceptionsManager, UpdatingAMessageAndAnUnhandledExceptionChangeNothing) {
  for (const char* method : {"updateExceptionMessage", "reportUnhandledException"}) {
    // Each method is called with no arguments and with a complete report, so neither the lack of
    // data nor its presence may cause output.
    for (const Value& arguments :
         {Value::makeArray(), Value::makeArray("M", Value::makeArray(ExceptionFrame("render", 10, 5)), 3)}) {
      m_module.CallMethod(method, arguments);
    }
  }
  EXPECT_TRUE(TakeLogged().empty());
  EXPECT_TRUE(m_bridge.reports.empty());
}

}  // namespace
}  // namespace qxtest
