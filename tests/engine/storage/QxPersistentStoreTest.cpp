/*
 * Drives a store of string entries through its life on disk: Add and Remove change memory, Save
 * writes the whole JSON file, SaveEntry and SaveChange normally append one key to a journal beside
 * it, and Load reads the file and replays the journal over it. A file that does not read blocks
 * later saves until ClearFile sets it aside. The tests plant odd or broken files, then compare the
 * entries, the status with its detail, the log lines and the bytes left in a temporary folder.
 * Failures of the system itself are provoked in child processes, whose limits do not touch the
 * test process.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <ostream>
#include <string>

#include "QxConfinedChild.h"
#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "storage/QxBundle.h"
#include "storage/QxPersistentStore.h"

namespace {

using qxtest::ReadFile;
using qxtest::WriteFile;

// The names in the folder that start with the prefix (the damaged files set aside).
std::vector<std::string> NamesStartingWith(const std::filesystem::path& folder, const std::string& prefix) {
  // Looks at the folder's own entries and not below them. The names are sorted because a directory
  // iterator promises no order, and a name shorter than the prefix simply does not match.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A value whose text cannot be written.
struct FailingWrite {};
std::ostream& operator<<(std::ostream& out, const FailingWrite&) {
  // Sets the stream's failure flag without writing, which is how Add learns that a value has no
  // text form.
  out.setstate(std::ios::failbit);
  return out;
}

class CountingBundle : public CQXBundle {
 public:
  int changes = 0;

 protected:
  // Counts calls per Set, so replacing a value counts like adding one: the four Set calls below
  // give 4 although three keys remain.
  void OnValueChanged(const CQXString&) override { ++changes; }
};

}  // namespace

TEST(Bundle, SetGetKeysAndCopies) {
  CountingBundle bundle;
  EXPECT_TRUE(bundle.Get("missing").IsEmpty());
  // The same address for two absent keys shows that one shared empty value is returned and that a
  // lookup does not create an entry.
  EXPECT_EQ(&bundle.Get("missing"), &bundle.Get("other"));
  bundle.Set("b", 1);
  bundle.Set("a", CQXString("text"));
  bundle.Set("aa", 2.5);
  bundle.Set("b", 3);
  EXPECT_EQ(bundle.changes, 4);
  EXPECT_EQ(bundle.GetKeys(), (std::vector<CQXString>{"a", "aa", "b"}));
  ASSERT_NE(bundle.Get("b").Get<int>(), nullptr);
  EXPECT_EQ(*bundle.Get("b").Get<int>(), 3);

  CQXBundle copy(bundle);
  CQXBundle assigned;
  assigned = bundle;
  // Assigning a bundle to itself must not empty it, as a copy that clears its target first would.
  assigned = assigned;
  // The source is cleared after both copies were made; the values found below prove that the
  // copies hold their own entries.
  bundle.Clear();
  EXPECT_FALSE(bundle.Has("a"));
  for (const CQXBundle* other : {&copy, &assigned}) {
    EXPECT_TRUE(other->Has("a"));
    EXPECT_EQ(*other->Get("a").Get<CQXString>(), "text");
  }
}

TEST(PersistentStore, AddRemoveClearAndAssignment) {
  CQXPersistentStore store;
  store.Add("n", 42);
  // A second Add replaces the first, and the number is stored as its text, "43". Removing an
  // absent key is accepted without effect.
  store.Add("n", 43);
  store.Add("s", "text");
  store.Remove("s");
  store.Remove("absent");
  EXPECT_EQ(store.GetEntries().at("n"), "43");
  EXPECT_EQ(store.GetAllKeys(), std::vector<CQXString>{"n"});

  qxtest::LogCapture capture;
  // A value that fails to convert leaves the store untouched: "bad" does not even appear as an
  // empty entry.
  store.Add("bad", FailingWrite{});
  EXPECT_TRUE(capture.Contains("Add failed for key [bad], conversion of value to string failed."));
  EXPECT_EQ(store.GetAllKeys(), std::vector<CQXString>{"n"});

  store = store;
  EXPECT_EQ(store.GetAllKeys(), std::vector<CQXString>{"n"});
  CQXPersistentStore other(CQXPersistentStore::Entries{{"k", "v"}});
  // Assignment replaces the entries and does not merge them, so "k" is gone from the other store.
  other = store;
  EXPECT_EQ(other.GetAllKeys(), std::vector<CQXString>{"n"});
  store.Clear();
  EXPECT_TRUE(store.GetAllKeys().empty());

  // The cloned back end serves the store it was assigned to.
  qxtest::TempDir dir;
  const CQXString path((dir / "assigned.json").string());
  ASSERT_TRUE(other.Save(path));
  CQXPersistentStore reader;
  ASSERT_TRUE(reader.Load(path));
  EXPECT_EQ(reader.GetEntries().at("n"), "43");
}

TEST(PersistentStoreFile, LayoutEscapesOrderAndJsonTool) {
  qxtest::TempDir dir;
  const std::filesystem::path file = dir / "store.json";
  CQXPersistentStore store;
  ASSERT_TRUE(store.Save(CQXString(file.string())));
  // An empty store is written as two characters, with no line break after them.
  EXPECT_EQ(ReadFile(file), "{}");

  store.Add("b", "two");
  store.Add("a", "1");
  ASSERT_TRUE(store.Save(CQXString(file.string())));
  EXPECT_EQ(ReadFile(file), "{\n    \"a\": \"1\",\n    \"b\": \"two\"\n}");

  store.Clear();
  store.Add("ab", "x");
  store.Add("B", "y");
  store.Add("a", "line\nquote\"back\\slash/tab\t\x01 caf\xc3\xa9");
  ASSERT_TRUE(store.Save(CQXString(file.string())));
  // Keys are ordered by byte value, so "B" comes before "a" and "a" before "ab". Quotes,
  // backslashes and control characters are escaped, while the slash and the two bytes of the
  // accented letter stay as they are.
  EXPECT_EQ(
      ReadFile(file),
      "{\n    \"B\": \"y\",\n    \"a\": \"line\\nquote\\\"back\\\\slash/tab\\t\\u0001 caf\xc3\xa9\",\n" "    \"ab\": \"x\"\n}");
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));

  // A second parser reads the file, so that a mistake shared by the store's own writer and reader
  // does not pass unnoticed.
  const qxtest::CommandResult tool =
      qxtest::Run(qxtest::Python() + " -m json.tool --sort-keys " + qxtest::ShellQuote(file.string()));
  EXPECT_EQ(tool.status, 0);
  EXPECT_NE(tool.output.find("\"B\": \"y\""), std::string::npos);

  CQXPersistentStore loaded;
  ASSERT_TRUE(loaded.Load(CQXString(file.string())));
  EXPECT_EQ(loaded.GetEntries(), store.GetEntries());
  EXPECT_EQ(loaded.GetStatus(), CQXPersistentStore::Ok);
}

// Some of these bytes are no valid UTF-8: \xff\xfe, a lead byte \xc3 followed by \x28, and the
// encoded surrogate \xed\xa0\x80. They have to come back unchanged, as do an empty key and one
// that is a single NUL.
TEST(PersistentStoreFile, KeysAndValuesKeepEveryByte) {
  using namespace std::string_literals;
  // "a\0b" next to "a": a key cut at its NUL would come back as the other key.
  const CQXPersistentStore::Entries entries = {
      {"a"s, "plain"s},
      {"a\0b"s, "nul \0 inside"s},
      {"\0"s, "\0"s},
      {""s, "empty key"s},
      {"caf\xc3\xa9 \xe2\x82\xac"s, "\xf0\x9f\x98\x80 na\xc3\xafve"s},
      {"raw \xff\xfe\x80"s, "raw \xc3\x28 \xed\xa0\x80"s},
      {"ctl \x01\x1f\x7f"s, "tab\tline\n\x01"s},
  };
  qxtest::TempDir dir;
  const CQXString path((dir / "bytes.json").string());
  CQXPersistentStore store(entries);
  ASSERT_TRUE(store.Save(path));
  CQXPersistentStore loaded;
  ASSERT_TRUE(loaded.Load(path));
  EXPECT_EQ(loaded.GetEntries(), entries);
  // Saving what was loaded writes the same file again.
  const std::string first = ReadFile(path.GetStdString());
  ASSERT_TRUE(loaded.Save(path));
  EXPECT_EQ(ReadFile(path.GetStdString()), first);
}

TEST(PersistentStoreFile, ReadsWhatPythonWritesAndTheFirstDuplicateWins) {
  qxtest::TempDir dir;
  const std::filesystem::path file = dir / "python.json";
  const std::string script =
      "import json,sys; open(sys.argv[1],'w').write(json.dumps({'k': 'first', 'e': '\\u00e9\\U0001F600\\n'}, " "ensure_ascii=True)[:-1] + ', \"k\": \"second\"}')";
  ASSERT_EQ(
      qxtest::Run(qxtest::Python() + " -c " + qxtest::ShellQuote(script) + " " + qxtest::ShellQuote(file.string()))
          .status,
      0);
  CQXPersistentStore store;
  ASSERT_TRUE(store.Load(CQXString(file.string())));
  EXPECT_EQ(store.GetEntries().at("k"), "first");
  // The surrogate pair has to be joined into one character of four bytes; decoding its halves
  // separately would give two sequences of three.
  EXPECT_EQ(store.GetEntries().at("e"), "\xc3\xa9\xf0\x9f\x98\x80\n");
}

TEST(PersistentStoreFile, AbsentUnreadableAndCorruptFiles) {
  qxtest::TempDir dir;
  const std::filesystem::path absent = dir / "absent.json";
  CQXPersistentStore store(CQXPersistentStore::Entries{{"stale", "1"}});
  {
    qxtest::LogCapture capture;
    EXPECT_FALSE(store.Load(CQXString(absent.string())));
    EXPECT_TRUE(capture.Contains("Attempting to load from " + absent.string() + " failed"));
    // A first start has no file: no error of the program or its data.
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].severity, CQXLogSeverity::Info);
  }
  // A failed load does not leave the old entries in memory: "stale" is gone. The status is still
  // Ok, which is what lets the save below create the file.
  EXPECT_TRUE(store.GetAllKeys().empty());
  EXPECT_EQ(store.GetStatus(), CQXPersistentStore::Ok);
  store.Add("first", "run");
  EXPECT_TRUE(store.Save(CQXString(absent.string())));

  const struct {
    const char* name;
    std::string text;
    const char* warning;
  } corrupt[] = {
      {"open brace", "{", "Parsing error while loading the persistent store: Missing a name for object member."},
      {"empty", "", "Parsing error while loading the persistent store: The document is empty."},
      {"trailing comma", "{\"a\": \"1\",}", "Parsing error while loading the persistent store: Missing a name"},
      {"cut in a value", "{\"a\": \"1\", \"b\": \"tw", "Missing a closing quotation mark in string."},
      {"not an object", "[\"a\"]", "is not an object of strings"},
      {"number member", "{\"a\": 1}", "is not an object of strings"},
      {"object member", "{\"a\": \"1\", \"b\": {}}", "is not an object of strings"},
      {"200,000 open arrays", "{\"a\": " + std::string(200000, '['), "nested deeper than 100 levels"},
      {"number out of range", "{\"a\": 2e308}", "Number too big to be stored in double."},
      {"bytes after a NUL", std::string("{\"a\": \"1\"}\0{\"b\": \"2\"}", 22), "must not be followed by other values"},
  };
  // The texts range from nothing at all to 200,000 open arrays, which a parser without a depth
  // limit would have to follow by recursion. The case with a NUL passes its length explicitly,
  // because a string built from the literal alone would end at that NUL and look valid.
  for (const auto& c : corrupt) {
    const std::filesystem::path file = dir / "corrupt.json";
    WriteFile(file, c.text);
    // Starts with an entry in memory so that the check after the load can tell a cleared store
    // from one that was empty anyway.
    CQXPersistentStore broken(CQXPersistentStore::Entries{{"stale", "1"}});
    qxtest::LogCapture capture;
    EXPECT_FALSE(broken.Load(CQXString(file.string()))) << c.name;
    EXPECT_TRUE(capture.Contains(c.warning)) << c.name;
    EXPECT_TRUE(broken.GetAllKeys().empty()) << c.name;
    EXPECT_EQ(broken.GetStatus(), CQXPersistentStore::Corrupt) << c.name;

    EXPECT_NE(broken.GetStatusDetail().GetStdString().find(file.string() + " does not read as a store"),
              std::string::npos)
        << c.name << ": " << broken.GetStatusDetail().GetStdString();

    // Writes keep the broken file for whoever repairs it.
    broken.Add("new", "value");
    // Writing now would replace data that could not be read with the little that is in memory.
    // Neither the whole save nor the save of one entry may get past the Corrupt status.
    EXPECT_FALSE(broken.Save(CQXString(file.string()))) << c.name;
    EXPECT_FALSE(broken.SaveEntry(CQXString(file.string()), "new")) << c.name;
    EXPECT_EQ(ReadFile(file), c.text) << c.name;
    EXPECT_EQ(broken.GetStatus(), CQXPersistentStore::Corrupt);
    EXPECT_TRUE(capture.Contains("cannot be read and is kept")) << c.name;

    // Clearing sets it aside, under a name that says so, and starts an empty store.
    EXPECT_TRUE(broken.ClearFile(CQXString(file.string()))) << c.name;
    EXPECT_EQ(ReadFile(file), "{}");
    EXPECT_EQ(broken.GetStatus(), CQXPersistentStore::Ok);
    const std::vector<std::string> kept = NamesStartingWith(dir.Path(), "corrupt.json.damaged-");
    ASSERT_EQ(kept.size(), 1u) << c.name;
    // The file set aside must hold the original bytes, so the content can still be recovered by
    // hand.
    EXPECT_EQ(ReadFile(dir / kept[0]), c.text) << c.name;
    EXPECT_TRUE(capture.Contains("it is kept as " + (dir / kept[0]).string())) << c.name;
    // The next case expects exactly one damaged file, so this one's is removed first.
    std::filesystem::remove(dir / kept[0]);
    EXPECT_TRUE(broken.Save(CQXString(file.string()))) << c.name;
  }

  const std::filesystem::path locked = dir / "locked.json";
  WriteFile(locked, "{}");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  // A privileged process reads the file in spite of its permissions, and the check would then say
  // nothing. The file holds "{}", so an empty read means that the permissions took effect.
  if (ReadFile(locked).empty() && geteuid() != 0) {
    qxtest::LogCapture capture;
    EXPECT_FALSE(store.Load(CQXString(locked.string())));
    // Not damaged: the store may not read it.
    EXPECT_EQ(store.GetStatus(), CQXPersistentStore::Denied);
    EXPECT_NE(store.GetStatusDetail().GetStdString().find("Permission denied"), std::string::npos);
  }
}

// What someone who can write the data folder may leave at a store file's name or its journal's:
// a FIFO (whose blocking open would hang every later request), a link (to another store, which is
// not read through it) or a sparse file of 700 MB. Each is refused at once with its name and what
// it is, and kept until a clear sets it aside; a store beside it is not troubled.
TEST(PersistentStoreFile, AFileThatIsNoStoreFileOrTooLargeIsRefusedAndTheStoresBesideItWork) {
  qxtest::TempDir dir;
  const std::filesystem::path file = dir / "store.json";
  const std::filesystem::path journal = file.string() + ".journal";
  const std::filesystem::path other = dir / "other.json";
  const CQXString path(file.string());
  const struct {
    const char* name;
    std::filesystem::path at;
    std::function<void(const std::filesystem::path&)> plant;
    std::string reason;
  } planted[] = {
      {"FIFO at the file", file, [](const auto& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); },
       file.string() + " is a FIFO, not a regular file; it is not read"},
      {"FIFO at the journal", journal, [](const auto& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); },
       journal.string() + " is a FIFO, not a regular file; it is not read"},
      {"link to another store", file, [&other](const auto& at) { std::filesystem::create_symlink(other, at); },
       file.string() + " is a symbolic link, not a regular file; it is not read"},
      {"dangling link", file, [&dir](const auto& at) { std::filesystem::create_symlink(dir / "nowhere", at); },
       file.string() + " is a symbolic link, not a regular file; it is not read"},
      {"700 MB file", file,
       [](const auto& at) {
         ASSERT_TRUE(WriteFile(at, "{}"));
         // Extending the file by truncate leaves a hole, so 700 * 1048576 = 734003200 bytes are
         // reported without being written. The limit named in the reason, 16777216, is 16 MiB.
         ASSERT_EQ(truncate(at.c_str(), 700LL << 20), 0);
       },
       file.string() + " is 734003200 bytes, more than the 16777216 it may be; it is not read"},
      {"700 MB journal", journal,
       [](const auto& at) {
         ASSERT_TRUE(WriteFile(at, "QXSTORE-JOURNAL1\n"));
         ASSERT_EQ(truncate(at.c_str(), 700LL << 20), 0);
       },
       journal.string() + " is 734003200 bytes, more than the 16777216 it may be; it is not read"},
  };
  for (const auto& c : planted) {
    SCOPED_TRACE(c.name);
    CQXPersistentStore beside(CQXPersistentStore::Entries{{"other", "kept"}});
    ASSERT_TRUE(beside.Save(CQXString(other.string())));
    ASSERT_TRUE(WriteFile(file, "{\"mine\": \"1\"}"));
    // Makes room for what is planted. When that is the journal there is nothing to remove, and the
    // valid store file stays in place, so the refusal comes from the journal alone.
    std::filesystem::remove(c.at);
    c.plant(c.at);

    CQXPersistentStore store;
    qxtest::LogCapture capture;
    EXPECT_FALSE(store.Load(path));
    EXPECT_EQ(store.GetStatus(), CQXPersistentStore::Corrupt);
    // The detail is compared whole and names the path that was refused, so a bad journal is not
    // reported as a bad store file.
    EXPECT_EQ(store.GetStatusDetail().GetStdString(), c.reason);
    EXPECT_TRUE(capture.Contains("Attempting to load from " + file.string() + " failed: " + c.reason));
    store.Add("new", "value");
    // The entry stays in memory, but nothing is written as long as the planted file stands there.
    EXPECT_FALSE(store.SaveEntry(path, "new"));
    EXPECT_EQ(store.GetStatus(), CQXPersistentStore::Corrupt);

    CQXPersistentStore reader;
    ASSERT_TRUE(reader.Load(CQXString(other.string())));
    EXPECT_EQ(reader.GetEntries(), (CQXPersistentStore::Entries{{"other", "kept"}}));
    EXPECT_TRUE(reader.SaveChange(CQXString(other.string()), "more", CQXString("1")));

    // A clear sets it aside, as it sets aside a damaged file, and the store starts anew.
    EXPECT_TRUE(store.ClearFile(path));
    EXPECT_EQ(store.GetStatus(), CQXPersistentStore::Ok);
    EXPECT_TRUE(store.SaveChange(path, "new", CQXString("value")));
    ASSERT_TRUE(reader.Load(path));
    // The store starts from nothing after the clear: "mine" is not carried over, even where the
    // store file itself was valid and the journal was the one refused.
    EXPECT_EQ(reader.GetEntries(), (CQXPersistentStore::Entries{{"new", "value"}}));
    // Empties the folder, set-aside files included, so that the next case starts afresh. Removing
    // a link takes the link and not its target.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) std::filesystem::remove(entry.path());
  }
}

// Nothing is written that could not be read back: neither the file nor the journal grows past the
// limit. A change that would take the journal past it goes into the whole file, and is refused
// (and undone) when that would be past it too; removals make room again.
TEST(PersistentStoreFile, NoSaveWritesMoreThanALoadReads) {
  qxtest::TempDir dir;
  const std::filesystem::path file = dir / "store.json";
  const CQXString path(file.string());
  // Three fifths of the limit, 16777216 / 5 * 3 = 10066329 bytes: one such value fits in a file
  // and two, 20132658 bytes, do not.
  const CQXString value(std::string(CQXPersistentStorePriv_Default::kMaxFileBytes / 5 * 3, 'x'));
  CQXPersistentStore store;
  EXPECT_FALSE(store.Load(path));
  ASSERT_TRUE(store.SaveChange(path, "a", value));
  // Both values can be on disk only because one is in the file and the other in the journal, each
  // below the limit.
  ASSERT_TRUE(store.SaveChange(path, "b", value));
  // A third value fits nowhere: with the one in the journal it passes the limit, and the whole
  // file would then have to hold three.
  EXPECT_FALSE(store.SaveChange(path, "c", value));
  EXPECT_EQ(store.GetStatus(), CQXPersistentStore::Full);
  EXPECT_NE(store.GetStatusDetail().GetStdString().find("more than the 16777216 a store file may be"),
            std::string::npos)
      << store.GetStatusDetail().GetStdString();
  // A refused SaveChange takes its change back, so "c" is not in memory either and the store still
  // equals what a load gives.
  EXPECT_EQ(store.GetAllKeys(), (std::vector<CQXString>{CQXString("a"), CQXString("b")}));
  CQXPersistentStore reader;
  ASSERT_TRUE(reader.Load(path));
  EXPECT_EQ(reader.GetEntries(), store.GetEntries());

  // An empty optional removes the key. Both removals are small records that still fit in the
  // journal, although the journal holds a large value.
  ASSERT_TRUE(store.SaveChange(path, "a", std::nullopt));
  ASSERT_TRUE(store.SaveChange(path, "b", std::nullopt));
  // The journal still carries the old value of "b", so this change goes into the whole file, which
  // now needs room for one value.
  ASSERT_TRUE(store.SaveChange(path, "c", value));
  ASSERT_TRUE(reader.Load(path));
  EXPECT_EQ(reader.GetEntries(), store.GetEntries());
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    EXPECT_LE(entry.file_size(), CQXPersistentStorePriv_Default::kMaxFileBytes) << entry.path();
  }
}

TEST(PersistentStoreFile, ClearFileRewritesOnlyExistingFiles) {
  qxtest::TempDir dir;
  const std::filesystem::path file = dir / "clear.json";
  CQXPersistentStore store(CQXPersistentStore::Entries{{"k", "v"}});
  qxtest::LogCapture capture;
  // Clearing an absent file fails and must not create it, so a mistyped path leaves no empty store
  // behind.
  EXPECT_FALSE(store.ClearFile(CQXString(file.string())));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(capture.Contains("Attempting to clear file failed because " + file.string() +
                               " was not a valid file or was not found."));
  ASSERT_TRUE(store.Save(CQXString(file.string())));
  EXPECT_TRUE(store.ClearFile(CQXString(file.string())));
  EXPECT_EQ(ReadFile(file), "{}");
  // ClearFile empties the file and not the memory: the entry is still there and a later save would
  // write it again.
  EXPECT_EQ(store.GetAllKeys(), std::vector<CQXString>{"k"});
}

TEST(PersistentStoreFile, AnInterruptedSaveLosesNothingSavedBefore) {
  qxtest::TempDir dir;
  const std::filesystem::path file = dir / "store.json";
  CQXPersistentStore store;
  store.Add("kept", "saved before");
  ASSERT_TRUE(store.Save(CQXString(file.string())));
  const std::string before = ReadFile(file);

  // A save cut off in the middle leaves a partial temporary file beside the store; nothing renames
  // it over the store file.
  store.Add("lost", std::string(10000, 'x'));
  // Saving to a second path yields the exact bytes a finished save would write; half of them serve
  // as the cut-off temporary file.
  ASSERT_TRUE(store.Save(CQXString((dir / "full.json").string())));
  const std::string full = ReadFile(dir / "full.json");
  WriteFile(file.string() + ".tmp-Interrupt1", full.substr(0, full.size() / 2));

  CQXPersistentStore reader;
  ASSERT_TRUE(reader.Load(CQXString(file.string())));
  EXPECT_EQ(reader.GetEntries().at("kept"), "saved before");
  EXPECT_EQ(ReadFile(file), before);

  // The next save writes the store file whole and leaves no temporary file of its own.
  ASSERT_TRUE(store.Save(CQXString(file.string())));
  EXPECT_EQ(ReadFile(file), full);
  // The partial file of the interrupted save is still there: a save removes its own temporary file
  // and leaves others alone.
  EXPECT_EQ(NamesStartingWith(dir.Path(), "store.json.tmp"), std::vector<std::string>{"store.json.tmp-Interrupt1"});
}

TEST(PersistentStoreFile, SavesWriteThroughNothingLeftInTheFolderForTheOwnerAlone) {
  qxtest::TempDir dir;
  const std::filesystem::path file = dir / "store.json";
  const std::filesystem::path journal = file.string() + ".journal";
  const CQXString path(file.string());
  const std::filesystem::path victim = dir / "victim";
  ASSERT_TRUE(WriteFile(victim, "untouched"));
  // With this mask a file created in the ordinary way would be readable by others, so the 0600
  // found below must come from the store itself.
  const mode_t umaskBefore = umask(022);
  auto modeOf = [](const std::filesystem::path& name) {
    struct stat facts{};
    // lstat looks at the name itself and not at a link's target. The 07777 returned on failure
    // cannot equal an expected mode, so an absent file fails the comparison.
    return lstat(name.c_str(), &facts) == 0 ? facts.st_mode & 0777 : 07777;
  };
  // Links where the earlier release wrote its temporary file and where the journal begins.
  std::filesystem::create_symlink(victim, file.string() + ".tmp");
  std::filesystem::create_symlink(victim, journal);

  // A link at the journal's name is neither read nor written over: the store refuses it until a
  // clear sets it aside.
  CQXPersistentStore store(CQXPersistentStore::Entries{{"secret", "value"}});
  // The store file does not exist yet, and still the save is refused: the journal's name is
  // checked too, because a later load would read it.
  EXPECT_FALSE(store.Save(path));
  EXPECT_EQ(store.GetStatus(), CQXPersistentStore::Corrupt);
  EXPECT_EQ(store.GetStatusDetail().GetStdString(),
            journal.string() + " is a symbolic link, not a regular file; it is not read");
  ASSERT_TRUE(store.ClearFile(path));
  ASSERT_TRUE(store.Save(path));
  EXPECT_EQ(ReadFile(victim), "untouched");
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  EXPECT_EQ(modeOf(file), 0600u);

  std::filesystem::create_symlink(victim, journal);
  store.Add("second", "2");
  // The store has begun no journal since its save, so its first record starts a new one. That
  // takes the place of the link and is not written through it.
  ASSERT_TRUE(store.SaveEntry(path, "second"));
  EXPECT_EQ(ReadFile(victim), "untouched");
  EXPECT_FALSE(std::filesystem::is_symlink(journal));
  EXPECT_EQ(modeOf(journal), 0600u);
  CQXPersistentStore reader;
  ASSERT_TRUE(reader.Load(path));
  EXPECT_EQ(reader.GetEntries(), store.GetEntries());

  // A journal swapped for a link is not appended to; once the link is gone, the next change saves
  // the store whole.
  std::filesystem::remove(journal);
  std::filesystem::create_symlink(victim, journal);
  store.Add("third", "3");
  // Here the store has a journal of its own and finds a link at its name instead, so it refuses
  // the append.
  EXPECT_FALSE(store.SaveEntry(path, "third"));
  EXPECT_EQ(ReadFile(victim), "untouched");
  std::filesystem::remove(journal);
  store.Add("fourth", "4");
  ASSERT_TRUE(store.SaveEntry(path, "fourth"));
  EXPECT_EQ(ReadFile(victim), "untouched");
  ASSERT_TRUE(reader.Load(path));
  // "third" was refused on disk but Add had put it in memory, where it stayed. The whole save made
  // for "fourth" therefore writes both.
  EXPECT_EQ(reader.GetEntries(), store.GetEntries());
  // The link planted at the plain temporary name is still there untouched, and no other temporary
  // file is left.
  EXPECT_EQ(NamesStartingWith(dir.Path(), "store.json.tmp"), std::vector<std::string>{"store.json.tmp"});
  umask(umaskBefore);
}

TEST(PersistentStoreFile, ASaveCutShortByTheFileSizeLimitKeepsThePreviousFile) {
  qxtest::TempDir dir;
  const std::filesystem::path file = dir / "store.json";
  CQXPersistentStore store;
  store.Add("kept", "saved before");
  ASSERT_TRUE(store.Save(CQXString(file.string())));
  const std::string before = ReadFile(file);

  // A child process whose files may not grow past 2,000 bytes: the save's writes fail part-way,
  // as they would on a full disk. Its lines go to a synchronous capture, since no writer thread
  // follows a fork.
  qxtest::LogCapture capture;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exceeding the size limit raises SIGXFSZ, which ends a process by default. Once it is
    // ignored, the write returns an error that the store has to handle.
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {2000, 2000};
    setrlimit(RLIMIT_FSIZE, &limit);
    store.Add("large", std::string(10000, 'x'));
    const bool saved = store.Save(CQXString(file.string()));
    // _exit runs no destructors and no test teardown in the child, so the folder and the test
    // state remain the parent's business. The outcome travels in the exit code: 1 wins over 2, and
    // 0 means that the save failed and left no temporary file.
    _exit(saved ? 1 : !NamesStartingWith(dir.Path(), "store.json.tmp").empty() ? 2 : 0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save claimed success, 2: it left its temporary file";

  EXPECT_EQ(ReadFile(file), before);
  CQXPersistentStore reader;
  ASSERT_TRUE(reader.Load(CQXString(file.string())));
  EXPECT_EQ(reader.GetEntries().at("kept"), "saved before");
}

TEST(PersistentStoreFile, SaveFailsCleanlyWhenTheFolderIsMissing) {
  qxtest::TempDir dir;
  CQXPersistentStore store(CQXPersistentStore::Entries{{"k", "v"}});
  qxtest::LogCapture capture;
  // The folder "no" is not created, and the save is not expected to create it.
  const std::string path = (dir / "no" / "store.json").string();
  EXPECT_FALSE(store.Save(CQXString(path)));
  EXPECT_TRUE(capture.Contains("Attempting to save to " + path + " failed"));
}

TEST(PersistentStoreFile, LogsNeverValuesKeysOnlyEscapedAndAtInformationOnlyTheirSize) {
  qxtest::TempDir dir;
  const std::filesystem::path file = dir / "secret.json";
  // A store planted in the data folder, whose second key would end the line and drive the terminal.
  WriteFile(file, R"({"token": "s3cr3t-value", "pin\n[ERROR] forged\u001b[2J\u007f\u009b": "0000-pin"})");
  CQXPersistentStore store;
  qxtest::LogCapture capture;
  ASSERT_TRUE(store.Load(CQXString(file.string())));
  EXPECT_TRUE(capture.Contains("Loading 2 entries (30 bytes of keys) from " + file.string()));
  ASSERT_TRUE(store.Save(CQXString(file.string())));
  EXPECT_TRUE(capture.Contains("Saving <token>"));
  EXPECT_TRUE(capture.Contains(R"(Saving <pin\n[ERROR] forged\x1b[2J\x7f\xc2\x9b>)"));
  EXPECT_TRUE(capture.Contains("Saved 2 entries"));
  for (const qxtest::CapturedLine& line : capture.Lines()) {
    EXPECT_EQ(line.message.find_first_of("\n\x1b\x7f"), std::string::npos) << line.message;
    EXPECT_EQ(line.message.find("s3cr3t-value"), std::string::npos) << line.message;
    EXPECT_EQ(line.message.find("0000-pin"), std::string::npos) << line.message;
    // Severities compare as numbers that rise with detail, so the line that names <token> must lie
    // above Info. At Info and below, only the number and the size of the keys may appear.
    if (line.severity <= CQXLogSeverity::Info) EXPECT_EQ(line.message.find("token"), std::string::npos) << line.message;
  }
}

TEST(PersistentStoreFile, NotifyingFormsEmitTheResult) {
  qxtest::TempDir dir;
  CQXPersistentStore store(CQXPersistentStore::Entries{{"k", "v"}});
  std::vector<bool> saved, loaded;
  store.Saved.Connect([&](bool result) { saved.push_back(result); });
  store.Loaded.Connect([&](bool result) { loaded.push_back(result); });
  qxtest::LogCapture capture;
  // The results are read right after these calls, so the signals have to reach the connected
  // functions before the notifying forms return.
  store.SaveAndNotify(CQXString((dir / "n.json").string()));
  store.LoadAndNotify(CQXString((dir / "n.json").string()));
  store.LoadAndNotify(CQXString((dir / "none.json").string()));
  EXPECT_EQ(saved, std::vector<bool>{true});
  // The last load names a file that does not exist: a failure is announced like a success and not
  // passed over.
  EXPECT_EQ(loaded, (std::vector<bool>{true, false}));
}

// --- The journal of changes beside the file ---

namespace {

// Repeats the store's naming rule for the journal, the file's path with a suffix, so it has to
// change together with the store's.
std::filesystem::path JournalOf(const std::filesystem::path& file) { return file.string() + ".journal"; }

CQXPersistentStore::Entries LoadedEntries(const std::filesystem::path& file) {
  CQXPersistentStore store;
  // Uses EXPECT because an ASSERT cannot leave a function that returns a value. After a failure
  // the caller's comparison still runs, against whatever the store then holds.
  EXPECT_TRUE(store.Load(CQXString(file.string()))) << file;
  EXPECT_EQ(store.GetStatus(), CQXPersistentStore::Ok) << store.GetStatusDetail().GetStdString();
  return store.GetEntries();
}

}  // namespace

TEST(PersistentStoreJournal, AnEntrySavedIsAppendedAndTheFileStaysAsItWas) {
  using namespace std::string_literals;
  qxtest::TempDir dir;
  const std::filesystem::path file = dir / "store.json";
  const CQXString path(file.string());
  CQXPersistentStore store(CQXPersistentStore::Entries{{"kept", "1"}, {"gone", "2"}});
  ASSERT_TRUE(store.Save(path));
  const std::string saved = ReadFile(file);

  store.Add("kept", "changed");
  ASSERT_TRUE(store.SaveEntry(path, "kept"));
  store.Add("a\0b"s, "nul \0 inside"s);
  ASSERT_TRUE(store.SaveEntry(path, "a\0b"s));
  store.Remove("gone");
  // SaveEntry writes what memory holds for the key at that moment, so an absent key becomes a
  // removal that hides the entry in the file.
  ASSERT_TRUE(store.SaveEntry(path, "gone"));
  // An entry that is absent and stays absent is saved as absent.
  ASSERT_TRUE(store.SaveEntry(path, "never"));
  EXPECT_EQ(ReadFile(file), saved);
  EXPECT_TRUE(std::filesystem::exists(JournalOf(file)));
  // The file still has the old "kept" and "gone", so this equality holds only when the journal is
  // replayed over it.
  EXPECT_EQ(LoadedEntries(file), store.GetEntries());

  // A store that loaded the two goes on where they end, and a save folds the journal in.
  CQXPersistentStore reader;
  ASSERT_TRUE(reader.Load(path));
  reader.Add("third", "3");
  ASSERT_TRUE(reader.SaveEntry(path, "third"));
  EXPECT_EQ(LoadedEntries(file), reader.GetEntries());
  ASSERT_TRUE(reader.Save(path));
  // The journal goes once its changes are in the file; the file alone must now give the same
  // entries.
  EXPECT_FALSE(std::filesystem::exists(JournalOf(file)));
  EXPECT_EQ(LoadedEntries(file), reader.GetEntries());

  // A store that never read the file saves it whole, and refuses to when the file does not read.
  CQXPersistentStore stranger(CQXPersistentStore::Entries{{"only", "this"}});
  ASSERT_TRUE(stranger.SaveEntry(path, "only"));
  // Without a load the store does not know what the file holds, so it cannot add to it. The whole
  // save replaces the earlier entries, and "only" is all that is left.
  EXPECT_EQ(LoadedEntries(file), stranger.GetEntries());
  EXPECT_FALSE(std::filesystem::exists(JournalOf(file)));
}

TEST(PersistentStoreJournal, TheJournalIsFoldedIntoTheFileOnceItOutgrowsIt) {
  qxtest::TempDir dir;
  const std::filesystem::path file = dir / "store.json";
  const CQXString path(file.string());
  CQXPersistentStore store;
  for (int index = 0; index < 100; ++index)
    store.Add(CQXString("stored-" + std::to_string(index)), std::string(1000, 'x'));
  ASSERT_TRUE(store.Save(path));
  // 600 changes of about 1 KB: the journal passes the file's size and 256 KiB more than once.
  size_t largestJournal = 0;
  bool folded = false;
  for (int index = 0; index < 600; ++index) {
    // The 600 changes go to 150 keys, four changes for each, so folding shrinks the data: the file
    // needs the last value per key where the journal holds them all.
    const CQXString key("changed-" + std::to_string(index % 150));
    store.Add(key, std::to_string(index) + std::string(1000, 'y'));
    ASSERT_TRUE(store.SaveEntry(path, key)) << index;
    const size_t journal = std::filesystem::exists(JournalOf(file)) ? std::filesystem::file_size(JournalOf(file)) : 0;
    // A journal shorter than the largest seen so far, or absent and counted as 0, can only mean
    // that its changes were folded into the file.
    if (journal < largestJournal) folded = true;
    largestJournal = std::max(largestJournal, journal);
  }
  EXPECT_TRUE(folded);
  // The limit is the larger of 256 KiB and the file's size. The extra 2000 bytes allow for the one
  // record, a little over 1000 bytes, that crosses it.
  EXPECT_LE(largestJournal, std::max<size_t>(256 * 1024, std::filesystem::file_size(file)) + 2000);
  EXPECT_EQ(LoadedEntries(file), store.GetEntries());
}

TEST(PersistentStoreJournal, AChangeCutShortAtTheEndIsLeftOutAndWrittenOver) {
  qxtest::TempDir dir;
  const std::filesystem::path file = dir / "store.json";
  const CQXString path(file.string());
  CQXPersistentStore store(CQXPersistentStore::Entries{{"k", "old"}});
  ASSERT_TRUE(store.Save(path));
  store.Add("first", "in the journal");
  ASSERT_TRUE(store.SaveEntry(path, "first"));
  const std::string before = ReadFile(JournalOf(file));
  const CQXPersistentStore::Entries old = store.GetEntries();
  store.Add("k", "new value");
  ASSERT_TRUE(store.SaveEntry(path, "k"));
  const std::string after = ReadFile(JournalOf(file));
  ASSERT_GT(after.size(), before.size());

  // The process ended at every byte of the last record; or the disk left zeros where it would be.
  std::vector<std::string> tails;
  // The first cut is exactly the end of the record before, a journal with nothing unfinished; the
  // others stop inside the last record, up to one byte short of its end.
  for (size_t cut = before.size(); cut < after.size(); ++cut) tails.push_back(after.substr(0, cut));
  tails.push_back(before + std::string(after.size() - before.size(), '\0'));
  std::string flipped = after;
  // One changed bit in a last record of full length is treated like a record cut short, so the
  // length alone does not make it valid.
  flipped.back() = static_cast<char>(flipped.back() ^ 1);
  tails.push_back(flipped);
  for (const std::string& tail : tails) {
    SCOPED_TRACE(tail.size());
    ASSERT_TRUE(WriteFile(JournalOf(file), tail));
    qxtest::LogCapture capture;
    CQXPersistentStore reader;
    ASSERT_TRUE(reader.Load(path));
    EXPECT_EQ(reader.GetEntries(), old);
    // The cut at the previous record's end leaves nothing behind, so no warning is asked for
    // there.
    if (tail.size() > before.size()) EXPECT_TRUE(capture.Contains("was not written whole"));
    // The next change goes where the unfinished one began.
    reader.Add("k", "newer");
    ASSERT_TRUE(reader.SaveEntry(path, "k"));
    CQXPersistentStore::Entries expected = old;
    expected["k"] = "newer";
    // Bytes of the unfinished record left under or after the new one would spoil this second load.
    // The store file is unchanged by the append, so the next tail starts from the same base.
    EXPECT_EQ(LoadedEntries(file), expected);
  }
}

TEST(PersistentStoreJournal, ReplayingTheJournalOverTheFileItWasFoldedIntoChangesNothing) {
  qxtest::TempDir dir;
  const std::filesystem::path file = dir / "store.json";
  const CQXString path(file.string());
  CQXPersistentStore store(CQXPersistentStore::Entries{{"a", "1"}, {"b", "2"}});
  ASSERT_TRUE(store.Save(path));
  store.Add("a", "changed");
  ASSERT_TRUE(store.SaveEntry(path, "a"));
  store.Remove("b");
  ASSERT_TRUE(store.SaveEntry(path, "b"));
  store.Add("b", "back");
  ASSERT_TRUE(store.SaveEntry(path, "b"));
  const std::string journal = ReadFile(JournalOf(file));
  // The process ends after the folded file took the old one's place, before the journal went.
  ASSERT_TRUE(store.Save(path));
  // Puts the old journal back beside the file that already contains it. Replay sets "a", removes
  // "b" and sets "b" again; records that state the outcome for a key, and not a difference, can be
  // applied twice.
  ASSERT_TRUE(WriteFile(JournalOf(file), journal));
  EXPECT_EQ(LoadedEntries(file), store.GetEntries());
}

TEST(PersistentStoreJournal, AJournalDamagedOnTheWayGivesTheChangesBeforeItAndKeepsTheRestBeside) {
  qxtest::TempDir dir;
  const std::filesystem::path file = dir / "store.json";
  const CQXString path(file.string());
  CQXPersistentStore store(CQXPersistentStore::Entries{{"k", "v"}});
  ASSERT_TRUE(store.Save(path));
  std::vector<size_t> ends;  // where each record of the journal ends
  for (const char* key : {"one", "two", "three"}) {
    store.Add(key, "value");
    ASSERT_TRUE(store.SaveEntry(path, key));
    // The journal's size after each save is where that record ends, which lets the cases below
    // damage a chosen record without knowing the layout.
    ends.push_back(std::filesystem::file_size(JournalOf(file)));
  }
  const std::string journal = ReadFile(JournalOf(file));
  const struct {
    const char* name;
    std::string damaged;
    size_t whole;  // bytes of the journal that read whole
    CQXPersistentStore::Entries read;
  } cases[] = {
      {"its first line", "NOT A JOURNAL" + journal.substr(13), 0, {{"k", "v"}}},
      {"the second record",
       journal.substr(0, ends[0] + 9) + "X" + journal.substr(ends[0] + 10),
       ends[0],
       {{"k", "v"}, {"one", "value"}}},
  };
  // "NOT A JOURNAL" replaces the first 13 bytes one for one, so nothing of the journal counts. The
  // other case changes one byte within the second record; the third is intact but is not applied,
  // since it follows the damage.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(JournalOf(file), c.damaged));
    qxtest::LogCapture capture;
    CQXPersistentStore reader;
    ASSERT_TRUE(reader.Load(path));
    EXPECT_EQ(reader.GetStatus(), CQXPersistentStore::Ok);
    EXPECT_EQ(reader.GetEntries(), c.read);
    // What follows the whole records is kept beside the store, named in a warning, and the journal
    // goes on from them.
    const std::vector<std::string> kept = NamesStartingWith(dir.Path(), "store.json.journal.damaged-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadFile(dir / kept[0]), c.damaged.substr(c.whole));
    EXPECT_TRUE(capture.Contains(JournalOf(file).string() + " is damaged: "));
    EXPECT_TRUE(capture.Contains("what follows them is kept as " + (dir / kept[0]).string()));
    // The load itself shortens the journal to its whole records, so the next append continues from
    // a valid end. With a spoilt first line that leaves no bytes.
    EXPECT_EQ(ReadFile(JournalOf(file)), c.damaged.substr(0, c.whole));
    reader.Add("later", "written");
    ASSERT_TRUE(reader.SaveEntry(path, "later"));
    CQXPersistentStore::Entries expected = c.read;
    expected["later"] = "written";
    EXPECT_EQ(LoadedEntries(file), expected);
    // The load inside LoadedEntries found nothing more to set aside, so the damage was dealt with
    // once.
    EXPECT_EQ(NamesStartingWith(dir.Path(), "store.json.journal.damaged-").size(), 1u);
    std::filesystem::remove(dir / kept[0]);
    // The later change may have been written into the store file, so its first content is restored
    // for the next case.
    ASSERT_TRUE(WriteFile(file, R"({"k": "v"})"));
  }
}

TEST(PersistentStoreJournal, AJournalWhoseFileWasRemovedGivesItsChangesAndTheNextChangeWritesTheFile) {
  qxtest::TempDir dir;
  const std::filesystem::path file = dir / "store.json";
  const CQXString path(file.string());
  CQXPersistentStore store(CQXPersistentStore::Entries{{"in the file", "1"}});
  ASSERT_TRUE(store.Save(path));
  store.Add("in the journal", "2");
  ASSERT_TRUE(store.SaveEntry(path, "in the journal"));
  // The entry that was only in the file is lost with it. The journal's change can still be read,
  // and the load counts as a success.
  std::filesystem::remove(file);

  qxtest::LogCapture capture;
  CQXPersistentStore reader;
  ASSERT_TRUE(reader.Load(path));
  EXPECT_EQ(reader.GetEntries(), (CQXPersistentStore::Entries{{"in the journal", "2"}}));
  EXPECT_TRUE(capture.Contains(file.string() + " is gone: only the 1 entries of the changes in its journal are read"));
  reader.Add("later", "3");
  ASSERT_TRUE(reader.SaveEntry(path, "later"));
  EXPECT_TRUE(std::filesystem::exists(file));
  // With no file to build on, the change is saved as a whole file that includes the replayed
  // entries, and the journal is no longer needed.
  EXPECT_FALSE(std::filesystem::exists(JournalOf(file)));
  EXPECT_EQ(LoadedEntries(file), reader.GetEntries());
}

// --- Writes that fail for a real reason name it ---

namespace {

// "key=value;" for each entry; a value longer than 20 bytes as its size.
std::string StoreText(const CQXPersistentStore& store) {
  std::string text;
  for (const auto& [key, value] : store.GetEntries()) {
    const std::string& bytes = value.GetStdString();
    // Keeps large values readable in a failure message: 200 * 1024 bytes of x appear as "204800
    // bytes", while "saved before" is printed as it is.
    text += key.GetStdString() + "=" + (bytes.size() <= 20 ? bytes : std::to_string(bytes.size()) + " bytes") + ";";
  }
  return text;
}

// In a child: saves a store and begins its journal, then runs the failing step, then writes one
// more key once the folder takes it (after the step allow, where one is given); answers
// "<status>|<detail>|<entries in memory>|<entries the file then loads with>".
std::string StoreFailure(const std::filesystem::path& file, const std::function<bool(CQXPersistentStore&)>& failing,
                         const std::function<void()>& allow = nullptr) {
  qxtest::LogCapture capture;
  const CQXString path(file.string());
  CQXPersistentStore store;
  // A load that succeeds means the caller prepared the store beforehand, as the case of the
  // unwritable folder must. Otherwise the first entries are written here, one in the file and one
  // in the journal.
  if (!store.Load(path)) {
    store.Add("kept", "saved before");
    if (!store.Save(path) || !store.SaveChange(path, "begun", CQXString("1"))) {
      return "the first save failed: " + store.GetStatusDetail().GetStdString();
    }
  }
  const bool written = failing(store);
  // The status is written as -1 when the step that should fail succeeds, which matches no expected
  // status. The detail is read before the later change can replace it.
  std::string text = std::to_string(written ? -1 : store.GetStatus()) + "|" + store.GetStatusDetail().GetStdString();
  text += "|" + StoreText(store);
  // An empty function still asks for the later change: it says that nothing needs lifting. Leaving
  // the argument out skips that change.
  if (allow) {
    allow();
    if (!store.SaveChange(path, "later", CQXString("small"))) return text + "|the later change failed";
  }
  CQXPersistentStore reader;
  reader.Load(path);
  // The first list was taken before the later change, so "later" can appear only in this one, read
  // back from disk by a new store.
  return text + "|" + StoreText(reader);
}

bool AddLarge(CQXPersistentStore& store, const std::filesystem::path& file) {
  // 204800 bytes exceed the 65536 that the small file system and the file size limit allow, so the
  // change fits neither in the journal nor in a whole file.
  return store.SaveChange(CQXString(file.string()), "kept", CQXString(std::string(200 * 1024, 'x')));
}

}  // namespace

TEST(PersistentStoreErrors, AFailedWriteNamesItsCauseAndTheFileKeepsWhatItHeld) {
  qxtest::TempDir dir;
  // Another user has to pass through this folder to reach the store below it, so reading and
  // searching are opened to everyone.
  std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
  struct Case {
    const char* name;
    int32_t status;
    const char* cause;
  };
  const Case cases[] = {
      {"a full disk", CQXPersistentStore::Full, "No space left on device"},
      {"a read-only file system", CQXPersistentStore::Denied, "Read-only file system"},
      {"a folder that may not be written", CQXPersistentStore::Denied, "Permission denied"},
      {"a folder that is a file", CQXPersistentStore::Unknown, "Not a directory"},
      {"the file size limit", CQXPersistentStore::Full, "File too large"},
  };
  constexpr size_t kTmpfsBytes = 64 * 1024;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path folder = dir / "data";
    // Starts each case from an empty folder, so that the entries of one cannot be taken for those
    // of the next.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    const std::filesystem::path file = folder / "store.json";
    const std::string name = c.name;
    qxtest::ConfinedOutcome outcome;
    if (name == "a full disk") {
      outcome = qxtest::RunConfined(
          qxtest::Confinement::SmallTmpfs,
          [&] { return StoreFailure(file, [&](auto& s) { return AddLarge(s, file); }, [] {}); }, folder.string(),
          kTmpfsBytes);
    } else if (name == "a read-only file system") {
      outcome = qxtest::RunConfined(
          qxtest::Confinement::SmallTmpfs,
          [&] {
            return StoreFailure(
                file,
                [&](CQXPersistentStore& store) {
                  // The remount happens after the store was loaded or created, so the refusal
                  // meets a change to a working store and not the first save.
                  qxtest::RemountReadOnly(folder.string(), kTmpfsBytes);
                  return store.SaveChange(CQXString(file.string()), "kept", CQXString("changed"));
                },
                [&] { qxtest::RemountReadOnly(folder.string(), kTmpfsBytes, false); });
          },
          folder.string(), kTmpfsBytes);
    } else if (name == "a folder that may not be written") {
      CQXPersistentStore saved(CQXPersistentStore::Entries{{"kept", "saved before"}});
      ASSERT_TRUE(saved.Save(CQXString(file.string())));
      ASSERT_TRUE(saved.SaveChange(CQXString(file.string()), "begun", CQXString("1")));
      // The store is its owner's alone; here the other user may read it, so that only the folder
      // refuses.
      for (const std::filesystem::path& written : {file, JournalOf(file)}) {
        std::filesystem::permissions(written, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                                  std::filesystem::perms::others_read);
      }
      std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                               std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
      outcome = qxtest::RunConfined(qxtest::Confinement::OtherUser, [&] {
        return StoreFailure(file, [&](CQXPersistentStore& store) {
          return store.SaveChange(CQXString(file.string()), "kept", CQXString("changed"));
        });
      });
    } else if (name == "a folder that is a file") {
      outcome = qxtest::RunConfined(qxtest::Confinement::Plain, [&] {
        const std::filesystem::path away = dir / "away";
        return StoreFailure(
            file,
            [&](CQXPersistentStore& store) {
              // Moving the folder away and putting a plain file at its name makes the store's path
              // run through a file. That is neither a full disk nor a refused permission, hence
              // the status Unknown.
              std::filesystem::rename(folder, away);
              WriteFile(folder, "a file");
              return store.SaveChange(CQXString(file.string()), "kept", CQXString("changed"));
            },
            [&] {
              // The plain file must go before the folder can take its name back; the later change
              // and the reload need the original folder.
              std::filesystem::remove(folder);
              std::filesystem::rename(away, folder);
            });
      });
    } else {
      outcome = qxtest::RunConfined(qxtest::Confinement::Plain, [&] {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {64 * 1024, 64 * 1024};
        // The limit is set within the confined run and holds for that process, so the parent can
        // go on writing files of any size.
        setrlimit(RLIMIT_FSIZE, &limit);
        return StoreFailure(file, [&](auto& s) { return AddLarge(s, file); }, [] {});
      });
    }
    // Gives the owner write permission again after the unwritable case, without which the folder's
    // content could not be removed for the next one.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    // Some systems do not allow the mounts or the change of user that a case needs. The case is
    // then named as skipped and does not count as a failure.
    if (!outcome.ran) {
      std::cout << "skipped " << c.name << ": " << outcome.why << std::endl;
      continue;
    }
    // For the full disk this reads "<status>|No space left on device (" followed by the store's
    // path. Only the beginning is compared, so the detail may go on after the path.
    const std::string expected = std::to_string(c.status) + "|" + c.cause + " (" + file.string();
    EXPECT_EQ(outcome.text.substr(0, expected.size()), expected) << outcome.text;
    // The store in memory and the file still hold what they held, also once a later change is
    // written where one could be.
    const bool later = name != "a folder that may not be written";
    const std::string stored = "begun=1;kept=saved before;";
    // Searching backwards for the second-last bar finds where the two lists begin, whatever the
    // detail before them contains. An example of the tail is "|begun=1;kept=saved
    // before;|begun=1;kept=saved before;later=small;": memory first, then the file.
    EXPECT_EQ(outcome.text.substr(outcome.text.rfind('|', outcome.text.rfind('|') - 1)),
              "|" + stored + "|" + stored + (later ? "later=small;" : ""))
        << outcome.text;
  }
}
