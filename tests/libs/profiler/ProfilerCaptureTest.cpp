/*
 * Exercises the profiler's process-wide capture: blocks and events are recorded through the
 * macros, the trace is built or dumped, and the dumped JSON is judged by the summary lines of
 * CheckProfilerTrace. Switching capture off keeps what was recorded, while switching it on from
 * off starts an empty capture, so a test has to dump before it restarts. Exact counts can be
 * compared because a block is recorded when its scope closes and worker threads are joined before
 * the dump.
 */
#include "ProfilerTraceCheck.h"

#include "QxTestFixtures.h"
#include "profiler/QxProfiler.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

class ProfilerCaptureTest : public ::testing::Test {
 protected:
  // Capture state is static and outlives a test; starting from off makes the next switch-on begin
  // a fresh capture instead of continuing an old one.
  void SetUp() override { CQXProfiler::SetCaptureEnabled(false); }
  void TearDown() override { CQXProfiler::SetCaptureEnabled(false); }

  qxtest::TempDir m_dir;
};

TEST_F(ProfilerCaptureTest, NothingCapturedGivesNoRecord) {
  std::string trace;
  // The on and off pair replaces whatever an earlier test recorded with an empty capture;
  // switching off alone would keep the old records.
  CQXProfiler::SetCaptureEnabled(true);
  CQXProfiler::SetCaptureEnabled(false);
  {
    QX_PROFILER_BLOCK("While Off");
  }
  QX_PROFILER_EVENT("While Off");
  EXPECT_EQ(CQXProfiler::BuildTrace(trace), 0u);

  CQXProfiler::SetCaptureEnabled(true);
  EXPECT_EQ(CQXProfiler::BuildTrace(trace), 0u);

  {
    QX_PROFILER_BLOCK("Captured");
  }
  EXPECT_EQ(CQXProfiler::BuildTrace(trace), 1u);
}

TEST_F(ProfilerCaptureTest, BlocksOfSeveralThreadsNestUnderTheirThreadNames) {
  CQXProfiler::RegisterThread("Capture Main");
  CQXProfiler::SetCaptureEnabled(true);
  constexpr int kRounds = 50;
  {
    QX_PROFILER_BLOCK("Frame");
    {
      QX_PROFILER_BLOCK("Update");
      QX_PROFILER_EVENT("Tick");
    }
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 3; ++worker) {
      workers.emplace_back([worker] {
        if (worker < 2) {
          CQXProfiler::RegisterThread("Worker-" + std::to_string(worker));
        } else {
          // This worker never registers a name, so its blocks are expected under the name the
          // operating system holds for the thread.
          pthread_setname_np(pthread_self(), "os-named");
        }
        for (int round = 0; round < kRounds; ++round) {
          QX_PROFILER_BLOCK("Task");
          {
            QX_PROFILER_BLOCK("Step");
          }
          {
            QX_PROFILER_BLOCK("Step");
            QX_PROFILER_EVENT_COLOURED("Mark", 0xFFFFECB3);
          }
        }
      });
    }
    for (std::thread& worker : workers) {
      worker.join();
    }
  }
  const std::filesystem::path path = m_dir / "capture.json";
  // The main thread gives Frame, Update and Tick, 3 records. Each worker round gives one Task, two
  // Steps and one Mark, 4 records, so the total is 3 + 3 * 50 * 4 = 603.
  ASSERT_EQ(DumpProfilerTrace(path.string()), 3u + 3u * kRounds * 4u);

  const ProfilerTraceSummary summary = CheckProfilerTrace(path);
  ASSERT_TRUE(summary.valid);
  EXPECT_EQ(summary.Count("X Capture Main Frame"), 1u);
  EXPECT_EQ(summary.Count("X Capture Main Frame/Update"), 1u);
  EXPECT_EQ(summary.Count("i Capture Main Frame/Update/Tick"), 1u);
  // Nesting is per thread: Frame is open on the main thread while the workers run, yet Task has to
  // be the outermost block of its own thread.
  for (const std::string thread : {"Worker-0", "Worker-1", "os-named"}) {
    SCOPED_TRACE(thread);
    EXPECT_EQ(summary.Count("X " + thread + " Task"), size_t{kRounds});
    EXPECT_EQ(summary.Count("X " + thread + " Task/Step"), size_t{2 * kRounds});
    EXPECT_EQ(summary.Count("i " + thread + " Task/Step/Mark"), size_t{kRounds});
  }
  EXPECT_EQ(summary.Count("dropped 0"), 1u);
  EXPECT_NE(qxtest::ReadFile(path).find("\"colour\":\"#FFFFECB3\""), std::string::npos);
}

TEST_F(ProfilerCaptureTest, CaptureKeepsWholeBlocksAndRestartsWhenSwitchedOn) {
  const auto dump = [this](const std::string& name) { return CheckProfilerTrace(m_dir / name); };
  {
    // Opened before capture was on, this block gives no record although it closes while capture
    // runs; only First counts.
    QX_PROFILER_BLOCK("Started While Off");
    CQXProfiler::SetCaptureEnabled(true);
    QX_PROFILER_BLOCK("First");
  }
  {
    QX_PROFILER_BLOCK("Spanning The Stop");
    // The enclosing block is still open, so the dump holds First alone. Dumping must not stop the
    // capture either.
    EXPECT_EQ(DumpProfilerTrace((m_dir / "running.json").string()), 1u);
    EXPECT_TRUE(CQXProfiler::IsCaptureEnabled());
    // Switching on while already on must not restart the capture, or First would be missing from
    // the two records counted after the stop.
    CQXProfiler::SetCaptureEnabled(true);
    // The open block began during the capture, so it is still recorded when it closes after this
    // switch-off.
    CQXProfiler::SetCaptureEnabled(false);
  }
  {
    QX_PROFILER_BLOCK("After The Stop");
  }
  EXPECT_EQ(DumpProfilerTrace((m_dir / "stopped.json").string()), 2u);

  CQXProfiler::SetCaptureEnabled(true);
  {
    QX_PROFILER_BLOCK("Second Capture");
  }
  EXPECT_EQ(DumpProfilerTrace((m_dir / "restarted.json").string()), 1u);

  const ProfilerTraceSummary stopped = dump("stopped.json");
  ASSERT_TRUE(stopped.valid);
  EXPECT_EQ(stopped.CountPrefix("X "), 2u);
  EXPECT_EQ(stopped.CountBlocks("First"), 1u);
  EXPECT_EQ(stopped.CountBlocks("Spanning The Stop"), 1u);
  const ProfilerTraceSummary restarted = dump("restarted.json");
  ASSERT_TRUE(restarted.valid);
  EXPECT_EQ(restarted.CountPrefix("X "), 1u);
  EXPECT_EQ(restarted.CountBlocks("Second Capture"), 1u);
}

TEST_F(ProfilerCaptureTest, ThreadNamesAreTheCallersAndEndedThreadsLeaveWithTheirCapture) {
  CQXProfiler::SetCaptureEnabled(true);
  // A new thread shows the state before any registration, and joining it means its records are
  // dumped after it has ended.
  std::thread([] {
    EXPECT_EQ(CQXProfiler::GetThreadName(), "");
    CQXProfiler::RegisterThread("First Name");
    EXPECT_EQ(CQXProfiler::GetThreadName(), "First Name");
    // A second registration replaces the name. The quotes, backslash and tab have to survive JSON
    // escaping and come back unchanged in the summary.
    CQXProfiler::RegisterThread("Say \"hi\" \\\tthere");
    EXPECT_EQ(CQXProfiler::GetThreadName(), "Say \"hi\" \\\tthere");
    QX_PROFILER_BLOCK("Greeting");
  }).join();
  const std::filesystem::path first = m_dir / "first.json";
  ASSERT_EQ(DumpProfilerTrace(first.string()), 1u);
  const ProfilerTraceSummary summary = CheckProfilerTrace(first);
  ASSERT_TRUE(summary.valid);
  EXPECT_EQ(summary.Count("X Say \"hi\" \\\tthere Greeting"), 1u);

  // Capture has to go off first, because switching on a running capture keeps its records. The
  // restart then has to forget the ended thread and its name.
  CQXProfiler::SetCaptureEnabled(false);
  CQXProfiler::SetCaptureEnabled(true);
  {
    QX_PROFILER_BLOCK("Later");
  }
  const std::filesystem::path second = m_dir / "second.json";
  ASSERT_EQ(DumpProfilerTrace(second.string()), 1u);
  EXPECT_EQ(qxtest::ReadFile(second).find("Say"), std::string::npos);
}

TEST_F(ProfilerCaptureTest, MemoryIsBoundedPerThreadAndInAll) {
  CQXProfiler::SetCaptureEnabled(true);
  constexpr size_t kExtra = 10;
  for (size_t index = 0; index < kQxProfilerMaxRecordsPerThread + kExtra; ++index) {
    QX_PROFILER_BLOCK("Many");
  }
  const std::filesystem::path path = m_dir / "full.json";
  // The loop closes 10 blocks more than one thread may keep, so the count stops at the limit and
  // the 10 appear as dropped. The closing brace in the searched text keeps 10 from matching a
  // longer number such as 100.
  ASSERT_EQ(DumpProfilerTrace(path.string()), kQxProfilerMaxRecordsPerThread);
  EXPECT_NE(qxtest::ReadFile(path).find("\"droppedRecords\":" + std::to_string(kExtra) + "}"), std::string::npos);

  // Together, more threads than the total allows: the first ones fill it, the rest drop.
  CQXProfiler::SetCaptureEnabled(false);
  CQXProfiler::SetCaptureEnabled(true);
  // The division rounds down, so one thread more already exceeds the total, and with two more over
  // a whole thread's worth of records has to be dropped.
  constexpr size_t kThreads = kQxProfilerMaxRecordsTotal / kQxProfilerMaxRecordsPerThread + 2;
  std::vector<std::thread> threads;
  for (size_t thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([] {
      for (size_t index = 0; index < kQxProfilerMaxRecordsPerThread; ++index) {
        QX_PROFILER_BLOCK("Many");
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  // Only the returned count matters here, so the large trace is written to a file that discards
  // it.
  EXPECT_EQ(DumpProfilerTrace("/dev/null"), kQxProfilerMaxRecordsTotal);
}

}  // namespace
