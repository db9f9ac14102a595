/*
 * Checks how storage requests are answered and how the unencrypted strategies keep pairs on disk.
 * The request tests put an in-memory strategy behind the module, turn each callback's arguments
 * into JSON text and compare that text, together with a journal of the calls the strategy
 * received. The file tests build strategies over a store file in a temporary folder and read it
 * back through a separate store, so they compare what was saved and not what the strategy
 * remembers. The last test joins the two halves: module requests run over an upgrade strategy
 * whose store cannot load.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "dynamic/QxDynJson.h"
#include "modules/storage/StorageModuleImplementation.h"
#include "modules/storage/StorageStrategies.h"
#include "storage/QxPersistentStore.h"

namespace qxtest::storage_module {
namespace {

using qx::dyn::Value;
using qx::react::KeyProps;
using qx::react::KeyValuePairProps;
using qx::react::StorageModuleImplementation;

// Pairs in memory; every call is written to the journal, and a SetValue of failKey raises.
class JournalStrategy : public StorageModuleImplementation::IStorageStrategy {
 public:
  void Load() override { journal.push_back("Load"); }
  std::vector<CQXString> GetAllKeys() override {
    std::vector<CQXString> keys;
    for (const auto& [key, value] : pairs) keys.push_back(key);
    return keys;
  }
  void SetValue(const CQXString& key, const CQXString& value) override {
    // The entry goes in before the failure check, so a refused key still shows in the journal
    // while its pair stays unstored.
    journal.push_back("Set " + key.GetStdString());
    if (key.GetStdString() == failKey) throw std::runtime_error("Local storage is full");
    pairs[key] = value;
  }
  void RemoveValue(const CQXString& key) override {
    // Journalled before the erase and whether or not the key exists, which lets a test see that a
    // request passes on unknown keys too.
    journal.push_back("Remove " + key.GetStdString());
    pairs.erase(key);
  }
  // A missing key leaves the output argument as it was; the return value alone tells the caller
  // whether it was filled.
  bool GetValue(const CQXString& key, CQXString& value) override {
    const auto found = pairs.find(key);
    if (found == pairs.end()) return false;
    value = found->second;
    return true;
  }
  void Clear() override { pairs.clear(); }

  // Ordered by key, so GetAllKeys gives a fixed order that tests can compare directly, whatever
  // the order of insertion.
  std::map<CQXString, CQXString> pairs;
  // Holds loads, sets and removals in call order. GetAllKeys, GetValue and Clear add nothing, so
  // expectations list only the other three.
  std::vector<std::string> journal;
  std::string failKey;
};

// Runs one request and gives the callback's arguments as JSON; fails the test unless the callback
// ran exactly once before the request returned.
template <class Request>
std::string Answer(Request&& request) {
  // The callback refers to these locals, so it must run before Answer returns. Counting the calls
  // catches both a request that stays silent and one that answers twice.
  int calls = 0;
  std::string answer;
  request([&](std::vector<Value> arguments) {
    ++calls;
    // Wrapping the arguments in one array makes their number visible: a null and an empty list
    // read [null,[]], while a lone error text reads ["Local storage is full"].
    Value array = Value::makeArray();
    for (Value& argument : arguments) array.append(std::move(argument));
    answer = qx::dyn::toJson(array);
  });
  EXPECT_EQ(calls, 1);
  return answer;
}

KeyProps Keys(std::vector<std::string> keys) { return KeyProps{std::move(keys)}; }
KeyValuePairProps Pairs(std::map<std::string, std::string> pairs) { return KeyValuePairProps{std::move(pairs)}; }

class StorageModuleRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<JournalStrategy>();
    // The plain pointer has to be taken before the move, because owned is empty afterwards.
    strategy = owned.get();
    storage.SetStorageStrategy(std::move(owned));
  }
  std::string Get(std::vector<std::string> keys) {
    // The keys are moved out inside the lambda, which is sound only because Answer runs the
    // request a single time.
    return Answer([&](auto callback) { storage.multiGet(callback, Keys(std::move(keys))); });
  }
  std::string Set(std::map<std::string, std::string> pairs) {
    return Answer([&](auto callback) { storage.multiSet(callback, Pairs(std::move(pairs))); });
  }
  std::string Merge(std::map<std::string, std::string> pairs) {
    return Answer([&](auto callback) { storage.multiMerge(callback, Pairs(std::move(pairs))); });
  }

  StorageModuleImplementation storage;
  // Not owned: it stays valid as long as storage keeps the strategy given in SetUp, so a test must
  // not set another one and go on using it.
  JournalStrategy* strategy = nullptr;
};

TEST_F(StorageModuleRequests, EachRequestLoadsThenAnswersOnce) {
  EXPECT_EQ(Answer([&](auto callback) { storage.getAllKeys(callback); }), "[null,[]]");
  EXPECT_EQ(Get({}), "[null,[]]");
  EXPECT_EQ(Answer([&](auto callback) { storage.multiRemove(callback, Keys({})); }), "[null]");
  // One load per request, even with no keys to work on. The empty removal leaves no Remove entry,
  // and the two reads are not journalled beyond their loads.
  EXPECT_EQ(strategy->journal, (std::vector<std::string>{"Load", "Load", "Load"}));

  strategy->journal.clear();
  EXPECT_EQ(Set({{"z", "1"}, {"a", "2"}}), "[null]");
  // The pairs travel in a std::map, so "a" is set before "z" although the test writes "z" first.
  // Both are written after a single load.
  EXPECT_EQ(strategy->journal, (std::vector<std::string>{"Load", "Set a", "Set z"}));
  // multiGet answers in the order asked and leaves out keys without a value, so "missing"
  // disappears and "z" stays ahead of "a". getAllKeys below follows the strategy's order instead.
  EXPECT_EQ(Get({"missing", "z", "a"}), R"([null,[["z","1"],["a","2"]]])");
  EXPECT_EQ(Answer([&](auto callback) { storage.getAllKeys(callback); }), R"([null,["a","z"]])");

  strategy->journal.clear();
  EXPECT_EQ(Answer([&](auto callback) { storage.multiRemove(callback, Keys({"z", "missing"})); }), "[null]");
  EXPECT_EQ(strategy->journal, (std::vector<std::string>{"Load", "Remove z", "Remove missing"}));
  EXPECT_EQ(Answer([&](auto callback) { storage.clear(callback); }), "[null]");
  EXPECT_EQ(Answer([&](auto callback) { storage.getAllKeys(callback); }), "[null,[]]");
}

TEST_F(StorageModuleRequests, MergeCombinesObjectsDeeplyAndReplacesEverythingElse) {
  struct Case {
    const char* stored;  // null: the key is not stored
    const char* update;
    const char* result;
  };
  // In the first case x is an object on both sides, so z stays, y is added after it and w is
  // untouched. A null in the update is stored as a value and does not delete the key. Arrays are
  // replaced whole: [1, 2] with [3] gives [3]. If nothing is stored, or the stored text is not an
  // object, the update takes its place in compact form. An update that is not an object replaces a
  // stored object.
  const Case cases[] = {
      {R"({"x": {"z": 2}, "w": 3})", R"({"x": {"y": 1}})", R"({"x":{"z":2,"y":1},"w":3})"},
      {R"({"a": {"b": {"c": 1}}})", R"({"a": {"b": {"d": 2}}, "e": null})", R"({"a":{"b":{"c":1,"d":2}},"e":null})"},
      {R"({"a": [1, 2]})", R"({"a": [3]})", R"({"a":[3]})"},
      {nullptr, R"({ "spaced" : true })", R"({"spaced":true})"},
      {R"([1, 2])", R"({"k": 1})", R"({"k":1})"},
      {"plain text", R"({"k": 1})", R"({"k":1})"},
      {R"({"k": 1})", "plain text", "plain text"},
      {R"({"k": 1})", "[4]", "[4]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.update);
    // Each case starts without pairs, so a null stored text really means an absent key and not the
    // result of the case before.
    strategy->pairs.clear();
    if (c.stored) strategy->pairs[CQXString("key")] = CQXString(c.stored);
    EXPECT_EQ(Merge({{"key", c.update}}), "[null]");
    // The index operator would create an empty entry if the merge had stored nothing; no expected
    // result is empty, so that still fails the comparison.
    EXPECT_EQ(strategy->pairs[CQXString("key")].GetStdString(), c.result);
  }
}

TEST_F(StorageModuleRequests, AFailureAnswersWithItsTextAndKeepsWhatWentBefore) {
  strategy->failKey = "z";
  // Map order makes the failing "z" the last of a, m, z, so both other pairs are written before
  // the error. The value "never" is therefore stored, as the read below shows: there is no
  // rollback.
  EXPECT_EQ(Set({{"z", "late"}, {"a", "early"}, {"m", "never"}}), R"(["Local storage is full"])");
  EXPECT_EQ(strategy->journal, (std::vector<std::string>{"Load", "Set a", "Set m", "Set z"}));
  EXPECT_EQ(Get({"a", "m", "z"}), R"([null,[["a","early"],["m","never"]]])");
  // A merge ends in the same SetValue, so its failure reaches the callback as the same single
  // text.
  EXPECT_EQ(Merge({{"z", "{}"}}), R"(["Local storage is full"])");
}

TEST(StorageModuleLog, RequestsNameTheirKeysAtDebugAndNeverTheValues) {
  StorageModuleImplementation storage;
  storage.SetStorageStrategy(std::make_unique<JournalStrategy>());
  LogCapture log;
  Answer([&](auto callback) { storage.multiSet(callback, Pairs({{"token", "secret-1"}})); });
  Answer([&](auto callback) { storage.multiMerge(callback, Pairs({{"profile", R"({"pin": "secret-2"})"}})); });
  Answer([&](auto callback) { storage.multiGet(callback, Keys({"token", "profile"})); });
  Answer([&](auto callback) { storage.multiRemove(callback, Keys({"token"})); });
  Answer([&](auto callback) { storage.getAllKeys(callback); });
  Answer([&](auto callback) { storage.clear(callback); });
  std::vector<std::string> messages;
  for (const CapturedLine& line : log.Lines()) {
    // Checked before the tag filter, so a value logged under another tag fails the test too. Both
    // test values contain "secret", so one search covers them.
    EXPECT_EQ(line.message.find("secret"), std::string::npos) << line.message;
    if (line.tag != "StorageModuleImplementation") continue;
    EXPECT_EQ(line.severity, CQXLogSeverity::Debug);
    messages.push_back(line.message);
  }
  // The exact list also shows that a request logs one line under this tag: a merge, for instance,
  // adds no multiGet or multiSet line of its own. Requests without keys log just their name.
  EXPECT_EQ(messages, (std::vector<std::string>{R"(multiSet: ["token"])", R"(multiMerge: ["profile"])",
                                                R"(multiGet: ["token","profile"])", R"(multiRemove: ["token"])",
                                                "getAllKeys", "clear"}));
}

TEST(StorageModuleLog, ARequestWithoutStrategyAnswersAnError) {
  StorageModuleImplementation storage;
  const std::string answer = Answer([&](auto callback) { storage.getAllKeys(callback); });
  EXPECT_EQ(answer.front(), '[');
  // Looks for one word only, so the rest of the error text can change without breaking the test.
  EXPECT_NE(answer.find("strategy"), std::string::npos) << answer;
}

// --- The strategies over real store files ---

// A store file in a fresh folder, written and read through the store as the strategies see it.
class StorageModuleStrategy : public ::testing::Test {
 protected:
  CQXString Path() const { return PathText(dir / "AsyncStorage.txt"); }
  // Opens a new store at each call, so the result comes from the file. The load result is not
  // checked: an empty map can mean an empty store or a file that did not load.
  std::map<std::string, std::string> Stored() const {
    CQXPersistentStore store;
    store.Load(Path());
    std::map<std::string, std::string> entries;
    for (const auto& [key, value] : store.GetEntries()) entries[key.GetStdString()] = value.GetStdString();
    return entries;
  }
  void Write(const std::map<std::string, std::string>& entries) {
    CQXPersistentStore store;
    for (const auto& [key, value] : entries) store.Add(CQXString(key), CQXString(value));
    // ASSERT returns only from the function it stands in, so a failed save marks the test as
    // failed but the calling test carries on.
    ASSERT_TRUE(store.Save(Path()));
  }
  template <class Strategy>
  std::unique_ptr<Strategy> Make() {
    // Every strategy gets a store of its own. Two strategies made in one test therefore share
    // nothing but the file, and the second sees the first one's pairs only by loading them.
    return std::make_unique<Strategy>(std::make_shared<CQXPersistentStore>(), Path());
  }

  TempDir dir;
};

TEST_F(StorageModuleStrategy, MultiKeyKeepsOneRecordPerKeyInByteOrder) {
  auto strategy = Make<qx::react::MultiKeyUnencryptedStorageStrategy>();
  strategy->Load();
  // A recognisable starting text shows that a lookup of a missing key does not overwrite the
  // caller's value.
  CQXString value("untouched");
  EXPECT_FALSE(strategy->GetValue(CQXString("never"), value));
  EXPECT_EQ(value, CQXString("untouched"));
  strategy->RemoveValue(CQXString("never"));
  EXPECT_TRUE(Stored().empty()) << "removing a missing key still saves an empty store";

  strategy->SetValue(CQXString("a"), CQXString(R"({ "x" : 1 })"));
  strategy->SetValue(CQXString("B"), CQXString("2"));
  // Byte order puts upper case first: "B" is 0x42 and "a" is 0x61, although "a" was added earlier.
  EXPECT_EQ(strategy->GetAllKeys(), (std::vector<CQXString>{CQXString("B"), CQXString("a")}));
  // This layout keeps the text of a value exactly, spaces included, unlike the single-record
  // layout tested below.
  EXPECT_EQ(Stored(), (std::map<std::string, std::string>{{"B", "2"}, {"a", R"({ "x" : 1 })"}}));

  auto reopened = Make<qx::react::MultiKeyUnencryptedStorageStrategy>();
  reopened->Load();
  ASSERT_TRUE(reopened->GetValue(CQXString("a"), value));
  EXPECT_EQ(value, CQXString(R"({ "x" : 1 })"));
  reopened->Clear();
  EXPECT_TRUE(Stored().empty());
}

TEST_F(StorageModuleStrategy, SingleKeyKeepsObjectsNestedAndEverythingElseAsText) {
  auto strategy = Make<qx::react::SingleKeyUnencryptedStorageStrategy>();
  strategy->Load();
  strategy->SetValue(CQXString("o"), CQXString(R"({ "x" : [1, 2] })"));
  strategy->SetValue(CQXString("a"), CQXString("[1, 2]"));
  CQXString value;
  ASSERT_TRUE(strategy->GetValue(CQXString("o"), value));
  // An object is parsed and nested in the record, so it comes back in compact form without its
  // spaces. The array is kept as a JSON string, so its text returns unchanged.
  EXPECT_EQ(value, CQXString(R"({"x":[1,2]})"));
  ASSERT_TRUE(strategy->GetValue(CQXString("a"), value));
  EXPECT_EQ(value, CQXString("[1, 2]"));
  EXPECT_EQ(Stored(), (std::map<std::string, std::string>{{"AsyncStorage", R"({"o":{"x":[1,2]},"a":"[1, 2]"})"}}));

  strategy->RemoveValue(CQXString("o"));
  strategy->RemoveValue(CQXString("a"));
  // Removing the last key leaves the record in place as an empty object; it takes Clear to remove
  // the record itself.
  EXPECT_EQ(Stored(), (std::map<std::string, std::string>{{"AsyncStorage", "{}"}}));
  strategy->Clear();
  EXPECT_TRUE(Stored().empty());
}

TEST_F(StorageModuleStrategy, SingleKeyRecordOfTheWrongKindFailsItsOperations) {
  Write({{"AsyncStorage", "[1]"}});
  auto array = Make<qx::react::SingleKeyUnencryptedStorageStrategy>();
  array->Load();
  // "[1]" is valid JSON, so loading succeeds and the wrong kind shows only when the keys are read.
  // Text that does not parse, as in the second half, already fails in Load.
  EXPECT_THROW(array->GetAllKeys(), qx::dyn::TypeError);
  Write({{"AsyncStorage", "not json"}});
  auto text = Make<qx::react::SingleKeyUnencryptedStorageStrategy>();
  EXPECT_THROW(text->Load(), std::runtime_error);
}

TEST_F(StorageModuleStrategy, UpgradeSpreadsTheOlderRecordIntoKeysAndRemovesIt) {
  Write({{"AsyncStorage", R"({"a": "1", "b": {"x": 1}, "c": "[1]"})"}, {"d", "kept"}});
  qx::react::MultiKeyUpgradeUnencryptedStorageStrategy strategy(Path());
  strategy.Load();
  // Strings are copied without their JSON quotes, so "c" becomes the text [1], while the object
  // under "b" becomes compact JSON text. "d" already had a record of its own and is left as it
  // was.
  const std::map<std::string, std::string> expected{{"a", "1"}, {"b", R"({"x":1})"}, {"c", "[1]"}, {"d", "kept"}};
  EXPECT_EQ(Stored(), expected);
  EXPECT_EQ(strategy.GetAllKeys().size(), 4u);
  // Done once: a second load neither copies nor removes anything.
  strategy.Load();
  EXPECT_EQ(Stored(), expected);
}

TEST_F(StorageModuleStrategy, UpgradeWithoutOlderRecordOrFileChangesNothing) {
  {
    qx::react::MultiKeyUpgradeUnencryptedStorageStrategy strategy(Path());
    strategy.Load();
    // At this point no file exists, and loading must accept that as an empty store.
    EXPECT_TRUE(strategy.GetAllKeys().empty());
  }
  Write({{"k", "v"}});
  qx::react::MultiKeyUpgradeUnencryptedStorageStrategy strategy(Path());
  strategy.Load();
  EXPECT_EQ(Stored(), (std::map<std::string, std::string>{{"k", "v"}}));
}

TEST_F(StorageModuleStrategy, UpgradeRefusesTheOlderRecordsNameAsAKey) {
  qx::react::MultiKeyUpgradeUnencryptedStorageStrategy strategy(Path());
  strategy.Load();
  // Load takes a record of this name for the older layout, so a pair stored under it could be
  // mistaken for that record at a later start.
  EXPECT_THROW(strategy.SetValue(CQXString("AsyncStorage"), CQXString("not json")), std::runtime_error);
  EXPECT_TRUE(Stored().empty());
  qx::react::MultiKeyUpgradeUnencryptedStorageStrategy next(Path());
  EXPECT_NO_THROW(next.Load());
}

TEST_F(StorageModuleStrategy, ACorruptFileIsRefusedWithItsCauseAndTheMultiKeyLayoutTriesAgain) {
  ASSERT_TRUE(WriteFile(dir / "AsyncStorage.txt", "{ not a store"));
  const std::string refused = "Local storage is corrupt: " + (dir / "AsyncStorage.txt").string() +
                              " does not read as a store: Missing a name for object member.";
  auto multi = Make<qx::react::MultiKeyUnencryptedStorageStrategy>();
  auto single = Make<qx::react::SingleKeyUnencryptedStorageStrategy>();
  // Base pointers let both layouts run through the same checks; multi and single keep the
  // ownership.
  for (StorageModuleImplementation::IStorageStrategy* strategy :
       std::vector<StorageModuleImplementation::IStorageStrategy*>{multi.get(), single.get()}) {
    try {
      strategy->Load();
      // Reached only if Load did not raise. ADD_FAILURE records the failure without throwing, so
      // the handler below does not swallow it.
      ADD_FAILURE() << "a corrupt file loaded";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), refused);
    }
  }
  // The file is kept as it is, so writes fail with the same cause.
  try {
    multi->SetValue(CQXString("k"), CQXString("v"));
    ADD_FAILURE() << "saving over a corrupt file succeeded";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(error.what(), refused);
  }
  EXPECT_EQ(ReadFile(dir / "AsyncStorage.txt"), "{ not a store");

  std::filesystem::remove(dir / "AsyncStorage.txt");
  Write({{"k", "fixed"}});
  // The same object loads again once the file is replaced: a failed load must not count as done,
  // or the repaired pairs would stay out of reach.
  multi->Load();
  CQXString value;
  EXPECT_TRUE(multi->GetValue(CQXString("k"), value));
  EXPECT_EQ(value, CQXString("fixed"));
}

TEST_F(StorageModuleStrategy, AFailedSaveRaisesWithAReasonNotOk) {
  qx::react::MultiKeyUnencryptedStorageStrategy strategy(std::make_shared<CQXPersistentStore>(),
                                                         PathText(dir / "missing" / "AsyncStorage.txt"));
  // A missing folder is no error when loading; it shows only when the first write tries to save.
  strategy.Load();
  try {
    strategy.SetValue(CQXString("k"), CQXString("v"));
    ADD_FAILURE() << "saving into a missing folder succeeded";
  } catch (const std::runtime_error& error) {
    const std::string cause = "Unknown error with local storage: No such file or directory (" +
                              (dir / "missing" / "AsyncStorage.txt").string();
    // Only the start is compared, up to the path, since the text may go on after it. substr copes
    // with a shorter message, which then simply does not match.
    EXPECT_EQ(std::string(error.what()).substr(0, cause.size()), cause) << error.what();
  }
}

// A store back end that fails every load with the status it is given.
class StatusStorePriv : public IQXPersistentStorePriv {
 public:
  static inline int32_t s_status = CQXPersistentStore::Full;
  static IQXPersistentStorePriv* Create() { return new StatusStorePriv; }
  bool Save(const CQXString&) override { return true; }
  bool Load(const CQXString&) override {
    // The return value says only that loading failed; the status set on the owner is what leads to
    // the "full" text in the answers.
    GetOwner()->SetStatus(s_status);
    return false;
  }
  void SaveAndNotify(const CQXString&) override {}
  void LoadAndNotify(const CQXString&) override {}
  bool ClearFile(const CQXString&) override { return true; }
  IQXPersistentStorePriv* Clone() const override { return new StatusStorePriv; }
};

TEST_F(StorageModuleStrategy, AStoreThatReportsFullOnLoadFailsEveryRequestWithThatText) {
  const CQXPersistentStore::PrivFactory previous = CQXPersistentStore::GetPrivFactory();
  // The factory is shared by the whole process, so it is swapped only while the strategy is built,
  // which is when its store picks up this back end. It is put back before the requests run, so
  // stores made later get the usual one.
  CQXPersistentStore::SetPrivFactory(&StatusStorePriv::Create);
  StorageModuleImplementation storage;
  storage.SetStorageStrategy(std::make_unique<qx::react::MultiKeyUpgradeUnencryptedStorageStrategy>(Path()));
  CQXPersistentStore::SetPrivFactory(previous);
  const std::string full = R"(["Local storage is full"])";
  // Requests are repeated on one strategy to show that the failed load is reported each time, and
  // not just to the first caller.
  EXPECT_EQ(Answer([&](auto callback) { storage.getAllKeys(callback); }), full);
  EXPECT_EQ(Answer([&](auto callback) { storage.multiGet(callback, Keys({"a"})); }), full);
  EXPECT_EQ(Answer([&](auto callback) { storage.multiSet(callback, Pairs({{"a", "1"}})); }), full);
  EXPECT_EQ(Answer([&](auto callback) { storage.multiMerge(callback, Pairs({{"a", "{}"}})); }), full);
  EXPECT_EQ(Answer([&](auto callback) { storage.multiRemove(callback, Keys({"a"})); }), full);
  // Clear is how such a store starts again: it does not need the store to load.
  EXPECT_EQ(Answer([&](auto callback) { storage.clear(callback); }), "[null]");
}

}  // namespace
}  // namespace qxtest::storage_module
