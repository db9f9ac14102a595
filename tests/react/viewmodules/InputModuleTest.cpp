// The input module: the keys no view handled, from the scene manager's logical root to
// JavaScript. On its own with a recording bridge, and on a React screen with a hand-written bundle.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../modules/input/InputModulesTestSupport.h"
#include "KeyNavigationTestSupport.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/event/QxEventHandler.h"
#include "viewmodules/InputModule.h"

namespace qxtest {
namespace {

using Calls = std::vector<std::string>;

// The payload of a key from the remote: no character, no modifiers, no rectangle, tag -1.
std::string InputModuleRemotePayload(const std::string& name, const std::string& eventType, bool held = false) {
  return std::string(R"({"character":"","held":)") + (held ? "true" : "false") +
         R"(,"controlHeld":false,"shiftHeld":false,"altHeld":false,"metaHeld":false,)" R"("screenRect":{"x":0,"y":0,"width":0,"height":0},"keyLocation":"standard","keyCode":")" +
         name + R"(","tag":-1,"eventType":")" + eventType + "\"}";
}

class InputModuleTest : public ReactHostTest {
 protected:
  void SetUp() override {
    ReactHostTest::SetUp();
    m_module = std::make_unique<qx::react::InputModule>();
    m_module->Initialize(&m_bridge);
  }
  void TearDown() override {
    m_module.reset();
    ReactHostTest::TearDown();
  }
  void Listen(const std::string& name) { m_module->CallMethod("addListener", qx::dyn::Value::makeArray(name)); }
  void Unlisten(uint32_t count) { m_module->CallMethod("removeListeners", qx::dyn::Value::makeArray(count)); }
  // Routes the key through the scene manager as the application does with a posted key.
  void Route(const CQXKeyEvent& key) {
    CQXKeyEvent copy(key);
    app->GetSceneManager()->HandleEvent(nullptr, &copy);
  }
  static CQXKeyEvent Key(CQXEvent::Type type, uint8_t code) {
    CQXKeyEvent key(type);
    key.m_eKeyCode = static_cast<CQXKeyEvent::KeyCode>(code);
    return key;
  }

  InputJsCallRecordingBridge m_bridge;
  std::unique_ptr<qx::react::InputModule> m_module;
};

TEST_F(InputModuleTest, EachKeyCodeGivesItsNameAndTypeOrNothingWhenItHasNoName) {
  struct Case {
    CQXEvent::Type type;
    unsigned code;
    uint32_t character;
    bool control;
    // The event sent, or "" for none; then a text the log must hold.
    std::string sent;
    std::string logged;
  };
  const std::string unidentifiable = "The provided event key is unidentifiable or is a control character.";
  const Case cases[] = {
      {CQXEvent::KeyDown, 85, 0, false, R"(["Select",)" + InputModuleRemotePayload("Select", "down") + "]", ""},
      {CQXEvent::KeyUp, 219, 0, false, R"(["SystemBack",)" + InputModuleRemotePayload("SystemBack", "up") + "]", ""},
      {CQXEvent::KeyInput, 112, 'a', false,
       R"(["Alphanumeric",{"character":"a","held":false,"controlHeld":false,"shiftHeld":false,"altHeld":false,)" R"("metaHeld":false,"screenRect":{"x":0,"y":0,"width":0,"height":0},"keyLocation":"standard",)" R"("keyCode":"Alphanumeric","tag":-1,"eventType":"virtual"}])",
       ""},
      {CQXEvent::KeyDown, 238, 0, true,
       R"(["MagicInput",{"character":"","held":false,"controlHeld":true,"shiftHeld":false,"altHeld":false,)" R"("metaHeld":false,"screenRect":{"x":0,"y":0,"width":0,"height":0},"keyLocation":"standard",)" R"("keyCode":"MagicInput","tag":-1,"eventType":"down"}])",
       ""},
      {CQXEvent::KeyDown, 0, 0, false, "", unidentifiable},
      // Past the name table: as unidentifiable as code 0, never a read beyond the table.
      {CQXEvent::KeyDown, 240, 0, false, "", unidentifiable},
      {CQXEvent::KeyUp, 255, 0, false, "", unidentifiable},
      // The count itself has a name, which is no event.
      {CQXEvent::KeyDown, 239, 0, false, "", "Could not emit event; KeyCodesCount is not a supported event"},
  };
  Listen("Select");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    LogCapture log;
    CQXKeyEvent key = Key(c.type, static_cast<uint8_t>(c.code));
    key.character = c.character;
    key.control = c.control;
    Route(key);
    const Calls calls = m_bridge.TakeJsCalls();
    if (c.sent.empty()) {
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(log.Count(c.logged), 1u);
    } else {
      EXPECT_EQ(calls, Calls{"RCTDeviceEventEmitter.emit " + c.sent});
    }
  }
}

TEST_F(InputModuleTest, KeysReachJavaScriptOnlyWhileItListensUnderAKnownName) {
  LogCapture log;
  Route(Key(CQXEvent::KeyDown, CQXKeyEvent::ArrowUp));
  Listen("KeyCodesCount");
  Route(Key(CQXEvent::KeyDown, CQXKeyEvent::ArrowUp));
  EXPECT_TRUE(m_bridge.TakeJsCalls().empty());
  EXPECT_EQ(log.Count("Could not add listener; KeyCodesCount is not a supported event"), 1u);

  // A listener of one name starts the events of every key.
  Listen("MediaPlayPause");
  Route(Key(CQXEvent::KeyUp, CQXKeyEvent::ArrowUp));
  EXPECT_EQ(m_bridge.TakeJsCalls(),
            Calls{R"(RCTDeviceEventEmitter.emit ["ArrowUp",)" + InputModuleRemotePayload("ArrowUp", "up") + "]"});

  // Removing more than there are stops them; removing none again does no harm.
  Unlisten(3);
  Unlisten(0);
  Route(Key(CQXEvent::KeyDown, CQXKeyEvent::ArrowUp));
  EXPECT_TRUE(m_bridge.TakeJsCalls().empty());

  // And the module stopped, it can start again.
  Listen("ArrowUp");
  Route(Key(CQXEvent::KeyDown, CQXKeyEvent::ArrowDown));
  EXPECT_EQ(m_bridge.TakeJsCalls().size(), 1u);
}

TEST_F(InputModuleTest, ADestroyedModuleLeavesTheRootWhileJavaScriptStillListens) {
  Listen("ArrowUp");
  m_module.reset();
  Route(Key(CQXEvent::KeyDown, CQXKeyEvent::ArrowUp));
  EXPECT_TRUE(m_bridge.TakeJsCalls().empty());
}

// Handles every key it is given: a view that keeps the keys for itself.
class InputModuleKeyKeeper : public CQXEventHandler {
 public:
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent* event) override {
    const CQXKeyEvent* key = CQXKeyEvent::Cast(event);
    return key != nullptr && key->m_eKeyCode == CQXKeyEvent::ArrowLeft;
  }
};

class InputModuleOnScreenTest : public KeyNavigationTest {};

TEST_F(InputModuleOnScreenTest, AnUnhandledArrowGoesToJavaScriptDownThenUpAndFocusStillMoves) {
  StartAndMount();
  Tree()->Focus(4);
  ASSERT_TRUE(FocusReaches(4));
  Run("listenKeys");

  Press(CQXKeyEvent::ArrowLeft);
  ASSERT_TRUE(FocusReaches(3));
  ASSERT_TRUE(PumpUntil([&] { return Starting(R"(["ArrowLeft")").size() == 2; }));
  EXPECT_EQ(Starting(R"(["ArrowLeft")"),
            (Calls{R"(["ArrowLeft",)" + InputModuleRemotePayload("ArrowLeft", "down") + "]",
                   R"(["ArrowLeft",)" + InputModuleRemotePayload("ArrowLeft", "up") + "]"}));

  // JavaScript stops listening: the keys still move the focus, and JavaScript hears none.
  Run("unlistenKeys");
  Press(CQXKeyEvent::ArrowRight);
  ASSERT_TRUE(FocusReaches(4));
  Settle();
  EXPECT_TRUE(Starting(R"(["ArrowRight")").empty());
}

TEST_F(InputModuleOnScreenTest, AKeyTheFocusedViewHandlesGoesNowhereElse) {
  StartAndMount();
  InputModuleKeyKeeper keeper;
  CQXSceneNode* four = Counterpart(4);
  ASSERT_NE(four, nullptr);
  four->AddEventHandler(CQXEvent::KeyDown, &keeper, false);
  four->AddEventHandler(CQXEvent::KeyUp, &keeper, false);
  Tree()->Focus(4);
  ASSERT_TRUE(FocusReaches(4));
  Run("listenKeys");

  Press(CQXKeyEvent::ArrowLeft);
  // The next key, which the view leaves alone, comes after it in the same queue.
  Press(CQXKeyEvent::ArrowRight);
  ASSERT_TRUE(FocusReaches(5));
  ASSERT_TRUE(PumpUntil([&] { return Starting(R"(["ArrowRight")").size() == 2; }));
  EXPECT_TRUE(Starting(R"(["ArrowLeft")").empty());
  four->RemoveEventHandler(CQXEvent::KeyDown, &keeper, false);
  four->RemoveEventHandler(CQXEvent::KeyUp, &keeper, false);
}

TEST_F(InputModuleOnScreenTest, AHeldKeyRepeatsDownWithHeldThenSendsOneUp) {
  StartAndMount();
  Run("listenKeys");
  Post(CQXEvent::KeyDown, CQXKeyEvent::MediaPlayPause);
  Post(CQXEvent::KeyDown, CQXKeyEvent::MediaPlayPause, true);
  Post(CQXEvent::KeyDown, CQXKeyEvent::MediaPlayPause, true);
  Post(CQXEvent::KeyUp, CQXKeyEvent::MediaPlayPause);
  ASSERT_TRUE(PumpUntil([&] { return Starting(R"(["MediaPlayPause")").size() == 4; }));
  const std::string prefix = R"(["MediaPlayPause",)";
  EXPECT_EQ(Starting(prefix), (Calls{prefix + InputModuleRemotePayload("MediaPlayPause", "down") + "]",
                                     prefix + InputModuleRemotePayload("MediaPlayPause", "down", true) + "]",
                                     prefix + InputModuleRemotePayload("MediaPlayPause", "down", true) + "]",
                                     prefix + InputModuleRemotePayload("MediaPlayPause", "up") + "]"}));
}

}  // namespace
}  // namespace qxtest
