#pragma once
// The older list's streamer (kept for the older list view, qx::deprecated::CQXListView). It owns
// the list's items and, each time the list's content moves, decides for every item whether it is
// visible, streamed (its view attached, its timelines registered) or preloaded (it may start
// fetching data, such as an image), calling an item's transition operations only when one of its
// three states changes. Each item answers for itself where it lies (CQXStreamedItem::ComputeState).
//
// An update runs the leaving transitions of every item before any entering one, so that an item
// that leaves never sees the streamer hand its place to one that enters in between.
//
// Threads: the main thread only; items removed with deferral are deleted later on the dispatcher
// of the thread that removed them.

#include <cstdint>
#include <memory>

namespace qx::deprecated {

class CQXStreamerPriv;

// What the streamer drives. The three flags belong to the streamer: it sets or clears one and then
// calls the matching operation.
class CQXStreamedItem {
 public:
  CQXStreamedItem() = default;
  virtual ~CQXStreamedItem() = default;
  CQXStreamedItem(const CQXStreamedItem&) = delete;
  CQXStreamedItem& operator=(const CQXStreamedItem&) = delete;

  virtual void StreamIn() = 0;
  virtual void StreamOut() = 0;
  virtual void OnEnteredView() {}
  virtual void OnLeftView() {}
  virtual void PreloadIn() = 0;
  virtual void PreloadOut() = 0;
  // Where the item stands for the content at position (along the list's axis) in a window of the
  // given length.
  virtual void ComputeState(float position, float windowLength, bool& visible, bool& streamed, bool& preload) = 0;

  bool IsStreamed() const { return m_streamed; }
  bool IsVisible() const { return m_visible; }
  bool IsPreloaded() const { return m_preload; }

 private:
  friend class CQXStreamerPriv;

  bool m_streamed = false;
  bool m_visible = false;
  bool m_preload = false;
};

class CQXStreamer {
 public:
  CQXStreamer();
  // Removes every item at once (no deferral).
  virtual ~CQXStreamer();
  CQXStreamer(const CQXStreamer&) = delete;
  CQXStreamer& operator=(const CQXStreamer&) = delete;

  // Null for -1 or an index past the end.
  CQXStreamedItem* GetItem(int32_t index) const;
  // Null when there are no items.
  CQXStreamedItem* GetFirstItem() const;
  CQXStreamedItem* GetLastItem() const;
  int32_t GetItemCount() const;
  // The index of item, -1 when the streamer does not hold it.
  int32_t IndexOf(const CQXStreamedItem* item) const;

  void SetWindowLength(float length);
  float GetWindowLength() const;
  // A list of at most this many items (when not 0) keeps all its items streamed.
  void SetStreamOutThreshold(uint32_t threshold);
  uint32_t GetStreamOutThreshold() const;

  void AddItem(std::unique_ptr<CQXStreamedItem> item);
  // Index -1 or past the last item appends; otherwise the item goes before the one at index.
  void InsertItem(std::unique_ptr<CQXStreamedItem> item, int32_t index);
  // The item streams out whatever its flags say and is deleted at once; nothing for a bad index.
  void RemoveItem(int32_t index);
  // Runs each item's leaving transitions for the flags it has set, then deletes it: at once, or
  // through QxDeleteLater when deferred (an item may be in use further up the stack).
  void RemoveAllItems(bool deferred);

  // Streams an item in (out) outside an update, keeping its flag in step, for work that needs the
  // item's view for a moment (the list's focus searches). False when the item was streamed in
  // (out) already or the index is bad.
  bool StreamItemIn(int32_t index);
  bool StreamItemOut(int32_t index);

  // Compares every item's state at position with its flags (see the top of the file).
  virtual void Update(float position);

 private:
  std::unique_ptr<CQXStreamerPriv> m_priv;
};

}  // namespace qx::deprecated
