/*
 * Maps on/off requests to start, resume and seek calls on up to two timelines, and maps the
 * completion signals of those timelines back to StateChangeCompleted. Timelines are looked up
 * through their proxies at each use, so a null result is an ordinary case. Connections are made
 * and dropped through the same proxies, which is why Disconnect has to run while m_on and m_off
 * are still set. Toggles store m_state before they emit, so a StateChanged listener reads the new
 * state.
 */
#include "animation/QxAnimationToggleController.h"

#include "animation/QxAbstractTimeline.h"
#include "foundation/diagnostics/QxLog.h"

namespace {

constexpr const char* kAnimationToggleControllerTag = "CQXAnimationToggleController";

CQXAbstractTimeline* Resolve(const std::shared_ptr<CQXTimelineProxy>& proxy) {
  return proxy != nullptr ? proxy->Get() : nullptr;
}

std::shared_ptr<CQXTimelineProxy> ProxyOf(CQXAbstractTimeline* timeline) {
  return timeline != nullptr ? timeline->GetProxy() : nullptr;
}

// A paused timeline is neither running forward nor running in reverse. The toggles therefore start
// it afresh instead of resuming it.
bool RunningForward(const CQXAbstractTimeline* timeline) { return timeline->IsRunning() && !timeline->IsReversed(); }
bool RunningReverse(const CQXAbstractTimeline* timeline) { return timeline->IsRunning() && timeline->IsReversed(); }

}  // namespace

CQXAnimationToggleController::CQXAnimationToggleController() = default;

CQXAnimationToggleController::CQXAnimationToggleController(CQXAnimationToggleController&& other) noexcept
    : CQXSignalHandler(),
      CQXScriptableObject(),
      m_state(other.m_state),
      // Copied, not moved: other.Disconnect() below needs them to let go of their signals.
      m_on(other.m_on),  // NOLINT(performance-move-constructor-init)
      m_off(other.m_off),
      m_ownedOn(std::move(other.m_ownedOn)),
      m_ownedOff(std::move(other.m_ownedOff)) {
  other.Disconnect();
  other.m_on.reset();
  other.m_off.reset();
  // Connections name the handler object, so the new controller has to make its own; those of the
  // source cannot serve it.
  Connect();
}

CQXAnimationToggleController& CQXAnimationToggleController::operator=(CQXAnimationToggleController&& other) noexcept {
  // Without this test a self-move would reach Release and delete the very timelines it is meant to
  // keep.
  if (this == &other) return *this;
  Release();
  m_state = other.m_state;
  m_on = other.m_on;
  m_off = other.m_off;
  m_ownedOn = std::move(other.m_ownedOn);
  m_ownedOff = std::move(other.m_ownedOff);
  other.Disconnect();
  other.m_on.reset();
  other.m_off.reset();
  Connect();
  return *this;
}

CQXAnimationToggleController::~CQXAnimationToggleController() { Release(); }

CQXAbstractTimeline* CQXAnimationToggleController::GetOn() const { return Resolve(m_on); }

CQXAbstractTimeline* CQXAnimationToggleController::GetOff() const { return Resolve(m_off); }

// A transition paused halfway counts as not animating, since only IsRunning is asked.
bool CQXAnimationToggleController::IsAnimating() const {
  const CQXAbstractTimeline* on = GetOn();
  const CQXAbstractTimeline* off = GetOff();
  return (on != nullptr && on->IsRunning()) || (off != nullptr && off->IsRunning());
}

// Disconnect must list the same signal and handler pairs as this method; a pair added to one
// belongs in the other too.
void CQXAnimationToggleController::Connect() {
  if (CQXAbstractTimeline* on = GetOn()) {
    on->CompletedForward.Connect(*this, &CQXAnimationToggleController::OnOnCompletedForward);
    on->CompletedReverse.Connect(*this, &CQXAnimationToggleController::OnOnCompletedReverse);
  }
  if (CQXAbstractTimeline* off = GetOff()) {
    off->CompletedForward.Connect(*this, &CQXAnimationToggleController::OnOffCompletedForward);
    off->CompletedReverse.Connect(*this, &CQXAnimationToggleController::OnOffCompletedReverse);
  }
}

void CQXAnimationToggleController::Disconnect() {
  if (CQXAbstractTimeline* on = GetOn()) {
    on->CompletedForward.Disconnect(*this, &CQXAnimationToggleController::OnOnCompletedForward);
    on->CompletedReverse.Disconnect(*this, &CQXAnimationToggleController::OnOnCompletedReverse);
  }
  if (CQXAbstractTimeline* off = GetOff()) {
    off->CompletedForward.Disconnect(*this, &CQXAnimationToggleController::OnOffCompletedForward);
    off->CompletedReverse.Disconnect(*this, &CQXAnimationToggleController::OnOffCompletedReverse);
  }
}

// Drops the connections, the proxies and the owned timelines.
void CQXAnimationToggleController::Release() {
  // Has to come before the resets: it finds the timelines through m_on and m_off, and the owned
  // ones must still exist to be disconnected.
  Disconnect();
  m_on.reset();
  m_off.reset();
  m_ownedOn.reset();
  m_ownedOff.reset();
}

void CQXAnimationToggleController::SetTimelines(CQXAbstractTimeline* on, CQXAbstractTimeline* off) {
  // Taken before the release: one of them may be a timeline this controller owns and deletes now,
  // whose proxy then reads as none.
  std::shared_ptr<CQXTimelineProxy> onProxy = ProxyOf(on);
  std::shared_ptr<CQXTimelineProxy> offProxy = ProxyOf(off);
  Release();
  m_on = std::move(onProxy);
  m_off = std::move(offProxy);
  if (GetOn() == nullptr && GetOff() != nullptr) {
    QX_LOG(kAnimationToggleControllerTag, CQXLogSeverity::Info,
           "OFF timeline will be ignored because ON timeline does not exist");
  }
  Connect();
  // Runs after Connect, so a completion emitted by these seeks reaches the handlers below and can
  // come out as StateChangeCompleted during this call. The state itself stays as it was.
  SetStateImmediately(m_state);
}

void CQXAnimationToggleController::SetTimelines(std::unique_ptr<CQXAbstractTimeline>& on,
                                                std::unique_ptr<CQXAbstractTimeline>& off) {
  // Ownership is stored only after this call, because the call goes through Release, which would
  // delete timelines already placed in m_ownedOn and m_ownedOff.
  SetTimelines(on.get(), off.get());
  m_ownedOn = std::move(on);
  m_ownedOff = std::move(off);
}

// A transition under way toward the requested state goes on; one going the other way turns
// round where it stands; otherwise the timeline for the requested state plays from its start.
void CQXAnimationToggleController::ToggleOn() {
  if (m_state == On) return;
  CQXAbstractTimeline* on = GetOn();
  CQXAbstractTimeline* off = GetOff();
  if (on != nullptr && !RunningForward(on)) {
    if (RunningReverse(on)) {
      on->ResumeForward();
    } else if (off == nullptr) {
      on->StartForward();
    } else if (RunningForward(off)) {
      // OFF is on its way to the off look, so playing it back to its start ends at the on look,
      // and ON is not started. With OFF 30% through, the picture returns from that point instead
      // of jumping to the start of ON.
      off->ResumeReverse();
    } else if (!RunningReverse(off)) {
      on->StartForward();
    }
  }
  m_state = On;
  StateChanged.Emit(On);
  // Nothing was played without an ON timeline, so no completion signal will arrive and the change
  // is reported complete here. The pointer is only compared with null, as a StateChanged listener
  // may have dropped the timeline.
  if (on == nullptr) StateChangeCompleted.Emit(On);
}

void CQXAnimationToggleController::ToggleOff() {
  if (m_state == Off) return;
  CQXAbstractTimeline* on = GetOn();
  CQXAbstractTimeline* off = GetOff();
  if (on != nullptr && !RunningReverse(on)) {
    if (RunningForward(on)) {
      on->ResumeReverse();
    } else if (off == nullptr) {
      // With no OFF timeline, ON serves both directions and is played backwards from its end to
      // reach the off look.
      on->StartReverse();
    } else if (RunningReverse(off)) {
      // OFF was turned back toward the on look by an earlier ToggleOn; it goes forward again from
      // where it stands.
      off->ResumeForward();
    } else if (!RunningForward(off)) {
      off->StartForward();
    }
  }
  m_state = Off;
  StateChanged.Emit(Off);
  if (on == nullptr) StateChangeCompleted.Emit(Off);
}

void CQXAnimationToggleController::SetState(State state) {
  if (state == On) {
    ToggleOn();
  } else {
    ToggleOff();
  }
}

void CQXAnimationToggleController::Toggle() {
  if (m_state == On) {
    ToggleOff();
  } else {
    ToggleOn();
  }
}

void CQXAnimationToggleController::SetStateImmediately(State state) {
  // Set directly, so no StateChanged is emitted for a jump.
  m_state = state;
  // Looked up one at a time: a completion that a seek emits may reach code that drops a timeline.
  if (CQXAbstractTimeline* on = GetOn()) {
    // The two timelines run opposite ways, so they get opposite ends: for On, ON goes to 1 and OFF
    // to 0, which are both the on look.
    on->SeekToPercentage(state == On ? 1.0f : 0.0f);
    on->Pause();
  }
  if (CQXAbstractTimeline* off = GetOff()) {
    off->SeekToPercentage(state == On ? 0.0f : 1.0f);
    off->Pause();
  }
}

// The reported state depends on timeline and direction together: ON forward and OFF in reverse
// both end at On, the other two at Off.
void CQXAnimationToggleController::OnOnCompletedForward() { StateChangeCompleted.Emit(On); }
void CQXAnimationToggleController::OnOnCompletedReverse() { StateChangeCompleted.Emit(Off); }
void CQXAnimationToggleController::OnOffCompletedForward() { StateChangeCompleted.Emit(Off); }
void CQXAnimationToggleController::OnOffCompletedReverse() { StateChangeCompleted.Emit(On); }
