#pragma once
// Builds the engine views of React components and the React root scene without a composition
// file: each build goes through an in-memory view template (CssViewTemplate) wrapped in a
// view-template asset, so the engine's own template machinery creates the nodes.
//
//   auto view = ViewBuilder::Create(sceneManager, "CQXDecoratedFocusView");   // null, logged, on failure
//   auto scene = ViewBuilder::CreateReactRootScene(sceneManager);
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <optional>

#include <glm/vec3.hpp>

#include "foundation/string/QxString.h"

class CQXAbstractVideoPlayer;
class CQXImageView;
class CQXPasswordTextEditView;
class CQXListView;
class CQXSceneManager;
class CQXScrollBarView;
class CQXSceneView;
class CQXVideoSurfaceView;
class CQXWebView;

namespace qx::react::ViewBuilder {

// A view of the registered class className, initialised and given a quad mesh of its size; the
// callback runs on it before Init. Null, logged under "QxViewBuilder::", when the class cannot be
// built or Init fails.
std::unique_ptr<CQXSceneView> Create(CQXSceneManager* sceneManager, const CQXString& className,
                                     const std::function<void(CQXSceneView*)>& callback = {});

// A web view whose first child is the platform view "PlatformView-WebContent", initialised (an
// Init that fails still gives the view). Null only when the classes cannot be built.
std::unique_ptr<CQXWebView> CreateWebView(CQXSceneManager* sceneManager);

// A video surface view (its video node "_VideoNode" made by Init), given size when one is given,
// initialised (an Init that fails still gives the view). Null only when the class cannot be built.
std::unique_ptr<CQXVideoSurfaceView> CreateVideoSurfaceView(CQXSceneManager* sceneManager,
                                                            const std::optional<glm::vec3>& size = std::nullopt);

// An image view whose image node "ImageNode" fills it (a stack layout) and shows the shared
// transparent one-pixel texture "#00000000" until a picture comes, initialised (an Init that fails
// still gives the view). Null only when the classes cannot be built.
std::unique_ptr<CQXImageView> CreateImageView(CQXSceneManager* sceneManager);

// A list view, initialised (an Init that fails still gives the view). Null only when the class
// cannot be built.
std::unique_ptr<CQXListView> CreateListView(CQXSceneManager* sceneManager);

// The React root scene: a surface-sized CQXSceneView with a screen render target, a generated
// perspective camera first and the CQXReactNativeView second, sized and scaled from
// DimensionsConfiguration. Null (logged) when there is no surface or the React view cannot be built.
std::unique_ptr<CQXSceneView> CreateReactRootScene(CQXSceneManager* sceneManager);

// A slider's scroll bar, built from the composition "Slider_Slider" and initialised; null
// (logged) when the template is missing or the build fails.
std::unique_ptr<CQXScrollBarView> CreateSlider(CQXSceneManager* sceneManager);

// A text input's field, built from the composition "TextInput_Text-Edit" and initialised; null
// (logged) when the template is missing or the build fails.
std::unique_ptr<CQXPasswordTextEditView> CreateTextInput(CQXSceneManager* sceneManager);

}  // namespace qx::react::ViewBuilder

namespace qx::react {

// How the video components make their players: one process-wide factory, empty at start (then
// the engine's CQXAbstractVideoPlayer::CreatePlayer is used). Tests set a scripted player here.
using VideoPlayerFactory = std::function<std::unique_ptr<CQXAbstractVideoPlayer>()>;

// The factory's player when it is set, else the engine's default; not initialised (the caller
// calls Init).
std::unique_ptr<CQXAbstractVideoPlayer> CreateVideoPlayer();
// Replaces the factory (the previous one is destroyed); an empty one restores the default.
void SetVideoPlayerFactory(VideoPlayerFactory factory);

}  // namespace qx::react
