#pragma once
// The change from one full screen (the from screen) to the next (the to screen): the from screen
// hides, an optional loading screen shows while the to screen prepares itself, and once the screen
// transition manager unblocks loading the loading screen hides and the to screen shows. A stopped
// transition brings the from screen back instead.
//
// Every step waits for a screen's ShowAnimationCompleted or HideAnimationCompleted and goes on in
// the slot it reaches; nothing blocks or polls. While a transition runs it stays registered with the
// engine clock, which keeps frames coming (unless frame requests are suspended).
//
// Order of signals: UnloadAnimationCompleted, then (after UnblockLoadingAnimation)
// LoadAnimationStarted, then LoadAnimationCompleted; or, when stopped, UnloadAnimationCompleted
// then Cancelled. The state is Idle again before LoadAnimationCompleted or Cancelled is emitted, so
// their slots may start the next transition.
//
// A screen destroyed while the transition uses it is never touched again: a from screen counts as
// hidden (or, coming back, as shown), a to screen or the loading screen as shown (or hidden).
//
// Threads: the main thread only, like the screens.

#include <cstdint>

#include "foundation/object/QxScriptable.h"
#include "signal/signal/QxSignal.h"
#include "signal/signal/QxSignalHandler.h"
#include "signal/time/QxTime.h"

class CQXAbstractScreenViewController;

class CQXScreenTransition : public CQXSignalHandler, public CQXTime::UpdateListener, public CQXScriptableObject {
 public:
  enum State : int32_t {
    // Started: the from screen hides, the loading screen may show; waiting to be unblocked or stopped.
    Loading = 0,
    // The loading screen hides (if shown), then the to screen shows.
    Unblocked = 1,
    // The to screen shows, or the from screen comes back.
    Completing = 2,
    // The loading screen hides (if shown), then the from screen shows again.
    Stopping = 3,
    Idle = 4,
  };

  // The loading screen (not owned, may be null) is shown only when there is a from screen and the
  // to screen uses one; loadingArgument is handed to its OnControllerHook.
  CQXScreenTransition(CQXAbstractScreenViewController* loadingScreen, int32_t loadingArgument);
  ~CQXScreenTransition() override;
  CQXScreenTransition(const CQXScreenTransition&) = delete;
  CQXScreenTransition& operator=(const CQXScreenTransition&) = delete;

  CQXSignal<> UnloadAnimationCompleted;
  CQXSignal<> LoadAnimationStarted;
  CQXSignal<> LoadAnimationCompleted;
  CQXSignal<> Cancelled;

  // Either screen may be null. Refused (debug line) unless idle.
  void Start(CQXAbstractScreenViewController* from, CQXAbstractScreenViewController* to);
  // Refused (debug line) unless loading.
  void UnblockLoadingAnimation();
  // Refused (debug line) unless loading.
  void Stop();

  State GetState() const { return m_state; }
  // The screens of the running or last transition.
  CQXAbstractScreenViewController* GetFromScreen() const { return m_from; }
  CQXAbstractScreenViewController* GetToScreen() const { return m_to; }

  // While suspended a running transition is off the engine clock, so it no longer keeps frames
  // coming; resuming puts a running one back.
  virtual bool AreFrameRequestsSuspended() const { return m_frameRequestsSuspended; }
  void SuspendFrameRequests();
  void ResumeFrameRequests();

  // Lets go of a screen that is being destroyed: a from screen counts as hidden (or, coming back,
  // as shown), a to screen as shown, the loading screen as shown or hidden. A screen's Destroyed
  // signal calls it; its screen transition manager calls it first when it reacts itself.
  void ForgetScreen(CQXAbstractScreenViewController* screen);

  // Stays registered: the transition animates nothing itself.
  bool OnUpdate(uint64_t /*elapsedMicroseconds*/) override { return true; }

 protected:
  virtual void OnStarted() {}
  // Called with Idle when a transition ends.
  virtual void OnFinished(int32_t /*state*/) {}
  // The from screen has finished hiding (or there is none).
  virtual void OnFromScreenHidden();

 private:
  void Advance();
  void BeginFinalAnimation();
  void Finish();
  void OnLoadShown();
  void OnLoadingShown();
  void OnLoadingHidden();
  void OnFromShown();
  void FollowScreens(bool follow);
  bool IsRunning() const { return m_state != Idle; }

  CQXAbstractScreenViewController* m_loadingScreen;
  CQXAbstractScreenViewController* m_from = nullptr;
  CQXAbstractScreenViewController* m_to = nullptr;
  bool m_frameRequestsSuspended = false;
  bool m_loadingScreenActive = false;
  // What the transition waits for: the from screen's hiding and the loading screen's showing.
  bool m_awaitingFromHidden = false;
  bool m_awaitingLoadingShown = false;
  bool m_awaitingLoadingHidden = false;
  // In Completing: the from screen comes back (rather than the to screen showing).
  bool m_bringingBack = false;
  int32_t m_loadingArgument;
  State m_state = Idle;
};
