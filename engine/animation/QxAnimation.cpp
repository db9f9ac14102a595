/*
 * Counts elapsed milliseconds, turns them into an eased fraction and hands it to listeners. Start
 * performs an Update(0) and then registers with the clock, whose frames reach Update through
 * OnUpdate. Update moves the state from Stopped to Running to Finished and notifies listeners of
 * the start, the new fraction and the end, in that order. A listener may destroy the animation, so
 * calls out to listeners run under a Guard, and the code returns without touching its state once
 * the guard reports it gone.
 */
#include "animation/QxAnimation.h"

#include <algorithm>
#include <vector>

#include "animation/QxTimeInterpolator.h"
#include "foundation/diagnostics/QxLog.h"

// The defaults do nothing, so a listener overrides only the callbacks it needs.
void CQXAnimation::Listener::OnAnimationUpdate(CQXAnimation*, float) {}
void CQXAnimation::Listener::OnAnimationStart(CQXAnimation*) {}
void CQXAnimation::Listener::OnAnimationEnd(CQXAnimation*) {}

class CQXAnimationPriv {
 public:
  // Tells the code that called out to a listener whether the animation survived the call: the
  // destructor raises the flag of the innermost guard, and each guard passes it on to the one it
  // nests in, so no frame touches the animation once it is gone.
  class Guard {
   public:
    explicit Guard(CQXAnimationPriv& priv) : m_priv(priv), m_outer(priv.destroyed) { priv.destroyed = &m_gone; }
    ~Guard() {
      // Once the animation is gone m_priv refers to freed memory, so only the outer guard's flag,
      // which lives on the stack, may be written.
      if (!m_gone) {
        m_priv.destroyed = m_outer;
      } else if (m_outer != nullptr) {
        *m_outer = true;
      }
    }
    // The animation stores the address of m_gone, so a guard has to stay where it was built.
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    bool Gone() const { return m_gone; }

   private:
    CQXAnimationPriv& m_priv;
    bool* m_outer;
    bool m_gone = false;
  };

  // Calls each listener in order; false when one of them destroyed the animation. Listeners may
  // add or remove listeners meanwhile: the walk goes by index and stops at the current end.
  template <class Call>
  bool Notify(Call&& call) {
    Guard guard(*this);
    // The size is read again on each pass, so a listener appended by a callback is still called in
    // this round.
    for (size_t i = 0; i < listeners.size(); ++i) {
      call(listeners[i]);
      if (guard.Gone()) return false;
    }
    return true;
  }

  // The fraction of the run at position (elapsed time clamped to the end), before easing.
  float Fraction(uint64_t position) const {
    if (duration == CQXAnimation::kUnset) return 0.0f;
    // Needs position to be at or after startOffset, as the unsigned subtraction would wrap
    // otherwise.
    const uint64_t r = position - startOffset;
    const uint64_t q = r / duration;
    const uint64_t m = r % duration;
    float x;
    // Only the exact end gives q == repeatCount. With duration 200 and 2 runs, position 400 gives
    // q = 2 and m = 0, which would read as the start of a run. The result is 1 instead, or 0 when
    // alternating, because an even number of runs ends where it began.
    if (q == repeatCount) {
      x = alternating && q % 2 == 0 ? 0.0f : 1.0f;
    } else {
      // With duration 200, position 250 gives q = 1, m = 50 and x = 0.25; alternating turns this
      // second run into 0.75.
      x = static_cast<float>(m) / static_cast<float>(duration);
      if (alternating && q % 2 == 1) x = 1.0f - x;
    }
    return reversed ? 1.0f - x : x;
  }

  CQXAnimation::State state = CQXAnimation::Stopped;
  bool reversed = false;
  bool alternating = false;
  // Counts from before the start offset, so the position within the runs is elapsed - startOffset.
  uint64_t elapsed = 0;
  // While this is unset Update refuses to advance, whatever the state.
  uint64_t startOffset = CQXAnimation::kUnset;
  uint64_t lastDelta = 0;
  uint64_t duration = CQXAnimation::kUnset;
  uint64_t repeatCount = 1;
  // Not owned: a listener has to be removed before it is destroyed.
  std::vector<CQXAnimation::Listener*> listeners;
  CQXTimeInterpolator* interpolator = CQXInterpolateLinear::GetShared();
  // The caller's head slot this animation is linked into; null means it is in no chain.
  CQXAnimation** chainSlot = nullptr;
  CQXAnimation* previous = nullptr;
  CQXAnimation* next = nullptr;
  int32_t tag = 0;
  // Flag of the innermost guard on the stack, null when no guard is active.
  bool* destroyed = nullptr;
};

CQXAnimation::CQXAnimation() : m_priv(std::make_unique<CQXAnimationPriv>()) {}

CQXAnimation::~CQXAnimation() {
  // Raised first, while the guards that may be further up the stack are still able to learn of it.
  if (m_priv->destroyed != nullptr) *m_priv->destroyed = true;
  // Neighbours in a chain would otherwise point at a dead animation.
  if (m_priv->chainSlot != nullptr) Unlink(m_priv->chainSlot);
  Unregister();
}

void CQXAnimation::Register() { QxGetFrameworkTime().AddUpdateListener(this); }

void CQXAnimation::Unregister() {
  if (CQXTime* clock = GetClock()) clock->RemoveUpdateListener(this);
}

void CQXAnimation::Start() {
  CQXAnimationPriv& p = *m_priv;
  if (p.state == Stopped) {
    p.elapsed = 0;
    // The state stays Stopped here, so that Update(0) makes the change to Running and announces
    // the start.
    p.startOffset = 0;
  } else if (p.state == Paused) {
    // Set directly, so resuming does not call OnAnimationStart again.
    p.state = Running;
  } else {
    return;
  }
  CQXAnimationPriv::Guard guard(p);
  Update(0);
  if (guard.Gone()) return;
  // This also happens when a callback paused or stopped the animation during Update(0); the next
  // Update then returns false.
  Register();
}

void CQXAnimation::Pause() {
  if (m_priv->state != Running) return;
  Unregister();
  m_priv->state = Paused;
}

void CQXAnimation::Stop() {
  CQXAnimationPriv& p = *m_priv;
  p.state = Stopped;
  p.elapsed = 0;
  // Unsetting the offset makes Update return false and lets SetStartTime take effect again.
  p.startOffset = kUnset;
  if (p.interpolator != nullptr) p.interpolator->Reset();
  Unregister();
}

CQXAnimation::State CQXAnimation::GetState() const { return m_priv->state; }

void CQXAnimation::SetDuration(uint64_t milliseconds) {
  if (m_priv->state != Stopped && m_priv->state != Finished) return;
  // Fraction and Reverse divide by the duration, so it is never stored as zero.
  m_priv->duration = milliseconds == 0 ? 1 : milliseconds;
}

uint64_t CQXAnimation::GetDuration() const { return m_priv->duration; }

void CQXAnimation::ChangeDuration(uint64_t milliseconds) {
  CQXAnimationPriv& p = *m_priv;
  if (milliseconds == 0 || milliseconds == kUnset || p.repeatCount == kUnset || p.state == Finished) return;
  // Without an old duration there is no progress to keep. A running animation retains its elapsed
  // time and finishes at its next update if that is already past the new end.
  if (p.state == Stopped || p.duration == kUnset) {
    p.duration = milliseconds;
    return;
  }
  // With duration 100, 2 runs and 50 elapsed, progress is 50 / 200 = 0.25. A new duration of 400
  // moves the position to 0.25 * 800 = 200, again halfway through the first run.
  const float progress = static_cast<float>(p.elapsed - p.startOffset) / static_cast<float>(p.duration * p.repeatCount);
  p.elapsed = p.startOffset + static_cast<uint64_t>(progress * static_cast<float>(milliseconds * p.repeatCount));
  p.duration = milliseconds;
}

void CQXAnimation::SetRepeatCount(uint64_t count) {
  if (m_priv->state != Stopped) return;
  m_priv->repeatCount = count == 0 ? 1 : count;
}

uint64_t CQXAnimation::GetRepeatCount() const { return m_priv->repeatCount; }

void CQXAnimation::SetAlternating(bool alternating) {
  if (m_priv->state == Stopped) m_priv->alternating = alternating;
}

bool CQXAnimation::IsAlternating() const { return m_priv->alternating; }

// The position is kept, so the fraction jumps to its mirror value, for example from 0.25 to 0.75.
// Reverse moves the position as well and avoids the jump.
void CQXAnimation::SetReversed(bool reversed) { m_priv->reversed = reversed; }

bool CQXAnimation::IsReversed() const { return m_priv->reversed; }

void CQXAnimation::Reverse() {
  CQXAnimationPriv& p = *m_priv;
  p.reversed = !p.reversed;
  // Without a duration the fraction ignores the direction; before the start there is no position.
  if (p.duration == kUnset || p.startOffset == kUnset || p.elapsed < p.startOffset) return;
  uint64_t r = p.elapsed - p.startOffset;
  // The last frame may have overshot the end, so the position is limited to it. An endless count
  // has no end and is left out, as the product would overflow.
  if (p.repeatCount != kUnset) r = std::min(r, p.duration * p.repeatCount);
  // The mirror stays inside the run that holds r (a run owns its end, so r = 0 is the only point
  // of the first run's start): mirroring the whole elapsed time would run a repeated animation
  // below zero.
  const uint64_t runStart = r == 0 ? 0 : (r - 1) / p.duration * p.duration;
  // With duration 100 and r = 130, runStart is 100 and intoRun 30, so the position becomes 170.
  // Its raw fraction 0.7, now reversed, still yields 0.3.
  const uint64_t intoRun = r - runStart;
  p.elapsed = p.startOffset + runStart + (p.duration - intoRun);
}

void CQXAnimation::SetInterpolator(CQXTimeInterpolator* interpolator) { m_priv->interpolator = interpolator; }

CQXTimeInterpolator* CQXAnimation::GetInterpolator() const { return m_priv->interpolator; }

void CQXAnimation::SetStartTime(uint64_t milliseconds) {
  CQXAnimationPriv& p = *m_priv;
  if (p.startOffset != kUnset) return;
  p.startOffset = milliseconds;
  if (milliseconds == p.elapsed) Update(0);
}

uint64_t CQXAnimation::GetLastTimeDelta() const { return m_priv->lastDelta; }

void CQXAnimation::AddListener(Listener* listener) {
  if (listener != nullptr) m_priv->listeners.push_back(listener);
}

void CQXAnimation::RemoveListener(Listener* listener) {
  if (listener == nullptr) {
    QX_LOG("CQXAnimation::RemoveListener", CQXLogSeverity::Error, "No listener specified.");
    return;
  }
  auto& listeners = m_priv->listeners;
  const auto found = std::find(listeners.begin(), listeners.end(), listener);
  if (found != listeners.end()) listeners.erase(found);
}

void CQXAnimation::Link(CQXAnimation** head) {
  CQXAnimationPriv& p = *m_priv;
  if (head == nullptr || p.chainSlot != nullptr || *head == this) return;
  // Linking A and then B into one slot leaves the head at B, with B's previous at A and A's next
  // at B.
  if (*head != nullptr) (*head)->m_priv->next = this;
  p.previous = *head;
  *head = this;
  // The slot's address is kept and the destructor may write through it, so it must stay valid
  // while the animation is linked.
  p.chainSlot = head;
}

void CQXAnimation::Unlink(CQXAnimation** head) {
  CQXAnimationPriv& p = *m_priv;
  if (head == nullptr || head != p.chainSlot) return;
  if (p.previous != nullptr) p.previous->m_priv->next = p.next;
  if (p.next != nullptr) p.next->m_priv->previous = p.previous;
  // Only the newest animation is at the head; removing it hands the slot to the next older one, or
  // null.
  if (*head == this) *head = p.previous;
  p.chainSlot = nullptr;
  p.previous = nullptr;
  p.next = nullptr;
}

CQXAnimation* CQXAnimation::GetPrevious() const { return m_priv->previous; }

CQXAnimation* CQXAnimation::GetNext() const { return m_priv->next; }

void CQXAnimation::SetTag(int32_t tag) { m_priv->tag = tag; }

int32_t CQXAnimation::GetTag() const { return m_priv->tag; }

bool CQXAnimation::OnUpdate(uint64_t elapsedMicroseconds) {
  // If a listener destroys the animation, its destructor raises the flag of the guard inside
  // Notify, which passes it on to this one.
  CQXAnimationPriv::Guard guard(*m_priv);
  // Integer division: 16667 microseconds become a step of 16 milliseconds.
  const bool keep = Update(elapsedMicroseconds / 1000);
  return !guard.Gone() && keep;
}

bool CQXAnimation::Update(uint64_t step) {
  CQXAnimationPriv& p = *m_priv;
  if (p.startOffset == kUnset || p.state == Paused || p.state == Finished) return false;
  p.lastDelta = step;
  p.elapsed += step;
  // An unset duration or an endless count gives no end, which also keeps the marker value out of
  // the multiplication.
  const uint64_t end =
      p.duration == kUnset || p.repeatCount == kUnset ? kUnset : p.startOffset + p.duration * p.repeatCount;

  if (p.state == Stopped) {
    // The offset is not reached yet: ask for more frames without telling the listeners.
    if (p.elapsed < p.startOffset) return true;
    p.state = Running;
    if (!p.Notify([this](Listener* listener) { listener->OnAnimationStart(this); })) return false;
  }

  // The state is tested again because OnAnimationStart may have paused or stopped the animation.
  const bool finishing = p.state == Running && end != kUnset && p.elapsed >= end;
  if (!p.listeners.empty()) {
    // A late frame is clamped to the end: with duration 100 and one run, 230 elapsed would
    // otherwise give 0.3 instead of 1.
    float x = p.Fraction(finishing ? end : p.elapsed);
    if (p.interpolator != nullptr) x = p.interpolator->Interpolate(x);
    if (!p.Notify([this, x](Listener* listener) { listener->OnAnimationUpdate(this, x); })) return false;
  }
  if (!finishing) return true;

  // Leaving the clock before the end callback preserves the registration a listener makes by
  // restarting the animation there.
  Unregister();
  p.state = Finished;
  if (!p.Notify([this](Listener* listener) { listener->OnAnimationEnd(this); })) return false;
  // True only when a listener restarted the animation, so that it goes on receiving frames.
  return p.state == Running;
}
