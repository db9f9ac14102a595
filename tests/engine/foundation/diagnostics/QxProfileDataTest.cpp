// Profile records on a clock the test moves, their reports, numbered lists of them, and the
// profiler door's capture and dump.

#include "foundation/diagnostics/QxProfileData.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "profiler/QxProfiler.h"

namespace {

// The tests' time in microseconds, shared by them all and moved only by hand.
uint64_t g_now = 0;
uint64_t TestClock() { return g_now; }

// Marks one activity of the given duration, the next begin `interval` after this one's.
struct Driver {
  CQXProfileData& data;
  // The interval runs from begin to begin, so the duration does not lengthen it: Mark(4000, 16000)
  // at 1000000 ends the mark at 1004000 and leaves the clock at 1016000. An interval shorter than
  // the duration sets the clock back, as the first mark of ReportsInEachUnit does.
  void Mark(uint64_t duration, uint64_t interval) {
    const uint64_t begin = g_now;
    data.MarkBegin();
    g_now += duration;
    data.MarkEnd();
    g_now = begin + interval;
  }
};

class ProfileDataTest : public ::testing::Test {
 protected:
  // Puts the shared clock back for each test. The start is well away from 0, so an interval
  // wrongly measured from time 0 would show up as a large one.
  void SetUp() override { g_now = 1000000; }
  qxtest::LogCapture capture;
  CQXProfileData data{&TestClock};
  // Holds a reference to data, and so is declared after it.
  Driver driver{data};
};

// The tests count this text in the captured log, and some expect it not to appear at all.
const char* const kWarning = "MarkEnd() called without prior call to MarkBegin().";

TEST(RollingAverageTest, FirstSampleOnlyPrimesAndTheWindowDropsTheOldest) {
  // Room for three samples. The 1000 only primes the average and must not show in it or count as
  // one of the three.
  CQXRollingAverage average(3);
  average.Add(1000);
  EXPECT_EQ(average.GetAverage(), 0.0f);
  average.Add(10);
  average.Add(20);
  // (10 + 20) / 2: the sum is divided by the samples held so far, not by the capacity.
  EXPECT_FLOAT_EQ(average.GetAverage(), 15.0f);
  average.Add(30);
  average.Add(40);
  // The 40 pushes out the 10, so this is (20 + 30 + 40) / 3. With the 10 still inside it would be
  // 25.
  EXPECT_FLOAT_EQ(average.GetAverage(), 30.0f);
  EXPECT_EQ(average.GetLast(), 40u);

  average.Resize(3);  // same capacity: nothing changes
  EXPECT_FLOAT_EQ(average.GetAverage(), 30.0f);
  average.Resize(2);  // cleared and unprimed again
  EXPECT_EQ(average.GetAverage(), 0.0f);
  // After the resize the 500 is a priming sample again, so the average is that of the 7 alone.
  average.Add(500);
  average.Add(7);
  EXPECT_FLOAT_EQ(average.GetAverage(), 7.0f);
}

TEST(RollingAverageTest, AWindowOfNoSamplesStaysZero) {
  CQXRollingAverage average(0);
  // The later samples find no room after the first, and GetLast stays 0 along with the average.
  for (uint64_t sample : {5u, 6u, 7u}) average.Add(sample);
  EXPECT_EQ(average.GetAverage(), 0.0f);
  EXPECT_EQ(average.GetLast(), 0u);
}

TEST_F(ProfileDataTest, OneMarkIsCountedButReportsNoStatistics) {
  data.Reset("Once");
  driver.Mark(4000, 16000);
  EXPECT_EQ(data.GetCount(), 1u);
  EXPECT_EQ(data.GetLastDuration(), 4000u);
  EXPECT_FALSE(data.IsOpen());
  // The only duration was the priming one, so the extremes and the average stay 0 although the
  // count and the last duration know the mark. The name is right-aligned in 20 columns.
  EXPECT_EQ(data.ToText(CQXProfileData::Microseconds).GetCString(),
            std::string("                Once:   0    0 avg:  0 fps   0"));
  EXPECT_EQ(data.ToXML(CQXProfileData::Microseconds).GetCString(),
            std::string("<profile name=\"Once\"><min>0</min><max>0</max><avg>0</avg><fps>0</fps></profile>\n"));
}

TEST_F(ProfileDataTest, MarkEndWithoutBeginWarnsAndRecordsNothing) {
  driver.Mark(3000, 5000);
  data.MarkEnd();
  // The warning comes from the second MarkEnd alone: the one inside Mark had its begin. The count
  // and last duration below still belong to that first mark.
  EXPECT_EQ(capture.Count(kWarning), 1u);
  EXPECT_EQ(data.GetCount(), 1u);
  EXPECT_EQ(data.GetLastDuration(), 3000u);

  // Reset drops an open mark without recording it.
  data.MarkBegin();
  data.Reset();
  g_now += 100;
  data.MarkEnd();
  // Two in total, the earlier warning included: Reset closed the mark, so this end found none
  // open.
  EXPECT_EQ(capture.Count(kWarning), 2u);
  EXPECT_EQ(data.GetCount(), 0u);
}

TEST_F(ProfileDataTest, ASecondBeginEndsTheOpenMark) {
  data.MarkBegin();
  g_now += 2500;
  // Closes the open mark at 2500 and opens the next in the same call, which is why the record is
  // still open below and no warning is logged.
  data.MarkBegin();
  EXPECT_EQ(data.GetCount(), 1u);
  EXPECT_EQ(data.GetLastDuration(), 2500u);
  EXPECT_TRUE(data.IsOpen());
  g_now += 700;
  data.MarkEnd();
  EXPECT_EQ(data.GetCount(), 2u);
  EXPECT_EQ(data.GetLastDuration(), 700u);
  EXPECT_EQ(capture.Count(kWarning), 0u);
}

TEST_F(ProfileDataTest, AWindowOf16AfterTwentyMarksCoversMarksFiveToTwenty) {
  data.SetAverageWindowSize(16);
  // The durations run from 1000 to 20000. The first one only primes, and the window then keeps the
  // last 16 of the other 19.
  for (uint64_t mark = 1; mark <= 20; ++mark) driver.Mark(mark * 1000, 20000);
  EXPECT_FLOAT_EQ(data.GetDurationsAverage(), 12500.0f);  // (5 + ... + 20) / 16 ms
  // Begins are 20000 apart whatever the duration, which makes 1000000 / 20000 = 50 per second.
  EXPECT_FLOAT_EQ(data.GetIntervalAverage(), 20000.0f);
  EXPECT_FLOAT_EQ(data.GetFramesPerSecond(), 50.0f);
}

TEST_F(ProfileDataTest, ReportsInEachUnit) {
  // The first duration is left out of the extremes and the average; the interval from time 0
  // out of the rate.
  data.Reset("Draw");
  data.SetAverageWindowSize(3);
  // The 90000 only primes. The window of three then averages 3000, 6000 and 6000 to 5000, while
  // the extremes cover all later marks, so the maximum is 12000 although that mark has left the
  // window.
  const uint64_t durations[] = {90000, 12000, 3000, 6000, 6000};
  const uint64_t intervals[] = {20000, 16667, 16667, 16666, 16666};
  for (int i = 0; i < 5; ++i) driver.Mark(durations[i], intervals[i]);
  // Rate from the last three intervals between begins: 16667, 16667, 16666.

  struct Case {
    // A plain integer and not an enumerator, so that a value outside the known units can be tried
    // as well.
    int32_t unit;
    const char* text;
    const char* xml;
  };
  // Seconds come out as 0 because the values are shown in whole units: 12000 is 0.012 s. The rate
  // does not depend on the unit: 1000000 / 16666.67 is 60. The unknown unit 7 reports like
  // microseconds. Numbers wider than their column are not cut, they push the line out.
  const Case cases[] = {
      {CQXProfileData::Milliseconds, "                Draw:   3   12 avg:  5 fps  60",
       "<profile name=\"Draw\"><min>3</min><max>12</max><avg>5</avg><fps>60</fps></profile>\n"},
      {CQXProfileData::Seconds, "                Draw:   0    0 avg:  0 fps  60",
       "<profile name=\"Draw\"><min>0</min><max>0</max><avg>0</avg><fps>60</fps></profile>\n"},
      {CQXProfileData::Microseconds, "                Draw: 3000 12000 avg:5000 fps  60",
       "<profile name=\"Draw\"><min>3000</min><max>12000</max><avg>5000</avg><fps>60</fps></profile>\n"},
      {7, "                Draw: 3000 12000 avg:5000 fps  60",
       "<profile name=\"Draw\"><min>3000</min><max>12000</max><avg>5000</avg><fps>60</fps></profile>\n"},
  };
  for (const Case& c : cases) {
    // Names the unit in a failure message, since all cases share the same two checks.
    SCOPED_TRACE(c.unit);
    EXPECT_EQ(data.ToText(c.unit).GetCString(), std::string(c.text));
    EXPECT_EQ(data.ToXML(c.unit).GetCString(), std::string(c.xml));
  }

  // Without a name the line starts with the numbers; a name longer than the field widens it.
  CQXProfileData unnamed(&TestClock);
  EXPECT_EQ(unnamed.ToText(CQXProfileData::Milliseconds).GetCString(), std::string("  0    0 avg:  0 fps   0"));
  // Without a name the attribute is left out altogether, not written empty.
  EXPECT_EQ(unnamed.ToXML(CQXProfileData::Milliseconds).GetCString(),
            std::string("<profile><min>0</min><max>0</max><avg>0</avg><fps>0</fps></profile>\n"));
  unnamed.Reset("A name of 24 characters");
  EXPECT_EQ(unnamed.ToText(CQXProfileData::Milliseconds).GetCString(),
            std::string("A name of 24 characters:   0    0 avg:  0 fps   0"));
}

TEST_F(ProfileDataTest, ResetKeepsTheAveragesPrimed) {
  // Three marks leave two samples of 8000 in the window of four, the first having primed it. Reset
  // keeps those two.
  data.SetAverageWindowSize(4);
  for (int i = 0; i < 3; ++i) driver.Mark(8000, 10000);
  data.Reset();
  // The first duration after a reset counts in the average, not in the extremes; the first begin
  // after it has no previous begin to measure from, so the rate stays that of the marks.
  driver.Mark(2000, 10000);
  EXPECT_EQ(data.GetCount(), 1u);
  EXPECT_FLOAT_EQ(data.GetDurationsAverage(), 6000.0f);  // 8000, 8000, 2000
  driver.Mark(4000, 10000);
  // The window is now full: (8000 + 8000 + 2000 + 4000) / 4 = 5500. The extremes know only the
  // 4000, as the 2000 was the first after the reset. Begins 10000 apart give the rate of 100.
  EXPECT_EQ(data.ToText(CQXProfileData::Microseconds).GetCString(), std::string("4000 4000 avg:5500 fps 100"));
}

class ProfileDataListTest : public ::testing::Test {
 protected:
  void SetUp() override { g_now = 1000000; }
  qxtest::LogCapture capture;
};

TEST_F(ProfileDataListTest, CreateEntryRefusesTakenAndOutOfRangeIndices) {
  // Three indices make 3 the first one out of range.
  CQXProfileDataList list(true, 3, &TestClock);
  EXPECT_TRUE(list.CreateEntry(1, "Update"));
  EXPECT_FALSE(list.CreateEntry(1, "Other"));
  EXPECT_FALSE(list.CreateEntry(3, "Beyond"));
  ASSERT_NE(list.GetEntry(1), nullptr);
  // The refused second CreateEntry must neither rename nor replace the record that is there.
  EXPECT_EQ(list.GetEntry(1)->GetName().GetCString(), std::string("Update"));
  EXPECT_EQ(list.GetEntry(0), nullptr);
  EXPECT_EQ(list.GetEntry(3), nullptr);
  // Counts the indices, not the records: only one of the three has a record.
  EXPECT_EQ(list.GetCount(), 3u);

  // Marks on an index without a record do nothing.
  list.MarkBegin(0);
  list.MarkEnd(2);
  // Index 7 is beyond the list, while 2 is inside but empty. Neither end logs the warning that a
  // record without an open mark would give.
  list.MarkEnd(7);
  EXPECT_EQ(capture.Count(kWarning), 0u);

  list.MarkBegin(1);
  g_now += 300;
  list.MarkEnd(1);
  EXPECT_EQ(list.GetEntry(1)->GetLastDuration(), 300u);
  list.ResetAll();
  // ResetAll clears the marks but keeps the record, so the entry can still be looked up.
  EXPECT_EQ(list.GetEntry(1)->GetCount(), 0u);
}

TEST_F(ProfileDataListTest, ResizeDropsAndAddsIndices) {
  CQXProfileDataList list(true, 2, &TestClock);
  ASSERT_TRUE(list.CreateEntry(0, "Kept"));
  ASSERT_TRUE(list.CreateEntry(1, "Dropped"));
  // Shrinking destroys the record at index 1. Growing again brings the index back empty, not with
  // its old record, while index 0 comes through both resizes.
  list.Resize(1);
  EXPECT_EQ(list.GetEntry(1), nullptr);
  list.Resize(3);
  EXPECT_EQ(list.GetCount(), 3u);
  EXPECT_EQ(list.GetEntry(1), nullptr);
  EXPECT_TRUE(list.CreateEntry(2, "New"));
  list.MarkBegin(2);  // the new record has its lock
  list.MarkEnd(2);
  EXPECT_EQ(list.GetEntry(0)->GetName().GetCString(), std::string("Kept"));
}

TEST_F(ProfileDataListTest, ReportsListTheChosenRecordsInOrder) {
  CQXProfileDataList list(false, 4, &TestClock);
  // With no records the XML report is still a complete document with an empty root element, while
  // the text report is an empty string.
  EXPECT_EQ(list.GetReport(CQXProfileData::XML, CQXProfileData::Milliseconds).GetCString(),
            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profiles>\n</profiles>\n"));
  EXPECT_EQ(list.GetReport(CQXProfileData::Text, CQXProfileData::Milliseconds).GetCString(), std::string());

  ASSERT_TRUE(list.CreateEntry(0, "A"));
  // Leaves a gap at index 1, which the reports have to pass over without an empty line.
  ASSERT_TRUE(list.CreateEntry(2, "B"));
  const std::string a = "                   A:   0    0 avg:  0 fps   0";
  const std::string b = "                   B:   0    0 avg:  0 fps   0";
  EXPECT_EQ(list.GetReport(CQXProfileData::Text, CQXProfileData::Milliseconds).GetCString(), a + "\n" + b + "\n");
  // Any format but XML is text.
  EXPECT_EQ(list.GetReport({2, 1, 9, 0}, 5, CQXProfileData::Milliseconds).GetCString(), b + "\n" + a + "\n");
  EXPECT_EQ(
      list.GetReport({2}, CQXProfileData::XML, CQXProfileData::Milliseconds).GetCString(),
      std::string(
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profiles>\n" "<profile name=\"B\"><min>0</min><max>0</max><avg>0</avg><fps>0</fps></profile>\n" "</profiles>\n"));
}

// A name with markup characters must not break the report: xmllint reads it back and finds the
// names as written.
TEST_F(ProfileDataListTest, AnXmlReportEscapesNamesAndStaysWellFormed) {
  CQXProfileDataList list(false, 3, &TestClock);
  ASSERT_TRUE(list.CreateEntry(0, "Draw & <swap>"));
  ASSERT_TRUE(list.CreateEntry(1, "say \"hi\" > 'ok'"));
  // A name that already looks escaped has to be escaped again. Passed through as it is, it would
  // read back as a bare ampersand.
  ASSERT_TRUE(list.CreateEntry(2, "&amp;"));
  const std::string report = list.GetReport(CQXProfileData::XML, CQXProfileData::Milliseconds).GetStdString();
  EXPECT_NE(report.find("<profile name=\"Draw &amp; &lt;swap&gt;\">"), std::string::npos) << report;
  // The apostrophes stay as they are, since the attribute value stands in double quotes.
  EXPECT_NE(report.find("<profile name=\"say &quot;hi&quot; &gt; 'ok'\">"), std::string::npos) << report;
  EXPECT_NE(report.find("<profile name=\"&amp;amp;\">"), std::string::npos) << report;

  // The process id keeps runs going on at the same time from using each other's file.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("qx_profile_report_" + std::to_string(::getpid()) + ".xml");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before xmllint opens it.
  std::ofstream(file) << report;
  // Error output is merged into the pipe, so a failed parse shows its reason in the message of the
  // status check.
  const std::string command = "xmllint --xpath '//profile/@name' " + file.string() + " 2>&1";
  std::string names;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) names += buffer;
    // The status is zero only if the command ran and succeeded; a report that is not well-formed,
    // or a missing xmllint, fails here.
    EXPECT_EQ(::pclose(pipe), 0) << names;
  }
  std::filesystem::remove(file);
  // xmllint prints the attributes in escaped form again, so the expected text is escaped too.
  EXPECT_EQ(names, " name=\"Draw &amp; &lt;swap&gt;\"\n name=\"say &quot;hi&quot; &gt; 'ok'\"\n name=\"&amp;amp;\"\n");
}

TEST_F(ProfileDataListTest, AThreadSafeListKeepsEveryMarkOfAnEntryMarkedFromManyThreads) {
  // Every begin opens a mark and the last call is an end, so each begin is closed exactly once
  // (by an end, or by the next begin) whatever the interleaving, as long as marks do not tear.
  CQXProfileDataList list(true, 1);
  ASSERT_TRUE(list.CreateEntry(0, "Shared"));
  constexpr uint32_t kThreads = 4;
  constexpr uint32_t kMarks = 2000;
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t) {
    // Capturing by reference is fine because the threads are joined before the list goes out of
    // scope.
    threads.emplace_back([&] {
      for (uint32_t i = 0; i < kMarks; ++i) {
        list.MarkBegin(0);
        list.MarkEnd(0);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 4 * 2000 = 8000 begins, each closed once. Warnings are not checked, because an order such as
  // begin, begin, end, end leaves the last end with nothing to close.
  EXPECT_EQ(list.GetEntry(0)->GetCount(), kThreads * kMarks);
  EXPECT_FALSE(list.GetEntry(0)->IsOpen());
}

class EasyProfilerTest : public ::testing::Test {
 protected:
  // Capturing is state of the whole process, and some tests end with it still on, so it is
  // switched off here before the next one.
  void TearDown() override {
    CQXProfiler::SetCaptureEnabled(false);
    // Does nothing for a folder that was never created, as in the test of the failed dump.
    std::filesystem::remove_all(folder);
  }
  // A file that cannot be opened gives an empty string, so the searches in it fail as ordinary
  // expectations.
  std::string ReadTrace(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  qxtest::LogCapture capture;
  // Only the name is made here. A test that needs the folder creates it.
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("qx-easy-profiler-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
};

TEST_F(EasyProfilerTest, CaptureMarksItsStartAndStopAndDumps) {
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "trace.json").string();
  CQXEasyProfiler::StartCapture();
  EXPECT_TRUE(CQXEasyProfiler::IsCapturing());
  CQXEasyProfiler::StopCapture();
  EXPECT_FALSE(CQXEasyProfiler::IsCapturing());
  // The result is the number of blocks written: here just the marks of the start and the stop.
  EXPECT_EQ(CQXEasyProfiler::DumpToFile(path.c_str()), 2u);
  const std::string trace = ReadTrace(path);
  EXPECT_NE(trace.find("Capture Started Programmatically"), std::string::npos);
  EXPECT_NE(trace.find("Capture Stopped Programmatically"), std::string::npos);
  EXPECT_FALSE(capture.Contains("cannot be opened for writing"));
}

TEST_F(EasyProfilerTest, DumpWarnsWhenNothingIsWritten) {
  // This test creates neither folder, so the file cannot be opened. The start mark ensures there
  // was a block to write, which leaves the path as the cause.
  const std::string unwritable = (folder / "no-such-folder" / "trace.json").string();
  CQXEasyProfiler::StartCapture();
  EXPECT_EQ(CQXEasyProfiler::DumpToFile(unwritable.c_str()), 0u);
  EXPECT_TRUE(capture.Contains("Warning: Either the file " + unwritable +
                               " cannot be opened for writing, or there were no blocks to write."));
}

TEST_F(EasyProfilerTest, ACaptureIsTheOwnersAndNeverWrittenThroughALinkAtItsName) {
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "capture_2024-05-01_12-30-00.prof").string();
  const std::filesystem::path victim = folder / "victim";
  ASSERT_TRUE(qxtest::WriteFile(victim, "untouched"));
  // Opening this name for plain writing would follow the link and overwrite the file behind it.
  std::filesystem::create_symlink(victim, path);
  // Under this mask an ordinary new file would be readable by group and others, so the owner-only
  // permissions below have to come from the dump itself. The mask belongs to the process and is
  // restored right after.
  const mode_t umaskBefore = umask(022);
  CQXEasyProfiler::StartCapture();
  // One block, the start mark, as the capture has not been stopped yet.
  EXPECT_EQ(CQXEasyProfiler::DumpToFile(path.c_str()), 1u);
  umask(umaskBefore);
  EXPECT_EQ(qxtest::ReadFile(victim), "untouched");
  // The name now holds a regular file in place of the link, while the link's target kept its text.
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_NE(ReadTrace(path).find("Capture Started Programmatically"), std::string::npos);
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // Nothing captured: no file.
  CQXEasyProfiler::StopCapture();
  // Capture is enabled directly, because StartCapture would add its own mark. The stop mark from
  // just before must not turn up in this dump either.
  CQXProfiler::SetCaptureEnabled(true);
  const std::string empty = (folder / "empty.prof").string();
  EXPECT_EQ(CQXEasyProfiler::DumpToFile(empty.c_str()), 0u);
  EXPECT_FALSE(std::filesystem::exists(empty));
}

using EasyProfilerDeathTest = EasyProfilerTest;

TEST_F(EasyProfilerDeathTest, TheFirstFrameIsMarkedOnceAndCanEndTheCapture) {
  // The first frame is once per process: checked in a process of its own, where no other test
  // has drawn a frame yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In the threadsafe style the child process runs this test again from its start, so the lines up
  // to the death test are carried out in both processes.
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "trace.json").string();
  // A failed expectation inside the child would not reach the parent, so the child reports through
  // its exit code and the printed line, both of which are matched here. The three flags on that
  // line tell which condition failed: the stop after the first frame, the second capture still
  // running, or the frame mark appearing in the first trace only.
  EXPECT_EXIT(
      {
        CQXEasyProfiler::StartCapture();
        CQXEasyProfiler::StopCaptureAfterFirstFrame();
        CQXEasyProfiler::OnFrameDrawn();
        const bool stopped = !CQXEasyProfiler::IsCapturing();
        CQXEasyProfiler::DumpToFile(path.c_str());
        const std::string first = ReadTrace(path);
        CQXEasyProfiler::StartCapture();
        CQXEasyProfiler::OnFrameDrawn();  // neither a first frame nor a stop request now
        const bool running = CQXEasyProfiler::IsCapturing();
        CQXEasyProfiler::StopCapture();
        CQXEasyProfiler::DumpToFile(path.c_str());
        const std::string second = ReadTrace(path);
        const bool once = first.find("First Frame Drawn") != std::string::npos &&
                          second.find("First Frame Drawn") == std::string::npos;
        std::fprintf(stderr, "stopped %d running %d once %d\n", stopped, running, once);
        std::exit(stopped && running && once ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "stopped 1 running 1 once 1");
}

}  // namespace
