#pragma once
// The scene manager owns everything on screen: named root scenes, staged (children of the
// "LogicalRoot", in layer order: updated, laid out, drawn and reached by events) or unstaged
// (owned here, idle). Once per frame the application calls Update (transform system, node update
// walk, at most two layout passes, draw list) and Draw (the renderer). It fits scenes to the
// screen through their perspective cameras, owns the focus engine, the dynamic camera controller
// and the transform system, and routes every input event to the nodes: picking by screen position,
// capture, target and bubble phases, hover, press, click, long press and delayed down per pointer.
//
// Threads: the main thread only, except RequestTimelineStart, which any thread may call.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxString.h"
#include "foundation/value/QxColor.h"
#include "renderer/QxDrawList.h"
#include "scene/camera/QxCameraController.h"
#include "scene/manager/QxFocusEngine.h"
#include "scene/manager/QxScenePointerHandlers.h"
#include "scene/manager/QxTimelineProxy.h"
#include "scene/transform/QxTransformSystem.h"
#include "signal/event/QxEvent.h"
#include "signal/event/QxEventHandler.h"
#include "signal/signal/QxSignal.h"
#include "signal/signal/QxSignalHandler.h"

class CQXActionEvent;
class CQXEventDispatcher;
class CQXFocusEngine;
class CQXKeyEvent;
class CQXRuntimeTypeInfo;
class CQXSceneManagerPriv;
class CQXSceneNode;
class CQXSceneNodeProxy;
class CQXTimer;
class CQXTrackpadEvent;
class CQXTransformSystem;
struct CQXFocusCandidateFilter;
struct CQXViewport;

// The change codes IQXSceneNodeObserver is told, from the node itself, the views above it, the
// text nodes and the React layer's view utilities. The values are fixed: an observer may keep them.
enum EQXNodeChange : int32_t {
  // Views.
  QxNodeEnabledChanged = 1,
  QxNodeOverflowChanged = 2,
  QxNodeBackgroundColorChanged = 3,
  QxNodeImageUrlChanged = 4,
  QxNodeScaleModeChanged = 5,
  QxNodeScrolledToFractionsAtOnce = 6,
  QxNodeScrolledToFractionsAnimated = 7,
  QxNodeLayoutSet = 8,
  QxNodeScrollEnabledChanged = 9,
  QxNodeMagnetChanged = 10,
  // Every node.
  QxNodeInitialised = 12,
  QxNodeParentChanged = 13,
  QxNodeOpacityChanged = 14,
  QxNodeTransformChanged = 15,
  QxNodeSizeChanged = 16,
  // A view whose background texture the React layer is about to change.
  QxNodeBackgroundChanged = 17,
  QxNodeVisibilityChanged = 18,
  // Views: focus, scrolling text and text editing.
  QxNodeFocusableChanged = 19,
  QxNodeScrollingTextChanged = 20,
  QxNodePlaceholderTextChanged = 21,
  QxNodePlaceholderColorChanged = 22,
  QxNodeMaskingChanged = 23,
  QxNodeMaximumLengthChanged = 24,
  QxNodeTextColorChanged = 25,
  QxNodeEditableChanged = 26,
  QxNodeReturnKeyTypeChanged = 27,
  // Text nodes.
  QxNodeTextBoxHeightChanged = 28,
  QxNodeTextBoxWidthChanged = 29,
  QxNodeEllipsisChanged = 30,
  QxNodeTextChanged = 31,
  QxNodeTextStylesChanged = 32,
  QxNodeTextRunColorChanged = 33,
  QxNodeFontChanged = 34,
  QxNodeFontSizeChanged = 35,
  QxNodeLineHeightChanged = 36,
  QxNodeAlignmentChanged = 37,
};

// Told of node changes by a change code (EQXNodeChange).
class IQXSceneNodeObserver {
 public:
  virtual ~IQXSceneNodeObserver() = default;
  virtual void OnNodeChanged(CQXSceneNode* node, int32_t code) = 0;
};

// Builds the root view of a scene from a view template by name. Views and their templates sit
// above the scene graph, so the layer that builds them installs one (CQXSceneManager::
// SetRootViewBuilder) for LoadScene to build through.
class IQXRootViewBuilder {
 public:
  virtual ~IQXRootViewBuilder() = default;
  // The root view of the named template under manager, built but not initialised; null when it
  // cannot be built. emptyParent wraps it in an empty parent view, which is then the root.
  virtual std::unique_ptr<CQXSceneNode> BuildRootView(CQXSceneManager* manager, const CQXString& templateName,
                                                      int32_t mode, bool emptyParent) = 0;
  // The name of the template view was built from, "No View Template" when it has none.
  virtual CQXString GetTemplateName(CQXSceneNode* view) const = 0;
};

// Told when a child moves in its parent's list and when a property animation starts or goes.
class IQXSceneAnimationObserver {
 public:
  virtual ~IQXSceneAnimationObserver() = default;
  virtual void OnChildMoved(CQXSceneNode* parent, int32_t from, int32_t to) = 0;
  virtual void OnPropertyAnimationStarted(CQXSceneNode* node, int32_t type) = 0;
  virtual void OnPropertyAnimationRemoved(CQXSceneNode* node, int32_t type) = 0;
};

class CQXSceneManager : public CQXEventHandler, public CQXSignalHandler, public CQXScriptableObject {
 public:
  // How UpdateScene fits a scene's design size to an area.
  enum ScaleMode : int32_t { Fill = 0, Fit = 1, Stretch = 2, None = 3, StretchToAspect = 4 };
  enum SceneAnchor : int32_t { Start = 0, Center = 1, End = 2 };
  // What building a scene does with a class a composition names that cannot be created: give up
  // on that node, or put a plain scene view in its place (with a warning).
  enum MissingClassHandlingMode : int32_t { SkipMissingClass = 0, SubstituteSceneView = 1 };
  struct Rect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
  };
  struct SceneFit {
    int32_t mode = Stretch;
    int32_t horizontalAnchor = Center;
    int32_t verticalAnchor = Center;
  };
  // The kinds of event target the manager tracks; a node holding one carries the same bit in its
  // event flags.
  enum TargetKind : uint8_t {
    Hovered = 1,
    Pressed = 2,
    Captured = 4,
    KeyTarget = 8,
    ModalPointerTarget = 16,
    TrackpadTarget = 64,
  };
  static constexpr int kPointerCount = 10;
  static constexpr uint64_t kLongPressMilliseconds = 1000;
  static constexpr uint64_t kDelayedDownMilliseconds = 115;

  using LongPressHandler = CQXLongPressHandler;
  using DelayedDownHandler = CQXDelayedDownHandler;

  // focusEngineType must derive from CQXFocusEngine and be instantiable; otherwise the process
  // ends (a TV runtime without focus cannot be driven).
  explicit CQXSceneManager(const CQXRuntimeTypeInfo* focusEngineType);
  ~CQXSceneManager() override;
  CQXSceneManager(const CQXSceneManager&) = delete;
  CQXSceneManager& operator=(const CQXSceneManager&) = delete;

  // One-time teardown: scenes, focus engine, LogicalRoot, pointer handlers.
  void Shutdown();

  // ---- Scenes ----
  CQXSignal<const CQXString&, CQXSceneNode*> SceneStaged;
  CQXSignal<const CQXString&, CQXSceneNode*> SceneUnstaged;

  // Takes the node out of scene on success; the scene starts unstaged.
  bool AddScene(const CQXString& name, std::unique_ptr<CQXSceneNode>& scene, uint32_t layer, bool noClear,
                const CQXViewport* viewport);
  bool StageScene(const CQXString& name);
  bool UnstageScene(const CQXString& name);
  std::unique_ptr<CQXSceneNode> RemoveScene(CQXSceneNode* scene);
  std::unique_ptr<CQXSceneNode> RemoveScene(const CQXString& name);
  CQXSceneNode* GetScene(const CQXString& name) const;
  CQXSceneNode* GetStagedScene(const CQXString& name) const;
  CQXSceneNode* GetUnstagedScene(const CQXString& name) const;
  bool IsSceneStaged(const CQXString& name) const;
  const CQXString& GetSceneName(const CQXSceneNode* scene) const;
  std::vector<CQXSceneNode*> GetStagedScenes() const;
  std::vector<CQXSceneNode*> GetUnstagedScenes() const;
  std::vector<CQXSceneNode*> GetAllScenes() const;
  bool GetSceneLayer(const CQXString& name, uint32_t& layer) const;
  bool SetSceneLayer(const CQXString& name, uint32_t layer);
  void ShowScene(const CQXString& name);
  void HideScene(const CQXString& name);
  bool SetSceneRenderOptions(const CQXString& name, bool noClear, const CQXViewport* viewport);
  bool GetSceneRenderOptions(const CQXString& name, bool& noClear, CQXViewport& viewport) const;

  void UpdateScene(CQXSceneNode* scene, const Rect& area, int32_t mode, int32_t verticalAnchor,
                   int32_t horizontalAnchor);
  void UpdateScene(CQXSceneNode* scene, int32_t mode, int32_t verticalAnchor, int32_t horizontalAnchor);
  void UpdateScene(CQXSceneNode* scene);
  void UpdateAllScenes();

  // Builds the root view of a view template through the installed root-view builder, fits it and
  // initialises it; neither added nor staged. Empty without a builder, when the build fails, or
  // (logged, the view destroyed) when its initialisation fails.
  std::unique_ptr<CQXSceneNode> LoadScene(const CQXString& templateName, const Rect& area, int32_t mode,
                                          int32_t verticalAnchor, int32_t horizontalAnchor, int32_t buildMode);
  std::unique_ptr<CQXSceneNode> LoadScene(const CQXString& templateName, int32_t mode, int32_t verticalAnchor,
                                          int32_t horizontalAnchor, int32_t buildMode);

  void SetClearColor(const CQXColor& color);
  CQXColor GetClearColor() const;

  // ---- Frame ----
  // True when the new draw list is not empty.
  bool Update(bool forceDirty, bool forceRedraw);
  // At most two passes over node's top-most ancestor; true when a pass changed node state.
  bool Layout(CQXSceneNode* node);
  void Draw();
  void OnWindowChanged();
  void SetDrawSkipEnabled(bool enabled) { m_drawSkipEnabled = enabled; }
  bool IsDrawSkipEnabled() const { return m_drawSkipEnabled; }
  void RequestRedraw();
  const CQXDrawList& GetDrawList() const { return *m_drawList; }

  // ---- Access ----
  // The application's scene manager, recorded by the application that made it; null before.
  static CQXSceneManager* GetApplicationManager();
  static void SetApplicationManager(CQXSceneManager* manager);
  // The process's root-view builder, not owned (null uninstalls); installed on the main thread
  // before scenes are loaded.
  static void SetRootViewBuilder(IQXRootViewBuilder* builder);
  static IQXRootViewBuilder* GetRootViewBuilder();
  CQXSceneNode* GetLogicalRoot() const { return m_logicalRoot.get(); }
  // The slot the manager's nodes take their transforms from.
  std::unique_ptr<CQXTransformSystem>* GetTransformSystemSlot() { return &m_transformSystem; }
  CQXTransformSystem* GetTransformSystem() const { return m_transformSystem.get(); }
  CQXFocusEngine* GetFocusEngine() const { return m_focusEngine.get(); }
  static CQXSceneManagerPriv* GetPriv(const CQXSceneManager* manager);
  CQXCameraController& GetCameraController() { return m_cameraController; }
  void SetNodeObserver(IQXSceneNodeObserver* observer) { m_nodeObserver = observer; }
  IQXSceneNodeObserver* GetNodeObserver() const { return m_nodeObserver; }
  void SetAnimationObserver(IQXSceneAnimationObserver* observer) { m_animationObserver = observer; }
  IQXSceneAnimationObserver* GetAnimationObserver() const { return m_animationObserver; }
  // Told when a timeline owned by one of this manager's nodes starts; null removes it.
  void SetTimelineObserver(IQXTimelineObserver* observer) { m_timelineObserver = observer; }
  IQXTimelineObserver* GetTimelineObserver() const { return m_timelineObserver; }

  // ---- Timelines ----
  // Any thread: starts the timeline forward on this manager's thread (through the queued
  // TimelineStartRequested), unless it is destroyed before then. A null handle is ignored.
  void RequestTimelineStart(const std::shared_ptr<CQXTimelineProxy>& timeline);
  CQXSignal<const std::shared_ptr<CQXTimelineProxy>&> TimelineStartRequested;
  // The queued slot: starts the timeline the handle still holds.
  void OnTimelineStartRequested(const std::shared_ptr<CQXTimelineProxy>& timeline);

  // ---- Focus (forwarded to the focus engine) ----
  CQXSceneNode* GetFocusedView() const;
  // The focused view when it is node or below it, else null.
  CQXSceneNode* GetFocusedViewWithin(const CQXSceneNode* node) const;
  void ClearFocus();
  // rule: CQXSceneView::FocusRootRule.
  bool RequestFocus(CQXSceneNode* view, int32_t rule);
  // The view when the engine gave it the focus under rule, else null.
  CQXSceneNode* ResolveFocusTarget(CQXSceneNode* view, int32_t rule);
  // direction: CQXFocus::Direction.
  bool MoveFocus(int32_t direction, const CQXFocusCandidateFilter& filter);
  // Where focus would move from view; focus stays.
  CQXSceneNode* FindNextFocus(CQXSceneNode* view, int32_t direction, const CQXFocusCandidateFilter& filter);
  bool CanBeFocused(const CQXSceneNode* node) const;

  // ---- Events ----
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) override;
  CQXSceneNode* FindNodeAtScreenPosition(int32_t x, int32_t y);
  void SetEventTarget(uint8_t kind, uint8_t pointerId, CQXSceneNode* node);
  CQXSceneNode* GetEventTarget(uint8_t kind, uint8_t pointerId) const;
  void SetModalPointerTarget(CQXSceneNode* node) { SetEventTarget(ModalPointerTarget, 0, node); }
  CQXSceneNode* GetCapturedNode(uint8_t pointerId) const { return GetEventTarget(Captured, pointerId); }
  CQXSceneNode* GetKeyEventTarget() const { return m_keyTarget; }
  CQXSceneNode* GetTrackpadTarget() const { return m_trackpadTarget; }
  CQXSceneNode* GetModalPointerTarget() const { return m_modalTarget; }
  // On the LogicalRoot: for keys and trackpad gestures no focused view handled.
  bool AddGlobalEventHandler(CQXEvent::Type type, CQXEventHandler* handler, bool capturePhase);
  bool RemoveGlobalEventHandler(CQXEvent::Type type, CQXEventHandler* handler, bool capturePhase);
  // node belongs to this manager and is the LogicalRoot or below it.
  bool IsNodeInScene(const CQXSceneNode* node) const;
  void ClearAllHovers();
  void ClearHover(uint8_t pointerId);
  // Ends the pointer states held by node or its subtree, with the usual leave events.
  void ForgetNode(const CQXSceneNode* node);
  // Drops every reference to node, without events (its destructor runs).
  void OnNodeDestroyed(const CQXSceneNode* node);

  // Capture, target and bubble phases from the root down to target and back; true when handled.
  static bool Dispatch(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event, CQXSceneNode* target);
  // A copy of an action event with another type, dispatched to node.
  static bool DispatchAs(const std::shared_ptr<CQXEventDispatcher>& dispatcher, const CQXActionEvent& event,
                         CQXSceneNode* node, CQXEvent::Type type);

 private:
  friend class CQXSceneManagerPriv;

  struct LayerEntry {
    CQXSceneNode* scene;
    uint32_t layer;
  };

  void InsertLayerEntry(CQXSceneNode* scene, uint32_t layer);
  void EraseLayerEntry(const CQXSceneNode* scene);
  void AttachToLogicalRoot(std::unique_ptr<CQXSceneNode> scene);
  void RemoveAllScenes();

  // Event routing.
  // The manager's slot of that kind (and pointer, for the per-pointer kinds), or null for another
  // kind or a pointer id above 9.
  CQXSceneNode** FindTargetSlot(uint8_t kind, uint8_t pointerId);
  bool HandleActionEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXActionEvent* event);
  bool HandleKeyEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXKeyEvent* event);
  bool HandleTrackpadEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXTrackpadEvent* event);
  bool UpdateHover(const std::shared_ptr<CQXEventDispatcher>& dispatcher, const CQXActionEvent& event,
                   uint8_t pointerId, CQXSceneNode* node);
  bool OnPointerDown(const std::shared_ptr<CQXEventDispatcher>& dispatcher, const CQXActionEvent& event,
                     CQXSceneNode* target);
  bool OnPointerUp(const std::shared_ptr<CQXEventDispatcher>& dispatcher, const CQXActionEvent& event,
                   CQXSceneNode* target);

  std::map<CQXString, CQXSceneNode*> m_stagedScenes;
  std::map<CQXString, std::unique_ptr<CQXSceneNode>> m_unstagedScenes;
  std::vector<LayerEntry> m_layers;
  std::map<CQXSceneNode*, SceneFit> m_sceneFits;
  CQXCameraController m_cameraController;
  std::unique_ptr<CQXSceneNode> m_logicalRoot;

  std::array<CQXSceneNode*, kPointerCount> m_hovered{};
  std::array<CQXSceneNode*, kPointerCount> m_pressed{};
  std::array<CQXSceneNode*, kPointerCount> m_captured{};
  std::array<std::unique_ptr<LongPressHandler>, kPointerCount> m_longPressHandlers;
  std::array<std::unique_ptr<DelayedDownHandler>, kPointerCount> m_delayedDownHandlers;
  CQXSceneNode* m_keyTarget = nullptr;
  CQXSceneNode* m_modalTarget = nullptr;
  CQXSceneNode* m_trackpadTarget = nullptr;
  float m_dragY = 0.0f;

  std::unique_ptr<CQXDrawList> m_drawList;
  bool m_layoutInProgress = false;
  bool m_shutDown = false;
  bool m_drawSkipEnabled = true;
  std::unique_ptr<CQXFocusEngine> m_focusEngine;
  std::unique_ptr<CQXSceneManagerPriv> m_priv;
  IQXSceneNodeObserver* m_nodeObserver = nullptr;
  IQXSceneAnimationObserver* m_animationObserver = nullptr;
  IQXTimelineObserver* m_timelineObserver = nullptr;
  std::unique_ptr<CQXTransformSystem> m_transformSystem;
};

// The manager's private part: the way back to it for the template loader and teardown.
class CQXSceneManagerPriv {
 public:
  explicit CQXSceneManagerPriv(CQXSceneManager* manager) : m_manager(manager) {}
  CQXSceneNode* GetLogicalRoot() const { return m_manager->GetLogicalRoot(); }
  void Shutdown() { m_manager->Shutdown(); }

 private:
  CQXSceneManager* m_manager;
};
