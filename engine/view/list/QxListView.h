#pragma once
// The list view: a scrolling view whose content is the sequence of items of a node adapter. For
// every item it keeps a cheap placeholder child (CQXStreamableView), laid out like the item would
// be; the item's real view is made by the adapter and streamed into its placeholder only while
// the placeholder lies in the streaming region, the window scaled about its centre by the
// streaming region factor, and handed back when it leaves it. The item that holds the focus keeps
// its view wherever it is scrolled to.
//
// Placeholders stand among the children in reverse item order after the insertion offset (the
// children before the first placeholder): item i is the child at offset + count - 1 - i, item 0 the
// last of them. The list's layout (a column unless the template names one) reverses the children
// again, so items are laid out first to last.
//
// The list streams after a change of the factor, when a carousel turns on or off, when the update
// pass finds its world bounding box changed (so whenever the content moves in the window), after
// its arrangement in a full layout pass, and when its adapter changes.
//
// A spatial focus search inside a list of many items looks only at the items that could be chosen
// (those next to the focused one in the key's direction): it is given bounds over runs of
// placeholders, made again when the index is.
//
// Streaming passes and visibility refreshes look only at the items near the window and those that
// hold views: the placeholders are indexed by where they stand along the scroll axis, an index
// made again after the list is arranged or its items change. A layout that animates its children's
// moves keeps them moving between arrangements, so with one every item is looked at.
//
// Threads: the main thread only; its signals reach same-thread receivers at once. Log tag
// "CQXListView".

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/object/QxPropertiesSource.h"
#include "signal/signal/QxSignal.h"
#include "view/list/QxStreamer.h"
#include "view/scroll/QxScrollingView.h"

class CQXAssetViewTemplate;
class CQXStreamableView;
class IQXLayout;

class CQXListView : public CQXScrollingView, public CQXStreamer {
  QX_RTTI_SCRIPTABLE_CLASS(CQXListView, QX_RTTI_INSTANTIABLE, CQXScrollingView)

 public:
  // The strategies a list feeds with its item count and current item (QxListViewPagingStrategy.h).
  class PagingStrategy;

  // (item index, the item's streamed view)
  CQXSignal<unsigned int, CQXSceneNode*> ItemEnteredView;
  CQXSignal<unsigned int, CQXSceneNode*> ItemLeftView;
  CQXSignal<unsigned int, CQXSceneNode*> ItemGainedFocus;
  CQXSignal<unsigned int, CQXSceneNode*> ItemLostFocus;

  CQXListView();
  // Removes every item (SetAdapter(null)) before the rest goes.
  ~CQXListView() override;

  // The node's, not the streamer's: the list gives the streamer its manager in Init.
  using CQXScrollingView::GetSceneManager;
  using CQXScrollingView::SetSceneManager;

  // The scrolling view's Init, then the focus connection, the insertion offset, the placeholder
  // templates and a default layout when there is none.
  bool Init() override;

  // The adapter gets the item template properties (not owned), then replaces the streamer's.
  void SetAdapter(std::unique_ptr<CQXNodeAdapter> adapter);

  // Below 1.0: warned, 1.0. A new value streams at once.
  void SetStreamingRegionFactor(float factor);
  float GetStreamingRegionFactor() const;

  // The streamer's pass; when items came or went, the paging strategies hear of the current item
  // (the items stream in place, without a layout pass that would tell them).
  void UpdateStreaming() override;

  // Reveals the item's placeholder (the scrolling view's ScrollToChild); false without one.
  virtual bool ScrollToItem(uint32_t index, uint32_t duration, int32_t horizontalAlignment, int32_t verticalAlignment,
                            CQXTimeInterpolator* interpolator);
  // Whether the item's placeholder touches the window; false (logged) past the last item.
  bool IsItemVisible(uint32_t index);
  CQXSceneNode* GetItemView(uint32_t index) { return GetStreamedView(index); }
  // The item of a streamed view, -1 for anything else.
  int32_t GetItemIndex(const CQXSceneNode* streamedView) const;
  // The item that holds the focus, -1 when none does.
  int32_t GetFocusedItemIndex() const;
  // The direct child that holds the focused view, or null.
  CQXSceneNode* GetFocusedItem() const;

  // The properties the composition gives the items of a template, by template name; the list owns
  // them. A new source replaces (and deletes) an earlier one of the name. An adapter set later
  // applies them to the placeholders of that template's items.
  void SetItemTemplateProperties(const CQXString& templateName, std::unique_ptr<IQXPropertiesSource> properties);
  // Null when none is stored under the name.
  IQXPropertiesSource* FindItemTemplateProperties(const CQXString& templateName) const;
  // The templates of the children marked "placeholder", found in Init.
  virtual const std::vector<std::shared_ptr<CQXAssetViewTemplate>>& GetPlaceholderTemplates() const;
  // The children before the first placeholder, found in Init.
  int32_t GetInsertionOffset() const;

  // ---- Streamer ----
  CQXSceneNode* GetPlaceholder(uint32_t index) const override;
  // The hook, then ItemGainedFocus (ItemLostFocus) when the item has a view.
  void HandleItemFocusGained(uint32_t index) override;
  void HandleItemFocusLost(uint32_t index) override;

  // ---- Scene view ----
  // Streams after a full pass, or after any pass unless the update pass is to stream anyway.
  void Arrange() override;
  // The boxes of the placeholders' sizes, for a list of many items; the placeholders that hold
  // views (whose boxes are their views') are irregular.
  const CQXFocusChildBounds* GetFocusChildBounds(std::vector<size_t>& irregular) override;

 protected:
  // A column.
  virtual std::unique_ptr<IQXLayout> CreateDefaultLayout();

  // ---- Scrolling view ----
  // Warns about the item size modes that placeholders replaced.
  void ReadProperties() override;
  // Shows or hides the item's view as its placeholder enters or leaves the window (the focused item
  // stays shown), and tells ItemEnteredView or ItemLeftView.
  void OnChildInViewChanged(CQXSceneNode* child, bool inView) override;
  // The item's view moves, not its placeholder.
  void AnimateChildMove(CQXSceneNode* child, const glm::vec2& fractions) override;
  CQXAbstractTimeline* GetCascadeTimeline(int32_t kind, CQXSceneNode* child) override;
  // The placeholders near the window and those inside it now, with the other children.
  std::vector<CQXSceneNode*> CollectChildrenToRefresh() override;
  // Also give a list paging strategy the item count and the current item.
  void UpdateHorizontalPaging() override;
  void UpdateVerticalPaging() override;
  void OnContentPositionChanged(int32_t axis, bool enabled) override;
  void OnWorldBoundingBoxChangedInternal() override;

  // ---- Streamer ----
  void InsertPlaceholder(uint32_t index, std::unique_ptr<CQXSceneNode> node) override;
  std::unique_ptr<CQXSceneNode> RemovePlaceholder(uint32_t index, CQXSceneNode* node) override;
  void MovePlaceholder(uint32_t from, uint32_t to, CQXSceneNode* node) override;
  bool IsInStreamingRange(CQXSceneNode* node) override;
  bool FindItemsNearRange(std::vector<uint32_t>& items) override;
  bool KeepsEveryItemInRange() const override;
  // Only the focused item's view stays.
  bool CanStreamOut(uint32_t index, CQXSceneNode* view) override;
  // Shown when in the window, hidden otherwise (the focused item is not hidden).
  void OnItemStreamedIn(uint32_t index, CQXSceneNode* view) override;
  // Leaves the cascades, then the window.
  void OnItemStreamingOut(uint32_t index, CQXSceneNode* view) override;

 private:
  struct Priv;

  void OnFocusChanged(CQXSceneView* focused);
  void ComputeInsertionOffset();
  void CollectPlaceholderTemplates();
  void UpdateListPaging(int32_t axis);
  // A placeholder of this list's items, or null.
  CQXStreamableView* AsItemPlaceholder(CQXSceneNode* node) const;
  // The child index of the item's placeholder.
  int32_t ChildIndexOf(uint32_t index) const;
  // Adds the items whose placeholders may touch the region of factor; false without an index.
  bool FindItemsNear(float factor, std::vector<uint32_t>& items);
  // The index of the placeholders along the scroll axis, made when missing; false when the layout
  // moves children over time.
  bool EnsureItemIndex();
  // Both indexes are made again when next asked for.
  void InvalidateItemIndex();
  // Whether the layout moves children over time, when no index holds.
  bool AnimatesChildMoves() const;

  std::unique_ptr<Priv> m_priv;
};
