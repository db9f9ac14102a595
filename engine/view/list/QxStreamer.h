#pragma once
// The streamer keeps a container view in step with a node adapter while building real item views
// only for the items near the visible area. For every adapter item the container holds a cheap
// placeholder (a CQXStreamableView built from the shared empty template); when a placeholder comes
// into range the streamer asks the adapter for the item's view and puts it into the placeholder
// (streams the item in), and when it leaves the range it takes the view out and hands it back to
// the adapter (streams the item out), usually into a view recycler.
//
// The container derives from the streamer and decides where placeholders live and what "in range"
// means (the list view). Inconsistencies between the streamer and its container are logged (tag
// "CQXStreamer") and skipped; the streamer keeps running.
//
// Threads: the main thread only.

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "view/QxFocus.h"

class CQXNodeAdapter;
class CQXSceneManager;
class CQXSceneNode;
class CQXStreamableView;
class CQXStreamerSlots;

class CQXStreamer {
 public:
  CQXStreamer();
  virtual ~CQXStreamer();
  CQXStreamer(const CQXStreamer&) = delete;
  CQXStreamer& operator=(const CQXStreamer&) = delete;

  // The manager placeholders and item views are built with.
  void SetSceneManager(CQXSceneManager* manager) { m_sceneManager = manager; }

  // Nothing for the current adapter. Otherwise every item of the old adapter goes (last first) and
  // the old adapter is deleted; then the new one gets a placeholder per item, a streaming pass runs
  // and the streamer follows its item signals.
  void SetAdapter(std::unique_ptr<CQXNodeAdapter> adapter);
  CQXNodeAdapter* GetAdapter() const { return m_adapter.get(); }
  // The number of placeholders.
  uint32_t GetItemCount() const { return m_itemCount; }

  // A placeholder for a new item at index (ignored past the end); renumbers the items after it.
  void InsertItem(uint32_t index);
  // Streams the item out when it is in and deletes its placeholder; ignored past the end.
  void RemoveItem(uint32_t index);
  void RemoveAllItems();
  // Ignored when either index is past the end or both are equal.
  void MoveItem(uint32_t from, uint32_t to);
  // A placeholder per adapter item, after removing all.
  void RebuildItems();
  void UpdateItemIndices();
  // Streams in every item in range that has no view, and out every item out of range that has one
  // and may go, in item order; nothing without an adapter or items. The items visited are those
  // the container names as possibly in range (FindItemsNearRange) and those that hold views.
  virtual void UpdateStreaming();

  // Puts the adapter's view of the item into the placeholder (logged when there is none).
  void StreamIn(uint32_t index, CQXStreamableView& placeholder);
  // Takes the item's view out of the placeholder and hands it back to the adapter.
  void StreamOut(uint32_t index, CQXStreamableView& placeholder);

  // The item's view, or null (logged when the item has no placeholder).
  CQXSceneNode* GetStreamedView(uint32_t index);
  bool IsItemStreamedIn(uint32_t index) { return GetStreamedView(index) != nullptr; }
  // The item index of a placeholder, -1 for any other node.
  int32_t GetItemIndexOf(const CQXSceneNode* node) const;
  // Focus into the item: its placeholder, when something in it can take focus (the item is
  // streamed in to find out), is asked to take the focus in direction; whether it did.
  bool FocusItem(uint32_t index, int32_t direction, uint32_t options, const CQXFocusRegion& region);

  // The container's node of the item, null when there is none.
  virtual CQXSceneNode* GetPlaceholder(uint32_t index) const = 0;
  // A placeholder tells its streamer that focus entered (left) its item from outside.
  virtual void HandleItemFocusGained(uint32_t index) { OnItemFocusGained(index); }
  virtual void HandleItemFocusLost(uint32_t index) { OnItemFocusLost(index); }

 protected:
  // After the view was put into its placeholder, in this order.
  virtual void OnItemStreamedIn(uint32_t /*index*/, CQXSceneNode* /*view*/) {}
  virtual void AfterItemStreamedIn(uint32_t /*index*/, CQXSceneNode* /*view*/) {}
  // Before the view is taken out, BeforeItemStreamingOut first.
  virtual void OnItemStreamingOut(uint32_t /*index*/, CQXSceneNode* /*view*/) {}
  virtual void BeforeItemStreamingOut(uint32_t /*index*/, CQXSceneNode* /*view*/) {}
  // The container takes a new placeholder for index.
  virtual void InsertPlaceholder(uint32_t index, std::unique_ptr<CQXSceneNode> node) = 0;
  // The container gives the placeholder of index back.
  virtual std::unique_ptr<CQXSceneNode> RemovePlaceholder(uint32_t index, CQXSceneNode* node) = 0;
  virtual void MovePlaceholder(uint32_t from, uint32_t to, CQXSceneNode* node) = 0;
  // Whether the placeholder's item should have its view.
  virtual bool IsInStreamingRange(CQXSceneNode* node) = 0;
  // Whether the item may give its view up now that it is out of range.
  virtual bool CanStreamOut(uint32_t index, CQXSceneNode* view) = 0;
  // Adds to items every item that may be in range (more do no harm); false when the container
  // cannot tell, and every item is visited.
  virtual bool FindItemsNearRange(std::vector<uint32_t>& /*items*/) { return false; }
  // True when every item is in the streaming range wherever the container is scrolled: once they
  // all hold their views, a streaming update has nothing to do.
  virtual bool KeepsEveryItemInRange() const { return false; }
  virtual void OnItemFocusGained(uint32_t /*index*/) {}
  virtual void OnItemFocusLost(uint32_t /*index*/) {}
  // The placeholders that hold views the streamer put in.
  const std::unordered_set<CQXStreamableView*>& GetStreamedInPlaceholders() const { return m_streamedIn; }

 private:
  friend class CQXStreamerSlots;

  // The item's placeholder; null otherwise, warned with missingFormat (which takes the index) when
  // the container has no node for the item.
  CQXStreamableView* FindPlaceholder(uint32_t index, const char* missingFormat);
  // The streaming pass's step for one item.
  void UpdateItemStreaming(uint32_t index);

  CQXSceneManager* m_sceneManager = nullptr;
  uint32_t m_itemCount = 0;
  std::unique_ptr<CQXStreamerSlots> m_slots;
  std::unique_ptr<CQXNodeAdapter> m_adapter;
  // The placeholders that hold views the streamer put in: a pass visits them wherever they are.
  std::unordered_set<CQXStreamableView*> m_streamedIn;
};
