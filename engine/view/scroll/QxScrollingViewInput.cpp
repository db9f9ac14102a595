// The scrolling view's input: pointer drags with their threshold, the wheel, trackpad gestures it
// holds back from the focus engine, and the reveal of a child.

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <glm/geometric.hpp>

#include "animation/QxTimeInterpolator.h"
#include "asset/core/QxAssetConfiguration.h"
#include "gpu/QxScreen.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/event/QxInputEvent.h"
#include "view/QxSceneViewPriv.h"
#include "view/scroll/QxScrollingView.h"
#include "view/scroll/QxScrollingViewPriv.h"

using QxSceneViewDetail::AsView;
using QxScrollingViewDetail::Box;
using QxScrollingViewDetail::BoxInParent;

namespace {

// A drag starts once the pointer travelled this far.
constexpr float kDragThresholdInches = 0.08f;
// The box's density, where no screen is known.
constexpr int32_t kDefaultDPI = 120;
// Wheel notches scroll this far each, over this time.
constexpr float kWheelStep = 50.0f;
constexpr uint64_t kWheelMilliseconds = 5;
// Focus directions of the trackpad test.
constexpr int32_t kUp = 0;
constexpr int32_t kDown = 1;
constexpr int32_t kRight = 2;
constexpr int32_t kLeft = 3;
// How close a child must stand to its place to count as there.
constexpr float kPlaceTolerance = 0.001f;

}  // namespace

// ---- Events ----

bool CQXScrollingView::HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) {
  if (event == nullptr) return false;
  const CQXEvent::Type type = event->GetType();
  // The range test leans on the trackpad types being declared in one run from TrackpadDown to
  // TrackpadUp; a type added between them would be routed here too.
  if (type >= CQXEvent::TrackpadDown && type <= CQXEvent::TrackpadUp) return HandleTrackpadEvent(event);
  // Pointer events end here with HandlePointerEvent's answer; even a false one does not go on to
  // the scene view's handling.
  if (CQXActionEvent* action = CQXActionEvent::Cast(event)) return HandlePointerEvent(action);
  return CQXSceneView::HandleEvent(dispatcher, event);
}

float CQXScrollingView::GetDragThreshold(float sceneDistance, float screenDistance) const {
  const CQXScreen* screen = CQXAbstractAssetConfiguration::GetDeviceScreen();
  const int32_t horizontal = screen != nullptr ? screen->GetHorizontalDPI() : kDefaultDPI;
  const int32_t vertical = screen != nullptr ? screen->GetVerticalDPI() : kDefaultDPI;
  return sceneDistance / screenDistance * static_cast<float>(horizontal + vertical) * 0.5f * kDragThresholdInches;
}

// Goes over the event type twice: first for the signals and the wheel, then for the drag, which
// runs from pointerDown through the threshold test to dragging and ends in EndDrag. Pressed and
// Released are therefore emitted before the drag state changes.
bool CQXScrollingView::HandlePointerEvent(CQXActionEvent* event) {
  Priv& p = *m_priv;
  CQXSceneManager* manager = GetSceneManager();
  const CQXEvent::Type type = event->GetType();
  // An inner view that holds the pointer keeps it to itself.
  if (CQXSceneNode* captured = manager != nullptr ? manager->GetCapturedNode(event->pointerId) : nullptr;
      captured != nullptr && captured != this && IsAncestorOf(this, captured))
    return false;
  const std::array<bool, 2> enabled{IsScrollEnabled(Horizontal), IsScrollEnabled(Vertical)};
  // With both axes off no signal goes out either, and the event stays unhandled.
  if (!enabled[0] && !enabled[1]) return false;

  bool handled = false;
  switch (type) {
    case CQXEvent::ActionDown:
      Pressed.Emit();
      handled = true;
      break;
    case CQXEvent::ActionUp:
      Released.Emit();
      handled = true;
      break;
    case CQXEvent::ActionWheelHorizontal:
      if (enabled[0]) {
        GetController(Horizontal)
            ->AnimateBy(kWheelMilliseconds, static_cast<float>(event->wheelDelta) * kWheelStep, nullptr, false);
        handled = true;
      }
      break;
    case CQXEvent::ActionWheelVertical:
      // A vertical wheel drives the horizontal axis when the vertical one is off; the check above
      // ensures that one of them is on. A delta of -2 asks for a move of -100 units.
      GetController(enabled[1] ? Vertical : Horizontal)
          ->AnimateBy(kWheelMilliseconds, static_cast<float>(event->wheelDelta) * kWheelStep, nullptr, false);
      handled = true;
      break;
    default:
      break;
  }

  const uint64_t time = event->GetTimestamp();
  const glm::vec3 scene(event->localHitPoint[0], event->localHitPoint[1], event->localHitPoint[2]);
  const glm::vec2 screen(static_cast<float>(event->x), static_cast<float>(event->y));
  switch (type) {
    case CQXEvent::ActionDown:
      p.pointerDown = true;
      // A press halts whatever scroll still runs, on both axes, before the press point is noted.
      for (auto& controller : p.controllers) controller->StopScrolling();
      p.downScene = scene;
      p.downScreen = screen;
      break;
    case CQXEvent::ActionMove: {
      // A move without a press is only hovering and stays unhandled; with a press it counts as
      // handled even before the threshold is passed.
      if (!p.pointerDown) break;
      handled = true;
      if (p.dragging) {
        for (int32_t axis = 0; axis < 2; ++axis) {
          if (enabled[static_cast<size_t>(axis)]) GetController(axis)->UpdateInput(time, scene[axis]);
        }
        CapturePointer(event->pointerId);
        break;
      }
      const glm::vec2 move(scene.x - p.downScene.x, scene.y - p.downScene.y);
      const float screenDistance = glm::length(screen - p.downScreen);
      // Guards the division in GetDragThreshold when the pointer is still on the pressed pixel.
      if (screenDistance < FLT_EPSILON) break;
      const float threshold = GetDragThreshold(glm::length(move), screenDistance);
      std::array<bool, 2> candidate{false, false};
      for (int32_t axis = 0; axis < 2; ++axis) {
        const size_t index = static_cast<size_t>(axis);
        // Each axis must pass the threshold alone. With a threshold of 9.6 pixels, a diagonal move
        // of 12 covers about 8.5 on each axis and starts nothing yet.
        if (!enabled[index] || !(std::fabs(move[axis]) > threshold)) continue;
        const bool overflowing = IsOverflowing(axis);
        const float fraction = GetScrollFraction(axis);
        // Content that does not overflow stands at both ends at once, so a move either way counts
        // as outward.
        const bool atStart = !overflowing || fraction <= FLT_EPSILON;
        const bool atEnd = !overflowing || fraction >= 1.0f - FLT_EPSILON;
        const bool outward = (atStart && move[axis] > 0.0f) || (atEnd && move[axis] < 0.0f);
        const bool mayOverpull = (p.overpullRule[index] == OverpullAlways || overflowing) && p.overpull[index] > 0.0f;
        // An outward move may start a drag only where overpull or a running carousel gives it
        // somewhere to go. At fraction 0 with no overpull, a move of +20 is refused while -20 is
        // accepted.
        candidate[index] = !outward || mayOverpull || p.carouselActive[index];
      }
      // A view around this one that scrolls the other way takes the drags that mostly go its way.
      for (CQXSceneNode* node = GetParent(); node != nullptr; node = node->GetParent()) {
        auto* outer = dynamic_cast<CQXScrollingView*>(node);
        if (outer == nullptr) continue;
        for (int32_t axis = 0; axis < 2; ++axis) {
          // Looks at the outer view's opposite axis. If it scrolls vertically, a move of (12, 15)
          // drops the horizontal candidate and (15, 12) keeps it; a tie goes to the outer view.
          const int32_t other = 1 - axis;
          if (candidate[static_cast<size_t>(axis)] && outer->IsScrollEnabled(other) && outer->IsOverflowing(other) &&
              !(std::fabs(move[axis]) > std::fabs(move[other])))
            candidate[static_cast<size_t>(axis)] = false;
        }
      }
      // The press stays in force and its point unchanged, so the next move is again measured from
      // where the pointer went down.
      if (!candidate[0] && !candidate[1]) break;
      // The content follows from the threshold on, without a jump.
      for (int32_t axis = 0; axis < 2; ++axis) {
        // With a threshold of 10 and a move of 14, the start shifts by 10 and the first update
        // below carries only the remaining 4.
        if (candidate[static_cast<size_t>(axis)]) p.downScene[axis] += move[axis] > 0.0f ? threshold : -threshold;
      }
      p.dragging = true;
      ListenToClock();
      for (int32_t axis = 0; axis < 2; ++axis) {
        // Every enabled axis begins, not just the candidates, so a drag started by one axis can
        // move both.
        if (enabled[static_cast<size_t>(axis)]) GetController(axis)->BeginInput(time, p.downScene[axis]);
      }
      for (int32_t axis = 0; axis < 2; ++axis) {
        if (enabled[static_cast<size_t>(axis)]) GetController(axis)->UpdateInput(time, scene[axis]);
      }
      // While this view holds the pointer, a scrolling view around it finds the captured node
      // inside itself and leaves the event alone.
      CapturePointer(event->pointerId);
      break;
    }
    case CQXEvent::ActionUp:
      EndDrag(*event);
      break;
    case CQXEvent::ActionOut:
    case CQXEvent::ActionLeave:
      if (p.dragging) {
        EndDrag(*event);
        handled = true;
      }
      break;
    default:
      break;
  }
  return handled;
}

// Also runs for a release that never became a drag, so the enabled controllers can get EndInput
// without a BeginInput. The pointer is released only if this view holds it, and dragging falls
// last, so callbacks from EndInput still find it set.
void CQXScrollingView::EndDrag(const CQXActionEvent& event) {
  Priv& p = *m_priv;
  p.pointerDown = false;
  const uint64_t time = event.GetTimestamp();
  for (int32_t axis = 0; axis < 2; ++axis) {
    if (IsScrollEnabled(axis)) GetController(axis)->EndInput(time, event.localHitPoint[axis]);
  }
  CQXSceneManager* manager = GetSceneManager();
  if (manager != nullptr && manager->GetCapturedNode(event.pointerId) == this) ReleasePointer(event.pointerId);
  p.dragging = false;
}

// Trackpad gestures never scroll: the view only holds back from the focus engine the gestures that
// should not take focus out of it yet.
bool CQXScrollingView::HandleTrackpadEvent(CQXEvent* event) {
  const CQXTrackpadEvent* trackpad = CQXTrackpadEvent::Cast(event);
  if (trackpad == nullptr) return false;
  if (event->IsHandled()) return true;
  const float x = trackpad->positionX;
  const float y = trackpad->positionY;
  const int32_t axis = std::fabs(x) > std::fabs(y) ? Horizontal : Vertical;
  const float threshold = GetTrackpadThreshold(axis);
  // A threshold of zero holds nothing back.
  if (threshold < FLT_EPSILON) return false;
  if (x != 0.0f || y != 0.0f) {
    const int32_t direction = axis == Horizontal ? (x > 0.0f ? kRight : kLeft) : (y > 0.0f ? kDown : kUp);
    CQXSceneManager* manager = GetSceneManager();
    CQXSceneView* focused = manager != nullptr ? AsView(manager->GetFocusedView()) : nullptr;
    if (focused != nullptr) {
      CQXSceneView* next = focused->FindNextFocusFromView(direction, CQXFocusCandidateFilter());
      // Focus moves within the view.
      if (next != nullptr && (next == this || IsAncestorOf(this, next))) return false;
    }
  }
  if (std::fabs(threshold - 1.0f) < FLT_EPSILON) return true;
  const float travelled = axis == Horizontal ? std::fabs(x) : std::fabs(y);
  // True holds the gesture back. With a threshold of 0.4, a travel of 0.3 is held and 0.5 is let
  // through to the focus engine.
  return !(travelled > threshold);
}

// ---- Revealing children ----

void CQXScrollingView::ScrollToChild(CQXSceneNode* node) { ScrollToChild(node, m_priv->revealDuration, 0, 0, nullptr); }

// Works out per enabled axis where the window should start in content units, turns that into a
// difference of scroll fractions and hands the controller the distance. Nodes outside the content
// are ignored.
void CQXScrollingView::ScrollToChild(CQXSceneNode* node, uint32_t duration, int32_t horizontalAlignment,
                                     int32_t verticalAlignment, CQXTimeInterpolator* interpolator) {
  Priv& p = *m_priv;
  if (!IsScrollEnabled(Horizontal) && !IsScrollEnabled(Vertical)) return;
  if (p.cameraRoot == nullptr) return;
  // Must precede the reads of the bounds, the child's box and the controller lengths, since a
  // layout can change them.
  LayOutNow();
  CQXSceneNode* child = FindContentChild(node);
  if (child == nullptr) return;
  const glm::vec2 origin(p.contentBounds.GetMin());
  const Box box = BoxInParent(*child);
  const int32_t alignments[2] = {horizontalAlignment, verticalAlignment};
  for (int32_t axis = 0; axis < 2; ++axis) {
    const size_t index = static_cast<size_t>(axis);
    if (!IsScrollEnabled(axis)) continue;
    CQXMagnetScrollController& controller = *p.controllers[index];
    const float length = controller.GetLength();
    const float viewLength = GetSize()[axis];
    const bool carousel = p.carouselActive[index];
    const std::array<float, 2>& offsets = p.magnetOffsets[index];
    // What of the child lines up with which part of the window, both relative to the window start.
    float start = box.min[axis] - origin[axis];
    float end = box.max[axis] - origin[axis];
    float windowStart = 0.0f;
    float windowEnd = viewLength;
    switch (p.magnetKind[index]) {
      // Offsets of 10 and 20 in a view of 300 leave a window from 10 to 280.
      case Magnets::BeginAndEnd:
        windowStart = offsets[0];
        windowEnd = viewLength - offsets[1];
        break;
      // Child and window both shrink to a single point here, as for the begin and end magnets
      // below, so the start and end targets coincide and the alignment makes no difference.
      case Magnets::Center:
        start = end = (start + end) * 0.5f;
        windowStart = windowEnd = viewLength * 0.5f + offsets[0];
        break;
      case Magnets::Begin:
        end = start;
        windowStart = windowEnd = offsets[0];
        break;
      case Magnets::End:
        start = end;
        windowStart = windowEnd = viewLength - offsets[1];
        break;
      default:
        break;
    }
    // The controller position is negated: at -120 the window starts at 120.
    const float current = -controller.GetPosition();
    const auto inside = [&](float shift) {
      return start - shift >= current + windowStart - kPlaceTolerance &&
             end - shift <= current + windowEnd + kPlaceTolerance;
    };
    // A child already in place is left alone whatever the alignment asks. During a scroll this
    // does not hold, as the window is still moving. The shift by length tests the carousel copy
    // one turn earlier.
    if (!controller.IsScrolling() && (inside(0.0f) || (carousel && inside(length)))) continue;

    const float startTarget = start - windowStart;
    // For a child from 500 to 600 and a window of 300, the targets are 500 and 300; starting at
    // 100, alignment 0 picks 300 as the shorter move.
    const float endTarget = end - start > windowEnd - windowStart ? startTarget : end - windowEnd;
    float target = startTarget;
    const float window = controller.GetRangeEnd() - controller.GetRangeStart();
    const float travel = length - window;
    // Without travel there is no fraction to divide by below.
    if (std::fabs(travel) < FLT_EPSILON) continue;
    if (alignments[index] == 1) {
      target = endTarget;
    } else if (alignments[index] != 2) {
      const float toStart = startTarget - current;
      const float toEnd = endTarget - current;
      bool useStart = std::fabs(toStart) <= std::fabs(toEnd);
      // Past half a turn the other edge is nearer the opposite way round. With length 1000, a view
      // of 300 and a child from 900 to 1000, the targets seen from 0 are 900 and 700; wrapped,
      // they lie 100 and 300 back, so the start wins.
      if (carousel && std::fabs(useStart ? toStart : toEnd) > length * 0.5f) useStart = !useStart;
      target = useStart ? startTarget : endTarget;
      if (length >= FLT_EPSILON && std::fabs((target - current) / travel) < 1.0f / (length * 100.0f)) continue;
    }
    float difference = target / travel - GetScrollFraction(axis);
    if (carousel) {
      // The short way round.
      if (difference > 0.5f) difference -= 1.0f;
      // A difference of 0.9 has become -0.1 above; this does the same for the other direction.
      if (difference < -0.5f) difference += 1.0f;
    }
    // The sign flips because the position falls as the window advances: with a travel of 700,
    // going from 100 to 300 gives a distance of -200.
    const float distance = difference * -travel;
    if (duration == 0) {
      // An immediate request during a running reveal redirects that animation instead of jumping.
      // The controller is asked as well because the flag is not cleared here when an animation
      // ends.
      if (p.revealAnimating[index] && controller.IsAnimationRunning()) {
        controller.SetRemainingAnimationDistance(distance);
      } else {
        controller.MoveBy(false, true, distance, 0.0f);
      }
    } else if (std::fabs(distance) >= FLT_EPSILON) {
      controller.AnimateBy(duration, distance, interpolator, false);
      p.revealAnimating[index] = controller.IsAnimationRunning();
    }
  }
  // Reached even when each axis was skipped, so a child already in place is remembered too. What
  // is kept is the direct content child, not the node passed in.
  if (p.magnetKind[0] != Magnets::None || p.magnetKind[1] != Magnets::None) {
    p.lastRevealedChild = child->GetProxy();
    p.lastRevealedAlignment = {horizontalAlignment, verticalAlignment};
  }
}
