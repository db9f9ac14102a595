/*
 * Runs a whole Instance against a JavaScriptCore runtime, native modules and a separate queue
 * thread, and checks what comes back from script. The usual path is start(), which builds the
 * registry, executor and bridge, then loadEchoBundle(), then calls by module and method name.
 * Script answers by calling the echo module, whose records land in the echo log, while log lines
 * go to jsLog and errors to callbackLog. Those logs are filled while the test thread runs on, so
 * tests wait for a record, an error count or a round trip before comparing.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ReactCoreTestSupport.h"
#include "TestMessageQueueThread.h"
#include "cxxreact/CxxNativeModule.h"
#include "cxxreact/Instance.h"
#include "dynamic/QxDynJson.h"
#include "jsi/JSCRuntime.h"
#include "jsireact/JSIExecutor.h"
#include "support/QxTestFixtures.h"

using namespace facebook;
using namespace facebook::react;
using facebook::xplat::module::CxxModule;
using qx::dyn::Value;

namespace {

// A module with only constants, and one with nothing at all.
class ConstantsModule : public CxxModule {
 public:
  explicit ConstantsModule(bool withConstants) : m_withConstants(withConstants) {}
  std::string moduleName() override { return "Constants"; }
  std::map<std::string, Value> exportedConstants() override {
    // With neither constants nor methods the registry has no configuration to give, which is how
    // start() comes to put a null between the other two modules.
    if (!m_withConstants) return {};
    return {{"pi", 3.5}};
  }
  std::vector<Method> exportedMethods() override { return {}; }

 private:
  bool m_withConstants;
};

std::string bundleText() { return qxtest::ReadFile(qxtest::SourceDir() / "tests/fixtures/reactcore/echo_bundle.js"); }

class InstanceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Goes first, so that errors raised on the queue during destruction are counted by the check
    // below. A test that already dropped the instance loses nothing, since resetting an empty
    // pointer does nothing.
    instance.reset();
    EXPECT_TRUE(queue->EscapedErrors().empty());
  }

  // Starts the instance as the bridge host does: every module created while asking for the
  // configuration, which goes to script as "__fbBatchedBridgeConfig".
  void start() {
    // The position in this list is the module's id: Echo is 0, Empty is 1 and RCTConstOnly is 2.
    // Expected texts below depend on this order.
    std::vector<std::unique_ptr<NativeModule>> modules;
    modules.push_back(std::make_unique<CxxNativeModule>(
        instance, "Echo", [log = echo] { return std::make_unique<qxtest::EchoModule>(log); }, queue));
    modules.push_back(std::make_unique<CxxNativeModule>(
        instance, "Empty", [] { return std::make_unique<ConstantsModule>(false); }, queue));
    modules.push_back(std::make_unique<CxxNativeModule>(
        instance, "RCTConstOnly", [] { return std::make_unique<ConstantsModule>(true); }, queue));
    auto registry = std::make_shared<ModuleRegistry>(std::move(modules), [](const std::string&) { return true; });

    Value remoteModuleConfig = Value::makeArray();
    // The names come back without their prefix, "RCTConstOnly" as "ConstOnly", and the lookup by
    // name needs that short form.
    for (const auto& name : registry->registeredModuleNames()) {
      auto entry = registry->moduleConfigFor(name);
      // A module without a configuration still takes its slot as null. Leaving it out would shift
      // ConstOnly from index 2 to 1, away from its id in the registry.
      remoteModuleConfig.append(entry ? entry->config : Value());
    }
    const std::string config = qx::dyn::toJson(Value::makeObject({{"remoteModuleConfig", remoteModuleConfig}}));

    auto factory = std::make_shared<JSIExecutorFactory>(
        jsc::makeJSCRuntime(),
        [log = jsLog](const std::string& message, unsigned int level) {
          // Log lines are stored in the same form as echo records, with the message as the tag and
          // the level as the value, so a test can wait for a message and then read its level.
          log->waiter.Update([&] { log->records.emplace_back(message, int64_t(level)); });
        },
        nullptr);
    instance->initializeBridge(std::make_unique<qxtest::RecordingCallback>(callbackLog), factory, queue, registry);
    instance->setGlobalVariable("__fbBatchedBridgeConfig", std::make_unique<JSBigStdString>(config));
  }

  // Returns void because ASSERT_FALSE leaves the function with a plain return. The last argument
  // asks for a load that doesn't hold up the caller; SynchronousLoadWaitsForTheBridge passes true
  // instead.
  void loadEchoBundle() {
    std::string text = bundleText();
    ASSERT_FALSE(text.empty()) << "tests/fixtures/reactcore/echo_bundle.js not found below QX_SOURCE_DIR";
    instance->loadBundleText(std::make_unique<JSBigStdString>(std::move(text)), "echo.js", false);
  }

  // One full round trip through script; when it returns, everything queued before it has run.
  void roundTrip() {
    // Counted before the call, so that only a pong recorded later can end the wait. With two pongs
    // so far, the wait ends at the third.
    const size_t before = pongs();
    instance->callJsModuleFunction("EchoTest", "ping", Value::makeArray(int64_t(before)));
    // The condition uses countOf() and not pongs(), because pongs() locks the waiter's mutex
    // itself.
    ASSERT_TRUE(echo->waiter.WaitFor([&] { return countOf("pong") > before; }));
  }
  // Adds 1 for each record whose tag matches, so the tags pong, first, pong give 2 for "pong". It
  // takes no lock; pongs() is the locking form.
  size_t countOf(const std::string& tag) {
    size_t count = 0;
    for (const auto& record : echo->records) count += record.first == tag;
    return count;
  }
  size_t pongs() {
    std::lock_guard<std::mutex> lock(echo->waiter.Mutex());
    return countOf("pong");
  }
  std::string recorded(const std::string& tag) { return qx::dyn::toJson(echo->Record(tag)); }
  // Waits for at least this many errors, so a surplus doesn't stall the wait. Tests compare the
  // list afterwards, which is where an unexpected extra error shows.
  bool waitForErrors(size_t count) {
    return callbackLog->waiter.WaitFor([&] { return callbackLog->errors.size() >= count; });
  }

  // Declared before the instance and therefore destroyed after it, as members go in reverse order.
  std::shared_ptr<qxtest::TestMessageQueueThread> queue = std::make_shared<qxtest::TestMessageQueueThread>();
  std::shared_ptr<Instance> instance = std::make_shared<Instance>();
  std::shared_ptr<qxtest::CallbackLog> callbackLog = std::make_shared<qxtest::CallbackLog>();
  std::shared_ptr<qxtest::EchoLog> echo = std::make_shared<qxtest::EchoLog>();
  std::shared_ptr<qxtest::EchoLog> jsLog = std::make_shared<qxtest::EchoLog>();
};

TEST_F(InstanceTest, HandWrittenBundleMakesEveryLegOfTheRoundTrip) {
  start();
  loadEchoBundle();
  instance->callJsModuleFunction("EchoTest", "start", Value::makeArray());
  ASSERT_TRUE(echo->WaitForRecord("callback"));
  // The promise settles in a microtask after its callback's call returned; its record leaves with
  // a later queue.
  for (int i = 0; i < 10 && countOf("promise") == 0; ++i) roundTrip();

  EXPECT_EQ(recorded("proxyName"), R"("NativeModules")");
  // The last two lists hold method indexes: [1] is echoPromise, the promise method, and [2] is
  // echoSync, the synchronous one. The null is the Empty module.
  EXPECT_EQ(
      recorded("remoteModuleConfig"),
      R"([["Echo",{"greeting":"hello"},["echo","echoPromise","echoSync","record"],[1],[2]],null,)" R"(["ConstOnly",{"pi":3.5}]])");
  EXPECT_EQ(recorded("generatedConfig"),
            R"(["Echo",{"greeting":"hello"},["echo","echoPromise","echoSync","record"],[1],[2]])");
  EXPECT_EQ(recorded("missing"), "[null,null,true]");
  EXPECT_EQ(recorded("constant"), R"("hello")");
  EXPECT_EQ(recorded("sync"), R"("by sync hook")");
  EXPECT_EQ(recorded("callback"), R"("by callback")");
  EXPECT_EQ(recorded("promise"), R"("by promise")");
  ASSERT_TRUE(jsLog->WaitForRecord("started"));
  EXPECT_EQ(jsLog->Record("started").getInt(), 1);

  // Lets the work queued by the earlier calls finish before the batch and pending counters are
  // compared.
  roundTrip();
  EXPECT_GE(callbackLog->batchesComplete, 1);
  EXPECT_TRUE(callbackLog->Errors().empty());
  // Both counters are read under one lock, so that a change between the two reads can't make them
  // differ.
  std::lock_guard<std::mutex> lock(callbackLog->waiter.Mutex());
  EXPECT_EQ(callbackLog->pendingAdded, callbackLog->pendingRemoved);
}

TEST_F(InstanceTest, EarlyFlushesReachModulesBeforeTheCallReturns) {
  start();
  loadEchoBundle();
  instance->callJsModuleFunction("EchoTest", "flushEarly", Value::makeArray("first"));
  // No separate wait for the "first" record is needed: it must be there by the time a later ping
  // has been answered.
  roundTrip();
  EXPECT_EQ(recorded("first"), R"("early")");
  EXPECT_TRUE(callbackLog->Errors().empty());
}

TEST_F(InstanceTest, MalformedBatchIsReportedWithTheParserTextAndScriptGoesOn) {
  start();
  loadEchoBundle();
  // The outermost array is the argument list. Its single argument, [[1],[2]], is what script hands
  // back as its queue, and with two members it is refused as "size == 2".
  instance->callJsModuleFunction("EchoTest", "returnQueue",
                                 Value::makeArray(Value::makeArray(Value::makeArray(1), Value::makeArray(2))));
  ASSERT_TRUE(waitForErrors(1));
  EXPECT_EQ(callbackLog->Errors(), (std::vector<std::string>{"Malformed calls from JS: size == 2"}));
  instance->callJsModuleFunction("EchoTest", "returnQueue", Value::makeArray("text"));
  ASSERT_TRUE(waitForErrors(2));
  EXPECT_EQ(callbackLog->Errors()[1], "Malformed calls from JS: input isn't array but string");
  // Succeeds only if the bridge still carries calls after both refusals.
  roundTrip();
}

TEST_F(InstanceTest, JavaScriptExceptionInACallReachesTheErrorCallback) {
  start();
  loadEchoBundle();
  instance->callJsModuleFunction("EchoTest", "throwError", Value::makeArray("boom"));
  instance->callJsModuleFunction("EchoTest", "unknown", Value::makeArray());
  ASSERT_TRUE(waitForErrors(2));
  EXPECT_EQ(callbackLog->Errors(),
            (std::vector<std::string>{"Error calling EchoTest.throwError: boom",
                                      "Error calling EchoTest.unknown: No callable method " "EchoTest.unknown"}));
  roundTrip();
}

TEST_F(InstanceTest, ABundleThatThrowsTurnsLaterCallsIntoBadBundleErrors) {
  // Starts capturing before the script runs, as the counted line is logged while the calls are
  // handled.
  qxtest::GlogCapture glog;
  start();
  instance->loadBundleText(std::make_unique<JSBigStdString>("throw new Error('broken bundle');"), "bad.js", false);
  instance->callJsModuleFunction("EchoTest", "ping", Value::makeArray());
  instance->invokeJsCallback(3, Value::makeArray());
  // Three errors are due, one for the throwing script and one for each of the two calls after it.
  ASSERT_TRUE(waitForErrors(3));
  EXPECT_EQ(callbackLog->Errors(),
            (std::vector<std::string>{"broken bundle",
                                      "Attempting to call JS function on a bad application bundle: EchoTest.ping()",
                                      "Attempting to invoke JS callback on a bad application bundle."}));
  // The callback id 3 appears in the log line only; the error handed to the callback leaves it
  // out.
  EXPECT_EQ(glog.Count("Attempting to call JS callback on a bad application bundle: 3"), 1u);
}

TEST_F(InstanceTest, ScriptSourceUrlWithoutScriptIsRefusedNotEvaluated) {
  start();
  instance->setScriptSourceUrl("http://127.0.0.1:8081/index.bundle");
  ASSERT_TRUE(waitForErrors(1));
  EXPECT_EQ(callbackLog->Errors(),
            (std::vector<std::string>{"No application script to evaluate for \"http://127.0.0.1:8081/index.bundle\""}));
}

TEST_F(InstanceTest, DestroySkipsQueuedCalls) {
  start();
  loadEchoBundle();
  roundTrip();
  std::promise<void> blocking;
  std::promise<void> release;
  // Shared because the queued task keeps its own copy, and a plain future can't be copied.
  std::shared_future<void> released = release.get_future().share();
  queue->runOnQueue([&blocking, released] {
    blocking.set_value();
    released.wait();
  });
  // Once the blocking task is running it no longer counts as waiting, so the pending count below
  // covers only what is queued after it.
  blocking.get_future().wait();
  instance->callJsModuleFunction("EchoTest", "ping", Value::makeArray(99));

  // Runs on its own thread because destruction may have to wait for the held queue, and this
  // thread must stay free to release it.
  std::thread destroyer([&] { instance.reset(); });
  // The two waiting entries are the ping and the one that destruction adds. Releasing earlier
  // could let the ping run before destruction has begun.
  ASSERT_TRUE(qxtest::PollUntil([&] { return queue->PendingCount() == 2; }));
  release.set_value();
  destroyer.join();
  // The one pong is from the round trip above; the ping with 99 was dropped.
  EXPECT_EQ(pongs(), 1u);
}

TEST_F(InstanceTest, SynchronousLoadWaitsForTheBridge) {
  std::promise<void> loaded;
  // The loader may get going before or after start(), and the load has to succeed either way. The
  // promise is set only once the load call has returned.
  std::thread loader([&] {
    instance->loadBundleText(std::make_unique<JSBigStdString>(bundleText()), "echo.js", true);
    loaded.set_value();
  });
  start();
  loaded.get_future().wait();
  loader.join();
  roundTrip();
}

TEST_F(InstanceTest, NeverStartedAnswersNoContext) {
  EXPECT_EQ(instance->javaScriptContext(), nullptr);
  EXPECT_FALSE(instance->inspectable());
  // A call made before the bridge exists must neither crash nor prevent the later start.
  instance->callJsModuleFunction("A", "b", Value::makeArray());
  start();
  EXPECT_NE(instance->javaScriptContext(), nullptr);
}

TEST_F(InstanceTest, RamBundleFilesLoadTheirStartupCodeAndModules) {
  qxtest::TempDir dir;
  EXPECT_FALSE(Instance::isIndexedRamBundleFile((dir / "missing").c_str()));
  // The length is given because the bytes contain zeros; without it the string would end at the
  // first one, after 4 bytes instead of 11.
  ASSERT_TRUE(qxtest::WriteFile(dir / "short", std::string("\xE5\xD1\x0B\xFB\0\0\0\0\0\0\0", 11)));
  EXPECT_FALSE(Instance::isIndexedRamBundleFile((dir / "short").c_str()));
  ASSERT_TRUE(qxtest::WriteFile(dir / "plain.js", "globalThis.plain = 'a plain script';"));
  EXPECT_FALSE(Instance::isIndexedRamBundleFile((dir / "plain.js").c_str()));

  // toJson turns the bundle text into a quoted and escaped JSON string, so its quotes and line
  // breaks can't end the recipe's string early.
  const std::string recipe = R"({"startup": )" + qx::dyn::toJson(Value(bundleText())) +
                             R"(, "modules": ["nativeModuleProxy.Echo.record('module', 'one');"]})";
  const auto bundle = dir / "app.ram";
  // The recipe is passed as an argument to '%s' and not as the format, so percent signs and
  // backslashes in it arrive unchanged on the tool's input.
  const qxtest::CommandResult made =
      qxtest::Run("printf '%s' " + qxtest::ShellQuote(recipe) + " | " + qxtest::ShellQuote(qxtest::Python()) + " " +
                  qxtest::ShellQuote((qxtest::ToolsDir() / "make_ram_bundle.py").string()) + " " +
                  qxtest::ShellQuote(bundle.string()));
  ASSERT_EQ(made.status, 0) << made.output;
  EXPECT_TRUE(Instance::isIndexedRamBundleFile(bundle.c_str()));

  start();
  instance->loadRamBundleFile(bundle.string(), "app.ram", false);
  // Module 0 is the first entry of the recipe's "modules" list; running it records "one" under
  // "module".
  instance->callJsModuleFunction("EchoTest", "require", Value::makeArray(0));
  roundTrip();
  EXPECT_EQ(recorded("module"), R"("one")");
  // A file that is no RAM bundle is refused by an exception in the calling thread, not through the
  // error callback.
  EXPECT_THROW(instance->loadRamBundleFile((dir / "plain.js").string(), "plain.js", false), std::exception);
}

}  // namespace
