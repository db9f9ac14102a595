/*
 * Follows a logged record through a policy to a written line: the severity check by tag, the
 * layout of the line, the history, and the choice between a queue drained by a writer thread and
 * direct writing. RecordingPolicy replaces the two output hooks and stores the text, the writing
 * thread and the hook used, which the checks then read. LogTo feeds a policy directly, while tests
 * that use QX_LOG go through the process-wide policy and must leave a usable one behind. Lines are
 * queued unless the policy is synchronous, so a test switches mode, flushes, stops the writer or
 * polls before it counts them.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/diagnostics/QxLogHistory.h"
#include "logging/QxConsoleLogPolicy.h"
#include "storage/QxPreferences.h"

namespace {

// The thread id is taken inside the write hook, so it names the thread that ran the hook, which
// need not be the one that logged. The queued flag tells the route and not the thread: it stays
// true when a stopping thread empties the queue itself.
struct WrittenLine {
  std::string text;
  std::thread::id writer;
  bool queued;
};

// A console policy whose lines are kept instead of printed, optionally slowly, to see which
// thread writes them and in which order.
class RecordingPolicy : public CQXConsoleLogPolicy {
 public:
  // Queued lines arrive through Write and synchronous ones through WriteNow. Both end in Keep, so
  // the flag passed here is the only trace of the route a line took.
  void Write(const CQXLogRecord& record) override { Keep(record, true); }
  void WriteNow(const CQXLogRecord& record) override { Keep(record, false); }

  // Returns a copy made under the lock, so a test can walk the lines while the writer thread goes
  // on appending. Two calls in a row may therefore give different snapshots.
  std::vector<WrittenLine> Lines() {
    std::lock_guard<std::mutex> lock(mutex);
    return lines;
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const WrittenLine& line : Lines()) texts.push_back(line.text);
    return texts;
  }

  // Changed while lines are written.
  std::atomic<std::chrono::microseconds> writeDelay{std::chrono::microseconds(0)};

 private:
  // The sleep comes before the lock, so a slow write does not hold up Lines, and a line becomes
  // visible only after its delay. A test that sees two lines may thus have a third already taken
  // from the queue and in progress.
  void Keep(const CQXLogRecord& record, bool queued) {
    std::this_thread::sleep_for(writeDelay.load());
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back({record.lineText.GetStdString(), std::this_thread::get_id(), queued});
  }
  std::mutex mutex;
  std::vector<WrittenLine> lines;
};

// Logs through the policy directly, as the dispatch does after its checks.
void LogTo(CQXLogPolicy& policy, const char* tag, CQXLogSeverity severity, const char* message) {
  CQXLogRecord record;
  record.staticTag = tag;
  record.tagIsStatic = true;
  record.severity = severity;
  // The message goes in as the format with no arguments, so the texts used by these tests contain
  // no percent sign.
  record.format = message;
  // Callers pass c_str() of temporaries that die as soon as LogTo returns, while the line may be
  // written much later. The text therefore has to be taken over before Log returns.
  policy.Log(record);
}

std::shared_ptr<CQXPreferences> MakePreferences(std::initializer_list<std::pair<const char*, const char*>> entries) {
  auto preferences = std::make_shared<CQXPreferences>();
  for (const auto& [key, value] : entries) preferences->Set(key, value);
  return preferences;
}

}  // namespace

// A tag's own key decides where there is one, otherwise TAG_GENERAL, and with neither the tag is
// silent: with TAG_Foo=ERROR alone, even a Fatal line for Bar is dropped. An unknown word such as
// loud counts as OFF and does not fall back to TAG_GENERAL=DEBUG.
TEST(LogPolicyPreferences, PerTagThresholdsFollowTagKeysWithGeneralAsDefault) {
  struct Case {
    const char* name;
    std::initializer_list<std::pair<const char*, const char*>> entries;
    const char* tag;
    CQXLogSeverity severity;
    bool printed;
  };
  const Case cases[] = {
      {"no TAG_GENERAL silences other tags", {{"TAG_Foo", "ERROR"}}, "Bar", CQXLogSeverity::Fatal, false},
      {"own key without TAG_GENERAL", {{"TAG_Foo", "ERROR"}}, "Foo", CQXLogSeverity::Error, true},
      {"values ignore case", {{"TAG_GENERAL", "error"}, {"TAG_Foo", "debug"}}, "Foo", CQXLogSeverity::Debug, true},
      {"keys are case-sensitive",
       {{"TAG_GENERAL", "ERROR"}, {"tag_Foo", "DEBUG"}},
       "Foo",
       CQXLogSeverity::Debug,
       false},
      {"OFF silences FATAL", {{"TAG_GENERAL", "DEBUG"}, {"TAG_Foo", "OFF"}}, "Foo", CQXLogSeverity::Fatal, false},
      {"unknown word silences", {{"TAG_GENERAL", "DEBUG"}, {"TAG_Foo", "loud"}}, "Foo", CQXLogSeverity::Fatal, false},
      {"general applies to others", {{"TAG_GENERAL", "WARNING"}}, "Any", CQXLogSeverity::Warning, true},
      {"above general is dropped", {{"TAG_GENERAL", "WARNING"}}, "Any", CQXLogSeverity::Info, false},
      {"tag lookup is exact", {{"TAG_GENERAL", "ERROR"}, {"TAG_Foo", "DEBUG"}}, "foo", CQXLogSeverity::Debug, false},
  };
  for (const Case& c : cases) {
    RecordingPolicy policy;
    // In synchronous mode the line is written before LogTo returns, so the count below is final
    // without a wait. The policy is new for each case, so no threshold carries over from the case
    // before.
    policy.SetSynchronous(true);
    policy.ApplyPreferences(MakePreferences(c.entries));
    LogTo(policy, c.tag, c.severity, "message");
    EXPECT_EQ(policy.Lines().size(), c.printed ? 1u : 0u) << c.name;
  }
}

TEST(LogPolicyPreferences, ReportSwitchesTakeOnAndOffInAnyCaseOnly) {
  RecordingPolicy policy;
  policy.SetSynchronous(true);
  policy.ApplyPreferences(MakePreferences({{"TAG_GENERAL", "INFO"},
                                           {"AAA_UNRELATED", "ON"},
                                           {"REPORT_LINE_NUMBER", "on"},
                                           {"REPORT_SEVERITY", "yes"},
                                           {"REPORT_TAGNAME", "Off"},
                                           {"ZZZ_UNRELATED", "OFF"}}));
  // REPORT_SEVERITY=yes is neither on nor off, so the severity flag keeps its default, which is
  // set. The line number is switched on and the tag name off, and the two unrelated keys change
  // nothing.
  EXPECT_EQ(policy.GetReportFlags(), CQXLogPolicy::LineNumber | CQXLogPolicy::Severity);
  LogTo(policy, "Tag", CQXLogSeverity::Info, "text");
  ASSERT_EQ(policy.Lines().size(), 1u);
  // The 0 is the line number, which LogTo leaves unset. With the default flags the same call would
  // give " I/Tag: text", as the other tests' " E/T: kept" shows.
  EXPECT_EQ(policy.Lines()[0].text, "0: I/text");
}

TEST(LogPolicyPreferences, ParseSeverityReadsTheKeysValue) {
  RecordingPolicy policy;
  // Off stands for three situations: no preferences applied yet, an empty value and an absent key.
  // It does not mean that a new policy is silent, since Error lines are written before preferences
  // are applied.
  EXPECT_EQ(policy.ParseSeverity("TAG_GENERAL"), CQXLogSeverity::Off);
  policy.ApplyPreferences(MakePreferences({{"TAG_GENERAL", "Warning"}, {"TAG_X", ""}}));
  EXPECT_EQ(policy.ParseSeverity("TAG_GENERAL"), CQXLogSeverity::Warning);
  EXPECT_EQ(policy.ParseSeverity("TAG_X"), CQXLogSeverity::Off);
  EXPECT_EQ(policy.ParseSeverity("TAG_MISSING"), CQXLogSeverity::Off);
}

TEST(LogPolicyPreferences, GlobalControlsApplyAndReturnThePreferences) {
  auto policy = std::make_shared<RecordingPolicy>();
  // The policy is installed before the preferences, which are expected to reach the one in place.
  // QX_LOG then goes through that policy's queue, hence the flush before the texts are read.
  QxLogSetPolicy(policy);
  auto preferences = MakePreferences({{"TAG_GENERAL", "DEBUG"}});
  QxLogSetPreferences(preferences);
  EXPECT_EQ(QxLogGetPreferences(), preferences);
  QX_LOG("Any", CQXLogSeverity::Debug, "%d", 7);
  QxLogFlush();
  EXPECT_EQ(policy->Texts(), std::vector<std::string>{" D/Any: 7"});
  // The process-wide policy outlives the test, so a default one is put back; otherwise later tests
  // would log into this recorder.
  QxLogSetPolicy(QxLogCreateDefaultPolicy());
}

TEST(LogPolicyPreferences, ApplyingWhileOtherThreadsLogIsSafe) {
  RecordingPolicy policy;
  constexpr int kThreads = 3;
  constexpr int kLines = 2000;
  std::atomic<int> finished{0};
  std::vector<std::thread> loggers;
  for (int i = 0; i < kThreads; ++i) {
    loggers.emplace_back([&] {
      for (int line = 0; line < kLines; ++line) LogTo(policy, "Busy", CQXLogSeverity::Error, "line");
      // Raised after the thread's last line, so the loop below goes on replacing maps as long as a
      // logger is still at work.
      ++finished;
    });
  }
  // Every map applied passes the tag, so no line may be lost while thresholds are replaced.
  for (int i = 0; finished < kThreads; ++i) {
    // TAG_GENERAL alternates between OFF and ERROR while TAG_Busy stays at DEBUG. A lookup that
    // saw a half-replaced map could fall back to OFF and drop a line, and the total would be below
    // 3 * 2000 = 6000.
    policy.ApplyPreferences(MakePreferences({{"TAG_GENERAL", i % 2 ? "ERROR" : "OFF"}, {"TAG_Busy", "DEBUG"}}));
    policy.SetHistoryEnabled(i % 2 == 0);
  }
  for (std::thread& logger : loggers) logger.join();
  policy.StopWriterAndFlush();
  EXPECT_EQ(policy.Lines().size(), size_t{kThreads * kLines});
}

TEST(LogHistory, KeepsTheNewestLinesWithinItsLimits) {
  CQXLogHistory lines(500, 131072);
  // The inclusive bound adds 501 lines, one more than the limit, so "0" is dropped and "1" becomes
  // the oldest. Asking for 1000 lines returns the 500 there are.
  for (int i = 0; i <= 500; ++i) lines.Add(CQXString(std::to_string(i)));
  EXPECT_EQ(lines.GetLineCount(), 500u);
  EXPECT_EQ(lines.GetLastLines(1000).front(), "1");
  EXPECT_EQ(lines.GetLastLine(), "500");

  CQXLogHistory bytes(500, 100);
  bytes.Add(CQXString(std::string(40, 'a')));
  bytes.Add(CQXString(std::string(40, 'b')));
  // The third line would make 40 + 40 + 40 = 120 bytes, more than the 100 allowed, so the oldest
  // goes and 80 bytes remain.
  bytes.Add(CQXString(std::string(40, 'c')));
  EXPECT_EQ(bytes.GetLineCount(), 2u);
  EXPECT_EQ(bytes.GetByteCount(), 80u);
  EXPECT_EQ(bytes.GetLastLines(10).front(), std::string(40, 'b'));
  // A line of 101 bytes exceeds the limit even by itself: the older lines are dropped for it and
  // it is not kept either, which leaves the history empty.
  bytes.Add(CQXString(std::string(101, 'x')));
  EXPECT_EQ(bytes.GetLineCount(), 0u);
  EXPECT_EQ(bytes.GetLastLine(), "");

  CQXLogHistory three(500, 131072);
  for (const char* line : {"a", "b", "c"}) three.Add(line);
  EXPECT_EQ(three.GetLastLines(10), (std::vector<CQXString>{"a", "b", "c"}));
  EXPECT_EQ(three.GetLastLines(2), (std::vector<CQXString>{"b", "c"}));
}

TEST(LogHistory, PolicyKeepsWrittenLinesOnlyWhileEnabled) {
  RecordingPolicy policy;
  policy.SetSynchronous(true);
  LogTo(policy, "T", CQXLogSeverity::Error, "before");
  policy.SetHistoryEnabled(true);
  LogTo(policy, "T", CQXLogSeverity::Error, "kept");
  LogTo(policy, "T", CQXLogSeverity::Info, "filtered");
  // The history follows what is written: "before" came too early and the Info line did not pass
  // the threshold a policy has without preferences. Lines are kept in their final layout, tag and
  // severity included.
  EXPECT_EQ(policy.GetHistoryLines(10), std::vector<CQXString>{" E/T: kept"});
  policy.SetHistoryEnabled(false);
  EXPECT_TRUE(policy.GetHistoryLines(10).empty());
}

TEST(LoggingThread, WritesEveryLineOffTheCallersThreadInPerThreadOrder) {
  RecordingPolicy policy;
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  // The first line starts the writer; lines logged by other threads while it starts do not wait
  // for it and are written by their callers.
  LogTo(policy, "T", CQXLogSeverity::Error, "start");
  std::vector<std::thread> loggers;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes t while the threads run.
    loggers.emplace_back([&policy, t] {
      for (int i = 0; i < kLines; ++i) {
        const std::string text = std::to_string(t) + ":" + std::to_string(i);
        LogTo(policy, "T", CQXLogSeverity::Error, text.c_str());
      }
    });
  }
  for (std::thread& logger : loggers) logger.join();
  // On a loaded machine the writer may not have run yet; it is given time to reach the loggers'
  // lines, so that what the test sees does not depend on the scheduler.
  const auto writerReachedALoggersLine = [&policy] {
    for (const WrittenLine& line : policy.Lines()) {
      if (line.text != " E/T: start" && line.writer != std::this_thread::get_id()) return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The wait is bounded, so a writer that does nothing fails the byWriter check below instead of
  // hanging the test.
  while (!writerReachedALoggersLine() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  policy.StopWriterAndFlush();

  std::vector<WrittenLine> lines = policy.Lines();
  ASSERT_EQ(lines.size(), size_t{kThreads * kLines + 1});
  EXPECT_EQ(lines.front().text, " E/T: start");
  // The start line carries no numbers, so it must go before the loop below parses the texts.
  lines.erase(lines.begin());
  // What the writer had not reached when it was stopped is written by the stopping thread.
  std::vector<int> next(kThreads, 0);
  size_t byWriter = 0;
  for (const WrittenLine& line : lines) {
    EXPECT_TRUE(line.queued);
    if (line.writer != std::this_thread::get_id()) ++byWriter;
    // In " E/T: 2:17" the tag's colon is at index 4, so parsing starts at index 5, where stoi
    // skips the space and stops at the next colon: thread 2. The search for a colon also starts at
    // 5 and yields index 17.
    const int thread = std::stoi(line.text.substr(5));
    const int index = std::stoi(line.text.substr(line.text.find(':', 5) + 1));
    // Each thread's indexes must come as 0, 1, 2 and so on; a lost, doubled or overtaken line
    // breaks the count for that thread, while lines of different threads may mix freely.
    EXPECT_EQ(index, next[thread]++) << line.text;
  }
  EXPECT_GT(byWriter, 0u);
  // Stopping the writer does not change the mode, unlike the failed start tested further down.
  EXPECT_FALSE(policy.IsSynchronous());
}

TEST(LoggingThread, SwitchingToSynchronousWritesWhatWasQueuedFirst) {
  RecordingPolicy policy;
  // At 1 ms a line the 20 lines take at least 20 ms to write, so there is normally a backlog when
  // the mode is switched.
  policy.writeDelay = std::chrono::milliseconds(1);
  for (int i = 0; i < 20; ++i) LogTo(policy, "T", CQXLogSeverity::Error, std::to_string(i).c_str());
  policy.SetSynchronous(true);
  LogTo(policy, "T", CQXLogSeverity::Error, "now");
  const std::vector<WrittenLine> lines = policy.Lines();
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines.back().text, " E/T: now");
  EXPECT_FALSE(lines.back().queued);
  EXPECT_EQ(lines[19].text, " E/T: 19");
}

TEST(LoggingThread, FlushWritesAfterTheWritersLineAndKeepsTheOrder) {
  // A crash handler flushes while the writer is in the middle of a line; the line it took must be
  // written before the flush returns (the process ends then), and not overtaken.
  RecordingPolicy policy;
  policy.writeDelay = std::chrono::milliseconds(5);
  constexpr int kLines = 30;
  for (int i = 0; i < kLines; ++i) LogTo(policy, "T", CQXLogSeverity::Error, std::to_string(i).c_str());
  // At 5 ms a line, 12 ms is enough for about two lines, which leaves the writer inside the third
  // with the rest of the 30 still queued.
  std::this_thread::sleep_for(std::chrono::milliseconds(12));
  policy.Flush();
  const std::vector<std::string> texts = policy.Texts();
  ASSERT_EQ(texts.size(), size_t{kLines});
  for (int i = 0; i < kLines; ++i) EXPECT_EQ(texts[i], " E/T: " + std::to_string(i));

  // The writer takes lines again after the flush.
  LogTo(policy, "T", CQXLogSeverity::Error, "after");
  // Polls for at most 200 * 10 ms = 2 s. Nothing flushes here, so the line can appear only if the
  // writer took it, which the thread id below confirms.
  for (int wait = 0; wait < 200 && policy.Lines().size() == kLines; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::vector<WrittenLine> lines = policy.Lines();
  ASSERT_EQ(lines.size(), size_t{kLines + 1});
  EXPECT_EQ(lines.back().text, " E/T: after");
  EXPECT_NE(lines.back().writer, std::this_thread::get_id());
}

TEST(LoggingThread, AFlushEndsWhileOtherThreadsKeepLoggingAndWritesWhatWasLoggedBeforeIt) {
  // A crash handler flushes while the other threads go on logging faster than lines are written:
  // the flush must still end (or the process never does), with every line logged before it.
  RecordingPolicy policy;
  policy.writeDelay = std::chrono::milliseconds(1);
  constexpr int kThreads = 4;
  std::atomic<bool> logging{true};
  std::array<std::atomic<int>, kThreads> logged{};
  std::vector<std::thread> loggers;
  for (int t = 0; t < kThreads; ++t) {
    loggers.emplace_back([&, t] {
      for (int i = 0; logging; ++i) {
        LogTo(policy, "T", CQXLogSeverity::Error, (std::to_string(t) + ":" + std::to_string(i)).c_str());
        // Stored after LogTo returns, so the count covers lines already handed over; a line still
        // inside LogTo is not yet promised to a flush.
        logged[t] = i + 1;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  const auto loggedSoFar = [&logged] {
    int sum = 0;
    for (const std::atomic<int>& count : logged) sum += count;
    return sum;
  };
  while (loggedSoFar() < 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::array<int, kThreads> loggedBefore{};
  // Read before the flush starts, since the check at the end relies on these lines having been
  // logged earlier than the flush.
  for (int t = 0; t < kThreads; ++t) loggedBefore[t] = logged[t];

  auto flush = std::async(std::launch::async, [&policy] {
    policy.Flush();
    return policy.Texts();
  });
  const bool ended = flush.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // A flush that did not end empties the queue quickly once the lines stop coming.
  logging = false;
  policy.writeDelay = std::chrono::microseconds(0);
  // The threads are joined before the assertion below, because a failed ASSERT leaves the function
  // and destroying a joinable std::thread ends the process.
  for (std::thread& logger : loggers) logger.join();
  const std::vector<std::string> written = flush.get();
  policy.StopWriterAndFlush();
  ASSERT_TRUE(ended) << "the flush did not end while other threads kept logging";

  std::array<int, kThreads> writtenBefore{};
  for (const std::string& text : written) {
    const size_t colon = text.find(':', 5);
    const int thread = std::stoi(text.substr(5, colon - 5));
    // Lines logged during the flush may be in the snapshot too and are left out. With 30 lines
    // counted beforehand for a thread, indexes 0 to 29 count and 30 does not.
    if (std::stoi(text.substr(colon + 1)) < loggedBefore[thread]) ++writtenBefore[thread];
  }
  EXPECT_EQ(writtenBefore, loggedBefore);
}

TEST(LoggingThread, AWriterThatCannotStartFallsBackToSynchronousWriting) {
  class Unstartable : public IQXLogWriter {
   public:
    // Begin answering false stands for a thread that cannot be created. The policy must then write
    // on the caller's thread and stay synchronous, so neither line is lost.
    bool Begin() override { return false; }
    void RequestStop() override {}
    void Wait() override {}
  };
  class NoThreadPolicy : public RecordingPolicy {
   protected:
    std::unique_ptr<IQXLogWriter> CreateWriter() override { return std::make_unique<Unstartable>(); }
  };
  NoThreadPolicy policy;
  LogTo(policy, "T", CQXLogSeverity::Error, "one");
  LogTo(policy, "T", CQXLogSeverity::Error, "two");
  const std::vector<WrittenLine> lines = policy.Lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const WrittenLine& line : lines) {
    EXPECT_FALSE(line.queued);
    EXPECT_EQ(line.writer, std::this_thread::get_id());
  }
  EXPECT_TRUE(policy.IsSynchronous());
}

TEST(LoggingThread, ShutdownWritesTheQueuedLinesBeforeReleasingThePolicy) {
  auto policy = std::make_shared<RecordingPolicy>();
  policy->writeDelay = std::chrono::milliseconds(1);
  QxLogSetPolicy(policy);
  for (int i = 0; i < 50; ++i) QX_LOG("T", CQXLogSeverity::Error, "line %d", i);
  QxLogShutdown();
  // The test's own shared pointer keeps the recorder alive after the shutdown gives up the
  // process-wide one, so the drained lines can still be read.
  const std::vector<std::string> texts = policy->Texts();
  ASSERT_EQ(texts.size(), 50u);
  EXPECT_EQ(texts.back(), " E/T: line 49");
  QX_LOG("T", CQXLogSeverity::Error, "dropped");
  EXPECT_EQ(policy->Texts().size(), 50u);
  // After a shutdown QX_LOG drops its lines; enabling brings back a process-wide policy for the
  // tests that follow.
  QxLogEnable();
  EXPECT_NE(CQXLogPolicy::GetGlobal(), nullptr);
}

TEST(LoggingThread, ConsoleSplitsStreamsByTheSeverity) {
  CQXConsoleLogPolicy policy;
  policy.SetSynchronous(true);
  policy.ApplyPreferences(MakePreferences({{"TAG_GENERAL", "DEBUG"}}));
  const struct {
    CQXLogSeverity severity;
    bool toStandardError;
  } cases[] = {{CQXLogSeverity::Fatal, true},
               {CQXLogSeverity::Error, true},
               {CQXLogSeverity::Warning, true},
               {CQXLogSeverity::Info, false},
               {CQXLogSeverity::Debug, false}};
  for (const auto& c : cases) {
    // Both streams are captured for each severity, so a line sent to the wrong one shows up as
    // text where the other check expects none.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    LogTo(policy, "Split", c.severity, "x");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ((c.toStandardError ? err : out).back(), '\n');
    EXPECT_TRUE((c.toStandardError ? out : err).empty());
  }
}
