/*
 * Decides which view has focus and carries out each change. Keys, drags and queued swipe moves go
 * through MoveFocus, which picks a target and leaves the taking of focus to that target's
 * GetFocusTarget. RequestFocus checks a view, records it in the stack of focus roots and calls
 * SetFocus, the one place where m_focus is written. Update prunes the stack and replaces a focus
 * that is no longer eligible. Views and roots are held through proxies, so a destroyed node reads
 * as null instead of dangling.
 */
#include "view/focus/QxFocusState.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "appcontext/QxInputBridgeLocator.h"
#include "appcontext/QxKeyboardInputBridge.h"
#include "foundation/diagnostics/QxLog.h"
#include "scene/manager/QxFocusEngine.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/event/QxInputEvent.h"
#include "view/QxFocus.h"
#include "view/QxSceneView.h"
#include "view/QxSceneViewPriv.h"

using QxSceneViewDetail::AsView;
using QxSceneViewDetail::ViewOf;

QX_RTTI_REGISTER(CQXFocusStateInterpolator);

namespace {

constexpr const char* kFocusStateTag = "CQXFocusState";
// Views this faint are as good as invisible.
constexpr float kImperceptibleOpacity = 0.03f;

// Trackpad gestures, in trackpad units and units per second.
constexpr float kSwipeVelocity = 0.7f;
constexpr float kHorizontalDragStep = 0.2f;
constexpr float kVerticalDragStep = 0.25f;
constexpr uint32_t kHorizontalSwipeMoves = 6;
constexpr uint32_t kVerticalSwipeMoves = 3;
// At this speed or above a swipe gets its full number of moves: 6 sideways, or 3 up and down at
// the vertical figure.
constexpr float kHorizontalSwipeFullSpeed = 15.0f;
constexpr float kVerticalSwipeFullSpeed = 45.5f;
// Every swipe spreads its moves over this share of half a second.
constexpr uint64_t kSwipeSpanMicroseconds = 500000;

CQXSceneNode* NodeOf(const std::shared_ptr<CQXSceneNodeProxy>& proxy) {
  return proxy != nullptr ? proxy->GetNode() : nullptr;
}

const char* NameOf(const CQXSceneNode* node) { return node != nullptr ? node->GetName().GetCString() : ""; }

// The reason a request is refused, for a single reason only.
const char* RefusalReason(uint32_t flags) {
  switch (flags) {
    case CQXFocusEngine::VIEW_NULL:
      return "NULL.";
    case CQXFocusEngine::VIEW_NOT_FOCUSABLE:
      return "not focusable.";
    case CQXFocusEngine::VIEW_INVISIBLE:
      return "not visible.";
    case CQXFocusEngine::VIEW_NOT_STAGED:
      return "not staged.";
    case CQXFocusEngine::FOCUS_ENGINE_SPECIFIC:
      return "not handled by the focus engine.";
    default:
      return "";
  }
}

// Text fields keep the on-screen keyboard up; their class comes with the text views, so it is
// found by name.
bool IsTextEditView(CQXSceneView* view) {
  // Looked up on the first call only and kept. When the class is not found, no view counts as a
  // text field.
  static const CQXRuntimeTypeInfo* const textEditType = CQXRuntimeTypeInfo::FindByName("CQXTextEditView");
  return view != nullptr && textEditType != nullptr && view->GetTypedObject().typeInfo->IsA(textEditType);
}

void PostFocusEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent::Type type,
                    const std::shared_ptr<CQXSceneNodeProxy>& subject,
                    const std::shared_ptr<CQXSceneNodeProxy>& related) {
  auto event = std::make_unique<CQXFocusEvent>(type);
  event->subject = subject;
  event->related = related;
  // PostEvent is given a named pointer of the base type, so the focus event is converted before
  // the call.
  std::unique_ptr<CQXEvent> owned = std::move(event);
  dispatcher->PostEvent(owned, nullptr, 0, false);
}

// Clears a target only while it still is this view, so a target that other code has set in the
// meantime stays.
void DropEventTargets(CQXSceneView* view) {
  CQXSceneManager* manager = view->GetSceneManager();
  if (manager == nullptr) return;
  if (manager->GetKeyEventTarget() == view) manager->SetEventTarget(CQXSceneManager::KeyTarget, 0, nullptr);
  if (manager->GetTrackpadTarget() == view) manager->SetEventTarget(CQXSceneManager::TrackpadTarget, 0, nullptr);
}

}  // namespace

// ---- Interpolator ----

float CQXFocusStateInterpolator::Interpolate(float t) {
  static CQXInterpolateCircularEaseIn curve;
  // Worked out once. Dividing by the curve's value at 0.25 is what makes an input of 1 give
  // exactly 1.
  static const float quarter = curve.Interpolate(0.25f);
  return curve.Interpolate(0.25f * t) / quarter;
}

// ---- State ----

CQXFocusState::CQXFocusState(CQXSceneNode* rootNode) : m_rootNode(rootNode) {}

CQXFocusState::~CQXFocusState() = default;

CQXSceneView* CQXFocusState::GetFocusedView() const { return ViewOf(m_focus); }

// Zero means the view can take focus. Null returns at once, since the other checks need a node;
// otherwise the checks all run and their bits add up, so a hidden view outside the tree reports
// both.
uint32_t CQXFocusState::GetEligibility(const CQXSceneNode* view) const {
  if (view == nullptr) return CQXFocusEngine::VIEW_NULL;
  auto* node = const_cast<CQXSceneNode*>(view);
  uint32_t flags = 0;
  const CQXSceneView* sceneView = AsView(node);
  if (sceneView == nullptr || !sceneView->IsFocusable()) flags |= CQXFocusEngine::VIEW_NOT_FOCUSABLE;
  if (!node->IsCompositeVisible()) flags |= CQXFocusEngine::VIEW_INVISIBLE;
  // Without a root node the staging check is skipped, and no view is reported as unstaged.
  if (m_rootNode != nullptr && !CQXSceneNode::IsAncestorOf(m_rootNode, node)) flags |= CQXFocusEngine::VIEW_NOT_STAGED;
  return flags;
}

// Moves focus without checking anything, so callers have to settle eligibility first; null clears
// it. The old view is released before the new one is installed: its FocusOut is posted ahead of
// the FocusIn, and dropping its event targets cannot undo the ones set for the new view.
void CQXFocusState::SetFocus(CQXSceneView* view) {
  const std::shared_ptr<CQXEventDispatcher> dispatcher = CQXEventDispatcher::GetDefaultDispatcher();
  // Focus going to anything but a text field, or to nothing, takes the on-screen keyboard down.
  if (CQXKeyboardInputBridge* keyboard = CQXInputBridgeLocator::GetKeyboardInputBridge();
      keyboard != nullptr && !IsTextEditView(view))
    keyboard->HideKeyboard();

  std::shared_ptr<CQXSceneNodeProxy> previous;
  if (CQXSceneView* old = GetFocusedView()) {
    previous = m_focus;
    DropEventTargets(old);
    if (dispatcher != nullptr)
      PostFocusEvent(dispatcher, CQXEvent::FocusOut, previous, view != nullptr ? view->GetProxy() : nullptr);
    m_focus.reset();
  }
  if (view != nullptr) {
    m_focus = view->GetProxy();
    if (view->GetCompositeOpacity() <= kImperceptibleOpacity)
      QX_LOG(kFocusStateTag, CQXLogSeverity::Debug, "Focused view (%s) has imperceptible opacity.",
             view->GetName().GetCString());
    if (CQXSceneManager* manager = view->GetSceneManager()) {
      manager->SetEventTarget(CQXSceneManager::KeyTarget, 0, view);
      manager->SetEventTarget(CQXSceneManager::TrackpadTarget, 0, view);
    }
    if (dispatcher != nullptr) PostFocusEvent(dispatcher, CQXEvent::FocusIn, m_focus, previous);
  }
  // Emitted last, so a handler that asks for the focused view already gets the new one.
  FocusChanged.Emit(view);
}

// Returns true when the request is accepted, which is not always a change of focus: under a rule
// that is neither strict nor forced, a view outside the active focus root is only recorded in the
// stack, and focus stays where it is.
bool CQXFocusState::RequestFocus(CQXSceneView* view, int32_t rule) {
  bool outside = false;
  if (CQXSceneView* focused = GetFocusedView()) {
    const CQXSceneNode* activeRoot = focused->FindFocusRoot();
    // The active root is taken from the focused view, not from the stack. With nothing focused
    // there is no active root, and no view counts as outside.
    if (activeRoot != nullptr && !CQXSceneNode::IsAncestorOf(activeRoot, view)) {
      if (rule == CQXSceneView::StrictFocusRoot) {
        QX_LOG(
            kFocusStateTag, CQXLogSeverity::Debug,
            "The CQXSceneView named [%s] is not a descendant of the currently active focus root and the strict " "focus root rule is enabled. See CQXSceneView::SetFocusRootRule for more details.",
            NameOf(view));
        return false;
      }
      outside = true;
    }
    // Comes after the root check but before the eligibility check, so asking again for the focused
    // view succeeds without events or a signal.
    if (view == focused) return true;
  }
  if (const uint32_t flags = GetEligibility(view); flags != 0) {
    QX_LOG(kFocusStateTag, CQXLogSeverity::Debug, "The CQXSceneView named [%s] cannot be focused because it is %s",
           NameOf(view), RefusalReason(flags));
    return false;
  }
  CQXSceneNode* root = view->FindFocusRoot();
  if (root == nullptr) {
    QX_LOG(kFocusStateTag, CQXLogSeverity::Debug, "The CQXSceneView named [%s] is not attached to the scene tree.",
           NameOf(view));
    return false;
  }
  // Compares live nodes. An entry whose root is gone yields null and cannot match, because root is
  // not null here.
  const auto entry = std::find_if(m_focusRoots.begin(), m_focusRoots.end(),
                                  [root](const RootEntry& candidate) { return NodeOf(candidate.root) == root; });
  if (entry != m_focusRoots.end()) {
    entry->lastFocused = view->GetProxy();
    // Going back to a root that is already in the stack drops the roots entered after it: with A,
    // B, C stacked, a request inside A leaves only A.
    m_focusRoots.erase(entry + 1, m_focusRoots.end());
  } else {
    m_focusRoots.push_back(RootEntry{root->GetProxy(), view->GetProxy()});
  }
  if (!outside || rule == CQXSceneView::ForcedFocusRoot) SetFocus(view);
  return true;
}

void CQXFocusState::ClearFocus() {
  if (GetFocusedView() != nullptr) SetFocus(nullptr);
}

// Drops roots that were destroyed, hidden or taken off the stage; the rest keep their order, so an
// earlier root can become the top. Run it before EligibleTopView or TopRoot, which look at the
// last entry as it stands. The root node is compared separately because it is not its own
// ancestor.
void CQXFocusState::PruneFocusRoots() {
  std::erase_if(m_focusRoots, [this](const RootEntry& entry) {
    CQXSceneNode* root = NodeOf(entry.root);
    return root == nullptr || !root->IsCompositeVisible() ||
           (m_rootNode != nullptr && root != m_rootNode && !CQXSceneNode::IsAncestorOf(m_rootNode, root));
  });
}

// Looks at the top entry only and does not fall back to views remembered for lower roots.
CQXSceneView* CQXFocusState::EligibleTopView() const {
  if (m_focusRoots.empty()) return nullptr;
  CQXSceneView* view = ViewOf(m_focusRoots.back().lastFocused);
  return view != nullptr && IsEligible(view) ? view : nullptr;
}

CQXSceneNode* CQXFocusState::TopRoot() const {
  // With an empty stack the search covers the whole tree under the root node.
  return m_focusRoots.empty() ? m_rootNode : NodeOf(m_focusRoots.back().root);
}

// Answers where focus would go without moving it, though it may prune the stack. An eligible start
// view runs its own search; otherwise the view remembered in the top root comes before a fresh
// search.
CQXSceneView* CQXFocusState::FindNextFocus(CQXSceneView* from, int32_t direction,
                                           const CQXFocusCandidateFilter& filter) {
  if (from != nullptr && IsEligible(from)) return from->FindNextFocus(direction, CQXFocusRegion(from), filter);
  PruneFocusRoots();
  // With no start view there is no position to search from, so Left, Right, Up and Down are all
  // treated as Forward.
  if (direction != CQXFocus::Reverse) direction = CQXFocus::Forward;
  if (CQXSceneView* last = EligibleTopView()) return last;
  return CQXFocus::FindFocusTarget(TopRoot(), CQXFocusRegion(), direction, filter);
}

// Has two paths. From an eligible focused view it searches in the given direction and passes the
// strict rule; without one it takes the remembered view or searches the top root, and passes the
// relaxed rule. True means that the target's GetFocusTarget returned a view.
bool CQXFocusState::MoveFocus(int32_t direction, const CQXFocusCandidateFilter& filter) {
  CQXSceneView* focused = GetFocusedView();
  if (focused != nullptr && IsEligible(focused)) {
    const CQXFocusRegion origin(focused);
    CQXSceneView* target = focused->FindNextFocus(direction, origin, filter);
    return target != nullptr &&
           target->GetFocusTarget(direction, CQXSceneView::StrictFocusRoot, origin, filter) != nullptr;
  }
  PruneFocusRoots();
  if (direction != CQXFocus::Reverse) direction = CQXFocus::Forward;
  CQXSceneView* target = EligibleTopView();
  if (target == nullptr) target = CQXFocus::FindFocusTarget(TopRoot(), CQXFocusRegion(), direction, filter);
  // The caller's filter has done its work in the search above and is not applied again inside the
  // target.
  return target != nullptr && target->GetFocusTarget(direction, CQXSceneView::RelaxedFocusRoot, CQXFocusRegion(),
                                                     CQXFocusCandidateFilter()) != nullptr;
}

void CQXFocusState::HandleKeyEvent(const CQXKeyEvent& event) {
  int32_t direction = -1;
  // A key that stands for no direction is ignored.
  if (!CQXFocus::DirectionOfKey(event, direction)) {
    return;
  }
  MoveFocus(direction, CQXFocusCandidateFilter());
}

void CQXFocusState::Update() {
  PruneFocusRoots();
  // No focus was set, so there is nothing to replace: Update does not pick a first focus by
  // itself.
  if (m_focus == nullptr) return;
  CQXSceneView* view = GetFocusedView();
  if (view != nullptr && IsEligible(view)) return;

  QX_LOG(kFocusStateTag, CQXLogSeverity::Debug, "View '%s' (0x%p) will lose focus: %s.",
         view != nullptr ? view->GetName().GetCString() : "NULL", static_cast<void*>(view),
         CQXFocus::EligibilityToString(GetEligibility(view)).GetCString());
  // Cleared before the replacement is requested. With no focused view left, RequestFocus has no
  // active root to hold the request against, so the relaxed rule below really moves the focus.
  ClearFocus();
  CQXSceneView* replacement = EligibleTopView();
  const bool remembered = replacement != nullptr;
  // Searches the roots from the top of the stack down, so focus stays in the innermost root that
  // still has a candidate. The loop is skipped when a remembered view was found.
  for (size_t i = m_focusRoots.size(); replacement == nullptr && i-- > 0;) {
    replacement = CQXFocus::FindFocusTarget(NodeOf(m_focusRoots[i].root), CQXFocusRegion(), CQXFocus::Forward,
                                            CQXFocusCandidateFilter());
  }
  if (replacement != nullptr) {
    QX_LOG(kFocusStateTag, CQXLogSeverity::Debug, "Moving focus to eligible focus root '%s' (0x%p).",
           replacement->GetName().GetCString(), static_cast<void*>(replacement));
    // A search may end on a container (a scrolling view, a list, a focus zone), which takes no
    // focus itself: focus goes into it as a move would take it there, or it would be refused on
    // every frame until a key is pressed.
    if (remembered) {
      // The remembered view has just passed the eligibility check and held focus before, so it is
      // requested directly.
      RequestFocus(replacement, CQXSceneView::RelaxedFocusRoot);
    } else {
      replacement->GetFocusTarget(CQXFocus::Forward, CQXSceneView::RelaxedFocusRoot, CQXFocusRegion(),
                                  CQXFocusCandidateFilter());
    }
  }
  if (m_focus == nullptr) QX_LOG(kFocusStateTag, CQXLogSeverity::Debug, "Failed to find an eligible focus target.");
}

// ---- Trackpad ----

void CQXFocusState::HandleTrackpadEvent(const CQXTrackpadEvent& event) {
  const CQXEvent::Type type = event.GetType();
  if (type == CQXEvent::TrackpadDown) {
    if (m_gestureActive)
      QX_LOG(
          kFocusStateTag, CQXLogSeverity::Warning,
          "CQXEvent::Type::TrackpadDown event received while a gesture is already being tracked! Has the " "CQXEvent::Type::TrackpadUp not been sent? The previous gesture will be discarded.");
    m_gestureActive = true;
    m_anchorX = 0.0f;
    m_anchorY = 0.0f;
    // A new touch also stops the moves still queued from an earlier swipe.
    CancelGesture();
  }
  // A gesture joined halfway is anchored at the event's own position, so the distance covered
  // before it causes no moves.
  if (!m_gestureActive) {
    QX_LOG(kFocusStateTag, CQXLogSeverity::Debug,
           "Received trackpad event while not in a gesture. An 'event start' will be simulated.");
    m_gestureActive = true;
    m_anchorX = event.positionX;
    m_anchorY = event.positionY;
  }
  if (type == CQXEvent::TrackpadUp) {
    m_gestureActive = false;
    // Another receiver used this movement. Moving the anchor along keeps the same distance from
    // being turned into focus moves later.
    if (event.IsHandled()) {
      m_anchorX = event.positionX;
      m_anchorY = event.positionY;
      return;
    }
    // A fast release becomes a swipe and skips the drag; a slower one falls through and is treated
    // as the last piece of the drag.
    if (std::fabs(event.velocityX) > kSwipeVelocity || std::fabs(event.velocityY) > kSwipeVelocity) {
      ScheduleSwipe(event.velocityX, event.velocityY);
      return;
    }
  } else if (event.IsHandled()) {
    m_anchorX = event.positionX;
    m_anchorY = event.positionY;
    return;
  }
  Drag(event);
}

// Turns distance from the anchor into moves, one per full step. The anchor advances by the step
// and not to the finger, so the rest carries over: from 0 to 0.5 sideways gives two moves, leaves
// the anchor at 0.4 and keeps 0.1 for the next event. It advances even when a move finds no
// target.
void CQXFocusState::Drag(const CQXTrackpadEvent& event) {
  const float speedX = std::fabs(event.velocityX);
  const float speedY = std::fabs(event.velocityY);
  // Only the faster axis moves focus, which keeps a slightly slanted drag from straying. At equal
  // speeds, both zero included, both axes are checked.
  if (speedX >= speedY) {
    while (event.positionX - m_anchorX >= kHorizontalDragStep) {
      MoveFocus(CQXFocus::Right, CQXFocusCandidateFilter());
      m_anchorX += kHorizontalDragStep;
    }
    while (event.positionX - m_anchorX <= -kHorizontalDragStep) {
      MoveFocus(CQXFocus::Left, CQXFocusCandidateFilter());
      m_anchorX -= kHorizontalDragStep;
    }
  }
  if (speedY >= speedX) {
    while (event.positionY - m_anchorY >= kVerticalDragStep) {
      MoveFocus(CQXFocus::Down, CQXFocusCandidateFilter());
      m_anchorY += kVerticalDragStep;
    }
    while (event.positionY - m_anchorY <= -kVerticalDragStep) {
      MoveFocus(CQXFocus::Up, CQXFocusCandidateFilter());
      m_anchorY -= kVerticalDragStep;
    }
  }
}

// Replaces any queued swipe with a new one: the stronger axis gives the direction, the speed gives
// the number of moves, and each move gets a due time that OnUpdate plays.
void CQXFocusState::ScheduleSwipe(float velocityX, float velocityY) {
  CancelGesture();
  constexpr float kQuarter = std::numbers::pi_v<float> / 4.0f;
  // With x passed first, angle 0 points along positive y, which is Down; a quarter turn either way
  // is Right or Left. What the three ranges leave over is Up, the preset value.
  const float angle = std::atan2(velocityX, velocityY);
  int32_t direction = CQXFocus::Up;
  float speed = std::fabs(velocityY);
  if (angle >= -kQuarter && angle < kQuarter) {
    direction = CQXFocus::Down;
  } else if (angle >= kQuarter && angle < 3.0f * kQuarter) {
    direction = CQXFocus::Right;
    speed = std::fabs(velocityX);
  } else if (angle >= -3.0f * kQuarter && angle < -kQuarter) {
    direction = CQXFocus::Left;
    speed = std::fabs(velocityX);
  }
  const bool horizontal = direction == CQXFocus::Right || direction == CQXFocus::Left;
  const uint32_t maxMoves = horizontal ? kHorizontalSwipeMoves : kVerticalSwipeMoves;
  const float fullSpeed = horizontal ? kHorizontalSwipeFullSpeed : kVerticalSwipeFullSpeed;

  // Scales the speed above the swipe threshold to the number of moves and cuts off the fraction. A
  // sideways speed of 8 gives 7.3 / 14.3 * 6, about 3.06, so 3 moves. Below one full move nothing
  // is queued.
  const float share = (speed - kSwipeVelocity) / (fullSpeed - kSwipeVelocity) * static_cast<float>(maxMoves);
  const uint32_t count = std::min(maxMoves, share > 0.0f ? static_cast<uint32_t>(share) : 0u);
  if (count == 0) return;
  // Fewer moves take proportionally less time: 3 of 6 sideways moves span 250000 microseconds.
  const uint64_t span = kSwipeSpanMicroseconds * count / maxMoves;
  CQXFocusStateInterpolator spacing;
  for (uint32_t i = 0; i < count; ++i) {
    // A single move would divide by zero here, so it gets 1 and falls due at the end of its span.
    const float g = count == 1 ? 1.0f : static_cast<float>(i) / static_cast<float>(count - 1);
    m_swipe.push_back(SwipeMove{direction, static_cast<uint64_t>(static_cast<float>(span) * spacing.Interpolate(g))});
  }
  // Due times count from now, so the clock of an earlier swipe must not carry over.
  m_elapsed = 0;
  QxGetFrameworkTime().AddUpdateListener(this);
}

// Leaves the anchor and the gesture flag alone, so a finger still on the pad can go on dragging.
void CQXFocusState::CancelGesture() {
  m_swipe.clear();
  if (CQXTime* clock = GetClock()) clock->RemoveUpdateListener(this);
}

bool CQXFocusState::OnUpdate(uint64_t elapsedMicroseconds) {
  m_elapsed += elapsedMicroseconds;
  // Plays every move that has fallen due, so a long frame catches up with several at once.
  while (!m_swipe.empty() && m_swipe.front().due <= m_elapsed) {
    const int32_t direction = m_swipe.front().direction;
    // The direction is copied and the entry removed before the move, because a move can set off
    // handlers that call CancelGesture and empty the queue.
    m_swipe.pop_front();
    MoveFocus(direction, CQXFocusCandidateFilter());
  }
  return !m_swipe.empty();
}
