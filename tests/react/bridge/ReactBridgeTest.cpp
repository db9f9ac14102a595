/*
 * Runs a real bridge on small fixture bundles and checks what travels between native code and
 * JavaScript. A test calls a function of the script with CallJSFunction; the script answers by
 * calling the probe module, whose methods append to one static log. Those calls run on the
 * main-thread loop, so a test has to pump it with WaitFor before it reads the log. The fixture
 * clears that log and installs its own clock and asset folder before a bridge exists, and takes
 * them down again after the bridge is gone. Starts and failures are counted through the captured
 * log lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "asset/core/QxAssetLocator.h"
#include "bridge/JsBundleLoaderLocalAsset.h"
#include "bridge/ReactBridge.h"
#include "dynamic/QxDynJson.h"
#include "engine/signal/task/QxPoolsTestSupport.h"
#include "modules/core/NativeModule.h"
#include "profiler/QxProfiler.h"
#include "shadow/ShadowTree.h"
#include "signal/time/QxTime.h"
#include "support/QxLogCapture.h"
#include "support/QxTestFixtures.h"
#include "uimanager/UIManagerModule.h"

namespace {

using qx::react::JsBundleLoaderLocalAsset;
using qx::react::NativeModule;
using qx::react::NativeModuleBase;
using qx::react::ReactBridge;

// Logged once for each start, the first one included, so its count is the number of starts: 1
// after InitAndStart, 2 after one reload.
constexpr const char* kBridgeReloadLine = "---- REACT BRIDGE RELOAD ---";

// What the probe module's members saw, in the order they ran on the main thread.
struct BridgeProbeLog {
  // The update subscriber writes here too, so the order of native calls and updates can be
  // compared in one list.
  std::vector<std::string> calls;
  // A list of pairs rather than a map, because a tag can come more than once: "runApplication" is
  // recorded again after a reload.
  std::vector<std::pair<std::string, qx::dyn::Value>> records;

  // Gives the first value recorded under the tag. A later one under the same tag has to be read
  // from records itself, and a wait on a reused tag would be satisfied by the old entry.
  std::optional<qx::dyn::Value> Record(const std::string& tag) const {
    for (const auto& [recorded, value] : records) {
      if (recorded == tag) return value;
    }
    return std::nullopt;
  }
  size_t Count(const std::string& tag) const {
    size_t count = 0;
    for (const auto& record : records) count += record.first == tag ? 1 : 0;
    return count;
  }
};

// The bridge creates the modules, and creates them anew at each start, so what they saw is kept
// outside them. Being static, it also outlives a test, which is why SetUp empties it.
BridgeProbeLog& ProbeLog() {
  static BridgeProbeLog log;
  return log;
}

// Keeps a missing list apart from an empty one: nullopt gives "-", an empty list gives "", and {1,
// 2} gives "1,2".
std::string BridgeProbeList(const std::optional<std::vector<unsigned long long>>& values) {
  if (!values) return "-";
  std::string text;
  for (unsigned long long value : *values) text += (text.empty() ? "" : ",") + std::to_string(value);
  return text;
}

// The test module, made with the module template; the bundle reaches it as "BridgeProbe".
class BridgeProbeModule : public NativeModule<BridgeProbeModule>, public CQXSignalHandler {
 public:
  static const std::string& GetStaticName() {
    static const std::string NAME = "BridgeProbe";
    return NAME;
  }

  // The script's way to answer a test: it sends a JSON value under a tag, and the test waits for
  // that tag.
  virtual void record(std::string tag, qx::dyn::Value value) {
    ProbeLog().records.emplace_back(std::move(tag), std::move(value));
  }
  virtual void a() { ProbeLog().calls.push_back("a"); }
  virtual void b() { ProbeLog().calls.push_back("b"); }
  // The id is unsigned and the text a string, so the log shows how script values were converted: 5
  // and 7 give "5|7".
  virtual void take(unsigned long long id, std::string text) {
    ProbeLog().calls.push_back(std::to_string(id) + "|" + text);
  }
  // Trailing arguments the script leaves out arrive as nullopt, as null does, so [7, null, [1, 2]]
  // is logged as "7|-|1,2|-|-|-".
  virtual void optionals(unsigned long long id, std::optional<std::vector<unsigned long long>> first,
                         std::optional<std::vector<unsigned long long>> second,
                         std::optional<std::vector<unsigned long long>> third,
                         std::optional<std::vector<unsigned long long>> fourth,
                         std::optional<std::vector<unsigned long long>> fifth) {
    ProbeLog().calls.push_back(std::to_string(id) + "|" + BridgeProbeList(first) + "|" + BridgeProbeList(second) + "|" +
                               BridgeProbeList(third) + "|" + BridgeProbeList(fourth) + "|" + BridgeProbeList(fifth));
  }

  qx::dyn::Value GetGreeting() const { return "hello"; }
  // Reaches the script as the constants object {"greeting":"hello"} in the module's configuration
  // entry.
  QX_REACT_CONSTANT(BridgeProbeModule, "greeting", GetGreeting);
};

// The configuration test expects the method names in exactly this order, so adding or moving a
// method changes its expected JSON.
QX_REACT_METHOD(BridgeProbeModule, record);
QX_REACT_METHOD(BridgeProbeModule, a);
QX_REACT_METHOD(BridgeProbeModule, b);
QX_REACT_METHOD(BridgeProbeModule, take);
QX_REACT_METHOD(BridgeProbeModule, optionals);

class BridgeUpdateRecorder : public qx::react::IBridge::UpdateSubscriber {
 public:
  void OnUpdate() override { ProbeLog().calls.push_back("update"); }
};

// Lets a table of cases hold its arguments as JSON text, nulls and nested lists included.
qx::dyn::Value BridgeArgs(const char* json) { return qx::dyn::parseJson(json); }

// A bridge on the asset-folder loader (which reads its file again at every start) over the
// bundles in tests/fixtures/react, with the probe module registered, on a main-thread loop that
// the test pumps.
class ReactBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ProbeLog() = {};
    CQXAssetLocator::GetDefault().SetAssetsPath(qxtest::PathText(qxtest::SourceDir() / "tests/fixtures/react") + "/");
    // In microseconds: each clock update adds 16.667 ms, whatever time really passed.
    clock.SetFixedTimeStep(16667);
    QxSetFrameworkTime(&clock);
  }
  void TearDown() override {
    // What the bridge logged tells why a start never reached runApplication.
    if (HasFailure()) {
      for (const qxtest::CapturedLine& line : log.Lines()) {
        std::fprintf(stderr, "  log: %s: %s\n", line.tag.c_str(), line.message.c_str());
      }
    }
    // The bridge goes first, while the clock and the asset folder it was started with are still in
    // place. Calls still queued are then dropped so that none runs in a later test, and the
    // framework stops pointing at the clock before that member is destroyed.
    bridge.reset();
    NativeModuleBase::ClearDeferredCalls();
    QxSetFrameworkTime(nullptr);
    CQXAssetLocator::SetDefault(m_savedLocator);
  }

  // Registers the probe but does not start, so a test can still connect signals, callbacks or
  // factories that must see the first start. Called again, it replaces the earlier bridge, which
  // is destroyed once the new one has been constructed.
  ReactBridge& MakeBridge(const char* bundle = "bridge_bundle.js") {
    bridge = std::make_unique<ReactBridge>(std::make_unique<JsBundleLoaderLocalAsset>(CQXString(bundle)));
    bridge->AddModule<BridgeProbeModule>();
    return *bridge;
  }
  // Returns once the script has run its application, so calls into JavaScript are accepted from
  // here on. The wait is for exactly one "runApplication", so the log must not hold one already.
  ReactBridge& StartBridge() {
    MakeBridge().InitAndStart();
    EXPECT_TRUE(WaitFor([] { return ProbeLog().Count("runApplication") == 1; }));
    return *bridge;
  }
  bool WaitFor(const std::function<bool()>& done) { return dispatcher.ProcessUntil(done); }
  // Calls BridgeTest.now in JavaScript and answers what Date.now gave.
  int64_t JsNow(const std::string& tag) {
    // The tag is also the key of the answer, so each call in a test needs a tag of its own;
    // otherwise Record would return the earlier time.
    bridge->CallJSFunction("BridgeTest", "now", qx::dyn::Value::makeArray(tag));
    EXPECT_TRUE(WaitFor([&] { return ProbeLog().Record(tag).has_value(); }));
    const std::optional<qx::dyn::Value> now = ProbeLog().Record(tag);
    // After a failed wait there is no value; -1 lets the test go on to its own checks instead of
    // reading an empty optional.
    return now ? static_cast<int64_t>(now->asDouble()) : -1;
  }
  // Advances the clock and updates the bridge without dispatching events, so a batch already
  // queued on the loop stays queued.
  void EngineFrames(int count) {
    for (int frame = 0; frame < count; ++frame) {
      clock.Update();
      bridge->Update();
    }
  }

  qxtest::MainDispatcher dispatcher;
  qxtest::LogCapture log;
  // The source is constant, so real time plays no part; the fixed step set in SetUp is what moves
  // this clock.
  CQXTime clock{[] { return uint64_t{0}; }};
  // Declared after the dispatcher, the log and the clock, so it would be destroyed before them
  // even without the reset in TearDown.
  std::unique_ptr<ReactBridge> bridge;

 private:
  // Copied when the fixture is constructed, which is before SetUp changes the assets path.
  CQXAssetLocator m_savedLocator = CQXAssetLocator::GetDefault();
};

TEST_F(ReactBridgeTest, RunApplicationGetsTheKeyAndRootTagAndANewKeyFromTheNextStart) {
  MakeBridge();
  int started = 0;
  // Connected before the start, or the first signal would be missed.
  bridge->ApplicationStarted.Connect([&] { ++started; });
  bridge->InitAndStart();
  ASSERT_TRUE(WaitFor([] { return ProbeLog().Count("runApplication") == 1; }));
  EXPECT_EQ(qx::dyn::toJson(*ProbeLog().Record("runApplication")), R"(["QxReactApp",{"rootTag":1}])");
  EXPECT_EQ(started, 1);
  EXPECT_EQ(log.Count(kBridgeReloadLine), 1u);

  // The running application keeps its key; the new one shows up in the "runApplication" call of
  // the next start.
  bridge->SetAppKey("OtherApp");
  bridge->Reload();
  ASSERT_TRUE(WaitFor([] { return ProbeLog().Count("runApplication") == 2; }));
  // Record would return the first start's entry, so the newest is taken from the end.
  EXPECT_EQ(qx::dyn::toJson(ProbeLog().records.back().second), R"(["OtherApp",{"rootTag":1}])");
  EXPECT_EQ(started, 2);
}

TEST_F(ReactBridgeTest, TheModuleConfigurationListsModulesAndMethodsInDeclarationOrder) {
  StartBridge();
  bridge->CallJSFunction("BridgeTest", "config", qx::dyn::Value::makeArray());
  ASSERT_TRUE(WaitFor([] { return ProbeLog().Record("config").has_value(); }));
  const qx::dyn::Value config = *ProbeLog().Record("config");
  // The owner's modules first, then the bridge's own.
  ASSERT_EQ(config.size(), 4u);
  // An entry is the module's name, its constants and its method names, in that order.
  EXPECT_EQ(qx::dyn::toJson(config[0]),
            R"(["BridgeProbe",{"greeting":"hello"},["record","a","b","take","optionals"]])");
  EXPECT_EQ(config[1][0].asString(), "UIManager");
  // The event dispatcher exports nothing, so JavaScript gets no configuration for it.
  EXPECT_TRUE(config[2].isNull());
  EXPECT_EQ(config[3][0].asString(), "SourceCode");
  EXPECT_EQ(config[3][1]["scriptURL"].asString(), bridge->GetBundleUrl().ToString(CQXUrl::All).GetStdString());

  // The native list has the same four positions: the event dispatcher is a real module at index 2,
  // where the script's configuration holds null.
  const std::vector<NativeModuleBase*>* modules = bridge->GetNativeModules();
  ASSERT_EQ(modules->size(), 4u);
  EXPECT_EQ((*modules)[0]->moduleName(), "BridgeProbe");
  EXPECT_EQ((*modules)[1]->moduleName(), "UIManager");
  EXPECT_EQ((*modules)[2]->moduleName(), "EventDispatcher");
  EXPECT_EQ((*modules)[3]->moduleName(), "SourceCode");
}

TEST_F(ReactBridgeTest, ArgumentsConvertThroughTheWholePath) {
  StartBridge();
  struct Case {
    const char* method;
    const char* args;
    std::vector<std::string> calls;
  };
  // A number becomes text for a string parameter, while a missing required argument means no call
  // at all. For an unsigned id, -1 wraps to 2^64 - 1, which is 18446744073709551615.
  const Case cases[] = {
      {"take", "[5, 7]", {"5|7"}},
      {"take", R"([5, "seven"])", {"5|seven"}},
      {"take", "[5]", {}},
      {"take", "[-1, 7]", {"18446744073709551615|7"}},
      {"optionals", "[7, null, [1, 2]]", {"7|-|1,2|-|-|-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.args);
    ProbeLog() = {};
    log.Clear();
    bridge->CallJSFunction("BridgeTest", "call", qx::dyn::Value::makeArray(c.method, BridgeArgs(c.args)));
    // A marker sent down the same path after the call under test. Once "done" is recorded, the
    // earlier call has either run or been refused, which is the one way to tell for "[5]", as it
    // leaves no entry in calls.
    bridge->CallJSFunction("BridgeTest", "call",
                           qx::dyn::Value::makeArray("record", qx::dyn::Value::makeArray("done", nullptr)));
    ASSERT_TRUE(WaitFor([] { return ProbeLog().Record("done").has_value(); }));
    EXPECT_EQ(ProbeLog().calls, c.calls);
    if (c.calls.empty()) {
      EXPECT_TRUE(log.Contains("method take()!"));
      EXPECT_TRUE(log.Contains("Bad arguments passed to method 'take':\n#0: OK\n#1: failed"));
    }
  }
}

TEST_F(ReactBridgeTest, ABatchRunsInOrderAtTheDeferredCallStepAndNotBefore) {
  StartBridge();
  BridgeUpdateRecorder subscriber;
  bridge->AddUpdateSubscriber(&subscriber);
  // Subscribed twice on purpose: the single "update" expected below shows that a duplicate does
  // not double the notification.
  bridge->AddUpdateSubscriber(&subscriber);
  ProbeLog() = {};

  bridge->CallJSFunction("BridgeTest", "batch", qx::dyn::Value::makeArray(qx::dyn::Value::makeArray("a", "b")));
  int dispatchedBeforeRun = 0;
  // Dispatches one event at a time and counts those after which no call has run yet. At least one
  // such event shows that the batch's arrival and its execution are separate steps.
  ASSERT_TRUE(qxtest::EventuallyTrue([&] {
    if (!dispatcher->ProcessNextEvent()) return false;
    if (!ProbeLog().calls.empty()) return true;
    ++dispatchedBeforeRun;
    return false;
  }));
  // Both calls arrived together, in one event, and waited; the batch's step ran them and then the
  // update.
  EXPECT_GE(dispatchedBeforeRun, 1);
  EXPECT_EQ(ProbeLog().calls, (std::vector<std::string>{"a", "b", "update"}));

  // One removal undoes both subscriptions, so the update below adds nothing to the three entries.
  // The subscriber is a local and ends before TearDown destroys the bridge, so it must not stay
  // registered.
  bridge->RemoveUpdateSubscriber(&subscriber);
  bridge->Update();
  EXPECT_EQ(ProbeLog().calls.size(), 3u);
}

TEST_F(ReactBridgeTest, CallsIntoJavaScriptBeforeTheScriptRanAreLoggedAndDropped) {
  MakeBridge();
  bridge->CallJSFunction("BridgeTest", "config", qx::dyn::Value::makeArray());
  bridge->InvokeCallback(3, qx::dyn::Value::makeArray());
  EXPECT_TRUE(log.Contains("Attempting to call JS function BridgeTest.config() before application script loaded."));
  EXPECT_TRUE(log.Contains("Attempting to call JS callback 3 before application script loaded."));

  bridge->InitAndStart();
  ASSERT_TRUE(WaitFor([] { return ProbeLog().Count("runApplication") == 1; }));
  bridge->CallJSFunction("BridgeTest", "config", qx::dyn::Value::makeArray());
  // Sent after "config" as a marker: when its answer is in, the count below covers everything, and
  // 1 shows that the early call was dropped and not replayed after the start.
  bridge->CallJSFunction("BridgeTest", "now", qx::dyn::Value::makeArray("after"));
  ASSERT_TRUE(WaitFor([] { return ProbeLog().Record("after").has_value(); }));
  EXPECT_EQ(ProbeLog().Count("config"), 1u);
}

TEST_F(ReactBridgeTest, AReloadDropsDeferredCallsAndBuildsEveryModuleAgain) {
  MakeBridge();
  std::vector<std::string> created;
  bridge->AddModuleCreatedCallback([&](NativeModuleBase& module) { created.push_back("all " + module.moduleName()); });
  bridge->AddModuleCreatedCallback<BridgeProbeModule>(
      [&](BridgeProbeModule& module) { created.push_back("named " + module.moduleName()); });
  int reloads = 0;
  bridge->ReloadStarted.Connect([&] { ++reloads; });
  bridge->InitAndStart();
  ASSERT_TRUE(WaitFor([] { return ProbeLog().Count("runApplication") == 1; }));
  // For the probe, the callback registered for its type runs before the general one, although it
  // was registered second.
  const std::vector<std::string> oneStart = {"named BridgeProbe", "all BridgeProbe", "all UIManager",
                                             "all EventDispatcher", "all SourceCode"};
  EXPECT_EQ(created, oneStart);
  // Each start has a shadow tree of its own, which its "UIManager" module edits.
  qx::react::ShadowTree* firstTree = bridge->GetShadowTree();
  ASSERT_NE(firstTree, nullptr);
  // Looks the module up anew on each call, because a reload replaces the module objects. The
  // reference cast throws if index 1 is not the "UIManager" module.
  auto uiManagerTree = [&] {
    return dynamic_cast<qx::react::UIManagerModule&>(*(*bridge->GetNativeModules())[1]).GetShadowTree();
  };
  EXPECT_EQ(uiManagerTree(), firstTree);
  // Registered to show below that the font registry does not carry its fonts over a reload.
  bridge->GetFontRegistry()->RegisterFont({"Sans", "sans.ttf", "normal"});

  // A module that outlives the reload, so only the reload can drop its call.
  BridgeProbeModule survivor;
  bool ran = false;
  NativeModuleBase::EnqueueDeferredCall(&survivor, "a", [&] { ran = true; });
  bridge->Reload();
  ASSERT_TRUE(WaitFor([] { return ProbeLog().Count("runApplication") == 2; }));
  // Runs whatever is still queued, so a call that had survived the reload would set ran now.
  NativeModuleBase::RunDeferredCalls();
  EXPECT_FALSE(ran);
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(log.Count(kBridgeReloadLine), 2u);
  EXPECT_FALSE(bridge->GetFontRegistry()->HasFont("Sans"));
  EXPECT_NE(bridge->GetShadowTree(), firstTree);
  EXPECT_EQ(uiManagerTree(), bridge->GetShadowTree());
  std::vector<std::string> twoStarts = oneStart;
  twoStarts.insert(twoStarts.end(), oneStart.begin(), oneStart.end());
  EXPECT_EQ(created, twoStarts);
}

TEST_F(ReactBridgeTest, AFailedStartIsRetriedOnLaterPassesAndShownAfterThreeInARow) {
  struct Case {
    const char* name;
    const char* bundle;
    bool throwingModule;
    const char* error;
  };
  // One start fails in the script and one while the native modules are built; both must follow the
  // same retry rule.
  const Case cases[] = {
      {"syntax error", "syntax_error_bundle.js", false, "Unexpected token"},
      {"module factory throws", "bridge_bundle.js", true, "no such module here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counts below are per case, so the lines of the previous case have to go.
    log.Clear();
    MakeBridge(c.bundle);
    if (c.throwingModule) {
      bridge->AddModuleFactory(
          "Broken", []() -> std::unique_ptr<NativeModuleBase> { throw std::runtime_error("no such module here"); });
    }
    bridge->InitAndStart();
    // The failed start did not restart inside itself.
    EXPECT_EQ(log.Count(kBridgeReloadLine), 1u);
    ASSERT_TRUE(WaitFor([&] { return log.Contains("failed to start 3 times in a row."); }));
    // Extra passes give an unwanted fourth start the chance to happen before the starts are
    // counted.
    for (int pass = 0; pass < 20; ++pass) dispatcher->ProcessEvents();
    // The first start and two retries.
    EXPECT_EQ(log.Count(kBridgeReloadLine), 3u);
    EXPECT_EQ(log.Count("of the JavaScript application failed"), 3u);
    EXPECT_TRUE(log.Contains(c.error));
    EXPECT_FALSE(log.Contains("Assertion failed"));
    EXPECT_EQ(ProbeLog().Count("runApplication"), 0u);

    // A reload asked for later tries once more, and stops again.
    bridge->RequestReload();
    // The request does not reset the row of failures: the next failed start is reported as the
    // fourth, not as a first.
    ASSERT_TRUE(WaitFor([&] { return log.Contains("failed to start 4 times in a row."); }));
    for (int pass = 0; pass < 20; ++pass) dispatcher->ProcessEvents();
    EXPECT_EQ(log.Count(kBridgeReloadLine), 4u);
    EXPECT_EQ(log.Count("failed to start 4 times in a row."), 1u);
  }
}

TEST_F(ReactBridgeTest, EngineTimeDateNowFollowsTheFixedStepAndStandsStillDuringABatch) {
  StartBridge();
  bridge->SetJSDateNowToEngineTime(true);
  const int64_t start = JsNow("start");

  // 3 × 16.667 ms: the sub-millisecond rests add up to a whole millisecond.
  EngineFrames(3);
  const int64_t afterThree = JsNow("afterThree");
  // 3 × 16.667 is 50.001 ms; cutting each frame to 16 ms would give 48.
  EXPECT_EQ(afterThree - start, 50);

  // Frames while a batch of native calls waits for its deferred-call step change nothing.
  bridge->CallJSFunction("BridgeTest", "batch", qx::dyn::Value::makeArray(qx::dyn::Value::makeArray("a")));
  // Waits until the batch is queued without dispatching it, so the frames that follow fall between
  // its arrival and its execution.
  ASSERT_TRUE(qxtest::EventuallyTrue([&] { return dispatcher->GetQueuedEventCount() > 0; }));
  EngineFrames(3);
  ASSERT_TRUE(WaitFor([] { return !ProbeLog().calls.empty(); }));
  // The clock moved about 50 ms during the wait, yet the script reads the same time as before the
  // batch: those frames are left out, not made up for later.
  EXPECT_EQ(JsNow("afterBatch"), afterThree);

  EngineFrames(1);
  // One frame adds 16.667 ms, of which Date.now shows the whole 16.
  EXPECT_EQ(JsNow("resumed") - afterThree, 16);

  bridge->SetJSDateNowToEngineTime(false);
  bridge->CallJSFunction("BridgeTest", "dateNowIsNowOld", qx::dyn::Value::makeArray());
  ASSERT_TRUE(WaitFor([] { return ProbeLog().Record("dateNowIsNowOld").has_value(); }));
  EXPECT_TRUE(ProbeLog().Record("dateNowIsNowOld")->asBool());
}

TEST_F(ReactBridgeTest, TraceSectionsBecomeProfilerBlocksNestedAsScriptOpensAndClosesThem) {
  StartBridge();
  // Switched on after the start and off before the trace is built, so the capture covers the
  // "trace" call and not the loading of the bundle.
  CQXProfiler::SetCaptureEnabled(true);
  bridge->CallJSFunction("BridgeTest", "trace", qx::dyn::Value::makeArray());
  ASSERT_TRUE(WaitFor([] { return ProbeLog().Record("traced").has_value(); }));
  CQXProfiler::SetCaptureEnabled(false);
  std::string text;
  ASSERT_GT(CQXProfiler::BuildTrace(text), 0u);
  struct Block {
    double begin;
    double end;
  };
  std::map<std::string, Block> blocks;
  std::vector<uint64_t> unnamed;
  const qx::dyn::Value trace = qx::dyn::parseJson(text);
  for (const qx::dyn::Value& event : trace["traceEvents"]) {
    const std::string name = event["name"].asString();
    // A block opened without a name gets a counter value as its name, so a name made of digits
    // alone marks it.
    const bool digits = !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
    if (digits) unnamed.push_back(std::stoull(name));
    if (digits || name == "outer" || name[0] == 'x') {
      // Trace events carry a start and a duration; the end is their sum.
      blocks[name] = {event["ts"].asDouble(), event["ts"].asDouble() + event["dur"].asDouble()};
    }
  }
  // Without arguments: the process-wide counter's next values.
  ASSERT_EQ(unnamed.size(), 2u);
  // The order of events in the trace is not relied on; sorted, the smaller number is the block
  // opened first.
  std::sort(unnamed.begin(), unnamed.end());
  EXPECT_EQ(unnamed[1], unnamed[0] + 1);
  // The lookup needs a name of exactly 127 characters; a block of any other length would sit under
  // another key and fail the count below.
  const std::string longName(127, 'x');
  ASSERT_EQ(blocks.count(longName), 1u);
  ASSERT_EQ(blocks.count("outer"), 1u);
  // The end without arguments closed nothing, so the first unnamed block holds all the others.
  const Block first = blocks[std::to_string(unnamed[0])];
  const Block second = blocks[std::to_string(unnamed[1])];
  // Together these checks give the nesting: the long-named block ends within "outer", "outer" ends
  // before the second unnamed block begins, and the first unnamed block spans them.
  EXPECT_LE(blocks["outer"].end, second.begin);
  EXPECT_LE(blocks[longName].end, blocks["outer"].end);
  EXPECT_LE(second.end, first.end);
  EXPECT_LE(first.begin, blocks["outer"].begin);
}

TEST_F(ReactBridgeTest, RemoteDebuggingReloadsOnlyWhenItChanges) {
  StartBridge();
  // Already off, so nothing restarts and the count stays at 1.
  bridge->SetRemoteDebuggingEnabled(false);
  EXPECT_EQ(log.Count(kBridgeReloadLine), 1u);
  bridge->SetRemoteDebuggingEnabled(true);
  EXPECT_TRUE(bridge->IsRemoteDebuggingEnabled());
  // Counted without pumping the loop: the change restarts the bridge within the call itself.
  EXPECT_EQ(log.Count(kBridgeReloadLine), 2u);
  // The application now runs in a remote debugger (there is none here), not in the process: a
  // second of the engine clock later the executor asks for the debugger's runtime.
  for (int frame = 0; frame < 61; ++frame) clock.Update();
  // 61 steps of 16.667 ms are about 1016.7 ms, just past the second.
  EXPECT_TRUE(WaitFor([&] { return log.Contains("Attempting to prepare JS runtime for debugging"); }));
  // Still the one from StartBridge: the restarted application did not run in this process.
  EXPECT_EQ(ProbeLog().Count("runApplication"), 1u);
}

}  // namespace
