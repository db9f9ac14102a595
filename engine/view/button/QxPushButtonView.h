#pragma once
// The plain button: plays the template's "Press", "Release", "Disable", "Up-Over", "Over-Up" and
// "Down-Up" timelines and reports presses, releases and clicks with its id. A press cancelled by
// leaving the button, disabling it or moving focus away emits no release signals.
//
// Threads: the main thread only.

#include <cstdint>

#include "signal/signal/QxSignal.h"
#include "view/button/QxAbstractButtonView.h"

class CQXPushButtonView : public CQXAbstractButtonView {
  QX_RTTI_SCRIPTABLE_CLASS(CQXPushButtonView, QX_RTTI_INSTANTIABLE, CQXAbstractButtonView)

 public:
  CQXPushButtonView();
  ~CQXPushButtonView() override;

  // Each with the button id.
  CQXSignal<int32_t> ButtonPressed;
  // When the press animation has finished, at once without one.
  CQXSignal<int32_t> ButtonPressedAnimationComplete;
  CQXSignal<int32_t> ButtonReleased;
  // Right after ButtonReleased.
  CQXSignal<int32_t> ButtonClicked;
  // When the release animation has finished, at once without one.
  CQXSignal<int32_t> ButtonReleasedAnimationComplete;

  bool Init() override;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnPress() override;
  void OnRelease() override;
  void OnEnter() override;
  void OnLeave() override;
  void OnCancel() override;
  void StopStateTimelines(CQXAbstractTimeline* next) override;

 private:
  void OnPressAnimationComplete();
  void OnReleaseAnimationComplete();

  CQXAbstractTimeline* m_press = nullptr;
  CQXAbstractTimeline* m_release = nullptr;
  CQXAbstractTimeline* m_disable = nullptr;
  CQXAbstractTimeline* m_upOver = nullptr;
  CQXAbstractTimeline* m_overUp = nullptr;
  CQXAbstractTimeline* m_downUp = nullptr;
};
