// The key/value stores when their files fail them, plain and secure alike: a file damaged by hand
// (refused with its cause until clear sets it aside), a full disk, a read-only file system and a
// folder that may not be written (each named in the answer, what was stored still read), a plain
// store's data folder that is a file (named in the answer), and what a small write costs beside a
// large store.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../bridge/ReactHostTestSupport.h"
#include "QxConfinedChild.h"
#include "QxLogCapture.h"
#include "StorageTestSupport.h"
#include "dynamic/QxDynJson.h"
#include "modules/storage/StorageModuleImplementation.h"
#include "modules/storage/StorageStrategies.h"

namespace qxtest::storage_failure {
namespace {

using qx::dyn::Value;
using qx::react::KeyProps;
using qx::react::KeyValuePairProps;
using qx::react::StorageModuleImplementation;

// One request's answer as JSON.
template <class Request>
std::string StorageAnswer(Request&& request) {
  std::string answer = "(no answer)";
  request([&](std::vector<Value> arguments) {
    Value array = Value::makeArray();
    for (Value& argument : arguments) array.append(std::move(argument));
    answer = qx::dyn::toJson(array);
  });
  return answer;
}

// The plain store (AsyncStorage.txt) or the secure one (the store "s" of SecureStorage.json) of the
// data folder, through the storage back end as the modules use it.
struct StorageSide {
  const char* name;
  const char* file;
  std::function<std::unique_ptr<StorageModuleImplementation::IStorageStrategy>(const std::filesystem::path& folder)>
      make;
};

const std::vector<StorageSide>& StorageSides() {
  static const std::vector<StorageSide> sides = {
      {"plain", "AsyncStorage.txt",
       [](const std::filesystem::path& folder) -> std::unique_ptr<StorageModuleImplementation::IStorageStrategy> {
         return std::make_unique<qx::react::MultiKeyUpgradeUnencryptedStorageStrategy>(
             PathText(folder / "AsyncStorage.txt"));
       }},
      {"secure", "SecureStorage.json",
       [](const std::filesystem::path&) -> std::unique_ptr<StorageModuleImplementation::IStorageStrategy> {
         return std::make_unique<qx::react::MultiKeyUpgradeEncryptedStorageStrategy>(
             CQXSecureStorageBridgeBase::GetBridge(CQXString("s")));
       }},
  };
  return sides;
}

class StorageSession {
 public:
  StorageSession(const StorageSide& side, const std::filesystem::path& folder) {
    m_storage.SetStorageStrategy(side.make(folder));
  }
  std::string Get(std::vector<std::string> keys) {
    return StorageAnswer([&](auto callback) { m_storage.multiGet(callback, KeyProps{std::move(keys)}); });
  }
  std::string Set(std::map<std::string, std::string> pairs) {
    return StorageAnswer([&](auto callback) { m_storage.multiSet(callback, KeyValuePairProps{std::move(pairs)}); });
  }
  std::string Keys() {
    return StorageAnswer([&](auto callback) { m_storage.getAllKeys(callback); });
  }
  std::string Clear() {
    return StorageAnswer([&](auto callback) { m_storage.clear(callback); });
  }

 private:
  StorageModuleImplementation m_storage;
};

std::vector<std::string> NamesStartingWith(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The data folder is dir/data, so that a test may mount over it or take its write permission.
class StorageStrategyDamaged : public StorageDataPathTest {
 protected:
  void SetUp() override {
    StorageDataPathTest::SetUp();
    std::filesystem::create_directory(Data());
    app->SetDataPath(PathText(Data()) + CQXString("/"));
  }
  std::filesystem::path Data() const { return dir / "data"; }
};

TEST_F(StorageStrategyDamaged, EveryRequestButClearIsRefusedWithTheCauseAndClearKeepsTheFileBeside) {
  struct Damage {
    const char* name;
    std::string file;     // the store file's bytes
    std::string journal;  // the journal's bytes; none when empty
    const char* cause;    // after "Local storage is corrupt: " and the file's path
  };
  const std::vector<Damage> damages = {
      {"cut short", R"({"s/kept": "value", "s/other": "va)", "", " does not read as a store: Missing a closing"},
      {"not strings", R"({"s/kept": 1})", "", " does not read as a store: The file is not an object of strings."},
      {"bytes", std::string("\0\xff\xfe garbage", 11), "", " does not read as a store: "},
      {"with its journal", "{", "QXSTORE-JOURNAL1\n", " does not read as a store: Missing a name"},
  };
  for (const StorageSide& side : StorageSides()) {
    for (const Damage& damage : damages) {
      SCOPED_TRACE(std::string(side.name) + ", " + damage.name);
      std::filesystem::remove_all(Data());
      std::filesystem::create_directory(Data());
      CQXSecureStorageBridgeBase::DestroyBridges();
      const std::filesystem::path file = Data() / side.file;
      ASSERT_TRUE(WriteFile(file, damage.file));
      if (!damage.journal.empty()) ASSERT_TRUE(WriteFile(file.string() + ".journal", damage.journal));
      const std::string refused = R"(["Local storage is corrupt: )" + file.string() + damage.cause;

      LogCapture log;
      {
        StorageSession session(side, Data());
        for (const std::string& answer : {session.Keys(), session.Get({"kept"}), session.Set({{"new", "value"}})}) {
          EXPECT_EQ(answer.substr(0, refused.size()), refused) << answer;
        }
        EXPECT_EQ(ReadFile(file), damage.file);

        EXPECT_EQ(session.Clear(), "[null]");
        const std::vector<std::string> kept = NamesStartingWith(Data(), std::string(side.file) + ".damaged-");
        ASSERT_EQ(kept.size(), damage.journal.empty() ? 1u : 2u);
        EXPECT_EQ(ReadFile(Data() / kept[0]), damage.file);
        if (!damage.journal.empty()) EXPECT_EQ(ReadFile(Data() / kept[1]), damage.journal);
        EXPECT_TRUE(log.Contains("it is kept as " + (Data() / kept[0]).string()));
        EXPECT_EQ(session.Set({{"new", "value"}}), "[null]");
        EXPECT_EQ(session.Keys(), R"([null,["new"]])");
      }
      // The next start reads the new store.
      CQXSecureStorageBridgeBase::DestroyBridges();
      StorageSession restarted(side, Data());
      EXPECT_EQ(restarted.Get({"new", "kept"}), R"([null,[["new","value"]]])");
    }
  }
}

// --- Writes that fail for a real reason ---

class StorageStrategyFailures : public StorageStrategyDamaged {};

TEST_F(StorageStrategyFailures, AFailedWriteNamesItsCauseAndLeavesTheStoreAsItWasInMemoryAndOnDisk) {
  using std::filesystem::perms;
  std::filesystem::permissions(
      dir.Path(), perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec);
  constexpr size_t kTmpfsBytes = 128 * 1024;
  const std::string large(200 * 1024, 'x');
  struct Case {
    const char* name;
    const char* answer;  // up to the data folder's path
    // Whether the folder takes a later write again (the step "allow" of the case).
    bool allows;
  };
  const Case cases[] = {
      {"a full disk", R"(["Local storage is full: No space left on device ()", true},
      {"a read-only file system", R"(["Local storage cannot be written: Read-only file system ()", true},
      {"a data folder that is a file", R"(["Unknown error with local storage: Not a directory ()", true},
      {"a folder that may not be written", R"(["Local storage cannot be written: Permission denied ()", false},
  };
  const std::filesystem::path away = dir / "away";
  for (const StorageSide& side : StorageSides()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(side.name) + ", " + c.name);
      std::filesystem::remove_all(Data());
      std::filesystem::create_directory(Data());
      CQXSecureStorageBridgeBase::DestroyBridges();
      const std::string name = c.name;
      // "<the failed write's answer>|<kept read after it>|<a later write's answer>|<kept and later
      // read at the next start>". The failing write changes the pair stored before it; the later
      // write follows the step allow.
      auto failing = [&](const std::function<void()>& fail, const std::string& value,
                         const std::function<void()>& allow) {
        LogCapture log;
        std::string text;
        {
          StorageSession session(side, Data());
          if (session.Get({"kept"}) != R"([null,[["kept","stored before"]]])") {
            const std::string stored = session.Set({{"kept", "stored before"}});
            if (stored != "[null]") return "the first write failed: " + stored;
          }
          fail();
          text = session.Set({{"kept", value}}) + "|" + session.Get({"kept"});
          allow();
          text += "|" + session.Set({{"later", "written"}});
        }
        CQXSecureStorageBridgeBase::DestroyBridges();
        StorageSession restarted(side, Data());
        return text + "|" + restarted.Get({"kept", "later"});
      };
      ConfinedOutcome outcome;
      if (name == "a full disk") {
        outcome = RunConfined(
            Confinement::SmallTmpfs, [&] { return failing([] {}, large, [] {}); }, Data().string(), kTmpfsBytes);
      } else if (name == "a read-only file system") {
        outcome = RunConfined(
            Confinement::SmallTmpfs,
            [&] {
              return failing([&] { RemountReadOnly(Data().string(), kTmpfsBytes); }, "changed",
                             [&] { RemountReadOnly(Data().string(), kTmpfsBytes, false); });
            },
            Data().string(), kTmpfsBytes);
      } else if (name == "a data folder that is a file") {
        outcome = RunConfined(Confinement::Plain, [&] {
          return failing(
              [&] {
                std::filesystem::rename(Data(), away);
                WriteFile(Data(), "a file");
              },
              "changed",
              [&] {
                std::filesystem::remove(Data());
                std::filesystem::rename(away, Data());
              });
        });
      } else {
        {
          StorageSession session(side, Data());
          ASSERT_EQ(session.Set({{"kept", "stored before"}}), "[null]");
        }
        CQXSecureStorageBridgeBase::DestroyBridges();
        // Read-only files in a read-only folder, so that their owner may not write them either.
        for (const auto& entry : std::filesystem::directory_iterator(Data())) {
          std::filesystem::permissions(entry.path(), perms::owner_read | perms::others_read);
        }
        std::filesystem::permissions(Data(),
                                     perms::owner_read | perms::owner_exec | perms::others_read | perms::others_exec);
        outcome = RunConfined(Confinement::OtherUser, [&] { return failing([] {}, "changed", [] {}); });
        std::filesystem::permissions(Data(), perms::owner_all);
      }
      if (!outcome.ran) {
        std::cout << "skipped " << side.name << ", " << c.name << ": " << outcome.why << std::endl;
        continue;
      }
      std::string expected = std::string(c.answer) + Data().string() + "/" + side.file;
      // The plain store names the folder that is no folder; the secure one, the file it could not make.
      if (name == "a data folder that is a file" && std::string(side.name) == "plain") {
        expected = R"(["Unknown error with local storage: the store's folder )" + Data().string() + " is not a folder";
      }
      EXPECT_EQ(outcome.text.substr(0, expected.size()), expected) << outcome.text;
      const std::string kept = R"([null,[["kept","stored before"]]])";
      const std::string later = R"([null,[["kept","stored before"],["later","written"]]])";
      const size_t read = outcome.text.find('|');
      ASSERT_NE(read, std::string::npos) << outcome.text;
      if (c.allows) {
        EXPECT_EQ(outcome.text.substr(read), "|" + kept + "|[null]|" + later) << outcome.text;
      } else {
        EXPECT_EQ(outcome.text.substr(read, kept.size() + 1), "|" + kept) << outcome.text;
        EXPECT_EQ(outcome.text.substr(outcome.text.rfind('|')), "|" + kept) << outcome.text;
      }
    }
  }
}

// A data folder that is a file: the answer names it, not a file the store could not make in it.
TEST_F(StorageStrategyFailures, AWriteToADataFolderThatIsAFileNamesTheFolder) {
  std::filesystem::remove_all(Data());
  std::ofstream(Data()) << "not a folder";
  StorageSession session(StorageSides().front(), Data());
  const std::string answer =
      R"(["Unknown error with local storage: the store's folder )" + Data().string() + R"( is not a folder"])";
  EXPECT_EQ(session.Set({{"key", "value"}}), answer);
  EXPECT_EQ(session.Clear(), answer);
}

// --- What a small write costs ---

// Bytes this process has handed to write calls so far.
uint64_t WrittenBytes() {
  std::ifstream io("/proc/self/io");
  std::string name;
  uint64_t value = 0;
  while (io >> name >> value) {
    if (name == "wchar:") return value;
  }
  return 0;
}

class StorageStrategyCost : public StorageDataPathTest {};

TEST_F(StorageStrategyCost, ASmallWriteBesideOneMegabyteStoredWritesWhatItChanges) {
  if (WrittenBytes() == 0) GTEST_SKIP() << "no /proc/self/io here";
  // 1,024 pairs of 1,000 bytes, written as each store keeps them.
  CQXPersistentStore plain;
  CQXPersistentStore secure;
  secure.Add(CQXString("s/Qx_Reserved_Key"), CQXString("MDEyMzQ1Njc4OWFiY2RlZg=="));
  for (int index = 0; index < 1024; ++index) {
    plain.Add(CQXString("stored-" + std::to_string(index)), CQXString(std::string(1000, 'x')));
    secure.Add(CQXString("s/stored-" + std::to_string(index)), CQXString(std::string(1000, 'A')));
  }
  ASSERT_TRUE(plain.Save(PathText(dir / "AsyncStorage.txt")));
  ASSERT_TRUE(secure.Save(SecureFile().string()));
  for (const StorageSide& side : StorageSides()) {
    SCOPED_TRACE(side.name);
    LogCapture log;
    StorageSession session(side, dir.Path());
    // Loaded: the secure values here are no cipher texts, but their keys are listed.
    ASSERT_NE(session.Keys().find(R"("stored-1023")"), std::string::npos);
    for (int round = 0; round < 3; ++round) {
      const uint64_t before = WrittenBytes();
      ASSERT_EQ(session.Set({{"small", "value " + std::to_string(round)}}), "[null]");
      EXPECT_LT(WrittenBytes() - before, 4096u);
    }
    EXPECT_EQ(session.Get({"small"}), R"([null,[["small","value 2"]]])");
  }
}

// --- What JavaScript sees, through the running bridge ---

// "call" runs a method of the module it names with the arguments, and writes what came back as one
// line under "JavaScript".
const char* const kStorageFailureBundleBody = R"JS(
  function say(text) { global.nativeLoggingHook(text, 0); }
  var pending = {};
  var nextCallbackId = 1;
  global.__fbBatchedBridge.invokeCallbackAndReturnFlushedQueue = function (id, args) {
    say(pending[id] + ' ' + JSON.stringify(args));
    return takeQueue();
  };
  callable.AppRegistry = { runApplication: function () {} };
  callable.StorageFailureTest = {
    call: function (module, method, args) {
      var id = nextCallbackId++;
      pending[id] = module + '.' + method;
      global.nativeModuleProxy[module][method].apply(null, args.concat([id]));
    },
  };
)JS";

class AsyncStorageOnTheBridge : public ReactScreenHostTest {
 protected:
  void SetUp() override {
    ReactScreenHostTest::SetUp();
    SettleStorage();
    CQXSecureStorageBridgeBase::DestroyBridges();
    app->SetDataPath(PathText(dir.Path()) + CQXString("/"));
  }
  void TearDown() override {
    ReactScreenHostTest::TearDown();
    SettleStorage();
    CQXSecureStorageBridgeBase::DestroyBridges();
  }
  void Start() {
    StageScreen(kStorageFailureBundleBody);
    controller->Start();
  }
  std::vector<std::string> Said() const {
    std::vector<std::string> lines;
    for (const CapturedLine& line : log.Lines()) {
      if (line.tag == "JavaScript") lines.push_back(line.message.substr(line.message.find(": ") + 2));
    }
    return lines;
  }
  std::vector<std::string> FailureReports() const override { return Said(); }
  std::string Call(const std::string& module, const std::string& method, const std::string& arguments) {
    const size_t before = Said().size();
    controller->GetBridge()->CallJSFunction("StorageFailureTest", "call",
                                            Value::makeArray(module, method, qx::dyn::parseJson(arguments)));
    EXPECT_TRUE(PumpUntil([&] { return Said().size() > before; }));
    return Said().back();
  }

  TempDir dir;
};

TEST_F(AsyncStorageOnTheBridge, ADamagedStoreIsRefusedWithItsCauseUntilClearSetsItAside) {
  ASSERT_TRUE(WriteFile(dir / "AsyncStorage.txt", R"({"kept": "value", "cut": "sh)"));
  ASSERT_TRUE(WriteFile(dir / "SecureStorage.json", "not a store"));
  Start();
  for (const std::string module : {"AsyncLocalStorage", "SecureAsyncLocalStorage"}) {
    SCOPED_TRACE(module);
    const std::string file =
        (dir / (module == "AsyncLocalStorage" ? "AsyncStorage.txt" : "SecureStorage.json")).string();
    const std::string refused = R"(["Local storage is corrupt: )" + file + " does not read as a store: ";
    for (const auto& [method, arguments] : std::vector<std::pair<std::string, std::string>>{
             {"getAllKeys", "[]"}, {"multiGet", R"([["kept"]])"}, {"multiSet", R"([[["k", "v"]]])"}}) {
      const std::string said = Call(module, method, arguments);
      const std::string prefix = module + "." + method + " " + refused;
      EXPECT_EQ(said.substr(0, prefix.size()), prefix) << said;
    }
    EXPECT_EQ(Call(module, "clear", "[]"), module + ".clear [null]");
    EXPECT_EQ(NamesStartingWith(dir.Path(), std::filesystem::path(file).filename().string() + ".damaged-").size(), 1u);
    EXPECT_EQ(Call(module, "multiSet", R"([[["k", "v"]]])"), module + ".multiSet [null]");
    EXPECT_EQ(Call(module, "getAllKeys", "[]"), module + R"(.getAllKeys [null,["k"]])");
  }
}

}  // namespace
}  // namespace qxtest::storage_failure
