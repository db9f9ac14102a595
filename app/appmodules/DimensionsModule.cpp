/*
 * Keeps the React root view fitted to the surface and tells JavaScript the logical screen size.
 * Construction connects to the application's SurfaceSizeChanged and fits the root view once; after
 * that the signal drives OnSurfaceSizeChanged, which updates the scene, refits the view and emits
 * the event. The logical size, the scales and the window record come from the shared
 * DimensionsConfiguration, read afresh at each use, while the signal's width and height go to the
 * scene alone. A missing application, scene manager, scene or root view skips the steps that need
 * it.
 */
#include "appmodules/DimensionsModule.h"

#include <glm/vec3.hpp>

#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "bridge/ReactNativeView.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"
#include "utility/DimensionsConfiguration.h"

namespace qx::react {

namespace {

const std::string kDimensionsChangeEvent = "change";
// The depth the React screen's scene takes, as the screen view controller gives it.
constexpr float kDimensionsSceneDepth = 0.1f;

const CQXString& DimensionsReactSceneName() {
  static const CQXString NAME("React");
  return NAME;
}

// Looked up at every call rather than kept; callers must handle the null that comes back without
// an application.
CQXSceneManager* DimensionsSceneManager() {
  CQXApp* app = CQXAppContext::GetInstance()->GetApp();
  return app != nullptr ? app->GetSceneManager() : nullptr;
}

qx::dyn::Value DimensionsWindow() {
  const DimensionsConfiguration::Dimensions dimensions = DimensionsConfiguration::GetInstance().GetDimensions();
  return qx::dyn::Value::makeObject({{"width", static_cast<double>(dimensions.sizeX)},
                                     {"height", static_cast<double>(dimensions.sizeY)},
                                     {"scale", static_cast<double>(dimensions.pixelScale)},
                                     {"fontScale", 1.0}});
}

// Lays the root view out on the logical screen, scaled onto the surface.
void FitReactRootView(CQXReactNativeView* root) {
  if (root == nullptr) return;
  const DimensionsConfiguration::Dimensions dimensions = DimensionsConfiguration::GetInstance().GetDimensions();
  // The view keeps its logical size and the scale does the fitting: a width of 1920 with a scaleX
  // of 0.5 covers 960.
  root->SetSize(glm::vec3(dimensions.sizeX, dimensions.sizeY, dimensions.sizeZ), true);
  root->SetScale(glm::vec3(dimensions.scaleX, dimensions.scaleY, dimensions.scaleZ));
}

void FitReactRootViewToSurface() {
  CQXSceneManager* manager = DimensionsSceneManager();
  if (manager == nullptr) return;
  FitReactRootView(DimensionsModule::FindReactRootView(manager->GetScene(DimensionsReactSceneName())));
}

// Children before their subtrees, as the root view sits right below the scene.
CQXReactNativeView* FindReactRootViewBelow(CQXSceneNode* node) {
  const int32_t count = static_cast<int32_t>(node->GetChildCount());
  for (int32_t i = 0; i < count; ++i) {
    if (auto* view = dynamic_cast<CQXReactNativeView*>(node->GetChild(i))) return view;
  }
  // With no match among the direct children, each subtree is searched to its full depth in child
  // order, so a view deep under child 0 is found before a shallower one under child 1.
  for (int32_t i = 0; i < count; ++i) {
    if (CQXReactNativeView* view = FindReactRootViewBelow(node->GetChild(i))) return view;
  }
  return nullptr;
}

}  // namespace

DimensionsModule::DimensionsModule() {
  SetSupportedEvents({kDimensionsChangeEvent});
  if (CQXApp* app = CQXAppContext::GetInstance()->GetApp()) {
    app->SurfaceSizeChanged.Connect(*this, &DimensionsModule::OnSurfaceSizeChanged);
  }
  FitReactRootViewToSurface();
}

// The application outlives the module: drop the connection before the members go.
DimensionsModule::~DimensionsModule() { DisconnectAll(); }

const std::string& DimensionsModule::GetStaticName() {
  static const std::string NAME = "Dimensions";
  return NAME;
}

qx::dyn::Value DimensionsModule::GetWindowDimensions() const { return DimensionsWindow(); }

CQXReactNativeView* DimensionsModule::FindReactRootView(CQXSceneNode* scene) {
  if (scene == nullptr) return nullptr;
  if (auto* view = dynamic_cast<CQXReactNativeView*>(scene)) return view;
  return FindReactRootViewBelow(scene);
}

void DimensionsModule::OnSurfaceSizeChanged(int32_t width, int32_t height) {
  CQXSceneManager* manager = DimensionsSceneManager();
  CQXSceneNode* scene = manager != nullptr ? manager->GetScene(DimensionsReactSceneName()) : nullptr;
  if (scene != nullptr) {
    CQXReactNativeView* root = FindReactRootView(scene);
    manager->UpdateScene(scene, CQXSceneManager::Rect{0, 0, width, height}, CQXSceneManager::StretchToAspect,
                         CQXSceneManager::Center, CQXSceneManager::Center);
    FitReactRootView(root);
    scene->SetSize(glm::vec3(static_cast<float>(width), static_cast<float>(height), kDimensionsSceneDepth), true);
  }
  // The record is built from the configuration, not from width and height, so it carries whatever
  // the configuration holds at this moment.
  EmitEvent(kDimensionsChangeEvent, qx::dyn::Value::makeObject({{"window", DimensionsWindow()}}));
}

}  // namespace qx::react
