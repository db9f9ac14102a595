#pragma once
// The per-pointer timers of the scene manager: the long press after 1000 ms and the delayed down
// after 115 ms. Each keeps a copy of the pointer-down event until its timer fires or the pointer
// goes up; the manager makes one of each per pointer id when it is constructed.
//
// Threads: the main thread only; the timers are engine timers advanced by the engine clock.

#include <cstdint>
#include <memory>
#include <utility>

#include "signal/event/QxInputEvent.h"
#include "signal/signal/QxSignalHandler.h"
#include "signal/time/QxTimer.h"

class CQXSceneManager;
class CQXSceneNode;
class CQXSceneNodeProxy;

class CQXLongPressHandler : public CQXSignalHandler {
 public:
  CQXLongPressHandler(CQXSceneManager* manager, uint8_t pointerId, uint64_t intervalMilliseconds);
  ~CQXLongPressHandler() override;

  // Keeps a copy of the down event and starts the timer.
  void Start(const CQXActionEvent& down);
  // Stops the timer and drops the pending event.
  void Cancel();
  const CQXActionEvent* GetPendingEvent() const { return m_pending.get(); }
  // Hands the pending event over, leaving none; the timer keeps running.
  std::unique_ptr<CQXActionEvent> TakePendingEvent() { return std::move(m_pending); }
  CQXTimer& GetTimer() { return *m_timer; }

 protected:
  virtual void OnTimedOut(int timerId);

  int8_t m_pointerId;
  std::unique_ptr<CQXTimer> m_timer;
  std::unique_ptr<CQXActionEvent> m_pending;
  CQXSceneManager* m_manager;
};

class CQXDelayedDownHandler : public CQXLongPressHandler {
 public:
  CQXDelayedDownHandler(CQXSceneManager* manager, uint8_t pointerId, uint64_t intervalMilliseconds);

  // Keeps a copy of the down event typed ActionDelayedDown and a weak handle of target (none
  // without a target), and starts the timer.
  void Start(const CQXActionEvent& down, CQXSceneNode* target);
  // The pressed node while it lives, else null.
  CQXSceneNode* GetTarget() const;

 protected:
  void OnTimedOut(int timerId) override;

 private:
  std::shared_ptr<CQXSceneNodeProxy> m_target;
};
