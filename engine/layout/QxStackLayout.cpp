/*
 * Lays children over one another in a shared box, in a measure pass followed by an arrange pass.
 * Measure sizes the children against the node's box, gathers the largest extent, settles the
 * node's own size from it where the node fits its content, and only then measures background
 * children. Arrange reads those measured sizes and positions children through PlaceChild, so it
 * needs a completed measure. The auto variant acts earlier: it turns positions into margins and
 * gravity in the child configs, which the inherited passes then read. The scaling variant replaces
 * both passes and sets a scale on visible children before placing them.
 */
#include "layout/QxStackLayout.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/math/QxMath.h"
#include "foundation/string/QxStringParsing.h"
#include "layout/QxLayoutConfig.h"
#include "scene/node/QxSceneNode.h"
#include "scene/nodes/QxTextSceneNode.h"

namespace {

bool FillsAnyAxis(const CQXLayoutConfig& config) {
  return config.IsFillParent(0) || config.IsFillParent(1) || config.IsFillParent(2);
}

glm::vec3 MarginSums(const CQXLayout::Edges& margins) { return {margins.Sum(0), margins.Sum(1), margins.Sum(2)}; }

// The three constraints a box of the given size hands its children.
struct ChildSpecs {
  explicit ChildSpecs(const glm::vec3& size)
      : x{CQXMeasureSpec::AtMost, size.x}, y{CQXMeasureSpec::AtMost, size.y}, z{CQXMeasureSpec::AtMost, size.z} {}
  CQXMeasureSpec x;
  CQXMeasureSpec y;
  CQXMeasureSpec z;
};

// Bounds on fractions of the box, used both to detect a child that fills an axis and to choose its
// gravity.
constexpr float kOneThird = 0.333333f;
constexpr float kTwoThirds = 0.666666f;

}  // namespace

// ---- Stack ----

void CQXStackLayout::OnMeasure(const MeasureSpec* x, const MeasureSpec* y, const MeasureSpec* z) {
  CQXSceneNode* node = GetAttachedNode();
  if (node == nullptr) return;
  glm::vec3 measured = GetMeasuredSize(*node, x, y, z);
  ChildSpecs specs(measured);
  // These specs are the children's limits, not the node's. The flag also decides below whether
  // content may change the measured size at all.
  const bool fit = RelaxFitContentSpecs(*node, &specs.x, &specs.y, &specs.z);
  glm::vec3 content(0.0f);
  bool background = false;
  bool fills = false;
  for (int32_t i = 0; i < GetChildCount(); ++i) {
    CQXSceneNode* child = GetChildInOrder(i);
    if (child == nullptr) continue;
    const CQXLayoutConfig& config = ReadChildConfig(*child);
    // A background child never adds to the content. It is measured after the loop, against the
    // node's settled size.
    if (config.IsBackground()) {
      background = true;
      continue;
    }
    MeasureChild(*child, specs.x, specs.y, specs.z, GetPadding());
    if (!IsVisibleAndLayoutable(*child)) continue;
    // Margins are not scaled: a child 100 wide at scale 0.5 with margins of 10 and 10 needs 70.
    // The maximum is taken per axis, so width and height may come from different children.
    content = glm::max(content, MarginSums(config.GetMargins()) + child->GetMeasuredSize() * child->GetScale());
    fills = fills || FillsAnyAxis(config);
  }
  if (fit) ApplyConstraints(*node, measured, content, GetPadding(), x, y, z);
  // From here the size is settled. Background and fill-parent children must come after this,
  // because ApplyConstraints may have changed the box they were first measured against.
  node->SetMeasuredSize(measured);
  if (background) MeasureBackgroundChildren(*node, measured);
  if (fit && fills) RemeasureChildrenForFillParent(*node, measured, GetPadding(), DIMENSION_ALL);
}

void CQXStackLayout::OnArrange() {
  for (int32_t i = 0; i < GetChildCount(); ++i) {
    CQXSceneNode* child = GetChildInOrder(i);
    if (child == nullptr) continue;
    // Hidden or non-layoutable children are still arranged, but their size and position are left
    // alone. For the others the size goes in before Arrange and the placement follows it.
    const bool placed = IsVisibleAndLayoutable(*child);
    if (placed) ApplyChildSize(*child, child->GetMeasuredSize());
    child->Arrange();
    if (placed) PlaceChild(*child, child->GetMeasuredSize() * child->GetScale());
  }
}

void CQXStackLayout::PlaceChild(CQXSceneNode& child, const glm::vec3& childSize) {
  const CQXSceneNode* node = GetAttachedNode();
  if (node == nullptr) return;
  const CQXLayoutConfig& config = ReadChildConfig(child);
  const glm::vec3 current = child.GetPosition() - child.GetPivot();
  const Edges padding = config.IsBackground() ? Edges() : GetPadding();
  const glm::vec3 topLeft =
      ComputeChildPosition(GetGravity(), config.GetItemGravity(), glm::vec3(0.0f), node->GetMeasuredSize(), padding,
                           childSize, config.GetMargins(), current);
  // The call is virtual: the auto layout overrides it to place text differently.
  ApplyChildPosition(child, ToNodePosition(topLeft, child));
}

// ---- Auto ----

void CQXAutoLayout::Configure() {
  CQXStackLayout::Configure();
  CQXSceneNode* node = GetAttachedNode();
  if (node == nullptr) return;
  CQXString value;
  if (node->GetProperty("detect-fill-parent", &value)) m_detectFillParent = CQXStringParsing::ParseBool(value);
  // The composition's own places are the margins: padding would shift them all.
  SetPadding(Edges());
  // The box is the size the composition was drawn at: the host's template size if it reports one,
  // else the node's current size.
  glm::vec3 box = node->GetSize();
  float width = 0.0f;
  float height = 0.0f;
  if (const auto* host = dynamic_cast<const IQXLayoutHost*>(node);
      host != nullptr && host->GetTemplateSize(width, height))
    box = glm::vec3(width, height, 0.1f);
  const int32_t count = static_cast<int32_t>(node->GetChildCount());
  for (int32_t i = 0; i < count; ++i) {
    if (CQXSceneNode* child = node->GetChild(i)) InferChildConfig(*child, box);
  }
}

void CQXAutoLayout::OnChildAdded(CQXSceneNode* child) {
  CQXStackLayout::OnChildAdded(child);
  if (child != nullptr && GetAttachedNode() != nullptr) InferChildConfig(*child, GetAttachedNode()->GetSize());
}

void CQXAutoLayout::InferChildConfig(CQXSceneNode& child, const glm::vec3& box) {
  CQXLayoutConfig* config = GetChildConfig(child);
  if (config == nullptr || !config->IsLayoutable() || config->IsBackground()) return;
  const Edges& margins = config->GetMargins();
  // One non-zero margin on any side means the child already has a place. This also keeps a
  // repeated Configure from inferring again from a position that layout has since moved.
  for (float side : {margins.left, margins.top, margins.front, margins.right, margins.bottom, margins.back}) {
    if (!QxNearZero(side)) return;
  }

  const glm::vec3 scale = child.GetScale();
  glm::vec3 start;
  glm::vec3 end;
  auto* text = QxRuntimeCast<CQXTextSceneNode>(&child);
  bool textWithHeight = false;
  // A text's extent comes from its text bounds, scaled, starting at its scaled pivot offset. With
  // zero text height it collapses to a point, and the text rules below do not apply.
  if (text != nullptr) {
    start = child.GetPosition() - child.GetPivot() * scale;
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    text->GetTextBounds(x, y, width, height);
    textWithHeight = height != 0.0f;
    end = textWithHeight ? glm::vec3(start.x + width * scale.x, start.y + height * scale.y, start.z) : start;
  } else {
    // Subtracting the node position that belongs to a zero top-left corner turns the child's
    // position back into its top-left corner.
    start = child.GetPosition() - ToNodePosition(glm::vec3(0.0f), child);
    end = start + child.GetSize() * scale;
  }

  const glm::vec3 startFraction = start / box;
  const glm::vec3 endFraction = end / box;
  const glm::vec3 centreFraction = (startFraction + endFraction) * 0.5f;
  CQXLayoutConfig::SizeValues sizes = config->GetSizeValues();
  glm::vec3 gravity;
  Edges inferred;
  float* startSides[] = {&inferred.left, &inferred.top, &inferred.front};
  float* endSides[] = {&inferred.right, &inferred.bottom, &inferred.back};
  const glm::vec3& itemGravity = config->GetItemGravity();
  for (int axis = 0; axis < 3; ++axis) {
    CQXLayoutConfig::AxisSize& record = sizes.Axis(axis);
    // In a box 300 wide, a child from 60 to 240 has fractions 0.2 and 0.8 and becomes fill-parent
    // with margins of 60 and 60. One from 60 to 180 ends at 0.6, so it keeps its size. An axis
    // already set to fill or fit is left as configured.
    if (m_detectFillParent && !record.fillParent && !record.fitContent && startFraction[axis] < kOneThird &&
        endFraction[axis] > kTwoThirds)
      record.fillParent = true;
    const float centre = centreFraction[axis];
    // The child from 60 to 180 has its centre at 0.4, which gives gravity 0.5.
    gravity[axis] = centre < kOneThird ? 0.0f : centre > kTwoThirds ? 1.0f : 0.5f;
    if (textWithHeight && record.fillParent) gravity[axis] = 0.0f;
    // A negative item gravity counts as unset. This test comes last so that an explicit gravity
    // overrides both inferred values.
    if (itemGravity[axis] >= 0.0f) gravity[axis] = itemGravity[axis];
    *startSides[axis] = start[axis];
    *endSides[axis] = box[axis] - end[axis];
    // Text that does not fill is placed as a point.
    if (textWithHeight && axis < 2 && !record.fillParent) *endSides[axis] = box[axis] - start[axis];
  }
  config->SetMargins(inferred);
  config->SetSizeValues(sizes);
  config->SetItemGravity(gravity);
}

void CQXAutoLayout::ApplyChildPosition(CQXSceneNode& child, const glm::vec3& position) {
  glm::vec3 target = position;
  const CQXSceneNode* node = GetAttachedNode();
  const CQXLayoutConfig& config = ReadChildConfig(child);
  // Text is placed again with zero size. InferChildConfig gave non-filling text start and end
  // margins that add up to the box, so at the composition's own size no free length remains and
  // the text returns to its drawn start.
  if (node != nullptr && config.IsLayoutable() && QxRuntimeCast<CQXTextSceneNode>(&child) != nullptr) {
    const glm::vec3 current = position - child.GetPivot();
    const Edges padding = config.IsBackground() ? Edges() : GetPadding();
    const glm::vec3 topLeft =
        ComputeChildPosition(GetGravity(), config.GetItemGravity(), glm::vec3(0.0f), node->GetMeasuredSize(), padding,
                             glm::vec3(0.0f), config.GetMargins(), current);
    // Adds back the scaled pivot offset that InferChildConfig subtracted to find the text's start.
    target = topLeft + child.GetPivot() * child.GetScale();
  }
  CQXStackLayout::ApplyChildPosition(child, target);
}

// ---- Scaling ----

void CQXScalingLayout::Configure() {
  CQXStackLayout::Configure();
  const CQXSceneNode* node = GetAttachedNode();
  CQXString value;
  // Without the property the current mode stays, whereas an unrecognised word resets it to
  // Stretch. Case does not matter.
  if (node == nullptr || !node->GetProperty("scale-mode", &value)) return;
  const CQXString mode = value.ToLower();
  if (mode == "fill") {
    m_scaleMode = Fill;
  } else if (mode == "fit") {
    m_scaleMode = Fit;
  } else if (mode == "none") {
    m_scaleMode = None;
  } else if (mode == "stretch") {
    m_scaleMode = Stretch;
  } else {
    QX_LOG("CQXScalingLayout", CQXLogSeverity::Error,
           "Unrecognized value for 'scaling-mode' [%s], defaulting to 'stretch'", value.GetCString());
    m_scaleMode = Stretch;
  }
}

void CQXScalingLayout::OnMeasure(const MeasureSpec* x, const MeasureSpec* y, const MeasureSpec* z) {
  CQXSceneNode* node = GetAttachedNode();
  if (node == nullptr) return;
  const Edges& padding = GetPadding();
  glm::vec3 measured = GetMeasuredSize(*node, x, y, z);
  ChildSpecs specs(measured);
  const bool fit = RelaxFitContentSpecs(*node, &specs.x, &specs.y, &specs.z);
  const CQXLayoutConfig& own = ReadChildConfig(*node);
  const bool fitX = own.IsFitContent(0);
  const bool fitY = own.IsFitContent(1);
  const glm::vec3 unit(1.0f);
  glm::vec3 content(0.0f);
  bool background = false;
  bool fills = false;
  for (int32_t i = 0; i < GetChildCount(); ++i) {
    CQXSceneNode* child = GetChildInOrder(i);
    if (child == nullptr) continue;
    const CQXLayoutConfig& config = ReadChildConfig(*child);
    if (config.IsBackground()) {
      background = true;
      continue;
    }
    // Measured at scale 1, since the child's own scale is a result of the previous arrange and
    // would otherwise feed back into its size.
    MeasureChildAtScale(*child, specs.x, specs.y, specs.z, padding, unit);
    const Edges& margins = config.GetMargins();
    const bool fillsX = config.IsFillParent(0);
    const bool fillsY = config.IsFillParent(1);
    if (KeepsProportions() && fillsX != fillsY) {
      // Measured again so that it takes the box's proportions.
      const float boxHeight = measured.y - padding.Sum(1) - margins.Sum(1);
      const glm::vec3 m = child->GetMeasuredSize();
      if (!QxNearZero(boxHeight)) {
        // With 200 by 100 left after padding and margins the ratio is 2. A child filling only y
        // and measured 80 wide is given exactly 80 by at most 40; one filling only x and measured
        // 30 high, at most 60 by exactly 30. The reserved lengths are added on top of these.
        const float ratio = (measured.x - padding.Sum(0) - margins.Sum(0)) / boxHeight;
        const float reservedX = padding.Sum(0) + margins.Sum(0);
        const float reservedY = padding.Sum(1) + margins.Sum(1);
        MeasureSpec again[2];
        if (fillsY) {
          again[0] = {MeasureSpec::Exactly, m.x + reservedX};
          again[1] = {MeasureSpec::AtMost, (QxNearZero(ratio) ? 0.0f : m.x / ratio) + reservedY};
        } else {
          again[1] = {MeasureSpec::Exactly, m.y + reservedY};
          again[0] = {MeasureSpec::AtMost, ratio * m.y + reservedX};
        }
        MeasureChildAtScale(*child, again[0], again[1], specs.z, padding, unit);
      }
    }
    if (!IsVisibleAndLayoutable(*child)) continue;
    glm::vec3 size = child->GetMeasuredSize();
    if (KeepsProportions() && fitX != fitY) {
      // The axis the node does not fit gives the factor.
      const int axis = fitY ? 0 : 1;
      const float specSize = axis == 0 ? specs.x.size : specs.y.size;
      // Predicts the scaled size so that the fitted axis can grow with it. With a spec width of
      // 200, margins of 20 and a child of 90 by 30, the factor is 2 and the child counts as 180 by
      // 60.
      const float s = QxNearZero(size[axis]) ? 0.0f : (specSize - margins.Sum(axis)) / size[axis];
      size *= s;
    }
    content = glm::max(content, MarginSums(margins) + size);
    fills = fills || FillsAnyAxis(config);
  }
  if (fit) ApplyConstraints(*node, measured, content, padding, &specs.x, &specs.y, &specs.z);
  node->SetMeasuredSize(measured);
  if (background) MeasureBackgroundChildren(*node, measured);
  // Only None and Stretch take this pass; Fit and Fill keep the proportions settled in the loop.
  if (!KeepsProportions() && fit && fills) RemeasureChildrenForFillParent(*node, measured, padding, DIMENSION_ALL);
}

void CQXScalingLayout::OnArrange() {
  const CQXSceneNode* node = GetAttachedNode();
  if (node == nullptr) return;
  const Edges& padding = GetPadding();
  const glm::vec3 whole = node->GetMeasuredSize();
  const glm::vec3 inner = whole - glm::vec3(padding.Sum(0), padding.Sum(1), padding.Sum(2));
  for (int32_t i = 0; i < GetChildCount(); ++i) {
    CQXSceneNode* child = GetChildInOrder(i);
    if (child == nullptr) continue;
    if (!IsVisibleAndLayoutable(*child)) {
      child->Arrange();
      continue;
    }
    const CQXLayoutConfig& config = ReadChildConfig(*child);
    const glm::vec3 box = config.IsBackground() ? whole : inner;
    const glm::vec3 m = child->GetMeasuredSize();
    ApplyChildSize(*child, m);
    const glm::vec3 available = box - MarginSums(config.GetMargins());
    glm::vec3 scale(1.0f);
    switch (m_scaleMode) {
      case Stretch:
        // A near-zero length on any axis, depth included, gives scale zero instead of a division
        // by it. Fit and Fill test only x and y and apply their one factor to depth too.
        scale = QxNearZero(m.x) || QxNearZero(m.y) || QxNearZero(m.z) ? glm::vec3(0.0f) : available / m;
        break;
      case Fit:
      case Fill: {
        if (QxNearZero(m.x) || QxNearZero(m.y)) {
          scale = glm::vec3(0.0f);
          break;
        }
        // m.x / m.y >= available.x / available.y, without dividing by a zero height.
        const bool wider = m.x * available.y >= available.x * m.y;
        // Fit lets the relatively wider child follow the width, Fill the height. A 200 by 100
        // child in a 100 by 100 space gets 0.5 with Fit and 1 with Fill.
        const bool byWidth = wider == (m_scaleMode == Fit);
        scale = glm::vec3(byWidth ? available.x / m.x : available.y / m.y);
        break;
      }
      case None:
        break;
    }
    ApplyChildScale(*child, scale);
    child->Arrange();
    // Uses the scale computed here rather than the child's current one, so placement does not
    // depend on what an ApplyChildScale override does with it.
    PlaceChild(*child, m * scale);
  }
}

void CQXScalingLayout::ApplyChildScale(CQXSceneNode& child, const glm::vec3& scale) { child.SetScale(scale); }
