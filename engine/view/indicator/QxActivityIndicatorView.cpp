/*
 * Shows a busy animation once a delay timer fires and hides it after an exit animation. Signals
 * tie the parts together: the elapsed delay turns the toggle on and starts the loop, and the
 * toggle's completed change either reports the start or ends the loop. Init makes these
 * connections, so it has to succeed before Start is of use.
 */
#include "view/indicator/QxActivityIndicatorView.h"

#include "animation/QxAbstractTimeline.h"

QX_RTTI_REGISTER(CQXActivityIndicatorView);

CQXActivityIndicatorView::CQXActivityIndicatorView() = default;

CQXActivityIndicatorView::~CQXActivityIndicatorView() = default;

bool CQXActivityIndicatorView::Init() {
  if (!CQXSceneView::Init()) return false;
  if (!GetRequiredTimeline(m_loop, "Loop", true, "CQXActivityIndicatorView", Auto)) return false;
  m_toggle.SetTimelines(GetInTimeline(), GetOutTimeline());
  m_toggle.StateChangeCompleted.Connect(*this, &CQXActivityIndicatorView::OnToggleStateChanged);
  m_delay.SetInterval(0);
  m_delay.SetSingleShot(true);
  m_delay.TimedOut.Connect(*this, &CQXActivityIndicatorView::OnDelayElapsed);
  CQXSceneNode::Hide();
  return true;
}

void CQXActivityIndicatorView::Start() {
  m_delay.Stop();
  m_delay.Start();
}

void CQXActivityIndicatorView::Stop() {
  m_delay.Stop();
  m_toggle.ToggleOff();
}

void CQXActivityIndicatorView::SetDelay(int32_t milliseconds) {
  m_delay.SetInterval(milliseconds > 0 ? static_cast<uint64_t>(milliseconds) : 0);
}

void CQXActivityIndicatorView::OnDelayElapsed(int /*timerId*/) {
  CQXSceneNode::Show();
  m_toggle.ToggleOn();
  if (m_loop == nullptr) return;
  m_loop->Completed.Connect(*this, &CQXActivityIndicatorView::OnLoopCompleted);
  m_loop->StartForward();
}

// Restarting on completion makes the loop endless, so OnToggleStateChanged has to disconnect this
// slot.
void CQXActivityIndicatorView::OnLoopCompleted() {
  if (m_loop != nullptr) m_loop->StartForward();
}

void CQXActivityIndicatorView::OnToggleStateChanged(CQXAnimationToggleController::State state) {
  if (state == CQXAnimationToggleController::On) {
    IndicatorStarted.Emit();
    return;
  }
  // Stop leaves the loop running, so it keeps moving during the Out animation and is halted here.
  if (m_loop != nullptr) {
    m_loop->Pause();
    m_loop->Completed.Disconnect(*this, &CQXActivityIndicatorView::OnLoopCompleted);
  }
  CQXSceneNode::Hide();
  IndicatorStopped.Emit();
}
