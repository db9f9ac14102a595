#pragma once
// The base of screen controllers: a view controller that carries a screen's name and presentation
// (orientation, status and navigation bars, and the attributes the screen transition manager keeps
// for it), and the hooks and signals through which the manager preloads, loads, shows, hides and
// unloads the screen.
//
// The manager connects to PreloadValidated, PreloadValidateFailed, PreloadCompleted and
// UnloadCompleted. With the default hooks ValidatePreload and Preload answer before they return; a
// screen that needs time overrides the hook and emits the signal later (PreloadValidateFailed in
// place of PreloadValidated when it rejects the bundle).
//
// Threads: the main thread, like every view controller.

#include <cstdint>

#include "foundation/string/QxString.h"
#include "signal/signal/QxSignal.h"
#include "storage/QxBundle.h"
#include "viewcontroller/QxViewController.h"

class CQXApp;
class CQXPersistentStore;

class CQXAbstractScreenViewController : public CQXViewController {
 public:
  CQXSignal<CQXAbstractScreenViewController*> ShowAnimationCompleted;
  CQXSignal<CQXAbstractScreenViewController*> HideAnimationCompleted;
  CQXSignal<CQXAbstractScreenViewController*> UnloadCompleted;
  CQXSignal<CQXAbstractScreenViewController*> PreloadCompleted;
  CQXSignal<CQXAbstractScreenViewController*> PreloadValidated;
  CQXSignal<CQXAbstractScreenViewController*, CQXBundle> PreloadValidateFailed;
  // Emitted first thing in the destructor, so that the screen transition and its manager let go of
  // the screen; a slot must not call the screen.
  CQXSignal<CQXAbstractScreenViewController*> Destroyed;

  // On the application's scene manager, with the application's presentation defaults.
  CQXAbstractScreenViewController();
  // app gives the defaults; without one they are 0.
  CQXAbstractScreenViewController(CQXSceneManager* manager, CQXApp* app);
  ~CQXAbstractScreenViewController() override;

  // The first call only: the view controller's Init (its answer), then OnInitialized(true); later
  // calls do nothing and answer true.
  bool Init() override;

  void SetName(const CQXString& name) { m_name = name; }
  const CQXString& GetName() const { return m_name; }
  void SetOrientation(int32_t orientation) { m_orientation = orientation; }
  int32_t GetOrientation() const { return m_orientation; }
  void SetStatusBarHidden(int32_t hidden) { m_statusBarHidden = hidden; }
  int32_t IsStatusBarHidden() const { return m_statusBarHidden; }
  void SetNavigationBarHidden(int32_t hidden) { m_navigationBarHidden = hidden; }
  int32_t IsNavigationBarHidden() const { return m_navigationBarHidden; }
  // What the screen transition manager keeps for the screen and alone gives meaning to.
  void SetHistoryFlag(bool flag) { m_historyFlag = flag; }
  bool GetHistoryFlag() const { return m_historyFlag; }
  void SetUsesLoadingScreen(bool uses) { m_usesLoadingScreen = uses; }
  bool UsesLoadingScreen() const { return m_usesLoadingScreen; }
  void SetHistoryMode(int32_t mode) { m_historyMode = mode; }
  int32_t GetHistoryMode() const { return m_historyMode; }
  void SetClearsHistory(int32_t clears) { m_clearsHistory = clears; }
  int32_t ClearsHistory() const { return m_clearsHistory; }
  bool IsInitialised() const { return m_initialised; }
  // Between Load and Unload.
  bool IsLoaded() const { return m_loaded; }

  // StageScreen, then Show.
  void StageAndShow();
  // Hide.
  void HideScreen();
  void ValidatePreload(const CQXBundle& bundle);
  void Preload(const CQXBundle& bundle, CQXPersistentStore& store);
  void Load(CQXPersistentStore& store);
  // OnUnload, UnloadCompleted, then UnstageScreen unless the Out animation will unstage the screen
  // when it completes.
  void Unload(CQXPersistentStore& store);

 protected:
  // A screen's In (Out) animation completed: OnShowAnimationCompleted (OnHideAnimationCompleted).
  void OnAnimateInCompleted() override { OnShowAnimationCompleted(); }
  void OnAnimateOutCompleted() override { OnHideAnimationCompleted(); }
  // Emit ShowAnimationCompleted and HideAnimationCompleted; a screen with an Out animation leaves
  // the stage when that animation completes.
  virtual void OnShowAnimationCompleted();
  virtual void OnHideAnimationCompleted();

  virtual void OnInitialized(bool /*initialised*/) {}
  // Emits PreloadValidated.
  virtual void OnValidatePreload(CQXBundle bundle);
  // Emits PreloadCompleted.
  virtual void OnPreload(CQXBundle bundle, CQXPersistentStore& store);
  // The screen restores (saves) its state from (into) the store.
  virtual void OnLoad(CQXPersistentStore& /*store*/) {}
  virtual void OnUnload(CQXPersistentStore& /*store*/) {}
  virtual void StageScreen() = 0;
  virtual void UnstageScreen() = 0;

 private:
  CQXString m_name;
  bool m_historyFlag = false;
  bool m_usesLoadingScreen = true;
  bool m_loaded = false;
  int32_t m_orientation = 0;
  int32_t m_historyMode = 0;
  int32_t m_clearsHistory = 0;
  int32_t m_statusBarHidden = 0;
  int32_t m_navigationBarHidden = 0;
  bool m_initialised = false;
};
