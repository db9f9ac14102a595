/*
 * Maintains the links, style values and dirty flags that a layout pass later works from. The style
 * setters funnel into three assign helpers, which convert the input, compare it with the stored
 * value and return early when nothing changes, so setting the same style again leaves a clean tree
 * clean. A real change, like a change of children, runs up the owner chain and marks it dirty.
 * Undefined numbers are NaN in storage and the public constant at the interface, so they are
 * converted on the way in and out.
 */
#include "flexbox/QxFlexNode.h"

#include "flexbox/QxFlexLog.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr CQXFlexValue kUndefinedValue{kNaN, EQXFlexUnit::Undefined};
constexpr CQXFlexValue kAutoValue{kNaN, EQXFlexUnit::Auto};

// Turns the public undefined value into NaN, the one form stored; Public() converts back for the
// getters.
float Internal(float value) { return QxFlexIsUndefined(value) ? kNaN : value; }

// NaN never equals itself, so undefined values are compared by unit alone.
bool SameValue(const CQXFlexValue& a, const CQXFlexValue& b) {
  return a.unit == b.unit && (a.unit == EQXFlexUnit::Undefined || a.unit == EQXFlexUnit::Auto || a.value == b.value);
}

// Two undefined numbers count as equal here. With plain == an undefined value set again would look
// like a change and dirty the tree.
bool SameNumber(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

}  // namespace

// Size and flex basis start as auto, while position, margin, padding, border and the min and max
// sizes start undefined. The arrays have no initializers of their own, so each needs its fill.
CQXFlexNode::Style::Style() : flex(kNaN), flexGrow(kNaN), flexShrink(kNaN), aspectRatio(kNaN), flexBasis(kAutoValue) {
  position.fill(kUndefinedValue);
  margin.fill(kUndefinedValue);
  padding.fill(kUndefinedValue);
  border.fill(kUndefinedValue);
  size.fill(kAutoValue);
  minSize.fill(kUndefinedValue);
  maxSize.fill(kUndefinedValue);
}

CQXFlexNode::Layout::Layout() : size{kNaN, kNaN}, measuredSize{kNaN, kNaN}, computedFlexBasis(kNaN) {}

CQXFlexNode::CQXFlexNode() = default;

// Both directions are unlinked, so neither the owner nor a child keeps a pointer to the destroyed
// node. Leaving the owner also marks it and its ancestors dirty.
CQXFlexNode::~CQXFlexNode() {
  if (m_owner) m_owner->RemoveChild(this);
  RemoveAllChildren();
}

float CQXFlexNode::Public(float value) { return std::isnan(value) ? QxFlexUndefined : value; }

CQXFlexValue CQXFlexNode::Public(CQXFlexValue value) {
  // The unit stays as it is: an auto value comes out as auto with the undefined constant for its
  // number.
  if (std::isnan(value.value)) value.value = QxFlexUndefined;
  return value;
}

bool CQXFlexNode::IsAncestorOrSelf(const CQXFlexNode* node) const {
  for (const CQXFlexNode* ancestor = this; ancestor; ancestor = ancestor->m_owner) {
    if (ancestor == node) return true;
  }
  return false;
}

// All checks come before the first change, so a refused call leaves the children, the owner and
// the dirty flags as they were.
bool CQXFlexNode::InsertChild(CQXFlexNode* child, size_t index) {
  if (!child) {
    QxFlexLog(EQXFlexLogLevel::Error, "InsertChild: the child is null");
    return false;
  }
  if (child->m_owner) {
    QxFlexLog(EQXFlexLogLevel::Error, "InsertChild: the child already has an owner; remove it there first");
    return false;
  }
  // A cycle would make the walks up the owner chain endless. As the child has no owner at this
  // point, the only ancestor that can get here is the root of this tree.
  if (IsAncestorOrSelf(child)) {
    QxFlexLog(EQXFlexLogLevel::Error, "InsertChild: the child is this node or one of its ancestors");
    return false;
  }
  // With 3 children, index 3 appends and index 4 is refused.
  if (index > m_children.size()) {
    QxFlexLog(EQXFlexLogLevel::Error, "InsertChild: index %zu is past the end (%zu children)", index,
              m_children.size());
    return false;
  }
  m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(index), child);
  child->m_owner = this;
  MarkDirtyAndPropagate();
  return true;
}

bool CQXFlexNode::RemoveChild(CQXFlexNode* child) {
  // From the back: owners take their children down from the last one, and a search from the front
  // made that quadratic in the number of children.
  auto it = std::find(m_children.rbegin(), m_children.rend(), child);
  if (it == m_children.rend()) return false;
  // A reverse iterator's base() points one past its element, so it is advanced first. For the last
  // of 3 children, base() is the end and std::next(it).base() is index 2, the child itself.
  m_children.erase(std::next(it).base());
  child->m_owner = nullptr;
  MarkDirtyAndPropagate();
  return true;
}

void CQXFlexNode::RemoveAllChildren() {
  // A node without children stays clean.
  if (m_children.empty()) return;
  for (CQXFlexNode* child : m_children) {
    child->m_owner = nullptr;
  }
  m_children.clear();
  MarkDirtyAndPropagate();
}

void CQXFlexNode::SetMeasureFunc(QxFlexMeasureFunc measure) {
  // Setting the same function again does not cause a new measurement; changed content needs
  // MarkDirty().
  if (m_measure == measure) return;
  m_measure = measure;
  MarkDirtyAndPropagate();
}

void CQXFlexNode::MarkDirty() { MarkDirtyAndPropagate(); }

void CQXFlexNode::MarkDirtyAndPropagate() {
  // The walk stops at the first dirty node because the ancestors of a dirty node must be dirty
  // already. Clearing the flag on an owner while a child below stays dirty would break this: later
  // changes in that child would no longer reach the root.
  for (CQXFlexNode* node = this; node && !node->m_dirty; node = node->m_owner) {
    node->m_dirty = true;
  }
}

template <typename T>
void CQXFlexNode::Assign(T& field, const T& value) {
  if (field == value) return;
  field = value;
  MarkDirtyAndPropagate();
}

// An undefined value clears the field to undefined whatever the unit, so SetWidth with it leaves
// an undefined width, not the initial auto. For auto the number passed in is ignored.
void CQXFlexNode::AssignLength(CQXFlexValue& field, float value, EQXFlexUnit unit) {
  CQXFlexValue next = QxFlexIsUndefined(value) ? kUndefinedValue : CQXFlexValue{value, unit};
  if (unit == EQXFlexUnit::Auto) next = kAutoValue;
  if (SameValue(field, next)) return;
  field = next;
  // The resolved edges hold points computed from the margin, padding and border, so they are stale
  // once one changes. The field is not known here, so any changed length drops them.
  m_layout.edges.valid = false;
  MarkDirtyAndPropagate();
}

void CQXFlexNode::SetDirection(EQXFlexLayoutDirection direction) { Assign(m_style.direction, direction); }
void CQXFlexNode::SetFlexDirection(EQXFlexDirection direction) { Assign(m_style.flexDirection, direction); }
void CQXFlexNode::SetJustifyContent(EQXFlexJustify justify) { Assign(m_style.justifyContent, justify); }
void CQXFlexNode::SetAlignContent(EQXFlexAlign align) { Assign(m_style.alignContent, align); }
void CQXFlexNode::SetAlignItems(EQXFlexAlign align) { Assign(m_style.alignItems, align); }
void CQXFlexNode::SetAlignSelf(EQXFlexAlign align) { Assign(m_style.alignSelf, align); }
void CQXFlexNode::SetPositionType(EQXFlexPositionType type) { Assign(m_style.positionType, type); }
void CQXFlexNode::SetFlexWrap(EQXFlexWrap wrap) { Assign(m_style.flexWrap, wrap); }
void CQXFlexNode::SetOverflow(EQXFlexOverflow overflow) { Assign(m_style.overflow, overflow); }
void CQXFlexNode::SetDisplay(EQXFlexDisplay display) { Assign(m_style.display, display); }

void CQXFlexNode::AssignNumber(float& field, float value) {
  float next = Internal(value);
  if (SameNumber(field, next)) return;
  field = next;
  MarkDirtyAndPropagate();
}

// Flex, grow and shrink are stored separately; setting one does not alter the others.
void CQXFlexNode::SetFlex(float flex) { AssignNumber(m_style.flex, flex); }
void CQXFlexNode::SetFlexGrow(float grow) { AssignNumber(m_style.flexGrow, grow); }
void CQXFlexNode::SetFlexShrink(float shrink) { AssignNumber(m_style.flexShrink, shrink); }
// A refused ratio clears an earlier one: 1.5 followed by 0 leaves none and marks the node dirty,
// and a second 0 changes nothing.
void CQXFlexNode::SetAspectRatio(float ratio) {
  // A ratio that cannot size anything would only produce infinities and NaN further down.
  AssignNumber(m_style.aspectRatio, (std::isfinite(ratio) && ratio > 0) ? ratio : kNaN);
}

void CQXFlexNode::SetFlexBasis(float points) { AssignLength(m_style.flexBasis, points, EQXFlexUnit::Point); }
void CQXFlexNode::SetFlexBasisPercent(float percent) { AssignLength(m_style.flexBasis, percent, EQXFlexUnit::Percent); }
void CQXFlexNode::SetFlexBasisAuto() { AssignLength(m_style.flexBasis, 0, EQXFlexUnit::Auto); }

// Each edge has its own slot, and nothing is merged here: a margin for all edges and one for the
// left are both kept until the edges are resolved. Points, percent and auto share the slot, so the
// last call wins.
void CQXFlexNode::SetPosition(EQXFlexEdge edge, float points) {
  AssignLength(m_style.position[Index(edge)], points, EQXFlexUnit::Point);
}
void CQXFlexNode::SetPositionPercent(EQXFlexEdge edge, float percent) {
  AssignLength(m_style.position[Index(edge)], percent, EQXFlexUnit::Percent);
}
void CQXFlexNode::SetMargin(EQXFlexEdge edge, float points) {
  AssignLength(m_style.margin[Index(edge)], points, EQXFlexUnit::Point);
}
void CQXFlexNode::SetMarginPercent(EQXFlexEdge edge, float percent) {
  AssignLength(m_style.margin[Index(edge)], percent, EQXFlexUnit::Percent);
}
void CQXFlexNode::SetMarginAuto(EQXFlexEdge edge) { AssignLength(m_style.margin[Index(edge)], 0, EQXFlexUnit::Auto); }
void CQXFlexNode::SetPadding(EQXFlexEdge edge, float points) {
  AssignLength(m_style.padding[Index(edge)], points, EQXFlexUnit::Point);
}
void CQXFlexNode::SetPaddingPercent(EQXFlexEdge edge, float percent) {
  AssignLength(m_style.padding[Index(edge)], percent, EQXFlexUnit::Percent);
}
void CQXFlexNode::SetBorder(EQXFlexEdge edge, float points) {
  AssignLength(m_style.border[Index(edge)], points, EQXFlexUnit::Point);
}

// Index 0 is the width and 1 the height, here and in the min and max sizes. SetWidth(100) followed
// by SetWidthPercent(50) leaves 50 percent, stored unresolved.
void CQXFlexNode::SetWidth(float points) { AssignLength(m_style.size[0], points, EQXFlexUnit::Point); }
void CQXFlexNode::SetWidthPercent(float percent) { AssignLength(m_style.size[0], percent, EQXFlexUnit::Percent); }
void CQXFlexNode::SetWidthAuto() { AssignLength(m_style.size[0], 0, EQXFlexUnit::Auto); }
void CQXFlexNode::SetHeight(float points) { AssignLength(m_style.size[1], points, EQXFlexUnit::Point); }
void CQXFlexNode::SetHeightPercent(float percent) { AssignLength(m_style.size[1], percent, EQXFlexUnit::Percent); }
void CQXFlexNode::SetHeightAuto() { AssignLength(m_style.size[1], 0, EQXFlexUnit::Auto); }
void CQXFlexNode::SetMinWidth(float points) { AssignLength(m_style.minSize[0], points, EQXFlexUnit::Point); }
void CQXFlexNode::SetMinWidthPercent(float percent) { AssignLength(m_style.minSize[0], percent, EQXFlexUnit::Percent); }
void CQXFlexNode::SetMinHeight(float points) { AssignLength(m_style.minSize[1], points, EQXFlexUnit::Point); }
void CQXFlexNode::SetMinHeightPercent(float percent) {
  AssignLength(m_style.minSize[1], percent, EQXFlexUnit::Percent);
}
// Minimum and maximum are not checked against each other; a minimum above the maximum is stored as
// given. Passing an undefined value removes the limit.
void CQXFlexNode::SetMaxWidth(float points) { AssignLength(m_style.maxSize[0], points, EQXFlexUnit::Point); }
void CQXFlexNode::SetMaxWidthPercent(float percent) { AssignLength(m_style.maxSize[0], percent, EQXFlexUnit::Percent); }
void CQXFlexNode::SetMaxHeight(float points) { AssignLength(m_style.maxSize[1], points, EQXFlexUnit::Point); }
void CQXFlexNode::SetMaxHeightPercent(float percent) {
  AssignLength(m_style.maxSize[1], percent, EQXFlexUnit::Percent);
}
