#pragma once
// What the scroll view manager asks of the shadow nodes it scrolls: the scroll view and the list
// reference implement IScrollView, and the manager's "scrollTo" and "scrollToEnd" commands reach
// them through it. Only the interface exists so far; the module that receives the commands from
// JavaScript joins it later.
//
// Threads: main thread only.

#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/object/QxScriptable.h"

namespace qx::react {

class ScrollViewManagerModule {
 public:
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
};

}  // namespace qx::react
