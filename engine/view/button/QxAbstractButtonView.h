#pragma once
// What every button shares: the enabled, pressed and hovered state, a caller-chosen id that the
// signals carry, the "Text" and "TextPressed" nodes, and the event handling that turns pointer and
// key input (Enter, Select, Gamepad0) into press, release, enter, leave and cancel. The look is
// the template's: subclasses play the template's state timelines from the hooks.
//
// A button takes keys and focus only when its template has a "FocusIn" timeline.
//
// Threads: the main thread only.

#include <cstdint>

#include "foundation/string/QxString.h"
#include "view/QxSceneView.h"

class CQXAbstractTimeline;
class CQXTextSceneNode;

class CQXAbstractButtonView : public CQXSceneView {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAbstractButtonView, QX_RTTI_INSTANTIABLE, CQXSceneView)

 public:
  CQXAbstractButtonView();
  ~CQXAbstractButtonView() override;

  // The scene view's Init, then the pick mesh, the text nodes, the "text" property and the pointer
  // events.
  bool Init() override;
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) override;

  bool IsEnabled() const { return m_enabled; }
  void Enable();
  void Disable();
  void SetEnabled(bool enabled);
  bool IsPressed() const { return m_pressed; }
  bool IsHovered() const { return m_hovered; }
  void SetButtonId(int32_t id) { m_buttonId = id; }
  int32_t GetButtonId() const { return m_buttonId; }
  // The text of the text node and of the pressed text node; warns when there is no text node.
  void SetText(const CQXString& text);

 protected:
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  virtual void OnPress() {}
  virtual void OnRelease() {}
  virtual void OnEnter() {}
  virtual void OnLeave() {}
  virtual void OnCancel() {}
  // Stops the state timelines before the given one plays.
  virtual void StopStateTimelines(CQXAbstractTimeline* /*next*/) {}

  // Stops the state timelines, then plays the timeline from its start, or backwards from its end;
  // nothing for null.
  void Play(CQXAbstractTimeline* timeline, bool forward);
  // With a "FocusIn" timeline the button is focusable and takes Enter, Select and Gamepad0.
  void UpdateKeyHandling();
  // The scene view's handling of an event the button leaves alone.
  bool HandleAsView(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) {
    return CQXSceneView::HandleEvent(dispatcher, event);
  }
  void SetPressed(bool pressed) { m_pressed = pressed; }
  void SetHovered(bool hovered) { m_hovered = hovered; }
  // The enabled flag alone, without the hooks.
  void SetEnabledFlag(bool enabled) { m_enabled = enabled; }

 private:
  CQXTextSceneNode* FindTextNode(const char* name, const char* placeholder, const char* lowerPlaceholder);

  bool m_enabled = true;
  bool m_pressed = false;
  bool m_hovered = false;
  int32_t m_buttonId = -1;
  CQXTextSceneNode* m_textNode = nullptr;
  CQXTextSceneNode* m_pressedTextNode = nullptr;
};
