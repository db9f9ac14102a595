#pragma once
// The controller of the React text input ("RCTSinglelineTextInputView" and the bound
// "TextInputRef"): it turns the component's props into calls on a CQXPasswordTextEditView and its
// "Text" child, keeps the controlled text, and raises the component's direct events from the
// field's signals: "onKeyPress" then "onChange" after a text change, "onEndEditing" when editing
// ends and "onSubmitEditing" when the return key is entered.
//
// A controlled text ("text" prop) wins over the user's edits: after each edit the field returns to
// it until JavaScript sends another. Every event raised through EmitEvent carries "eventCount",
// the last "mostRecentEventCount" received.
//
// On focus the field looks up the input accessory view named by "inputAccessoryViewID" through the
// owning node's accessory-view finder (the shadow tree lies above this layer) and hands the
// picture of its first child, an image, to the keyboard.
//
// Threads: main thread only (props and the field's signals).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "component/ReactComponent.h"
#include "controllers/ShadowController.h"
#include "dynamic/QxDynValue.h"
#include "foundation/string/QxString.h"
#include "foundation/string/QxUrl.h"
#include "foundation/value/QxColor.h"
#include "props/DecoratorMap.h"
#include "props/PropEnums.h"
#include "view/text/QxPasswordTextEditView.h"

class CQXTextSceneNode;

namespace qx::react {

// The node's direct events, raised by index: 0 "onBlur", 1 "onChange", 2 "onChangeText",
// 3 "onFocus", 4 "onEndEditing", 5 "onSubmitEditing", 6 "onKeyPress". Null where the node kind
// registers no such event.
struct TextInputDirectEvents {
  std::array<ReactComponent::EventBase<0u>*, 7> events{};
};

class TextInputController : public ShadowController<CQXPasswordTextEditView, TextInputDirectEvents> {
 public:
  enum EventIndex : size_t {
    kOnBlur = 0,
    kOnChange = 1,
    kOnChangeText = 2,
    kOnFocus = 3,
    kOnEndEditing = 4,
    kOnSubmitEditing = 5,
    kOnKeyPress = 6,
  };

  // The input accessory view a native id names: its React tag, and the picture of its first child
  // when that child is an image (empty otherwise).
  struct AccessoryView {
    uint64_t tag = 0;
    std::optional<CQXUrl> imageUrl;
  };
  // Finds the first shadow view whose "nativeID" is the id; empty when there is none.
  using AccessoryViewFinder = std::function<std::optional<AccessoryView>(const CQXString& nativeId)>;

  TextInputController();
  ~TextInputController() override;

  static void SetupDecoratorMap(DecoratorMap<TextInputController>& map);

  // Applies the props through the decorator map, then sends the input type to the field when
  // "keyboardType" or "secureTextEntry" changed it.
  void ApplyProps(const qx::dyn::Value& props);
  // Secure entry gives the visible-password type, else the keyboard type's (0 when never set).
  void UpdateInputType();
  // The decorator of "text": the controlled text, shown with the caret moved by the change.
  void SetText(CQXString text);
  // Applies the controlled text again, when there is one.
  void ReapplyText();
  // Sets "eventCount" in the payload (an object) and raises the event at the index (0 to 6;
  // std::out_of_range above).
  void EmitEvent(size_t index, qx::dyn::Value payload);
  // The field's TextChanged: "onKeyPress" always, "onChange" when the text changed, then the
  // controlled text is restored.
  void OnTextChanged(const CQXString& text, const CQXString& previousText);
  // The field's FocusGained: clear-on-focus, then the accessory view's picture to the keyboard.
  void OnFocusIn();

  void OnCounterpartSet(CQXPasswordTextEditView& field) override;
  void OnCounterpartCleared(CQXPasswordTextEditView& field) override;

  void SetAccessoryViewFinder(AccessoryViewFinder finder) { m_accessoryViewFinder = std::move(finder); }

  const std::optional<std::string>& GetControlledText() const { return m_controlledText; }
  uint64_t GetMostRecentEventCount() const { return m_mostRecentEventCount; }
  CQXTextSceneNode* GetTextNode() const { return m_textNode; }

 private:
  void SetDefaultValue(CQXString value);
  void SetMostRecentEventCount(unsigned long long count);
  void SetBackgroundColor(CQXColor colour);
  void SetPlaceholderTextColor(CQXColor colour);
  void SetPlaceholder(CQXString placeholder);
  void SetInputAccessoryViewId(CQXString id);
  void SetKeyboardType(TextInputProps::KeyboardType type);
  void SetReturnKey(TextInputProps::ReturnKey key);
  void SetColor(CQXColor colour);
  void SetCaretHidden(bool hidden);
  void SetSecureTextEntry(bool secure);
  void SetEditable(bool editable);
  void SetClearTextOnFocus(bool clear);
  void SetMaxLength(unsigned long long length);
  void SetFontSize(float size);
  void SetFontFamily(std::string family);
  // The field's EditingEnded and the receiver's ReturnKeyPressed: "onEndEditing" and
  // "onSubmitEditing" with an empty object.
  void OnEditingEnded();
  void OnReturnKeyPressed();

  CQXColor m_textColor;
  std::string m_fontFamily;
  float m_fontSize = 0.0f;
  std::optional<std::string> m_controlledText;
  std::string m_placeholder;
  std::string m_defaultValue;
  CQXColor m_placeholderColor;
  CQXString m_inputAccessoryViewId;
  std::optional<TextInputProps::KeyboardType> m_keyboardType;
  TextInputProps::ReturnKey m_returnKey;
  bool m_caretHidden = false;
  bool m_editable = true;
  bool m_secureTextEntry = false;
  bool m_clearTextOnFocus = false;
  CQXTextSceneNode* m_textNode = nullptr;
  uint64_t m_mostRecentEventCount = 0;
  bool m_inputTypeDirty = false;
  // Set while "editable" false ends an idle field's editing: there was no editing to report.
  bool m_endEditingMuted = false;
  AccessoryViewFinder m_accessoryViewFinder;
};

}  // namespace qx::react
