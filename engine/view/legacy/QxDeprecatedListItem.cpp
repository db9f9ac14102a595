/*
 * Ties one entry of the list to a place, a cell size and a view built from its template on demand.
 * The list attaches the item, moves it, and asks ComputeState which regions it lies in; StreamIn
 * then builds the view if needed and joins its timelines to the list's groups, and StreamOut takes
 * them out again but keeps the view. Both list and view are reached through proxies, so code here
 * has to expect null from GetList and GetView. FitViewToCell turns place, cell, insets and
 * alignment into the view's transform.
 */
#include "view/legacy/QxDeprecatedListItem.h"

#include <algorithm>
#include <cmath>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "animation/QxAbstractTimeline.h"
#include "animation/QxParallelTimelineGroup.h"
#include "animation/QxTimeInterpolator.h"
#include "animation/QxTimeline.h"
#include "animation/QxTimelineBackingStore.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/value/QxVariant.h"
#include "view/QxSceneView.h"
#include "view/QxSceneViewPriv.h"
#include "view/legacy/QxDeprecatedListLayout.h"
#include "view/legacy/QxDeprecatedListView.h"

using QxSceneViewDetail::AsView;

namespace qx::deprecated {

namespace {

constexpr const char* kListItemTag = "CQXListItem";
constexpr uint64_t kMoveDuration = 500;
// Below this a size counts as unset.
constexpr float kSizeEpsilon = 1.1920929e-7f;

}  // namespace

struct CQXListItem::Priv {
  std::shared_ptr<CQXAssetViewTemplate> viewTemplate;
  // The list, and its handle: an item deleted later (RemoveAllItems) may outlive it.
  CQXListView* list = nullptr;
  std::shared_ptr<CQXSceneNodeProxy> listHandle;
  // The view is held weakly: it lives in "ListRoot"'s tree, which may go first.
  std::shared_ptr<CQXSceneNodeProxy> view;
  CQXAnimation moveAnimation;
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
  LayoutRecord record;
  int32_t verticalAlignment = 0;
  int32_t horizontalAlignment = 0;
  float verticalInset = 0.0f;
  float horizontalInset = 0.0f;
  int32_t index = 0;
  // Set by Attach and used by UpdateScrollTimeline to map a scroll position to a fraction of the
  // scroll timeline.
  float scrollTimelineOffset = 0.0f;
  float scrollTimelineRange = 0.0f;
  // Lengths of the streaming and preload regions in windows, centred on the window: 2 leaves half
  // a window on either side, 4 leaves one and a half.
  float streamingFactor = 2.0f;
  float preloadFactor = 4.0f;
  glm::vec2 moveStart{0.0f};
  glm::vec2 moveTarget{0.0f};
  bool scrollTimelineReversed = false;
  bool selected = false;
  // Whether DropView takes the view out of its parent; a view without a parent is deleted either
  // way.
  bool ownsView = true;
};

CQXListItem::CQXListItem() : m_priv(std::make_unique<Priv>()) {
  m_priv->moveAnimation.SetDuration(kMoveDuration);
  m_priv->moveAnimation.AddListener(this);
  m_priv->moveAnimation.SetInterpolator(CQXInterpolateCircularEaseIn::GetShared());
}

CQXListItem::~CQXListItem() {
  // The animation reports to this item, so it is stopped and disconnected before the view goes.
  m_priv->moveAnimation.Stop();
  m_priv->moveAnimation.RemoveListener(this);
  DropView();
}

void CQXListItem::DropView() {
  CQXSceneNode* view = m_priv->view != nullptr ? m_priv->view->GetNode() : nullptr;
  // Forgotten before the view is destroyed, so GetView already answers null while that happens.
  m_priv->view.reset();
  if (view == nullptr) return;
  CQXSceneNode* parent = view->GetParent();
  // A view outside any tree has no other owner.
  if (parent == nullptr) {
    delete view;
  } else if (m_priv->ownsView) {
    parent->RemoveChild(view);
  }
}

// ---- Attachment and settings ----

void CQXListItem::Attach(CQXListView* list) {
  Priv& p = *m_priv;
  // List and handle are set before the rest because IsHorizontal goes through GetList, which needs
  // both.
  p.list = list;
  p.listHandle = list != nullptr ? list->GetProxy() : nullptr;
  CQXTimeline* timeline = GetScrollTimeline();
  CQXTimelineTrack* track = GetScrollTrack();
  if (list == nullptr || timeline == nullptr || track == nullptr) return;
  const uint64_t start = timeline->GetStartTime();
  const glm::vec2 first = track->GetValueAtTime(start).GetAsFloatVec2();
  const glm::vec2 last = track->GetValueAtTime(start + timeline->GetDuration()).GetAsFloatVec2();
  const int axis = IsHorizontal() ? 0 : 1;
  const float from = first[axis];
  const float to = last[axis];
  const float offset = list->GetListRootOffset()[axis];
  p.scrollTimelineReversed = from > to;
  // On a vertical list with keys from -100 to 500 and a root offset of 20, the offset is 100 + 20
  // = 120 and the range 120 + 500 = 620. Keys from 500 to -100 give the same two numbers with the
  // reversed flag set.
  p.scrollTimelineOffset = std::fabs(p.scrollTimelineReversed ? to : from) + offset;
  p.scrollTimelineRange = p.scrollTimelineOffset + (p.scrollTimelineReversed ? from : to);
}

void CQXListItem::SetViewTemplate(const std::shared_ptr<CQXAssetViewTemplate>& viewTemplate) {
  // A view that exists already is kept; the new template counts the next time a view is built.
  m_priv->viewTemplate = viewTemplate;
}

const std::shared_ptr<CQXAssetViewTemplate>& CQXListItem::GetViewTemplate() const { return m_priv->viewTemplate; }

void CQXListItem::SetLayoutRecord(const LayoutRecord& record) { m_priv->record = record; }

CQXListItem::LayoutRecord CQXListItem::GetLayoutRecord() const { return m_priv->record; }

void CQXListItem::SetVerticalAlignment(int32_t alignment) { m_priv->verticalAlignment = alignment; }

int32_t CQXListItem::GetVerticalAlignment() const { return m_priv->verticalAlignment; }

void CQXListItem::SetHorizontalAlignment(int32_t alignment) { m_priv->horizontalAlignment = alignment; }

int32_t CQXListItem::GetHorizontalAlignment() const { return m_priv->horizontalAlignment; }

void CQXListItem::SetInset(float vertical, float horizontal) {
  m_priv->verticalInset = vertical;
  m_priv->horizontalInset = horizontal;
}

void CQXListItem::GetInset(float& vertical, float& horizontal) const {
  vertical = m_priv->verticalInset;
  horizontal = m_priv->horizontalInset;
}

CQXSceneView* CQXListItem::GetView() const {
  return m_priv->view != nullptr ? AsView(m_priv->view->GetNode()) : nullptr;
}

CQXListView* CQXListItem::GetList() const {
  // The raw pointer is handed out only while the proxy still has its node, since the list may be
  // gone before the item.
  return m_priv->listHandle != nullptr && m_priv->listHandle->GetNode() != nullptr ? m_priv->list : nullptr;
}

int32_t CQXListItem::GetIndex() const { return m_priv->index; }

void CQXListItem::SetIndex(int32_t index) { m_priv->index = index; }

bool CQXListItem::IsSelected() const { return m_priv->selected; }

void CQXListItem::SetSelected(bool selected) { m_priv->selected = selected; }

void CQXListItem::SetOwnsView(bool ownsView) { m_priv->ownsView = ownsView; }

float CQXListItem::GetPositionX() const { return m_priv->x; }

float CQXListItem::GetPositionY() const { return m_priv->y; }

// The cell width that MoveTo stored or, while that is unset, the template's. This gives
// ComputeState a size for an item that has no view yet.
float CQXListItem::GetWidth() const {
  if (std::fabs(m_priv->width) >= kSizeEpsilon) return m_priv->width;
  const std::shared_ptr<IQXViewTemplate> description =
      m_priv->viewTemplate != nullptr ? m_priv->viewTemplate->GetTemplate() : nullptr;
  return description != nullptr ? description->GetWidth() : m_priv->width;
}

float CQXListItem::GetHeight() const {
  if (std::fabs(m_priv->height) >= kSizeEpsilon) return m_priv->height;
  const std::shared_ptr<IQXViewTemplate> description =
      m_priv->viewTemplate != nullptr ? m_priv->viewTemplate->GetTemplate() : nullptr;
  return description != nullptr ? description->GetHeight() : m_priv->height;
}

bool CQXListItem::IsHorizontal() const {
  const CQXListView* list = GetList();
  // An item without a list counts as vertical.
  return list != nullptr && list->GetOrientation() == CQXListView::Horizontal;
}

// ---- The view ----

void CQXListItem::CreateView(CQXSceneManager* manager) {
  if (m_priv->viewTemplate == nullptr) {
    QX_LOG(kListItemTag, CQXLogSeverity::Error, "List item asset view template missing, could not create view.");
    return;
  }
  // Owned here until Init succeeds, so that a failed view is destroyed on return.
  std::unique_ptr<CQXSceneView> view(m_priv->viewTemplate->BuildView(manager));
  if (view == nullptr) return;
  if (!view->Init()) {
    QX_LOG(kListItemTag, CQXLogSeverity::Error, "List item view could not be initialized.");
    return;
  }
  // Comes only after the new view is ready, so a failure above leaves the former view in place.
  DropView();
  m_priv->view = view->GetProxy();
  // Until EnsureView hangs it under "ListRoot" the item is the view's only owner.
  static_cast<void>(view.release());
}

// True only if this call built the view, which tells StreamIn to hide it at first. False covers
// both a view that was there already and one that could not be built.
bool CQXListItem::EnsureView() {
  if (GetView() != nullptr) return false;
  CQXListView* list = GetList();
  CQXSceneNode* root = list != nullptr ? list->GetListRoot() : nullptr;
  CreateView(root != nullptr ? root->GetSceneManager() : nullptr);
  CQXSceneView* view = GetView();
  if (view == nullptr) return false;
  view->SetBinding(nullptr);
  // An item may leave its regions while these timelines run; the visibility is settled once they
  // complete.
  if (CQXAbstractTimeline* in = view->GetInTimeline())
    in->Completed.Connect(*this, &CQXListItem::RefreshViewVisibility);
  if (CQXAbstractTimeline* out = view->GetOutTimeline())
    out->Completed.Connect(*this, &CQXListItem::RefreshViewVisibility);
  // Hands the ownership to the list root. Without a root the view stays parentless and DropView
  // deletes it.
  if (root != nullptr) root->AddChild(std::unique_ptr<CQXSceneNode>(view));
  FitViewToCell();
  return true;
}

// Only ever hides or streams out; showing is left to OnEnteredView. StreamIn ends with this call,
// so IsStreamed has to be true by then or the item would be streamed out again at once.
void CQXListItem::RefreshViewVisibility() {
  CQXSceneView* view = GetView();
  if (view == nullptr) return;
  if (!IsStreamed()) StreamOut();
  if (view->IsVisible() && !IsVisible()) view->Hide();
}

// Gives 0 × 0 without a list or layout, which FitViewToCell takes as having no cell.
void CQXListItem::GetCellSize(float& width, float& height) const {
  width = 0.0f;
  height = 0.0f;
  const CQXListView* list = GetList();
  CQXListLayout* layout = list != nullptr ? list->GetLayout() : nullptr;
  if (layout != nullptr) layout->GetItemRect(GetLayoutRecord(), &width, &height, nullptr, nullptr);
}

// Takes over the new cell size at once, while the position either jumps or glides there through
// OnAnimationUpdate.
void CQXListItem::MoveTo(bool animated, float x, float y) {
  Priv& p = *m_priv;
  GetCellSize(p.width, p.height);
  p.moveAnimation.Stop();
  if (animated) {
    // Starts from the current place, so a move that interrupts another goes on from where the item
    // is.
    p.moveStart = glm::vec2(p.x, p.y);
    p.moveTarget = glm::vec2(x, y);
    p.moveAnimation.Start();
    return;
  }
  p.x = x;
  p.y = y;
  FitViewToCell();
}

void CQXListItem::FitViewToCell() {
  const Priv& p = *m_priv;
  CQXSceneView* view = GetView();
  if (view == nullptr) return;
  float w = 0.0f;
  float h = 0.0f;
  GetCellSize(w, h);
  // Without a cell only the position is set. The negated test also sends NaN sizes this way.
  if (!(w > 0.0f && h > 0.0f)) {
    view->SetPosition(glm::vec3(p.x, p.y, 0.0f));
    return;
  }
  const float vw = view->GetSize().x;
  const float vh = view->GetSize().y;
  const float a = w - 2.0f * p.horizontalInset;
  const float b = h - 2.0f * p.verticalInset;
  // The smaller ratio keeps the proportions and fits both sides. For a 200 × 100 cell with insets
  // 10 and 5, the room is 180 × 90; a 60 × 45 view then gets min(3, 2) = 2.
  const float e = std::min(a / vw, b / vh);
  // Alignment 0 centres, 1 shifts towards larger x, other codes towards smaller x. In the example
  // above, (180 − 120) × 0.5 = 30 is left on each side.
  const float xShift =
      p.horizontalAlignment == 0 ? 0.0f : (a - vw * e) * 0.5f * (p.horizontalAlignment == 1 ? 1.0f : -1.0f);
  // Here it is code 2 that shifts towards larger y, unlike the horizontal case.
  const float yShift =
      p.verticalAlignment == 0 ? 0.0f : (b - vh * e) * 0.5f * (p.verticalAlignment == 2 ? 1.0f : -1.0f);
  // The pivot is the view's centre, so scaling keeps it centred and the position below is that of
  // the cell's middle.
  view->SetPivot(glm::vec3(vw / 2.0f, vh / 2.0f, 0.0f));
  view->SetScale(glm::vec3(e, e, 1.0f));
  view->SetPosition(glm::vec3(p.x + w / 2.0f + xShift, p.y + h / 2.0f + yShift, 0.0f));
}

void CQXListItem::UpdateScrollTimeline(float position) {
  const Priv& p = *m_priv;
  CQXTimeline* timeline = GetScrollTimeline();
  if (timeline == nullptr) return;
  // With offset 120 and range 620, position -120 gives 0 and position 500 gives 1; a reversed
  // timeline swaps them. Positions beyond the ends are clamped.
  float fraction = (position + p.scrollTimelineOffset) / p.scrollTimelineRange;
  if (p.scrollTimelineReversed) fraction = 1.0f - fraction;
  timeline->SeekToPercentage(std::clamp(fraction, 0.0f, 1.0f));
}

void CQXListItem::OnListScrolled(float position) {
  UpdateScrollTimeline(position);
  if (GetScrollTimeline() == nullptr) return;
  // The timeline animates the view's position relative to its cell.
  if (CQXSceneView* view = GetView()) {
    const glm::vec3 current = view->GetPosition();
    // The seek has just written the cell-relative position, so the item's place is added once per
    // seek. Without a fresh seek the place would add up from call to call, hence the return above.
    view->SetPosition(glm::vec3(m_priv->x + current.x, m_priv->y + current.y, current.z));
  }
}

// Interpolates the place linearly in the eased progress: from 100 to 300, progress 0.25 gives 150.
void CQXListItem::OnAnimationUpdate(CQXAnimation* animation, float progress) {
  Priv& p = *m_priv;
  p.x = p.moveStart.x + (p.moveTarget.x - p.moveStart.x) * progress;
  p.y = p.moveStart.y + (p.moveTarget.y - p.moveStart.y) * progress;
  CQXListView* list = GetList();
  CQXSceneView* view = GetView();
  if (animation == &p.moveAnimation && view != nullptr && list != nullptr) {
    FitViewToCell();
    if (GetScrollTimeline() != nullptr) {
      const int axis = IsHorizontal() ? 0 : 1;
      const CQXSceneNode* root = list->GetListRoot();
      const float rootPosition = root != nullptr ? root->GetPosition()[axis] : 0.0f;
      const float itemPosition = axis == 0 ? p.x : p.y;
      UpdateScrollTimeline(rootPosition + itemPosition - view->GetPivot()[axis]);
    }
  }
  // The moving item may have crossed a region's edge, so the list has to work out its states
  // again.
  if (list != nullptr) list->RequestStreamingRefresh();
}

// ---- Streaming ----

void CQXListItem::StreamIn() {
  const bool created = EnsureView();
  // Called after the view was built, so the hook can reach it, but also when building failed and
  // GetView is null.
  OnStreamedIn();
  CQXSceneView* view = GetView();
  CQXListView* list = GetList();
  if (view == nullptr) return;
  // A new view stays hidden until OnEnteredView shows it.
  if (created) view->Hide();
  if (CQXAbstractTimeline* in = view->GetInTimeline()) {
    // In a list that is already visible the item appears in its finished state; otherwise it waits
    // at the start of its in timeline.
    in->SeekToPercentage(list != nullptr && list->IsCompositeVisible() ? 1.0f : 0.0f);
    if (list != nullptr && list->GetInTimelineGroup() != nullptr) list->GetInTimelineGroup()->AddTimeline(in);
  }
  if (CQXAbstractTimeline* out = view->GetOutTimeline()) {
    if (list != nullptr && list->GetOutTimelineGroup() != nullptr) list->GetOutTimelineGroup()->AddTimeline(out);
  }
  // The seek may have shown a view whose item is out of view.
  RefreshViewVisibility();
}

// Undoes what StreamIn did with the groups and keeps the view, which the next StreamIn uses again.
// Without a view just the hook runs.
void CQXListItem::StreamOut() {
  CQXSceneView* view = GetView();
  CQXListView* list = GetList();
  if (view != nullptr) {
    if (CQXAbstractTimeline* in = view->GetInTimeline()) {
      in->Pause();
      if (list != nullptr && list->GetInTimelineGroup() != nullptr) list->GetInTimelineGroup()->RemoveTimeline(in);
    }
    if (CQXAbstractTimeline* out = view->GetOutTimeline()) {
      out->Pause();
      if (list != nullptr && list->GetOutTimelineGroup() != nullptr) list->GetOutTimelineGroup()->RemoveTimeline(out);
    }
  }
  OnStreamedOut();
}

void CQXListItem::OnEnteredView() {
  // The hook runs before the view is shown and, in OnLeftView, after it is hidden, so its changes
  // are made out of sight.
  OnShown();
  if (CQXSceneView* view = GetView()) view->Show();
}

void CQXListItem::OnLeftView() {
  if (CQXSceneView* view = GetView()) view->Hide();
  OnHidden();
}

void CQXListItem::PreloadIn() { OnPreloadedIn(); }

void CQXListItem::PreloadOut() { OnPreloadedOut(); }

// Each state requires the wider one: a visible item is streamed, and a streamed one preloaded.
// With a window of 100, no root offset and an item of 20, preload holds from -170 to 250,
// streaming from -70 to 150, and visibility strictly between -20 and 100.
void CQXListItem::ComputeState(float position, float windowLength, bool& visible, bool& streamed, bool& preload) {
  const Priv& p = *m_priv;
  const CQXListView* list = GetList();
  const bool horizontal = IsHorizontal();
  const int axis = horizontal ? 0 : 1;
  const float at = (horizontal ? p.x : p.y) + position;
  const float s = horizontal ? GetWidth() : GetHeight();
  const float length = windowLength + (list != nullptr ? list->GetListRootOffset()[axis] : 0.0f);
  const float a = (p.streamingFactor - 1.0f) * 0.5f * length;
  const float b = (p.preloadFactor - 1.0f) * 0.5f * length;
  // A margin is at least the item's own size, so an item larger than the margin is still streamed
  // in one item length ahead.
  const float streamMargin = std::max(s, a);
  const float preloadMargin = std::max(s, b);
  preload = -preloadMargin - s <= at && at <= length + preloadMargin;
  streamed = preload && -streamMargin - s <= at && at <= length + streamMargin;
  const bool testOff = list != nullptr && !list->IsVisibilityTestEnabled();
  // With the list's visibility test off, every streamed item counts as visible.
  visible = streamed && ((-s < at && at < length) || testOff);
}

}  // namespace qx::deprecated
