// The remote-debugging executor against a debugger-proxy emulator on 127.0.0.1
// (tests/tools/debugger_proxy_emulator.py, on python3-websockets), driven by the React core's
// instance with real native modules, and by the React bridge with remote debugging switched on.
// The retry timer runs on an engine clock the test steps by hand, one second a tick.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../modules/core/NativeModuleTestSupport.h"
#include "QxBatchedBridgeScript.h"
#include "asset/core/QxAssetLocator.h"
#include "bridge/DebugExecutor.h"
#include "bridge/ExecutorStateDelegate.h"
#include "bridge/JsBundleLoaderLocalAsset.h"
#include "bridge/MessageQueueThread.h"
#include "bridge/ReactBridge.h"
#include "cxxreact/CxxModule.h"
#include "cxxreact/CxxNativeModule.h"
#include "cxxreact/Instance.h"
#include "cxxreact/ModuleRegistry.h"
#include "dynamic/QxDynJson.h"
#include "engine/signal/task/QxPoolsTestSupport.h"
#include "modules/core/NativeModule.h"
#include "network/http/QxHTTPService.h"
#include "network/http/QxNetworkConfiguration.h"
#include "signal/task/QxThreadPools.h"
#include "signal/time/QxTime.h"
#include "support/QxLogCapture.h"
#include "support/QxPeerProcess.h"
#include "support/QxSilentPeer.h"
#include "support/QxTestFixtures.h"

namespace {

using qx::dyn::Value;

constexpr const char* kDebugExecutorSourceUrl = "http://127.0.0.1:8081/index.qorvex.bundle?platform=ios";
constexpr const char* kDebugExecutorPrepared = "JS runtime for debugging prepared";
constexpr const char* kDebugExecutorPrepareFailed = "Failed to prepare JS runtime for debugging!";

// tests/tools/debugger_proxy_emulator.py with its options, and what it received.
class DebugProxyEmulator {
 public:
  explicit DebugProxyEmulator(std::vector<std::string> options) {
    options.insert(options.begin(), {"--log", (m_dir / "received.jsonl").string()});
    m_process = std::make_unique<qxtest::PeerProcess>("debugger_proxy_emulator.py", options);
  }

  bool Ready() const { return m_process->Port() != 0; }
  CQXUrl Url(const std::string& pathAndQuery, const char* scheme = "http") const {
    return CQXUrl(CQXString(std::string(scheme) + "://127.0.0.1:" + std::to_string(m_process->Port()) + pathAndQuery));
  }
  // The WebSocket messages received, in order.
  std::vector<Value> Messages() const {
    std::vector<Value> messages;
    for (const Value& entry : Entries()) {
      if (const Value* message = entry.find("message")) messages.push_back(*message);
    }
    return messages;
  }
  std::vector<Value> Messages(const std::string& method) const {
    std::vector<Value> found;
    for (Value& message : Messages()) {
      if (message.getDefault("method") == Value(method)) found.push_back(std::move(message));
    }
    return found;
  }
  size_t Count(const std::string& method) const { return Messages(method).size(); }
  size_t LaunchRequests() const {
    size_t count = 0;
    for (const Value& entry : Entries()) count += entry.find("message") == nullptr ? 1 : 0;
    return count;
  }

 private:
  std::vector<Value> Entries() const {
    std::vector<Value> entries;
    const std::string log = qxtest::ReadFile(m_dir / "received.jsonl");
    size_t start = 0;
    for (size_t end = log.find('\n'); end != std::string::npos; start = end + 1, end = log.find('\n', start)) {
      entries.push_back(qx::dyn::parseJson(std::string_view(log).substr(start, end - start)));
    }
    return entries;
  }

  qxtest::TempDir m_dir;
  std::unique_ptr<qxtest::PeerProcess> m_process;
};

// What reached the host and the native modules, and on which thread.
struct DebugExecutorJournal {
  std::mutex mutex;
  std::vector<std::string> errorLines;
  std::vector<std::string> recorded;
  int scriptsLoaded = 0;
  bool hostCalledOffMain = false;
};

class DebugExecutorErrorBridge : public qxtest::RecordingBridge {
 public:
  DebugExecutorErrorBridge(std::shared_ptr<DebugExecutorJournal> journal, std::thread::id mainThread)
      : m_journal(std::move(journal)), m_mainThread(mainThread) {}
  void ShowErrorScreen(const std::vector<std::string>& lines) override {
    const std::lock_guard<std::mutex> lock(m_journal->mutex);
    m_journal->hostCalledOffMain |= std::this_thread::get_id() != m_mainThread;
    m_journal->errorLines.insert(m_journal->errorLines.end(), lines.begin(), lines.end());
  }

 private:
  std::shared_ptr<DebugExecutorJournal> m_journal;
  std::thread::id m_mainThread;
};

class DebugExecutorTestHost : public qx::react::ExecutorStateDelegate {
 public:
  DebugExecutorTestHost(std::shared_ptr<DebugExecutorJournal> journal, const DebugProxyEmulator& emulator)
      : m_journal(journal),
        m_bridge(journal, std::this_thread::get_id()),
        m_mainThread(std::this_thread::get_id()),
        m_proxyUrl(emulator.Url("/debugger-proxy?role=client", "ws")),
        m_launchUrl(emulator.Url("/launch-js-devtools")) {}

  void OnApplicationScriptLoaded() override {
    const std::lock_guard<std::mutex> lock(m_journal->mutex);
    m_journal->hostCalledOffMain |= std::this_thread::get_id() != m_mainThread;
    ++m_journal->scriptsLoaded;
  }
  void ProcessDeferredModuleCalls() override {}
  qx::react::IBridge* GetBridge() override { return &m_bridge; }
  CQXUrl GetBundleUrl() override { return CQXUrl(CQXString(kDebugExecutorSourceUrl)); }
  CQXUrl GetDebuggerProxyUrl() override { return m_proxyUrl; }
  CQXUrl GetDevToolsLaunchUrl() override { return m_launchUrl; }
  void SetDebuggerProxyUrl(CQXUrl url) { m_proxyUrl = std::move(url); }

 private:
  std::shared_ptr<DebugExecutorJournal> m_journal;
  DebugExecutorErrorBridge m_bridge;
  std::thread::id m_mainThread;
  CQXUrl m_proxyUrl;
  CQXUrl m_launchUrl;
};

// Module 0 of every run: "record" (method 0) notes its first argument.
class DebugExecutorRecorder : public facebook::xplat::module::CxxModule {
 public:
  explicit DebugExecutorRecorder(std::shared_ptr<DebugExecutorJournal> journal) : m_journal(std::move(journal)) {}
  std::string moduleName() override { return "DebugRecorder"; }
  std::map<std::string, Value> exportedConstants() override { return {{"kind", "recorder"}}; }
  std::vector<Method> exportedMethods() override {
    return {Method(
        "record",
        [journal = m_journal](Value args, Callback, Callback) {
          const std::lock_guard<std::mutex> lock(journal->mutex);
          journal->recorded.push_back(args[0].asString());
        },
        0)};
  }

 private:
  std::shared_ptr<DebugExecutorJournal> m_journal;
};

// The flushed queue, as JSON text, of one call of DebugRecorder.record(text).
std::string DebugRecordQueue(const std::string& text) {
  return qx::dyn::toJson(
      Value::makeArray(Value::makeArray(0), Value::makeArray(0), Value::makeArray(Value::makeArray(text)), 1));
}

// "--reply KEY=MEMBERS" for a reply whose queue records the text.
std::vector<std::string> DebugRecordReply(const std::string& key, const std::string& text) {
  return {"--reply", key + "=" + qx::dyn::toJson(Value::makeObject({{"result", DebugRecordQueue(text)}}))};
}

// One start of the core with the remote executor, on a main-thread loop and an engine clock that
// the test steps.
class DebugExecutorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CQXNetworkConfiguration configuration;
    configuration.SetResponseCacheSize(0);
    configuration.SetPersistentCacheSize(0);
    CQXHTTPService::Shutdown();
    CQXHTTPService::GetInstance()->Start(configuration);
    QxSetFrameworkTime(&m_clock);
    // The socket connects on a worker of the framework's pools.
    CQXThreadPools::SetInstance(&m_pools);
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const qxtest::CapturedLine& line : log.Lines()) {
        std::fprintf(stderr, "  log: %s: %s\n", line.tag.c_str(), line.message.c_str());
      }
    }
    // The instance stops the queue and destroys the executor there while this thread waits; a queue
    // that no instance took over is stopped here.
    instance.reset();
    queue->quitSynchronous();
    host.reset();
    QxSetFrameworkTime(nullptr);
    CQXHTTPService::Shutdown();
    CQXThreadPools::SetInstance(nullptr);
  }

  // Back to a fresh core, host and emulator, for the next case of a table.
  void Reset() {
    instance.reset();
    queue->quitSynchronous();
    host.reset();
    emulator.reset();
    journal = std::make_shared<DebugExecutorJournal>();
    queue = std::make_shared<qx::react::MessageQueueThread>();
    instance = std::make_shared<facebook::react::Instance>();
    log.Clear();
  }
  void Start(std::vector<std::string> emulatorOptions) {
    emulator = std::make_unique<DebugProxyEmulator>(std::move(emulatorOptions));
    ASSERT_TRUE(emulator->Ready());
    host = std::make_unique<DebugExecutorTestHost>(journal, *emulator);
    std::vector<std::unique_ptr<facebook::react::NativeModule>> modules;
    modules.push_back(std::make_unique<facebook::react::CxxNativeModule>(
        instance, "DebugRecorder", [journal = journal] { return std::make_unique<DebugExecutorRecorder>(journal); },
        queue));
    auto registry = std::make_shared<facebook::react::ModuleRegistry>(std::move(modules));
    instance->initializeBridge(std::make_unique<facebook::react::InstanceCallback>(),
                               std::make_shared<qx::react::DebugExecutorFactory>(host.get(), Value::makeObject()),
                               queue, registry);
  }
  // One second of the engine clock, then the main loop until `count` requests of the method have
  // reached the debugger.
  void Tick(const std::string& method = "prepareJSRuntime", size_t count = 0) {
    Advance(1000000);
    if (count != 0) {
      EXPECT_TRUE(WaitForMessages(method, count));
    }
  }
  void Advance(uint64_t microseconds) {
    m_now += microseconds;
    m_clock.Update();
  }
  bool WaitForMessages(const std::string& method, size_t count) {
    return dispatcher.ProcessUntil([&] { return emulator->Count(method) >= count; });
  }
  bool WaitForLog(const std::string& text, size_t count = 1) {
    return dispatcher.ProcessUntil([&] { return log.Count(text) >= count; });
  }
  // Sends a call through the core and waits until the debugger has it: every request the main
  // loop had to send before it has gone too.
  void Marker(const std::string& name) {
    instance->callJsModuleFunction("Marker", std::string(name), Value::makeArray());
    ASSERT_TRUE(dispatcher.ProcessUntil([&] {
      for (const Value& message : emulator->Messages("callFunctionReturnFlushedQueue")) {
        if (message["arguments"][1] == Value(name)) return true;
      }
      return false;
    }));
  }
  void LoadScript() {
    instance->loadBundleText(std::make_unique<facebook::react::JSBigStdString>("never sent"), kDebugExecutorSourceUrl,
                             false);
  }
  template <typename Reader>
  auto Read(Reader read) {
    const std::lock_guard<std::mutex> lock(journal->mutex);
    return read(*journal);
  }
  bool WaitForRecorded(const std::string& text) {
    return dispatcher.ProcessUntil([&] {
      return Read([&](DebugExecutorJournal& journal) {
        return std::find(journal.recorded.begin(), journal.recorded.end(), text) != journal.recorded.end();
      });
    });
  }

  qxtest::MainDispatcher dispatcher;
  qxtest::LogCapture log;
  std::shared_ptr<DebugExecutorJournal> journal = std::make_shared<DebugExecutorJournal>();
  std::unique_ptr<DebugProxyEmulator> emulator;
  std::unique_ptr<DebugExecutorTestHost> host;
  std::shared_ptr<qx::react::MessageQueueThread> queue = std::make_shared<qx::react::MessageQueueThread>();
  std::shared_ptr<facebook::react::Instance> instance = std::make_shared<facebook::react::Instance>();

 private:
  CQXThreadPools m_pools{false, 0};
  uint64_t m_now = 1000000;
  CQXTime m_clock{[this] { return m_now; }};
};

TEST_F(DebugExecutorTest, AsksOnceASecondUntilTheDebuggerPreparesItsRuntimeThenWaitsForTheScript) {
  Start({"--prepare-from", "3"});
  // Before anything else the development server is asked to open the debugger.
  ASSERT_TRUE(dispatcher.ProcessUntil([&] { return emulator->LaunchRequests() == 1; }));
  EXPECT_EQ(emulator->Messages().size(), 0u);

  // Half a second is too early for the first attempt.
  Advance(500000);
  Marker("afterHalfASecond");
  EXPECT_EQ(emulator->Count("prepareJSRuntime"), 0u);
  Tick("prepareJSRuntime", 1);
  Tick("prepareJSRuntime", 2);
  EXPECT_EQ(log.Count(kDebugExecutorPrepared), 0u);
  Tick("prepareJSRuntime", 3);
  ASSERT_TRUE(WaitForLog(kDebugExecutorPrepared));
  EXPECT_EQ(log.Count("Attempting to prepare JS runtime for debugging"), 3u);

  // Answered: the attempts stop, and nothing is executed without the script.
  Tick();
  Tick();
  Marker("afterPrepared");
  const std::vector<Value> prepares = emulator->Messages("prepareJSRuntime");
  ASSERT_EQ(prepares.size(), 3u);
  for (size_t index = 1; index < prepares.size(); ++index) {
    EXPECT_EQ(prepares[index]["id"].getInt(), prepares[index - 1]["id"].getInt() + 1);
  }
  // A request is the method and its id, nothing else.
  EXPECT_EQ(prepares[0].size(), 2u);
  EXPECT_EQ(emulator->Count("executeApplicationScript"), 0u);
  EXPECT_TRUE(Read([](DebugExecutorJournal& journal) { return journal.errorLines; }).empty());
  EXPECT_EQ(instance->javaScriptContext(), nullptr);
}

TEST_F(DebugExecutorTest, ExecutesTheScriptOnceWhicheverOfScriptAndRuntimeComesFirst) {
  for (const bool scriptFirst : {true, false}) {
    SCOPED_TRACE(scriptFirst ? "script first" : "runtime first");
    Reset();
    Start(DebugRecordReply("flushedQueue", "from the first flush"));

    instance->setGlobalVariable("__DEV__", std::make_unique<facebook::react::JSBigStdString>("true"));
    instance->setGlobalVariable("answer", std::make_unique<facebook::react::JSBigStdString>("41"));
    instance->setGlobalVariable("answer", std::make_unique<facebook::react::JSBigStdString>("42"));
    if (scriptFirst) {
      LoadScript();
      Marker("scriptLoaded");
      Tick("prepareJSRuntime", 1);
    } else {
      Tick("prepareJSRuntime", 1);
      ASSERT_TRUE(WaitForLog(kDebugExecutorPrepared));
      LoadScript();
    }
    ASSERT_TRUE(WaitForMessages("flushedQueue", 1));
    ASSERT_TRUE(WaitForRecorded("from the first flush"));
    ASSERT_TRUE(
        dispatcher.ProcessUntil([&] { return Read([](auto& journal) { return journal.scriptsLoaded; }) == 1; }));

    const std::vector<Value> executes = emulator->Messages("executeApplicationScript");
    ASSERT_EQ(executes.size(), 1u);
    EXPECT_EQ(executes[0]["url"], Value(kDebugExecutorSourceUrl));
    EXPECT_EQ(
        qx::dyn::toJson(executes[0]["inject"]),
        R"({"__fbBatchedBridgeConfig":"{\"remoteModuleConfig\":[[\"DebugRecorder\",{\"kind\":\"recorder\"},)" R"([\"record\"]]]}","__DEV__":"true","answer":"42"})");
    EXPECT_EQ(emulator->Messages("flushedQueue")[0]["arguments"], Value::makeArray());
    EXPECT_GT(emulator->Messages("flushedQueue")[0]["id"].getInt(), executes[0]["id"].getInt());

    // Later globals are kept but never sent, and the script is not executed again.
    instance->setGlobalVariable("late", std::make_unique<facebook::react::JSBigStdString>("1"));
    Marker("afterExecuted");
    EXPECT_EQ(emulator->Count("executeApplicationScript"), 1u);
    EXPECT_EQ(Read([](auto& journal) { return journal.scriptsLoaded; }), 1);
    EXPECT_FALSE(Read([](auto& journal) { return journal.hostCalledOffMain; }));
  }
}

TEST_F(DebugExecutorTest, CallsAreRelayedAtOnceAndTheQueuesOfTheirRepliesReachNativeModules) {
  std::vector<std::string> options = {"--prepare-from", "0", "--junk-before", "Probe.ping"};
  for (const auto& reply : {DebugRecordReply("Probe.ping", "pinged"), DebugRecordReply("callback:7", "called back")}) {
    options.insert(options.end(), reply.begin(), reply.end());
  }
  Start(options);

  // The runtime is never prepared, yet calls go out as they come.
  instance->callJsModuleFunction("Probe", "ping", qx::dyn::parseJson(R"([1,"two",{"three":3.5}])"));
  instance->invokeJsCallback(7, Value::makeArray("result"));
  ASSERT_TRUE(WaitForRecorded("pinged"));
  ASSERT_TRUE(WaitForRecorded("called back"));

  const std::vector<Value> calls = emulator->Messages("callFunctionReturnFlushedQueue");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(qx::dyn::toJson(calls[0]["arguments"]), R"(["Probe","ping",[1,"two",{"three":3.5}]])");
  const std::vector<Value> callbacks = emulator->Messages("invokeCallbackAndReturnFlushedQueue");
  ASSERT_EQ(callbacks.size(), 1u);
  EXPECT_EQ(qx::dyn::toJson(callbacks[0]["arguments"]), R"([7,["result"]])");
  EXPECT_GT(callbacks[0]["id"].getInt(), calls[0]["id"].getInt());
  // The junk the debugger sent before its reply (not JSON, no usable "replyID", an id nobody
  // asked for) was dropped without a word.
  EXPECT_EQ(Read([](auto& journal) { return journal.recorded; }), (std::vector<std::string>{"pinged", "called back"}));
  EXPECT_TRUE(Read([](auto& journal) { return journal.errorLines; }).empty());

  // A debugger that goes away is only logged.
  emulator.reset();
  EXPECT_TRUE(WaitForLog("Debugger web socket disconnected."));
  EXPECT_TRUE(Read([](auto& journal) { return journal.errorLines; }).empty());
}

TEST_F(DebugExecutorTest, ErrorsOfTheDebuggerAndOfTheBatchesItReturnsReachTheErrorScreen) {
  std::vector<std::string> options = {"--prepare-from", "0"};
  const std::string withError =
      qx::dyn::toJson(Value::makeObject({{"result", DebugRecordQueue("despite the error")},
                                         {"error", qx::dyn::parseJson(R"({"message":"boom","line":3})")}}));
  const std::string withTextError = qx::dyn::toJson(Value::makeObject({{"result", "null"}, {"error", "plain text"}}));
  for (const std::string& reply :
       {"Probe.object=" + withError, "Probe.text=" + withTextError,
        std::string(R"(Probe.malformed={"result":"[[0],[0]]"})"), std::string(R"(Probe.noResult={})")}) {
    options.insert(options.end(), {"--reply", reply});
  }
  Start(options);

  for (const char* method : {"object", "text", "malformed", "noResult"}) {
    instance->callJsModuleFunction("Probe", method, Value::makeArray());
  }
  ASSERT_TRUE(WaitForRecorded("despite the error"));
  ASSERT_TRUE(
      dispatcher.ProcessUntil([&] { return Read([](auto& journal) { return journal.errorLines.size(); }) == 3; }));
  // A reply without a flushed queue ends its call as an empty batch, with a warning.
  ASSERT_TRUE(WaitForLog("The debugger's reply has no flushed queue"));
  Marker("afterErrors");
  const std::vector<std::string> lines = Read([](auto& journal) { return journal.errorLines; });
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], R"(An error has occurred while executing JS: {"message":"boom","line":3})");
  EXPECT_EQ(lines[1], "An error has occurred while executing JS: plain text");
  EXPECT_EQ(lines[2].rfind("Caught invalid argument exception: ", 0), 0u) << lines[2];
  EXPECT_FALSE(Read([](auto& journal) { return journal.hostCalledOffMain; }));
  EXPECT_EQ(log.Count("The debugger's reply has no flushed queue"), 1u);
}

TEST_F(DebugExecutorTest, ShowsThePreparationFailureFromTheTenthUnansweredAttemptOnEveryTickUntilAnswered) {
  Start({"--prepare-from", "12"});
  LoadScript();
  Marker("scriptLoaded");
  for (size_t attempt = 1; attempt <= 9; ++attempt) Tick("prepareJSRuntime", attempt);
  EXPECT_TRUE(Read([](auto& journal) { return journal.errorLines; }).empty());
  Tick("prepareJSRuntime", 10);
  EXPECT_EQ(Read([](auto& journal) { return journal.errorLines; }),
            (std::vector<std::string>{kDebugExecutorPrepareFailed}));
  Tick("prepareJSRuntime", 11);
  // The twelfth attempt is answered, but only after its tick showed the error once more.
  Tick("prepareJSRuntime", 12);
  EXPECT_EQ(Read([](auto& journal) { return journal.errorLines.size(); }), 3u);

  // A tick the clock queues behind the answer finds the attempts over: it neither asks again nor
  // reports a failure after the script was executed.
  ASSERT_TRUE(qxtest::EventuallyTrue([&] { return dispatcher->GetQueuedEventCount() > 0; }));
  Tick();
  ASSERT_TRUE(WaitForMessages("executeApplicationScript", 1));
  Marker("afterExecuted");
  EXPECT_EQ(emulator->Count("prepareJSRuntime"), 12u);
  EXPECT_EQ(Read([](auto& journal) { return journal.errorLines.size(); }), 3u);
}

TEST_F(DebugExecutorTest, TheFirstRequestOfAProcessHasIdOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A process of its own, where no executor drew an id before.
  EXPECT_EXIT(
      {
        Start({"--prepare-from", "0"});
        Tick("prepareJSRuntime", 1);
        Tick("prepareJSRuntime", 2);
        const std::vector<Value> prepares = emulator->Messages("prepareJSRuntime");
        const bool fromOne = prepares[0]["id"] == Value(1) && prepares[1]["id"] == Value(2);
        TearDown();
        // The emulator holds the pipe this process reports through until it is stopped.
        emulator.reset();
        std::_Exit(fromOne ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The core's side of an executor made without an instance: no modules.
class DebugExecutorBareDelegate : public facebook::react::ExecutorDelegate {
 public:
  std::shared_ptr<facebook::react::ModuleRegistry> moduleRegistry() override { return nullptr; }
  void dispatchNativeCalls(facebook::react::JSExecutor&, Value&&, bool) override {}
  std::optional<Value> callNativeMethodSync(facebook::react::JSExecutor&, unsigned int, unsigned int,
                                            Value&&) override {
    return std::nullopt;
  }
};

TEST_F(DebugExecutorTest, DescribesItselfAndHasNoJavaScriptContext) {
  emulator = std::make_unique<DebugProxyEmulator>(std::vector<std::string>{"--prepare-from", "0"});
  ASSERT_TRUE(emulator->Ready());
  DebugExecutorTestHost testHost(journal, *emulator);
  qx::react::DebugExecutorFactory factory(&testHost, Value::makeObject());
  std::string description;
  void* context = &description;
  // Made and destroyed on the JavaScript thread while this thread waits, as the core does.
  queue->runOnQueueSync([&] {
    std::unique_ptr<facebook::react::JSExecutor> executor =
        factory.createExecutor(std::make_shared<DebugExecutorBareDelegate>(), queue);
    description = executor->description();
    context = executor->javaScriptContext();
  });
  EXPECT_EQ(description, "qx::react::DebugExecutor");
  EXPECT_EQ(context, nullptr);
}

// A debugger proxy that accepts the connection and never answers holds up neither the making of the
// executor (for which the main thread waits) nor the main thread's loop, and an executor destroyed
// meanwhile gives its connect up.
TEST_F(DebugExecutorTest, ADebuggerThatNeverAnswersHoldsUpNeitherTheStartNorTheMainLoop) {
  qxtest::SilentPeer silent;
  ASSERT_NE(silent.Port(), 0u);
  emulator = std::make_unique<DebugProxyEmulator>(std::vector<std::string>{"--prepare-from", "0"});
  ASSERT_TRUE(emulator->Ready());
  DebugExecutorTestHost testHost(journal, *emulator);
  testHost.SetDebuggerProxyUrl(CQXUrl(CQXString(silent.Url("ws") + "debugger-proxy?role=client")));
  qx::react::DebugExecutorFactory factory(&testHost, Value::makeObject());
  std::unique_ptr<facebook::react::JSExecutor> executor;
  const auto started = std::chrono::steady_clock::now();
  queue->runOnQueueSync(
      [&] { executor = factory.createExecutor(std::make_shared<DebugExecutorBareDelegate>(), queue); });
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  // The handshake waits 10 s for its answer: made here, the executor would have waited that out.
  EXPECT_LT(took.count(), 5000);
  ASSERT_TRUE(silent.WaitFor("accepted", 1));

  // The retry timer's ticks are handled meanwhile; their requests wait for the connection.
  Tick();
  Tick();
  EXPECT_TRUE(WaitForLog("Attempting to prepare JS runtime for debugging", 2));
  EXPECT_EQ(silent.Count("closed"), 0u);

  queue->runOnQueueSync([&] { executor.reset(); });
  EXPECT_TRUE(silent.WaitFor("closed", 1));
}

// ---- The bridge chooses the remote executor when remote debugging is on.

std::vector<std::string>& DebugBridgeRecords() {
  static std::vector<std::string> records;
  return records;
}

class DebugBridgeProbeModule : public qx::react::NativeModule<DebugBridgeProbeModule>, public CQXSignalHandler {
 public:
  static const std::string& GetStaticName() {
    static const std::string NAME = "DebugBridgeProbe";
    return NAME;
  }
  virtual void record(std::string text) { DebugBridgeRecords().push_back(std::move(text)); }
};

QX_REACT_METHOD(DebugBridgeProbeModule, record);

// The asset-folder loader, whose development server is the emulator.
class DebugBridgeLoader : public qx::react::JsBundleLoaderLocalAsset {
 public:
  DebugBridgeLoader(const CQXString& bundle, CQXUrl proxyUrl, CQXUrl launchUrl)
      : JsBundleLoaderLocalAsset(bundle), m_proxyUrl(std::move(proxyUrl)), m_launchUrl(std::move(launchUrl)) {}
  const CQXUrl& GetDebuggerProxyUrl() const override { return m_proxyUrl; }
  const CQXUrl& GetDevToolsLaunchUrl() const override { return m_launchUrl; }

 private:
  CQXUrl m_proxyUrl;
  CQXUrl m_launchUrl;
};

TEST_F(DebugExecutorTest, TheBridgeRunsTheApplicationInTheDebuggerOnceRemoteDebuggingIsOn) {
  DebugBridgeRecords().clear();
  emulator =
      std::make_unique<DebugProxyEmulator>(DebugRecordReply("AppRegistry.runApplication", "run in the debugger"));
  ASSERT_TRUE(emulator->Ready());
  qxtest::TempDir assets;
  ASSERT_TRUE(qxtest::WriteFile(
      assets / "debug_bundle.js",
      QxBatchedBridgeScript(
          "callable.AppRegistry = { runApplication: function () {" " global.nativeModuleProxy.DebugBridgeProbe.record('run in the process'); } };")));
  const CQXAssetLocator savedLocator = CQXAssetLocator::GetDefault();
  CQXAssetLocator::GetDefault().SetAssetsPath(qxtest::PathText(assets.Path()) + "/");
  {
    qx::react::ReactBridge bridge(std::make_unique<DebugBridgeLoader>(
        CQXString("debug_bundle.js"), emulator->Url("/debugger-proxy?role=client", "ws"),
        emulator->Url("/launch-js-devtools")));
    bridge.AddModule<DebugBridgeProbeModule>();
    bridge.InitAndStart();
    ASSERT_TRUE(dispatcher.ProcessUntil([] { return DebugBridgeRecords().size() == 1; }));
    EXPECT_EQ(emulator->Messages().size(), 0u);

    bridge.SetRemoteDebuggingEnabled(true);
    Tick("prepareJSRuntime", 1);
    ASSERT_TRUE(dispatcher.ProcessUntil([] { return DebugBridgeRecords().size() == 2; }));
    EXPECT_EQ(DebugBridgeRecords(), (std::vector<std::string>{"run in the process", "run in the debugger"}));
    const std::vector<Value> runs = emulator->Messages("callFunctionReturnFlushedQueue");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(qx::dyn::toJson(runs[0]["arguments"]),
              R"(["AppRegistry","runApplication",["QxReactApp",{"rootTag":1}]])");
    const std::vector<Value> executes = emulator->Messages("executeApplicationScript");
    ASSERT_EQ(executes.size(), 1u);
    const Value config = qx::dyn::parseJson(executes[0]["inject"]["__fbBatchedBridgeConfig"].getString());
    EXPECT_EQ(config["remoteModuleConfig"][0][0], Value("DebugBridgeProbe"));
  }
  qx::react::NativeModuleBase::ClearDeferredCalls();
  CQXAssetLocator::SetDefault(savedLocator);
}

}  // namespace
