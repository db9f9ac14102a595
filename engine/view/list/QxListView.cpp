/*
 * Answers the streamer's questions about which item placeholders lie near the window and turns its
 * inserts, moves and removals into operations on the scrolling view's children. Scrolling,
 * arranging and settings lead to UpdateStreaming, whose hooks show, hide or release item views and
 * then refresh paging. The insertion offset and placeholder count translate item numbers into
 * child positions, so Init has to fix the offset before placeholders go in. Range queries and
 * focus searches share lazily built indexes, which any change of the placeholders or their
 * arrangement must invalidate before the next query.
 */
#include "view/list/QxListView.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "animation/QxAbstractTimeline.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "foundation/diagnostics/QxLog.h"
#include "layout/QxAnimatingLayout.h"
#include "layout/QxLayoutConfig.h"
#include "layout/QxLinearLayout.h"
#include "scene/manager/QxFocusEngine.h"
#include "scene/manager/QxSceneManager.h"
#include "view/QxSceneViewPriv.h"
#include "view/list/QxListViewPagingStrategy.h"
#include "view/list/QxNodeAdapter.h"
#include "view/list/QxStreamableView.h"

QX_RTTI_REGISTER(CQXListView);

using QxSceneViewDetail::AsView;

namespace {

constexpr const char* kListViewTag = "CQXListView";
constexpr float kDefaultStreamingRegionFactor = 2.0f;
// Below this many items a focus search looks at every placeholder: bounds would cost more.
constexpr int32_t kFocusBoundsMinItems = 64;

}  // namespace

struct CQXListView::Priv {
  // Worked out during Init and not adjusted afterwards, so adding or removing children in front of
  // the placeholders later would shift every item-to-child translation.
  int32_t insertionOffset = 0;
  // Counted here rather than read from the child list, which also holds other children.
  // InsertPlaceholder and RemovePlaceholder keep it in step, and ChildIndexOf gives wrong
  // positions whenever it lags behind.
  int32_t placeholderCount = 0;
  float streamingRegionFactor = kDefaultStreamingRegionFactor;
  std::map<CQXString, std::unique_ptr<IQXPropertiesSource>> itemTemplateProperties;
  std::vector<std::shared_ptr<CQXAssetViewTemplate>> placeholderTemplates;
  // The placeholder that holds the focused view; weak, as an item may go while it holds focus.
  std::shared_ptr<CQXSceneNodeProxy> focusedItem;

  // Where the placeholders stand along the axis: (start, item) by start, and the furthest end of
  // the placeholders up to each place. Made again after an arrangement or a change of the items.
  bool indexValid = false;
  // An item streamed in or out since the last pass ended.
  bool streamedChanged = false;
  int32_t indexAxis = Vertical;
  std::vector<std::pair<float, uint32_t>> byStart;
  // Ends need not rise along byStart when placeholders overlap, so they can't be binary searched
  // directly. The running maximum can: ends 50, 30, 80 become 50, 50, 80.
  std::vector<float> reach;
  // The bounds of the placeholders for focus searches, made with the index.
  bool focusBoundsValid = false;
  CQXFocusChildBounds focusBounds;
  // Placeholders that were no bare boxes when the bounds were made (child indices).
  std::vector<size_t> focusIrregular;
};

CQXListView::CQXListView() : m_priv(std::make_unique<Priv>()) {}

// The adapter goes first because it was given raw pointers to the sources in
// itemTemplateProperties. Doing it here also means the streamer's virtual hooks still reach this
// class, with m_priv alive, while the items are removed.
CQXListView::~CQXListView() {
  SetAdapter(nullptr);
  m_priv->itemTemplateProperties.clear();
  m_priv->placeholderTemplates.clear();
}

// ---- Initialisation ----

bool CQXListView::Init() {
  // A failed base Init returns before the focus signal is connected, so a list that did not
  // initialise gets no focus callbacks from here.
  if (!CQXScrollingView::Init()) return false;
  CQXSceneManager* manager = GetSceneManager();
  CQXStreamer::SetSceneManager(manager);
  if (CQXFocusEngine* engine = manager != nullptr ? manager->GetFocusEngine() : nullptr)
    engine->FocusChanged.Connect(*this, &CQXListView::OnFocusChanged);
  ComputeInsertionOffset();
  CollectPlaceholderTemplates();
  if (GetLayout() == nullptr) SetLayout(CreateDefaultLayout());
  return true;
}

std::unique_ptr<IQXLayout> CQXListView::CreateDefaultLayout() { return std::make_unique<CQXColumnLayout>(); }

// An explicit layer id wins over the background rule. If a child carries that id, the items start
// right behind it: a match at child 2 gives offset 3. An id that matches nothing is logged and
// falls through to the background rule.
void CQXListView::ComputeInsertionOffset() {
  Priv& p = *m_priv;
  p.insertionOffset = 0;
  CQXString value;
  if (GetProperty("insert-after-layer-id", &value)) {
    // A leading decimal number; any other text counts as 0.
    const int32_t id = static_cast<int32_t>(std::strtol(value.GetCString(), nullptr, 10));
    // A negative id places the items before all other children, and the background children are
    // then not consulted.
    if (id < 0) return;
    for (size_t i = 0; i < GetChildCount(); ++i) {
      if (GetChild(static_cast<int32_t>(i))->GetUniqueNumber() == id) {
        p.insertionOffset = static_cast<int32_t>(i) + 1;
        return;
      }
    }
    QX_LOG(
        kListViewTag, CQXLogSeverity::Warning,
        "Could not locate child with ID %d in children list. Streamed items may get inserted at the wrong position in " "the children list.",
        id);
  }
  // After the last background child.
  for (size_t i = 0; i < GetChildCount(); ++i) {
    const auto* config = dynamic_cast<const CQXLayoutConfig*>(GetChild(static_cast<int32_t>(i))->GetLayoutConfig());
    if (config != nullptr && config->IsBackground()) p.insertionOffset = static_cast<int32_t>(i) + 1;
  }
}

// The error is logged once per list, on the first marked child, but the loop goes on so that the
// template of each marked child that is a scene view is collected.
void CQXListView::CollectPlaceholderTemplates() {
  bool reported = false;
  for (size_t i = 0; i < GetChildCount(); ++i) {
    CQXSceneNode* child = GetChild(static_cast<int32_t>(i));
    CQXString value;
    if (!child->GetProperty("placeholder", &value) || !value.ToBool()) continue;
    if (!reported) {
      const std::shared_ptr<CQXAssetViewTemplate>& asset = GetTemplate();
      const std::shared_ptr<IQXViewTemplate> description = asset != nullptr ? asset->GetTemplate() : nullptr;
      const CQXString listName = description != nullptr ? description->GetName() : CQXString();
      QX_LOG(
          kListViewTag, CQXLogSeverity::Error,
          "A placeholder child with name '%s' has been found in this list view. This likely means that the list '%s' " "has been exported with an out-of-date Qorvex Engine Plug-in.",
          child->GetName().GetCString(), listName.GetCString());
      reported = true;
    }
    if (CQXSceneView* view = AsView(child)) m_priv->placeholderTemplates.push_back(view->GetTemplate());
  }
}

void CQXListView::ReadProperties() {
  CQXScrollingView::ReadProperties();
  CQXString value;
  if (GetProperty("item-width-mode", &value))
    QX_LOG(kListViewTag, CQXLogSeverity::Warning,
           "Property 'item-width-mode' is no longer supported. Users should configure placeholder layers instead.");
  if (GetProperty("item-height-mode", &value))
    QX_LOG(kListViewTag, CQXLogSeverity::Warning,
           "Property 'item-height-mode' is no longer supported. Users should configure placeholder layers instead.");
}

// ---- Adapter, properties and settings ----

void CQXListView::SetAdapter(std::unique_ptr<CQXNodeAdapter> adapter) {
  // The sources are handed over before the streamer takes the adapter, so they are in place by the
  // time it can ask for items. The adapter gets plain pointers, and the map keeps ownership. A
  // null adapter skips this and just clears the current one.
  if (adapter != nullptr) {
    CQXNodeAdapter::PropertySources sources;
    for (const auto& [name, source] : m_priv->itemTemplateProperties) sources.emplace(name, source.get());
    adapter->SetItemPropertySources(sources);
  }
  CQXStreamer::SetAdapter(std::move(adapter));
}

void CQXListView::SetItemTemplateProperties(const CQXString& templateName,
                                            std::unique_ptr<IQXPropertiesSource> properties) {
  m_priv->itemTemplateProperties[templateName] = std::move(properties);
}

IQXPropertiesSource* CQXListView::FindItemTemplateProperties(const CQXString& templateName) const {
  const auto found = m_priv->itemTemplateProperties.find(templateName);
  return found != m_priv->itemTemplateProperties.end() ? found->second.get() : nullptr;
}

const std::vector<std::shared_ptr<CQXAssetViewTemplate>>& CQXListView::GetPlaceholderTemplates() const {
  return m_priv->placeholderTemplates;
}

int32_t CQXListView::GetInsertionOffset() const { return m_priv->insertionOffset; }

void CQXListView::SetStreamingRegionFactor(float factor) {
  // A factor of at least 1.0 keeps the streaming region from being smaller than the window, which
  // visibility tests with factor 1.0. Otherwise a placeholder could count as visible while lying
  // outside the range that gives it a view.
  if (factor < 1.0f) {
    QX_LOG(
        kListViewTag, CQXLogSeverity::Warning,
        "The provided streaming region factor, %f, is smaller than 1.0. A streaming region factor of 1.0 will be " "assigned instead.",
        static_cast<double>(factor));
    factor = 1.0f;
  }
  // An unchanged factor returns early and saves a streaming pass.
  if (std::fabs(factor - m_priv->streamingRegionFactor) < FLT_EPSILON) return;
  m_priv->streamingRegionFactor = factor;
  UpdateStreaming();
}

float CQXListView::GetStreamingRegionFactor() const { return m_priv->streamingRegionFactor; }

// ---- Items ----

int32_t CQXListView::ChildIndexOf(uint32_t index) const {
  return m_priv->insertionOffset + m_priv->placeholderCount - 1 - static_cast<int32_t>(index);
}

CQXSceneNode* CQXListView::GetPlaceholder(uint32_t index) const {
  if (index >= static_cast<uint32_t>(m_priv->placeholderCount)) return nullptr;
  return GetChild(ChildIndexOf(index));
}

// Accepts direct children alone, and the cheap kind flag is tested before the runtime cast. The
// streamer comparison then turns away a streamable view that is a child of this list but is fed by
// another streamer.
CQXStreamableView* CQXListView::AsItemPlaceholder(CQXSceneNode* node) const {
  if (node == nullptr || node->GetParent() != this || (node->GetKindFlags() & KindStreamableView) != KindStreamableView)
    return nullptr;
  auto* placeholder = QxRuntimeCast<CQXStreamableView>(node);
  return placeholder != nullptr && placeholder->GetStreamer() == this ? placeholder : nullptr;
}

bool CQXListView::ScrollToItem(uint32_t index, uint32_t duration, int32_t horizontalAlignment,
                               int32_t verticalAlignment, CQXTimeInterpolator* interpolator) {
  // The target is the placeholder, so an item can be scrolled to before it has a view.
  CQXSceneNode* node = GetPlaceholder(index);
  if (node == nullptr) return false;
  ScrollToChild(node, duration, horizontalAlignment, verticalAlignment, interpolator);
  return true;
}

bool CQXListView::IsItemVisible(uint32_t index) {
  if (index >= static_cast<uint32_t>(m_priv->placeholderCount)) {
    QX_LOG(kListViewTag, CQXLogSeverity::Error,
           "Attempted to check visibility for an out-of-range item at index [%zd].", static_cast<size_t>(index));
    return false;
  }
  // Factor 1.0 is the window itself. The placeholder is tested, not the view, so an item that is
  // not streamed in can still be reported as visible.
  return IsChildInRegion(GetPlaceholder(index), 1.0f);
}

// Looks one level up only: the node must be the streamed view itself. A node deeper inside the
// item gives -1.
int32_t CQXListView::GetItemIndex(const CQXSceneNode* streamedView) const {
  if (streamedView == nullptr) return -1;
  const CQXStreamableView* placeholder = AsItemPlaceholder(streamedView->GetParent());
  return placeholder != nullptr ? placeholder->GetItemIndex() : -1;
}

// The result may be a child that is no placeholder, such as a background holding a focusable view,
// so callers must not assume that it is an item.
CQXSceneNode* CQXListView::GetFocusedItem() const {
  return m_priv->focusedItem != nullptr ? m_priv->focusedItem->GetNode() : nullptr;
}

int32_t CQXListView::GetFocusedItemIndex() const {
  CQXSceneNode* focused = GetFocusedItem();
  return focused != nullptr ? GetItemIndexOf(focused) : -1;
}

// ---- Streamer operations ----

void CQXListView::InsertPlaceholder(uint32_t index, std::unique_ptr<CQXSceneNode> node) {
  InvalidateItemIndex();
  // The count must grow before ChildIndexOf is asked, since the formula needs the new size. With
  // offset 2 and 3 items, a new item 0 goes to child 2 + 4 - 1 - 0 = 5, behind the existing ones,
  // and a new item 3 goes to child 2, in front of them.
  ++m_priv->placeholderCount;
  AddChild(std::move(node), ChildIndexOf(index));
}

std::unique_ptr<CQXSceneNode> CQXListView::RemovePlaceholder(uint32_t index, CQXSceneNode* node) {
  InvalidateItemIndex();
  // The child is found by node; the index serves the log message alone. Ownership passes to the
  // caller.
  std::unique_ptr<CQXSceneNode> removed = RemoveChild(node);
  if (removed == nullptr)
    QX_LOG(
        kListViewTag, CQXLogSeverity::Error,
        "Could not locate provide item in children list (which should match index %zd). The list view may now be " "out-of-sync with the streamer.",
        static_cast<size_t>(index));
  --m_priv->placeholderCount;
  return removed;
}

void CQXListView::MovePlaceholder(uint32_t from, uint32_t to, CQXSceneNode* /*node*/) {
  InvalidateItemIndex();
  // The count stays the same, so both positions come from the same formula: with offset 2 and 5
  // items, moving item 0 to 3 moves child 6 to 3.
  if (!MoveChild(ChildIndexOf(from), ChildIndexOf(to)))
    QX_LOG(kListViewTag, CQXLogSeverity::Error,
           "Could not move item from index %zd to index %zd. The list view may now be out-of-sync with the streamer.",
           static_cast<size_t>(from), static_cast<size_t>(to));
}

bool CQXListView::IsInStreamingRange(CQXSceneNode* node) {
  return IsChildInRegion(node, m_priv->streamingRegionFactor);
}

bool CQXListView::FindItemsNearRange(std::vector<uint32_t>& items) {
  return FindItemsNear(m_priv->streamingRegionFactor, items);
}

bool CQXListView::KeepsEveryItemInRange() const {
  // The streaming window grown past the float range on both axes covers everything (see
  // IsChildInRegion).
  const glm::vec3& size = GetSize();
  // The product overflows to infinity for a huge factor, for example FLT_MAX times a size of 1080.
  // Both axes have to overflow, as one finite axis can still leave items outside.
  const float factor = m_priv->streamingRegionFactor;
  return !std::isfinite(size.x * factor) && !std::isfinite(size.y * factor);
}

// ---- Focus bounds ----

const CQXFocusChildBounds* CQXListView::GetFocusChildBounds(std::vector<size_t>& irregular) {
  Priv& p = *m_priv;
  const auto childCount = static_cast<int32_t>(GetChildCount());
  // No bounds are given for short lists, while the layout animates its children, or when the
  // expected placeholder range runs past the child list. In these cases irregular is left as the
  // caller passed it.
  if (p.placeholderCount < kFocusBoundsMinItems || p.insertionOffset + p.placeholderCount > childCount ||
      AnimatesChildMoves())
    return nullptr;
  if (!p.focusBoundsValid) {
    // A bare placeholder (no view, no box of its own) stands in focus searches for the box of its
    // size; any other is looked at as it is at each search.
    std::vector<CQXAABB> boxes(static_cast<size_t>(p.placeholderCount));
    p.focusIrregular.clear();
    // k runs in child order, so box 0 belongs to the last item. The stored irregular entries are
    // full child indices, with the insertion offset already added.
    for (int32_t k = 0; k < p.placeholderCount; ++k) {
      const int32_t child = p.insertionOffset + k;
      CQXSceneNode* node = GetChild(child);
      CQXAABB box(glm::vec3(0.0f), node->GetSize());
      box.Transform(node->GetLocalMatrix());
      boxes[static_cast<size_t>(k)] = box;
      if (AsItemPlaceholder(node) == nullptr || node->GetChildCount() != 0 || node->GetLocalBoundingBox().IsValid())
        p.focusIrregular.push_back(static_cast<size_t>(child));
    }
    p.focusBounds.Build(static_cast<size_t>(p.insertionOffset), boxes);
    p.focusBoundsValid = true;
  }
  // Streaming a view in does not invalidate the bounds, so the stored list alone would miss
  // placeholders filled since the build. They are added afresh at each call, translated from item
  // number to child index.
  irregular = p.focusIrregular;
  for (const CQXStreamableView* placeholder : GetStreamedInPlaceholders()) {
    if (placeholder->GetItemIndex() >= 0 && placeholder->GetItemIndex() < p.placeholderCount)
      irregular.push_back(static_cast<size_t>(ChildIndexOf(static_cast<uint32_t>(placeholder->GetItemIndex()))));
  }
  // A placeholder that already held a view when the bounds were built appears both in the stored
  // list and among the streamed ones. Sorting puts the duplicates side by side, which unique needs
  // in order to drop them.
  std::sort(irregular.begin(), irregular.end());
  irregular.erase(std::unique(irregular.begin(), irregular.end()), irregular.end());
  return &p.focusBounds;
}

// ---- The index of the placeholders ----

void CQXListView::InvalidateItemIndex() {
  // Just the flags are cleared, so a run of inserts costs one rebuild at the next query. The
  // indexes store item numbers and child positions, so each change of the placeholders has to come
  // through here.
  m_priv->indexValid = false;
  m_priv->focusBoundsValid = false;
}

bool CQXListView::AnimatesChildMoves() const {
  const auto* animating = dynamic_cast<const CQXAnimatingLayout*>(GetLayout());
  return animating != nullptr && (animating->GetMoveTime() != 0 || animating->GetSizeTime() != 0);
}

bool CQXListView::EnsureItemIndex() {
  Priv& p = *m_priv;
  // Tested before the valid flag, because an index built earlier must not be used once the layout
  // starts to animate.
  if (AnimatesChildMoves()) return false;
  if (p.indexValid) return true;
  // The axis along which the content reaches furthest beyond the window.
  const glm::vec3& size = GetSize();
  // A content height of 3000 in a window of 1000 overflows by 2000, and a width of 800 in 600 by
  // 200, so the vertical axis is chosen. Ties go to the vertical axis too.
  p.indexAxis = GetController(Vertical)->GetLength() - size.y >= GetController(Horizontal)->GetLength() - size.x
                    ? Vertical
                    : Horizontal;
  const auto count = static_cast<uint32_t>(p.placeholderCount);
  p.byStart.clear();
  p.byStart.reserve(count);
  std::vector<float> ends(count, 0.0f);
  // A missing placeholder still gets an entry, with start and end 0, so that ends stays
  // addressable by item number.
  for (uint32_t i = 0; i < count; ++i) {
    CQXSceneNode* placeholder = GetPlaceholder(i);
    float low = 0.0f;
    if (placeholder != nullptr) GetChildSpan(*placeholder, p.indexAxis, low, ends[i]);
    p.byStart.emplace_back(low, i);
  }
  // Items stand in order along the list: the index is rebuilt after every arrange, and sorting what
  // is already sorted made each frame of a long list cost N log N.
  if (!std::is_sorted(p.byStart.begin(), p.byStart.end())) std::sort(p.byStart.begin(), p.byStart.end());
  p.reach.resize(count);
  // Starts below any real position, so that ends at negative coordinates still count.
  float furthest = -FLT_MAX;
  for (uint32_t k = 0; k < count; ++k) {
    furthest = std::max(furthest, ends[p.byStart[k].second]);
    p.reach[k] = furthest;
  }
  p.indexValid = true;
  return true;
}

bool CQXListView::FindItemsNear(float factor, std::vector<uint32_t>& items) {
  if (!EnsureItemIndex()) return false;
  const Priv& p = *m_priv;
  // Results are appended for each stretch, so an item that meets two stretches is listed twice and
  // callers that need unique items must remove duplicates.
  for (const auto& [low, high] : GetRegionSpans(p.indexAxis, factor)) {
    // Placeholders that start at or before the stretch's end and reach its start; touching counts.
    const auto last =
        std::upper_bound(p.byStart.begin(), p.byStart.end(), high,
                         [](float value, const std::pair<float, uint32_t>& entry) { return value < entry.first; });
    // For spans 0-100, 100-200, 200-300, 300-400 and the stretch 150-250, reach is 100, 200, 300,
    // 400: first is entry 1, last is entry 3, and items 1 and 2 are added. With overlaps the
    // result can hold extra items: for spans 0-500 and 10-20 and the stretch 100-200, both are
    // added, as the first one's reach covers the second.
    const auto first = std::lower_bound(p.reach.begin(), p.reach.end(), low);
    for (auto k = static_cast<size_t>(first - p.reach.begin()); k < static_cast<size_t>(last - p.byStart.begin()); ++k)
      items.push_back(p.byStart[k].second);
  }
  return true;
}

std::vector<CQXSceneNode*> CQXListView::CollectChildrenToRefresh() {
  std::vector<uint32_t> items;
  if (!FindItemsNear(1.0f, items)) return CQXScrollingView::CollectChildrenToRefresh();
  // Children that count as visible may have moved away from the window since, and they must be
  // refreshed too or they would not be noticed as having left it.
  for (CQXSceneNode* child : GetVisibleChildren()) {
    if (const CQXStreamableView* placeholder = AsItemPlaceholder(child);
        placeholder != nullptr && placeholder->GetItemIndex() >= 0)
      items.push_back(static_cast<uint32_t>(placeholder->GetItemIndex()));
  }
  // In child order: the children before the placeholders, the placeholders (the last item first),
  // the children after them.
  std::sort(items.begin(), items.end(), std::greater<>());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  const Priv& p = *m_priv;
  const auto childCount = static_cast<int32_t>(GetChildCount());
  // Clamped, so that the last loop starts at or before the end of the child list even if the
  // placeholder count does not match it.
  const int32_t end = std::min(p.insertionOffset + p.placeholderCount, childCount);
  std::vector<CQXSceneNode*> children;
  for (int32_t i = 0; i < std::min(p.insertionOffset, childCount); ++i) children.push_back(GetChild(i));
  for (const uint32_t item : items) {
    if (CQXSceneNode* placeholder = GetPlaceholder(item)) children.push_back(placeholder);
  }
  for (int32_t i = end; i < childCount; ++i) children.push_back(GetChild(i));
  return children;
}

bool CQXListView::CanStreamOut(uint32_t /*index*/, CQXSceneNode* view) {
  // A streamed view's parent is its placeholder, and the focused item is kept as a direct child of
  // the list, so comparing the two is enough. A null view never blocks streaming out.
  CQXSceneNode* focused = GetFocusedItem();
  return focused == nullptr || view == nullptr || view->GetParent() != focused;
}

void CQXListView::UpdateStreaming() {
  CQXStreamer::UpdateStreaming();
  if (!m_priv->streamedChanged) return;
  // Cleared before the paging updates, so that a change flagged while they run is kept for the
  // next pass instead of being wiped.
  m_priv->streamedChanged = false;
  UpdateHorizontalPaging();
  UpdateVerticalPaging();
}

void CQXListView::OnItemStreamedIn(uint32_t index, CQXSceneNode* view) {
  m_priv->streamedChanged = true;
  if (view == nullptr) return;
  const bool visible = IsItemVisible(index);
  // The focused item is scrolled out of the window here, and its view keeps the visibility it has.
  if (!visible && view->GetParent() == GetFocusedItem()) return;
  view->SetVisibility(visible);
}

void CQXListView::OnItemStreamingOut(uint32_t /*index*/, CQXSceneNode* view) {
  m_priv->streamedChanged = true;
  if (view == nullptr) return;
  // Cascade timelines run on the item's view rather than on its placeholder, so they are removed
  // by view, while it is still attached. The visibility refresh that follows needs the view's
  // parent for the same reason.
  RemoveCascadeTimelines(view);
  RefreshChildVisibility(view->GetParent());
}

void CQXListView::HandleItemFocusGained(uint32_t index) {
  // The view is looked up after the hook has run, so the signal carries whatever view the item has
  // by then, and is skipped if there is none.
  OnItemFocusGained(index);
  if (CQXSceneNode* view = GetStreamedView(index)) ItemGainedFocus.Emit(index, view);
}

void CQXListView::HandleItemFocusLost(uint32_t index) {
  OnItemFocusLost(index);
  if (CQXSceneNode* view = GetStreamedView(index)) ItemLostFocus.Emit(index, view);
}

// ---- When the list streams ----

void CQXListView::Arrange() {
  CQXScrollingView::Arrange();
  // The arrangement has just moved the placeholders, so the index must be dropped before
  // UpdateStreaming below queries it; otherwise items would be chosen by their old positions.
  InvalidateItemIndex();
  // Outside a full pass, a moved list streams from the update pass that follows.
  const bool moved = ((GetDirtyFlags() | GetChangedFlags()) & DirtyWorldBoundingBox) != 0;
  if (GetLayoutPassLevel() == LayoutMeasure || !moved) UpdateStreaming();
}

void CQXListView::OnWorldBoundingBoxChangedInternal() {
  CQXScrollingView::OnWorldBoundingBoxChangedInternal();
  // A full layout pass is pending, which streams after it arranges.
  if (GetLayoutStateLevel() != LayoutMeasure) UpdateStreaming();
}

void CQXListView::OnContentPositionChanged(int32_t /*axis*/, bool /*enabled*/) { UpdateStreaming(); }

// ---- The scrolling view's work on children ----

void CQXListView::OnChildInViewChanged(CQXSceneNode* child, bool inView) {
  // The base class handles each child first; the rest applies to item placeholders. A placeholder
  // without a view is logged and sends no signal, since listeners are handed the view.
  CQXScrollingView::OnChildInViewChanged(child, inView);
  CQXStreamableView* placeholder = AsItemPlaceholder(child);
  if (placeholder == nullptr) return;
  CQXSceneNode* view = placeholder->GetStreamedNode();
  const int32_t index = placeholder->GetItemIndex();
  if (view == nullptr) {
    QX_LOG(
        kListViewTag, CQXLogSeverity::Warning,
        "Could not obtain streamed node for item index %zd. This may indicate an inconsistency between the list view " "and its parent streamer.",
        static_cast<ptrdiff_t>(index));
    return;
  }
  // A focused item that leaves the window is not hidden, but ItemLeftView is still sent for it, so
  // that signal does not imply a hidden view.
  if (inView || child != GetFocusedItem()) view->SetVisibility(inView);
  (inView ? ItemEnteredView : ItemLeftView).Emit(static_cast<unsigned int>(index), view);
}

void CQXListView::AnimateChildMove(CQXSceneNode* child, const glm::vec2& fractions) {
  CQXStreamableView* placeholder = AsItemPlaceholder(child);
  CQXSceneNode* view = placeholder != nullptr ? placeholder->GetStreamedNode() : nullptr;
  // Falls back to the child itself for ordinary children and for placeholders that hold no view.
  CQXScrollingView::AnimateChildMove(view != nullptr ? view : child, fractions);
}

CQXAbstractTimeline* CQXListView::GetCascadeTimeline(int32_t kind, CQXSceneNode* child) {
  CQXStreamableView* placeholder = AsItemPlaceholder(child);
  if (placeholder == nullptr) return CQXScrollingView::GetCascadeTimeline(kind, child);
  CQXSceneNode* view = placeholder->GetStreamedNode();
  // A placeholder whose item has no scene view yields no timeline, rather than one that would
  // animate the empty placeholder.
  return AsView(view) != nullptr ? CQXScrollingView::GetCascadeTimeline(kind, view) : nullptr;
}

// ---- Focus and paging ----

void CQXListView::OnFocusChanged(CQXSceneView* focused) {
  CQXSceneNode* item = nullptr;
  if (focused != nullptr && focused != this && IsAncestorOf(this, focused)) {
    // The ancestor test above guarantees that this climb ends at a direct child of the list
    // instead of running past the root.
    item = focused;
    while (item->GetParent() != this) item = item->GetParent();
  }
  m_priv->focusedItem = item != nullptr ? item->GetProxy() : nullptr;
  // Paging comes after the focused item is stored, because UpdateListPaging takes the current item
  // from it.
  UpdateHorizontalPaging();
  UpdateVerticalPaging();
}

void CQXListView::UpdateHorizontalPaging() {
  CQXScrollingView::UpdateHorizontalPaging();
  UpdateListPaging(Horizontal);
}

void CQXListView::UpdateVerticalPaging() {
  CQXScrollingView::UpdateVerticalPaging();
  UpdateListPaging(Vertical);
}

void CQXListView::UpdateListPaging(int32_t axis) {
  // Paging strategies that are not of the list's own kind know nothing of items, and for them the
  // base class's update is all that happens.
  auto* strategy = dynamic_cast<CQXListView::PagingStrategy*>(GetPagingStrategy(axis));
  if (strategy == nullptr) return;
  // The scrolling view compared the pages before and after the new offset only; what the items
  // change is compared here, or an item-based strategy would never report a change.
  const unsigned int previousPage = strategy->GetCurrentPage();
  const unsigned int previousCount = strategy->GetPageCount();
  strategy->SetItemCount(static_cast<unsigned int>(m_priv->placeholderCount));
  int32_t current = PagingStrategy::kNoItem;
  CQXNodeAdapter* adapter = GetAdapter();
  if (CQXSceneNode* focused = GetFocusedItem()) {
    // Focus takes precedence over position: the focused item is current even when it lies outside
    // the window.
    current = GetItemIndexOf(focused);
  } else if (adapter != nullptr && adapter->GetItemCount() != 0) {
    // The visible item nearest the axis's magnet line; the first of equals.
    const uint32_t count = std::min(adapter->GetItemCount(), static_cast<uint32_t>(m_priv->placeholderCount));
    float best = FLT_MAX;
    for (uint32_t i = 0; i < count; ++i) {
      CQXStreamableView* placeholder = AsItemPlaceholder(GetPlaceholder(i));
      CQXSceneNode* view = placeholder != nullptr ? placeholder->GetStreamedNode() : nullptr;
      if (view == nullptr || !IsItemVisible(i)) continue;
      const float distance = GetDistanceToMagnet(axis, view);
      // Distances 40, 10, 10 pick item 1, because the comparison is strict. If no visible item has
      // a view, current stays kNoItem.
      if (distance < best) {
        best = distance;
        current = static_cast<int32_t>(i);
      }
    }
  }
  strategy->SetCurrentItem(current);
  // Both values are read after the count and the current item are set, so each signal is sent at
  // most once per call and compares the states before and after both changes. The page signal goes
  // out before the page count signal.
  const unsigned int page = strategy->GetCurrentPage();
  const unsigned int pageCount = strategy->GetPageCount();
  if (page != previousPage) (axis == Horizontal ? HorizontalPageChanged : VerticalPageChanged).Emit(previousPage, page);
  if (pageCount != previousCount)
    (axis == Horizontal ? HorizontalPageCountChanged : VerticalPageCountChanged).Emit(previousCount, pageCount);
}
