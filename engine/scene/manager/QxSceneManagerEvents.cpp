// The scene manager as the event handler of all input: it picks the node under a pointer, routes
// events through the capture, target and bubble phases, and keeps each pointer's hover, press,
// capture, long press and delayed down, and the key, trackpad and modal targets.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "foundation/system/QxMonotonicTime.h"
#include "gpu/QxRenderState.h"
#include "profiler/QxProfiler.h"
#include "scene/manager/QxBackButtonHandler.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"
#include "scene/utility/QxSceneNodeUtility.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/event/QxInputEvent.h"
#include "signal/time/QxTime.h"

namespace {

// A release this far (in pixels, vertically) from where a camera drag began ended a swipe.
constexpr int32_t kSwipeDistance = 15;
// A press that moves farther than this (in pixels, on either axis) is no long press.
constexpr int32_t kLongPressSlop = 10;

// The line through the pointer's screen position, into the screen.
void SetScreenRay(CQXActionEvent& event) {
  // The ray is in screen pixels: a pointer at (200, 100) gives the line from (200, 100, 0) to
  // (200, 100, 1). Dispatch then has each ancestor of the target transform it on the way down.
  const auto x = static_cast<float>(event.x);
  const auto y = static_cast<float>(event.y);
  const float from[3] = {x, y, 0.0f};
  const float to[3] = {x, y, 1.0f};
  event.pickRay = CQXRay(from, to);
}

// The routes an input kind takes while input is suspended: none.
bool IsSuspendable(CQXEvent::Type type) {
  // Both range tests depend on the order of the values in CQXEvent::Type, so a type inserted
  // inside either range is suspended with the rest.
  return (type >= CQXEvent::ActionMove && type <= CQXEvent::KeyInput) ||
         (type >= CQXEvent::TrackpadDown && type <= CQXEvent::TrackpadUp);
}

}  // namespace

// Returns false without a LogicalRoot, since every route below ends in a walk of its tree. The
// type alone picks the route, and a type that no branch knows is left unhandled.
bool CQXSceneManager::HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) {
  if (event == nullptr || m_logicalRoot == nullptr) return false;
  const CQXEvent::Type type = event->GetType();
  // While the time flags block input, any event that arrives also cancels the focus engine's
  // gesture. Types outside the suspendable ranges still go on to the routing below.
  if ((QxGetFrameworkTime().GetUpdateFlags() & CQXTime::BlocksInputFlag) != 0) {
    if (m_focusEngine != nullptr) m_focusEngine->CancelGesture();
    if (IsSuspendable(type)) return false;
  }
  if (CQXActionEvent::IsPointerInputType(type)) {
    QX_PROFILER_BLOCK("Handling Action Event");
    CQXActionEvent* action = CQXActionEvent::Cast(event);
    return action != nullptr && HandleActionEvent(dispatcher, action);
  }
  if (type >= CQXEvent::KeyDown && type <= CQXEvent::KeyInput) {
    QX_PROFILER_BLOCK("Handling Key Event");
    CQXKeyEvent* key = CQXKeyEvent::Cast(event);
    return key != nullptr && HandleKeyEvent(dispatcher, key);
  }
  if (type == CQXEvent::FocusIn || type == CQXEvent::FocusOut) {
    QX_PROFILER_BLOCK("Handling Focus Event");
    const CQXFocusEvent* focus = CQXFocusEvent::Cast(event);
    // A focus event goes to the view it names as its subject, whatever view holds the focus now.
    // The subject may no longer have a node, and then the event is unhandled.
    CQXSceneNode* view = focus != nullptr && focus->subject != nullptr ? focus->subject->GetNode() : nullptr;
    return view != nullptr && Dispatch(dispatcher, event, view);
  }
  if (type >= CQXEvent::TrackpadDown && type <= CQXEvent::TrackpadUp) {
    QX_PROFILER_BLOCK("Handling Trackpad Event");
    CQXTrackpadEvent* trackpad = CQXTrackpadEvent::Cast(event);
    return trackpad != nullptr && HandleTrackpadEvent(dispatcher, trackpad);
  }
  return false;
}

// Settles one target first, then runs the steps in a fixed order: overdue down, press bookkeeping,
// the event itself, click or hover, and last the camera drag, which gets only what is left over. A
// pointer id of 10 or more is still picked and dispatched, but has no hover, press or timers.
bool CQXSceneManager::HandleActionEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXActionEvent* event) {
  const CQXEvent::Type type = event->GetType();
  const uint8_t pointerId = event->pointerId;
  const bool tracked = pointerId < kPointerCount;
  // Also for a captured pointer: the nodes on the way compute their hit points from this ray.
  SetScreenRay(*event);

  // A captured pointer skips picking, so its events and its hover stay with the capturing node
  // even when the pointer is elsewhere.
  CQXSceneNode* target = GetCapturedNode(pointerId);
  if (target == nullptr) {
    // Picking works on a copy because it needs its own type and phase and records its hit as the
    // target; the original event must reach Dispatch with its own type.
    CQXActionEvent pick(*event);
    pick.SetType(CQXEvent::ActionPick);
    pick.SetPhase(CQXSceneNode::kPickPhase);
    if (m_logicalRoot->Pick(dispatcher, &pick)) target = dynamic_cast<CQXSceneNode*>(pick.GetTarget());
    // The modal target is only a fallback for a pick that found nothing; it does not take events
    // away from a node that was hit.
    if (target == nullptr) target = m_modalTarget;
  }

  // When the release comes before the delayed down has fired, that down is sent now, so the node
  // gets it ahead of the up. Taking the event out of the handler also keeps it from being sent
  // again. If the release is over another node, the pending down stays and OnPointerUp cancels it.
  if (type == CQXEvent::ActionUp && tracked) {
    CQXDelayedDownHandler& delayed = *m_delayedDownHandlers[pointerId];
    if (delayed.GetPendingEvent() != nullptr && target != nullptr && delayed.GetTarget() == target) {
      const std::unique_ptr<CQXActionEvent> pending = delayed.TakePendingEvent();
      Dispatch(dispatcher, pending.get(), target);
    }
  }

  bool result = false;
  // Runs before the down is dispatched, so the press is recorded and the timers are started by the
  // time the node's own handlers run.
  if (type == CQXEvent::ActionDown) result = OnPointerDown(dispatcher, *event, target);
  if (target != nullptr && Dispatch(dispatcher, event, target)) result = true;

  const bool dynamicCamera = m_cameraController.GetDynamicCamera() != nullptr;
  if (type == CQXEvent::ActionUp) {
    // m_dragY is the y of the down or of the last move that shifted the camera. With m_dragY at
    // 300, a release at 284 counts as a swipe and one at 285 does not.
    const bool swipe = dynamicCamera && std::abs(m_dragY - static_cast<float>(event->y)) > kSwipeDistance;
    // OnPointerUp must stay the left operand: it cancels the timers and clears the press, and a
    // swipe on the left would skip it. Focus is cleared only when neither a click nor a hover
    // change was handled, there was no swipe, and the release missed the focused view.
    if (OnPointerUp(dispatcher, *event, target) || swipe) {
      result = true;
    } else if (CQXSceneNode* focused = GetFocusedView();
               focused != nullptr && !focused->IsInPickRange(event->pickRay)) {
      ClearFocus();
    }
  } else if (type == CQXEvent::ActionMove) {
    if (tracked) {
      CQXLongPressHandler& longPress = *m_longPressHandlers[pointerId];
      // The pending event is the down that started the long press. From a down at (100, 100), a
      // move to (110, 100) keeps it alive and one to (111, 100) cancels it.
      const CQXActionEvent* down = longPress.GetPendingEvent();
      if (down != nullptr &&
          (std::abs(event->x - down->x) > kLongPressSlop || std::abs(event->y - down->y) > kLongPressSlop))
        longPress.Cancel();
    }
    // Comes after the dispatch above, so a node the pointer has just entered gets the move before
    // its in and enter events. A null target ends the hover.
    if (UpdateHover(dispatcher, *event, pointerId, target)) result = true;
  }

  if (dynamicCamera) {
    if (type == CQXEvent::ActionDown) {
      m_dragY = static_cast<float>(event->y);
    } else if (type == CQXEvent::ActionMove && !result) {
      m_cameraController.MoveGoalBy(glm::vec3(0.0f, m_dragY - static_cast<float>(event->y), 0.0f));
      m_dragY = static_cast<float>(event->y);
      result = true;
    }
  }
  return result;
}

bool CQXSceneManager::HandleKeyEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXKeyEvent* event) {
  // The back notification goes out on release and before routing, whether or not a node later
  // handles the key, and it does not stop the key from being routed.
  if (event->GetType() == CQXEvent::KeyUp &&
      (event->m_eKeyCode == CQXKeyEvent::Escape || event->m_eKeyCode == CQXKeyEvent::Gamepad1))
    CQXBackButtonHandler::NotifyBackButtonPressed();
  if (m_keyTarget != nullptr && Dispatch(dispatcher, event, m_keyTarget)) return true;
  if (Dispatch(dispatcher, event, m_logicalRoot.get())) return true;
  // Focus navigation is the last resort, for key downs that neither the key target nor the
  // LogicalRoot handled. The key is still reported as unhandled, even if the focus moved.
  if (event->GetType() == CQXEvent::KeyDown && m_focusEngine != nullptr) m_focusEngine->HandleKeyEvent(*event);
  return false;
}

bool CQXSceneManager::HandleTrackpadEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher,
                                          CQXTrackpadEvent* event) {
  // Unlike with keys, the focus engine gets every trackpad event, handled or not, and always after
  // the nodes, so it can follow a gesture from start to end.
  if (m_trackpadTarget != nullptr && Dispatch(dispatcher, event, m_trackpadTarget)) {
    if (m_focusEngine != nullptr) m_focusEngine->HandleTrackpadEvent(*event);
    return true;
  }
  const bool handled = Dispatch(dispatcher, event, m_logicalRoot.get());
  if (m_focusEngine != nullptr) m_focusEngine->HandleTrackpadEvent(*event);
  return handled;
}

bool CQXSceneManager::Dispatch(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event,
                               CQXSceneNode* target) {
  if (event == nullptr || target == nullptr) return false;
  std::vector<CQXSceneNode*> ancestors;
  // The path is collected before any handler runs, nearest parent first. For root > A > B > target
  // it holds B, A, root: capture walks it backwards and bubble walks it forwards. The target
  // itself is not in it.
  for (CQXSceneNode* node = target->GetParent(); node != nullptr; node = node->GetParent()) ancestors.push_back(node);
  CQXActionEvent* action = CQXActionEvent::Cast(event);
  event->SetTarget(target);
  event->SetPhase(CQXEvent::Capture);

  bool handled = false;
  if (!ancestors.empty() && !event->IsPropagationStopped()) {
    for (size_t index = ancestors.size(); index-- > 0;) {
      CQXSceneNode* ancestor = ancestors[index];
      event->SetCurrentTarget(ancestor);
      // Being handled does not end the walk; it only adds to the return value. Only stopping the
      // propagation keeps the event from the remaining nodes.
      handled |= ancestor->ProcessEvent(dispatcher, event);
      // The parent passes the ray on at the target.
      if (index == 0) break;
      if (event->IsPropagationStopped()) return handled;
      if (action != nullptr) ancestor->TransformEventRay(action);
    }
  }

  if (!event->IsPropagationStopped()) {
    // The last step of the ray, from the parent to the target, is left until here so that it is
    // taken only if the event gets this far.
    if (action != nullptr && !ancestors.empty()) ancestors.front()->TransformEventRay(action);
    event->SetPhase(CQXEvent::AtTarget);
    event->SetCurrentTarget(target);
    handled |= target->ProcessEvent(dispatcher, event);
  }

  event->SetPhase(CQXEvent::Bubble);
  for (CQXSceneNode* ancestor : ancestors) {
    if (event->IsPropagationStopped()) break;
    event->SetCurrentTarget(ancestor);
    handled |= ancestor->ProcessEvent(dispatcher, event);
  }
  return handled;
}

bool CQXSceneManager::DispatchAs(const std::shared_ptr<CQXEventDispatcher>& dispatcher, const CQXActionEvent& event,
                                 CQXSceneNode* node, CQXEvent::Type type) {
  // Dispatch writes the target, phase and ray into the event it is given, so each derived event
  // needs its own copy; the caller can then derive several from one input.
  CQXActionEvent copy(event);
  copy.SetType(type);
  return Dispatch(dispatcher, &copy, node);
}

// A pure query: unlike HandleActionEvent it ignores capture and the modal target, and it changes
// no hover or press state.
CQXSceneNode* CQXSceneManager::FindNodeAtScreenPosition(int32_t x, int32_t y) {
  QX_PROFILER_BLOCK("Finding Node At Screen Position");
  const CQXViewport surface = CQXSceneNodeUtility::GetSurfaceViewport();
  if (m_logicalRoot == nullptr || surface.width <= 0 || surface.height <= 0) return nullptr;
  CQXActionEvent pick(CQXEvent::ActionPick);
  pick.SetTimestamp(QxGetMonotonicTimeUs() / 1000);
  pick.SetPhase(CQXSceneNode::kPickPhase);
  pick.x = x;
  pick.y = y;
  // The same height measured from the lower edge: on a surface 1080 high, y 100 gives 980.
  pick.yFromBottom = surface.height - y;
  SetScreenRay(pick);
  if (!m_logicalRoot->Pick(CQXEventDispatcher::GetDefaultDispatcher(), &pick)) return nullptr;
  return dynamic_cast<CQXSceneNode*>(pick.GetTarget());
}

CQXSceneNode** CQXSceneManager::FindTargetSlot(uint8_t kind, uint8_t pointerId) {
  const bool perPointer = kind == Hovered || kind == Pressed || kind == Captured;
  // Has to precede the switch, which indexes the arrays unchecked. The key, modal and trackpad
  // kinds have one slot each and ignore the pointer id. The kind must be a single bit; a
  // combination finds no slot.
  if (perPointer && pointerId >= kPointerCount) return nullptr;
  switch (kind) {
    case Hovered:
      return &m_hovered[pointerId];
    case Pressed:
      return &m_pressed[pointerId];
    case Captured:
      return &m_captured[pointerId];
    case KeyTarget:
      return &m_keyTarget;
    case ModalPointerTarget:
      return &m_modalTarget;
    case TrackpadTarget:
      return &m_trackpadTarget;
    default:
      return nullptr;
  }
}

void CQXSceneManager::SetEventTarget(uint8_t kind, uint8_t pointerId, CQXSceneNode* node) {
  CQXSceneNode** slot = FindTargetSlot(kind, pointerId);
  if (slot == nullptr) return;
  CQXSceneNode* previous = *slot;
  *slot = node;
  if (node != nullptr) node->SetEventFlags(kind);
  if (previous == nullptr || previous == node) return;
  // The bit is what tells a dying node to clear the manager's slots, so it stays while another
  // pointer still holds the node in the same kind.
  if (kind == Hovered || kind == Pressed || kind == Captured) {
    // For example, pointers 0 and 1 hover the same node and pointer 0 moves off: slot 1 still
    // holds the node, so its Hovered bit stays until pointer 1 leaves too.
    for (uint8_t other = 0; other < kPointerCount; ++other) {
      if (other != pointerId && *FindTargetSlot(kind, other) == previous) return;
    }
  }
  previous->ClearEventFlags(kind);
}

CQXSceneNode* CQXSceneManager::GetEventTarget(uint8_t kind, uint8_t pointerId) const {
  CQXSceneNode* const* slot = const_cast<CQXSceneManager*>(this)->FindTargetSlot(kind, pointerId);
  return slot != nullptr ? *slot : nullptr;
}

bool CQXSceneManager::UpdateHover(const std::shared_ptr<CQXEventDispatcher>& dispatcher, const CQXActionEvent& event,
                                  uint8_t pointerId, CQXSceneNode* node) {
  if (pointerId >= kPointerCount) return false;
  CQXSceneNode* old = m_hovered[pointerId];
  if (old == node) return false;
  // Moving onto another node gives up the press, so pressing A, sliding to B and back, then
  // releasing over A is no click. OnPointerDown records the press before it calls this, so a new
  // press survives.
  if (node != m_pressed[pointerId]) SetEventTarget(Pressed, pointerId, nullptr);

  bool result = false;
  if (old != nullptr) {
    result |= DispatchAs(dispatcher, event, old, CQXEvent::ActionOut);
    // Leave climbs from the old node and stops at the first one that is or contains the new node.
    // With siblings B and C under A, going from B to C sends leave to B and enter to C, and A gets
    // neither. Going from B to A sends leave to B, and A gets an in but no enter.
    for (CQXSceneNode* left = old; left != nullptr && left != node && !CQXSceneNode::IsAncestorOf(left, node);
         left = left->GetParent())
      result |= DispatchAs(dispatcher, event, left, CQXEvent::ActionLeave);
  }
  if (node != nullptr) {
    result |= DispatchAs(dispatcher, event, node, CQXEvent::ActionIn);
    for (CQXSceneNode* entered = node;
         entered != nullptr && entered != old && !CQXSceneNode::IsAncestorOf(entered, old);
         entered = entered->GetParent())
      result |= DispatchAs(dispatcher, event, entered, CQXEvent::ActionEnter);
  }
  // The slot changes only after all the events are out, so a handler that asks for the hovered
  // node during them still gets the old one.
  SetEventTarget(Hovered, pointerId, node);
  return result;
}

bool CQXSceneManager::OnPointerDown(const std::shared_ptr<CQXEventDispatcher>& dispatcher, const CQXActionEvent& event,
                                    CQXSceneNode* target) {
  const uint8_t pointerId = event.pointerId;
  if (pointerId >= kPointerCount) return false;
  SetEventTarget(Pressed, pointerId, target);
  m_longPressHandlers[pointerId]->Start(event);
  m_delayedDownHandlers[pointerId]->Start(event, target);
  // A pointer that cannot hover enters its target at the down and leaves it at the up. One that
  // can hover is tracked by its moves instead.
  return !event.hoverCapable && UpdateHover(dispatcher, event, pointerId, target);
}

bool CQXSceneManager::OnPointerUp(const std::shared_ptr<CQXEventDispatcher>& dispatcher, const CQXActionEvent& event,
                                  CQXSceneNode* target) {
  const uint8_t pointerId = event.pointerId;
  if (pointerId >= kPointerCount) return false;
  m_longPressHandlers[pointerId]->Cancel();
  m_delayedDownHandlers[pointerId]->Cancel();
  bool result = false;
  // A click needs the release to be on the node that still holds the press. It must come before
  // the hover update below, which clears the press. The null test matters because an empty target
  // would equal an empty press slot.
  if (target != nullptr && target == m_pressed[pointerId])
    result = DispatchAs(dispatcher, event, target, CQXEvent::ActionClick);
  if (!event.hoverCapable && UpdateHover(dispatcher, event, pointerId, nullptr)) result = true;
  SetEventTarget(Pressed, pointerId, nullptr);
  return result;
}

void CQXSceneManager::ClearHover(uint8_t pointerId) {
  if (pointerId >= kPointerCount) return;
  CQXSceneNode* node = m_hovered[pointerId] != nullptr ? m_hovered[pointerId] : m_pressed[pointerId];
  if (node == nullptr) return;
  // There is no real input here, so a stand-alone move event supplies the pointer id and time for
  // the out and leave copies. Its position is not set, so handlers should not read one from it.
  CQXActionEvent event(CQXEvent::ActionMove);
  event.pointerId = pointerId;
  event.SetTimestamp(QxGetMonotonicTimeUs() / 1000);
  SetScreenRay(event);
  std::shared_ptr<CQXEventDispatcher> dispatcher = CQXEventDispatcher::GetDispatcherForThread(node->GetThreadId());
  if (dispatcher == nullptr) dispatcher = CQXEventDispatcher::GetDefaultDispatcher();
  UpdateHover(dispatcher, event, pointerId, nullptr);
}

void CQXSceneManager::ClearAllHovers() {
  for (uint8_t pointerId = 0; pointerId < kPointerCount; ++pointerId) ClearHover(pointerId);
}

void CQXSceneManager::ForgetNode(const CQXSceneNode* node) {
  if (node == nullptr) return;
  for (uint8_t pointerId = 0; pointerId < kPointerCount; ++pointerId) {
    const CQXSceneNode* held = m_hovered[pointerId] != nullptr ? m_hovered[pointerId] : m_pressed[pointerId];
    // The leave events climb through GetParent, so the subtree should still be attached when this
    // runs.
    if (held != nullptr && (held == node || CQXSceneNode::IsAncestorOf(node, held))) ClearHover(pointerId);
  }
}

void CQXSceneManager::OnNodeDestroyed(const CQXSceneNode* node) {
  if (node == nullptr) return;
  // Only compares addresses and never calls into the node, which is being destroyed. It clears
  // that node alone; a descendant needs a call of its own.
  for (auto* table : {&m_hovered, &m_pressed, &m_captured})
    std::replace(table->begin(), table->end(), const_cast<CQXSceneNode*>(node), static_cast<CQXSceneNode*>(nullptr));
  for (CQXSceneNode** slot : {&m_keyTarget, &m_modalTarget, &m_trackpadTarget})
    if (*slot == node) *slot = nullptr;
}

bool CQXSceneManager::IsNodeInScene(const CQXSceneNode* node) const {
  const CQXSceneNode* root = m_logicalRoot.get();
  // The manager check alone would not do, as an unstaged scene belongs to the manager too but does
  // not hang below the LogicalRoot.
  return node != nullptr && root != nullptr && node->GetSceneManager() == this &&
         (node == root || CQXSceneNode::IsAncestorOf(root, node));
}

bool CQXSceneManager::AddGlobalEventHandler(CQXEvent::Type type, CQXEventHandler* handler, bool capturePhase) {
  // The root comes first in the capture phase and last in the bubble phase of every event for a
  // node below it, so a handler here can also meet events that a node has already handled.
  return m_logicalRoot != nullptr && m_logicalRoot->AddEventHandler(type, handler, capturePhase);
}

bool CQXSceneManager::RemoveGlobalEventHandler(CQXEvent::Type type, CQXEventHandler* handler, bool capturePhase) {
  return m_logicalRoot != nullptr && m_logicalRoot->RemoveEventHandler(type, handler, capturePhase);
}
