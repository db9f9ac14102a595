#pragma once
// The animated node graph: JavaScript describes an animation once as a graph of small nodes, and
// the nodes manager updates the affected ones every frame, inputs before the nodes that read them.
// AnimatedNode is the base of every node; ValueAnimatedNode is the base of every node that holds a
// number (value + offset). The operations a kind does not support log an error and do nothing.
//
// Nodes are shared (std::shared_ptr) between the manager's table, their parents' children lists,
// the manager's set of updated nodes, drivers and event animations.
//
// Threads: main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dynamic/QxDynValue.h"

namespace qx::react {

class AnimatedNode {
 public:
  explicit AnimatedNode(uint64_t tag);
  AnimatedNode(const AnimatedNode&) = delete;
  AnimatedNode& operator=(const AnimatedNode&) = delete;
  virtual ~AnimatedNode();

  // Appends child (duplicates allowed), then calls child->OnAttachedToNode(this). A null child is
  // logged and ignored.
  virtual void AddChild(std::shared_ptr<AnimatedNode> child);
  // Erases the first entry equal to child after calling child->OnDetachedFromNode(this); later
  // duplicates stay. A null child is logged and ignored.
  virtual void RemoveChild(std::shared_ptr<AnimatedNode> child);
  virtual void OnAttachedToNode(AnimatedNode* parent);
  virtual void OnDetachedFromNode(AnimatedNode* parent);
  // Recomputes the node from its inputs; the base does nothing.
  virtual void Update();
  virtual void RestoreDefaultValues();
  // Writes the node's contribution into props (an object), under propName.
  virtual void CollectViewUpdates(const std::string& propName, qx::dyn::Value& props);
  virtual void ConnectToView(uint64_t viewTag);
  virtual void DisconnectToView(uint64_t viewTag);
  // Hands value + offset to consumer once (value nodes only).
  virtual void UseValue(const std::function<void(double)>& consumer);
  virtual void SetOffset(double offset);
  // 0 extracts the value into the offset, 1 flattens the offset into the value.
  virtual void ModifyOffset(int mode);

  uint64_t GetTag() const { return m_tag; }
  const std::vector<std::shared_ptr<AnimatedNode>>& GetChildren() const { return m_children; }

  // State of the manager's update pass.
  int32_t GetActiveIncomingCount() const { return m_activeIncomingCount; }
  void SetActiveIncomingCount(int32_t count) { m_activeIncomingCount = count; }
  int32_t GetVisitColour() const { return m_visitColour; }
  void SetVisitColour(int32_t colour) { m_visitColour = colour; }

 private:
  std::vector<std::shared_ptr<AnimatedNode>> m_children;
  const uint64_t m_tag;
  int32_t m_activeIncomingCount = 0;
  int32_t m_visitColour = 0;
};

// "value": a number that drivers, events and JavaScript set; the base of every computing kind.
class ValueAnimatedNode : public AnimatedNode {
 public:
  // Value and offset 0.
  explicit ValueAnimatedNode(uint64_t tag);
  // Reads the required "value" and "offset"; raises the value library's errors when they are
  // missing or not numbers.
  ValueAnimatedNode(uint64_t tag, const qx::dyn::Value& config);

  // What readers see: value + offset.
  double GetValue() const { return m_value + m_offset; }
  // The value field alone, which drivers and event animations move.
  double GetRawValue() const { return m_value; }
  void SetRawValue(double value) { m_value = value; }
  double GetOffset() const { return m_offset; }

  // Replaces the listener that a plain value node calls from Update; an empty one clears it.
  void SetValueListener(std::function<void(double)> listener);

  void Update() override;
  void CollectViewUpdates(const std::string& propName, qx::dyn::Value& props) override;
  void UseValue(const std::function<void(double)>& consumer) override;
  void SetOffset(double offset) override;
  void ModifyOffset(int mode) override;

 protected:
  double m_value = 0.0;
  double m_offset = 0.0;
  std::function<void(double)> m_valueListener;
};

// The "input" tags of an operation node's config: none without the member. The config must be an
// object and "input" an array whose elements convert to integers; the value library's errors
// otherwise.
std::vector<uint64_t> ReadInputNodeTags(const qx::dyn::Value& config);

}  // namespace qx::react
