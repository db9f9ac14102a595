#pragma once
// The navigation stack of an application made of full screens. Every navigation runs one screen
// transition through a fixed protocol with the screens involved: the new screen validates its
// bundle, the old one unloads (saving its state), the new one preloads, loading is unblocked, and
// when the new screen has finished showing it loads. The history keeps, per step, the screen, its
// bundle and the state it saved when it was left.
//
// The application owns one manager and one transition (SetTransition) and connects each screen
// to the manager (ConnectToController) before pushing it. Navigation so far: pushing a screen.
//
// Threads: the main thread only. The protocol's queued connections make each stage run from the
// main event dispatcher after the signalling screen's call has returned.

#include <cstdint>
#include <deque>

#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxString.h"
#include "signal/signal/QxSignal.h"
#include "signal/signal/QxSignalHandler.h"
#include "storage/QxBundle.h"
#include "storage/QxPersistentStore.h"

class CQXAbstractScreenViewController;
class CQXScreenTransition;

class CQXScreenTransitionManager : public CQXSignalHandler, public CQXScriptableObject {
 public:
  // One navigation step.
  struct HistoryEntry {
    HistoryEntry() = default;
    HistoryEntry(const HistoryEntry& other);
    HistoryEntry& operator=(const HistoryEntry& other);

    CQXAbstractScreenViewController* screen = nullptr;
    int32_t historyFlag = 0;
    // False for steps that going back skips.
    bool inHistory = true;
    CQXString name;
    // What the screen saved when it was left after this step.
    CQXPersistentStore savedState;
    CQXBundle bundle;
  };

  CQXScreenTransitionManager();
  // Forgets the transition and the history; deletes no screen.
  ~CQXScreenTransitionManager() override;
  CQXScreenTransitionManager(const CQXScreenTransitionManager&) = delete;
  CQXScreenTransitionManager& operator=(const CQXScreenTransitionManager&) = delete;

  // With the unload state the from screen saves into (a pointer: stores are not copied, and a
  // queued delivery would copy the argument).
  CQXSignal<const CQXPersistentStore*> TransitionStarted;
  CQXSignal<> TransitionCompleted;
  // With the bundle the refusing screen reported.
  CQXSignal<const CQXBundle&> TransitionFailed;
  // The final animation of a transition began; the stack operations update the history here.
  CQXSignal<> ScreenCommitted;
  CQXSignal<> TransitionCancelled;

  // Not owned; null forgets the current one.
  void SetTransition(CQXScreenTransition* transition);
  // False for null; otherwise the manager follows the screen's preload, validation and unload.
  bool ConnectToController(CQXAbstractScreenViewController* screen);

  // Navigates to the screen (null navigates to no screen) with the bundle as its parameters.
  // Nothing happens while a transition is in progress.
  void PushScreen(CQXAbstractScreenViewController* screen);
  void PushScreen(CQXAbstractScreenViewController* screen, const CQXBundle& bundle);

  size_t GetHistorySize() const { return m_history.size(); }
  // The screen of the last history entry, or null.
  CQXAbstractScreenViewController* GetCurrentScreen() const;
  // A copy of the last entry's bundle, or an empty bundle.
  CQXBundle GetCurrentBundle() const;
  bool IsTransitionInProgress() const { return !m_idle; }

 private:
  void StartTransition(CQXAbstractScreenViewController* from, const CQXBundle& fromBundle,
                       CQXAbstractScreenViewController* to, const CQXBundle& toBundle);
  void OnPreloadValidated();
  void OnPreloadValidationFailed(CQXAbstractScreenViewController* screen, const CQXBundle& bundle);
  void OnUnloadCompleted();
  void OnPreloadCompleted();
  void OnLoadAnimationStarted();
  void OnLoadAnimationCompleted();
  void OnTransitionCancelled();
  void AppSpecificLoadingCompleted();
  void ProceedIfReady();
  void PushScreenCommitted();
  void PushScreenFailed() {}
  // An entry for the screen as it is now (null: the empty step).
  static HistoryEntry MakeEntry(CQXAbstractScreenViewController* screen, const CQXBundle& bundle);

  bool m_idle = true;
  CQXAbstractScreenViewController* m_from = nullptr;
  CQXAbstractScreenViewController* m_to = nullptr;
  CQXBundle m_fromBundle;
  CQXBundle m_toBundle;
  CQXBundle m_failureBundle;
  bool m_loadAnimationCompleted = false;
  bool m_appSpecificLoadingCompleted = false;
  CQXPersistentStore m_unloadState;
  CQXPersistentStore m_loadState;
  std::deque<HistoryEntry> m_history;
  CQXScreenTransition* m_transition = nullptr;
};
