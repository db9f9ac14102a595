#pragma once
// Drives node property animations and sprite playback (IQXNodeAnimation, the scene's seam) with a
// CQXAnimation on the engine clock. The framework installs the factory when it creates the clock
// and removes it before the clock goes.
//
// Threads: the main thread only, like the nodes it moves.

#include <memory>

#include "animation/QxAnimation.h"
#include "scene/node/QxNodeAnimation.h"

class CQXNodeAnimationDriver final : public IQXNodeAnimation, private CQXAnimation::Listener {
 public:
  CQXNodeAnimationDriver();
  ~CQXNodeAnimationDriver() override;

  // Makes IQXNodeAnimation::Create hand out drivers; UninstallFactory makes it hand out none.
  static void InstallFactory();
  static void UninstallFactory();

  void SetListener(IQXNodeAnimation::Listener* listener) override;
  void SetDuration(uint64_t milliseconds) override;
  void SetInterpolator(CQXTimeInterpolator* interpolator) override;
  void Start() override;
  void Stop() override;
  void SetRepeatCount(int32_t count) override;
  void Pause() override;
  void Reverse() override;
  void SetReversed(bool reversed) override;
  bool IsReversed() const override;
  State GetState() const override;

 private:
  void OnAnimationUpdate(CQXAnimation* animation, float fraction) override;
  void OnAnimationStart(CQXAnimation* animation) override;
  void OnAnimationEnd(CQXAnimation* animation) override;

  CQXAnimation m_animation;
  IQXNodeAnimation::Listener* m_listener = nullptr;
};
