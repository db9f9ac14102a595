#pragma once
// The navigation stack of an application made of full screens. Every navigation runs one screen
// transition through a fixed protocol with the screens involved: the new screen validates its
// bundle, the old one unloads (saving its state), the new one preloads, loading is unblocked, the
// application may do its own loading (the delegate), and when the new screen has finished showing
// it loads. The history keeps, per step, the screen, its bundle and the state it saved when it was
// left; going back hands that state to the screen again.
//
// The application owns one manager and one transition (SetTransition) and connects each screen
// to the manager (ConnectToController) before navigating to it. An optional delegate hears of every
// stage, may take over the application's own loading, and is told when a screen has left the
// history for good (no entry holds it and the running transition is done with it), when its owner
// may delete it. A screen destroyed while the manager knows it is never touched again: its entries
// leave the history unreported, and a transition that needs it ends (the manager goes idle).
//
// Threads: the main thread only. The protocol's queued connections make each stage run from the
// main event dispatcher after the signalling screen's call has returned.

#include <cstdint>
#include <deque>
#include <vector>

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

  // A step to put in the history below the screen a push goes to.
  struct ScreenAndBundle {
    CQXAbstractScreenViewController* screen = nullptr;
    CQXBundle bundle;
  };

  // Hears of every stage of a navigation. Not owned by the manager.
  class ScreenTransitionDelegate {
   public:
    virtual ~ScreenTransitionDelegate() = default;
    virtual void OnTransitionStarted(CQXScreenTransitionManager* /*manager*/,
                                     const CQXPersistentStore& /*unloadState*/) {}
    virtual void OnTransitionCompleted(CQXScreenTransitionManager* /*manager*/) {}
    virtual void OnUnloadCompleted(CQXScreenTransitionManager* /*manager*/, CQXAbstractScreenViewController* /*to*/,
                                   const CQXBundle& /*toBundle*/) {}
    // The application's own loading while the new screen shows; the manager's
    // AppSpecificLoadingCompleted must follow once it is done (at once by default).
    virtual void StartAppSpecificLoading(CQXScreenTransitionManager* manager, CQXAbstractScreenViewController* to,
                                         CQXPersistentStore& loadState);
    virtual void OnTransitionFailed(CQXScreenTransitionManager* /*manager*/, const CQXBundle& /*failure*/) {}
    // The new screen's presentation differs from the old one's.
    virtual void ApplyScreenProperties(CQXScreenTransitionManager* manager, int32_t orientation,
                                       int32_t statusBarHidden, int32_t navigationBarHidden) = 0;
    // The presentation of the first screen.
    virtual void ApplyInitialScreenProperties(CQXScreenTransitionManager* manager, int32_t orientation,
                                              int32_t statusBarHidden, int32_t navigationBarHidden) = 0;
    // The screen has left the history for good; its owner may delete it here.
    virtual void OnScreenRemovedFromHistory(CQXScreenTransitionManager* /*manager*/,
                                            CQXAbstractScreenViewController* /*screen*/) {}
  };

  CQXScreenTransitionManager();
  // Forgets the transition and the history; deletes no screen. The transition may be gone already.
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
  // Not owned; null for none.
  void SetDelegate(ScreenTransitionDelegate* delegate) { m_delegate = delegate; }
  // The oldest steps leave the history beyond this many; 0 for no limit.
  void SetMaxHistorySize(uint32_t size) { m_maxHistorySize = size; }
  // False for null; otherwise the manager follows the screen's preload, validation, unload and
  // destruction.
  bool ConnectToController(CQXAbstractScreenViewController* screen);

  // Navigates to the screen (null navigates to no screen) with the bundle as its parameters; the
  // extra steps go into the history between the old top and the new screen. Nothing happens while
  // a transition is in progress.
  void PushScreen(CQXAbstractScreenViewController* screen);
  void PushScreen(CQXAbstractScreenViewController* screen, const CQXBundle& bundle);
  void PushScreen(CQXAbstractScreenViewController* screen, const CQXBundle& bundle,
                  const std::vector<ScreenAndBundle>& extraEntries);
  // Back to the most recent step that is in the history, with the state its screen saved. Nothing
  // happens without one to go back to, or while a transition is in progress.
  void PopScreen();
  // Away from the current screen to no screen; the history is emptied.
  void PopAllScreens();
  // Drops every step but the current one.
  void ClearScreenNavigationHistory();
  // Ends the application's own loading that the delegate was asked for; a call at any other time
  // is refused with a debug line.
  void AppSpecificLoadingCompleted();

  size_t GetHistorySize() const { return m_history.size(); }
  const std::deque<HistoryEntry>& GetHistory() const { return m_history; }
  // The screen of the last history entry, or null.
  CQXAbstractScreenViewController* GetCurrentScreen() const;
  // A copy of the last entry's bundle, or an empty bundle.
  CQXBundle GetCurrentBundle() const;
  bool IsTransitionInProgress() const { return !m_idle; }

 private:
  void StartTransition(CQXAbstractScreenViewController* from, const CQXBundle& fromBundle,
                       CQXAbstractScreenViewController* to, const CQXBundle& toBundle,
                       const CQXPersistentStore& loadState, const std::vector<ScreenAndBundle>& extraEntries);
  void FollowStack(void (CQXScreenTransitionManager::*committed)(), void (CQXScreenTransitionManager::*failed)());
  void OnPreloadValidated();
  void OnPreloadValidationFailed(CQXAbstractScreenViewController* screen, const CQXBundle& bundle);
  void OnUnloadCompleted();
  void OnPreloadCompleted();
  void OnLoadAnimationStarted();
  void OnLoadAnimationCompleted();
  void OnTransitionCancelled();
  void OnScreenDestroyed(CQXAbstractScreenViewController* screen);
  void ProceedIfReady();
  void PushScreenCommitted();
  void PushScreenFailed() {}
  void PopScreenCommitted();
  void PopScreenFailed();
  // Empties the history; the screens it held, in the order they were taken from the back.
  std::vector<CQXAbstractScreenViewController*> TakeHistoryEntries();
  // Tells the delegate of screens that left the history, each once, when no entry holds it and the
  // running transition is done with it; one still in use is told of when the transition ends.
  void ReportRemoved(const std::vector<CQXAbstractScreenViewController*>& screens);
  void ReportPendingRemovals();
  bool HistoryHolds(const CQXAbstractScreenViewController* screen) const;
  bool TransitionUses(const CQXAbstractScreenViewController* screen) const;
  // An entry for the screen as it is now (null: the empty step).
  static HistoryEntry MakeEntry(CQXAbstractScreenViewController* screen, const CQXBundle& bundle);

  bool m_idle = true;
  CQXAbstractScreenViewController* m_from = nullptr;
  CQXAbstractScreenViewController* m_to = nullptr;
  // The from or the to screen was destroyed during this transition.
  bool m_fromDestroyed = false;
  bool m_toDestroyed = false;
  CQXBundle m_fromBundle;
  CQXBundle m_toBundle;
  CQXBundle m_failureBundle;
  std::vector<ScreenAndBundle> m_extraEntries;
  // The step a pop goes back to.
  HistoryEntry m_popDestination;
  bool m_loadAnimationCompleted = false;
  bool m_appSpecificLoadingCompleted = false;
  // Between asking for the application's own loading and its completion.
  bool m_appSpecificLoadingPending = false;
  CQXPersistentStore m_unloadState;
  CQXPersistentStore m_loadState;
  std::deque<HistoryEntry> m_history;
  std::vector<CQXAbstractScreenViewController*> m_pendingRemovals;
  CQXScreenTransition* m_transition = nullptr;
  ScreenTransitionDelegate* m_delegate = nullptr;
  uint32_t m_maxHistorySize = 0;
};
