#pragma once
// A two-state (on/off) animation made of an ON timeline (off look to on look) and an optional OFF
// timeline (on look back to off look). Each request decides whether to start, resume or turn
// round which timeline, so that an interrupted transition turns back smoothly instead of jumping;
// StateChanged reports the new state at once and StateChangeCompleted when the transition is over.
//
// The timelines are held through their proxies: one that is destroyed reads as none, so a view may
// drop a timeline before its controller. Timelines given through the owning SetTimelines belong to
// the controller until the next SetTimelines or its destruction. Controllers are movable (views
// keep them by value and in vectors); a move takes the completion connections along.
//
// Threads: the main thread only, like the timelines it drives.

#include <memory>

#include "foundation/object/QxScriptable.h"
#include "signal/signal/QxSignal.h"

class CQXAbstractTimeline;
class CQXTimelineProxy;

class CQXAnimationToggleController : public CQXSignalHandler, public CQXScriptableObject {
 public:
  enum State { Off = 0, On = 1 };

  CQXAnimationToggleController();
  // Takes the state, the timelines and the completion connections; the signals of the new
  // controller start without connections, and the source is left without timelines.
  CQXAnimationToggleController(CQXAnimationToggleController&& other) noexcept;
  CQXAnimationToggleController& operator=(CQXAnimationToggleController&& other) noexcept;
  CQXAnimationToggleController(const CQXAnimationToggleController&) = delete;
  CQXAnimationToggleController& operator=(const CQXAnimationToggleController&) = delete;
  ~CQXAnimationToggleController() override;

  State GetState() const { return m_state; }
  bool IsOn() const { return m_state == On; }
  bool IsOff() const { return m_state == Off; }
  // Whether either timeline is playing, in either direction.
  bool IsAnimating() const;

  // Either may be null; not owned. Drops what an earlier call connected and owned, then jumps the
  // timelines to the look of the present state. Without an ON timeline the OFF one is never played.
  void SetTimelines(CQXAbstractTimeline* on, CQXAbstractTimeline* off);
  // The same, and the controller takes both timelines over (the holders are left empty).
  void SetTimelines(std::unique_ptr<CQXAbstractTimeline>& on, std::unique_ptr<CQXAbstractTimeline>& off);

  void ToggleOn();
  void ToggleOff();
  // ToggleOn for On, ToggleOff for anything else.
  void SetState(State state);
  void Toggle();
  // Jumps both timelines to the look of the state without playing them.
  void SetStateImmediately(State state);

  CQXSignal<State> StateChanged;
  CQXSignal<State> StateChangeCompleted;

 private:
  CQXAbstractTimeline* GetOn() const;
  CQXAbstractTimeline* GetOff() const;
  void Connect();
  void Disconnect();
  void Release();

  void OnOnCompletedForward();
  void OnOnCompletedReverse();
  void OnOffCompletedForward();
  void OnOffCompletedReverse();

  State m_state = Off;
  std::shared_ptr<CQXTimelineProxy> m_on;
  std::shared_ptr<CQXTimelineProxy> m_off;
  std::unique_ptr<CQXAbstractTimeline> m_ownedOn;
  std::unique_ptr<CQXAbstractTimeline> m_ownedOff;
};
