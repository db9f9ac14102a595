#pragma once
// The "ScrollViewManager" module: JavaScript scrolls a scroll view or a list, named by its React
// tag, to a content offset ("scrollTo") or to the end of its content ("scrollToEnd"). It sits with
// the other modules that reach shadow nodes by tag; the nodes it scrolls implement IScrollView.
//
// A tag without a node, or of a node that is no scroll view, changes nothing and logs nothing but
// the call's DEBUG line.
//
// Threads: main thread only.

#include <string>

#include "dynamic/QxDynValue.h"
#include "modules/core/NativeModule.h"
#include "shadow/IScrollView.h"
#include "signal/signal/QxSignalHandler.h"

namespace qx::react {

class ScrollViewManagerModule : public NativeModule<ScrollViewManagerModule>, public CQXSignalHandler {
 public:
  // The nodes it scrolls (modules/IScrollView.h).
  using IScrollView = qx::react::IScrollView;

  ~ScrollViewManagerModule() override;

  static const std::string& GetStaticName();  // "ScrollViewManager"

  // [tag, x, y, animated]: the tag an integer or a number holding a whole value, x and y numbers
  // (or texts holding one), animated a boolean; further elements are ignored. Anything else is
  // logged as a parse failure and scrolls nothing.
  virtual void scrollTo(const qx::dyn::Value& args);
  virtual void scrollToEnd(unsigned long long tag, bool animated);

  // The scroll view under tag in the bridge's shadow tree, or null.
  IScrollView* FindScrollView(unsigned long long tag);
};

}  // namespace qx::react
