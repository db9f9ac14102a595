/*
 * Keeps a tree of rectangles in which each node caches its world position and scale, so drawing,
 * hit tests and focus searches read finished values instead of walking up to the root. Setting a
 * position or scale pushes new world values down the whole subtree at once. Layout and property
 * animations move and scale views through those same setters, while sizes are written directly
 * because no cached value depends on them. Key and pointer input travels from parent to children
 * until one of them reports it handled. Focus is a state stored on the views themselves and found
 * by searching the tree, so changes to it should go through FocusView or MoveFocus.
 */
#include "overlay/geo/QxGeoView.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "animation/QxTimeInterpolator.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxAABB.h"
#include "overlay/QxGeometryBatch.h"
#include "signal/event/QxInputEvent.h"
#include "view/QxFocus.h"

namespace {

constexpr const char* kGeoViewTag = "CQXGeoView";

// True when at least one bit of the mask is set, so a combined mask such as FillWidth | FillHeight
// asks for either, not both.
bool Has(uint16_t flags, uint16_t bit) { return (flags & bit) != 0; }

// On a type it cannot read it returns false and leaves out untouched, which lets ApplyProperty and
// OnUpdate skip a mismatched value instead of writing a made-up one.
bool ReadScalar(const CQXAny& value, float& out) {
  if (const float* f = value.Get<float>()) {
    out = *f;
    return true;
  }
  // Literals such as 0.0 or 30 arrive as double or int: take them as the float they stand for.
  if (const double* d = value.Get<double>()) {
    out = static_cast<float>(*d);
    return true;
  }
  if (const int* i = value.Get<int>()) {
    out = static_cast<float>(*i);
    return true;
  }
  return false;
}

bool ReadVector(const CQXAny& value, glm::vec2& out) {
  if (const glm::vec2* v = value.Get<glm::vec2>()) {
    out = *v;
    return true;
  }
  return false;
}

bool IsVectorProperty(CQXGeoView::PropertyType type) {
  return type == CQXGeoView::Position || type == CQXGeoView::Size;
}

// Wraps the value in the type ReadVector or ReadScalar will look for later: a glm::vec2 for
// Position and Size, a float for the rest. A type outside the enum gives a default CQXAny.
CQXAny ReadProperty(const CQXGeoView& view, CQXGeoView::PropertyType type) {
  switch (type) {
    case CQXGeoView::Position:
      return CQXAny(view.GetPosition());
    case CQXGeoView::PositionX:
      return CQXAny(view.GetPosition().x);
    case CQXGeoView::PositionY:
      return CQXAny(view.GetPosition().y);
    case CQXGeoView::Scale:
      return CQXAny(view.GetScale());
    case CQXGeoView::Size:
      return CQXAny(view.size);
    case CQXGeoView::Width:
      return CQXAny(view.size.x);
    case CQXGeoView::Height:
      return CQXAny(view.size.y);
  }
  return CQXAny();
}

void ApplyProperty(CQXGeoView& view, CQXGeoView::PropertyType type, const CQXAny& value) {
  glm::vec2 v(0.0f);
  float f = 0.0f;
  // The value is checked before anything is written, so an end value of the wrong kind, such as a
  // float for Position, leaves the view as it was.
  if (IsVectorProperty(type) ? !ReadVector(value, v) : !ReadScalar(value, f)) return;
  switch (type) {
    case CQXGeoView::Position:
      view.SetPosition(v);
      break;
    case CQXGeoView::PositionX:
      // One axis is animated by writing both, with the other read back at this moment. PositionX
      // and PositionY can therefore run side by side without undoing each other.
      view.SetPosition(glm::vec2(f, view.GetPosition().y));
      break;
    case CQXGeoView::PositionY:
      view.SetPosition(glm::vec2(view.GetPosition().x, f));
      break;
    case CQXGeoView::Scale:
      view.SetScale(f);
      break;
    case CQXGeoView::Size:
      // Size is assigned without a setter because children inherit only position and scale from
      // their parent. They react to a new size at the next Layout.
      view.size = v;
      break;
    case CQXGeoView::Width:
      view.size.x = f;
      break;
    case CQXGeoView::Height:
      view.size.y = f;
      break;
  }
}

// Returns x, y, width and height, not two corners. A view of size 50 x 20 at world scale 2 covers
// 100 x 40 pixels.
glm::vec4 WorldRect(const CQXGeoView& view) {
  const glm::vec2& p = view.GetWorldPosition();
  const float s = view.GetWorldScale();
  return glm::vec4(p.x, p.y, view.size.x * s, view.size.y * s);
}

// The focus searches know scene views only as keys they hand back; a Geo view rides in that slot
// and is never dereferenced as a scene view (the empty filter asks nothing of it).
CQXSceneView* AsKey(CQXGeoView* view) { return reinterpret_cast<CQXSceneView*>(view); }
CQXGeoView* FromKey(CQXSceneView* key) { return reinterpret_cast<CQXGeoView*>(key); }

CQXFocusRegion RegionOf(const CQXGeoView& view) {
  const glm::vec4 r = WorldRect(view);
  // Turns width and height into a far corner, and gives the flat rectangle a small depth because
  // the focus searches work on three-dimensional boxes.
  return CQXFocusRegion(CQXAABB(glm::vec3(r.x, r.y, 0.0f), glm::vec3(r.x + r.z, r.y + r.w, 0.1f)));
}

}  // namespace

struct CQXGeoView::Priv {
  // List order is also stacking order: the last child is drawn on top and is offered input first.
  std::vector<std::shared_ptr<CQXGeoView>> children;
  glm::vec2 contentSize{0.0f, 0.0f};
  // worldPosition and worldScale are derived from the parent's world values and the local pair
  // below. Whoever changes a local value or the parent link has to refresh them.
  glm::vec2 worldPosition{0.0f, 0.0f};
  float worldScale = 1.0f;
  glm::vec2 localPosition{0.0f, 0.0f};
  float localScale = 1.0f;
  // Weak, because the parent already owns this view through children. A strong link back would
  // keep both alive for good.
  std::weak_ptr<CQXGeoView> parent;
  // Holds at most one entry per property type, since AnimateProperty removes the old one before
  // adding. A finished entry stays until it is replaced or stopped.
  std::vector<std::shared_ptr<PropertyAnimation>> animations;
};

// ---- Property animation ----

CQXGeoView::PropertyAnimation::PropertyAnimation(const std::shared_ptr<CQXGeoView>& target, PropertyType type,
                                                 const CQXAny& endValue, uint64_t durationMs,
                                                 CQXTimeInterpolator* interpolator)
    : m_target(target),
      m_type(type),
      m_durationMs(durationMs),
      m_endValue(endValue),
      m_interpolator(interpolator != nullptr ? interpolator : CQXInterpolateQuadEaseInEaseOut::GetShared()) {
  // The start is the property's value right now, so an animation that replaces another halfway
  // carries on from where the view stands and does not jump.
  if (target != nullptr) m_startValue = ReadProperty(*target, type);
  QxGetFrameworkTime().AddUpdateListener(this);
}

CQXGeoView::PropertyAnimation::~PropertyAnimation() = default;

// Returns true while there is more to animate, and false once the end is reached or the view is
// gone. With start 100, end 300 and an eased factor of 0.5, this step writes 200.
bool CQXGeoView::PropertyAnimation::OnUpdate(uint64_t elapsedMicroseconds) {
  m_elapsedMs += elapsedMicroseconds / 1000;
  // A duration of 0 always ends here on the first update, so the division further down never sees
  // a zero duration.
  if (m_elapsedMs >= m_durationMs) {
    // Completing may destroy this animation (a slot that animates the property again), so nothing
    // of it is touched afterwards; it has already left the clock.
    Complete();
    return false;
  }
  const std::shared_ptr<CQXGeoView> target = m_target.lock();
  if (target == nullptr) return false;
  const float e = m_interpolator->Interpolate(static_cast<float>(m_elapsedMs) / static_cast<float>(m_durationMs));
  if (IsVectorProperty(m_type)) {
    glm::vec2 start(0.0f);
    glm::vec2 end(0.0f);
    if (ReadVector(m_startValue, start) && ReadVector(m_endValue, end))
      ApplyProperty(*target, m_type, CQXAny(start + e * (end - start)));
  } else {
    float start = 0.0f;
    float end = 0.0f;
    if (ReadScalar(m_startValue, start) && ReadScalar(m_endValue, end))
      ApplyProperty(*target, m_type, CQXAny(start + e * (end - start)));
  }
  return true;
}

void CQXGeoView::PropertyAnimation::Complete() {
  // A finished animation stays with its view until replaced; stopping it then must not announce
  // its end a second time.
  if (m_completed) return;
  // Set before the end value is applied and the signal goes out, so a slot that calls back into
  // Complete returns at once.
  m_completed = true;
  if (CQXTime* clock = GetClock()) clock->RemoveUpdateListener(this);
  // This strong reference keeps the view alive through the emission, even if a slot drops the last
  // other pointer to it.
  const std::shared_ptr<CQXGeoView> target = m_target.lock();
  if (target == nullptr) return;
  // Copied to the stack because a slot may destroy this animation while the signal is still being
  // delivered.
  const PropertyType type = m_type;
  // Writes the end value itself rather than an interpolated one, so the property lands on it
  // exactly however late the last update came.
  ApplyProperty(*target, type, m_endValue);
  target->AnimationCompleted.Emit(type);
}

// ---- Construction and tree ----

CQXGeoView::CQXGeoView(const glm::vec2& position, const glm::vec2& size_) : size(size_), m_priv(new Priv) {
  m_priv->localScale = 1.0f;
  m_priv->worldScale = 1.0f;
  // A new view has no children, so this returns before reaching shared_from_this, which would
  // throw while no shared pointer owns the object yet.
  SetPosition(position, true);
}

CQXGeoView::~CQXGeoView() = default;

void CQXGeoView::AddChild(const std::shared_ptr<CQXGeoView>& child, uint32_t index) {
  if (child == nullptr) return;
  if (child->GetParent() != nullptr) {
    QX_LOG(kGeoViewTag, CQXLogSeverity::Error, "Cannot add a child that already has a parent.");
    return;
  }
  if (child.get() == this) {
    QX_LOG(kGeoViewTag, CQXLogSeverity::Error, "Cannot add a child to itself.");
    return;
  }
  // A view under its own descendant would close a loop that every walk of the tree runs round.
  for (std::shared_ptr<CQXGeoView> ancestor = GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent()) {
    if (ancestor == child) {
      QX_LOG(kGeoViewTag, CQXLogSeverity::Error, "Cannot add a view under its own descendant.");
      return;
    }
  }
  // The parent link has to be in place before RefreshTransform, which reads the parent's world
  // values through it and passes the result on to the child's own subtree.
  child->m_priv->parent = shared_from_this();
  child->RefreshTransform();
  auto& children = m_priv->children;
  if (index >= children.size()) {
    children.push_back(child);
  } else {
    children.insert(children.begin() + index, child);
  }
}

bool CQXGeoView::RemoveChild(const std::shared_ptr<CQXGeoView>& child) {
  auto& children = m_priv->children;
  const auto it = std::find(children.begin(), children.end(), child);
  if (it == children.end()) return false;
  // The argument may be a reference to the very list element about to be erased, for instance one
  // taken from GetChildren. This copy keeps the view alive and reachable for the line that clears
  // its parent.
  const std::shared_ptr<CQXGeoView> removed = *it;
  children.erase(it);
  removed->m_priv->parent.reset();
  return true;
}

void CQXGeoView::RemoveAllChildren() {
  // Children held elsewhere outlive the clear. Without this they would still name a living parent,
  // and AddChild would refuse them.
  for (const auto& child : m_priv->children) child->m_priv->parent.reset();
  m_priv->children.clear();
}

std::shared_ptr<CQXGeoView> CQXGeoView::GetParent() const { return m_priv->parent.lock(); }

const std::vector<std::shared_ptr<CQXGeoView>>& CQXGeoView::GetChildren() const { return m_priv->children; }

// ---- Transform ----

void CQXGeoView::SetPosition(const glm::vec2& position, bool force) {
  if (!force && std::fabs(position.x - m_priv->localPosition.x) < FLT_EPSILON &&
      std::fabs(position.y - m_priv->localPosition.y) < FLT_EPSILON)
    return;
  // Passes true because the distance test has already been made here, or was waived by the caller.
  SetPositionWithParent(position, GetParent(), true);
}

void CQXGeoView::SetPositionWithParent(const glm::vec2& position, const std::shared_ptr<CQXGeoView>& parent,
                                       bool force) {
  Priv& d = *m_priv;
  if (!force && std::fabs(position.x - d.localPosition.x) < FLT_EPSILON &&
      std::fabs(position.y - d.localPosition.y) < FLT_EPSILON)
    return;
  d.localPosition = position;
  // The local position is scaled by the parent, never by the view's own scale. With a parent at
  // (100, 50) and world scale 2, a local (10, 5) lands at (120, 60).
  d.worldPosition =
      parent != nullptr ? parent->m_priv->worldPosition + parent->m_priv->worldScale * position : position;
  // Leaving here for a view without children also spares it shared_from_this, so a view that no
  // shared pointer owns can still be moved.
  if (d.children.empty()) return;
  const std::shared_ptr<CQXGeoView> self = shared_from_this();
  // Forced, because each child gets its own unchanged local position back. The distance test would
  // otherwise stop it and leave its old world position in place.
  for (const auto& child : d.children) child->SetPositionWithParent(child->m_priv->localPosition, self, true);
}

const glm::vec2& CQXGeoView::GetPosition() const { return m_priv->localPosition; }

const glm::vec2& CQXGeoView::GetWorldPosition() const { return m_priv->worldPosition; }

// Scaling keeps the view's top left corner where it is, so only its own world scale changes here.
// Children need both a new scale and a new position, as their offsets from this view are
// multiplied by its world scale.
void CQXGeoView::SetScale(float scale) {
  Priv& d = *m_priv;
  d.localScale = scale;
  const std::shared_ptr<CQXGeoView> parent = GetParent();
  d.worldScale = parent != nullptr ? parent->m_priv->worldScale * scale : scale;
  for (const auto& child : d.children) {
    child->SetScale(child->m_priv->localScale);
    child->SetPosition(child->m_priv->localPosition, true);
  }
}

float CQXGeoView::GetScale() const { return m_priv->localScale; }

float CQXGeoView::GetWorldScale() const { return m_priv->worldScale; }

const glm::vec2& CQXGeoView::GetContentSize() const { return m_priv->contentSize; }

// Both calls are needed after a change of parent: SetScale does not recompute this view's own
// world position, and SetPosition does not recompute any scale.
void CQXGeoView::RefreshTransform() {
  SetScale(m_priv->localScale);
  SetPosition(m_priv->localPosition, true);
}

bool CQXGeoView::ContainsPoint(float x, float y) const {
  const glm::vec4 r = WorldRect(*this);
  return r.x <= x && x <= r.x + r.z && r.y <= y && y <= r.y + r.w;
}

bool CQXGeoView::ContainsPoint(int32_t x, int32_t y) const {
  return ContainsPoint(static_cast<float>(x), static_cast<float>(y));
}

// Both rectangles are in this view's local units, so world scale plays no part. In a view 100
// wide, a child at x = -30 and 20 wide ends at -10 and is out, while one ending exactly at 0 still
// counts as in.
bool CQXGeoView::IsChildInBounds(const std::shared_ptr<CQXGeoView>& child) const {
  if (child == nullptr || !child->visible) return false;
  const glm::vec2& p = child->m_priv->localPosition;
  const float s = child->m_priv->localScale;
  return p.x <= size.x && p.y <= size.y && p.x + s * child->size.x >= 0.0f && p.y + s * child->size.y >= 0.0f;
}

// ---- Drawing and input ----

void CQXGeoView::Draw(CQXGeometryBatch& batch) {
  if (backgroundColor.GetAlpha() > 0.0f) batch.AddRect(WorldRect(*this), backgroundColor);
  // The list is walked in place, not copied, so a Draw override must not add or remove children of
  // this view.
  for (const auto& child : m_priv->children) {
    if (IsChildInBounds(child)) child->Draw(batch);
  }
  DrawFocusFrame(batch);
}

void CQXGeoView::DrawFocusFrame(CQXGeometryBatch& batch) {
  if (focusState != Focused) return;
  batch.DrawRectOutline(WorldRect(*this), focusColor, CQXGeometryBatch::LineSolid, 2.0f);
}

bool CQXGeoView::HandleKeyEvent(const CQXKeyEvent& event) {
  // A handler may change the tree (a click that closes a page): walk a copy. A child out of sight
  // still takes the keys when it holds the focus: a key pressed right after a focus move reaches
  // the focused view before the scroll that brings it into sight has moved.
  const std::vector<std::shared_ptr<CQXGeoView>> children = m_priv->children;
  // Runs backwards so that the child drawn last, on top of its siblings, gets the first chance.
  // The base class handles no key itself: true comes only from an override further down.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    const std::shared_ptr<CQXGeoView>& child = *it;
    const bool reached = IsChildInBounds(child) || (child != nullptr && child->visible && child->FindFocusedView());
    if (reached && child->HandleKeyEvent(event)) return true;
  }
  return false;
}

bool CQXGeoView::HandlePointerEvent(int32_t x, int32_t y, int32_t z, uint8_t button, uint8_t type, uint8_t pointerId,
                                    uint8_t flag) {
  // Each level tests its own world rectangle first, so the part of a child that sticks out of its
  // parent receives no pointer input.
  if (!ContainsPoint(x, y)) return false;
  // Copied for the same reason as in HandleKeyEvent: a click handler may add or remove children
  // during the walk.
  const std::vector<std::shared_ptr<CQXGeoView>> children = m_priv->children;
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (IsChildInBounds(*it) && (*it)->HandlePointerEvent(x, y, z, button, type, pointerId, flag)) return true;
  }
  return false;
}

// ---- Layout ----

void CQXGeoView::Layout(CQXGeometryBatch& batch) {
  // Only a view owned by a shared pointer can have children, and only children need it: a lone
  // view (a label laid out by itself) has none.
  const std::shared_ptr<CQXGeoView> self = weak_from_this().lock();
  Priv& d = *m_priv;

  // Own fill, in the parent's padded box.
  if (Has(layoutFlags, FillWidth | FillHeight)) {
    if (const std::shared_ptr<CQXGeoView> parent = GetParent()) {
      glm::vec2 position = d.localPosition;
      if (Has(layoutFlags, FillWidth)) {
        position.x = parent->padding;
        // Divided by the view's own scale because size is multiplied by it again on screen. In a
        // parent 200 wide with padding 10, a view at scale 0.5 gets size 360 and covers 180 of the
        // parent's units.
        size.x = (parent->size.x - 2.0f * parent->padding) / d.localScale;
      }
      if (Has(layoutFlags, FillHeight)) {
        position.y = parent->padding;
        size.y = (parent->size.y - 2.0f * parent->padding) / d.localScale;
      }
      SetPositionWithParent(position, parent, false);
    }
  }

  const float p = padding;
  const float s = spacing;
  // Read after the fill above, so children are placed against the filled size. The fit at the end
  // changes size but not these copies, so children aligned or stretched against it follow at the
  // next pass.
  const float W = size.x;
  const float H = size.y;
  const bool horizontal = Has(layoutFlags, Horizontal);
  const bool vertical = !horizontal && Has(layoutFlags, Vertical);
  // A stretch child shares what the fixed children leave along the stacking axis.
  const auto isStretch = [&](const CQXGeoView& child) {
    return (vertical && Has(child.layoutFlags, FillHeight)) || (horizontal && Has(child.layoutFlags, FillWidth));
  };

  // A derived layout may change the tree while it runs: walk a copy.
  const std::vector<std::shared_ptr<CQXGeoView>> children = d.children;
  int32_t stretchCount = 0;
  for (const auto& child : children) {
    if (!child->visible) continue;
    // A fixed child is laid out first because its own fill or fit may change its size, which the
    // alignment and stacking below depend on. A stretch child waits until its share is known.
    if (isStretch(*child)) {
      ++stretchCount;
    } else {
      child->Layout(batch);
    }
    const float cw = child->size.x * child->m_priv->localScale;
    const float ch = child->size.y * child->m_priv->localScale;
    glm::vec2 position = child->m_priv->localPosition;
    // The first matching flag wins: top, then bottom, then centre. With H = 100, p = 10 and a
    // child 20 high, these give 10, 70 and 40. Along the stacking axis, the stacking pass then
    // overwrites the result.
    if (Has(child->layoutFlags, AlignTop)) {
      position.y = p;
    } else if (Has(child->layoutFlags, AlignBottom)) {
      position.y = H - p - ch;
    } else if (Has(child->layoutFlags, CenterVertically)) {
      position.y = (H - ch) / 2.0f;
    }
    child->SetPositionWithParent(position, self, false);
    if (Has(child->layoutFlags, AlignLeft)) {
      position.x = p;
    } else if (Has(child->layoutFlags, AlignRight)) {
      position.x = W - p - cw;
    } else if (Has(child->layoutFlags, CenterHorizontally)) {
      position.x = (W - cw) / 2.0f;
    }
    child->SetPositionWithParent(position, self, false);
  }

  if (horizontal || vertical) {
    // Axis 0 runs along the stacking direction, axis 1 across it.
    const int a0 = horizontal ? 0 : 1;
    const int a1 = 1 - a0;
    const bool wrap = Has(layoutFlags, Wrap);
    const float limit = (horizontal ? W : H) - p;
    float run = p;
    float lineStart = p;
    float lineEnd = p;
    bool first = true;
    bool placed = false;
    for (const auto& child : children) {
      if (!child->visible) continue;
      if (!first) run += s;
      first = false;
      // A stretch child adds its gap to run but no length, so what remains after the loop is the
      // space the stretch children can share.
      if (isStretch(*child)) continue;
      const float scale = child->m_priv->localScale;
      const float along = child->size[a0] * scale;
      const float across = child->size[a1] * scale;
      // The first child placed never wraps, however large it is. With W = 100, p = 10, s = 10 and
      // children of 40 x 20, the second would end at 100, past the limit of 90, so it starts a new
      // row at y = 30 + 10 = 40.
      if (wrap && !(run + along < limit || !placed)) {
        lineStart = lineEnd + s;
        run = p;
      }
      glm::vec2 position = child->m_priv->localPosition;
      position[a0] = run;
      if (wrap) position[a1] = lineStart;
      child->SetPositionWithParent(position, self, false);
      placed = true;
      run += along;
      lineEnd = std::max(lineEnd, lineStart + across);
    }

    if (stretchCount > 0) {
      // With W = 300, p = 10, s = 5 and children 50, stretch, 30, run ends at 10 + 50 + 5 + 5 + 30
      // = 100. The share is 300 - 10 - 100 = 190, and the last child then ends at 290, just inside
      // the padding.
      const float share = (horizontal ? W : H) - p - run;
      const uint16_t bit = horizontal ? FillWidth : FillHeight;
      for (const auto& child : children) {
        if (!child->visible || !isStretch(*child)) continue;
        child->size[a0] = share / (static_cast<float>(stretchCount) * child->m_priv->localScale);
        // The fill bit is lifted while the child lays itself out, since its own fill step would
        // otherwise replace the share with the parent's full extent. It is put back afterwards
        // because isStretch reads it on every pass.
        child->layoutFlags = static_cast<uint16_t>(child->layoutFlags & ~bit);
        child->Layout(batch);
        child->layoutFlags = static_cast<uint16_t>(child->layoutFlags | bit);
      }
      // Positions from the first pass left no room for the stretch children, so all visible
      // children are placed again now that every size is known.
      float next = p;
      bool firstPlaced = true;
      for (const auto& child : children) {
        if (!child->visible) continue;
        if (!firstPlaced) next += s;
        firstPlaced = false;
        glm::vec2 position = child->m_priv->localPosition;
        position[a0] = next;
        child->SetPositionWithParent(position, self, false);
        next += child->size[a0] * child->m_priv->localScale;
      }
    }
  }

  float right = 0.0f;
  float bottom = 0.0f;
  for (const auto& child : children) {
    if (!child->visible) continue;
    const float scale = child->m_priv->localScale;
    right = std::max(right, child->m_priv->localPosition.x + child->size.x * scale);
    bottom = std::max(bottom, child->m_priv->localPosition.y + child->size.y * scale);
  }
  // Child positions already include the leading padding, so p here adds the trailing one: a child
  // at 10 and 50 wide with p = 10 gives 70. Without visible children the result is p on both axes.
  d.contentSize = glm::vec2(p + right, p + bottom);
  if (Has(layoutFlags, FitWidth)) size.x = p + right;
  if (Has(layoutFlags, FitHeight)) size.y = p + bottom;
}

// The base view cannot scroll, so it ignores the descendant and asks its own parent to show this
// view instead. The request climbs in this way until a view that redefines this method deals with
// it or the root is reached.
void CQXGeoView::EnsureChildVisible(const std::shared_ptr<CQXGeoView>& /*view*/) { EnsureVisible(); }

void CQXGeoView::EnsureVisible() {
  if (const std::shared_ptr<CQXGeoView> parent = GetParent()) parent->EnsureChildVisible(shared_from_this());
}

// ---- Focus ----

std::shared_ptr<CQXGeoView> CQXGeoView::GetNeighbour(int32_t direction) const {
  switch (direction) {
    case CQXFocus::Up:
      return upNeighbour.lock();
    case CQXFocus::Down:
      return downNeighbour.lock();
    case CQXFocus::Right:
      return rightNeighbour.lock();
    case CQXFocus::Left:
      return leftNeighbour.lock();
    default:
      return nullptr;
  }
}

// Hidden views are searched too, so a view that was hidden while focused can still be found and
// have its focus taken away.
std::shared_ptr<CQXGeoView> CQXGeoView::FindFocusedView() {
  if (focusState == Focused) return shared_from_this();
  for (const auto& child : m_priv->children) {
    if (std::shared_ptr<CQXGeoView> found = child->FindFocusedView()) return found;
  }
  return nullptr;
}

namespace {

// An invisible view hides its whole subtree from the search. The view holding the focus is not
// added, so it cannot be picked as its own target, but its descendants still can.
void CollectFocusable(const std::shared_ptr<CQXGeoView>& view, std::vector<std::shared_ptr<CQXGeoView>>& out) {
  if (!view->visible) return;
  if (view->focusState == CQXGeoView::Focusable) out.push_back(view);
  for (const auto& child : view->GetChildren()) CollectFocusable(child, out);
}

}  // namespace

std::vector<std::shared_ptr<CQXGeoView>> CQXGeoView::CollectFocusableViews(const std::shared_ptr<CQXGeoView>& root) {
  std::vector<std::shared_ptr<CQXGeoView>> out;
  if (root != nullptr) CollectFocusable(root, out);
  return out;
}

std::shared_ptr<CQXGeoView> CQXGeoView::FindNextFocus(const std::shared_ptr<CQXGeoView>& root,
                                                      const std::shared_ptr<CQXGeoView>& current, int32_t direction) {
  if (current != nullptr) {
    if (std::shared_ptr<CQXGeoView> neighbour = current->GetNeighbour(direction)) return neighbour;
    // Each step up widens the search, which keeps focus inside the nearest container that offers a
    // target. At each level, an explicit neighbour of the container wins over a geometric match
    // inside it.
    for (std::shared_ptr<CQXGeoView> ancestor = current->GetParent(); ancestor != nullptr;
         ancestor = ancestor->GetParent()) {
      if (std::shared_ptr<CQXGeoView> neighbour = ancestor->GetNeighbour(direction)) return neighbour;
      if (std::shared_ptr<CQXGeoView> found = FindFocusTarget(ancestor, current, direction)) return found;
    }
  }
  return FindFocusTarget(root, current, direction);
}

std::shared_ptr<CQXGeoView> CQXGeoView::FindFocusTarget(const std::shared_ptr<CQXGeoView>& container,
                                                        const std::shared_ptr<CQXGeoView>& current, int32_t direction) {
  // These shared pointers must outlive the search, because the list below carries only raw
  // addresses of the same views.
  const std::vector<std::shared_ptr<CQXGeoView>> candidates = CollectFocusableViews(container);
  if (candidates.empty()) return nullptr;
  // With nothing focused there is no origin to measure from, so the first candidate in tree order
  // is taken whatever the direction.
  if (current == nullptr) return candidates.front();
  if (direction < CQXFocus::Up || direction > CQXFocus::Reverse) return nullptr;

  CQXFocusCandidateList list;
  list.reserve(candidates.size() + 1);
  for (const auto& candidate : candidates) {
    list.push_back(CQXFocusCandidate{AsKey(candidate.get()), RegionOf(*candidate)});
  }
  const CQXFocusRegion origin = RegionOf(*current);
  const CQXFocusCandidate found =
      CQXFocus::IsSequentialDirection(direction)
          ? CQXFocus::FindSequentialTarget(origin, direction, list, CQXFocusCandidateFilter())
          : CQXFocus::FindSpatialTarget(origin, direction, list);
  if (found.view == nullptr) return nullptr;
  const CQXGeoView* chosen = FromKey(found.view);
  // The search returns only an address. Looking it up among the candidates gives back the shared
  // pointer that owns it.
  for (const auto& candidate : candidates) {
    if (candidate.get() == chosen) return candidate;
  }
  return nullptr;
}

// from may be null, target may not. States change before their signals go out, so while FocusLost
// is delivered from is already Focusable and target is not yet Focused. FocusGained comes after
// the request to scroll target into sight.
void CQXGeoView::MoveFocus(const std::shared_ptr<CQXGeoView>& from, const std::shared_ptr<CQXGeoView>& target) {
  if (from != nullptr) {
    from->focusState = Focusable;
    from->FocusLost.Emit();
  }
  target->focusState = Focused;
  target->EnsureVisible();
  target->FocusGained.Emit();
}

void CQXGeoView::FocusView(const std::shared_ptr<CQXGeoView>& view) {
  // A view that already has the focus is Focused, not Focusable, so asking for it again does
  // nothing and emits no signals.
  if (view == nullptr || view->focusState != Focusable) return;
  // FindFocusedView looks only from this view downwards. Called below the root, it would miss a
  // focus held elsewhere and leave two views focused.
  MoveFocus(FindFocusedView(), view);
}

// ---- Animation ----

void CQXGeoView::AnimateProperty(PropertyType type, const CQXAny& endValue, uint64_t durationMs,
                                 CQXTimeInterpolator* interpolator) {
  // The old animation goes before the new one is built, and without completing, so the property
  // keeps its current value for the new animation to start from.
  StopAnimation(type, false);
  m_priv->animations.push_back(
      std::make_shared<PropertyAnimation>(shared_from_this(), type, endValue, durationMs, interpolator));
}

void CQXGeoView::StopAnimation(PropertyType type, bool complete) {
  auto& animations = m_priv->animations;
  const auto it = std::find_if(animations.begin(), animations.end(),
                               [type](const auto& animation) { return animation->GetType() == type; });
  if (it == animations.end()) return;
  // Holds the animation alive while Complete runs, even if a slot removes it from the list in the
  // meantime.
  const std::shared_ptr<PropertyAnimation> animation = *it;
  // A slot of AnimationCompleted may animate again and so change the list: look the animation up
  // afresh before erasing it.
  if (complete) animation->Complete();
  const auto again = std::find(animations.begin(), animations.end(), animation);
  if (again != animations.end()) animations.erase(again);
}

// ---- Automatic layout ----

CQXGeoViewAutoLayout::CQXGeoViewAutoLayout(const glm::vec2& position, const glm::vec2& size_)
    : CQXGeoView(position, size_) {}

// Replaces both stacking bits on every pass, so a direction set by the caller does not last. The
// size on entry decides: 300 x 200 stacks horizontally, 200 x 300 vertically, and a square
// horizontally.
void CQXGeoViewAutoLayout::Layout(CQXGeometryBatch& batch) {
  layoutFlags = static_cast<uint16_t>(layoutFlags & ~(Vertical | Horizontal));
  layoutFlags = static_cast<uint16_t>(layoutFlags | (size.x >= size.y ? Horizontal : Vertical));
  CQXGeoView::Layout(batch);
}
