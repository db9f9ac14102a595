/*
 * Builds engine views from code. Most builders describe the view in a CssViewTemplate, let
 * BuildFromTemplate turn it into a scene view, check its concrete class, finish the setup and then
 * call Init; the slider and the text input start from named compositions instead.
 * CreateReactRootScene combines these steps with the current surface and DimensionsConfiguration,
 * so the surface has to exist first. The video player factory at the end is separate process-wide
 * state, read each time a player is made.
 */
#include "utility/ViewBuilder.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "appcontext/QxAppContext.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxSystemAssets.h"
#include "asset/gpu/QxTextureFactory.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxSurface.h"
#include "layout/QxStackLayout.h"
#include "player/QxAbstractVideoPlayer.h"
#include "player/QxVideoSurfaceView.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMeshFactory.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "utility/CssViewTemplate.h"
#include "utility/DimensionsConfiguration.h"
#include "utility/ViewUtilities.h"
#include "view/QxSceneView.h"
#include "view/QxViewTemplate.h"
#include "view/image/QxImageView.h"
#include "view/indicator/QxScrollBarView.h"
#include "view/list/QxListView.h"
#include "view/text/QxPasswordTextEditView.h"
#include "view/web/QxPlatformView.h"
#include "view/web/QxWebView.h"

namespace qx::react::ViewBuilder {

namespace {

constexpr const char* kViewBuilderTag = "QxViewBuilder::";
// The distance at which the root scene's camera sees the root's size exactly.
constexpr float kRootCameraDistance = 1777.7778f;

// A view of the template's class, built under sceneManager through an asset over the template.
std::unique_ptr<CQXSceneView> BuildFromTemplate(CQXSceneManager* sceneManager,
                                                const std::shared_ptr<CssViewTemplate>& viewTemplate) {
  // Shared ownership is needed here: the built view holds on to the asset after this function
  // returns.
  auto asset = std::make_shared<AssetViewTemplateHacker>(viewTemplate);
  return std::unique_ptr<CQXSceneView>(asset->BuildView(sceneManager));
}

// Makes the image node show the shared transparent pixel until the view is given a picture; the
// view needs a node with a mesh and a material to put pictures into.
void InstallImagePlaceholder(CQXSceneNode* node) {
  // Without a render system or mesh factory the mesh stays null, but the material and its texture
  // are still installed.
  CQXRenderSystem* system = CQXRenderSystem::GetExistingInstance();
  CQXMeshFactory* factory = system != nullptr ? system->GetMeshFactory() : nullptr;
  std::shared_ptr<CQXMesh> mesh = factory != nullptr ? factory->CreateQuadMesh(true, glm::vec2(1.0f, 1.0f)) : nullptr;
  auto material = std::make_shared<CQXMaterial>();
  // Registered under its colour's text, "#00000000", and shared by every image view.
  std::shared_ptr<CQXAssetTexture> texture = CQXTextureFactory::CreateColorTexture(CQXColor(0.0f, 0.0f, 0.0f, 0.0f));
  material->SetTexture(0, texture);
  material->SetShaderProgram(QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset());
  node->SetMesh(mesh);
  node->SetMaterial(material, 0);
}

}  // namespace

std::unique_ptr<CQXSceneView> Create(CQXSceneManager* sceneManager, const CQXString& className,
                                     const std::function<void(CQXSceneView*)>& callback) {
  auto description = std::make_shared<CssViewTemplate>();
  // Only a starting size; a caller such as CreateReactRootScene sets the real one afterwards.
  description->SetSize(glm::vec2(1.0f, 1.0f));
  description->SetClassName(className);
  std::unique_ptr<CQXSceneView> view = BuildFromTemplate(sceneManager, description);
  if (view == nullptr) {
    QX_LOG(kViewBuilderTag, CQXLogSeverity::Error, "%s: Failed to create view with class '%s'!", "Assertion failed",
           className.GetCString());
    return nullptr;
  }
  // The caller's one chance to configure the view before Init. The callback only borrows the
  // pointer, since view remains the owner and may still destroy it below.
  if (callback) callback(view.get());
  // Stricter than the typed builders below: a failed Init discards the view here.
  if (!view->Init()) {
    QX_LOG(kViewBuilderTag, CQXLogSeverity::Error, "%s: Failed to initialize view!", "Assertion failed");
    return nullptr;
  }
  // Comes last so that a size changed by the callback or by Init is the one the mesh is made from.
  view->SetQuadMeshFromSize();
  return view;
}

std::unique_ptr<CQXWebView> CreateWebView(CQXSceneManager* sceneManager) {
  auto webDescription = std::make_shared<CssViewTemplate>();
  // Taken from the type record instead of a literal, so the name follows the class.
  webDescription->SetClassName(CQXString(CQXWebView::GetClassTypeInfo().GetName()));
  auto contentDescription = std::make_shared<CssViewTemplate>();
  contentDescription->SetName("PlatformView-WebContent");
  contentDescription->SetClassName(CQXString(CQXPlatformView::GetClassTypeInfo().GetName()));
  std::unique_ptr<CQXSceneView> view = BuildFromTemplate(sceneManager, webDescription);
  std::unique_ptr<CQXSceneView> content = BuildFromTemplate(sceneManager, contentDescription);
  auto* webView = dynamic_cast<CQXWebView*>(view.get());
  // Checked before ownership moves: view and content still own what was built, so this return
  // destroys it. Only afterwards is the object released to the typed pointer, which leaves it with
  // one owner. The other typed builders follow the same order.
  if (webView == nullptr || content == nullptr) return nullptr;
  (void)view.release();
  std::unique_ptr<CQXWebView> result(webView);
  // Attached before Init, so the web view already has its content as first child when it
  // initialises.
  result->AddChild(std::move(content), 0);
  result->Init();
  return result;
}

std::unique_ptr<CQXVideoSurfaceView> CreateVideoSurfaceView(CQXSceneManager* sceneManager,
                                                            const std::optional<glm::vec3>& size) {
  auto description = std::make_shared<CssViewTemplate>();
  description->SetClassName(CQXString(CQXVideoSurfaceView::GetClassTypeInfo().GetName()));
  std::unique_ptr<CQXSceneView> view = BuildFromTemplate(sceneManager, description);
  auto* videoView = dynamic_cast<CQXVideoSurfaceView*>(view.get());
  if (videoView == nullptr) return nullptr;
  (void)view.release();
  std::unique_ptr<CQXVideoSurfaceView> result(videoView);
  // Set before Init so that Init already finds the requested size.
  if (size) result->SetSize(*size, true);
  result->Init();
  return result;
}

std::unique_ptr<CQXImageView> CreateImageView(CQXSceneManager* sceneManager) {
  auto description = std::make_shared<CssViewTemplate>();
  description->SetClassName(CQXString(CQXImageView::GetClassTypeInfo().GetName()));
  CssViewTemplate* imageNode = description->AddChild();
  imageNode->SetName("ImageNode");
  imageNode->SetClassName("CQXSceneNode");
  // Runs during the template build, so the image node has its material before it is attached and
  // before the image view's Init.
  imageNode->SetInitializer(&InstallImagePlaceholder);
  std::unique_ptr<CQXSceneView> view = BuildFromTemplate(sceneManager, description);
  auto* imageView = dynamic_cast<CQXImageView*>(view.get());
  if (imageView == nullptr) return nullptr;
  (void)view.release();
  std::unique_ptr<CQXImageView> result(imageView);
  result->SetLayout(std::make_unique<CQXStackLayout>());
  // ImageNode is the only child described above, so index 0 finds it.
  if (CQXSceneNode* image = result->GetChild(0)) ViewUtilities::SetFillLayoutConfig(*image);
  result->Init();
  return result;
}

std::unique_ptr<CQXListView> CreateListView(CQXSceneManager* sceneManager) {
  auto description = std::make_shared<CssViewTemplate>();
  description->SetClassName(CQXString(CQXListView::GetClassTypeInfo().GetName()));
  std::unique_ptr<CQXSceneView> view = BuildFromTemplate(sceneManager, description);
  // A failed build needs no test of its own: dynamic_cast of a null pointer gives null, which the
  // next line catches.
  auto* listView = dynamic_cast<CQXListView*>(view.get());
  if (listView == nullptr) return nullptr;
  (void)view.release();
  std::unique_ptr<CQXListView> result(listView);
  result->Init();
  return result;
}

std::unique_ptr<CQXSceneView> CreateReactRootScene(CQXSceneManager* sceneManager) {
  const CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  if (surface == nullptr) {
    QX_LOG(kViewBuilderTag, CQXLogSeverity::Error, "Cannot build the React root scene without a surface");
    return nullptr;
  }
  const int32_t surfaceWidth = surface->GetWidth();
  const int32_t surfaceHeight = surface->GetHeight();

  auto description = std::make_shared<CssViewTemplate>();
  description->SetClassName("CQXSceneView");
  // The root is measured in surface pixels, whereas the React view inside it has a logical size
  // and a scale.
  description->SetSize(glm::vec2(static_cast<float>(surfaceWidth), static_cast<float>(surfaceHeight)));
  std::unique_ptr<CQXSceneView> root = BuildFromTemplate(sceneManager, description);
  if (root == nullptr) return nullptr;
  root->Init();

  const DimensionsConfiguration::Dimensions dimensions = DimensionsConfiguration::GetInstance().GetDimensions();
  std::unique_ptr<CQXSceneView> reactView = Create(sceneManager, "CQXReactNativeView");
  // Returning here destroys the root as well, so a caller never receives a scene without its React
  // view.
  if (reactView == nullptr) return nullptr;
  // With the default strategy, a 1280 by 720 surface gives a view of 1920 by 1080 at scale 0.667,
  // which covers the root's 1280 by 720.
  reactView->SetSize(glm::vec3(dimensions.sizeX, dimensions.sizeY, dimensions.sizeZ), true);
  reactView->SetScale(glm::vec3(dimensions.scaleX, dimensions.scaleY, dimensions.scaleZ));
  root->AddChild(std::move(reactView));

  root->SetRenderTarget(CQXScreenRenderTarget::Create(CQXViewport(0, 0, surfaceWidth, surfaceHeight)));

  auto camera = std::make_unique<CQXPerspectiveCameraSceneNode>(root->GetName() + "_GeneratedCamera");
  // This node is made directly, not by a template build, so its scene manager has to be set by
  // hand before Init.
  camera->SetSceneManager(sceneManager);
  camera->SetFieldOfViewForSize(kRootCameraDistance, root->GetSize().x, root->GetSize().y);
  camera->Init();
  // Index 0 puts the camera ahead of the React view added earlier. The move empties camera, so the
  // returned pointer is what the next call uses.
  CQXSceneNode* cameraNode = root->AddChild(std::move(camera), 0);
  CQXSceneNode::DrawFirstIn(cameraNode, root.get());
  return root;
}

std::unique_ptr<CQXScrollBarView> CreateSlider(CQXSceneManager* sceneManager) {
  // The lookup result is passed on unchecked, which leaves a missing composition to
  // CreateViewFromTemplate.
  return ViewUtilities::CreateViewFromTemplate<CQXScrollBarView>(CQXViewTemplate::GetViewTemplate("Slider_Slider"),
                                                                 sceneManager);
}

std::unique_ptr<CQXPasswordTextEditView> CreateTextInput(CQXSceneManager* sceneManager) {
  return ViewUtilities::CreateViewFromTemplate<CQXPasswordTextEditView>(
      CQXViewTemplate::GetViewTemplate("TextInput_Text-Edit"), sceneManager);
}

}  // namespace qx::react::ViewBuilder

namespace qx::react {

namespace {

VideoPlayerFactory& VideoPlayerFactorySlot() {
  // Constructed at first use, so the slot is ready even when a static initialiser elsewhere sets
  // the factory.
  static VideoPlayerFactory factory;
  return factory;
}

}  // namespace

std::unique_ptr<CQXAbstractVideoPlayer> CreateVideoPlayer() {
  // An empty std::function tests false and falls through to the engine's player. Once a factory is
  // set its result is final: a null from it is returned as it is.
  if (const VideoPlayerFactory& factory = VideoPlayerFactorySlot()) return factory();
  return CQXAbstractVideoPlayer::CreatePlayer();
}

// After the swap the parameter holds the previous factory, which is destroyed with it once the
// slot already has the new one.
void SetVideoPlayerFactory(VideoPlayerFactory factory) { VideoPlayerFactorySlot().swap(factory); }

}  // namespace qx::react
