/*
 * Tests whole-file reading, copying and comparing, the stream classes for reading files, and the
 * lower-level functions that open, seek and query files. Where it can, a test takes the expected
 * answer from outside the code under test: from cmp, stat or std::filesystem. Each test writes its
 * files into its own TempDir and so does not depend on the others. Many outputs are preset to a
 * wrong value, such as a reversed error flag, a count of 99 or the text "stale", so that a pass
 * proves the call wrote them.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "foundation/file/QxFile.h"
#include "foundation/file/QxFileSystem.h"
#include "foundation/value/QxDateTime.h"

namespace {

using qxtest::PathText;

// The standard fixes the sequence of mt19937, so a seed gives the same bytes on each run and a
// failure can be repeated. The cast keeps the low byte of each 32-bit draw.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 engine(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(engine());
  return bytes;
}

// The real cmp tool's verdict on two files.
bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b) {
  // With -s cmp prints nothing and answers by exit status: 0 for equal, 1 for different, 2 for
  // trouble. A missing file therefore counts as not the same.
  return qxtest::Run("cmp -s " + qxtest::ShellQuote(a.string()) + " " + qxtest::ShellQuote(b.string())).status == 0;
}

}  // namespace

// ---- Whole-file reads ----

TEST(FileRead, ContentsAndFailures) {
  qxtest::TempDir dir;
  // The explicit length 6 carries the text past its embedded NUL, where the plain constructor
  // would stop after "a".
  const std::string binary = std::string("a\0b\r\n\xff", 6) + RandomBytes(70000, 1);
  ASSERT_TRUE(qxtest::WriteFile(dir / "binary", binary));
  ASSERT_TRUE(qxtest::WriteFile(dir / "empty", ""));

  bool error = true;
  EXPECT_EQ(CQXFile::ReadAll(PathText(dir / "binary"), &error).GetStdString(), binary);
  EXPECT_FALSE(error);
  const std::vector<uint8_t> bytes = CQXFile::ReadAllBytes(PathText(dir / "binary"), &error);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), binary);
  EXPECT_FALSE(error);

  error = true;
  EXPECT_EQ(CQXFile::ReadAll(PathText(dir / "empty"), &error), "");
  EXPECT_FALSE(error);

  {
    qxtest::LogCapture log;
    // With false as the third argument the failure still sets the error flag but logs nothing. The
    // loop below leaves the argument out and expects one line.
    EXPECT_EQ(CQXFile::ReadAll(PathText(dir / "missing"), &error, false), "");
    EXPECT_TRUE(error);
    EXPECT_TRUE(log.Lines().empty());
  }
  // On Linux fopen can open a directory for reading and only the read then fails. The second path
  // requires that case to end in the same message as a file that cannot be opened.
  for (const auto& path : {dir / "missing", dir.Path()}) {
    qxtest::LogCapture log;
    error = false;
    EXPECT_TRUE(CQXFile::ReadAllBytes(PathText(path), &error).empty());
    EXPECT_TRUE(error);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].message, "Could not open file '" + path.string() + "' for reading.");
    EXPECT_EQ(log.Lines()[0].tag, "CQXFile");
    EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
  }
}

TEST(FileRead, WholeFileIntoTerminatedBuffer) {
  qxtest::TempDir dir;
  ASSERT_TRUE(qxtest::WriteFile(dir / "text", "catalogue"));
  FILE* file = QxOpenFile(PathText(dir / "text"), "rb");
  ASSERT_NE(file, nullptr);
  std::fgetc(file);  // the read starts at the beginning wherever the file stands
  size_t count = 99;
  char* buffer = CQXFile::ReadWholeFile(file, count, 4);
  ASSERT_NE(buffer, nullptr);
  // The count covers the file's 9 bytes only, not the 4 extra bytes asked for in the call.
  EXPECT_EQ(count, 9u);
  EXPECT_EQ(std::string(buffer, 9), "catalogue");
  // The terminator comes after the extra bytes, at index 13, so the buffer spans at least 14
  // bytes.
  EXPECT_EQ(buffer[9 + 4], '\0');
  // The caller owns the buffer and releases it with free, not delete. The file stays open and is
  // still the caller's to close.
  std::free(buffer);
  QxCloseFile(file);

  // A null file gives a null buffer and sets the count to 0 instead of leaving the old 99.
  count = 99;
  EXPECT_EQ(CQXFile::ReadWholeFile(nullptr, count, 0), nullptr);
  EXPECT_EQ(count, 0u);
}

// ---- Copy and compare ----

TEST(FileCopy, CopiesAcrossChunksAndComparesLikeCmp) {
  qxtest::TempDir dir;
  // The size, 3145745 bytes, is odd, so a copy working in blocks of any even size has to handle a
  // partial last block.
  const std::string bytes = RandomBytes(3 * 1048576 + 17, 2);
  ASSERT_TRUE(qxtest::WriteFile(dir / "source", bytes));
  ASSERT_TRUE(qxtest::WriteFile(dir / "copy", "old contents that are longer than nothing"));
  ASSERT_TRUE(qxtest::WriteFile(dir / "empty", ""));
  ASSERT_TRUE(qxtest::WriteFile(dir / "empty2", ""));

  EXPECT_TRUE(CQXFile::Copy(PathText(dir / "source"), PathText(dir / "copy")));
  EXPECT_TRUE(SameBytes(dir / "source", dir / "copy"));
  EXPECT_TRUE(CQXFile::Copy(PathText(dir / "empty"), PathText(dir / "copy-of-empty")));
  EXPECT_TRUE(SameBytes(dir / "empty", dir / "copy-of-empty"));

  // Flipping the lowest bit of the last byte leaves the size equal, so only a comparison that
  // reads to the very end finds the difference. The "shorter" file is the opposite case: a pure
  // prefix that differs in length alone.
  std::string lastByteDiffers = bytes;
  lastByteDiffers.back() ^= 1;
  ASSERT_TRUE(qxtest::WriteFile(dir / "late-difference", lastByteDiffers));
  ASSERT_TRUE(qxtest::WriteFile(dir / "shorter", bytes.substr(0, bytes.size() - 1)));

  const std::pair<const char*, const char*> pairs[] = {
      {"source", "source"},  {"source", "copy"},  {"source", "late-difference"},
      {"source", "shorter"}, {"empty", "empty2"}, {"empty", "shorter"},
  };
  for (const auto& [a, b] : pairs) {
    // The expected result is what cmp says about the same pair, so the table needs no verdicts of
    // its own.
    EXPECT_EQ(CQXFile::Compare(PathText(dir / a), PathText(dir / b)), SameBytes(dir / a, dir / b)) << a << " " << b;
  }
  EXPECT_FALSE(CQXFile::Compare(PathText(dir / "source"), PathText(dir / "missing")));
  EXPECT_FALSE(CQXFile::Compare(PathText(dir / "missing"), PathText(dir / "source")));
}

TEST(FileCopy, MissingSourceOrUnwritableDestinationFails) {
  qxtest::TempDir dir;
  ASSERT_TRUE(qxtest::WriteFile(dir / "source", "x"));
  EXPECT_FALSE(CQXFile::Copy(PathText(dir / "missing"), PathText(dir / "out")));
  // A missing source must not leave an empty "out" behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  EXPECT_FALSE(CQXFile::Copy(PathText(dir / "source"), PathText(dir / "no-such-dir" / "out")));
}

// Opening the destination for writing would empty the source before a byte is read.
TEST(FileCopy, RefusesToCopyAFileOntoItself) {
  qxtest::TempDir dir;
  const std::string bytes = "the only copy of these bytes\n";
  ASSERT_TRUE(qxtest::WriteFile(dir / "source", bytes));
  std::filesystem::create_hard_link(dir / "source", dir / "hard-link");
  std::filesystem::create_symlink(dir / "source", dir / "symbolic-link");
  // Four names for one file. Comparing path text would catch only the first, and tidying the path
  // only the second as well; the two links need a check of the file's identity.
  const std::filesystem::path sameFiles[] = {dir / "source", dir / "." / "source", dir / "hard-link",
                                             dir / "symbolic-link"};
  for (const auto& destination : sameFiles) {
    SCOPED_TRACE(destination.string());
    qxtest::LogCapture log;
    EXPECT_FALSE(CQXFile::Copy(PathText(dir / "source"), PathText(destination)));
    EXPECT_EQ(qxtest::ReadFile(dir / "source"), bytes);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].tag, "CQXFile");
    EXPECT_EQ(lines[0].severity, CQXLogSeverity::Error);
  }
  // Two files with the same bytes are still two files.
  ASSERT_TRUE(qxtest::WriteFile(dir / "twin", bytes));
  EXPECT_TRUE(CQXFile::Copy(PathText(dir / "source"), PathText(dir / "twin")));
  EXPECT_EQ(qxtest::ReadFile(dir / "twin"), bytes);
}

TEST(FileCopy, FullDeviceFailsAndIsLeftAlone) {
  qxtest::TempDir dir;
  // Writes to /dev/full fail for lack of space. A buffered stream can accept as few as 100 bytes
  // and report the failure only when it is flushed or closed, so the copy has to heed those
  // results too.
  ASSERT_TRUE(qxtest::WriteFile(dir / "source", RandomBytes(100, 3)));
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  qxtest::LogCapture log;
  EXPECT_FALSE(CQXFile::Copy(PathText(dir / "source"), "/dev/full"));
  // Removing a partial destination, as the next test expects, must not extend to a device node.
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
  EXPECT_TRUE(log.Contains("Failed to copy"));
}

TEST(FileCopy, PartialDestinationIsRemoved) {
  qxtest::TempDir dir;
  ASSERT_TRUE(qxtest::WriteFile(dir / "source", RandomBytes(3 * 1048576, 4)));
  ASSERT_TRUE(qxtest::WriteFile(dir / "destination", "previous"));
  // A child whose files may not grow past 1 MiB: the copy's writes fail part-way.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  // The size limit applies to a whole process, and a lowered hard limit cannot be raised again
  // without privilege, so it is set in a child and the other tests keep theirs.
  if (child == 0) {
    // By default this signal would kill the child at the first write past the limit. Once it is
    // ignored, the write fails with an error that the copy can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {1048576, 1048576};
    setrlimit(RLIMIT_FSIZE, &limit);
    // The status is inverted: 0 means the copy failed, as it should. Using _exit skips the exit
    // handlers and the flushing of stdio buffers inherited from the parent, which could print its
    // pending output twice.
    _exit(CQXFile::Copy(PathText(dir / "source"), PathText(dir / "destination")) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the copy reported success";
  // The destination is gone altogether: neither the first part of the new bytes nor the earlier
  // "previous" remains.
  EXPECT_FALSE(std::filesystem::exists(dir / "destination"));
}

// ---- Stream buffer and asset stream ----

TEST(FileStreamBuffer, ReadsAndSeeksThroughSmallBuffer) {
  qxtest::TempDir dir;
  std::string text;
  for (int i = 0; i < 20; ++i) text += "line " + std::to_string(i) + "\n";
  ASSERT_TRUE(qxtest::WriteFile(dir / "lines", text));
  FILE* file = QxOpenFile(PathText(dir / "lines"), "rb");
  ASSERT_NE(file, nullptr);
  {
    // The buffer only borrows the file: the file is used again after this scope ends and is closed
    // by the test itself.
    CQXReadOnlyFILEBuffer buffer(file, 7);
    std::istream in(&buffer);
    std::ostringstream all;
    all << in.rdbuf();
    EXPECT_EQ(all.str(), text);

    in.clear();
    in.seekg(5, std::ios_base::beg);
    EXPECT_EQ(in.get(), '0');
    // The position must count the bytes handed out, not where the FILE stands after reading ahead
    // to fill the buffer.
    EXPECT_EQ(static_cast<long>(in.tellg()), 6);
    // A relative seek also starts from the reader's position: 6 plus 5 is 11, the space before the
    // "1" of the second line, which the extraction then skips.
    in.seekg(5, std::ios_base::cur);
    EXPECT_EQ(static_cast<long>(in.tellg()), 11);
    std::string word;
    in >> word;
    EXPECT_EQ(word, "1");
    // Three bytes before the end is offset 147, where the last line's "19" and newline begin.
    in.seekg(-3, std::ios_base::end);
    EXPECT_EQ(in.get(), '1');
    EXPECT_EQ(in.get(), '9');
    in.seekg(1000, std::ios_base::beg);  // past the end is allowed; reading there meets the end
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
  }
  {
    // Rewinding puts data ahead of the reader, so the end reported below comes from the buffer
    // size of 0 and not from the end of the file.
    std::fseek(file, 0, SEEK_SET);
    CQXReadOnlyFILEBuffer unbuffered(file, 0);
    std::istream in(&unbuffered);
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
  }
  QxCloseFile(file);

  CQXReadOnlyFILEBuffer withoutFile(nullptr, 16);
  std::istream none(&withoutFile);
  EXPECT_EQ(none.get(), std::char_traits<char>::eof());
  // On a failed stream tellg returns -1 without asking the buffer. Clearing the state first makes
  // the -1 below the buffer's own answer.
  none.clear();
  EXPECT_EQ(static_cast<long>(none.tellg()), -1);
}

TEST(FileAssetStream, OpensForBinaryReading) {
  qxtest::TempDir dir;
  // These bytes would show a text-mode open where the platform has one: Windows turns CR LF into
  // LF and takes 0x1a as the end of input. The length 4 keeps the NUL in.
  const std::string bytes = std::string("\r\n\0\x1a", 4) + RandomBytes(5000, 5);
  ASSERT_TRUE(qxtest::WriteFile(dir / "asset.bin", bytes));
  CQXAssetIStream stream(PathText(dir / "asset.bin"));
  ASSERT_TRUE(stream.good());
  std::ostringstream all;
  all << stream.rdbuf();
  EXPECT_EQ(all.str(), bytes);

  CQXAssetIStream missing(PathText(dir / "missing"));
  EXPECT_TRUE(missing.fail());
}

// ---- Platform primitives ----

TEST(FileSystemPrimitives, SeekTellAndOrigins) {
  qxtest::TempDir dir;
  ASSERT_TRUE(qxtest::WriteFile(dir / "ten", "0123456789"));
  FILE* file = QxOpenFile(PathText(dir / "ten"), "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(QxSeekFile(file, 0, QxSeekEnd), 0);
  EXPECT_EQ(QxTellFile(file), 10);
  EXPECT_EQ(QxSeekFile(file, 3, QxSeekStart), 0);
  EXPECT_EQ(QxSeekFile(file, 2, QxSeekCurrent), 0);
  // 3 from the start and 2 onward make 5.
  EXPECT_EQ(QxTellFile(file), 5);
  EXPECT_EQ(QxSeekFile(file, 1, 3), 0);  // unknown origin: nothing moves
  EXPECT_EQ(QxTellFile(file), 5);
  EXPECT_NE(QxSeekFile(file, -20, QxSeekStart), 0);
  EXPECT_TRUE(QxCloseFile(file));
  // A null file is tolerated: closing it counts as success, and seeking in it returns 0.
  EXPECT_TRUE(QxCloseFile(nullptr));
  EXPECT_EQ(QxSeekFile(nullptr, 1, QxSeekStart), 0);
  EXPECT_EQ(QxOpenFile(PathText(dir / "missing"), "rb"), nullptr);
}

TEST(FileSystemPrimitives, FactsAgreeWithStat) {
  qxtest::TempDir dir;
  ASSERT_TRUE(qxtest::WriteFile(dir / "facts", RandomBytes(12345, 6)));
  ASSERT_EQ(qxtest::Run("touch -d '2021-03-04 05:06:07 UTC' " + qxtest::ShellQuote((dir / "facts").string())).status,
            0);
  // The fields are the size in bytes, the raw mode in hexadecimal and the modification time in
  // seconds since the epoch.
  const qxtest::CommandResult stat = qxtest::Run("stat -c '%s %f %Y' " + qxtest::ShellQuote((dir / "facts").string()));
  ASSERT_EQ(stat.status, 0);
  std::istringstream fields(stat.output);
  unsigned long long size = 0, modified = 0;
  std::string modeHex;
  fields >> size >> modeHex >> modified;

  bool error = true;
  EXPECT_EQ(QxGetFileSize(PathText(dir / "facts"), &error), size);
  EXPECT_FALSE(error);
  // The mode includes the file type bits as well as the permissions: a regular file with
  // permissions 0644 reads 81a4 here.
  EXPECT_EQ(QxGetFileMode(PathText(dir / "facts"), &error), std::stoul(modeHex, nullptr, 16));
  EXPECT_EQ(static_cast<unsigned long long>(QxGetFileModificationTime(PathText(dir / "facts"), &error).GetEpochTime()),
            modified);
  // 05:06:07 adds 18367 seconds to 1614816000, midnight of that day in UTC. This ties the result
  // to a fixed number as well as to stat.
  EXPECT_EQ(modified, 1614834367u);

  // The flag is reset before each call, so each function has to set it itself. It is needed
  // because a size of 0 is also what an empty file gives.
  error = false;
  EXPECT_EQ(QxGetFileSize(PathText(dir / "missing"), &error), 0u);
  EXPECT_TRUE(error);
  error = false;
  EXPECT_EQ(QxGetFileMode(PathText(dir / "missing"), &error), 0u);
  EXPECT_TRUE(error);
  error = false;
  EXPECT_FALSE(QxGetFileModificationTime(PathText(dir / "missing"), &error).IsValid());
  EXPECT_TRUE(error);

  EXPECT_EQ(QxGetWorkingDirectory().GetStdString(), std::filesystem::current_path().string());
  EXPECT_TRUE(IsLittleEndian());
  EXPECT_FALSE(IsBigEndian());
}

// What someone who can write the data folder may leave at a file's name: each is refused at once
// (a FIFO without a writer would hold a blocking open for ever), with a reason naming the file.
TEST(FileSystemPrimitives, DataFilesOpenOnlyAsRegularFilesWithinTheirSize) {
  qxtest::TempDir dir;
  ASSERT_TRUE(qxtest::WriteFile(dir / "regular", "0123456789"));
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "regular", dir / "link");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  std::filesystem::create_directory(dir / "folder");
  // Sparse: a size, not a disk's worth of bytes.
  ASSERT_TRUE(qxtest::WriteFile(dir / "large", ""));
  // 700 shifted left by 20 is 734003200, the size quoted in the expected reason below.
  ASSERT_EQ(truncate((dir / "large").c_str(), 700LL << 20), 0);
  const std::string top = dir.Path().string() + "/";
  // Absent is kept apart from Refused, so a caller can tell that nothing is there from something
  // unsuitable in the way. The dangling link is Refused although its target does not exist: the
  // link itself is judged, not what it points to.
  const struct {
    const char* name;
    CQXDataFileStatus::Kind kind;
    std::string reason;
  } cases[] = {
      {"regular", CQXDataFileStatus::Opened, ""},
      {"missing", CQXDataFileStatus::Absent, top + "missing: No such file or directory"},
      {"fifo", CQXDataFileStatus::Refused, top + "fifo is a FIFO, not a regular file; it is not read"},
      {"link", CQXDataFileStatus::Refused, top + "link is a symbolic link, not a regular file; it is not read"},
      {"dangling", CQXDataFileStatus::Refused, top + "dangling is a symbolic link, not a regular file; it is not read"},
      {"folder", CQXDataFileStatus::Refused, top + "folder is a directory, not a regular file; it is not read"},
      {"large", CQXDataFileStatus::Refused,
       top + "large is 734003200 bytes, more than the 10 it may be; it is not read"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    CQXDataFileStatus status;
    std::string bytes = "stale";
    EXPECT_EQ(QxReadDataFile(PathText(dir / item.name), 10, bytes, status), item.kind == CQXDataFileStatus::Opened);
    EXPECT_EQ(status.kind, item.kind);
    EXPECT_EQ(status.reason, item.reason);
    // A file that is not opened leaves the output empty, so the caller does not go on with the
    // earlier "stale" text.
    EXPECT_EQ(bytes, item.kind == CQXDataFileStatus::Opened ? "0123456789" : "");
  }
  // One byte over the limit is over it.
  CQXDataFileStatus status;
  EXPECT_EQ(QxOpenDataFile(PathText(dir / "regular"), 9, status), nullptr);
  EXPECT_EQ(status.kind, CQXDataFileStatus::Refused);
  // The status gives the real size even when the file is refused for it.
  EXPECT_EQ(status.size, 10u);
  // The limit is inclusive: 10 bytes pass a limit of 10.
  FILE* file = QxOpenDataFile(PathText(dir / "regular"), 10, status);
  ASSERT_NE(file, nullptr);
  char first = 0;
  // Reading "0" first shows that the file is handed over positioned at its start.
  EXPECT_EQ(std::fread(&first, 1, 1, file), 1u);
  EXPECT_EQ(first, '0');
  EXPECT_TRUE(QxCloseFile(file));
}
