#pragma once
// Shows one of its child views at a time. A switch plays the outgoing child's Out animation and
// then the incoming child's In animation, one after the other; a child without an Out animation
// disappears at once, one without an In animation appears at once. A switch during a switch first
// brings the running one to its end.
//
// Threads: the main thread only, like every view.

#include <memory>

#include "view/QxSceneView.h"

class CQXSerialTimelineGroup;

class CQXStackView : public CQXSceneView {
  QX_RTTI_SCRIPTABLE_CLASS(CQXStackView, QX_RTTI_INSTANTIABLE, CQXSceneView)

 public:
  CQXStackView();
  ~CQXStackView() override;

  // The scene view's Init, then a pick mesh; every child view starts hidden.
  bool Init() override;

  // Switches to view, a direct child, or to none (null). False when view is already current or
  // is no direct child; either way a running switch is brought to its end first.
  bool SetCurrentView(CQXSceneView* view);
  // Null when none is shown (or the child is gone).
  CQXSceneView* GetCurrentView() const;
  // The child the last switch hides; null when none.
  CQXSceneView* GetPreviousView() const;
  // Null before Init.
  CQXSerialTimelineGroup* GetTransition() const { return m_transition.get(); }

 private:
  void OnPreviousOutCompleted();
  void DisconnectPreviousOut();

  std::shared_ptr<CQXSceneNodeProxy> m_current;
  std::shared_ptr<CQXSceneNodeProxy> m_previous;
  std::unique_ptr<CQXSerialTimelineGroup> m_transition;
};
