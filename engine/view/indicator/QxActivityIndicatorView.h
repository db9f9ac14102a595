#pragma once
// A busy indicator: Start shows it after a delay with its In animation and loops its "Loop"
// timeline; Stop plays its Out animation and hides it. The In and Out timelines are the two ends
// of a toggle, so a Stop during the entry turns the entry round where it stands.
//
// Threads: the main thread only, like every view; its delay is an engine timer.

#include <cstdint>

#include "animation/QxAnimationToggleController.h"
#include "signal/signal/QxSignal.h"
#include "signal/time/QxTimer.h"
#include "view/QxSceneView.h"

class CQXAbstractTimeline;

class CQXActivityIndicatorView : public CQXSceneView {
  QX_RTTI_SCRIPTABLE_CLASS(CQXActivityIndicatorView, QX_RTTI_INSTANTIABLE, CQXSceneView)

 public:
  // The In animation completed.
  CQXSignal<> IndicatorStarted;
  // The Out animation completed and the view is hidden.
  CQXSignal<> IndicatorStopped;

  CQXActivityIndicatorView();
  ~CQXActivityIndicatorView() override;

  // The scene view's Init, then the "Loop" timeline (required: false, logged, without it), the
  // toggle and the delay; the view starts hidden.
  bool Init() override;

  // Counts the delay from zero again.
  void Start();
  // Cancels a pending appearance, or hides the shown indicator through its Out animation.
  void Stop();
  void SetDelay(int32_t milliseconds);

  CQXAbstractTimeline* GetLoopTimeline() const { return m_loop; }

 private:
  void OnDelayElapsed(int timerId);
  void OnToggleStateChanged(CQXAnimationToggleController::State state);
  void OnLoopCompleted();

  CQXAbstractTimeline* m_loop = nullptr;
  CQXAnimationToggleController m_toggle;
  CQXTimer m_delay;
};
