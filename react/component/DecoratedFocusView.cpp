/*
 * Gives a plain React view its focus behaviour: a flag decides whether it offers default focus,
 * and directional searches within it go through a free function that other views can call too.
 */
#include "component/DecoratedFocusView.h"

#include "view/QxFocus.h"

QX_RTTI_REGISTER(qx::react::CQXDecoratedFocusView);

namespace qx::react {

CQXDecoratedFocusView::CQXDecoratedFocusView() = default;

CQXDecoratedFocusView::~CQXDecoratedFocusView() = default;

bool CQXDecoratedFocusView::HasDefaultFocus() const { return m_focusContainer; }

CQXSceneView* CQXDecoratedFocusView::FindFocusWithin(CQXSceneView* origin, int32_t direction,
                                                     const CQXFocusRegion& /*region*/,
                                                     const CQXFocusCandidateFilter& /*filter*/) {
  // The flag is not consulted here, so the search runs the same way whether or not the view is a
  // focus container.
  return FindFocusInsideReactView(*this, origin, direction);
}

CQXSceneView* FindFocusInsideReactView(CQXSceneView& container, CQXSceneView* origin, int32_t direction) {
  return CQXFocus::FindFocusTarget(&container, CQXFocusRegion(origin), direction, CQXFocusRegion(&container),
                                   CQXFocusCandidateFilter());
}

}  // namespace qx::react
