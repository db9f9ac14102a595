#pragma once
// The engine clock.
//
// One clock, owned by the framework, advances once per frame: it measures real time in
// microseconds (or takes a fixed step), scales it by the time dilation and hands the advance to
// every registered UpdateListener in registration order. Timelines, animations, scrolling, the
// focus state and timers are such listeners. Passes closer than 1 ms in real time are skipped. A
// listener that registered since the last pass gets only the measured time since it registered,
// however long ago that pass was (the program's loop sleeps while the screen is still).
//
// Threads: the clock, its listeners and every timer live on the main thread and take no lock.
// TimeSettingsChanged is an ordinary signal, so receivers of other threads get it queued.

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

#include "signal/signal/QxSignal.h"

class CQXTime {
 public:
  // Everything the clock advances. A listener is registered with at most one clock at a time; a
  // registered listener that is destroyed leaves its clock first.
  class UpdateListener {
   public:
    UpdateListener() = default;
    UpdateListener(const UpdateListener&) = delete;
    UpdateListener& operator=(const UpdateListener&) = delete;
    virtual ~UpdateListener();

    // Advances by elapsed microseconds; false unregisters the listener after the call. The call
    // may remove or destroy any listener, this one included; one that left the clock during its
    // own call is not touched again in that pass (neither asked BlocksInput nor unregistered).
    virtual bool OnUpdate(uint64_t elapsedMicroseconds) = 0;
    // Asked right after OnUpdate; while a listener advanced in a pass answers true, input is held
    // back for that frame.
    virtual bool BlocksInput() { return false; }

    // The clock the listener is registered with, or null.
    CQXTime* GetClock() const { return m_clock; }

   private:
    friend class CQXTime;
    CQXTime* m_clock = nullptr;
    // The real time of the registration: measured time counts for the listener from there.
    uint64_t m_registeredAt = 0;
    UpdateListener* m_previous = nullptr;
    UpdateListener* m_next = nullptr;
  };

  // Bits of GetUpdateFlags.
  enum UpdateFlag : int {
    BlocksInputFlag = 1,
    ListenersUpdatedFlag = 2,
  };

  // Reads the real clock in microseconds.
  using RealClock = std::function<uint64_t()>;

  // On the platform's monotonic clock.
  CQXTime();
  // On another real clock (tests step one by hand).
  explicit CQXTime(RealClock realClock);
  // Listeners are not told; they only forget that they were registered.
  virtual ~CQXTime();
  CQXTime(const CQXTime&) = delete;
  CQXTime& operator=(const CQXTime&) = delete;

  // Null and registered listeners are ignored.
  void AddUpdateListener(UpdateListener* listener);
  // Null and unregistered listeners are ignored. During a pass the listener is also not called
  // for the rest of that pass, even when it registers again.
  void RemoveUpdateListener(UpdateListener* listener);
  // One pass; the frame loop calls it once per frame.
  void Update();

  bool HasUpdateListeners() const { return m_listenerCount != 0; }
  uint64_t GetUpdateListenerCount() const { return m_listenerCount; }
  // The advance of the last pass, in microseconds.
  uint64_t GetFrameTime() const { return m_frameTime; }
  // The dilated clock time in milliseconds.
  uint64_t GetCurrentTimeMs() const { return m_currentTime / 1000; }
  // UpdateFlag bits of the last pass that ran.
  int GetUpdateFlags() const { return m_updateFlags; }

  // The largest dilation factor, far past the developer panel's fifteen: every dilated step, and
  // the clock's count of microseconds, stays within 64 bits for centuries of real time, where a
  // factor near the float range made a single step too large for any integer.
  static constexpr float kMaxTimeDilation = 1000.0f;

  // A factor not greater than 0, above kMaxTimeDilation, or NaN, is refused with an error line.
  void SetTimeDilation(float factor);
  float GetTimeDilation() const { return m_dilation; }
  // Every pass then advances microseconds × dilation, whatever the real time.
  void SetFixedTimeStep(uint64_t microseconds);
  void ClearFixedTimeStep();
  bool HasFixedTimeStep() const { return m_fixedStep != 0; }

  // Emitted whenever the dilation or the fixed step changes.
  CQXSignal<> TimeSettingsChanged;

 private:
  void ApplySettings();
  void Unlink(UpdateListener* listener);

  RealClock m_realClock;
  uint64_t m_frameTime = 0;
  uint64_t m_currentTime = 0;
  UpdateListener* m_first = nullptr;
  UpdateListener* m_last = nullptr;
  uint64_t m_listenerCount = 0;
  // Listeners removed during the running pass, compared by address only: they may be gone.
  std::unordered_set<const UpdateListener*> m_pendingRemovals;
  // The snapshot buffer of a pass, kept to spare an allocation per frame.
  std::vector<UpdateListener*> m_spareSnapshot;
  bool m_updating = false;
  int m_updateFlags = 0;
  uint64_t m_fixedStep = 0;
  float m_dilation = 1.0f;
  uint64_t m_lastRealTime = 0;
};

// The clock timers register with: the framework's, which the framework installs with
// QxSetFrameworkTime when it creates it (and removes, with null, before it destroys it). Until
// then a process-wide clock on the platform's monotonic clock stands in.
CQXTime& QxGetFrameworkTime();
void QxSetFrameworkTime(CQXTime* time);
