/*
 * Binds a text field to its JavaScript component in both directions. Props reach the field through
 * the decorator map, and the field's signals, connected while it is attached, come back as direct
 * events. A "text" prop makes the field controlled: m_controlledText holds the string JavaScript
 * wants, and after each user edit OnTextChanged puts it back if the field differs. The input type
 * depends on two props, so their setters only mark it dirty and ApplyProps settles it at the end.
 * Font props go to the inner "Text" node, which is looked up on attaching and forgotten on
 * detaching.
 */
#include "controllers/TextInputController.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "modules/core/IBridge.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "utility/TextUtilities.h"
#include "utility/ViewUtilities.h"

namespace qx::react {

namespace {

constexpr const char* kTextInputTag = "TextInputController";

// Props from JavaScript may carry any number: converting one outside int's range is undefined,
// so it is held to the range first (NaN gives 0).
int32_t TruncateTextInputFontSize(float value) {
  // Must come before the range checks: NaN fails both comparisons and would reach the cast, which
  // is undefined for it.
  if (std::isnan(value)) return 0;
  constexpr float kMax = 2147483520.0f;  // the largest float below 2^31
  if (value >= kMax) return std::numeric_limits<int32_t>::max();
  if (value <= -kMax) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Gives one element per code point, so a character of several UTF-8 bytes counts as one when
// OnTextChanged compares lengths. A null result from ToUTF32 becomes an empty string.
std::u32string TextInputCodePoints(const CQXString& text) {
  uint32_t length = 0;
  const std::unique_ptr<char32_t[]> points = text.ToUTF32(&length);
  return points != nullptr ? std::u32string(points.get(), length) : std::u32string();
}

}  // namespace

TextInputController::TextInputController() = default;

TextInputController::~TextInputController() = default;

void TextInputController::SetupDecoratorMap(DecoratorMap<TextInputController>& map) {
  map.SetDecorator("text", &TextInputController::SetText);
  map.SetDecorator("defaultValue", &TextInputController::SetDefaultValue);
  map.SetDecorator("mostRecentEventCount", &TextInputController::SetMostRecentEventCount);
  map.SetDecorator("backgroundColor", &TextInputController::SetBackgroundColor);
  map.SetDecorator("placeholderTextColor", &TextInputController::SetPlaceholderTextColor);
  map.SetDecorator("placeholder", &TextInputController::SetPlaceholder);
  map.SetDecorator("inputAccessoryViewID", &TextInputController::SetInputAccessoryViewId);
  map.SetDecorator("keyboardType", &TextInputController::SetKeyboardType);
  map.SetDecorator("returnKey", &TextInputController::SetReturnKey);
  map.SetDecorator("color", &TextInputController::SetColor);
  map.SetDecorator("caretHidden", &TextInputController::SetCaretHidden);
  map.SetDecorator("secureTextEntry", &TextInputController::SetSecureTextEntry);
  map.SetDecorator("editable", &TextInputController::SetEditable);
  map.SetDecorator("clearTextOnFocus", &TextInputController::SetClearTextOnFocus);
  map.SetDecorator("maxLength", &TextInputController::SetMaxLength);
  map.SetDecorator("fontSize", &TextInputController::SetFontSize);
  map.SetDecorator("fontFamily", &TextInputController::SetFontFamily);
}

void TextInputController::ApplyProps(const qx::dyn::Value& props) {
  DecoratorMap<TextInputController>::Get().Decorate(*this, props);
  // "secureTextEntry" and "keyboardType" may come in one props object in either order; waiting
  // until both are stored sets the type once, from their final values.
  if (!m_inputTypeDirty) return;
  UpdateInputType();
  m_inputTypeDirty = false;
}

void TextInputController::UpdateInputType() {
  CQXPasswordTextEditView* field = GetCounterpart();
  if (field == nullptr) return;
  int32_t type = CQXTextEditView::Text;
  // Secure entry wins over the keyboard type. Because the type is derived anew each time,
  // switching secure entry off brings back the stored keyboard type, or plain Text if none was
  // ever set.
  if (m_secureTextEntry) {
    type = CQXTextEditView::Password;
  } else if (m_keyboardType.has_value()) {
    type = m_keyboardType->Transform<int32_t>({{"default", CQXTextEditView::Text},
                                               {"phone-pad", CQXTextEditView::Phone},
                                               {"numeric", CQXTextEditView::Number},
                                               {"email-address", CQXTextEditView::Email},
                                               {"url", CQXTextEditView::Uri},
                                               {"visible-password", CQXTextEditView::Password}});
  }
  field->SetInputType(type);
}

void TextInputController::SetText(CQXString text) {
  // Stored even without a field; from here on the text counts as controlled, which also stops
  // SetDefaultValue from writing to the field.
  m_controlledText = text.GetStdString();
  CQXPasswordTextEditView* field = GetCounterpart();
  if (field == nullptr) return;
  CQXKeyboardInputBridge::EditInfo info;
  // The caret and the old length have to be read before SetText, since both describe the text that
  // is about to be replaced.
  field->GetEditInfo(info);
  const int64_t currentLength = field->GetText().GetLength();
  field->SetText(text, false);
  // An empty text has no place for the caret to keep, so the field is cleared and the caret step
  // is skipped.
  if (text.IsEmpty()) {
    field->Clear();
    return;
  }
  // The caret keeps its place relative to the end of the text, so typing goes on where it was.
  const int64_t newLength = text.GetLength();
  // With "abc", the caret at 2 and the new text "abcd", the caret goes to 2 + 4 - 3 = 3, still one
  // from the end. The sum is done in 64 bits and clamped, because a much shorter text would make
  // it negative: caret 1 with a length going from 5 to 2 gives -2, held to 0.
  const int64_t caret = std::clamp<int64_t>(int64_t{info.caret} + newLength - currentLength, 0, newLength + 1);
  field->SetCaretPosition(static_cast<int32_t>(caret));
}

// Sends the wanted string through ApplyProps like a prop from JavaScript, so SetText also restores
// the caret. The value object is built from m_controlledText before SetText writes to that member.
// An uncontrolled field is left as it is.
void TextInputController::ReapplyText() {
  if (!m_controlledText.has_value()) return;
  ApplyProps(qx::dyn::Value::makeObject({{"text", *m_controlledText}}));
}

void TextInputController::EmitEvent(size_t index, qx::dyn::Value payload) {
  ReactComponent::EventBase<0u>* event = GetDirectEvents().events.at(index);
  // The payload has to be an object. The count is the last one JavaScript sent, passed back
  // unchanged, and lets it tell which of its updates the event belongs to.
  payload.insert("eventCount", static_cast<int64_t>(m_mostRecentEventCount));
  if (event != nullptr) (*event)(std::move(payload));
}

void TextInputController::OnTextChanged(const CQXString& text, const CQXString& previousText) {
  const std::u32string now = TextInputCodePoints(text);
  const std::u32string before = TextInputCodePoints(previousText);
  std::string key;
  bool changed = true;
  // Growth is taken as one inserted run that begins at the first differing code point: "cat" to
  // "cart" differs at 2 and is one longer, so the key is "r". The loop stops at the shorter
  // length, which keeps now[first] in range.
  if (now.size() > before.size()) {
    size_t first = 0;
    while (first < before.size() && now[first] == before[first]) ++first;
    key =
        text.SubString(static_cast<uint32_t>(first), static_cast<uint32_t>(now.size() - before.size())).GetStdString();
  } else if (now.size() < before.size()) {
    // Any shortening counts as one "Backspace", however many characters went.
    key = "Backspace";
  } else {
    // Equal lengths don't prove equal texts: "cat" to "car" is a change, while the same string
    // again raises no change event.
    changed = text.Compare(previousText) != 0;
  }
  EmitEvent(kOnKeyPress, qx::dyn::Value::makeObject({{"key", key}}));
  if (changed) EmitEvent(kOnChange, qx::dyn::Value::makeObject({{"text", text.GetStdString()}}));
  // Checked after the events, so it uses the controlled text as it stands by then. If that is
  // still "abc" while the user typed "abcd", the field goes back to "abc" until JavaScript sends
  // the new string. A field that isn't editable gets its text back even when the strings match.
  if (m_controlledText.has_value() && *m_controlledText != text.GetStdString()) {
    ReapplyText();
  } else if (!m_editable) {
    ReapplyText();
  }
}

void TextInputController::OnFocusIn() {
  if (m_clearTextOnFocus) {
    // Dropped before the field is emptied, since OnTextChanged would otherwise find a difference
    // and put the old text back. The field then counts as uncontrolled until the next "text" prop.
    m_controlledText.reset();
    if (CQXPasswordTextEditView* field = GetCounterpart()) field->SetText(CQXString(), true);
  }
  if (m_inputAccessoryViewId.IsEmpty()) return;
  // The view is looked up at each focus rather than when the prop arrives, so it may be created
  // later than this field. Without a finder the result is the same as for an unknown id.
  const std::optional<AccessoryView> view =
      m_accessoryViewFinder ? m_accessoryViewFinder(m_inputAccessoryViewId) : std::nullopt;
  if (!view.has_value()) {
    QX_LOG(kTextInputTag, CQXLogSeverity::Error, "There is no InputAccessoryView with the nativeID %s.",
           m_inputAccessoryViewId.GetCString());
    return;
  }
  if (!view->imageUrl.has_value()) {
    QX_LOG(kTextInputTag, CQXLogSeverity::Error, "InputAccessoryView with tag %llu does not have an Image as a child",
           static_cast<unsigned long long>(view->tag));
    return;
  }
  if (CQXPasswordTextEditView* field = GetCounterpart()) field->SetAccessoryImage(*view->imageUrl);
}

// Every connection made here has its counterpart in OnCounterpartCleared; a signal added to one
// has to be added to the other.
void TextInputController::OnCounterpartSet(CQXPasswordTextEditView& field) {
  field.TextChanged.Connect(*this, &TextInputController::OnTextChanged);
  field.FocusGained.Connect(*this, &TextInputController::OnFocusIn);
  field.EditingEnded.Connect(*this, &TextInputController::OnEditingEnded);
  field.ReturnKeyPressed.Connect(*this, &TextInputController::OnReturnKeyPressed);
  CQXSceneNode* text = field.FindChildByName(CQXString("Text"));
  m_textNode = QxRuntimeCast<CQXTextSceneNode>(text);
  // A field without a "Text" child passes silently, and only a child of another type is logged. In
  // both cases m_textNode is null and the font setters just store their values.
  if (text != nullptr && m_textNode == nullptr) {
    QX_LOG("CQXSceneNode", CQXLogSeverity::Error,
           "Node found by the name \"%s\" but failed to be dynamically cast to \"%s\".", "Text",
           CQXTextSceneNode::GetClassTypeInfo().GetName().GetCString());
  }
}

void TextInputController::OnCounterpartCleared(CQXPasswordTextEditView& field) {
  field.TextChanged.Disconnect(*this, &TextInputController::OnTextChanged);
  field.FocusGained.Disconnect(*this, &TextInputController::OnFocusIn);
  field.EditingEnded.Disconnect(*this, &TextInputController::OnEditingEnded);
  field.ReturnKeyPressed.Disconnect(*this, &TextInputController::OnReturnKeyPressed);
  // The node was found under the field that is now being detached, so the pointer must not be used
  // after this.
  m_textNode = nullptr;
}

void TextInputController::OnEditingEnded() {
  // The mute is set only around the SetEditable call on an idle field, so the end of real editing
  // gets through.
  if (m_endEditingMuted) return;
  if (ReactComponent::EventBase<0u>* event = GetDirectEvents().events[kOnEndEditing]) (*event)();
}

// Raised without a payload, so unlike the key and change events it carries no "eventCount".
void TextInputController::OnReturnKeyPressed() {
  if (ReactComponent::EventBase<0u>* event = GetDirectEvents().events[kOnSubmitEditing]) (*event)();
}

void TextInputController::SetDefaultValue(CQXString value) {
  m_defaultValue = value.GetStdString();
  // A controlled text wins whichever prop comes first: a default set earlier is overwritten by
  // SetText, and one that comes later stops here.
  if (m_controlledText.has_value()) return;
  if (CQXPasswordTextEditView* field = GetCounterpart()) field->SetText(value, true);
}

void TextInputController::SetMostRecentEventCount(unsigned long long count) { m_mostRecentEventCount = count; }

void TextInputController::SetBackgroundColor(CQXColor colour) {
  CQXPasswordTextEditView* field = GetCounterpart();
  if (field == nullptr) return;
  // The colour goes to the "Text-BG" child and isn't stored, so a field without that child ignores
  // the prop.
  if (CQXSceneNode* ground = field->FindChildByName(CQXString("Text-BG"))) {
    ViewUtilities::SetBackgroundColor(*ground, colour);
  }
}

void TextInputController::SetPlaceholderTextColor(CQXColor colour) {
  m_placeholderColor = colour;
  if (CQXPasswordTextEditView* field = GetCounterpart()) field->SetPlaceholderTextColor(colour);
}

void TextInputController::SetPlaceholder(CQXString placeholder) {
  m_placeholder = placeholder.GetStdString();
  if (CQXPasswordTextEditView* field = GetCounterpart()) field->SetPlaceholderText(placeholder, false);
}

void TextInputController::SetInputAccessoryViewId(CQXString id) { m_inputAccessoryViewId = std::move(id); }

void TextInputController::SetKeyboardType(TextInputProps::KeyboardType type) {
  m_keyboardType = type;
  m_inputTypeDirty = true;
}

void TextInputController::SetReturnKey(TextInputProps::ReturnKey key) {
  m_returnKey = key;
  CQXPasswordTextEditView* field = GetCounterpart();
  if (field == nullptr) return;
  // Apart from "next", which uses the field's own constant, the names map to plain numbers that
  // have to agree with what SetReturnKeyType accepts.
  field->SetReturnKeyType(m_returnKey.Transform<int32_t>(
      {{"default", 0}, {"go", 1}, {"search", 2}, {"next", CQXTextEditView::kReturnKeyNext}, {"done", 4}}));
}

void TextInputController::SetColor(CQXColor colour) {
  m_textColor = colour;
  if (CQXPasswordTextEditView* field = GetCounterpart()) field->SetTextColor(colour);
}

void TextInputController::SetCaretHidden(bool hidden) {
  m_caretHidden = hidden;
  CQXPasswordTextEditView* field = GetCounterpart();
  if (field == nullptr) return;
  if (hidden) {
    field->DisableCaret();
  } else {
    field->EnableCaret();
  }
}

void TextInputController::SetSecureTextEntry(bool secure) {
  m_secureTextEntry = secure;
  // Masking takes effect at once, while the matching input type follows when ApplyProps ends.
  if (CQXPasswordTextEditView* field = GetCounterpart()) field->SetMasked(secure);
  m_inputTypeDirty = true;
}

void TextInputController::SetEditable(bool editable) {
  m_editable = editable;
  CQXPasswordTextEditView* field = GetCounterpart();
  if (field == nullptr) return;
  // The field ends editing itself when it stops being editable, and reports that also when it
  // was idle: JavaScript hears "onEndEditing" only for editing that really ended, and once.
  m_endEditingMuted = !field->IsEditing();
  field->SetEditable(editable);
  m_endEditingMuted = false;
}

void TextInputController::SetClearTextOnFocus(bool clear) { m_clearTextOnFocus = clear; }

void TextInputController::SetMaxLength(unsigned long long length) {
  // The field takes a 32-bit length: the low 32 bits of the value.
  if (CQXPasswordTextEditView* field = GetCounterpart()) {
    field->SetMaximumLength(static_cast<int32_t>(static_cast<uint32_t>(length)));
  }
}

void TextInputController::SetFontSize(float size) {
  m_fontSize = size;
  // The size is cut to a whole number for the node, 16.8 to 16, while m_fontSize keeps the value
  // as received.
  if (m_textNode != nullptr) m_textNode->SetFontSize(TruncateTextInputFontSize(size), 0, UINT32_MAX);
}

void TextInputController::SetFontFamily(std::string family) {
  m_fontFamily = std::move(family);
  if (m_textNode == nullptr) return;
  ReactComponent* owner = GetOwner();
  IBridge* bridge = owner != nullptr ? owner->GetBridge() : nullptr;
  FontRegistry* registry = bridge != nullptr ? bridge->GetFontRegistry() : nullptr;
  // The registry hangs on the owner and its bridge, either of which may be absent; the family name
  // then goes to the node directly through SetFont.
  if (registry != nullptr) {
    TextUtilities::SetFontFamily(*m_textNode, *registry, CQXString(m_fontFamily));
  } else {
    TextUtilities::SetFont(*m_textNode, m_fontFamily, std::string());
  }
}

}  // namespace qx::react
