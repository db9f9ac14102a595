// The scrolling view's camera rig and what hangs on it: ranges, carousels, drawing and picking
// through the cameras, the region test, the children's visibility, move timelines and cascades.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "animation/QxAbstractTimeline.h"
#include "asset/core/QxAssetViewTemplate.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "signal/event/QxInputEvent.h"
#include "view/QxSceneViewPriv.h"
#include "view/scroll/QxScrollingView.h"
#include "view/scroll/QxScrollingViewPriv.h"

using QxSceneViewDetail::AsView;
using QxScrollingViewDetail::Box;
using QxScrollingViewDetail::BoxInParent;

namespace {

constexpr float kDefaultCameraDistance = 10000.0f;
const char* const kCameraNames[4] = {"TopLeft", "TopRight", "BottomLeft", "BottomRight"};

// Closed intervals: touching counts.
bool Overlaps(float min1, float max1, float min2, float max2) { return max1 >= min2 && max2 >= min1; }

}  // namespace

// The node's size decides the box; the local bounding box is read only when neither width nor
// height is positive. All four corners go through the local matrix, so a rotated node gets the
// upright box that encloses it: 100 by 50 turned by 90 degrees gives x from -50 to 0 and y from 0
// to 100. Depth is taken as zero.
QxScrollingViewDetail::Box QxScrollingViewDetail::BoxInParent(CQXSceneNode& node) {
  const glm::vec3& size = node.GetSize();
  glm::vec2 low(0.0f);
  glm::vec2 high(size.x, size.y);
  if (size.x <= 0.0f && size.y <= 0.0f) {
    const CQXAABB& local = node.GetLocalBoundingBox();
    if (local.GetWidth() > 0.0f || local.GetHeight() > 0.0f) {
      low = glm::vec2(local.GetMin());
      high = glm::vec2(local.GetMax());
    }
  }
  const glm::mat4& matrix = node.GetLocalMatrix();
  // Starts inside out, so that the first corner sets both min and max.
  Box box{glm::vec2(FLT_MAX), glm::vec2(-FLT_MAX)};
  for (int corner = 0; corner < 4; ++corner) {
    const glm::vec4 point((corner & 1) ? high.x : low.x, (corner & 2) ? high.y : low.y, 0.0f, 1.0f);
    const glm::vec2 moved(matrix * point);
    box.min = glm::min(box.min, moved);
    box.max = glm::max(box.max, moved);
  }
  return box;
}

// ---- The rig ----

CQXSceneNode* CQXScrollingView::GetCameraRoot() const { return m_priv->cameraRoot; }

// Gives null for an index outside 0 to 3, and for each index until BuildCameraRig has filled the
// array.
CQXPerspectiveCameraSceneNode* CQXScrollingView::GetCamera(int32_t camera) const {
  return camera >= 0 && camera < 4 ? m_priv->cameras[static_cast<size_t>(camera)] : nullptr;
}

// Order matters here: the cameras are stored in the array before FitCameras walks it, and they get
// their field of view before Init runs on them.
void CQXScrollingView::BuildCameraRig() {
  Priv& p = *m_priv;
  CQXSceneManager* manager = GetSceneManager();
  auto root = std::make_unique<CQXSceneNode>(GetName() + "_ScrollingCamerasRoot");
  root->SetProperty("layoutable", "false");
  root->SetSceneManager(manager);
  root->Init();
  for (size_t i = 0; i < 4; ++i) {
    std::unique_ptr<CQXPerspectiveCameraSceneNode> camera =
        CQXPerspectiveCameraSceneNode::Create(GetName() + "_ScrollingCamera" + kCameraNames[i]);
    camera->SetSceneManager(manager);
    // Taken before the move below hands the camera to the root. The root owns the cameras; this
    // array only points at them.
    p.cameras[i] = camera.get();
    root->AddChild(std::move(camera));
  }
  // From here on cameraRoot is set, which the drawing, carousel and root position code tests to
  // learn whether there is a rig.
  p.cameraRoot = AddChild(std::move(root), 0);
  FitCameras();
  for (CQXPerspectiveCameraSceneNode* camera : p.cameras) camera->Init();
  // The cameras draw in the view's own space: the view, not the moving root, is their draw parent,
  // and the view draws its content once through each camera that runs (AppendDrawChildren).
  for (size_t i = 4; i-- > 0;) CQXSceneNode::DrawFirstIn(p.cameras[i], this);
}

// Needs no rig: empty camera slots are skipped. The distance comes from the template's description
// when there is one, else from the default.
void CQXScrollingView::FitCameras() {
  const glm::vec3& size = GetSize();
  // A view that has no size yet counts as one unit wide and high, so the field of view is never
  // computed from a zero or negative side.
  const float width = size.x > 0.0f ? size.x : 1.0f;
  const float height = size.y > 0.0f ? size.y : 1.0f;
  float distance = kDefaultCameraDistance;
  if (const std::shared_ptr<CQXAssetViewTemplate>& asset = GetTemplate(); asset != nullptr) {
    if (const std::shared_ptr<IQXViewTemplate>& description = asset->GetTemplate(); description != nullptr)
      distance = description->GetDefaultCameraDistance();
  }
  for (CQXPerspectiveCameraSceneNode* camera : m_priv->cameras) {
    if (camera != nullptr) camera->SetFieldOfViewForSize(distance, width, height);
  }
}

// The main camera frames the window; the others stand one content length further on, so that
// they show the content's copy one length before it.
void CQXScrollingView::PlaceCameras() {
  Priv& p = *m_priv;
  CQXPerspectiveCameraSceneNode* main = p.cameras[TopLeft];
  if (main == nullptr) return;
  // The other three are placed relative to the main camera, so it has to stand where it belongs
  // before this runs. With content 500 wide, TopRight stands 500 to its right.
  const glm::vec3 origin = main->GetPosition();
  const float width = p.controllers[0]->GetLength();
  const float height = p.controllers[1]->GetLength();
  p.cameras[TopRight]->SetPosition(origin + glm::vec3(width, 0.0f, 0.0f));
  p.cameras[BottomLeft]->SetPosition(origin + glm::vec3(0.0f, height, 0.0f));
  p.cameras[BottomRight]->SetPosition(origin + glm::vec3(width, height, 0.0f));
  // A camera one length further on shows only while its axis wraps; the diagonal one needs both
  // axes to wrap.
  p.cameras[TopRight]->SetVisibility(p.carouselActive[0]);
  p.cameras[BottomLeft]->SetVisibility(p.carouselActive[1]);
  p.cameras[BottomRight]->SetVisibility(p.carouselActive[0] && p.carouselActive[1]);
}

// The main camera comes first whenever there is a rig, and drawing and picking both go through the
// cameras in this order. Without a rig the list is empty, so a caller has to cope with zero, one,
// two or four entries.
std::vector<CQXPerspectiveCameraSceneNode*> CQXScrollingView::GetActiveCameras() const {
  const Priv& p = *m_priv;
  std::vector<CQXPerspectiveCameraSceneNode*> cameras;
  if (p.cameras[TopLeft] == nullptr) return cameras;
  cameras.push_back(p.cameras[TopLeft]);
  if (p.carouselActive[0]) cameras.push_back(p.cameras[TopRight]);
  if (p.carouselActive[1]) cameras.push_back(p.cameras[BottomLeft]);
  if (p.carouselActive[0] && p.carouselActive[1]) cameras.push_back(p.cameras[BottomRight]);
  return cameras;
}

// Controller positions run against the scroll direction: the window starts at minus the position.
// With the content's left edge at 20 and a position of -150, the window starts 150 into the
// content and the root goes to x = 170.
void CQXScrollingView::UpdateRootPosition() {
  Priv& p = *m_priv;
  if (p.cameraRoot == nullptr) return;
  const glm::vec3& origin = p.contentBounds.GetMin();
  p.cameraRoot->SetPosition(
      glm::vec3(origin.x - p.controllers[0]->GetPosition(), origin.y - p.controllers[1]->GetPosition(), 0.0f));
}

// Keeps a carousel's window within one turn of the content, so that the main camera and the one a
// length further on always cover it: the controller jumps by whole turns.
void CQXScrollingView::WrapCarousel(int32_t axis) {
  CQXMagnetScrollController& controller = *GetController(axis);
  const float length = controller.GetLength();
  // Without content there is no turn to jump by, and the divisions below would be by zero.
  if (length < FLT_EPSILON) return;
  const float half = GetSize()[axis] * 0.5f;
  const float windowStart = -controller.GetPosition();
  float shift = 0.0f;
  // True once the window's end passes the content's end. With a window of 300, a length of 1000
  // and a start of 900, 1050 exceeds 850, so the shift is one turn of 1000 and the start becomes
  // -100. The same picture then comes from the main camera for the content's beginning and from
  // the next camera for its tail.
  if (windowStart + half > length - half) {
    shift = std::ceil(((windowStart + half) - (length - half)) / length) * length;
  } else if (windowStart + length < 0.0f) {
    // The other side, where the window starts more than one length before the content. At a start
    // of -1200 with length 1000 the shift is -1000, which brings the start to -200.
    shift = -std::ceil((-length - windowStart) / length) * length;
  }
  if (shift != 0.0f) controller.SetViewport(false, controller.GetPosition() + shift, length);
}

// ---- Ranges and carousels ----

void CQXScrollingView::SetRangeForAxis(int32_t axis, float viewLength) {
  const size_t index = axis == Horizontal ? 0 : 1;
  Priv& p = *m_priv;
  CQXMagnetScrollController& controller = *p.controllers[index];
  // A wrapping axis has no ends to stop at, so it returns before the view length and the overpull
  // come into play. Callers must therefore change carouselActive before they set the range.
  if (p.carouselActive[index]) {
    controller.SetWrapping(true);
    controller.SetRange(false, 0.0f, 0.0f, 0.0f, 0.0f);
    return;
  }
  controller.SetWrapping(false);
  const float overpull = p.overpull[index];
  // Under this rule, content that fits the window gets no overpull; under the other rules the axis
  // keeps its overpull whether or not the content overflows.
  if (p.overpullRule[index] == OverpullIfOverflowing && !IsOverflowing(axis)) {
    controller.SetRange(true, 0.0f, viewLength, 0.0f, 0.0f);
  } else {
    controller.SetRange(true, 0.0f, viewLength, overpull, overpull);
  }
}

// Both axes get their new content length, at an unchanged position, before a range or a magnet
// line is set on either of them.
void CQXScrollingView::UpdateScrollRanges() {
  Priv& p = *m_priv;
  const glm::vec3& size = GetSize();
  const float lengths[2] = {p.contentBounds.GetWidth(), p.contentBounds.GetHeight()};
  for (int32_t axis = 0; axis < 2; ++axis) {
    CQXMagnetScrollController& controller = *GetController(axis);
    controller.SetViewport(true, controller.GetPosition(), lengths[axis]);
    EmitPosition(axis);
  }
  for (int32_t axis = 0; axis < 2; ++axis) SetRangeForAxis(axis, size[axis]);
  for (int32_t axis = 0; axis < 2; ++axis) ApplyMagnetLines(axis, size[axis], size[axis]);
}

// Runs in a fixed order: new lengths, overflow signals, carousels, ranges, snapping, then the
// children's moves and the cameras, which depend on the positions settled before them. The old
// bounds are not used.
void CQXScrollingView::OnContentBoundsChanged(const CQXAABB& /*previous*/) {
  Priv& p = *m_priv;
  const glm::vec3& size = GetSize();
  const float lengths[2] = {p.contentBounds.GetWidth(), p.contentBounds.GetHeight()};
  for (int32_t axis = 0; axis < 2; ++axis) {
    CQXMagnetScrollController& controller = *GetController(axis);
    controller.SetViewport(true, controller.GetPosition(), lengths[axis]);
  }
  // Has to come before the overflowing flags are written below, because it compares against their
  // old values.
  SignalOverflowChanges();
  UpdateCarousels();
  for (int32_t axis = 0; axis < 2; ++axis) p.overflowing[static_cast<size_t>(axis)] = IsOverflowing(axis);
  for (int32_t axis = 0; axis < 2; ++axis) SetRangeForAxis(axis, size[axis]);
  if (p.magnetKind[0] != Magnets::None || p.magnetKind[1] != Magnets::None) {
    // With magnets on either axis the snapping is put off to the clock; without any, both axes
    // settle at once.
    p.needsMagnetRefresh = true;
    ListenToClock();
  } else {
    for (int32_t axis = 0; axis < 2; ++axis) SettleAxisNow(axis);
  }
  UpdateChildMoves();
  PlaceCameras();
  UpdateRootPosition();
  p.needsVisibilityRefresh = true;
}

// Emits only for an axis whose state differs from the stored flag. It does not store the new
// state: the caller does, and a second call before that would emit again.
void CQXScrollingView::SignalOverflowChanges() {
  const Priv& p = *m_priv;
  if (IsOverflowing(Horizontal) != p.overflowing[0]) HorizontalOverflowChanged.Emit(IsOverflowing(Horizontal));
  if (IsOverflowing(Vertical) != p.overflowing[1]) VerticalOverflowChanged.Emit(IsOverflowing(Vertical));
}

// A carousel needs the extra cameras, so nothing is switched before the rig exists. Only an axis
// whose wanted state differs from its present one is switched, which keeps repeated calls cheap
// and silent.
void CQXScrollingView::UpdateCarousels() {
  Priv& p = *m_priv;
  if (p.cameraRoot == nullptr) return;
  for (int32_t axis = 0; axis < 2; ++axis) {
    const int32_t mode = p.carouselMode[static_cast<size_t>(axis)];
    const bool active = mode == CarouselAlways || (mode == CarouselIfOverflowing && IsOverflowing(axis));
    if (active != p.carouselActive[static_cast<size_t>(axis)]) SetCarouselActive(axis, active);
  }
}

// The flag is changed before UpdateScrollRanges in both directions, since SetRangeForAxis picks
// the wrapping or the bounded range by it.
void CQXScrollingView::SetCarouselActive(int32_t axis, bool active) {
  Priv& p = *m_priv;
  const size_t index = axis == Horizontal ? 0 : 1;
  CQXMagnetScrollController& controller = *p.controllers[index];
  if (active) {
    p.carouselActive[index] = true;
    UpdateScrollRanges();
  } else {
    // Back in the window's own units: first onto the wrapped turn, then, when the window reaches
    // past the content's end, onto the nearer end.
    const float fraction = GetScrollFraction(axis);
    // Off first, so that this move is not wrapped back by a turn.
    p.carouselActive[index] = false;
    controller.ScrollToFraction(true, fraction);
    UpdateScrollRanges();
    const float length = controller.GetLength();
    // The largest scroll fraction at which the window still ends inside the content. With length
    // 1000 and a window of 300 it is 0.7. The stretch beyond is split in the middle, at 0.85: a
    // fraction of 0.8 goes to the end and 0.9 goes to the start.
    const float inside = length >= FLT_EPSILON ? (length - GetSize()[axis]) / length : 0.0f;
    if (fraction > inside) controller.ScrollToFraction(true, fraction > inside + (1.0f - inside) * 0.5f ? 0.0f : 1.0f);
  }
  // Whichever way the axis was switched, the cameras' offsets and visibility and the root's place
  // depend on the new flag and position.
  PlaceCameras();
  UpdateRootPosition();
  OnContentPositionChanged(axis, active);
  EmitPosition(axis);
  p.needsVisibilityRefresh = true;
}

// ---- Drawing and picking ----

void CQXScrollingView::AppendDrawChildren(CQXDrawList& drawList, const CQXSceneNode* cameraFilter) {
  const Priv& p = *m_priv;
  if (p.cameraRoot == nullptr) {
    CQXSceneView::AppendDrawChildren(drawList, cameraFilter);
    return;
  }
  // Each content child builds its draw list once for each active camera, up to four times in a
  // single pass, so its BuildDrawList must bear being repeated. The matrix push and pop keep one
  // camera's transform from reaching the next.
  for (CQXPerspectiveCameraSceneNode* camera : GetActiveCameras()) {
    drawList.Add(CQXDrawList::PushMatrix);
    AppendCameraMatrix(drawList, camera);
    VisitDrawChildren(drawList, cameraFilter, [&](CQXSceneNode* child) {
      // The rig and any camera node are not content, so they are left out of the copies.
      if (child == p.cameraRoot || child->IsCameraKind()) return false;
      child->BuildDrawList(drawList, cameraFilter);
      return true;
    });
    drawList.Add(CQXDrawList::PopMatrix);
  }
}

// While Pick tries its cameras, pickCamera overrides the main one here, which is how the base
// class's pick is steered through each camera in turn.
CQXSceneNode* CQXScrollingView::GetTopmostCamera() const {
  const Priv& p = *m_priv;
  if (p.pickCamera != nullptr) return p.pickCamera;
  if (p.cameras[TopLeft] != nullptr) return p.cameras[TopLeft];
  return CQXSceneView::GetTopmostCamera();
}

// A clip box counts only when clipping is on and the box has an area; otherwise the base class's
// box stands.
CQXAABB CQXScrollingView::GetDrawWorldBoundingBox() const {
  const CQXAABB& clip = GetClipBox();
  if (IsClippingEnabled() && clip.GetWidth() > 0.0f && clip.GetHeight() > 0.0f) return clip;
  return CQXSceneView::GetDrawWorldBoundingBox();
}

// Pick events with two or more active cameras are tried once per camera; everything else goes
// straight to the base class. A hit on a descendant ends the search, while a hit on the view
// itself is only remembered, as a later camera may still find a child there.
bool CQXScrollingView::Pick(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXActionEvent* event) {
  Priv& p = *m_priv;
  const std::vector<CQXPerspectiveCameraSceneNode*> cameras = GetActiveCameras();
  if (event == nullptr || event->GetType() != CQXEvent::ActionPick || cameras.size() < 2)
    return CQXSceneView::Pick(dispatcher, event);
  const CQXRay received = event->pickRay;
  CQXEventTarget* const before = event->GetTarget();
  bool viewHit = false;
  for (CQXPerspectiveCameraSceneNode* camera : cameras) {
    // Each try starts from the event as it was received: the ray, target and stopped flag left by
    // the last camera must not leak into this one.
    event->pickRay = received;
    event->SetTarget(before);
    event->SetPropagationStopped(false);
    p.pickCamera = camera;
    const bool handled = CQXSceneView::Pick(dispatcher, event);
    p.pickCamera = nullptr;
    auto* target = dynamic_cast<CQXSceneNode*>(event->GetTarget());
    // Returns with the event as this pick left it, so the target and the ray belong to the camera
    // that found the child.
    if (handled && target != nullptr && target != this && IsAncestorOf(this, target)) return true;
    if (handled && target == this) viewHit = true;
  }
  // No child was hit. The ray goes back to the received one, and the event then names either this
  // view, if some camera hit it, or the target it came with.
  event->pickRay = received;
  if (!viewHit) {
    event->SetTarget(before);
    event->SetPropagationStopped(false);
    return false;
  }
  event->SetTarget(this);
  event->SetPropagationStopped(true);
  return true;
}

// ---- Children in the window ----

CQXAABB CQXScrollingView::ComputeContentBounds() {
  const Priv& p = *m_priv;
  // The first child's box seeds the bounds, so the parent's origin is not drawn in: a single child
  // from (50, 20) to (150, 80) gives exactly that box. With no visible child the result is a
  // default box.
  bool any = false;
  glm::vec2 low(0.0f);
  glm::vec2 high(0.0f);
  for (size_t i = 0; i < GetChildCount(); ++i) {
    CQXSceneNode* child = GetChild(static_cast<int32_t>(i));
    if (child == p.cameraRoot || !child->IsVisible()) continue;
    const Box box = BoxInParent(*child);
    low = any ? glm::min(low, box.min) : box.min;
    high = any ? glm::max(high, box.max) : box.max;
    any = true;
  }
  return any ? CQXAABB(glm::vec3(low, 0.0f), glm::vec3(high, 0.0f)) : CQXAABB();
}

// Climbs from any descendant to the direct child that holds it. Gives null for nodes in the camera
// rig, for nodes outside the view and for the view itself.
CQXSceneNode* CQXScrollingView::FindContentChild(CQXSceneNode* node) const {
  for (CQXSceneNode* current = node; current != nullptr; current = current->GetParent()) {
    if (current->GetParent() == this) return current == m_priv->cameraRoot ? nullptr : current;
  }
  return nullptr;
}

// Compares the child with the window in coordinates that start at the content's corner. The factor
// grows the window about its centre: a window of 300 starting at 100 with factor 2 covers -50 to
// 550. Touching edges count as inside.
bool CQXScrollingView::IsChildInRegion(CQXSceneNode* child, float factor) {
  const Priv& p = *m_priv;
  if (child == nullptr || child->GetParent() != this || child == p.cameraRoot) return false;
  const glm::vec2 origin(p.contentBounds.GetMin());
  Box box = BoxInParent(*child);
  box.min -= origin;
  box.max -= origin;
  glm::vec2 size(GetSize());
  glm::vec2 start(-p.controllers[0]->GetPosition(), -p.controllers[1]->GetPosition());
  if (std::fabs(factor - 1.0f) >= FLT_EPSILON) {
    const glm::vec2 centre = start + size * 0.5f;
    size *= factor;
    start = centre - size * 0.5f;
  }
  const auto hits = [&](float dx, float dy) {
    glm::vec2 low = start + glm::vec2(dx, dy);
    glm::vec2 high = low + size;
    // A window grown past the float range covers the whole axis (low + size would be -inf + inf).
    for (int axis = 0; axis < 2; ++axis) {
      if (!std::isfinite(size[axis])) {
        low[axis] = -INFINITY;
        high[axis] = INFINITY;
      }
    }
    return Overlaps(box.min.x, box.max.x, low.x, high.x) && Overlaps(box.min.y, box.max.y, low.y, high.y);
  };
  if (hits(0.0f, 0.0f)) return true;
  const float width = p.controllers[0]->GetLength();
  const float height = p.controllers[1]->GetLength();
  // On a wrapping axis the window is also tested one length further on. With length 1000 and a
  // window from -100 to 200, a child at 900 to 950 is found through the copy from 900 to 1200. A
  // grown window can reach into the neighbouring turns as well, so the turn before and the second
  // one after are tried too.
  const bool wide = factor > 1.0f;
  if (p.carouselActive[0] && (hits(width, 0.0f) || (wide && (hits(-width, 0.0f) || hits(2.0f * width, 0.0f)))))
    return true;
  if (p.carouselActive[1] && (hits(0.0f, height) || (wide && (hits(0.0f, -height) || hits(0.0f, 2.0f * height)))))
    return true;
  return p.carouselActive[0] && p.carouselActive[1] &&
         (hits(width, height) || (wide && (hits(-width, -height) || hits(2.0f * width, 2.0f * height))));
}

// The same regions as in IsChildInRegion, for one axis. The first span is the window itself; a
// wrapping axis adds a second, and a factor above 1 two more. Spans may overlap, so a caller that
// gathers items from them can meet an item twice.
std::vector<std::pair<float, float>> CQXScrollingView::GetRegionSpans(int32_t axis, float factor) const {
  const Priv& p = *m_priv;
  const size_t a = axis == Horizontal ? 0 : 1;
  float size = GetSize()[static_cast<int>(a)];
  float start = -p.controllers[a]->GetPosition();
  if (std::fabs(factor - 1.0f) >= FLT_EPSILON) {
    const float centre = start + size * 0.5f;
    size *= factor;
    start = centre - size * 0.5f;
  }
  // Moves the span into the children's own space, so it can be compared directly with what
  // GetChildSpan gives. IsChildInRegion instead subtracts this corner from the child's box.
  start += p.contentBounds.GetMin()[static_cast<int>(a)];
  // A factor that grows the window past the float range (a list that keeps every item) covers
  // everything: start + size would be -inf + inf.
  const bool everything = !std::isfinite(size);
  const auto span = [&](float from) {
    return everything ? std::pair<float, float>(-INFINITY, INFINITY) : std::pair<float, float>(from, from + size);
  };
  std::vector<std::pair<float, float>> spans{span(start)};
  if (!p.carouselActive[a]) return spans;
  const float turn = p.controllers[a]->GetLength();
  spans.push_back(span(start + turn));
  if (factor > 1.0f) {
    spans.push_back(span(start - turn));
    spans.push_back(span(start + 2.0f * turn));
  }
  return spans;
}

void CQXScrollingView::GetChildSpan(CQXSceneNode& child, int32_t axis, float& low, float& high) {
  const Box box = BoxInParent(child);
  const int a = axis == Horizontal ? 0 : 1;
  low = box.min[a];
  high = box.max[a];
}

// Returns a copy of the list, because refreshing runs hooks and signals that may add or remove
// children during the loop. The camera root is in it too and is turned away by
// RefreshChildVisibility.
std::vector<CQXSceneNode*> CQXScrollingView::CollectChildrenToRefresh() {
  std::vector<CQXSceneNode*> children;
  children.reserve(GetChildCount());
  for (size_t i = 0; i < GetChildCount(); ++i) children.push_back(GetChild(static_cast<int32_t>(i)));
  return children;
}

void CQXScrollingView::RefreshVisibility() {
  // A slot may take a child away meanwhile: each is checked to be still a child.
  for (CQXSceneNode* child : CollectChildrenToRefresh()) RefreshChildVisibility(child);
}

// Acts only on a change. The set is updated before the hooks and the signal run, so code called
// from them already sees the new state, and the signal comes last, after the child's moves have
// been set.
void CQXScrollingView::RefreshChildVisibility(CQXSceneNode* child) {
  Priv& p = *m_priv;
  if (child == nullptr || child == p.cameraRoot || child->GetParent() != this) return;
  const bool inView = IsChildInView(child);
  const bool listed = p.visibleChildren.count(child) != 0;
  if (inView == listed) return;
  if (inView) {
    p.visibleChildren.insert(child);
  } else {
    p.visibleChildren.erase(child);
  }
  OnChildInViewChanged(child, inView);
  AfterChildInViewChanged(child, inView);
  (inView ? ChildEnteredView : ChildLeftView).Emit(child);
}

// Takes any descendant and measures the direct child that holds it. FLT_MAX for a node that is not
// content makes it lose every search for the nearest child.
float CQXScrollingView::GetDistanceToMagnet(int32_t axis, CQXSceneNode* node) {
  const Priv& p = *m_priv;
  CQXSceneNode* child = FindContentChild(node);
  if (child == nullptr) return FLT_MAX;
  const size_t index = axis == Horizontal ? 0 : 1;
  const int a = static_cast<int>(index);
  const CQXMagnetScrollController& controller = *p.controllers[index];
  const Box box = BoxInParent(*child);
  // The child in window coordinates.
  const float windowStart = -controller.GetPosition();
  const float start = box.min[a] - p.contentBounds.GetMin()[a] - windowStart;
  const float end = box.max[a] - p.contentBounds.GetMin()[a] - windowStart;
  const auto distanceAt = [&](float shift) {
    const float begin = start + shift;
    const float finish = end + shift;
    switch (p.magnetKind[index]) {
      case Magnets::BeginAndEnd:
        return std::min(std::fabs(begin - controller.GetBeginOffset()), std::fabs(finish - controller.GetEndOffset()));
      case Magnets::Center:
        // For a centre magnet the begin offset holds the line's place. A child from 120 to 220
        // with a line at 150 has its centre at 170, so the distance is 20.
        return std::fabs((begin + finish) * 0.5f - controller.GetBeginOffset());
      case Magnets::Begin:
        return std::fabs(begin - controller.GetBeginOffset());
      case Magnets::End:
        return std::fabs(finish - controller.GetEndOffset());
      default:
        return std::fabs(begin);
    }
  };
  float distance = distanceAt(0.0f);
  const float length = controller.GetLength();
  if (p.carouselActive[index] && length >= FLT_EPSILON) {
    // The window may stand a turn away from the child: its copies a turn before and after count.
    const float turns = std::floor(-start / length);
    // The first shift brings the child's start to the window's start or less than one length
    // before it; the others try a turn on either side. With start -1900 and length 1000, turns is
    // 1 and the copies start at -900, 100 and -1900.
    for (const float shift : {turns * length, (turns + 1.0f) * length, (turns - 1.0f) * length})
      distance = std::min(distance, distanceAt(shift));
  }
  return distance;
}

// A child that leaves the view is left as it is. For one that enters, the cascade is settled first
// and then its move timelines are set to its place in the window.
void CQXScrollingView::OnChildInViewChanged(CQXSceneNode* child, bool inView) {
  if (!inView) return;
  if (CQXSceneView* view = AsView(child)) {
    // A child that scrolls in shows its cascaded-in state.
    if (CQXAbstractTimeline* cascade = view->GetTimeline("CascadeIn", Auto)) {
      if (cascade->IsRunning()) {
        cascade->Stop();
      } else {
        cascade->SeekToPercentage(1.0f);
      }
    }
  }
  const glm::vec2 fractions = ComputeMoveFractions(child);
  AnimateChildMove(child, fractions);
  AfterChildMoveAnimated(child, fractions);
}

// Per axis, 0 means the child ends just where the window starts, 1 that it starts just where the
// window ends. With a window of 300 starting at 100 and a child from 200 to 300, the value is 200
// / 400 = 0.5, the middle. Values outside 0 to 1 are returned unclamped, and an axis with no
// extent stays 0.
glm::vec2 CQXScrollingView::ComputeMoveFractions(CQXSceneNode* child) {
  const Priv& p = *m_priv;
  const glm::vec2 origin(p.contentBounds.GetMin());
  const Box box = BoxInParent(*child);
  glm::vec2 fractions(0.0f);
  for (int axis = 0; axis < 2; ++axis) {
    const CQXMagnetScrollController& controller = *p.controllers[static_cast<size_t>(axis)];
    const float length = controller.GetLength();
    const bool carousel = p.carouselActive[static_cast<size_t>(axis)] && length >= FLT_EPSILON;
    float windowStart = -controller.GetPosition();
    // Brings the window's start into one turn from 0 up to the length, so that only the child and
    // its copy one length later need comparing.
    if (carousel) windowStart -= length * std::floor(windowStart / length);
    const float span = box.Length(axis) + GetSize()[axis];
    if (std::fabs(span) < FLT_EPSILON) continue;
    const float end = box.max[axis] - origin[axis];
    float fraction = (end - windowStart) / span;
    if (carousel) {
      const float copy = (end - windowStart + length) / span;
      // The copy nearer the middle wins. With length 1000, a window of 300 starting at 900 and a
      // child from 0 to 100, the child itself gives -2 and its copy 0.5, so 0.5 is used.
      if (std::fabs(copy - 0.5f) < std::fabs(fraction - 0.5f)) fraction = copy;
    }
    fractions[axis] = fraction;
  }
  return fractions;
}

void CQXScrollingView::UpdateChildMoves() {
  // A local copy, so the hooks called in the loop cannot disturb the iteration by changing the
  // visible set.
  const std::vector<CQXSceneNode*> children = GetVisibleChildren();
  for (CQXSceneNode* child : children) {
    const glm::vec2 fractions = ComputeMoveFractions(child);
    AnimateChildMove(child, fractions);
    AfterChildMoveAnimated(child, fractions);
  }
}

// Sets the timelines to a point rather than playing them, so they follow the scrolling. Children
// that are not views are skipped.
void CQXScrollingView::AnimateChildMove(CQXSceneNode* child, const glm::vec2& fractions) {
  CQXSceneView* view = AsView(child);
  if (view == nullptr) return;
  const float horizontal = std::clamp(fractions.x, 0.0f, 1.0f);
  const float vertical = std::clamp(fractions.y, 0.0f, 1.0f);
  if (CQXAbstractTimeline* move = view->GetTimeline("MoveHorizontal", Auto)) move->SeekToPercentage(horizontal);
  if (CQXAbstractTimeline* move = view->GetTimeline("MoveVertical", Auto)) move->SeekToPercentage(vertical);
  CQXAbstractTimeline* move = view->GetTimeline("Move", Auto);
  if (move == nullptr) return;
  const bool h = IsScrollEnabled(Horizontal);
  const bool v = IsScrollEnabled(Vertical);
  const bool hOverflows = IsOverflowing(Horizontal);
  const bool vOverflows = IsOverflowing(Vertical);
  float value = 0.0f;
  // \"Move\" follows a single axis when only that one can scroll, or when both can and only that
  // one overflows.
  if ((h && !v) || (h && v && hOverflows && !vOverflows)) {
    value = fractions.x;
  } else if ((v && !h) || (h && v && vOverflows && !hOverflows)) {
    value = fractions.y;
  } else {
    const auto fromEdge = [](float x) { return x > 0.5f ? 1.0f - x : x; };
    // In every other case, including neither axis scrolling, the value is the distance to the
    // nearest edge: fractions of 0.5 and 0.8 give 0.2. It peaks at 0.5 for a centred child, so
    // this branch never plays the second half of the timeline.
    value = std::min(fromEdge(fractions.x), fromEdge(fractions.y));
  }
  move->SeekToPercentage(std::clamp(value, 0.0f, 1.0f));
}

// ---- Children coming and going ----

void CQXScrollingView::OnChildAddedInternal(CQXSceneNode* child) {
  CQXSceneView::OnChildAddedInternal(child);
  // Only marks the visibility as due, so the child is not listed or announced as in view at this
  // point.
  m_priv->needsVisibilityRefresh = true;
}

void CQXScrollingView::OnChildRemovedInternal(CQXSceneNode* child) {
  CQXSceneView::OnChildRemovedInternal(child);
  // The cascade groups and the visible set refer to the child by plain pointer, so both have to
  // let go of it here. RefreshChildVisibility could not do it later, as it ignores nodes whose
  // parent is no longer this view. The signal goes out only if the child was in view.
  RemoveCascadeTimelines(child);
  if (m_priv->visibleChildren.erase(child) != 0) ChildLeftView.Emit(child);
}

// Drops the timelines owned by the node or by anything below it, from both the in and the out
// group.
void CQXScrollingView::RemoveCascadeTimelines(CQXSceneNode* node) {
  for (auto& group : m_priv->cascadeChildren) {
    if (group == nullptr) continue;
    group->RemoveTimelinesIf([node](CQXAbstractTimeline* timeline) {
      const std::shared_ptr<CQXSceneNodeProxy>& owner = timeline->GetOwner();
      const CQXSceneNode* owned = owner != nullptr ? owner->GetNode() : nullptr;
      return owned == node || IsAncestorOf(node, owned);
    });
  }
}

// ---- Cascades ----

CQXAbstractTimeline* CQXScrollingView::GetTimeline(const CQXString& markerName, int32_t scope) {
  // Once connected, a wrapper stands in for the view's own timeline of that name. A caller that
  // asks for \"CascadeIn\" and starts it therefore also starts the children's group and raises
  // Started.
  const Priv& p = *m_priv;
  if (scope == Auto || scope == Own) {
    if (p.cascadeWrappers[0] != nullptr && markerName == "CascadeIn") return p.cascadeWrappers[0].get();
    if (p.cascadeWrappers[1] != nullptr && markerName == "CascadeOut") return p.cascadeWrappers[1].get();
  }
  return CQXSceneView::GetTimeline(markerName, scope);
}

// Can be called again: a kind that is connected is skipped, and one whose timeline was not found
// is looked up anew. Each wrapper holds the view's own timeline and an empty group, which
// OnCascadeStarted fills at every start.
void CQXScrollingView::ConnectCascades() {
  Priv& p = *m_priv;
  for (size_t kind = 0; kind < 2; ++kind) {
    if (p.cascadeWrappers[kind] != nullptr) continue;
    CQXAbstractTimeline* own = CQXSceneView::GetTimeline(kind == 0 ? "CascadeIn" : "CascadeOut", Auto);
    if (own == nullptr) continue;
    p.cascadeChildren[kind] = std::make_unique<CQXParallelTimelineGroup>();
    p.cascadeWrappers[kind] = std::make_unique<StartDetectingTimelineGroup>();
    p.cascadeWrappers[kind]->SetOwner(this);
    p.cascadeWrappers[kind]->AddTimeline(own);
    p.cascadeWrappers[kind]->AddTimeline(p.cascadeChildren[kind].get());
    if (kind == 0) {
      p.cascadeWrappers[kind]->Started.Connect(*this, &CQXScrollingView::OnCascadeInStarted);
    } else {
      p.cascadeWrappers[kind]->Started.Connect(*this, &CQXScrollingView::OnCascadeOutStarted);
    }
  }
}

void CQXScrollingView::OnCascadeStarted(int32_t kind) {
  Priv& p = *m_priv;
  CQXParallelTimelineGroup* group = p.cascadeChildren[static_cast<size_t>(kind)].get();
  if (group == nullptr) return;
  // Layout and visibility are brought up to date first, because the set of visible children and
  // their places decide who takes part and in what order.
  LayOutNow();
  if (p.cameraRoot != nullptr) RefreshVisibility();
  // The group is rebuilt for each start, so children from an earlier run do not linger in it.
  group->RemoveAllTimelines();
  std::vector<CQXSceneNode*> children;
  for (CQXSceneNode* child : p.visibleChildren) {
    if (GetCascadeTimeline(kind, child) != nullptr) children.push_back(child);
  }
  const std::vector<CQXSceneNode*> order = ComputeCascadeOrder(children);
  for (size_t i = 0; i < order.size(); ++i) {
    // With a delay of 50 the children start at 0, 50, 100 and so on. A negative delay counts as 0;
    // cast to unsigned as it is, it would become a huge offset.
    group->AddTimelineWithOffset(GetCascadeTimeline(kind, order[i]),
                                 static_cast<uint64_t>(i) * static_cast<uint64_t>(std::max(p.cascadeDelay, 0)));
  }
}

CQXAbstractTimeline* CQXScrollingView::GetCascadeTimeline(int32_t kind, CQXSceneNode* child) {
  CQXSceneView* view = AsView(child);
  return view != nullptr ? view->GetTimeline(kind == 0 ? "CascadeIn" : "CascadeOut", Auto) : nullptr;
}

// Sorts by distance from the window's centre, nearest first. Squared distances give the same order
// without a root.
std::vector<CQXSceneNode*> CQXScrollingView::ComputeCascadeOrder(const std::vector<CQXSceneNode*>& children) {
  const Priv& p = *m_priv;
  const glm::vec2 origin(p.contentBounds.GetMin());
  const glm::vec2 start(-p.controllers[0]->GetPosition(), -p.controllers[1]->GetPosition());
  const glm::vec2 centre = glm::vec2(GetSize()) * 0.5f;
  const glm::vec2 turn(p.controllers[0]->GetLength(), p.controllers[1]->GetLength());
  // The child's centre in the window, as the nearest camera that draws it shows it.
  const auto distance = [&](CQXSceneNode* child) {
    const Box box = BoxInParent(*child);
    const glm::vec2 at = (box.min + box.max) * 0.5f - origin - start - centre;
    float best = at.x * at.x + at.y * at.y;
    for (const glm::vec2 shift : {glm::vec2(turn.x, 0.0f), glm::vec2(0.0f, turn.y), turn}) {
      // A copy counts only if its camera is active: a shift along an axis needs that axis to wrap,
      // the diagonal one needs both. With length 1000, a window of 300 starting at -100 and a
      // child centred at 950, the child itself is 900 away and its copy only 100.
      if ((shift.x != 0.0f && !p.carouselActive[0]) || (shift.y != 0.0f && !p.carouselActive[1])) continue;
      const glm::vec2 copy = at - shift;
      best = std::min(best, copy.x * copy.x + copy.y * copy.y);
    }
    return best;
  };
  std::vector<std::pair<float, CQXSceneNode*>> keyed;
  keyed.reserve(children.size());
  for (CQXSceneNode* child : children) keyed.emplace_back(distance(child), child);
  // Compares distances alone; the stable sort keeps children at equal distance in the order they
  // were passed in.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<CQXSceneNode*> order;
  order.reserve(keyed.size());
  for (const auto& entry : keyed) order.push_back(entry.second);
  return order;
}
