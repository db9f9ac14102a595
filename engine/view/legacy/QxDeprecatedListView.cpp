/*
 * Runs a list that scrolls by moving one node, "ListRoot", and streams its items by where that
 * node stands. Pointer and wheel events go to the scroll controller, whose OnScrolled callback
 * moves the root, carries items round the wrap, then updates the thumb and the streamer. A change
 * of items goes through the streamer, the layout, SetContentLength and UpdateStreaming in that
 * order, since each step reads what the one before left. The wrap allowance depends on the window
 * length and the content length, so a change of either has to refresh the allowance first and the
 * controller's range after it.
 */
#include "view/legacy/QxDeprecatedListView.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "animation/QxParallelTimelineGroup.h"
#include "animation/QxTimeInterpolator.h"
#include "animation/QxTimeline.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/math/QxMath.h"
#include "scene/manager/QxSceneManager.h"
#include "signal/event/QxInputEvent.h"
#include "view/QxSceneViewPriv.h"
#include "view/legacy/QxDeprecatedListItem.h"
#include "view/legacy/QxDeprecatedListLayout.h"
#include "view/legacy/QxDeprecatedListViewPriv.h"
#include "view/legacy/QxDeprecatedStreamer.h"

QX_RTTI_REGISTER(qx::deprecated::CQXListView);

using QxSceneViewDetail::AsView;

namespace qx::deprecated {

namespace {

constexpr const char* kInitTag = "CQXListView::Init";
constexpr const char* kReflowTag = "CQXListView::ViewReflowed";
constexpr const char* kClassTag = "qx::deprecated::CQXListView";
// Lengths and distances closer than this count as equal. Between two floats of 1 or more it
// amounts to a plain test for inequality, as their spacing is at least this large.
constexpr float kEpsilon = 1.1920929e-7f;
constexpr uint64_t kWheelMilliseconds = 5;
constexpr uint32_t kPageScrollMilliseconds = 500;
// The responsive-layout anchors "ListRoot" may hang under (scene view anchor types).
constexpr int32_t kScaleWidthTopAnchor = 1;
constexpr int32_t kScaleHeightLeftAnchor = 4;
constexpr int32_t kScaleWidthPropTopLeftAnchor = 16;
constexpr int32_t kScaleHeightPropTopLeftAnchor = 25;

}  // namespace

// The controller and the streamer are used throughout without a null check, so both have to exist
// once Priv is built.
CQXListView::CQXListView() : m_priv(std::make_unique<Priv>()) {}

CQXListView::~CQXListView() {
  Priv& p = *m_priv;
  // The view may still point to the groups (see RegisterCascadeTimelines), so it lets go of them
  // before they are freed. A timeline set by someone else is left alone.
  if (GetInTimeline() == p.inGroup.get()) SetInTimeline(nullptr);
  if (GetOutTimeline() == p.outGroup.get()) SetOutTimeline(nullptr);
  p.inGroup.reset();
  p.outGroup.reset();
  p.controller.reset();
  p.itemTemplate.reset();
  // The streamer owns the items. It goes before the layout, so an item that asks its list for the
  // layout while it is being destroyed still finds one.
  p.streamer.reset();
  p.layout.reset();
}

// ---- Initialisation ----

bool CQXListView::Init() {
  Priv& p = *m_priv;
  EnableClipping();
  if (!CQXSceneView::Init()) return false;
  SetQuadMeshFromSize();

  // On failure nothing below has run: the list has no root, no event handlers, no timeline groups
  // and no layout.
  CQXSceneNode* root = FindNode(CQXString("ListRoot"));
  if (root == nullptr) {
    QX_LOG(kInitTag, CQXLogSeverity::Error, "Missing \"ListRoot\" node");
    return false;
  }
  // The template's children of "ListRoot" are samples: the first view among them gives the items'
  // template.
  for (size_t i = 0; i < root->GetChildCount(); ++i) {
    if (CQXSceneView* sample = AsView(root->GetChild(static_cast<int32_t>(i)))) {
      p.itemTemplate = sample->GetTemplate();
      break;
    }
  }
  // The samples go only after the template was taken from them, which leaves the root empty for
  // the views of the real items.
  root->RemoveAllChildren();

  // This node is optional. It gives the clipping shape and is hidden so that it does not draw
  // itself.
  if (CQXSceneNode* clipping = FindNode(CQXString("clipping"))) {
    SetClippingNode(clipping);
    clipping->Hide();
  }

  p.listRoot = root;
  // The resting place to which RemoveAllItems returns the root.
  p.listRootHome = root->GetPosition();
  // Adds up the positions from the root to the list, without the list's own: a root at 10 under an
  // anchor at 5 gives 15. The sum is taken once, before any scrolling, and later stands for where
  // the window starts.
  p.listRootOffset = glm::vec3(0.0f);
  for (CQXSceneNode* node = root; node != nullptr && node != this; node = node->GetParent())
    p.listRootOffset += node->GetPosition();

  AddEventHandler(CQXEvent::ActionDown, this, false);
  AddEventHandler(CQXEvent::ActionDown, this, true);
  AddEventHandler(CQXEvent::ActionUp, this, false);
  AddEventHandler(CQXEvent::ActionMove, this, false);
  AddEventHandler(CQXEvent::ActionLeave, this, false);
  AddEventHandler(CQXEvent::ActionWheel, this, true);

  // The list listens to the controller in both roles and passes the out-of-range calls on to its
  // own listener.
  p.controller->SetScrollListener(this);
  p.controller->SetOutOfRangeListener(this);

  p.inGroup = std::make_unique<CQXParallelTimelineGroup>();
  p.outGroup = std::make_unique<CQXParallelTimelineGroup>();

  // A missing type means vertical without a warning. SetOrientation needs the root's offset from
  // above for the window length, and there is no layout yet for it to inform.
  CQXString type;
  if (!GetProperty(CQXString("type"), &type) || type == "vertical") {
    SetOrientation(Vertical, false);
  } else if (type == "horizontal") {
    SetOrientation(Horizontal, false);
  } else {
    QX_LOG(kInitTag, CQXLogSeverity::Warning, "non-recognized list type specified [%s], defaulting to vertical",
           type.GetCString());
    SetOrientation(Vertical, false);
  }

  CQXString overpull;
  if (GetProperty(CQXString("overpull"), &overpull)) {
    bool error = false;
    const float amount = overpull.ToFloat(&error);
    if (error) {
      QX_LOG(kInitTag, CQXLogSeverity::Warning, "[%s] is not a valid value for the overpull property, defaulting to 0",
             overpull.GetCString());
    } else {
      // Text that is no number never gets here, so both overpull amounts then keep the values they
      // had.
      SetOverpull(amount);
    }
  }

  // The layout a list starts with; SetLayout replaces it.
  p.layout = std::make_unique<CQXListLayoutPack>(this);
  SetContentLength(true, p.contentLength);
  const glm::vec3 scale = GetWorldScale();
  ViewReflowed(scale.x, scale.y);
  return true;
}

// Takes the thumb as it stands as filling its whole track. A thumb at 50 with a pivot of 0.5 and a
// scale of 100 gives a track from 0 to 100, and 100 is the full length that UpdateScrollbar
// shortens. Without a "scrollbar" node the list has no thumb.
void CQXListView::FindScrollbar() {
  Priv& p = *m_priv;
  p.scrollbar = FindNode(CQXString("scrollbar"));
  if (p.scrollbar == nullptr) return;
  const int32_t axis = Axis();
  const glm::vec3& position = p.scrollbar->GetPosition();
  const float half = p.scrollbar->GetPivot()[axis] * p.scrollbar->GetScale()[axis];
  p.scrollbarScale = p.scrollbar->GetScale()[axis];
  p.trackStart = position;
  p.trackEnd = position;
  p.trackStart[axis] -= half;
  p.trackEnd[axis] += half;
}

// ---- Orientation, range and input ----

int32_t CQXListView::Axis() const { return m_priv->orientation == Horizontal ? 0 : 1; }

float CQXListView::GetViewLength() const { return GetSize()[Axis()]; }

float CQXListView::GetListRootPosition() const {
  return m_priv->listRoot != nullptr ? m_priv->listRoot->GetPosition()[Axis()] : 0.0f;
}

// The orientation is stored first because Axis, and with it the scrollbar, the window length and
// the item lengths, depends on it. The wrap allowance comes before the range, which is chosen by
// whether the list wraps.
void CQXListView::SetOrientation(int32_t orientation, bool wrap) {
  Priv& p = *m_priv;
  p.orientation = orientation;
  p.wrapRequested = wrap;
  FindScrollbar();
  p.streamer->SetWindowLength(GetViewLength() - p.listRootOffset[Axis()]);
  p.streamer->Update(0.0f);
  UpdateWrapAllowed();
  UpdateScrollRange();
  NotifyScrolledInPlace();
  p.controller->Reset();
  const glm::vec3 scale = GetWorldScale();
  ViewReflowed(scale.x, scale.y);
  // A grid only recomputes its cell size here. The items stay where they are until the next
  // RelayoutItems.
  if (p.layout != nullptr) p.layout->OnOrientationChanged();
}

int32_t CQXListView::GetOrientation() const { return m_priv->orientation; }

// Wrapping takes both the owner's request and enough content; the request is kept while the
// content is too short.
bool CQXListView::IsWrapping() const { return m_priv->wrapRequested && m_priv->wrapAllowed; }

// Sets both ends alike. The amounts count only while the list does not wrap, since
// UpdateScrollRange passes zeros otherwise.
void CQXListView::SetOverpull(float amount) {
  m_priv->overpullBefore = amount;
  m_priv->overpullAfter = amount;
  UpdateWrapAllowed();
  UpdateScrollRange();
}

float CQXListView::GetOverpullBefore() const { return m_priv->overpullBefore; }

float CQXListView::GetOverpullAfter() const { return m_priv->overpullAfter; }

void CQXListView::SetLayout(std::unique_ptr<CQXListLayout> layout) {
  // Null is ignored, so a list that has a layout never loses it. The new layout does not move the
  // items until the next RelayoutItems.
  if (layout == nullptr) return;
  m_priv->layout = std::move(layout);
}

CQXListLayout* CQXListView::GetLayout() const { return m_priv->layout.get(); }

void CQXListView::SetPaging(bool enabled, bool carousel, float pageSize) {
  m_priv->controller->SetPaging(enabled, carousel, pageSize);
}

float CQXListView::GetPageSize() const { return m_priv->controller->GetPageSize(); }

bool CQXListView::IsPagingEnabled() const { return m_priv->controller->IsPagingEnabled(); }

void CQXListView::SetVelocityScale(float scale) { m_priv->controller->SetVelocityScale(scale); }

void CQXListView::SetWheelStep(int32_t step) { m_priv->wheelStep = step; }

int32_t CQXListView::GetWheelStep() const { return m_priv->wheelStep; }

void CQXListView::SetDragThreshold(int32_t threshold) { m_priv->dragThreshold = threshold; }

int32_t CQXListView::GetDragThreshold() const { return m_priv->dragThreshold; }

void CQXListView::SetInputEnabled(bool enabled) { m_priv->inputEnabled = enabled; }

bool CQXListView::IsInputEnabled() const { return m_priv->inputEnabled; }

void CQXListView::SetOutOfRangeListener(ListOutOfRangeListener* listener) { m_priv->outOfRangeListener = listener; }

void CQXListView::SetListListener(ListListener* listener) { m_priv->listListener = listener; }

CQXScrollController* CQXListView::GetScrollController() const { return m_priv->controller.get(); }

float CQXListView::GetItemLength(const CQXListItem& item) const {
  return m_priv->orientation == Horizontal ? item.GetWidth() : item.GetHeight();
}

float CQXListView::GetItemPosition(const CQXListItem& item) const {
  return m_priv->orientation == Horizontal ? item.GetPositionX() : item.GetPositionY();
}

void CQXListView::UpdateWrapAllowed() {
  Priv& p = *m_priv;
  const CQXListItem* first = GetFirstItem();
  const CQXListItem* last = GetLastItem();
  // The count comes first because an empty list has no first or last item to measure. The window
  // has to fit into the content less its two end items: with a window of 300, six items of 100
  // leave 400 and may wrap, while four leave 200 and may not.
  p.wrapAllowed = GetItemCount() > 2 &&
                  p.streamer->GetWindowLength() <= p.contentLength - (GetItemLength(*first) + GetItemLength(*last));
}

// A wrapping list has no end to pull past, so both overpull amounts are zero there. Call this
// after UpdateWrapAllowed, whose result decides the branch.
void CQXListView::UpdateScrollRange() {
  const Priv& p = *m_priv;
  const float window = p.streamer->GetWindowLength();
  if (IsWrapping()) {
    p.controller->SetRange(false, 0.0f, window, 0.0f, 0.0f);
  } else {
    p.controller->SetRange(true, 0.0f, window, p.overpullBefore, p.overpullAfter);
  }
}

// Runs the scroll pass with an empty change, so that the items are put on the right side of the
// wrap for the present position. A list that does not wrap has nothing to put right.
void CQXListView::NotifyScrolledInPlace() {
  if (IsWrapping()) OnScrolled(m_priv->controller.get(), CQXScrollController::ScrollChange{});
}

void CQXListView::UpdateScrollbar() {
  const Priv& p = *m_priv;
  if (p.scrollbar == nullptr) return;
  float begin = 0.0f;
  float end = 0.0f;
  p.controller->GetVisibleFractions(begin, end);
  float length = end - begin;
  const float centre = (begin + end) / 2.0f;
  float fraction = 0.0f;
  // A length outside 0 to 1 shrinks the thumb to nothing. It must not reach the other branch: at
  // 1.2 the lower bound would be 0.6 and the upper 0.4, which std::clamp does not allow.
  if (length < 0.0f || length > 1.0f) {
    fraction = std::clamp(centre, 0.0f, 1.0f);
    length = 0.0f;
  } else {
    // Keeps the whole thumb inside the track. For visible fractions 0.25 to 0.5 the length is 0.25
    // and the centre 0.375, within the bounds 0.125 and 0.875, so the thumb stands at 37.5% of the
    // track with a quarter of its full scale.
    fraction = std::clamp(centre, length / 2.0f, 1.0f - length / 2.0f);
  }
  const int32_t axis = Axis();
  p.scrollbar->SetPosition(p.trackStart + (p.trackEnd - p.trackStart) * fraction);
  glm::vec3 scale = p.scrollbar->GetScale();
  scale[axis] = length * p.scrollbarScale;
  p.scrollbar->SetScale(scale);
}

// ---- Size and reflow ----

void CQXListView::SetSize(const glm::vec3& size, bool requestLayout) {
  Priv& p = *m_priv;
  // An unchanged size ends here, so setting it again does not ask for another layout pass.
  if (!QxDiffers(size, GetSize())) return;
  // Passes false because the layout request is made at the end, once the list's own state fits the
  // new size. The window length below reads the size set here.
  CQXSceneView::SetSize(size, false);
  p.streamer->SetWindowLength(GetViewLength() - p.listRootOffset[Axis()]);
  UpdateScrollbar();
  UpdateWrapAllowed();
  UpdateScrollRange();
  SetQuadMeshFromSize();
  CQXSceneView::OnWorldBoundingBoxChangedInternal();
  // The new size can leave the content outside its range; this glides it back by the distance the
  // controller reports.
  p.controller->AnimateBy(p.controller->GetBounceDuration(), p.controller->GetSettleDistance(), nullptr, true);
  UpdateStreaming();
  if (requestLayout) InvalidateLayout(LayoutMeasure);
}

void CQXListView::OnAnchorsCompensatedInternal(const glm::vec3& worldScale) {
  CQXSceneView::OnAnchorsCompensatedInternal(worldScale);
  ViewReflowed(worldScale.x, worldScale.y);
}

void CQXListView::ViewReflowed(float scaleX, float scaleY) {
  Priv& p = *m_priv;
  CQXSceneNode* parent = p.listRoot != nullptr ? p.listRoot->GetParent() : nullptr;
  // Only a root under a responsive anchor has a window that differs from the list's size. Directly
  // under the list, the length set by SetSize or SetOrientation stands.
  if (parent == nullptr || parent == this) return;
  const CQXString& name = parent->GetName();
  float d = 0.0f;
  if (p.orientation == Horizontal) {
    // The anchor is recognised by its node's name. One kind gives the size times the scale along
    // the axis, the other the size times the ratio of the two scales: a width of 600 at scales 2
    // and 4 becomes 1200 or 300. An unknown anchor leaves the window as it was.
    if (name == GetAnchorTypeName(kScaleHeightLeftAnchor)) {
      d = GetSize().x * scaleX;
    } else if (name == GetAnchorTypeName(kScaleHeightPropTopLeftAnchor)) {
      d = scaleX / scaleY * GetSize().x;
    } else {
      QX_LOG(kReflowTag, CQXLogSeverity::Error, "Unsupported Responsive layout Anchor for horizontal list");
      return;
    }
  } else {
    if (name == GetAnchorTypeName(kScaleWidthTopAnchor)) {
      d = GetSize().y * scaleY;
    } else if (name == GetAnchorTypeName(kScaleWidthPropTopLeftAnchor)) {
      d = scaleY / scaleX * GetSize().y;
    } else {
      QX_LOG(kReflowTag, CQXLogSeverity::Error, "Unsupported Responsive layout Anchor for vertical list");
      return;
    }
  }
  // Turns away NaN, which a ratio of two zero scales gives, as well as zero and negative lengths.
  if (!(d > 0.0f)) return;
  p.streamer->SetWindowLength(d - p.listRootOffset[Axis()]);
  UpdateStreaming();
  UpdateWrapAllowed();
  UpdateScrollRange();
  // Unlike SetSize, this puts the content back into its range at once, without a glide.
  p.controller->MoveBy(false, true, p.controller->GetSettleDistance(), 0.0f);
}

// ---- Position ----

float CQXListView::GetNormalizedPosition() const {
  const Priv& p = *m_priv;
  float position = p.controller->GetNormalizedPosition();
  // The fraction is counted over the content less the view, so one turn is more than 1. With a
  // content of 900 and a view of 300 a turn is 900 / 600 = 1.5, and -0.2 becomes 1.3.
  if (IsWrapping() && position < 0.0f) position += p.contentLength / (p.contentLength - GetViewLength());
  return position;
}

void CQXListView::ScrollToFraction(float fraction, uint32_t duration, CQXTimeInterpolator* interpolator) {
  if (duration == 0) {
    m_priv->controller->ScrollToFraction(true, fraction);
  } else {
    m_priv->controller->AnimateToFraction(duration, fraction, interpolator);
  }
}

void CQXListView::CenterContent() {
  const float d = m_priv->controller->GetDistanceToCenter();
  if (std::fabs(d) >= kEpsilon) m_priv->controller->MoveBy(false, true, d, 0.0f);
}

float CQXListView::GetContentLength() const { return m_priv->contentLength; }

void CQXListView::SetContentLength(bool animated, float length) {
  Priv& p = *m_priv;
  const bool allowed = p.wrapAllowed;
  UpdateWrapAllowed();
  if (p.wrapRequested && allowed != p.wrapAllowed) UpdateScrollRange();
  NotifyScrolledInPlace();
  float position = 0.0f;
  float current = 0.0f;
  // Only the position is used from here: the controller keeps its place and gets the new length.
  p.controller->GetPositionAndSize(position, current);
  p.controller->SetViewport(animated, position, length);
  // The thumb follows the new length at once (not the old one, nor only at the next scroll).
  UpdateScrollbar();
  if (std::fabs(length - p.contentLength) >= kEpsilon) {
    // Sent before the length is stored, so a handler that calls GetContentLength still gets the
    // old value; the new one is the argument.
    ContentLengthChanged.Emit(length);
    p.contentLength = length;
  }
  // The allowance above was taken from the old length; the new one decides from now on, or a list
  // that just became long enough would not wrap until its content changed again.
  const bool before = p.wrapAllowed;
  UpdateWrapAllowed();
  if (p.wrapRequested && before != p.wrapAllowed) {
    UpdateScrollRange();
    NotifyScrolledInPlace();
  }
}

// The way to call after items or the layout have changed: it places every item and then passes the
// new length on. The start that the layout reports is not used.
void CQXListView::RelayoutItems(bool animated) {
  Priv& p = *m_priv;
  if (p.layout == nullptr) return;
  float start = 0.0f;
  float length = 0.0f;
  p.layout->Layout(animated, start, length);
  SetContentLength(animated, length);
}

// ---- Parts ----

CQXSceneNode* CQXListView::GetListRoot() const { return m_priv->listRoot; }

const glm::vec3& CQXListView::GetListRootOffset() const { return m_priv->listRootOffset; }

CQXStreamer* CQXListView::GetStreamer() const { return m_priv->streamer.get(); }

std::shared_ptr<CQXAssetViewTemplate> CQXListView::GetItemTemplate() const { return m_priv->itemTemplate; }

CQXParallelTimelineGroup* CQXListView::GetInTimelineGroup() const { return m_priv->inGroup.get(); }

CQXParallelTimelineGroup* CQXListView::GetOutTimelineGroup() const { return m_priv->outGroup.get(); }

// Until this is called the two groups exist but are not the view's own in and out timelines. The
// destructor undoes it.
void CQXListView::RegisterCascadeTimelines() {
  SetInTimeline(m_priv->inGroup.get());
  SetOutTimeline(m_priv->outGroup.get());
}

// ---- Items ----

CQXListItem* CQXListView::GetItem(int32_t index) const {
  // The cast relies on the streamer holding nothing but list items, which is what
  // InsertItemInternal puts in.
  return static_cast<CQXListItem*>(m_priv->streamer->GetItem(index));
}

int32_t CQXListView::GetItemCount() const { return m_priv->streamer->GetItemCount(); }

CQXListItem* CQXListView::GetFirstItem() const { return static_cast<CQXListItem*>(m_priv->streamer->GetFirstItem()); }

CQXListItem* CQXListView::GetLastItem() const { return static_cast<CQXListItem*>(m_priv->streamer->GetLastItem()); }

int32_t CQXListView::IndexOfItem(const CQXListItem* item) const { return m_priv->streamer->IndexOf(item); }

void CQXListView::RenumberItems(int32_t from) {
  // Items before the changed place keep their index, so the numbering starts there; a negative
  // start counts as 0.
  for (int32_t i = std::max(from, 0); i < GetItemCount(); ++i) GetItem(i)->SetIndex(i);
}

void CQXListView::InsertItemInternal(std::unique_ptr<CQXListItem> item, int32_t index) {
  if (item == nullptr) return;
  // The item learns its list before the streamer takes it, so that a call from the streamer finds
  // the list set.
  item->Attach(this);
  const int32_t count = GetItemCount();
  // With 5 items, both -1 and 9 append at place 5. The items from there on have moved up by one
  // and are numbered again.
  const int32_t position = index < 0 || index >= count ? count : index;
  m_priv->streamer->InsertItem(std::move(item), position);
  RenumberItems(position);
}

void CQXListView::InsertItem(std::unique_ptr<CQXListItem> item, int32_t index, bool animated) {
  // A null item adds nothing, yet the layout and the streaming are still brought up to date.
  InsertItemInternal(std::move(item), index);
  RelayoutItems(animated);
  UpdateStreaming();
}

void CQXListView::AddItem(std::unique_ptr<CQXListItem> item, bool animated) {
  InsertItem(std::move(item), -1, animated);
}

void CQXListView::AddItems(std::vector<std::unique_ptr<CQXListItem>> items, bool animated) {
  Priv& p = *m_priv;
  const float before = p.contentLength;
  // Streaming waits until the whole batch is in, so views are built for the final places and not
  // for those in between.
  for (std::unique_ptr<CQXListItem>& item : items) {
    InsertItemInternal(std::move(item), -1);
    if (p.layout == nullptr) continue;
    float start = 0.0f;
    // Every item in the list is placed again for each one added: 100 items put into an empty list
    // make 5050 placements.
    p.layout->Layout(animated, start, p.contentLength);
  }
  SetContentLength(true, p.contentLength);
  // The passes stored the length on the way, so SetContentLength saw no change: the batch is
  // announced once.
  if (std::fabs(p.contentLength - before) >= kEpsilon) ContentLengthChanged.Emit(p.contentLength);
  UpdateStreaming();
}

void CQXListView::RemoveItem(int32_t index, bool animated) {
  // An index without an item changes nothing. Otherwise the items after it move down by one, so
  // the numbering starts again at the same index.
  if (GetItem(index) == nullptr) return;
  m_priv->streamer->RemoveItem(index);
  RenumberItems(index);
  RelayoutItems(animated);
  UpdateStreaming();
}

void CQXListView::RemoveAllItems() {
  Priv& p = *m_priv;
  p.streamer->RemoveAllItems(true);
  p.streamer->Update(0.0f);
  // The root goes back to where Init found it, to match the controller, which starts again at
  // position 0.
  if (p.listRoot != nullptr) p.listRoot->SetPosition(p.listRootHome);
  p.controller->Reset();
  p.controller->SetViewport(true, 0.0f, 0.0f);
  // With no items the list can no longer wrap, and the range follows. ContentLengthChanged carries
  // 0 unless the length was 0 already.
  SetContentLength(true, 0.0f);
}

CQXListItem* CQXListView::GetSelectedItem() const {
  for (int32_t i = 0; i < GetItemCount(); ++i) {
    if (GetItem(i)->IsSelected()) return GetItem(i);
  }
  return nullptr;
}

CQXListItem* CQXListView::SelectItem(int32_t index) {
  // Everything is deselected first, which keeps the selection to one item. When the index has no
  // item the selection ends up empty and ItemSelected carries null, so its handlers have to accept
  // that.
  for (int32_t i = 0; i < GetItemCount(); ++i) GetItem(i)->SetSelected(false);
  CQXListItem* item = GetItem(index);
  if (item != nullptr) item->SetSelected(true);
  ItemSelected.Emit(item);
  return item;
}

// Finds the item whose view is the node or one of its ancestors. Items that have no view yet are
// passed over.
CQXListItem* CQXListView::FindItemHolding(const CQXSceneNode* node) const {
  if (node == nullptr) return nullptr;
  for (int32_t i = 0; i < GetItemCount(); ++i) {
    const CQXSceneView* view = GetItem(i)->GetView();
    if (view != nullptr && (view == node || IsAncestorOf(view, node))) return GetItem(i);
  }
  return nullptr;
}

CQXListItem* CQXListView::GetFocusedItem() const {
  const CQXSceneManager* manager = GetSceneManager();
  return manager != nullptr ? FindItemHolding(manager->GetFocusedView()) : nullptr;
}

// Goes by position and not by index, because round the wrap item 0 may stand behind the others.
// Items at or past the content's length are copies of no line in the first turn and are skipped:
// in a content of 600, an item carried on by one turn from 0 stands at 600.
CQXListItem* CQXListView::GetFirstVisibleItem() const {
  CQXListItem* first = nullptr;
  for (int32_t i = 0; i < GetItemCount(); ++i) {
    CQXListItem* item = GetItem(i);
    const float position = GetItemPosition(*item);
    if (!item->IsVisible() || position >= m_priv->contentLength) continue;
    if (first == nullptr || position < GetItemPosition(*first)) first = item;
  }
  return first;
}

// ---- Pages ----

int32_t CQXListView::GetItemPage(int32_t index) const {
  const Priv& p = *m_priv;
  if (p.layout == nullptr) return -1;
  const int32_t page = p.layout->GetItemPage(index);
  const int32_t count = p.controller->GetPageCount();
  // An item carried forward round the wrap may be on a page past the last: page 4 of 4 is page 0.
  // The -1 for no page passes through unchanged.
  if (IsWrapping() && page >= 0 && count != 0) return page % count;
  return page;
}

int32_t CQXListView::GetPageCount() const { return m_priv->controller->GetPageCount(); }

int32_t CQXListView::GetCurrentPage() const { return NormalizePage(m_priv->controller->GetPageIndex()); }

int32_t CQXListView::NormalizePage(int32_t page) const {
  const int32_t count = GetPageCount();
  if (!IsWrapping() || count <= 0) return page;
  const int32_t normalised = page % count;
  // In C++ the remainder keeps the sign of the page: -1 of 4 pages gives -1, which becomes 3.
  return normalised < 0 ? normalised + count : normalised;
}

void CQXListView::ScrollToPage(int32_t page, bool animated, int32_t wrapDirection, uint32_t duration) {
  Priv& p = *m_priv;
  CQXScrollController& controller = *p.controller;
  const bool wrapping = IsWrapping();
  const int32_t count = GetPageCount();
  // Takes the shorter way round: of 6 pages, page 5 is sought as page -1.
  if (wrapping && page > count / 2) page -= count;
  float d = controller.GetDistanceToPage(page);
  if (std::fabs(d) < kEpsilon) return;
  if (wrapping) {
    const float k = p.contentLength;
    // Forward means a negative distance. If the way found goes against the wanted direction, the
    // viewport jumps a whole turn and the distance gives it back. With a content of 900 and a
    // distance of 300, the position rises by 900 and the distance becomes -600, which ends at the
    // same place from the other side.
    if (wrapDirection == WrapForward && d > 0.0f) {
      controller.SetViewport(true, controller.GetPosition() + k, k);
      d -= k;
    } else if (wrapDirection == WrapBackward && d < 0.0f) {
      controller.SetViewport(true, controller.GetPosition() - k, k);
      d += k;
    }
  }
  if (animated) {
    controller.StopScrolling();
    controller.AnimateBy(duration, d, nullptr, true);
  } else {
    controller.MoveBy(false, true, d, 0.0f);
  }
}

void CQXListView::MoveSelectionByPage(int32_t step, bool animated) {
  // Walks the items one at a time to the first on another page and selects that one. With three
  // items per page, a step of 1 from item 1 selects item 3.
  if (step != 1 && step != -1) return;
  const CQXListItem* selected = GetSelectedItem();
  if (selected == nullptr) return;
  const int32_t count = GetItemCount();
  const int32_t start = IndexOfItem(selected);
  const int32_t startPage = GetItemPage(start);
  const bool wrapping = IsWrapping();
  int32_t index = start;
  int32_t page = startPage;
  // At most one turn round the items: every item may share the starting page.
  for (int32_t steps = 0; steps < count && page == startPage; ++steps) {
    index += step;
    page = GetItemPage(index);
    // Past either end a wrapping list goes on from the other end; one that does not wrap stops at
    // the -1.
    if (page == -1 && wrapping) {
      index = step > 0 ? 0 : count - 1;
      page = GetItemPage(index);
    }
    if (page == -1) break;
  }
  // A layout without pages gives -1 throughout and ends here, with the selection unchanged.
  if (page == -1 || page == startPage) return;
  SelectItem(index);
  // The direction follows the step, so going on from the last page to the first still moves
  // forward instead of running back through the list.
  ScrollToPage(page, animated, step > 0 ? WrapForward : WrapBackward, kPageScrollMilliseconds);
}

// ---- Revealing items ----

void CQXListView::ScrollItemTo(CQXListItem* item, int32_t alignment, uint32_t duration, int32_t wrapDirection,
                               CQXTimeInterpolator* interpolator) {
  Priv& p = *m_priv;
  if (item == nullptr) return;
  const float offset = p.listRootOffset[Axis()];
  const float position = GetItemPosition(*item) + GetListRootPosition() - offset;
  const float size = GetItemLength(*item);
  const float length = GetViewLength();
  float d = 0.0f;
  // Each case gives the distance the content has to move. With no root offset, a view of 500 and
  // an item of 100 at 700, the start needs -700, the end -300 and the centre -500.
  switch (alignment) {
    case AlignStart:
      d = offset - position;
      break;
    case AlignEnd:
      d = length - size - offset - position;
      break;
    case AlignCenter:
      d = length / 2.0f - size / 2.0f - position;
      break;
    default:
      d = -position;
      break;
  }
  // One turn more or less leads to the same item from the wanted side: going forward with a
  // content of 900, 200 becomes -700.
  if (IsWrapping()) {
    if (wrapDirection == WrapForward && d > 0.0f) d -= p.contentLength;
    if (wrapDirection == WrapBackward && d < 0.0f) d += p.contentLength;
  }
  if (duration < 1) {
    p.controller->MoveBy(false, true, d, 0.0f);
  } else {
    p.controller->AnimateBy(duration, d, interpolator, true);
  }
}

void CQXListView::RevealItem(CQXListItem* item, uint32_t duration, CQXTimeInterpolator* interpolator) {
  Priv& p = *m_priv;
  if (item == nullptr) return;
  const float offset = p.listRootOffset[Axis()];
  const float start = GetItemPosition(*item) + GetListRootPosition();
  const float end = start + GetItemLength(*item);
  // The end is tested first, so an item longer than the window that sticks out on both sides
  // counts as past the end. An item wholly in view does not scroll the list.
  const bool pastEnd = end > GetViewLength() - offset;
  const bool beforeStart = !pastEnd && offset > start;
  if (!pastEnd && !beforeStart) return;
  if (!IsWrapping()) {
    ScrollItemTo(item, pastEnd ? AlignEnd : AlignStart, duration, WrapNone, interpolator);
    return;
  }
  int32_t alignment = AlignStart;
  // Round the wrap, an item past the end may be reached by going backward, and it then comes in at
  // the start edge. The remembered direction therefore overrides the nearer edge, and the line
  // below does the same for an item before the start.
  if (pastEnd) alignment = p.wrapMemo == WrapBackward ? AlignStart : AlignEnd;
  if (beforeStart) alignment = p.wrapMemo == WrapForward ? AlignEnd : AlignStart;
  ScrollItemTo(item, alignment, duration, p.wrapMemo, interpolator);
}

// ---- Streaming ----

void CQXListView::UpdateStreaming() { m_priv->streamer->Update(GetListRootPosition()); }

void CQXListView::EnableVisibilityTest() {
  m_priv->visibilityTest = true;
  // Runs at once, so the items take the new setting without waiting for the next scroll.
  UpdateStreaming();
}

void CQXListView::DisableVisibilityTest() {
  m_priv->visibilityTest = false;
  UpdateStreaming();
}

bool CQXListView::IsVisibilityTestEnabled() const { return m_priv->visibilityTest; }

void CQXListView::RequestStreamingRefresh() {
  // Requests are gathered: ten of them before the next update pass cause one streaming update.
  if (m_priv->streamingRefreshPending) return;
  m_priv->streamingRefreshPending = true;
  // The update pass then reaches this view.
  SetDirtyFlag(DirtySubtree);
}

void CQXListView::OnPostUpdateInternal() {
  CQXSceneView::OnPostUpdateInternal();
  if (!m_priv->streamingRefreshPending) return;
  // Cleared before the update, so a request made while items stream in or out is kept for the next
  // pass instead of being lost.
  m_priv->streamingRefreshPending = false;
  UpdateStreaming();
}

// ---- Timeline remapping ----

void CQXListView::RemapTimeline(const CQXString& markerName) {
  auto* group = QxRuntimeCast<CQXTimelineGroup>(GetTimelineGroup(markerName));
  const std::vector<CQXAbstractTimeline*> children =
      group != nullptr ? group->GetChildTimelines() : std::vector<CQXAbstractTimeline*>{};
  // Only the first child of the named group is remapped.
  CQXTimeline* timeline = children.empty() ? nullptr : QxRuntimeCast<CQXTimeline>(children.front());
  if (timeline == nullptr) {
    QX_LOG(kClassTag, CQXLogSeverity::Warning, "Could not find a timeline named [%s].", markerName.GetCString());
    return;
  }
  // Old targets go first, so a track that gets no item below does not stay with the one it had.
  timeline->ResetTrackTargets();
  bool remapped = false;
  const CQXListItem* first = GetFirstVisibleItem();
  if (first == nullptr) {
    QX_LOG(kClassTag, CQXLogSeverity::Warning, "There are no visible list items to remap the timeline with.");
  } else {
    const int32_t count = GetItemCount();
    const int32_t start = IndexOfItem(first);
    for (int32_t i = 0; i < count; ++i) {
      // Counts from the first visible item and goes on round the end: with 10 items and item 7
      // first, tracks "Item0" to "Item3" get items 7, 8, 9 and 0.
      CQXSceneView* view = GetItem((start + i) % count)->GetView();
      CQXSceneNode* contents = view != nullptr ? view->FindNode(CQXString("ItemContents")) : nullptr;
      // An item without a view or contents still uses up its number, so its track gets no target
      // and the later ones keep their places.
      if (contents == nullptr) continue;
      const CQXString name = CQXString("Item") + CQXString::FromValue(static_cast<uint32_t>(i));
      // The first name without a track ends the loop; the timeline has tracks for no more items.
      if (!timeline->SetTrackTargetByName(name, contents, false)) break;
      remapped = true;
    }
  }
  if (!remapped) QX_LOG(kClassTag, CQXLogSeverity::Warning, "No suitable track was found for timeline remapping.");
}

// ---- Scrolling ----

void CQXListView::OnScrolled(CQXScrollController* /*controller*/, CQXScrollController::ScrollChange change) {
  Priv& p = *m_priv;
  CQXSceneNode* root = p.listRoot;
  if (root == nullptr) return;
  const int32_t axis = Axis();
  const bool horizontal = p.orientation == Horizontal;
  const float window = p.streamer->GetWindowLength();
  const float k = p.contentLength;
  // The root is kept between t and m, which lie one content length apart around the middle of the
  // window. A window of 300 and a content of 900 give m = 600 and t = -300.
  const float m = window + (k - window) / 2.0f;
  const float t = (window - k) / 2.0f;
  const bool wrapping = IsWrapping();

  // Moving "ListRoot", round the wrap when it passes either end.
  enum { NoWrap, WrappedBack, WrappedForward } wrapped = NoWrap;
  glm::vec3 position = root->GetPosition();
  float q = position[axis] + change.appliedDelta;
  if (wrapping && q - m > 0.0f) {
    // Comes in again at the other end by as much as it went over: 650 becomes -250, one content
    // length less. The controller is given the new position as well, or its next delta would start
    // from another place than the root's.
    q = t + (q - m);
    wrapped = WrappedBack;
    p.controller->SetViewport(true, q, k);
  } else if (wrapping && q - t < 0.0f) {
    q = m + (q - t);
    wrapped = WrappedForward;
    p.controller->SetViewport(true, q, k);
  }
  position[axis] = q;
  root->SetPosition(position);

  // Round the wrap the items follow by whole lines; a layout without cells (the pack) gives no
  // lines to move by, so its items keep the places it gave them.
  const int32_t lines = p.layout != nullptr ? p.layout->GetLineCount() : 0;
  const bool replace = wrapping && lines > 0;
  for (int32_t i = 0; i < GetItemCount(); ++i) {
    CQXListItem* item = GetItem(i);
    if (replace) {
      CQXListItem::LayoutRecord record = item->GetLayoutRecord();
      int32_t& line = horizontal ? record.column : record.row;
      // Moves the item to the line now in its record. This is never animated, or an item changing
      // sides would glide across the whole list.
      const auto place = [&] {
        float x = 0.0f;
        float y = 0.0f;
        p.layout->GetItemRect(record, nullptr, nullptr, &x, &y);
        item->SetLayoutRecord(record);
        item->MoveTo(false, x, y);
      };
      // The root jumped back one content length, so the items go forward by as many lines and stay
      // where they were on screen: with 9 lines of 100, -900 and +900 cancel out.
      if (wrapped == WrappedBack) {
        line += lines;
        place();
      } else if (wrapped == WrappedForward) {
        line -= lines;
        place();
      } else {
        // Placed by its own line first, so that the position measured next belongs to the record.
        // With m at 600 and the root at 0, an item at 700 is too far on and moves 9 lines of 100
        // back, to -200.
        place();
        const float at = GetItemPosition(*item) + q;
        if (at > m) {
          line -= lines;
          place();
        } else if (at < t) {
          line += lines;
          place();
        }
      }
    }
    // Comes after the root and the item have their new places, which this position is made of.
    if (CQXSceneView* view = item->GetView())
      item->OnListScrolled(q + view->GetPosition()[axis] - view->GetPivot()[axis]);
  }
  // The content moved: the thumb and the streamed items follow.
  UpdateScrollbar();
  UpdateStreaming();

  // The pages are compared before they are normalised. In a wrapping list of 4 pages, going from 3
  // to 4 is announced as page 0 after page 3.
  if (p.controller->GetPageCount() > 0 && change.pageBefore != change.pageAfter)
    PageChanged.Emit(NormalizePage(change.pageAfter), NormalizePage(change.pageBefore));
  if (p.listListener != nullptr) {
    if (change.reachedStart) p.listListener->OnReachedStart(this);
    if (change.reachedEnd) p.listListener->OnReachedEnd(this);
  }
}

void CQXListView::OnScrollStarted(CQXScrollController* /*controller*/) {
  if (m_priv->listListener != nullptr) m_priv->listListener->OnScrollStarted(this);
}

void CQXListView::OnScrollEnded(CQXScrollController* /*controller*/) {
  if (m_priv->listListener != nullptr) m_priv->listListener->OnScrollEnded(this);
}

// This and the calls that follow hand the controller's reports to the list's listener, with the
// list in the controller's place. Without a listener they are dropped.
void CQXListView::OnOverpullBefore(CQXScrollController* /*controller*/, float amount, float delta) {
  if (m_priv->outOfRangeListener != nullptr) m_priv->outOfRangeListener->OnOverpullBefore(this, amount, delta);
}

void CQXListView::OnOverpullAfter(CQXScrollController* /*controller*/, float amount, float delta) {
  if (m_priv->outOfRangeListener != nullptr) m_priv->outOfRangeListener->OnOverpullAfter(this, amount, delta);
}

void CQXListView::OnOverpullBeforeReversed(CQXScrollController* /*controller*/, float amount, float delta) {
  if (m_priv->outOfRangeListener != nullptr) m_priv->outOfRangeListener->OnOverpullBeforeReversed(this, amount, delta);
}

void CQXListView::OnOverpullAfterReversed(CQXScrollController* /*controller*/, float amount, float delta) {
  if (m_priv->outOfRangeListener != nullptr) m_priv->outOfRangeListener->OnOverpullAfterReversed(this, amount, delta);
}

void CQXListView::OnSettleBackward(CQXScrollController* /*controller*/, float amount) {
  if (m_priv->outOfRangeListener != nullptr) m_priv->outOfRangeListener->OnSettleBackward(this, amount);
}

void CQXListView::OnSettleForward(CQXScrollController* /*controller*/, float amount) {
  if (m_priv->outOfRangeListener != nullptr) m_priv->outOfRangeListener->OnSettleForward(this, amount);
}

void CQXListView::OnOverpullBeforeEntered(CQXScrollController* /*controller*/, float amount, float delta) {
  if (m_priv->outOfRangeListener != nullptr) m_priv->outOfRangeListener->OnOverpullBeforeEntered(this, amount, delta);
}

void CQXListView::OnOverpullAfterEntered(CQXScrollController* /*controller*/, float amount, float delta) {
  if (m_priv->outOfRangeListener != nullptr) m_priv->outOfRangeListener->OnOverpullAfterEntered(this, amount, delta);
}

void CQXListView::OnReturnedFromNegative(CQXScrollController* /*controller*/) {
  if (m_priv->outOfRangeListener != nullptr) m_priv->outOfRangeListener->OnReturnedFromNegative(this);
}

void CQXListView::OnReturnedFromPositive(CQXScrollController* /*controller*/) {
  if (m_priv->outOfRangeListener != nullptr) m_priv->outOfRangeListener->OnReturnedFromPositive(this);
}

// ---- Pointer input ----

bool CQXListView::HandleEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) {
  CQXActionEvent* action = CQXActionEvent::Cast(event);
  if (action == nullptr) return CQXSceneView::HandleEvent(dispatcher, event);
  Priv& p = *m_priv;
  // With input off the event counts as not handled and may go on to others.
  if (!p.inputEnabled) return false;
  // A view inside that holds the pointer keeps it to itself.
  const CQXSceneManager* manager = GetSceneManager();
  if (const CQXSceneNode* target = manager != nullptr ? manager->GetCapturedNode(action->pointerId) : nullptr;
      target != nullptr && target != this && IsAncestorOf(this, target))
    return false;
  CQXScrollController& controller = *p.controller;
  // Only the coordinate along the axis counts, so a movement across the list never starts a drag.
  const float c = static_cast<float>(p.orientation == Horizontal ? action->x : action->y);
  const uint64_t time = action->GetTimestamp();
  switch (action->GetType()) {
    case CQXEvent::ActionDown: {
      p.pressed = true;
      p.pressCoordinate = c;
      p.pressTime = time;
      // A touch on a moving list catches it.
      const uint8_t pressKind = action->attributes[0];
      // With paging on, the scroll is left to finish on its page.
      if ((pressKind == 1 || pressKind == 2) && controller.IsScrolling() && !controller.IsPagingEnabled()) {
        controller.StopScrolling();
        // The press that stops the list goes no further, so it does not also act on the item under
        // it.
        action->SetPropagationStopped(true);
      }
      return true;
    }
    case CQXEvent::ActionMove:
      if (p.dragging) {
        // Kept for ActionLeave, which ends the drag at this coordinate and not at its own.
        p.lastCoordinate = c;
        controller.UpdateInput(time, c);
        return true;
      }
      // With a threshold of 10, a move of 10 is still a press and 11 starts the drag. Until then
      // the move counts as not handled, so others may use it.
      if (!p.pressed || !(std::fabs(c - p.pressCoordinate) > static_cast<float>(p.dragThreshold))) return false;
      p.dragging = true;
      // The input starts from the press and not from this move, so the distance covered below the
      // threshold is not lost: pressed at 100 and now at 111, the controller sees 11.
      controller.BeginInput(p.pressTime, p.pressCoordinate);
      controller.UpdateInput(time, c);
      // From here the pointer belongs to the list; ActionUp and ActionLeave both have to release
      // it.
      CapturePointer(action->pointerId);
      return true;
    case CQXEvent::ActionUp:
      // Cleared without a drag too, or the next move would start one from an old press. A press
      // that never became a drag is not handled here, which leaves it to others as a tap.
      p.pressed = false;
      if (!p.dragging) return false;
      p.lastCoordinate = c;
      controller.EndInput(time, c);
      ReleasePointer(action->pointerId);
      p.dragging = false;
      return true;
    case CQXEvent::ActionLeave:
      p.pressed = false;
      if (p.dragging) {
        controller.EndInput(time, p.lastCoordinate);
        ReleasePointer(action->pointerId);
        p.dragging = false;
      }
      // Not handled even when it ended a drag, so others learn of the leave as well.
      return false;
    case CQXEvent::ActionWheel:
      // The wheel's delta times the step is the distance: -2 with a step of 40 moves the content
      // by -80.
      controller.AnimateBy(kWheelMilliseconds, static_cast<float>(action->wheelDelta * p.wheelStep), nullptr, true);
      return true;
    default:
      return false;
  }
}

}  // namespace qx::deprecated
