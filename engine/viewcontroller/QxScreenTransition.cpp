/*
 * Runs the change from one screen to another as a state machine: Idle, Loading, then Unblocked or
 * Stopping, Completing and Idle again. Start hides the from screen, and the owner later calls
 * UnblockLoadingAnimation to show the to screen or Stop to bring the from screen back. Advance
 * decides what can happen next, holding the final animation until the from screen and the loading
 * screen are out of the way. The screens are not owned, so ForgetScreen clears the pointer of a
 * destroyed one and supplies the completion it can no longer signal.
 */
#include "viewcontroller/QxScreenTransition.h"

#include "foundation/diagnostics/QxLog.h"
#include "viewcontroller/QxAbstractScreenViewController.h"

namespace {

constexpr const char* kScreenTransitionTag = "CQXScreenTransition";

}  // namespace

CQXScreenTransition::CQXScreenTransition(CQXAbstractScreenViewController* loadingScreen, int32_t loadingArgument)
    : m_loadingScreen(loadingScreen), m_loadingArgument(loadingArgument) {
  if (m_loadingScreen != nullptr) {
    // Direct, because the screen is in its destructor: a queued delivery would leave
    // m_loadingScreen dangling in the meantime.
    m_loadingScreen->Destroyed.Connect(*this, &CQXScreenTransition::ForgetScreen, CQXSignalBase::Direct);
  }
}

void CQXScreenTransition::FollowScreens(bool follow) {
  for (CQXAbstractScreenViewController* screen : {m_from, m_to}) {
    if (screen == nullptr) continue;
    if (follow) {
      screen->Destroyed.Connect(*this, &CQXScreenTransition::ForgetScreen, CQXSignalBase::Direct);
    } else if (screen != m_loadingScreen) {
      screen->Destroyed.Disconnect(*this, &CQXScreenTransition::ForgetScreen);
    }
  }
}

CQXScreenTransition::~CQXScreenTransition() = default;

void CQXScreenTransition::Start(CQXAbstractScreenViewController* from, CQXAbstractScreenViewController* to) {
  if (m_state != Idle) {
    QX_LOG(kScreenTransitionTag, CQXLogSeverity::Debug,
           "Start called when a transition is currently in progress. This will have no effect.");
    return;
  }
  // The last transition's screens are kept until now; from here on these are followed.
  FollowScreens(false);
  m_from = from;
  m_to = to;
  FollowScreens(true);
  m_state = Loading;
  m_bringingBack = false;
  OnStarted();
  if (m_to != nullptr) {
    m_to->ShowAnimationCompleted.Connect(*this, &CQXScreenTransition::OnLoadShown, CQXSignalBase::Queued);
  }
  // A from screen that is not shown (the screen a destroyed to screen replaced) is hidden already:
  // asked to hide, it would never say it has.
  if (m_from != nullptr && m_from->IsShown()) {
    m_from->HideAnimationCompleted.Connect(*this, &CQXScreenTransition::OnFromScreenHidden, CQXSignalBase::Auto);
    // Raised before HideScreen, which may complete at once: OnFromScreenHidden clears the flag,
    // and raising it afterwards would hold up Advance for good.
    m_awaitingFromHidden = true;
    m_from->HideScreen();
  } else {
    OnFromScreenHidden();
  }
  if (!m_frameRequestsSuspended) QxGetFrameworkTime().AddUpdateListener(this);
}

void CQXScreenTransition::OnFromScreenHidden() {
  if (m_from != nullptr) {
    m_from->HideAnimationCompleted.Disconnect(*this, &CQXScreenTransition::OnFromScreenHidden);
  }
  m_awaitingFromHidden = false;
  UnloadAnimationCompleted.Emit();
  // Unblocked or stopped while the from screen hid: only this can move the transition on, with or
  // without a to screen.
  Advance();
}

void CQXScreenTransition::UnblockLoadingAnimation() {
  if (m_state != Loading) {
    QX_LOG(
        kScreenTransitionTag, CQXLogSeverity::Debug,
        "UnblockLoadingAnimation called when the screen transition has not yet been started or has already been " "unblocked. This will have no effect.");
    return;
  }
  // Only records the wish. If the from screen is still hiding, Advance returns and
  // OnFromScreenHidden calls it again.
  m_state = Unblocked;
  Advance();
}

void CQXScreenTransition::Stop() {
  if (m_state != Loading) {
    QX_LOG(
        kScreenTransitionTag, CQXLogSeverity::Debug,
        "Stop called when the screen transition has not yet been started or the load animation for the 'to screen' " "has already started. This will have no effect.");
    return;
  }
  // Accepted in Loading only: once unblocked, a transition runs to its end.
  m_state = Stopping;
  Advance();
}

// Judges the state and flags afresh on each call, so unblocking and the end of the animations may
// come in either order.
void CQXScreenTransition::Advance() {
  if (m_from != nullptr && m_awaitingFromHidden) return;
  if (m_state == Loading) {
    // A loading screen is put up only between two screens, when the to screen wants one and it is
    // not up already. Otherwise the transition waits in Loading for UnblockLoadingAnimation or
    // Stop.
    if (m_from == nullptr || m_to == nullptr || !m_to->UsesLoadingScreen() || m_loadingScreen == nullptr ||
        m_loadingScreen->IsShown()) {
      return;
    }
    m_loadingScreenActive = true;
    m_loadingScreen->ShowAnimationCompleted.Connect(*this, &CQXScreenTransition::OnLoadingShown, CQXSignalBase::Queued);
    // OnLoadingShown ignores a delivery without this flag, so flag and connection are in place
    // before the hook is called.
    m_awaitingLoadingShown = true;
    m_awaitingLoadingHidden = false;
    m_loadingScreen->OnControllerHook(m_loadingArgument);
    return;
  }
  if (m_state != Unblocked && m_state != Stopping) return;
  if (m_loadingScreen == nullptr) {
    BeginFinalAnimation();
    return;
  }
  // Unblocked while the loading screen is still animating in: its animation ends first, then
  // OnLoadingShown calls Advance again and it is hidden below.
  if (m_loadingScreenActive && m_awaitingLoadingShown) return;
  m_loadingScreenActive = false;
  if (!m_loadingScreen->IsShown()) {
    BeginFinalAnimation();
    return;
  }
  m_loadingScreen->HideAnimationCompleted.Connect(*this, &CQXScreenTransition::OnLoadingHidden, CQXSignalBase::Auto);
  // Set before HideScreen, since OnLoadingHidden may run inside that call and returns early
  // without it.
  m_awaitingLoadingHidden = true;
  m_loadingScreen->HideScreen();
}

void CQXScreenTransition::OnLoadingShown() {
  // A delivery still queued when the loading screen was destroyed comes too late.
  if (!m_awaitingLoadingShown) return;
  if (m_loadingScreen != nullptr) {
    m_loadingScreen->ShowAnimationCompleted.Disconnect(*this, &CQXScreenTransition::OnLoadingShown);
  }
  m_awaitingLoadingShown = false;
  Advance();
}

void CQXScreenTransition::OnLoadingHidden() {
  if (!m_awaitingLoadingHidden) return;
  if (m_loadingScreen != nullptr) {
    m_loadingScreen->HideAnimationCompleted.Disconnect(*this, &CQXScreenTransition::OnLoadingHidden);
  }
  m_awaitingLoadingHidden = false;
  BeginFinalAnimation();
}

void CQXScreenTransition::BeginFinalAnimation() {
  if (m_state == Unblocked) {
    LoadAnimationStarted.Emit();
    // Set before the screen is shown, as OnLoadShown does nothing in another state. Without a to
    // screen it is called directly and the transition completes on the spot.
    m_state = Completing;
    if (m_to == nullptr) {
      OnLoadShown();
    } else {
      m_to->StageAndShow();
    }
  } else if (m_state == Stopping) {
    // A stopped transition never shows the to screen, so its completion is no longer wanted.
    if (m_to != nullptr) m_to->ShowAnimationCompleted.Disconnect(*this, &CQXScreenTransition::OnLoadShown);
    m_state = Completing;
    // Completing serves both directions; this flag tells OnLoadShown and OnFromShown which of them
    // may finish.
    m_bringingBack = true;
    if (m_from == nullptr) {
      OnFromShown();
    } else {
      m_from->ShowAnimationCompleted.Connect(*this, &CQXScreenTransition::OnFromShown, CQXSignalBase::Queued);
      m_from->StageAndShow();
    }
  }
}

// Both run once per transition: a delivery queued before the screen was destroyed (and counted as
// shown) finds the transition over.
void CQXScreenTransition::OnLoadShown() {
  if (m_state != Completing || m_bringingBack) return;
  // Finished before the signal, so that a slot finds the state Idle and can call Start for the
  // next transition.
  Finish();
  LoadAnimationCompleted.Emit();
}

void CQXScreenTransition::OnFromShown() {
  if (m_state != Completing || !m_bringingBack) return;
  Finish();
  Cancelled.Emit();
}

void CQXScreenTransition::ForgetScreen(CQXAbstractScreenViewController* screen) {
  if (screen == nullptr) return;
  // Three separate tests, as one screen may hold several roles. Each pointer is cleared before a
  // handler runs, because the handlers skip a null screen and must not touch the one being
  // destroyed.
  if (screen == m_loadingScreen) {
    m_loadingScreen = nullptr;
    if (m_awaitingLoadingShown) {
      OnLoadingShown();
    } else if (m_awaitingLoadingHidden) {
      OnLoadingHidden();
    }
  }
  if (screen == m_from) {
    m_from = nullptr;
    // Destroyed while hiding counts as hidden; destroyed while being brought back counts as shown,
    // which ends the transition with Cancelled.
    if (m_awaitingFromHidden) {
      OnFromScreenHidden();
    } else if (m_state == Completing && m_bringingBack) {
      OnFromShown();
    }
  }
  if (screen == m_to) {
    m_to = nullptr;
    // Destroyed during its show animation, the to screen counts as shown. Earlier on, the
    // transition continues without one and BeginFinalAnimation handles the null.
    if (m_state == Completing && !m_bringingBack) OnLoadShown();
  }
}

void CQXScreenTransition::Finish() {
  m_state = Idle;
  OnFinished(Idle);
  // The Destroyed connections stay, because m_from and m_to are kept after the end and still have
  // to be cleared if a screen goes.
  if (m_to != nullptr) m_to->ShowAnimationCompleted.Disconnect(*this, &CQXScreenTransition::OnLoadShown);
  if (m_from != nullptr) {
    m_from->HideAnimationCompleted.Disconnect(*this, &CQXScreenTransition::OnFromScreenHidden);
    m_from->ShowAnimationCompleted.Disconnect(*this, &CQXScreenTransition::OnFromShown);
  }
  m_awaitingFromHidden = false;
  m_awaitingLoadingShown = false;
  m_awaitingLoadingHidden = false;
  QxGetFrameworkTime().RemoveUpdateListener(this);
}

void CQXScreenTransition::SuspendFrameRequests() {
  m_frameRequestsSuspended = true;
  QxGetFrameworkTime().RemoveUpdateListener(this);
}

void CQXScreenTransition::ResumeFrameRequests() {
  m_frameRequestsSuspended = false;
  // An idle transition needs no listener yet; Start adds it once the suspension is lifted.
  if (IsRunning()) QxGetFrameworkTime().AddUpdateListener(this);
}
