/*
 * Drives one navigation at a time between screens and records the committed ones in a history.
 * PushScreen installs the commit handler and calls StartTransition; after that, each stage is
 * entered by a signal from a screen or the transition, or by a direct call where there is no
 * screen to wait for. The stages share the from and to screens, their bundles and the two state
 * stores, which StartTransition sets up afresh. The history changes when the load animation
 * starts, so a push cancelled before that leaves it as it was.
 */
#include "app/QxScreenTransitionManager.h"

#include "app/QxAbstractScreenViewController.h"
#include "app/QxScreenTransition.h"
#include "foundation/diagnostics/QxLog.h"

namespace {

constexpr const char* kScreenTransitionManagerTag = "CQXScreenTransitionManager";

// The text is passed through %s, so a percent sign in it is printed and not read as a format.
void LogStage(const char* text) { QxLog("", "", 0, kScreenTransitionManagerTag, CQXLogSeverity::Debug, "%s", text); }

}  // namespace

CQXScreenTransitionManager::HistoryEntry::HistoryEntry(const HistoryEntry& other) { *this = other; }

// Copies every field, and the copy constructor relies on it, so a field added to the entry must be
// added here too. Declaring the copy operations leaves the entry without moves, so pushing a
// temporary entry into the deque copies it.
CQXScreenTransitionManager::HistoryEntry& CQXScreenTransitionManager::HistoryEntry::operator=(
    const HistoryEntry& other) {
  screen = other.screen;
  historyFlag = other.historyFlag;
  inHistory = other.inHistory;
  name = other.name;
  savedState = other.savedState;
  bundle = other.bundle;
  return *this;
}

CQXScreenTransitionManager::CQXScreenTransitionManager() = default;

// The transition is dereferenced here, so it must still be alive or have been cleared with
// SetTransition(nullptr) before it was destroyed.
CQXScreenTransitionManager::~CQXScreenTransitionManager() { SetTransition(nullptr); }

// Leaves the old transition before joining the new one, so setting the same transition again does
// not connect the handlers twice.
void CQXScreenTransitionManager::SetTransition(CQXScreenTransition* transition) {
  if (m_transition != nullptr) {
    m_transition->LoadAnimationStarted.Disconnect(*this, &CQXScreenTransitionManager::OnLoadAnimationStarted);
    m_transition->LoadAnimationCompleted.Disconnect(*this, &CQXScreenTransitionManager::OnLoadAnimationCompleted);
    m_transition->Cancelled.Disconnect(*this, &CQXScreenTransitionManager::OnTransitionCancelled);
  }
  m_transition = transition;
  if (m_transition == nullptr) return;
  m_transition->LoadAnimationStarted.Connect(*this, &CQXScreenTransitionManager::OnLoadAnimationStarted,
                                             CQXSignalBase::Queued);
  m_transition->LoadAnimationCompleted.Connect(*this, &CQXScreenTransitionManager::OnLoadAnimationCompleted,
                                               CQXSignalBase::Auto);
  m_transition->Cancelled.Connect(*this, &CQXScreenTransitionManager::OnTransitionCancelled, CQXSignalBase::Auto);
}

// Nothing here drops earlier connections, so call it once for each screen.
bool CQXScreenTransitionManager::ConnectToController(CQXAbstractScreenViewController* screen) {
  if (screen == nullptr) return false;
  screen->PreloadCompleted.Connect(*this, &CQXScreenTransitionManager::OnPreloadCompleted, CQXSignalBase::Queued);
  screen->PreloadValidated.Connect(*this, &CQXScreenTransitionManager::OnPreloadValidated, CQXSignalBase::Auto);
  screen->PreloadValidateFailed.Connect(*this, &CQXScreenTransitionManager::OnPreloadValidationFailed,
                                        CQXSignalBase::Queued);
  screen->UnloadCompleted.Connect(*this, &CQXScreenTransitionManager::OnUnloadCompleted, CQXSignalBase::Queued);
  return true;
}

void CQXScreenTransitionManager::PushScreen(CQXAbstractScreenViewController* screen) {
  PushScreen(screen, CQXBundle());
}

void CQXScreenTransitionManager::PushScreen(CQXAbstractScreenViewController* screen, const CQXBundle& bundle) {
  if (IsTransitionInProgress()) return;
  // Removes the handler an earlier push left connected before adding it again, so that one commit
  // adds one history entry. The connection is direct because the history must be updated before
  // OnLoadAnimationStarted goes on.
  ScreenCommitted.DisconnectReceiver(this);
  ScreenCommitted.Connect(*this, &CQXScreenTransitionManager::PushScreenCommitted, CQXSignalBase::Direct);
  TransitionCancelled.DisconnectReceiver(this);
  TransitionCancelled.Connect(*this, &CQXScreenTransitionManager::PushScreenFailed, CQXSignalBase::Direct);
  StartTransition(GetCurrentScreen(), GetCurrentBundle(), screen, bundle);
}

// Null has two meanings: no history yet, or a last step that navigated to no screen.
CQXAbstractScreenViewController* CQXScreenTransitionManager::GetCurrentScreen() const {
  return m_history.empty() ? nullptr : m_history.back().screen;
}

CQXBundle CQXScreenTransitionManager::GetCurrentBundle() const {
  return m_history.empty() ? CQXBundle() : m_history.back().bundle;
}

void CQXScreenTransitionManager::StartTransition(CQXAbstractScreenViewController* from, const CQXBundle& fromBundle,
                                                 CQXAbstractScreenViewController* to, const CQXBundle& toBundle) {
  LogStage("Transition started.");
  m_idle = false;
  // Cleared so that a cancellation without a failed validation reports an empty bundle and not the
  // one from an earlier navigation.
  m_failureBundle.Clear();
  m_unloadState.Clear();
  m_loadState.Clear();
  m_fromBundle = fromBundle;
  m_toBundle = toBundle;
  m_from = from;
  m_to = to;
  TransitionStarted.Emit(&m_unloadState);
  // Without a transition nothing would ever show the screen or end the navigation.
  if (m_transition == nullptr) {
    QxLog("", "", 0, kScreenTransitionManagerTag, CQXLogSeverity::Error,
          "No screen transition set. The navigation cannot run.");
    // Back to idle, or every later push would be ignored. The history has not been touched.
    m_idle = true;
    return;
  }
  m_transition->Start(m_from, m_to);
  // With no new screen there is nothing to initialise or validate, so the validated stage is
  // entered directly. If there is no old screen either, the calls run straight through to
  // UnblockLoadingAnimation.
  if (m_to == nullptr) {
    OnPreloadValidated();
    return;
  }
  m_to->Init();
  m_to->ValidatePreload(m_toBundle);
}

void CQXScreenTransitionManager::OnPreloadValidated() {
  LogStage("PreloadValidate Succeeded.");
  if (m_from != nullptr) {
    m_from->Unload(m_unloadState);
  } else {
    OnUnloadCompleted();
  }
}

void CQXScreenTransitionManager::OnPreloadValidationFailed(CQXAbstractScreenViewController* /*screen*/,
                                                           const CQXBundle& bundle) {
  // Stored before Stop, since the resulting Cancelled signal leads to OnTransitionCancelled, which
  // sends this bundle on.
  m_failureBundle = bundle;
  LogStage("PreloadValidate Failed.");
  if (m_transition != nullptr) m_transition->Stop();
}

void CQXScreenTransitionManager::OnUnloadCompleted() {
  LogStage("Unload Completed.");
  if (m_to == nullptr) {
    OnPreloadCompleted();
  } else {
    m_to->Preload(m_toBundle, m_loadState);
  }
}

void CQXScreenTransitionManager::OnPreloadCompleted() {
  LogStage("Preload Completed.");
  if (m_transition != nullptr) m_transition->UnblockLoadingAnimation();
}

void CQXScreenTransitionManager::OnLoadAnimationStarted() {
  LogStage("Load Animation Started.");
  ScreenCommitted.Emit();
  // Both flags are still true from the previous navigation. They must be reset before
  // AppSpecificLoadingCompleted, or ProceedIfReady would load the new screen while its animation
  // is still running.
  m_loadAnimationCompleted = false;
  m_appSpecificLoadingCompleted = false;
  AppSpecificLoadingCompleted();
}

void CQXScreenTransitionManager::OnLoadAnimationCompleted() {
  LogStage("Load Animation Completed.");
  m_loadAnimationCompleted = true;
  ProceedIfReady();
}

void CQXScreenTransitionManager::AppSpecificLoadingCompleted() {
  LogStage("App Specific Loading Completed.");
  m_appSpecificLoadingCompleted = true;
  ProceedIfReady();
}

// Called once for each of the two conditions; the call that finds both flags set does the load.
// The application flag is set as soon as the animation starts, so the end of the animation
// normally triggers it.
void CQXScreenTransitionManager::ProceedIfReady() {
  if (!m_loadAnimationCompleted || !m_appSpecificLoadingCompleted) return;
  LogStage("Proceeding with Load.");
  if (m_to != nullptr) m_to->Load(m_loadState);
  // Set after Load and before the signal: a push made inside Load is ignored, while a listener to
  // TransitionCompleted can start the next navigation.
  m_idle = true;
  TransitionCompleted.Emit();
}

// Listeners to TransitionCancelled still see a transition in progress; those to TransitionFailed
// see an idle manager and may push again.
void CQXScreenTransitionManager::OnTransitionCancelled() {
  TransitionCancelled.Emit();
  m_idle = true;
  TransitionFailed.Emit(m_failureBundle);
}

CQXScreenTransitionManager::HistoryEntry CQXScreenTransitionManager::MakeEntry(CQXAbstractScreenViewController* screen,
                                                                               const CQXBundle& bundle) {
  HistoryEntry entry;
  entry.bundle = bundle;
  if (screen == nullptr) {
    entry.historyFlag = 1;
    entry.name = "TITLE_NULL";
    entry.inHistory = false;
    return entry;
  }
  entry.screen = screen;
  entry.historyFlag = screen->GetHistoryFlag() ? 1 : 0;
  entry.name = screen->GetName();
  entry.inHistory = screen->GetHistoryMode() != 2;
  return entry;
}

void CQXScreenTransitionManager::PushScreenCommitted() {
  // A screen that clears the history also discards the state the old screen has just saved,
  // because the entry that would hold it is gone.
  if (m_to != nullptr && m_to->ClearsHistory() != 0) {
    m_history.clear();
  } else if (!m_history.empty()) {
    HistoryEntry& last = m_history.back();
    last.savedState = m_unloadState;
    // Pushing the screen that is already on top with mode 1 hides the older step without erasing
    // it: a history of A becomes a hidden A followed by a new A, and its size grows from 1 to 2.
    if (m_to != nullptr && m_to->GetHistoryMode() == 1 && last.screen == m_to) last.inHistory = false;
  }
  m_history.push_back(MakeEntry(m_to, m_toBundle));
}
