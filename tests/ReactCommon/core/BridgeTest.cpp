/*
 * Tests the bridge between native code and JavaScript, directly and through Instance, with a fake
 * executor in place of a script engine. Calls towards script are queued, run on the test queue and
 * written down as lines of text, which the tests compare after drain. For the other direction
 * dispatch plays the part of script: it hands JSON batches to the delegate that the factory
 * captured, and the recording callback and the Echo module show what came of them.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ReactCoreTestSupport.h"
#include "TestMessageQueueThread.h"
#include "cxxreact/CxxNativeModule.h"
#include "cxxreact/Instance.h"
#include "cxxreact/JSExecutor.h"
#include "cxxreact/NativeToJsBridge.h"
#include "dynamic/QxDynJson.h"
#include "dynamic/QxDynText.h"

using namespace facebook::react;
using qx::dyn::Value;

namespace {

// What the fake executor was asked to do, and how it should fail.
struct ExecutorLog {
  // Its mutex guards operations, which the executor fills while a test may be reading from another
  // thread.
  qxtest::Waiter waiter;
  std::vector<std::string> operations;
  // Filled in when the bridge creates its executor, so dispatch works only after start.
  std::shared_ptr<ExecutorDelegate> delegate;
  // Both flags are plain bools read during executor calls, so a test sets them before start.
  bool failLoad = false;
  bool failCalls = false;

  // Returns a copy, so a test can compare the list after the lock is released.
  std::vector<std::string> Operations() {
    std::lock_guard<std::mutex> lock(waiter.Mutex());
    return operations;
  }
};

class FakeExecutor : public JSExecutor {
 public:
  explicit FakeExecutor(std::shared_ptr<ExecutorLog> log) : m_log(std::move(log)) {}

  void loadApplicationScript(std::unique_ptr<const JSBigString> script, std::string sourceURL) override {
    // Noted before the throw, so a failing load still shows in the list. A null script is written
    // as "<null>", which is how a load by source URL alone can be recognised.
    note("load " + (script ? std::string(script->c_str()) : std::string("<null>")) + " " + sourceURL);
    if (m_log->failLoad) throw std::runtime_error("script threw");
  }
  void setBundleRegistry(std::unique_ptr<RAMBundleRegistry>) override { note("setBundleRegistry"); }
  void registerBundle(uint32_t bundleId, const std::string& bundlePath) override {
    note("registerBundle " + std::to_string(bundleId) + " " + bundlePath);
  }
  void callFunction(const std::string& module, const std::string& method, const Value& arguments) override {
    note("call " + module + "." + method + " " + qx::dyn::toJson(arguments));
    if (m_log->failCalls) throw std::runtime_error("call threw");
  }
  void invokeCallback(double callbackId, const Value& arguments) override {
    note("callback " + qx::dyn::doubleToText(callbackId) + " " + qx::dyn::toJson(arguments));
  }
  void setGlobalVariable(std::string propName, std::unique_ptr<const JSBigString> jsonValue) override {
    note("global " + propName + " " + jsonValue->c_str());
  }
  // dispatch casts this pointer back to JSExecutor, so JSExecutor has to stay the first base of
  // this class.
  void* javaScriptContext() override { return this; }
  std::string description() override { return "fake"; }
  void handleMemoryPressure(int level) override { note("pressure " + std::to_string(level)); }
  void destroy() override { note("destroy"); }

 private:
  void note(std::string operation) {
    m_log->waiter.Update([&] { m_log->operations.push_back(std::move(operation)); });
  }
  std::shared_ptr<ExecutorLog> m_log;
};

class FakeExecutorFactory : public JSExecutorFactory {
 public:
  explicit FakeExecutorFactory(std::shared_ptr<ExecutorLog> log) : m_log(std::move(log)) {}
  std::unique_ptr<JSExecutor> createExecutor(std::shared_ptr<ExecutorDelegate> delegate,
                                             std::shared_ptr<MessageQueueThread>) override {
    // Keeping the delegate gives the tests the entry point through which script would call native
    // modules.
    m_log->delegate = delegate;
    return std::make_unique<FakeExecutor>(m_log);
  }

 private:
  std::shared_ptr<ExecutorLog> m_log;
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::unique_ptr<NativeModule>> modules;
    // Echo is the one module in the registry, so its id is 0 and an id from 1 up is out of range.
    modules.push_back(std::make_unique<CxxNativeModule>(
        std::weak_ptr<Instance>(), "Echo", [this] { return std::make_unique<qxtest::EchoModule>(echo); }, queue));
    registry = std::make_shared<ModuleRegistry>(std::move(modules));
    ASSERT_TRUE(registry->moduleConfigFor("Echo"));
  }
  void TearDown() override {
    // A bridge must be destroyed before it is deleted, or the program stops, as
    // DeletingWithoutDestroyStopsTheProgram shows. Tests that never made a bridge, or have reset
    // it, leave a null pointer here.
    if (bridge) bridge->destroy();
  }

  void start(std::shared_ptr<ModuleRegistry> modules) {
    // Built on the queue and waited for, so bridge is set when start returns.
    queue->runOnQueueSync([&] {
      bridge = std::make_unique<NativeToJsBridge>(&factory, std::move(modules), queue,
                                                  std::make_shared<qxtest::RecordingCallback>(callbackLog));
    });
  }
  // Returns once everything queued so far has run.
  void drain() {
    // The queue runs tasks in order, so an empty task that has finished means that all earlier
    // ones have too.
    queue->runOnQueueSync([] {});
  }
  // batch is JSON: "null" for no calls, otherwise parallel arrays of module ids, method ids and
  // argument lists. Tests expecting a normal return call this from a task on the queue.
  void dispatch(const std::string& batch, bool isEndOfBatch) {
    auto* executor = static_cast<JSExecutor*>(bridge->javaScriptContext());
    log->delegate->dispatchNativeCalls(*executor, qx::dyn::parseJson(batch), isEndOfBatch);
  }

  std::shared_ptr<qxtest::TestMessageQueueThread> queue = std::make_shared<qxtest::TestMessageQueueThread>();
  std::shared_ptr<ExecutorLog> log = std::make_shared<ExecutorLog>();
  FakeExecutorFactory factory{log};
  std::shared_ptr<qxtest::CallbackLog> callbackLog = std::make_shared<qxtest::CallbackLog>();
  std::shared_ptr<qxtest::EchoLog> echo = std::make_shared<qxtest::EchoLog>();
  std::shared_ptr<ModuleRegistry> registry;
  // Declared last and so destroyed first, while the queue, the factory and the logs it was given
  // still exist.
  std::unique_ptr<NativeToJsBridge> bridge;
};

TEST_F(BridgeTest, QueuedOperationsReachTheExecutorInCallOrder) {
  start(registry);
  bridge->loadApplication(nullptr, std::make_unique<JSBigStdString>("script"), "app.js");
  bridge->callFunction("M", "m", Value::makeArray(1));
  // A double cannot hold 2^53 + 1. The literal rounds to 9007199254740992, which is the id
  // expected below.
  bridge->invokeCallback(9007199254740993.0, Value::makeArray());
  bridge->registerBundle(3, "/b.js");
  bridge->setGlobalVariable("g", std::make_unique<JSBigStdString>("[1]"));
  bridge->handleMemoryPressure(15);
  // With a bundle registry one call makes two executor operations, setBundleRegistry and then the
  // load; the first load passed null and made just one.
  bridge->loadApplication(RAMBundleRegistry::singleBundleRegistry(nullptr), std::make_unique<JSBigStdString>("s2"),
                          "two.js");
  drain();
  EXPECT_EQ(log->Operations(),
            (std::vector<std::string>{"load script app.js", "call M.m [1]", "callback 9007199254740992 []",
                                      "registerBundle 3 /b.js", "global g [1]", "pressure 15", "setBundleRegistry",
                                      "load s2 two.js"}));
  EXPECT_NE(bridge->javaScriptContext(), nullptr);
  EXPECT_FALSE(bridge->inspectable());
}

TEST_F(BridgeTest, DestroySkipsQueuedTasksDropsLaterOnesAndStopsTheQueue) {
  start(registry);
  // blocking reports that the queue has entered the task, and release lets the task end. In
  // between, everything queued stays pending.
  std::promise<void> blocking;
  std::promise<void> release;
  // A shared_future can be copied into the task, which a plain future cannot.
  std::shared_future<void> released = release.get_future().share();
  queue->runOnQueue([&blocking, released] {
    blocking.set_value();
    released.wait();
  });
  // Waiting here ensures that the blocking task has left the pending list, so the count of 3 below
  // is exact.
  blocking.get_future().wait();
  bridge->callFunction("M", "queued", Value::makeArray());
  bridge->invokeCallback(1, Value::makeArray());

  // destroy runs on a thread of its own because this one must stay free to release the queue.
  std::thread destroyer([&] { bridge->destroy(); });
  // The two calls and destroy's own task wait behind the blocked one.
  ASSERT_TRUE(qxtest::PollUntil([&] { return queue->PendingCount() == 3; }));
  // Released only once destroy is waiting: the two calls stand ahead of its task in the queue and
  // must still be skipped.
  release.set_value();
  destroyer.join();

  bridge->callFunction("M", "late", Value::makeArray());
  EXPECT_EQ(log->Operations(), (std::vector<std::string>{"destroy"}));
  EXPECT_EQ(bridge->javaScriptContext(), nullptr);
  // This task must never run, since destroy has stopped the queue; if it runs, the test fails.
  queue->runOnQueue([&] { ADD_FAILURE() << "the queue still runs"; });
  // Deleting is allowed after destroy, and the null pointer keeps TearDown from destroying again.
  bridge.reset();
}

TEST_F(BridgeTest, AFailedScriptMakesCallsFailWithTheBadBundleTexts) {
  // Created before the bridge starts, so that it sees every line logged by the failures.
  qxtest::GlogCapture glog;
  log->failLoad = true;
  start(registry);
  bridge->loadApplication(nullptr, std::make_unique<JSBigStdString>("bad"), "bad.js");
  bridge->callFunction("AppRegistry", "runApplication", Value::makeArray());
  bridge->invokeCallback(4, Value::makeArray());
  bridge->registerBundle(1, "/one.js");
  bridge->setGlobalVariable("g", std::make_unique<JSBigStdString>("1"));
  bridge->handleMemoryPressure(1);
  drain();

  // After a failed load the function call and the callback never reach the executor, while the
  // other three operations still do.
  EXPECT_EQ(log->Operations(),
            (std::vector<std::string>{"load bad bad.js", "registerBundle 1 /one.js", "global g 1", "pressure 1"}));
  EXPECT_EQ(callbackLog->Errors(),
            (std::vector<std::string>{
                "script threw",
                "Attempting to call JS function on a bad application bundle: " "AppRegistry.runApplication()",
                "Attempting to invoke JS callback on a bad application bundle."}));
  EXPECT_EQ(glog.Count("Attempting to call JS function on a bad application bundle: AppRegistry.runApplication()"), 1u);
  // The log line names the callback id 4; the error reported to the host above leaves it out.
  EXPECT_EQ(glog.Count("Attempting to call JS callback on a bad application bundle: 4"), 1u);
  // The failures went to the callback as errors, and none was thrown out of a queue task.
  EXPECT_TRUE(queue->EscapedErrors().empty());
}

TEST_F(BridgeTest, AThrowingTaskIsReportedAndTheQueueGoesOn) {
  log->failCalls = true;
  start(registry);
  bridge->callFunction("M", "first", Value::makeArray());
  // Queued behind the throwing call to show that the next task still runs.
  bridge->invokeCallback(2, Value::makeArray("after"));
  drain();
  EXPECT_EQ(callbackLog->Errors(), (std::vector<std::string>{"call threw"}));
  EXPECT_EQ(log->Operations(), (std::vector<std::string>{"call M.first []", "callback 2 [\"after\"]"}));
  EXPECT_TRUE(queue->EscapedErrors().empty());
}

TEST_F(BridgeTest, BatchCompletionIsReportedOncePerBatchWithCalls) {
  start(registry);
  // Module 0, method 3 is Echo's record, called here with the tag "t" and the value 1.
  const std::string oneCall = R"([[0],[3],[["t",1]],5])";
  queue->runOnQueueSync([&] {
    dispatch("null", true);
    dispatch("null", true);
  });
  // Empty batches finish no work, so no completion is reported, yet each end of batch takes one
  // pending call away: two ends, two removed.
  EXPECT_EQ(callbackLog->batchesComplete, 0);
  EXPECT_EQ(callbackLog->pendingRemoved, 2);

  queue->runOnQueueSync([&] {
    dispatch(oneCall, false);
    dispatch(oneCall, false);
    // Ends the batch whose two parts came before, giving the one completion. The next "null" is a
    // batch of its own without calls and adds none. Both ends count as removed, 2 + 2 = 4.
    dispatch("null", true);
    dispatch("null", true);
  });
  EXPECT_EQ(callbackLog->batchesComplete, 1);
  EXPECT_EQ(callbackLog->pendingRemoved, 4);
  // The records may arrive after dispatch has returned, so the test waits for both.
  ASSERT_TRUE(echo->waiter.WaitFor([&] { return echo->records.size() == 2; }));
}

// The first refused calls of a batch are reported one by one, the rest only counted at its end,
// across the parts script flushes early; the good calls among them are made, and the next batch
// reports afresh.
TEST_F(BridgeTest, ABatchReportsItsFirstTenRefusedCallsAndCountsTheRest) {
  start(registry);
  // Module id, method id and arguments of each kind of refusal, and its report.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"5,0,[]", "Native call to module 5, method 0 failed: moduleId 5 out of range [0..1)"},
      {"0,9,[]", "Native call to module Echo, method 9 failed: methodId 9 out of range [0..4]"},
      {"0,2,[1]",
       "Native call to module Echo, method echoSync failed: Method echoSync is synchronous but invoked " "asynchronously"},
      {"0,1,[7]",
       "Native call to module Echo, method echoPromise failed: Expected 2 callbacks, but only 1 parameters " "provided"},
      {"0,3,\"x\"", "Native call to module Echo, method record failed: method arguments isn't array but string"},
      {"1.5,0,[]", "Native call to module ?, method 0 failed: module id 1.5 is not a whole number"},
  };
  // A batch of the good call "record" with that tag, then the refusals numbered first to last.
  const auto batch = [&](const std::string& tag, size_t first, size_t last) {
    // For example, batch("next", 0, 1) gives [[0,5],[3,0],[["next",1],[]]]: the good call first,
    // then the refusal "5,0,[]" spread over the three arrays.
    std::string modules = "0", methods = "3", params = "[\"" + tag + "\",1]";
    for (size_t i = first; i < last; ++i) {
      const std::string& call = refusals[i % refusals.size()].first;
      // Only the first two commas separate fields; the rest of the text is the argument list and
      // may hold commas itself.
      const size_t comma = call.find(','), second = call.find(',', comma + 1);
      modules += "," + call.substr(0, comma);
      methods += "," + call.substr(comma + 1, second - comma - 1);
      params += "," + call.substr(second + 1);
    }
    return "[[" + modules + "],[" + methods + "],[" + params + "]]";
  };
  const auto reports = [&](size_t count) {
    std::vector<std::string> lines;
    // The kinds repeat in a cycle, so reports(10) is all six followed by the first four again.
    for (size_t i = 0; i < count; ++i) lines.push_back(refusals[i % refusals.size()].second);
    return lines;
  };

  // 25 refusals: ten are reported singly and 25 - 10 = 15 are counted in the closing line.
  queue->runOnQueueSync([&] { dispatch(batch("whole", 0, 25), true); });
  std::vector<std::string> expected = reports(10);
  expected.push_back("15 more native calls of the batch failed (the first 10 are reported)");
  EXPECT_EQ(callbackLog->Refusals(), expected);

  // Two parts of one batch with six refusals each share one count: 12 in all, so ten reports and
  // "2 more". Numbering the second part from 6 keeps the cycle in step with reports.
  queue->runOnQueueSync([&] {
    dispatch(batch("early", 0, 6), false);
    dispatch(batch("late", 6, 12), true);
  });
  expected = reports(10);
  expected.push_back("2 more native calls of the batch failed (the first 10 are reported)");
  EXPECT_EQ(callbackLog->Refusals(), expected);

  // A single refusal in a new batch is reported in full with no closing line, which shows that the
  // count started again from zero.
  queue->runOnQueueSync([&] { dispatch(batch("next", 0, 1), true); });
  EXPECT_EQ(callbackLog->Refusals(), reports(1));
  ASSERT_TRUE(echo->WaitForRecord("next"));
  // No wait is needed for these: they were queued before "next", which has already been recorded.
  for (const char* tag : {"whole", "early", "late"}) EXPECT_EQ(echo->Record(tag), Value(1)) << tag;
}

TEST_F(BridgeTest, AMalformedBatchStopsWithTheParserText) {
  start(registry);
  std::string error;
  queue->runOnQueueSync([&] {
    try {
      // Two arrays where three are needed. The exception is caught inside the queue task, and just
      // its text is carried out to the test.
      dispatch("[[0],[3]]", true);
    } catch (const std::invalid_argument& caught) {
      error = caught.what();
    }
  });
  EXPECT_EQ(error, "Malformed calls from JS: size == 2");
  // The batch still ended for the host, so calls of its earlier parts are not left waiting.
  EXPECT_EQ(callbackLog->pendingRemoved, 1);
}

TEST_F(BridgeTest, WithoutModulesOnlyEmptyBatchesPass) {
  start(nullptr);
  queue->runOnQueueSync([&] { dispatch("null", true); });
  EXPECT_EQ(callbackLog->pendingRemoved, 1);
  // The threadsafe style runs the test again in a fresh process instead of only forking, which
  // matters because the queue has a thread of its own and a fork copies just the calling one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The expected text is a regular expression, so the bars and parentheses of the message are
  // escaped.
  EXPECT_DEATH(
      dispatch(R"([[0],[0],[[]]])", true),
      "Check failed: m_registry \\|\\| calls.empty\\(\\) native module calls cannot be completed with no " "native modules");
}

// The instance over the recording executor: what it forwards, and what it counts as pending.
TEST_F(BridgeTest, InstanceForwardsToTheExecutorOnTheQueue) {
  auto instance = std::make_shared<Instance>();
  instance->initializeBridge(std::make_unique<qxtest::RecordingCallback>(callbackLog),
                             std::make_shared<FakeExecutorFactory>(log), queue, registry);
  // Setting the URL reaches the executor as a load with a null script, the first line expected
  // below.
  instance->setScriptSourceUrl("http://127.0.0.1:8081/index.bundle");
  instance->loadBundleText(std::make_unique<JSBigStdString>("text"), "text.js", false);
  // The 64-bit id 2^53 + 1 becomes a double on its way and arrives as 9007199254740992.
  instance->invokeJsCallback((uint64_t(1) << 53) + 1, Value::makeArray());
  instance->callJsModuleFunction("M", "m", Value::makeArray());
  instance->registerBundle(2, "/two.js");
  instance->setGlobalVariable("g", std::make_unique<JSBigStdString>("true"));
  instance->handleMemoryPressure(10);
  drain();
  EXPECT_EQ(log->Operations(),
            (std::vector<std::string>{"load <null> http://127.0.0.1:8081/index.bundle", "load text text.js",
                                      "callback 9007199254740992 []", "call M.m []", "registerBundle 2 /two.js",
                                      "global g true", "pressure 10"}));
  // Seven operations are forwarded, but four of them count as pending calls.
  EXPECT_EQ(callbackLog->pendingAdded, 4);
  // Releasing the instance also destroys its bridge, and waits for it: "destroy" is in the list
  // without another drain.
  instance.reset();
  EXPECT_EQ(log->Operations().back(), "destroy");
}

TEST_F(BridgeTest, DeletingWithoutDestroyStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The bridge is made inside the death statement, so it exists in the child process alone and the
  // parent's TearDown finds a null pointer.
  EXPECT_DEATH(
      {
        start(registry);
        bridge.reset();
      },
      "Check failed: m_shared->destroyed NativeToJsBridge::destroy\\(\\) must be called before deallocating the " "NativeToJsBridge!");
}

// Segment 0 is the main bundle and keeps the path it is given; for another id the path is ignored
// and the name is built from the id.
TEST(BridgeSyntheticBundlePath, NamesSegmentsById) {
  EXPECT_EQ(JSExecutor::syntheticBundlePath(0, "/app/main.jsbundle"), "/app/main.jsbundle");
  EXPECT_EQ(JSExecutor::syntheticBundlePath(12, "/app/main.jsbundle"), "seg-12.js");
}

}  // namespace
