/*
 * Shows a row of page marks and highlights the one for the current page. Each page is a list item
 * built from one shared template, with the adapter supplying the count and announcing insertions
 * and removals. The highlight state lives in one toggle per page, outside the items: an item
 * streaming in lends its toggle a timeline, and streaming out takes it back.
 */
#include "view/indicator/QxPageIndicatorView.h"

#include "foundation/diagnostics/QxLog.h"
#include "layout/QxLinearLayout.h"

QX_RTTI_REGISTER(CQXPageIndicatorView);

namespace {

constexpr const char* kPageIndicatorViewTag = "CQXPageIndicatorView";

}  // namespace

uint32_t CQXPageIndicatorView::CQXPageIndicatorViewAdapter::GetItemCount() {
  return static_cast<uint32_t>(std::max(m_indicator.GetPageCount(), 0));
}

std::shared_ptr<CQXAssetViewTemplate> CQXPageIndicatorView::CQXPageIndicatorViewAdapter::GetItemTemplate(
    uint32_t /*index*/) {
  return m_indicator.GetPageItemTemplate();
}

CQXPageIndicatorView::CQXPageIndicatorView() = default;

CQXPageIndicatorView::~CQXPageIndicatorView() {
  // The items go with the adapter while the toggles still stand.
  SetAdapter(nullptr);
}

bool CQXPageIndicatorView::Init() {
  if (!CQXListView::Init()) return false;
  // The node is only a pattern: its template is read first, then the node is removed and
  // destroyed. A template set before Init wins over it.
  if (CQXSceneNode* node = FindNode("PageItem")) {
    if (auto* item = FindNode<CQXSceneView>("PageItem")) {
      if (m_pageItemTemplate == nullptr) {
        m_pageItemTemplate = item->GetTemplate();
      } else {
        QX_LOG(
            kPageIndicatorViewTag, CQXLogSeverity::Warning,
            "Template node 'PageItem' was included, but the page item template is already set. The page item " "template will remain the manually specified template, and not that of the 'PageItem' node.");
      }
    }
    node->GetParent()->RemoveChild(node).reset();
  } else {
    QX_LOG(
        kPageIndicatorViewTag, CQXLogSeverity::Warning,
        "Missing template node 'PageItem'. The template must be set by calling " "CQXPageIndicatorView::SetPageItemTemplate.");
  }
  SetFocusable(false);
  auto adapter = std::make_unique<CQXPageIndicatorViewAdapter>(*this);
  // Ownership passes to the list view below; this raw pointer stays for SetPageCount to emit
  // through.
  m_adapter = adapter.get();
  SetAdapter(std::move(adapter));
  return true;
}

std::unique_ptr<IQXLayout> CQXPageIndicatorView::CreateDefaultLayout() {
  auto layout = std::make_unique<CQXRowLayout>();
  layout->SetGravity(CQXLayout::Center);
  return layout;
}

void CQXPageIndicatorView::SetPageItemTemplate(const std::shared_ptr<CQXAssetViewTemplate>& pageItemTemplate) {
  m_pageItemTemplate = pageItemTemplate;
}

CQXAnimationToggleController* CQXPageIndicatorView::GetToggle(int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < m_toggles.size() ? &m_toggles[static_cast<size_t>(index)] : nullptr;
}

void CQXPageIndicatorView::SetPageCount(int32_t count) {
  if (count < 0) count = 0;
  if (count == m_pageCount) return;
  // Resized before the signals, so that an item streamed in for a new page finds its toggle,
  // already on if the page is current.
  m_toggles.resize(static_cast<size_t>(count));
  if (CQXAnimationToggleController* current = GetToggle(m_currentPage)) current->ToggleOn();
  const int32_t previous = m_pageCount;
  if (m_adapter != nullptr) {
    for (int32_t index = previous; index < count; ++index) m_adapter->ItemInserted.Emit(static_cast<unsigned>(index));
    // Counts down so that each index still fits the shrinking list: going from 5 pages to 3 emits
    // 4, then 3.
    for (int32_t index = previous - 1; index >= count; --index)
      m_adapter->ItemRemoved.Emit(static_cast<unsigned>(index));
  }
  m_pageCount = count;
}

void CQXPageIndicatorView::SetCurrentPage(int32_t index) {
  if (index == m_currentPage) return;
  if (CQXAnimationToggleController* previous = GetToggle(m_currentPage)) previous->ToggleOff();
  if (CQXAnimationToggleController* current = GetToggle(index)) current->ToggleOn();
  // An index without a page is stored too: with 3 pages, 4 highlights nothing, but a later
  // SetPageCount(6) turns toggle 4 on.
  m_currentPage = index;
}

void CQXPageIndicatorView::AfterItemStreamedIn(uint32_t index, CQXSceneNode* view) {
  auto* item = dynamic_cast<CQXSceneView*>(view);
  if (CQXAnimationToggleController* toggle = GetToggle(static_cast<int32_t>(index));
      toggle != nullptr && item != nullptr)
    toggle->SetTimelines(item->GetTimeline("Highlight", Auto), nullptr);
}

void CQXPageIndicatorView::BeforeItemStreamingOut(uint32_t index, CQXSceneNode* /*view*/) {
  // Null for a page SetPageCount has just dropped, whose toggle is already gone.
  if (CQXAnimationToggleController* toggle = GetToggle(static_cast<int32_t>(index)))
    toggle->SetTimelines(nullptr, nullptr);
}
