/*
 * Turns the current values of animated nodes into props for a view. A props node walks its list of
 * names and tags, lets each node write into one props object and hands that object to the target
 * for the connected view. A style node passes the same object on to its own nodes, while a
 * transform node builds an array and stores it as one prop. Nodes are looked up in the manager at
 * each pass, and a tag without a node is skipped.
 */
#include "animated/AnimatedViewNodes.h"

#include <algorithm>
#include <memory>

#include "animated/AnimatedPropsTarget.h"
#include "animated/NativeAnimatedNodesManager.h"
#include "dynamic/QxDynErrors.h"

namespace qx::react {

namespace {

// The entries of config[key], an object of name -> node tag, in order; a repeated name keeps its
// first entry.
std::vector<std::pair<std::string, uint64_t>> ReadAnimatedNodeTagMap(const qx::dyn::Value& config, const char* key) {
  const qx::dyn::Value& entries = config[key];
  if (!entries.isObject()) throw qx::dyn::TypeError("object", entries.type());
  // A vector keeps the entries in config order: {"opacity": 5, "width": 7} becomes (opacity, 5),
  // (width, 7).
  std::vector<std::pair<std::string, uint64_t>> map;
  map.reserve(entries.size());
  for (const auto& member : entries.members()) {
    std::string name = member.key().asString();
    const uint64_t tag = static_cast<uint64_t>(member.value().asInt());
    const bool known = std::any_of(map.begin(), map.end(), [&](const auto& entry) { return entry.first == name; });
    if (!known) map.emplace_back(std::move(name), tag);
  }
  return map;
}

}  // namespace

PropsAnimatedNode::PropsAnimatedNode(uint64_t tag, const qx::dyn::Value& config, NativeAnimatedNodesManager* manager,
                                     AnimatedPropsTarget* target)
    : AnimatedNode(tag),
      m_manager(manager),
      m_target(target),
      m_propNodes(ReadAnimatedNodeTagMap(config, "props")),
      m_props(qx::dyn::Value::makeObject()) {}

void PropsAnimatedNode::Update() {
  // Without a view there is nobody to receive the props, so nothing is collected either.
  if (!m_connected) return;
  for (const auto& [name, nodeTag] : m_propNodes) {
    std::shared_ptr<AnimatedNode> node = m_manager->GetNode(nodeTag);
    // m_props lives on between updates: a pass overwrites the values, and the names that gather in
    // it are the ones RestoreDefaultValues resets.
    if (node) node->CollectViewUpdates(name, m_props);
  }
  if (m_target != nullptr) m_target->UpdateViewProps(m_viewTag, m_props);
}

// Has to run before DisconnectToView: it does not check m_connected, and after a disconnect the
// props would go out under tag 0.
void PropsAnimatedNode::RestoreDefaultValues() {
  if (!m_props.isObject()) throw qx::dyn::TypeError("object", m_props.type());
  // The names stay and only the values become null, so a collected {"opacity": 0.5} is sent as
  // {"opacity": null}. Props that were not collected yet are left out.
  for (auto& member : m_props.members()) member.value() = nullptr;
  if (m_target != nullptr) m_target->UpdateViewProps(m_viewTag, m_props);
}

void PropsAnimatedNode::ConnectToView(uint64_t viewTag) {
  m_viewTag = viewTag;
  m_connected = true;
}

// The argument is ignored: whichever tag is passed, the current view is let go. m_props keeps its
// contents.
void PropsAnimatedNode::DisconnectToView(uint64_t) {
  m_viewTag = 0;
  m_connected = false;
}

StyleAnimatedNode::StyleAnimatedNode(uint64_t tag, const qx::dyn::Value& config, NativeAnimatedNodesManager* manager)
    : AnimatedNode(tag), m_manager(manager), m_styleNodes(ReadAnimatedNodeTagMap(config, "style")) {}

// The prop name is unused because the style's members go straight into props: a style entry
// "opacity" ends up as props["opacity"], not inside a "style" object.
void StyleAnimatedNode::CollectViewUpdates(const std::string&, qx::dyn::Value& props) {
  for (const auto& [name, nodeTag] : m_styleNodes) {
    std::shared_ptr<AnimatedNode> node = m_manager->GetNode(nodeTag);
    if (node) node->CollectViewUpdates(name, props);
  }
}

TransformAnimatedNode::TransformAnimatedNode(uint64_t tag, const qx::dyn::Value& config,
                                             NativeAnimatedNodesManager* manager)
    : AnimatedNode(tag), m_manager(manager) {
  const qx::dyn::Value& transforms = config["transforms"];
  if (!transforms.isArray()) throw qx::dyn::TypeError("array", transforms.type());
  for (const qx::dyn::Value& transform : transforms) {
    if (!transform.isObject()) throw qx::dyn::TypeError("object", transform.type());
    std::string property = transform["property"].asString();
    // Any type other than "animated" is read as a fixed transform and must carry a number in
    // "value".
    if (transform["type"].asString() == "animated") {
      m_animatedTransforms.push_back({std::move(property), static_cast<uint64_t>(transform["nodeTag"].asInt())});
    } else {
      m_staticTransforms.push_back({std::move(property), transform["value"].asDouble()});
    }
  }
}

void TransformAnimatedNode::CollectViewUpdates(const std::string&, qx::dyn::Value& props) {
  qx::dyn::Value transforms = qx::dyn::Value::makeArray();
  for (const AnimatedTransform& transform : m_animatedTransforms) {
    std::shared_ptr<AnimatedNode> node = m_manager->GetNode(transform.nodeTag);
    if (!node) continue;
    // Each transform gets an object of its own, so a property may occur more than once in the
    // array. A value node at 10 under "translateX" writes {"translateX": 10}.
    qx::dyn::Value entry = qx::dyn::Value::makeObject();
    node->CollectViewUpdates(transform.property, entry);
    transforms.append(std::move(entry));
  }
  for (const StaticTransform& transform : m_staticTransforms) {
    transforms.append(qx::dyn::Value::makeObject({{transform.property, transform.value}}));
  }
  if (!props.isObject()) throw qx::dyn::TypeError("object", props.type());
  // Replaces the array of the previous pass, which is still there because the props node reuses
  // its object; appending to it would make it grow with each update.
  props["transform"] = std::move(transforms);
}

}  // namespace qx::react
