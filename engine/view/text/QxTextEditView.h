#pragma once
// The single-line text field: typed on with the on-screen keyboard (through the keyboard input
// bridge, for which the field is a receiver), a physical keyboard or a pointer. The template gives
// a "Text" node that shows the text or the placeholder, an optional "Caret" (one is made when it
// is missing), an optional "Clear" button and an "InputProperties" node under "Text" whose left
// edge is the width of the visible text box and whose texture's first pixel is the text colour.
//
// The field keeps the text, the caret and the selection in code points. It lays the text out on
// one line and scrolls it sideways inside the box so that the caret stays visible; the text is
// drawn only from its own left edge to the view's right edge. A selection is the half-open range
// [start, end).
//
// The field is idle until editing begins (a click, Enter, Select, Gamepad0, Tab navigation into it
// or StartEditing); while editing, the caret blinks and keys edit the text. Focus moving to another
// text field keeps the on-screen keyboard up; moving elsewhere hides it.
//
// Threads: the main thread only. Events, timers, timelines and the keyboard bridge all call in on
// it.

#include <cstdint>
#include <memory>

#include <glm/vec2.hpp>

#include "appcontext/QxKeyboardInputBridge.h"
#include "foundation/string/QxString.h"
#include "foundation/value/QxColor.h"
#include "signal/signal/QxSignal.h"
#include "view/QxSceneView.h"

class CQXKeyEvent;
class CQXPushButtonView;
class CQXTextSceneNode;

class CQXTextEditView : public CQXSceneView, public CQXKeyboardInputBridge::Receiver {
  QX_RTTI_SCRIPTABLE_CLASS(CQXTextEditView, QX_RTTI_INSTANTIABLE, CQXSceneView)

 public:
  // What the keyboard is asked to offer; the field does not filter characters by it.
  enum InputType : int32_t {
    Text = 0,
    Phone = 1,
    Number = 2,
    Email = 3,
    Uri = 4,
    Password = 5,
  };
  // The return-key type that moves on to the next text field instead of ending editing.
  static constexpr int32_t kReturnKeyNext = 3;

  // (new text, text before the change).
  CQXSignal<const CQXString&, const CQXString&> TextChanged;
  CQXSignal<CQXTextEditView*> EditingStarted;
  CQXSignal<CQXTextEditView*> EditingEnded;
  // The receiver's ReturnKeyPressed is emitted when the return key is pressed.

  CQXTextEditView();
  ~CQXTextEditView() override;

  // The scene view's Init, then the template's parts (see the top); false, logged, when a required
  // part is missing or unusable. Ends with the field idle (EditingEnded emitted once).
  bool Init() override;
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) override;

  // ---- Text ----
  // Erases all text; the keyboard hears of it.
  virtual void Clear();
  // Without line feeds, cut to the maximum length; caret at the end, no TextChanged.
  virtual void SetText(const CQXString& text, bool notifyKeyboard);
  virtual CQXString GetText() const;
  // At most maximum-length code points; a longer text is cut, with one TextChanged.
  void SetMaximumLength(int32_t length);
  int32_t GetMaximumLength() const;
  virtual void SetInputType(int32_t type);

  // ---- Keyboard receiver: only while editing, unless said otherwise ----
  bool InsertText(const CQXString& text) override;
  bool DeleteText(int32_t before, int32_t after) override;
  // The keyboard's whole text, handled as SetText handles a text, and its caret, held to the text.
  void UpdateText(const CQXString& text, int32_t caret) override;
  // Held to 0 .. length.
  void SetCaretPosition(int32_t caret) override;
  // Ends editing when editing; answers true.
  bool FinishEditing() override;
  void GetEditInfo(CQXKeyboardInputBridge::EditInfo& info) override;
  void SetReturnKeyType(int32_t type) override;
  int32_t GetInputType() override;
  // Replaces the selection by the text and selects it (any time).
  bool SetComposingText(const CQXString& text) override;
  bool ClearSelection() override;
  // Kept only when 0 <= start < end; answers true.
  bool SetSelection(int32_t start, int32_t end) override;
  bool CommitText(const CQXString& text) override;

  // Shows the text or the placeholder, then places the caret and the clear button.
  virtual void Refresh();
  // Inserts the key's character at the caret; true also when the character is refused.
  virtual bool InsertCharacter(const CQXKeyEvent& event);

  // ---- Editing ----
  void BeginEditing();
  void EndEditing();
  // When editable: takes focus, begins editing and shows the keyboard.
  void StartEditing();
  // Makes this field the keyboard's receiver and shows the keyboard for it.
  void ShowKeyboard();
  void SetEditable(bool editable);
  bool IsEditable() const;
  bool IsEditing() const;

  // ---- Look ----
  // Without line feeds and carriage returns; with truncate, cut to the maximum length.
  void SetPlaceholderText(const CQXString& text, bool truncate);
  const CQXString& GetPlaceholderText() const;
  void SetPlaceholderTextColor(const CQXColor& color);
  const CQXColor& GetPlaceholderTextColor() const;
  void SetTextColor(const CQXColor& color);
  const CQXColor& GetTextColor() const;
  void SetCaretColor(const CQXColor& color);
  const CQXColor& GetCaretColor() const;
  // Take effect at the next blink or BeginEditing.
  void EnableCaret();
  void DisableCaret();
  // False (logged) for a width at or below FLT_EPSILON.
  bool SetBoxWidth(float width);
  float GetBoxWidth() const;
  float GetInitialBoxWidth() const;
  // The template's clear button, also while the field keeps it off the view (idle or empty); null
  // when the template has none.
  CQXPushButtonView* GetClearButton() const;
  // The right edge of characters 0 .. index and their top, in the text node's units.
  glm::vec2 GetCharacterPosition(int32_t index);

  // ---- Selection ----
  bool HasSelection() const;
  void DeleteSelection(bool emit);

  // ---- Pointer ----
  // The caret to the character at (x, y) of the view's space, moved by step characters.
  void PlaceCaretAtPoint(int32_t step, float x, float y);
  void StartAutoScroll();
  void StopAutoScroll();

 protected:
  void OnPostUpdateInternal() override;
  void OnWorldSurfaceScaleChangedInternal() override;

  // Shows display (the text in the form to show), or the placeholder when the text is empty, and
  // places the caret and the clear button.
  void UpdateDisplay(const CQXString& display);
  CQXTextSceneNode* GetTextNode() const;
  int32_t GetCaret() const;
  int32_t GetLength() const;

 private:
  struct Priv;

  bool HandleIdleEvent(CQXEvent* event);
  bool HandleEditingEvent(CQXEvent* event);
  bool HandleEditingKey(CQXKeyEvent& event);
  bool NavigateByTab(const CQXKeyEvent& event);
  void AutoScrollStep(bool onlyInside);
  void PlaceCaret();
  void UpdateClearButton();
  void RestartBlink();
  void EmitTextChanged(bool notifyKeyboard);
  void SavePreviousText();
  void OnBlinkTimeout(int id);
  void OnAutoScrollTimeout(int id);
  void OnClearClicked(int32_t id);
  // The bridge notifications; each does nothing without a bridge.
  void NotifyInputActivity();
  void NotifyCaret();
  void NotifyReceiverRefresh();
  bool IsCurrentReceiver() const;

  std::unique_ptr<Priv> m_priv;
};
