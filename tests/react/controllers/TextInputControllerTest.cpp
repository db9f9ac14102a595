// The text-input controller on a real field built from the protoc-made "TextInput_Text-Edit"
// composition (with its clear button): props reaching the field and its "Text" node, the events it
// raises from typing, pasting and deleting, the controlled text that snaps back, clear-on-focus,
// the accessory view looked up on focus, and "editable" false.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../shadow/ComponentsTestSupport.h"
#include "appcontext/QxInputBridgeLocator.h"
#include "appcontext/QxKeyboardInputBridge.h"
#include "asset/gpu/QxAssetTexture.h"
#include "bitmap/QxBitmap.h"
#include "controllers/TextInputController.h"
#include "renderer/QxMaterial.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "signal/event/QxInputEvent.h"
#include "utility/ViewBuilder.h"
#include "view/text/QxPasswordTextEditView.h"

namespace qxtest {
namespace textinputcontrollertest {

// A keyboard that shows accessory pictures: it keeps the last one it was given.
class PictureKeyboard : public CQXKeyboardInputBridge {
 public:
  bool AcceptAccessoryImage(const CQXUrl& /*url*/) override { return true; }
  void OnAccessoryImageSet(const CQXUrl& url) override { shown = url.ToString().GetStdString(); }

  std::string shown;

 protected:
  void OnReceiverChanged(Receiver*) override {}
  bool OnShowKeyboard(Receiver*) override { return true; }
  bool OnHideKeyboard() override { return true; }
  bool OnIsKeyboardShown() override { return false; }
  void OnReceiverUpdated(Receiver*) override {}
  void OnSelectionChanged(int32_t, int32_t) override {}
  void OnTextChanged(const CQXString&, Receiver*) override {}
  void OnReceiverGeometryChanged(int32_t, float, float, float, float) override {}
  void OnEditing() override {}
};

class TextInputControllerTest : public ComponentsScene {
 protected:
  void SetUp() override {
    ComponentsScene::SetUp();
    InstallComposition("clear_button");
    InstallComposition("TextInput_Text-Edit");
    // The events are the test's own, raised on a plain node (tag 2) through the recording bridge.
    m_owner = MakeView();
    for (const char* name :
         {"onBlur", "onChange", "onChangeText", "onFocus", "onEndEditing", "onSubmitEditing", "onKeyPress"}) {
      m_events.push_back(std::make_unique<qx::react::ReactComponent::EventBase<0u>>(m_owner, name));
    }
    qx::react::TextInputDirectEvents events;
    for (size_t i = 0; i < m_events.size(); ++i) events.events[i] = m_events[i].get();
    m_field = qx::react::ViewBuilder::CreateTextInput(app->GetSceneManager());
    ASSERT_NE(m_field, nullptr);
    controller.SetOwner(m_owner);
    controller.SetDirectEvents(events);
    controller.SetCounterpart(m_field.get());
    field = m_field.get();
    bridge.TakeEvents();
  }
  void TearDown() override {
    controller.SetCounterpart(nullptr);
    m_field.reset();
    m_events.clear();
    ComponentsScene::TearDown();
  }

  void Apply(const std::string& json) { controller.ApplyProps(qx::dyn::parseJson(json)); }
  // The events raised so far, as "<name> <payload JSON>", and forgets them.
  std::vector<std::string> Events() {
    std::vector<std::string> names;
    for (std::string& event : bridge.TakeEvents()) names.push_back(event.substr(event.find(' ') + 1));
    return names;
  }
  // Editing begun as the remote's OK key begins it.
  void BeginEditing() {
    ASSERT_TRUE(Key(CQXEvent::KeyDown, CQXKeyEvent::Select, 0));
    ASSERT_TRUE(field->IsEditing());
  }
  // A key event at the field.
  bool Key(CQXEvent::Type type, CQXKeyEvent::KeyCode code, uint32_t character) {
    CQXKeyEvent event(type);
    event.SetPhase(CQXEvent::AtTarget);
    event.m_eKeyCode = code;
    event.character = character;
    return field->HandleEvent(CQXEventDispatcher::GetDefaultDispatcher(), &event);
  }
  void Type(char32_t character) { Key(CQXEvent::KeyInput, CQXKeyEvent::Alphanumeric, character); }
  // The field gains focus, as the scene manager tells it.
  void Focus() {
    CQXFocusEvent event(CQXEvent::FocusIn);
    event.SetPhase(CQXEvent::AtTarget);
    field->ProcessEvent(CQXEventDispatcher::GetDefaultDispatcher(), &event);
  }
  std::string Text() const { return field->GetText().GetStdString(); }
  int32_t Caret() const {
    CQXKeyboardInputBridge::EditInfo info;
    field->GetEditInfo(info);
    return info.caret;
  }
  CQXTextSceneNode* TextNode() const { return QxRuntimeCast<CQXTextSceneNode>(field->FindChildByName("Text")); }
  // The colour of the node's solid fill, when it has one.
  static std::optional<CQXColor> Fill(CQXSceneNode* node) {
    if (node == nullptr || node->GetMaterial(0) == nullptr) return std::nullopt;
    const auto texture = QxAssetCast<CQXAssetTexture>(node->GetMaterial(0)->GetTexture(0));
    if (texture == nullptr || texture->GetBitmap() == nullptr) return std::nullopt;
    return texture->GetBitmap()->GetPixel(0, 0);
  }

  qx::react::TextInputController controller;
  CQXPasswordTextEditView* field = nullptr;

 private:
  qx::react::ShadowView* m_owner = nullptr;
  std::vector<std::unique_ptr<qx::react::ReactComponent::EventBase<0u>>> m_events;
  std::unique_ptr<CQXPasswordTextEditView> m_field;
};

TEST_F(TextInputControllerTest, ATextChildOfAnotherKindIsLoggedAndTheTextPropsSkipIt) {
  // The text node is looked up again at attachment: here a plain node has its name.
  controller.SetCounterpart(nullptr);
  CQXTextSceneNode* text = TextNode();
  ASSERT_NE(text, nullptr);
  text->SetName("Label");
  auto plain = std::make_unique<CQXSceneNode>();
  plain->SetName("Text");
  field->AddChild(std::move(plain), 0);
  LogCapture log;
  controller.SetCounterpart(field);
  EXPECT_TRUE(
      log.Contains("Node found by the name \"Text\" but failed to be dynamically cast to \"CQXTextSceneNode\"."));
  EXPECT_EQ(controller.GetTextNode(), nullptr);
  const int32_t size = text->GetFontSize(0);
  Apply(R"({"fontSize": 40, "fontFamily": "DejaVuSans.ttf"})");
  EXPECT_EQ(text->GetFontSize(0), size);
}

TEST_F(TextInputControllerTest, KeyboardTypeAndSecureEntryGiveTheInputTypeInAnyOrder) {
  // Secure entry wins over the keyboard type whichever comes first, in one update or later.
  struct Step {
    const char* props;
    int32_t inputType;
    bool masked;
  };
  const Step steps[] = {
      {R"({"secureTextEntry": false})", 0, false},
      {R"({"keyboardType": "numeric"})", 2, false},
      {R"({"keyboardType": "numeric", "secureTextEntry": true})", 5, true},
      {R"({"secureTextEntry": false})", 2, false},
      {R"({"secureTextEntry": true, "keyboardType": "url"})", 5, true},
      {R"({"secureTextEntry": false})", 4, false},
      {R"({"keyboardType": "default"})", 0, false},
      {R"({"keyboardType": "phone-pad"})", 1, false},
      {R"({"keyboardType": "email-address"})", 3, false},
      {R"({"keyboardType": "visible-password"})", 5, false},
      {R"({"keyboardType": "url"})", 4, false},
  };
  for (const Step& step : steps) {
    Apply(step.props);
    EXPECT_EQ(field->GetInputType(), step.inputType) << step.props;
    EXPECT_EQ(field->IsMasked(), step.masked) << step.props;
  }

  // A name in other letters is no keyboard type: warned about, and the input type stays.
  LogCapture log;
  Apply(R"({"keyboardType": "URL"})");
  EXPECT_EQ(field->GetInputType(), 4);
  EXPECT_TRUE(log.Contains("Failed to parse value for property 'keyboardType' into intended type ()! Args: URL"));
}

TEST_F(TextInputControllerTest, ReturnKeyNamesGiveTheFieldsReturnKeyTypes) {
  const std::pair<const char*, int32_t> table[] = {{"go", 1}, {"done", 4}, {"search", 2}, {"next", 3}, {"default", 0}};
  for (const auto& [name, type] : table) {
    Apply(std::string(R"({"returnKey": ")") + name + R"("})");
    EXPECT_EQ(field->GetReturnKeyType(), type) << name;
  }
  LogCapture log;
  Apply(R"({"returnKey": "enter"})");
  EXPECT_EQ(field->GetReturnKeyType(), 0);
  EXPECT_TRUE(log.Contains("Failed to parse value for property 'returnKey'"));
}

TEST_F(TextInputControllerTest, NumbersReachTheFieldAndTheTextNodeCut) {
  // The low 32 bits of the maximum length; the font size truncated toward zero, and a size beyond
  // int's range held to it rather than converted.
  Apply(R"({"maxLength": 4294967301, "fontSize": 12.9})");
  EXPECT_EQ(field->GetMaximumLength(), 5);
  ASSERT_NE(TextNode(), nullptr);
  EXPECT_EQ(controller.GetTextNode(), TextNode());
  EXPECT_EQ(TextNode()->GetFontSize(0), 12);
  Apply(R"({"fontSize": 1e12})");
  EXPECT_EQ(TextNode()->GetFontSize(0), std::numeric_limits<int32_t>::max());
  Apply(R"({"fontSize": 20})");
  EXPECT_EQ(TextNode()->GetFontSize(0), 20);

  // The placeholder is not cut to the maximum length; the colours and the caret switch reach the
  // field.
  Apply(R"({"placeholder": "Search here", "placeholderTextColor": "#00ff00", "color": "#0000ff",
            "caretHidden": true})");
  EXPECT_EQ(field->GetPlaceholderText().GetStdString(), "Search here");
  EXPECT_EQ(field->GetPlaceholderTextColor(), CQXColor(0.0f, 1.0f, 0.0f, 1.0f));
  EXPECT_EQ(field->GetTextColor(), CQXColor(0.0f, 0.0f, 1.0f, 1.0f));
  BeginEditing();
  EXPECT_FALSE(field->FindChildByName("Caret")->IsVisible());
}

TEST_F(TextInputControllerTest, TypingRaisesKeyPressThenChangeWithTheLastEventCount) {
  Apply(R"({"defaultValue": "abc"})");
  EXPECT_EQ(Text(), "abc");
  BeginEditing();
  Type(U'd');
  EXPECT_EQ(Events(), (std::vector<std::string>{R"(onKeyPress {"key":"d","eventCount":0})",
                                                R"(onChange {"text":"abcd","eventCount":0})"}));
  // The count is JavaScript's: the native side never counts.
  Apply(R"({"mostRecentEventCount": 7})");
  Type(U'e');
  Key(CQXEvent::KeyDown, CQXKeyEvent::Backspace, 0);
  EXPECT_EQ(Events(),
            (std::vector<std::string>{
                R"(onKeyPress {"key":"e","eventCount":7})", R"(onChange {"text":"abcde","eventCount":7})",
                R"(onKeyPress {"key":"Backspace","eventCount":7})", R"(onChange {"text":"abcd","eventCount":7})"}));
  EXPECT_EQ(Text(), "abcd");
}

TEST_F(TextInputControllerTest, TheKeyIsTheInsertedTextBackspaceOrEmpty) {
  struct Case {
    const char* what;
    const char* before;
    int32_t caret;
    std::function<void(CQXPasswordTextEditView&)> edit;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"paste between two letters",
       "ab",
       1,
       [](auto& f) { f.InsertText("xyz"); },
       {R"(onKeyPress {"key":"xyz","eventCount":0})", R"(onChange {"text":"axyzb","eventCount":0})"}},
      {"insert after a two-byte letter",
       "éa",
       1,
       [](auto& f) { f.InsertText("ü"); },
       {R"(onKeyPress {"key":"ü","eventCount":0})", R"(onChange {"text":"éüa","eventCount":0})"}},
      {"repeated letter",
       "aa",
       2,
       [](auto& f) { f.InsertText("a"); },
       {R"(onKeyPress {"key":"a","eventCount":0})", R"(onChange {"text":"aaa","eventCount":0})"}},
      {"delete one",
       "abc",
       3,
       [](auto& f) { f.DeleteText(1, 0); },
       {R"(onKeyPress {"key":"Backspace","eventCount":0})", R"(onChange {"text":"ab","eventCount":0})"}},
      {"delete several",
       "abcd",
       2,
       [](auto& f) { f.DeleteText(2, 1); },
       {R"(onKeyPress {"key":"Backspace","eventCount":0})", R"(onChange {"text":"d","eventCount":0})"}},
      {"replace one by another",
       "abc",
       3,
       [](auto& f) { f.UpdateText("abd", 3); },
       {R"(onKeyPress {"key":"","eventCount":0})", R"(onChange {"text":"abd","eventCount":0})"}},
      {"replace by other case",
       "abc",
       3,
       [](auto& f) { f.UpdateText("abC", 3); },
       {R"(onKeyPress {"key":"","eventCount":0})", R"(onChange {"text":"abC","eventCount":0})"}},
      {"equal texts",
       "abc",
       3,
       [](auto& f) { f.TextChanged.Emit(CQXString("abc"), CQXString("abc")); },
       {R"(onKeyPress {"key":"","eventCount":0})"}},
  };
  BeginEditing();
  for (const Case& c : cases) {
    field->SetText(c.before, false);
    field->SetCaretPosition(c.caret);
    Events();
    c.edit(*field);
    EXPECT_EQ(Events(), c.events) << c.what;
  }
}

TEST_F(TextInputControllerTest, AControlledTextSnapsBackAndFollowsTheNextTextWithTheCaret) {
  Apply(R"({"text": "abc"})");
  EXPECT_EQ(Text(), "abc");
  BeginEditing();
  field->SetCaretPosition(1);
  Type(U'x');
  // Both events, then the field is back at JavaScript's text with the caret where it was.
  EXPECT_EQ(Events(), (std::vector<std::string>{R"(onKeyPress {"key":"x","eventCount":0})",
                                                R"(onChange {"text":"axbc","eventCount":0})"}));
  EXPECT_EQ(Text(), "abc");
  EXPECT_EQ(Caret(), 1);
  // JavaScript takes the edit: the field shows it and the caret moves past the new letter.
  Apply(R"({"text": "axbc", "mostRecentEventCount": 1})");
  EXPECT_EQ(Text(), "axbc");
  EXPECT_EQ(Caret(), 2);
  Type(U'y');
  EXPECT_EQ(Events(), (std::vector<std::string>{R"(onKeyPress {"key":"y","eventCount":1})",
                                                R"(onChange {"text":"axybc","eventCount":1})"}));
  EXPECT_EQ(Text(), "axbc");
  EXPECT_EQ(controller.GetControlledText(), std::optional<std::string>("axbc"));
}

TEST_F(TextInputControllerTest, AnEmptyTextClearsAndHidesALaterDefaultValue) {
  Apply(R"({"defaultValue": "abc"})");
  EXPECT_EQ(Text(), "abc");
  Apply(R"({"text": ""})");
  EXPECT_EQ(Text(), "");
  Apply(R"({"defaultValue": "xyz"})");
  EXPECT_EQ(Text(), "");
  // Typed text goes back to the controlled empty text.
  BeginEditing();
  Type(U'q');
  EXPECT_EQ(Events().size(), 2u);
  EXPECT_EQ(Text(), "");
}

TEST_F(TextInputControllerTest, ClearTextOnFocusForgetsTheControlledText) {
  Apply(R"({"text": "abc", "clearTextOnFocus": true})");
  Focus();
  EXPECT_EQ(Text(), "");
  EXPECT_FALSE(controller.GetControlledText().has_value());
  EXPECT_TRUE(Events().empty());
  // Nothing reverts the next edit.
  BeginEditing();
  Type(U'q');
  EXPECT_EQ(Events(), (std::vector<std::string>{R"(onKeyPress {"key":"q","eventCount":0})",
                                                R"(onChange {"text":"q","eventCount":0})"}));
  EXPECT_EQ(Text(), "q");
}

TEST_F(TextInputControllerTest, FocusLooksUpTheAccessoryViewAndHandsItsPictureToTheKeyboard) {
  PictureKeyboard keyboard;
  CQXInputBridgeLocator::RegisterKeyboardInputBridge(&keyboard, CQXInputBridgeLocator::Ownership::KeptByOwner);
  std::vector<std::string> asked;
  std::optional<qx::react::TextInputController::AccessoryView> found;
  controller.SetAccessoryViewFinder([&](const CQXString& id) {
    asked.push_back(id.GetStdString());
    return found;
  });

  // Without an id nothing is looked up.
  LogCapture log;
  Focus();
  EXPECT_TRUE(asked.empty());

  // An id no view has is logged at every focus gain.
  Apply(R"({"inputAccessoryViewID": "keys"})");
  Focus();
  Focus();
  EXPECT_EQ(asked, (std::vector<std::string>{"keys", "keys"}));
  EXPECT_EQ(log.Count("There is no InputAccessoryView with the nativeID keys."), 2u);

  // A view without an image as its first child.
  found = qx::react::TextInputController::AccessoryView{42, std::nullopt};
  Focus();
  EXPECT_TRUE(log.Contains("InputAccessoryView with tag 42 does not have an Image as a child"));
  EXPECT_TRUE(keyboard.shown.empty());

  // The image's picture reaches the keyboard through the field.
  found = qx::react::TextInputController::AccessoryView{42, CQXUrl(CQXString("file:///pictures/keys.png"))};
  Focus();
  EXPECT_EQ(keyboard.shown, "file:///pictures/keys.png");
  EXPECT_EQ(field->GetAccessoryImage().ToString().GetStdString(), "file:///pictures/keys.png");

  // A node that never installed a finder finds nothing.
  controller.SetAccessoryViewFinder(nullptr);
  log.Clear();
  Focus();
  EXPECT_EQ(log.Count("There is no InputAccessoryView with the nativeID keys."), 1u);
  CQXInputBridgeLocator::UnregisterKeyboardInputBridge();
}

TEST_F(TextInputControllerTest, TheBackgroundColourPaintsTheTextGroundWhenThereIsOne) {
  CQXSceneNode* ground = field->FindChildByName("Text-BG");
  ASSERT_NE(ground, nullptr);
  Apply(R"({"backgroundColor": "#ff0000"})");
  EXPECT_EQ(Fill(ground), CQXColor(1.0f, 0.0f, 0.0f, 1.0f));

  // Without a node of that name the colour goes nowhere.
  ground->SetName("Ground");
  Apply(R"({"backgroundColor": "#00ff00"})");
  EXPECT_EQ(Fill(ground), CQXColor(1.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_EQ(Fill(field), std::nullopt);
}

TEST_F(TextInputControllerTest, EditableFalseReportsTheEndOfEditingOnlyWhenTheFieldWasEditing) {
  // Idle: no editing ends, so nothing is reported; becoming editable reports nothing either.
  Apply(R"({"editable": false})");
  EXPECT_FALSE(field->IsEditable());
  EXPECT_TRUE(Events().empty());
  Apply(R"({"editable": true})");
  EXPECT_TRUE(field->IsEditable());
  EXPECT_TRUE(Events().empty());

  // Editing: it ends once, reported once.
  BeginEditing();
  Apply(R"({"editable": false})");
  EXPECT_FALSE(field->IsEditing());
  EXPECT_EQ(Events(), (std::vector<std::string>{"onEndEditing {}"}));
}

TEST_F(TextInputControllerTest, EndOfEditingAndTheReturnKeyAreReportedWhileAttached) {
  BeginEditing();
  field->InsertText("\n");
  field->FinishEditing();
  EXPECT_EQ(Events(), (std::vector<std::string>{"onSubmitEditing {}", "onEndEditing {}"}));

  // Detached: the field's signals reach nobody and the text node is forgotten.
  controller.SetCounterpart(nullptr);
  EXPECT_EQ(controller.GetTextNode(), nullptr);
  BeginEditing();
  Type(U'a');
  field->InsertText("\n");
  field->FinishEditing();
  EXPECT_TRUE(Events().empty());

  // Attached again, each signal is followed once.
  controller.SetCounterpart(field);
  BeginEditing();
  Type(U'b');
  field->FinishEditing();
  EXPECT_EQ(Events(), (std::vector<std::string>{R"(onKeyPress {"key":"b","eventCount":0})",
                                                R"(onChange {"text":"ab","eventCount":0})", "onEndEditing {}"}));
}

TEST_F(TextInputControllerTest, EmitEventSetsTheCountAndRefusesBadIndexesAndPayloads) {
  Apply(R"({"mostRecentEventCount": 3})");
  controller.EmitEvent(qx::react::TextInputController::kOnChange,
                       qx::dyn::parseJson(R"({"text": "a", "eventCount": 99})"));
  EXPECT_EQ(Events(), (std::vector<std::string>{R"(onChange {"text":"a","eventCount":3})"}));
  EXPECT_THROW(controller.EmitEvent(7, qx::dyn::Value::makeObject()), std::out_of_range);
  EXPECT_ANY_THROW(controller.EmitEvent(qx::react::TextInputController::kOnChange, qx::dyn::Value("text")));
  EXPECT_TRUE(Events().empty());
}

}  // namespace textinputcontrollertest
}  // namespace qxtest
