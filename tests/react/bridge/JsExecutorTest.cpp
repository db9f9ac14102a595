/*
 * Drives a real executor through the React core: a run starts an Instance on a JavaScript thread,
 * loads a small script in place of the batched bridge and calls its "Test" functions. Script
 * queues native calls as parallel lists of module ids, method ids and arguments, then hands them
 * back or flushes them early. The test modules, the host and the instance callback note what
 * reaches them in one mutex-guarded log, while script's own output is picked out of the captured
 * log lines. The order is Start, Load, Call; the last two drain the queue before returning, so a
 * test can compare results right after them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/ExecutorStateDelegate.h"
#include "bridge/InProcessExecutor.h"
#include "bridge/MessageQueueThread.h"
#include "cxxreact/CxxModule.h"
#include "cxxreact/CxxNativeModule.h"
#include "cxxreact/Instance.h"
#include "cxxreact/ModuleRegistry.h"
#include "jsi/jsi.h"
#include "support/QxLogCapture.h"

using facebook::react::CxxNativeModule;
using facebook::react::Instance;
using facebook::react::JSBigStdString;
using facebook::react::NativeModule;
using facebook::xplat::module::CxxModule;
using qx::dyn::Value;
using qx::react::JsExecutor;
using qx::react::JsExecutorFactory;
using qx::react::MessageQueueThread;

namespace {

// The batched bridge reduced to what the executor's tests call: module 0, method 0 is the
// recorder's "record"; "Test" is the callable module.
constexpr const char* kJsExecutorBundle = R"JS(
(function (global) {
  var queue = [[], [], [], 0];
  function take() {
    if (queue[0].length === 0) return null;
    var taken = queue;
    queue = [[], [], [], taken[3] + taken[0].length];
    return taken;
  }
  function record(value) { queue[0].push(0); queue[1].push(0); queue[2].push([value]); }
  var callable = {
    Test: {
      log: function (message, level) { global.nativeLoggingHook(message, level); },
      config: function () { global.nativeLoggingHook(JSON.stringify(global.__fbBatchedBridgeConfig), 0); },
      marker: function () { global.nativeLoggingHook(String(global.marker), 0); },
      threeParts: function () {
        record('one');
        global.nativeFlushQueueImmediate(take());
        record('two');
        global.nativeFlushQueueImmediate(take());
      },
      emptyFirstPart: function () { global.nativeFlushQueueImmediate(null); },
      // Module 1 is the nester: "nested" (asynchronous) and "nestedSync" take a nested value.
      sendNested: function (depth) {
        queue[0].push(1); queue[1].push(0); queue[2].push([nested(depth)]);
        record('after ' + depth);
      },
      sendNestedSync: function (depth) {
        try {
          global.nativeLoggingHook('sync ' + depth + ': ' + global.nativeCallSyncHook(1, 1, [nested(depth)]), 0);
        } catch (error) {
          global.nativeLoggingHook('sync ' + depth + ' threw: ' + error.message, 0);
        }
      },
      receiveNested: function (value) { global.nativeLoggingHook('received ' + depthOf(value), 0); },
      // Calls that cannot be made between two that can, in the queue handed back or flushed early.
      badCall: function (kind, flushEarly) {
        record('before ' + kind);
        var cyclic = {};
        cyclic.self = cyclic;
        var bad = {
          'a structure that contains itself': [0, 0, [cyclic]],
          'a function': [0, 0, [function () {}]],
          'module id 1.5': [1.5, 0, ['x']],
          'an unknown module id': [99, 0, ['x']],
          'an unknown method id': [0, 9, ['x']],
          'arguments that are no array': [0, 0, 'x'],
        }[kind];
        queue[0].push(bad[0]); queue[1].push(bad[1]); queue[2].push(bad[2]);
        record('after ' + kind);
        if (flushEarly) global.nativeFlushQueueImmediate(take());
      },
    },
  };
  // A value `depth` arrays deep around a string, and the depth of such a value.
  function nested(depth) {
    var value = 'leaf';
    for (var i = 0; i < depth; i++) value = [value];
    return value;
  }
  function depthOf(value) {
    var depth = 0;
    for (; Array.isArray(value); value = value[0]) depth++;
    return depth;
  }
  global.__fbBatchedBridge = {
    callFunctionReturnFlushedQueue: function (m, f, a) { callable[m][f].apply(null, a); return take(); },
    invokeCallbackAndReturnFlushedQueue: function () { return take(); },
    flushedQueue: function () { return take(); },
    callFunctionReturnResultAndFlushedQueue: function () { return [null, take()]; },
  };
})(globalThis);
)JS";

// What the host heard, from the JavaScript thread.
struct JsExecutorHostLog {
  // Guards the lists, counters and flag below, which the JavaScript thread writes while the test
  // reads. The gate is read without it, so it has to be set before the run starts.
  std::mutex mutex;
  // Borrowed pointers: an entry may be used only while the instance that owns its executor is
  // alive.
  std::vector<JsExecutor*> executors;
  std::vector<std::string> descriptions;
  int scriptsLoaded = 0;
  int batchesStarted = 0;
  int batchesEnded = 0;
  // Falls to false at the first batch signal raised off the JavaScript thread and stays there, so
  // one read at the end covers every signal counted so far.
  bool signalsOnQueue = true;
  std::vector<std::string> recorded;
  // Load failures told to the host, JavaScript task errors and native call errors share this list
  // in order of arrival. Only the first kind carries the "script failed: " prefix.
  std::vector<std::string> errors;
  // What the "Blocker" module's synchronous "hold" waits for.
  std::shared_future<void> gate;
};

// The executor's view of its host, cut down to noting events. The getters return null or empty
// values because these tests need no bridge, bundle address or debugger.
class JsExecutorTestHost : public qx::react::ExecutorStateDelegate {
 public:
  JsExecutorTestHost(std::shared_ptr<JsExecutorHostLog> log, std::shared_ptr<MessageQueueThread> queue)
      : m_log(std::move(log)), m_queue(std::move(queue)) {}

  // Makes the hook the bridge uses to add its own functions fail with a JavaScript error.
  bool failInHook = false;

  // With failInHook set, the evaluated script throws out of this method before any signal is
  // connected or the executor is noted, so a failed start leaves no entry in the log.
  void OnJSExecutorAvailable(JsExecutor* executor) override {
    if (failInHook) {
      static_cast<facebook::jsi::Runtime*>(executor->javaScriptContext())
          ->evaluateScript(std::make_unique<facebook::jsi::StringBuffer>("throw new Error('hook failed');"), "hook.js");
    }
    // The handlers hold their own references to the log and queue instead of this host, so what
    // they touch stays valid for as long as they are connected.
    executor->NativeCallBatchStarted.Connect(
        [log = m_log, queue = m_queue] { Count(*log, *queue, log->batchesStarted); });
    executor->NativeCallBatchEnded.Connect([log = m_log, queue = m_queue] { Count(*log, *queue, log->batchesEnded); });
    std::lock_guard<std::mutex> lock(m_log->mutex);
    m_log->executors.push_back(executor);
    // The suffix puts the inspectable flag into the same string, so one comparison of descriptions
    // checks both.
    m_log->descriptions.push_back(executor->description() + (executor->inspectable() ? " inspectable" : ""));
  }
  void OnApplicationScriptLoaded() override {
    std::lock_guard<std::mutex> lock(m_log->mutex);
    ++m_log->scriptsLoaded;
  }
  void OnApplicationScriptFailed(const std::string& error) override {
    std::lock_guard<std::mutex> lock(m_log->mutex);
    m_log->errors.push_back("script failed: " + error);
  }
  void ProcessDeferredModuleCalls() override {}
  qx::react::IBridge* GetBridge() override { return nullptr; }
  CQXUrl GetBundleUrl() override { return {}; }
  CQXUrl GetDebuggerProxyUrl() override { return {}; }
  CQXUrl GetDevToolsLaunchUrl() override { return {}; }

 private:
  // The counter is a field of the same log and is passed by reference, so it may be changed only
  // after the lock is taken. IsOnQueue has to be asked here, on the thread that raised the signal.
  static void Count(JsExecutorHostLog& log, MessageQueueThread& queue, int& counter) {
    std::lock_guard<std::mutex> lock(log.mutex);
    ++counter;
    log.signalsOnQueue = log.signalsOnQueue && queue.IsOnQueue();
  }

  std::shared_ptr<JsExecutorHostLog> m_log;
  std::shared_ptr<MessageQueueThread> m_queue;
};

// Turns the core's two error reports into text at once, so the log keeps no exception object that
// could refer to a JavaScript runtime.
class JsExecutorTestCallback : public facebook::react::InstanceCallback {
 public:
  explicit JsExecutorTestCallback(std::shared_ptr<JsExecutorHostLog> log) : m_log(std::move(log)) {}
  void onJsTaskError(std::exception_ptr error) override {
    std::lock_guard<std::mutex> lock(m_log->mutex);
    m_log->errors.push_back(facebook::react::describeException(error));
  }
  void onNativeCallError(const facebook::react::NativeCallError& error) override {
    std::lock_guard<std::mutex> lock(m_log->mutex);
    m_log->errors.push_back(facebook::react::describeNativeCallError(error));
  }

 private:
  std::shared_ptr<JsExecutorHostLog> m_log;
};

// A module with the given constants; with `recording`, also the method "record", which notes its
// argument.
class JsExecutorTestModule : public CxxModule {
 public:
  // The log may be null, which marks a module that has constants but no methods. "Nester" and
  // "Blocker" use it without a check and need a real one.
  JsExecutorTestModule(std::string name, std::map<std::string, Value> constants, std::shared_ptr<JsExecutorHostLog> log)
      : m_name(std::move(name)), m_constants(std::move(constants)), m_log(std::move(log)) {}

  // How many arrays deep value is, following each array's first element.
  static int64_t DepthOf(const Value& value) {
    int64_t depth = 0;
    // The emptiness test comes before element 0 is taken, so an empty array ends the walk without
    // being counted: "leaf" gives 0, [["leaf"]] gives 2 and [[]] gives 1. A loop instead of
    // recursion keeps the stack flat for very deep values.
    for (const Value* inner = &value; inner->isArray() && !inner->empty(); inner = &(*inner)[0]) ++depth;
    return depth;
  }

  std::string moduleName() override { return m_name; }
  std::map<std::string, Value> exportedConstants() override { return m_constants; }
  // Script addresses a method by its position in this list: the bundle calls "nested" as method 0
  // and "nestedSync" as method 1 of the nester. Reordering the entries would send those calls to
  // the wrong body.
  std::vector<Method> exportedMethods() override {
    if (m_name == "Nester") {
      // The depth of what arrives, noted ("nested") or answered ("nestedSync").
      return {Method(
                  "nested",
                  [log = m_log](Value args, Callback, Callback) {
                    std::lock_guard<std::mutex> lock(log->mutex);
                    log->recorded.push_back("nested " + std::to_string(DepthOf(args[0])));
                  },
                  0),
              Method("nestedSync", SyncFunction([](Value args) { return Value(DepthOf(args[0])); }))};
    }
    if (m_name == "Blocker") {
      // The shared future is copied when the methods are listed, so a gate assigned to the log
      // later would not reach this function. Waiting inside a synchronous method keeps the calling
      // script, and with it the JavaScript thread, from going on.
      return {Method("hold", SyncFunction([gate = m_log->gate](Value) {
                       gate.wait();
                       return Value();
                     }))};
    }
    // Without a log there is nothing to record into, so the module exports no methods; if it has
    // no constants either, script sees null in its place.
    if (!m_log) return {};
    return {Method(
        "record",
        [log = m_log](Value args, Callback, Callback) {
          std::lock_guard<std::mutex> lock(log->mutex);
          log->recorded.push_back(args[0].asString());
        },
        0)};
  }

 private:
  std::string m_name;
  std::map<std::string, Value> m_constants;
  std::shared_ptr<JsExecutorHostLog> m_log;
};

// One start of the core on the engine's JavaScript thread with the executor under test.
class JsExecutorRun {
 public:
  JsExecutorRun() = default;
  // The instance goes first: it stops the queue and destroys the executor on its thread.
  ~JsExecutorRun() { instance.reset(); }

  // Modules by name; "Recorder" records, the others only have the constants given.
  void Start(std::shared_ptr<JsExecutorFactory> factory,
             std::vector<std::pair<std::string, std::map<std::string, Value>>> modules) {
    // A module's position in this list becomes its id in script. The bundle's record() always
    // calls module 0, so "Recorder" has to come first wherever it is used, and "Nester" second.
    std::vector<std::unique_ptr<NativeModule>> natives;
    for (auto& [name, constants] : modules) {
      // The three modules that have methods get the log; for any other name a null log means
      // constants only.
      auto recorder = name == "Recorder" || name == "Nester" || name == "Blocker" ? log : nullptr;
      natives.push_back(std::make_unique<CxxNativeModule>(
          instance, name,
          [name = name, constants = constants, recorder] {
            // The provider works on its own copies of the name and constants, since it is kept in
            // the native module and may run after this loop's variables are gone.
            return std::make_unique<JsExecutorTestModule>(name, constants, recorder);
          },
          queue));
    }
    auto registry = std::make_shared<facebook::react::ModuleRegistry>(std::move(natives));
    instance->initializeBridge(std::make_unique<JsExecutorTestCallback>(log), std::move(factory), queue, registry);
  }
  // The factory keeps a plain pointer to this run's host, so the run must outlive every executor
  // the factory makes, including one started by another run.
  std::shared_ptr<JsExecutorFactory> MakeFactory() {
    return std::make_shared<JsExecutorFactory>(
        &host, Value::makeObject({{"OwnerIdentity", "ReactNative"}, {"UseCustomJSC", true}}));
  }
  void StartWithRecorder() { Start(MakeFactory(), {{"Recorder", {{"kind", "recorder"}}}}); }
  void Load(std::string script) {
    // The last argument asks for a load that does not block the caller, so a script error arrives
    // through the instance callback instead of being thrown here; Drain then waits for the
    // outcome.
    instance->loadBundleText(std::make_unique<JSBigStdString>(std::move(script)), "executor.js", false);
    Drain();
  }
  void Call(const std::string& method, Value args = Value::makeArray()) {
    instance->callJsModuleFunction("Test", std::string(method), std::move(args));
    Drain();
  }
  // Runs what is queued, and the module method bodies that it queued in turn.
  void Drain() {
    // An empty task returns only after the work queued ahead of it. Script run during that wait
    // may post method bodies behind the first empty task, and the second one waits for those.
    // Bodies that post further work would need another pass.
    queue->runOnQueueSync([] {});
    queue->runOnQueueSync([] {});
  }
  // Reads the log on the JavaScript thread's terms.
  template <typename Reader>
  auto Read(Reader read) {
    // The reader runs under the lock and its result is returned by value, so nothing refers to the
    // log after unlocking. The mutex is not recursive: a reader must not call Read again.
    std::lock_guard<std::mutex> lock(log->mutex);
    return read(*log);
  }

  std::shared_ptr<MessageQueueThread> queue = std::make_shared<MessageQueueThread>();
  std::shared_ptr<JsExecutorHostLog> log = std::make_shared<JsExecutorHostLog>();
  // Built from the log and queue, so it has to be declared after both.
  JsExecutorTestHost host{log, queue};
  std::shared_ptr<Instance> instance = std::make_shared<Instance>();
};

// Keeps the lines tagged "JavaScript" and puts the severity in front of each. A line logged at
// another severity starts with "OTHER ", so comparing against "INFO " lines checks the severity
// too.
std::vector<std::string> JavaScriptLines(const qxtest::LogCapture& capture) {
  std::vector<std::string> lines;
  for (const auto& line : capture.Lines()) {
    if (line.tag != "JavaScript") continue;
    lines.push_back((line.severity == CQXLogSeverity::Info ? "INFO " : "OTHER ") + line.message);
  }
  return lines;
}

// The position in remoteModuleConfig is the module id, so a module with neither constants nor
// methods leaves null instead of being dropped: "Empty" holds index 1 and the label stays at 2.
// The label also shows that the "RCT" prefix is removed and that an empty method list is left out.
TEST(JsExecutorTest, GivesScriptOneModuleConfigurationPerModuleIdWithNullWhereAModuleHasNone) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::map<std::string, Value>>> modules;
    std::string config;
  } cases[] = {
      {"no modules", {}, R"({"remoteModuleConfig":[]})"},
      {"three modules",
       {{"Recorder", {{"kind", "recorder"}}}, {"Empty", {}}, {"RCTLabel", {{"text", "after the gap"}}}},
       R"({"remoteModuleConfig":[["Recorder",{"kind":"recorder"},["record"]],null,)" R"(["Label",{"text":"after the gap"}]]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qxtest::LogCapture capture;
    JsExecutorRun run;
    run.Start(run.MakeFactory(), c.modules);
    run.Load(kJsExecutorBundle);
    run.Call("config");
    EXPECT_EQ(JavaScriptLines(capture), (std::vector<std::string>{"INFO 0: " + c.config}));
  }
}

// The level survives only as the number in the text: a call at level 3 is still written with Info
// severity, as "3: an error in script".
TEST(JsExecutorTest, WritesScriptLogCallsAsInfoLinesWithTheLevelWhateverItIs) {
  qxtest::LogCapture capture;
  JsExecutorRun run;
  run.StartWithRecorder();
  run.Load(kJsExecutorBundle);
  run.Call("log", Value::makeArray("at level two", 2));
  run.Call("log", Value::makeArray("an error in script", 3));
  EXPECT_EQ(JavaScriptLines(capture), (std::vector<std::string>{"INFO 2: at level two", "INFO 3: an error in script"}));
}

TEST(JsExecutorTest, SignalsABatchOfNativeCallsOnceFromItsFirstNonEmptyPartToItsEnd) {
  JsExecutorRun run;
  run.StartWithRecorder();
  run.Load(kJsExecutorBundle);
  // Two early flushes carry one call each, and the queue handed back at the end is null because
  // take() finds it empty. The first flush raises the start signal, the second adds none, and the
  // end of the call raises the single end signal.
  run.Call("threeParts");
  EXPECT_EQ(run.Read([](auto& log) { return log.recorded; }), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(run.Read([](auto& log) { return log.batchesStarted; }), 1);
  EXPECT_EQ(run.Read([](auto& log) { return log.batchesEnded; }), 1);
  EXPECT_TRUE(run.Read([](auto& log) { return log.signalsOnQueue; }));

  // An empty early part leaves the flag clear, so its end has nothing to signal either.
  run.Call("emptyFirstPart");
  EXPECT_EQ(run.Read([](auto& log) { return log.batchesStarted; }), 1);
  EXPECT_EQ(run.Read([](auto& log) { return log.batchesEnded; }), 1);
  JsExecutor* executor = run.Read([](auto& log) { return log.executors.at(0); });
  // Starts as true so that a query that never ran would fail the test. The flag is read on the
  // JavaScript thread, where the executor does its work.
  bool processing = true;
  run.queue->runOnQueueSync([&] { processing = executor->IsProcessingNativeCalls(); });
  EXPECT_FALSE(processing);
}

// A load that does not block reports its error through the callback, a blocking one throws it to
// the caller. The test checks that the other route stayed silent, then compares the one error text
// whichever way it came.
TEST(JsExecutorTest, TellsTheHostOfALoadedScriptOnlyWhenItRan) {
  struct Case {
    const char* name;
    const char* script;
    bool synchronous;
    bool queueStopped;
    int scriptsLoaded;
    const char* error;
  } cases[] = {
      {"loaded on the queue", kJsExecutorBundle, false, false, 1, nullptr},
      {"throws on the queue", "throw new Error('bundle broke');", false, false, 0, "bundle broke"},
      // The caller's thread waits for the load on the JavaScript thread and gets its error.
      {"throws while the caller waits", "throw new Error('bundle broke');", true, false, 0, "bundle broke"},
      // The caller comes back at once, and nothing was loaded.
      {"the queue has stopped", kJsExecutorBundle, true, true, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JsExecutorRun run;
    run.StartWithRecorder();
    // Stopping comes after the start but before the load, so the instance is fully set up and only
    // the queue refuses the work.
    if (c.queueStopped) run.queue->quitSynchronous();
    std::string error;
    try {
      run.instance->loadBundleText(std::make_unique<JSBigStdString>(c.script), "executor.js", c.synchronous);
    } catch (const std::exception& thrown) {
      error = thrown.what();
    }
    run.Drain();
    std::vector<std::string> reported = run.Read([](auto& log) { return log.errors; });
    if (c.synchronous) {
      EXPECT_TRUE(reported.empty());
    } else {
      EXPECT_TRUE(error.empty());
      // Folds the reported error into the same variable a blocking load fills, so the checks below
      // serve both routes.
      error = reported.empty() ? "" : reported[0];
    }
    // Only a part of the message is matched, leaving room for text added around it; a null
    // expectation demands no error at all.
    if (c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, "");
    }
    EXPECT_EQ(run.Read([](auto& log) { return log.scriptsLoaded; }), c.scriptsLoaded);
  }
}

TEST(JsExecutorTest, OneFactoryMakesIndependentExecutorsThatDescribeThemselves) {
  qxtest::LogCapture capture;
  JsExecutorRun first;
  JsExecutorRun second;
  // The factory carries the first run's host, so both executors announce themselves in the first
  // run's log. That is why the executors and descriptions below are read from there, two of each.
  std::shared_ptr<JsExecutorFactory> factory = first.MakeFactory();
  first.Start(factory, {{"Recorder", {}}});
  second.Start(factory, {{"Recorder", {}}});
  // The marker is set as a global in the first runtime only. The second run printing "undefined"
  // shows that the runtimes share no global object.
  first.Load(std::string(kJsExecutorBundle) + "globalThis.marker = 'first';");
  second.Load(kJsExecutorBundle);
  first.Call("marker");
  second.Call("marker");

  EXPECT_EQ(JavaScriptLines(capture), (std::vector<std::string>{"INFO 0: first", "INFO 0: undefined"}));
  EXPECT_NE(first.instance->javaScriptContext(), second.instance->javaScriptContext());
  std::vector<JsExecutor*> executors = first.Read([](auto& log) { return log.executors; });
  ASSERT_EQ(executors.size(), 2u);
  EXPECT_NE(executors[0], executors[1]);
  EXPECT_EQ(first.Read([](auto& log) { return log.descriptions; }),
            (std::vector<std::string>{"qx::react::JsExecutor", "qx::react::JsExecutor"}));
  EXPECT_FALSE(first.instance->inspectable());
}

// Script's values cross at any depth without exhausting the JavaScript thread's stack: deeper than
// the bridge's limit they are refused with an error (thrown to script by a synchronous call; for a
// queued call, reported while the rest of its batch runs), and native values of any depth reach
// script whole.
TEST(JsExecutorTest, CarriesNestedValuesUpToTheLimitAndRefusesDeeperOnesWithAnErrorAtAnyDepth) {
  constexpr const char* kTooDeep = "Structures nested deeper than 100 levels are not convertible to dynamic";
  // The argument list is one level more than the value: 99 arrays around a string fill the 100.
  struct Case {
    int depth;
    bool carried;
  } cases[] = {{1, true}, {99, true}, {100, false}, {800, false}, {1000, false}, {100000, false}};
  qxtest::LogCapture capture;
  JsExecutorRun run;
  run.Start(run.MakeFactory(), {{"Recorder", {}}, {"Nester", {}}});
  run.Load(kJsExecutorBundle);
  std::vector<std::string> recorded;
  std::vector<std::string> errors;
  std::vector<std::string> lines;
  for (const Case& c : cases) {
    const std::string depth = std::to_string(c.depth);
    // The queued and the synchronous call wrap the value in an argument array: depth 99 makes 100
    // levels and passes, depth 100 makes 101 and is refused.
    run.Call("sendNested", Value::makeArray(c.depth));
    run.Call("sendNestedSync", Value::makeArray(c.depth));
    if (c.carried) {
      recorded.push_back("nested " + depth);
      lines.push_back("INFO 0: sync " + depth + ": " + depth);
    } else {
      // The queued call has no script waiting for it, so its error goes to the host with the
      // module and method named. The synchronous one is caught in script, which logs the bare
      // message.
      errors.push_back(std::string("Native call to module Nester, method nested failed: ") + kTooDeep);
      lines.push_back("INFO 0: sync " + depth + " threw: " + kTooDeep);
    }
    // Expected for refused depths too: this call sits behind the nested one in the same batch and
    // must still run.
    recorded.push_back("after " + depth);
  }
  for (const int depth : {1, 1000, 100000}) {
    Value value("leaf");
    // Wraps from the inside out, moving the value into each new array, so building 100000 levels
    // neither copies nor recurses.
    for (int level = 0; level < depth; ++level) value = Value::makeArray(std::move(value));
    run.Call("receiveNested", Value::makeArray(std::move(value)));
    lines.push_back("INFO 0: received " + std::to_string(depth));
  }
  EXPECT_EQ(run.Read([](auto& log) { return log.recorded; }), recorded);
  EXPECT_EQ(run.Read([](auto& log) { return log.errors; }), errors);
  EXPECT_EQ(JavaScriptLines(capture), lines);
}

// Each call of a batch that cannot be made is reported with its module, method and reason; the
// calls before and after it in the same batch are made.
TEST(JsExecutorTest, RunsTheGoodCallsOfABatchAndReportsEachBadOneWithModuleMethodAndReason) {
  struct Case {
    const char* kind;
    const char* error;
  } cases[] = {
      {"a structure that contains itself",
       "Native call to module Recorder, method record failed: Structures that contain themselves are not " "convertible to dynamic"},
      {"a function",
       "Native call to module Recorder, method record failed: JS Functions are not convertible to " "dynamic"},
      {"module id 1.5", "Native call to module ?, method 0 failed: module id 1.5 is not a whole number"},
      {"an unknown module id", "Native call to module 99, method 0 failed: moduleId 99 out of range [0..2)"},
      {"an unknown method id", "Native call to module Recorder, method 9 failed: methodId 9 out of range [0..1]"},
      {"arguments that are no array",
       "Native call to module Recorder, method record failed: method arguments isn't array but string"},
  };
  // Handing the queue back and flushing it early are separate ways into the executor, so every bad
  // call is sent through both. After an early flush the queue handed back is null.
  for (const bool flushEarly : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.kind) + (flushEarly ? ", flushed early" : ", handed back"));
      JsExecutorRun run;
      // The second module makes the valid ids 0 and 1, which the "[0..2)" text reflects. It also
      // gives the id 1.5 a real neighbour: cut down to 1, it would reach "Nester" instead of being
      // refused.
      run.Start(run.MakeFactory(), {{"Recorder", {}}, {"Nester", {}}});
      run.Load(kJsExecutorBundle);
      run.Call("badCall", Value::makeArray(c.kind, flushEarly));
      EXPECT_EQ(run.Read([](auto& log) { return log.recorded; }),
                (std::vector<std::string>{std::string("before ") + c.kind, std::string("after ") + c.kind}));
      EXPECT_EQ(run.Read([](auto& log) { return log.errors; }), std::vector<std::string>{c.error});
    }
  }
}

// A script that does not return holds neither its host's load nor the teardown: both give up after a
// bounded wait, the JavaScript thread is left to the script, and once the script returns the load's
// end still reaches the executor's host from that thread.
TEST(JsExecutorTest, AScriptThatDoesNotReturnHoldsNeitherTheLoadNorTheTeardown) {
  qxtest::LogCapture capture;
  JsExecutorRun run;
  std::promise<void> open;
  // Has to precede Start, because the "Blocker" module copies the gate when its methods are
  // listed.
  run.log->gate = open.get_future().share();
  run.Start(run.MakeFactory(), {{"Blocker", {}}});
  // The bound only keeps a failing run from hanging; both return after the executor's own waits.
  constexpr std::chrono::seconds kHang{20};
  // The blocking load runs on a thread of its own, so this one can time it and later open the
  // gate.
  auto load = std::async(std::launch::async, [&run] {
    run.instance->loadBundleText(
        std::make_unique<JSBigStdString>(
            "globalThis.nativeCallSyncHook(0, 0, []); globalThis.nativeLoggingHook('released', 0);"),
        "held.js", true);
  });
  // The result is kept and asserted only after the gate is open. Leaving the test here would hang
  // on a failure, since the destructor of a future from std::async waits for its task.
  const bool loadReturned = load.wait_for(kHang) == std::future_status::ready;
  auto teardown = std::async(std::launch::async, [&run] { run.instance.reset(); });
  const bool teardownReturned = teardown.wait_for(kHang) == std::future_status::ready;
  EXPECT_EQ(run.Read([](auto& log) { return log.scriptsLoaded; }), 0);
  // Lets "hold" return, and the script goes on to its "released" line although its instance is
  // already gone.
  open.set_value();
  // A load given up on raises nothing: its end goes to the host.
  EXPECT_NO_THROW(load.get());
  teardown.wait();
  ASSERT_TRUE(loadReturned);
  ASSERT_TRUE(teardownReturned);

  const auto deadline = std::chrono::steady_clock::now() + kHang;
  // The stopped queue can no longer be drained to wait for the script's end, so the log is polled.
  // The run stays in scope meanwhile because the executor still reports to its host.
  while (run.Read([](auto& log) { return log.scriptsLoaded; }) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(run.Read([](auto& log) { return log.scriptsLoaded; }), 1);
  EXPECT_EQ(JavaScriptLines(capture), (std::vector<std::string>{"INFO 0: released"}));
  EXPECT_EQ(run.Read([](auto& log) { return log.errors; }), std::vector<std::string>{});
  // The thread runs nothing more.
  auto ran = std::make_shared<std::promise<void>>();
  // The test keeps its own reference to the promise. If the stopped queue discards the task, the
  // promise still exists and the wait times out; otherwise a broken promise would make the future
  // ready.
  run.queue->runOnQueue([ran] { ran->set_value(); });
  EXPECT_EQ(ran->get_future().wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
}

TEST(JsExecutorTest, AScriptErrorWhileStartingLeavesAsTextWithoutTheRuntimeThatGoes) {
  JsExecutorRun run;
  run.host.failInHook = true;
  std::string error = "no exception";
  try {
    run.StartWithRecorder();
  } catch (const facebook::jsi::JSError&) {
    error = "a JavaScript error, whose value belongs to the runtime the failed executor took with it";
  } catch (const std::exception& thrown) {
    error = thrown.what();
  }
  EXPECT_NE(error.find("hook failed"), std::string::npos) << error;
  // The instance never started, so nothing else stops its queue.
  run.queue->quitSynchronous();
}

}  // namespace
