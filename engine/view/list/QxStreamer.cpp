/*
 * Keeps a placeholder for each adapter item and gives real views to those in streaming range.
 * Adapter signals arrive through CQXStreamerSlots and insert, remove or move placeholders, after
 * which the stored item indices are brought up to date. UpdateStreaming picks the items to look
 * at, and UpdateItemStreaming calls StreamIn, which has the adapter build a view, or StreamOut,
 * which hands the view back. Two pieces of state tie this together: m_itemCount bounds the valid
 * indices, and m_streamedIn names the placeholders that hold a view.
 */
#include "view/list/QxStreamer.h"

#include <algorithm>
#include <cfloat>
#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "signal/signal/QxSignalHandler.h"
#include "view/QxSceneView.h"
#include "view/QxViewTemplate.h"
#include "view/list/QxNodeAdapter.h"
#include "view/list/QxStreamableView.h"

namespace {

constexpr const char* kStreamerTag = "CQXStreamer";

// Placeholders wait out of sight until a layout places them.
const glm::vec3 kUnplaced(FLT_MAX, FLT_MAX, FLT_MAX);

// The one empty template every placeholder is built from; it lives until the program ends.
const std::shared_ptr<CQXAssetViewTemplate>& SharedEmptyTemplate() {
  static const auto* const asset = new std::shared_ptr<CQXAssetViewTemplate>(CQXEmptyViewTemplate::CreateAsset());
  return *asset;
}

CQXStreamableView* AsPlaceholder(CQXSceneNode* node) {
  // The flag test turns away other nodes before the runtime cast is tried; a node must pass both.
  if (node == nullptr || (node->GetKindFlags() & CQXSceneNode::KindStreamableView) != CQXSceneNode::KindStreamableView)
    return nullptr;
  return QxRuntimeCast<CQXStreamableView>(node);
}

void Warn(const char* format, uint32_t index) {
  // The index is widened to size_t because the formats passed in print it with a z length
  // modifier.
  QX_LOG(kStreamerTag, CQXLogSeverity::Warning, format, static_cast<size_t>(index));
}

constexpr const char* kNotStreamable =
    "Item at index %zu is not a streamable scene node. This may indicate that the streamer is out of sync with its " "subclass implementation.";

}  // namespace

// The streamer's receiver of its adapter's item signals.
class CQXStreamerSlots : public CQXSignalHandler {
 public:
  explicit CQXStreamerSlots(CQXStreamer& streamer) : m_streamer(streamer) {}
  void OnItemInserted(unsigned int index) { m_streamer.InsertItem(index); }
  void OnItemRemoved(unsigned int index) { m_streamer.RemoveItem(index); }
  void OnItemMoved(unsigned int from, unsigned int to) { m_streamer.MoveItem(from, to); }

 private:
  CQXStreamer& m_streamer;
};

CQXStreamer::CQXStreamer() : m_slots(std::make_unique<CQXStreamerSlots>(*this)) {}

CQXStreamer::~CQXStreamer() {
  // The adapter's signals go before the slots they reach.
  m_adapter.reset();
  m_slots.reset();
}

// ---- Adapter and items ----

void CQXStreamer::SetAdapter(std::unique_ptr<CQXNodeAdapter> adapter) {
  // Two null pointers compare equal as well, so clearing an empty streamer ends here.
  if (adapter.get() == m_adapter.get()) {
    // The current adapter handed in again: it stays owned once.
    static_cast<void>(adapter.release());
    return;
  }
  if (m_adapter != nullptr) {
    m_adapter->ItemInserted.Disconnect(*m_slots, &CQXStreamerSlots::OnItemInserted);
    m_adapter->ItemRemoved.Disconnect(*m_slots, &CQXStreamerSlots::OnItemRemoved);
    m_adapter->ItemMoved.Disconnect(*m_slots, &CQXStreamerSlots::OnItemMoved);
    // Runs after the signals are cut and before the adapter is destroyed: StreamOut hands each
    // view back through m_adapter, which must still be the one that built it.
    RemoveAllItems();
    m_adapter.reset();
  }
  m_adapter = std::move(adapter);
  if (m_adapter == nullptr) return;
  RebuildItems();
  UpdateStreaming();
  // Connected last, so a signal the adapter emits while its items are first built does not insert
  // or remove an item a second time.
  m_adapter->ItemInserted.Connect(*m_slots, &CQXStreamerSlots::OnItemInserted);
  m_adapter->ItemRemoved.Connect(*m_slots, &CQXStreamerSlots::OnItemRemoved);
  m_adapter->ItemMoved.Connect(*m_slots, &CQXStreamerSlots::OnItemMoved);
}

void CQXStreamer::RebuildItems() {
  RemoveAllItems();
  const uint32_t count = m_adapter != nullptr ? m_adapter->GetItemCount() : 0;
  for (uint32_t i = 0; i < count; ++i) InsertItem(i);
}

void CQXStreamer::InsertItem(uint32_t index) {
  // An index equal to the count appends. With 3 items, index 3 is accepted and index 4 is ignored.
  if (index > m_itemCount || m_adapter == nullptr) return;
  auto placeholder = std::make_unique<CQXStreamableView>(this);
  placeholder->BuildTree(m_sceneManager, SharedEmptyTemplate(), 0);
  placeholder->Init();
  placeholder->SetPosition(kUnplaced);
  // The placeholder gets its size and properties before it joins the container, so layout there
  // starts from the item's size.
  m_adapter->ConfigureItem(index, *placeholder);
  CQXStreamableView* added = placeholder.get();
  // Raised before InsertPlaceholder, so that anything reading the count during the insertion
  // already sees the new item.
  ++m_itemCount;
  InsertPlaceholder(index, std::move(placeholder));
  // Appending shifts no other item, so one index is enough. Inserting at 1 among 3 items moves the
  // old items 1 and 2 to 2 and 3, so all are renumbered.
  if (index == m_itemCount - 1) {
    added->SetItemIndex(static_cast<int32_t>(index));
  } else {
    UpdateItemIndices();
  }
}

void CQXStreamer::RemoveItem(uint32_t index) {
  if (index >= m_itemCount) return;
  CQXSceneNode* node = GetPlaceholder(index);
  if (node == nullptr) {
    QX_LOG(
        kStreamerTag, CQXLogSeverity::Error,
        "No item could be found at index %zu. Cannot remove item. The streamer may be out of sync with its " "subclass, and may not function correctly.",
        static_cast<size_t>(index));
    return;
  }
  if (CQXStreamableView* placeholder = AsPlaceholder(node)) {
    placeholder->SetPosition(kUnplaced);
    // The view goes back to the adapter first; otherwise it would be destroyed with the
    // placeholder it is a child of.
    if (placeholder->GetStreamedNode() != nullptr) StreamOut(index, *placeholder);
    // The set holds plain pointers, so the entry must be gone before the placeholder is destroyed
    // below.
    m_streamedIn.erase(placeholder);
  }
  RemovePlaceholder(index, node).reset();
  --m_itemCount;
  // The count is already lowered here. Removing item 4 of 5 leaves a count of 4, equal to the
  // index, so nothing behind it needs a new number.
  if (index != m_itemCount) UpdateItemIndices();
}

void CQXStreamer::RemoveAllItems() {
  while (m_itemCount > 0) {
    const uint32_t before = m_itemCount;
    // Items go from the back, which spares the renumbering after each removal.
    RemoveItem(m_itemCount - 1);
    // A container that lost the item cannot give it back: the count would never fall.
    if (m_itemCount == before) --m_itemCount;
  }
}

void CQXStreamer::MoveItem(uint32_t from, uint32_t to) {
  if (from >= m_itemCount || to >= m_itemCount || from == to) return;
  CQXSceneNode* node = GetPlaceholder(from);
  if (node == nullptr) {
    QX_LOG(
        kStreamerTag, CQXLogSeverity::Error,
        "No item could be found at index %zd. Cannot move item. The streamer may be out of sync with its subclass, " "and may not function correctly.",
        static_cast<size_t>(from));
    return;
  }
  // The placeholder moves as a whole with any view it holds, so nothing is streamed and
  // m_streamedIn stays valid; only the indices change.
  MovePlaceholder(from, to, node);
  UpdateItemIndices();
}

void CQXStreamer::UpdateItemIndices() {
  for (uint32_t i = 0; i < m_itemCount; ++i) {
    if (CQXStreamableView* placeholder = FindPlaceholder(i, "Could not locate streamable node at index %zu"))
      placeholder->SetItemIndex(static_cast<int32_t>(i));
  }
}

CQXStreamableView* CQXStreamer::FindPlaceholder(uint32_t index, const char* missingFormat) {
  CQXSceneNode* node = GetPlaceholder(index);
  if (node == nullptr) {
    Warn(missingFormat, index);
    return nullptr;
  }
  CQXStreamableView* placeholder = AsPlaceholder(node);
  if (placeholder == nullptr) Warn(kNotStreamable, index);
  return placeholder;
}

// ---- Streaming ----

void CQXStreamer::UpdateStreaming() {
  if (m_adapter == nullptr || m_itemCount == 0) return;
  // A list that keeps every item streamed: looking at each of them again at every frame made a
  // frame cost as much as the list is long.
  if (m_streamedIn.size() == m_itemCount && KeepsEveryItemInRange()) return;
  std::vector<uint32_t> items;
  // On false there is no shortlist to work from, so every item is checked.
  if (!FindItemsNearRange(items)) {
    for (uint32_t i = 0; i < m_itemCount; ++i) UpdateItemStreaming(i);
    return;
  }
  // The items that hold views may have left the range; every other item out of it has nothing to
  // do. In item order, as a pass over all of them would go.
  for (const CQXStreamableView* placeholder : m_streamedIn) {
    // Indices are copied out first because streaming items in and out changes m_streamedIn, which
    // must not happen while it is being walked.
    if (placeholder->GetItemIndex() >= 0) items.push_back(static_cast<uint32_t>(placeholder->GetItemIndex()));
  }
  std::sort(items.begin(), items.end());
  // Removes repeats, which sorting has put side by side. Near items 4, 5, 6 and view holders 3, 4,
  // 5 give 3, 4, 5, 6, each looked at once.
  items.erase(std::unique(items.begin(), items.end()), items.end());
  for (const uint32_t i : items) {
    // Guards against an index past the end, also when the count falls while the loop runs.
    if (i < m_itemCount) UpdateItemStreaming(i);
  }
}

void CQXStreamer::UpdateItemStreaming(uint32_t index) {
  CQXStreamableView* placeholder = FindPlaceholder(index, "Could not locate streamable node at index %zu");
  if (placeholder == nullptr) return;
  const bool inRange = IsInStreamingRange(placeholder);
  CQXSceneNode* view = placeholder->GetStreamedNode();
  if (view == nullptr) {
    if (inRange) StreamIn(index, *placeholder);
  } else if (!inRange && CanStreamOut(index, view)) {
    StreamOut(index, *placeholder);
  }
}

void CQXStreamer::StreamIn(uint32_t index, CQXStreamableView& placeholder) {
  std::unique_ptr<CQXSceneNode> view = m_adapter != nullptr ? m_adapter->BuildItem(index, m_sceneManager) : nullptr;
  // The placeholder stays empty after a failure, so the next update that finds the item in range
  // tries again.
  if (view == nullptr) {
    QX_LOG(kStreamerTag, CQXLogSeverity::Warning,
           "Adapter failed to provide a view for index %zd. Cannot stream item in.", static_cast<size_t>(index));
    return;
  }
  // Kept for the calls below, since ownership of the view passes to the placeholder.
  CQXSceneNode* added = view.get();
  placeholder.SetStreamedNode(std::move(view)).reset();
  m_streamedIn.insert(&placeholder);
  OnItemStreamedIn(index, added);
  AfterItemStreamedIn(index, added);
}

void CQXStreamer::StreamOut(uint32_t index, CQXStreamableView& placeholder) {
  CQXSceneNode* view = placeholder.GetStreamedNode();
  if (view == nullptr) return;
  // Both calls come before the view is detached, so they still find it inside its placeholder.
  BeforeItemStreamingOut(index, view);
  OnItemStreamingOut(index, view);
  std::unique_ptr<CQXSceneNode> taken = placeholder.SetStreamedNode(nullptr);
  m_streamedIn.erase(&placeholder);
  // Without an adapter the view is deleted when this method returns.
  if (m_adapter != nullptr) m_adapter->ReleaseItem(index, std::move(taken));
}

// ---- Queries ----

CQXSceneNode* CQXStreamer::GetStreamedView(uint32_t index) {
  CQXStreamableView* placeholder = FindPlaceholder(index, "Could not locate streamable node at index %zd.");
  return placeholder != nullptr ? placeholder->GetStreamedNode() : nullptr;
}

int32_t CQXStreamer::GetItemIndexOf(const CQXSceneNode* node) const {
  // Only a placeholder has an index here; null, or the streamed view itself when it is another
  // kind of node, gives -1.
  const CQXStreamableView* placeholder = AsPlaceholder(const_cast<CQXSceneNode*>(node));
  return placeholder != nullptr ? placeholder->GetItemIndex() : -1;
}

bool CQXStreamer::FocusItem(uint32_t index, int32_t direction, uint32_t options, const CQXFocusRegion& region) {
  CQXStreamableView* placeholder = AsPlaceholder(GetPlaceholder(index));
  if (placeholder == nullptr) {
    Warn(kNotStreamable, index);
    return false;
  }
  // This streams an empty item in. If nothing in it can take focus, the placeholder's next
  // post-update streams it out again; otherwise GetFocusTarget below keeps it.
  if (!placeholder->HasFocusableDescendant(nullptr)) return false;
  return placeholder->GetFocusTarget(direction, options, region, CQXFocusCandidateFilter()) != nullptr;
}
