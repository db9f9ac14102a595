// The scene view's part in focus: its focus links, the focus-target searches the focus engine
// asks it for, and its focus events.

#include <utility>

#include "animation/QxAbstractTimeline.h"
#include "foundation/diagnostics/QxLog.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/event/QxEvent.h"
#include "view/QxFocus.h"
#include "view/QxSceneView.h"
#include "view/QxSceneViewPriv.h"

using QxSceneViewDetail::AsView;
using QxSceneViewDetail::ViewOf;

namespace {

// The two sequential directions, which SetNextFocus keeps linked in pairs. They also index
// m_nextFocus, so both must stay below kFocusDirectionCount.
constexpr int32_t kForward = 4;
constexpr int32_t kReverse = 5;
// A default-focus redirect records a target outside the active focus root without moving there.
constexpr uint32_t kRedirectOptions = CQXSceneView::RelaxedFocusRoot;

// Must hold before a direction is used as an index into m_nextFocus.
bool IsDirection(int32_t direction) { return direction >= 0 && direction < CQXSceneView::kFocusDirectionCount; }

}  // namespace

// ---- Focus state and links ----

void CQXSceneView::SetFocusable(bool focusable) {
  if (focusable == m_focusable) return;
  // Sent before the field changes, so whatever runs during this call still reads the old value.
  // Setting the same value again sends nothing.
  NotifyNodeObserver(QxNodeFocusableChanged);
  m_focusable = focusable;
}

// The view keeps no focus flag of its own: the scene manager holds the one focused view, and a
// view without a manager is not focused.
bool CQXSceneView::IsFocused() const {
  const CQXSceneManager* manager = GetSceneManager();
  return manager != nullptr && manager->GetFocusedView() == this;
}

bool CQXSceneView::CanBeFocused() const {
  const CQXSceneManager* manager = GetSceneManager();
  return manager != nullptr && manager->CanBeFocused(this);
}

void CQXSceneView::SetDefaultFocusView(CQXSceneView* view) {
  m_defaultFocusView = view != nullptr ? view->GetProxy() : nullptr;
}

CQXSceneView* CQXSceneView::GetDefaultFocusView() const { return ViewOf(m_defaultFocusView); }

// Turns false when the default view is gone, even though the handle is still set, because the
// handle is resolved at each call.
bool CQXSceneView::HasDefaultFocus() const { return GetDefaultFocusView() != nullptr; }

// With A linked forward to B, linking A forward to C clears B's reverse link and sets C's reverse
// link to A. Directions other than the two sequential ones change this view alone.
void CQXSceneView::SetNextFocus(CQXSceneView* target, int32_t direction) {
  if (!IsDirection(direction)) return;
  std::shared_ptr<CQXSceneNodeProxy>& handle = m_nextFocus[static_cast<size_t>(direction)];
  // The sequential directions link both ways: the former neighbour loses its link back.
  if (CQXSceneView* former = ViewOf(handle)) {
    if (direction == kForward) former->m_nextFocus[kReverse].reset();
    if (direction == kReverse) former->m_nextFocus[kForward].reset();
  }
  handle = target != nullptr ? target->GetProxy() : nullptr;
  // A link to the view itself is stored but gets no link back; FindNextFocus reads it as an order
  // to stay.
  if (target == nullptr || target == this) return;
  if (direction == kForward) target->m_nextFocus[kReverse] = GetProxy();
  if (direction == kReverse) target->m_nextFocus[kForward] = GetProxy();
}

CQXSceneView* CQXSceneView::GetNextFocus(int32_t direction) const {
  return IsDirection(direction) ? ViewOf(m_nextFocus[static_cast<size_t>(direction)]) : nullptr;
}

// ---- Searches ----

CQXAABB CQXSceneView::GetFocusBox() {
  CQXAABB box = GetWorldBoundingBox();
  // A view that has neither a mesh nor content keeps no box of its own: its size stands for it.
  if (!box.IsValid()) {
    // The box spans from the local origin to the size and is then carried into world space, to
    // match what GetWorldBoundingBox delivers.
    box = CQXAABB(glm::vec3(0.0f), GetSize());
    box.Transform(GetWorldMatrix());
  }
  return box;
}

// Returns null when there is no default view, when it is this view itself, or when it yields no
// target; FindFocusTarget then goes on with its own search. The caller's direction, region and
// filter are not passed on: the default view is always asked forward, with an empty region and
// filter.
CQXSceneView* CQXSceneView::DefaultFocusRedirect() {
  if (m_defaultFocusView == nullptr || m_defaultFocusView == GetProxy()) return nullptr;
  CQXSceneView* view = GetDefaultFocusView();
  return view != nullptr ? view->GetFocusTarget(kForward, kRedirectOptions, CQXFocusRegion(), CQXFocusCandidateFilter())
                         : nullptr;
}

CQXSceneView* CQXSceneView::GetFocusTarget(int32_t direction, uint32_t options, const CQXFocusRegion& region,
                                           const CQXFocusCandidateFilter& filter) {
  // The flag is set while a search through this view is running. If A defaults to B and B to A,
  // the search comes back to A, finds the flag and returns null, and B carries on with its own
  // search instead of recursing without end.
  if (m_searchingFocusTarget) {
    QX_LOG("CQXSceneView", CQXLogSeverity::Warning, "Default focus views of '%s' form a cycle; no focus target.",
           GetName().GetCString());
    return nullptr;
  }
  m_searchingFocusTarget = true;
  CQXSceneView* target = FindFocusTarget(direction, options, region, filter);
  m_searchingFocusTarget = false;
  return target;
}

CQXSceneView* CQXSceneView::FindFocusTarget(int32_t direction, uint32_t options, const CQXFocusRegion& region,
                                            const CQXFocusCandidateFilter& filter) {
  // The order decides the result: the default view comes first, even if this view is focusable
  // itself, then this view, then its contents.
  if (CQXSceneView* redirected = DefaultFocusRedirect()) return redirected;
  CQXSceneManager* manager = GetSceneManager();
  if (manager == nullptr) return nullptr;
  if (m_focusable && filter.Accepts(this))
    return AsView(manager->ResolveFocusTarget(this, static_cast<int32_t>(options)));
  // Focus already lies within this view, so no new target is picked inside it.
  if (manager->GetFocusedViewWithin(this) != nullptr) return nullptr;
  CQXSceneView* inside = CQXFocus::FindFocusTarget(this, region, direction, filter);
  // The view found may redirect or be a container itself, so it is asked for its own target rather
  // than returned directly.
  return inside != nullptr ? inside->GetFocusTarget(direction, options, region, filter) : nullptr;
}

CQXSceneView* CQXSceneView::FindFocusWithin(CQXSceneView* /*origin*/, int32_t direction, const CQXFocusRegion& region,
                                            const CQXFocusCandidateFilter& filter) {
  // Just a view whose default view still exists searches its contents here; the origin plays no
  // part.
  return HasDefaultFocus() ? CQXFocus::FindFocusTarget(this, region, direction, filter) : nullptr;
}

CQXSceneView* CQXSceneView::FindNextFocus(int32_t direction, const CQXFocusRegion& region,
                                          const CQXFocusCandidateFilter& filter) {
  const CQXSceneManager* manager = GetSceneManager();
  // A candidate must be focusable or able to redirect, visible, in the scene and accepted by the
  // filter. A link that fails any of these is passed over and the search goes on, and that
  // includes a link to the view itself.
  const auto acceptable = [&](CQXSceneView* candidate) {
    return candidate != nullptr && (candidate->IsFocusable() || candidate->HasDefaultFocus()) &&
           candidate->IsCompositeVisible() && manager != nullptr && manager->IsNodeInScene(candidate) &&
           filter.Accepts(candidate);
  };
  // An explicit link wins over any search; a link to the view itself means "stay".
  if (CQXSceneView* next = GetNextFocus(direction); acceptable(next)) return next == this ? nullptr : next;

  CQXSceneView* origin = this;
  // Climbs from the nearest ancestor outward, stopping at those with a default view. Each is
  // searched inside before its own link is followed, so a neighbour within the same container wins
  // over one outside it.
  for (CQXSceneNode* node = GetParent(); node != nullptr; node = node->GetParent()) {
    CQXSceneView* ancestor = AsView(node);
    if (ancestor == nullptr || !ancestor->HasDefaultFocus()) continue;
    if (CQXSceneView* found = ancestor->FindFocusWithin(origin, direction, region, filter)) return found;
    if (CQXSceneView* next = ancestor->GetNextFocus(direction); acceptable(next))
      return next == ancestor ? nullptr : next;
    // For the sequential directions the next ancestor is told which container the search has just
    // left; for the others the origin stays this view.
    if (direction == kForward || direction == kReverse) origin = ancestor;
  }
  // No container had an answer, so the whole focus root is searched.
  return CQXFocus::FindFocusTarget(FindFocusRoot(), region, direction, filter);
}

CQXSceneView* CQXSceneView::FindNextFocusFromView(int32_t direction, const CQXFocusCandidateFilter& filter) {
  return FindNextFocus(direction, CQXFocusRegion(this), filter);
}

// ---- Focus events ----

bool CQXSceneView::ProcessEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) {
  // Events passing through on their way to or from another node are ignored, so a view reports its
  // own focus changes, not those of its descendants. Signal listeners run first, then the internal
  // hook, then the overridable one, and the base class handles the event last.
  if (event != nullptr && event->GetPhase() == CQXEvent::AtTarget) {
    if (event->GetType() == CQXEvent::FocusIn) {
      FocusGained.Emit(this);
      OnFocusInInternal();
      OnFocusIn();
    } else if (event->GetType() == CQXEvent::FocusOut) {
      FocusLost.Emit(this);
      OnFocusOutInternal();
      OnFocusOut();
    }
  }
  return CQXSceneNode::ProcessEvent(dispatcher, event);
}

// Returns true just when a timeline was started.
bool CQXSceneView::HandleEvent(const std::shared_ptr<CQXEventDispatcher>& /*dispatcher*/, CQXEvent* event) {
  if (event == nullptr || event->GetPhase() != CQXEvent::AtTarget) return false;
  if (event->GetType() == CQXEvent::FocusIn) {
    if (m_focusInTimeline == nullptr) return false;
    // Stops a running exit first, so that the two timelines do not play against each other.
    if (m_focusOutTimeline != nullptr) m_focusOutTimeline->Stop();
    m_focusInTimeline->StartForward();
    return true;
  }
  if (event->GetType() == CQXEvent::FocusOut) {
    if (m_focusOutTimeline != nullptr) {
      if (m_focusInTimeline != nullptr) m_focusInTimeline->Stop();
      m_focusOutTimeline->StartForward();
      return true;
    }
    // Without an exit of its own, focus leaves the way it came.
    if (m_focusInTimeline == nullptr) return false;
    // The entry timeline is played backwards, so a view that grows on entry shrinks back.
    m_focusInTimeline->StartReverse();
    return true;
  }
  return false;
}
