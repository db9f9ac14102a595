#pragma once
// Scene views: scene nodes built from a view template, the unit of composition, focus and
// animation of the user interface. On top of a node a view keeps the template it was built from
// (whose properties stand behind its own), its timelines by marker name (its own, recursive groups
// over its descendant views, the entry and exit and the focus timelines), an optional layout,
// clipping, anchors that keep their size whatever the view's scale, and its place in focus
// navigation.
//
// The view owns its layout, its own timelines and its recursive groups; the In, Out and focus
// timeline pointers point into those maps. It does not own its clipping node, nor the nodes behind
// its focus handles, which are weak.
//
// Threads: the main thread only, like the rest of the scene graph; the timelines it starts run on
// the same thread's frame clock.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/string/QxString.h"
#include "scene/node/QxSceneNode.h"
#include "signal/event/QxEventHandler.h"
#include "signal/signal/QxSignal.h"
#include "view/QxFocus.h"

class CQXAbstractTimeline;
class CQXAssetViewTemplate;
class CQXParallelTimelineGroup;
class CQXSceneManager;

class CQXSceneView : public CQXSceneNode, public CQXEventHandler, public IQXLayoutHost {
  QX_RTTI_SCRIPTABLE_CLASS(CQXSceneView, QX_RTTI_INSTANTIABLE, CQXSceneNode)

 public:
  enum TimelineScope : int32_t {
    Auto = 0,            // what the marker asks for
    Own = 1,             // this view's own timeline
    Recursive = 2,       // a group over this view and its descendant views
    RecursiveChild = 3,  // what this view gives an ancestor's recursive group
  };
  enum AnchorScaleKind : int32_t {
    Scale = 0,
    ScaleWidth = 1,
    ScaleHeight = 2,
    ScaleProp = 3,
    ScaleWidthProp = 4,
    ScaleHeightProp = 5,
    NoScale = 6,
    StaticMargin = 7,
    Sizing = 8,
  };
  // How a focus request treats a view outside the focus root that holds the focus: strict refuses
  // it, relaxed records it as the root's last focused view without moving focus, forced moves.
  enum FocusRootRule : int32_t {
    StrictFocusRoot = 0,
    RelaxedFocusRoot = 1,
    ForcedFocusRoot = 2,
  };
  static constexpr int32_t kAnchorTypeCount = 45;
  static constexpr int32_t kFocusDirectionCount = 6;

  struct Anchor {
    CQXSceneNode* node = nullptr;
    // The node's own scale when it became an anchor.
    glm::vec3 baseScale{0.0f};
  };

  // Emitted with the view when a FocusIn (FocusOut) event reaches it as its target.
  CQXSignal<CQXSceneView*> FocusGained;
  CQXSignal<CQXSceneView*> FocusLost;

  CQXSceneView();
  ~CQXSceneView() override;

  // The node's weak handle; the event-handler part's is CQXEventHandler::GetProxy.
  using CQXSceneNode::GetProxy;

  // The name of an anchor type (0 .. kAnchorTypeCount - 1); empty outside.
  static CQXString GetAnchorTypeName(int32_t type);
  // Makes sure the type records of the view classes templates name exist.
  static void RegisterStandardViewTypes();

  // ---- Building ----
  // Attaches the view to manager, takes the template's size (depth 0.1) and has the template
  // build the content; false (logged when the template fails) for a view already built or no
  // template, the view then staying unbuilt.
  bool BuildTree(CQXSceneManager* manager, const std::shared_ptr<CQXAssetViewTemplate>& viewTemplate,
                 int32_t buildMode);
  // Builds wrapper from an empty template and inner from viewTemplate, then moves inner into
  // wrapper (inner becomes empty), which takes its size. The result is inner's build.
  static bool BuildTreeInEmptyView(std::unique_ptr<CQXSceneView>& inner, CQXSceneView& wrapper,
                                   CQXSceneManager* manager, const std::shared_ptr<CQXAssetViewTemplate>& viewTemplate,
                                   int32_t buildMode);
  bool IsBuilt() const { return m_built; }
  const std::shared_ptr<CQXAssetViewTemplate>& GetTemplate() const { return m_template; }
  // The node's Init, then the focus, In and Out timelines, the "layout" and "clip" properties and
  // the top-most camera's viewport; false when the node's Init fails or "layout" names no layout.
  bool Init() override;

  // ---- Properties: the view's own first, then the template's ----
  bool GetProperty(const CQXString& name, CQXString* value) const override;
  bool HasProperties() const override;

  // ---- Layout and clipping ----
  // Takes the layout (null: none), after telling the scene manager's node observer (code 8);
  // the layout is attached but not configured from the view's properties.
  void SetLayout(std::unique_ptr<IQXLayout> layout);
  IQXLayout* GetLayout() const { return m_layout.get(); }
  void Measure(const CQXMeasureSpec& x, const CQXMeasureSpec& y, const CQXMeasureSpec& z) override;
  void Arrange() override;
  // The clip box then follows node's mesh instead of the view's own; held weakly (null: the
  // view's own mesh).
  void SetClippingNode(CQXSceneNode* node);
  CQXSceneNode* GetClippingNode() const;
  bool AreLayoutAnimationsSuppressed() const { return m_layoutAnimationsSuppressed; }

  // ---- Timelines ----
  // Built on first request and kept for the view's life; null when the template has none.
  virtual CQXAbstractTimeline* GetTimeline(const CQXString& markerName, int32_t scope);
  CQXAbstractTimeline* GetTimelineGroup(const CQXString& markerName) { return GetTimeline(markerName, Recursive); }
  // A copy of the own timelines by marker name; they stay the view's.
  std::map<CQXString, CQXAbstractTimeline*> GetTimelines() const;
  // True when found, or when not required; otherwise logs "Missing marker" under tag.
  bool GetRequiredTimeline(CQXAbstractTimeline*& timeline, const CQXString& markerName, bool required, const char* tag,
                           int32_t scope);
  // Null for code 0 or a code the view-state table does not name.
  CQXAbstractTimeline* GetTimelineForState(int32_t viewStateCode, int32_t scope);
  // A new group, owned by the caller, over the own timelines of the marker of every view in the
  // subtree, this one first; null (logged) without a backing store or the marker.
  std::unique_ptr<CQXParallelTimelineGroup> BuildTimelineGroup(const CQXString& markerName);
  void SetInTimeline(CQXAbstractTimeline* timeline);
  void SetOutTimeline(CQXAbstractTimeline* timeline);
  CQXAbstractTimeline* GetInTimeline() const override { return m_inTimeline; }
  CQXAbstractTimeline* GetOutTimeline() const override { return m_outTimeline; }
  // What the view's layout asks of it (IQXLayoutHost).
  void GetTimelines(TimelineMap& timelines) const override { timelines = GetTimelines(); }
  bool GetTemplateSize(float& width, float& height) const override;
  CQXAbstractTimeline* GetFocusInTimeline() const { return m_focusInTimeline; }
  CQXAbstractTimeline* GetFocusOutTimeline() const { return m_focusOutTimeline; }
  // Keep the recursive groups current as views come and go below this one.
  void DescendantAdded(CQXSceneNode* node) override;
  void DescendantRemoved(CQXSceneNode* node) override;

  // ---- Focus ----
  // Reports code 19 to the scene manager's node observer when the value changes.
  void SetFocusable(bool focusable);
  bool IsFocusable() const { return m_focusable; }
  bool IsFocused() const;
  bool CanBeFocused() const;
  void SetDefaultFocusView(CQXSceneView* view);
  // Null when none is set or the view is gone.
  CQXSceneView* GetDefaultFocusView() const;
  // direction 0 up, 1 down, 2 right, 3 left, 4 forward, 5 reverse; the two sequential directions
  // link both ways (see the source). Other directions are ignored.
  void SetNextFocus(CQXSceneView* target, int32_t direction);
  CQXSceneView* GetNextFocus(int32_t direction) const;
  // Whether the view is a focus container: a search from outside takes it as one candidate and
  // does not look inside. True when a default focus view is set.
  virtual bool HasDefaultFocus() const;
  // Gives focus to this view or into it (default-focus link, the view itself, the best view
  // inside) with options as the FocusRootRule of the request; the view that took it, or null.
  virtual CQXSceneView* GetFocusTarget(int32_t direction, uint32_t options, const CQXFocusRegion& region,
                                       const CQXFocusCandidateFilter& filter);
  // The search inside a container, when the focus is already inside it; null for a view that is
  // no container.
  virtual CQXSceneView* FindFocusWithin(CQXSceneView* origin, int32_t direction, const CQXFocusRegion& region,
                                        const CQXFocusCandidateFilter& filter);
  // The world box that stands for the view in focus searches: its world bounding box, or the box
  // of its size when it keeps none.
  virtual CQXAABB GetFocusBox();
  // Bounds over runs of this view's children, for a spatial search among them to pass over runs it
  // could choose nothing from; null when every child is to be looked at. Each child the bounds
  // cover is a focus container or is no candidate at all; the children whose focus box the bounds
  // may not hold are added to irregular (child indices, ascending), and the search computes their
  // boxes itself.
  virtual const CQXFocusChildBounds* GetFocusChildBounds(std::vector<size_t>& /*irregular*/) { return nullptr; }
  // The view focus moves to from this one, or null.
  CQXSceneView* FindNextFocus(int32_t direction, const CQXFocusRegion& region, const CQXFocusCandidateFilter& filter);
  CQXSceneView* FindNextFocusFromView(int32_t direction, const CQXFocusCandidateFilter& filter);
  // The view's part of a routed event: FocusGained or FocusLost at the target, then the node's.
  bool ProcessEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) override;
  // The view's own handler of its focus events: plays the focus timelines.
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) override;

  // ---- Anchors ----
  // Rebuilds the anchors from the direct children whose names contain an anchor type's name.
  void CollectAnchors();
  // A new child anchor of that type, placed by the type; refused (logged) when one exists.
  void AddAnchor(int32_t type);
  // The first anchor of that type; a null node when there is none.
  Anchor GetAnchor(int32_t type) const;
  // Places every anchor at its point of the view's current size.
  void UpdateAnchors();
  void EnableAnchorCompensation();
  void DisableAnchorCompensation() { m_anchorCompensationEnabled = false; }
  bool IsAnchorCompensationEnabled() const { return m_anchorCompensationEnabled; }

  // ---- Hooks of view classes ----
  // The view library's per-class table; the plain view has none.
  virtual const void* GetExtensionTable(int32_t& count) const {
    count = 0;
    return nullptr;
  }
  // Readies the view for reuse; called by the pooled recycler that takes the view back, on every
  // view of the subtree, children before parents. Nothing by default.
  virtual void Reset() {}

 protected:
  void OnWorldScaleChangedInternal() override;
  void OnWorldBoundingBoxChangedInternal() override;
  void OnChildAddedInternal(CQXSceneNode* child) override;
  void OnChildRemovedInternal(CQXSceneNode* child) override;
  void OnSizeChangedInternal() override;
  void OnChildLayoutInvalidated() override;
  void OnMeasureInvalidated() override;
  void OnChildVisibilityChangedInternal(CQXSceneNode* child) override;

  virtual void OnFocusIn() {}
  virtual void OnFocusInInternal() {}
  virtual void OnFocusOut() {}
  virtual void OnFocusOutInternal() {}
  // After a compensation pass that corrected at least one anchor, with the view's world scale.
  virtual void OnAnchorsCompensated(const glm::vec3& /*worldScale*/) {}
  virtual void OnAnchorsCompensatedInternal(const glm::vec3& /*worldScale*/) {}

 private:
  struct Priv;

  void SetLayout(std::unique_ptr<IQXLayout> layout, bool configure);
  void SuppressLayoutAnimations();
  void ReleaseLayoutAnimations();
  void CompensateAnchors();
  CQXSceneView* DefaultFocusRedirect();

  std::unique_ptr<Priv> m_priv;
  bool m_anchorCompensationEnabled = true;
  bool m_built = false;
  bool m_layoutAnimationsSuppressed = true;
  bool m_focusable = false;
  std::shared_ptr<CQXSceneNodeProxy> m_clippingNode;
  CQXAbstractTimeline* m_focusInTimeline = nullptr;
  CQXAbstractTimeline* m_focusOutTimeline = nullptr;
  CQXAbstractTimeline* m_inTimeline = nullptr;
  CQXAbstractTimeline* m_outTimeline = nullptr;
  std::unique_ptr<IQXLayout> m_layout;
  std::shared_ptr<CQXAssetViewTemplate> m_template;
  std::shared_ptr<CQXSceneNodeProxy> m_defaultFocusView;
  CQXSceneView* FindFocusTarget(int32_t direction, uint32_t options, const CQXFocusRegion& region,
                                const CQXFocusCandidateFilter& filter);
  // Set while GetFocusTarget runs on this view: default-focus links that form a cycle end there.
  bool m_searchingFocusTarget = false;
  std::array<std::shared_ptr<CQXSceneNodeProxy>, kFocusDirectionCount> m_nextFocus;
};
