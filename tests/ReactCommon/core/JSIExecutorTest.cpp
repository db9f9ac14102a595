/*
 * Tests JSIExecutor by direct calls, with no Instance around it. Scripts define the globals that
 * the executor looks up, RecordingDelegate takes the queues and synchronous calls it hands over,
 * and the fixture's eval helpers read the outcome back from the same runtime. That runtime is
 * shared by every executor a test makes, so globals set by one executor or script are still there
 * for the next. Loading a script ends a batch of its own, which is why lists of batches start or
 * continue with "null end".
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ReactCoreTestSupport.h"
#include "TestMessageQueueThread.h"
#include "cxxreact/CxxNativeModule.h"
#include "dynamic/QxDynJson.h"
#include "jsi/JSCRuntime.h"
#include "jsireact/JSIExecutor.h"
#include "support/QxTestFixtures.h"

using namespace facebook;
using namespace facebook::react;
using qx::dyn::Value;

namespace {

// Records what the executor hands over; answers synchronous calls with [moduleId, methodId, args].
class RecordingDelegate : public ExecutorDelegate {
 public:
  // The registry may be null; LazyModuleTest uses that to check lookups without one.
  explicit RecordingDelegate(std::shared_ptr<ModuleRegistry> registry) : m_registry(std::move(registry)) {}
  std::shared_ptr<ModuleRegistry> moduleRegistry() override { return m_registry; }
  // Keeps the queue as JSON plus a word for the kind of flush. A null queue at the end of a batch
  // becomes "null end", and [[0],[1],[[2]]] flushed by script itself becomes "[[0],[1],[[2]]]
  // early".
  void dispatchNativeCalls(JSExecutor&, Value&& calls, bool isEndOfBatch) override {
    batches.push_back(qx::dyn::toJson(calls) + (isEndOfBatch ? " end" : " early"));
  }
  std::optional<Value> callNativeMethodSync(JSExecutor&, unsigned int moduleId, unsigned int methodId,
                                            Value&& args) override {
    // Id 7 is set aside to answer without a value, which script sees as undefined. Other ids are
    // echoed, so a test can read how the executor converted them.
    if (moduleId == 7) return std::nullopt;
    return Value::makeArray(int64_t(moduleId), int64_t(methodId), std::move(args));
  }

  std::vector<std::string> batches;

 private:
  std::shared_ptr<ModuleRegistry> m_registry;
};

// A bundle of modules whose code sets globalThis.loaded to [bundle, module].
class FakeUnbundle : public JSModulesUnbundle {
 public:
  // The bundle id has no effect but to show up in the generated code, which tells a test which
  // bundle served a module: bundle 5 and module 2 give "globalThis.loaded = [5,2];".
  explicit FakeUnbundle(int bundleId) : m_bundleId(bundleId) {}
  ModuleSource loadModule(uint32_t moduleId) override {
    return {std::to_string(moduleId) + ".js",
            "globalThis.loaded = [" + std::to_string(m_bundleId) + "," + std::to_string(moduleId) + "];"};
  }

 private:
  int m_bundleId;
};

// A batched bridge whose entry points echo what they were given as a one-call queue.
const char* kEchoBridge = R"(
  globalThis.__fbBatchedBridge = {
    callFunctionReturnFlushedQueue: function (m, f, a) { return [[1], [2], [[m, f, a]]]; },
    invokeCallbackAndReturnFlushedQueue: function (id, a) { return [[3], [4], [[id, a]]]; },
    flushedQueue: function () { return null; },
    callFunctionReturnResultAndFlushedQueue: function () { return null; },
  };
)";

// Holds one runtime, one registry and one delegate per test, while executors are made by the test
// itself, so it can choose the delegate and logger or destroy an executor early.
class JSIExecutorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::unique_ptr<NativeModule>> modules;
    // The only module, so its id is 0, and it is found as "Echo" without the prefix. The instance
    // pointer is empty because these tests run without one.
    modules.push_back(std::make_unique<CxxNativeModule>(
        std::weak_ptr<Instance>(), "RCTEcho", [this] { return std::make_unique<qxtest::EchoModule>(echo); }, queue));
    registry = std::make_shared<ModuleRegistry>(std::move(modules));
    delegate = std::make_shared<RecordingDelegate>(registry);
  }

  // A null delegate is allowed. Without a logger the executor doesn't install nativeLoggingHook.
  std::unique_ptr<JSIExecutor> makeExecutor(std::shared_ptr<ExecutorDelegate> withDelegate,
                                            JSIExecutor::LogFunction logger = nullptr) {
    return std::make_unique<JSIExecutor>(runtime, std::move(withDelegate), std::move(logger),
                                         JSIExecutor::runWithoutTimeout, nullptr);
  }
  void load(JSIExecutor& executor, const std::string& script) {
    executor.loadApplicationScript(std::make_unique<JSBigStdString>(script), "test.js");
  }
  // Stores the expression in a global and reads that back, so it doesn't depend on what
  // evaluateScript returns. The parentheses make script treat the text as an expression, so a
  // statement has to be wrapped in a function first.
  jsi::Value eval(const std::string& expression) {
    runtime->evaluateScript(std::make_unique<jsi::StringBuffer>("globalThis.__value = (" + expression + ");"), "");
    return runtime->globalObject().getProperty(*runtime, "__value");
  }
  // The expression must give a string. For objects and arrays use json(), which turns the value
  // into a string before it gets here.
  std::string text(const std::string& expression) { return eval(expression).getString(*runtime).utf8(*runtime); }
  std::string json(const std::string& expression) { return text("JSON.stringify(" + expression + ")"); }
  // What script catches from the statement.
  std::string caught(const std::string& statement) {
    // Returns the message alone, without the "Error: " that String(e) would put before it. The
    // fixed text "no exception" makes a statement that succeeds fail the comparison.
    return text("(function(){ try { " + statement +
                "; return 'no exception'; } catch (e) { return String(e.message); } })()");
  }

  std::shared_ptr<jsi::Runtime> runtime = jsc::makeJSCRuntime();
  std::shared_ptr<qxtest::TestMessageQueueThread> queue = std::make_shared<qxtest::TestMessageQueueThread>();
  std::shared_ptr<qxtest::EchoLog> echo = std::make_shared<qxtest::EchoLog>();
  std::shared_ptr<ModuleRegistry> registry;
  std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(JSIExecutorTest, DescribesItsRuntime) {
  auto executor = makeExecutor(delegate);
  EXPECT_EQ(text("__jsiExecutorDescription"), runtime->description());
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // ignores the part after the @.
  EXPECT_EQ(executor->description().rfind("JSI <JSCRuntime@", 0), 0u) << executor->description();
  EXPECT_EQ(executor->javaScriptContext(), runtime.get());
  EXPECT_FALSE(executor->inspectable());
}

TEST_F(JSIExecutorTest, ABundleWithoutBatchedBridgeEndsItsBatchWithNoCalls) {
  auto executor = makeExecutor(delegate);
  // The variable turns true if loading calls the require function. It has to stay false, since
  // binding to the bridge waits for the first call that needs it.
  load(*executor,
       "globalThis.required = false; globalThis.__fbRequireBatchedBridge = function () { required = true; };");
  EXPECT_EQ(delegate->batches, (std::vector<std::string>{"null end"}));
  EXPECT_FALSE(eval("required").getBool());

  // Without a delegate there is nobody to receive the end of the batch, and loading must cope with
  // that.
  auto alone = makeExecutor(nullptr);
  EXPECT_NO_THROW(load(*alone, "globalThis.x = 1;"));
}

TEST_F(JSIExecutorTest, CallsAndCallbacksReturnTheirQueuesAsEndsOfBatches) {
  auto executor = makeExecutor(delegate);
  load(*executor, kEchoBridge);
  executor->callFunction("Mod", "fn", Value::makeArray(1, "two", Value::makeObject({{"k", true}})));
  // Callback ids are doubles. This number is 2^53 + 1, which a double can't hold, so it is rounded
  // to 9007199254740992, the value in the expected text.
  executor->invokeCallback(9007199254740993.0, Value::makeArray());
  EXPECT_EQ(delegate->batches,
            (std::vector<std::string>{"null end", R"([[1],[2],[["Mod","fn",[1,"two",{"k":true}]]]] end)",
                                      R"([[3],[4],[[9007199254740992,[]]]] end)"}));
}

TEST_F(JSIExecutorTest, BindsThroughTheRequireFunctionOnFirstCall) {
  auto executor = makeExecutor(delegate);
  // The script moves the bridge to __saved, deletes the usual global and installs a require
  // function returning the saved object. The call below can therefore reach the bridge only
  // through that function.
  load(
      *executor,
      std::string("globalThis.__fbRequireBatchedBridge = function () { ") +
          "var saved = globalThis.__fbBatchedBridge; return saved; };" + kEchoBridge +
          "globalThis.__saved = __fbBatchedBridge; delete globalThis.__fbBatchedBridge;" "__fbRequireBatchedBridge = function () { return __saved; };");
  executor->callFunction("A", "b", Value::makeArray());
  EXPECT_EQ(delegate->batches.back(), R"([[1],[2],[["A","b",[]]]] end)");
}

TEST_F(JSIExecutorTest, BindingFailuresPropagateUnwrappedAndAreRetried) {
  auto executor = makeExecutor(delegate);
  load(*executor, "globalThis.x = 1;");
  try {
    executor->callFunction("A", "b", Value::makeArray());
    FAIL() << "no exception";
  } catch (const jsi::JSError& error) {
    // The message comes without "Error calling A.b", which is added only to errors thrown by the
    // bridge's own functions.
    EXPECT_EQ(error.message(), "getPropertyAsObject: property '__fbRequireBatchedBridge' is not an Object");
  }
  // Now the function exists but yields no bridge, which is a different failure with another
  // exception type.
  eval("globalThis.__fbRequireBatchedBridge = function () { return undefined; }");
  EXPECT_THROW(
      {
        try {
          executor->invokeCallback(1, Value::makeArray());
        } catch (const jsi::JSINativeException& error) {
          EXPECT_STREQ(error.what(), "Could not get BatchedBridge, make sure your bundle is packaged correctly");
          // Thrown on so that the surrounding EXPECT_THROW still sees it; the inner handler is
          // there just to compare the text.
          throw;
        }
      },
      jsi::JSINativeException);
  // The bridge script is a statement, so it is wrapped in a function to fit eval(). The next call
  // succeeds only if the two failures before it weren't remembered.
  eval(std::string("(function(){") + kEchoBridge + "})()");
  executor->invokeCallback(5, Value::makeArray());
  EXPECT_EQ(delegate->batches.back(), "[[3],[4],[[5,[]]]] end");
}

TEST_F(JSIExecutorTest, JavaScriptErrorsComeBackNamedWithTheCauseNested) {
  auto executor = makeExecutor(delegate);
  load(*executor, "globalThis.__fbBatchedBridge = { callFunctionReturnFlushedQueue: function () { throw new "
                  "Error('boom'); }, invokeCallbackAndReturnFlushedQueue: function () { throw new Error('bang'); }, "
                  "flushedQueue: function () { return null; }, callFunctionReturnResultAndFlushedQueue: function () "
                  "{} };");
  // Loading has already produced one batch, so the check at the end compares with this count and
  // not with zero.
  const size_t before = delegate->batches.size();
  EXPECT_EQ(qxtest::describeJsError([&] { executor->callFunction("Mod", "fn", Value::makeArray()); }),
            "Error calling Mod.fn: boom");
  EXPECT_EQ(qxtest::describeJsError([&] { executor->invokeCallback(3, Value::makeArray()); }),
            "Error invoking callback 3: bang");
  EXPECT_EQ(delegate->batches.size(), before);
}

TEST_F(JSIExecutorTest, FlushImmediateHandsOverAnEarlyQueue) {
  auto executor = makeExecutor(delegate);
  load(*executor, "nativeFlushQueueImmediate([[0],[1],[[2]]]);");
  // The early queue comes first because script flushes it while it is still being evaluated; the
  // end of the batch follows when loading is done.
  EXPECT_EQ(delegate->batches, (std::vector<std::string>{"[[0],[1],[[2]]] early", "null end"}));
  EXPECT_EQ(caught("nativeFlushQueueImmediate()"),
            "Exception in HostFunction: nativeFlushQueueImmediate arg count must be 1");
}

TEST_F(JSIExecutorTest, SyncHookTruncatesIdsAndChecksItsArguments) {
  auto executor = makeExecutor(delegate);
  load(*executor, "");
  // Ids are clamped to the range of an unsigned int: -1 becomes 0, and 4294967296, one above the
  // maximum, becomes 4294967295.
  EXPECT_EQ(json("nativeCallSyncHook(-1, 4294967296, [1, 'a'])"), "[0,4294967295,[1,\"a\"]]");
  // A fraction is cut off, not rounded, so 2.9 gives 2, and NaN gives 0.
  EXPECT_EQ(json("nativeCallSyncHook(2.9, NaN, [])"), "[2,0,[]]");
  EXPECT_EQ(text("typeof nativeCallSyncHook(7, 0, [])"), "undefined");
  EXPECT_EQ(caught("nativeCallSyncHook(1, 2)"), "Exception in HostFunction: nativeCallSyncHook arg count must be 3");
  EXPECT_EQ(caught("nativeCallSyncHook(1, 2, {})"), "Exception in HostFunction: method parameters should be array");
  // A number fails one step before the {} above: it isn't an object at all, so the check for an
  // array isn't reached and the text differs.
  EXPECT_EQ(caught("nativeCallSyncHook(1, 2, 3)"), "Value is not an Object");
}

TEST_F(JSIExecutorTest, LoggingHookNeedsALoggerAndAnIntegralLevel) {
  // This executor has to come first. The runtime is shared, so after the one with a logger the
  // hook would already be defined.
  auto silent = makeExecutor(delegate);
  load(*silent, "");
  EXPECT_EQ(text("typeof nativeLoggingHook"), "undefined");

  // Declared before the executor whose logger refers to it, so it is destroyed after that
  // executor.
  std::vector<std::string> lines;
  auto executor = makeExecutor(delegate, [&](const std::string& message, unsigned int level) {
    lines.push_back(std::to_string(level) + " " + message);
  });
  load(*executor, "nativeLoggingHook('héllo', 2);");
  EXPECT_EQ(lines, (std::vector<std::string>{"2 héllo"}));
  // Only the fact that 2.5 is refused is checked here, not the wording.
  EXPECT_NE(caught("nativeLoggingHook('x', 2.5)"), "no exception");
  EXPECT_EQ(caught("nativeLoggingHook('x')"), "Exception in HostFunction: nativeLoggingHook takes 2 arguments");
  // Still one line, so neither refused call got as far as the logger.
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(JSIExecutorTest, NullScriptIsRefused) {
  auto executor = makeExecutor(delegate);
  EXPECT_THROW(executor->loadApplicationScript(nullptr, "http://debugger/app.bundle"), std::invalid_argument);
  EXPECT_THROW(executor->setGlobalVariable("g", nullptr), std::invalid_argument);
  // The refusal comes before any script work, so not even the "null end" of a normal load is
  // recorded.
  EXPECT_TRUE(delegate->batches.empty());
}

TEST_F(JSIExecutorTest, GlobalsAndBundlesFromFilesAndRegistries) {
  auto executor = makeExecutor(delegate);
  // The text is parsed as JSON, so script gets an object and not a string.
  executor->setGlobalVariable("config", std::make_unique<JSBigStdString>(R"({"a":[1,null]})"));
  EXPECT_EQ(json("config"), R"({"a":[1,null]})");

  qxtest::TempDir dir;
  ASSERT_TRUE(qxtest::WriteFile(dir / "seg.js", "globalThis.fromFile = 'yes';"));
  // With no bundle registry set, registering a bundle evaluates its file as an ordinary script
  // right away.
  executor->registerBundle(3, (dir / "seg.js").string());
  EXPECT_EQ(text("fromFile"), "yes");

  load(*executor, "");
  EXPECT_EQ(text("typeof nativeRequire"), "undefined");
  // Bundle 0 is given directly and the others come from the function, called with a path. The fake
  // ignores the path and always gives bundle 5.
  executor->setBundleRegistry(RAMBundleRegistry::multipleBundlesRegistry(
      std::make_unique<FakeUnbundle>(0), [](std::string) { return std::make_unique<FakeUnbundle>(5); }));
  // Kept to compare with the function that script sees after the registry has been replaced.
  eval("globalThis.firstRequire = nativeRequire");
  // Without a second argument the module comes from bundle 0, hence [0,4].
  eval("nativeRequire(4)");
  EXPECT_EQ(json("loaded"), "[0,4]");
  executor->registerBundle(5, "/five");
  // The module id comes first and the bundle id second, while the recorded pair is the other way
  // round: [5,2].
  eval("nativeRequire(2, 5)");
  EXPECT_EQ(json("loaded"), "[5,2]");
  EXPECT_EQ(caught("nativeRequire()"), "Exception in HostFunction: Got wrong number of args");

  executor->setBundleRegistry(RAMBundleRegistry::singleBundleRegistry(std::make_unique<FakeUnbundle>(9)));
  // Replacing the registry must leave the same function object in place, so a reference that
  // script kept also loads from the new registry, as [9,1] shows.
  EXPECT_TRUE(eval("firstRequire === nativeRequire").getBool());
  eval("nativeRequire(1)");
  EXPECT_EQ(json("loaded"), "[9,1]");
}

TEST_F(JSIExecutorTest, ProxyAnswersNameAndRefusesAssignment) {
  auto executor = makeExecutor(delegate);
  load(*executor, "");
  EXPECT_EQ(text("nativeModuleProxy.name"), "NativeModules");
  EXPECT_EQ(caught("nativeModuleProxy.Echo = 1"),
            "Exception in HostObject::set: Unable to put on NativeModules: Operation unsupported");
}

TEST_F(JSIExecutorTest, ProxyOutlivingItsExecutorAnswersNull) {
  auto executor = makeExecutor(delegate);
  // The generator is defined so that the null below must come from the missing executor; without a
  // generator a live executor throws instead.
  load(*executor, "globalThis.__fbGenNativeModule = function (c, i) { return { module: {} }; };");
  executor.reset();
  EXPECT_TRUE(eval("nativeModuleProxy.Echo").isNull());
}

// Adds nothing to the fixture; it gives the tests of module generation a suite name of their own.
class LazyModuleTest : public JSIExecutorTest {};

TEST_F(LazyModuleTest, GeneratesEachModuleOnceFromItsConfiguration) {
  auto executor = makeExecutor(delegate);
  load(
      *executor,
      "globalThis.generated = []; globalThis.__fbGenNativeModule = function (config, id) { " "generated.push([config, id]); return { name: config[0], module: { id: id } }; };");
  // Both reads must give the same object. The generator makes a new one per call, so this holds
  // only if the first result is kept.
  EXPECT_TRUE(eval("nativeModuleProxy.Echo === nativeModuleProxy.Echo").getBool());
  EXPECT_TRUE(eval("nativeModuleProxy.Missing").isNull());
  // Lookup takes the name without its prefix, so the name used at registration finds nothing.
  EXPECT_TRUE(eval("nativeModuleProxy.RCTEcho").isNull());
  // One entry for four reads: the second read of Echo came from the kept object, and the two
  // unknown names never got to the generator. The final 0 is the module's id.
  EXPECT_EQ(json("generated"),
            R"([[["Echo",{"greeting":"hello"},["echo","echoPromise","echoSync","record"],[1],[2]],0]])");
}

TEST_F(LazyModuleTest, WithoutRegistryEveryNameIsNull) {
  auto executor = makeExecutor(std::make_shared<RecordingDelegate>(nullptr));
  // The getter counts how often the generator is looked up. It must stay at 0, since without a
  // registry there is nothing to generate from.
  load(
      *executor,
      "globalThis.read = 0; Object.defineProperty(globalThis, '__fbGenNativeModule', " "{ get: function () { read++; return function () {}; } });");
  EXPECT_TRUE(eval("nativeModuleProxy.Echo").isNull());
  EXPECT_EQ(eval("read").getNumber(), 0);
}

TEST_F(LazyModuleTest, GeneratorFailuresReachScriptAndAreRetried) {
  auto executor = makeExecutor(delegate);
  load(*executor, "");
  EXPECT_EQ(caught("nativeModuleProxy.Echo"), "getPropertyAsObject: property '__fbGenNativeModule' is not an Object");
  // The generator is read once and kept; what it answers comes from globalThis.answer.
  eval("globalThis.answer = {}");
  eval("globalThis.__fbGenNativeModule = function () { return globalThis.answer; }");
  EXPECT_EQ(caught("nativeModuleProxy.Echo"), "getPropertyAsObject: property 'module' is not an Object");
  // The same generator now answers with a module, and the read works, so the failed attempt before
  // it wasn't kept as the result for Echo.
  eval("globalThis.answer = { module: { ok: 1 } }");
  EXPECT_EQ(eval("nativeModuleProxy.Echo.ok").getNumber(), 1);
}

TEST_F(LazyModuleTest, ANullModuleFromTheGeneratorStopsTheProgram) {
  // Makes the child process run the test afresh instead of continuing from a fork, which matters
  // because the fixture has a queue thread and a fork copies only the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto executor = makeExecutor(delegate);
  load(*executor, "globalThis.__fbGenNativeModule = function () { return null; };");
  // The statement runs in the child, so this process survives. The text is a regular expression,
  // hence the escaped parentheses.
  EXPECT_DEATH(eval("nativeModuleProxy.Echo"),
               "Check failed: !moduleInfo.isNull\\(\\) Module returned from genNativeModule is null");
}

}  // namespace
