/*
 * Keeps the items of a list and turns a content position into calls on those whose state has
 * changed. Each update asks an item for its state, compares that with the item's stored flags and
 * runs the matching transition. A flag is always written before its transition is called, so code
 * that reaches back in from the transition sees the new state. Items can also be streamed singly
 * between updates through the same flag, which the next update then takes into account.
 */
#include "view/legacy/QxDeprecatedStreamer.h"

#include <utility>
#include <vector>

#include "signal/event/QxDeferredDeletion.h"

namespace qx::deprecated {

class CQXStreamerPriv {
 public:
  CQXStreamerPriv() = default;
  virtual ~CQXStreamerPriv() = default;
  CQXStreamerPriv(const CQXStreamerPriv&) = delete;
  CQXStreamerPriv& operator=(const CQXStreamerPriv&) = delete;

  virtual void Update(float position);

  // The negative test comes first because -1 cast to size_t would become a huge number.
  bool IsValid(int32_t index) const { return index >= 0 && static_cast<size_t>(index) < items.size(); }
  void RemoveAll(bool deferred);
  // CQXStreamer is no friend of CQXStreamedItem, so it changes the streamed flag through this
  // helper.
  static void SetStreamed(CQXStreamedItem& item, bool streamed) { item.m_streamed = streamed; }

  std::vector<std::unique_ptr<CQXStreamedItem>> items;
  float windowLength = 0.0f;
  uint32_t streamOutThreshold = 0;
};

void CQXStreamerPriv::Update(float position) {
  // A list of at most T items keeps every item streamed; T = 0 lets items go.
  const bool mayStreamOut = streamOutThreshold == 0 || streamOutThreshold < items.size();
  // Indexed access: a transition may add or remove items of this list.
  for (size_t i = 0; i < items.size(); ++i) {
    CQXStreamedItem& item = *items[i];
    bool visible = false;
    bool streamed = false;
    bool preload = false;
    item.ComputeState(position, windowLength, visible, streamed, preload);
    if (item.m_visible && !visible) {
      item.m_visible = false;
      item.OnLeftView();
    }
    // With a threshold of 5, a list of 5 items fails 5 < 5 and the item keeps both its view and
    // its flag, so the second pass does not stream it in again. With 6 items it is let go.
    if (item.m_streamed && !streamed && mayStreamOut) {
      item.m_streamed = false;
      item.StreamOut();
    }
    if (item.m_preload && !preload) {
      item.m_preload = false;
      item.PreloadOut();
    }
  }
  for (size_t i = 0; i < items.size(); ++i) {
    CQXStreamedItem& item = *items[i];
    bool visible = false;
    bool streamed = false;
    bool preload = false;
    // The state is computed afresh because the leaving transitions of the first pass may have
    // changed the list or its layout.
    item.ComputeState(position, windowLength, visible, streamed, preload);
    // Entering runs from preload to streamed to visible, so an item that gains all three at once
    // has its view streamed in before it is told that it entered the view.
    if (preload && !item.m_preload) {
      item.m_preload = true;
      item.PreloadIn();
    }
    if (streamed && !item.m_streamed) {
      item.m_streamed = true;
      item.StreamIn();
    }
    if (visible && !item.m_visible) {
      item.m_visible = true;
      item.OnEnteredView();
    }
  }
}

void CQXStreamerPriv::RemoveAll(bool deferred) {
  // The list is taken first: a transition that reaches back into the streamer finds it empty.
  std::vector<std::unique_ptr<CQXStreamedItem>> removed;
  // From here the items are owned by the local list alone and are no longer reachable by index.
  removed.swap(items);
  for (std::unique_ptr<CQXStreamedItem>& item : removed) {
    if (item->m_visible) {
      item->m_visible = false;
      item->OnLeftView();
    }
    if (item->m_streamed) {
      item->m_streamed = false;
      item->StreamOut();
    }
    if (item->m_preload) {
      item->m_preload = false;
      item->PreloadOut();
    }
    // Either way the leaving transitions have already run; deferral postpones only the deletion.
    if (deferred) {
      QxDeleteLater(std::move(item));
    } else {
      item.reset();
    }
  }
}

CQXStreamer::CQXStreamer() : m_priv(std::make_unique<CQXStreamerPriv>()) {}

// Runs while m_priv still exists, so a transition that calls back into the streamer finds an empty
// list, not a destroyed one.
CQXStreamer::~CQXStreamer() { m_priv->RemoveAll(false); }

CQXStreamedItem* CQXStreamer::GetItem(int32_t index) const {
  return m_priv->IsValid(index) ? m_priv->items[static_cast<size_t>(index)].get() : nullptr;
}

CQXStreamedItem* CQXStreamer::GetFirstItem() const {
  return m_priv->items.empty() ? nullptr : m_priv->items.front().get();
}

CQXStreamedItem* CQXStreamer::GetLastItem() const {
  return m_priv->items.empty() ? nullptr : m_priv->items.back().get();
}

int32_t CQXStreamer::GetItemCount() const { return static_cast<int32_t>(m_priv->items.size()); }

// A linear search by address, so its cost grows with the length of the list.
int32_t CQXStreamer::IndexOf(const CQXStreamedItem* item) const {
  if (item == nullptr) return -1;
  for (size_t i = 0; i < m_priv->items.size(); ++i) {
    if (m_priv->items[i].get() == item) return static_cast<int32_t>(i);
  }
  return -1;
}

void CQXStreamer::SetWindowLength(float length) { m_priv->windowLength = length; }

float CQXStreamer::GetWindowLength() const { return m_priv->windowLength; }

void CQXStreamer::SetStreamOutThreshold(uint32_t threshold) { m_priv->streamOutThreshold = threshold; }

uint32_t CQXStreamer::GetStreamOutThreshold() const { return m_priv->streamOutThreshold; }

void CQXStreamer::AddItem(std::unique_ptr<CQXStreamedItem> item) { InsertItem(std::move(item), -1); }

// A null item is ignored. The new item gets no transition here; its flags are first compared at
// the next Update. Inserting before index moves that item and all later ones up by one.
void CQXStreamer::InsertItem(std::unique_ptr<CQXStreamedItem> item, int32_t index) {
  if (item == nullptr) return;
  std::vector<std::unique_ptr<CQXStreamedItem>>& items = m_priv->items;
  if (!m_priv->IsValid(index)) {
    items.push_back(std::move(item));
  } else {
    items.insert(items.begin() + index, std::move(item));
  }
}

void CQXStreamer::RemoveItem(int32_t index) {
  if (!m_priv->IsValid(index)) return;
  std::vector<std::unique_ptr<CQXStreamedItem>>& items = m_priv->items;
  // The local pointer keeps the item alive through StreamOut, although the list has already
  // dropped it. It is deleted when this method returns.
  std::unique_ptr<CQXStreamedItem> item = std::move(items[static_cast<size_t>(index)]);
  items.erase(items.begin() + index);
  CQXStreamerPriv::SetStreamed(*item, false);
  item->StreamOut();
}

void CQXStreamer::RemoveAllItems(bool deferred) { m_priv->RemoveAll(deferred); }

// The result tells the caller whether it must undo the call: true means the item was not streamed
// before, so a matching StreamItemOut restores it. The visible and preload flags are not touched.
bool CQXStreamer::StreamItemIn(int32_t index) {
  CQXStreamedItem* item = GetItem(index);
  if (item == nullptr || item->IsStreamed()) return false;
  CQXStreamerPriv::SetStreamed(*item, true);
  item->StreamIn();
  return true;
}

// Ignores the stream-out threshold, which only Update applies, so an item of a short list can be
// streamed out here too.
bool CQXStreamer::StreamItemOut(int32_t index) {
  CQXStreamedItem* item = GetItem(index);
  if (item == nullptr || !item->IsStreamed()) return false;
  CQXStreamerPriv::SetStreamed(*item, false);
  item->StreamOut();
  return true;
}

void CQXStreamer::Update(float position) { m_priv->Update(position); }

}  // namespace qx::deprecated
