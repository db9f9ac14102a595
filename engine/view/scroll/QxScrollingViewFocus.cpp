// The scrolling view in focus navigation: a focus container whose window decides where focus
// coming from outside lands, while moves inside reach the whole content; and the reveal of the
// view that holds the focus.

#include <functional>

#include "animation/QxTimeInterpolator.h"
#include "scene/manager/QxSceneManager.h"
#include "view/QxFocus.h"
#include "view/scroll/QxScrollingView.h"
#include "view/scroll/QxScrollingViewPriv.h"

bool CQXScrollingView::HasDefaultFocus() const {
  // A scrolling view that takes the focus itself stays a candidate of its own: as a container it
  // would only be offered for what it holds.
  return CQXSceneView::HasDefaultFocus() || !IsFocusable();
}

bool CQXScrollingView::HasFocusableDescendant(const std::function<bool(const CQXSceneNode*)>& filter) {
  const Priv& p = *m_priv;
  for (size_t i = 0; i < GetChildCount(); ++i) {
    CQXSceneNode* child = GetChild(static_cast<int32_t>(i));
    if (p.visibleChildren.count(child) != 0 && OffersFocus(*child, filter)) return true;
  }
  return false;
}

CQXSceneView* CQXScrollingView::GetFocusTarget(int32_t direction, uint32_t options, const CQXFocusRegion& region,
                                               const CQXFocusCandidateFilter& filter) {
  CQXSceneManager* manager = GetSceneManager();
  if (CQXSceneView::HasDefaultFocus() || IsFocusable() || manager == nullptr ||
      manager->GetFocusedViewWithin(this) != nullptr)
    return CQXSceneView::GetFocusTarget(direction, options, region, filter);
  CQXSceneView* inside = CQXFocus::FindFocusTarget(this, region, direction, CQXFocusRegion(this), filter);
  return inside != nullptr ? inside->GetFocusTarget(direction, options, region, filter) : nullptr;
}

CQXSceneView* CQXScrollingView::FindFocusWithin(CQXSceneView* /*origin*/, int32_t direction,
                                                const CQXFocusRegion& region, const CQXFocusCandidateFilter& filter) {
  if (!HasDefaultFocus()) return nullptr;
  const CQXFocusCandidateFilter inside(filter.predicate, filter.noWrap || CQXFocus::IsSequentialDirection(direction));
  return CQXFocus::FindFocusTarget(this, region, direction, inside);
}

CQXAABB CQXScrollingView::GetFocusBox() {
  CQXAABB window(glm::vec3(0.0f), GetSize());
  window.Transform(GetWorldMatrix());
  return window;
}

// ---- Revealing the focused view ----

void CQXScrollingView::OnFocusGainedInternal() {
  CQXSceneView::OnFocusGainedInternal();
  RevealFocusedView(0, 0);
}

void CQXScrollingView::OnDescendantFocusChangedInternal() {
  CQXSceneView::OnDescendantFocusChangedInternal();
  RevealFocusedView(m_priv->revealAlignment[0], m_priv->revealAlignment[1]);
}

void CQXScrollingView::RevealFocusedView(int32_t horizontalAlignment, int32_t verticalAlignment) {
  const CQXSceneManager* manager = GetSceneManager();
  // The focus may have moved on since the event was posted: the view that holds it now counts.
  CQXSceneNode* focused = manager != nullptr ? manager->GetFocusedView() : nullptr;
  if (focused == nullptr || focused == this || !IsAncestorOf(this, focused)) return;
  ScrollToChild(focused, m_priv->revealDuration, horizontalAlignment, verticalAlignment,
                CQXInterpolateQuadEaseOut::GetShared());
}
