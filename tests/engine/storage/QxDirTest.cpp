/*
 * Checks CQXDir on two levels: its path functions as pure text, driven by tables of input and
 * expected result, and its directory functions against the real file system. The directory tests
 * work inside a qxtest::TempDir, except one that has to create a folder directly under the root,
 * and compare what CQXDir reports with what std::filesystem or stat sees. Some failures are also
 * checked through the lines a LogCapture holds. ASSERT marks steps that later lines depend on; a
 * failed EXPECT lets the test run on.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "foundation/file/QxDir.h"
#include "foundation/file/QxFileSystem.h"

namespace {

using qxtest::PathText;

// The mask keeps the permission, setuid, setgid and sticky bits and drops the file type. A failed
// stat also gives 0, which looks like a mode with no bits set, so check that the path exists
// first.
unsigned Permissions(const std::filesystem::path& path) {
  struct stat facts{};
  return stat(path.c_str(), &facts) == 0 ? (facts.st_mode & 07777) : 0;
}

}  // namespace

// ---- Path text ----

TEST(PathText, FileNameAndParent) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      // path, file name, parent
      {"/x/y", "y", "/x/"}, {"name.txt", "name.txt", ""},   {"dir/", "", "dir/"}, {"/", "", "/"},
      {"", "", ""},         {"a/b/c.png", "c.png", "a/b/"},
  };
  for (const auto& [path, name, parent] : cases) {
    EXPECT_EQ(CQXDir::GetFileName(path), name) << path;
    EXPECT_EQ(CQXDir::GetParentPath(path), parent) << path;
  }
  EXPECT_EQ(CQXDir::GetSeparator(), "/");
  // Equal addresses show that each call returns a reference to the same object, not a fresh
  // string.
  EXPECT_EQ(&CQXDir::GetSeparator(), &CQXDir::GetSeparator());
}

TEST(PathText, CombinePaths) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"a/", "/b", "a/b"}, {"a", "/b", "a/b"}, {"a/", "b", "a/b"}, {"a", "b", "a/b"},
      {"", "b", "b"},      {"a", "", "a"},     {"", "", ""},       {"/", "/", "/"},
  };
  // The join holds exactly one separator whether neither, one or both sides bring it, and an empty
  // side adds none.
  for (const auto& [first, second, combined] : cases) {
    EXPECT_EQ(CQXDir::CombinePaths(first, second), combined) << first << " + " << second;
  }
}

TEST(PathText, Normalize) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/./b/../c/", "a/c/"},
      {"../x/..", ".."},
      {"/../a", "/../a"},
      {"./a/./b", "./a/b"},
      {"a//b", "a/b"},
      {"/", "/"},
      {"", ""},
      {"a/b/../../..", ".."},
      {"./../x", "./../x"},
      {"/a/b/../c", "/a/c"},
      {"../../a", "../../a"},
      {"./", "./"},
  };
  // A name is cancelled by the ".." after it, and a ".." with nothing left to cancel stays: in
  // "a/b/../../.." the first two remove b and a, and the third remains. A leading "./" and a
  // trailing "/" are kept, while inner "." parts and doubled separators go.
  for (const auto& [path, normal] : cases) EXPECT_EQ(CQXDir::Normalize(path), normal) << path;
}

// ---- Directories ----

TEST(DirCreate, SingleDirectory) {
  qxtest::TempDir dir;
  EXPECT_TRUE(CQXDir::AreDirectoriesSupported());
  EXPECT_TRUE(CQXDir::Exists(PathText(dir.Path())));
  // Creating a folder that already exists counts as success, even without the recursive flag.
  EXPECT_TRUE(CQXDir::CreateDirectory(PathText(dir.Path())));

  EXPECT_TRUE(CQXDir::CreateDirectory(PathText(dir / "new")));
  EXPECT_TRUE(CQXDir::Exists(PathText(dir / "new")));
  // Group and others get no access to a new folder.
  EXPECT_EQ(Permissions(dir / "new") & 0077, 0u);

  ASSERT_TRUE(qxtest::WriteFile(dir / "file", "x"));
  EXPECT_FALSE(CQXDir::Exists(PathText(dir / "file")));
  // The first path fails because its parent is missing and recursion is off, the second because a
  // regular file holds the name.
  for (const auto& path : {dir / "missing" / "child", dir / "file"}) {
    qxtest::LogCapture log;
    EXPECT_FALSE(CQXDir::CreateDirectory(PathText(path)));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].message, "Failed to create directory at path " + path.string() + ".");
    EXPECT_EQ(log.Lines()[0].tag, "CQXDir");
  }
}

TEST(DirCreate, RecursiveMakesMissingAncestors) {
  qxtest::TempDir dir;
  ASSERT_TRUE(CQXDir::CreateDirectory(PathText(dir / "a")));
  EXPECT_TRUE(CQXDir::CreateDirectory(PathText(dir / "a" / "b" / "c"), true));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a" / "b" / "c"));
  EXPECT_TRUE(CQXDir::CreateDirectory(PathText(dir / "a" / "b" / "c"), true));
  // The doubled and trailing separators must not count as folders with empty names.
  EXPECT_TRUE(CQXDir::CreateDirectory(PathText(dir.Path()) + "/x//y/", true));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "x" / "y"));

  ASSERT_TRUE(qxtest::WriteFile(dir / "file", "x"));
  qxtest::LogCapture log;
  // A regular file in the place of an ancestor stops the recursion.
  EXPECT_FALSE(CQXDir::CreateDirectory(PathText(dir / "file" / "d" / "e"), true));
  EXPECT_FALSE(std::filesystem::exists(dir / "file" / "d"));
}

TEST(DirCreate, RecursiveFromTheRoot) {
  // Every ancestor below the root is missing: the rebuilt path must stay absolute.
  if (access("/", W_OK) != 0) GTEST_SKIP() << "the root folder is not writable";
  qxtest::TempDir dir;
  // Borrowing the temporary folder's name keeps this one distinct. It lies outside dir, so the
  // remove_all below has to clean it up; the checks before that are EXPECT so that a failure still
  // reaches it.
  const std::string top = "/qx-dir-test-" + dir.Path().filename().string();
  EXPECT_TRUE(CQXDir::CreateDirectory(CQXString(top + "/inner"), true));
  EXPECT_TRUE(std::filesystem::is_directory(top + "/inner"));
  std::filesystem::remove_all(top);
}

TEST(DirCreate, CreatePathKeepsTheWorkingDirectory) {
  qxtest::TempDir dir;
  const std::filesystem::path before = std::filesystem::current_path();
  ASSERT_TRUE(CQXDir::CreateDirectory(PathText(dir / "p")));
  EXPECT_TRUE(CQXDir::CreatePath(PathText(dir / "p" / "q" / "r")));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "p" / "q" / "r"));
  // The working directory belongs to the whole process, so a change left behind would shift
  // relative paths in later tests. It is checked again after the failing calls.
  EXPECT_EQ(std::filesystem::current_path(), before);
  EXPECT_TRUE(CQXDir::CreatePath(PathText(dir / "p" / "q" / ".." / "s")));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "p" / "s"));

  ASSERT_TRUE(qxtest::WriteFile(dir / "file", "x"));
  EXPECT_FALSE(CQXDir::CreatePath(PathText(dir / "file" / "t")));
  EXPECT_FALSE(CQXDir::CreatePath(PathText(dir / "file")));
  EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST(DirList, EntriesAndMissingFolder) {
  qxtest::TempDir dir;
  ASSERT_TRUE(qxtest::WriteFile(dir / "one", "1"));
  ASSERT_TRUE(qxtest::WriteFile(dir / "two words", "2"));
  ASSERT_TRUE(CQXDir::CreateDirectory(PathText(dir / "sub")));
  std::vector<CQXString> entries = CQXDir::ListEntries(PathText(dir.Path()));
  // Directory order is up to the file system, so the entries are sorted before the comparison. The
  // listing includes "." and "..".
  std::sort(entries.begin(), entries.end());
  const std::vector<CQXString> expected = {".", "..", "one", "sub", "two words"};
  EXPECT_EQ(entries, expected);

  qxtest::LogCapture log;
  EXPECT_TRUE(CQXDir::ListEntries(PathText(dir / "missing")).empty());
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].message, "[" + (dir / "missing").string() + "] could not be found or is not a directory.");
  EXPECT_EQ(log.Lines()[0].severity, CQXLogSeverity::Error);
}
