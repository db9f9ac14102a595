#pragma once
// The older of the engine's two list views, kept for the templates and applications written
// against it. Its content is a row or column of list items (QxListItem.h) inside the template node
// "ListRoot", which it moves along its axis as the user drags, flings or turns the wheel; physics
// come from a scroll controller it owns. Item views are streamed in and out around the window by
// the list's streamer (QxStreamer.h) and placed by a pluggable layout (QxListLayout.h; the pack
// layout unless one is set). A list can wrap around endlessly (a carousel), keeps a "scrollbar"
// node in step with its position, selects items, moves focus between items (streaming in an item
// that the search needs) and scrolls the focused item into view.
//
// Wrapping moves "ListRoot" back or forward by one content length when it passes either end and,
// with a layout that has cells, moves the records of the items by the layout's line count, so no
// view is ever duplicated. With a layout without cells (the pack) the items keep their places.
//
// Created by class name ("qx::deprecated::CQXListView"). Log tags "CQXListView::<operation>" and
// "qx::deprecated::CQXListView".
//
// Threads: the main thread only; its signals reach same-thread receivers at once.

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/string/QxString.h"
#include "signal/signal/QxSignal.h"
#include "view/QxSceneView.h"
#include "view/scroll/QxScrollController.h"

class CQXAssetViewTemplate;
class CQXParallelTimelineGroup;
class CQXTimeInterpolator;

namespace qx::deprecated {

class CQXListItem;
class CQXListLayout;
class CQXStreamer;

class CQXListView : public CQXSceneView,
                    public CQXScrollController::ScrollListener,
                    public CQXScrollController::OutOfRangeListener {
  QX_RTTI_SCRIPTABLE_CLASS(qx::deprecated::CQXListView, QX_RTTI_INSTANTIABLE, CQXSceneView)

 public:
  enum Orientation : int32_t { Vertical = 0, Horizontal = 1 };
  // Where ScrollItemTo puts an item in the window.
  enum Alignment : int32_t { AlignStart = 0, AlignEnd = 1, AlignCenter = 2 };
  // Which copy of the wrapped content a move or a focus search used: none, the copy past the end,
  // the copy before the start.
  enum WrapDirection : int32_t { WrapNone = 0, WrapForward = 1, WrapBackward = 2 };

  // Told about the list's scrolling; every method defaults to nothing.
  class ListListener {
   public:
    virtual ~ListListener() = default;
    virtual void OnReachedStart(CQXListView* /*list*/) {}
    virtual void OnReachedEnd(CQXListView* /*list*/) {}
    virtual void OnScrollStarted(CQXListView* /*list*/) {}
    virtual void OnScrollEnded(CQXListView* /*list*/) {}
  };

  // The scroll controller's out-of-range notifications with the list in place of the controller.
  class ListOutOfRangeListener {
   public:
    virtual ~ListOutOfRangeListener() = default;
    virtual void OnOverpullBefore(CQXListView* /*list*/, float /*amount*/, float /*delta*/) {}
    virtual void OnOverpullAfter(CQXListView* /*list*/, float /*amount*/, float /*delta*/) {}
    virtual void OnOverpullBeforeReversed(CQXListView* /*list*/, float /*amount*/, float /*delta*/) {}
    virtual void OnOverpullAfterReversed(CQXListView* /*list*/, float /*amount*/, float /*delta*/) {}
    virtual void OnSettleBackward(CQXListView* /*list*/, float /*amount*/) {}
    virtual void OnSettleForward(CQXListView* /*list*/, float /*amount*/) {}
    virtual void OnOverpullBeforeEntered(CQXListView* /*list*/, float /*amount*/, float /*delta*/) {}
    virtual void OnOverpullAfterEntered(CQXListView* /*list*/, float /*amount*/, float /*delta*/) {}
    virtual void OnReturnedFromNegative(CQXListView* /*list*/) {}
    virtual void OnReturnedFromPositive(CQXListView* /*list*/) {}
  };

  // The item SelectItem selected (null for an index without an item).
  CQXSignal<CQXListItem*> ItemSelected;
  // (new page, previous page), normalised, when scrolling changes the page.
  CQXSignal<int, int> PageChanged;
  CQXSignal<float> ContentLengthChanged;

  CQXListView();
  // The timeline groups, the controller, the items (at once) and the layout go, in that order.
  ~CQXListView() override;

  // The view's own Init, then "ListRoot" (required; its template children are samples: the first
  // view's template becomes the item template and all of them go), the "clipping" node, the
  // pointer handlers, the "type" ("horizontal" or "vertical") and "overpull" properties and a pack
  // layout.
  bool Init() override;
  // Beyond the node's resize: the streamer's window, the scroll bar, wrapping and the range follow
  // and the content settles into the new window.
  void SetSize(const glm::vec3& size, bool requestLayout = true) override;

  // ---- Orientation, range and input ----
  void SetOrientation(int32_t orientation, bool wrap);
  int32_t GetOrientation() const;
  // Wrap was asked for and the content is long enough to wrap.
  bool IsWrapping() const;
  // The distance the content may be pulled past either end.
  void SetOverpull(float amount);
  float GetOverpullBefore() const;
  float GetOverpullAfter() const;
  // Takes the layout; null is ignored. The list's orientation must be set first.
  void SetLayout(std::unique_ptr<CQXListLayout> layout);
  CQXListLayout* GetLayout() const;
  void SetPaging(bool enabled, bool carousel, float pageSize);
  float GetPageSize() const;
  bool IsPagingEnabled() const;
  void SetVelocityScale(float scale);
  // One wheel notch scrolls this far (50).
  void SetWheelStep(int32_t step);
  int32_t GetWheelStep() const;
  // A drag starts once the pointer moved further than this along the axis (15).
  void SetDragThreshold(int32_t threshold);
  int32_t GetDragThreshold() const;
  // Pointer and wheel input are ignored while off.
  void SetInputEnabled(bool enabled);
  bool IsInputEnabled() const;
  // Not owned; null for none.
  void SetOutOfRangeListener(ListOutOfRangeListener* listener);
  void SetListListener(ListListener* listener);

  // ---- Position ----
  // 0 at the start, 1 at the end; while wrapping a position before the start counts from the end.
  float GetNormalizedPosition() const;
  // Scrolls to fraction (0 start, 1 end) at once (duration 0) or over the duration.
  void ScrollToFraction(float fraction, uint32_t duration, CQXTimeInterpolator* interpolator);
  // Centres the content in the window.
  void CenterContent();
  float GetContentLength() const;
  // Emits ContentLengthChanged when the length changed.
  void SetContentLength(bool animated, float length);
  // Rebuilds the items' places through the layout and takes its content length.
  virtual void RelayoutItems(bool animated);

  // ---- Parts ----
  CQXSceneNode* GetListRoot() const;
  // "ListRoot"'s position plus those of its ancestors below the view.
  const glm::vec3& GetListRootOffset() const;
  CQXStreamer* GetStreamer() const;
  // The view template of the first sample view under "ListRoot".
  virtual std::shared_ptr<CQXAssetViewTemplate> GetItemTemplate() const;
  // Collect the In (Out) timelines of the streamed-in item views.
  CQXParallelTimelineGroup* GetInTimelineGroup() const;
  CQXParallelTimelineGroup* GetOutTimelineGroup() const;
  // Makes the two groups the view's In and Out timelines.
  void RegisterCascadeTimelines();

  // ---- Items ----
  // The list owns its items. InsertItem: index -1 or past the last item appends.
  void AddItem(std::unique_ptr<CQXListItem> item, bool animated);
  void InsertItem(std::unique_ptr<CQXListItem> item, int32_t index, bool animated);
  // One layout pass per item, the content length taken without ContentLengthChanged.
  void AddItems(std::vector<std::unique_ptr<CQXListItem>> items, bool animated);
  // Nothing for an index without an item.
  void RemoveItem(int32_t index, bool animated);
  // The items go through deferred deletion; "ListRoot" returns home and the controller resets.
  void RemoveAllItems();
  // Null for an index out of range.
  CQXListItem* GetItem(int32_t index) const;
  int32_t GetItemCount() const;
  CQXListItem* GetFirstItem() const;
  CQXListItem* GetLastItem() const;
  // The first selected item, or null.
  CQXListItem* GetSelectedItem() const;
  // Selects the item at index alone and emits ItemSelected with it (null when there is none).
  CQXListItem* SelectItem(int32_t index);
  // The item whose view is, or holds, the focused view; null when none.
  CQXListItem* GetFocusedItem() const;
  // Of the items in view, the one that starts first along the axis; null when none is in view.
  CQXListItem* GetFirstVisibleItem() const;
  int32_t IndexOfItem(const CQXListItem* item) const;

  // ---- Pages ----
  // The layout's page of the item; -1 for none. While wrapping, taken modulo the page count.
  int32_t GetItemPage(int32_t index) const;
  int32_t GetPageCount() const;
  int32_t GetCurrentPage() const;
  // While wrapping, the page modulo the page count (0 .. count - 1); otherwise unchanged.
  int32_t NormalizePage(int32_t page) const;
  // wrapDirection (WrapDirection) says which way round a wrapping list goes.
  void ScrollToPage(int32_t page, bool animated, int32_t wrapDirection, uint32_t duration);
  // Selects the first item of the next (step 1) or previous (step -1) page and scrolls to it.
  void MoveSelectionByPage(int32_t step, bool animated);

  // ---- Revealing items ----
  // Scrolls item to an Alignment of the window, at once for a duration below 1 ms.
  void ScrollItemTo(CQXListItem* item, int32_t alignment, uint32_t duration, int32_t wrapDirection,
                    CQXTimeInterpolator* interpolator);
  // Scrolls just far enough to show an item that reaches past either edge of the window.
  virtual void RevealItem(CQXListItem* item, uint32_t duration, CQXTimeInterpolator* interpolator);

  // ---- Streaming ----
  // Streams at the current position of "ListRoot".
  void UpdateStreaming();
  // With the test off every streamed item counts as visible.
  void EnableVisibilityTest();
  void DisableVisibilityTest();
  bool IsVisibilityTestEnabled() const;
  // Streaming is recomputed at the end of the next update pass (items that glide ask for it).
  void RequestStreamingRefresh();

  // Binds the tracks of the marker's timeline aimed at "Item0", "Item1", ... to the "ItemContents"
  // nodes of the items' views, counting from the first item in view and wrapping round.
  void RemapTimeline(const CQXString& markerName);

  // The responsive-layout anchor "ListRoot" hangs under changed the window: the streamer, wrapping
  // and range follow. Run when the view's anchors were compensated for a new scale.
  void ViewReflowed(float scaleX, float scaleY);

  // ---- Input and focus ----
  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) override;
  bool ProcessEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) override;
  // Always: a focus search from outside takes the list as one candidate.
  bool HasDefaultFocus() const override { return true; }
  CQXSceneView* GetFocusTarget(int32_t direction, uint32_t options, const CQXFocusRegion& region,
                               const CQXFocusCandidateFilter& filter) override;
  CQXSceneView* FindFocusWithin(CQXSceneView* origin, int32_t direction, const CQXFocusRegion& region,
                                const CQXFocusCandidateFilter& filter) override;
  bool HasFocusableDescendant(const std::function<bool(const CQXSceneNode*)>& filter) override;

  // ---- Scroll controller ----
  void OnScrollStarted(CQXScrollController* controller) override;
  void OnScrollEnded(CQXScrollController* controller) override;
  void OnScrolled(CQXScrollController* controller, CQXScrollController::ScrollChange change) override;
  void OnOverpullBefore(CQXScrollController* controller, float amount, float delta) override;
  void OnOverpullAfter(CQXScrollController* controller, float amount, float delta) override;
  void OnOverpullBeforeReversed(CQXScrollController* controller, float amount, float delta) override;
  void OnOverpullAfterReversed(CQXScrollController* controller, float amount, float delta) override;
  void OnSettleBackward(CQXScrollController* controller, float amount) override;
  void OnSettleForward(CQXScrollController* controller, float amount) override;
  void OnOverpullBeforeEntered(CQXScrollController* controller, float amount, float delta) override;
  void OnOverpullAfterEntered(CQXScrollController* controller, float amount, float delta) override;
  void OnReturnedFromNegative(CQXScrollController* controller) override;
  void OnReturnedFromPositive(CQXScrollController* controller) override;
  CQXScrollController* GetScrollController() const;

 protected:
  // Streams when an item asked for it.
  void OnPostUpdateInternal() override;
  void OnAnchorsCompensatedInternal(const glm::vec3& worldScale) override;

 private:
  struct Priv;

  int32_t Axis() const;
  // The view's length along the axis.
  float GetViewLength() const;
  float GetListRootPosition() const;
  void InsertItemInternal(std::unique_ptr<CQXListItem> item, int32_t index);
  void RenumberItems(int32_t from);
  void FindScrollbar();
  void UpdateScrollbar();
  void UpdateWrapAllowed();
  void UpdateScrollRange();
  void NotifyScrolledInPlace();
  float GetItemLength(const CQXListItem& item) const;
  float GetItemPosition(const CQXListItem& item) const;
  // The item whose view is, or holds, node; null when none.
  CQXListItem* FindItemHolding(const CQXSceneNode* node) const;
  CQXSceneView* FindFocusInItem(CQXListItem& item, const CQXFocusRegion& region, int32_t direction,
                                const CQXFocusCandidateFilter& filter);
  // The item's laid-out box in screen space, shifted along the axis by shift.
  CQXFocusRegion ItemRegion(const CQXListItem& item, float shift);
  void OnFocusArrived(CQXSceneNode* focused, bool fromOutside);

  std::unique_ptr<Priv> m_priv;
};

}  // namespace qx::deprecated
