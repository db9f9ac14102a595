// The text field's input: keys, pointer events, focus changes and Tab navigation between fields.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "appcontext/QxInputBridgeLocator.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "signal/event/QxInputEvent.h"
#include "view/QxFocus.h"
#include "view/text/QxTextEditView.h"
#include "view/text/QxTextEditViewPriv.h"

namespace {

// A drag shorter than this from the press does not take the pointer.
constexpr float kDragCaptureDistance = 15.0f;
// The pointer's button byte that never drags a selection.
constexpr uint8_t kIgnoredDragButton = 3;
// How far past the box edge (as a fraction of the box) the auto-scroll reaches full speed.
constexpr double kAutoScrollZone = 0.1;
constexpr int32_t kAutoScrollMaxStep = 5;
constexpr double kAutoScrollBaseMilliseconds = 50.0;

bool IsTextEditView(CQXSceneView* view) { return QxRuntimeCast<CQXTextEditView>(view) != nullptr; }

}  // namespace

// The base class sees the event first, even when the field is not editable. The editing flag is
// read once after that call, so a click that begins editing in HandleIdleEvent is not handled
// again by HandleEditingEvent. A true from either side counts as handled.
bool CQXTextEditView::HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) {
  const bool handled = CQXSceneView::HandleEvent(dispatcher, event);
  if (event == nullptr || !m_priv->editable) return handled;
  const bool own = m_priv->editing ? HandleEditingEvent(event) : HandleIdleEvent(event);
  return handled || own;
}

bool CQXTextEditView::HandleIdleEvent(CQXEvent* event) {
  switch (event->GetType()) {
    case CQXEvent::ActionClick: {
      if (!IsFocused()) {
        if (CQXSceneManager* manager = GetSceneManager()) manager->RequestFocus(this, StrictFocusRoot);
        Refresh();
      }
      const glm::vec3& point = GetLocalHitPoint();
      PlaceCaretAtPoint(0, point.x, point.y);
      NotifyInputActivity();
      // The field becomes the bridge's receiver before editing begins and before the keyboard is
      // asked for.
      if (CQXKeyboardInputBridge* bridge = CQXInputBridgeLocator::GetKeyboardInputBridge())
        bridge->SetCurrentReceiver(this);
      BeginEditing();
      ShowKeyboard();
      return true;
    }
    case CQXEvent::KeyDown: {
      const CQXKeyEvent* key = CQXKeyEvent::Cast(event);
      if (key == nullptr) return false;
      switch (key->m_eKeyCode) {
        case CQXKeyEvent::Enter:
          BeginEditing();
          // Enter begins editing in any case but asks for the keyboard only when the device id is
          // not zero; Select and Gamepad0 ask for it regardless.
          if (key->deviceId != 0) ShowKeyboard();
          NotifyCaret();
          return true;
        case CQXKeyEvent::Select:
        case CQXKeyEvent::Gamepad0:
          BeginEditing();
          ShowKeyboard();
          NotifyCaret();
          return true;
        case CQXKeyEvent::Tab:
          return NavigateByTab(*key);
        default:
          return false;
      }
    }
    default:
      return false;
  }
}

// Cases that break out of the switch also report input activity at the end; those that return,
// such as moves, presses and long presses, do not.
bool CQXTextEditView::HandleEditingEvent(CQXEvent* event) {
  Priv& p = *m_priv;
  bool handled = false;
  switch (event->GetType()) {
    case CQXEvent::ActionMove: {
      const CQXActionEvent* action = CQXActionEvent::Cast(event);
      if (action == nullptr || !IsFocused() || action->attributes[0] == kIgnoredDragButton) return false;
      p.dragPoint = GetLocalHitPoint();
      // Straight-line distance from the press: 9 across and 12 down is exactly 15 and does not
      // capture yet, while 12 and 12 is about 17 and does.
      const float distance =
          std::hypot(static_cast<float>(action->x) - p.pressPoint.x, static_cast<float>(action->y) - p.pressPoint.y);
      if (distance > kDragCaptureDistance) CapturePointer(action->pointerId);
      // Inside the box the caret follows the pointer at once. Outside it this call changes
      // nothing, and the timer started next moves the caret, even while the pointer is held still.
      AutoScrollStep(true);
      StartAutoScroll();
      return false;
    }
    case CQXEvent::ActionDown:
      if (const CQXActionEvent* action = CQXActionEvent::Cast(event))
        p.pressPoint = glm::vec2(static_cast<float>(action->x), static_cast<float>(action->y));
      return true;
    case CQXEvent::ActionUp:
      if (const CQXActionEvent* action = CQXActionEvent::Cast(event)) ReleasePointer(action->pointerId);
      // The timer is started by a move inside the box too. Left running, its next tick would put
      // the caret back at dragPoint.
      StopAutoScroll();
      return true;
    case CQXEvent::ActionClick: {
      if (!IsFocused()) {
        if (CQXSceneManager* manager = GetSceneManager()) manager->RequestFocus(this, StrictFocusRoot);
        Refresh();
      }
      if (CQXKeyboardInputBridge* bridge = CQXInputBridgeLocator::GetKeyboardInputBridge())
        bridge->SetCurrentReceiver(this);
      const glm::vec3& point = GetLocalHitPoint();
      PlaceCaretAtPoint(0, point.x, point.y);
      handled = true;
      break;
    }
    case CQXEvent::ActionLongPress: {
      CQXKeyboardInputBridge* bridge = CQXInputBridgeLocator::GetKeyboardInputBridge();
      if (!IsFocused() || bridge == nullptr || p.textNode == nullptr || p.caretNode == nullptr) return false;
      // The range starts and ends at the caret. Only x and z of the result are used, as the
      // horizontal edges; the vertical ones come from the caret node.
      const glm::vec4 bounds =
          p.textNode->GetCharacterBounds(static_cast<uint32_t>(p.caret), static_cast<uint32_t>(p.caret));
      // The caret's own extent: its position is its pivot, which the made caret has at its foot.
      const float top = p.caretNode->GetPosition().y - p.caretNode->GetPivot().y;
      const float bottom = top + p.caretNode->GetSize().y;
      // The bounds are the text node's; the points the view's.
      const float textX = p.textNode->GetPosition().x - p.textNode->GetPivot().x;
      const glm::vec3 a = CQXSceneNodeUtility::LocalToScreenSpace(this, glm::vec3(textX + bounds.x, top, 0.0f), false);
      const glm::vec3 b =
          CQXSceneNodeUtility::LocalToScreenSpace(this, glm::vec3(textX + bounds.z, bottom, 0.0f), false);
      bridge->NotifyReceiverGeometry(0, std::trunc(a.x), std::trunc(a.y), std::trunc(b.x), std::trunc(b.y));
      return false;
    }
    case CQXEvent::KeyDown: {
      CQXKeyEvent* key = CQXKeyEvent::Cast(event);
      handled = key != nullptr && HandleEditingKey(*key);
      break;
    }
    case CQXEvent::KeyInput: {
      const CQXKeyEvent* key = CQXKeyEvent::Cast(event);
      if (key != nullptr && (key->m_eKeyCode == CQXKeyEvent::Alphanumeric || key->m_eKeyCode == CQXKeyEvent::Space) &&
          InsertCharacter(*key)) {
        EmitTextChanged(false);
        Refresh();
        handled = true;
      }
      break;
    }
    case CQXEvent::FocusOut:
      StopAutoScroll();
      EndEditing();
      handled = true;
      break;
    default:
      return false;
  }
  NotifyInputActivity();
  return handled;
}

// Applies one key press to the text, caret and length, then refreshes whether or not the key was
// handled. The arrow keys keep the caret between 0 and length, and at either end they change
// nothing yet still count as handled.
bool CQXTextEditView::HandleEditingKey(CQXKeyEvent& event) {
  Priv& p = *m_priv;
  p.changed = false;
  bool handled = true;
  switch (event.m_eKeyCode) {
    case CQXKeyEvent::Enter:
      if (GetReturnKeyType() == kReturnKeyNext) {
        // NavigateByTab refuses an event without control, so the flag is set for Enter to pass as
        // the navigation key. Shift is left as it came and still reverses the direction.
        event.control = true;
        event.alt = true;
        NavigateByTab(event);
      } else {
        EndEditing();
      }
      ReturnKeyPressed.Emit(this);
      if (p.changed) EmitTextChanged(false);
      break;
    case CQXKeyEvent::Escape:
      NotifyInputActivity();
      EndEditing();
      if (p.changed) EmitTextChanged(false);
      break;
    case CQXKeyEvent::Gamepad1:
      EndEditing();
      if (p.changed) EmitTextChanged(false);
      break;
    case CQXKeyEvent::ArrowLeft:
      if (p.caret > 0) --p.caret;
      break;
    case CQXKeyEvent::ArrowRight:
      if (p.caret < p.length) ++p.caret;
      break;
    case CQXKeyEvent::ArrowUp:
    case CQXKeyEvent::ArrowDown:
      // Focus does not leave a field that is being edited by these.
      break;
    case CQXKeyEvent::Home:
      p.caret = 0;
      break;
    case CQXKeyEvent::End:
      p.caret = p.length;
      handled = false;
      break;
    case CQXKeyEvent::Tab:
      handled = NavigateByTab(event);
      if (p.changed) EmitTextChanged(false);
      break;
    case CQXKeyEvent::Backspace:
      handled = p.caret > 0;
      if (handled) {
        p.changed = true;
        // The old text is saved before the erase, and length and caret are updated before the
        // signal, so its handlers find them in step with the text. With "abcd" and the caret at 3,
        // index 2 goes: "abd", length 3, caret 2.
        SavePreviousText();
        p.text.EraseCodePoints(static_cast<uint32_t>(p.caret - 1), 1);
        --p.length;
        --p.caret;
        EmitTextChanged(false);
      }
      break;
    case CQXKeyEvent::Delete:
      // Erases the code point after the caret, which therefore stays: "abcd" with the caret at 1
      // becomes "acd", caret still 1. At the end of the text the key is unhandled.
      handled = p.caret < p.length;
      if (handled) {
        p.changed = true;
        SavePreviousText();
        p.text.EraseCodePoints(static_cast<uint32_t>(p.caret), 1);
        --p.length;
        EmitTextChanged(false);
      }
      break;
    default:
      handled = false;
      break;
  }
  Refresh();
  return handled;
}

// Acts only on an event with control set. Such an event counts as handled even when no other field
// takes the focus; editing ends in that case too.
bool CQXTextEditView::NavigateByTab(const CQXKeyEvent& event) {
  if (!event.control) return false;
  CQXSceneManager* manager = GetSceneManager();
  const int32_t direction = event.shift ? CQXFocus::Reverse : CQXFocus::Forward;
  const CQXFocusCandidateFilter filter(&IsTextEditView);
  const bool moved = manager != nullptr && manager->MoveFocus(direction, filter);
  if (moved) {
    // Moving the focus may already have brought this field a FocusOut, which ends editing, so the
    // flag is read afresh.
    if (m_priv->editing) EndEditing();
    if (auto* next = QxRuntimeCast<CQXTextEditView>(manager->GetFocusedView())) {
      if (!next->IsEditing()) next->BeginEditing();
      if (event.deviceId != 0) next->ShowKeyboard();
      next->NotifyCaret();
    }
  } else if (m_priv->editing) {
    EndEditing();
  }
  return true;
}

// ---- Pointer ----

void CQXTextEditView::PlaceCaretAtPoint(int32_t step, float x, float y) {
  Priv& p = *m_priv;
  // A placeholder is not the field's text, so an index into it would be no valid caret.
  if (p.showingPlaceholder || p.textNode == nullptr) return;
  NotifyReceiverRefresh();
  ClearSelection();
  const glm::vec3 scale = p.textNode->GetWorldSurfaceScale();
  const glm::vec3& position = p.textNode->GetPosition();
  const glm::vec3& pivot = p.textNode->GetPivot();
  const int32_t index =
      p.textNode->GetCodepointIndexAtPosition(x - (position.x - pivot.x), y - (position.y - pivot.y), scale.x, scale.y);
  // Auto-scroll passes a step to carry the caret beyond the index under the pointer, clamped to
  // the text: index 2 with step -5 gives 0.
  p.caret = step != 0 ? std::clamp(index + step, 0, p.length) : index;
  Refresh();
  NotifyCaret();
}

void CQXTextEditView::AutoScrollStep(bool onlyInside) {
  Priv& p = *m_priv;
  if (p.textNode == nullptr || p.boxWidth <= 0.0f) return;
  // 0 at the box's left edge, 1 at its right edge.
  const double r = (static_cast<double>(p.dragPoint.x) - p.textNode->GetPosition().x) / p.boxWidth;
  int32_t step = 0;
  bool outside = false;
  if (r < -kAutoScrollZone) {
    step = -kAutoScrollMaxStep;
    outside = true;
  } else if (r > 1.0 + kAutoScrollZone) {
    step = kAutoScrollMaxStep;
    outside = true;
  } else if (r < 0.0) {
    // Within a tenth of the box beyond the edge, the step grows with the distance: r = -0.06 gives
    // k = ceil(1.6) = 2 and a step of -3. The right side mirrors this, so r = 1.06 gives 3.
    const auto k = static_cast<int32_t>(std::ceil((r + kAutoScrollZone) / kAutoScrollZone * 4.0));
    step = k - kAutoScrollMaxStep;
    outside = k != kAutoScrollMaxStep;
  } else if (r > 1.0) {
    const auto k = static_cast<int32_t>(std::ceil((1.0 - r + kAutoScrollZone) / kAutoScrollZone * 4.0));
    step = kAutoScrollMaxStep - k;
    outside = k != kAutoScrollMaxStep;
  }
  if (onlyInside && outside) return;
  // On the first move of a drag the timer is not running yet, and StartAutoScroll gives it the
  // base interval. Later steps adjust it: a step of 3 makes the factor 1.25 and the interval 62
  // ms.
  if (p.autoScrollTimer != nullptr && p.autoScrollTimer->IsRunning() != 0) {
    // Slower nearer the edge: 37 ms at full speed, 100 ms inside the box.
    const double factor = 1.0 + 0.25 * (4 - std::abs(step));
    p.autoScrollTimer->SetInterval(static_cast<uint64_t>(static_cast<int32_t>(factor * kAutoScrollBaseMilliseconds)));
  }
  // With the node's own y passed in, the conversion leaves just the pivot's y, so dragging above
  // or below the text does not affect the index found.
  PlaceCaretAtPoint(step, p.dragPoint.x, p.textNode->GetPosition().y);
}

void CQXTextEditView::OnAutoScrollTimeout(int /*id*/) { AutoScrollStep(false); }

void CQXTextEditView::StartAutoScroll() {
  CQXTimer* timer = m_priv->autoScrollTimer.get();
  // A running timer is left alone, so further moves neither restart it nor replace the interval
  // that the last step chose.
  if (timer != nullptr && timer->IsRunning() == 0) timer->Start(static_cast<uint64_t>(kAutoScrollBaseMilliseconds));
}

void CQXTextEditView::StopAutoScroll() {
  if (m_priv->autoScrollTimer != nullptr) m_priv->autoScrollTimer->Stop();
}
