#pragma once
// The application's private part. It handles the events of the draw loop (the GPU work that
// other threads post there) and carries out every public operation of CQXApp.
//
// Threads: the main thread only.

#include <atomic>
#include <cstdint>
#include <memory>

#include "app/QxApp.h"
#include "appcontext/QxAppPaths.h"
#include "foundation/diagnostics/QxProfileData.h"
#include "foundation/object/QxObjectFactory.h"
#include "foundation/string/QxString.h"
#include "foundation/value/QxColor.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/event/QxEventHandler.h"
#include "signal/signal/QxSignal.h"
#include "view/focus/QxFocusEngines.h"

class CQXEventDispatcher;
class CQXFrameworkConfiguration;
class CQXRenderSystem;
class CQXVSyncHandler;

class IQXAppTools;
class IQXLayoutSurface;

class CQXAppPriv : public CQXEventHandler {
 public:
  explicit CQXAppPriv(bool constructing = false);
  ~CQXAppPriv() override;

  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) override;

  // Records the application, here and in the application context.
  void SetApp(CQXApp* app);

  bool Init();
  bool Start();
  bool Update(bool force, bool advanceTime);
  void Draw();
  void FinishFrame();
  // Gives the framework's asset loader the engine's decoders.
  void RegisterAssetDecoders();
  bool SetSurfaceSize(int32_t width, int32_t height, int32_t horizontalDPI, int32_t verticalDPI);
  bool SetSurface(CQXSurface* surface);
  void NotifySurfaceSizeChanged(int32_t width, int32_t height);
  void WindowChanged(int32_t width, int32_t height);
  bool PostEvent(std::unique_ptr<CQXEvent> event, CQXEventHandler* handler, uint8_t priority, bool ahead);
  bool HandleKeyEvent(const CQXKeyEvent& event);
  void HandleActionEvent(int32_t x, int32_t y, int32_t z, uint8_t button, CQXEvent::Type type, uint8_t pointerId,
                         uint8_t modifiers);
  bool LoadFont(const CQXString& path, int32_t& fontId, bool relative);
  bool LoadFont(const void* data, size_t size, int32_t& fontId);
  void SetRenderingThrottled(bool throttled);
  void SetClearColor(const CQXColor& color);
  void InitializeDevPanel();
  // False, with an error under the tag, when the program installed no developer tools.
  bool HasTools(const char* tag) const;

  CQXSignal<> updateSignal;
  CQXFramework* framework = nullptr;
  // Held from the start to the teardown, which releases it.
  CQXRenderSystem* renderSystem = nullptr;
  // Made with the framework; it draws the scenes and receives the input events.
  std::unique_ptr<CQXSceneManager> sceneManager;
  // The developer panel and the statistics overlay, installed by the program: they see input
  // first and draw over the frame. The panel keeps a scene in the scene manager, so it goes first.
  std::unique_ptr<IQXAppTools> tools;
  // The surface as the layouts see it, installed while this application lives.
  std::unique_ptr<IQXLayoutSurface> layoutSurface;
  // Recorded in the application context with the application.
  CQXAppPaths paths;
  CQXString version;
  std::shared_ptr<CQXEventDispatcher> appEventLoop;
  std::shared_ptr<CQXEventDispatcher> drawEventLoop;
  bool constructing = false;
  bool initialized = false;
  bool multiPointer = false;
  bool pointerDown = false;
  uint8_t trackedPointerId = 0;
  int32_t defaultOrientation = CQXApp::Portrait;
  int32_t statusBarHidden = 1;
  int32_t navigationBarHidden = 0;
  const CQXRuntimeTypeInfo* focusEngineType = &CQXQorvexFocusEngine::GetClassTypeInfo();
  CQXApp* app = nullptr;
  std::unique_ptr<CQXVSyncHandler> framePacer;
  // The frame stages the developer tools show: the whole update pass, the tools' own update at
  // its start, the frame's drawing, the tools' drawing over it, and the buffer swap.
  CQXProfileData updateProfile;
  CQXProfileData preUpdateProfile;
  CQXProfileData drawProfile;
  CQXProfileData overlayDrawProfile;
  CQXProfileData swapProfile;
  bool framePending = false;
  std::atomic<bool> updateInProgress{false};
  bool ownsServices = true;
  std::unique_ptr<CQXApp::UserObject> userObject;
  CQXColor clearColor{0.0f, 0.0f, 0.0f, 1.0f};
  bool throttleRendering = true;
  bool showPlaceholders = false;
  std::unique_ptr<IQXObjectFactory> objectFactory;
  // Serves the two above to the layers below while this application lives.
  std::unique_ptr<IQXObjectHost> objectHost;

 private:
  bool InitDrawEventLoop();
  bool InitRenderSystem();
  bool InitFramework(const CQXFrameworkConfiguration& configuration);
  bool InitAppEventLoop();
  bool InitStart();
  bool InnerUpdate(bool force, bool advanceTime);
  void TearDownServices();
};
