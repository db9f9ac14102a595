// The custom keyboard module as the keyboard input bridge: its registration with the locator, the
// show and hide events, and the text it writes back, with the engine's real text fields.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../../engine/composition/QxCompositionTestSupport.h"
#include "../../../engine/view/text/QxTextEditTestSupport.h"
#include "InputModulesTestSupport.h"
#include "QxLogCapture.h"
#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "appcontext/QxInputBridgeLocator.h"
#include "dynamic/QxDynJson.h"
#include "modules/input/CustomKeyboardHandlerModule.h"

namespace qxtest {
namespace {

using qx::dyn::Value;
using qx::react::CustomKeyboardHandlerModule;
using Calls = std::vector<std::string>;

const char* const kHideSent = R"(RCTDeviceEventEmitter.emit ["HIDE_CUSTOM_KEYBOARD_EVENT",{}])";
const char* const kAlreadyActive = "Attempt to enable custom keyboard but it's already active.";
const char* const kNotActive = "Attempt to disable custom keyboard but it's not the active CQXKeyboardInputBridge.";

// A receiver that reports a fixed description (or nothing) and records the texts it is given.
class KeyboardStubReceiver : public CQXKeyboardInputBridge::Receiver {
 public:
  explicit KeyboardStubReceiver(bool reports) : m_reports(reports) {}

  bool InsertText(const CQXString&) override { return true; }
  bool DeleteText(int32_t, int32_t) override { return true; }
  void UpdateText(const CQXString& text, int32_t caret) override {
    updates.push_back(text.GetStdString() + "@" + std::to_string(caret));
  }
  void SetCaretPosition(int32_t) override {}
  bool FinishEditing() override { return true; }
  void GetEditInfo(CQXKeyboardInputBridge::EditInfo& info) override {
    if (!m_reports) return;
    info.text = "abc";
    info.placeholderText = "not sent";
    info.maximumLength = -1;
    info.x = -3;
    info.y = 4;
    info.width = 50;
    info.height = 6;
    info.caret = 2;
  }
  bool SetComposingText(const CQXString&) override { return true; }
  bool ClearSelection() override { return true; }
  bool SetSelection(int32_t, int32_t) override { return true; }
  bool CommitText(const CQXString&) override { return true; }

  std::vector<std::string> updates;

 private:
  bool m_reports;
};

class CustomKeyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    m_module = std::make_unique<CustomKeyboardHandlerModule>();
    m_module->Initialize(&m_bridge);
  }
  void TearDown() override {
    m_module.reset();
    CQXInputBridgeLocator::UnregisterKeyboardInputBridge();
    CQXAppLifecycleDeleteQueue::Destroy();
  }
  void Enable(bool enable) { m_module->CallMethod("enableCustomKeyboard", Value::makeArray(enable)); }
  void SetText(const std::string& text) { m_module->CallMethod("setTextToCurrentReceiver", Value::makeArray(text)); }
  CQXKeyboardInputBridge* Registered() const { return CQXInputBridgeLocator::GetKeyboardInputBridge(); }
  CQXKeyboardInputBridge* Module() const { return m_module.get(); }

  MainLoop m_loop;
  InputJsCallRecordingBridge m_bridge;
  std::unique_ptr<CustomKeyboardHandlerModule> m_module;
};

TEST_F(CustomKeyboard, EnablingRegistersOnceAndDisablingLeavesAnotherBridgeInPlace) {
  std::vector<std::string> names;
  for (const NativeModuleBase::Method& method : m_module->exportedMethods()) names.push_back(method.name);
  EXPECT_EQ(names, (std::vector<std::string>{"setTextToCurrentReceiver", "closeCustomKeyboard", "enableCustomKeyboard",
                                             "addListener", "removeListeners"}));
  EXPECT_EQ(m_module->moduleName(), "CustomKeyboardHandlerModule");

  RecordingKeyboard other;
  CQXInputBridgeLocator::RegisterKeyboardInputBridge(&other);
  int changes = 0;
  const CQXSignalConnectionId connection =
      CQXInputBridgeLocator::KeyboardInputBridgeChanged.Connect([&] { ++changes; });
  LogCapture log;

  Enable(false);
  EXPECT_EQ(Registered(), &other);
  Enable(true);
  Enable(true);
  EXPECT_EQ(Registered(), Module());
  EXPECT_EQ(changes, 1);
  Enable(false);
  EXPECT_EQ(Registered(), nullptr);

  std::vector<std::string> lines;
  for (const CapturedLine& line : log.Lines()) {
    EXPECT_EQ(line.tag, "CustomKeyboardHandlerModule");
    EXPECT_EQ(line.severity, CQXLogSeverity::Debug);
    lines.push_back(line.message);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{kNotActive, kAlreadyActive}));
  // Enabling and disabling send nothing to JavaScript.
  EXPECT_TRUE(m_bridge.TakeJsCalls().empty());
  CQXInputBridgeLocator::KeyboardInputBridgeChanged.DisconnectConnection(connection);
}

TEST_F(CustomKeyboard, TheModuleIsNeverDeletedByTheTeardownAndLeavesTheLocatorWhenDestroyed) {
  LogCapture log;
  Enable(true);
  // The teardown runs while the module lives: the module stays registered and alive.
  CQXAppLifecycleDeleteQueue::Destroy();
  EXPECT_EQ(Registered(), Module());
  m_module->CallMethod("closeCustomKeyboard", Value::makeArray());
  EXPECT_EQ(m_bridge.TakeJsCalls(), Calls{kHideSent});

  m_module.reset();
  EXPECT_EQ(Registered(), nullptr);
  // A destroyed module that was not enabled only logs.
  m_module = std::make_unique<CustomKeyboardHandlerModule>();
  m_module.reset();
  EXPECT_EQ(log.Count(kNotActive), 1u);
  EXPECT_FALSE(log.Contains("Lifecycle Id not valid?"));
}

TEST_F(CustomKeyboard, ShowAndHideWorkOnTheShownFlagWhateverCameBefore) {
  // Hiding without a show still sends the event.
  m_module->CallMethod("closeCustomKeyboard", Value::makeArray());
  EXPECT_EQ(m_bridge.TakeJsCalls(), Calls{kHideSent});
  EXPECT_FALSE(m_module->IsKeyboardShown());

  KeyboardStubReceiver reporting(true);
  KeyboardStubReceiver silent(false);
  EXPECT_TRUE(m_module->ShowKeyboard(&reporting));
  EXPECT_TRUE(m_module->IsKeyboardShown());
  // The unsigned fields go as unsigned values; the second text is not sent. A receiver that reports
  // nothing gets the last description again; a null one none, though the flag is set.
  const std::string shown =
      R"(RCTDeviceEventEmitter.emit ["SHOW_CUSTOM_KEYBOARD_EVENT",{"receiverText":"abc",)" R"("receiverMaxCharacterCount":4294967295,"cursorPositionInText":2,)" R"("receiverScreenRect":{"x":-3,"y":4,"width":50,"height":6}}])";
  EXPECT_EQ(m_bridge.TakeJsCalls(), Calls{shown});
  EXPECT_FALSE(m_module->HideKeyboard());
  EXPECT_TRUE(m_module->ShowKeyboard(&silent));
  EXPECT_EQ(m_bridge.TakeJsCalls(), (Calls{kHideSent, shown}));
  m_module->HideKeyboard();
  m_bridge.TakeJsCalls();
  EXPECT_TRUE(m_module->ShowKeyboard(nullptr));
  EXPECT_TRUE(m_bridge.TakeJsCalls().empty());
  EXPECT_TRUE(m_module->IsKeyboardShown());
}

TEST_F(CustomKeyboard, TextGoesOnlyToAReceiverRecordedWhileTheModuleIsRegistered) {
  KeyboardStubReceiver receiver(true);
  SetText("ignored");  // no receiver yet
  Enable(true);
  m_module->ShowKeyboard(&receiver);
  SetText("héllo");
  EXPECT_EQ(receiver.updates, std::vector<std::string>{"héllo@5"});

  // Unregistered, the module is not told when its receiver goes, so it stops writing to it, and
  // enabled again it waits for a new one.
  Enable(false);
  SetText("while disabled");
  Enable(true);
  SetText("after enabling again");
  EXPECT_EQ(receiver.updates, std::vector<std::string>{"héllo@5"});
  m_module->ShowKeyboard(&receiver);
  SetText("");
  EXPECT_EQ(receiver.updates, (std::vector<std::string>{"héllo@5", "@0"}));
}

// The module as the keyboard of the text fields on the engine's form.
class CustomKeyboardTextFields : public TextFieldsOn<CompositionScene> {
 protected:
  void SetUp() override {
    CompositionScene::SetUp();
    LoadForm();
    m_module = std::make_unique<CustomKeyboardHandlerModule>();
    m_module->Initialize(&m_bridge);
    m_module->CallMethod("enableCustomKeyboard", Value::makeArray(true));
    ASSERT_EQ(CQXInputBridgeLocator::GetKeyboardInputBridge(), m_module.get());
  }
  void TearDown() override {
    m_module.reset();
    UnloadForm();
    // The scene manager deletes some views' nodes through the thread's loop while it goes: without
    // a loop they go at once, while the manager still stands.
    m_loop.reset();
    CompositionScene::TearDown();
    CQXAppLifecycleDeleteQueue::Destroy();
  }

  static int32_t CaretOf(CQXTextEditView* field) {
    CQXKeyboardInputBridge::EditInfo info;
    field->GetEditInfo(info);
    return info.caret;
  }

  std::optional<MainLoop> m_loop{std::in_place};
  InputJsCallRecordingBridge m_bridge;
  std::unique_ptr<CustomKeyboardHandlerModule> m_module;
};

TEST_F(CustomKeyboardTextFields, AFieldShowsTheKeyboardAndTakesMultiByteTextWithTheCursorAtItsEnd) {
  m_name->SetText("Zoë", false);
  Edit(m_name);
  CQXKeyboardInputBridge::EditInfo info;
  m_name->GetEditInfo(info);
  ASSERT_GT(info.width, 0);
  ASSERT_GT(info.height, 0);
  const Value expected = Value::makeArray(
      "SHOW_CUSTOM_KEYBOARD_EVENT",
      Value::makeObject(
          {{"receiverText", "Zoë"},
           {"receiverMaxCharacterCount", m_name->GetMaximumLength()},
           {"cursorPositionInText", 3},
           {"receiverScreenRect",
            Value::makeObject({{"x", info.x}, {"y", info.y}, {"width", info.width}, {"height", info.height}})}}));
  EXPECT_EQ(m_bridge.TakeJsCalls(), Calls{"RCTDeviceEventEmitter.emit " + qx::dyn::toJson(expected)});
  EXPECT_TRUE(m_module->IsKeyboardShown());

  TextChanges changes(*m_name);
  m_module->CallMethod("setTextToCurrentReceiver", Value::makeArray("日本語で"));
  EXPECT_EQ(m_name->GetText().GetStdString(), "日本語で");
  EXPECT_EQ(CaretOf(m_name), 4);
  EXPECT_EQ(changes.Take(), std::vector<std::string>{"日本語で|Zoë"});
  // The same text again only places the cursor.
  m_name->SetCaretPosition(1);
  m_module->CallMethod("setTextToCurrentReceiver", Value::makeArray("日本語で"));
  EXPECT_EQ(CaretOf(m_name), 4);
  EXPECT_TRUE(changes.Take().empty());

  // The field ending its editing hides the keyboard through the module.
  Press(CQXKeyEvent::Escape);
  EXPECT_FALSE(m_name->IsEditing());
  EXPECT_EQ(m_bridge.TakeJsCalls(), Calls{kHideSent});
  EXPECT_FALSE(m_module->IsKeyboardShown());
}

}  // namespace
}  // namespace qxtest
