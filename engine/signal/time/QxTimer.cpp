#include "signal/time/QxTimer.h"

#include <cstdint>

#include "signal/time/QxTime.h"

class CQXTimerPriv : public CQXTime::UpdateListener {
 public:
  enum State : int { Stopped = 0, Running = 1, Paused = 2 };

  explicit CQXTimerPriv(CQXTimer* owner) : m_owner(owner) {}
  ~CQXTimerPriv() override {
    if (m_destroyedDuringEmit != nullptr) *m_destroyedDuringEmit = true;
  }

  bool OnUpdate(uint64_t elapsedMicroseconds) override;

  void Register() { QxGetFrameworkTime().AddUpdateListener(this); }
  void Unregister() {
    // Leaves the clock it registered with, which need not be the framework's any more.
    if (CQXTime* clock = GetClock()) clock->RemoveUpdateListener(this);
  }

  CQXTimer* m_owner;
  uint64_t m_interval = 0;
  State m_state = Stopped;
  bool m_singleShot = true;
  uint64_t m_elapsed = 0;
  int m_id = 0;
  // Set while TimedOut is being emitted: a slot may delete the timer, and then nothing of it may be
  // read after the emission.
  bool* m_destroyedDuringEmit = nullptr;
};

bool CQXTimerPriv::OnUpdate(uint64_t elapsedMicroseconds) {
  if (m_interval != 0) {
    m_elapsed += elapsedMicroseconds;
    if (m_elapsed < m_interval) return m_state != Stopped;
    if (m_singleShot) {
      m_owner->Stop();
    } else {
      m_elapsed %= m_interval;
    }
  } else if (m_singleShot) {
    m_owner->Stop();
  }
  bool destroyed = false;
  m_destroyedDuringEmit = &destroyed;
  m_owner->TimedOut.Emit(m_id);
  if (destroyed) return false;
  m_destroyedDuringEmit = nullptr;
  return m_state != Stopped;
}

CQXTimer::CQXTimer() : m_priv(std::make_unique<CQXTimerPriv>(this)) {}

CQXTimer::CQXTimer(int id) : CQXTimer() { m_priv->m_id = id; }

CQXTimer::~CQXTimer() = default;

void CQXTimer::Start() {
  m_priv->m_state = CQXTimerPriv::Running;
  m_priv->m_elapsed = 0;
  m_priv->Register();
}

void CQXTimer::Start(uint64_t milliseconds) {
  SetInterval(milliseconds);
  Start();
}

void CQXTimer::Stop() {
  m_priv->m_state = CQXTimerPriv::Stopped;
  m_priv->Unregister();
}

void CQXTimer::Pause() {
  if (m_priv->m_state != CQXTimerPriv::Running) return;
  m_priv->Unregister();
  m_priv->m_state = CQXTimerPriv::Paused;
}

void CQXTimer::Resume() {
  if (m_priv->m_state != CQXTimerPriv::Paused) return;
  m_priv->Register();
  m_priv->m_state = CQXTimerPriv::Running;
}

// An interval too long for its microseconds is as good as never; wrapped, it would be short.
void CQXTimer::SetInterval(uint64_t milliseconds) {
  m_priv->m_interval = milliseconds > UINT64_MAX / 1000 ? UINT64_MAX : milliseconds * 1000;
}
uint64_t CQXTimer::GetInterval() const { return m_priv->m_interval; }
void CQXTimer::SetSingleShot(bool singleShot) { m_priv->m_singleShot = singleShot; }
bool CQXTimer::IsSingleShot() const { return m_priv->m_singleShot; }
int CQXTimer::IsRunning() const { return m_priv->m_state; }
void CQXTimer::SetID(int id) { m_priv->m_id = id; }
int CQXTimer::GetID() const { return m_priv->m_id; }
