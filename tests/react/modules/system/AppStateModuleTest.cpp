// "AppState": the current state and the initial constant, the events and signals of lifecycle
// notifications (played by a lifecycle record the test installs), and following them only while
// JavaScript listens.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../core/EmitterTestSupport.h"
#include "appcontext/QxAppLifecycleSignals.h"
#include "modules/system/AppStateModule.h"

namespace qxtest {
namespace {

using qx::dyn::Value;
using qx::react::AppStateModule;

// Plays platform lifecycle notifications into the module and compares what comes out, in order. An
// emission of the lifecycle record reaches the module while it has listeners; the module then
// calls JavaScript through the recording bridge and emits its own signal. The bridge and the
// signal handler write to the same journal, so one comparison covers both content and sequence.
// MakeModule has to come first in a test, because the fixture holds no module until then, and
// AddListener has to come before an emission that should be seen.
constexpr const char* kAppStateBackgroundEvent =
    R"(RCTDeviceEventEmitter.emit(["appStateDidChange",{"app_state":"background"}]))";
constexpr const char* kAppStateActiveEvent =
    R"(RCTDeviceEventEmitter.emit(["appStateDidChange",{"app_state":"active"}]))";

// Writes "<signal>" into the journal for each emission of the module's signals.
class AppStateSignalJournal : public CQXSignalHandler {
 public:
  AppStateSignalJournal(AppStateModule& module, std::vector<std::string>* journal) : m_journal(journal) {
    module.DidBecomeActive.Connect(*this, &AppStateSignalJournal::OnActive);
    module.DidEnterBackground.Connect(*this, &AppStateSignalJournal::OnBackground);
  }
  // Disconnects while m_journal still exists, so no emission can reach a handler that is partly
  // destroyed.
  ~AppStateSignalJournal() override { DisconnectAll(); }
  void OnActive() { m_journal->push_back("DidBecomeActive"); }
  void OnBackground() { m_journal->push_back("DidEnterBackground"); }

 private:
  std::vector<std::string>* m_journal;
};

class AppStateTest : public ::testing::Test {
 protected:
  // Each test decides whether the platform has lifecycle signals before it makes the module.
  void MakeModule(bool withLifecycle) {
    // The instance has to be set before the module is made; set afterwards, it would have no
    // effect on this module.
    CQXAppLifecycleSignals::SetInstance(withLifecycle ? &lifecycle : nullptr);
    module = std::make_unique<AppStateModule>();
    module->Initialize(&bridge);
    signals = std::make_unique<AppStateSignalJournal>(*module, &journal);
  }
  void TearDown() override {
    // The handler is connected to the module's signals, so it goes before the module does.
    signals.reset();
    module.reset();
    // The record is a member of the fixture, so a pointer left here would dangle once the test
    // object is destroyed.
    CQXAppLifecycleSignals::SetInstance(nullptr);
  }
  void AddListener() { module->CallMethod("addListener", Value::makeArray("appStateDidChange")); }
  void RemoveListeners(int count) { module->CallMethod("removeListeners", Value::makeArray(count)); }
  // What "getCurrentAppState" answers, as JSON.
  std::string CurrentAppState() {
    // Cleared so that the size check below counts the answer to this one call.
    bridge.callbacks.clear();
    module->CallMethod("getCurrentAppState", Value::makeArray(42));
    EXPECT_EQ(bridge.callbacks.size(), 1u);
    if (bridge.callbacks.empty()) return {};
    EXPECT_EQ(bridge.callbacks[0].first, 42u);
    return bridge.callbacks[0].second;
  }

  // The order of these members matters: the bridge takes the journal's address, and members are
  // destroyed in reverse, so the record and the journal outlive the module and the handler that
  // use them.
  CQXAppLifecycleSignals lifecycle;
  std::vector<std::string> journal;
  JsCallRecordingBridge bridge{&journal};
  std::unique_ptr<AppStateModule> module;
  std::unique_ptr<AppStateSignalJournal> signals;
};

TEST_F(AppStateTest, StartsActiveWithItsMethodsConstantAndEvents) {
  MakeModule(true);
  EXPECT_EQ(module->moduleName(), "AppState");
  std::vector<std::string> names;
  for (const auto& method : module->exportedMethods()) names.push_back(method.name);
  EXPECT_EQ(names, (std::vector<std::string>{"getCurrentAppState", "addListener", "removeListeners"}));
  EXPECT_EQ(module->exportedConstants(), (std::map<std::string, Value>{{"initialAppState", "active"}}));
  EXPECT_EQ(CurrentAppState(), R"([{"app_state":"active"}])");
  EXPECT_TRUE(module->IsSupportedEvent("appStateDidChange"));
  EXPECT_TRUE(module->IsSupportedEvent("memoryWarning"));
}

TEST_F(AppStateTest, EveryNotificationSendsTheEventThenEmitsTheSignalEvenWithoutAChange) {
  MakeModule(true);
  AddListener();
  // Two equal notifications in a row: the second changes no state, yet it adds the same two
  // journal entries again, which makes four.
  lifecycle.EnteredBackground.Emit();
  lifecycle.EnteredBackground.Emit();
  EXPECT_EQ(journal, (std::vector<std::string>{kAppStateBackgroundEvent, "DidEnterBackground", kAppStateBackgroundEvent,
                                               "DidEnterBackground"}));
  EXPECT_EQ(CurrentAppState(), R"([{"app_state":"background"}])");
  // The constant describes the start, not the current state.
  EXPECT_EQ(module->GetInitialAppState(), Value("active"));

  journal.clear();
  lifecycle.EnteredForeground.Emit();
  EXPECT_EQ(journal, (std::vector<std::string>{kAppStateActiveEvent, "DidBecomeActive"}));
  EXPECT_EQ(module->GetCurrentAppState(), "active");
}

TEST_F(AppStateTest, FollowsTheLifecycleOnlyWhileJavaScriptListens) {
  MakeModule(true);
  RemoveListeners(0);                  // stops what was never started
  lifecycle.EnteredBackground.Emit();  // nobody listens yet
  EXPECT_TRUE(journal.empty());

  AddListener();
  AddListener();  // the second listener starts nothing more
  lifecycle.EnteredBackground.Emit();
  EXPECT_EQ(journal, (std::vector<std::string>{kAppStateBackgroundEvent, "DidEnterBackground"}));

  journal.clear();
  // Two listeners were added, so one is left after this and the next notification still arrives.
  RemoveListeners(1);
  lifecycle.EnteredForeground.Emit();
  EXPECT_EQ(journal, (std::vector<std::string>{kAppStateActiveEvent, "DidBecomeActive"}));

  journal.clear();
  // The count goes from one to zero, and this is what disconnects the module from both lifecycle
  // signals.
  RemoveListeners(1);
  EXPECT_FALSE(lifecycle.EnteredForeground.IsConnected());
  EXPECT_FALSE(lifecycle.EnteredBackground.IsConnected());
  lifecycle.EnteredBackground.Emit();
  EXPECT_TRUE(journal.empty());
  // The state is still the one from the last foreground notification; the background one just
  // emitted did not reach the module.
  EXPECT_EQ(module->GetCurrentAppState(), "active");
}

TEST_F(AppStateTest, AModuleGoneWhileListeningLeavesTheLifecycleSignalsUnconnected) {
  MakeModule(true);
  AddListener();
  signals.reset();
  // No listener was removed before this, so the module's own destruction has to undo the
  // connections.
  module.reset();
  EXPECT_FALSE(lifecycle.EnteredBackground.IsConnected());
  lifecycle.EnteredBackground.Emit();
  EXPECT_TRUE(journal.empty());
}

TEST_F(AppStateTest, WithoutLifecycleSignalsItStaysActiveAndSendsNothing) {
  MakeModule(false);
  // A record that appears later is not taken: the module looked once, when it was made.
  CQXAppLifecycleSignals::SetInstance(&lifecycle);
  AddListener();
  EXPECT_FALSE(lifecycle.EnteredBackground.IsConnected());
  lifecycle.EnteredBackground.Emit();
  RemoveListeners(1);
  RemoveListeners(0);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(CurrentAppState(), R"([{"app_state":"active"}])");
}

}  // namespace
}  // namespace qxtest
