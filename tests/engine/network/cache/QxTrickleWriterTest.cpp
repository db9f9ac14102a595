// The trickle writer: chunked writes with pauses, replacement and cancellation of pending writes,
// failures, and destruction during a write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../QxCacheTestSupport.h"
#include "QxTestFixtures.h"
#include "network/cache/QxTrickleWriter.h"

namespace {

std::string Pattern(size_t size, uint8_t seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed) & 0xFF);
  return bytes;
}

std::unique_ptr<uint8_t[]> Copy(const std::string& bytes) {
  auto data = std::make_unique<uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), data.get());
  return data;
}

long FileSize(const std::filesystem::path& path) {
  struct stat status{};
  return ::stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

// Records what the writer reports.
struct Reports : CQXSignalHandler {
  explicit Reports(CQXTrickleWriter& writer) {
    writer.WriteCompleted.Connect(*this, &Reports::OnCompleted);
    writer.WriteFailed.Connect(*this, &Reports::OnFailed);
  }
  void OnCompleted(const CQXString& path) { completed.push_back(path.GetStdString()); }
  void OnFailed(const CQXString& path, bool cancelled) { failed.emplace_back(path.GetStdString(), cancelled); }

  std::vector<std::string> completed;
  std::vector<std::pair<std::string, bool>> failed;
};

class TrickleWriterTest : public ::testing::Test {
 protected:
  qxtest::TempDir dir;
  qxtest::TestThreadLoop loop;
};

// The file's size is sampled under the file mutex, which the writer holds while it writes a chunk,
// so every sample falls between chunks. The pause is long enough for the samples to see each one.
TEST_F(TrickleWriterTest, WritesInChunksWithPausesBetween) {
  struct Case {
    size_t size;
    std::vector<long> sizesSeen;
  };
  const Case cases[] = {{0, {}}, {8192, {8192}}, {8193, {8192, 8193}}, {20000, {8192, 16384, 20000}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    CQXTrickleWriter writer;
    EXPECT_EQ(writer.GetChunkSize(), 8192u);
    EXPECT_EQ(writer.GetPause(), 25u);
    writer.SetPause(300);
    Reports reports(writer);
    std::mutex fileMutex;
    const std::string bytes = Pattern(c.size, 7);
    const std::string path = (dir / ("file" + std::to_string(c.size))).string();

    writer.Write(Copy(bytes), static_cast<uint32_t>(bytes.size()), CQXString(path), &fileMutex);
    std::vector<long> seen;
    ASSERT_TRUE(loop.RunUntil([&] {
      std::lock_guard<std::mutex> lock(fileMutex);
      const long size = FileSize(path);
      if (size > 0 && (seen.empty() || seen.back() != size)) seen.push_back(size);
      return !reports.completed.empty();
    }));
    EXPECT_EQ(seen, c.sizesSeen);
    EXPECT_EQ(reports.completed, std::vector<std::string>{path});
    EXPECT_TRUE(reports.failed.empty());
    EXPECT_EQ(qxtest::ReadFile(path), bytes);
    EXPECT_EQ(FileSize(path), static_cast<long>(c.size));
  }
}

TEST_F(TrickleWriterTest, SecondWriteOfAPathReplacesTheFirst) {
  CQXTrickleWriter writer;
  Reports reports(writer);
  const std::string path = (dir / "item").string();
  const std::string second = Pattern(100, 2);
  writer.Write(Copy(Pattern(50000, 1)), 50000, CQXString(path), nullptr);
  writer.Write(Copy(second), 100, CQXString(path), nullptr);
  ASSERT_TRUE(writer.WaitForWrites());
  ASSERT_TRUE(loop.RunUntil([&] { return !reports.completed.empty(); }));
  loop.Drain();
  EXPECT_EQ(reports.completed, std::vector<std::string>{path});
  EXPECT_TRUE(reports.failed.empty());
  EXPECT_EQ(qxtest::ReadFile(path), second);
}

TEST_F(TrickleWriterTest, UnwritablePathReportsFailureNotCancellation) {
  CQXTrickleWriter writer;
  Reports reports(writer);
  const std::string path = (dir / "missing" / "item").string();
  writer.Write(Copy("abc"), 3, CQXString(path), nullptr);
  ASSERT_TRUE(loop.RunUntil([&] { return !reports.failed.empty(); }));
  loop.Drain();
  EXPECT_EQ(reports.failed, (std::vector<std::pair<std::string, bool>>{{path, false}}));
  EXPECT_TRUE(reports.completed.empty());
}

// A cache item is written for the owner alone, and what someone left at its name is not written
// through: a link (its target stays as it was), a FIFO (the write neither waits for a reader nor
// hangs the writer's thread) and a folder all fail the write.
TEST_F(TrickleWriterTest, AnItemIsTheOwnersAndNeverWrittenThroughWhatWasLeftAtItsName) {
  CQXTrickleWriter writer;
  Reports reports(writer);
  const std::string item = (dir / "item").string();
  const std::string linked = (dir / "linked").string();
  const std::string fifo = (dir / "fifo").string();
  const std::string folder = (dir / "folder").string();
  const std::filesystem::path victim = dir / "victim";
  ASSERT_TRUE(qxtest::WriteFile(victim, "untouched"));
  std::filesystem::create_symlink(victim, linked);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(folder);
  const mode_t umaskBefore = umask(022);
  writer.Write(Copy("abc"), 3, CQXString(item), nullptr);
  for (const std::string& planted : {linked, fifo, folder}) writer.Write(Copy("def"), 3, CQXString(planted), nullptr);
  ASSERT_TRUE(loop.RunUntil([&] { return reports.completed.size() + reports.failed.size() == 4; }));
  umask(umaskBefore);
  EXPECT_EQ(reports.completed, std::vector<std::string>{item});
  std::vector<std::pair<std::string, bool>> failed = reports.failed;
  std::sort(failed.begin(), failed.end());
  EXPECT_EQ(failed, (std::vector<std::pair<std::string, bool>>{{fifo, false}, {folder, false}, {linked, false}}));
  EXPECT_EQ(qxtest::ReadFile(victim), "untouched");
  struct stat facts{};
  ASSERT_EQ(::stat(item.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0600u);
}

// The HTTP worker, which has no event loop, asks for the disk cache's writes.
TEST_F(TrickleWriterTest, AWriteAskedForOnAnotherThreadReportsToTheWritersThread) {
  CQXTrickleWriter writer;
  Reports reports(writer);
  const std::string path = (dir / "item").string();
  std::thread([&] { writer.Write(Copy("abc"), 3, CQXString(path), nullptr); }).join();
  ASSERT_TRUE(loop.RunUntil([&] { return !reports.completed.empty(); }));
  EXPECT_EQ(reports.completed, std::vector<std::string>{path});
}

TEST_F(TrickleWriterTest, CancelledWriteThatHasNotStartedNeverTouchesTheFile) {
  CQXTrickleWriter writer;
  writer.SetPause(100);
  Reports reports(writer);
  const std::string busy = (dir / "busy").string();
  const std::string cancelled = (dir / "cancelled").string();
  // The first write keeps the single worker busy while the second waits in the queue.
  writer.Write(Copy(Pattern(20000, 3)), 20000, CQXString(busy), nullptr);
  writer.Write(Copy("never"), 5, CQXString(cancelled), nullptr);
  writer.CancelWrite(CQXString(cancelled));
  ASSERT_TRUE(writer.WaitForWrites());
  ASSERT_TRUE(loop.RunUntil([&] { return !reports.completed.empty(); }));
  loop.Drain();
  EXPECT_FALSE(std::filesystem::exists(cancelled));
  EXPECT_EQ(reports.completed, std::vector<std::string>{busy});
  EXPECT_TRUE(reports.failed.empty());
}

TEST_F(TrickleWriterTest, DestroyingTheWriterStopsARunningWriteAtItsNextChunk) {
  const std::string path = (dir / "large").string();
  {
    CQXTrickleWriter writer;
    writer.SetPause(50);
    writer.Write(Copy(Pattern(200000, 4)), 200000, CQXString(path), nullptr);
    ASSERT_TRUE(loop.RunUntil([&] { return FileSize(path) >= 8192; }));
  }
  const long size = FileSize(path);
  EXPECT_GE(size, 8192);
  EXPECT_LT(size, 200000);
}

}  // namespace
