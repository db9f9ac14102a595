// Scene view anchors: children pinned to nine points of the view's rectangle whose scale the view
// corrects when its world scale changes, so that what hangs below them keeps its size on screen,
// follows one axis only, scales proportionally, keeps fixed margins or is resized instead.

#include <cfloat>
#include <cmath>
#include <memory>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "foundation/diagnostics/QxLog.h"
#include "renderer/QxMesh.h"
#include "view/QxSceneView.h"
#include "view/QxSceneViewPriv.h"

using QxSceneViewDetail::AsView;
using QxSceneViewDetail::kTag;

namespace {

// position numbers a three by three grid read row by row from the top left, so 0 to 8 run from the
// top-left corner to the bottom-right one. scale picks the case CompensateAnchors runs. A type's
// index here is also its key in the view's anchor map, so moving an entry changes what that key
// means.
struct AnchorType {
  const char* name;
  int32_t position;
  int32_t scale;
};

// Indexed by anchor type. A collected child takes the first type whose name its name contains.
constexpr AnchorType kAnchorTypes[CQXSceneView::kAnchorTypeCount] = {
    {"ScaleAnchor", 0, CQXSceneView::Scale},
    {"ScaleWidthTopAnchor", 0, CQXSceneView::ScaleWidth},
    {"ScaleWidthCenterAnchor", 3, CQXSceneView::ScaleWidth},
    {"ScaleWidthBottomAnchor", 6, CQXSceneView::ScaleWidth},
    {"ScaleHeightLeftAnchor", 0, CQXSceneView::ScaleHeight},
    {"ScaleHeightCenterAnchor", 1, CQXSceneView::ScaleHeight},
    {"ScaleHeightRightAnchor", 2, CQXSceneView::ScaleHeight},
    {"ScalePropTopLeftAnchor", 0, CQXSceneView::ScaleProp},
    {"ScalePropTopAnchor", 1, CQXSceneView::ScaleProp},
    {"ScalePropTopRightAnchor", 2, CQXSceneView::ScaleProp},
    {"ScalePropLeftAnchor", 3, CQXSceneView::ScaleProp},
    {"ScalePropCenterAnchor", 4, CQXSceneView::ScaleProp},
    {"ScalePropRightAnchor", 5, CQXSceneView::ScaleProp},
    {"ScalePropBottomLeftAnchor", 6, CQXSceneView::ScaleProp},
    {"ScalePropBottomAnchor", 7, CQXSceneView::ScaleProp},
    {"ScalePropBottomRightAnchor", 8, CQXSceneView::ScaleProp},
    {"ScaleWidthPropTopLeftAnchor", 0, CQXSceneView::ScaleWidthProp},
    {"ScaleWidthPropTopAnchor", 1, CQXSceneView::ScaleWidthProp},
    {"ScaleWidthPropTopRightAnchor", 2, CQXSceneView::ScaleWidthProp},
    {"ScaleWidthPropLeftAnchor", 3, CQXSceneView::ScaleWidthProp},
    {"ScaleWidthPropCenterAnchor", 4, CQXSceneView::ScaleWidthProp},
    {"ScaleWidthPropRightAnchor", 5, CQXSceneView::ScaleWidthProp},
    {"ScaleWidthPropBottomLeftAnchor", 6, CQXSceneView::ScaleWidthProp},
    {"ScaleWidthPropBottomAnchor", 7, CQXSceneView::ScaleWidthProp},
    {"ScaleWidthPropBottomRightAnchor", 8, CQXSceneView::ScaleWidthProp},
    {"ScaleHeightPropTopLeftAnchor", 0, CQXSceneView::ScaleHeightProp},
    {"ScaleHeightPropTopAnchor", 1, CQXSceneView::ScaleHeightProp},
    {"ScaleHeightPropTopRightAnchor", 2, CQXSceneView::ScaleHeightProp},
    {"ScaleHeightPropLeftAnchor", 3, CQXSceneView::ScaleHeightProp},
    {"ScaleHeightPropCenterAnchor", 4, CQXSceneView::ScaleHeightProp},
    {"ScaleHeightPropRightAnchor", 5, CQXSceneView::ScaleHeightProp},
    {"ScaleHeightPropBottomLeftAnchor", 6, CQXSceneView::ScaleHeightProp},
    {"ScaleHeightPropBottomAnchor", 7, CQXSceneView::ScaleHeightProp},
    {"ScaleHeightPropBottomRightAnchor", 8, CQXSceneView::ScaleHeightProp},
    {"NoScaleTopLeftAnchor", 0, CQXSceneView::NoScale},
    {"NoScaleTopAnchor", 1, CQXSceneView::NoScale},
    {"NoScaleTopRightAnchor", 2, CQXSceneView::NoScale},
    {"NoScaleLeftAnchor", 3, CQXSceneView::NoScale},
    {"NoScaleCenterAnchor", 4, CQXSceneView::NoScale},
    {"NoScaleRightAnchor", 5, CQXSceneView::NoScale},
    {"NoScaleBottomLeftAnchor", 6, CQXSceneView::NoScale},
    {"NoScaleBottomAnchor", 7, CQXSceneView::NoScale},
    {"NoScaleBottomRightAnchor", 8, CQXSceneView::NoScale},
    {"StaticMarginAnchor", 0, CQXSceneView::StaticMargin},
    {"SizingAnchor", 0, CQXSceneView::Sizing},
};

// Guards each use of a caller's type as a table index. Both functions here that store records
// admit valid types alone, which is why UpdateAnchors and CompensateAnchors index the table
// without asking again.
bool IsAnchorType(int32_t type) { return type >= 0 && type < CQXSceneView::kAnchorTypeCount; }

// The point of a position kind on a w × h rectangle; false for an unknown kind.
bool AnchorPoint(int32_t kind, float w, float h, glm::vec3& point) {
  // An unknown kind leaves point unwritten, so callers must test the result before they use it.
  // The remainder by 3 gives the column and the quotient the row: kind 5 on 200 × 100 is column 2,
  // row 1, the point (200, 50).
  if (kind < 0 || kind > 8) return false;
  const float xs[3] = {0.0f, w / 2.0f, w};
  const float ys[3] = {0.0f, h / 2.0f, h};
  point = glm::vec3(xs[kind % 3], ys[kind / 3], 0.0f);
  return true;
}

// A collapsed axis yields 0 instead of an infinite factor, so an anchor corrected by it collapses
// on that axis too. Otherwise the usual reciprocal: 4 gives 0.25.
float Inverse(float value) { return std::fabs(value) < FLT_EPSILON ? 0.0f : 1.0f / value; }

// Dereferences the mesh without a test: call it just for nodes whose GetMesh() is not null.
glm::vec3 MeshSize(const CQXSceneNode& node) {
  const CQXAABB& box = node.GetMesh()->GetBoundingBox();
  return glm::vec3(box.GetWidth(), box.GetHeight(), box.GetDepth());
}

// The stretch that keeps a child of extent `extent` at its margins when its parent of size `size`
// grows to `scaled`; 1 (no stretch) for a child without extent on that axis.
float MarginFactor(float size, float scaled, float extent) {
  // The child takes up the parent's whole growth. A parent going from 100 to 200 with a child of
  // 80 gives (200 - 100 + 80) / 80 = 2.25, so the child becomes 180 and the margins still add up
  // to 20.
  return std::fabs(extent) < FLT_EPSILON ? 1.0f : (scaled - size + extent) / extent;
}

}  // namespace

CQXString CQXSceneView::GetAnchorTypeName(int32_t type) {
  return IsAnchorType(type) ? CQXString(kAnchorTypes[type].name) : CQXString();
}

// Rebuilds the list from the direct children; deeper nodes are not searched. The scale a child has
// at this moment becomes its base scale, the one later corrections start from, so collecting again
// after a correction takes the corrected scale as the base.
void CQXSceneView::CollectAnchors() {
  m_priv->anchors.clear();
  for (size_t i = 0; i < GetChildCount(); ++i) {
    CQXSceneNode* child = GetChild(static_cast<int32_t>(i));
    for (int32_t type = 0; type < kAnchorTypeCount; ++type) {
      if (!child->GetName().Contains(kAnchorTypes[type].name)) continue;
      // Several children may share a type, since the map keeps duplicates. The break below limits
      // a child to one record.
      m_priv->anchors.emplace(type, Priv::AnchorRecord{child->GetProxy(), child->GetScale()});
      break;
    }
  }
}

// Stricter than CollectAnchors: a type that already has a record is refused, even when its node no
// longer exists, because the record itself is what counts.
void CQXSceneView::AddAnchor(int32_t type) {
  if (!IsAnchorType(type)) {
    QX_LOG(kTag, CQXLogSeverity::Error, "Unknown Anchor type : %d", type);
    return;
  }
  const AnchorType& entry = kAnchorTypes[type];
  if (m_priv->anchors.count(type) != 0) {
    QX_LOG(kTag, CQXLogSeverity::Error, "AddAnchor - %s already exists", entry.name);
    return;
  }
  auto node = std::make_unique<CQXSceneNode>(CQXString(entry.name));
  node->SetSceneManager(GetSceneManager());
  // The handle must be taken before AddChild, which receives the node by move and leaves the local
  // pointer empty.
  m_priv->anchors.emplace(type, Priv::AnchorRecord{node->GetProxy(), glm::vec3(1.0f)});
  const glm::vec3& size = GetSize();
  glm::vec3 point;
  if (AnchorPoint(entry.position, size.x, size.y, point)) node->SetPosition(point);
  AddChild(std::move(node));
}

// The returned node can be null even for a listed type, because the record does not keep it alive.
// When a type has several records, find does not promise which of them it returns.
CQXSceneView::Anchor CQXSceneView::GetAnchor(int32_t type) const {
  const auto found = m_priv->anchors.find(type);
  if (found == m_priv->anchors.end()) return Anchor{};
  return Anchor{found->second.node->GetNode(), found->second.baseScale};
}

// Moves the anchors to their points on the current size and leaves their scales alone. The points
// are in the view's own unscaled units.
void CQXSceneView::UpdateAnchors() {
  const glm::vec3& size = GetSize();
  for (const auto& [type, record] : m_priv->anchors) {
    glm::vec3 point;
    if (!AnchorPoint(kAnchorTypes[type].position, size.x, size.y, point)) {
      QX_LOG(kTag, CQXLogSeverity::Error, "Unknown Anchor type : %d", type);
      continue;
    }
    if (CQXSceneNode* node = record.node->GetNode()) node->SetPosition(point);
  }
}

void CQXSceneView::EnableAnchorCompensation() {
  if (m_anchorCompensationEnabled) return;
  // The flag has to be set before the call, since CompensateAnchors returns at once while it is
  // false. The call then corrects the anchors for the present scale instead of waiting for the
  // next change.
  m_anchorCompensationEnabled = true;
  OnWorldScaleChangedInternal();
}

void CQXSceneView::OnWorldScaleChangedInternal() {
  CQXSceneNode::OnWorldScaleChangedInternal();
  CompensateAnchors();
}

// An anchor's scale multiplies with the view's world scale s, so the inverse of s cancels it and
// what remains is the scale seen on screen. Except for Sizing, the scales are computed from the
// recorded base or from s alone, not from the anchor's current scale, so repeated calls do not
// pile up.
void CQXSceneView::CompensateAnchors() {
  if (!m_anchorCompensationEnabled || m_priv->anchors.empty()) return;
  const glm::vec3 s = GetWorldScale();
  const glm::vec3 inv(Inverse(s.x), Inverse(s.y), Inverse(s.z));
  const float w = GetSize().x;
  const float h = GetSize().y;
  bool visited = false;
  for (const auto& [type, record] : m_priv->anchors) {
    CQXSceneNode* anchor = record.node->GetNode();
    // An anchor without children is skipped and keeps its scale; children added later are
    // corrected at the next call.
    if (anchor == nullptr || anchor->GetChildCount() == 0) continue;
    visited = true;
    const glm::vec3& b = record.baseScale;
    switch (kAnchorTypes[type].scale) {
      case ScaleWidth:
        // The width follows the view and the other axes are cancelled. With s = (2, 4, 1) and a
        // base of 1 the anchor gets (1, 0.25, 1), a scale of (2, 1, 1) on screen.
        anchor->SetScale(glm::vec3(b.x, inv.y, inv.z));
        break;
      case ScaleHeight:
        anchor->SetScale(glm::vec3(inv.x, b.y, inv.z));
        break;
      case ScaleProp: {
        // Without this exit an empty view would divide zero by zero below.
        if (std::fabs(w) < FLT_EPSILON && std::fabs(h) < FLT_EPSILON) {
          anchor->SetScale(glm::vec3(0.0f, 0.0f, b.z));
          break;
        }
        const double sx = static_cast<double>(w) * s.x * b.x;
        const double sy = static_cast<double>(h) * s.y * b.y;
        // f is the scaled diagonal over the unscaled one, a single factor for all axes. For 300 ×
        // 400, s = (4, 1.25) and a base of 1, the sides become 1200 and 500, so f = 1300 / 500 =
        // 2.6. The anchor gets 0.65 and 2.08, which both come to 2.6 on screen.
        const double f =
            std::sqrt(sx * sx + sy * sy) / std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h);
        anchor->SetScale(static_cast<float>(f) * inv);
        break;
      }
      case ScaleWidthProp:
        // The other axes are cancelled and then given the width's scale: with s = (2, 4, 1) and a
        // base of 1, y becomes 2 / 4 = 0.5, and both axes show a scale of 2.
        anchor->SetScale(glm::vec3(b.x, b.x * s.x * inv.y, b.x * s.x * inv.z));
        break;
      case ScaleHeightProp:
        anchor->SetScale(glm::vec3(b.y * s.y * inv.x, b.y, b.y * s.y * inv.z));
        break;
      case NoScale:
        anchor->SetScale(inv);
        break;
      case StaticMargin: {
        CQXSceneNode* parent = anchor->GetParent();
        // The first child alone is measured; further children just share the resulting scale and
        // offset.
        CQXSceneNode* content = anchor->GetChild(0);
        if (parent == nullptr || content == nullptr) break;
        glm::vec2 size;
        glm::vec2 scaled;
        if (CQXSceneView* view = AsView(parent)) {
          size = glm::vec2(view->GetSize());
          scaled = size * glm::vec2(s);
        } else if (parent->GetMesh() != nullptr) {
          size = glm::vec2(MeshSize(*parent));
          scaled = size * glm::vec2(s);
        } else {
          // This box is already in world units, so the unscaled size is derived from it, the
          // reverse of the two branches above.
          const CQXAABB& box = parent->GetWorldBoundingBox();
          scaled = glm::vec2(box.GetWidth(), box.GetHeight());
          size = scaled * glm::vec2(inv);
        }
        glm::vec2 extent;
        if (CQXSceneView* view = AsView(content)) {
          extent = glm::vec2(view->GetSize()) * glm::vec2(view->GetScale());
        } else if (content->GetMesh() != nullptr) {
          extent = glm::vec2(MeshSize(*content)) * glm::vec2(content->GetScale());
        } else {
          const CQXAABB& box = content->GetWorldBoundingBox();
          extent = glm::vec2(box.GetWidth(), box.GetHeight());
        }
        const float fx = MarginFactor(size.x, scaled.x, extent.x);
        const float fy = MarginFactor(size.y, scaled.y, extent.y);
        // Cancels the view's scale, then applies the stretch. With a stretch of 2.25 at scale 2
        // the anchor gets 1.125, and content of 80 shows as 80 × 1.125 × 2 = 180.
        anchor->SetScale(glm::vec3(inv.x * fx, inv.y * fy, inv.z));
        const glm::vec3& position = content->GetPosition();
        const glm::vec3& pivot = content->GetPivot();
        const glm::vec3& scale = content->GetScale();
        const float px = (position.x - pivot.x * scale.x) * inv.x;
        const float py = (position.y - pivot.y * scale.y) * inv.y;
        // The offset undoes the shift the stretch gives the content's near edge. For an edge at
        // 10, scale 2 and a stretch of 2.25, px is 5 and the offset 5 × (1 - 2.25) = -6.25; the
        // edge lands at -6.25 + 10 × 1.125 = 5, which is again 10 on screen.
        anchor->SetPosition(glm::vec3(px * (1.0f - fx), py * (1.0f - fy), 0.0f));
        break;
      }
      case Sizing: {
        // The old scale must be read before it is replaced: its ratio to the new one tells how far
        // the children grow. Going from scale 1 to 2 gives 1 / 0.5 = 2, so a child of 100 becomes
        // 200; a second call at the same scale gives 1 and changes nothing.
        const glm::vec3 previous = anchor->GetScale();
        anchor->SetScale(inv);
        glm::vec3 factor(0.0f);
        for (int axis = 0; axis < 3; ++axis)
          if (std::fabs(inv[axis]) >= FLT_EPSILON) factor[axis] = previous[axis] / inv[axis];
        for (size_t i = 0; i < anchor->GetChildCount(); ++i) {
          CQXSceneNode* child = anchor->GetChild(static_cast<int32_t>(i));
          child->SetSize(child->GetSize() * factor, true);
          // The pivot's share of the position stays as it is and the rest grows. With position 30,
          // a pivot share of 10 and factor 2 the child moves to 10 + 20 × 2 = 50.
          const glm::vec3 fixed = child->GetPivot() * child->GetScale();
          child->SetPosition(fixed + (child->GetPosition() - fixed) * factor);
        }
        break;
      }
      default:
        break;
    }
  }
  // The hooks run when at least one listed anchor had children, even if its case left it
  // unchanged. They receive the world scale read at the start.
  if (!visited) return;
  OnAnchorsCompensatedInternal(s);
  OnAnchorsCompensated(s);
}
