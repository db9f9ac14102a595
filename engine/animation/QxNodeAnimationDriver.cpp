/*
 * Forwards the scene's node animation calls to an owned CQXAnimation and relays that animation's
 * start, update and end callbacks to a single listener. The driver registers itself with the
 * animation on construction and unregisters on destruction. Until a listener is set, the callbacks
 * are dropped.
 */
#include "animation/QxNodeAnimationDriver.h"

#include "animation/QxTimeInterpolator.h"

namespace {

std::unique_ptr<IQXNodeAnimation> MakeDriver() { return std::make_unique<CQXNodeAnimationDriver>(); }

}  // namespace

CQXNodeAnimationDriver::CQXNodeAnimationDriver() {
  m_animation.SetInterpolator(CQXInterpolateQuadEaseInEaseOut::GetShared());
  m_animation.AddListener(this);
}

CQXNodeAnimationDriver::~CQXNodeAnimationDriver() { m_animation.RemoveListener(this); }

void CQXNodeAnimationDriver::InstallFactory() { IQXNodeAnimation::SetFactory(&MakeDriver); }

void CQXNodeAnimationDriver::UninstallFactory() { IQXNodeAnimation::SetFactory(nullptr); }

// Only the pointer is kept, so the listener must outlive the driver or be cleared with null.
void CQXNodeAnimationDriver::SetListener(IQXNodeAnimation::Listener* listener) { m_listener = listener; }

void CQXNodeAnimationDriver::SetDuration(uint64_t milliseconds) { m_animation.SetDuration(milliseconds); }

void CQXNodeAnimationDriver::SetInterpolator(CQXTimeInterpolator* interpolator) {
  // Null brings back the easing set in the constructor, so the animation is not handed a null
  // interpolator from here.
  m_animation.SetInterpolator(interpolator != nullptr ? interpolator : CQXInterpolateQuadEaseInEaseOut::GetShared());
}

void CQXNodeAnimationDriver::Start() {
  // A finished run starts again from the beginning; the animation itself waits for a stop first.
  if (m_animation.GetState() == CQXAnimation::Finished) m_animation.Stop();
  m_animation.Start();
}

void CQXNodeAnimationDriver::Stop() { m_animation.Stop(); }

void CQXNodeAnimationDriver::SetRepeatCount(int32_t count) {
  // All negative counts become the single value kUnset. A plain cast would turn each into a
  // different huge count, -2 for instance into 18446744073709551614. Zero and positive counts pass
  // unchanged.
  m_animation.SetRepeatCount(count < 0 ? CQXAnimation::kUnset : static_cast<uint64_t>(count));
}

void CQXNodeAnimationDriver::Pause() { m_animation.Pause(); }

void CQXNodeAnimationDriver::Reverse() { m_animation.Reverse(); }

void CQXNodeAnimationDriver::SetReversed(bool reversed) { m_animation.SetReversed(reversed); }

bool CQXNodeAnimationDriver::IsReversed() const { return m_animation.IsReversed(); }

IQXNodeAnimation::State CQXNodeAnimationDriver::GetState() const {
  switch (m_animation.GetState()) {
    case CQXAnimation::Running:
      return Running;
    case CQXAnimation::Paused:
      return Paused;
    // Finished has no counterpart in the scene's interface and reads as Stopped, as does any state
    // not listed above.
    default:
      return Stopped;
  }
}

void CQXNodeAnimationDriver::OnAnimationUpdate(CQXAnimation*, float fraction) {
  if (m_listener != nullptr) m_listener->OnAnimationUpdate(fraction);
}

void CQXNodeAnimationDriver::OnAnimationStart(CQXAnimation*) {
  if (m_listener != nullptr) m_listener->OnAnimationStart();
}

void CQXNodeAnimationDriver::OnAnimationEnd(CQXAnimation*) {
  if (m_listener != nullptr) m_listener->OnAnimationEnd();
}
