#pragma once
// The on-device developer panel: an overlay that stays invisible until a developer opens it (a
// key sequence, a dedicated key or three quick taps in a screen corner), then slides in a list of
// developer widgets from the left edge. Open or not, the panel drives its widgets: it updates and
// draws them over the application's frame and sees key, pointer and trackpad input before the
// application does. It also keeps a small engine scene, "DevPanel", on a very high layer, under
// which widgets that show scene views place them.
//
// Nothing is built until the first opening: until then only the opening detectors run.
//
// Threads: the main thread only (the application's update, draw and input paths and the default
// event dispatcher all run there); nothing is locked.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "devtools/QxDevWidget.h"
#include "foundation/object/QxScriptable.h"
#include "scene/manager/QxBackButtonHandler.h"
#include "signal/event/QxEventHandler.h"
#include "signal/event/QxInputEvent.h"
#include "signal/signal/QxSignal.h"
#include "signal/signal/QxSignalHandler.h"

class CQXApp;
class CQXDevPanelItemView;
class CQXDevPanelPriv;
class CQXEvent;
class CQXEventDispatcher;
class CQXGeoList;
class CQXGeoScene;
class CQXGeoView;
class CQXSceneManager;
class CQXSceneView;
class CQXTrackpadEvent;

class CQXDevPanel : public CQXSignalHandler,
                    public CQXEventFilter,
                    public CQXScriptableObject,
                    public CQXBackButtonHandler::Listener {
 public:
  // One opening key sequence. Keys must follow each other within kInputTimeoutUs; a key that does
  // not match resets the sequence (it does not start a new attempt, even when it equals the first
  // code).
  struct KeySequence {
    // Not owned: a constant table of the panel.
    const uint8_t* keyCodes = nullptr;
    // Codes matched so far.
    uint8_t position = 0;
    // Monotonic microseconds of the last matched key.
    uint64_t lastKeyTime = 0;
    uint32_t length = 0;

    // True when the key completes the sequence (which then starts over). Select and Gamepad0 count
    // as Enter.
    bool Feed(const CQXKeyEvent& event);
    // The same at a given time, in microseconds of the monotonic clock.
    bool Feed(const CQXKeyEvent& event, uint64_t nowUs);
  };

  static constexpr int32_t kPanelWidth = 550;
  static constexpr int32_t kSubPanelWidth = 520;
  static constexpr int32_t kSubPanelHiddenX = 30;
  static constexpr uint64_t kAnimationDurationMs = 500;
  static constexpr uint64_t kInputTimeoutUs = 500000;
  static constexpr float kCornerFraction = 0.15f;
  static constexpr float kTrackpadStepX = 0.2f;
  static constexpr float kTrackpadStepY = 0.25f;
  // A whole sweep of the pad is a few steps; a jump past this many in one event would flood the
  // panel with keys.
  static constexpr size_t kTrackpadMaxStepsPerEvent = 10;
  static constexpr float kEdgeBandFraction = 0.3f;
  static constexpr uint32_t kSceneLayer = 10000000;

  // Neither is owned; both must outlive the panel.
  CQXDevPanel(CQXSceneManager* sceneManager, CQXApp* app);
  // Deletes the widgets and removes the "DevPanel" scene from the scene manager.
  ~CQXDevPanel() override;
  CQXDevPanel(const CQXDevPanel&) = delete;
  CQXDevPanel& operator=(const CQXDevPanel&) = delete;

  // For application code; the signal widget emits them in panel mode.
  CQXSignal<> UserActivated;
  CQXSignal<> UserDeactivated;

  // Closes the configuration sub-panel when it is shown, else the panel; true when something
  // was closed.
  bool OnBackButtonPressed() override;

  // Sees every event of the default event dispatcher before its target: trackpad gestures become
  // arrow keys while the panel (or a capturing widget) wants them; while closed the widgets may
  // consume the event. True consumes it.
  bool FilterEvent(CQXEventHandler* target, CQXEvent* event);
  // The filter's two answers: before the handler FilterEvent; after it always false.
  bool PreFilter(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event,
                 CQXEventHandler* handler) override;
  bool PostFilter(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event,
                  CQXEventHandler* handler) override;

  // The application's update pass: updates the widgets that are On or Neutral and answers whether
  // a redraw is wanted (one more frame after the last change). A widget may set *stop to take the
  // frame over; an open panel never does.
  bool Update(bool* stop);
  // Draws the widgets that are On or Neutral, then the panel over them.
  void Draw();
  // True when the panel consumed the key (the opening gestures, everything while open, whatever
  // a widget takes while closed).
  bool HandleKeyEvent(const CQXKeyEvent& event);
  // Raw pointer input in surface pixels, before the application builds its action event. True
  // when consumed.
  bool HandlePointerInput(int32_t x, int32_t y, int32_t z, uint8_t button, CQXEvent::Type type, uint8_t pointerId,
                          uint8_t flags);

  // True when the key-down opens or closes the panel; the matching key-up is then swallowed.
  bool HandleKeyForOpening(const CQXKeyEvent& event);
  // True when the press completes three quick taps in the corners of the surface.
  bool HandleTapForOpening(int32_t x, int32_t y);
  bool HandleTapForOpening(int32_t x, int32_t y, uint64_t nowUs);
  // For a widget that takes pointer presses as arrow keys: a press in an edge band of the surface
  // becomes that arrow key (the centre Enter), repeated while held. True when the widget took it.
  bool PointerToArrowKey(int32_t x, int32_t y, CQXEvent::Type type, CQXDevWidget* widget);
  // Trackpad movement as arrow keys while the panel is open or a widget captures input.
  bool HandleTrackpadEvent(const CQXTrackpadEvent& event);
  // A key-down of that code through HandleKeyEvent (no key-up follows).
  void SendArrowKey(CQXKeyEvent::KeyCode keyCode);
  // Fits the panel's scale (0.5, 0.75, 1 or 2) to the surface.
  void UpdateScale();
  // The scale UpdateScale picks for a surface.
  static float ScaleForSurface(int32_t width, int32_t height);

  // Open builds the views and the "DevPanel" scene on first use. The panel counts as open until
  // its closing slide ends.
  void Open();
  void Close();
  void Toggle();
  bool IsOpen() const;
  bool IsSubPanelOpen() const;
  // Whether Draw draws anything: the panel is open (or sliding away) or a widget of it is active.
  bool DrawsOverFrame() const;

  // The panel owns the widget from now on; append false puts it first.
  void AddWidget(std::unique_ptr<CQXDevWidget> widget, bool append);
  void AddDefaultWidgets();

  void OnWidgetClicked(uint32_t index);
  void OnWidgetConfigureClicked(int32_t index);
  // Rebuilds the widget's configuration sub-panel (after one of its items changed).
  void ConfigureWidget(CQXDevWidget* widget);
  void OnConfigurationItemClicked(uint32_t widgetIndex, uint32_t itemIndex);

  void RefreshList();
  void RefreshItemView(uint32_t index);
  // Shows each configurable row's configure tab when widget is null or is that row's widget, and
  // records widget as the one being configured.
  void SetConfigureButtonsVisible(CQXDevWidget* widget);

  // Slides the sub-panel out beside the list (or refills it when shown) with one row per item.
  void OpenConfigurationSubPanel(CQXDevWidget* widget, const std::vector<CQXDevWidget::ConfigurationItem>& items);
  void CloseSubPanel();

  CQXSceneManager* GetSceneManager() const;
  CQXApp* GetApp() const;
  // The view under which widgets add their scene views; null before the first opening.
  CQXSceneView* GetWidgetsView() const;
  // In list order; the panel keeps ownership.
  std::vector<CQXDevWidget*> GetWidgets() const;

  // The panel's Geo views, for inspection; null before the first opening.
  std::shared_ptr<CQXGeoScene> GetRootScene() const;
  std::shared_ptr<CQXGeoView> GetSlidingContainer() const;
  std::shared_ptr<CQXGeoView> GetSubPanelContainer() const;
  std::shared_ptr<CQXGeoList> GetWidgetList() const;
  std::shared_ptr<CQXGeoList> GetConfigurationList() const;
  const std::vector<std::shared_ptr<CQXDevPanelItemView>>& GetItemViews() const;
  CQXDevWidget* GetConfiguringWidget() const;
  uint64_t GetAnimationDuration() const;
  const std::vector<KeySequence>& GetKeySequences() const;

 private:
  friend class CQXDevPanelPriv;

  void InitializeViews();
  void CreateWidgetScene();
  void CreateItemView(uint32_t index);
  // The close-completion slots of the list's and the sub-panel's slides.
  void OnListHidden();
  void OnSubPanelHidden();
  void OnItemConfigureClicked(uint32_t index);
  // Sends the arrow keys for the whole steps from the anchor to the position on one trackpad axis,
  // at most kTrackpadMaxStepsPerEvent, and moves the anchor by them.
  void StepTrackpadAxis(float position, float& anchor, float step, CQXKeyEvent::KeyCode forward,
                        CQXKeyEvent::KeyCode backward);

  std::unique_ptr<CQXDevPanelPriv> m_priv;
};
