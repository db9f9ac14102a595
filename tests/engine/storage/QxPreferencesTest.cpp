/*
 * Exercises CQXPreferences against real files in temporary directories: text is loaded into key
 * and value pairs listed in sorted order, and entries set by code are saved and then loaded again.
 * Rejected lines are observed through a log capture, which has to exist before the constructor
 * runs, because that is where the given file is read.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "storage/QxPreferences.h"

namespace {

using qxtest::WriteFile;

}  // namespace

TEST(Preferences, LoadReadsPairsAndReportsBadLines) {
  qxtest::TempDir dir;
  // Five lines are rejected: noequals, the # line, =novalue, nokey= and a = b = c, which has two
  // separators. The blank line is skipped without a report, and left==right passes because the
  // doubled sign separates like a single one.
  WriteFile(
      dir / "p.conf",
      "key = value\n  other=2  \n\n" "noequals\n# comment\nleft==right\n=novalue\nnokey=\na = b = c\nkey2 = first\nkey2 = second");
  qxtest::LogCapture capture;
  CQXPreferences preferences(CQXString((dir / "p.conf").string()), false);
  EXPECT_EQ(preferences.GetKeys(), (std::vector<CQXString>{"key", "key2", "left", "other"}));
  EXPECT_EQ(preferences.GetValue("key"), "value");
  EXPECT_EQ(preferences.GetValue("other"), "2");
  EXPECT_EQ(preferences.GetValue("left"), "right");
  EXPECT_EQ(preferences.GetValue("key2"), "second");
  EXPECT_EQ(capture.Count("Bad preferences line: "), 5u);
  EXPECT_TRUE(capture.Contains("Bad preferences line: noequals\nFor file: " + (dir / "p.conf").string()));
  EXPECT_FALSE(preferences.IsWatchingFile());
}

TEST(Preferences, LoadWithoutPathKeepsEntriesAndUnreadableFileEmptiesThem) {
  CQXPreferences unbound;
  unbound.Set("kept", "1");
  unbound.Set("", "ignored");
  EXPECT_FALSE(unbound.Load());
  EXPECT_EQ(unbound.GetKeys(), std::vector<CQXString>{"kept"});

  qxtest::TempDir dir;
  CQXPreferences missing(CQXString((dir / "absent.conf").string()), true);
  // The file does not exist, so Load fails and drops this entry too, whereas the object without a
  // path keeps what it holds.
  missing.Set("x", "1");
  EXPECT_FALSE(missing.Load());
  EXPECT_TRUE(missing.GetKeys().empty());
  EXPECT_TRUE(missing.IsWatchingFile());
  missing.PollFileWatcher();

  bool found = true;
  EXPECT_EQ(missing.GetValue("nothing", &found), "");
  EXPECT_FALSE(found);
}

// A save replaces what stands at the path, a link included, and never writes through it; the file
// is the owner's alone.
TEST(Preferences, SaveReplacesALinkAtThePathForTheOwnerAlone) {
  qxtest::TempDir dir;
  const std::filesystem::path file = dir / "saved.conf";
  const std::filesystem::path victim = dir / "victim";
  ASSERT_TRUE(qxtest::WriteFile(victim, "untouched"));
  std::filesystem::create_symlink(victim, file);
  CQXPreferences preferences;
  preferences.Set("a", "1");
  // With this mask a file created as 0666 would end up 0644, so the expected 0600 has to come from
  // Save itself. The mask belongs to the whole process and is put back afterwards.
  const mode_t umaskBefore = umask(022);
  ASSERT_TRUE(preferences.Save(CQXString(file.string())));
  umask(umaskBefore);
  EXPECT_EQ(qxtest::ReadFile(victim), "untouched");
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  EXPECT_EQ(qxtest::ReadFile(file), "a = 1\n");
  struct stat facts{};
  ASSERT_EQ(::stat(file.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0600u);
}

TEST(Preferences, SaveThenLoadGivesTheSameEntries) {
  qxtest::TempDir dir;
  const CQXString path((dir / "saved.conf").string());
  CQXPreferences written;
  EXPECT_FALSE(written.Save(""));
  written.Set("TAG_GENERAL", "INFO");
  written.Set("B", "two words");
  written.Set("a", "1");
  ASSERT_TRUE(written.Save(path));

  std::ostringstream streamed;
  streamed << written;
  std::ifstream file(path.GetStdString());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), streamed.str());
  // Keys come out in byte order, so uppercase B and TAG_GENERAL precede lowercase a, whatever
  // order they were set in.
  EXPECT_EQ(streamed.str(), "B = two words\nTAG_GENERAL = INFO\na = 1\n");

  CQXPreferences read(path, false);
  CQXPreferences copy(read);
  for (CQXPreferences* loaded : {&read, &copy}) {
    EXPECT_EQ(loaded->GetKeys(), written.GetKeys());
    for (const CQXString& key : written.GetKeys()) EXPECT_EQ(loaded->GetValue(key), written.GetValue(key));
  }
  EXPECT_EQ(copy.GetPath(), path);
}
