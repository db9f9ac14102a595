#pragma once
// The scrolling view: a scene view that shows a larger content area through a window of its own
// size, moved by dragging, the wheel, focus changes or program calls. Its children are the content
// and never move: the view draws them through a rig of four perspective cameras under a child
// named after the view plus "_ScrollingCamerasRoot", and scrolling moves that rig. Each axis (0
// horizontal, 1 vertical) has a magnet scroll controller whose scroll listener the view is.
//
// On top of that: a carousel per axis (the content repeats endlessly, drawn again through the
// other cameras), magnets, overpull rules, per-child timelines scrubbed by the scroll position
// ("Move", "MoveHorizontal", "MoveVertical"), cascades ("CascadeIn", "CascadeOut"), the children's
// visibility with signals, paging strategies, and the reveal of the focused child.
//
// Coordinates: the controllers count the content from the content box's minimum corner; the
// window starts at the negated controller position. The camera root stands at content minimum -
// position on each axis.
//
// Threads: the main thread only, like every view; signals reach same-thread receivers at once.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "gpu/QxAABB.h"
#include "signal/signal/QxSignal.h"
#include "signal/time/QxTime.h"
#include "view/QxSceneView.h"
#include "view/scroll/QxMagnetScrollController.h"

class CQXPerspectiveCameraSceneNode;
class CQXTimeInterpolator;

class CQXScrollingView : public CQXSceneView,
                         public CQXScrollController::ScrollListener,
                         public CQXTime::UpdateListener {
  QX_RTTI_SCRIPTABLE_CLASS(CQXScrollingView, QX_RTTI_INSTANTIABLE, CQXSceneView)

 public:
  // Current page and page count of one axis (view/scroll/QxPagingStrategy.h).
  class PagingStrategy;

  enum Axis : int32_t { Horizontal = 0, Vertical = 1 };
  enum OverpullRule : int32_t { OverpullAlways = 0, OverpullIfOverflowing = 1 };
  enum LayoutMode : int32_t { FitContent = 0, FitContentIfOverflowing = 1, FillView = 2 };
  enum CarouselMode : int32_t { CarouselNever = 0, CarouselAlways = 1, CarouselIfOverflowing = 2 };
  enum Camera : int32_t { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };

  // The magnet setting of one axis. The factories fill only the fields their kind uses.
  struct Magnets {
    enum Kind : int32_t { None = 0, BeginAndEnd = 1, Center = 2, Begin = 3, End = 4 };

    static Magnets MakeNone() { return {}; }
    static Magnets MakeBeginAndEnd(float begin, float end) { return {BeginAndEnd, begin, 0.0f, end}; }
    static Magnets MakeCenter(float center) { return {Center, 0.0f, center, 0.0f}; }
    static Magnets MakeBegin(float begin) { return {Begin, begin, 0.0f, 0.0f}; }
    static Magnets MakeEnd(float end) { return {End, 0.0f, 0.0f, end}; }

    int32_t kind = None;
    float beginOffset = 0.0f;
    float centerOffset = 0.0f;
    float endOffset = 0.0f;
  };

  // A pointer went down on (up from) the view while an axis scrolls.
  CQXSignal<> Pressed;
  CQXSignal<> Released;
  CQXSignal<> HorizontalScrollStarted;
  CQXSignal<> VerticalScrollStarted;
  CQXSignal<> HorizontalScrollEnded;
  CQXSignal<> VerticalScrollEnded;
  // The axis fraction (GetHorizontalScrollFraction) after a move.
  CQXSignal<float> HorizontalPositionChanged;
  CQXSignal<float> VerticalPositionChanged;
  // The content became (no longer) longer than the view on the axis.
  CQXSignal<bool> HorizontalOverflowChanged;
  CQXSignal<bool> VerticalOverflowChanged;
  // A direct child came into (left) the window.
  CQXSignal<CQXSceneNode*> ChildEnteredView;
  CQXSignal<CQXSceneNode*> ChildLeftView;
  // (previous, current) as the axis's paging strategy answers.
  CQXSignal<unsigned int, unsigned int> HorizontalPageChanged;
  CQXSignal<unsigned int, unsigned int> HorizontalPageCountChanged;
  CQXSignal<unsigned int, unsigned int> VerticalPageChanged;
  CQXSignal<unsigned int, unsigned int> VerticalPageCountChanged;

  CQXScrollingView();
  ~CQXScrollingView() override;

  // The scene view's Init, then the properties, the content box, the camera rig, the ranges and
  // the events; false (logged) when the scene view's Init fails.
  bool Init() override;

  // ---- Settings (each pair: horizontal, vertical) ----
  // Tell the view-change listener (9) first.
  void SetHorizontalScrollEnabled(bool enabled) { SetScrollEnabled(Horizontal, enabled); }
  void SetVerticalScrollEnabled(bool enabled) { SetScrollEnabled(Vertical, enabled); }
  bool IsHorizontalScrollEnabled() const { return IsScrollEnabled(Horizontal); }
  bool IsVerticalScrollEnabled() const { return IsScrollEnabled(Vertical); }
  void EnableHorizontalScroll() { SetHorizontalScrollEnabled(true); }
  void DisableHorizontalScroll() { SetHorizontalScrollEnabled(false); }
  void EnableVerticalScroll() { SetVerticalScrollEnabled(true); }
  void DisableVerticalScroll() { SetVerticalScrollEnabled(false); }
  void SetHorizontalOverpull(float amount) { SetOverpull(Horizontal, amount); }
  void SetVerticalOverpull(float amount) { SetOverpull(Vertical, amount); }
  float GetHorizontalOverpull() const { return GetOverpull(Horizontal); }
  float GetVerticalOverpull() const { return GetOverpull(Vertical); }
  void SetHorizontalOverpullRule(int32_t rule) { SetOverpullRule(Horizontal, rule); }
  void SetVerticalOverpullRule(int32_t rule) { SetOverpullRule(Vertical, rule); }
  int32_t GetHorizontalOverpullRule() const { return GetOverpullRule(Horizontal); }
  int32_t GetVerticalOverpullRule() const { return GetOverpullRule(Vertical); }
  // Used at the next full measure.
  void SetHorizontalLayoutMode(int32_t mode) { SetLayoutMode(Horizontal, mode); }
  void SetVerticalLayoutMode(int32_t mode) { SetLayoutMode(Vertical, mode); }
  int32_t GetHorizontalLayoutMode() const { return GetLayoutMode(Horizontal); }
  int32_t GetVerticalLayoutMode() const { return GetLayoutMode(Vertical); }
  void SetHorizontalCarouselMode(int32_t mode) { SetCarouselMode(Horizontal, mode); }
  void SetVerticalCarouselMode(int32_t mode) { SetCarouselMode(Vertical, mode); }
  int32_t GetHorizontalCarouselMode() const { return GetCarouselMode(Horizontal); }
  int32_t GetVerticalCarouselMode() const { return GetCarouselMode(Vertical); }
  void SetCascadeDelay(int32_t milliseconds);
  int32_t GetCascadeDelay() const;
  // Clamped to [0, 1].
  void SetHorizontalTrackpadThreshold(float threshold) { SetTrackpadThreshold(Horizontal, threshold); }
  void SetVerticalTrackpadThreshold(float threshold) { SetTrackpadThreshold(Vertical, threshold); }
  float GetHorizontalTrackpadThreshold() const { return GetTrackpadThreshold(Horizontal); }
  float GetVerticalTrackpadThreshold() const { return GetTrackpadThreshold(Vertical); }
  // Tell the view-change listener (10) after the lines are set.
  void SetHorizontalMagnet(const Magnets& magnets) { SetMagnet(Horizontal, magnets); }
  void SetVerticalMagnet(const Magnets& magnets) { SetMagnet(Vertical, magnets); }
  Magnets GetHorizontalMagnet() const { return GetMagnet(Horizontal); }
  Magnets GetVerticalMagnet() const { return GetMagnet(Vertical); }
  void SetHorizontalMagnetCrossing(bool crossing) { GetController(Horizontal)->SetCrossingMode(crossing); }
  void SetVerticalMagnetCrossing(bool crossing) { GetController(Vertical)->SetCrossingMode(crossing); }
  bool GetHorizontalMagnetCrossing() const { return GetController(Horizontal)->IsCrossingMode(); }
  bool GetVerticalMagnetCrossing() const { return GetController(Vertical)->IsCrossingMode(); }
  // "magnetic" = "true" on a child that already carries the property; "false" on any child.
  static void MakeMagnetic(CQXSceneNode* child);
  static void MakeNonMagnetic(CQXSceneNode* child);
  // Takes the strategy (null: none), deleting the previous one, and reports pages anew.
  void SetHorizontalPagingStrategy(std::unique_ptr<PagingStrategy> strategy);
  void SetVerticalPagingStrategy(std::unique_ptr<PagingStrategy> strategy);
  PagingStrategy* GetPagingStrategy(int32_t axis) const;
  void SetRevealDuration(uint32_t milliseconds);

  // ---- State ----
  // The controller's normalized position; wrapped into [0, 1) while the axis carousel runs.
  float GetHorizontalScrollFraction() const { return GetScrollFraction(Horizontal); }
  float GetVerticalScrollFraction() const { return GetScrollFraction(Vertical); }
  float GetScrollFraction(int32_t axis) const;
  bool IsHorizontalOverflowing() const { return IsOverflowing(Horizontal); }
  bool IsVerticalOverflowing() const { return IsOverflowing(Vertical); }
  bool IsOverflowing(int32_t axis) const;
  bool IsHorizontalControllerActive() const { return GetController(Horizontal)->IsScrolling(); }
  bool IsVerticalControllerActive() const { return GetController(Vertical)->IsScrolling(); }
  // 0 horizontal, 1 vertical (anything else: vertical).
  CQXMagnetScrollController* GetController(int32_t axis) const;
  const CQXAABB& GetContentBounds() const;
  bool IsCarouselActive(int32_t axis) const;
  // Null before Init.
  CQXSceneNode* GetCameraRoot() const;
  CQXPerspectiveCameraSceneNode* GetCamera(int32_t camera) const;

  // ---- Scrolling ----
  // direction while the carousel runs: 0 the short way, 1 forward only, 2 backward only. A
  // duration of 0 moves at once.
  void ScrollToHorizontalFraction(uint32_t duration, int32_t direction, CQXTimeInterpolator* interpolator,
                                  float fraction) {
    ScrollToFraction(Horizontal, duration, direction, interpolator, fraction);
  }
  void ScrollToVerticalFraction(uint32_t duration, int32_t direction, CQXTimeInterpolator* interpolator,
                                float fraction) {
    ScrollToFraction(Vertical, duration, direction, interpolator, fraction);
  }
  void ScrollToHorizontalFraction(float fraction) { ScrollToFraction(Horizontal, 0, 0, nullptr, fraction); }
  void ScrollToVerticalFraction(float fraction) { ScrollToFraction(Vertical, 0, 0, nullptr, fraction); }
  void ScrollToHorizontalFraction(uint32_t duration, CQXTimeInterpolator* interpolator, float fraction) {
    ScrollToFraction(Horizontal, duration, 0, interpolator, fraction);
  }
  void ScrollToVerticalFraction(uint32_t duration, CQXTimeInterpolator* interpolator, float fraction) {
    ScrollToFraction(Vertical, duration, 0, interpolator, fraction);
  }
  void ScrollToFraction(int32_t axis, uint32_t duration, int32_t direction, CQXTimeInterpolator* interpolator,
                        float fraction);
  // Tells the view-change listener (7 animated, 6 at once), then horizontal, then vertical.
  void ScrollToFractions(const glm::vec2& fractions, uint32_t duration, CQXTimeInterpolator* interpolator);
  // Ends the scroll of every enabled axis.
  void StopScrolling();
  // Reveals a descendant. Alignment 0 takes the shorter move, 1 puts the child's end at the window
  // end (its start at the start when it is longer than the window), 2 its start at the start.
  virtual void ScrollToChild(CQXSceneNode* node, uint32_t duration, int32_t horizontalAlignment,
                             int32_t verticalAlignment, CQXTimeInterpolator* interpolator);
  // With the reveal duration, alignment 0 and the default curve.
  void ScrollToChild(CQXSceneNode* node);

  // ---- Children ----
  // Whether a direct child overlaps the window scaled about its centre by factor (carousel copies
  // included).
  bool IsChildInRegion(CQXSceneNode* child, float factor);
  bool IsChildInView(CQXSceneNode* child) { return IsChildInRegion(child, 1.0f); }
  // The direct content child that is node or holds it, or null.
  CQXSceneNode* FindContentChild(CQXSceneNode* node) const;
  // The children currently inside the window.
  std::vector<CQXSceneNode*> GetVisibleChildren() const;

  // ---- Scene view ----
  // A full pass with a layout measures the content per axis by the layout modes.
  void Measure(const CQXMeasureSpec& x, const CQXMeasureSpec& y, const CQXMeasureSpec& z) override;
  void Arrange() override;
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) override;
  // A pick tries each drawing camera in turn until something below the view is hit.
  bool Pick(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXActionEvent* event) override;
  CQXSceneNode* GetTopmostCamera() const override;
  // A clipping view draws into its window: its clip box, not the box of the content that its
  // cameras show there.
  CQXAABB GetDrawWorldBoundingBox() const override;
  // ---- Focus ----
  // A scrolling view is a focus container unless it takes the focus itself: a search from outside
  // takes it as one candidate, which offers the children in its window, and a move inside stays
  // among its whole content, children scrolled out of the window included, until none is left in
  // the direction.
  bool HasDefaultFocus() const override;
  // Whether a child in the window is, or holds, a view that can take the focus and passes filter.
  bool HasFocusableDescendant(const std::function<bool(const CQXSceneNode*)>& filter) override;
  // The scene view's answer for a default focus view, a focusable scrolling view or a focus that is
  // inside already; otherwise the best view, from region in direction, among the children in the
  // window.
  CQXSceneView* GetFocusTarget(int32_t direction, uint32_t options, const CQXFocusRegion& region,
                               const CQXFocusCandidateFilter& filter) override;
  // The window: where the view is seen. Its world box also holds the content, at the places the
  // cameras look at, not where the content shows on screen.
  CQXAABB GetFocusBox() override;
  // The best view in the direction among the whole content. A sequential search ends at the first
  // and the last view of the content instead of wrapping round, so that Tab leaves the view.
  CQXSceneView* FindFocusWithin(CQXSceneView* origin, int32_t direction, const CQXFocusRegion& region,
                                const CQXFocusCandidateFilter& filter) override;
  // The cascade wrappers stand for the view's own "CascadeIn" and "CascadeOut".
  CQXAbstractTimeline* GetTimeline(const CQXString& markerName, int32_t scope) override;

  // ---- CQXScrollController::ScrollListener ----
  void OnScrollStarted(CQXScrollController* controller) override;
  void OnScrollEnded(CQXScrollController* controller) override;
  void OnScrollReleased(CQXScrollController* controller) override;
  void OnScrolled(CQXScrollController* controller, CQXScrollController::ScrollChange change) override;

  // ---- CQXTime::UpdateListener ----
  // While a drag runs or magnets wait for a refresh, marks the view for the next update pass; once
  // neither does, the view leaves the clock (ListenToClock brings it back).
  bool OnUpdate(uint64_t elapsedMicroseconds) override;

 protected:
  virtual void ReadProperties();
  // The box of the visible content children through their local matrices, in view space.
  virtual CQXAABB ComputeContentBounds();
  virtual void OnChildInViewChanged(CQXSceneNode* child, bool inView);
  virtual void AfterChildInViewChanged(CQXSceneNode* /*child*/, bool /*inView*/) {}
  // Scrubs a child view's move timelines to its fractions (0 end at window start, 0.5 centred, 1
  // start at window end).
  virtual void AnimateChildMove(CQXSceneNode* child, const glm::vec2& fractions);
  virtual void AfterChildMoveAnimated(CQXSceneNode* /*child*/, const glm::vec2& /*fractions*/) {}
  // kind 0 "CascadeIn", 1 "CascadeOut"; null when the child has none.
  virtual CQXAbstractTimeline* GetCascadeTimeline(int32_t kind, CQXSceneNode* child);
  // Nearest the view's centre first.
  virtual std::vector<CQXSceneNode*> ComputeCascadeOrder(const std::vector<CQXSceneNode*>& children);
  // Hand the axis's scroll state to its paging strategy and emit the page signals.
  virtual void UpdateHorizontalPaging();
  virtual void UpdateVerticalPaging();
  // After a carousel turned on or off and the controller's wrapping and ranges changed.
  virtual void OnContentPositionChanged(int32_t /*axis*/, bool /*enabled*/) {}

  // Tests one direct child against the window and, when that changed, updates the visible set and
  // tells OnChildInViewChanged and the child signals.
  void RefreshChildVisibility(CQXSceneNode* child);
  // The children a visibility refresh tests, in child order: here every child. A view that can
  // tell which children may touch the window names those and the ones inside it now.
  virtual std::vector<CQXSceneNode*> CollectChildrenToRefresh();
  // The stretches of an axis that IsChildInRegion tries for factor, as (low, high) in the view's
  // own space, where its children's boxes stand: the window scaled about its centre and, where a
  // carousel repeats the content on the axis, the copies a turn away.
  std::vector<std::pair<float, float>> GetRegionSpans(int32_t axis, float factor) const;
  // A direct child's box along an axis in the view's own space, as the region test sees it.
  static void GetChildSpan(CQXSceneNode& child, int32_t axis, float& low, float& high);
  // Takes the timelines of node and its descendants out of the children's cascade groups.
  void RemoveCascadeTimelines(CQXSceneNode* node);
  // How far the content child that holds node stands from the axis's magnet line, in units: its
  // start from the begin line, its centre from a centre line, its end from the end line (the nearer
  // of the two with both lines), its start from the window start without a magnet. With an active
  // carousel the nearer copy counts. FLT_MAX for a node outside the content.
  float GetDistanceToMagnet(int32_t axis, CQXSceneNode* node);

  // Focus coming into the content reveals the focused view with alignment 0; focus moving within it
  // reveals it with the reveal alignments.
  void OnFocusGainedInternal() override;
  void OnDescendantFocusChangedInternal() override;
  void OnPostUpdateInternal() override;
  void OnChildAddedInternal(CQXSceneNode* child) override;
  void OnChildRemovedInternal(CQXSceneNode* child) override;
  void OnSizeChangedInternal() override;
  void AppendDrawChildren(CQXDrawList& drawList, const CQXSceneNode* cameraFilter) override;

 private:
  struct Priv;
  friend struct Priv;

  void SetScrollEnabled(int32_t axis, bool enabled);
  bool IsScrollEnabled(int32_t axis) const;
  void SetOverpull(int32_t axis, float amount);
  float GetOverpull(int32_t axis) const;
  void SetOverpullRule(int32_t axis, int32_t rule);
  int32_t GetOverpullRule(int32_t axis) const;
  void SetLayoutMode(int32_t axis, int32_t mode);
  int32_t GetLayoutMode(int32_t axis) const;
  void SetCarouselMode(int32_t axis, int32_t mode);
  int32_t GetCarouselMode(int32_t axis) const;
  void SetTrackpadThreshold(int32_t axis, float threshold);
  float GetTrackpadThreshold(int32_t axis) const;
  void SetMagnet(int32_t axis, const Magnets& magnets);
  Magnets GetMagnet(int32_t axis) const;
  void SetPagingStrategy(int32_t axis, std::unique_ptr<PagingStrategy> strategy);

  // Rig, ranges and carousels (QxScrollingViewRig.cpp).
  void BuildCameraRig();
  void FitCameras();
  void PlaceCameras();
  void UpdateRootPosition();
  void WrapCarousel(int32_t axis);
  void SetRangeForAxis(int32_t axis, float viewLength);
  void UpdateScrollRanges();
  void OnContentBoundsChanged(const CQXAABB& previous);
  void SignalOverflowChanges();
  void UpdateCarousels();
  void SetCarouselActive(int32_t axis, bool active);
  void RefreshVisibility();
  void UpdateChildMoves();
  glm::vec2 ComputeMoveFractions(CQXSceneNode* child);
  void ConnectCascades();
  void OnCascadeStarted(int32_t kind);
  void OnCascadeInStarted() { OnCascadeStarted(0); }
  void OnCascadeOutStarted() { OnCascadeStarted(1); }
  std::vector<CQXPerspectiveCameraSceneNode*> GetActiveCameras() const;

  // Joins the clock for a drag or a magnet refresh just asked for. The view listens only while
  // such work waits: a listener keeps the frame loop awake on a still screen.
  void ListenToClock();

  // Magnets and paging (QxScrollingView.cpp).
  void ApplyMagnetLines(int32_t axis, float newLength, float oldLength);
  void RebuildMagnetPoints();
  void SettleAxisNow(int32_t axis);
  void UpdatePaging(int32_t axis);
  // The axis's virtual paging update.
  void UpdateAxisPaging(int32_t axis);
  void EmitPosition(int32_t axis);
  void LayOutNow();
  int32_t AxisOf(const CQXScrollController* controller) const;

  // Input and reveal (QxScrollingViewInput.cpp).
  bool HandlePointerEvent(CQXActionEvent* event);
  bool HandleTrackpadEvent(CQXEvent* event);
  void EndDrag(const CQXActionEvent& event);
  float GetDragThreshold(float sceneDistance, float screenDistance) const;

  // Focus (QxScrollingViewFocus.cpp).
  void RevealFocusedView(int32_t horizontalAlignment, int32_t verticalAlignment);

  std::unique_ptr<Priv> m_priv;
};
