// The storage strategies over real files: the secure layouts over a secure store of a fresh data
// folder, and the upgrade of the older single-record layout, plain and secure, also when the
// process ends or the disk is full at any of its saves.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QxLogCapture.h"
#include "StorageTestSupport.h"
#include "dynamic/QxDynJson.h"
#include "modules/storage/StorageModuleImplementation.h"
#include "modules/storage/StorageStrategies.h"

namespace qxtest::storage_strategy {
namespace {

using qx::react::StorageModuleImplementation;

StorageEntries StrategyPairs(StorageModuleImplementation::IStorageStrategy& strategy) {
  StorageEntries pairs;
  for (const CQXString& key : strategy.GetAllKeys()) {
    CQXString value;
    EXPECT_TRUE(strategy.GetValue(key, value)) << key.GetStdString();
    pairs[key.GetStdString()] = value.GetStdString();
  }
  return pairs;
}

class StorageStrategySecure : public StorageDataPathTest {
 protected:
  CQXSecureStorageBridge* Store() { return CQXSecureStorageBridgeBase::GetBridge(CQXString("s")); }
};

TEST_F(StorageStrategySecure, SingleKeyKeepsOneEncryptedRecordAndDropsItWhenEmpty) {
  qx::react::SingleKeyEncryptedStorageStrategy strategy(Store());
  strategy.Load();
  CQXString value("untouched");
  EXPECT_FALSE(strategy.GetValue(CQXString("never"), value));
  EXPECT_EQ(value, CQXString("untouched"));
  strategy.RemoveValue(CQXString("never"));

  strategy.SetValue(CQXString("o"), CQXString(R"({ "x" : [1, 2] })"));
  strategy.SetValue(CQXString("a"), CQXString("[1, 2]"));
  ASSERT_TRUE(strategy.GetValue(CQXString("o"), value));
  EXPECT_EQ(value, CQXString(R"({"x":[1,2]})"));
  ASSERT_TRUE(strategy.GetValue(CQXString("a"), value));
  EXPECT_EQ(value, CQXString("[1, 2]"));
  EXPECT_EQ(Store()->Get(CQXString("SecureAsyncStorage")), CQXString(R"({"o":{"x":[1,2]},"a":"[1, 2]"})"));

  strategy.RemoveValue(CQXString("o"));
  strategy.RemoveValue(CQXString("a"));
  EXPECT_EQ(Entries(SecureFile()).count("s/SecureAsyncStorage"), 0u) << "an empty record is removed";
  strategy.SetValue(CQXString("k"), CQXString("v"));
  strategy.Clear();
  EXPECT_EQ(Entries(SecureFile()).count("s/SecureAsyncStorage"), 0u);
}

TEST_F(StorageStrategySecure, MultiKeyKeepsOneEntryPerKeyInByteOrder) {
  qx::react::MultiKeyEncryptedStorageStrategy strategy(Store());
  strategy.Load();
  CQXString value("untouched");
  EXPECT_FALSE(strategy.GetValue(CQXString("never"), value));
  EXPECT_EQ(value, CQXString("untouched"));
  strategy.RemoveValue(CQXString("never"));
  strategy.SetValue(CQXString("a"), CQXString("1"));
  strategy.SetValue(CQXString("B"), CQXString(""));
  EXPECT_EQ(StrategyPairs(strategy), (StorageEntries{{"B", ""}, {"a", "1"}}));
  EXPECT_EQ(strategy.GetAllKeys(), (std::vector<CQXString>{CQXString("B"), CQXString("a")}));
  strategy.Clear();
  EXPECT_TRUE(strategy.GetAllKeys().empty());
  // Only the store's record that it holds sealed values alone stays.
  EXPECT_EQ(Entries(SecureFile()), (StorageEntries{{"s/Qx_Reserved_Sealed", "v2"}}));
}

TEST_F(StorageStrategySecure, AFailedSecureWriteRaisesWithTheStoresReason) {
  ASSERT_TRUE(WriteFile(SecureFile(), "not a store"));
  qx::react::MultiKeyEncryptedStorageStrategy strategy(Store());
  try {
    strategy.SetValue(CQXString("k"), CQXString("v"));
    ADD_FAILURE() << "writing over an unreadable file succeeded";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(error.what(),
              "Local storage is corrupt: " + SecureFile().string() + " does not read as a store: Invalid value.");
  }
  EXPECT_EQ(ReadFile(SecureFile()), "not a store");
}

// --- The upgrade, plain and secure, over the same cases ---

// One side of the upgrade: where the older record is written, and the strategy that upgrades it.
struct StorageUpgradeSide {
  const char* name;
  const char* record;
  std::function<void(const StorageEntries&)> write;
  std::function<std::unique_ptr<StorageModuleImplementation::IStorageStrategy>()> make;
};

class StorageStrategyUpgrade : public StorageDataPathTest {
 protected:
  std::filesystem::path PlainFile() const { return dir / "AsyncStorage.txt"; }
  std::vector<StorageUpgradeSide> Sides() {
    return {
        {"plain", "AsyncStorage", [this](const StorageEntries& entries) { WriteEntries(PlainFile(), entries); },
         [this]() -> std::unique_ptr<StorageModuleImplementation::IStorageStrategy> {
           return std::make_unique<qx::react::MultiKeyUpgradeUnencryptedStorageStrategy>(PathText(PlainFile()));
         }},
        {"secure", "SecureAsyncStorage",
         [](const StorageEntries& entries) {
           CQXSecureStorageBridge* store = CQXSecureStorageBridgeBase::GetBridge(CQXString("s"));
           for (const auto& [key, value] : entries) ASSERT_TRUE(store->Add(CQXString(key), CQXString(value)));
         },
         []() -> std::unique_ptr<StorageModuleImplementation::IStorageStrategy> {
           return std::make_unique<qx::react::MultiKeyUpgradeEncryptedStorageStrategy>(
               CQXSecureStorageBridgeBase::GetBridge(CQXString("s")));
         }},
    };
  }
};

TEST_F(StorageStrategyUpgrade, TheOlderRecordIsSpreadIntoKeysAndOtherTextUnderItsNameStaysAPair) {
  struct Case {
    const char* record;  // null: no record
    StorageEntries after;
  };
  const Case cases[] = {
      {nullptr, {{"kept", "x"}}},
      {R"({"a": "1", "b": {"y": [1]}, "c": "[1]"})", {{"a", "1"}, {"b", R"({"y":[1]})"}, {"c", "[1]"}, {"kept", "x"}}},
      {"{}", {{"kept", "x"}}},
      {"not json", {{"kept", "x"}, {"@", "not json"}}},
      {"[1, 2]", {{"kept", "x"}, {"@", "[1, 2]"}}},
      {"5", {{"kept", "x"}, {"@", "5"}}},
  };
  for (const StorageUpgradeSide& side : Sides()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(side.name) + " " + (c.record ? c.record : "(none)"));
      // A journal left alone would be read as what is left of its store.
      for (const std::filesystem::path& file : {PlainFile(), SecureFile()}) {
        std::filesystem::remove(file);
        std::filesystem::remove(file.string() + ".journal");
      }
      CQXSecureStorageBridgeBase::DestroyBridges();
      StorageEntries written{{"kept", "x"}};
      if (c.record) written[side.record] = c.record;
      side.write(written);
      StorageEntries expected;
      for (const auto& [key, value] : c.after) expected[key == "@" ? side.record : key] = value;

      auto strategy = side.make();
      ASSERT_NO_THROW(strategy->Load());
      EXPECT_EQ(StrategyPairs(*strategy), expected);
      // A later start finds the same pairs and loads without fault.
      auto next = side.make();
      ASSERT_NO_THROW(next->Load());
      EXPECT_EQ(StrategyPairs(*next), expected);
    }
  }
}

// The older layout as Python's json writes it: the store file of the legacy program, with the
// pairs as the JSON text of one object in the record "AsyncStorage" (non-ASCII escaped as \u).
constexpr const char* kLegacyStoreScript = R"PY(
import json, sys
pairs = {"a": "1", "\u00e9": "\u00fcn\u00efcode \u20ac", "obj": {"x": [1, 2]}, "quote": "say \"hi\"\n"}
with open(sys.argv[1], "w") as f:
    json.dump({"AsyncStorage": json.dumps(pairs), "kept": "plain"}, f)
)PY";

const StorageEntries kLegacyPairs = {{"a", "1"},
                                     {"\xc3\xa9",
                                      "\xc3\xbcn\xc3\xaf" "code \xe2\x82\xac"},
                                     {"obj", R"({"x":[1,2]})"},
                                     {"quote", "say \"hi\"\n"},
                                     {"kept", "plain"}};

// Two requests after the upgrade: saves 2 and 3.
void StorageLegacySession(const CQXString& path, std::vector<std::string>* answers) {
  StorageModuleImplementation storage;
  storage.SetStorageStrategy(std::make_unique<qx::react::MultiKeyUpgradeUnencryptedStorageStrategy>(path));
  for (const char* key : {"n1", "n2"}) {
    storage.multiSet(
        [answers](std::vector<qx::dyn::Value> arguments) {
          qx::dyn::Value array = qx::dyn::Value::makeArray();
          for (qx::dyn::Value& argument : arguments) array.append(std::move(argument));
          if (answers) answers->push_back(qx::dyn::toJson(array));
        },
        qx::react::KeyValuePairProps{{{key, "new"}}});
  }
}

class StorageStrategyLegacy : public StorageStrategyUpgrade {
 protected:
  void SetUp() override {
    StorageStrategyUpgrade::SetUp();
    ASSERT_TRUE(WriteFile(dir / "legacy.py", kLegacyStoreScript));
    const CommandResult made = qxtest::Run(ShellQuote(Python()) + " " + ShellQuote((dir / "legacy.py").string()) + " " +
                                           ShellQuote(PlainFile().string()));
    ASSERT_EQ(made.status, 0);
    legacy = ReadFile(PlainFile());
    ASSERT_NE(legacy.find("\\u00e9"), std::string::npos) << legacy;
  }
  // After a restart: every older pair in a record of its own, and no older record.
  void ExpectUpgradedAfterRestart(const StorageEntries& added) {
    qx::react::MultiKeyUpgradeUnencryptedStorageStrategy restarted(PathText(PlainFile()));
    ASSERT_NO_THROW(restarted.Load());
    StorageEntries expected = kLegacyPairs;
    expected.insert(added.begin(), added.end());
    EXPECT_EQ(StrategyPairs(restarted), expected);
    EXPECT_EQ(Entries(PlainFile()), expected);
  }

  std::string legacy;
};

TEST_F(StorageStrategyLegacy, AProcessEndedAtAnySaveLeavesTheOlderRecordOrEveryPair) {
  struct Case {
    int stopAt;
    StorageEntries added;
  };
  const Case cases[] = {{1, {}}, {2, {}}, {3, {{"n1", "new"}}}, {4, {{"n1", "new"}, {"n2", "new"}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopAt);
    ASSERT_TRUE(WriteFile(PlainFile(), legacy));
    // The child's lines go to a synchronous capture, since no writer thread follows a fork.
    LogCapture capture;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      StopAtSaveStorePriv::Installed stop(c.stopAt, true);
      StorageLegacySession(PathText(PlainFile()), nullptr);
      _exit(0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.stopAt <= 3 ? StopAtSaveStorePriv::kExitedAtStop : 0);
    if (c.stopAt == 1) {
      EXPECT_EQ(ReadFile(PlainFile()), legacy) << "ended before its first save";
    }
    ExpectUpgradedAfterRestart(c.added);
  }
}

TEST_F(StorageStrategyLegacy, AFullDiskAtAnySaveAnswersItsRequestAndLosesNothingOlder) {
  struct Case {
    int stopAt;
    std::vector<std::string> answers;
    StorageEntries added;
  };
  const std::string full = R"(["Local storage is full"])";
  // The failed request's pair is not stored, nor saved by the next request; an upgrade whose save
  // failed is saved by it.
  const Case cases[] = {{1, {full, "[null]"}, {{"n2", "new"}}},
                        {2, {full, "[null]"}, {{"n2", "new"}}},
                        {3, {"[null]", full}, {{"n1", "new"}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopAt);
    ASSERT_TRUE(WriteFile(PlainFile(), legacy));
    std::vector<std::string> answers;
    {
      StopAtSaveStorePriv::Installed stop(c.stopAt, false);
      StorageLegacySession(PathText(PlainFile()), &answers);
    }
    EXPECT_EQ(answers, c.answers);
    ExpectUpgradedAfterRestart(c.added);
  }
}

}  // namespace
}  // namespace qxtest::storage_strategy
