/*
 * Builds the scene that carries the React user interface, hands it to the scene manager under one
 * fixed name, and refits it when the surface changes size. CreateView must succeed first: it
 * records the React view and connects the resize slot, while staging, unstaging and resizing find
 * the scene again by that name. After the hand-over the manager owns the scene, and this class
 * keeps only a plain pointer to the React view inside it.
 */
#include "bridge/ScreenViewController.h"

#include <utility>

#include "app/QxApp.h"
#include "bridge/ReactNativeView.h"
#include "foundation/diagnostics/QxLog.h"
#include "scene/manager/QxSceneManager.h"
#include "utility/DimensionsConfiguration.h"
#include "utility/ViewBuilder.h"
#include "view/QxSceneView.h"

namespace qx::react {

namespace {

// Adding, staging and looking up must use the same name, so it is kept in one place; the static is
// built on the first call.
const CQXString& ReactSceneName() {
  static const CQXString NAME("React");
  return NAME;
}

constexpr int32_t kReactSceneFitMode = CQXSceneManager::StretchToAspect;
constexpr int32_t kReactSceneAnchor = CQXSceneManager::Center;
constexpr float kScreenViewDepth = 0.1f;

}  // namespace

ScreenViewController::ScreenViewController(CQXSceneManager* sceneManager, CQXApp* app)
    : CQXAbstractScreenViewController(sceneManager, app), m_app(app) {}

ScreenViewController::~ScreenViewController() = default;

std::unique_ptr<CQXSceneView> ScreenViewController::BuildScreenView() {
  return ViewBuilder::CreateReactRootScene(GetSceneManager());
}

CQXSceneView* ScreenViewController::CreateView() {
  std::unique_ptr<CQXSceneView> view = BuildScreenView();
  if (view == nullptr) return nullptr;
  CQXSceneManager* manager = GetSceneManager();
  const glm::vec3& size = view->GetSize();
  manager->UpdateScene(view.get(),
                       CQXSceneManager::Rect{0, 0, static_cast<int32_t>(size.x), static_cast<int32_t>(size.y)},
                       kReactSceneFitMode, kReactSceneAnchor, kReactSceneAnchor);

  // BuildScreenView can be overridden, so the root itself may be the React view; only otherwise
  // are its descendants searched.
  CQXReactNativeView* reactView = dynamic_cast<CQXReactNativeView*>(view.get());
  if (reactView == nullptr) {
    reactView = dynamic_cast<CQXReactNativeView*>(view->FindNodeByType(CQXReactNativeView::GetClassTypeInfo()));
  }
  // Stored before the null check, so a failed search also clears a pointer left by an earlier
  // call.
  m_reactNativeView = reactView;
  if (reactView == nullptr) {
    QX_LOG("ScreenViewController", CQXLogSeverity::Error, "%s: CQXReactNativeView not found!", "Assertion failed");
    return nullptr;
  }
  // Taken before the move, which leaves view empty; this is the pointer returned on success.
  CQXSceneView* built = view.get();
  std::unique_ptr<CQXSceneNode> scene = std::move(view);
  if (!manager->AddScene(ReactSceneName(), scene, 0, false, nullptr)) {
    // Refused (logged by the manager): the view is destroyed here, and nothing points into it.
    m_reactNativeView = nullptr;
    return nullptr;
  }
  // Connected last, so a failed build leaves no connection behind.
  if (m_app != nullptr) m_app->SurfaceSizeChanged.Connect(*this, &ScreenViewController::OnSurfaceSizeChanged);
  return built;
}

bool ScreenViewController::StageView() { return GetSceneManager()->StageScene(ReactSceneName()); }

bool ScreenViewController::UnstageView() { return GetSceneManager()->UnstageScene(ReactSceneName()); }

void ScreenViewController::OnSurfaceSizeChanged(int width, int height) {
  CQXSceneManager* manager = GetSceneManager();
  CQXSceneNode* scene = manager->GetScene(ReactSceneName());
  if (scene == nullptr) return;
  manager->UpdateScene(scene, CQXSceneManager::Rect{0, 0, width, height}, kReactSceneFitMode, kReactSceneAnchor,
                       kReactSceneAnchor);
  // The two views are sized differently: a 1920 by 1080 surface makes the screen view 1920 by
  // 1080, while the React view takes whatever size and scale the configuration holds at this
  // moment.
  const DimensionsConfiguration::Dimensions dimensions = DimensionsConfiguration::GetInstance().GetDimensions();
  if (m_reactNativeView != nullptr) {
    m_reactNativeView->SetSize(glm::vec3(dimensions.sizeX, dimensions.sizeY, dimensions.sizeZ), true);
    m_reactNativeView->SetScale(glm::vec3(dimensions.scaleX, dimensions.scaleY, dimensions.scaleZ));
  }
  if (CQXSceneView* view = GetView()) {
    view->SetSize(glm::vec3(static_cast<float>(width), static_cast<float>(height), kScreenViewDepth), true);
  }
}

}  // namespace qx::react
