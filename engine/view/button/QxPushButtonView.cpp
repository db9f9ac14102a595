/*
 * Maps the button hooks to six optional timelines and to signals that carry the button id. Init
 * looks the timelines up once; where one is null, enter, leave, press and release play the
 * opposite timeline backwards. Press and release signals go out before the animation starts, and
 * the completion signal follows from the timeline's end, or at once when there is nothing to play.
 */
#include "view/button/QxPushButtonView.h"

#include "animation/QxAbstractTimeline.h"
#include "foundation/diagnostics/QxLog.h"

QX_RTTI_REGISTER(CQXPushButtonView);

namespace {

// View-state codes of the timelines.
constexpr int32_t kUpOver = 1;
constexpr int32_t kOverUp = 2;
constexpr int32_t kDownUp = 3;
constexpr int32_t kDisable = 17;
constexpr int32_t kPress = 18;
constexpr int32_t kRelease = 19;

}  // namespace

CQXPushButtonView::CQXPushButtonView() = default;

CQXPushButtonView::~CQXPushButtonView() = default;

bool CQXPushButtonView::Init() {
  if (!CQXAbstractButtonView::Init()) {
    QX_LOG("CQXPushButtonView", CQXLogSeverity::Error, "Could not initialize");
    return false;
  }
  m_press = GetTimelineForState(kPress, Auto);
  m_release = GetTimelineForState(kRelease, Auto);
  m_disable = GetTimelineForState(kDisable, Auto);
  m_upOver = GetTimelineForState(kUpOver, Auto);
  m_overUp = GetTimelineForState(kOverUp, Auto);
  m_downUp = GetTimelineForState(kDownUp, Auto);
  // The base Init does not set up keys and focus, so this call has to.
  UpdateKeyHandling();
  return true;
}

void CQXPushButtonView::OnEnable() { Play(m_disable, false); }

void CQXPushButtonView::OnDisable() {
  // Both flags are cleared here because HandleEvent no longer changes them once m_enabled is
  // false. Each Play stops the one before, so the disable timeline, if there is one, is the one
  // left running.
  if (IsHovered()) {
    SetHovered(false);
    OnLeave();
  }
  if (IsPressed()) {
    SetPressed(false);
    OnCancel();
  }
  Play(m_disable, true);
}

void CQXPushButtonView::OnEnter() {
  if (m_upOver != nullptr) {
    Play(m_upOver, true);
  } else {
    Play(m_overUp, false);
  }
}

void CQXPushButtonView::OnLeave() {
  if (m_overUp != nullptr) {
    Play(m_overUp, true);
  } else {
    Play(m_upOver, false);
  }
}

void CQXPushButtonView::OnPress() {
  StopStateTimelines(nullptr);
  ButtonPressed.Emit(GetButtonId());
  // With only m_release present, a press runs it from its end to its start, so completion arrives
  // through CompletedReverse.
  if (m_press != nullptr) {
    m_press->CompletedForward.Connect(*this, &CQXPushButtonView::OnPressAnimationComplete);
    Play(m_press, true);
  } else if (m_release != nullptr) {
    m_release->CompletedReverse.Connect(*this, &CQXPushButtonView::OnPressAnimationComplete);
    Play(m_release, false);
  } else {
    OnPressAnimationComplete();
  }
}

void CQXPushButtonView::OnRelease() {
  StopStateTimelines(nullptr);
  ButtonReleased.Emit(GetButtonId());
  ButtonClicked.Emit(GetButtonId());
  if (m_release != nullptr) {
    m_release->CompletedForward.Connect(*this, &CQXPushButtonView::OnReleaseAnimationComplete);
    Play(m_release, true);
  } else if (m_press != nullptr) {
    m_press->CompletedReverse.Connect(*this, &CQXPushButtonView::OnReleaseAnimationComplete);
    Play(m_press, false);
  } else {
    OnReleaseAnimationComplete();
  }
}

void CQXPushButtonView::OnCancel() {
  if (m_downUp != nullptr) {
    Play(m_downUp, true);
  } else if (m_release != nullptr) {
    // An earlier release may have connected this handler; it is removed so that a cancel does not
    // report a finished release. The next OnRelease connects it again.
    m_release->CompletedForward.Disconnect(*this, &CQXPushButtonView::OnReleaseAnimationComplete);
    Play(m_release, true);
  } else if (m_press != nullptr) {
    m_press->CompletedReverse.Disconnect(*this, &CQXPushButtonView::OnReleaseAnimationComplete);
    Play(m_press, false);
  }
}

void CQXPushButtonView::StopStateTimelines(CQXAbstractTimeline* /*next*/) {
  // The next timeline is not spared: if it is running, it is stopped too and Play then starts it
  // afresh.
  for (CQXAbstractTimeline* timeline : {m_press, m_release, m_disable, m_upOver, m_overUp, m_downUp}) {
    if (timeline != nullptr && timeline->IsRunning()) timeline->Stop();
  }
}

void CQXPushButtonView::OnPressAnimationComplete() { ButtonPressedAnimationComplete.Emit(GetButtonId()); }

void CQXPushButtonView::OnReleaseAnimationComplete() { ButtonReleasedAnimationComplete.Emit(GetButtonId()); }
