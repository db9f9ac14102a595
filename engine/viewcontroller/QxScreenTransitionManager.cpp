/*
 * Drives one navigation at a time over a history of steps, advancing in slots that the signals of
 * the screens and the transition reach. A push or pop picks its commit and failure slots and calls
 * StartTransition; control then passes through validation, unload, preload and unblocking to
 * ScreenCommitted. A push writes its entries there, whereas a pop has already taken its entry off
 * and puts it back if the transition is cancelled. The end needs both the finished animation and
 * the application's own loading, in either order. Until then m_idle is false and stack operations
 * return without effect.
 */
#include "viewcontroller/QxScreenTransitionManager.h"

#include <algorithm>

#include "foundation/diagnostics/QxLog.h"
#include "viewcontroller/QxAbstractScreenViewController.h"
#include "viewcontroller/QxScreenTransition.h"

namespace {

constexpr const char* kScreenTransitionManagerTag = "CQXScreenTransitionManager";

void LogStage(const char* text) { QX_LOG(kScreenTransitionManagerTag, CQXLogSeverity::Debug, "%s", text); }

}  // namespace

// The members get their defaults first and are then assigned, so operator= holds the one list of
// copied fields; a field added to the struct but not there would be lost on every copy.
CQXScreenTransitionManager::HistoryEntry::HistoryEntry(const HistoryEntry& other) { *this = other; }

CQXScreenTransitionManager::HistoryEntry& CQXScreenTransitionManager::HistoryEntry::operator=(
    const HistoryEntry& other) {
  if (this == &other) return *this;
  screen = other.screen;
  historyFlag = other.historyFlag;
  inHistory = other.inHistory;
  name = other.name;
  savedState = other.savedState;
  bundle = other.bundle;
  return *this;
}

// Completes within the call itself. An override that never reports completion leaves the manager
// busy, and later pushes and pops are refused.
void CQXScreenTransitionManager::ScreenTransitionDelegate::StartAppSpecificLoading(
    CQXScreenTransitionManager* manager, CQXAbstractScreenViewController* /*to*/, CQXPersistentStore& /*loadState*/) {
  manager->AppSpecificLoadingCompleted();
}

CQXScreenTransitionManager::CQXScreenTransitionManager() = default;

// The connections to a transition still alive go with the signal-handler base; one destroyed first
// has taken them along, and asking it to disconnect would read freed memory.
CQXScreenTransitionManager::~CQXScreenTransitionManager() { m_transition = nullptr; }

void CQXScreenTransitionManager::SetTransition(CQXScreenTransition* transition) {
  // The old transition is dereferenced here, so it must still exist when it is replaced or set to
  // null. Setting the same one again disconnects it first.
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

bool CQXScreenTransitionManager::ConnectToController(CQXAbstractScreenViewController* screen) {
  if (screen == nullptr) return false;
  screen->PreloadCompleted.Connect(*this, &CQXScreenTransitionManager::OnPreloadCompleted, CQXSignalBase::Queued);
  screen->PreloadValidated.Connect(*this, &CQXScreenTransitionManager::OnPreloadValidated, CQXSignalBase::Auto);
  screen->PreloadValidateFailed.Connect(*this, &CQXScreenTransitionManager::OnPreloadValidationFailed,
                                        CQXSignalBase::Queued);
  screen->UnloadCompleted.Connect(*this, &CQXScreenTransitionManager::OnUnloadCompleted, CQXSignalBase::Queued);
  // Direct, because a queued call would arrive after the screen is gone, while the history and
  // m_from or m_to still held its pointer.
  screen->Destroyed.Connect(*this, &CQXScreenTransitionManager::OnScreenDestroyed, CQXSignalBase::Direct);
  return true;
}

// ---- Stack operations ----

void CQXScreenTransitionManager::FollowStack(void (CQXScreenTransitionManager::*committed)(),
                                             void (CQXScreenTransitionManager::*failed)()) {
  // The slots of the previous operation must go first: a pop's commit left connected would run
  // after a push too and give the new screen the name of an old step.
  ScreenCommitted.DisconnectReceiver(this);
  // Direct, so the history is settled when Emit returns and the application's loading starts.
  ScreenCommitted.Connect(*this, committed, CQXSignalBase::Direct);
  TransitionCancelled.DisconnectReceiver(this);
  TransitionCancelled.Connect(*this, failed, CQXSignalBase::Direct);
}

void CQXScreenTransitionManager::PushScreen(CQXAbstractScreenViewController* screen) {
  PushScreen(screen, CQXBundle(), {});
}

void CQXScreenTransitionManager::PushScreen(CQXAbstractScreenViewController* screen, const CQXBundle& bundle) {
  PushScreen(screen, bundle, {});
}

void CQXScreenTransitionManager::PushScreen(CQXAbstractScreenViewController* screen, const CQXBundle& bundle,
                                            const std::vector<ScreenAndBundle>& extraEntries) {
  if (IsTransitionInProgress()) return;
  FollowStack(&CQXScreenTransitionManager::PushScreenCommitted, &CQXScreenTransitionManager::PushScreenFailed);
  // The history is not touched yet, so a push that is refused by validation needs no undoing. The
  // load state is empty, as a new step has nothing saved.
  StartTransition(GetCurrentScreen(), GetCurrentBundle(), screen, bundle, CQXPersistentStore(), extraEntries);
}

// Runs after the from screen has unloaded, so m_unloadState holds what it saved. With history A,
// extra step X and a push to B, the result is A, X, B; with a limit of 2, A then drops off the
// front.
void CQXScreenTransitionManager::PushScreenCommitted() {
  // The from screen's entry is the last one, unless that screen is gone: its entries went with it,
  // and what it saved belongs to no other.
  HistoryEntry* fromEntry = m_fromDestroyed || m_history.empty() ? nullptr : &m_history.back();
  // The screen pushed to is gone: the history stays as it was, with what the from screen saved.
  if (m_toDestroyed) {
    if (fromEntry != nullptr) fromEntry->savedState = m_unloadState;
    return;
  }
  std::vector<CQXAbstractScreenViewController*> removed;
  // A target that clears the history also discards the extra steps: its own entry becomes the only
  // one.
  if (m_to != nullptr && m_to->ClearsHistory() != 0) {
    removed = TakeHistoryEntries();
  } else {
    if (fromEntry != nullptr) {
      fromEntry->savedState = m_unloadState;
      // Mode 1 collapses repeated pushes of one screen for going back: with A, B and another push
      // of B, the first B is marked as skipped, and a pop from the second B lands on A.
      if (m_to != nullptr && m_to->GetHistoryMode() == 1 && fromEntry->screen == m_to) fromEntry->inHistory = false;
    }
    for (const ScreenAndBundle& extra : m_extraEntries) {
      // A step needs a screen: there is nothing to go back to without one.
      if (extra.screen == nullptr || m_to == nullptr) continue;
      if (extra.screen->ClearsHistory() != 0) {
        // Drops the extra steps added before this one as well: with extras X and Y where Y clears,
        // the history becomes Y and then the target.
        std::vector<CQXAbstractScreenViewController*> cleared = TakeHistoryEntries();
        removed.insert(removed.end(), cleared.begin(), cleared.end());
      }
      HistoryEntry entry = MakeEntry(extra.screen, extra.bundle);
      // Replaces the flag MakeEntry read from the extra screen with that of the screen pushed to.
      entry.historyFlag = m_to->GetHistoryFlag() ? 1 : 0;
      m_history.push_back(entry);
    }
  }
  // A null target also gets an entry, the empty step, which a later pop passes over.
  m_history.push_back(MakeEntry(m_to, m_toBundle));
  while (m_maxHistorySize != 0 && m_history.size() > m_maxHistorySize) {
    removed.push_back(m_history.front().screen);
    m_history.pop_front();
  }
  // Comes last because ReportRemoved checks the finished history: a screen cleared and pushed
  // again in the same commit is still held and is not reported.
  ReportRemoved(removed);
}

void CQXScreenTransitionManager::PopScreen() {
  if (IsTransitionInProgress() || m_history.empty()) return;
  // The entry leaves before the transition runs. With A, B, C and B marked as skipped, the history
  // is A at once; a cancelled pop makes it A, C.
  HistoryEntry popped = m_history.back();
  m_history.pop_back();
  // Steps that going back skips leave the history; their screens are told of once the history is
  // settled, so that a screen that is still in it (the popped one, say) is not.
  std::vector<CQXAbstractScreenViewController*> skipped;
  while (!m_history.empty() && !m_history.back().inHistory) {
    skipped.push_back(m_history.back().screen);
    m_history.pop_back();
  }
  if (m_history.empty()) {
    // Nothing to go back to: the popped step stays the current one and no transition starts.
    m_history.push_back(popped);
    ReportRemoved(skipped);
    return;
  }
  m_popDestination = m_history.back();
  FollowStack(&CQXScreenTransitionManager::PopScreenCommitted, &CQXScreenTransitionManager::PopScreenFailed);
  StartTransition(popped.screen, popped.bundle, m_popDestination.screen, m_popDestination.bundle,
                  m_popDestination.savedState, {});
  // After StartTransition, so that a skipped step of the very screen being left counts as in use
  // and its report waits until the transition ends.
  ReportRemoved(skipped);
}

void CQXScreenTransitionManager::PopScreenCommitted() {
  // One screen object may serve several steps, so the name and flag it had in this step are put
  // back; later entries read them from the screen.
  if (m_to != nullptr) {
    m_to->SetName(m_popDestination.name);
    m_to->SetHistoryFlag(m_popDestination.historyFlag == 1);
  }
  // Told of once the transition is done with it.
  ReportRemoved({m_from});
}

void CQXScreenTransitionManager::PopScreenFailed() {
  // The popped step comes back, unless its screen is gone.
  if (m_fromDestroyed) return;
  // The entry is rebuilt from the screen and the bundle; its saved state starts empty and is
  // filled when a push next leaves it.
  m_history.push_back(MakeEntry(m_from, m_fromBundle));
}

void CQXScreenTransitionManager::PopAllScreens() {
  if (m_history.empty() || IsTransitionInProgress()) return;
  // The history is emptied below, so no commit slot may run: that of an earlier push would add an
  // entry for the empty target.
  ScreenCommitted.DisconnectReceiver(this);
  StartTransition(GetCurrentScreen(), GetCurrentBundle(), nullptr, CQXBundle(), CQXPersistentStore(), {});
  // Called with the transition running, so the report of the current screen is held back until it
  // has finished hiding.
  ReportRemoved(TakeHistoryEntries());
}

void CQXScreenTransitionManager::ClearScreenNavigationHistory() {
  if (m_history.size() <= 1 || IsTransitionInProgress()) return;
  const HistoryEntry current = m_history.back();
  ScreenCommitted.DisconnectReceiver(this);
  std::vector<CQXAbstractScreenViewController*> removed = TakeHistoryEntries();
  m_history.push_back(current);
  // The current step is back in place by now: from A, B, A only B is reported.
  ReportRemoved(removed);
}

std::vector<CQXAbstractScreenViewController*> CQXScreenTransitionManager::TakeHistoryEntries() {
  std::vector<CQXAbstractScreenViewController*> screens;
  while (!m_history.empty()) {
    screens.push_back(m_history.back().screen);
    m_history.pop_back();
  }
  return screens;
}

void CQXScreenTransitionManager::ReportRemoved(const std::vector<CQXAbstractScreenViewController*>& screens) {
  if (m_delegate == nullptr) return;
  // Guards against a screen that several removed entries named. The delegate may delete it on the
  // first report, so a repeat is recognised by comparing pointers alone.
  std::vector<CQXAbstractScreenViewController*> reported;
  for (CQXAbstractScreenViewController* screen : screens) {
    if (screen == nullptr || HistoryHolds(screen)) continue;
    if (std::find(reported.begin(), reported.end(), screen) != reported.end()) continue;
    if (TransitionUses(screen)) {
      if (std::find(m_pendingRemovals.begin(), m_pendingRemovals.end(), screen) == m_pendingRemovals.end()) {
        m_pendingRemovals.push_back(screen);
      }
      continue;
    }
    reported.push_back(screen);
    m_delegate->OnScreenRemovedFromHistory(this, screen);
  }
}

void CQXScreenTransitionManager::ReportPendingRemovals() {
  std::vector<CQXAbstractScreenViewController*> pending;
  // Works on a local list, because a report may delete a screen, which erases from
  // m_pendingRemovals, and a screen used by a newly started transition is added to it again.
  pending.swap(m_pendingRemovals);
  ReportRemoved(pending);
}

bool CQXScreenTransitionManager::HistoryHolds(const CQXAbstractScreenViewController* screen) const {
  return std::any_of(m_history.begin(), m_history.end(),
                     [screen](const HistoryEntry& entry) { return entry.screen == screen; });
}

bool CQXScreenTransitionManager::TransitionUses(const CQXAbstractScreenViewController* screen) const {
  // An idle transition still returns the screens of its last run, so without the state check their
  // removal would never be reported.
  return m_transition != nullptr && m_transition->GetState() != CQXScreenTransition::Idle &&
         (m_transition->GetFromScreen() == screen || m_transition->GetToScreen() == screen);
}

CQXAbstractScreenViewController* CQXScreenTransitionManager::GetCurrentScreen() const {
  return m_history.empty() ? nullptr : m_history.back().screen;
}

CQXBundle CQXScreenTransitionManager::GetCurrentBundle() const {
  return m_history.empty() ? CQXBundle() : m_history.back().bundle;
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
  // Mode 2 keeps the step in the history but makes a pop pass over it.
  entry.inHistory = screen->GetHistoryMode() != 2;
  return entry;
}

// ---- The protocol of one navigation ----

void CQXScreenTransitionManager::StartTransition(CQXAbstractScreenViewController* from, const CQXBundle& fromBundle,
                                                 CQXAbstractScreenViewController* to, const CQXBundle& toBundle,
                                                 const CQXPersistentStore& loadState,
                                                 const std::vector<ScreenAndBundle>& extraEntries) {
  LogStage("Transition started.");
  // Set before anyone is told, so a navigation requested from OnTransitionStarted is refused
  // instead of overwriting this one.
  m_idle = false;
  m_fromDestroyed = false;
  m_toDestroyed = false;
  // The completion flags are this transition's: stale ones would end it early.
  m_loadAnimationCompleted = false;
  m_appSpecificLoadingCompleted = false;
  m_appSpecificLoadingPending = false;
  m_failureBundle.Clear();
  m_unloadState.Clear();
  // Copies are needed because later stages run from the event dispatcher, when the caller's
  // arguments may be gone.
  m_loadState = loadState;
  m_fromBundle = fromBundle;
  m_toBundle = toBundle;
  m_from = from;
  m_to = to;
  m_extraEntries = extraEntries;
  if (m_delegate != nullptr) m_delegate->OnTransitionStarted(this, m_unloadState);
  TransitionStarted.Emit(&m_unloadState);
  // Without a transition nothing would ever show the screen or end the navigation.
  if (m_transition == nullptr) {
    QX_LOG(kScreenTransitionManagerTag, CQXLogSeverity::Error, "No screen transition set. The navigation cannot run.");
    m_idle = true;
    return;
  }
  // Must precede validation: Stop and UnblockLoadingAnimation are refused unless the transition is
  // loading.
  m_transition->Start(m_from, m_to);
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
    // With no from screen, or one destroyed meanwhile, nobody would signal the unload, so the next
    // stage is called directly.
    OnUnloadCompleted();
  }
}

void CQXScreenTransitionManager::OnPreloadValidationFailed(CQXAbstractScreenViewController* /*screen*/,
                                                           const CQXBundle& bundle) {
  // Kept until the transition is cancelled, when the delegate and TransitionFailed receive it.
  m_failureBundle = bundle;
  LogStage("PreloadValidate Failed.");
  if (m_transition != nullptr) m_transition->Stop();
}

void CQXScreenTransitionManager::OnUnloadCompleted() {
  LogStage("Unload Completed.");
  if (m_delegate != nullptr) m_delegate->OnUnloadCompleted(this, m_to, m_toBundle);
  if (m_to == nullptr) {
    OnPreloadCompleted();
  } else {
    // The state is empty for a push and the step's saved one for a pop; Load gets the same store
    // later.
    m_to->Preload(m_toBundle, m_loadState);
  }
}

void CQXScreenTransitionManager::OnPreloadCompleted() {
  LogStage("Preload Completed.");
  if (m_transition != nullptr) m_transition->UnblockLoadingAnimation();
}

void CQXScreenTransitionManager::OnLoadAnimationStarted() {
  LogStage("Load Animation Started.");
  if (m_delegate != nullptr && m_to != nullptr) {
    // Also taken when leaving an empty step or when the from screen was destroyed, as there is
    // nothing to compare with.
    if (m_from == nullptr) {
      m_delegate->ApplyInitialScreenProperties(this, m_to->GetOrientation(), m_to->IsStatusBarHidden(),
                                               m_to->IsNavigationBarHidden());
    } else if (m_from->GetOrientation() != m_to->GetOrientation() ||
               m_from->IsStatusBarHidden() != m_to->IsStatusBarHidden() ||
               m_from->IsNavigationBarHidden() != m_to->IsNavigationBarHidden()) {
      m_delegate->ApplyScreenProperties(this, m_to->GetOrientation(), m_to->IsStatusBarHidden(),
                                        m_to->IsNavigationBarHidden());
    }
  }
  ScreenCommitted.Emit();
  // Set before the delegate is asked, since it may complete within the call; otherwise that
  // completion would be refused and the navigation would not end.
  m_appSpecificLoadingPending = true;
  if (m_delegate != nullptr) {
    // The target may be null here, after a pop of all screens or a push to none, so an override
    // has to cope with that.
    m_delegate->StartAppSpecificLoading(this, m_to, m_loadState);
  } else {
    AppSpecificLoadingCompleted();
  }
}

void CQXScreenTransitionManager::OnLoadAnimationCompleted() {
  LogStage("Load Animation Completed.");
  m_loadAnimationCompleted = true;
  ProceedIfReady();
  // The transition is idle by now, so the screen left behind no longer counts as in use and can be
  // reported.
  ReportPendingRemovals();
}

void CQXScreenTransitionManager::AppSpecificLoadingCompleted() {
  // Counted once, and only for the loading this transition asked for.
  if (!m_appSpecificLoadingPending) {
    QX_LOG(
        kScreenTransitionManagerTag, CQXLogSeverity::Debug,
        "AppSpecificLoadingCompleted called when no app specific loading is in progress. This will have no " "effect.");
    return;
  }
  m_appSpecificLoadingPending = false;
  LogStage("App Specific Loading Completed.");
  m_appSpecificLoadingCompleted = true;
  ProceedIfReady();
}

void CQXScreenTransitionManager::ProceedIfReady() {
  // Called from both completions; the first finds the other flag unset and returns, the second
  // goes on.
  if (m_idle || !m_loadAnimationCompleted || !m_appSpecificLoadingCompleted) return;
  LogStage("Proceeding with Load.");
  // Loads while still busy, so a navigation requested inside Load is refused; the delegate, told
  // after m_idle is set, may start one.
  if (m_to != nullptr) m_to->Load(m_loadState);
  m_idle = true;
  if (m_delegate != nullptr) m_delegate->OnTransitionCompleted(this);
  TransitionCompleted.Emit();
}

void CQXScreenTransitionManager::OnTransitionCancelled() {
  // Emitted while still busy, so a popped step is back in the history before a new navigation is
  // accepted.
  TransitionCancelled.Emit();
  m_idle = true;
  if (m_delegate != nullptr) m_delegate->OnTransitionFailed(this, m_failureBundle);
  TransitionFailed.Emit(m_failureBundle);
  ReportPendingRemovals();
}

void CQXScreenTransitionManager::OnScreenDestroyed(CQXAbstractScreenViewController* screen) {
  // Its steps leave the history unreported: there is no screen left to hand to anyone.
  std::erase_if(m_history, [screen](const HistoryEntry& entry) { return entry.screen == screen; });
  std::erase(m_pendingRemovals, screen);
  std::erase_if(m_extraEntries, [screen](const ScreenAndBundle& extra) { return extra.screen == screen; });
  // The rest of the step can stay, as the pop's commit ignores it once m_to is null.
  if (m_popDestination.screen == screen) m_popDestination.screen = nullptr;
  // Let go of the screen before the transition is told: told, it may finish at once, and its
  // completion must not reach the dying screen (a to screen would be loaded).
  const bool wasTo = screen == m_to;
  if (screen == m_from) {
    m_from = nullptr;
    m_fromDestroyed = true;
  }
  if (wasTo) {
    m_to = nullptr;
    m_toDestroyed = true;
  }
  // The transition follows the screen too; told first, it lets go before it is stopped below. An
  // idle manager leaves it alone: the application may have destroyed it already.
  if (!m_idle && m_transition != nullptr) m_transition->ForgetScreen(screen);
  // A transition that still waits for the to screen to validate or preload would wait for ever:
  // stopped, it brings the from screen back and the manager goes idle.
  if (wasTo && !m_idle && m_transition != nullptr && m_transition->GetState() == CQXScreenTransition::Loading) {
    // Past loading, Stop would be refused: the transition finishes instead, and m_toDestroyed
    // keeps a push from adding the entry.
    m_transition->Stop();
  }
}
