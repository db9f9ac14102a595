/*
 * Calls the plain and the secure storage module the way JavaScript's batches do and checks the
 * answers, the log, the files and the threads involved. The fixture's Call appends a callback id
 * to the arguments, hands them to the module and pumps the main loop until the answer is recorded.
 * The crash test starts this same program again as a writer, reads its acknowledgements through a
 * pipe, kills it and compares the files with a model. Writer and model agree because both derive
 * every change from its number alone. A module must go before the storage work is settled and the
 * application is destroyed.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../core/NativeModuleTestSupport.h"
#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "StorageTestSupport.h"
#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "dynamic/QxDynJson.h"
#include "modules/storage/AsyncStorageModule.h"
#include "modules/storage/SecureAsyncStorageModule.h"
#include "storage/QxPersistentStore.h"
#include "storage/QxSecureStorageBridge.h"

// POSIX leaves the declaration of this variable to the program. The crash test copies it into the
// writer's environment.
extern char** environ;

namespace qxtest::async_storage {
namespace {

using qx::dyn::Value;
using qx::react::AsyncStorageModule;

// The least application that gives the modules a data path; its hooks only report success.
class AsyncStorageApp : public CQXApp {
 public:
  bool UserInit() override { return true; }
  bool UserStart() override { return true; }
};

// An application whose data path is a fresh folder, and the module over it on a recording bridge.
class AsyncStorage : public ::testing::Test {
 protected:
  // The data path is set before the module is made, because the module's store file lies in that
  // folder.
  void SetUp() override {
    app = std::make_unique<AsyncStorageApp>();
    app->SetDataPath(PathText(dir.Path()) + CQXString("/"));
    MakeModule();
  }
  // The module goes first so that it can give out no more work, then the storage work still under
  // way is waited for, and only then does the application with its data path go. Destroying the
  // context last lets the next test start with none.
  void TearDown() override {
    module.reset();
    SettleStorage();
    app.reset();
    CQXAppContext::Destroy();
  }
  // The old module is destroyed before the new one is built. Assigning alone would build the new
  // one first and leave two modules over the same file for a moment. Tests call this again to act
  // out a new start over the same data.
  void MakeModule() {
    module.reset();
    module = std::make_unique<AsyncStorageModule>();
    module->Initialize(&bridge);
  }
  // Calls the method with the arguments (JSON array text, without the callback) and gives the
  // callback's arguments as JSON once it is answered; "" when the callback did not run, "twice"
  // when it ran twice.
  std::string Call(const std::string& method, const std::string& arguments) {
    Value args = qx::dyn::parseJson(arguments);
    // Counted up for each call, so an answer that belongs to another call is noticed by its id.
    const uint64_t id = ++lastCallbackId;
    args.append(Value(static_cast<int64_t>(id)));
    // Cleared so that the answers counted below are those that arrive from here on.
    bridge.callbacks.clear();
    module->CallMethod(method, std::move(args));
    // The result of the wait is not needed: when no answer comes, the list stays empty and the
    // caller gets "".
    AwaitStorageAnswers(loop, bridge, 1);
    if (bridge.callbacks.empty()) return "";
    if (bridge.callbacks.size() > 1) return "twice";
    EXPECT_EQ(bridge.callbacks[0].first, id);
    return bridge.callbacks[0].second;
  }

  MainLoop loop;
  TempDir dir;
  std::unique_ptr<AsyncStorageApp> app;
  // Declared ahead of the module, which answers through it, so that it is also destroyed after the
  // module.
  RecordingBridge bridge;
  std::unique_ptr<AsyncStorageModule> module;
  uint64_t lastCallbackId = 0;
};

// The one callback per method is what Call relies on when it appends a single id to the arguments.
TEST_F(AsyncStorage, ExportsTheSixMethodsInOrderEachWithOneCallback) {
  EXPECT_EQ(module->moduleName(), "AsyncLocalStorage");
  std::vector<std::string> names;
  for (const NativeModuleBase::Method& method : module->exportedMethods()) {
    names.push_back(method.name);
    EXPECT_EQ(method.callbackCount, 1u) << method.name;
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"multiGet", "multiSet", "multiRemove", "multiMerge", "getAllKeys", "clear"}));
  EXPECT_TRUE(module->exportedConstants().empty());
}

// Each row works on what the rows before it stored. Of two values for "k" in one multiSet the
// first wins; true is stored as "1" and false as "0". multiGet answers in the order asked and
// leaves out missing keys. Merging {"x":{"y":1}} into {"x":{"z":2},"w":3} goes down into "x" and
// keeps both members, while an object merged into an array replaces it. getAllKeys answers in
// sorted order.
TEST_F(AsyncStorage, RequestsInSequence) {
  struct Case {
    const char* method;
    const char* arguments;
    const char* answer;
  };
  const Case cases[] = {
      {"getAllKeys", "[]", R"([null,[]])"},
      {"multiGet", R"([["a", "b"]])", R"([null,[]])"},
      {"multiSet", "[[]]", "[null]"},
      {"multiSet", R"([[["k", "first"], ["k", "second"]]])", "[null]"},
      {"multiSet", R"([{"n": 2.5, "t": true, "f": false}])", "[null]"},
      {"multiGet", R"([["missing", "t", "k", "n", "f"]])", R"([null,[["t","1"],["k","first"],["n","2.5"],["f","0"]]])"},
      {"multiGet", R"([[["k"], ["n"]]])", R"([null,[["k","first"]]])"},
      {"multiSet", R"([{"o": "{\"x\": {\"z\": 2}, \"w\": 3}", "arr": "[1, 2]"}])", "[null]"},
      {"multiMerge", R"([[["o", "{\"x\": {\"y\": 1}}"], ["arr", "{\"b\": 1}"], ["new", "{ \"s\" : 1 }"]]])", "[null]"},
      {"multiGet", R"([["o", "arr", "new"]])",
       R"([null,[["o","{\"x\":{\"z\":2,\"y\":1},\"w\":3}"],["arr","{\"b\":1}"],["new","{\"s\":1}"]]])"},
      {"multiRemove", R"([["k", "missing"]])", "[null]"},
      {"getAllKeys", "[]", R"([null,["arr","f","n","new","o","t"]])"},
      {"clear", "[]", "[null]"},
      {"getAllKeys", "[]", R"([null,[]])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.arguments);
    EXPECT_EQ(Call(c.method, c.arguments), c.answer);
  }
}

TEST_F(AsyncStorage, BadArgumentsAnswerTheCallbackWithTheReasonAndStoreNothing) {
  struct Case {
    const char* method;
    const char* arguments;
    const char* reason;
  };
  // The rows cover a pair with three parts and one with a single part, a text, a null and an
  // object where a list belongs, and a call with no argument but the callback.
  const Case cases[] = {
      {"multiSet", R"([[["k", "a", "b"]]])", "array (size 2) or object (size 1)"},
      {"multiMerge", R"([[["k"]]])", "array (size 2) or object (size 1)"},
      {"multiSet", R"(["k"])", "object or array"},
      {"multiGet", "[null]", "object or array"},
      {"multiRemove", R"([{"k": 1}])", "array"},
      {"multiGet", "[]", "Bad arguments passed to method 'multiGet'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.arguments);
    // A capture for each row, so that the message found below was logged by this call and not by
    // an earlier one.
    LogCapture log;
    const std::string answer = Call(c.method, c.arguments);
    // An unanswered call gives "", which is no JSON, so the test stops here before parsing it.
    ASSERT_FALSE(answer.empty()) << "the callback was not answered";
    const Value arguments = qx::dyn::parseJson(answer);
    ASSERT_EQ(arguments.size(), 1u);
    ASSERT_TRUE(arguments[0].isString());
    EXPECT_NE(std::string(arguments[0].getString()).find(c.reason), std::string::npos) << answer;
    EXPECT_TRUE(log.Contains("Bad arguments passed to method '" + std::string(c.method) + "'"));
  }
  // None of the refused calls may have left a key behind, not even the multiSet whose pair began
  // with a usable key and value.
  EXPECT_EQ(Call("getAllKeys", "[]"), R"([null,[]])");
}

// The second module is made only after the first is destroyed, so the value has to survive without
// the module that stored it.
TEST_F(AsyncStorage, TheStoreOutlivesTheModuleOverTheSameFile) {
  EXPECT_EQ(Call("multiSet", R"([[["kept", "value"]]])"), "[null]");
  MakeModule();
  EXPECT_EQ(Call("multiGet", R"([["kept"]])"), R"([null,[["kept","value"]]])");
  EXPECT_TRUE(std::filesystem::exists(dir / "AsyncStorage.txt"));
}

// Every value stored here contains "secret" and no key does, so one search over all lines is
// enough. The three-part multiMerge takes the path for bad arguments, whose message could easily
// quote what it was given, and the new module adds the lines of loading the store.
TEST_F(AsyncStorage, TheLogNamesKeysButNoValueAtEverySeverity) {
  LogCapture log;
  Call("multiSet", R"([[["user", "secret-password"]]])");
  Call("multiMerge", R"([[["profile", "{\"pin\": \"secret-pin\"}"]]])");
  Call("multiGet", R"([["user", "profile"]])");
  Call("multiMerge", R"([[["user", "secret-bad", "x"]]])");
  Call("multiRemove", R"([["user"]])");
  MakeModule();
  Call("getAllKeys", "[]");
  Call("clear", "[]");
  // Without these two checks the loop below would also pass on a log that recorded nothing.
  EXPECT_TRUE(log.Contains(R"(multiSet: ["user"])"));
  EXPECT_TRUE(log.Contains(R"(multiMerge: ["profile"])"));
  for (const CapturedLine& line : log.Lines()) {
    EXPECT_EQ(line.message.find("secret"), std::string::npos) << line.tag << ": " << line.message;
  }
}

// The path is the same whether or not the data path ends in "/". The second half moves the data
// path to a new folder and makes a new module, whose file must then appear there.
TEST_F(AsyncStorage, TheStoreFileLiesInTheDataPathWithOneSeparator) {
  const std::string folder = dir.Path().string();
  app->SetDataPath(CQXString(folder));
  EXPECT_EQ(AsyncStorageModule::GetStorePath(), CQXString(folder + "/AsyncStorage.txt"));
  app->SetDataPath(CQXString(folder + "/"));
  EXPECT_EQ(AsyncStorageModule::GetStorePath(), CQXString(folder + "/AsyncStorage.txt"));

  app->SetDataPath(CQXString(folder + "/sub"));
  ASSERT_TRUE(std::filesystem::create_directory(dir / "sub"));
  MakeModule();
  EXPECT_EQ(Call("multiSet", R"([{"k": "v"}])"), "[null]");
  EXPECT_TRUE(std::filesystem::exists(dir / "sub" / "AsyncStorage.txt"));
}

// Notes the thread of every load and save of the port's back end it wraps.
class ThreadNotingStorePriv : public IQXPersistentStorePriv {
 public:
  // Matches the factory type of the store, a plain function that returns a new back end.
  static IQXPersistentStorePriv* Create() { return new ThreadNotingStorePriv; }
  static std::vector<pthread_t> Threads() {
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_threads;
  }

  ThreadNotingStorePriv() : m_inner(CQXPersistentStorePriv_Default::Create()) {}
  // Both need the owner: the wrapped back end for the entries it loads and saves, this one for the
  // signals it emits through GetOwner().
  void SetOwner(CQXPersistentStore* owner) override {
    IQXPersistentStorePriv::SetOwner(owner);
    m_inner->SetOwner(owner);
  }
  bool Save(const CQXString& path) override {
    Note();
    return m_inner->Save(path);
  }
  bool Load(const CQXString& path) override {
    Note();
    return m_inner->Load(path);
  }
  // These two go through Save and Load of this class and emit the result themselves. Passed on to
  // the wrapped back end, the work would run there without its thread being noted.
  void SaveAndNotify(const CQXString& path) override { GetOwner()->Saved.Emit(Save(path)); }
  void LoadAndNotify(const CQXString& path) override { GetOwner()->Loaded.Emit(Load(path)); }
  bool ClearFile(const CQXString& path) override { return m_inner->ClearFile(path); }
  // A clone wraps a fresh default back end; its notes go to the same shared list.
  IQXPersistentStorePriv* Clone() const override { return new ThreadNotingStorePriv; }

 private:
  static void Note() {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_threads.push_back(pthread_self());
  }
  // Static because the stores create and own the back ends, so the test has no instance to ask.
  // The lock is needed as the notes are written on storage threads and read on the test's own.
  static inline std::mutex s_mutex;
  static inline std::vector<pthread_t> s_threads;
  std::unique_ptr<IQXPersistentStorePriv> m_inner;
};

// Notes the thread every callback is called on.
class ThreadNotingBridge : public RecordingBridge {
 public:
  // The thread is noted before the base class records the answer, so each recorded answer has its
  // thread.
  void InvokeCallback(uint64_t callbackId, qx::dyn::Value arguments) override {
    threads.push_back(pthread_self());
    RecordingBridge::InvokeCallback(callbackId, std::move(arguments));
  }
  std::vector<pthread_t> threads;
};

TEST_F(AsyncStorage, RequestsRunOffTheMainThreadAndAreAnsweredOnItInTheirOrder) {
  // The factory holds for every store made in the process, so the previous one is kept and put
  // back at the end.
  const CQXPersistentStore::PrivFactory previous = CQXPersistentStore::GetPrivFactory();
  CQXPersistentStore::SetPrivFactory(&ThreadNotingStorePriv::Create);
  ThreadNotingBridge noting;
  // The module from SetUp was made with the former factory. It has to go, and a new one be made
  // after the factory is set, for the store to use the noting back end.
  module.reset();
  module = std::make_unique<AsyncStorageModule>();
  module->Initialize(&noting);
  const std::vector<std::pair<std::string, std::string>> requests = {{"multiSet", R"([[["a", "1"]]])"},
                                                                     {"multiSet", R"([[["b", "2"]]])"},
                                                                     {"multiGet", R"([["a", "b"]])"},
                                                                     {"getAllKeys", "[]"}};
  // Given all at once, as JavaScript's batch gives them.
  for (size_t index = 0; index < requests.size(); ++index) {
    Value args = qx::dyn::parseJson(requests[index].second);
    args.append(Value(static_cast<int64_t>(index + 1)));
    module->CallMethod(requests[index].first, std::move(args));
  }
  ASSERT_TRUE(AwaitStorageAnswers(loop, noting, requests.size()));
  // The module points to the local bridge and must be gone before that is. Once the storage has
  // settled too, no further load or save can add to the list of threads read below.
  module.reset();
  SettleStorage();
  CQXPersistentStore::SetPrivFactory(previous);

  const std::vector<std::pair<uint64_t, std::string>> expected = {
      {1, "[null]"}, {2, "[null]"}, {3, R"([null,[["a","1"],["b","2"]]])"}, {4, R"([null,["a","b"]])"}};
  EXPECT_EQ(noting.callbacks, expected);
  for (const pthread_t thread : noting.threads) EXPECT_TRUE(pthread_equal(thread, pthread_self()));
  const std::vector<pthread_t> storeThreads = ThreadNotingStorePriv::Threads();
  // An empty list would let the loop after it pass without having checked a thread.
  EXPECT_FALSE(storeThreads.empty());
  for (const pthread_t thread : storeThreads) EXPECT_FALSE(pthread_equal(thread, pthread_self()));
}

// --- Killed while writing ---

// The writer's change number i: which module, which key, and the value it stores (none: the key is
// removed). Values run from a few bytes to 20 KB, so that the journals are folded into their files
// now and then while the writer runs.
struct StorageCrashChange {
  bool secure = false;
  std::string key;
  std::optional<std::string> value;
};

// Depends on nothing but the number, since the writer and the test that checks it each compute the
// change for themselves. Odd numbers go to the secure module, and 5, 18, 31 and so on remove their
// key. Change 1 stores under "k7" in the secure module "1:" followed by 15761 times "b". As the
// value begins with its number, it tells which change wrote it.
StorageCrashChange StorageCrashChangeAt(uint64_t number) {
  StorageCrashChange change;
  change.secure = number % 2 == 1;
  change.key = "k" + std::to_string((number * 7 + number / 5) % 12);
  if (number % 13 == 5) return change;
  change.value = std::to_string(number) + ":" +
                 std::string(static_cast<size_t>((number * 2654435761u) % 20000), static_cast<char>('a' + number % 26));
  return change;
}

using StorageCrashState = std::map<std::string, std::string>;

// Repeats in memory what the writer does to the files. Removing a key that is not there changes
// nothing.
void ApplyStorageCrashChange(uint64_t number, StorageCrashState& plain, StorageCrashState& secure) {
  const StorageCrashChange change = StorageCrashChangeAt(number);
  StorageCrashState& state = change.secure ? secure : plain;
  if (change.value) {
    state[change.key] = *change.value;
  } else {
    state.erase(change.key);
  }
}

// The writer, run by the next test in a process of its own: from change QX_STORAGE_CRASH_FIRST on,
// it makes each change through the two modules in the data folder QX_STORAGE_CRASH_DIR and prints
// "ack <number>" once JavaScript would have its answer, until it is killed.
TEST(AsyncStorageCrash, DISABLED_Writer) {
  const char* folder = std::getenv("QX_STORAGE_CRASH_DIR");
  const char* firstText = std::getenv("QX_STORAGE_CRASH_FIRST");
  // Without both settings, as when the disabled tests are run by hand, there is nothing to write
  // to.
  if (folder == nullptr || firstText == nullptr) GTEST_SKIP();
  const uint64_t first = std::strtoull(firstText, nullptr, 10);
  MainLoop loop;
  AsyncStorageApp app;
  app.SetDataPath(CQXString(std::string(folder) + "/"));
  RecordingBridge bridge;
  AsyncStorageModule plain;
  plain.Initialize(&bridge);
  qx::react::SecureAsyncStorageModule secure;
  secure.Initialize(&bridge);
  // Has no end of its own: the loop runs until the process is killed or an assertion fails. Each
  // change waits for its answer before the next is begun, so at most one change is ever
  // unacknowledged.
  for (uint64_t number = first;; ++number) {
    const StorageCrashChange change = StorageCrashChangeAt(number);
    // The outermost array is the argument list. multiSet takes a list of pairs, [[[key, value]]],
    // and multiRemove a list of keys, [[key]].
    Value args = change.value ? Value::makeArray(Value::makeArray(Value::makeArray(change.key, *change.value)))
                              : Value::makeArray(Value::makeArray(change.key));
    args.append(Value(static_cast<int64_t>(number)));
    NativeModuleBase& module = change.secure ? static_cast<NativeModuleBase&>(secure) : plain;
    module.CallMethod(change.value ? "multiSet" : "multiRemove", std::move(args));
    // The bridge keeps all answers since the start, so the wait is for their total: with first 40,
    // change 42 waits for the third.
    ASSERT_TRUE(AwaitStorageAnswers(loop, bridge, number - first + 1));
    ASSERT_EQ(bridge.callbacks.back().second, "[null]") << number;
    std::printf("ack %llu\n", static_cast<unsigned long long>(number));
    // Output to a pipe is held in a buffer. Without the flush, acknowledgements would be lost with
    // the process and the test would count too few.
    std::fflush(stdout);
  }
}

// The stores of the folder as a new start reads them; false when one does not load.
bool ReadStorageCrashState(const std::filesystem::path& folder, StorageCrashState& plain, StorageCrashState& secure,
                           std::string& why) {
  CQXPersistentStore file;
  // A false from Load is taken as a failure only when the status says so too; with the status Ok,
  // reading goes on with the entries the store has.
  if (!file.Load(PathText(folder / "AsyncStorage.txt")) && file.GetStatus() != CQXPersistentStore::Ok) {
    why = "AsyncStorage.txt: " + file.GetStatusDetail().GetStdString();
    return false;
  }
  plain.clear();
  for (const auto& [key, value] : file.GetEntries()) plain[key.GetStdString()] = value.GetStdString();
  // The bridges are kept in a shared registry. They are destroyed before the read, so that
  // GetBridge makes one that reads the file as it is now, and again afterwards, so that the next
  // round does not meet this one's.
  CQXSecureStorageBridgeBase::DestroyBridges();
  CQXSecureStorageBridge* store = CQXSecureStorageBridgeBase::GetBridge(CQXString("SecureAsyncStorage"));
  if (!store->Open()) {
    why = "SecureStorage.json: " + store->GetLastError().GetStdString();
    return false;
  }
  secure.clear();
  for (const CQXString& key : store->GetKeys()) {
    CQXString value;
    if (!store->TryGet(key, value)) {
      why = "the secure entry " + key.GetStdString() + " does not read";
      return false;
    }
    secure[key.GetStdString()] = value.GetStdString();
  }
  CQXSecureStorageBridgeBase::DestroyBridges();
  return true;
}

// Shows only the number in front of the colon for each key, such as "k7=1", because whole values
// can be 20 KB long.
std::string DescribeStorageCrashState(const StorageCrashState& state) {
  std::string text;
  for (const auto& [key, value] : state) text += key + "=" + value.substr(0, value.find(':')) + " ";
  return text;
}

TEST(AsyncStorageCrash, KilledAtAnyMomentEveryKeyHoldsItsOldOrItsNewValue) {
  TempDir dir;
  auto app = std::make_unique<AsyncStorageApp>();
  app->SetDataPath(PathText(dir.Path()) + CQXString("/"));
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  // Seeded from the seed of the test run, so that the same seed draws the same lifetimes again.
  std::mt19937 random(static_cast<unsigned>(::testing::UnitTest::GetInstance()->random_seed()));
  // The model of both stores and the next change to make are carried from round to round, as every
  // writer goes on in the same folder.
  StorageCrashState plain;
  StorageCrashState secure;
  uint64_t first = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + " from change " + std::to_string(first));
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The writer's output and errors both go into the pipe, so a failed assertion of its own can
    // be shown by the test.
    posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, channel[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, channel[0]);
    const std::string folderSetting = "QX_STORAGE_CRASH_DIR=" + dir.Path().string();
    const std::string firstSetting = "QX_STORAGE_CRASH_FIRST=" + std::to_string(first);
    std::vector<std::string> environment = {folderSetting, firstSetting};
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    // The pointers are taken only when the list of texts is complete. Adding to it later could
    // move the texts and leave the pointers dangling.
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=AsyncStorageCrash.DISABLED_Writer";
    std::string disabled = "--gtest_also_run_disabled_tests";
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), filter.data(), disabled.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The test has to give up its own copy of the writing end; otherwise reading would never come
    // to an end after the writer has died.
    close(channel[1]);

    // Killed at a moment of its own for each round, 10 to 250 ms after its first answer.
    std::string output;
    const auto started = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> killAt;
    const auto lifetime = std::chrono::milliseconds(std::uniform_int_distribution<int>(10, 250)(random));
    bool killed = false;
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      // The 30 seconds are for a writer that never acknowledges anything. It is killed as well,
      // and the missing acknowledgement then fails the round.
      if (!killed && (now - started > std::chrono::seconds(30) || (killAt && now >= *killAt))) {
        kill(child, SIGKILL);
        killed = true;
      }
      pollfd readable = {channel[0], POLLIN, 0};
      // Waits at most 1 ms for output, so that the moment of the kill is looked at again soon even
      // when the writer is silent.
      if (poll(&readable, 1, 1) <= 0) continue;
      char buffer[4096];
      const ssize_t count = read(channel[0], buffer, sizeof buffer);
      // Reading goes on after the kill until the pipe is empty and closed. An acknowledgement left
      // in it would put the model more than one change behind the files.
      if (count <= 0) break;
      output.append(buffer, static_cast<size_t>(count));
      if (!killAt && output.find("ack ") != std::string::npos) killAt = std::chrono::steady_clock::now() + lifetime;
    }
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A writer that ended by itself ran into a failed assertion or a skip, so anything but the
    // kill fails the round and shows its output.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << output;

    // Whole lines only: the last one may have been cut by the kill.
    std::optional<uint64_t> acknowledged;
    for (size_t line = 0; line < output.size();) {
      const size_t end = output.find('\n', line);
      if (end == std::string::npos) break;
      // For "ack 17" at the start of the output, line is 0 and end is 6, so two characters from
      // position 4 are read. The last whole line wins.
      if (output.compare(line, 4, "ack ") == 0) acknowledged = std::stoull(output.substr(line + 4, end - line - 4));
      line = end + 1;
    }
    ASSERT_TRUE(acknowledged.has_value()) << output;

    // Every acknowledged change is there; the one after it may be there as well.
    for (uint64_t number = first; number <= *acknowledged; ++number) ApplyStorageCrashChange(number, plain, secure);
    // The kill may fall between a change reaching its file and its acknowledgement, so two
    // outcomes are right: the model as it stands, and the model with one more change.
    StorageCrashState plainAfter = plain;
    StorageCrashState secureAfter = secure;
    ApplyStorageCrashChange(*acknowledged + 1, plainAfter, secureAfter);
    StorageCrashState plainRead;
    StorageCrashState secureRead;
    std::string why;
    ASSERT_TRUE(ReadStorageCrashState(dir.Path(), plainRead, secureRead, why)) << why;
    // The next writer begins behind whatever is in the files. With 41 acknowledged, it starts at
    // 43 when change 42 is found there and at 42 when it is not. Both stores are compared
    // together, so a half-written value or a damaged neighbouring key matches neither outcome.
    if (plainRead == plainAfter && secureRead == secureAfter) {
      plain = plainAfter;
      secure = secureAfter;
      first = *acknowledged + 2;
    } else {
      ASSERT_TRUE(plainRead == plain && secureRead == secure)
          << "plain read " << DescribeStorageCrashState(plainRead) << "\nplain kept "
          << DescribeStorageCrashState(plain) << "\nsecure read " << DescribeStorageCrashState(secureRead)
          << "\nsecure kept " << DescribeStorageCrashState(secure);
      first = *acknowledged + 1;
    }
  }
  app.reset();
  CQXAppContext::Destroy();
}

}  // namespace
}  // namespace qxtest::async_storage
