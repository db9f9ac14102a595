#pragma once
// The engine's application: the object the program makes, initialises and drives once per frame.
// It owns the two event loops of the main thread (the draw loop, which runs GPU work other threads
// post, and the application loop, the thread's default dispatcher), the frame pacer and the
// drawing of the frame, and it keeps the application's paths and display preferences. Programs
// derive from it and fill in the user hooks. All state lives in the private part.
//
// Frame road: Update (events, engine clock, user update, the scene manager's update) says whether
// the frame must be drawn; Draw (the scene manager's draw list) and FinishFrame act only then, and
// the buffer swap of FinishFrame ends the frame. The scene manager is made with the framework and
// is the application loop's event handler, so posted input reaches the scenes.
//
// The developer panel and the statistics overlay live above the application: the program installs
// them as the application's tools (SetTools), which see input first, update before the frame and
// draw over it; without them their steps are skipped.
//
// Threads: the main thread only. Other threads reach the application through its event loops.

#include <cstdint>
#include <memory>

#include "foundation/string/QxString.h"
#include "foundation/value/QxColor.h"
#include "signal/event/QxEvent.h"
#include "signal/signal/QxSignal.h"

class CQXAppPriv;
class CQXDevPanel;
class CQXHud;
class CQXEventHandler;
class CQXFramework;
class CQXRenderSystem;
class CQXSceneManager;
class CQXFrameworkConfiguration;
class CQXKeyEvent;
class CQXProfileData;
class CQXRuntimeTypeInfo;
class CQXSurface;
class IQXAppTools;
class IQXObjectFactory;

class CQXApp {
 public:
  enum Orientation : int32_t {
    Landscape = 0,
    Portrait = 1,
    Automatic = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
    PortraitUpright = 5,
    AutomaticUpright = 6,
  };

  // An object the application owns for its program and deletes first at teardown.
  class UserObject {
   public:
    virtual ~UserObject() = default;
  };

  CQXApp();
  virtual ~CQXApp();
  CQXApp(const CQXApp&) = delete;
  CQXApp& operator=(const CQXApp&) = delete;

  // Emitted by NotifySurfaceSizeChanged with the new width and height.
  CQXSignal<int32_t, int32_t> SurfaceSizeChanged;

  // Fills the configuration the framework is made with; the default leaves it as it is.
  virtual void GetFrameworkConfiguration(CQXFrameworkConfiguration& configuration) const;
  virtual void OnAppHook() {}
  // Draws the frame that the last Update asked for: GPU work posted to the draw loop, OnPreDraw,
  // the frame itself, OnPostDraw.
  virtual void Draw();
  virtual void OnPreDraw() {}
  virtual void OnPostDraw() {}
  // Presents the drawn frame and paces the loop when rendering is throttled.
  virtual void FinishFrame();
  virtual bool UserInit() = 0;
  virtual bool UserStart() = 0;
  virtual void UserUpdate() {}
  // True while the application still works out, on another thread (a script), its answer to the
  // latest input: the frame loop holds back, for a few milliseconds at most, a frame drawn meanwhile,
  // so that the answer shows in the same frame as the input's own change. The default: never.
  virtual bool IsAnswerToInputPending() const { return false; }
  // The surface changed size; the default has the frame drawn again.
  virtual void OnWindowChanged(int32_t width, int32_t height);
  virtual const CQXRuntimeTypeInfo* GetFocusEngineType() const;

  // The whole start: draw loop, render system, framework, application loop, user initialisation
  // and user start. False as soon as a step fails; the steps done are not undone.
  bool Init();
  // One update pass; true when the frame must be drawn. A nested or concurrent call is refused.
  bool Update(bool force, bool advanceTime);

  // Records a new screen of that size and density in the application context. Always true.
  bool SetSurfaceSize(int32_t width, int32_t height, int32_t horizontalDPI, int32_t verticalDPI);
  // Records the surface (not owned) in the application context and, once the framework exists,
  // binds the renderer to it; false when that fails.
  bool SetSurface(CQXSurface* surface);
  // Tells the surface of the new size, emits SurfaceSizeChanged, then calls OnWindowChanged.
  void NotifySurfaceSizeChanged(int32_t width, int32_t height);

  void SetAssetsPath(const CQXString& path);
  const CQXString& GetAssetsPath() const;
  void SetCachePath(const CQXString& path);
  // The data path while no cache path is set.
  const CQXString& GetCachePath() const;
  void SetDataPath(const CQXString& path);
  const CQXString& GetDataPath() const;
  void SetExternalPath(const CQXString& path);
  const CQXString& GetExternalPath() const;
  void SetVersion(const CQXString& version);
  const CQXString& GetVersion() const;

  void SetDefaultOrientation(int32_t orientation);
  int32_t GetDefaultOrientation() const;
  void SetStatusBarHidden(int32_t hidden);
  int32_t GetStatusBarHidden() const;
  void SetNavigationBarHidden(int32_t hidden);
  int32_t GetNavigationBarHidden() const;
  // The developer tools (the developer panel and the statistics overlay); replaces those installed
  // before. The operations below forward to them and log an error without them.
  void SetTools(std::unique_ptr<IQXAppTools> tools);
  // Switching the statistics overlay on makes it when it does not exist yet.
  void SetHUDEnabled(bool enabled);
  bool IsHUDEnabled() const;
  // The statistics overlay, made when it does not exist yet (switched on or not); the developer
  // widgets use it.
  CQXHud* GetHUD();
  // The developer panel: sees every key and pointer input first and draws over the frame. Made
  // once (a second call logs an error); destroying it also drops the log's line history.
  void InitializeDevPanel();
  void DestroyDevPanel();
  CQXDevPanel* GetDevPanel() const;
  // Passed on to the context's surface; true from construction.
  void SetRenderingThrottled(bool throttled);
  bool IsRenderingThrottled() const;
  void SetClearColor(const CQXColor& color);
  const CQXColor& GetClearColor() const;
  void SetFocusEngineType(const CQXRuntimeTypeInfo* type);
  void SetUserObject(std::unique_ptr<UserObject> object);
  UserObject* GetUserObject() const;
  // Whether pointers other than the first one down are followed.
  void SetMultiPointerEnabled(bool enabled);
  bool IsMultiPointerEnabled() const;
  // Whether the teardown releases the engine's services (true from construction).
  void SetTearDownServices(bool tearDown);
  // Whether compositions build their placeholder layers: false from construction.
  bool GetShowPlaceholders() const;
  // The factory asked for classes named by data that the type registry cannot create (null:
  // none, as from construction); the application owns it.
  IQXObjectFactory* GetObjectFactory() const;
  void SetObjectFactory(std::unique_ptr<IQXObjectFactory> factory);

  // The timing records of the frame stages, read by the developer tools: the update pass, the
  // developer tools' update at its start, the drawing, the overlay drawing and the buffer swap.
  const CQXProfileData& GetUpdateProfileData() const;
  const CQXProfileData& GetPreUpdateProfileData() const;
  const CQXProfileData& GetDrawProfileData() const;
  const CQXProfileData& GetOverlayDrawProfileData() const;
  const CQXProfileData& GetSwapBuffersProfileData() const;

  CQXFramework* GetFramework() const;
  // Made during Init with the framework; null before.
  CQXSceneManager* GetSceneManager() const;
  // Taken during Init; null before.
  CQXRenderSystem* GetRenderSystem() const;
  bool IsInitialized() const;
  // Emitted once per update pass, after the pre-update tools and before events are processed.
  CQXSignal<>& GetUpdateSignal();

  // Queue on the application event loop; false without one.
  bool PostEvent(std::unique_ptr<CQXEvent> event, uint8_t priority = 0, bool ahead = false);
  bool PostEvent(std::unique_ptr<CQXEvent> event, CQXEventHandler* handler, uint8_t priority = 0);

  // Input's road for a key: a press of the back key (SystemBack, not a repeat) first notifies the
  // back-button listeners; the developer tools may then take the key, else a copy is posted to
  // the application event loop. False when it could not be posted.
  bool HandleKeyEvent(const CQXKeyEvent& event);
  // Pointer input in surface pixels. Without multi-pointer only the first pointer down is
  // followed; moves, presses, releases and wheel turns are posted, other types are not.
  void HandleActionEvent(int32_t x, int32_t y, int32_t z, uint8_t button, CQXEvent::Type type, uint8_t pointerId,
                         uint8_t modifiers);
  void HandleActionEvent(int32_t x, int32_t y, CQXEvent::Type type, uint8_t pointerId, uint8_t modifiers);

  // Registers a font file with the text engine (relative paths from the working directory when
  // relative is set); fontId is -1 on failure.
  bool LoadFont(const CQXString& path, int32_t& fontId, bool relative);
  bool LoadFont(const void* data, size_t size, int32_t& fontId);

  // Clears the process-wide flag that makes every new application log the version banner.
  static void SuppressVersionBanner();

 protected:
  // For subclasses that bring their own private part.
  explicit CQXApp(std::unique_ptr<CQXAppPriv> priv);

 private:
  void Construct();
  std::unique_ptr<CQXAppPriv> m_priv;
};

// Hands the key as KeyDown and then as KeyUp to the current application's HandleKeyEvent, the road
// the keyboard's keys take; the result of the second (false without an application).
bool QxPostKeyPress(std::unique_ptr<CQXKeyEvent> event);
