/*
 * Provides the links between animated nodes and the default operations, which mostly just log. A
 * parent owns shared pointers to its children, and AddChild, RemoveChild and the destructor tell
 * the child about each change through its attach and detach hooks. Value nodes replace defaults
 * with operations on a value and an offset, whose sum goes out through a listener, a consumer or a
 * props object. ReadInputNodeTags supplies the tags by which operation nodes find their inputs.
 */
#include "animated/AnimatedNode.h"

#include <algorithm>
#include <utility>

#include "dynamic/QxDynErrors.h"
#include "foundation/diagnostics/QxLog.h"

namespace qx::react {

namespace {

constexpr const char* kAnimatedNodeLogTag = "AnimatedNode";
constexpr const char* kValueAnimatedNodeLogTag = "ValueAnimatedNode";

// Reached when a node's kind does not override the operation it was asked for. It logs and
// returns, so the caller's pass over other nodes can go on.
void LogUnsupportedNodeOperation(const char* operation) {
  QX_LOG(kAnimatedNodeLogTag, CQXLogSeverity::Error,
         "No-op %s invoked. This should not happen if Animations are setup correctly.", operation);
}

}  // namespace

AnimatedNode::AnimatedNode(uint64_t tag) : m_tag(tag) {}

// Children that keep a pointer to their parent (interpolations) let go of it: a node dropped while
// still connected must not leave them reading a node that is gone.
AnimatedNode::~AnimatedNode() {
  for (const std::shared_ptr<AnimatedNode>& child : m_children) child->OnDetachedFromNode(this);
}

void AnimatedNode::AddChild(std::shared_ptr<AnimatedNode> child) {
  if (!child) {
    QX_LOG(kAnimatedNodeLogTag, CQXLogSeverity::Error, "%s: Null child passed to AnimatedNode::AddChild.",
           "Assertion failed");
    return;
  }
  // Copied, not moved, because the hook below still needs the pointer. The child is already in the
  // list when its hook runs.
  m_children.push_back(child);
  child->OnAttachedToNode(this);
}

void AnimatedNode::RemoveChild(std::shared_ptr<AnimatedNode> child) {
  if (!child) {
    QX_LOG(kAnimatedNodeLogTag, CQXLogSeverity::Error, "%s: Null child passed to AnimatedNode::RemoveChild.",
           "Assertion failed");
    return;
  }
  auto found = std::find(m_children.begin(), m_children.end(), child);
  // A node that is not in the list gets no detach call.
  if (found == m_children.end()) return;
  // The by-value parameter keeps the child alive through the hook and the erase, even if the list
  // held the last other reference.
  child->OnDetachedFromNode(this);
  // The hook runs the child's code: find the entry again rather than keep an iterator across it.
  found = std::find(m_children.begin(), m_children.end(), child);
  if (found != m_children.end()) m_children.erase(found);
}

void AnimatedNode::OnAttachedToNode(AnimatedNode*) {}

void AnimatedNode::OnDetachedFromNode(AnimatedNode*) {}

void AnimatedNode::Update() {}

void AnimatedNode::RestoreDefaultValues() { LogUnsupportedNodeOperation("RestoreDefaultValues"); }

void AnimatedNode::CollectViewUpdates(const std::string&, qx::dyn::Value&) {
  LogUnsupportedNodeOperation("CollectViewUpdates");
}

void AnimatedNode::ConnectToView(uint64_t) { LogUnsupportedNodeOperation("ConnectToView"); }

void AnimatedNode::DisconnectToView(uint64_t) { LogUnsupportedNodeOperation("DisconnectToView"); }

void AnimatedNode::UseValue(const std::function<void(double)>&) { LogUnsupportedNodeOperation("UseValue"); }

void AnimatedNode::SetOffset(double) { LogUnsupportedNodeOperation("SetOffset"); }

void AnimatedNode::ModifyOffset(int) { LogUnsupportedNodeOperation("ModifyOffset"); }

ValueAnimatedNode::ValueAnimatedNode(uint64_t tag) : AnimatedNode(tag) {}

ValueAnimatedNode::ValueAnimatedNode(uint64_t tag, const qx::dyn::Value& config)
    : AnimatedNode(tag), m_value(config["value"].asDouble()), m_offset(config["offset"].asDouble()) {}

void ValueAnimatedNode::SetValueListener(std::function<void(double)> listener) {
  m_valueListener = std::move(listener);
}

// The listener receives value + offset. A subclass that overrides Update without calling this one,
// as the addition node does, does not trigger it.
void ValueAnimatedNode::Update() {
  if (m_valueListener) m_valueListener(GetValue());
}

void ValueAnimatedNode::CollectViewUpdates(const std::string& propName, qx::dyn::Value& props) {
  if (!props.isObject()) throw qx::dyn::TypeError("object", props.type());
  props[propName] = GetValue();
}

void ValueAnimatedNode::UseValue(const std::function<void(double)>& consumer) {
  if (consumer) consumer(GetValue());
}

void ValueAnimatedNode::SetOffset(double offset) { m_offset = offset; }

// Both known modes leave value + offset unchanged, so readers see no jump. From value 30 and
// offset 10, mode 0 gives value 0 and offset 40, while mode 1 gives value 40 and offset 0. The
// addition must come before the zeroing, or the moved part would be lost. Another mode is logged
// and changes nothing.
void ValueAnimatedNode::ModifyOffset(int mode) {
  if (mode == 0) {
    m_offset += m_value;
    m_value = 0.0;
  } else if (mode == 1) {
    m_value += m_offset;
    m_offset = 0.0;
  } else {
    QX_LOG(kValueAnimatedNodeLogTag, CQXLogSeverity::Error, "Unknown offset modification.");
  }
}

std::vector<uint64_t> ReadInputNodeTags(const qx::dyn::Value& config) {
  if (!config.isObject()) throw qx::dyn::TypeError("object", config.type());
  std::vector<uint64_t> tags;
  const qx::dyn::Value* input = config.find("input");
  if (input == nullptr) return tags;
  if (!input->isArray()) throw qx::dyn::TypeError("array", input->type());
  tags.reserve(input->size());
  // Order and duplicates are kept, so an input listed twice counts twice in a sum.
  for (const qx::dyn::Value& element : *input) tags.push_back(static_cast<uint64_t>(element.asInt()));
  return tags;
}

}  // namespace qx::react
