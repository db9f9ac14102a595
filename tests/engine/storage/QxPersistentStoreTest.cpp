#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>

#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "storage/QxBundle.h"
#include "storage/QxPersistentStore.h"

namespace {

using qxtest::ReadFile;
using qxtest::WriteFile;

// A value whose text cannot be written.
struct FailingWrite {};
std::ostream& operator<<(std::ostream& out, const FailingWrite&) {
  out.setstate(std::ios::failbit);
  return out;
}

class CountingBundle : public CQXBundle {
 public:
  int changes = 0;

 protected:
  void OnValueChanged(const CQXString&) override { ++changes; }
};

}  // namespace

TEST(Bundle, SetGetKeysAndCopies) {
  CountingBundle bundle;
  EXPECT_TRUE(bundle.Get("missing").IsEmpty());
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
  assigned = assigned;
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
  store.Add("n", 43);
  store.Add("s", "text");
  store.Remove("s");
  store.Remove("absent");
  EXPECT_EQ(store.GetEntries().at("n"), "43");
  EXPECT_EQ(store.GetAllKeys(), std::vector<CQXString>{"n"});

  qxtest::LogCapture capture;
  store.Add("bad", FailingWrite{});
  EXPECT_TRUE(capture.Contains("Add failed for key [bad], conversion of value to string failed."));
  EXPECT_EQ(store.GetAllKeys(), std::vector<CQXString>{"n"});

  store = store;
  EXPECT_EQ(store.GetAllKeys(), std::vector<CQXString>{"n"});
  CQXPersistentStore other(CQXPersistentStore::Entries{{"k", "v"}});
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
  EXPECT_EQ(
      ReadFile(file),
      "{\n    \"B\": \"y\",\n    \"a\": \"line\\nquote\\\"back\\\\slash/tab\\t\\u0001 caf\xc3\xa9\",\n" "    \"ab\": \"x\"\n}");
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));

  const qxtest::CommandResult tool =
      qxtest::Run(qxtest::Python() + " -m json.tool --sort-keys " + qxtest::ShellQuote(file.string()));
  EXPECT_EQ(tool.status, 0);
  EXPECT_NE(tool.output.find("\"B\": \"y\""), std::string::npos);

  CQXPersistentStore loaded;
  ASSERT_TRUE(loaded.Load(CQXString(file.string())));
  EXPECT_EQ(loaded.GetEntries(), store.GetEntries());
  EXPECT_EQ(loaded.GetStatus(), CQXPersistentStore::Ok);
}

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
  }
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
  for (const auto& c : corrupt) {
    const std::filesystem::path file = dir / "corrupt.json";
    WriteFile(file, c.text);
    CQXPersistentStore broken(CQXPersistentStore::Entries{{"stale", "1"}});
    qxtest::LogCapture capture;
    EXPECT_FALSE(broken.Load(CQXString(file.string()))) << c.name;
    EXPECT_TRUE(capture.Contains(c.warning)) << c.name;
    EXPECT_TRUE(broken.GetAllKeys().empty()) << c.name;
    EXPECT_EQ(broken.GetStatus(), CQXPersistentStore::Corrupt) << c.name;

    // The next save keeps the broken file for whoever repairs it.
    broken.Add("new", "value");
    EXPECT_FALSE(broken.Save(CQXString(file.string()))) << c.name;
    EXPECT_EQ(ReadFile(file), c.text) << c.name;
    EXPECT_TRUE(capture.Contains("cannot be read and is kept")) << c.name;

    EXPECT_TRUE(broken.ClearFile(CQXString(file.string()))) << c.name;
    EXPECT_EQ(ReadFile(file), "{}");
    EXPECT_EQ(broken.GetStatus(), CQXPersistentStore::Ok);
    EXPECT_TRUE(broken.Save(CQXString(file.string()))) << c.name;
  }

  const std::filesystem::path locked = dir / "locked.json";
  WriteFile(locked, "{}");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  if (ReadFile(locked).empty() && geteuid() != 0) {
    qxtest::LogCapture capture;
    EXPECT_FALSE(store.Load(CQXString(locked.string())));
    EXPECT_EQ(store.GetStatus(), CQXPersistentStore::Corrupt);
  }
}

TEST(PersistentStoreFile, ClearFileRewritesOnlyExistingFiles) {
  qxtest::TempDir dir;
  const std::filesystem::path file = dir / "clear.json";
  CQXPersistentStore store(CQXPersistentStore::Entries{{"k", "v"}});
  qxtest::LogCapture capture;
  EXPECT_FALSE(store.ClearFile(CQXString(file.string())));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(capture.Contains("Attempting to clear file failed because " + file.string() +
                               " was not a valid file or was not found."));
  ASSERT_TRUE(store.Save(CQXString(file.string())));
  EXPECT_TRUE(store.ClearFile(CQXString(file.string())));
  EXPECT_EQ(ReadFile(file), "{}");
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
  ASSERT_TRUE(store.Save(CQXString((dir / "full.json").string())));
  const std::string full = ReadFile(dir / "full.json");
  WriteFile(file.string() + ".tmp", full.substr(0, full.size() / 2));

  CQXPersistentStore reader;
  ASSERT_TRUE(reader.Load(CQXString(file.string())));
  EXPECT_EQ(reader.GetEntries().at("kept"), "saved before");
  EXPECT_EQ(ReadFile(file), before);

  // The next save replaces the leftover and the store file whole.
  ASSERT_TRUE(store.Save(CQXString(file.string())));
  EXPECT_EQ(ReadFile(file), full);
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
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
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {2000, 2000};
    setrlimit(RLIMIT_FSIZE, &limit);
    store.Add("large", std::string(10000, 'x'));
    const bool saved = store.Save(CQXString(file.string()));
    _exit(saved ? 1 : std::filesystem::exists(file.string() + ".tmp") ? 2 : 0);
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
  const std::string path = (dir / "no" / "store.json").string();
  EXPECT_FALSE(store.Save(CQXString(path)));
  EXPECT_TRUE(capture.Contains("Attempting to save to " + path + " failed"));
}

TEST(PersistentStoreFile, LogsNameKeysAndCountsButNeverValues) {
  qxtest::TempDir dir;
  const CQXString path((dir / "secret.json").string());
  CQXPersistentStore store(CQXPersistentStore::Entries{{"token", "s3cr3t-value"}, {"pin", "0000-pin"}});
  qxtest::LogCapture capture;
  ASSERT_TRUE(store.Save(path));
  ASSERT_TRUE(store.Load(path));
  EXPECT_TRUE(capture.Contains("Saving <token>"));
  EXPECT_TRUE(capture.Contains("Loading <pin>"));
  EXPECT_TRUE(capture.Contains("Saved 2 entries"));
  EXPECT_FALSE(capture.Contains("s3cr3t-value"));
  EXPECT_FALSE(capture.Contains("0000-pin"));
}

TEST(PersistentStoreFile, NotifyingFormsEmitTheResult) {
  qxtest::TempDir dir;
  CQXPersistentStore store(CQXPersistentStore::Entries{{"k", "v"}});
  std::vector<bool> saved, loaded;
  store.Saved.Connect([&](bool result) { saved.push_back(result); });
  store.Loaded.Connect([&](bool result) { loaded.push_back(result); });
  qxtest::LogCapture capture;
  store.SaveAndNotify(CQXString((dir / "n.json").string()));
  store.LoadAndNotify(CQXString((dir / "n.json").string()));
  store.LoadAndNotify(CQXString((dir / "none.json").string()));
  EXPECT_EQ(saved, std::vector<bool>{true});
  EXPECT_EQ(loaded, (std::vector<bool>{true, false}));
}
