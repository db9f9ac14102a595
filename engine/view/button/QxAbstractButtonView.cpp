/*
 * HandleEvent turns pointer, key and focus events into a pressed and a hovered flag and calls a
 * virtual hook on each change; subclasses animate and signal from those hooks. A flag is written
 * before its hook runs, so the hook reads the new state. Init finds the text nodes and registers
 * for the pointer events. Key events are added by UpdateKeyHandling, which a subclass calls at the
 * end of its own Init and which Enable and Disable call after their hooks.
 */
#include "view/button/QxAbstractButtonView.h"

#include "animation/QxAbstractTimeline.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "foundation/diagnostics/QxLog.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "signal/event/QxInputEvent.h"

QX_RTTI_REGISTER(CQXAbstractButtonView);

namespace {

// The keys that press a button.
bool IsPressKey(const CQXEvent* event) {
  const CQXKeyEvent* key = CQXKeyEvent::Cast(const_cast<CQXEvent*>(event));
  if (key == nullptr) return false;
  return key->m_eKeyCode == CQXKeyEvent::Enter || key->m_eKeyCode == CQXKeyEvent::Select ||
         key->m_eKeyCode == CQXKeyEvent::Gamepad0;
}

}  // namespace

CQXAbstractButtonView::CQXAbstractButtonView() = default;

CQXAbstractButtonView::~CQXAbstractButtonView() = default;

bool CQXAbstractButtonView::Init() {
  if (!CQXSceneView::Init()) return false;
  // Picking hits a node through its mesh; a mesh without a material draws nothing.
  if (GetMesh() == nullptr) SetQuadMeshFromSize();
  m_textNode = FindTextNode("Text", "Placeholder-Text", "placeholder-Text");
  m_pressedTextNode = FindTextNode("TextPressed", "Placeholder-TextPressed", "placeholder-TextPressed");
  // The property is applied after both lookups, because SetText writes into the nodes they found.
  if (CQXString text; GetProperty("text", &text)) SetText(text);
  for (CQXEvent::Type type : {CQXEvent::ActionDown, CQXEvent::ActionUp, CQXEvent::ActionEnter, CQXEvent::ActionLeave})
    AddEventHandler(type, this, false);
  return true;
}

CQXTextSceneNode* CQXAbstractButtonView::FindTextNode(const char* name, const char* placeholder,
                                                      const char* lowerPlaceholder) {
  // The first name that matches wins, so a node called "Text" is taken before a placeholder.
  for (const char* candidate : {name, placeholder, lowerPlaceholder}) {
    if (CQXTextSceneNode* node = FindNode<CQXTextSceneNode>(CQXString(candidate))) return node;
  }
  return nullptr;
}

void CQXAbstractButtonView::SetText(const CQXString& text) {
  // Without a main text node nothing is set, not even on a pressed text node that was found.
  if (m_textNode == nullptr) {
    const std::shared_ptr<CQXAssetViewTemplate>& viewTemplate = GetTemplate();
    QX_LOG("CQXAbstractButtonView", CQXLogSeverity::Warning,
           "Cannot set the button text to '%s' : No text node were found in %s during the init.", text.GetCString(),
           viewTemplate != nullptr ? viewTemplate->GetName().GetCString() : "");
    return;
  }
  m_textNode->SetText(text);
  if (m_pressedTextNode != nullptr) m_pressedTextNode->SetText(text);
}

void CQXAbstractButtonView::UpdateKeyHandling() {
  // Without a focus-in timeline neither the focusability nor the key handlers are touched,
  // whatever m_enabled says.
  if (GetFocusInTimeline() == nullptr) return;
  SetFocusable(m_enabled);
  for (CQXEvent::Type type : {CQXEvent::KeyDown, CQXEvent::KeyUp}) {
    if (m_enabled) {
      AddEventHandler(type, this, false);
    } else {
      RemoveEventHandler(type, this, false);
    }
  }
}

void CQXAbstractButtonView::Enable() {
  if (m_enabled) return;
  NotifyNodeObserver(QxNodeEnabledChanged);
  m_enabled = true;
  OnEnable();
  UpdateKeyHandling();
}

void CQXAbstractButtonView::Disable() {
  if (!m_enabled) return;
  NotifyNodeObserver(QxNodeEnabledChanged);
  m_enabled = false;
  OnDisable();
  UpdateKeyHandling();
}

void CQXAbstractButtonView::SetEnabled(bool enabled) {
  if (enabled) {
    Enable();
  } else {
    Disable();
  }
}

void CQXAbstractButtonView::Play(CQXAbstractTimeline* timeline, bool forward) {
  // Returning before the stop means that a missing timeline leaves the running one playing.
  if (timeline == nullptr) return;
  StopStateTimelines(timeline);
  if (forward) {
    timeline->StartForward();
  } else {
    timeline->StartReverse();
  }
}

bool CQXAbstractButtonView::HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) {
  // While disabled, no flag changes and no hook runs here; the scene view still gets the event.
  if (event == nullptr || !m_enabled) return HandleAsView(dispatcher, event);
  switch (event->GetType()) {
    case CQXEvent::ActionDown:
      // Pointer and keys share m_pressed, so a second down during a press, such as a repeated
      // KeyDown, goes to the scene view instead of calling OnPress again.
      if (m_pressed) break;
      m_pressed = true;
      OnPress();
      return true;
    case CQXEvent::ActionUp:
      if (!m_pressed) break;
      m_pressed = false;
      OnRelease();
      return true;
    case CQXEvent::ActionEnter:
      if (m_hovered) break;
      m_hovered = true;
      OnEnter();
      return true;
    case CQXEvent::ActionLeave:
      if (!m_hovered) break;
      m_hovered = false;
      OnLeave();
      // Leaving ends the press as a cancel: a later ActionUp finds m_pressed false and does not
      // call OnRelease.
      if (m_pressed) {
        m_pressed = false;
        OnCancel();
      }
      return true;
    case CQXEvent::KeyDown:
      if (m_pressed || !IsPressKey(event)) break;
      m_pressed = true;
      OnPress();
      return true;
    case CQXEvent::KeyUp:
      if (!m_pressed || !IsPressKey(event)) break;
      m_pressed = false;
      OnRelease();
      return true;
    case CQXEvent::FocusOut:
      // Only the button's own loss of focus cancels; the scene view still handles the event
      // afterwards, and its result is ignored.
      if (!m_pressed || event->GetPhase() != CQXEvent::AtTarget) break;
      m_pressed = false;
      OnCancel();
      HandleAsView(dispatcher, event);
      return true;
    default:
      break;
  }
  return HandleAsView(dispatcher, event);
}
