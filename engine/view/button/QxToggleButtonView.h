#pragma once
// A button with a checked state: the unchecked state plays the plain timelines of the template,
// the checked state the "-Checked" ones, and a press and release by the user toggles the state and
// announces it. Programmatic toggles animate without announcing. While checked, the button shows
// its checked focus look itself, even when disabled (the selected button of a radio group is).
//
// Threads: the main thread only.

#include <cstdint>

#include "signal/signal/QxSignal.h"
#include "view/button/QxAbstractButtonView.h"

class CQXToggleButtonView : public CQXAbstractButtonView {
  QX_RTTI_SCRIPTABLE_CLASS(CQXToggleButtonView, QX_RTTI_INSTANTIABLE, CQXAbstractButtonView)

 public:
  CQXToggleButtonView();
  ~CQXToggleButtonView() override;

  // Each group: (checked flag, id), then the checked and the unchecked case with the id.
  // When a press starts; the flag is the state before the press.
  CQXSignal<bool, int32_t> ButtonPressed;
  CQXSignal<int32_t> CheckedButtonPressed;
  CQXSignal<int32_t> UncheckedButtonPressed;
  // When the press timeline has finished.
  CQXSignal<bool, int32_t> PressAnimationComplete;
  CQXSignal<int32_t> CheckedPressAnimationComplete;
  CQXSignal<int32_t> UncheckedPressAnimationComplete;
  // When the user changed the state; the flag is the new state.
  CQXSignal<bool, int32_t> Toggled;
  CQXSignal<int32_t> ToggledOn;
  CQXSignal<int32_t> ToggledOff;
  // Right after the toggle group.
  CQXSignal<bool, int32_t> CheckedStateChanged;
  CQXSignal<int32_t> Checked;
  CQXSignal<int32_t> Unchecked;
  // When the animation of a toggle by the user has finished.
  CQXSignal<bool, int32_t> ToggleAnimationComplete;
  CQXSignal<int32_t> ToggleOnAnimationComplete;
  CQXSignal<int32_t> ToggleOffAnimationComplete;

  bool Init() override;
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) override;

  bool IsChecked() const { return m_checked; }
  // False when the button is disabled: the state changed, silently and without animation.
  bool ToggleOn(bool programmatic);
  bool ToggleOff(bool programmatic);
  bool ToggleOn() { return ToggleOn(true); }
  bool ToggleOff() { return ToggleOff(true); }
  void SetChecked(bool checked);
  // Sets both without toggle signals; the button's focusability stays as it is.
  void SetEnabledAndChecked(bool enabled, bool checked);

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnPress() override;
  void OnRelease() override;
  void OnEnter() override;
  void OnLeave() override;
  void OnCancel() override;
  void StopStateTimelines(CQXAbstractTimeline* next) override;
  virtual void OnToggleOn(bool programmatic);
  virtual void OnToggleOff(bool programmatic);
  virtual void StopFocusTimelines();

 private:
  bool HandleCheckedFocus(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event);
  void OnCheckedPressComplete();
  void OnUncheckedPressComplete();
  void OnToggleOnComplete();
  void OnToggleOffComplete();

  bool m_checked = false;
  CQXAbstractTimeline* m_press = nullptr;
  CQXAbstractTimeline* m_pressChecked = nullptr;
  CQXAbstractTimeline* m_toggleOn = nullptr;
  CQXAbstractTimeline* m_toggleOff = nullptr;
  CQXAbstractTimeline* m_disable = nullptr;
  CQXAbstractTimeline* m_disableChecked = nullptr;
  CQXAbstractTimeline* m_upOver = nullptr;
  CQXAbstractTimeline* m_upOverChecked = nullptr;
  CQXAbstractTimeline* m_overUp = nullptr;
  CQXAbstractTimeline* m_overUpChecked = nullptr;
  CQXAbstractTimeline* m_downUp = nullptr;
  CQXAbstractTimeline* m_downUpChecked = nullptr;
  CQXAbstractTimeline* m_focusInChecked = nullptr;
  CQXAbstractTimeline* m_focusOutChecked = nullptr;
  CQXAbstractTimeline* m_focusInToggleTransition = nullptr;
  CQXAbstractTimeline* m_focusInCheckedToggleTransition = nullptr;
};
