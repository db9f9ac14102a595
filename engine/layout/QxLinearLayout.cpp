/*
 * Lays children out one behind another along a main axis and, when the overflow setting asks for
 * it, breaks them into lines stacked along the cross axis. The same templates serve the three
 * orientations: OnMeasure and OnArrange pass the axes as template arguments. Measure sizes the
 * children and records the lines in m_lines and the grouping in m_mixed; Arrange walks the same
 * children in the same order against those records. It therefore needs a Measure first, with the
 * same orientation and the same children taking part. Configure reads the settings, and the row,
 * column and shaft classes then pin the orientation.
 */
#include "layout/QxLinearLayout.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <vector>

#include "foundation/diagnostics/QxLog.h"
#include "foundation/math/QxMath.h"
#include "foundation/string/QxStringParsing.h"
#include "layout/QxLayoutConfig.h"
#include "scene/node/QxSceneNode.h"

namespace {

using Edges = CQXLayout::Edges;
using MeasureSpec = CQXMeasureSpec;

// Gravity groups of a line: children placed in blocks of their own when gravities are mixed.
enum Group : int { GroupOther = 0, GroupStart = 1, GroupEnd = 2, GroupCentre = 3, GroupCount = 4 };

// The fractions 0, 1 and 0.5, within the tolerance of QxNearZero, have groups of their own. Other
// values, 0.25 for instance, fall to GroupOther, which Arrange aligns by the layout's gravity.
int GroupOfFraction(float g) {
  if (QxNearZero(g)) return GroupStart;
  if (QxNearZero(1.0f - g)) return GroupEnd;
  if (QxNearZero(0.5f - g)) return GroupCentre;
  return GroupOther;
}

// Measured size times scale.
glm::vec3 ScaledSize(const CQXSceneNode& child) { return child.GetMeasuredSize() * child.GetScale(); }

// Room the child needs along axis: its scaled size plus both margins. Spacing between children is
// accounted for separately.
float Extent(const CQXSceneNode& child, const CQXLayoutConfig& config, int axis) {
  return ScaledSize(child)[axis] + config.GetMargins().Sum(axis);
}

}  // namespace

// Does the measuring and arranging for one CQXLinearLayout and keeps the lines between the two. M,
// C and T are the main, cross and third axis; they must be a permutation of 0, 1 and 2, since they
// index vectors and specs and form the bits of the dimension mask.
class CQXLinearLayoutPriv {
 public:
  // One run of children along the main axis. Once measured, count covers only the children that
  // take room, so a line holds count - 1 gaps.
  struct Line {
    uint32_t count = 0;
    uint32_t fillCount = 0;
    uint32_t crossFillCount = 0;
    // Sum of the extents along the main axis, without the spacing; LineMainLength adds that.
    float mainSize = 0.0f;
    // Largest cross extent. While lines are being built, a child that fills the cross axis is left
    // out, because its size there follows from the line.
    float crossSize = 0.0f;
    float thirdSize = 0.0f;
    // What the main-axis fillers took up when measured with a zero spec, their margins for
    // example. DistributeFreeLength puts it back into the length to share.
    float fillTotal = 0.0f;
    // Can be set for the last line only, since an offscreen line never wraps. Such a line adds
    // nothing to the content size.
    bool offscreen = false;
    std::array<uint32_t, GroupCount> groupCount{};
    std::array<float, GroupCount> groupSize{};
    // Half-open range of GetChildInOrder indices, up to but not including endChild. Background and
    // hidden children may lie inside it although they are not counted.
    uint32_t firstChild = 0;
    uint32_t endChild = 0;
  };

  explicit CQXLinearLayoutPriv(CQXLinearLayout& owner) : m_owner(owner) {}

  // Fills the lines in child order, then shares free length among the main-axis fillers, sums up
  // the gravity groups if they are mixed, and last measures the cross and third axis fillers again
  // where their first measure could not know the final length.
  template <int M, int C, int T>
  void Measure(const MeasureSpec* x, const MeasureSpec* y, const MeasureSpec* z);
  // Places the children from the lines of the last Measure, with one pass per gravity group when
  // gravities are mixed.
  template <int M, int C, int T>
  void Arrange();

 private:
  // One measure's working values.
  struct Pass {
    MeasureSpec spec[3];
    float budget = 0.0f;
    int32_t lineMode = MeasureSpec::AtMost;
    glm::vec3 content{0.0f};
  };

  // True if the child is to be treated as absent: no spacing, no margins, no count. A zero cross
  // or third size does not count against a child that fills that axis, because it may get its size
  // there only in RemeasureChildrenForFillParent.
  template <int M, int C, int T>
  bool TakesNoRoom(const CQXSceneNode& child, const CQXLayoutConfig& config) const {
    const glm::vec3 size = ScaledSize(child);
    return QxNearZero(size[M]) || (QxNearZero(size[C]) && !config.IsFillParent(C)) ||
           (QxNearZero(size[T]) && !config.IsFillParent(T));
  }

  // The child's own gravity decides if it is set on the main axis, otherwise the layout's does.
  template <int M>
  int GroupOf(const CQXLayoutConfig& config) const {
    const float item = config.GetItemGravity()[M];
    return GroupOfFraction(item >= CQXLayout::kNoGravity ? item : m_owner.GetGravity()[M]);
  }

  // Visible, layoutable and not a background child.
  static bool TakesPart(CQXSceneNode& child) {
    return CQXLayout::IsVisibleAndLayoutable(child) && !CQXLayout::ReadChildConfig(child).IsBackground();
  }

  // Adds a finished line to the content: the longest line gives the main length, while the cross
  // sizes add up. Callers start content[C] at -spacing, which cancels the spacing charged here for
  // the first line.
  template <int M, int C, int T>
  void CloseLine(const Line& line, glm::vec3& content) const {
    const float spacing = m_owner.m_spacing;
    content[M] = std::max(content[M], LineMainLength(line));
    content[C] += spacing + line.crossSize;
    content[T] = std::max(content[T], line.thirdSize);
  }

  float LineMainLength(const Line& line) const {
    // count is unsigned, so the empty line needs its own case: 0 - 1 would wrap round to a huge
    // number of gaps.
    return line.count == 0 ? line.mainSize : line.mainSize + static_cast<float>(line.count - 1) * m_owner.m_spacing;
  }

  // Rebuilds the content from the lines on screen. Needed once a line may have shrunk, because the
  // running maxima kept during the measure can only grow.
  template <int M, int C, int T>
  glm::vec3 ContentOfAllLines() const {
    glm::vec3 content(0.0f);
    content[C] = -m_owner.m_spacing;
    for (const Line& line : m_lines) {
      if (!line.offscreen) CloseLine<M, C, T>(line, content);
    }
    return content;
  }

  // Gravities are mixed as soon as one counted child falls in another group than the layout's own
  // gravity. The flag is only raised here; Measure clears it.
  void ApplyMixedRule(const Line& line, int ownGroup) {
    for (int g = 0; g < GroupCount; ++g) {
      if (g != ownGroup && line.groupCount[g] > 0) m_mixed = true;
    }
  }

  template <int M, int C, int T>
  void DistributeFreeLength(Pass& pass);
  template <int M, int C, int T>
  void ComputeGroupSizes();
  // Measures again the children that fill an axis whose bit is set in dimensions (bit a for axis
  // a). own is the node's settled size, content the size of the lines so far.
  template <int M, int C, int T>
  void RemeasureChildrenForFillParent(uint32_t dimensions, const glm::vec3& own, const glm::vec3& content);

  CQXLinearLayout& m_owner;
  // Rebuilt by each Measure and read by Arrange. After a measure it holds at least one line, even
  // if there are no children.
  std::vector<Line> m_lines;
  bool m_mixed = false;
};

// ---- Measure ----

template <int M, int C, int T>
void CQXLinearLayoutPriv::Measure(const MeasureSpec* x, const MeasureSpec* y, const MeasureSpec* z) {
  CQXSceneNode* node = m_owner.GetAttachedNode();
  if (node == nullptr) return;
  const float spacing = m_owner.m_spacing;
  const Edges& padding = m_owner.GetPadding();
  const CQXLinearLayout::Overflow overflow = m_owner.m_overflow;

  glm::vec3 own = CQXLayout::GetMeasuredSize(*node, x, y, z);
  Pass pass;
  for (int a = 0; a < 3; ++a) pass.spec[a] = {MeasureSpec::AtMost, own[a]};
  const MeasureSpec zero{MeasureSpec::AtMost, 0.0f};
  // The main axis is not relaxed: its constraint is the length the lines break at.
  MeasureSpec* relax[3] = {&pass.spec[0], &pass.spec[1], &pass.spec[2]};
  relax[M] = nullptr;
  // Fillers measured under a relaxed spec have not seen the node's final size, so the result is
  // kept to decide on measuring them again.
  const bool relaxed = CQXLayout::RelaxFitContentSpecs(*node, relax[0], relax[1], relax[2]);
  MeasureSpec& mainSpec = pass.spec[M];
  // The first child of a line pays no spacing.
  mainSpec.size += spacing;
  // Each counted child is charged a spacing, the first included, hence the extra one in the
  // budget. With length 100, spacing 10 and no padding it is 110: children of 40 leave 60, then
  // 10, then -40, so the third overflows.
  pass.budget = mainSpec.size;
  pass.lineMode = mainSpec.mode;
  pass.content = glm::vec3(0.0f);
  pass.content[C] = -spacing;

  m_lines.clear();
  m_lines.emplace_back();
  m_mixed = false;
  uint32_t fillChildren = 0;
  bool needsFillRemeasure = false;
  bool hasBackground = false;
  const int ownGroup = GroupOfFraction(m_owner.GetGravity()[M]);

  const int32_t n = m_owner.GetChildCount();
  for (int32_t k = 0; k < n; ++k) {
    CQXSceneNode* child = m_owner.GetChildInOrder(k);
    if (child == nullptr) continue;
    const bool placed = CQXLayout::IsVisibleAndLayoutable(*child);
    const CQXLayoutConfig& config = CQXLayout::ReadChildConfig(*child);
    if (config.IsBackground()) {
      hasBackground = true;
      continue;
    }
    if (!placed) {
      // A hidden or non-layoutable child is still measured, but it joins no line and leaves the
      // budget untouched.
      CQXLayout::MeasureChild(*child, pass.spec[0], pass.spec[1], pass.spec[2], padding);
      continue;
    }
    if (config.IsFillParent(C) || config.IsFillParent(T)) needsFillRemeasure = true;

    Line* line = &m_lines.back();
    const int group = GroupOf<M>(config);
    line->count += 1;
    line->groupCount[group] += 1;
    // Charged before the child is measured, so that the spec it receives no longer contains the
    // gap in front of it. It is given back if the child turns out to take no room.
    mainSpec.size -= spacing;

    const bool fillsMain = config.IsFillParent(M);
    // A filler gets its real length in DistributeFreeLength, when the fixed children of the line
    // are known. Until then it counts with the extent of this zero measure.
    if (fillsMain) {
      CQXLayout::MeasureChild(*child, zero, zero, zero, padding);
    } else {
      CQXLayout::MeasureChild(*child, pass.spec[0], pass.spec[1], pass.spec[2], padding);
    }
    // Fillers are exempt, having been measured at zero on purpose; DistributeFreeLength uncounts
    // those that stay empty.
    if (!fillsMain && TakesNoRoom<M, C, T>(*child, config)) {
      line->count -= 1;
      line->groupCount[group] -= 1;
      mainSpec.size += spacing;
      continue;
    }
    const float extent = Extent(*child, config, M);
    mainSpec.size -= extent;

    // A child alone in its line never wraps.
    if (overflow != CQXLinearLayout::Ignore && mainSpec.size < padding.Sum(M) && !line->offscreen && line->count != 1) {
      bool wrap = true;
      if (overflow == CQXLinearLayout::WrapAndOffscreen) {
        // Cross length left if this line were closed now. With cross length 100, spacing 10 and a
        // first line of 60, content[C] is 60; a second line of 40 gives 100 - 60 - 50 = -10 and
        // goes offscreen. The overflowing child then stays in it, and so do all that follow.
        const float room = pass.spec[C].size - pass.content[C] - padding.Sum(C) - (spacing + line->crossSize);
        if (room < 0.0f && m_lines.size() > 1) {
          line->offscreen = true;
          wrap = false;
        }
      }
      if (wrap) {
        // The wrapped child keeps the size it was measured with; the new line's budget pays for it
        // but for no spacing.
        mainSpec = {pass.lineMode, pass.budget - extent};
        line->count -= 1;
        line->groupCount[group] -= 1;
        line->endChild = static_cast<uint32_t>(k);
        CloseLine<M, C, T>(*line, pass.content);
        if (!m_mixed) ApplyMixedRule(*line, ownGroup);
        Line next;
        next.firstChild = static_cast<uint32_t>(k);
        next.count = 1;
        next.groupCount[group] = 1;
        // Offscreen allows one visible line; this second one collects all the remaining children.
        next.offscreen = overflow == CQXLinearLayout::Offscreen;
        m_lines.push_back(next);
        line = &m_lines.back();
      }
    }

    if (fillsMain) {
      line->fillTotal += extent;
      line->fillCount += 1;
      ++fillChildren;
    }
    line->mainSize += extent;
    if (config.IsFillParent(C)) {
      line->crossFillCount += 1;
    } else if (!line->offscreen) {
      line->crossSize = std::max(line->crossSize, Extent(*child, config, C));
    }
    if (!config.IsFillParent(T) && !line->offscreen)
      line->thirdSize = std::max(line->thirdSize, Extent(*child, config, T));
  }

  Line& last = m_lines.back();
  // The same test as in the loop, made here for a last line that may never have overflowed along
  // the main axis and so was not tested with its final cross size.
  const bool lastDoesNotFit = pass.spec[C].size - pass.content[C] - padding.Sum(C) - (spacing + last.crossSize) < 0.0f;
  if (overflow == CQXLinearLayout::WrapAndOffscreen && lastDoesNotFit && m_lines.size() > 1) {
    last.offscreen = true;
  } else if (!last.offscreen) {
    CloseLine<M, C, T>(last, pass.content);
  }
  last.endChild = static_cast<uint32_t>(n);

  // Justified children are spread over the whole line in their order, so there are no separate
  // gravity blocks to place.
  if (m_owner.m_justify) {
    m_mixed = false;
  } else if (!m_mixed) {
    ApplyMixedRule(last, ownGroup);
  }
  if (fillChildren > 0) DistributeFreeLength<M, C, T>(pass);
  if (m_mixed) ComputeGroupSizes<M, C, T>();

  // Applied twice: here to settle own, which the fillers are measured against next, and again
  // below because their new sizes can change the content.
  CQXLayout::ApplyConstraints(*node, own, pass.content, padding, x, y, z);
  const bool secondLineOnScreen = m_lines.size() >= 2 && !m_lines[1].offscreen;
  // With a single line on screen and no relaxed spec, the fillers were already measured against
  // the full cross length. Several lines have to share that length, which is known only now.
  if (needsFillRemeasure && (relaxed || secondLineOnScreen)) {
    RemeasureChildrenForFillParent<M, C, T>((1u << C) | (1u << T), own, pass.content);
    pass.content = ContentOfAllLines<M, C, T>();
  }
  CQXLayout::ApplyConstraints(*node, own, pass.content, padding, x, y, z);
  node->SetMeasuredSize(own);
  // One line: arrange aligns its children across the whole inner cross length.
  if (overflow == CQXLinearLayout::Ignore) m_lines.front().crossSize = own[C] - padding.Sum(C);
  // Left until last because background children are measured against the node's final size.
  if (hasBackground) CQXLayout::MeasureBackgroundChildren(*node, own);
}

template <int M, int C, int T>
void CQXLinearLayoutPriv::DistributeFreeLength(Pass& pass) {
  const float spacing = m_owner.m_spacing;
  const Edges& padding = m_owner.GetPadding();
  MeasureSpec& mainSpec = pass.spec[M];
  glm::vec3& content = pass.content;
  bool recomputeContent = false;

  for (Line& line : m_lines) {
    if (line.offscreen || line.fillCount == 0) continue;
    // The budget's extra spacing makes up for charging count gaps instead of count - 1. With
    // length 300, spacing 10, no padding, a fixed child of 80 and two empty fillers this is 310 -
    // 80 - 30 = 200, so 100 for each filler.
    const float freeLength = pass.budget - line.mainSize - spacing * static_cast<float>(line.count) - padding.Sum(M);
    float pool = line.fillTotal > FLT_EPSILON ? freeLength + line.fillTotal : freeLength;
    // The zero-measure extents are still part of mainSize while the loop adds the new ones on top,
    // so the line's sums have to be rebuilt at the end.
    bool changed = line.fillTotal > FLT_EPSILON;
    uint32_t left = line.fillCount;
    const float oldCross = line.crossSize;

    // Each child takes an equal share of what is still free.
    for (uint32_t i = line.firstChild; i < line.endChild && left > 0; ++i) {
      CQXSceneNode* child = m_owner.GetChildInOrder(static_cast<int32_t>(i));
      if (child == nullptr || !TakesPart(*child)) continue;
      const CQXLayoutConfig& config = CQXLayout::ReadChildConfig(*child);
      if (!config.IsFillParent(M)) continue;
      // Dividing by the children still to come passes on what an earlier one could not use: of a
      // pool of 200 for two, a first child held at 50 leaves 150 for the second. The padding is
      // added because MeasureChild is given specs that include it.
      mainSpec = {pass.lineMode, pool / static_cast<float>(left) + padding.Sum(M)};
      CQXLayout::MeasureChild(*child, pass.spec[0], pass.spec[1], pass.spec[2], padding);
      --left;
      if (TakesNoRoom<M, C, T>(*child, config)) {
        line.count -= 1;
        line.groupCount[GroupOf<M>(config)] -= 1;
        continue;
      }
      const float extent = Extent(*child, config, M);
      line.mainSize += extent;
      pool -= extent;
      if (!config.IsFillParent(C)) line.crossSize = std::max(line.crossSize, Extent(*child, config, C));
      if (!config.IsFillParent(T)) line.thirdSize = std::max(line.thirdSize, Extent(*child, config, T));
    }
    content[M] = std::max(content[M], LineMainLength(line));
    if (oldCross < line.crossSize) content[C] += line.crossSize - oldCross;
    content[T] = std::max(content[T], line.thirdSize);

    // What a child held by its maximum left over goes back to the children not so held.
    bool exhausted = false;
    // Length remains when a later child was held back. Of a pool of 200 the first child took 100
    // and the second stopped at its maximum of 50, so 50 is left. The first gives back its 100 and
    // is measured again with 150.
    if (line.fillCount > 1 && pool > FLT_EPSILON) {
      for (uint32_t i = line.firstChild; i < line.endChild; ++i) {
        CQXSceneNode* child = m_owner.GetChildInOrder(static_cast<int32_t>(i));
        if (child == nullptr || !TakesPart(*child)) continue;
        const CQXLayoutConfig& config = CQXLayout::ReadChildConfig(*child);
        if (!config.IsFillParent(M)) continue;
        const CQXLayoutAxisSize& axis = config.GetAxis(M);
        if (axis.HasMaximum() && std::fabs(axis.maximum - child->GetMeasuredSize()[M]) < FLT_EPSILON) continue;
        const bool wasEmpty = TakesNoRoom<M, C, T>(*child, config);
        // An empty child is not in the sums, so it has nothing to give back.
        if (!wasEmpty) {
          const float extent = Extent(*child, config, M);
          line.mainSize -= extent;
          pool += extent;
          recomputeContent = true;
        }
        mainSpec = {pass.lineMode, pool + padding.Sum(M)};
        CQXLayout::MeasureChild(*child, pass.spec[0], pass.spec[1], pass.spec[2], padding);
        const bool isEmpty = TakesNoRoom<M, C, T>(*child, config);
        const int group = GroupOf<M>(config);
        if (isEmpty && !wasEmpty) {
          line.count -= 1;
          line.groupCount[group] -= 1;
          continue;
        }
        if (wasEmpty && !isEmpty) {
          line.count += 1;
          line.groupCount[group] += 1;
        }
        const float extent = Extent(*child, config, M);
        line.mainSize += extent;
        pool -= extent;
        // Children are offered the whole remainder in turn, not a share of it; the walk ends with
        // the one that uses it up.
        if (pool <= FLT_EPSILON) {
          exhausted = true;
          break;
        }
        changed = true;
      }
    }

    if (changed || exhausted) {
      // Summed afresh from the children that take room, which removes whatever the steps above
      // counted twice.
      float mainSize = 0.0f;
      float crossSize = 0.0f;
      float thirdSize = 0.0f;
      for (uint32_t i = line.firstChild; i < line.endChild; ++i) {
        CQXSceneNode* child = m_owner.GetChildInOrder(static_cast<int32_t>(i));
        if (child == nullptr || !TakesPart(*child)) continue;
        const CQXLayoutConfig& config = CQXLayout::ReadChildConfig(*child);
        if (TakesNoRoom<M, C, T>(*child, config)) continue;
        mainSize += Extent(*child, config, M);
        crossSize = std::max(crossSize, Extent(*child, config, C));
        thirdSize = std::max(thirdSize, Extent(*child, config, T));
      }
      const float oldMain = line.mainSize;
      const float oldLineCross = line.crossSize;
      const float oldThird = line.thirdSize;
      line.mainSize = mainSize;
      line.crossSize = crossSize;
      line.thirdSize = thirdSize;
      if (mainSize > oldMain) content[M] = std::max(content[M], LineMainLength(line));
      // Cross sizes add up over the lines, so the difference can be applied directly. The main and
      // third lengths are maxima: when a line shrinks, only a rebuild over all lines tells the new
      // maximum.
      if (std::fabs(crossSize - oldLineCross) >= FLT_EPSILON) content[C] += crossSize - oldLineCross;
      if (thirdSize > oldThird) content[T] = std::max(content[T], thirdSize);
      if (mainSize < oldMain || thirdSize < oldThird) recomputeContent = true;
    }
  }
  if (recomputeContent) content = ContentOfAllLines<M, C, T>();
}

template <int M, int C, int T>
void CQXLinearLayoutPriv::ComputeGroupSizes() {
  for (Line& line : m_lines) {
    if (line.offscreen) continue;
    line.groupSize.fill(0.0f);
    for (uint32_t i = line.firstChild; i < line.endChild; ++i) {
      CQXSceneNode* child = m_owner.GetChildInOrder(static_cast<int32_t>(i));
      if (child == nullptr || !TakesPart(*child)) continue;
      const CQXLayoutConfig& config = CQXLayout::ReadChildConfig(*child);
      if (TakesNoRoom<M, C, T>(*child, config)) continue;
      line.groupSize[GroupOf<M>(config)] += Extent(*child, config, M);
    }
  }
}

template <int M, int C, int T>
void CQXLinearLayoutPriv::RemeasureChildrenForFillParent(uint32_t dimensions, const glm::vec3& own,
                                                         const glm::vec3& content) {
  if (dimensions == CQXLayout::DIMENSION_NONE) {
    QX_LOG(
        "CQXLinearLayout", CQXLogSeverity::Warning,
        "RemeasureChildrenForFillParent function called with DIMENSION_NONE as 'dimensions to remeasure'. " "The children will not be remeasured.");
    return;
  }
  const Edges& padding = m_owner.GetPadding();
  uint32_t filling = 0;
  for (const Line& line : m_lines) {
    if (!line.offscreen && line.crossFillCount > 0) ++filling;
  }
  // Unused cross length is shared equally among the visible lines that contain a cross filler.
  // With 200 inside, lines of 40 and 60 and spacing 10, the content is 110; if both lines have
  // fillers each gains 45, giving 85 + 10 + 105 = 200.
  const float extra = filling == 0 ? 0.0f : (own[C] - padding.Sum(C) - content[C]) / static_cast<float>(filling);

  for (Line& line : m_lines) {
    if (line.crossFillCount == 0) continue;
    const float lineCross = extra + line.crossSize + padding.Sum(C);
    for (uint32_t i = line.firstChild; i < line.endChild; ++i) {
      CQXSceneNode* child = m_owner.GetChildInOrder(static_cast<int32_t>(i));
      if (child == nullptr) continue;
      const CQXLayoutConfig& config = CQXLayout::ReadChildConfig(*child);
      bool fills = false;
      for (int a = 0; a < 3; ++a) fills = fills || ((dimensions & (1u << a)) != 0 && config.IsFillParent(a));
      if (!fills) continue;
      MeasureSpec r[3];
      // The main axis is pinned to the present extent even for a child that fills it, because its
      // share was already settled by DistributeFreeLength. Below, cross and third axes the child
      // does not fill are pinned in the same way.
      r[M] = {MeasureSpec::Exactly, padding.Sum(M) + Extent(*child, config, M)};
      r[C] = config.IsFillParent(C) ? MeasureSpec{MeasureSpec::AtMost, lineCross}
                                    : MeasureSpec{MeasureSpec::Exactly, padding.Sum(C) + Extent(*child, config, C)};
      r[T] = config.IsFillParent(T) ? MeasureSpec{MeasureSpec::AtMost, own[T]}
                                    : MeasureSpec{MeasureSpec::Exactly, padding.Sum(T) + Extent(*child, config, T)};
      CQXLayout::MeasureChild(*child, r[0], r[1], r[2], padding);
      line.crossSize = std::max(line.crossSize, Extent(*child, config, C));
    }
  }
}

// ---- Arrange ----

template <int M, int C, int T>
void CQXLinearLayoutPriv::Arrange() {
  CQXSceneNode* node = m_owner.GetAttachedNode();
  // No lines means that no measure has filled them yet.
  if (node == nullptr || m_lines.empty()) return;
  const float spacing = m_owner.m_spacing;
  const bool justify = m_owner.m_justify;
  const CQXLinearLayout::LineGravity lineGravity = m_owner.m_lineGravity;
  const Edges& padding = m_owner.GetPadding();
  const glm::vec3& gravity = m_owner.GetGravity();
  const glm::vec3 whole = node->GetMeasuredSize();
  const glm::vec3 inner = whole - glm::vec3(padding.Sum(0), padding.Sum(1), padding.Sum(2));
  const glm::vec3 paddingSums(padding.Sum(0), padding.Sum(1), padding.Sum(2));

  uint32_t onScreen = 0;
  float crossSum = 0.0f;
  for (const Line& line : m_lines) {
    if (line.offscreen) continue;
    ++onScreen;
    crossSum += line.crossSize;
  }
  const float block = (static_cast<float>(onScreen) - 1.0f) * spacing + crossSum;
  // Where the block of lines sits in the inner cross length: 0 at the start, 1 at the end. Default
  // keeps the layout's gravity, and so does Justify when there is just one line to place.
  float h = gravity[C];
  if (lineGravity == CQXLinearLayout::Start) h = 0.0f;
  if (lineGravity == CQXLinearLayout::Middle) h = 0.5f;
  if (lineGravity == CQXLinearLayout::End) h = 1.0f;

  constexpr float kOffscreen = 1000000.0f;
  // With mixed gravities each group is a block with its own cursor, so every pass walks all
  // children and places only those of its group.
  const int passes = m_mixed ? GroupCount : 1;
  const int32_t n = m_owner.GetChildCount();
  for (int passIndex = 0; passIndex < passes; ++passIndex) {
    // Cross start of the current line, measured from inside the padding, which
    // ComputeChildPosition receives separately.
    float u = h * (inner[C] - block);
    float lineGap = spacing;
    if (lineGravity == CQXLinearLayout::Justify && m_lines.size() > 1) {
      u = 0.0f;
      // With one line on screen (the other moved out of sight) the gap only has to stay finite.
      if (onScreen > 1)
        lineGap = ((static_cast<float>(onScreen) - 1.0f) * spacing + (inner[C] - block)) /
                  (static_cast<float>(onScreen) - 1.0f);
    }

    int32_t lineIndex = -1;
    uint32_t left = 0;
    float cursor = 0.0f;
    float gap = spacing;
    glm::vec3 area(0.0f);
    glm::vec3 origin(0.0f);
    bool offscreen = false;

    for (int32_t k = 0; k < n; ++k) {
      CQXSceneNode* child = m_owner.GetChildInOrder(k);
      if (child == nullptr) continue;
      const bool placed = CQXLayout::IsVisibleAndLayoutable(*child);
      if (passIndex == 0) {
        // Sizing and arranging belong to the first pass alone, or they would be repeated for each
        // group. Hidden children are arranged too, but neither sized nor moved.
        if (placed) m_owner.ApplyChildSize(*child, child->GetMeasuredSize());
        child->Arrange();
      }
      if (!placed) continue;
      const CQXLayoutConfig& config = CQXLayout::ReadChildConfig(*child);
      const glm::vec3 current = child->GetPosition() - child->GetPivot();

      // A line is used up when its counted children have been seen. This relies on the counts from
      // Measure: if a child starts or stops taking room in between, the ones after it land in the
      // wrong line.
      if (left == 0 && lineIndex + 1 < static_cast<int32_t>(m_lines.size())) {
        if (lineIndex >= 0) u += lineGap + m_lines[static_cast<size_t>(lineIndex)].crossSize;
        ++lineIndex;
        const Line& line = m_lines[static_cast<size_t>(lineIndex)];
        left = line.count;
        const uint32_t blockCount = m_mixed ? line.groupCount[passIndex] : line.count;
        const float blockSize = m_mixed ? line.groupSize[passIndex] : line.mainSize;
        // Without mixed gravities the single pass has index 0, which is GroupOther, so the whole
        // line follows the layout's gravity.
        float factor = passIndex == GroupOther   ? gravity[M]
                       : passIndex == GroupStart ? 0.0f
                       : passIndex == GroupEnd   ? 1.0f
                                                 : 0.5f;
        float offset = 0.0f;
        if (m_mixed && passIndex == GroupCentre) {
          // Main length without any spacing, to be compared with the bare block sizes. For
          // example, with 300 inside, no spacing and blocks of 150, 100 and 20, the centred block
          // would begin at 100, inside the start block, so it is moved to 150, right behind it.
          const float k2 = inner[M] - (line.count == 0 ? 0.0f : static_cast<float>(line.count - 1) * spacing);
          const float startSize = line.groupSize[GroupStart];
          const float centreSize = line.groupSize[GroupCentre];
          const float endSize = line.groupSize[GroupEnd];
          // The centre block stays centred unless that overlaps the start or end block.
          if (k2 >= startSize + centreSize + endSize) {
            if (startSize > k2 / 2.0f - centreSize / 2.0f) {
              factor = 0.0f;
              offset = startSize + static_cast<float>(line.groupCount[GroupStart]) * spacing;
            } else if (k2 - endSize < k2 / 2.0f + centreSize / 2.0f) {
              factor = 1.0f;
              offset = -(endSize + static_cast<float>(line.groupCount[GroupEnd]) * spacing);
            }
          }
        }
        const float blockSpacing = (static_cast<float>(blockCount) - 1.0f) * spacing;
        // The free length is divided by factor. In 300, children totalling 120 with two gaps of 10
        // leave 160, so a factor of 0.5 starts them 80 behind the padding.
        cursor = padding.Start(M) + factor * (inner[M] - blockSize - blockSpacing) + offset;
        gap = spacing;
        // Needs two children, as the gap is divided by blockCount - 1. Three children totalling
        // 120 in 300 get gaps of 90.
        if (justify && blockCount >= 2) {
          cursor = padding.Start(M);
          gap = (inner[M] - blockSize) / (static_cast<float>(blockCount) - 1.0f);
        }
        area = inner;
        // Limits the cross alignment of a child to its own line instead of the layout's whole
        // inner length.
        area[C] = line.crossSize;
        origin = glm::vec3(0.0f);
        origin[C] = u;
        offscreen = line.offscreen;
      }

      // Background children are placed against the whole node, padding included, and touch neither
      // the cursor nor the count of the line.
      if (config.IsBackground()) {
        if (passIndex != 0) continue;
        const glm::vec3 topLeft =
            CQXLayout::ComputeChildPosition(gravity, config.GetItemGravity(), glm::vec3(0.0f), whole, Edges(),
                                            ScaledSize(*child), config.GetMargins(), current);
        m_owner.ApplyChildPosition(*child, CQXLayout::ToNodePosition(topLeft, *child));
        continue;
      }

      const bool takesRoom = !TakesNoRoom<M, C, T>(*child, config);
      if (m_mixed && GroupOf<M>(config) != passIndex) {
        // Children of other groups are counted down as well, so that each pass changes lines at
        // the same child.
        if (takesRoom && left > 0) --left;
        continue;
      }
      // A child without room gets a position at the cursor, but without margins and without moving
      // the cursor on.
      const Edges margins = takesRoom ? config.GetMargins() : Edges();
      glm::vec3 topLeft = CQXLayout::ComputeChildPosition(gravity, config.GetItemGravity(), origin, area + paddingSums,
                                                          padding, ScaledSize(*child), margins, current);
      // ComputeChildPosition supplies the cross and third coordinates; the main one comes from the
      // cursor.
      topLeft[M] = cursor + margins.Start(M);
      if (takesRoom) {
        cursor += gap + Extent(*child, config, M);
        if (left > 0) --left;
      }
      // An offscreen line is placed like any other and then shifted far away on all three axes.
      if (offscreen) topLeft += glm::vec3(kOffscreen);
      m_owner.ApplyChildPosition(*child, CQXLayout::ToNodePosition(topLeft, *child));
    }
  }
}

// ---- CQXLinearLayout ----

CQXLinearLayout::CQXLinearLayout() : m_priv(std::make_unique<CQXLinearLayoutPriv>(*this)) {}

// Defined here because destroying m_priv needs the complete CQXLinearLayoutPriv, which exists only
// in this source file.
CQXLinearLayout::~CQXLinearLayout() = default;

void CQXLinearLayout::Configure() {
  CQXAnimatingLayout::Configure();
  const CQXSceneNode* node = GetAttachedNode();
  if (node == nullptr) return;
  CQXString value;
  if (node->GetProperty("spacing", &value)) m_spacing = value.ToLower().ToFloat();
  if (node->GetProperty("justify", &value)) m_justify = CQXStringParsing::ParseBool(value);
  // An absent word keeps the current orientation, whereas an unknown one is logged and sets
  // Horizontal. Overflow and line gravity below follow the same pattern with their own defaults.
  if (node->GetProperty("orientation", &value)) {
    const CQXString word = value.ToLower();
    if (word == "horizontal" || word == "row") {
      m_orientation = Horizontal;
    } else if (word == "vertical" || word == "column") {
      m_orientation = Vertical;
    } else if (word == "shaft" || word == "depth") {
      m_orientation = Shaft;
    } else {
      QX_LOG("CQXLinearLayout", CQXLogSeverity::Error, "Unsupported orientation [%s] -- defaulting to 'horizontal'.",
             word.GetCString());
      m_orientation = Horizontal;
    }
  }
  if (node->GetProperty("overflow", &value)) {
    const CQXString word = value.ToLower();
    if (word == "ignore") {
      m_overflow = Ignore;
    } else if (word == "offscreen") {
      m_overflow = Offscreen;
    } else if (word == "wrap") {
      m_overflow = Wrap;
    } else if (word == "wrap-and-offscreen" || word == "offscreen-and-wrap") {
      m_overflow = WrapAndOffscreen;
    } else {
      QX_LOG("CQXLinearLayout", CQXLogSeverity::Error, "Unsupported overflow [%s] -- defaulting to 'ignore'.",
             word.GetCString());
      m_overflow = Ignore;
    }
  }
  // The direction words are plain synonyms whatever the orientation: "top" in a vertical layout
  // still means the start of the cross axis, which is x there.
  if (node->GetProperty("line-gravity", &value)) {
    const CQXString word = value.ToLower();
    if (word == "ignore") {
      m_lineGravity = Default;
    } else if (word == "start" || word == "left" || word == "top") {
      m_lineGravity = Start;
    } else if (word == "middle" || word == "center" || word == "centre") {
      m_lineGravity = Middle;
    } else if (word == "end" || word == "right" || word == "bottom") {
      m_lineGravity = End;
    } else if (word == "justify" || word == "justified") {
      m_lineGravity = Justify;
    } else {
      QX_LOG("CQXLinearLayout", CQXLogSeverity::Error, "Unsupported line gravity [%s] -- defaulting to 'default'.",
             word.GetCString());
      m_lineGravity = Default;
    }
  }
}

// Sets the orientation whatever the properties say, and warns if the node carries an "orientation"
// word, since that has no effect on these classes.
void CQXLinearLayout::FixOrientation(Orientation orientation, const char* className) {
  m_orientation = orientation;
  const CQXSceneNode* node = GetAttachedNode();
  CQXString value;
  if (node != nullptr && node->GetProperty("orientation", &value)) {
    QX_LOG(className, CQXLogSeverity::Warning,
           "The 'orientation' property is ignored for instances of %s (configured on node [%s]).", className,
           node->GetName().GetCString());
  }
}

// Maps the orientation to main, cross and third axis. OnArrange has to use the same mapping,
// because the sizes stored in the lines refer to these axes.
void CQXLinearLayout::OnMeasure(const MeasureSpec* x, const MeasureSpec* y, const MeasureSpec* z) {
  switch (m_orientation) {
    case Horizontal:
      m_priv->Measure<0, 1, 2>(x, y, z);
      break;
    case Vertical:
      m_priv->Measure<1, 0, 2>(x, y, z);
      break;
    case Shaft:
      m_priv->Measure<2, 0, 1>(x, y, z);
      break;
  }
}

void CQXLinearLayout::OnArrange() {
  switch (m_orientation) {
    case Horizontal:
      m_priv->Arrange<0, 1, 2>();
      break;
    case Vertical:
      m_priv->Arrange<1, 0, 2>();
      break;
    case Shaft:
      m_priv->Arrange<2, 0, 1>();
      break;
  }
}

// The orientation is fixed after the base has run, since the base reads the "orientation" word and
// would otherwise overwrite it. The column and shaft classes depend on the same order.
void CQXRowLayout::Configure() {
  CQXLinearLayout::Configure();
  FixOrientation(Horizontal, "CQXRowLayout");
}

void CQXColumnLayout::Configure() {
  CQXLinearLayout::Configure();
  FixOrientation(Vertical, "CQXColumnLayout");
}

void CQXShaftLayout::Configure() {
  CQXLinearLayout::Configure();
  FixOrientation(Shaft, "CQXShaftLayout");
}
