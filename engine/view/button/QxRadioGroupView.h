#pragma once
// A set of toggle buttons of which exactly one is selected: its direct child toggles, wired once
// in Init. Selecting one (by a press, or by name) unchecks and re-enables the others and disables
// the selected one, so pressing it again cannot unselect it; the selection is announced by the
// selected child's name.
//
// Threads: the main thread only.

#include <cstdint>

#include "foundation/string/QxString.h"
#include "signal/signal/QxSignal.h"
#include "view/QxSceneView.h"

class CQXRadioGroupView : public CQXSceneView {
  QX_RTTI_SCRIPTABLE_CLASS(CQXRadioGroupView, QX_RTTI_INSTANTIABLE, CQXSceneView)

 public:
  CQXRadioGroupView();
  ~CQXRadioGroupView() override;

  // With the name of the toggle that became selected.
  CQXSignal<const CQXString&> SelectionChanged;

  // The scene view's Init, then every direct child toggle gets its node's unique number as button
  // id and reports its toggles here. Children added later are not wired.
  bool Init() override;
  // Selects the first direct child toggle of that name; nothing when there is none.
  void SelectByName(const CQXString& name);
  // A child toggle changed state; a toggle turned on becomes the selection.
  void OnToggled(bool checked, int32_t id);
};
