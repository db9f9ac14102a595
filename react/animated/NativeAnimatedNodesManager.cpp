#include "animated/NativeAnimatedNodesManager.h"

#include <exception>

#include "animated/AdditionAnimatedNode.h"
#include "animated/AnimatedNode.h"
#include "animated/AnimatedViewNodes.h"
#include "animated/AnimationDriver.h"
#include "animated/ArithmeticAnimatedNodes.h"
#include "animated/EventAnimation.h"
#include "animated/InterpolationAnimatedNode.h"
#include "animated/TrackingAnimatedNode.h"
#include "dynamic/QxDynErrors.h"
#include "foundation/diagnostics/QxLog.h"

namespace qx::react {

namespace {

constexpr const char* kNodesManagerLogTag = "NativeAnimatedNodesManager";

// A node of config["type"], or null (logged) for a type that is not known. A malformed config
// raises the node's error and makes nothing.
std::shared_ptr<AnimatedNode> MakeAnimatedNodeOfType(uint64_t tag, const qx::dyn::Value& config,
                                                     NativeAnimatedNodesManager* manager) {
  if (!config.isObject()) throw qx::dyn::TypeError("object", config.type());
  const std::string type = config["type"].asString();
  if (type == "value") return std::make_shared<ValueAnimatedNode>(tag, config);
  if (type == "interpolation") return std::make_shared<InterpolationAnimatedNode>(tag, config);
  if (type == "props") return std::make_shared<PropsAnimatedNode>(tag, config, manager, manager->GetPropsTarget());
  if (type == "style") return std::make_shared<StyleAnimatedNode>(tag, config, manager);
  if (type == "transform") return std::make_shared<TransformAnimatedNode>(tag, config, manager);
  if (type == "division") return std::make_shared<DivisionAnimatedNode>(tag, config, manager);
  if (type == "multiplication") return std::make_shared<MultiplicationAnimatedNode>(tag, config, manager);
  if (type == "addition") return std::make_shared<AdditionAnimatedNode>(tag, config, manager);
  if (type == "subtraction") return std::make_shared<SubtractionAnimatedNode>(tag, config, manager);
  if (type == "modulus") return std::make_shared<ModulusAnimatedNode>(tag, config, manager);
  if (type == "diffclamp") return std::make_shared<DiffClampAnimatedNode>(tag, config, manager);
  if (type == "tracking") return std::make_shared<TrackingAnimatedNode>(tag, config, manager);
  QxLog("", "", 0, kNodesManagerLogTag, CQXLogSeverity::Error, "%s: Unsupported node type: %s.", "Assertion failed",
        type.c_str());
  return nullptr;
}

}  // namespace

NativeAnimatedNodesManager::NativeAnimatedNodesManager(IBridge* bridge) : m_bridge(bridge), m_propsTarget(bridge) {
  // SKELETON
}

NativeAnimatedNodesManager::~NativeAnimatedNodesManager() {
  // SKELETON
}

void NativeAnimatedNodesManager::CreateAnimatedNode(uint64_t tag, const qx::dyn::Value& config) {
  std::shared_ptr<AnimatedNode> node;
  try {
    node = MakeAnimatedNodeOfType(tag, config, this);
  } catch (const std::exception& error) {
    QxLog("", "", 0, kNodesManagerLogTag, CQXLogSeverity::Error, "Bad config for animated node with tag %llu: %s",
          static_cast<unsigned long long>(tag), error.what());
    return;
  }
  if (!node) return;
  MarkUpdated(node);
  // A tag already in use keeps its node; the new one is updated once by the next frame and let go.
  m_nodes.emplace(tag, std::move(node));
}

void NativeAnimatedNodesManager::ConnectAnimatedNodeToView(uint64_t, uint64_t) {
  // SKELETON
}

void NativeAnimatedNodesManager::DisconnectAnimatedNodeFromView(uint64_t, uint64_t) {
  // SKELETON
}

void NativeAnimatedNodesManager::ConnectAnimatedNodes(uint64_t, uint64_t) {
  // SKELETON
}

void NativeAnimatedNodesManager::DisconnectAnimatedNodes(uint64_t, uint64_t) {
  // SKELETON
}

void NativeAnimatedNodesManager::StartAnimatingNode(AnimationEndCallback, uint64_t, uint64_t,
                                                    const qx::dyn::Value&) {
  // SKELETON
}

void NativeAnimatedNodesManager::StopAnimation(uint64_t) {
  // SKELETON
}

void NativeAnimatedNodesManager::DropAnimatedNode(uint64_t) {
  // SKELETON
}

void NativeAnimatedNodesManager::SetAnimatedNodeValue(uint64_t, float) {
  // SKELETON
}

void NativeAnimatedNodesManager::SetAnimatedNodeOffset(uint64_t, float) {
  // SKELETON
}

void NativeAnimatedNodesManager::FlattenAnimatedNodeOffset(uint64_t) {
  // SKELETON
}

void NativeAnimatedNodesManager::ExtractAnimatedNodeOffset(uint64_t) {
  // SKELETON
}

void NativeAnimatedNodesManager::StartListeningToAnimatedNodeValue(uint64_t) {
  // SKELETON
}

void NativeAnimatedNodesManager::StopListeningToAnimatedNodeValue(uint64_t) {
  // SKELETON
}

void NativeAnimatedNodesManager::AddAnimatedEventToView(uint64_t, const std::string&, const qx::dyn::Value&) {
  // SKELETON
}

void NativeAnimatedNodesManager::RemoveAnimatedEventFromView(uint64_t, const std::string&, uint64_t) {
  // SKELETON
}

void NativeAnimatedNodesManager::StopFrameUpdates() {
  // SKELETON
}

bool NativeAnimatedNodesManager::OnFrameUpdate(uint64_t) {
  return true;  // SKELETON
}

void NativeAnimatedNodesManager::OnEventDispatched(const Event&) {
  // SKELETON
}

const std::shared_ptr<AnimatedNode>& NativeAnimatedNodesManager::GetNode(uint64_t tag) {
  static const std::shared_ptr<AnimatedNode> s_none;
  auto found = m_nodes.find(tag);
  if (found != m_nodes.end()) return found->second;
  QxLog("", "", 0, kNodesManagerLogTag, CQXLogSeverity::Error, "Animated node with tag %llu does not exist.",
        static_cast<unsigned long long>(tag));
  return s_none;
}

std::shared_ptr<ValueAnimatedNode> NativeAnimatedNodesManager::GetValueNode(uint64_t tag) {
  std::shared_ptr<ValueAnimatedNode> node = std::dynamic_pointer_cast<ValueAnimatedNode>(GetNode(tag));
  if (!node) {
    QxLog("", "", 0, kNodesManagerLogTag, CQXLogSeverity::Error, "%s: Animated node with tag %llu is not a 'value' node.",
          "Assertion failed", static_cast<unsigned long long>(tag));
  }
  return node;
}

void NativeAnimatedNodesManager::StopAnimationsForNode(const ValueAnimatedNode&) {
  // SKELETON
}

void NativeAnimatedNodesManager::UpdateNodes() {
  // SKELETON
}

std::string NativeAnimatedNodesManager::NormalizeEventName(const std::string& name) {
  return name;  // SKELETON
}

void NativeAnimatedNodesManager::MarkUpdated(const std::shared_ptr<AnimatedNode>& node) {
  m_updatedNodes.emplace(node->GetTag(), node);
}

void NativeAnimatedNodesManager::EndAnimation(uint64_t, bool) {
  // SKELETON
}

}  // namespace qx::react
