#pragma once
// What the "ScrollViewManager" module (viewmodules/ScrollViewManagerModule.h) asks of the shadow nodes
// it scrolls: the scroll view and the list reference implement IScrollView, which sits here, below
// the nodes, so that they derive from it without bringing in the module.
//
// Threads: main thread only.

#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/object/QxScriptable.h"

namespace qx::react {

class IScrollView {
  QX_RTTI_CLASS(IScrollView, QX_RTTI_NON_INSTANTIABLE)

 public:
  virtual ~IScrollView() = default;

  // Scrolls so that the content offset (x, y), in content pixels, stands at the window's start.
  virtual void ScrollTo(float x, float y, bool animated) = 0;
  // Scrolls to the end of the content along the node's axis.
  virtual void ScrollToEnd(bool animated) = 0;
  // The node's most derived class record and its address.
  virtual CQXTypedObject GetRuntimeTypePair() = 0;
};

}  // namespace qx::react
