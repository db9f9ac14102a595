// The layout algorithm: the CSS flexbox steps as React Native's layout engine runs them, with its
// measure cache. Sizes handed between nodes include the receiver's margins; measured sizes do not.
// Undefined lengths are NaN here, so that they propagate through arithmetic and fail every
// comparison.

#include "flexbox/QxFlexNode.h"

#include <cassert>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using Axis = EQXFlexDirection;
using Dir = EQXFlexLayoutDirection;
using Mode = EQXFlexMeasureMode;
using Unit = EQXFlexUnit;

constexpr float kLayoutNaN = std::numeric_limits<float>::quiet_NaN();

enum : int {
  kLeft = 0,
  kTop = 1,
  kRight = 2,
  kBottom = 3,
  kStart = 4,
  kEnd = 5,
  kHorizontal = 6,
  kVertical = 7,
  kAll = 8
};
enum : int { kWidth = 0, kHeight = 1 };

// Indexed by the axis value: column, column-reverse, row, row-reverse.
constexpr int kLeading[4] = {kTop, kBottom, kLeft, kRight};
constexpr int kTrailing[4] = {kBottom, kTop, kRight, kLeft};
constexpr int kDim[4] = {kHeight, kHeight, kWidth, kWidth};

constexpr CQXFlexValue kZeroValue{0, Unit::Point};
constexpr CQXFlexValue kLayoutUndefinedValue{kLayoutNaN, Unit::Undefined};

// The generation of the current pass, and the nodes that began it repeating their earlier calls.
uint32_t g_generation = 0;
std::vector<CQXFlexNode*> g_inStep;

bool Undef(float value) { return std::isnan(value); }
bool Def(float value) { return !std::isnan(value); }

// std::fmax and std::fmin as the compiler can inline them (a NaN operand yields the other one);
// the library calls cost a tenth of a layout pass.
float Max(float a, float b) {
  if (std::isnan(a)) return b;
  return a < b ? b : a;
}
float Min(float a, float b) {
  if (std::isnan(a)) return b;
  return b < a ? b : a;
}

bool FloatsEqual(float a, float b) {
  if (Def(a) && Def(b)) return std::fabs(a - b) < 0.0001f;
  return Undef(a) && Undef(b);
}

int AxisIndex(Axis axis) { return static_cast<int>(axis); }
bool IsRow(Axis axis) { return axis == Axis::Row || axis == Axis::RowReverse; }
bool IsColumn(Axis axis) { return axis == Axis::Column || axis == Axis::ColumnReverse; }
bool IsReverse(Axis axis) { return axis == Axis::RowReverse || axis == Axis::ColumnReverse; }

Axis ResolveAxis(Axis axis, Dir direction) {
  if (direction == Dir::RTL) {
    if (axis == Axis::Row) return Axis::RowReverse;
    if (axis == Axis::RowReverse) return Axis::Row;
  }
  return axis;
}

Axis CrossAxis(Axis main, Dir direction) { return IsColumn(main) ? ResolveAxis(Axis::Row, direction) : Axis::Column; }

float Resolve(const CQXFlexValue& value, float ownerSize) {
  switch (value.unit) {
    case Unit::Point:
      return value.value;
    case Unit::Percent:
      return value.value * ownerSize * 0.01f;
    default:
      return kLayoutNaN;
  }
}

// A percent margin of an undefined size is no margin, rather than an undefined one that would
// poison every size computed from it.
float ResolveMargin(const CQXFlexValue& value, float ownerSize) {
  if (value.unit == Unit::Auto) return 0;
  float resolved = Resolve(value, ownerSize);
  return std::isnan(resolved) ? 0 : resolved;
}

// Resolution of a physical edge: the edge itself, then vertical or horizontal, then all.
const CQXFlexValue* ComputedEdge(const std::array<CQXFlexValue, 9>& edges, int edge, const CQXFlexValue* fallback) {
  if (edges[edge].unit != Unit::Undefined) return &edges[edge];
  bool vertical = edge == kTop || edge == kBottom;
  if (edges[vertical ? kVertical : kHorizontal].unit != Unit::Undefined)
    return &edges[vertical ? kVertical : kHorizontal];
  if (edges[kAll].unit != Unit::Undefined) return &edges[kAll];
  return fallback;
}

// The value of a physical edge. Start and end name the left or the right edge by the layout
// direction alone, whatever the flex direction, and win over the physical edge they name.
const CQXFlexValue* PhysicalEdge(const std::array<CQXFlexValue, 9>& edges, int edge, Dir direction,
                                 const CQXFlexValue* fallback) {
  if (edge == kLeft || edge == kRight) {
    int logical = (edge == kLeft) == (direction != Dir::RTL) ? kStart : kEnd;
    if (edges[logical].unit != Unit::Undefined) return &edges[logical];
  }
  return ComputedEdge(edges, edge, fallback);
}

}  // namespace

class CQXFlexLayoutPass {
 public:
  using Node = CQXFlexNode;

  static void Run(Node& node, float ownerWidth, float ownerHeight, Dir ownerDirection) {
    ++g_generation;
    g_inStep.clear();
    SetLayoutDirection(node, ResolveDirection(node, ownerDirection));
    float width = kLayoutNaN;
    float height = kLayoutNaN;
    Mode widthMode = Mode::Undefined;
    Mode heightMode = Mode::Undefined;
    if (IsStyleDimDefined(node, Axis::Row, ownerWidth)) {
      width = Resolve(ResolvedDimension(node, kWidth), ownerWidth) + MarginForAxis(node, Axis::Row, ownerWidth);
      widthMode = Mode::Exactly;
    } else if (Resolve(node.m_style.maxSize[kWidth], ownerWidth) >= 0) {
      width = Resolve(node.m_style.maxSize[kWidth], ownerWidth);
      widthMode = Mode::AtMost;
    } else {
      width = ownerWidth;
      widthMode = Undef(width) ? Mode::Undefined : Mode::Exactly;
    }
    if (IsStyleDimDefined(node, Axis::Column, ownerHeight)) {
      height = Resolve(ResolvedDimension(node, kHeight), ownerHeight) + MarginForAxis(node, Axis::Column, ownerWidth);
      heightMode = Mode::Exactly;
    } else if (Resolve(node.m_style.maxSize[kHeight], ownerHeight) >= 0) {
      height = Resolve(node.m_style.maxSize[kHeight], ownerHeight);
      heightMode = Mode::AtMost;
    } else {
      height = ownerHeight;
      heightMode = Undef(height) ? Mode::Undefined : Mode::Exactly;
    }
    if (LayoutInternal(node, width, height, ownerDirection, widthMode, heightMode, ownerWidth, ownerHeight, true)) {
      // The root of a computation is placed as if left to right, so that its offsets never flip.
      SetPosition(node, Axis::Column, Axis::Row, Dir::LTR, ownerHeight, ownerWidth, ownerWidth);
    }
    SettleNodesInStep();
  }

 private:
  // --- Style queries ----------------------------------------------------------------------------

  static CQXFlexValue ResolvedDimension(const Node& node, int dim) {
    const auto& style = node.m_style;
    const CQXFlexValue& max = style.maxSize[dim];
    const CQXFlexValue& min = style.minSize[dim];
    // Equal min and max fix the size.
    if (max.unit != Unit::Undefined && max.unit == min.unit && (max.value == min.value || max.unit == Unit::Auto)) {
      return max;
    }
    return style.size[dim];
  }

  static bool IsStyleDimDefined(const Node& node, Axis axis, float ownerSize) {
    CQXFlexValue value = ResolvedDimension(node, kDim[AxisIndex(axis)]);
    switch (value.unit) {
      case Unit::Point:
        return value.value >= 0;
      case Unit::Percent:
        return value.value >= 0 && Def(ownerSize);
      default:
        return false;
    }
  }

  static bool IsLayoutDimDefined(const Node& node, Axis axis) {
    float value = node.m_layout.measuredSize[kDim[AxisIndex(axis)]];
    return Def(value) && value >= 0;
  }

  // A node's margins, padding and border follow its own resolved direction. Whoever resolves the
  // direction (the node's owner before it asks for them, see ComputeFlexBasisForChildren, or the
  // node itself) resolves them with it, so that asking, a hundred times per node and pass, costs a
  // load.
  static void SetLayoutDirection(Node& node, Dir direction) {
    auto& layout = node.m_layout;
    layout.direction = direction;
    if (!layout.edges.valid || layout.edges.direction != direction) ResolveEdges(node);
  }

  static const Node::ResolvedEdges& Edges(const Node& node) {
    assert(node.m_layout.edges.valid && node.m_layout.edges.direction == node.m_layout.direction);
    return node.m_layout.edges;
  }

  static void ResolveEdges(Node& node) {
    auto& edges = node.m_layout.edges;
    Dir direction = node.m_layout.direction;
    const auto& style = node.m_style;
    edges.marginPercent = false;
    edges.paddingPercent = false;
    for (int edge = kLeft; edge <= kBottom; ++edge) {
      edges.margin[edge] = PhysicalEdge(style.margin, edge, direction, &kLayoutUndefinedValue);
      edges.padding[edge] = PhysicalEdge(style.padding, edge, direction, &kZeroValue);
      edges.marginPercent = edges.marginPercent || edges.margin[edge]->unit == Unit::Percent;
      edges.paddingPercent = edges.paddingPercent || edges.padding[edge]->unit == Unit::Percent;
      edges.marginPoints[edge] = ResolveMargin(*edges.margin[edge], 0);
      edges.paddingPoints[edge] = Max(Resolve(*edges.padding[edge], 0), 0.0f);
      edges.borderPoints[edge] = Max(PhysicalEdge(style.border, edge, direction, &kZeroValue)->value, 0.0f);
    }
    // Sums in the order the leading and trailing edges give them; float addition commutes, so
    // a reversed axis gets the same sum.
    for (int dim : {kWidth, kHeight}) {
      int leading = dim == kWidth ? kLeft : kTop;
      int trailing = dim == kWidth ? kRight : kBottom;
      edges.marginSum[dim] = edges.marginPoints[leading] + edges.marginPoints[trailing];
      edges.paddingAndBorderSum[dim] = (edges.paddingPoints[leading] + edges.borderPoints[leading]) +
                                       (edges.paddingPoints[trailing] + edges.borderPoints[trailing]);
    }
    edges.direction = direction;
    edges.valid = true;
  }

  static const CQXFlexValue& MarginLeadingValue(const Node& node, Axis axis) {
    return *Edges(node).margin[kLeading[AxisIndex(axis)]];
  }

  static const CQXFlexValue& MarginTrailingValue(const Node& node, Axis axis) {
    return *Edges(node).margin[kTrailing[AxisIndex(axis)]];
  }

  static float MarginOnEdge(const Node& node, int edge, float widthSize) {
    const auto& edges = Edges(node);
    return edges.marginPercent ? ResolveMargin(*edges.margin[edge], widthSize) : edges.marginPoints[edge];
  }

  static float LeadingMargin(const Node& node, Axis axis, float widthSize) {
    return MarginOnEdge(node, kLeading[AxisIndex(axis)], widthSize);
  }

  static float TrailingMargin(const Node& node, Axis axis, float widthSize) {
    return MarginOnEdge(node, kTrailing[AxisIndex(axis)], widthSize);
  }

  static float MarginForAxis(const Node& node, Axis axis, float widthSize) {
    const auto& edges = Edges(node);
    if (!edges.marginPercent) return edges.marginSum[kDim[AxisIndex(axis)]];
    return LeadingMargin(node, axis, widthSize) + TrailingMargin(node, axis, widthSize);
  }

  static bool HasAutoMarginOnCross(const Node& child, Axis crossAxis) {
    return MarginLeadingValue(child, crossAxis).unit == Unit::Auto ||
           MarginTrailingValue(child, crossAxis).unit == Unit::Auto;
  }

  static float PaddingOnEdge(const Node& node, int edge, float widthSize) {
    const auto& edges = Edges(node);
    return edges.paddingPercent ? Max(Resolve(*edges.padding[edge], widthSize), 0.0f) : edges.paddingPoints[edge];
  }

  static float BorderOnEdge(const Node& node, int edge) { return Edges(node).borderPoints[edge]; }

  static float LeadingPadding(const Node& node, Axis axis, float widthSize) {
    return PaddingOnEdge(node, kLeading[AxisIndex(axis)], widthSize);
  }

  static float TrailingPadding(const Node& node, Axis axis, float widthSize) {
    return PaddingOnEdge(node, kTrailing[AxisIndex(axis)], widthSize);
  }

  static float LeadingBorder(const Node& node, Axis axis) { return BorderOnEdge(node, kLeading[AxisIndex(axis)]); }

  static float TrailingBorder(const Node& node, Axis axis) { return BorderOnEdge(node, kTrailing[AxisIndex(axis)]); }

  static float LeadingPaddingAndBorder(const Node& node, Axis axis, float widthSize) {
    return LeadingPadding(node, axis, widthSize) + LeadingBorder(node, axis);
  }

  static float TrailingPaddingAndBorder(const Node& node, Axis axis, float widthSize) {
    return TrailingPadding(node, axis, widthSize) + TrailingBorder(node, axis);
  }

  static float PaddingAndBorderForAxis(const Node& node, Axis axis, float widthSize) {
    const auto& edges = Edges(node);
    if (!edges.paddingPercent) return edges.paddingAndBorderSum[kDim[AxisIndex(axis)]];
    return LeadingPaddingAndBorder(node, axis, widthSize) + TrailingPaddingAndBorder(node, axis, widthSize);
  }

  // Offsets of absolute children name their edges in the owner's direction.
  static const CQXFlexValue* LeadingPositionValue(const Node& node, Axis axis, Dir direction) {
    return PhysicalEdge(node.m_style.position, kLeading[AxisIndex(axis)], direction, &kLayoutUndefinedValue);
  }

  static const CQXFlexValue* TrailingPositionValue(const Node& node, Axis axis, Dir direction) {
    return PhysicalEdge(node.m_style.position, kTrailing[AxisIndex(axis)], direction, &kLayoutUndefinedValue);
  }

  static bool IsLeadingPositionDefined(const Node& node, Axis axis, Dir direction) {
    return LeadingPositionValue(node, axis, direction)->unit != Unit::Undefined;
  }

  static bool IsTrailingPositionDefined(const Node& node, Axis axis, Dir direction) {
    return TrailingPositionValue(node, axis, direction)->unit != Unit::Undefined;
  }

  // A percent offset of an undefined size counts 0, though the offset is still set.
  static float LeadingPosition(const Node& node, Axis axis, float axisSize, Dir direction) {
    float value = Resolve(*LeadingPositionValue(node, axis, direction), axisSize);
    return Def(value) ? value : 0;
  }

  static float TrailingPosition(const Node& node, Axis axis, float axisSize, Dir direction) {
    float value = Resolve(*TrailingPositionValue(node, axis, direction), axisSize);
    return Def(value) ? value : 0;
  }

  // A relative offset moves a node from where its flex line put it. Here start and end are the
  // leading and trailing edges of a row axis, reversed or not: React Native layouts rely on this
  // (both yoga generations do it).
  static const CQXFlexValue* RelativeOffset(const Node& node, Axis axis, int logical, const int (&edges)[4]) {
    const auto& position = node.m_style.position;
    if (IsRow(axis) && position[logical].unit != Unit::Undefined) return &position[logical];
    return ComputedEdge(position, edges[AxisIndex(axis)], &kLayoutUndefinedValue);
  }

  // A percent offset of an undefined size moves nothing.
  static float RelativePosition(const Node& node, Axis axis, float axisSize) {
    const CQXFlexValue* leading = RelativeOffset(node, axis, kStart, kLeading);
    float offset = 0;
    if (leading->unit != Unit::Undefined) {
      offset = Resolve(*leading, axisSize);
    } else {
      const CQXFlexValue* trailing = RelativeOffset(node, axis, kEnd, kTrailing);
      if (trailing->unit != Unit::Undefined) offset = -Resolve(*trailing, axisSize);
    }
    return Def(offset) ? offset : 0;
  }

  static float BoundAxisWithinMinAndMax(const Node& node, Axis axis, float value, float axisSize) {
    int dim = kDim[AxisIndex(axis)];
    const CQXFlexValue& minSize = node.m_style.minSize[dim];
    const CQXFlexValue& maxSize = node.m_style.maxSize[dim];
    if (minSize.unit == Unit::Undefined && maxSize.unit == Unit::Undefined) return value;
    float min = Resolve(minSize, axisSize);
    float max = Resolve(maxSize, axisSize);
    float bound = value;
    if (Def(max) && max >= 0 && bound > max) bound = max;
    if (Def(min) && min >= 0 && bound < min) bound = min;
    return bound;
  }

  // Like BoundAxisWithinMinAndMax, and never below the node's padding and border.
  static float BoundAxis(const Node& node, Axis axis, float value, float axisSize, float widthSize) {
    return Max(BoundAxisWithinMinAndMax(node, axis, value, axisSize), PaddingAndBorderForAxis(node, axis, widthSize));
  }

  static Dir ResolveDirection(const Node& node, Dir ownerDirection) {
    if (node.m_style.direction == Dir::Inherit) return ownerDirection > Dir::Inherit ? ownerDirection : Dir::LTR;
    return node.m_style.direction;
  }

  static float ResolveFlexGrow(const Node& node) {
    const auto& style = node.m_style;
    if (Def(style.flexGrow)) return style.flexGrow;
    if (Def(style.flex) && style.flex > 0) return style.flex;
    return 0;
  }

  static float ResolveFlexShrink(const Node& node) {
    const auto& style = node.m_style;
    if (Def(style.flexShrink)) return style.flexShrink;
    if (Def(style.flex) && style.flex < 0) return -style.flex;
    return 0;
  }

  static bool IsFlexible(const Node& node) {
    return node.m_style.positionType == EQXFlexPositionType::Relative &&
           (ResolveFlexGrow(node) != 0 || ResolveFlexShrink(node) != 0);
  }

  static CQXFlexValue ResolveFlexBasis(const Node& node) {
    const auto& style = node.m_style;
    if (style.flexBasis.unit != Unit::Auto && style.flexBasis.unit != Unit::Undefined) return style.flexBasis;
    if (Def(style.flex) && style.flex > 0) return kZeroValue;
    return CQXFlexValue{kLayoutNaN, Unit::Auto};
  }

  static EQXFlexAlign AlignItem(const Node& node, const Node& child) {
    EQXFlexAlign align =
        child.m_style.alignSelf == EQXFlexAlign::Auto ? node.m_style.alignItems : child.m_style.alignSelf;
    if (align == EQXFlexAlign::Baseline && IsColumn(node.m_style.flexDirection)) return EQXFlexAlign::FlexStart;
    return align;
  }

  static float DimensionWithMargin(const Node& node, Axis axis, float widthSize) {
    return node.m_layout.measuredSize[kDim[AxisIndex(axis)]] + MarginForAxis(node, axis, widthSize);
  }

  static bool IsDisplayed(const Node& node) { return node.m_style.display != EQXFlexDisplay::None; }
  static bool IsAbsolute(const Node& node) { return node.m_style.positionType == EQXFlexPositionType::Absolute; }

  // --- Layout helpers ---------------------------------------------------------------------------

  // Places a node at its margins and relative offsets along its owner's axes (before the owner's
  // flex steps add to them). Offsets are read as if the owner's axes were not reversed, so an
  // owner's reversal also reverses them, as React Native layouts expect of both yoga generations;
  // the node's own flex direction plays no part.
  static void SetPosition(Node& node, Axis main, Axis cross, Dir direction, float mainSize, float crossSize,
                          float ownerWidth) {
    auto unreversed = [direction](Axis axis) { return IsRow(axis) ? ResolveAxis(Axis::Row, direction) : Axis::Column; };
    float relativeMain = RelativePosition(node, unreversed(main), mainSize);
    float relativeCross = RelativePosition(node, unreversed(cross), crossSize);
    auto& position = node.m_layout.position;
    node.m_layout.positionGeneration = g_generation;
    position[kLeading[AxisIndex(main)]] = LeadingMargin(node, main, ownerWidth) + relativeMain;
    position[kTrailing[AxisIndex(main)]] = TrailingMargin(node, main, ownerWidth) + relativeMain;
    position[kLeading[AxisIndex(cross)]] = LeadingMargin(node, cross, ownerWidth) + relativeCross;
    position[kTrailing[AxisIndex(cross)]] = TrailingMargin(node, cross, ownerWidth) + relativeCross;
  }

  static void ConstrainMaxSizeForMode(const Node& node, Axis axis, float ownerAxisSize, float ownerWidth, Mode& mode,
                                      float& size) {
    // No max leaves the offer as it is.
    if (node.m_style.maxSize[kDim[AxisIndex(axis)]].unit == Unit::Undefined) return;
    float maxSize =
        Resolve(node.m_style.maxSize[kDim[AxisIndex(axis)]], ownerAxisSize) + MarginForAxis(node, axis, ownerWidth);
    switch (mode) {
      case Mode::Exactly:
      case Mode::AtMost:
        size = (Undef(maxSize) || size < maxSize) ? size : maxSize;
        break;
      case Mode::Undefined:
        if (Def(maxSize)) {
          mode = Mode::AtMost;
          size = maxSize;
        }
        break;
    }
  }

  static void ZeroOutLayoutRecursively(Node& node) {
    auto& layout = node.m_layout;
    layout.position = {};
    layout.size = {0, 0};
    layout.measuredSize = {0, 0};
    layout.hadOverflow = false;
    layout.computedFlexBasis = 0;
    // A hidden node is on no line; a baseline that reaches it must not find the line it was on.
    layout.lineIndex = 0;
    layout.callsGeneration = g_generation;
    layout.cachedLayout.valid = false;
    layout.nextMeasureIndex = 0;
    // Nothing of an earlier pass is repeated for a hidden node when it shows again.
    layout.callCount = 0;
    layout.inStep = false;
    // Content changed while hidden is content the memo's answers did not see.
    if (node.m_dirty && layout.measureMemo) layout.measureMemo->Forget();
    node.m_hasNewLayout = true;
    node.m_dirty = false;
    for (Node* child : node.m_children) ZeroOutLayoutRecursively(*child);
  }

  // The baseline of a node as the calls it has had so far in this pass leave it. A node not yet
  // called in this pass has no size, as in a fresh layout. Below a node that repeated its earlier
  // calls (`repeated`) the subtree is as the last of those calls left it in an earlier pass, and an
  // item counts as placed when its owner's calls of that pass placed it.
  static float Baseline(Node& node, bool repeated = false) {
    auto& layout = node.m_layout;
    if (!repeated) {
      if (layout.callsGeneration != g_generation) return kLayoutNaN;
      // A node that has repeated only some of its earlier calls holds what the later ones left.
      if (layout.inStep && layout.replayed < layout.callCount) LeaveStep(node);
      repeated = layout.inStep;
    }
    Node* baselineChild = nullptr;
    for (Node* child : node.m_children) {
      if (child->m_layout.lineIndex > 0) break;
      if (IsAbsolute(*child)) continue;
      if (AlignItem(node, *child) == EQXFlexAlign::Baseline) {
        baselineChild = child;
        break;
      }
      if (!baselineChild) baselineChild = child;
    }
    if (!baselineChild) return layout.measuredSize[kHeight];
    const auto& childLayout = baselineChild->m_layout;
    bool placed = childLayout.positionGeneration == layout.callsGeneration;
    return Baseline(*baselineChild, repeated) + (placed ? childLayout.position[kTop] : 0);
  }

  static bool IsBaselineLayout(const Node& node) {
    if (IsColumn(node.m_style.flexDirection)) return false;
    if (node.m_style.alignItems == EQXFlexAlign::Baseline) return true;
    for (const Node* child : node.m_children) {
      if (!IsAbsolute(*child) && child->m_style.alignSelf == EQXFlexAlign::Baseline) return true;
    }
    return false;
  }

  // --- Leaves and trivially sized nodes ---------------------------------------------------------

  static void MeasureLeaf(Node& node, float availableWidth, float availableHeight, Mode widthMode, Mode heightMode,
                          float ownerWidth, float ownerHeight) {
    float paddingAndBorderRow = PaddingAndBorderForAxis(node, Axis::Row, ownerWidth);
    float paddingAndBorderColumn = PaddingAndBorderForAxis(node, Axis::Column, ownerWidth);
    float marginRow = MarginForAxis(node, Axis::Row, ownerWidth);
    float marginColumn = MarginForAxis(node, Axis::Column, ownerWidth);
    // The measure function is never offered a negative size.
    float innerWidth =
        Undef(availableWidth) ? availableWidth : Max(0.0f, availableWidth - marginRow - paddingAndBorderRow);
    float innerHeight =
        Undef(availableHeight) ? availableHeight : Max(0.0f, availableHeight - marginColumn - paddingAndBorderColumn);
    auto& measured = node.m_layout.measuredSize;
    if (widthMode == Mode::Exactly && heightMode == Mode::Exactly) {
      measured[kWidth] = BoundAxis(node, Axis::Row, availableWidth - marginRow, ownerWidth, ownerWidth);
      measured[kHeight] = BoundAxis(node, Axis::Column, availableHeight - marginColumn, ownerHeight, ownerWidth);
      return;
    }
    CQXFlexSize content = MeasureContent(node, Undef(innerWidth) ? QxFlexUndefined : innerWidth, widthMode,
                                         Undef(innerHeight) ? QxFlexUndefined : innerHeight, heightMode);
    // An answer the engine cannot use counts as empty content.
    float contentWidth = std::isfinite(content.width) && content.width < QxFlexUndefined ? content.width : 0.0f;
    float contentHeight = std::isfinite(content.height) && content.height < QxFlexUndefined ? content.height : 0.0f;
    measured[kWidth] = BoundAxis(
        node, Axis::Row, widthMode != Mode::Exactly ? contentWidth + paddingAndBorderRow : availableWidth - marginRow,
        ownerWidth, ownerWidth);
    measured[kHeight] =
        BoundAxis(node, Axis::Column,
                  heightMode != Mode::Exactly ? contentHeight + paddingAndBorderColumn : availableHeight - marginColumn,
                  ownerHeight, ownerWidth);
  }

  // The measure function's answer for the offer. A node's memo holds answers given while its
  // content was what it is now, so the answer to the very same offer is the one a call would give
  // and a relayout still equals a fresh layout.
  static CQXFlexSize MeasureContent(Node& node, float width, Mode widthMode, float height, Mode heightMode) {
    auto& memo = node.m_layout.measureMemo;
    if (!memo) memo = std::make_unique<Node::MeasureMemo>();
    for (int i = 0; i < memo->count; ++i) {
      const Node::MeasureAnswer& answer = memo->answers[i];
      if (answer.width == width && answer.height == height && answer.widthMode == widthMode &&
          answer.heightMode == heightMode) {
        return answer.content;
      }
    }
    CQXFlexSize content = node.m_measure(&node, width, widthMode, height, heightMode);
    memo->answers[memo->next] = {width, height, widthMode, heightMode, content};
    memo->next = (memo->next + 1) % Node::MeasureMemo::kSize;
    if (memo->count < Node::MeasureMemo::kSize) ++memo->count;
    return content;
  }

  static void MeasureEmptyContainer(Node& node, float availableWidth, float availableHeight, Mode widthMode,
                                    Mode heightMode, float ownerWidth, float ownerHeight) {
    float paddingAndBorderRow = PaddingAndBorderForAxis(node, Axis::Row, ownerWidth);
    float paddingAndBorderColumn = PaddingAndBorderForAxis(node, Axis::Column, ownerWidth);
    float marginRow = MarginForAxis(node, Axis::Row, ownerWidth);
    float marginColumn = MarginForAxis(node, Axis::Column, ownerWidth);
    auto& measured = node.m_layout.measuredSize;
    measured[kWidth] =
        BoundAxis(node, Axis::Row, widthMode != Mode::Exactly ? paddingAndBorderRow : availableWidth - marginRow,
                  ownerWidth, ownerWidth);
    measured[kHeight] = BoundAxis(node, Axis::Column,
                                  heightMode != Mode::Exactly ? paddingAndBorderColumn : availableHeight - marginColumn,
                                  ownerHeight, ownerWidth);
  }

  // A node whose offer fixes both its sizes (each exact, or at most no room inside its margins)
  // needs no look at its children. No room along one axis says nothing of the other: there the
  // content decides, where yoga would take the bound, or 0, for the size.
  static bool MeasureFixedSize(Node& node, float availableWidth, float availableHeight, Mode widthMode, Mode heightMode,
                               float ownerWidth, float ownerHeight) {
    float marginRow = MarginForAxis(node, Axis::Row, ownerWidth);
    float marginColumn = MarginForAxis(node, Axis::Column, ownerWidth);
    float innerWidth = availableWidth - marginRow;
    float innerHeight = availableHeight - marginColumn;
    auto fixes = [](Mode mode, float inner) {
      return mode == Mode::Exactly || (mode == Mode::AtMost && Def(inner) && inner <= 0);
    };
    if (!fixes(widthMode, innerWidth) || !fixes(heightMode, innerHeight)) return false;
    auto& measured = node.m_layout.measuredSize;
    measured[kWidth] = BoundAxis(node, Axis::Row, widthMode == Mode::Exactly ? innerWidth : 0, ownerWidth, ownerWidth);
    measured[kHeight] =
        BoundAxis(node, Axis::Column, heightMode == Mode::Exactly ? innerHeight : 0, ownerHeight, ownerWidth);
    return true;
  }

  // --- Flex basis -------------------------------------------------------------------------------

  static void ComputeFlexBasisForChild(const Node& node, Node& child, float width, Mode widthMode, float height,
                                       float ownerWidth, float ownerHeight, Mode heightMode, Dir direction) {
    Axis mainAxis = ResolveAxis(node.m_style.flexDirection, direction);
    bool isMainAxisRow = IsRow(mainAxis);
    float mainAxisSize = isMainAxisRow ? width : height;
    float mainAxisOwnerSize = isMainAxisRow ? ownerWidth : ownerHeight;

    float resolvedFlexBasis = Resolve(ResolveFlexBasis(child), mainAxisOwnerSize);
    bool isRowStyleDimDefined = IsStyleDimDefined(child, Axis::Row, ownerWidth);
    bool isColumnStyleDimDefined = IsStyleDimDefined(child, Axis::Column, ownerHeight);
    auto& layout = child.m_layout;

    if (Def(resolvedFlexBasis) && Def(mainAxisSize)) {
      // A basis from the style holds for the whole pass, whatever offers the child gets later.
      bool holds = Def(layout.computedFlexBasis) && layout.flexBasisGeneration == g_generation;
      if (!holds) {
        layout.computedFlexBasis = Max(resolvedFlexBasis, PaddingAndBorderForAxis(child, mainAxis, ownerWidth));
      }
    } else if (isMainAxisRow && isRowStyleDimDefined) {
      layout.computedFlexBasis = Max(Resolve(ResolvedDimension(child, kWidth), ownerWidth),
                                     PaddingAndBorderForAxis(child, Axis::Row, ownerWidth));
    } else if (!isMainAxisRow && isColumnStyleDimDefined) {
      layout.computedFlexBasis = Max(Resolve(ResolvedDimension(child, kHeight), ownerHeight),
                                     PaddingAndBorderForAxis(child, Axis::Column, ownerWidth));
    } else {
      float childWidth = kLayoutNaN;
      float childHeight = kLayoutNaN;
      Mode childWidthMode = Mode::Undefined;
      Mode childHeightMode = Mode::Undefined;
      float marginRow = MarginForAxis(child, Axis::Row, ownerWidth);
      float marginColumn = MarginForAxis(child, Axis::Column, ownerWidth);
      if (isRowStyleDimDefined) {
        childWidth = Resolve(ResolvedDimension(child, kWidth), ownerWidth) + marginRow;
        childWidthMode = Mode::Exactly;
      }
      if (isColumnStyleDimDefined) {
        childHeight = Resolve(ResolvedDimension(child, kHeight), ownerHeight) + marginColumn;
        childHeightMode = Mode::Exactly;
      }
      // A scrolling container does not bound its content along the scroll axis.
      EQXFlexOverflow overflow = node.m_style.overflow;
      if ((!isMainAxisRow && overflow == EQXFlexOverflow::Scroll) || overflow != EQXFlexOverflow::Scroll) {
        if (Undef(childWidth) && Def(width)) {
          childWidth = width;
          childWidthMode = Mode::AtMost;
        }
      }
      if ((isMainAxisRow && overflow == EQXFlexOverflow::Scroll) || overflow != EQXFlexOverflow::Scroll) {
        if (Undef(childHeight) && Def(height)) {
          childHeight = height;
          childHeightMode = Mode::AtMost;
        }
      }
      float aspectRatio = child.m_style.aspectRatio;
      if (Def(aspectRatio)) {
        if (!isMainAxisRow && childWidthMode == Mode::Exactly) {
          childHeight = marginColumn + (childWidth - marginRow) / aspectRatio;
          childHeightMode = Mode::Exactly;
        } else if (isMainAxisRow && childHeightMode == Mode::Exactly) {
          childWidth = marginRow + (childHeight - marginColumn) * aspectRatio;
          childWidthMode = Mode::Exactly;
        }
      }
      // A child stretched along the cross axis is measured with the container's cross size.
      bool hasExactWidth = Def(width) && widthMode == Mode::Exactly;
      bool childWidthStretch = AlignItem(node, child) == EQXFlexAlign::Stretch && childWidthMode != Mode::Exactly;
      if (!isMainAxisRow && !isRowStyleDimDefined && hasExactWidth && childWidthStretch) {
        childWidth = width;
        childWidthMode = Mode::Exactly;
        if (Def(aspectRatio)) {
          childHeight = (childWidth - marginRow) / aspectRatio;
          childHeightMode = Mode::Exactly;
        }
      }
      bool hasExactHeight = Def(height) && heightMode == Mode::Exactly;
      bool childHeightStretch = AlignItem(node, child) == EQXFlexAlign::Stretch && childHeightMode != Mode::Exactly;
      if (isMainAxisRow && !isColumnStyleDimDefined && hasExactHeight && childHeightStretch) {
        childHeight = height;
        childHeightMode = Mode::Exactly;
        if (Def(aspectRatio)) {
          childWidth = (childHeight - marginColumn) * aspectRatio;
          childWidthMode = Mode::Exactly;
        }
      }
      ConstrainMaxSizeForMode(child, Axis::Row, ownerWidth, ownerWidth, childWidthMode, childWidth);
      ConstrainMaxSizeForMode(child, Axis::Column, ownerHeight, ownerWidth, childHeightMode, childHeight);
      LayoutInternal(child, childWidth, childHeight, direction, childWidthMode, childHeightMode, ownerWidth,
                     ownerHeight, false);
      layout.computedFlexBasis =
          Max(layout.measuredSize[kDim[AxisIndex(mainAxis)]], PaddingAndBorderForAxis(child, mainAxis, ownerWidth));
    }
    layout.flexBasisGeneration = g_generation;
  }

  static void AbsoluteLayoutChild(const Node& node, Node& child, float width, Mode widthMode, float height,
                                  Dir direction) {
    Axis mainAxis = ResolveAxis(node.m_style.flexDirection, direction);
    Axis crossAxis = CrossAxis(mainAxis, direction);
    bool isMainAxisRow = IsRow(mainAxis);
    float childWidth = kLayoutNaN;
    float childHeight = kLayoutNaN;
    float marginRow = MarginForAxis(child, Axis::Row, width);
    float marginColumn = MarginForAxis(child, Axis::Column, width);
    const auto& nodeMeasured = node.m_layout.measuredSize;

    if (IsStyleDimDefined(child, Axis::Row, width)) {
      childWidth = Resolve(ResolvedDimension(child, kWidth), width) + marginRow;
    } else if (IsLeadingPositionDefined(child, Axis::Row, direction) &&
               IsTrailingPositionDefined(child, Axis::Row, direction)) {
      // Without a width, the left and right offsets span it.
      childWidth =
          nodeMeasured[kWidth] - (LeadingBorder(node, Axis::Row) + TrailingBorder(node, Axis::Row)) -
          (LeadingPosition(child, Axis::Row, width, direction) + TrailingPosition(child, Axis::Row, width, direction));
      childWidth = BoundAxis(child, Axis::Row, childWidth, width, width);
    }
    if (IsStyleDimDefined(child, Axis::Column, height)) {
      childHeight = Resolve(ResolvedDimension(child, kHeight), height) + marginColumn;
    } else if (IsLeadingPositionDefined(child, Axis::Column, direction) &&
               IsTrailingPositionDefined(child, Axis::Column, direction)) {
      childHeight = nodeMeasured[kHeight] - (LeadingBorder(node, Axis::Column) + TrailingBorder(node, Axis::Column)) -
                    (LeadingPosition(child, Axis::Column, height, direction) +
                     TrailingPosition(child, Axis::Column, height, direction));
      childHeight = BoundAxis(child, Axis::Column, childHeight, height, width);
    }
    // With exactly one size known, the aspect ratio gives the other.
    float aspectRatio = child.m_style.aspectRatio;
    if (Undef(childWidth) != Undef(childHeight) && Def(aspectRatio)) {
      if (Undef(childWidth)) {
        childWidth = marginRow + (childHeight - marginColumn) * aspectRatio;
      } else {
        childHeight = marginColumn + (childWidth - marginRow) / aspectRatio;
      }
    }
    if (Undef(childWidth) || Undef(childHeight)) {
      Mode childWidthMode = Undef(childWidth) ? Mode::Undefined : Mode::Exactly;
      Mode childHeightMode = Undef(childHeight) ? Mode::Undefined : Mode::Exactly;
      // Content of an absolute child wraps within its container's width, as in browsers.
      if (!isMainAxisRow && Undef(childWidth) && widthMode != Mode::Undefined && Def(width) && width > 0) {
        childWidth = width;
        childWidthMode = Mode::AtMost;
      }
      LayoutInternal(child, childWidth, childHeight, direction, childWidthMode, childHeightMode, width, height, false);
      childWidth = child.m_layout.measuredSize[kWidth] + MarginForAxis(child, Axis::Row, width);
      childHeight = child.m_layout.measuredSize[kHeight] + MarginForAxis(child, Axis::Column, width);
    }
    // The child's percent margins and sizes refer to the container's inner size, as everywhere.
    LayoutInternal(child, childWidth, childHeight, direction, Mode::Exactly, Mode::Exactly, width, height, true);

    auto& position = child.m_layout.position;
    const auto& childMeasured = child.m_layout.measuredSize;
    int mainDim = kDim[AxisIndex(mainAxis)];
    int crossDim = kDim[AxisIndex(crossAxis)];
    // Without insets the child is aligned within the container's border, its margins around it;
    // the container's padding does not count (yoga's classic behaviour).
    auto centre = [&](Axis axis, int dim) {
      float free = nodeMeasured[dim] - childMeasured[dim] - (LeadingBorder(node, axis) + TrailingBorder(node, axis)) -
                   MarginForAxis(child, axis, width);
      position[kLeading[AxisIndex(axis)]] = LeadingBorder(node, axis) + LeadingMargin(child, axis, width) + free / 2.0f;
    };
    auto toEnd = [&](Axis axis, int dim) {
      position[kLeading[AxisIndex(axis)]] =
          nodeMeasured[dim] - childMeasured[dim] - TrailingBorder(node, axis) - TrailingMargin(child, axis, width);
    };
    // Along the main axis the child sits where it would as the only item of its line: space
    // around and space evenly centre a single item, space between starts it.
    if (!PlaceByInsets(node, child, mainAxis, isMainAxisRow ? width : height, width, direction)) {
      EQXFlexJustify justify = node.m_style.justifyContent;
      if (justify == EQXFlexJustify::Center || justify == EQXFlexJustify::SpaceAround ||
          justify == EQXFlexJustify::SpaceEvenly) {
        centre(mainAxis, mainDim);
      } else if (justify == EQXFlexJustify::FlexEnd) {
        toEnd(mainAxis, mainDim);
      }
    }
    if (!PlaceByInsets(node, child, crossAxis, isMainAxisRow ? height : width, width, direction)) {
      if (AlignItem(node, child) == EQXFlexAlign::Center) {
        centre(crossAxis, crossDim);
      } else if ((AlignItem(node, child) == EQXFlexAlign::FlexEnd) !=
                 (node.m_style.flexWrap == EQXFlexWrap::WrapReverse)) {
        toEnd(crossAxis, crossDim);
      }
    }
  }

  // Places an absolute child along one of its container's axes by its insets, if it has one on
  // that axis. Insets are physical: left (right to left: right) or top wins over the opposite
  // edge, however the container's flex direction runs. Returns false when no inset applies.
  static bool PlaceByInsets(const Node& node, Node& child, Axis axis, float axisSize, float width, Dir direction) {
    Axis flow = IsRow(axis) ? ResolveAxis(Axis::Row, direction) : Axis::Column;
    int dim = kDim[AxisIndex(axis)];
    float free = node.m_layout.measuredSize[dim] - child.m_layout.measuredSize[dim];
    float fromFlowStart;
    if (IsLeadingPositionDefined(child, flow, direction)) {
      fromFlowStart = LeadingPosition(child, flow, axisSize, direction) + LeadingBorder(node, flow) +
                      LeadingMargin(child, flow, width);
    } else if (IsTrailingPositionDefined(child, flow, direction)) {
      fromFlowStart = free - (TrailingPosition(child, flow, axisSize, direction) + TrailingBorder(node, flow) +
                              TrailingMargin(child, flow, width));
    } else {
      return false;
    }
    child.m_layout.position[kLeading[AxisIndex(axis)]] = axis == flow ? fromFlowStart : free - fromFlowStart;
    return true;
  }

  // --- One flex line ----------------------------------------------------------------------------

  // The items of a line are the displayed children in [startIndex, endIndex) that are not absolute.
  struct Line {
    size_t startIndex = 0;
    size_t endIndex = 0;
    uint32_t itemsOnLine = 0;
    float sizeConsumed = 0;
    float totalFlexGrowFactors = 0;
    float totalFlexShrinkScaledFactors = 0;
    float remainingFreeSpace = 0;
    float mainDim = 0;
    float crossDim = 0;
  };

  static bool IsLineItem(const Node& child) { return IsDisplayed(child) && !IsAbsolute(child); }

  static void CollectLine(Node& node, Line& line, Axis mainAxis, float mainAxisOwnerSize, float availableInnerWidth,
                          float availableInnerMainDim, size_t startIndex, uint32_t lineCount) {
    line = Line{};
    line.startIndex = startIndex;
    bool isNodeFlexWrap = node.m_style.flexWrap != EQXFlexWrap::NoWrap;
    size_t index = startIndex;
    for (; index < node.m_children.size(); ++index) {
      Node& child = *node.m_children[index];
      if (!IsDisplayed(child) || IsAbsolute(child)) continue;
      child.m_layout.lineIndex = lineCount;
      float childMarginMainAxis = MarginForAxis(child, mainAxis, availableInnerWidth);
      float flexBasis = BoundAxisWithinMinAndMax(child, mainAxis, child.m_layout.computedFlexBasis, mainAxisOwnerSize);
      // A wrapping line ends before the first item that no longer fits.
      if (line.sizeConsumed + flexBasis + childMarginMainAxis > availableInnerMainDim && isNodeFlexWrap &&
          line.itemsOnLine > 0) {
        break;
      }
      line.sizeConsumed += flexBasis + childMarginMainAxis;
      line.itemsOnLine++;
      if (IsFlexible(child)) {
        line.totalFlexGrowFactors += ResolveFlexGrow(child);
        // Shrinking is weighted by the item's basis, growing is not.
        line.totalFlexShrinkScaledFactors += -ResolveFlexShrink(child) * child.m_layout.computedFlexBasis;
      }
    }
    // Factors that add up to less than 1 distribute the free space as if they added up to 1.
    if (line.totalFlexGrowFactors > 0 && line.totalFlexGrowFactors < 1) line.totalFlexGrowFactors = 1;
    if (line.totalFlexShrinkScaledFactors > 0 && line.totalFlexShrinkScaledFactors < 1) {
      line.totalFlexShrinkScaledFactors = 1;
    }
    line.endIndex = index;
  }

  // Takes out of the distribution the items whose min or max would clamp their flexed size, so
  // that the second pass shares the space among the others only.
  static void DistributeFreeSpaceFirstPass(const Node& node, Line& line, Axis mainAxis, float mainAxisOwnerSize,
                                           float availableInnerMainDim, float availableInnerWidth) {
    float deltaFreeSpace = 0;
    for (size_t i = line.startIndex; i < line.endIndex; ++i) {
      const Node* child = node.m_children[i];
      if (!IsLineItem(*child)) continue;
      float childFlexBasis =
          BoundAxisWithinMinAndMax(*child, mainAxis, child->m_layout.computedFlexBasis, mainAxisOwnerSize);
      if (line.remainingFreeSpace < 0) {
        float flexShrinkScaledFactor = -ResolveFlexShrink(*child) * childFlexBasis;
        if (Def(flexShrinkScaledFactor) && flexShrinkScaledFactor != 0) {
          float baseMainSize =
              childFlexBasis + line.remainingFreeSpace / line.totalFlexShrinkScaledFactors * flexShrinkScaledFactor;
          float boundMainSize = BoundAxis(*child, mainAxis, baseMainSize, availableInnerMainDim, availableInnerWidth);
          if (Def(baseMainSize) && Def(boundMainSize) && baseMainSize != boundMainSize) {
            deltaFreeSpace += boundMainSize - childFlexBasis;
            // Take out what the item added to the total, which weighs its basis before min and max.
            line.totalFlexShrinkScaledFactors -= -ResolveFlexShrink(*child) * child->m_layout.computedFlexBasis;
          }
        }
      } else if (Def(line.remainingFreeSpace) && line.remainingFreeSpace > 0) {
        float flexGrowFactor = ResolveFlexGrow(*child);
        if (Def(flexGrowFactor) && flexGrowFactor != 0) {
          float baseMainSize = childFlexBasis + line.remainingFreeSpace / line.totalFlexGrowFactors * flexGrowFactor;
          float boundMainSize = BoundAxis(*child, mainAxis, baseMainSize, availableInnerMainDim, availableInnerWidth);
          if (Def(baseMainSize) && Def(boundMainSize) && baseMainSize != boundMainSize) {
            deltaFreeSpace += boundMainSize - childFlexBasis;
            line.totalFlexGrowFactors -= flexGrowFactor;
          }
        }
      }
    }
    line.remainingFreeSpace -= deltaFreeSpace;
  }

  static float DistributeFreeSpaceSecondPass(Node& node, Line& line, Axis mainAxis, Axis crossAxis,
                                             float mainAxisOwnerSize, float availableInnerMainDim,
                                             float availableInnerCrossDim, float availableInnerWidth,
                                             float availableInnerHeight, Mode measureModeCrossDim, bool performLayout) {
    float deltaFreeSpace = 0;
    bool isMainAxisRow = IsRow(mainAxis);
    bool isNodeFlexWrap = node.m_style.flexWrap != EQXFlexWrap::NoWrap;
    for (size_t i = line.startIndex; i < line.endIndex; ++i) {
      Node& child = *node.m_children[i];
      if (!IsLineItem(child)) continue;
      float childFlexBasis =
          BoundAxisWithinMinAndMax(child, mainAxis, child.m_layout.computedFlexBasis, mainAxisOwnerSize);
      float updatedMainSize = childFlexBasis;
      if (Def(line.remainingFreeSpace) && line.remainingFreeSpace < 0) {
        float flexShrinkScaledFactor = -ResolveFlexShrink(child) * childFlexBasis;
        if (flexShrinkScaledFactor != 0) {
          float childSize = line.totalFlexShrinkScaledFactors == 0
                                ? childFlexBasis + flexShrinkScaledFactor
                                : childFlexBasis + (line.remainingFreeSpace / line.totalFlexShrinkScaledFactors) *
                                                       flexShrinkScaledFactor;
          updatedMainSize = BoundAxis(child, mainAxis, childSize, availableInnerMainDim, availableInnerWidth);
        }
      } else if (Def(line.remainingFreeSpace) && line.remainingFreeSpace > 0) {
        float flexGrowFactor = ResolveFlexGrow(child);
        if (Def(flexGrowFactor) && flexGrowFactor != 0) {
          updatedMainSize = BoundAxis(
              child, mainAxis, childFlexBasis + line.remainingFreeSpace / line.totalFlexGrowFactors * flexGrowFactor,
              availableInnerMainDim, availableInnerWidth);
        }
      }
      deltaFreeSpace += updatedMainSize - childFlexBasis;

      float marginMain = MarginForAxis(child, mainAxis, availableInnerWidth);
      float marginCross = MarginForAxis(child, crossAxis, availableInnerWidth);
      float childCrossSize;
      float childMainSize = updatedMainSize + marginMain;
      Mode childCrossMode;
      Mode childMainMode = Mode::Exactly;
      float aspectRatio = child.m_style.aspectRatio;
      bool autoMarginOnCross = HasAutoMarginOnCross(child, crossAxis);
      if (Def(aspectRatio)) {
        childCrossSize =
            isMainAxisRow ? (childMainSize - marginMain) / aspectRatio : (childMainSize - marginMain) * aspectRatio;
        childCrossMode = Mode::Exactly;
        childCrossSize += marginCross;
      } else if (Def(availableInnerCrossDim) && !IsStyleDimDefined(child, crossAxis, availableInnerCrossDim) &&
                 measureModeCrossDim == Mode::Exactly && !isNodeFlexWrap &&
                 AlignItem(node, child) == EQXFlexAlign::Stretch && !autoMarginOnCross) {
        // A stretched item fills a single line's cross size, which is the container's. Lines of a
        // wrapping container are as thick as their items: its items are measured within the
        // container and stretched to their line afterwards.
        childCrossSize = availableInnerCrossDim;
        childCrossMode = Mode::Exactly;
      } else if (!IsStyleDimDefined(child, crossAxis, availableInnerCrossDim)) {
        childCrossSize = availableInnerCrossDim;
        childCrossMode = Undef(childCrossSize) ? Mode::Undefined : Mode::AtMost;
      } else {
        CQXFlexValue crossValue = ResolvedDimension(child, kDim[AxisIndex(crossAxis)]);
        childCrossSize = Resolve(crossValue, availableInnerCrossDim) + marginCross;
        bool isLoosePercentageMeasurement = crossValue.unit == Unit::Percent && measureModeCrossDim != Mode::Exactly;
        childCrossMode = Undef(childCrossSize) || isLoosePercentageMeasurement ? Mode::Undefined : Mode::Exactly;
      }
      ConstrainMaxSizeForMode(child, mainAxis, availableInnerMainDim, availableInnerWidth, childMainMode,
                              childMainSize);
      ConstrainMaxSizeForMode(child, crossAxis, availableInnerCrossDim, availableInnerWidth, childCrossMode,
                              childCrossSize);

      bool requiresStretchLayout = !IsStyleDimDefined(child, crossAxis, availableInnerCrossDim) &&
                                   AlignItem(node, child) == EQXFlexAlign::Stretch && !autoMarginOnCross;
      float childWidth = isMainAxisRow ? childMainSize : childCrossSize;
      float childHeight = isMainAxisRow ? childCrossSize : childMainSize;
      Mode childWidthMode = isMainAxisRow ? childMainMode : childCrossMode;
      Mode childHeightMode = isMainAxisRow ? childCrossMode : childMainMode;
      if (requiresStretchLayout && isNodeFlexWrap) {
        child.m_layout.lineOffer = {childWidth, childHeight, childWidthMode, childHeightMode};
      }
      // A child that is stretched later is only measured now; its layout follows the stretch.
      LayoutInternal(child, childWidth, childHeight, node.m_layout.direction, childWidthMode, childHeightMode,
                     availableInnerWidth, availableInnerHeight, performLayout && !requiresStretchLayout);
      node.m_layout.hadOverflow = node.m_layout.hadOverflow || child.m_layout.hadOverflow;
    }
    return deltaFreeSpace;
  }

  static void JustifyMainAxis(Node& node, Line& line, size_t startIndex, Axis mainAxis, Axis crossAxis,
                              Mode measureModeMainDim, Mode measureModeCrossDim, float mainAxisOwnerSize,
                              float ownerWidth, float availableInnerMainDim, float availableInnerCrossDim,
                              float availableInnerWidth, bool isNodeBaselineLayout, bool performLayout) {
    const auto& style = node.m_style;
    int mainIndex = AxisIndex(mainAxis);
    float leadingPaddingAndBorderMain = LeadingPaddingAndBorder(node, mainAxis, ownerWidth);
    float trailingPaddingAndBorderMain = TrailingPaddingAndBorder(node, mainAxis, ownerWidth);
    // A container only bounded along its main axis shrinks to its content: no free space to
    // distribute, unless a min size asks for more room.
    if (measureModeMainDim == Mode::AtMost && line.remainingFreeSpace > 0) {
      const CQXFlexValue& minMain = style.minSize[kDim[mainIndex]];
      if (minMain.unit != Unit::Undefined && Def(Resolve(minMain, mainAxisOwnerSize))) {
        float minAvailableMainDim =
            Resolve(minMain, mainAxisOwnerSize) - leadingPaddingAndBorderMain - trailingPaddingAndBorderMain;
        float occupiedSpaceByChildNodes = availableInnerMainDim - line.remainingFreeSpace;
        line.remainingFreeSpace = Max(0.0f, minAvailableMainDim - occupiedSpaceByChildNodes);
      } else {
        line.remainingFreeSpace = 0;
      }
    }

    int numberOfAutoMargins = 0;
    for (size_t i = startIndex; i < line.endIndex; ++i) {
      const Node& child = *node.m_children[i];
      if (IsAbsolute(child)) continue;
      if (MarginLeadingValue(child, mainAxis).unit == Unit::Auto) numberOfAutoMargins++;
      if (MarginTrailingValue(child, mainAxis).unit == Unit::Auto) numberOfAutoMargins++;
    }

    float leadingMainDim = 0;
    float betweenMainDim = 0;
    float remainingFreeSpace = line.remainingFreeSpace;
    // Auto margins share free space only: items that overflow are not pulled back by them.
    float autoMarginSpace =
        numberOfAutoMargins > 0 ? Max(remainingFreeSpace, 0.0f) / static_cast<float>(numberOfAutoMargins) : 0;
    if (numberOfAutoMargins == 0) {
      switch (style.justifyContent) {
        case EQXFlexJustify::Center:
          leadingMainDim = remainingFreeSpace / 2;
          break;
        case EQXFlexJustify::FlexEnd:
          leadingMainDim = remainingFreeSpace;
          break;
        case EQXFlexJustify::SpaceBetween:
          betweenMainDim =
              line.itemsOnLine > 1 ? Max(remainingFreeSpace, 0.0f) / static_cast<float>(line.itemsOnLine - 1) : 0;
          break;
        // Items that overflow their line start at its start rather than spill out on both sides.
        case EQXFlexJustify::SpaceEvenly:
          leadingMainDim = Max(remainingFreeSpace, 0.0f) / static_cast<float>(line.itemsOnLine + 1);
          betweenMainDim = leadingMainDim;
          break;
        case EQXFlexJustify::SpaceAround:
          // A line of absolute children alone has no items to space.
          if (line.itemsOnLine == 0) break;
          leadingMainDim = 0.5f * Max(remainingFreeSpace, 0.0f) / static_cast<float>(line.itemsOnLine);
          betweenMainDim = leadingMainDim * 2;
          break;
        case EQXFlexJustify::FlexStart:
          break;
      }
    }

    line.mainDim = leadingPaddingAndBorderMain + leadingMainDim;
    line.crossDim = 0;
    float maxAscent = 0;
    float maxDescent = 0;
    int leadingEdge = kLeading[mainIndex];
    for (size_t i = startIndex; i < line.endIndex; ++i) {
      Node& child = *node.m_children[i];
      if (!IsDisplayed(child)) continue;
      auto& childLayout = child.m_layout;
      if (IsAbsolute(child) && IsLeadingPositionDefined(child, mainAxis, node.m_layout.direction)) {
        if (performLayout) {
          // An absolute child with an offset on this axis sits where the offset says.
          childLayout.position[leadingEdge] =
              LeadingPosition(child, mainAxis, availableInnerMainDim, node.m_layout.direction) +
              LeadingBorder(node, mainAxis) + LeadingMargin(child, mainAxis, availableInnerWidth);
        }
      } else if (!IsAbsolute(child)) {
        if (MarginLeadingValue(child, mainAxis).unit == Unit::Auto) {
          line.mainDim += autoMarginSpace;
        }
        if (performLayout) childLayout.position[leadingEdge] += line.mainDim;
        if (MarginTrailingValue(child, mainAxis).unit == Unit::Auto) {
          line.mainDim += autoMarginSpace;
        }
        bool canSkipFlex = !performLayout && measureModeCrossDim == Mode::Exactly;
        if (canSkipFlex) {
          // The flex step was skipped, so only the bases are known.
          line.mainDim +=
              betweenMainDim + MarginForAxis(child, mainAxis, availableInnerWidth) + childLayout.computedFlexBasis;
          line.crossDim = availableInnerCrossDim;
        } else {
          line.mainDim += betweenMainDim + DimensionWithMargin(child, mainAxis, availableInnerWidth);
          if (isNodeBaselineLayout) {
            float ascent = Baseline(child) + LeadingMargin(child, Axis::Column, availableInnerWidth);
            float descent =
                childLayout.measuredSize[kHeight] + MarginForAxis(child, Axis::Column, availableInnerWidth) - ascent;
            maxAscent = Max(maxAscent, ascent);
            maxDescent = Max(maxDescent, descent);
          } else {
            line.crossDim = Max(line.crossDim, DimensionWithMargin(child, crossAxis, availableInnerWidth));
          }
        }
      } else if (performLayout) {
        childLayout.position[leadingEdge] += LeadingBorder(node, mainAxis) + leadingMainDim;
      }
    }
    // The space between items ends at the last one.
    if (line.itemsOnLine > 0) line.mainDim -= betweenMainDim;
    line.mainDim += trailingPaddingAndBorderMain;
    if (isNodeBaselineLayout) line.crossDim = maxAscent + maxDescent;
  }

  // --- The algorithm for one node with children -------------------------------------------------

  static void LayoutImpl(Node& node, float availableWidth, float availableHeight, Dir ownerDirection, Mode widthMode,
                         Mode heightMode, float ownerWidth, float ownerHeight, bool performLayout) {
    const auto& style = node.m_style;
    auto& layout = node.m_layout;
    Dir direction = ResolveDirection(node, ownerDirection);
    SetLayoutDirection(node, direction);

    if (node.m_measure && node.m_children.empty()) {
      MeasureLeaf(node, availableWidth, availableHeight, widthMode, heightMode, ownerWidth, ownerHeight);
      return;
    }
    size_t childCount = node.m_children.size();
    if (childCount == 0) {
      MeasureEmptyContainer(node, availableWidth, availableHeight, widthMode, heightMode, ownerWidth, ownerHeight);
      return;
    }
    if (!performLayout &&
        MeasureFixedSize(node, availableWidth, availableHeight, widthMode, heightMode, ownerWidth, ownerHeight)) {
      return;
    }
    layout.hadOverflow = false;

    // Step 1: axes and the container's own insets.
    Axis mainAxis = ResolveAxis(style.flexDirection, direction);
    Axis crossAxis = CrossAxis(mainAxis, direction);
    bool isMainAxisRow = IsRow(mainAxis);
    bool isNodeFlexWrap = style.flexWrap != EQXFlexWrap::NoWrap;
    int mainDim = kDim[AxisIndex(mainAxis)];
    int crossDim = kDim[AxisIndex(crossAxis)];
    float mainAxisOwnerSize = isMainAxisRow ? ownerWidth : ownerHeight;
    float crossAxisOwnerSize = isMainAxisRow ? ownerHeight : ownerWidth;
    float leadingPaddingAndBorderCross = LeadingPaddingAndBorder(node, crossAxis, ownerWidth);
    float paddingAndBorderAxisMain = PaddingAndBorderForAxis(node, mainAxis, ownerWidth);
    float paddingAndBorderAxisCross = PaddingAndBorderForAxis(node, crossAxis, ownerWidth);
    Mode measureModeMainDim = isMainAxisRow ? widthMode : heightMode;
    Mode measureModeCrossDim = isMainAxisRow ? heightMode : widthMode;
    float paddingAndBorderAxisRow = isMainAxisRow ? paddingAndBorderAxisMain : paddingAndBorderAxisCross;
    float paddingAndBorderAxisColumn = isMainAxisRow ? paddingAndBorderAxisCross : paddingAndBorderAxisMain;
    float marginAxisRow = MarginForAxis(node, Axis::Row, ownerWidth);
    float marginAxisColumn = MarginForAxis(node, Axis::Column, ownerWidth);

    float minInnerWidth = Resolve(style.minSize[kWidth], ownerWidth) - paddingAndBorderAxisRow;
    float maxInnerWidth = Resolve(style.maxSize[kWidth], ownerWidth) - paddingAndBorderAxisRow;
    float minInnerHeight = Resolve(style.minSize[kHeight], ownerHeight) - paddingAndBorderAxisColumn;
    float maxInnerHeight = Resolve(style.maxSize[kHeight], ownerHeight) - paddingAndBorderAxisColumn;
    float minInnerMainDim = isMainAxisRow ? minInnerWidth : minInnerHeight;
    float maxInnerMainDim = isMainAxisRow ? maxInnerWidth : maxInnerHeight;

    // Step 2: the space available to the children.
    float availableInnerWidth =
        AvailableInnerDim(node, Axis::Row, availableWidth - marginAxisRow, ownerWidth, ownerWidth);
    float availableInnerHeight =
        AvailableInnerDim(node, Axis::Column, availableHeight - marginAxisColumn, ownerHeight, ownerWidth);
    float availableInnerMainDim = isMainAxisRow ? availableInnerWidth : availableInnerHeight;
    float availableInnerCrossDim = isMainAxisRow ? availableInnerHeight : availableInnerWidth;

    // Step 3: the flex basis of each item.
    float totalOuterFlexBasis = 0;
    ComputeFlexBasisForChildren(node, availableInnerWidth, availableInnerHeight, widthMode, heightMode, direction,
                                mainAxis, performLayout, totalOuterFlexBasis);
    bool flexBasisOverflows =
        measureModeMainDim == Mode::Undefined ? false : totalOuterFlexBasis > availableInnerMainDim;
    if (isNodeFlexWrap && flexBasisOverflows && measureModeMainDim == Mode::AtMost) measureModeMainDim = Mode::Exactly;

    // Step 4: items into lines, and for each line steps 5 to 7.
    size_t startOfLineIndex = 0;
    uint32_t lineCount = 0;
    float totalLineCrossDim = 0;
    float maxLineMainDim = 0;
    Line line;
    // Asked once for all lines: it looks at every child, which made wrapping rows quadratic.
    const bool isNodeBaselineLayout = IsBaselineLayout(node);
    while (startOfLineIndex < childCount) {
      CollectLine(node, line, mainAxis, mainAxisOwnerSize, availableInnerWidth, availableInnerMainDim, startOfLineIndex,
                  lineCount);
      size_t endOfLineIndex = line.endIndex;
      bool canSkipFlex = !performLayout && measureModeCrossDim == Mode::Exactly;

      // Step 5: resolve the flexible lengths.
      if (measureModeMainDim != Mode::Exactly) {
        if (Def(minInnerMainDim) && line.sizeConsumed < minInnerMainDim) {
          availableInnerMainDim = minInnerMainDim;
        } else if (Def(maxInnerMainDim) && line.sizeConsumed > maxInnerMainDim) {
          availableInnerMainDim = maxInnerMainDim;
        }
      }
      if (Def(availableInnerMainDim)) {
        line.remainingFreeSpace = availableInnerMainDim - line.sizeConsumed;
      } else if (line.sizeConsumed < 0) {
        // Negative margins can make the content smaller than nothing; the container then takes
        // no room for it, and the items grow back into the difference.
        line.remainingFreeSpace = -line.sizeConsumed;
      }
      if (!canSkipFlex) {
        float originalFreeSpace = line.remainingFreeSpace;
        DistributeFreeSpaceFirstPass(node, line, mainAxis, mainAxisOwnerSize, availableInnerMainDim,
                                     availableInnerWidth);
        float distributed = DistributeFreeSpaceSecondPass(
            node, line, mainAxis, crossAxis, mainAxisOwnerSize, availableInnerMainDim, availableInnerCrossDim,
            availableInnerWidth, availableInnerHeight, measureModeCrossDim, performLayout);
        line.remainingFreeSpace = originalFreeSpace - distributed;
      }
      layout.hadOverflow = layout.hadOverflow || line.remainingFreeSpace < 0;

      // Step 6: main-axis justification and the line's cross size.
      JustifyMainAxis(node, line, startOfLineIndex, mainAxis, crossAxis, measureModeMainDim, measureModeCrossDim,
                      mainAxisOwnerSize, ownerWidth, availableInnerMainDim, availableInnerCrossDim, availableInnerWidth,
                      isNodeBaselineLayout, performLayout);
      float containerCrossAxis = availableInnerCrossDim;
      if (measureModeCrossDim == Mode::Undefined || measureModeCrossDim == Mode::AtMost) {
        containerCrossAxis =
            BoundAxis(node, crossAxis, line.crossDim + paddingAndBorderAxisCross, crossAxisOwnerSize, ownerWidth) -
            paddingAndBorderAxisCross;
      }
      // A single line is bounded like its container; the lines of a wrapping container are as thick
      // as their items.
      if (!isNodeFlexWrap) {
        if (measureModeCrossDim == Mode::Exactly) line.crossDim = availableInnerCrossDim;
        line.crossDim =
            BoundAxis(node, crossAxis, line.crossDim + paddingAndBorderAxisCross, crossAxisOwnerSize, ownerWidth) -
            paddingAndBorderAxisCross;
      }

      // Step 7: cross-axis alignment within the line.
      if (performLayout) {
        bool severalLines = lineCount > 0 || line.endIndex < childCount;
        AlignLineCrossAxis(node, line, startOfLineIndex, severalLines, mainAxis, crossAxis, containerCrossAxis,
                           totalLineCrossDim, leadingPaddingAndBorderCross, availableInnerMainDim,
                           availableInnerCrossDim, availableInnerWidth, availableInnerHeight, direction);
      }
      totalLineCrossDim += line.crossDim;
      maxLineMainDim = Max(maxLineMainDim, line.mainDim);
      lineCount++;
      startOfLineIndex = endOfLineIndex;
    }

    // Step 9: the container's own size.
    auto& measured = layout.measuredSize;
    measured[kWidth] = BoundAxis(node, Axis::Row, availableWidth - marginAxisRow, ownerWidth, ownerWidth);
    measured[kHeight] = BoundAxis(node, Axis::Column, availableHeight - marginAxisColumn, ownerHeight, ownerWidth);
    bool scrolls = style.overflow == EQXFlexOverflow::Scroll;
    if (measureModeMainDim == Mode::Undefined || (!scrolls && measureModeMainDim == Mode::AtMost)) {
      measured[mainDim] = BoundAxis(node, mainAxis, maxLineMainDim, mainAxisOwnerSize, ownerWidth);
    } else if (measureModeMainDim == Mode::AtMost && scrolls) {
      measured[mainDim] = Max(Min(availableInnerMainDim + paddingAndBorderAxisMain,
                                  BoundAxisWithinMinAndMax(node, mainAxis, maxLineMainDim, mainAxisOwnerSize)),
                              paddingAndBorderAxisMain);
    }
    if (measureModeCrossDim == Mode::Undefined || (!scrolls && measureModeCrossDim == Mode::AtMost)) {
      measured[crossDim] =
          BoundAxis(node, crossAxis, totalLineCrossDim + paddingAndBorderAxisCross, crossAxisOwnerSize, ownerWidth);
    } else if (measureModeCrossDim == Mode::AtMost && scrolls) {
      measured[crossDim] =
          Max(Min(availableInnerCrossDim + paddingAndBorderAxisCross,
                  BoundAxisWithinMinAndMax(node, crossAxis, totalLineCrossDim + paddingAndBorderAxisCross,
                                           crossAxisOwnerSize)),
              paddingAndBorderAxisCross);
    }

    // Step 8: distribute the lines along the cross axis, within the container's own cross size:
    // the size it was offered is only a bound when its content or a min or max decides.
    // Lines of a wrapping container are placed here even when there is one, or no cross size.
    if (performLayout && (isNodeFlexWrap || ((lineCount > 1 || isNodeBaselineLayout) && Def(availableInnerCrossDim)))) {
      AlignLines(node, lineCount, mainAxis, crossAxis, measured[crossDim] - paddingAndBorderAxisCross,
                 availableInnerCrossDim, leadingPaddingAndBorderCross, availableInnerWidth, availableInnerHeight,
                 direction);
    }

    // Lines were stacked from the cross start; wrap-reverse stacks them from the end.
    if (performLayout && style.flexWrap == EQXFlexWrap::WrapReverse) {
      int crossLeading = kLeading[AxisIndex(crossAxis)];
      for (Node* child : node.m_children) {
        if (IsAbsolute(*child)) continue;
        child->m_layout.position[crossLeading] =
            measured[crossDim] - child->m_layout.position[crossLeading] - child->m_layout.measuredSize[crossDim];
      }
    }

    if (performLayout) {
      // Step 10: absolute children, now that the container's size is known.
      for (Node* child : node.m_children) {
        if (!IsAbsolute(*child) || !IsDisplayed(*child)) continue;
        AbsoluteLayoutChild(node, *child, availableInnerWidth, isMainAxisRow ? measureModeMainDim : measureModeCrossDim,
                            availableInnerHeight, direction);
      }
      // Step 11: positions along reversed axes are measured from the far edge.
      bool needsMainTrailingPos = IsReverse(mainAxis);
      bool needsCrossTrailingPos = IsReverse(crossAxis);
      if (needsMainTrailingPos || needsCrossTrailingPos) {
        for (Node* child : node.m_children) {
          if (!IsDisplayed(*child)) continue;
          if (needsMainTrailingPos) SetChildTrailingPosition(node, *child, mainAxis);
          if (needsCrossTrailingPos) SetChildTrailingPosition(node, *child, crossAxis);
        }
      }
    }
  }

  static float AvailableInnerDim(const Node& node, Axis axis, float availableDim, float ownerDim, float ownerWidth) {
    int dim = kDim[AxisIndex(axis)];
    float paddingAndBorder = PaddingAndBorderForAxis(node, axis, ownerWidth);
    float availableInnerDim = availableDim - paddingAndBorder;
    if (Def(availableInnerDim)) {
      // The inner size obeys the node's own min and max.
      float minDimension = Resolve(node.m_style.minSize[dim], ownerDim);
      float minInnerDim = Undef(minDimension) ? 0.0f : minDimension - paddingAndBorder;
      float maxDimension = Resolve(node.m_style.maxSize[dim], ownerDim);
      float maxInnerDim = Undef(maxDimension) ? std::numeric_limits<float>::max() : maxDimension - paddingAndBorder;
      availableInnerDim = Max(Min(availableInnerDim, maxInnerDim), minInnerDim);
    }
    return availableInnerDim;
  }

  static void ComputeFlexBasisForChildren(Node& node, float availableInnerWidth, float availableInnerHeight,
                                          Mode widthMode, Mode heightMode, Dir direction, Axis mainAxis,
                                          bool performLayout, float& totalOuterFlexBasis) {
    Node* singleFlexChild = nullptr;
    Mode measureModeMainDim = IsRow(mainAxis) ? widthMode : heightMode;
    // With an exact main size, a lone item that both grows and shrinks takes all the space
    // whatever its basis, so its content need not be measured for one.
    if (measureModeMainDim == Mode::Exactly) {
      for (Node* child : node.m_children) {
        if (!IsFlexible(*child)) continue;
        if (singleFlexChild || FloatsEqual(ResolveFlexGrow(*child), 0) || FloatsEqual(ResolveFlexShrink(*child), 0)) {
          singleFlexChild = nullptr;
          break;
        }
        singleFlexChild = child;
      }
    }
    for (Node* childPointer : node.m_children) {
      Node& child = *childPointer;
      SetLayoutDirection(child, ResolveDirection(child, direction));
      if (!IsDisplayed(child)) {
        ZeroOutLayoutRecursively(child);
        continue;
      }
      if (performLayout) {
        float mainDim = IsRow(mainAxis) ? availableInnerWidth : availableInnerHeight;
        float crossDim = IsRow(mainAxis) ? availableInnerHeight : availableInnerWidth;
        SetPosition(child, mainAxis, CrossAxis(mainAxis, direction), direction, mainDim, crossDim, availableInnerWidth);
      }
      if (IsAbsolute(child)) continue;
      if (&child == singleFlexChild) {
        child.m_layout.flexBasisGeneration = g_generation;
        child.m_layout.computedFlexBasis = 0;
      } else {
        ComputeFlexBasisForChild(node, child, availableInnerWidth, widthMode, availableInnerHeight, availableInnerWidth,
                                 availableInnerHeight, heightMode, direction);
      }
      totalOuterFlexBasis += child.m_layout.computedFlexBasis + MarginForAxis(child, mainAxis, availableInnerWidth);
    }
  }

  static void AlignLineCrossAxis(Node& node, const Line& line, size_t startIndex, bool severalLines, Axis mainAxis,
                                 Axis crossAxis, float containerCrossAxis, float totalLineCrossDim,
                                 float leadingPaddingAndBorderCross, float availableInnerMainDim,
                                 float availableInnerCrossDim, float availableInnerWidth, float availableInnerHeight,
                                 Dir direction) {
    bool isMainAxisRow = IsRow(mainAxis);
    bool isNodeFlexWrap = node.m_style.flexWrap != EQXFlexWrap::NoWrap;
    int crossLeading = kLeading[AxisIndex(crossAxis)];
    for (size_t i = startIndex; i < line.endIndex; ++i) {
      Node& child = *node.m_children[i];
      if (!IsDisplayed(child)) continue;
      auto& childLayout = child.m_layout;
      if (IsAbsolute(child)) {
        // An absolute child is placed by its offset, or at the container's cross start.
        childLayout.position[crossLeading] =
            LeadingBorder(node, crossAxis) + LeadingMargin(child, crossAxis, availableInnerWidth);
        if (IsLeadingPositionDefined(child, crossAxis, direction)) {
          childLayout.position[crossLeading] += LeadingPosition(child, crossAxis, availableInnerCrossDim, direction);
        }
        continue;
      }
      float leadingCrossDim = leadingPaddingAndBorderCross;
      EQXFlexAlign align = AlignItem(node, child);
      bool autoLeading = MarginLeadingValue(child, crossAxis).unit == Unit::Auto;
      bool autoTrailing = MarginTrailingValue(child, crossAxis).unit == Unit::Auto;
      if (align == EQXFlexAlign::Stretch && !autoLeading && !autoTrailing) {
        // A stretched child without its own cross size is laid out again at the line's size.
        if (!IsStyleDimDefined(child, crossAxis, availableInnerCrossDim)) {
          float childMainSize = childLayout.measuredSize[kDim[AxisIndex(mainAxis)]];
          float aspectRatio = child.m_style.aspectRatio;
          float childCrossSize = Def(aspectRatio)
                                     ? MarginForAxis(child, crossAxis, availableInnerWidth) +
                                           (isMainAxisRow ? childMainSize / aspectRatio : childMainSize * aspectRatio)
                                     : line.crossDim;
          childMainSize += MarginForAxis(child, mainAxis, availableInnerWidth);
          Mode childMainMode = Mode::Exactly;
          Mode childCrossMode = Mode::Exactly;
          ConstrainMaxSizeForMode(child, mainAxis, availableInnerMainDim, availableInnerWidth, childMainMode,
                                  childMainSize);
          ConstrainMaxSizeForMode(child, crossAxis, availableInnerCrossDim, availableInnerWidth, childCrossMode,
                                  childCrossSize);
          float childWidth = isMainAxisRow ? childMainSize : childCrossSize;
          float childHeight = isMainAxisRow ? childCrossSize : childMainSize;
          Mode childWidthMode = Undef(childWidth) ? Mode::Undefined : Mode::Exactly;
          Mode childHeightMode = Undef(childHeight) ? Mode::Undefined : Mode::Exactly;
          // An item of a wrapping container that is already as big as its line keeps the sizes
          // inside it that gave the line: alone on its line it is laid out as it was measured
          // while the lines formed; among several lines it is laid out within its line's size.
          // Placing the lines lays out again, at the line's size, an item with a left or right
          // margin (see AlignLines): that layout alone counts then.
          float marginRow = MarginForAxis(child, Axis::Row, availableInnerWidth);
          float marginColumn = MarginForAxis(child, Axis::Column, availableInnerWidth);
          bool alreadyThatSize = isNodeFlexWrap &&
                                 FloatsEqual(childWidth - marginRow, childLayout.measuredSize[kWidth]) &&
                                 FloatsEqual(childHeight - marginColumn, childLayout.measuredSize[kHeight]);
          bool placingLinesLaysItOut = marginRow != 0;
          if (!alreadyThatSize) {
            LayoutInternal(child, childWidth, childHeight, direction, childWidthMode, childHeightMode,
                           availableInnerWidth, availableInnerHeight, true);
          } else if (placingLinesLaysItOut) {
            // Laid out when the lines are placed.
          } else if (severalLines) {
            LayoutInternal(child, childWidth, childHeight, direction, isMainAxisRow ? Mode::Exactly : Mode::AtMost,
                           isMainAxisRow ? Mode::AtMost : Mode::Exactly, availableInnerWidth, availableInnerHeight,
                           true);
          } else {
            const auto& offer = childLayout.lineOffer;
            LayoutInternal(child, offer.width, offer.height, direction, offer.widthMode, offer.heightMode,
                           availableInnerWidth, availableInnerHeight, true);
          }
        }
      } else {
        float remainingCrossDim = containerCrossAxis - DimensionWithMargin(child, crossAxis, availableInnerWidth);
        if (autoLeading && autoTrailing) {
          leadingCrossDim += Max(0.0f, remainingCrossDim / 2);
        } else if (autoTrailing) {
          // The auto margin takes the free space after the child.
        } else if (autoLeading) {
          leadingCrossDim += Max(0.0f, remainingCrossDim);
        } else if (align == EQXFlexAlign::FlexStart) {
          // Already at the start.
        } else if (align == EQXFlexAlign::Center) {
          leadingCrossDim += remainingCrossDim / 2;
        } else {
          leadingCrossDim += remainingCrossDim;
        }
      }
      childLayout.position[crossLeading] += totalLineCrossDim + leadingCrossDim;
    }
  }

  // The thickness of line `lineIndex`, which starts at child `startIndex`, from its items' sizes as
  // they are now; returns the index past its last item.
  static size_t MeasureLine(Node& node, size_t startIndex, uint32_t lineIndex, Axis crossAxis,
                            float availableInnerWidth, float& lineHeight, float& maxAscent, float& maxDescent) {
    int crossDim = kDim[AxisIndex(crossAxis)];
    lineHeight = 0;
    maxAscent = 0;
    maxDescent = 0;
    size_t ii = startIndex;
    for (; ii < node.m_children.size(); ++ii) {
      Node& child = *node.m_children[ii];
      if (!IsDisplayed(child) || IsAbsolute(child)) continue;
      if (child.m_layout.lineIndex != lineIndex) break;
      if (IsLayoutDimDefined(child, crossAxis)) {
        lineHeight = Max(lineHeight,
                         child.m_layout.measuredSize[crossDim] + MarginForAxis(child, crossAxis, availableInnerWidth));
      }
      if (AlignItem(node, child) == EQXFlexAlign::Baseline) {
        float ascent = Baseline(child) + LeadingMargin(child, Axis::Column, availableInnerWidth);
        float descent =
            child.m_layout.measuredSize[kHeight] + MarginForAxis(child, Axis::Column, availableInnerWidth) - ascent;
        maxAscent = Max(maxAscent, ascent);
        maxDescent = Max(maxDescent, descent);
        lineHeight = Max(lineHeight, maxAscent + maxDescent);
      }
    }
    return ii;
  }

  // innerCrossDim is the container's final inner cross size; availableInnerCrossDim what it was
  // offered, which its children's percentages refer to.
  static void AlignLines(Node& node, uint32_t lineCount, Axis mainAxis, Axis crossAxis, float innerCrossDim,
                         float availableInnerCrossDim, float leadingPaddingAndBorderCross, float availableInnerWidth,
                         float availableInnerHeight, Dir direction) {
    bool isMainAxisRow = IsRow(mainAxis);
    int crossLeading = kLeading[AxisIndex(crossAxis)];
    int crossDim = kDim[AxisIndex(crossAxis)];
    Axis unreversedCross = IsRow(crossAxis) ? ResolveAxis(Axis::Row, direction) : Axis::Column;
    // Items stretched within their lines may have changed size since the lines were first
    // measured: the free space is what the lines take now.
    float totalLineCrossDim = 0;
    {
      size_t end = 0;
      float lineHeight = 0;
      float maxAscent = 0;
      float maxDescent = 0;
      for (uint32_t i = 0; i < lineCount; ++i) {
        end = MeasureLine(node, end, i, crossAxis, availableInnerWidth, lineHeight, maxAscent, maxDescent);
        totalLineCrossDim += lineHeight;
      }
    }
    float remainingAlignContentDim = Def(innerCrossDim) ? innerCrossDim - totalLineCrossDim : 0;
    // A lone line with an item stretched across it stays at the start (as yoga 3 does), unless
    // the lines themselves stretch.
    if (lineCount == 1 && node.m_style.alignContent != EQXFlexAlign::Stretch) {
      for (const Node* child : node.m_children) {
        if (IsDisplayed(*child) && !IsAbsolute(*child) && AlignItem(node, *child) == EQXFlexAlign::Stretch &&
            !IsStyleDimDefined(*child, crossAxis, availableInnerCrossDim)) {
          remainingAlignContentDim = 0;
          break;
        }
      }
    }
    float crossDimLead = 0;
    float currentLead = leadingPaddingAndBorderCross;
    float lines = static_cast<float>(lineCount);
    switch (node.m_style.alignContent) {
      case EQXFlexAlign::FlexEnd:
        currentLead += remainingAlignContentDim;
        break;
      case EQXFlexAlign::Center:
        currentLead += remainingAlignContentDim / 2;
        break;
      case EQXFlexAlign::Stretch:
        if (innerCrossDim > totalLineCrossDim) crossDimLead = remainingAlignContentDim / lines;
        break;
      case EQXFlexAlign::SpaceAround:
        if (innerCrossDim > totalLineCrossDim) {
          currentLead += remainingAlignContentDim / (2 * lines);
          if (lineCount > 1) crossDimLead = remainingAlignContentDim / lines;
        }
        break;
      case EQXFlexAlign::SpaceBetween:
        if (innerCrossDim > totalLineCrossDim && lineCount > 1) {
          crossDimLead = remainingAlignContentDim / (lines - 1);
        }
        break;
      default:
        break;
    }

    size_t endIndex = 0;
    for (uint32_t i = 0; i < lineCount; ++i) {
      size_t startIndex = endIndex;
      float lineHeight = 0;
      float maxAscent = 0;
      float maxDescent = 0;
      endIndex = MeasureLine(node, startIndex, i, crossAxis, availableInnerWidth, lineHeight, maxAscent, maxDescent);
      // The space that align-content hands each line goes to the line's stretched items; the
      // others keep to the line's own thickness, except when align-content stretches the lines.
      float stretchedHeight = lineHeight + crossDimLead;
      if (node.m_style.alignContent == EQXFlexAlign::Stretch) lineHeight = stretchedHeight;

      for (size_t ii = startIndex; ii < endIndex; ++ii) {
        Node& child = *node.m_children[ii];
        if (!IsDisplayed(child) || IsAbsolute(child)) continue;
        auto& childLayout = child.m_layout;
        switch (AlignItem(node, child)) {
          case EQXFlexAlign::FlexStart:
            // Only items aligned to the start keep their relative offsets across the lines
            // (yoga's classic behaviour).
            childLayout.position[crossLeading] = currentLead + LeadingMargin(child, crossAxis, availableInnerWidth) +
                                                 RelativePosition(child, unreversedCross, availableInnerCrossDim);
            break;
          case EQXFlexAlign::FlexEnd:
            childLayout.position[crossLeading] = currentLead + lineHeight -
                                                 TrailingMargin(child, crossAxis, availableInnerWidth) -
                                                 childLayout.measuredSize[crossDim];
            break;
          case EQXFlexAlign::Center:
            childLayout.position[crossLeading] = currentLead + (lineHeight - childLayout.measuredSize[crossDim]) / 2;
            break;
          case EQXFlexAlign::Stretch: {
            childLayout.position[crossLeading] = currentLead + LeadingMargin(child, crossAxis, availableInnerWidth);
            // Lines may have grown: stretched children follow their line's size.
            if (!IsStyleDimDefined(child, crossAxis, availableInnerCrossDim)) {
              float childWidth =
                  isMainAxisRow ? childLayout.measuredSize[kWidth] + MarginForAxis(child, mainAxis, availableInnerWidth)
                                : stretchedHeight;
              float childHeight = !isMainAxisRow ? childLayout.measuredSize[kHeight] +
                                                       MarginForAxis(child, crossAxis, availableInnerWidth)
                                                 : stretchedHeight;
              if (!(FloatsEqual(childWidth, childLayout.measuredSize[kWidth]) &&
                    FloatsEqual(childHeight, childLayout.measuredSize[kHeight]))) {
                LayoutInternal(child, childWidth, childHeight, direction, Mode::Exactly, Mode::Exactly,
                               availableInnerWidth, availableInnerHeight, true);
              }
            }
            break;
          }
          case EQXFlexAlign::Baseline:
            childLayout.position[kTop] = currentLead + maxAscent - Baseline(child) +
                                         LeadingPosition(child, Axis::Column, availableInnerCrossDim, direction);
            break;
          default:
            break;
        }
      }
      currentLead += stretchedHeight;
    }
  }

  static void SetChildTrailingPosition(const Node& node, Node& child, Axis axis) {
    int dim = kDim[AxisIndex(axis)];
    float size = child.m_layout.measuredSize[dim];
    child.m_layout.position[kTrailing[AxisIndex(axis)]] =
        node.m_layout.measuredSize[dim] - size - child.m_layout.position[kLeading[AxisIndex(axis)]];
  }

  // --- The measure cache ------------------------------------------------------------------------

  static bool SizeIsExactAndMatchesOldMeasuredSize(Mode mode, float size, float lastComputedSize) {
    return mode == Mode::Exactly && FloatsEqual(size, lastComputedSize);
  }

  static bool OldSizeIsUnspecifiedAndStillFits(Mode mode, float size, Mode lastMode, float lastComputedSize) {
    return mode == Mode::AtMost && lastMode == Mode::Undefined &&
           (size >= lastComputedSize || FloatsEqual(size, lastComputedSize));
  }

  static bool NewMeasureSizeIsStricterAndStillValid(Mode mode, float size, Mode lastMode, float lastSize,
                                                    float lastComputedSize) {
    return lastMode == Mode::AtMost && mode == Mode::AtMost && Def(lastSize) && Def(size) && Def(lastComputedSize) &&
           lastSize > size && (lastComputedSize <= size || FloatsEqual(size, lastComputedSize));
  }

  // A measured leaf's earlier answer of this pass also holds for a different offer that it
  // necessarily answers the same way (an exact offer of the size it chose, a bound it fits in).
  static bool CanReuseMeasurement(const Node::CacheEntry& entry, Mode widthMode, float width, Mode heightMode,
                                  float height, float marginRow, float marginColumn) {
    if (!entry.valid) return false;
    if ((Def(entry.computedHeight) && entry.computedHeight < 0) ||
        (Def(entry.computedWidth) && entry.computedWidth < 0)) {
      return false;
    }
    bool hasSameWidthSpec = entry.widthMode == widthMode && FloatsEqual(entry.availableWidth, width);
    bool hasSameHeightSpec = entry.heightMode == heightMode && FloatsEqual(entry.availableHeight, height);
    bool widthIsCompatible =
        hasSameWidthSpec || SizeIsExactAndMatchesOldMeasuredSize(widthMode, width - marginRow, entry.computedWidth) ||
        OldSizeIsUnspecifiedAndStillFits(widthMode, width - marginRow, entry.widthMode, entry.computedWidth) ||
        NewMeasureSizeIsStricterAndStillValid(widthMode, width - marginRow, entry.widthMode, entry.availableWidth,
                                              entry.computedWidth);
    bool heightIsCompatible =
        hasSameHeightSpec ||
        SizeIsExactAndMatchesOldMeasuredSize(heightMode, height - marginColumn, entry.computedHeight) ||
        OldSizeIsUnspecifiedAndStillFits(heightMode, height - marginColumn, entry.heightMode, entry.computedHeight) ||
        NewMeasureSizeIsStricterAndStillValid(heightMode, height - marginColumn, entry.heightMode,
                                              entry.availableHeight, entry.computedHeight);
    return widthIsCompatible && heightIsCompatible;
  }

  // A container's earlier answer of this pass holds for the same offer.
  static bool SameOffer(const Node::CacheEntry& entry, float width, float height, Mode widthMode, Mode heightMode) {
    return entry.valid && FloatsEqual(entry.availableWidth, width) && FloatsEqual(entry.availableHeight, height) &&
           entry.widthMode == widthMode && entry.heightMode == heightMode;
  }

  // A node starts a pass with nothing that an earlier pass left, as a new node would.
  static void StartAfresh(Node& node) {
    ForgetAnswers(node);
    node.m_layout.hadOverflow = false;
    // Its items are on no line until it forms its lines (a baseline looks for the first line).
    for (Node* child : node.m_children) child->m_layout.lineIndex = 0;
  }

  // Calls are repeated only when they are the very same, so that the recorded answer is the one
  // the computation would give.
  static bool SameCall(const Node::Call& call, float width, float height, Mode widthMode, Mode heightMode,
                       float ownerWidth, float ownerHeight, Dir ownerDirection, bool performLayout) {
    auto same = [](float a, float b) { return a == b || (Undef(a) && Undef(b)); };
    return same(call.availableWidth, width) && same(call.availableHeight, height) && call.widthMode == widthMode &&
           call.heightMode == heightMode && same(call.ownerWidth, ownerWidth) && same(call.ownerHeight, ownerHeight) &&
           call.ownerDirection == ownerDirection && call.performLayout == performLayout;
  }

  static void ForgetAnswers(Node& node) {
    auto& layout = node.m_layout;
    layout.nextMeasureIndex = 0;
    layout.cachedLayout.valid = false;
  }

  // Lays out or measures a node. Within a pass a node's answers depend on the calls it had before
  // in that pass (a measured leaf keeps an answer for compatible offers, a basis from the style
  // holds from the first call on), so an answer of an earlier pass holds only while the node is
  // asked the same calls in the same order as then: its subtree has then gone through the same
  // steps. A clean node repeats its earlier calls' answers while that lasts, without visiting its
  // children. Once a call differs, the node starts the pass afresh as a fresh layout would, with
  // the calls it has answered so far computed again first. Returns true when the node was
  // computed afresh.
  static bool LayoutInternal(Node& node, float availableWidth, float availableHeight, Dir ownerDirection,
                             Mode widthMode, Mode heightMode, float ownerWidth, float ownerHeight, bool performLayout) {
    auto& layout = node.m_layout;
    if (layout.callsGeneration != g_generation) {
      layout.callsGeneration = g_generation;
      layout.replayed = 0;
      layout.inStep = !node.m_dirty && layout.callCount > 0 && layout.callCount <= Node::kRecordedCalls;
      if (layout.inStep) {
        g_inStep.push_back(&node);
      } else {
        layout.callCount = 0;
        StartAfresh(node);
      }
      // A dirty node's content may have changed since its memo's answers.
      if (node.m_dirty && layout.measureMemo) layout.measureMemo->Forget();
    }
    if (layout.inStep) {
      if (layout.replayed < layout.callCount &&
          SameCall(layout.calls[layout.replayed], availableWidth, availableHeight, widthMode, heightMode, ownerWidth,
                   ownerHeight, ownerDirection, performLayout)) {
        const Node::Call& call = layout.calls[layout.replayed++];
        layout.measuredSize = {call.computedWidth, call.computedHeight};
        layout.hadOverflow = call.hadOverflow;
        if (performLayout) {
          layout.size = layout.measuredSize;
          node.m_hasNewLayout = true;
          for (Node* child : node.m_children) child->m_layout.positionGeneration = g_generation;
        }
        return false;
      }
      LeaveStep(node);
    }
    return Compute(node, availableWidth, availableHeight, ownerDirection, widthMode, heightMode, ownerWidth,
                   ownerHeight, performLayout);
  }

  // Computes again the calls a node has answered from its record in this pass, from a fresh start.
  static void LeaveStep(Node& node) {
    auto& layout = node.m_layout;
    layout.inStep = false;
    const std::array<Node::Call, Node::kRecordedCalls> repeated = layout.calls;
    int count = layout.replayed;
    layout.callCount = 0;
    StartAfresh(node);
    for (int i = 0; i < count; ++i) {
      const Node::Call& call = repeated[i];
      Compute(node, call.availableWidth, call.availableHeight, call.ownerDirection, call.widthMode, call.heightMode,
              call.ownerWidth, call.ownerHeight, call.performLayout);
    }
  }

  // A node that was asked only the first of its earlier calls holds what its later calls left:
  // it is brought to where those first calls alone take it.
  static void SettleNodesInStep() {
    for (size_t i = 0; i < g_inStep.size(); ++i) {
      Node& node = *g_inStep[i];
      if (node.m_layout.inStep && node.m_layout.replayed < node.m_layout.callCount) LeaveStep(node);
    }
    g_inStep.clear();
  }

  // Inlined into its two callers: a call of its own cost a few percent of a pass.
  [[gnu::always_inline]] static bool Compute(Node& node, float availableWidth, float availableHeight,
                                             Dir ownerDirection, Mode widthMode, Mode heightMode, float ownerWidth,
                                             float ownerHeight, bool performLayout) {
    auto& layout = node.m_layout;
    if (layout.lastOwnerDirection != ownerDirection) ForgetAnswers(node);

    Node::CacheEntry* cached = nullptr;
    if (node.m_measure && node.m_children.empty()) {
      float marginRow = MarginForAxis(node, Axis::Row, ownerWidth);
      float marginColumn = MarginForAxis(node, Axis::Column, ownerWidth);
      auto fits = [&](const Node::CacheEntry& entry) {
        return CanReuseMeasurement(entry, widthMode, availableWidth, heightMode, availableHeight, marginRow,
                                   marginColumn);
      };
      if (fits(layout.cachedLayout)) {
        cached = &layout.cachedLayout;
      } else {
        for (int i = 0; i < layout.nextMeasureIndex && !cached; ++i) {
          if (fits(layout.cachedMeasures[i])) cached = &layout.cachedMeasures[i];
        }
      }
    } else if (performLayout) {
      if (SameOffer(layout.cachedLayout, availableWidth, availableHeight, widthMode, heightMode)) {
        cached = &layout.cachedLayout;
      }
    } else {
      for (int i = 0; i < layout.nextMeasureIndex && !cached; ++i) {
        if (SameOffer(layout.cachedMeasures[i], availableWidth, availableHeight, widthMode, heightMode)) {
          cached = &layout.cachedMeasures[i];
        }
      }
    }

    if (cached) {
      layout.measuredSize = {cached->computedWidth, cached->computedHeight};
    } else {
      LayoutImpl(node, availableWidth, availableHeight, ownerDirection, widthMode, heightMode, ownerWidth, ownerHeight,
                 performLayout);
      layout.lastOwnerDirection = ownerDirection;
      if (layout.nextMeasureIndex == Node::kMeasureCacheSize) layout.nextMeasureIndex = 0;
      Node::CacheEntry& entry = performLayout ? layout.cachedLayout : layout.cachedMeasures[layout.nextMeasureIndex++];
      entry.availableWidth = availableWidth;
      entry.availableHeight = availableHeight;
      entry.widthMode = widthMode;
      entry.heightMode = heightMode;
      entry.computedWidth = layout.measuredSize[kWidth];
      entry.computedHeight = layout.measuredSize[kHeight];
      entry.valid = true;
    }

    if (performLayout) {
      layout.size = layout.measuredSize;
      node.m_hasNewLayout = true;
      node.m_dirty = false;
    }
    if (layout.callCount < Node::kRecordedCalls) {
      layout.calls[layout.callCount] = {availableWidth,
                                        availableHeight,
                                        ownerWidth,
                                        ownerHeight,
                                        widthMode,
                                        heightMode,
                                        ownerDirection,
                                        performLayout,
                                        layout.hadOverflow,
                                        layout.measuredSize[kWidth],
                                        layout.measuredSize[kHeight]};
    }
    if (layout.callCount <= Node::kRecordedCalls) ++layout.callCount;
    return !cached;
  }
};

void CQXFlexNode::CalculateLayout(float availableWidth, float availableHeight, EQXFlexLayoutDirection direction) {
  float width = QxFlexIsUndefined(availableWidth) ? kLayoutNaN : availableWidth;
  float height = QxFlexIsUndefined(availableHeight) ? kLayoutNaN : availableHeight;
  CQXFlexLayoutPass::Run(*this, width, height, direction);
}

namespace {

// The physical edge of the four a layout places by; -1 for the others.
int LayoutEdgeIndex(EQXFlexEdge edge) {
  switch (edge) {
    case EQXFlexEdge::Left:
      return kLeft;
    case EQXFlexEdge::Top:
      return kTop;
    case EQXFlexEdge::Right:
      return kRight;
    case EQXFlexEdge::Bottom:
      return kBottom;
    default:
      return -1;
  }
}

}  // namespace

float CQXFlexNode::GetLayoutInnerWidth() const {
  float width = m_layout.size[kWidth];
  if (Undef(width)) return kLayoutNaN;
  // The owner's inner width once for both sides: asked per side, every level above doubled the
  // calls, and a node deep in a tree cost as many as two to the power of its depth.
  const float ownerWidth = m_owner != nullptr ? m_owner->GetLayoutInnerWidth() : kLayoutNaN;
  for (EQXFlexEdge edge : {EQXFlexEdge::Left, EQXFlexEdge::Right}) {
    const int physical = LayoutEdgeIndex(edge);
    Dir direction = m_layout.direction == Dir::Inherit ? Dir::LTR : m_layout.direction;
    width -= LayoutPaddingFor(edge, ownerWidth) +
             Max(PhysicalEdge(m_style.border, physical, direction, &kZeroValue)->value, 0.0f);
  }
  return width;
}

float CQXFlexNode::GetLayoutMargin(EQXFlexEdge edge) const {
  const int physical = LayoutEdgeIndex(edge);
  if (physical < 0) return 0;
  Dir direction = m_layout.direction == Dir::Inherit ? Dir::LTR : m_layout.direction;
  const float ownerWidth = m_owner != nullptr ? m_owner->GetLayoutInnerWidth() : kLayoutNaN;
  return ResolveMargin(*PhysicalEdge(m_style.margin, physical, direction, &kLayoutUndefinedValue), ownerWidth);
}

float CQXFlexNode::GetLayoutPadding(EQXFlexEdge edge) const {
  return LayoutPaddingFor(edge, m_owner != nullptr ? m_owner->GetLayoutInnerWidth() : kLayoutNaN);
}

float CQXFlexNode::LayoutPaddingFor(EQXFlexEdge edge, float ownerWidth) const {
  const int physical = LayoutEdgeIndex(edge);
  if (physical < 0) return 0;
  Dir direction = m_layout.direction == Dir::Inherit ? Dir::LTR : m_layout.direction;
  const float padding = Resolve(*PhysicalEdge(m_style.padding, physical, direction, &kZeroValue), ownerWidth);
  return Def(padding) && padding > 0 ? padding : 0;
}
