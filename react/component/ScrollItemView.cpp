/*
 * Answers focus queries for a scroll item: it always reports default focus and hands directional
 * searches to the FindFocusInsideReactView helper with itself as the container and the given
 * origin.
 */
#include "component/ScrollItemView.h"

#include "component/DecoratedFocusView.h"

QX_RTTI_REGISTER(qx::react::ScrollItemView);

namespace qx::react {

ScrollItemView::ScrollItemView() = default;

ScrollItemView::~ScrollItemView() = default;

bool ScrollItemView::HasDefaultFocus() const { return true; }

CQXSceneView* ScrollItemView::FindFocusWithin(CQXSceneView* origin, int32_t direction, const CQXFocusRegion& /*region*/,
                                              const CQXFocusCandidateFilter& /*filter*/) {
  return FindFocusInsideReactView(*this, origin, direction);
}

}  // namespace qx::react
