// The keyboard observer between the keyboard input bridges registered with the engine's locator
// and JavaScript.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "InputModulesTestSupport.h"
#include "appcontext/QxInputBridgeLocator.h"
#include "appcontext/QxKeyboardInputBridge.h"
#include "modules/input/KeyboardObserver.h"

namespace qxtest {
namespace {

using Calls = std::vector<std::string>;

// JavaScript gets an event name and an empty object; no keyboard geometry is sent along.
const char* const kKeyboardShownSent = R"(RCTDeviceEventEmitter.emit ["keyboardDidShow",{}])";
const char* const kKeyboardHiddenSent = R"(RCTDeviceEventEmitter.emit ["keyboardDidHide",{}])";

// A platform keyboard that does nothing; the test raises its signals through the base's notifiers.
class ObservedTestKeyboard : public CQXKeyboardInputBridge {
 protected:
  void OnReceiverChanged(Receiver*) override {}
  bool OnShowKeyboard(Receiver*) override { return true; }
  bool OnHideKeyboard() override { return true; }
  // Stays false even after OnKeyboardShown, so the events expected below can't come from asking
  // the keyboard for its state.
  bool OnIsKeyboardShown() override { return false; }
  void OnReceiverUpdated(Receiver*) override {}
  void OnSelectionChanged(int32_t, int32_t) override {}
  void OnTextChanged(const CQXString&, Receiver*) override {}
  void OnReceiverGeometryChanged(int32_t, float, float, float, float) override {}
  void OnEditing() override {}
};

class KeyboardObserverTest : public ::testing::Test {
 protected:
  // The locator is shared by the whole process, so each test starts by clearing any keyboard
  // registered earlier.
  void SetUp() override { CQXInputBridgeLocator::UnregisterKeyboardInputBridge(); }
  void TearDown() override {
    // The observer goes first, while the bridge it was initialized with and the loop still exist.
    m_observer.reset();
    CQXInputBridgeLocator::UnregisterKeyboardInputBridge();
  }
  void CreateObserver() {
    m_observer = std::make_unique<qx::react::KeyboardObserver>();
    m_observer->Initialize(&m_bridge);
  }
  static void Register(ObservedTestKeyboard& keyboard) {
    // The keyboards live on the test's stack or in its unique_ptr, so the locator must not take
    // over deleting them.
    CQXInputBridgeLocator::RegisterKeyboardInputBridge(&keyboard, CQXInputBridgeLocator::Ownership::KeptByOwner);
  }

  // Declared first and therefore destroyed last, after the bridge and the observer.
  MainLoop m_loop;
  InputJsCallRecordingBridge m_bridge;
  std::unique_ptr<qx::react::KeyboardObserver> m_observer;
};

TEST_F(KeyboardObserverTest, AKeyboardRegisteredAfterTheModuleStartedReportsEachShowAndHide) {
  CreateObserver();
  auto keyboard = std::make_unique<ObservedTestKeyboard>();
  Register(*keyboard);
  keyboard->OnKeyboardShown();
  // A second show without a hide between them is forwarded as well: three signals make three
  // calls, with no merging of repeats.
  keyboard->OnKeyboardShown();
  keyboard->OnKeyboardHidden();
  // Read without running m_loop, so the signals have to be delivered directly on this thread.
  EXPECT_EQ(m_bridge.TakeJsCalls(), (Calls{kKeyboardShownSent, kKeyboardShownSent, kKeyboardHiddenSent}));
  // Done in the body because the keyboard is destroyed at its end, before TearDown runs; the
  // locator would otherwise hold a dangling pointer meanwhile.
  CQXInputBridgeLocator::UnregisterKeyboardInputBridge();
}

TEST_F(KeyboardObserverTest, AKeyboardAlreadyRegisteredIsHeardOnlyOnceTheBridgeGaveTheModuleItsPlace) {
  ObservedTestKeyboard keyboard;
  Register(keyboard);
  // Constructed but not yet initialized, unlike in CreateObserver, so that the gap between the two
  // steps can be tested.
  m_observer = std::make_unique<qx::react::KeyboardObserver>();
  keyboard.OnKeyboardShown();
  EXPECT_TRUE(m_bridge.TakeJsCalls().empty());

  // Picks up the keyboard registered earlier; the show raised before this point is not sent
  // afterwards, as the single call below proves.
  m_observer->Initialize(&m_bridge);
  keyboard.OnKeyboardShown();
  EXPECT_EQ(m_bridge.TakeJsCalls(), Calls{kKeyboardShownSent});
  CQXInputBridgeLocator::UnregisterKeyboardInputBridge();
}

TEST_F(KeyboardObserverTest, AReplacedKeyboardIsHeardUntilItIsDestroyedThenOnlyTheNewOne) {
  CreateObserver();
  auto first = std::make_unique<ObservedTestKeyboard>();
  ObservedTestKeyboard second;
  Register(*first);
  Register(second);
  // Registering the second keyboard did not cut the connection to the first.
  first->OnKeyboardShown();
  EXPECT_EQ(m_bridge.TakeJsCalls(), Calls{kKeyboardShownSent});

  // The first is no longer the registered one, so its destruction must leave the observer's
  // connection to the second intact.
  first.reset();
  second.OnKeyboardHidden();
  EXPECT_EQ(m_bridge.TakeJsCalls(), Calls{kKeyboardHiddenSent});
  CQXInputBridgeLocator::UnregisterKeyboardInputBridge();
}

TEST_F(KeyboardObserverTest, ADestroyedModuleHearsNoKeyboardAnyMoreNorOneRegisteredLater) {
  CreateObserver();
  ObservedTestKeyboard replaced;
  ObservedTestKeyboard current;
  ObservedTestKeyboard later;
  Register(replaced);
  Register(current);
  // Has to end both kinds of connection: to the two keyboards heard so far, and to the locator's
  // change notice, which would otherwise reach the destroyed module when the later keyboard is
  // registered.
  m_observer.reset();
  // Also the replaced keyboard, which still lives and which the module heard until now.
  replaced.OnKeyboardShown();
  current.OnKeyboardShown();
  Register(later);
  later.OnKeyboardShown();
  later.OnKeyboardHidden();
  EXPECT_TRUE(m_bridge.TakeJsCalls().empty());
  CQXInputBridgeLocator::UnregisterKeyboardInputBridge();
}

TEST_F(KeyboardObserverTest, TheOtherKeyboardNamesAreListenerNamesOnly) {
  CreateObserver();
  m_observer->CallMethod("addListener", qx::dyn::Value::makeArray("keyboardWillShow"));
  // The name is accepted and counted like any other, though no event of that name is sent below.
  EXPECT_EQ(m_observer->GetListenerCount(), 1u);
  ObservedTestKeyboard keyboard;
  Register(keyboard);
  keyboard.OnKeyboardShown();
  // Showing the keyboard yields the one "did show" event and nothing for "keyboardWillShow". Other
  // tests here get the same event with no listener added, so sending does not depend on the count.
  EXPECT_EQ(m_bridge.TakeJsCalls(), Calls{kKeyboardShownSent});
  CQXInputBridgeLocator::UnregisterKeyboardInputBridge();
}

}  // namespace
}  // namespace qxtest
