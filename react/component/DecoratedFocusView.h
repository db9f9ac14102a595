#pragma once
// The engine view behind every plain React view: a decorated view (background, border, corners)
// that the scroll content node makes a focus container when it hands the view to a list as an
// item, so that directional focus moves into the item's subtree. Drawing, layout and events are
// the decorated view's.
//
// Threads: the main thread only, like every view.

#include <cstdint>

#include "view/decorated/QxDecoratedView.h"

namespace qx::react {

class CQXDecoratedFocusView : public CQXDecoratedView {
  QX_RTTI_SCRIPTABLE_CLASS(CQXDecoratedFocusView, QX_RTTI_INSTANTIABLE, CQXDecoratedView)

 public:
  CQXDecoratedFocusView();
  ~CQXDecoratedFocusView() override;

  void SetFocusContainer(bool container) { m_focusContainer = container; }
  bool IsFocusContainer() const { return m_focusContainer; }

  // The focus-container flag: a container is a focus target only with a focusable view inside.
  bool HasDefaultFocus() const override;
  // See FindFocusInsideReactView; region and filter are not used.
  CQXSceneView* FindFocusWithin(CQXSceneView* origin, int32_t direction, const CQXFocusRegion& region,
                                const CQXFocusCandidateFilter& filter) override;

 private:
  bool m_focusContainer = false;
};

// The in-view focus search of the React views: from origin's screen box in direction, among every
// view inside container whose box meets container's own; null when none.
CQXSceneView* FindFocusInsideReactView(CQXSceneView& container, CQXSceneView* origin, int32_t direction);

}  // namespace qx::react
