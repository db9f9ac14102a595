/*
 * Adds a checked flag to the button and picks timelines by it. A release by the user goes through
 * ToggleOn or ToggleOff, which change the flag, emit the signals and then animate;
 * SetEnabledAndChecked changes the state without those toggle signals. Each animation is chosen
 * from a preference list, so a template may leave timelines out. State timelines and focus
 * timelines are stopped separately, which lets a focus look run beside a press or toggle
 * animation.
 */
#include "view/button/QxToggleButtonView.h"

#include <initializer_list>

#include "animation/QxAbstractTimeline.h"
#include "foundation/diagnostics/QxLog.h"

QX_RTTI_REGISTER(CQXToggleButtonView);

namespace {

// View-state codes of the timelines.
constexpr int32_t kToggleUpOver = 1;
constexpr int32_t kToggleOverUp = 2;
constexpr int32_t kToggleDownUp = 3;
constexpr int32_t kUpOverChecked = 8;
constexpr int32_t kOverUpChecked = 9;
constexpr int32_t kDownUpChecked = 13;
constexpr int32_t kDisableChecked = 16;
constexpr int32_t kToggleDisable = 17;
constexpr int32_t kTogglePress = 18;
constexpr int32_t kToggleOn = 20;
constexpr int32_t kPressChecked = 23;
constexpr int32_t kToggleOff = 26;
constexpr int32_t kFocusInChecked = 33;
constexpr int32_t kFocusOutChecked = 34;
constexpr int32_t kFocusInToggleTransition = 35;
constexpr int32_t kFocusInCheckedToggleTransition = 36;

// The first timeline that exists, and whether it plays forward.
struct Choice {
  CQXAbstractTimeline* timeline = nullptr;
  bool forward = true;
};

// List order is preference order. With m_toggleOn null and m_toggleOff set, the list in OnToggleOn
// yields m_toggleOff played backwards. When all are null the result has a null timeline, which
// Play ignores.
Choice FirstOf(std::initializer_list<Choice> choices) {
  for (const Choice& choice : choices) {
    if (choice.timeline != nullptr) return choice;
  }
  return {};
}

}  // namespace

CQXToggleButtonView::CQXToggleButtonView() = default;

CQXToggleButtonView::~CQXToggleButtonView() = default;

bool CQXToggleButtonView::Init() {
  if (!CQXAbstractButtonView::Init()) {
    QX_LOG("CQXToggleButtonView", CQXLogSeverity::Error, "Could not initialize");
    return false;
  }
  m_press = GetTimelineForState(kTogglePress, Auto);
  m_pressChecked = GetTimelineForState(kPressChecked, Auto);
  m_toggleOn = GetTimelineForState(kToggleOn, Auto);
  m_toggleOff = GetTimelineForState(kToggleOff, Auto);
  m_disable = GetTimelineForState(kToggleDisable, Auto);
  m_disableChecked = GetTimelineForState(kDisableChecked, Auto);
  m_upOver = GetTimelineForState(kToggleUpOver, Auto);
  m_upOverChecked = GetTimelineForState(kUpOverChecked, Auto);
  m_overUp = GetTimelineForState(kToggleOverUp, Auto);
  m_overUpChecked = GetTimelineForState(kOverUpChecked, Auto);
  m_downUp = GetTimelineForState(kToggleDownUp, Auto);
  m_downUpChecked = GetTimelineForState(kDownUpChecked, Auto);
  // The checked focus timelines are looked up only when the plain one exists, and the transitions
  // only when the checked focus-in exists too. Otherwise they stay null, and the code that uses
  // them takes null as missing.
  if (GetFocusInTimeline() != nullptr) {
    m_focusInChecked = GetTimelineForState(kFocusInChecked, Auto);
    m_focusOutChecked = GetTimelineForState(kFocusOutChecked, Auto);
    if (m_focusInChecked != nullptr) {
      m_focusInToggleTransition = GetTimelineForState(kFocusInToggleTransition, Auto);
      m_focusInCheckedToggleTransition = GetTimelineForState(kFocusInCheckedToggleTransition, Auto);
    }
  }
  UpdateKeyHandling();
  // The button starts drawn unchecked.
  if (m_toggleOff != nullptr) {
    // The end of the toggle-off timeline and the start of the toggle-on timeline both stand for
    // the unchecked look, matching m_checked, which starts false.
    m_toggleOff->SeekToPercentage(1.0f);
  } else if (m_toggleOn != nullptr) {
    m_toggleOn->SeekToPercentage(0.0f);
  }
  return true;
}

// ---- State hooks ----

void CQXToggleButtonView::OnEnable() { Play(m_checked ? m_disableChecked : m_disable, false); }

void CQXToggleButtonView::OnDisable() {
  // HandleEvent ignores pointer and key changes once the button is disabled, so a hover or press
  // still open is closed here. The disable timeline comes last because each Play stops the state
  // timelines before it.
  if (IsHovered()) {
    SetHovered(false);
    OnLeave();
  }
  if (IsPressed()) {
    SetPressed(false);
    OnCancel();
  }
  Play(m_checked ? m_disableChecked : m_disable, true);
}

void CQXToggleButtonView::OnEnter() {
  // Entering plays the up-over timeline forward or, failing that, the over-up one backwards,
  // within the set that matches m_checked. OnLeave mirrors this.
  const Choice choice = m_checked ? FirstOf({{m_upOverChecked, true}, {m_overUpChecked, false}})
                                  : FirstOf({{m_upOver, true}, {m_overUp, false}});
  Play(choice.timeline, choice.forward);
}

void CQXToggleButtonView::OnLeave() {
  const Choice choice = m_checked ? FirstOf({{m_overUpChecked, true}, {m_upOverChecked, false}})
                                  : FirstOf({{m_overUp, true}, {m_upOver, false}});
  Play(choice.timeline, choice.forward);
}

void CQXToggleButtonView::OnPress() {
  StopStateTimelines(nullptr);
  ButtonPressed.Emit(m_checked, GetButtonId());
  // A press leaves m_checked alone; only the release toggles it. Without a press timeline for the
  // current state, no press-complete signal follows.
  if (m_checked) {
    CheckedButtonPressed.Emit(GetButtonId());
    if (m_pressChecked != nullptr) {
      m_pressChecked->CompletedForward.Connect(*this, &CQXToggleButtonView::OnCheckedPressComplete);
      Play(m_pressChecked, true);
    }
  } else {
    UncheckedButtonPressed.Emit(GetButtonId());
    if (m_press != nullptr) {
      m_press->CompletedForward.Connect(*this, &CQXToggleButtonView::OnUncheckedPressComplete);
      Play(m_press, true);
    }
  }
}

void CQXToggleButtonView::OnRelease() {
  StopStateTimelines(nullptr);
  // The false argument marks a toggle by the user, which makes ToggleOn and ToggleOff emit their
  // signals.
  if (m_checked) {
    ToggleOff(false);
  } else {
    ToggleOn(false);
  }
}

void CQXToggleButtonView::OnCancel() {
  if (m_checked) {
    if (m_downUpChecked != nullptr) {
      Play(m_downUpChecked, true);
    } else if (m_pressChecked != nullptr) {
      // OnToggleOn can fall back to this timeline played backwards and connect OnToggleOnComplete
      // to it. The handler is removed so that it does not run when a cancelled press rewinds the
      // same timeline.
      m_pressChecked->CompletedReverse.Disconnect(*this, &CQXToggleButtonView::OnToggleOnComplete);
      Play(m_pressChecked, false);
    }
  } else if (m_downUp != nullptr) {
    Play(m_downUp, true);
  } else if (m_press != nullptr) {
    // Likewise for OnToggleOffComplete, which OnToggleOff connects when m_press is its fallback.
    m_press->CompletedReverse.Disconnect(*this, &CQXToggleButtonView::OnToggleOffComplete);
    Play(m_press, false);
  }
}

void CQXToggleButtonView::StopStateTimelines(CQXAbstractTimeline* /*next*/) {
  for (CQXAbstractTimeline* timeline :
       {m_press, m_pressChecked, m_toggleOn, m_toggleOff, m_disable, m_disableChecked, m_upOver, m_upOverChecked,
        m_overUp, m_overUpChecked, m_downUp, m_downUpChecked}) {
    if (timeline != nullptr && timeline->IsRunning()) timeline->Stop();
  }
}

// Used by HandleCheckedFocus before it starts a focus timeline, so that focus-in and focus-out do
// not run against each other.
void CQXToggleButtonView::StopFocusTimelines() {
  for (CQXAbstractTimeline* timeline :
       {GetFocusInTimeline(), m_focusInChecked, GetFocusOutTimeline(), m_focusOutChecked}) {
    if (timeline != nullptr && timeline->IsRunning()) timeline->Stop();
  }
}

// ---- Toggling ----

bool CQXToggleButtonView::ToggleOn(bool programmatic) {
  // Already checked counts as success, with no signal and no animation.
  if (m_checked) return true;
  // The flag changes before the signals go out. When a radio group answers Toggled with
  // SetEnabledAndChecked(false, true), it finds the button already checked and only disables it;
  // the toggle animation is then started once, by OnToggleOn below.
  m_checked = true;
  if (!IsEnabled()) return false;
  if (!programmatic) {
    Toggled.Emit(true, GetButtonId());
    ToggledOn.Emit(GetButtonId());
    CheckedStateChanged.Emit(true, GetButtonId());
    Checked.Emit(GetButtonId());
  }
  OnToggleOn(programmatic);
  return true;
}

bool CQXToggleButtonView::ToggleOff(bool programmatic) {
  if (!m_checked) return true;
  m_checked = false;
  // The flag has already changed at this point; false tells the caller that nothing was announced
  // or animated.
  if (!IsEnabled()) return false;
  if (!programmatic) {
    Toggled.Emit(false, GetButtonId());
    ToggledOff.Emit(GetButtonId());
    CheckedStateChanged.Emit(false, GetButtonId());
    Unchecked.Emit(GetButtonId());
  }
  OnToggleOff(programmatic);
  return true;
}

// The result is dropped, so a caller cannot tell from here that a disabled button changed its flag
// without animating.
void CQXToggleButtonView::SetChecked(bool checked) {
  if (checked) {
    ToggleOn(true);
  } else {
    ToggleOff(true);
  }
}

void CQXToggleButtonView::OnToggleOn(bool programmatic) {
  // Rewinding a press timeline is the last resort, the checked one before the plain one.
  const Choice choice = FirstOf({{m_toggleOn, true}, {m_toggleOff, false}, {m_pressChecked, false}, {m_press, false}});
  if (!programmatic) {
    // The handler is connected before Play starts the timeline, so its end cannot be missed. With
    // no timeline the completion is reported at once.
    if (choice.timeline == nullptr) {
      OnToggleOnComplete();
    } else if (choice.forward) {
      choice.timeline->CompletedForward.Connect(*this, &CQXToggleButtonView::OnToggleOnComplete);
    } else {
      choice.timeline->CompletedReverse.Connect(*this, &CQXToggleButtonView::OnToggleOnComplete);
    }
  }
  Play(choice.timeline, choice.forward);
  if (!IsFocused()) return;
  CQXAbstractTimeline* focusIn = GetFocusInTimeline();
  // A focused button must also change its focus look. Without a transition timeline it jumps: the
  // plain focus-in is paused and set to its start, and the checked one is set to its end.
  if (m_focusInToggleTransition != nullptr) {
    m_focusInToggleTransition->StartForward();
  } else if (m_focusInChecked != nullptr && focusIn != nullptr) {
    focusIn->Pause();
    focusIn->SeekToPercentage(0.0f);
    m_focusInChecked->SeekToPercentage(1.0f);
  }
}

void CQXToggleButtonView::OnToggleOff(bool programmatic) {
  const Choice choice = FirstOf({{m_toggleOff, true}, {m_toggleOn, false}, {m_press, false}});
  // An earlier toggle by the user may have left the handler on m_press. It is removed first, so a
  // programmatic toggle that rewinds m_press does not run it; a user's toggle connects it again
  // below.
  if (choice.timeline != nullptr && choice.timeline == m_press)
    m_press->CompletedReverse.Disconnect(*this, &CQXToggleButtonView::OnToggleOffComplete);
  if (!programmatic) {
    if (choice.timeline == nullptr) {
      OnToggleOffComplete();
    } else if (choice.forward) {
      choice.timeline->CompletedForward.Connect(*this, &CQXToggleButtonView::OnToggleOffComplete);
    } else {
      choice.timeline->CompletedReverse.Connect(*this, &CQXToggleButtonView::OnToggleOffComplete);
    }
  }
  Play(choice.timeline, choice.forward);
  if (!IsFocused()) return;
  CQXAbstractTimeline* focusIn = GetFocusInTimeline();
  // The transition out of the checked focus look is preferred, then the transition into it played
  // backwards, and last the jump, which is the reverse of the one in OnToggleOn.
  if (m_focusInCheckedToggleTransition != nullptr) {
    m_focusInCheckedToggleTransition->StartForward();
  } else if (m_focusInToggleTransition != nullptr) {
    m_focusInToggleTransition->StartReverse();
  } else if (m_focusInChecked != nullptr && focusIn != nullptr) {
    m_focusInChecked->Pause();
    m_focusInChecked->SeekToPercentage(0.0f);
    focusIn->SeekToPercentage(1.0f);
  }
}

void CQXToggleButtonView::SetEnabledAndChecked(bool enabled, bool checked) {
  // Setting the bare flag and calling the hook skips UpdateKeyHandling, so focusability and key
  // handlers stay. The hook runs while m_checked is still old: going from disabled and checked to
  // enabled and unchecked, OnEnable rewinds m_disableChecked, then OnToggleOff replaces it with
  // the toggle-off animation.
  if (enabled != IsEnabled()) {
    SetEnabledFlag(enabled);
    if (enabled) {
      OnEnable();
    } else {
      OnDisable();
    }
  }
  if (checked != m_checked) {
    m_checked = checked;
    if (checked) {
      OnToggleOn(true);
    } else {
      OnToggleOff(true);
    }
  }
}

// ---- Signals of finished animations ----

void CQXToggleButtonView::OnCheckedPressComplete() {
  PressAnimationComplete.Emit(true, GetButtonId());
  CheckedPressAnimationComplete.Emit(GetButtonId());
}

void CQXToggleButtonView::OnUncheckedPressComplete() {
  PressAnimationComplete.Emit(false, GetButtonId());
  UncheckedPressAnimationComplete.Emit(GetButtonId());
}

// The flag is fixed rather than read from m_checked, so the signal names the toggle whose
// animation ended even if the state has changed since.
void CQXToggleButtonView::OnToggleOnComplete() {
  ToggleAnimationComplete.Emit(true, GetButtonId());
  ToggleOnAnimationComplete.Emit(GetButtonId());
}

void CQXToggleButtonView::OnToggleOffComplete() {
  ToggleAnimationComplete.Emit(false, GetButtonId());
  ToggleOffAnimationComplete.Emit(GetButtonId());
}

// ---- Focus while checked ----

bool CQXToggleButtonView::HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) {
  // This comes before the base handling because the base sends a disabled button's events straight
  // to the scene view, and a checked button may be disabled. A false result lets the base handle
  // the event.
  if (m_checked && event != nullptr && event->GetPhase() == CQXEvent::AtTarget &&
      (event->GetType() == CQXEvent::FocusIn || event->GetType() == CQXEvent::FocusOut) &&
      HandleCheckedFocus(dispatcher, event))
    return true;
  return CQXAbstractButtonView::HandleEvent(dispatcher, event);
}

bool CQXToggleButtonView::HandleCheckedFocus(const std::shared_ptr<CQXEventDispatcher>& /*dispatcher*/,
                                             CQXEvent* event) {
  // The checked timeline is preferred, with the plain one as the fallback.
  CQXAbstractTimeline* focusIn = m_focusInChecked != nullptr ? m_focusInChecked : GetFocusInTimeline();
  if (event->GetType() == CQXEvent::FocusIn) {
    if (focusIn == nullptr) return false;
    StopFocusTimelines();
    focusIn->StartForward();
    return true;
  }
  bool cancelled = false;
  // The press is cancelled here because returning true keeps the event from the base, whose
  // FocusOut case would otherwise do it.
  if (IsPressed()) {
    SetPressed(false);
    OnCancel();
    cancelled = true;
  }
  CQXAbstractTimeline* focusOut = m_focusOutChecked != nullptr ? m_focusOutChecked : GetFocusOutTimeline();
  if (focusOut != nullptr) {
    StopFocusTimelines();
    focusOut->StartForward();
    return true;
  }
  // Without a focus-out timeline, the focus-in one is run backwards.
  if (focusIn != nullptr) {
    StopFocusTimelines();
    focusIn->StartReverse();
    return true;
  }
  // With no focus timeline at all, the event counts as handled only if it cancelled a press.
  return cancelled;
}
