/*
 * Drives a screen through preload, load, show, hide and unload by pairing each public step with an
 * overridable hook and, for most, a signal that carries the screen. The signals are how an outside
 * manager learns that a step is over. Leaving the stage is shared between Unload and
 * OnHideAnimationCompleted, and the Out timeline decides which of them does it.
 */
#include "viewcontroller/QxAbstractScreenViewController.h"

#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"

namespace {

CQXApp* CurrentApp() { return CQXAppContext::GetInstance()->GetApp(); }

CQXSceneManager* SceneManagerOf(CQXApp* app) { return app != nullptr ? app->GetSceneManager() : nullptr; }

}  // namespace

CQXAbstractScreenViewController::CQXAbstractScreenViewController()
    : CQXAbstractScreenViewController(SceneManagerOf(CurrentApp()), CurrentApp()) {}

CQXAbstractScreenViewController::CQXAbstractScreenViewController(CQXSceneManager* manager, CQXApp* app)
    : CQXViewController(manager) {
  if (app == nullptr) return;
  m_orientation = app->GetDefaultOrientation();
  m_statusBarHidden = app->GetStatusBarHidden();
  m_navigationBarHidden = app->GetNavigationBarHidden();
}

CQXAbstractScreenViewController::~CQXAbstractScreenViewController() { Destroyed.Emit(this); }

bool CQXAbstractScreenViewController::Init() {
  if (m_initialised) return true;
  const bool built = CQXViewController::Init();
  // Set before the hook, so that an Init called from OnInitialized returns at once.
  m_initialised = true;
  OnInitialized(true);
  return built;
}

void CQXAbstractScreenViewController::StageAndShow() {
  StageScreen();
  Show();
}

void CQXAbstractScreenViewController::HideScreen() { Hide(); }

void CQXAbstractScreenViewController::ValidatePreload(const CQXBundle& bundle) { OnValidatePreload(bundle); }

void CQXAbstractScreenViewController::Preload(const CQXBundle& bundle, CQXPersistentStore& store) {
  OnPreload(bundle, store);
}

void CQXAbstractScreenViewController::Load(CQXPersistentStore& store) {
  OnLoad(store);
  // Set after the hook: IsLoaded still answers false inside OnLoad.
  m_loaded = true;
}

void CQXAbstractScreenViewController::Unload(CQXPersistentStore& store) {
  OnUnload(store);
  m_loaded = false;
  UnloadCompleted.Emit(this);
  // The opposite test stands in OnHideAnimationCompleted, so a screen with an Out timeline stays
  // staged here and can still play it.
  if (GetOutTimeline() == nullptr) UnstageScreen();
}

void CQXAbstractScreenViewController::OnShowAnimationCompleted() { ShowAnimationCompleted.Emit(this); }

void CQXAbstractScreenViewController::OnHideAnimationCompleted() {
  // Unstaged before the signal, so that its slots find the screen already off the stage.
  if (GetOutTimeline() != nullptr) UnstageScreen();
  HideAnimationCompleted.Emit(this);
}

void CQXAbstractScreenViewController::OnValidatePreload(CQXBundle /*bundle*/) { PreloadValidated.Emit(this); }

void CQXAbstractScreenViewController::OnPreload(CQXBundle /*bundle*/, CQXPersistentStore& /*store*/) {
  PreloadCompleted.Emit(this);
}
