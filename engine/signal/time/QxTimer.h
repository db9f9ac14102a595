#pragma once
// The engine timer: fires TimedOut with its ID from the framework clock's per-frame pass.
//
// A new timer is single shot. A timer fires at most once per clock pass; a frame late by several
// intervals fires it once and keeps only the remainder, so missed periods are dropped, not queued.
// Its time is the clock's dilated time. A timer that must go from inside its own TimedOut slot is
// deleted later (deferred deletion), never in the slot.
//
// Threads: main thread only, like the clock.

#include <cstdint>
#include <memory>

#include "foundation/object/QxScriptable.h"
#include "signal/signal/QxSignal.h"

class CQXTimerPriv;

class CQXTimer : public CQXSignalHandler, public CQXScriptableObject {
 public:
  CQXTimer();
  explicit CQXTimer(int id);
  ~CQXTimer() override;
  CQXTimer(const CQXTimer&) = delete;
  CQXTimer& operator=(const CQXTimer&) = delete;

  // Starts counting from 0 (a running timer restarts its count).
  void Start();
  void Start(uint64_t milliseconds);
  void Stop();
  // Only a running timer pauses; it keeps its elapsed time.
  void Pause();
  // Only a paused timer resumes.
  void Resume();

  // Takes effect at the next pass; the elapsed time is kept.
  void SetInterval(uint64_t milliseconds);
  // In MICROSECONDS.
  uint64_t GetInterval() const;
  void SetSingleShot(bool singleShot);
  bool IsSingleShot() const;
  // The state itself: 0 stopped, 1 running, 2 paused (so a paused timer reads as non-zero).
  int IsRunning() const;
  void SetID(int id);
  int GetID() const;

  CQXSignal<int> TimedOut;

 private:
  std::unique_ptr<CQXTimerPriv> m_priv;
};
