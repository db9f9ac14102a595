// The back handler module between the engine's back-button listeners and JavaScript.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "InputModulesTestSupport.h"
#include "QxLogCapture.h"
#include "modules/input/BackHandlerModule.h"

namespace qxtest {
namespace {

using qx::dyn::Value;
using Calls = std::vector<std::string>;

// The form InputJsCallRecordingBridge records: module, dot, method, a space, then the arguments as
// JSON.
const char* const kBackPressSent = R"(RCTDeviceEventEmitter.emit ["hardwareBackPress",{}])";

// A back-button listener that counts its presses and handles them when told to.
class CountingBackListener : public CQXBackButtonHandler::Listener {
 public:
  explicit CountingBackListener(bool handles) : m_handles(handles) {}
  bool OnBackButtonPressed() override {
    ++presses;
    return m_handles;
  }
  int presses = 0;

 private:
  bool m_handles;
};

class BackHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    // The listener list is static, so whatever an earlier test left there would be asked as well.
    CQXBackButtonHandler::RemoveAllListeners();
    // Joins before the module and handles every press, so its count shows which presses the module
    // did not take.
    CQXBackButtonHandler::AddListener(&m_older);
    m_module = std::make_unique<qx::react::BackHandlerModule>();
    m_module->Initialize(&m_bridge);
  }
  void TearDown() override {
    m_module.reset();
    // The list holds a plain pointer to m_older, which must be out before the fixture is
    // destroyed.
    CQXBackButtonHandler::RemoveAllListeners();
  }
  void Listen() { m_module->CallMethod("addListener", Value::makeArray("hardwareBackPress")); }
  void Unlisten(uint32_t count) { m_module->CallMethod("removeListeners", Value::makeArray(count)); }

  MainLoop m_loop;
  InputJsCallRecordingBridge m_bridge;
  CountingBackListener m_older{true};
  std::unique_ptr<qx::react::BackHandlerModule> m_module;
};

TEST_F(BackHandler, ThePressGoesToJavaScriptOnlyWhileItListens) {
  LogCapture log;
  EXPECT_TRUE(CQXBackButtonHandler::NotifyBackButtonPressed());
  EXPECT_EQ(m_older.presses, 1);
  EXPECT_TRUE(m_bridge.TakeJsCalls().empty());

  // Two JavaScript listeners: the module joins once; every press is one event and handled.
  Listen();
  // Raises the module's count to two without a second entry in the list; the log check at the end
  // would catch a double add.
  Listen();
  EXPECT_TRUE(CQXBackButtonHandler::NotifyBackButtonPressed());
  EXPECT_TRUE(CQXBackButtonHandler::NotifyBackButtonPressed());
  EXPECT_EQ(m_bridge.TakeJsCalls(), (Calls{kBackPressSent, kBackPressSent}));
  // Still the one press from before: a press the module handles goes no further down the list.
  EXPECT_EQ(m_older.presses, 1);

  // Two minus one leaves a listener, so the module stays in the list.
  Unlisten(1);
  EXPECT_TRUE(CQXBackButtonHandler::NotifyBackButtonPressed());
  EXPECT_EQ(m_bridge.TakeJsCalls(), Calls{kBackPressSent});

  // More removed than counted: the module leaves at once; removing none then changes nothing.
  Unlisten(5);
  Unlisten(0);
  EXPECT_TRUE(CQXBackButtonHandler::NotifyBackButtonPressed());
  EXPECT_EQ(m_older.presses, 2);
  EXPECT_TRUE(m_bridge.TakeJsCalls().empty());

  // Listening again joins again.
  Listen();
  EXPECT_TRUE(CQXBackButtonHandler::NotifyBackButtonPressed());
  EXPECT_EQ(m_bridge.TakeJsCalls(), Calls{kBackPressSent});
  EXPECT_EQ(m_older.presses, 2);
  EXPECT_FALSE(log.Contains("Cannot add the same listener twice."));
  // One message for each time the module joins beside m_older: at the first Listen and at the one
  // after Unlisten(5). The repeated Listen adds none, and m_older joined before the capture began.
  EXPECT_EQ(log.Count("More than one listener is registered"), 2u);
}

TEST_F(BackHandler, ALaterListenerIsAskedFirstAndADestroyedModuleLeavesTheList) {
  Listen();
  CountingBackListener later(true);
  CQXBackButtonHandler::AddListener(&later);
  EXPECT_TRUE(CQXBackButtonHandler::NotifyBackButtonPressed());
  // The newest listener handled the press, so neither the module nor m_older was asked.
  EXPECT_EQ(later.presses, 1);
  EXPECT_TRUE(m_bridge.TakeJsCalls().empty());
  // A local object: it has to leave the list before the test body ends.
  CQXBackButtonHandler::RemoveListener(&later);

  // Destroyed while JavaScript still counts as listening, so leaving the list is up to the module
  // itself. The next press then falls through to m_older, whose count goes from 0 to 1.
  m_module.reset();
  EXPECT_TRUE(CQXBackButtonHandler::NotifyBackButtonPressed());
  EXPECT_EQ(m_older.presses, 1);
  EXPECT_TRUE(m_bridge.TakeJsCalls().empty());
}

TEST_F(BackHandler, ExitAppDoesNothingAndAnswersNothing) {
  std::vector<std::string> names;
  for (const NativeModuleBase::Method& method : m_module->exportedMethods()) names.push_back(method.name);
  // The order is checked too: the module's own method comes before the two listener methods.
  EXPECT_EQ(names, (std::vector<std::string>{"exitApp", "addListener", "removeListeners"}));
  EXPECT_EQ(m_module->moduleName(), "BackHandler");
  EXPECT_TRUE(m_module->exportedConstants().empty());

  LogCapture log;
  // The call has to leave no trace in any of three places: JavaScript calls, callbacks or log.
  m_module->CallMethod("exitApp", Value::makeArray());
  EXPECT_TRUE(m_bridge.TakeJsCalls().empty());
  EXPECT_TRUE(m_bridge.callbacks.empty());
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
}  // namespace qxtest
