/*
 * Keeps an editable string with its caret and selection in Priv and mirrors them into a text node,
 * a caret node and an optional clear button. Init finds or makes those nodes and reads the
 * template's settings from them. A typical edit saves the old text, changes text, length and caret
 * together, emits TextChanged and calls Refresh. Refresh runs UpdateDisplay, which fills the text
 * node before PlaceCaret measures its glyphs to scroll the text and position the caret, then
 * updates the clear button and the blink. The editing flag gates most keyboard calls and decides
 * whether the clear button may show.
 */
#include "view/text/QxTextEditView.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <glm/vec4.hpp>

#include "animation/QxTimeline.h"
#include "animation/QxTimelineBackingStore.h"
#include "appcontext/QxInputBridgeLocator.h"
#include "asset/gpu/QxAssetTexture.h"
#include "bitmap/QxBitmap.h"
#include "foundation/diagnostics/QxLog.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxTrackTypes.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "signal/event/QxDeferredDeletion.h"
#include "view/button/QxPushButtonView.h"
#include "view/text/QxTextEditViewPriv.h"

QX_RTTI_REGISTER(CQXTextEditView);

namespace {

constexpr const char* kTextEditViewTag = "CQXTextEditView";
constexpr const char* kInitTag = "CQXTextEditView::Init";

// The timeout toggles the caret, so one full on and off cycle takes two intervals, 1060 ms. This
// applies when the template has no "Blink" timeline.
constexpr uint64_t kBlinkMilliseconds = 530;
constexpr uint64_t kAutoScrollMilliseconds = 50;
constexpr uint32_t kBlinkLoopCount = 0xFFFF;
constexpr float kCreatedCaretWidth = 3.0f;

// May be null, so callers test the result or go through IsCurrentReceiver first, which is false
// without a bridge.
CQXKeyboardInputBridge* Bridge() { return CQXInputBridgeLocator::GetKeyboardInputBridge(); }

// A direct child: the template's nodes are the view's own, not those of views inside it.
CQXSceneNode* FindChild(const CQXSceneNode& parent, const char* name) {
  // Built once, outside the loop, so the comparisons share one string. Among children of the same
  // name the first one wins.
  const CQXString wanted(name);
  for (size_t i = 0; i < parent.GetChildCount(); ++i) {
    CQXSceneNode* child = parent.GetChild(static_cast<int32_t>(i));
    if (child->GetName() == wanted) return child;
  }
  return nullptr;
}

void LogMissingNode(const char* name) { QX_LOG(kInitTag, CQXLogSeverity::Error, "Missing node with name : %s", name); }

void LogCastFailure(const char* name, const char* className) {
  QX_LOG("CQXSceneNode", CQXLogSeverity::Error,
         "Node found by the name \"%s\" but failed to be dynamically cast to \"%s\".", name, className);
}

bool HasVisibilityTrack(CQXAbstractTimeline* timeline) {
  // A timeline that is not a CQXTimeline has no tracks to look at here and counts as having no
  // visibility track.
  const auto* tracks = QxRuntimeCast<CQXTimeline>(timeline);
  if (tracks == nullptr) return false;
  for (uint32_t i = 0; i < tracks->GetTrackCount(); ++i) {
    const CQXTimelineTrack* track = tracks->GetTrack(i);
    if (track != nullptr && track->GetType() == QxTrackTypes::Visibility) return true;
  }
  return false;
}

// A limit given as a signed count: a negative one limits nothing.
uint32_t Limit(int32_t maximumLength) { return static_cast<uint32_t>(maximumLength); }

// The first count code points.
CQXString Prefix(const CQXString& text, uint32_t count) {
  return text.GetLength() > count ? text.SubString(0, count) : text;
}

}  // namespace

CQXTextEditView::CQXTextEditView() : m_priv(std::make_unique<Priv>()) { SetFocusable(true); }

CQXTextEditView::~CQXTextEditView() {
  // A button that is off the view has no parent to destroy it, so the field must. Deferring the
  // deletion lets a click signal of the button that is still being delivered finish first.
  if (m_priv->detachedClearButton != nullptr) QxDeleteLater(std::move(m_priv->detachedClearButton));
}

// ---- Initialisation ----

bool CQXTextEditView::Init() {
  if (!CQXSceneView::Init()) return false;
  Priv& p = *m_priv;
  // Picking hits a node through its mesh; a mesh without a material draws nothing.
  if (GetMesh() == nullptr) SetQuadMeshFromSize();

  CQXString value;
  // The hyphenated spelling is asked for first; the underscored one counts when the first is
  // absent.
  if (GetProperty("input-type", &value) || GetProperty("input_type", &value)) {
    // The position in this table is the stored value, so the order must match the InputType enum:
    // "number" is at index 2, which is Number. An unknown name is logged and leaves the input type
    // as it was, without failing Init.
    static const char* const kTypes[] = {"text", "phone", "number", "email", "uri", "password"};
    const auto found = std::find_if(std::begin(kTypes), std::end(kTypes), [&](const char* t) { return value == t; });
    if (found != std::end(kTypes)) {
      p.inputType = static_cast<int32_t>(found - std::begin(kTypes));
    } else if (!value.IsEmpty()) {
      QX_LOG("CQXTextEditView::InitInputType", CQXLogSeverity::Error,
             "Composition Input type [%s] is not recognized while intializing [%s] ", value.GetCString(),
             GetName().GetCString());
    }
  }

  CQXSceneNode* text = FindChild(*this, "Text");
  p.textNode = QxRuntimeCast<CQXTextSceneNode>(text);
  if (p.textNode == nullptr) {
    if (text != nullptr) LogCastFailure("Text", "CQXTextSceneNode");
    LogMissingNode("Text");
    return false;
  }
  if (p.textNode->IsMultiLine()) {
    QX_LOG(
        kInitTag, CQXLogSeverity::Error,
        "A multiline text node was provided, but multiline text is not supported in this text edit view. " "Multiline mode will be disabled on the provided text node.");
    p.textNode->SetMultiLine(false);
  }
  CQXSceneNode* properties = FindChild(*p.textNode, "InputProperties");
  if (properties == nullptr) {
    LogMissingNode("InputProperties");
    return false;
  }
  // PlaceCaret takes the node's origin as the left edge of the first character (a caret at 0
  // stands at 0). Text that is centred, right aligned or laid out in a box would start elsewhere
  // and the caret would miss it.
  if (p.textNode->HasExplicitTextBox() || p.textNode->GetHorizontalAlignment() != CQXTextSceneNode::AlignLeft) {
    QX_LOG(kInitTag, CQXLogSeverity::Error, "Text node must be point type and left justified");
    return false;
  }
  p.textNode->SetLayoutOption64(false);

  p.caretNode = FindChild(*this, "Caret");
  if (p.caretNode == nullptr) {
    // White underneath, so that the material's colour is the caret's.
    const auto height = static_cast<float>(p.textNode->GetFontSize(0));
    std::unique_ptr<CQXSceneNode> caret = CQXSceneNodeUtility::CreateColoredNode(
        GetSceneManager(), CQXColor(1.0f, 1.0f, 1.0f, 1.0f), kCreatedCaretWidth, height);
    if (const std::shared_ptr<CQXMaterial> material = caret->GetMaterial(0))
      material->SetColor(CQXColor(0.0f, 0.0f, 0.0f, 1.0f));
    // The pivot lies at half the width, 1.5, so the caret straddles the character edge that
    // PlaceCaret gives as its position.
    caret->SetPivot(glm::vec3(kCreatedCaretWidth * 0.5f, height, 0.0f));
    caret->SetPosition(glm::vec3(0.0f));
    caret->SetName("Caret");
    p.caretNode = AddChild(std::move(caret));
  }

  if (CQXAbstractTimeline* blink = GetTimeline("Blink", Auto)) {
    // BeginEditing, EndEditing and the blink handling set the caret's visibility through Show and
    // Hide; a timeline with a visibility track could set it too, so Init fails on one.
    if (HasVisibilityTrack(blink)) return false;
    p.blinkLoop = std::make_unique<CQXTimelineLoop>();
    p.blinkLoop->SetTimeline(blink);
    p.blinkLoop->SetLoopCount(kBlinkLoopCount);
  }

  float left = 0.0f;
  // The mesh box is moved by the node's own matrix into the text node's space before its left edge
  // is read: a quad that starts at 0 on a node placed at x = 300 gives a box width of 300. A node
  // without a mesh leaves the value at 0 and is refused below like an edge at or before the text's
  // origin.
  if (const std::shared_ptr<CQXMesh>& mesh = properties->GetMesh()) {
    CQXAABB box = mesh->GetBoundingBox();
    box.Transform(properties->GetLocalMatrix());
    left = box.GetMin().x;
  }
  if (left <= 0.0f) {
    QX_LOG(kInitTag, CQXLogSeverity::Error, "Invalid caret position : must be placed at the max text size");
    return false;
  }
  p.boxWidth = left;
  // Keeps the template's width, which SetBoxWidth leaves alone.
  p.initialBoxWidth = left;

  // Has to be read before the properties node is removed further down. Without a material, a
  // bitmap texture or a non-empty bitmap, the text colour simply keeps its earlier value.
  if (const std::shared_ptr<CQXMaterial> material = properties->GetMaterial(0)) {
    if (const auto texture = std::dynamic_pointer_cast<CQXAssetTexture>(material->GetTexture(0))) {
      const std::shared_ptr<CQXBitmap>& bitmap = texture->GetBitmap();
      if (bitmap != nullptr && bitmap->GetWidth() > 0 && bitmap->GetHeight() > 0) p.textColor = bitmap->GetPixel(0, 0);
    }
  }

  // The text lays out on one line however long it is: a maximum width would wrap it and drop what
  // does not fit, leaving nothing to scroll to. It is clipped to the box instead (see the box sync).
  p.textNode->SetMaximumWidth(0);
  p.textNode->EnableClipping();
  p.caretNode->Hide();

  p.blinkTimer.SetSingleShot(false);
  p.blinkTimer.SetInterval(kBlinkMilliseconds);
  p.blinkTimer.TimedOut.Connect(*this, &CQXTextEditView::OnBlinkTimeout);
  p.autoScrollTimer = std::make_unique<CQXTimer>();
  p.autoScrollTimer->SetSingleShot(false);
  p.autoScrollTimer->SetInterval(kAutoScrollMilliseconds);
  p.autoScrollTimer->TimedOut.Connect(*this, &CQXTextEditView::OnAutoScrollTimeout);

  if (CQXSceneNode* clear = FindChild(*this, "Clear")) {
    p.clearButton = QxRuntimeCast<CQXPushButtonView>(clear);
    if (p.clearButton != nullptr) {
      // The qualified name calls the event handler's own SetEnabled, bypassing a function of the
      // same name in a class nearer to the button.
      p.clearButton->CQXEventHandler::SetEnabled(true);
      p.clearButton->ButtonClicked.Connect(*this, &CQXTextEditView::OnClearClicked);
      // A button that cannot take focus does not draw it away from the field when pressed, so
      // editing can go on after the text is cleared.
      p.clearButton->SetFocusable(false);
      UpdateClearButton();
    } else {
      LogCastFailure("Clear", "CQXPushButtonView");
    }
  }

  // The template's Text node doubles as the sample for the placeholder: its colour and, without a
  // default-text property, its text are used. Both must be read before SetPlaceholderText, whose
  // Refresh writes to the same node.
  p.placeholderColor = p.textNode->GetTextColor(0);
  CQXString placeholder;
  if (!GetProperty("default-text", &placeholder) && !GetProperty("default_text", &placeholder))
    placeholder = p.textNode->GetText();
  SetPlaceholderText(placeholder, true);

  p.textNode->SetText(CQXString());
  // Its width and colour have been copied by now, so the node can go. Nothing after this point may
  // use the properties pointer.
  if (std::unique_ptr<CQXSceneNode> owned = p.textNode->RemoveChild(properties)) QxDeleteLater(std::move(owned));

  if (const std::shared_ptr<CQXMaterial> material = p.caretNode->GetMaterial(0)) {
    p.caretColor = material->GetColor();
  } else {
    QX_LOG(kTextEditViewTag, CQXLogSeverity::Warning,
           "The caret node: '%s' did not have a material, unable to initialize caret color.",
           p.caretNode->GetName().GetCString());
  }
  // Comes after the material's colour was read, so that a valid property wins over it. A string
  // that does not parse leaves the material's colour in place.
  if (CQXString color; GetProperty("caret-color", &color)) {
    bool error = false;
    const CQXColor parsed = CQXColor::FromString(color, &error);
    if (!error) SetCaretColor(parsed);
  }

  // No check that can fail Init follows, so a field whose template was refused never registers
  // these handlers.
  for (CQXEvent::Type type :
       {CQXEvent::KeyUp, CQXEvent::KeyDown, CQXEvent::KeyInput, CQXEvent::ActionClick, CQXEvent::ActionLongPress,
        CQXEvent::ActionDown, CQXEvent::ActionUp, CQXEvent::ActionMove})
    AddEventHandler(type, this, false);

  // Puts the field in its idle state: caret hidden, blink stopped, clear button off the view. Its
  // Refresh also fills the text node again, which was emptied above.
  EndEditing();
  return true;
}

// ---- Text ----

CQXString CQXTextEditView::GetText() const { return m_priv->text; }

// Must run before the text is touched, because EmitTextChanged reports this copy as the text
// before the change. An edit that skipped it would report a stale one.
void CQXTextEditView::SavePreviousText() { m_priv->previousText = m_priv->text; }

void CQXTextEditView::EmitTextChanged(bool notifyKeyboard) {
  // Clear passes true, since the keyboard did not make that change. Edits that come in through the
  // receiver calls pass false, as the keyboard already knows of them. Bridge() cannot be null here
  // once IsCurrentReceiver has answered true.
  if (notifyKeyboard && IsCurrentReceiver()) Bridge()->NotifyTextChanged(m_priv->text, this);
  // Copies: a slot may change the text while the signal delivers.
  const CQXString text = m_priv->text;
  const CQXString previous = m_priv->previousText;
  TextChanged.Emit(text, previous);
}

void CQXTextEditView::Clear() {
  Priv& p = *m_priv;
  NotifyInputActivity();
  // An empty field ends here without TextChanged, though the bridge has already heard of the
  // activity.
  if (p.length == 0) return;
  p.changed = true;
  SavePreviousText();
  p.text = CQXString();
  p.length = 0;
  p.caret = 0;
  // Slots run before Refresh. Refresh reads the stored text again, so if a slot sets another text,
  // that one is shown.
  EmitTextChanged(true);
  Refresh();
}

void CQXTextEditView::SetText(const CQXString& text, bool notifyKeyboard) {
  Priv& p = *m_priv;
  CQXString cleaned = text;
  // Line feeds go before the cut, so they use up none of the limit: with a maximum of 5,
  // "ab\ncdef" becomes "abcdef" and then "abcde", with the caret at 5.
  cleaned.Remove("\n");
  SavePreviousText();
  p.text = Prefix(cleaned, Limit(p.maximumLength));
  p.length = static_cast<int32_t>(p.text.GetLength());
  p.caret = p.length;
  // The old scroll offset belonged to the old text. Starting from zero, PlaceCaret scrolls again
  // if the new text is wider than the box.
  if (p.textNode != nullptr) p.textNode->SetTextOffset(0.0f);
  if (notifyKeyboard && IsCurrentReceiver()) Bridge()->NotifyTextChanged(p.text, this);
  Refresh();
}

void CQXTextEditView::SetMaximumLength(int32_t length) {
  Priv& p = *m_priv;
  if (length != p.maximumLength) NotifyNodeObserver(QxNodeMaximumLengthChanged);
  p.maximumLength = length;
  // A negative length returns here, because Limit(-1) is 4294967295 and no text is longer. The
  // caret below is therefore not limited to a negative value.
  if (p.text.GetLength() <= Limit(length)) return;
  p.caret = std::min(p.caret, length);
  SavePreviousText();
  p.text = Prefix(p.text, Limit(length));
  p.length = static_cast<int32_t>(p.text.GetLength());
  EmitTextChanged(false);
  Refresh();
}

int32_t CQXTextEditView::GetMaximumLength() const { return m_priv->maximumLength; }

void CQXTextEditView::SetInputType(int32_t type) { m_priv->inputType = type; }

int32_t CQXTextEditView::GetInputType() { return m_priv->inputType; }

void CQXTextEditView::SetReturnKeyType(int32_t type) {
  CQXKeyboardInputBridge::Receiver::SetReturnKeyType(type);
  NotifyNodeObserver(QxNodeReturnKeyTypeChanged);
}

// ---- Keyboard receiver ----

bool CQXTextEditView::InsertText(const CQXString& text) {
  Priv& p = *m_priv;
  if (!p.editing) return false;
  NotifyInputActivity();
  // A lone line feed is the return key. Init has switched multiline off, so it normally ends here
  // with false and nothing inserted.
  if (text == "\n") {
    ReturnKeyPressed.Emit(this);
    if (p.textNode == nullptr || !p.textNode->IsMultiLine()) return false;
  }
  // Typing over a selection gives two signals: with "hello" selected, typing "a" emits ("",
  // "hello") and then ("a", ""). Deleting first also frees room under the maximum length, which is
  // why the room is computed afterwards.
  DeleteSelection(true);
  CQXString copy = text;
  // With a maximum of 10 and 8 characters present the room is 2, so "abcd" is cut to "ab". The
  // 64-bit sums cannot overflow when the maximum is near the top of int32_t.
  const int64_t room = std::max<int64_t>(0, int64_t{p.maximumLength} - p.length);
  if (int64_t{p.length} + copy.GetLength() > int64_t{p.maximumLength}) copy = Prefix(copy, static_cast<uint32_t>(room));
  SavePreviousText();
  p.text.Insert(copy, static_cast<uint32_t>(p.caret), copy.GetLength());
  // A full field takes nothing, but the call still counts as handled: true, without TextChanged or
  // Refresh.
  if (copy.IsEmpty()) return true;
  const auto n = static_cast<int32_t>(copy.GetLength());
  p.length += n;
  p.caret += n;
  EmitTextChanged(false);
  Refresh();
  NotifyCaret();
  return true;
}

bool CQXTextEditView::DeleteText(int32_t before, int32_t after) {
  Priv& p = *m_priv;
  if (!p.editing) return false;
  NotifyInputActivity();
  const bool eraseAfter = after > 0 && p.caret < p.length;
  const bool eraseBefore = before > 0 && p.caret > 0;
  if (eraseAfter || eraseBefore) {
    p.changed = true;
    // Once, so that TextChanged reports the text before both erasures.
    SavePreviousText();
  }
  // The part after the caret goes first because erasing it does not move the caret. For "abcdef"
  // with the caret at 3, DeleteText(1, 2) erases "de" to give "abcf", then "c" to give "abf", with
  // length 3 and the caret at 2. Counts beyond either end are cut to what is there.
  if (eraseAfter) {
    after = std::min(after, p.length - p.caret);
    p.text.EraseCodePoints(static_cast<uint32_t>(p.caret), static_cast<uint32_t>(after));
    p.length -= after;
  }
  if (eraseBefore) {
    before = std::min(before, p.caret);
    p.text.EraseCodePoints(static_cast<uint32_t>(p.caret - before), static_cast<uint32_t>(before));
    p.length -= before;
    p.caret -= before;
  }
  if (eraseAfter || eraseBefore) {
    EmitTextChanged(false);
    Refresh();
  }
  NotifyCaret();
  return true;
}

void CQXTextEditView::UpdateText(const CQXString& text, int32_t caret) {
  Priv& p = *m_priv;
  if (!p.editing) return;
  // The keyboard's text is held to what the field takes from anyone else.
  CQXString cleaned = text;
  cleaned.Remove("\n");
  cleaned = Prefix(cleaned, Limit(p.maximumLength));
  const int32_t oldCaret = p.caret;
  // Held to the new text, since p.length still counts the old one: going from "abc" to "abcdef"
  // with caret 6 must give 6, not 3.
  p.caret = std::clamp(caret, 0, static_cast<int32_t>(cleaned.GetLength()));
  if (cleaned != p.text) {
    NotifyInputActivity();
    SavePreviousText();
    p.text = cleaned;
    p.length = static_cast<int32_t>(p.text.GetLength());
    EmitTextChanged(false);
    Refresh();
  } else if (p.caret != oldCaret) {
    // Same text, moved caret: only the caret and the blink need work, and TextChanged stays
    // silent.
    SetCaretPosition(p.caret);
  }
}

void CQXTextEditView::SetCaretPosition(int32_t caret) {
  Priv& p = *m_priv;
  if (!p.editing) return;
  p.caret = std::clamp(caret, 0, p.length);
  PlaceCaret();
  RestartBlink();
}

bool CQXTextEditView::FinishEditing() {
  if (m_priv->editing) EndEditing();
  return true;
}

void CQXTextEditView::GetEditInfo(CQXKeyboardInputBridge::EditInfo& info) {
  const Priv& p = *m_priv;
  info.text = p.text;
  info.placeholderText = p.placeholderText;
  info.maximumLength = p.maximumLength;
  // The field's own rectangle is taken to world space and then to the screen, so it follows
  // scaling and movement of the parents. Fractions are dropped: 10.8 becomes 10.
  CQXAABB own(glm::vec3(0.0f), GetSize());
  own.Transform(GetWorldMatrix());
  const CQXAABB screen = CQXSceneNodeUtility::GetScreenBoundingBox(this, own);
  info.x = static_cast<int32_t>(screen.GetMin().x);
  info.y = static_cast<int32_t>(screen.GetMin().y);
  info.width = static_cast<int32_t>(screen.GetWidth());
  info.height = static_cast<int32_t>(screen.GetHeight());
  info.caret = p.caret;
}

bool CQXTextEditView::SetComposingText(const CQXString& text) {
  Priv& p = *m_priv;
  NotifyInputActivity();
  // The one TextChanged reports the text before the replacement, not the one between its steps.
  const CQXString before = p.text;
  // The text being composed is held as the selection, so the next call replaces it. From "ab" with
  // the caret at 2, composing "k" gives "abk" with selection [2, 3); composing "ka" then removes
  // the "k" and gives "abka" with [2, 4). CommitText replaces it the same way through InsertText.
  // An empty text just removes it.
  if (HasSelection()) DeleteSelection(false);
  if (!text.IsEmpty()) {
    CQXString copy = text;
    if (int64_t{p.length} + copy.GetLength() > int64_t{p.maximumLength})
      copy = Prefix(copy, static_cast<uint32_t>(std::max<int64_t>(0, int64_t{p.maximumLength} - p.length)));
    p.selectionStart = p.caret;
    p.text.Insert(copy, static_cast<uint32_t>(p.caret), copy.GetLength());
    const auto n = static_cast<int32_t>(copy.GetLength());
    p.length += n;
    p.caret += n;
    // In a full field nothing is inserted and the range is empty, such as [5, 5). HasSelection
    // still answers true for it, and DeleteSelection then erases nothing and resets it.
    p.selectionEnd = p.caret;
  }
  // DeleteSelection saved its own previous text on the way; this puts back the one from before the
  // whole replacement.
  p.previousText = before;
  EmitTextChanged(false);
  Refresh();
  return true;
}

bool CQXTextEditView::ClearSelection() {
  m_priv->selectionStart = -1;
  m_priv->selectionEnd = -1;
  return true;
}

bool CQXTextEditView::SetSelection(int32_t start, int32_t end) {
  // A range that fails the test leaves the earlier selection as it was. The end is not checked
  // against the text here; DeleteSelection does that when it uses the range.
  if (start >= 0 && start < end) {
    m_priv->selectionStart = start;
    m_priv->selectionEnd = end;
  }
  return true;
}

bool CQXTextEditView::CommitText(const CQXString& text) { return InsertText(text); }

bool CQXTextEditView::HasSelection() const { return m_priv->selectionStart >= 0 && m_priv->selectionEnd >= 0; }

void CQXTextEditView::DeleteSelection(bool emit) {
  Priv& p = *m_priv;
  if (!HasSelection()) return;
  p.changed = true;
  SavePreviousText();
  // [start, end): the code point at end stays. A range from the keyboard is held to the text.
  const uint32_t length = p.text.GetLength();
  // With a text of 4 and a selection [2, 9), the end becomes 4, two code points go and the caret
  // lands at 2. HasSelection has ruled out negative values, so the casts keep the numbers.
  const uint32_t start = std::min(static_cast<uint32_t>(p.selectionStart), length);
  const uint32_t end = std::min(static_cast<uint32_t>(p.selectionEnd), length);
  if (end > start) p.text.EraseCodePoints(start, end - start);
  p.caret = static_cast<int32_t>(start);
  p.length = static_cast<int32_t>(p.text.GetLength());
  p.selectionStart = -1;
  p.selectionEnd = -1;
  // A caller that makes a larger change passes false and emits once itself, as SetComposingText
  // does.
  if (emit) EmitTextChanged(false);
  Refresh();
}

bool CQXTextEditView::InsertCharacter(const CQXKeyEvent& event) {
  Priv& p = *m_priv;
  const uint32_t character = event.character;
  // False tells the caller that the key carries no character and may mean something else. For the
  // rest, this changes just the text, length and caret; emitting TextChanged and refreshing are
  // left to the caller.
  if (character == 0) return false;
  // Also for a refused character: the TextChanged that follows reports the text unchanged.
  SavePreviousText();
  if (character == 8 || event.m_eKeyCode == CQXKeyEvent::Backspace || p.length >= p.maximumLength) return true;
  p.text.Insert(CQXString(static_cast<char32_t>(character)), static_cast<uint32_t>(p.caret), 1);
  p.length = static_cast<int32_t>(p.text.GetLength());
  p.caret = std::min(p.caret + 1, p.length);
  return true;
}

// ---- Editing ----

void CQXTextEditView::BeginEditing() {
  Priv& p = *m_priv;
  p.editing = true;
  // Has to start before Refresh, because RestartBlink restarts a blink that is running and leaves
  // a stopped one alone.
  if (p.blinkLoop != nullptr) {
    p.blinkLoop->StartForward();
  } else {
    p.blinkTimer.Start();
  }
  if (p.caretNode != nullptr && p.caretEnabled) p.caretNode->Show();
  Refresh();
  EditingStarted.Emit(this);
}

void CQXTextEditView::EndEditing() {
  Priv& p = *m_priv;
  // Cleared first, so that Refresh below takes the clear button off the view and a FinishEditing
  // that comes in while the keyboard hides does not end editing twice.
  p.editing = false;
  if (CQXKeyboardInputBridge* bridge = Bridge(); bridge != nullptr && bridge->IsKeyboardShown()) {
    CQXSceneManager* manager = GetSceneManager();
    CQXSceneNode* focused = manager != nullptr ? manager->GetFocusedView() : nullptr;
    // Focus that moved on to another text field keeps the keyboard up for it.
    if (focused == this || focused == nullptr || QxRuntimeCast<CQXTextEditView>(focused) == nullptr)
      bridge->HideKeyboard();
  }
  // Stopped before Refresh: RestartBlink would otherwise find the timer running and show the caret
  // again.
  if (p.blinkLoop != nullptr) {
    p.blinkLoop->Pause();
  } else {
    p.blinkTimer.Stop();
  }
  if (p.caretNode != nullptr) p.caretNode->Hide();
  Refresh();
  EditingEnded.Emit(this);
}

void CQXTextEditView::StartEditing() {
  if (!m_priv->editable) return;
  // Focus moves before the rest, so another field that ends editing as a result can find a text
  // field focused and leave the keyboard up.
  if (CQXSceneManager* manager = GetSceneManager()) manager->RequestFocus(this, StrictFocusRoot);
  BeginEditing();
  ShowKeyboard();
}

void CQXTextEditView::ShowKeyboard() {
  CQXKeyboardInputBridge* bridge = Bridge();
  if (bridge == nullptr) return;
  bridge->SetCurrentReceiver(this);
  bridge->ShowKeyboard(this);
}

void CQXTextEditView::SetEditable(bool editable) {
  // Unlike FinishEditing, this does not ask whether the field is editing, so EditingEnded is
  // emitted for an idle field too.
  if (!editable) EndEditing();
  m_priv->editable = editable;
  NotifyNodeObserver(QxNodeEditableChanged);
}

bool CQXTextEditView::IsEditable() const { return m_priv->editable; }

bool CQXTextEditView::IsEditing() const { return m_priv->editing; }

// ---- Look ----

void CQXTextEditView::SetPlaceholderText(const CQXString& text, bool truncate) {
  Priv& p = *m_priv;
  // The cut comes before the line breaks are removed, so the result may be shorter than the limit:
  // with a maximum of 5, "ab\ncdef" becomes "ab\ncd" and then "abcd".
  CQXString cleaned = truncate ? Prefix(text, Limit(p.maximumLength)) : text;
  cleaned.Remove("\n");
  cleaned.Remove("\r");
  if (cleaned != p.placeholderText) NotifyNodeObserver(QxNodePlaceholderTextChanged);
  p.placeholderText = cleaned;
  Refresh();
}

const CQXString& CQXTextEditView::GetPlaceholderText() const { return m_priv->placeholderText; }

void CQXTextEditView::SetPlaceholderTextColor(const CQXColor& color) {
  m_priv->placeholderColor = color;
  Refresh();
  NotifyNodeObserver(QxNodePlaceholderColorChanged);
}

const CQXColor& CQXTextEditView::GetPlaceholderTextColor() const { return m_priv->placeholderColor; }

void CQXTextEditView::SetTextColor(const CQXColor& color) {
  m_priv->textColor = color;
  Refresh();
  NotifyNodeObserver(QxNodeTextColorChanged);
}

const CQXColor& CQXTextEditView::GetTextColor() const { return m_priv->textColor; }

void CQXTextEditView::SetCaretColor(const CQXColor& color) {
  Priv& p = *m_priv;
  p.caretColor = color;
  if (p.caretNode == nullptr) return;
  if (const std::shared_ptr<CQXMaterial> material = p.caretNode->GetMaterial(0)) material->SetColor(color);
}

const CQXColor& CQXTextEditView::GetCaretColor() const { return m_priv->caretColor; }

void CQXTextEditView::EnableCaret() { m_priv->caretEnabled = true; }

void CQXTextEditView::DisableCaret() { m_priv->caretEnabled = false; }

bool CQXTextEditView::SetBoxWidth(float width) {
  if (width <= FLT_EPSILON) {
    QX_LOG(kTextEditViewTag, CQXLogSeverity::Error, "Invalid box width: must be greater than 0.");
    return false;
  }
  m_priv->boxWidth = width;
  Refresh();
  return true;
}

float CQXTextEditView::GetBoxWidth() const { return m_priv->boxWidth; }

float CQXTextEditView::GetInitialBoxWidth() const { return m_priv->initialBoxWidth; }

glm::vec2 CQXTextEditView::GetCharacterPosition(int32_t index) {
  CQXTextSceneNode* text = m_priv->textNode;
  if (text == nullptr) return glm::vec2(0.0f);
  const float scale = text->GetWorldSurfaceScale().x;
  const glm::vec4 bounds = text->GetCharacterBounds(0, static_cast<uint32_t>(std::max(index, 0)));
  // The bounds come shifted by the scroll offset, which the node keeps in its layout's pixels.
  const float offset = std::fabs(scale) < FLT_EPSILON ? 0.0f : text->GetTextOffset() / scale;
  // With an offset of -300 pixels and a scale of 2, the scroll is -150 units, so a right edge
  // reported at -30 is 120 in the unscrolled text.
  return glm::vec2(bounds.z - offset, bounds.y);
}

// ---- Display ----

void CQXTextEditView::Refresh() { UpdateDisplay(m_priv->text); }

void CQXTextEditView::UpdateDisplay(const CQXString& display) {
  Priv& p = *m_priv;
  if (p.textNode == nullptr) return;
  // The field's length decides, not the string passed in, so an empty field shows the placeholder
  // whatever display holds.
  if (p.length == 0) {
    p.textNode->SetText(p.placeholderText);
    p.textNode->SetTextColor(p.placeholderColor);
    p.showingPlaceholder = true;
  } else {
    p.textNode->SetText(display);
    p.textNode->SetTextColor(p.textColor);
    p.showingPlaceholder = false;
    // The length is taken from the displayed form, yet the caret and erasures use it to index the
    // stored text. A subclass that passes another form must keep one code point for each one of
    // the text.
    p.length = static_cast<int32_t>(display.GetLength());
  }
  PlaceCaret();
  UpdateClearButton();
  RestartBlink();
}

void CQXTextEditView::PlaceCaret() {
  Priv& p = *m_priv;
  CQXTextSceneNode* text = p.textNode;
  if (text == nullptr) return;
  const glm::vec3 scale = text->GetWorldSurfaceScale();
  // The offset is divided by the scale below. While the scale is still zero the caret stays put;
  // OnWorldSurfaceScaleChangedInternal refreshes when it changes.
  if (std::fabs(scale.x) < FLT_EPSILON || std::fabs(scale.y) < FLT_EPSILON || std::fabs(scale.z) < FLT_EPSILON) return;
  // The node reports its glyphs where it draws them, shifted by the current offset.
  const float caretX = text->GetCharacterBounds(0, static_cast<uint32_t>(std::max(p.caret - 1, 0))).z;
  const float endX = p.caret == p.length ? caretX : text->GetCharacterBounds(0, static_cast<uint32_t>(p.length)).z;
  const float offset = text->GetTextOffset() / scale.x;
  // c: the caret in the unshifted text; shown: where it is drawn now.
  const float c = p.caret == 0 ? 0.0f : caretX - offset;
  const float shown = p.caret == 0 ? offset : caretX;
  const float box = p.boxWidth;
  float shift = offset;
  // Take a box of 100. Caret at the end of a 250 wide text, offset 0: 250 is past the box, so the
  // shift is -150 and the caret stands at 100. Text then shortened to 200: it would end at 50, so
  // the shift becomes -100 and the gap closes. Caret moved instead to 120 in the 250 wide text: it
  // would be drawn at -30, so the shift becomes -120 and it stands at 0. A text narrower than the
  // box goes back to 0.
  if (shown > box) {
    shift = box - c;
  } else if (const float textWidth = endX - offset; textWidth < box) {
    shift = 0.0f;
  } else if (offset + textWidth < box) {
    shift = box - textWidth;
  } else if (shown < 0.0f) {
    shift = -c;
  }
  // The shift was worked out in the node's units; the text node keeps its offset in pixels, hence
  // the factor.
  text->SetTextOffset(shift * scale.x);
  if (p.caretNode != nullptr) {
    const glm::vec3& at = text->GetPosition();
    p.caretNode->SetPosition(glm::vec3(at.x + shift + c, at.y, at.z));
  }
}

void CQXTextEditView::UpdateClearButton() {
  Priv& p = *m_priv;
  if (p.clearButton == nullptr) return;
  // Who owns the button tells its state: the view while it is a child, detachedClearButton while
  // it is off the view. The raw clearButton pointer stays valid in both cases.
  const bool attached = p.detachedClearButton == nullptr;
  const bool wanted = p.editing && !p.text.IsEmpty();
  if (!wanted && attached) {
    p.clearButton->Hide();
    p.detachedClearButton = RemoveChild(p.clearButton);
  } else if (!wanted) {
    p.clearButton->Hide();
  } else if (!attached) {
    p.clearButton->Show();
    AddChild(std::move(p.detachedClearButton));
  }
}

void CQXTextEditView::RestartBlink() {
  Priv& p = *m_priv;
  if (!p.caretEnabled) return;
  if (p.blinkLoop != nullptr) {
    // An idle field's loop is not running, so a Refresh outside editing does not set the caret
    // blinking.
    if (p.blinkLoop->IsRunning()) p.blinkLoop->StartForward();
    return;
  }
  if (p.blinkTimer.IsRunning() != 0) {
    // Solid while the user types.
    if (p.caretNode != nullptr) p.caretNode->Show();
    p.blinkTimer.Start();
  }
}

void CQXTextEditView::OnBlinkTimeout(int /*id*/) {
  Priv& p = *m_priv;
  if (p.caretNode == nullptr) return;
  // With the caret disabled, a timeout hides it and cannot show it again until it is enabled.
  if (p.caretNode->IsVisible() || !p.caretEnabled) {
    p.caretNode->Hide();
  } else {
    p.caretNode->Show();
  }
}

void CQXTextEditView::OnClearClicked(int32_t /*id*/) {
  Priv& p = *m_priv;
  // Emptying the text takes the clear button off the view in the middle of its own click. It
  // survives because detachedClearButton takes ownership of it instead of deleting it.
  Clear();
  if (CQXKeyboardInputBridge* bridge = Bridge()) bridge->SetCurrentReceiver(this);
  if (!p.caretEnabled && p.caretNode != nullptr) p.caretNode->Hide();
}

// ---- Scene node ----

void CQXTextEditView::OnPostUpdateInternal() {
  CQXSceneView::OnPostUpdateInternal();
  CQXTextSceneNode* text = m_priv->textNode;
  if (text == nullptr || !text->IsClippingEnabled()) return;
  // The text is drawn from its own left edge to the view's right edge, over the view's height.
  const glm::vec4 origin = text->GetLocalMatrix() * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  // For a text placed at x = 20 in a 300 by 40 view, the clip runs from 20 to 300 and from 0 to
  // 40. Scrolling changes the text's offset and not its matrix, so the clip stays in place while
  // the text slides under it.
  CQXAABB box(glm::vec3(origin.x, 0.0f, 0.0f), GetSize());
  box.Transform(GetWorldMatrix());
  text->SetClipBox(box);
}

void CQXTextEditView::OnWorldSurfaceScaleChangedInternal() {
  CQXSceneView::OnWorldSurfaceScaleChangedInternal();
  // The scroll offset is kept in the text's pixels, which follow the scale.
  if (m_priv->textNode != nullptr) Refresh();
}

CQXTextSceneNode* CQXTextEditView::GetTextNode() const { return m_priv->textNode; }

CQXPushButtonView* CQXTextEditView::GetClearButton() const { return m_priv->clearButton; }

int32_t CQXTextEditView::GetCaret() const { return m_priv->caret; }

int32_t CQXTextEditView::GetLength() const { return m_priv->length; }

// ---- Keyboard bridge ----

bool CQXTextEditView::IsCurrentReceiver() const {
  const CQXKeyboardInputBridge* bridge = Bridge();
  return bridge != nullptr && bridge->GetCurrentReceiver() == this;
}

void CQXTextEditView::NotifyInputActivity() {
  // Reaches the bridge even when another field is its receiver, unlike the caret and receiver
  // notifications below.
  if (CQXKeyboardInputBridge* bridge = Bridge()) bridge->NotifyEditing();
}

void CQXTextEditView::NotifyCaret() {
  if (IsCurrentReceiver()) Bridge()->NotifyCursorPositionChanged(m_priv->caret, this);
}

void CQXTextEditView::NotifyReceiverRefresh() {
  if (IsCurrentReceiver()) Bridge()->NotifyReceiverUpdated(this);
}
