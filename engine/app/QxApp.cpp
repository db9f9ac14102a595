/*
 * Runs one application: it builds the global services in a fixed order, drives each frame and
 * takes them down again. CQXApp is a thin shell whose calls go to CQXAppPriv, where the state
 * lives. A host sets paths and surface, calls Init, then repeats Update, Draw and FinishFrame;
 * framePending carries the need to draw from the first to the last. Input is offered to the
 * developer tools and then queued on the app event loop, which the next Update empties, while GPU
 * work waits on a separate draw loop that Draw empties. Two small adapters let the layout and
 * object-creation layers reach the application without depending on it.
 */
#include "app/QxApp.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "app/QxAppPriv.h"
#include "app/QxAppTools.h"
#include "app/QxFramework.h"
#include "app/QxFrameworkConfiguration.h"
#include "app/QxVersion.h"
#include "appcontext/QxAppContext.h"
#include "appcontext/QxAppLifecycleDeleteQueue.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/core/QxAssetLocator.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/system/QxMonotonicTime.h"
#include "foundation/system/QxVSyncHandler.h"
#include "gpu/QxGPUEvent.h"
#include "gpu/QxScreen.h"
#include "gpu/QxSurface.h"
#include "layout/QxLayoutSurface.h"
#include "profiler/QxProfiler.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderer.h"
#include "scene/manager/QxBackButtonHandler.h"
#include "scene/nodes/QxAtlasTextSceneNode.h"
#include "scene/nodes/QxBitmapTextSceneNode.h"
#include "scene/nodes/QxVectorCanvasNode.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/event/QxInputEvent.h"
#include "signal/thread/QxThread.h"
#include "signal/time/QxTime.h"
#include "text/QxTextEngine.h"
#include "view/QxSceneView.h"

namespace {

// Read once, in the CQXAppPriv constructor, so SuppressVersionBanner has an effect only before the
// application object is made.
std::atomic<bool> g_versionBannerEnabled{true};

// The message goes in as an argument to "%s", so a percent sign in it is printed and not taken for
// a format.
void Log(const char* tag, CQXLogSeverity severity, const char* message) { QX_LOG(tag, severity, "%s", message); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// CQXAppPriv

CQXAppPriv::CQXAppPriv(bool constructingFlag) : constructing(constructingFlag), framePacer(CQXVSyncHandler::Create()) {
  constexpr uint32_t kFrameSamples = 16;
  updateProfile.SetAverageWindowSize(kFrameSamples);
  drawProfile.SetAverageWindowSize(kFrameSamples);
  overlayDrawProfile.SetAverageWindowSize(kFrameSamples);
  swapProfile.SetAverageWindowSize(kFrameSamples);
  // Seeds std::rand with whole seconds: two runs started within the same second draw the same
  // sequence.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  QxLogEnable();
  if (g_versionBannerEnabled.load(std::memory_order_acquire)) {
    QxLogVersionBanner();
  }
}

// Each global pointer is cleared only while it still points at this application's object. If a
// second application has installed its own since, that one stays in place.
CQXAppPriv::~CQXAppPriv() {
  if (layoutSurface && QxGetLayoutSurface() == layoutSurface.get()) QxSetLayoutSurface(nullptr);
  if (objectHost && IQXObjectHost::GetInstance() == objectHost.get()) IQXObjectHost::SetInstance(nullptr);
  if (sceneManager && CQXSceneManager::GetApplicationManager() == sceneManager.get()) {
    CQXSceneManager::SetApplicationManager(nullptr);
  }
  // The user object goes while the scene manager, framework and event loops still exist, so its
  // destructor can still use them.
  userObject.reset();
  CQXAppLifecycleDeleteQueue::Destroy();
  if (ownsServices) {
    TearDownServices();
  } else {
    // The context outlives this application then, and must not keep pointing at it.
    CQXAppContext* context = CQXAppContext::GetInstance();
    // Another application may have taken over the context in the meantime; its registration is
    // left alone.
    if (context->GetApp() == app) {
      context->SetApp(nullptr, nullptr);
    }
  }
  if (tools) {
    tools->ReleaseHUD();
  }
}

// The order matters: the scene manager is shut down first but destroyed only after the app loop
// has run out, and the draw loop outlives both. Each pointer is tested, so this also copes with an
// Init that stopped halfway.
void CQXAppPriv::TearDownServices() {
  if (drawEventLoop) {
    drawEventLoop->RemoveEventsFor(this);
  }
  if (tools) {
    tools->ReleaseDevPanel();
  }
  if (sceneManager) {
    // Events addressed to the scene manager are dropped before it shuts down, because the loop may
    // be run once more below.
    if (appEventLoop) {
      appEventLoop->RemoveEventsFor(sceneManager.get());
    }
    sceneManager->Shutdown();
  }
  if (renderSystem != nullptr) {
    CQXRenderSystem::DestroyInstance();
    renderSystem = nullptr;
  }
  if (appEventLoop) {
    // The default dispatcher may have been replaced by another. Then the static shutdown would hit
    // the wrong loop, and this one is emptied by hand instead.
    if (CQXEventDispatcher::GetDefaultDispatcher() == appEventLoop) {
      CQXEventDispatcher::ShutdownDefaultDispatcher();
    } else {
      appEventLoop->ProcessEvents();
    }
    // Goes by the calling thread's id, as InitAppEventLoop did when registering, so both have to
    // run on the same thread.
    CQXEventDispatcher::UnregisterDispatcher(CQXThread::ThreadId());
    appEventLoop.reset();
  }
  sceneManager.reset();
  // Emptied after the scene manager is gone, so that events posted during its destruction are not
  // left in the queue.
  if (drawEventLoop) {
    drawEventLoop->ProcessEvents();
    if (CQXEventDispatcher::GetDrawDispatcher() == drawEventLoop) {
      CQXEventDispatcher::SetDrawDispatcher(nullptr);
    }
    drawEventLoop.reset();
  }
  if (framework != nullptr) {
    CQXFramework::DestroyInstance();
    framework = nullptr;
  }
  CQXAppContext::Destroy();
  // Logging ends last, so that the steps above can still report.
  QxLogShutdown();
}

// Handler of the draw loop, reached from ProcessEvents in Draw. Returns true when the event's GPU
// work was run, and false for a null event or one of another kind.
bool CQXAppPriv::HandleEvent(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent* event) {
  if (event == nullptr) {
    return false;
  }
  // Hardware assets post their GPU work here; nothing else belongs on the draw loop. The type is
  // only a label that anyone may set, so the kind is checked too.
  auto* gpuEvent = CQXGPUEvent::IsGPUEventType(event->GetType()) ? dynamic_cast<CQXGPUEvent*>(event) : nullptr;
  if (gpuEvent == nullptr) {
    QX_LOG("CQXAppPriv::HandleEvent", CQXLogSeverity::Error, "Unknown event type %s",
           event->GetTypeName().GetCString());
    return false;
  }
  gpuEvent->Process();
  return true;
}

// The context receives the address of this object's own paths, not a copy here, which is why the
// destructor has to withdraw it when the context lives on.
void CQXAppPriv::SetApp(CQXApp* application) {
  app = application;
  CQXAppContext::GetInstance()->SetApp(application, &paths);
}

// The chain stops at the first step that fails, and each step leans on those before it: the app
// loop takes the scene manager as a handler, and UserInit runs last with everything in place.
bool CQXAppPriv::Init() {
  QX_PROFILER_BLOCK("Initializing App");
  // Whichever thread calls Init becomes the main thread.
  CQXThread::SetMainThreadId();
  CQXFrameworkConfiguration configuration = CQXFrameworkConfiguration::GetCurrent();
  // Starts from the current configuration, so the application needs to change just the settings it
  // cares about; the base implementation changes none.
  app->GetFrameworkConfiguration(configuration);
  const bool result =
      InitDrawEventLoop() && InitRenderSystem() && InitFramework(configuration) && InitAppEventLoop() && InitStart();
  Log("CQXAppPriv::Init", CQXLogSeverity::Debug, "Draw skip is enabled.");
  // Set after the whole chain, so code called from UserInit during a first Init does not yet see
  // the application as initialized.
  initialized = result;
  return result;
}

bool CQXAppPriv::InitDrawEventLoop() {
  QX_PROFILER_BLOCK("Initializing Draw Event Loop");
  if (drawEventLoop) {
    Log("CQXApp::Init_DrawEventLoop", CQXLogSeverity::Warning, "Draw event loop already exists, deleting it.");
    drawEventLoop->RemoveEventsFor(this);
  }
  drawEventLoop = std::make_shared<CQXEventDispatcher>();
  drawEventLoop->AddEventHandler(this);
  // From here on, code that posts to the draw dispatcher reaches this loop; the events wait there
  // until Draw runs with a frame pending.
  CQXEventDispatcher::SetDrawDispatcher(drawEventLoop);
  return true;
}

bool CQXAppPriv::InitRenderSystem() {
  QX_PROFILER_BLOCK("Initializing Render System");
  constexpr const char* kTag = "CQXAppPriv::Init_RenderSystem";
  if (renderSystem) {
    Log(kTag, CQXLogSeverity::Warning, "Render system already exists, using current.");
    return true;
  }
  renderSystem = CQXRenderSystem::GetInstance();
  if (renderSystem == nullptr) {
    Log(kTag, CQXLogSeverity::Error, "Could not create render system.");
    return false;
  }
  // Having no surface yet is not a failure. The renderer is then initialized by SetSurface, once
  // the framework exists; a surface set before Init is picked up here.
  CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  if (surface != nullptr) {
    if (!renderSystem->GetRenderer()->Init(surface)) {
      Log(kTag, CQXLogSeverity::Error, "Could not initialize scene renderer.");
      return false;
    }
  }
  return true;
}

bool CQXAppPriv::InitFramework(const CQXFrameworkConfiguration& configuration) {
  constexpr const char* kTag = "CQXAppPriv::Init_Framework";
  if (framework != nullptr) {
    Log(kTag, CQXLogSeverity::Warning, "Framework already exists, using current.");
  } else {
    // Made current before the framework is first asked for, so that it is in force at creation.
    // When a framework already exists this is skipped, and the configuration passed in is not
    // applied.
    configuration.MakeCurrent();
    framework = CQXFramework::GetInstance();
    if (framework == nullptr) {
      Log(kTag, CQXLogSeverity::Error, "Could not create framework.");
      return false;
    }
  }
  {
    QX_PROFILER_BLOCK("Initializing Scene Manager");
    // Resetting first destroys the old manager before the new one is built; the assignment alone
    // would have both alive at once.
    sceneManager.reset();
    // The focus engine type is handed over here, at construction, so a type set later does not
    // reach a manager that already exists.
    sceneManager = std::make_unique<CQXSceneManager>(focusEngineType);
    sceneManager->SetClearColor(clearColor);
    CQXSceneManager::SetApplicationManager(sceneManager.get());
    // A distance field finishes on a pool thread after its glyph was first drawn as plain
    // coverage; the scene is drawn again so that the field shows.
    if (CQXTextEngine* textEngine = framework->GetTextEngine()) {
      textEngine->SDFFieldWritten.Connect(*sceneManager, &CQXSceneManager::RequestRedraw);
    }
  }
  RegisterAssetDecoders();
  return true;
}

// A framework without an asset loader is accepted: no decoders are registered and Init goes on.
void CQXAppPriv::RegisterAssetDecoders() {
  QX_PROFILER_BLOCK("Initializing Asset Decoder");
  CQXAssetLoader* loader = framework->GetAssetLoader();
  if (loader == nullptr) {
    return;
  }
  QxRegisterAssetDecoders(*loader);
}

// Replaces any earlier loop and makes the new one both the default dispatcher and that of the
// calling thread. Until this step has run, PostEvent refuses events.
bool CQXAppPriv::InitAppEventLoop() {
  QX_PROFILER_BLOCK("Initializing App Event Loop");
  if (appEventLoop) {
    Log("CQXAppPriv::Init_AppEventLoop", CQXLogSeverity::Error, "App event loop already exists, deleting it.");
  }
  appEventLoop = std::make_shared<CQXEventDispatcher>();
  CQXEventDispatcher::SetDefaultDispatcher(appEventLoop);
  CQXEventDispatcher::RegisterDispatcher(CQXThread::ThreadId(), appEventLoop);
  // Needs the scene manager from InitFramework, hence the place of this step in Init.
  if (sceneManager) {
    appEventLoop->AddEventHandler(sceneManager.get());
  }
  return true;
}

bool CQXAppPriv::InitStart() {
  bool result = false;
  {
    QX_PROFILER_BLOCK("Initializing Asset Locator");
    CQXAssetLocator locator;
    // The path is read at this moment, so SetAssetsPath has to come before Init for the default
    // locator to use it. The locator is in place before UserInit, which may load assets.
    locator.SetAssetsPath(paths.GetAssetsPath());
    CQXAssetLocator::SetDefault(locator);
  }
  {
    QX_PROFILER_BLOCK("User Init");
    result = app->UserInit();
  }
  if (result) {
    // Brought up to date after UserInit, so that time spent loading there is not left for the
    // first frame's update to account for.
    framework->GetTime()->Update();
  } else {
    Log("CQXAppPriv::Init_Start", CQXLogSeverity::Error, "UserInit failed.");
  }
  return result;
}

// Called by CQXApp::Init once CQXAppPriv::Init has succeeded. A failure makes CQXApp::Init return
// false but leaves the initialized flag as it was set.
bool CQXAppPriv::Start() {
  QX_PROFILER_BLOCK("Starting App");
  bool result = false;
  {
    QX_PROFILER_BLOCK("User Start");
    result = app->UserStart();
  }
  if (!result) {
    Log("CQXAppPriv::Init_Start", CQXLogSeverity::Error, "UserStart failed.");
  }
  return result;
}

// Returns whether this update asks for a redraw. Without a surface nothing advances: events stay
// queued, time is not updated and UserUpdate is not called.
bool CQXAppPriv::Update(bool force, bool advanceTime) {
  // The exchange tests and sets in one step, so of two overlapping calls, nested or from two
  // threads, just one goes on. Each return below this point has to store false again, or later
  // updates would be refused.
  if (updateInProgress.exchange(true, std::memory_order_acq_rel)) {
    Log("CQXApp", CQXLogSeverity::Warning,
        "An update was triggered while an update was already in progress. This may indicate an issue in 3rd " "party libraries. The triggered update will be ignored.");
    return false;
  }
  QX_PROFILER_BLOCK("Application Updating");
  // Marked even when there is no surface, since FinishFrame may wait on the pacer for such a frame
  // too.
  framePacer->MarkFrameStart();
  if (CQXAppContext::GetInstance()->GetSurface() == nullptr) {
    updateInProgress.store(false, std::memory_order_release);
    return false;
  }
  updateProfile.MarkBegin();
  const bool result = InnerUpdate(force, advanceTime);
  updateProfile.MarkEnd();
  // Accumulates until FinishFrame clears it: if one update returns true and the next false before
  // a draw, the frame is still drawn.
  framePending = framePending || result;
  updateInProgress.store(false, std::memory_order_release);
  return result;
}

// The body of a frame: tools, update signal, queued events, log, time, user code, then the scene.
// The scene comes last so that it sees what the earlier steps changed in this same frame.
bool CQXAppPriv::InnerUpdate(bool force, bool advanceTime) {
  preUpdateProfile.MarkBegin();
  bool redraw = false;
  if (tools) {
    bool stop = false;
    redraw = tools->Update(&stop);
    // The tools can hold the application still: the signal, events, time, user update and scene
    // are all skipped, while the tools' own wish to redraw is still returned.
    if (stop) {
      preUpdateProfile.MarkEnd();
      return redraw;
    }
  }
  preUpdateProfile.MarkEnd();
  // Emitted before the queue is processed, so events that its slots post are already waiting when
  // ProcessEvents runs.
  updateSignal.Emit();
  if (appEventLoop) {
    QX_PROFILER_BLOCK("Event Processing");
    appEventLoop->ProcessEvents();
  }
  QxLogUpdate();
  // With advanceTime false the rest of the frame runs as usual on the time of the previous one.
  if (advanceTime && framework != nullptr) {
    QX_PROFILER_BLOCK("Time Update Handling");
    framework->GetTime()->Update();
  }
  {
    QX_PROFILER_BLOCK("User Update");
    app->UserUpdate();
  }
  {
    QX_PROFILER_BLOCK("Scene Tree Updating");
    // The scene manager is told that the tools want a redraw, and its answer can only add to that
    // wish, not cancel it.
    if (sceneManager && sceneManager->Update(force, redraw)) {
      redraw = true;
    }
  }
  return redraw;
}

// Does nothing unless an update asked for a frame. The pending flag is left set, because
// FinishFrame needs it to know that there is something to present.
void CQXAppPriv::Draw() {
  if (!framePending || CQXAppContext::GetInstance()->GetSurface() == nullptr) {
    return;
  }
  QX_PROFILER_BLOCK("Drawing");
  drawProfile.MarkBegin();
  if (drawEventLoop) {
    QX_PROFILER_BLOCK("Draw Event Processing");
    // GPU work posted by assets runs before the scene is drawn, so this frame can already use its
    // results.
    drawEventLoop->ProcessEvents();
  }
  {
    QX_PROFILER_BLOCK("OnPreDraw");
    app->OnPreDraw();
  }
  if (sceneManager) {
    QX_PROFILER_BLOCK("Draw List Processing");
    sceneManager->Draw();
  }
  {
    QX_PROFILER_BLOCK("OnPostDraw");
    app->OnPostDraw();
  }
  drawProfile.MarkEnd();
  // The tools draw after the scene and OnPostDraw, which puts them on top, and are timed apart so
  // that their cost does not show in the application's draw time.
  overlayDrawProfile.MarkBegin();
  if (tools) {
    tools->Draw();
  }
  overlayDrawProfile.MarkEnd();
}

// Presents the frame if one is pending. The profiler mark and the wait also happen when nothing
// was drawn, so a throttled application keeps its pace while idle instead of spinning.
void CQXAppPriv::FinishFrame() {
  if (framePending) {
    if (CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface()) {
      QX_PROFILER_BLOCK("Finishing Frame");
      swapProfile.MarkBegin();
      surface->SwapBuffers();
      swapProfile.MarkEnd();
    }
    // Cleared even if the surface has gone since the update; that frame is dropped, not kept for
    // the next surface.
    framePending = false;
  }
  CQXEasyProfiler::OnFrameDrawn();
  if (throttleRendering) {
    framePacer->WaitForFrameEnd();
  }
}

bool CQXAppPriv::SetSurfaceSize(int32_t width, int32_t height, int32_t horizontalDPI, int32_t verticalDPI) {
  CQXAppContext::GetInstance()->SetScreen(std::make_unique<CQXScreen>(width, height, horizontalDPI, verticalDPI));
  // The asset locator refreshes its device qualifiers for the new screen here once it exists.
  return true;
}

bool CQXAppPriv::SetSurface(CQXSurface* surface) {
  // Stored before the framework test, so that a surface set ahead of Init is there for
  // InitRenderSystem to find.
  CQXAppContext::GetInstance()->SetSurface(surface);
  if (framework == nullptr) {
    return true;
  }
  // A null surface skips the renderer and is no error; Update and Draw then return early until a
  // new one is set.
  if (surface != nullptr && renderSystem != nullptr && !renderSystem->GetRenderer()->Init(surface)) {
    Log("CQXAppPriv::SetSurface", CQXLogSeverity::Error, "Could not initialize scene renderer.");
    return false;
  }
  if (sceneManager) {
    // The scenes are fitted to the new surface.
    sceneManager->OnWindowChanged();
  }
  return true;
}

// The surface is resized first, so that the locator and the listeners that follow already read the
// new size from it.
void CQXAppPriv::NotifySurfaceSizeChanged(int32_t width, int32_t height) {
  if (CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface()) {
    surface->Resize(width, height);
  }
  // Qualifier folders chosen by the surface's size are chosen again.
  CQXAssetLocator locator(CQXAssetLocator::GetDefault());
  // An empty path means no locator has been set up yet, as before InitStart. Otherwise a copy is
  // refreshed and put back as the default.
  if (!locator.GetAssetsPath().IsEmpty()) {
    locator.Refresh();
    CQXAssetLocator::SetDefault(locator);
  }
  // The signal, which layouts reach through CQXAppLayoutSurface, comes before OnWindowChanged,
  // whose implementation here passes the change on to the scene manager.
  app->SurfaceSizeChanged.Emit(width, height);
  app->OnWindowChanged(width, height);
}

void CQXAppPriv::WindowChanged(int32_t, int32_t) {
  if (sceneManager) {
    sceneManager->OnWindowChanged();
  }
}

// Returns false before the app loop exists. The dispatcher takes the pointer by reference, so an
// event it does not take over is destroyed when this returns.
bool CQXAppPriv::PostEvent(std::unique_ptr<CQXEvent> event, CQXEventHandler* handler, uint8_t priority, bool ahead) {
  if (!appEventLoop) {
    return false;
  }
  return appEventLoop->PostEvent(event, handler, priority, ahead);
}

// Back-button listeners are told at once, within this call, while the key itself is queued for the
// next Update. True means that the tools took the key or the queue accepted it.
bool CQXAppPriv::HandleKeyEvent(const CQXKeyEvent& event) {
  QX_PROFILER_BLOCK("Key Event Processing");
  // Before the developer tools may take the key: the panel and its tools close by it as
  // back-button listeners. One press is one back; its repeats and its release are not others.
  if (event.GetType() == CQXEvent::KeyDown && event.m_eKeyCode == CQXKeyEvent::SystemBack && !event.repeat) {
    Log("ZAQ", CQXLogSeverity::Debug, "MAIN: NotifyBackButtonPressed()");
    CQXBackButtonHandler::NotifyBackButtonPressed();
  }
  if (tools && tools->HandleKeyEvent(event)) {
    return true;
  }
  // A copy is queued, since the caller keeps its event and may change it before the queue is
  // processed.
  return PostEvent(event.Clone(), nullptr, 0, false);
}

void CQXAppPriv::HandleActionEvent(int32_t x, int32_t y, int32_t z, uint8_t button, CQXEvent::Type type,
                                   uint8_t pointerId, uint8_t modifiers) {
  QX_PROFILER_BLOCK("Action Event Processing");
  CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  if (surface == nullptr) {
    return;
  }
  // With a single pointer, the first one pressed is followed until its release and the others are
  // ignored meanwhile: after pointer 0 goes down, a press of pointer 1 is dropped. The filter
  // stands before the tools, so they see the same reduced stream.
  if (!multiPointer) {
    if (pointerDown) {
      if (pointerId != trackedPointerId) {
        return;
      }
      if (type == CQXEvent::ActionUp) {
        pointerDown = false;
      }
    } else if (type == CQXEvent::ActionDown) {
      pointerDown = true;
      trackedPointerId = pointerId;
    }
  }
  if (tools && tools->HandlePointerInput(x, y, z, button, type, pointerId, modifiers)) {
    return;
  }
  // Tested after the tools have had their turn, so they are also offered types that are never
  // queued.
  if (!CQXActionEvent::IsPointerInputType(type)) {
    return;
  }
  auto event = std::make_unique<CQXActionEvent>(type);
  event->x = x;
  event->y = y;
  // The same point measured upwards: with a height of 1080, y = 100 gives 980.
  event->yFromBottom = surface->GetHeight() - y;
  event->wheelDelta = z;
  event->attributes[0] = button;
  event->attributes[1] = modifiers;
  event->pointerId = pointerId;
  // Microseconds cut to whole milliseconds: 1234567 becomes 1234.
  event->SetTimestamp(QxGetMonotonicTimeUs() / 1000);
  if (!PostEvent(std::move(event), nullptr, 0, false)) {
    Log("CQXApp", CQXLogSeverity::Error, "Failed to post action event.");
  }
}

// On each failure fontId is -1. A path that begins with "/" is used as it stands even when
// relative is set; otherwise, in the directory /opt/app, fonts/a.ttf becomes /opt/app/fonts/a.ttf.
bool CQXAppPriv::LoadFont(const CQXString& path, int32_t& fontId, bool relative) {
  constexpr const char* kTag = "CQXAppPriv::LoadFont";
  fontId = -1;
  CQXString fullPath = path;
  if (relative && !path.StartsWith("/")) {
    // Read to its full length: a fixed buffer would cut a deep working directory short and load
    // some other file, or none.
    std::error_code error;
    // This overload reports failure through the error code instead of throwing.
    const std::filesystem::path directory = std::filesystem::current_path(error);
    if (error) {
      Log(kTag, CQXLogSeverity::Error, "Unable to load font.");
      return false;
    }
    fullPath = CQXString(directory.c_str()) + "/" + path;
  }
  // Before the framework exists there is no text engine, and the load fails like a bad font;
  // UserInit is early enough to call this.
  CQXTextEngine* engine = framework != nullptr ? framework->GetTextEngine() : nullptr;
  const int32_t loaded = engine != nullptr ? engine->AddFont(fullPath) : -1;
  if (loaded == -1) {
    Log(kTag, CQXLogSeverity::Error, "Unable to load font.");
    return false;
  }
  fontId = loaded;
  return true;
}

bool CQXAppPriv::LoadFont(const void* data, size_t size, int32_t& fontId) {
  fontId = -1;
  if (data == nullptr) {
    return false;
  }
  CQXTextEngine* engine = framework != nullptr ? framework->GetTextEngine() : nullptr;
  const int32_t loaded = engine != nullptr ? engine->AddFont(static_cast<const uint8_t*>(data), size) : -1;
  if (loaded == -1) {
    Log("CQXAppPriv::LoadFont", CQXLogSeverity::Error, "Unable to load font.");
    return false;
  }
  fontId = loaded;
  return true;
}

// The flag decides whether FinishFrame waits on the frame pacer; a surface that is present now is
// told as well.
void CQXAppPriv::SetRenderingThrottled(bool throttled) {
  throttleRendering = throttled;
  if (CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface()) {
    surface->SetRenderingThrottled(throttled);
  }
}

void CQXAppPriv::SetClearColor(const CQXColor& color) {
  // Kept here too, so that a colour set before Init reaches the scene manager that InitFramework
  // creates.
  clearColor = color;
  if (sceneManager) {
    sceneManager->SetClearColor(color);
  }
}

// ---------------------------------------------------------------------------------------------
// CQXApp

namespace {

// The application's surface and resize signal for the layouts, which sit below the application.
class CQXAppLayoutSurface final : public IQXLayoutSurface {
 public:
  explicit CQXAppLayoutSurface(CQXApp& app) : m_app(app) {}
  // Without a surface it returns false and leaves width and height untouched.
  bool GetSurfaceSize(int32_t& width, int32_t& height) const override {
    const CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
    if (surface == nullptr) return false;
    width = surface->GetWidth();
    height = surface->GetHeight();
    return true;
  }
  CQXSignal<int32_t, int32_t>& GetSurfaceSizeChanged() override { return m_app.SurfaceSizeChanged; }

 private:
  CQXApp& m_app;
};

}  // namespace

namespace {

// The application as the layers below see it when they create classes named by data.
class CQXAppObjectHost final : public IQXObjectHost {
 public:
  explicit CQXAppObjectHost(const CQXApp& app) : m_app(app) {}
  // Both answers are looked up at each call, so a factory or placeholder setting changed later
  // takes effect without installing a new host.
  bool GetShowPlaceholders() const override { return m_app.GetShowPlaceholders(); }
  IQXObjectFactory* GetObjectFactory() const override { return m_app.GetObjectFactory(); }

 private:
  const CQXApp& m_app;
};

}  // namespace

CQXApp::CQXApp() : m_priv(std::make_unique<CQXAppPriv>(false)) { Construct(); }

CQXApp::CQXApp(std::unique_ptr<CQXAppPriv> priv) : m_priv(std::move(priv)) { Construct(); }

// Shared by both constructors and run once m_priv exists. The last application constructed becomes
// the one that the global pointers name, which the destructor of CQXAppPriv allows for.
void CQXApp::Construct() {
  // A name that the host has already given this thread is kept.
  if (CQXProfiler::GetThreadName().empty()) {
    CQXProfiler::RegisterThread("Main");
  }
  m_priv->SetApp(this);
  m_priv->layoutSurface = std::make_unique<CQXAppLayoutSurface>(*this);
  QxSetLayoutSurface(m_priv->layoutSurface.get());
  m_priv->objectHost = std::make_unique<CQXAppObjectHost>(*this);
  IQXObjectHost::SetInstance(m_priv->objectHost.get());
  // Templates create text nodes and vector canvases by class name. Their records register from the nodes' own object
  // files; naming the records here (whose factories call the constructors) keeps those linked.
  static_cast<void>(CQXAtlasTextSceneNode::GetClassTypeInfo());
  static_cast<void>(CQXBitmapTextSceneNode::GetClassTypeInfo());
  static_cast<void>(CQXSDFAtlasTextSceneNode::GetClassTypeInfo());
  CQXSceneView::RegisterStandardViewTypes();
  static_cast<void>(CQXVectorCanvasNode::GetClassTypeInfo());
}

// Dropped in the body, while SurfaceSizeChanged still exists: layouts may be connected to it until
// the scenes are destroyed.
CQXApp::~CQXApp() { m_priv.reset(); }

bool CQXApp::GetShowPlaceholders() const { return m_priv->showPlaceholders; }
IQXObjectFactory* CQXApp::GetObjectFactory() const { return m_priv->objectFactory.get(); }
void CQXApp::SetObjectFactory(std::unique_ptr<IQXObjectFactory> factory) { m_priv->objectFactory = std::move(factory); }

void CQXApp::GetFrameworkConfiguration(CQXFrameworkConfiguration&) const {}

void CQXApp::Draw() { m_priv->Draw(); }
void CQXApp::FinishFrame() { m_priv->FinishFrame(); }
void CQXApp::OnWindowChanged(int32_t width, int32_t height) { m_priv->WindowChanged(width, height); }
const CQXRuntimeTypeInfo* CQXApp::GetFocusEngineType() const { return m_priv->focusEngineType; }

bool CQXApp::Init() { return m_priv->Init() && m_priv->Start(); }
bool CQXApp::Update(bool force, bool advanceTime) { return m_priv->Update(force, advanceTime); }

bool CQXApp::SetSurfaceSize(int32_t width, int32_t height, int32_t horizontalDPI, int32_t verticalDPI) {
  return m_priv->SetSurfaceSize(width, height, horizontalDPI, verticalDPI);
}
bool CQXApp::SetSurface(CQXSurface* surface) { return m_priv->SetSurface(surface); }
void CQXApp::NotifySurfaceSizeChanged(int32_t width, int32_t height) {
  m_priv->NotifySurfaceSizeChanged(width, height);
}

void CQXApp::SetAssetsPath(const CQXString& path) { m_priv->paths.SetAssetsPath(path); }
const CQXString& CQXApp::GetAssetsPath() const { return m_priv->paths.GetAssetsPath(); }
void CQXApp::SetCachePath(const CQXString& path) { m_priv->paths.SetCachePath(path); }
const CQXString& CQXApp::GetCachePath() const { return m_priv->paths.GetCachePath(); }
void CQXApp::SetDataPath(const CQXString& path) { m_priv->paths.SetDataPath(path); }
const CQXString& CQXApp::GetDataPath() const { return m_priv->paths.GetDataPath(); }
void CQXApp::SetExternalPath(const CQXString& path) { m_priv->paths.SetExternalPath(path); }
const CQXString& CQXApp::GetExternalPath() const { return m_priv->paths.GetExternalPath(); }
void CQXApp::SetVersion(const CQXString& version) { m_priv->version = version; }
const CQXString& CQXApp::GetVersion() const { return m_priv->version; }

void CQXApp::SetDefaultOrientation(int32_t orientation) { m_priv->defaultOrientation = orientation; }
int32_t CQXApp::GetDefaultOrientation() const { return m_priv->defaultOrientation; }
void CQXApp::SetStatusBarHidden(int32_t hidden) { m_priv->statusBarHidden = hidden; }
int32_t CQXApp::GetStatusBarHidden() const { return m_priv->statusBarHidden; }
void CQXApp::SetNavigationBarHidden(int32_t hidden) { m_priv->navigationBarHidden = hidden; }
int32_t CQXApp::GetNavigationBarHidden() const { return m_priv->navigationBarHidden; }
// Logs an error under the caller's tag when no tools are installed, so that the callers can simply
// skip their work.
bool CQXAppPriv::HasTools(const char* tag) const {
  if (!tools) {
    QX_LOG(tag, CQXLogSeverity::Error, "No developer tools are installed.");
  }
  return tools != nullptr;
}

void CQXAppPriv::InitializeDevPanel() {
  QX_PROFILER_BLOCK("Initializing Dev Panel");
  if (HasTools("CQXAppPriv::InitializeDevPanel")) {
    tools->InitializeDevPanel(sceneManager.get(), app);
  }
}

void CQXApp::SetTools(std::unique_ptr<IQXAppTools> tools) { m_priv->tools = std::move(tools); }
void CQXApp::SetHUDEnabled(bool enabled) {
  if (m_priv->HasTools("CQXApp::SetHUDEnabled")) {
    m_priv->tools->SetHUDEnabled(enabled);
  }
}
CQXHud* CQXApp::GetHUD() { return m_priv->HasTools("CQXApp::GetHUD") ? m_priv->tools->GetHUD() : nullptr; }
void CQXApp::InitializeDevPanel() { m_priv->InitializeDevPanel(); }
void CQXApp::DestroyDevPanel() {
  if (m_priv->HasTools("CQXAppPriv::DestroyDevPanel")) {
    m_priv->tools->DestroyDevPanel();
  }
}
// This and IsHUDEnabled test the tools directly rather than through HasTools, so asking without
// tools installed logs no error.
CQXDevPanel* CQXApp::GetDevPanel() const { return m_priv->tools ? m_priv->tools->GetDevPanel() : nullptr; }
bool CQXApp::IsHUDEnabled() const { return m_priv->tools && m_priv->tools->IsHUDEnabled(); }
void CQXApp::SetRenderingThrottled(bool throttled) { m_priv->SetRenderingThrottled(throttled); }
bool CQXApp::IsRenderingThrottled() const { return m_priv->throttleRendering; }
void CQXApp::SetClearColor(const CQXColor& color) { m_priv->SetClearColor(color); }
const CQXColor& CQXApp::GetClearColor() const { return m_priv->clearColor; }
void CQXApp::SetFocusEngineType(const CQXRuntimeTypeInfo* type) { m_priv->focusEngineType = type; }
void CQXApp::SetUserObject(std::unique_ptr<UserObject> object) { m_priv->userObject = std::move(object); }
CQXApp::UserObject* CQXApp::GetUserObject() const { return m_priv->userObject.get(); }
void CQXApp::SetMultiPointerEnabled(bool enabled) { m_priv->multiPointer = enabled; }
bool CQXApp::IsMultiPointerEnabled() const { return m_priv->multiPointer; }
// Decides what the destructor does: true takes down the scene manager, render system, loops,
// framework, context and log in TearDownServices; false leaves the context alive and only
// withdraws this application from it.
void CQXApp::SetTearDownServices(bool tearDown) { m_priv->ownsServices = tearDown; }

const CQXProfileData& CQXApp::GetUpdateProfileData() const { return m_priv->updateProfile; }
const CQXProfileData& CQXApp::GetPreUpdateProfileData() const { return m_priv->preUpdateProfile; }
const CQXProfileData& CQXApp::GetDrawProfileData() const { return m_priv->drawProfile; }
const CQXProfileData& CQXApp::GetOverlayDrawProfileData() const { return m_priv->overlayDrawProfile; }
const CQXProfileData& CQXApp::GetSwapBuffersProfileData() const { return m_priv->swapProfile; }

CQXFramework* CQXApp::GetFramework() const { return m_priv->framework; }
CQXSceneManager* CQXApp::GetSceneManager() const { return m_priv->sceneManager.get(); }
CQXRenderSystem* CQXApp::GetRenderSystem() const { return m_priv->renderSystem; }
bool CQXApp::IsInitialized() const { return m_priv->initialized; }
CQXSignal<>& CQXApp::GetUpdateSignal() { return m_priv->updateSignal; }

bool CQXApp::PostEvent(std::unique_ptr<CQXEvent> event, uint8_t priority, bool ahead) {
  return m_priv->PostEvent(std::move(event), nullptr, priority, ahead);
}
bool CQXApp::PostEvent(std::unique_ptr<CQXEvent> event, CQXEventHandler* handler, uint8_t priority) {
  return m_priv->PostEvent(std::move(event), handler, priority, false);
}

bool CQXApp::HandleKeyEvent(const CQXKeyEvent& event) { return m_priv->HandleKeyEvent(event); }
void CQXApp::HandleActionEvent(int32_t x, int32_t y, int32_t z, uint8_t button, CQXEvent::Type type, uint8_t pointerId,
                               uint8_t modifiers) {
  m_priv->HandleActionEvent(x, y, z, button, type, pointerId, modifiers);
}
void CQXApp::HandleActionEvent(int32_t x, int32_t y, CQXEvent::Type type, uint8_t pointerId, uint8_t modifiers) {
  // For input without a wheel or button: both are passed as 0.
  m_priv->HandleActionEvent(x, y, 0, 0, type, pointerId, modifiers);
}

bool CQXApp::LoadFont(const CQXString& path, int32_t& fontId, bool relative) {
  return m_priv->LoadFont(path, fontId, relative);
}
bool CQXApp::LoadFont(const void* data, size_t size, int32_t& fontId) { return m_priv->LoadFont(data, size, fontId); }

void CQXApp::SuppressVersionBanner() { g_versionBannerEnabled.store(false, std::memory_order_release); }

// Sends a press followed by a release and returns the result of the release alone. The repeat flag
// stays as the caller set it; with it set, a back key does not notify the listeners.
bool QxPostKeyPress(std::unique_ptr<CQXKeyEvent> event) {
  if (!event) {
    return false;
  }
  CQXApp* app = CQXAppContext::GetInstance()->GetApp();
  if (app == nullptr) {
    return false;
  }
  // The road of the keyboard's keys, so that a synthesised back key tells the back-button
  // listeners as a real one does.
  event->SetType(CQXEvent::KeyDown);
  app->HandleKeyEvent(*event);
  // Reusing the one event works because HandleKeyEvent queues a clone: the press already queued
  // keeps its KeyDown type.
  event->SetType(CQXEvent::KeyUp);
  return app->HandleKeyEvent(*event);
}
