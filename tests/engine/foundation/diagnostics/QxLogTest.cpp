/*
 * Tests the path of a log call from the QX_LOG macros to the installed policy: which calls get
 * through, what the record carries and how its line is put together. CountingPolicy takes records
 * in WriteNow and keeps a count, the last line and the last record for the tests to read back. The
 * installed policy is global, so tests that set one remove it again before they end. The
 * formatting tests need no installation: they call FormatLine on a local policy with a record
 * filled by hand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QxLogCapture.h"
#include "foundation/diagnostics/QxLog.h"

namespace {

// A policy that counts its writes and keeps the last line, with the default report parts.
class CountingPolicy : public CQXLogPolicy {
 public:
  // The assignment is also the return value, so starting reports success.
  bool Start() override { return started = true; }
  void Stop() override { started = false; }
  bool IsStarted() const override { return started; }
  // Several threads log at once in some tests; the last record is read after they joined.
  void WriteNow(const CQXLogRecord& record) override {
    // Guards lastLine and lastRecord against threads writing together. The two atomics can be read
    // without the lock.
    std::lock_guard<std::mutex> lock(mutex);
    ++writes;
    lastLine = record.lineText.GetStdString();
    lastRecord = record;
  }
  std::mutex mutex;
  std::atomic<bool> started{false};
  std::atomic<int> writes{0};
  std::string lastLine;
  CQXLogRecord lastRecord;
};

}  // namespace

TEST(LogDispatch, WithoutPolicyCallsDoNothing) {
  QxLogSetPolicy(nullptr);
  // Even a Fatal record is dropped when there is no policy to take it.
  QX_LOG("Tag", CQXLogSeverity::Fatal, "%s", "dropped");
  EXPECT_EQ(CQXLogPolicy::GetGlobal(), nullptr);
}

TEST(LogDispatch, InstalledPolicyIsStartedAndFiltersByDefaultThreshold) {
  // The test keeps its own shared pointer, so the counters can still be read after the policy is
  // uninstalled.
  auto policy = std::make_shared<CountingPolicy>();
  QxLogSetPolicy(policy);
  EXPECT_TRUE(policy->started);

  QX_LOG("CQXFile", CQXLogSeverity::Error, "cannot open %s", "a.txt");
  EXPECT_EQ(policy->lastLine, " E/CQXFile: cannot open a.txt");
  QX_LOG("CQXFile", CQXLogSeverity::Warning, "below the default threshold");
  // Still the one write of the Error: the Warning was stopped before WriteNow.
  EXPECT_EQ(policy->writes, 1);

  QxLogSetPolicy(nullptr);
  EXPECT_FALSE(policy->started);
}

TEST(LogRecord, ALambdaLogsUnderTheFunctionThatMadeIt) {
  auto policy = std::make_shared<CountingPolicy>();
  QxLogSetPolicy(policy);
  // Inside the lambda __func__ would name the lambda's call operator, so the enclosing function's
  // name is taken here and captured.
  const char* const function = __func__;
  const auto log = [function] { QX_LOG_FROM(function, "Tag", CQXLogSeverity::Error, "from the lambda"); };
  log();
  EXPECT_EQ(policy->lastLine, " E/Tag: from the lambda");
  EXPECT_STREQ(policy->lastRecord.functionName, "TestBody");
  QX_LOG("Tag", CQXLogSeverity::Error, "from the body");
  EXPECT_STREQ(policy->lastRecord.functionName, "TestBody");
  QxLogSetPolicy(nullptr);
}

TEST(LogDispatch, ShutdownDropsCallsUntilEnabled) {
  auto policy = std::make_shared<CountingPolicy>();
  QxLogSetPolicy(policy);
  QxLogShutdown();
  // Shutdown also removes the policy, which is why it is installed again after QxLogEnable.
  EXPECT_EQ(CQXLogPolicy::GetGlobal(), nullptr);
  QxLogEnable();
  QxLogSetPolicy(policy);
  QX_LOG("Tag", CQXLogSeverity::Error, "after enable");
  EXPECT_EQ(policy->writes, 1);
  QxLogShutdown();
  QX_LOG("Tag", CQXLogSeverity::Error, "after shutdown");
  EXPECT_EQ(policy->writes, 1);
  // Leaves logging enabled for the tests that run after this one.
  QxLogEnable();
}

TEST(LogRecord, StringObjectTagIsCopiedAndStaticTagIsHeldByPointer) {
  auto policy = std::make_shared<CountingPolicy>();
  QxLogSetPolicy(policy);
  {
    // The string is gone at the closing brace, before the record is read, so a record that only
    // pointed to it would dangle.
    const std::string tag = "Dynamic";
    QX_LOG(tag, CQXLogSeverity::Error, "x");
  }
  EXPECT_EQ(policy->lastRecord.staticTag, nullptr);
  EXPECT_STREQ(policy->lastRecord.GetTag(), "Dynamic");

  static const char kTag[] = "Static";
  QX_LOG(kTag, CQXLogSeverity::Error, "x");
  // Compares addresses, not text: the record has to hold the array itself.
  EXPECT_EQ(policy->lastRecord.staticTag, kTag);
  QxLogSetPolicy(nullptr);
}

TEST(LogFormatLine, ReportPartsAppearInOrder) {
  CountingPolicy policy;
  CQXLogRecord record;
  record.className = "MyClass";
  record.functionName = "Run";
  record.line = 42;
  record.staticTag = "MyTag";
  record.tagIsStatic = true;
  record.severity = CQXLogSeverity::Fatal;
  record.seconds = 1797089733;  // 2026-12-12 15:35:33 UTC
  record.milliseconds = 123;
  // Severity and tag are not set here because a fresh policy already reports them, as the defaults
  // below show.
  for (auto flag :
       {CQXLogPolicy::TimeStamp, CQXLogPolicy::ClassName, CQXLogPolicy::FunctionName, CQXLogPolicy::LineNumber}) {
    policy.SetReportFlag(flag);
  }
  EXPECT_EQ(policy.FormatLine(CQXString("text"), record).GetStdString(),
            "[2026-12-12 15:35:33:123]  MyClass::Run::42: F/MyTag: text");

  // FATAL always shows the class and line parts; other severities follow the flags.
  CountingPolicy defaults;
  record.className = "";
  record.line = 0;
  EXPECT_EQ(defaults.FormatLine(CQXString("m"), record).GetStdString(), " ::0: F/MyTag: m");
  record.severity = CQXLogSeverity::Warning;
  EXPECT_EQ(defaults.FormatLine(CQXString("m"), record).GetStdString(), " W/MyTag: m");
  defaults.ClearReportFlag(CQXLogPolicy::TagName);
  defaults.ClearReportFlag(CQXLogPolicy::Severity);
  EXPECT_EQ(defaults.FormatLine(CQXString("m"), record).GetStdString(), "m");
}

TEST(LogFormatLine, TimeStampPadsMilliseconds) {
  EXPECT_EQ(CQXLogPolicy::FormatTimeStamp(0, 7).GetStdString(), "1970-01-01 00:00:00:007");
}

TEST(LogFormatLine, TextFromOutsideHasItsControlCharactersEscaped) {
  using namespace std::string_literals;
  // Raw text beside its expected log form. The s suffix keeps what follows an embedded null, and
  // splitting "\x9b" from "2J" stops the escape from taking in the digit 2.
  const struct {
    std::string text;
    std::string logged;
  } cases[] = {
      {"one\n[ERROR] forged\r\tend", R"(one\n[ERROR] forged\r\tend)"},
      {"\x1b[31mred\x1b]0;title\x07", R"(\x1b[31mred\x1b]0;title\x07)"},
      {"nul\0\x01\x1f\x7f"s, R"(nul\x00\x01\x1f\x7f)"},
      // C1 controls in UTF-8: CSI (U+009B) and NEL (U+0085); the characters around them stay.
      {"\xc2\x9b" "2J \xc2\x85 \xc2\xa0 \xc2\x7f \xc3\xa9",
       R"(\xc2\x9b2J \xc2\x85 )" "\xc2\xa0 \xc2" R"(\x7f )" "\xc3\xa9"},
      // A lead byte at the end, a backslash and printable text are left alone.
      {"tail \\x41 \xc2", "tail \\x41 \xc2"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(QxTextForLog(c.text), c.logged) << c.text;
}

TEST(LogDispatch, LongMessagesAreCutAt8191Bytes) {
  qxtest::LogCapture capture;
  const std::string longText(10000, 'x');
  QX_LOG("Tag", CQXLogSeverity::Info, "%s", longText.c_str());
  // The rest of the message is dropped, not carried over into a second line.
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_EQ(capture.Lines()[0].message.size(), 8191u);
}

TEST(LogDispatch, PolicyCanBeReplacedWhileOtherThreadsLog) {
  std::atomic<bool> running{true};
  std::vector<std::thread> loggers;
  for (int i = 0; i < 4; ++i) {
    const char* const function = __func__;
    loggers.emplace_back([&running, function] {
      while (running) QX_LOG_FROM(function, std::string("Racer"), CQXLogSeverity::Error, "%d", 1);
    });
  }
  // Nothing is counted: the test passes if four threads can go on logging while their policy is
  // replaced 200 times, with a shutdown and enable at rounds 0, 50, 100 and 150.
  for (int i = 0; i < 200; ++i) {
    QxLogSetPolicy(std::make_shared<CountingPolicy>());
    if (i % 50 == 0) {
      QxLogShutdown();
      QxLogEnable();
    }
  }
  // Has to come before the joins, or the logging loops would never end.
  running = false;
  for (auto& t : loggers) t.join();
  QxLogSetPolicy(nullptr);
}
