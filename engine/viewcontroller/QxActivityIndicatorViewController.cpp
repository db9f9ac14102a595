/*
 * Loads an indicator's scene from a template, registers it with the scene manager under a name,
 * and stages or unstages it by that name. AnimateIn has the view built, stages the scene and
 * starts the indicator. AnimateOut only asks the indicator to stop; the scene leaves the stage
 * later, when IndicatorStopped reaches OnIndicatorStopped. The time-out runs beside this and does
 * no more than emit a signal.
 */
#include "viewcontroller/QxActivityIndicatorViewController.h"

#include <utility>

#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "gpu/QxSurface.h"
#include "view/indicator/QxActivityIndicatorView.h"

namespace {

CQXSceneManager* ApplicationSceneManager() {
  CQXApp* app = CQXAppContext::GetInstance()->GetApp();
  return app != nullptr ? app->GetSceneManager() : nullptr;
}

}  // namespace

CQXActivityIndicatorViewController::CQXActivityIndicatorViewController(const CQXString& sceneName,
                                                                       const CQXString& templateName, int32_t layer)
    : CQXActivityIndicatorViewController(ApplicationSceneManager(), sceneName, templateName, layer) {}

CQXActivityIndicatorViewController::CQXActivityIndicatorViewController(CQXSceneManager* manager,
                                                                       const CQXString& sceneName,
                                                                       const CQXString& templateName, int32_t layer)
    : CQXActivityIndicatorViewController(manager, sceneName, templateName, layer, 0, 0, 0, 0) {}

CQXActivityIndicatorViewController::CQXActivityIndicatorViewController(CQXSceneManager* manager,
                                                                       const CQXString& sceneName,
                                                                       const CQXString& templateName, int32_t layer,
                                                                       int32_t x, int32_t y, int32_t width,
                                                                       int32_t height)
    : CQXViewController(manager),
      m_sceneName(sceneName),
      m_templateName(templateName),
      m_layer(layer),
      m_region{x, y, width, height} {}

CQXActivityIndicatorViewController::~CQXActivityIndicatorViewController() = default;

CQXActivityIndicatorView* CQXActivityIndicatorViewController::GetIndicator() const {
  // The static_cast holds because BuildView sets m_indicator only from a node it has found to be a
  // CQXActivityIndicatorView.
  return m_indicator != nullptr ? static_cast<CQXActivityIndicatorView*>(m_indicator->GetNode()) : nullptr;
}

CQXSceneView* CQXActivityIndicatorViewController::BuildView() {
  CQXSceneManager* manager = GetSceneManager();
  if (manager == nullptr) return nullptr;
  // A copy, so that m_region keeps its zeros and a later build would measure the surface again. On
  // a 1080 by 1920 surface all zeros become {0, 0, 1080, 1920}, while {0, 0, 300, 0} is used as
  // given.
  CQXSceneManager::Rect region = m_region;
  if (region.x == 0 && region.y == 0 && region.width == 0 && region.height == 0) {
    if (const CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface()) {
      region.width = surface->GetWidth();
      region.height = surface->GetHeight();
    }
  }
  std::unique_ptr<CQXSceneNode> root = manager->LoadScene(m_templateName, region, CQXSceneManager::StretchToAspect,
                                                          CQXSceneManager::Center, CQXSceneManager::Center, 0);
  auto* view = dynamic_cast<CQXSceneView*>(root.get());
  if (view == nullptr) return nullptr;
  if (auto* indicator = dynamic_cast<CQXActivityIndicatorView*>(view)) {
    m_indicator = indicator->CQXSceneNode::GetProxy();
    indicator->IndicatorStopped.Connect(*this, &CQXActivityIndicatorViewController::OnIndicatorStopped);
  }
  // On refusal the answer is null and not view, since root may still own the node and delete it on
  // return.
  if (!manager->AddScene(m_sceneName, root, static_cast<uint32_t>(m_layer), false, nullptr)) return nullptr;
  return view;
}

void CQXActivityIndicatorViewController::AnimateIn() {
  if (IsShown()) return;
  // The base comes first because it has the view built: before that the scene name is not
  // registered and GetIndicator answers null.
  CQXViewController::AnimateIn();
  if (CQXSceneManager* manager = GetSceneManager()) manager->StageScene(m_sceneName);
  if (CQXActivityIndicatorView* indicator = GetIndicator()) indicator->Start();
}

void CQXActivityIndicatorViewController::AnimateOut() {
  if (!IsShown()) return;
  // Dropped first, so that TimedOut does not come for an indicator already told to hide.
  StopTimeout();
  if (CQXActivityIndicatorView* indicator = GetIndicator()) indicator->Stop();
  CQXViewController::AnimateOut();
}

void CQXActivityIndicatorViewController::ShowWithTimeout(int32_t milliseconds) {
  // Restarts the clock: 5000 asked for at 0 s and again at 3 s gives TimedOut at about 8 s. For an
  // indicator already shown, AnimateIn below returns at once and only the time-out changes.
  StopTimeout();
  // Negative values become 0; cast directly to uint64_t, -1 would turn into an enormous interval.
  m_timeout.SetInterval(milliseconds > 0 ? static_cast<uint64_t>(milliseconds) : 0);
  m_timeout.SetSingleShot(true);
  m_timeout.TimedOut.Connect(*this, &CQXActivityIndicatorViewController::OnTimeout);
  m_timeout.Start();
  AnimateIn();
}

void CQXActivityIndicatorViewController::StopTimeout() {
  if (m_timeout.IsRunning() == 0) return;
  m_timeout.Stop();
  m_timeout.TimedOut.Disconnect(*this, &CQXActivityIndicatorViewController::OnTimeout);
}

// Does not hide the indicator; whoever listens decides whether to call AnimateOut.
void CQXActivityIndicatorViewController::OnTimeout(int /*timerId*/) { TimedOut.Emit(); }

void CQXActivityIndicatorViewController::OnIndicatorStopped() {
  // Unstaged before the signal, so that a slot of IndicatorHidden finds the scene gone from the
  // stage.
  if (CQXSceneManager* manager = GetSceneManager()) manager->UnstageScene(m_sceneName);
  IndicatorHidden.Emit();
}
