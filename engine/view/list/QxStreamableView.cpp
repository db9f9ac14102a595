/*
 * Stands in the list for one item and is either empty or holds the item's real view as a child.
 * The streamer fills and empties it through SetStreamedNode. Layout requests go one of two ways:
 * they are met in place under the constraints saved by the last Measure, or passed up when the
 * wanted size differs. Arrange requests that can be met in place are only noted, and the next
 * pre-update handles them. A focus search may fill an empty placeholder, and the post-update
 * empties it again unless GetFocusTarget has cleared the mark.
 */
#include "view/list/QxStreamableView.h"

#include <cfloat>
#include <cmath>
#include <utility>

#include "foundation/diagnostics/QxLog.h"
#include "layout/QxLayout.h"
#include "view/QxFocus.h"
#include "view/QxSceneViewPriv.h"
#include "view/list/QxStreamer.h"

QX_RTTI_REGISTER(CQXStreamableView);

using QxSceneViewDetail::AsView;

// The kind flag is what the streamer tests first when it looks for a placeholder behind a plain
// node pointer.
CQXStreamableView::CQXStreamableView(CQXStreamer* streamer) : m_streamer(streamer) { SetKindFlags(KindStreamableView); }

// The streamed view, a child, goes with the children.
CQXStreamableView::~CQXStreamableView() { m_streamedNode = nullptr; }

std::unique_ptr<CQXSceneNode> CQXStreamableView::SetStreamedNode(std::unique_ptr<CQXSceneNode> node) {
  if (node.get() == m_streamedNode) {
    QX_LOG("CQXStreamableView", CQXLogSeverity::Error, "Attempted to set the same streamed node.");
    // Refused: the caller's pointer to the current view is not a second owner.
    if (node != nullptr) static_cast<void>(node.release());
    return nullptr;
  }
  CQXSceneView* parentView = AsView(GetParent());
  // Decided before the swap, because removing or adding a child could change the layout state this
  // answer reads.
  const bool inPlace = CanLayOutInPlace();
  m_holdingLayout = inPlace;
  std::unique_ptr<CQXSceneNode> previous;
  if (m_streamedNode != nullptr) {
    previous = RemoveChild(m_streamedNode);
    m_streamedNode = nullptr;
    // The list's groups must not keep playing a view that is no longer one of its items.
    if (parentView != nullptr && previous != nullptr) parentView->DescendantRemoved(previous.get());
  }
  if (node != nullptr) {
    for (const auto& [name, value] : GetProperties()) node->SetProperty(name, value);
    // Comes after the property copy, so that the config is read from a node that already has the
    // placeholder's values.
    if (IQXLayoutConfig* config = node->GetLayoutConfig()) {
      config->ConfigureFromNode(*node);
    } else {
      node->CreateDefaultLayoutConfig();
    }
    m_streamedNode = AddChild(std::move(node));
    // List-wide animations include the new item.
    if (parentView != nullptr && m_streamedNode != nullptr) parentView->DescendantAdded(m_streamedNode);
  }
  // The hold must end before RequestListLayout, which goes through InvalidateLayout and would be
  // dropped while it is set.
  m_holdingLayout = false;
  if (inPlace && !LayOutInPlace()) RequestListLayout();
  return previous;
}

// ---- Focus ----

bool CQXStreamableView::HasFocusableDescendant(const std::function<bool(const CQXSceneNode*)>& filter) {
  if (m_streamedNode == nullptr) {
    if (m_streamer != nullptr && m_itemIndex >= 0) m_streamer->StreamIn(static_cast<uint32_t>(m_itemIndex), *this);
    // Marks the item as borrowed for the search. The mark is set even when StreamIn brought no
    // view; OnPostUpdateInternal checks for one before it streams out.
    m_streamedOnDemand = true;
    // The update pass then visits the placeholder, which lets the item go again.
    SetDirtyFlag(DirtySubtree);
  }
  if (m_streamedNode == nullptr || m_streamedNode->IsVisible()) return CQXSceneView::HasFocusableDescendant(filter);
  // A hidden item (out of view) counts as it would when shown.
  m_streamedNode->Show();
  const bool found = CQXSceneView::HasFocusableDescendant(filter);
  m_streamedNode->Hide();
  return found;
}

CQXSceneView* CQXStreamableView::GetFocusTarget(int32_t direction, uint32_t options, const CQXFocusRegion& region,
                                                const CQXFocusCandidateFilter& filter) {
  // Clearing the mark is what keeps the item: OnPostUpdateInternal then leaves the view in place.
  m_streamedOnDemand = false;
  // A caller may ask for the target without calling HasFocusableDescendant first, so an empty
  // placeholder is filled here as well.
  if (m_streamedNode == nullptr && m_streamer != nullptr && m_itemIndex >= 0)
    m_streamer->StreamIn(static_cast<uint32_t>(m_itemIndex), *this);
  if (m_streamedNode == nullptr) return nullptr;
  if (CQXSceneView* view = AsView(m_streamedNode)) {
    view->Show();
    return view->GetFocusTarget(direction, options, region, filter);
  }
  // A streamed node that is no scene view cannot take the request itself, so a target is looked up
  // from it and asked instead.
  CQXSceneView* target = CQXFocus::FindFocusTarget(m_streamedNode, region, direction, filter);
  return target != nullptr ? target->GetFocusTarget(direction, options, region, filter) : nullptr;
}

void CQXStreamableView::OnFocusGainedInternal() {
  CQXSceneView::OnFocusGainedInternal();
  if (m_streamer != nullptr && m_itemIndex >= 0) m_streamer->HandleItemFocusGained(static_cast<uint32_t>(m_itemIndex));
}

void CQXStreamableView::OnFocusLostInternal() {
  CQXSceneView::OnFocusLostInternal();
  if (m_streamer != nullptr && m_itemIndex >= 0) m_streamer->HandleItemFocusLost(static_cast<uint32_t>(m_itemIndex));
}

void CQXStreamableView::OnPostUpdateInternal() {
  CQXSceneView::OnPostUpdateInternal();
  if (!m_streamedOnDemand) return;
  m_streamedOnDemand = false;
  if (m_streamedNode != nullptr && m_streamer != nullptr && m_itemIndex >= 0)
    m_streamer->StreamOut(static_cast<uint32_t>(m_itemIndex), *this);
}

// ---- Layout ----

bool CQXStreamableView::CanLayOutInPlace() const {
  const CQXSceneNode* list = GetParent();
  // All conditions are needed: constraints to reuse, a parent, no layout pending on the
  // placeholder, and no measure pending on the list, which would make work in place pointless.
  return m_measured && list != nullptr && GetLayoutStateLevel() == LayoutNone &&
         list->GetLayoutStateLevel() != LayoutMeasure;
}

bool CQXStreamableView::LayOutInPlace() {
  m_holdingLayout = true;
  glm::vec3 wanted;
  if (m_streamedNode != nullptr) {
    // The view is marked, a pass is opened, and only then is it measured; this class's own
    // Measure, for one, returns at once outside a pass.
    m_streamedNode->InvalidateLayout(LayoutMeasure);
    m_streamedNode->BeginLayoutPass();
    m_streamedNode->Measure(m_lastSpecs[0], m_lastSpecs[1], m_lastSpecs[2]);
    wanted = m_streamedNode->GetMeasuredSize();
  } else {
    wanted = CQXLayout::GetMeasuredSize(*this, &m_lastSpecs[0], &m_lastSpecs[1], &m_lastSpecs[2]);
  }
  const glm::vec3& size = GetSize();
  // Every axis must match. If the placeholder is 200 by 50 and the view wants 200 by 60, the
  // result is false, nothing is arranged, and the callers turn to RequestListLayout.
  const bool fits = std::fabs(wanted.x - size.x) < FLT_EPSILON && std::fabs(wanted.y - size.y) < FLT_EPSILON &&
                    std::fabs(wanted.z - size.z) < FLT_EPSILON;
  if (fits && m_streamedNode != nullptr) {
    const IQXLayoutConfig* config = m_streamedNode->GetLayoutConfig();
    // A hidden view, or one whose config is not layoutable, keeps the size it has but is still
    // arranged.
    if (m_streamedNode->IsVisible() && (config == nullptr || config->IsLayoutable()))
      m_streamedNode->SetSize(wanted, false);
    m_streamedNode->Arrange();
  }
  m_holdingLayout = false;
  return fits;
}

void CQXStreamableView::RequestListLayout() { InvalidateLayout(LayoutMeasure); }

void CQXStreamableView::OnPreUpdateInternal() {
  CQXSceneView::OnPreUpdateInternal();
  if (!m_inPlacePending) return;
  m_inPlacePending = false;
  // Asked again because the list may have got a measure request of its own since the view's
  // request was noted.
  if (!CanLayOutInPlace() || !LayOutInPlace()) RequestListLayout();
}

void CQXStreamableView::InvalidateLayout(uint8_t level) {
  // Requests raised while the view is swapped or laid out here stop at this point; passing them on
  // would cause the list pass that in-place layout avoids.
  if (m_holdingLayout) return;
  // Only the streamed view's requests climb through here at this level.
  if (level == LayoutArrange && CanLayOutInPlace()) {
    m_inPlacePending = true;
    // Makes the update pass come by, where OnPreUpdateInternal meets the noted request.
    SetDirtyFlag(DirtySubtree);
    return;
  }
  CQXSceneView::InvalidateLayout(level);
  // Raised only: the streamed view's own request climbing through here must not be lowered.
  if (m_streamedNode != nullptr && m_streamedNode->GetLayoutStateLevel() < level)
    m_streamedNode->InvalidateLayout(level);
}

void CQXStreamableView::Measure(const CQXMeasureSpec& x, const CQXMeasureSpec& y, const CQXMeasureSpec& z) {
  // Returning before the constraints are saved keeps m_lastSpecs at those of the last real pass,
  // which LayOutInPlace reuses.
  if (GetLayoutPassLevel() == LayoutNone) return;
  m_lastSpecs[0] = x;
  m_lastSpecs[1] = y;
  m_lastSpecs[2] = z;
  m_measured = true;
  if (m_streamedNode != nullptr) {
    m_streamedNode->Measure(x, y, z);
    SetMeasuredSize(m_streamedNode->GetMeasuredSize());
  } else {
    SetMeasuredSize(CQXLayout::GetMeasuredSize(*this, &x, &y, &z));
  }
}

void CQXStreamableView::Arrange() {
  if (GetLayoutPassLevel() == LayoutNone || m_streamedNode == nullptr) return;
  const IQXLayoutConfig* config = m_streamedNode->GetLayoutConfig();
  if (m_streamedNode->IsVisible() && (config == nullptr || config->IsLayoutable()))
    m_streamedNode->SetSize(m_streamedNode->GetMeasuredSize(), false);
  m_streamedNode->Arrange();
}

void CQXStreamableView::OnSizeChangedInternal() {
  CQXSceneView::OnSizeChangedInternal();
  const glm::vec3& initial = GetInitialSize();
  // An initial size of zero on all three axes stays as it is; with any axis set, the new size
  // replaces it.
  if (std::fabs(initial.x) < FLT_EPSILON && std::fabs(initial.y) < FLT_EPSILON && std::fabs(initial.z) < FLT_EPSILON)
    return;
  SetInitialSize(GetSize());
}

// ---- Timelines ----

CQXAbstractTimeline* CQXStreamableView::GetTimeline(const CQXString& markerName, int32_t scope) {
  // A request with another scope gets null even while a view is streamed in.
  if (scope != RecursiveChild) return nullptr;
  CQXSceneView* view = AsView(m_streamedNode);
  return view != nullptr ? view->GetTimeline(markerName, RecursiveChild) : nullptr;
}
