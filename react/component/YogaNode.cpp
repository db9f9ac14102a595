/*
 * Wraps one flexbox engine node and turns its layout results into signals. The engine node's
 * context points back to its wrapper, and parent, child and measure lookups all go through that
 * pointer. MarkDirty sends a request up to the root; CalculateLayout then runs the engine and
 * walks the tree with ApplyLayout, which consumes each node's new-layout flag as it emits.
 */
#include "component/YogaNode.h"

#include <utility>

#include "profiler/QxProfiler.h"

namespace qx::react {

namespace {

YogaNode* YogaNodeWrapperOf(const CQXFlexNode* node) {
  return node ? static_cast<YogaNode*>(node->GetContext()) : nullptr;
}

// Truncates toward zero. Undefined (1e21 or more) is INT_MIN; anything else outside the 32-bit
// range is its nearest end, since converting it would be undefined behaviour.
int32_t YogaNodeRectValue(float value) {
  // The negated test also catches NaN, which compares false with everything and so becomes
  // INT_MIN.
  if (!(value < QxFlexUndefined)) return INT_MIN;
  // The bound is 2^31 because INT_MAX has no exact float; the largest float below it, 2147483520,
  // still converts. In range, -3.7 becomes -3.
  if (value >= 2147483648.0f) return INT_MAX;
  if (value < -2147483648.0f) return INT_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

// The engine keeps this raw address, so the wrapper must stay where it was built.
YogaNode::YogaNode() { m_node.SetContext(this); }

YogaNode::~YogaNode() { m_node.SetContext(nullptr); }

YogaNode* YogaNode::GetParent() { return YogaNodeWrapperOf(m_node.GetOwner()); }

const YogaNode* YogaNode::GetParent() const { return YogaNodeWrapperOf(m_node.GetOwner()); }

size_t YogaNode::GetChildCount() const { return m_node.GetChildCount(); }

YogaNode* YogaNode::GetChild(size_t index) const { return YogaNodeWrapperOf(m_node.GetChild(index)); }

void YogaNode::InsertChild(YogaNode* child, uint32_t index) {
  m_node.InsertChild(child ? child->GetYGNode() : nullptr, index);
}

void YogaNode::AppendChild(YogaNode* child) { InsertChild(child, static_cast<uint32_t>(GetChildCount())); }

void YogaNode::RemoveChild(YogaNode* child) {
  if (child) m_node.RemoveChild(child->GetYGNode());
}

void YogaNode::RemoveChildAt(size_t index) { RemoveChild(GetChild(index)); }

void YogaNode::SetMeasureFunction(MeasureFunction function) {
  // Stored before the callback is installed, so the engine can't reach Measure ahead of its
  // function; ClearMeasureFunction undoes the two steps in reverse.
  m_measure = std::move(function);
  m_node.SetMeasureFunc(&YogaNode::Measure);
}

void YogaNode::ClearMeasureFunction() {
  m_node.SetMeasureFunc(nullptr);
  m_measure = nullptr;
}

bool YogaNode::HasMeasureFunction() const { return m_node.HasMeasureFunc() && m_measure; }

void YogaNode::MarkDirty() {
  m_dirty = true;
  // Only a measured leaf's content can change behind the engine's back; every other node is
  // dirtied by the style and child changes themselves.
  if (m_node.HasMeasureFunc()) m_node.MarkDirty();
  // A node without a parent is its own root and emits on itself.
  YogaNode* root = this;
  while (YogaNode* parent = root->GetParent()) root = parent;
  root->LayoutRequested.Emit(this);
}

// The own flag is needed because MarkDirty leaves the engine node alone when it has no measure
// function.
bool YogaNode::IsDirty() const { return m_dirty || m_node.IsDirty(); }

void YogaNode::CalculateLayout(glm::vec2 size) {
  QX_PROFILER_BLOCK("Calculating and Applying Layout");
  m_node.CalculateLayout(size.x, size.y, EQXFlexLayoutDirection::LTR);
  ApplyLayout({0.0f, 0.0f});
}

void YogaNode::ApplyLayout(glm::vec2 offset) {
  if (!m_node.HasNewLayout()) return;
  // Cleared before the display test, so a hidden node's flag is consumed too, without any signal
  // for it or its subtree.
  m_node.SetHasNewLayout(false);
  if (m_node.GetDisplay() == EQXFlexDisplay::None) return;
  LayoutApplied.Emit(this);
  offset += GetLayoutPosition();
  for (size_t i = 0; i < m_node.GetChildCount(); ++i) {
    if (YogaNode* child = GetChild(i)) child->ApplyLayout(offset);
  }
  SubtreeLayoutApplied.Emit(this);
  m_dirty = false;
}

glm::vec2 YogaNode::GetLayoutPosition() const { return {m_node.GetLayoutLeft(), m_node.GetLayoutTop()}; }

glm::vec2 YogaNode::GetLayoutSize() const { return {m_node.GetLayoutWidth(), m_node.GetLayoutHeight()}; }

glm::ivec4 YogaNode::GetLayoutRect() const {
  return {YogaNodeRectValue(m_node.GetLayoutLeft()), YogaNodeRectValue(m_node.GetLayoutTop()),
          YogaNodeRectValue(m_node.GetLayoutWidth()), YogaNodeRectValue(m_node.GetLayoutHeight())};
}

CQXFlexSize YogaNode::Measure(CQXFlexNode* node, float width, EQXFlexMeasureMode widthMode, float height,
                              EQXFlexMeasureMode heightMode) {
  return YogaNodeWrapperOf(node)->m_measure(node, width, widthMode, height, heightMode);
}

}  // namespace qx::react
