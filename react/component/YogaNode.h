#pragma once
// The flexbox node of a shadow node. Shadow views build a tree of these that mirrors their child
// order; layout props are written straight into the wrapped CQXFlexNode (GetYGNode); the root runs
// CalculateLayout, and the wrappers then tell their owners, through the signals, which nodes got
// a new layout. A dirty node asks the root for a new pass through LayoutRequested.
//
// Threads: main thread only.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "flexbox/QxFlexNode.h"
#include "signal/signal/QxSignal.h"

namespace qx::react {

class YogaNode {
 public:
  using MeasureFunction = std::function<CQXFlexSize(CQXFlexNode* node, float width, EQXFlexMeasureMode widthMode,
                                                    float height, EQXFlexMeasureMode heightMode)>;

  YogaNode();
  // The node must already be out of its parent and have no children (the owner's child hooks see
  // to that).
  ~YogaNode();
  YogaNode(const YogaNode&) = delete;
  YogaNode& operator=(const YogaNode&) = delete;

  // Emitted for a node whose new layout is being applied, before its children.
  CQXSignal<const YogaNode*> LayoutApplied;
  // Emitted for the same node once all its children were handled.
  CQXSignal<const YogaNode*> SubtreeLayoutApplied;
  // Emitted on the root wrapper, with the node that was marked dirty.
  CQXSignal<const YogaNode*> LayoutRequested;

  CQXFlexNode* GetYGNode() { return &m_node; }
  const CQXFlexNode* GetYGNode() const { return &m_node; }

  YogaNode* GetParent();
  const YogaNode* GetParent() const;
  size_t GetChildCount() const;
  YogaNode* GetChild(size_t index) const;
  void InsertChild(YogaNode* child, uint32_t index);
  void AppendChild(YogaNode* child);
  void RemoveChild(YogaNode* child);
  void RemoveChildAt(size_t index);

  // Replaces any previous measure function.
  void SetMeasureFunction(MeasureFunction function);
  void ClearMeasureFunction();
  bool HasMeasureFunction() const;

  // Flags the node for a new pass and emits the root's LayoutRequested with this node.
  void MarkDirty();
  bool IsDirty() const;
  // Lays the subtree out in size (QxFlexUndefined for no bound) and applies it, inside the
  // profiler block "Calculating and Applying Layout".
  void CalculateLayout(glm::vec2 size);
  // Emits the layout signals of every node below that has a new layout (depth first), skipping
  // subtrees without one and subtrees of display none.
  void ApplyLayout(glm::vec2 offset);

  // (left, top) and (width, height) as the flexbox engine reports them (1e21 is undefined).
  glm::vec2 GetLayoutPosition() const;
  glm::vec2 GetLayoutSize() const;
  // (left, top, width, height) truncated toward zero; undefined (1e21 or more) gives INT_MIN, a
  // value outside the 32-bit range the nearest end of it.
  glm::ivec4 GetLayoutRect() const;

  // The object that embeds this wrapper, and typeid(Owner).hash_code(); written by the owner.
  void SetOwner(void* owner, size_t typeHash) {
    m_owner = owner;
    m_ownerTypeHash = typeHash;
  }
  void* GetOwner() const { return m_owner; }
  size_t GetOwnerTypeHash() const { return m_ownerTypeHash; }

 private:
  // The engine's measure callback: calls the measure function of the node's wrapper.
  static CQXFlexSize Measure(CQXFlexNode* node, float width, EQXFlexMeasureMode widthMode, float height,
                             EQXFlexMeasureMode heightMode);

  CQXFlexNode m_node;
  bool m_dirty = false;
  MeasureFunction m_measure;
  void* m_owner = nullptr;
  size_t m_ownerTypeHash = 0;
};

}  // namespace qx::react
