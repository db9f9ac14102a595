#pragma once
// Whether a view's template asks for the view to take focus: its "focusable" property, read as a
// boolean ("true", "enabled", "enable", "active"). Views that answer keys only while focused (the
// scroll bar, the scrolling text) make themselves focusable from it.
//
// Threads: the main thread, like the views.

#include "foundation/string/QxString.h"
#include "view/QxSceneView.h"

inline bool QxIsFocusRequired(const CQXSceneView& view) {
  CQXString value;
  return view.GetProperty("focusable", &value) && value.ToBool();
}
