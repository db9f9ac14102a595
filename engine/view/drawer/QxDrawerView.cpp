/*
 * Slides a panel along one axis, with m_state recording what the movement under way means. Open,
 * Close, Hide and Settle set the state before they start a position animation; when it ends,
 * OnPropertyAnimationFinished reads the state to decide what was reached. Init derives the
 * direction and the end positions from the placement and relies on the state still being Closed.
 * In a drag, the press stores the reference point, moves turn a resting drawer into a moving one
 * and place it directly, and the leave event hands over to Settle.
 */
#include "view/drawer/QxDrawerView.h"

#include <cfloat>
#include <cmath>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "animation/QxTimeInterpolator.h"
#include "foundation/diagnostics/QxLog.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/event/QxInputEvent.h"

QX_RTTI_REGISTER(CQXDrawerView);

namespace {

// A press must travel further than this before the drawer follows it.
constexpr float kDragStartDistance = 5.0f;
// The event-flag bit the drawer carries.
constexpr uint8_t kDrawerEventFlag = 32;

}  // namespace

CQXDrawerView::CQXDrawerView()
    : m_openingInterpolator(CQXInterpolateQuadEaseOut::GetShared()),
      m_closingInterpolator(CQXInterpolateQuadEaseOut::GetShared()) {}

CQXDrawerView::~CQXDrawerView() = default;

bool CQXDrawerView::Init() {
  if (!CQXSceneView::Init()) return false;
  SetQuadMeshFromSize();
  SetEventFlags(kDrawerEventFlag);
  SetEnabled(true);
  AddEventHandler(CQXEvent::ActionDown, this, false);
  AddEventHandler(CQXEvent::ActionDown, this, true);
  AddEventHandler(CQXEvent::ActionUp, this, false);
  AddEventHandler(CQXEvent::ActionMove, this, false);
  AddEventHandler(CQXEvent::ActionLeave, this, false);

  const glm::vec3& p = GetPosition();
  const glm::vec3& s = GetSize();
  const glm::vec3& v = GetPivot();
  // The drawer spans p - v to p - v + s on each axis. Opening brings its far edge to the parent's
  // edge on the side it lives: the travel is exactly the part that sticks out.
  if (auto* parent = dynamic_cast<CQXSceneView*>(GetParent())) {
    const glm::vec3& S = parent->GetSize();
    // The sides are tested by position, x before y. With parent width 400, x 410, width 200 and
    // pivot 20 the drawer spans 390 to 590: the travel is 410 + 200 - 400 - 20 = 190, and open it
    // spans 200 to 400. Hidden, at 421, it starts at 401, one unit beyond the edge.
    if (p.x > S.x) {
      SetDrawerOpenDirection(Left, p.x + s.x - S.x - v.x);
      m_hiddenPosition = S.x + v.x + 1.0f;
    } else if (p.x < 0.0f) {
      // Open, the position equals the pivot, which puts the left edge at 0. Hidden, the right edge
      // lies at -1.
      SetDrawerOpenDirection(Right, v.x - p.x);
      m_hiddenPosition = v.x - s.x - 1.0f;
    } else if (p.y > S.y) {
      SetDrawerOpenDirection(Up, p.y + s.y - S.y - v.y);
      m_hiddenPosition = S.y + v.y + 1.0f;
    } else if (p.y < 0.0f) {
      SetDrawerOpenDirection(Down, v.y - p.y);
      m_hiddenPosition = v.y - s.y - 1.0f;
    }
  } else {
    // Without a view as parent there is no edge to measure from, so the drawer opens upwards by
    // its own height.
    SetDrawerOpenDirection(Up, s.y);
  }
  // This ends the animated movements: without it the state would stay Opening or Closing after the
  // drawer has arrived.
  PropertyAnimationCompleted.Connect(*this, &CQXDrawerView::OnPropertyAnimationFinished);
  return true;
}

// ---- Movements ----

CQXSceneNode::PropertyAnimation::Type CQXDrawerView::GetAxisProperty() const {
  return IsHorizontal() ? PropertyAnimation::PositionX : PropertyAnimation::PositionY;
}

float CQXDrawerView::GetAxisPosition() const { return IsHorizontal() ? GetPosition().x : GetPosition().y; }

void CQXDrawerView::SetAxisPosition(float value) {
  if (IsHorizontal()) {
    SetPositionX(value);
  } else {
    SetPositionY(value);
  }
}

// Starts at the current position, so a movement reversed halfway goes on from where the drawer is.
void CQXDrawerView::AnimateTo(float target, uint64_t milliseconds, CQXTimeInterpolator* interpolator) {
  AnimateProperty(GetAxisProperty(), milliseconds, interpolator, GetAxisPosition(), target, false);
}

bool CQXDrawerView::HasTravel() const { return std::fabs(m_openPosition - m_closedPosition) >= FLT_EPSILON; }

// 0 at the closed end and 1 at the open one, whichever way the drawer opens, as the signs cancel:
// closed at 410 and open at 220, position 315 gives -95 / -190 = 0.5. Callers check HasTravel
// first, since equal ends would divide by zero.
float CQXDrawerView::GetOpenFraction() const {
  return (GetAxisPosition() - m_closedPosition) / (m_openPosition - m_closedPosition);
}

void CQXDrawerView::SetState(State state) {
  // Stored before the signal, so a listener that asks GetState gets the new state. Nothing moves
  // here.
  m_state = state;
  StateChanged.Emit(state);
}

void CQXDrawerView::OnPropertyAnimationFinished(CQXSceneNode* node, CQXSceneNode::PropertyAnimation::Type type) {
  if (node != this || (type != PropertyAnimation::PositionX && type != PropertyAnimation::PositionY)) return;
  switch (m_state) {
    case State::Opening:
      SetState(State::Open);
      Opened.Emit();
      break;
    case State::Closing:
      SetState(State::Closed);
      Closed.Emit();
      break;
    case State::HiddenClosed:
    case State::HiddenOpen:
      // Qualified because the drawer's own Hide does nothing in a hidden state. The node
      // disappears only now, after it has slid out.
      CQXSceneNode::Hide();
      break;
    default:
      break;
  }
}

void CQXDrawerView::Open() {
  if (m_state == State::HiddenClosed) {
    // While hidden, only the state that Show will restore changes; nothing moves.
    SetState(State::HiddenOpen);
  } else if (m_state == State::Closed || m_state == State::Closing) {
    SetState(State::Opening);
    AnimateTo(m_openPosition, m_animationDuration, m_openingInterpolator);
  }
}

void CQXDrawerView::Close() {
  if (m_state == State::HiddenOpen) {
    SetState(State::HiddenClosed);
  } else if (m_state == State::Open || m_state == State::Opening) {
    SetState(State::Closing);
    AnimateTo(m_closedPosition, m_animationDuration, m_closingInterpolator);
  }
}

void CQXDrawerView::Show() {
  if (m_state == State::HiddenClosed) {
    CQXSceneNode::Show();
    // The opposite resting state is entered first because Close acts only from Open or Opening. It
    // then slides the drawer to the closed position, and listeners see both state changes.
    SetState(State::Open);
    Close();
  } else if (m_state == State::HiddenOpen) {
    CQXSceneNode::Show();
    SetState(State::Closed);
    Open();
  }
}

void CQXDrawerView::Hide() {
  if (m_state == State::Closed || m_state == State::Closing) {
    // A drawer caught while Closing is remembered as closed, one caught while Opening as open.
    SetState(State::HiddenClosed);
    AnimateTo(m_hiddenPosition, m_animationDuration, m_openingInterpolator);
  } else if (m_state == State::Open || m_state == State::Opening) {
    SetState(State::HiddenOpen);
    AnimateTo(m_hiddenPosition, m_animationDuration, m_closingInterpolator);
  }
}

void CQXDrawerView::SetDrawerOpenDirection(int32_t direction, float distance) {
  if (m_state != State::Closed) {
    QX_LOG(
        "CQXDrawerView::SetDrawerOpenDirection", CQXLogSeverity::Error,
        "Cannot set the drawer open direction when the drawer is not closed since calculation are based on the " "closed position");
    return;
  }
  // Set before the position is read, because GetAxisPosition picks x or y by the direction.
  m_openDirection = direction;
  m_closedPosition = GetAxisPosition();
  // Up and Left lead to smaller coordinates: closed at 410, Left by 190 opens at 220.
  m_openPosition = direction == Up || direction == Left ? m_closedPosition - distance : m_closedPosition + distance;
}

// ---- Pointer input ----

bool CQXDrawerView::HandleEvent(const std::shared_ptr<CQXEventDispatcher>& /*dispatcher*/, CQXEvent* event) {
  // A hidden drawer takes no input, even while it is still sliding out.
  if (event == nullptr || m_state == State::HiddenClosed || m_state == State::HiddenOpen) return false;
  CQXActionEvent* action = CQXActionEvent::Cast(event);
  if (action == nullptr) return false;
  return HandlePointerEvent(*action);
}

bool CQXDrawerView::HandlePointerEvent(CQXActionEvent& event) {
  if (CQXSceneManager* manager = GetSceneManager()) {
    CQXSceneNode* captured = manager->GetCapturedNode(event.pointerId);
    if (captured != nullptr && captured != this) return false;
  }
  const glm::vec3 local(event.localHitPoint[0], event.localHitPoint[1], event.localHitPoint[2]);
  // The local point shifts as the drawer moves under the pointer. In the parent's space the
  // drawer's own movement drops out, so differences are true drag distances.
  const glm::vec4 inParent = GetLocalMatrix() * glm::vec4(local, 1.0f);
  const float c = IsHorizontal() ? inParent.x : inParent.y;
  const bool resting = m_state == State::Closed || m_state == State::Open;
  // Only a resting drawer asks for the pointer to be over it; once it moves, a drag may run past
  // its box.
  if (resting) {
    const glm::vec3& size = GetSize();
    const bool over = local.x >= 0.0f && local.y >= 0.0f && local.x <= size.x && local.y <= size.y;
    if (!over) return false;
  }

  switch (event.GetType()) {
    case CQXEvent::ActionDown:
      m_pressed = true;
      m_lastPointerCoordinate = c;
      m_pressPosition = GetAxisPosition();
      // A press on a sliding drawer catches it: the animation is removed, the state stays Opening
      // or Closing, and the next move drags without the start distance. Stopping the event in the
      // capture phase keeps the press from the children.
      if ((m_state == State::Opening || m_state == State::Closing) && event.GetPhase() == CQXEvent::Capture) {
        RemovePropertyAnimation(GetAxisProperty());
        event.SetPropagationStopped(true);
      }
      return true;
    case CQXEvent::ActionMove: {
      if (resting) {
        // A drawer without travel has nothing to drag.
        if (!m_pressed || !HasTravel() || !(std::fabs(c - m_lastPointerCoordinate) > kDragStartDistance)) return false;
        // The reference moves to the current point so that the drawer does not jump: pressed at
        // 100 and started at 106, a pointer at 110 shifts it by 4.
        m_lastPointerCoordinate = c;
        SetState(m_state == State::Closed ? State::Opening : State::Closing);
        CapturePointer(event.pointerId);
        return true;
      }
      const float current = GetAxisPosition();
      const float target = m_pressPosition + (c - m_lastPointerCoordinate);
      // Positive when the step leads towards the open end, on whichever side that lies. From 300
      // to 290 with closed 410 and open 220 gives -10 * -190 = 1900, so Opening. A step of 0 keeps
      // the state.
      const float towardsOpen = (target - current) * (m_openPosition - m_closedPosition);
      if (towardsOpen > 0.0f && m_state != State::Opening) {
        SetState(State::Opening);
      } else if (towardsOpen < 0.0f && m_state != State::Closing) {
        SetState(State::Closing);
      }
      if (HasTravel()) DragProgress.Emit(GetOpenFraction());
      // The open end may be the smaller coordinate, so the ends are sorted before clamping: with
      // 410 and 220 a target of 200 stops at 220.
      const float low = std::fmin(m_closedPosition, m_openPosition);
      const float high = std::fmax(m_closedPosition, m_openPosition);
      SetAxisPosition(std::fmin(std::fmax(target, low), high));
      return true;
    }
    case CQXEvent::ActionLeave:
      m_pressed = false;
      if (m_state != State::Opening && m_state != State::Closing) return false;
      // Checked because a drawer caught in mid-slide is dragged without having captured the
      // pointer.
      if (CQXSceneManager* manager = GetSceneManager();
          manager != nullptr && manager->GetCapturedNode(event.pointerId) == this)
        ReleasePointer(event.pointerId);
      Settle();
      return true;
    default:
      return false;
  }
}

void CQXDrawerView::Settle() {
  // Without travel the target stays here, and the zero duration finishes the movement on the spot.
  float target = GetAxisPosition();
  uint64_t duration = 0;
  if (HasTravel()) {
    const float fraction = GetOpenFraction();
    if (m_state == State::Opening) {
      // A quarter of the travel decides, not the nearer end: with closed 410 and open 220, letting
      // go at 372 is 0.2 and goes back, at 353 it is 0.3 and opens.
      if (fraction < m_settleThreshold) {
        SetState(State::Closing);
        target = m_closedPosition;
        duration = m_animationDuration;
      } else {
        target = m_openPosition;
        duration = static_cast<uint64_t>(std::fabs(static_cast<float>(m_animationDuration) * fraction));
      }
    } else if (fraction > 1.0f - m_settleThreshold) {
      // The mirror case: a closing drawer turns back while more than 0.75 of it is still open.
      SetState(State::Opening);
      target = m_openPosition;
      duration = m_animationDuration;
    } else {
      target = m_closedPosition;
      // The fraction is the share of the way left to the closed end: from 0.5, 500 milliseconds
      // become 250.
      duration = static_cast<uint64_t>(std::fabs(static_cast<float>(m_animationDuration) * fraction));
    }
  }
  // No animation runs here, so none would report its end; the handler is called directly to bring
  // the state to rest.
  if (duration == 0) {
    SetAxisPosition(target);
    OnPropertyAnimationFinished(this, GetAxisProperty());
    return;
  }
  // The state is read again because turning back above may have changed it.
  AnimateTo(target, duration, m_state == State::Opening ? m_openingInterpolator : m_closingInterpolator);
}
