/*
 * Scrolls a stack of child views through a clipped window. Pointer, wheel, key and focus requests
 * do not move the children themselves: they feed the scroll controller, which reports back through
 * OnScrolled, and that shifts the visible children. Layout starts again from the base layout's
 * positions and adds the controller's current position, so the scroll survives each new layout.
 * The controller works in pixels and the children in the list's units, so values crossing between
 * them are divided by the world scale.
 */
#include "overlay/geo/QxGeoList.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <glm/vec4.hpp>

#include "foundation/system/QxMonotonicTime.h"
#include "overlay/QxGeometryBatch.h"
#include "signal/event/QxInputEvent.h"

namespace {

// A press becomes a drag once the pointer moved this far along the axis.
constexpr float kDragThreshold = 15.0f;
// Within this of either end the arrow keys leave the list to focus navigation.
constexpr float kEndTolerance = 3.0f * FLT_EPSILON;
constexpr uint64_t kKeyScrollMs = 100;
constexpr uint64_t kWheelScrollMs = 10;
constexpr float kWheelStep = 10.0f;
constexpr float kKeyScrollFraction = 0.4f;

uint64_t NowMs() { return QxGetMonotonicTimeUs() / 1000; }

}  // namespace

struct CQXGeoList::Priv {
  // Non-zero while a drag gesture drives the controller.
  uint8_t dragState = 0;
  CQXScrollController controller;
  // The pointer coordinate along the axis at the last press.
  float pressCoordinate = 0.0f;
  // Set by a press inside the list and cleared by the release, wherever that happens, so a drag
  // may begin and go on outside the rectangle.
  bool pressed = false;
};

CQXGeoList::CQXGeoList(const glm::vec2& position, const glm::vec2& size_)
    : CQXGeoView(position, size_), m_priv(new Priv) {
  layoutFlags = static_cast<uint16_t>(layoutFlags | Vertical);
  m_priv->controller.SetScrollListener(this);
}

// The controller was given a plain pointer to this list, so it is taken back before the members
// are destroyed.
CQXGeoList::~CQXGeoList() { m_priv->controller.SetScrollListener(nullptr); }

namespace {

// Gives the index into a glm::vec2, 0 for x and 1 for y. Horizontal wins when both flags are set,
// which counts because the constructor adds Vertical.
int Axis(uint16_t flags) { return (flags & CQXGeoView::Horizontal) != 0 ? 0 : 1; }

}  // namespace

float CQXGeoList::GetVisibleLength() const { return size[Axis(layoutFlags)] * GetWorldScale(); }

float CQXGeoList::GetContentLength() const {
  const int axis = Axis(layoutFlags);
  // The maximum keeps the travel, content minus window, from going negative. With content 300,
  // size 200 and scale 2 this gives 600 against a window of 400, so 200 pixels of travel.
  return std::max(GetContentSize()[axis], size[axis]) * GetWorldScale();
}

float CQXGeoList::GetScrollFraction() const { return m_priv->controller.GetNormalizedPosition(); }

void CQXGeoList::Draw(CQXGeometryBatch& batch) {
  const glm::vec2& p = GetWorldPosition();
  const float s = GetWorldScale();
  batch.PushClipRect(glm::vec4(p.x, p.y, size.x * s, size.y * s));
  CQXGeoView::Draw(batch);
  batch.PopClipRect();
}

void CQXGeoList::Layout(CQXGeometryBatch& batch) {
  CQXGeoView::Layout(batch);
  CQXScrollController& controller = m_priv->controller;
  float position = 0.0f;
  float length = 0.0f;
  controller.GetPositionAndSize(position, length);
  controller.SetViewport(true, position, GetContentLength() - GetVisibleLength());
  controller.SetRange(true, 0.0f, 0.0f, 0.0f, 0.0f);
  // Read again, so the children follow the position the controller holds after taking the new
  // travel.
  controller.GetPositionAndSize(position, length);
  const int axis = Axis(layoutFlags);
  // A position of -120 pixels at world scale 2 moves the children by -60 units; scrolling towards
  // the end makes the position more negative.
  const float offset = position / GetWorldScale();
  // Unlike shared_from_this, this yields null instead of throwing when no shared_ptr owns the
  // list.
  const std::shared_ptr<CQXGeoView> self = weak_from_this().lock();
  for (const auto& child : GetChildren()) {
    if (!child->visible) continue;
    glm::vec2 moved = child->GetPosition();
    moved[axis] += offset;
    child->SetPositionWithParent(moved, self, false);
  }
}

void CQXGeoList::OnScrolled(CQXScrollController* /*controller*/, CQXScrollController::ScrollChange change) {
  // The controller counts pixels; the children sit in the list's scaled units.
  const int axis = Axis(layoutFlags);
  const float delta = change.appliedDelta / GetWorldScale();
  for (const auto& child : GetChildren()) {
    if (!child->visible) continue;
    glm::vec2 moved = child->GetPosition();
    moved[axis] += delta;
    child->SetPosition(moved);
  }
}

bool CQXGeoList::HandlePointerEvent(int32_t x, int32_t y, int32_t z, uint8_t button, uint8_t type, uint8_t pointerId,
                                    uint8_t flag) {
  Priv& d = *m_priv;
  const int axis = Axis(layoutFlags);
  const float c = static_cast<float>(axis == 0 ? x : y);
  // The controller gets coordinates relative to the list's origin, c - o, while the drag threshold
  // compares plain pointer coordinates.
  const float o = GetWorldPosition()[axis];
  switch (type) {
    case CQXEvent::ActionDown:
      if (!ContainsPoint(x, y)) break;
      d.pressCoordinate = c;
      d.pressed = true;
      // A new press during a drag ends that drag and is consumed, so the children do not see it.
      // The press is already recorded, so a further move can start another drag.
      if (d.dragState != 0) {
        d.controller.EndInput(NowMs(), c - o);
        d.dragState = 0;
        return true;
      }
      break;
    case CQXEvent::ActionMove:
      if (d.dragState != 0) {
        d.controller.UpdateInput(NowMs(), c - o);
        return true;
      }
      // After a press at 100, a move to 114 still goes to the children and one to 115 starts the
      // drag.
      if (d.pressed && std::fabs(c - d.pressCoordinate) >= kDragThreshold) {
        d.dragState = 1;
        const uint64_t now = NowMs();
        // The gesture starts at the current coordinate, not at the press, so the distance spent on
        // the threshold is not handed to the controller.
        d.controller.BeginInput(now, c - o);
        d.controller.UpdateInput(now, c - o);
        // A press on a child ends without a click once the list takes the gesture.
        const std::vector<std::shared_ptr<CQXGeoView>> children = GetChildren();
        // Walks a copy that shares ownership, so a child that changes the tree in its handler
        // cannot upset the loop.
        for (const auto& child : children) {
          if (child->visible) child->HandlePointerEvent(x, y, z, button, CQXEvent::ActionOut, pointerId, flag);
        }
        return true;
      }
      break;
    case CQXEvent::ActionUp:
      d.pressed = false;
      if (d.dragState != 0) {
        d.controller.EndInput(NowMs(), c - o);
        d.dragState = 0;
        return true;
      }
      break;
    case CQXEvent::ActionWheel:
      if (!ContainsPoint(x, y)) break;
      // Returns without asking the children, so a wheel turn over the list does not reach a list
      // nested in it. A z of 3 asks for 30 pixels towards the start.
      d.controller.AnimateBy(kWheelScrollMs, static_cast<float>(z) * kWheelStep, nullptr, true);
      return true;
    default:
      break;
  }
  return CQXGeoView::HandlePointerEvent(x, y, z, button, type, pointerId, flag);
}

bool CQXGeoList::HandleKeyEvent(const CQXKeyEvent& event) {
  if (CQXGeoView::HandleKeyEvent(event)) return true;
  if (focusState != Focused || event.GetType() != CQXEvent::KeyDown) return false;
  const float visibleLength = GetVisibleLength();
  if (!(GetContentLength() > visibleLength)) return false;
  uint8_t forward = 0;
  uint8_t backward = 0;
  if ((layoutFlags & Horizontal) != 0) {
    forward = CQXKeyEvent::ArrowRight;
    backward = CQXKeyEvent::ArrowLeft;
  } else if ((layoutFlags & Vertical) != 0) {
    forward = CQXKeyEvent::ArrowDown;
    backward = CQXKeyEvent::ArrowUp;
  } else {
    return false;
  }
  const float fraction = GetScrollFraction();
  // Near the end the key is left unconsumed. Otherwise a window of 400 pixels asks for -160, as
  // the content moves against the arrow.
  if (event.m_eKeyCode == forward && fraction < 1.0f - kEndTolerance) {
    m_priv->controller.AnimateBy(kKeyScrollMs, -kKeyScrollFraction * visibleLength, nullptr, true);
    return true;
  }
  if (event.m_eKeyCode == backward && fraction > kEndTolerance) {
    m_priv->controller.AnimateBy(kKeyScrollMs, kKeyScrollFraction * visibleLength, nullptr, true);
    return true;
  }
  return false;
}

void CQXGeoList::EnsureChildVisible(const std::shared_ptr<CQXGeoView>& view) {
  if (view != nullptr) {
    const int axis = Axis(layoutFlags);
    const float a = GetWorldPosition()[axis];
    const float b = view->GetWorldPosition()[axis];
    const float visibleLength = GetVisibleLength();
    const float extent = view->size[axis] * view->GetWorldScale();
    if (b < a) {
      m_priv->controller.AnimateBy(kKeyScrollMs, a - b, nullptr, true);
    } else if (b + extent > a + visibleLength) {
      // For a window from 100 to 500 and a child from 480 to 540 this asks for 500 - 540 = -40
      // pixels. The start edge is tested first, so a child longer than the window that begins
      // before it is aligned by its start.
      m_priv->controller.AnimateBy(kKeyScrollMs, (a + visibleLength) - (b + extent), nullptr, true);
    }
  }
  // Runs for a null view and for a child already in view too.
  EnsureVisible();
}
