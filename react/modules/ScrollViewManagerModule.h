#pragma once
// The "ScrollViewManager" module: JavaScript scrolls a scroll view or a list, named by its React
// tag, to a content offset ("scrollTo") or to the end of its content ("scrollToEnd"). The nodes it
// scrolls implement IScrollView, declared here because the scroll views and list references (which
// sit below the shadow tree) derive from it; the module's calls are defined with the other modules
// that reach shadow nodes by tag (uimanager/ScrollViewManagerModule.cpp).
//
// A tag without a node, or of a node that is no scroll view, changes nothing and logs nothing but
// the call's DEBUG line.
//
// Threads: main thread only.

#include <string>

#include "dynamic/QxDynValue.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/object/QxScriptable.h"
#include "modules/NativeModule.h"
#include "signal/signal/QxSignalHandler.h"

namespace qx::react {

class ScrollViewManagerModule : public NativeModule<ScrollViewManagerModule>, public CQXSignalHandler {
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

  ~ScrollViewManagerModule() override;

  static const std::string& GetStaticName();  // "ScrollViewManager"

  // [tag, x, y, animated]: the tag an integer or a number holding a whole value, x and y numbers
  // (or texts holding one), animated a boolean; further elements are ignored. Anything else is
  // logged as a parse failure and scrolls nothing.
  virtual void scrollTo(const qx::dyn::Value& args);
  QX_REACT_METHOD(ScrollViewManagerModule, scrollTo);
  virtual void scrollToEnd(unsigned long long tag, bool animated);
  QX_REACT_METHOD(ScrollViewManagerModule, scrollToEnd);

  // The scroll view under tag in the bridge's shadow tree, or null.
  IScrollView* FindScrollView(unsigned long long tag);
};

}  // namespace qx::react
