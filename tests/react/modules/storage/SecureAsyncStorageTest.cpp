// "SecureAsyncLocalStorage" over the secure stores of a fresh data folder: on a recording bridge,
// and through the running bridge with a hand-written bundle whose log holds no value.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../bridge/ReactHostTestSupport.h"
#include "../core/NativeModuleTestSupport.h"
#include "QxLogCapture.h"
#include "StorageTestSupport.h"
#include "dynamic/QxDynJson.h"
#include "modules/storage/SecureAsyncStorageModule.h"

namespace qxtest::secure_async_storage {
namespace {

using qx::dyn::Value;
using qx::react::SecureAsyncStorageModule;

// Drives the storage module from both of its ends. The first fixture hands method calls straight
// to a module and reads the callbacks recorded by its bridge, so each test row compares one
// request with one JSON answer. Requests run on the storage thread, therefore a call is finished
// only once its answer has arrived, and later rows rely on what earlier ones stored. Tests that
// need a fresh start drop the stores with DestroyBridges and then make a new module. The second
// fixture sends the same requests from a script and reads the answers out of the captured log.
class SecureAsyncStorage : public StorageDataPathTest {
 protected:
  void SetUp() override {
    StorageDataPathTest::SetUp();
    MakeModule();
  }
  // The module is destroyed before the base fixture cleans up, so it does not outlive what the
  // base set up for it.
  void TearDown() override {
    module.reset();
    StorageDataPathTest::TearDown();
  }
  // A new module, as a bridge start or reload makes it; the storage thread has made its store when
  // this returns.
  void MakeModule() {
    // Assigning the new module directly would construct it while the old one still existed; the
    // reset makes sure that two are never alive at once.
    module.reset();
    module = std::make_unique<SecureAsyncStorageModule>();
    module->Initialize(&bridge);
    SettleStorage();
  }
  // Calls the method with the arguments (JSON array text, without callbacks) and gives what was
  // called back: the callback's arguments as JSON; for "setStore", "resolve <arguments>" or
  // "reject <arguments>"; "" when nothing was called back.
  std::string Call(const std::string& method, const std::string& arguments) {
    // The callback ids are appended to the parsed arguments, so they come last, where the module
    // looks for its callbacks.
    Value args = qx::dyn::parseJson(arguments);
    const bool promise = method == "setStore";
    // Ids keep counting up over the whole fixture, also across MakeModule, so no two calls share
    // one.
    const uint64_t first = ++lastCallbackId;
    args.append(Value(static_cast<int64_t>(first)));
    // The order matters: the resolve id is appended first and the reject id second. The first call
    // of a test being setStore would get 1 and 2, and an answer to 1 reads "resolve ...".
    if (promise) args.append(Value(static_cast<int64_t>(++lastCallbackId)));
    // Answers of earlier calls are dropped, so the size check below counts this call alone.
    bridge.callbacks.clear();
    module->CallMethod(method, std::move(args));
    // One answer is enough for setStore too, since a promise calls either its resolve or its
    // reject callback.
    AwaitStorageAnswers(loop, bridge, 1);
    if (bridge.callbacks.size() != 1) return bridge.callbacks.empty() ? "" : "more than one";
    const auto& [id, answer] = bridge.callbacks[0];
    if (!promise) return answer;
    return (id == first ? "resolve " : "reject ") + answer;
  }

  MainLoop loop;
  RecordingBridge bridge;
  std::unique_ptr<SecureAsyncStorageModule> module;
  uint64_t lastCallbackId = 0;
};

TEST_F(SecureAsyncStorage, ExportsSixStorageMethodsAndThePromiseSetStore) {
  EXPECT_EQ(module->moduleName(), "SecureAsyncLocalStorage");
  std::vector<std::string> names;
  std::vector<size_t> callbacks;
  for (const NativeModuleBase::Method& method : module->exportedMethods()) {
    names.push_back(method.name);
    callbacks.push_back(method.callbackCount);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"multiGet", "multiSet", "multiRemove", "multiMerge", "getAllKeys", "clear",
                                             "setStore"}));
  // The counts line up with the names above: one callback for each of the first six, two for
  // setStore.
  EXPECT_EQ(callbacks, (std::vector<size_t>{1, 1, 1, 1, 1, 1, 2}));
  EXPECT_TRUE(module->exportedConstants().empty());
}

TEST_F(SecureAsyncStorage, StoresAreSeparateKeySpacesChosenBySetStore) {
  ASSERT_TRUE(
      CQXSecureStorageBridgeBase::GetBridge(CQXString("SecureAsyncStorage"))->Add(CQXString("pre"), CQXString("1")));
  // One request with its expected outcome. The rows run in order against one module, so each
  // starts from the store and the values that the rows before it left.
  struct Case {
    const char* method;
    const char* arguments;
    const char* answer;
    const char* store;  // selected afterwards
  };
  // A refused setStore leaves the previous selection in force: after "profile", the empty name is
  // rejected and the next multiSet still lands in "profile". The merge goes into nested objects,
  // so {"x":{"y":1}} and {"x":{"z":2}} give both y and z under x. Keys without a value are left
  // out of a multiGet answer, as "pre" is here. The number 7 is taken as the name "7", while null
  // and a lacking argument are refused.
  const Case cases[] = {
      {"getAllKeys", "[]", R"([null,["pre"]])", "SecureAsyncStorage"},
      {"setStore", R"(["profile"])", "resolve []", "profile"},
      {"setStore", R"([""])",
       R"(reject [{"message":"Store name must not be empty. Continuing to use previous store name (profile)."}])",
       "profile"},
      {"multiSet", R"([[["p", "{\"x\": {\"y\": 1}}"]]])", "[null]", "profile"},
      {"multiMerge", R"([[["p", "{\"x\": {\"z\": 2}}"]]])", "[null]", "profile"},
      {"multiGet", R"([["p", "pre"]])", R"([null,[["p","{\"x\":{\"y\":1,\"z\":2}}"]]])", "profile"},
      {"setStore", R"(["a"])", "resolve []", "a"},
      {"multiSet", R"([[["k", "1"]]])", "[null]", "a"},
      {"setStore", R"(["b"])", "resolve []", "b"},
      {"multiGet", R"([["k"]])", R"([null,[]])", "b"},
      {"setStore", R"(["a"])", "resolve []", "a"},
      {"multiGet", R"([["k"]])", R"([null,[["k","1"]]])", "a"},
      {"setStore", R"(["a"])", "resolve []", "a"},
      {"multiGet", R"([["k"]])", R"([null,[["k","1"]]])", "a"},
      {"setStore", R"([" "])", "resolve []", " "},
      {"getAllKeys", "[]", R"([null,[]])", " "},
      {"setStore", "[7]", "resolve []", "7"},
      {"setStore", "[null]",
       R"(reject [{"message":"Bad arguments passed to method 'setStore': the store name is not text"}])", "7"},
      {"setStore", "[]",
       R"(reject [{"message":"Bad arguments passed to method 'setStore': the store name is not text"}])", "7"},
      {"multiRemove", R"([["x"]])", "[null]", "7"},
      {"clear", "[]", "[null]", "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.arguments);
    EXPECT_EQ(Call(c.method, c.arguments), c.answer);
    EXPECT_EQ(module->GetStoreName(), CQXString(c.store));
  }
  // Each store name is its own part of the one file.
  const StorageEntries entries = Entries(SecureFile());
  // An entry is named by store, slash and key. "b/k" was only asked for, and reading creates no
  // entry.
  EXPECT_EQ(entries.count("a/k"), 1u);
  EXPECT_EQ(entries.count("profile/p"), 1u);
  EXPECT_EQ(entries.count("b/k"), 0u);

  // A new module starts on the default store again.
  MakeModule();
  // The selection lives in the module alone and is not saved, whereas "pre" is still in the file.
  EXPECT_EQ(module->GetStoreName(), CQXString("SecureAsyncStorage"));
  EXPECT_EQ(Call("getAllKeys", "[]"), R"([null,["pre"]])");
}

TEST_F(SecureAsyncStorage, FailuresAnswerTheCallbackWithTheirText) {
  struct Case {
    const char* method;
    const char* arguments;
    const char* answer;
  };
  // Only a part of each answer is looked for. The last row is a valid request: its empty key list
  // shows that the refused multiSet stored nothing.
  const Case badArguments[] = {
      {"multiSet", R"([[["k", "a", "b"]]])", "array (size 2) or object (size 1)"},
      {"multiGet", "[null]", "object or array"},
      {"getAllKeys", "[]", "[null,[]]"},
  };
  for (const Case& c : badArguments) {
    SCOPED_TRACE(std::string(c.method) + " " + c.arguments);
    EXPECT_NE(Call(c.method, c.arguments).find(c.answer), std::string::npos);
  }

  {
    // The entry's save fails. The store's file is read through the failing back end from the
    // next start on.
    StopAtSaveStorePriv::Installed failing(1, false);
    // Dropping the stores makes the next module open the file anew, this time through the failing
    // back end.
    CQXSecureStorageBridgeBase::DestroyBridges();
    MakeModule();
    EXPECT_EQ(Call("multiSet", R"([[["k", "v"]]])"), R"(["Local storage is full"])");
  }
  // The same module is asked again: the pair whose save failed is not kept in memory either.
  EXPECT_EQ(Call("multiGet", R"([["k"]])"), R"([null,[]])");

  // A file damaged by hand, found at the next start: every request but clear is refused with the
  // cause, and the file stays as it is.
  ASSERT_TRUE(WriteFile(SecureFile(), "{ corrupt"));
  CQXSecureStorageBridgeBase::DestroyBridges();
  MakeModule();
  // The module puts "Local storage is corrupt: " before the store's own error text. The path is
  // pasted in without JSON escaping, so it must hold no quote or backslash.
  const std::string corrupt = R"(["Local storage is corrupt: )" + SecureFile().string() +
                              R"( does not read as a store: Missing a name for object member."])";
  EXPECT_EQ(Call("multiSet", R"([[["k", "v"]]])"), corrupt);
  EXPECT_EQ(Call("multiRemove", R"([["k"]])"), corrupt);
  EXPECT_EQ(Call("getAllKeys", "[]"), corrupt);
  EXPECT_EQ(ReadFile(SecureFile()), "{ corrupt");
  // Clearing makes the store usable at once; the next multiSet needs no new module.
  EXPECT_EQ(Call("clear", "[]"), "[null]");
  EXPECT_EQ(Call("multiSet", R"([[["k", "v"]]])"), "[null]");
  EXPECT_EQ(Call("getAllKeys", "[]"), R"([null,["k"]])");
}

TEST_F(SecureAsyncStorage, AValueChangedOnDiskIsAnErrorBesideTheOtherValuesNeverAValue) {
  // Ten settings, of which the sixth is changed on disk.
  std::string pairs;
  std::string keys;
  std::string answer;
  for (int index = 0; index < 10; ++index) {
    const std::string comma = index > 0 ? "," : "";
    const std::string key = "\"setting-" + std::to_string(index) + "\"";
    // Each value is one letter repeated 40 times, so setting-0 holds a's and setting-5 holds f's,
    // and a mixed-up answer would show.
    const std::string value = "\"" + std::string(40, static_cast<char>('a' + index)) + "\"";
    pairs += comma + "[" + key + "," + value + "]";
    keys += comma + key;
    // The unreadable setting stays in the list with null, unlike a key that was never stored,
    // which is left out.
    answer += comma + "[" + key + "," + (index == 5 ? "null" : value) + "]";
  }
  ASSERT_EQ(Call("multiSet", "[[" + pairs + "]]"), "[null]");
  StorageEntries entries = Entries(SecureFile());
  // The sealed bytes are a 12-byte vector, 40 bytes of cipher text and a 16-byte tag, so offset 20
  // falls inside the cipher text.
  entries["SecureAsyncStorage/setting-5"] = FlipSealedByte(entries["SecureAsyncStorage/setting-5"], 20);
  WriteEntries(SecureFile(), entries);
  // A journal left beside the file could be read over the changed entry. Removing one that does
  // not exist is no error.
  std::filesystem::remove(SecureFile().string() + ".journal");
  CQXSecureStorageBridgeBase::DestroyBridges();
  MakeModule();

  // As an application reads its settings: every key, then every value, the damaged one named.
  EXPECT_EQ(Call("getAllKeys", "[]"), "[null,[" + keys + "]]");
  const std::string damaged =
      R"x(Local storage is corrupt: the stored value of \"setting-5\" cannot be read: it fails )x" R"x(its authentication (it was changed, or written under another key))x";
  // Error and values come in the same answer: the first callback argument is the error text, the
  // second the full list of pairs.
  EXPECT_EQ(Call("multiGet", "[[" + keys + "]]"), R"([")" + damaged + R"(",[)" + answer + "]]");
  // Nothing is merged into what cannot be read.
  EXPECT_EQ(Call("multiMerge", R"([[["setting-5", "{\"x\": 1}"]]])"), R"([")" + damaged + R"("])");
  // The value can be written over or removed.
  EXPECT_EQ(Call("multiSet", R"([[["setting-5", "new"]]])"), "[null]");
  EXPECT_EQ(Call("multiGet", R"([["setting-5"]])"), R"([null,[["setting-5","new"]]])");
}

TEST_F(SecureAsyncStorage, APairUnderTheOlderRecordsNameIsSpreadOnlyWhenItHoldsAnObject) {
  EXPECT_EQ(Call("multiSet", R"([[["SecureAsyncStorage", "{\"x\": \"1\"}"], ["y", "2"]]])"), "[null]");
  // The spreading happens when a module starts: the pair is gone and its member "x" has become a
  // key of its own beside "y".
  MakeModule();
  EXPECT_EQ(Call("getAllKeys", "[]"), R"([null,["x","y"]])");
  EXPECT_EQ(Call("multiSet", R"([[["SecureAsyncStorage", "plain text"]]])"), "[null]");
  MakeModule();
  // "plain text" is no object, so it stays under its key; "x" is still there from the first
  // spreading.
  EXPECT_EQ(Call("multiGet", R"([["SecureAsyncStorage", "x"]])"),
            R"([null,[["SecureAsyncStorage","plain text"],["x","1"]]])");
}

// --- Through the running bridge ---

// "call" runs a SecureAsyncLocalStorage method with the arguments and writes what came back as one
// line under "JavaScript", with the value it stores replaced by <value>.
const char* const kSecureStorageBundleBody = R"JS(
  function say(text) { global.nativeLoggingHook(text, 0); }
  var pending = {};
  var nextCallbackId = 1;
  global.__fbBatchedBridge.invokeCallbackAndReturnFlushedQueue = function (id, args) {
    say(pending[id] + ' ' + JSON.stringify(args).split('secret-value-1').join('<value>'));
    return takeQueue();
  };
  callable.AppRegistry = { runApplication: function () {} };
  callable.SecureStorageTest = {
    call: function (method, args) {
      var store = global.nativeModuleProxy.SecureAsyncLocalStorage;
      var first = nextCallbackId++;
      pending[first] = method;
      if (method === 'setStore') {
        var second = nextCallbackId++;
        pending[first] = 'setStore resolved';
        pending[second] = 'setStore rejected';
        store.setStore(args[0], first, second);
      } else {
        store[method].apply(null, args.concat([first]));
      }
    },
  };
)JS";

// Runs a real screen with the bundle above. Requests go in as JavaScript calls and answers come
// back as log lines, so these tests see both the result and what the native side logs on the way.
class SecureAsyncStorageOnTheBridge : public ReactScreenHostTest {
 protected:
  void SetUp() override {
    ReactScreenHostTest::SetUp();
    // Stores opened by an earlier test would go on using their old folder, so they are dropped
    // before the data path changes.
    CQXSecureStorageBridgeBase::DestroyBridges();
    app->SetDataPath(PathText(dir.Path()) + CQXString("/"));
    StageScreen(kSecureStorageBundleBody);
    controller->Start();
  }
  void TearDown() override {
    ReactScreenHostTest::TearDown();
    // The stores go last, after the base has torn down the screen that uses them.
    CQXSecureStorageBridgeBase::DestroyBridges();
  }
  std::vector<std::string> Said() const {
    std::vector<std::string> lines;
    for (const CapturedLine& line : log.Lines()) {
      // The text up to the first ": " is a prefix of the log line and is cut off; what the script
      // said follows it.
      if (line.tag == "JavaScript") lines.push_back(line.message.substr(line.message.find(": ") + 2));
    }
    return lines;
  }
  std::vector<std::string> FailureReports() const override { return Said(); }
  std::string Call(const std::string& method, const std::string& arguments) {
    // The number of lines before the call tells when the answer is there. This holds only while
    // one call runs at a time, as the last line is taken to be its answer.
    const size_t before = Said().size();
    controller->GetBridge()->CallJSFunction("SecureStorageTest", "call",
                                            Value::makeArray(method, qx::dyn::parseJson(arguments)));
    EXPECT_TRUE(PumpUntil([&] { return Said().size() > before; }));
    return Said().back();
  }

  TempDir dir;
};

TEST_F(SecureAsyncStorageOnTheBridge, JavaScriptStoresAndReadsBackAndTheVerboseLogHoldsNoValue) {
  EXPECT_EQ(Call("setStore", R"(["vault"])"), "setStore resolved []");
  EXPECT_EQ(Call("multiSet", R"([[["token", "secret-value-1"]]])"), "multiSet [null]");
  EXPECT_EQ(Call("multiGet", R"([["token", "missing"]])"), R"(multiGet [null,[["token","<value>"]]])");
  EXPECT_EQ(
      Call("setStore", R"([""])"),
      R"(setStore rejected [{"message":"Store name must not be empty. Continuing to use previous store name (vault)."}])");
  EXPECT_EQ(Call("multiMerge", R"([[["token", "{\"pin\": \"secret-value-1\"}"]]])"), "multiMerge [null]");

  EXPECT_EQ(Call("getAllKeys", "[]"), R"(getAllKeys [null,["token"]])");
  EXPECT_EQ(Call("setStore", R"(["SecureAsyncStorage"])"), "setStore resolved []");
  EXPECT_EQ(Call("getAllKeys", "[]"), "getAllKeys [null,[]]");

  // Read from the file itself, to have the exact stored text to search the log for.
  const std::string cipher = ReadStorageEntries(dir / "SecureStorage.json")["vault/token"];
  // An empty text is found in every string, so the search below would prove nothing without a
  // stored value.
  ASSERT_FALSE(cipher.empty());
  bool debugSeen = false;
  for (const CapturedLine& line : log.Lines()) {
    debugSeen = debugSeen || line.severity == CQXLogSeverity::Debug;
    // The script masks the value before it logs, so a hit here would come from another writer of
    // the log.
    EXPECT_EQ(line.message.find("secret-value"), std::string::npos) << line.tag << ": " << line.message;
    EXPECT_EQ(line.message.find(cipher.substr(0, 12)), std::string::npos) << line.tag << ": " << line.message;
  }
  // Without debug lines in the capture, the search would pass while having looked at too little.
  EXPECT_TRUE(debugSeen) << "the capture sees every severity, as --verbose does";
  // Keys may be logged; it is the values that must not be.
  EXPECT_TRUE(log.Contains(R"(multiSet: ["token"])"));
}

}  // namespace
}  // namespace qxtest::secure_async_storage
