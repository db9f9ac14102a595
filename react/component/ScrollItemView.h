#pragma once
// The engine view of a scroll item: a plain scene view that is always a focus container, so that
// directional focus moves into the item and stays among its views while there is one in the
// direction. View templates name it as the class of scroll items.
//
// Threads: the main thread only, like every view.

#include <cstdint>

#include "view/QxSceneView.h"

namespace qx::react {

class ScrollItemView : public CQXSceneView {
 public:
  // Written out rather than made by QX_RTTI_SCRIPTABLE_CLASS: templates ask for the class by its
  // qualified name, which the macro would drop.
  using QxClassTypeInfo = QxRuntimeTypeInfoOf<ScrollItemView, QX_RTTI_INSTANTIABLE, CQXSceneView>;
  static const CQXRuntimeTypeInfo& GetClassTypeInfo() {
    return QxClassTypeInfo::GetInstance("qx::react::ScrollItemView");
  }
  CQXTypedObject GetTypedObject() override { return {&GetClassTypeInfo(), this}; }

  ScrollItemView();
  ~ScrollItemView() override;

  // Always: an item is a focus target only with a focusable view inside.
  bool HasDefaultFocus() const override;
  // See FindFocusInsideReactView (DecoratedFocusView.h); region and filter are not used.
  CQXSceneView* FindFocusWithin(CQXSceneView* origin, int32_t direction, const CQXFocusRegion& region,
                                const CQXFocusCandidateFilter& filter) override;
};

}  // namespace qx::react
