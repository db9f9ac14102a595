#pragma once
// The "Timing" module behind JavaScript's timers (setTimeout, setInterval and their relatives).
// JavaScript creates and deletes timers under its own callback ids; each one runs as an engine
// timer (CQXTimer) on the main thread's engine clock. Fired ids collect in a pending list, and a
// queued flush sends all of them in one "JSTimers"."callTimers" call, [[id1, id2, ...]] in firing
// order, so timers due in the same clock update reach JavaScript together.
//
// A new timer is shortened by the time that passed since JavaScript scheduled it (never below 0);
// a scheduling time more than a minute away from the device's wall clock is logged as a warning.
// Only the first firing of a repeating timer is shortened: later ones come a whole duration apart.
// Ids need not be unique: lookups take the first timer with the id. Timers are never deleted at
// once (a single-shot timer leaves the list from inside its own TimedOut): they go to deferred
// deletion. Idle callbacks are not implemented.
//
// Log lines are under "TimingModule".
//
// Threads: main thread only (the methods, the engine clock and the flush event all run there).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "modules/core/NativeModule.h"
#include "signal/signal/QxSignal.h"
#include "signal/signal/QxSignalHandler.h"
#include "signal/time/QxTimer.h"

namespace qx::react {

class TimingModule : public NativeModule<TimingModule>, public CQXSignalHandler {
 public:
  // Nanoseconds since the Unix epoch.
  using WallClock = std::function<int64_t()>;

  // Without a clock the device's system clock is read.
  explicit TimingModule(WallClock wallClock = {});
  // Remaining timers go to deferred deletion; pending ids are dropped unsent.
  ~TimingModule() override;

  static const std::string& GetStaticName();  // "Timing"

  // schedulingTime: JavaScript's wall clock when it scheduled the timer, in milliseconds since the
  // epoch; duration in milliseconds.
  virtual void createTimer(int32_t id, int64_t duration, int64_t schedulingTime, bool repeats);
  virtual void deleteTimer(int32_t id);
  virtual void setSendIdleEvents(bool sendIdleEvents);

  bool HasTimer(int32_t id) const;
  // Milliseconds until the timer's next firing counts from its last one (the shortened first
  // interval until a repeating timer has fired); 0 (logged) when there is no timer with the id.
  uint64_t GetTimerInterval(int32_t id) const;

 private:
  struct TimerDeleter {
    void operator()(CQXTimer* timer) const;
  };
  using TimerPtr = std::unique_ptr<CQXTimer, TimerDeleter>;
  struct Timer {
    TimerPtr timer;
    // JavaScript's duration in milliseconds (never below 0): a repeating timer's interval after its
    // first firing.
    uint64_t period;
  };
  using Timers = std::vector<Timer>;

  Timers::iterator FindTimer(int32_t id);
  Timers::const_iterator FindTimer(int32_t id) const;
  void OnTimerFired(int id);
  void FlushFiredTimers();

  // Each emission is posted to the main thread's dispatcher and runs FlushFiredTimers later.
  CQXSignal<> m_flushSignal;
  Timers m_timers;
  std::vector<int32_t> m_pendingIds;
  WallClock m_wallClock;
};

}  // namespace qx::react
