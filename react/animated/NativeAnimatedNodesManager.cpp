/*
 * Turns calls addressed by tag into edits of a node graph, and brings that graph up to date once
 * per clock frame. Edits and view events only mark nodes in m_updatedNodes and make sure the
 * manager is on the clock. OnFrameUpdate then gathers the marked nodes and the nodes of stepped
 * drivers into m_runList, UpdateNodes carries the change down to their descendants, and
 * EndAnimation reports the drivers that finished. Bad input from JavaScript is logged and dropped
 * here, so one bad call or node does not stop the rest.
 */
#include "animated/NativeAnimatedNodesManager.h"

#include <cmath>
#include <deque>
#include <exception>
#include <utility>

#include "animated/AdditionAnimatedNode.h"
#include "animated/AnimatedNode.h"
#include "animated/AnimatedViewNodes.h"
#include "animated/AnimationDriver.h"
#include "animated/ArithmeticAnimatedNodes.h"
#include "animated/EventAnimation.h"
#include "animated/InterpolationAnimatedNode.h"
#include "animated/NativeAnimatedModule.h"
#include "animated/TrackingAnimatedNode.h"
#include "component/events/Event.h"
#include "dynamic/QxDynErrors.h"
#include "foundation/diagnostics/QxLog.h"
#include "modules/core/IBridge.h"
#include "modules/core/NativeModuleBase.h"

namespace qx::react {

namespace {

constexpr const char* kNodesManagerTag = "NativeAnimatedNodesManager";
constexpr const char* kAssertionFailed = "Assertion failed";

CQXTime* FrameworkClock() { return &QxGetFrameworkTime(); }

// The key under which bindings are stored and events are looked up. Both sides go through
// NormalizeEventName, so a binding for "onScroll" on view 12 and an event "topScroll" aimed at
// view 12 both give "12,Scroll". The tag is digits only, so the first comma always ends it and two
// different pairs cannot share a key.
std::string EventBindingKey(uint64_t viewTag, const std::string& eventName) {
  return std::to_string(static_cast<unsigned long long>(viewTag)) + "," +
         NativeAnimatedNodesManager::NormalizeEventName(eventName);
}

// A node of config["type"], or null (logged) for a type that is not known. A malformed config
// raises the node's error and makes nothing.
std::shared_ptr<AnimatedNode> MakeAnimatedNodeOfType(uint64_t tag, const qx::dyn::Value& config,
                                                     NativeAnimatedNodesManager* manager) {
  // Checked before the first lookup by key, so that a config of another kind is refused with a
  // type error, which CreateAnimatedNode catches and logs.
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
  QX_LOG(kNodesManagerTag, CQXLogSeverity::Error, "%s: Unsupported node type: %s.", kAssertionFailed, type.c_str());
  return nullptr;
}

}  // namespace

NativeAnimatedNodesManager::NativeAnimatedNodesManager(IBridge* bridge) : m_bridge(bridge), m_propsTarget(bridge) {}

NativeAnimatedNodesManager::~NativeAnimatedNodesManager() {
  // The dispatcher must not call a manager that is gone. While the bridge tears its modules down
  // it no longer lists them, and the dispatcher goes with them.
  if (!m_eventAnimations.empty()) {
    // The manager listens to the dispatcher only while bindings exist, so without bindings there
    // is nothing to undo.
    if (EventDispatcherModule* dispatcher = FindNativeModule<EventDispatcherModule>(m_bridge))
      dispatcher->RemoveListener(this);
  }
  m_eventAnimations.clear();
  m_runList.clear();
  // Drivers go without their end callbacks.
  m_activeAnimations.clear();
  m_updatedNodes.clear();
  m_nodes.clear();
}

// Builds the node first and touches the tables only when that worked, so a refused config leaves
// the graph as it was.
void NativeAnimatedNodesManager::CreateAnimatedNode(uint64_t tag, const qx::dyn::Value& config) {
  std::shared_ptr<AnimatedNode> node;
  try {
    node = MakeAnimatedNodeOfType(tag, config, this);
  } catch (const std::exception& error) {
    QX_LOG(kNodesManagerTag, CQXLogSeverity::Error, "Bad config for animated node with tag %llu: %s",
           static_cast<unsigned long long>(tag), error.what());
    return;
  }
  // An unknown type was already logged where it was found.
  if (!node) return;
  // Must come before the emplace below, which moves the pointer away.
  MarkUpdated(node);
  // A tag already in use keeps its node; the new one is updated once by the next frame and let go.
  m_nodes.emplace(tag, std::move(node));
  m_cycleReported = false;
}

void NativeAnimatedNodesManager::ConnectAnimatedNodeToView(uint64_t nodeTag, uint64_t viewTag) {
  if (const std::shared_ptr<AnimatedNode>& node = GetNode(nodeTag)) node->ConnectToView(viewTag);
}

void NativeAnimatedNodesManager::DisconnectAnimatedNodeFromView(uint64_t nodeTag, uint64_t viewTag) {
  if (const std::shared_ptr<AnimatedNode>& node = GetNode(nodeTag)) {
    // Defaults are restored while the node is still connected to the view; the connection is cut
    // only afterwards.
    node->RestoreDefaultValues();
    node->DisconnectToView(viewTag);
  }
}

// Adds the edge from parent to child. Only the child is marked: its input set changed, while the
// parent's own value did not. GetNode has already logged whichever tag is unknown.
void NativeAnimatedNodesManager::ConnectAnimatedNodes(uint64_t parentTag, uint64_t childTag) {
  const std::shared_ptr<AnimatedNode>& parent = GetNode(parentTag);
  const std::shared_ptr<AnimatedNode>& child = GetNode(childTag);
  if (parent == nullptr || child == nullptr) return;
  parent->AddChild(child);
  MarkUpdated(child);
  // The new edge may have closed a cycle or changed one, so the next failing pass may report
  // again.
  m_cycleReported = false;
}

void NativeAnimatedNodesManager::DisconnectAnimatedNodes(uint64_t parentTag, uint64_t childTag) {
  const std::shared_ptr<AnimatedNode>& parent = GetNode(parentTag);
  const std::shared_ptr<AnimatedNode>& child = GetNode(childTag);
  if (parent == nullptr || child == nullptr) return;
  parent->RemoveChild(child);
  // The child has lost an input and must be computed again without it. The former parent is not
  // affected.
  MarkUpdated(child);
  m_cycleReported = false;
}

// Starts a driver on a value node, or gives a running animation a new config when the id is
// already in use. In that second case nodeTag and endCallback are not looked at: the driver keeps
// the node and the callback it was started with.
void NativeAnimatedNodesManager::StartAnimatingNode(AnimationEndCallback endCallback, uint64_t animationId,
                                                    uint64_t nodeTag, const qx::dyn::Value& config) {
  auto running = m_activeAnimations.find(animationId);
  if (running != m_activeAnimations.end()) {
    try {
      running->second->ResetConfig(qx::dyn::Value(config));
    } catch (const std::exception& error) {
      QX_LOG(kNodesManagerTag, CQXLogSeverity::Error, "Bad config for animation with id %llu: %s",
             static_cast<unsigned long long>(animationId), error.what());
    }
    return;
  }
  // Held as a shared pointer because the driver made below is given the node too.
  std::shared_ptr<ValueAnimatedNode> node = GetValueNode(nodeTag);
  if (node == nullptr) return;
  std::unique_ptr<AnimationDriver> driver;
  try {
    const std::string type = config["type"].asString();
    if (type == "frames") {
      driver = std::make_unique<FrameBasedAnimationDriver>(animationId, node, std::move(endCallback), config);
    } else if (type == "spring") {
      driver = std::make_unique<SpringAnimationDriver>(animationId, node, std::move(endCallback), config);
    } else if (type == "decay") {
      driver = std::make_unique<DecayAnimationDriver>(animationId, node, std::move(endCallback), config);
    } else {
      QX_LOG(kNodesManagerTag, CQXLogSeverity::Error, "%s: Unsupported animation type: %s.", kAssertionFailed,
             type.c_str());
      return;
    }
  } catch (const std::exception& error) {
    QX_LOG(kNodesManagerTag, CQXLogSeverity::Error, "Bad config for animation with id %llu: %s",
           static_cast<unsigned long long>(animationId), error.what());
    return;
  }
  // Reached only with a complete driver. Its first step comes with the next frame, not here, so
  // the clock is needed from now on.
  m_activeAnimations.emplace(animationId, std::move(driver));
  ListenToClock();
}

void NativeAnimatedNodesManager::StopAnimation(uint64_t animationId) {
  // Stopping an id that is not running is a silent no-op. Otherwise the end callback gets
  // "finished" as false.
  if (m_activeAnimations.count(animationId) != 0) EndAnimation(animationId, false);
}

// Forgets the node by tag and cancels its pending update. Child lists of other nodes are not
// touched, so a parent that still lists the node goes on reaching it; JavaScript removes such
// edges with DisconnectAnimatedNodes.
void NativeAnimatedNodesManager::DropAnimatedNode(uint64_t tag) {
  m_updatedNodes.erase(tag);
  m_nodes.erase(tag);
  m_cycleReported = false;
}

void NativeAnimatedNodesManager::SetAnimatedNodeValue(uint64_t tag, float value) {
  // A copy of the pointer, not a reference into m_nodes: the end callbacks run by the next step
  // may drop this very tag.
  std::shared_ptr<ValueAnimatedNode> node = GetValueNode(tag);
  if (node == nullptr) return;
  // Running animations end before the value is set; otherwise their next step would write over it.
  StopAnimationsForNode(*node);
  node->SetRawValue(static_cast<double>(value));
  MarkUpdated(node);
}

void NativeAnimatedNodesManager::SetAnimatedNodeOffset(uint64_t tag, float offset) {
  const std::shared_ptr<AnimatedNode>& node = GetNode(tag);
  if (node == nullptr) return;
  node->SetOffset(static_cast<double>(offset));
  MarkUpdated(node);
}

void NativeAnimatedNodesManager::FlattenAnimatedNodeOffset(uint64_t tag) {
  // Shares ModifyOffset with ExtractAnimatedNodeOffset and differs only in the argument. Neither
  // marks the node, so neither asks for a frame by itself.
  if (const std::shared_ptr<AnimatedNode>& node = GetNode(tag)) node->ModifyOffset(1);
}

void NativeAnimatedNodesManager::ExtractAnimatedNodeOffset(uint64_t tag) {
  if (const std::shared_ptr<AnimatedNode>& node = GetNode(tag)) node->ModifyOffset(0);
}

void NativeAnimatedNodesManager::StartListeningToAnimatedNodeValue(uint64_t tag) {
  std::shared_ptr<ValueAnimatedNode> node = GetValueNode(tag);
  if (node == nullptr) return;
  // The listener captures the bridge and not this manager, and finds the module through it on the
  // first value. While the module cannot be found the value is dropped and the next one tries
  // again.
  IBridge* bridge = m_bridge;
  // The module is looked up once found: it owns this manager, so it outlives the listener.
  node->SetValueListener([bridge, tag, animated = static_cast<NativeAnimatedModule*>(nullptr)](double value) mutable {
    if (animated == nullptr) animated = FindNativeModule<NativeAnimatedModule>(bridge);
    if (animated == nullptr) return;
    qx::dyn::Value payload = qx::dyn::Value::makeObject();
    payload.insert("tag", static_cast<int64_t>(tag));
    payload.insert("value", value);
    animated->EmitAnimatedValueUpdate(payload);
  });
}

void NativeAnimatedNodesManager::StopListeningToAnimatedNodeValue(uint64_t tag) {
  // An empty function takes the listener's place.
  if (std::shared_ptr<ValueAnimatedNode> node = GetValueNode(tag)) node->SetValueListener({});
}

// Binds a view event to the value node named by "animatedValueTag" in the mapping. The steps run
// from what can fail to what changes state: tag, node, binding, and only then listener and table.
void NativeAnimatedNodesManager::AddAnimatedEventToView(uint64_t viewTag, const std::string& eventName,
                                                        const qx::dyn::Value& eventMapping) {
  const qx::dyn::Value* tagValue = eventMapping.isObject() ? eventMapping.find("animatedValueTag") : nullptr;
  uint64_t valueTag = 0;
  if (tagValue != nullptr && tagValue->isDouble()) {
    // Truncated; a double that no unsigned 64-bit integer holds (negative, NaN, 1e308), whose
    // conversion would be undefined, gives 0 like any other value that is no tag.
    const double truncated = std::trunc(tagValue->getDouble());
    // 0x1p64 is 2 to the power 64, the first double too large for the type, hence the strict
    // comparison. For example 7.9 gives tag 7, while -3.0 fails the test and leaves 0.
    if (truncated >= 0.0 && truncated < 0x1p64) valueTag = static_cast<uint64_t>(truncated);
  } else if (tagValue != nullptr && tagValue->isInt()) {
    valueTag = static_cast<uint64_t>(tagValue->getInt());
  }
  std::shared_ptr<ValueAnimatedNode> node = GetValueNode(valueTag);
  if (node == nullptr) return;
  // Made first: a mapping whose path is not a list is refused before anything changes.
  std::unique_ptr<EventAnimation> animation;
  try {
    animation = std::make_unique<EventAnimation>(node, eventMapping["nativeEventPath"]);
  } catch (const std::exception& error) {
    QX_LOG(kNodesManagerTag, CQXLogSeverity::Error,
           "Bad event mapping for animated node with tag %llu on view %llu: %s",
           static_cast<unsigned long long>(valueTag), static_cast<unsigned long long>(viewTag), error.what());
    return;
  }
  if (EventDispatcherModule* dispatcher = FindNativeModule<EventDispatcherModule>(m_bridge))
    dispatcher->AddListener(this);
  m_eventAnimations[EventBindingKey(viewTag, eventName)].push_back(std::move(animation));
}

void NativeAnimatedNodesManager::RemoveAnimatedEventFromView(uint64_t viewTag, const std::string& eventName,
                                                             uint64_t animatedNodeTag) {
  // Takes away the first binding of this key that feeds the given node. If the same pair was added
  // twice, the second binding stays until another call.
  auto found = m_eventAnimations.find(EventBindingKey(viewTag, eventName));
  if (found != m_eventAnimations.end()) {
    std::vector<std::unique_ptr<EventAnimation>>& bindings = found->second;
    for (auto binding = bindings.begin(); binding != bindings.end(); ++binding) {
      if ((*binding)->GetAnimatedValueTag() == animatedNodeTag) {
        bindings.erase(binding);
        break;
      }
    }
    // No empty list is left behind, so m_eventAnimations.empty() truly means that no view event is
    // bound, which the check below and the destructor rely on.
    if (bindings.empty()) m_eventAnimations.erase(found);
  }
  if (m_eventAnimations.empty()) {
    if (EventDispatcherModule* dispatcher = FindNativeModule<EventDispatcherModule>(m_bridge))
      dispatcher->RemoveListener(this);
  }
}

void NativeAnimatedNodesManager::StopFrameUpdates() {
  // Set as well as leaving the clock, because ListenToClock would otherwise register again at the
  // next marked node.
  m_frameUpdatesStopped = true;
  if (CQXTime* clock = GetClock()) clock->RemoveUpdateListener(this);
}

bool NativeAnimatedNodesManager::OnFrameUpdate(uint64_t deltaMicroseconds) {
  // Answering false takes the manager off the clock; MarkUpdated or StartAnimatingNode brings it
  // back.
  if (m_updatedNodes.empty() && m_activeAnimations.empty()) return false;

  for (auto& [tag, node] : m_updatedNodes) m_runList.push_back(node);
  // Cleared before anything runs, so nodes marked during this step collect for the next frame
  // instead of being lost.
  m_updatedNodes.clear();

  bool anyFinished = false;
  for (auto& [id, driver] : m_activeAnimations) {
    driver->RunAnimationStep(deltaMicroseconds);
    // Goes straight into the run list. Marking it through MarkUpdated would leave it pending and
    // cause one more update in the next frame.
    m_runList.push_back(driver->GetNode());
    anyFinished = anyFinished || driver->IsFinished();
  }

  // Runs before any end callback, so the last value of a finished animation has gone through the
  // graph by the time JavaScript hears of the end.
  UpdateNodes();
  m_runList.clear();

  if (anyFinished) {
    // Ids are collected first because EndAnimation erases from the table and its callback may
    // change it further, which would break an iteration over it.
    std::vector<uint64_t> finished;
    for (auto& [id, driver] : m_activeAnimations) {
      if (driver->IsFinished()) finished.push_back(id);
    }
    for (uint64_t id : finished) EndAnimation(id, true);
  }
  // An end callback may have started another animation; a node JavaScript changed meanwhile
  // waits for the next frame.
  return !m_updatedNodes.empty() || !m_activeAnimations.empty();
}

void NativeAnimatedNodesManager::OnEventDispatched(const Event& event) {
  if (m_eventAnimations.empty()) return;
  auto found = m_eventAnimations.find(EventBindingKey(event.GetTargetTag(), event.GetEventName()));
  if (found == m_eventAnimations.end()) return;
  // Each binding is tried on its own: one that throws is logged and the remaining ones still get
  // the event.
  for (const std::unique_ptr<EventAnimation>& binding : found->second) {
    EventAnimation& animation = *binding;
    bool updated = false;
    try {
      updated = animation.UpdateWithEvent(event);
    } catch (const std::exception& error) {
      QX_LOG(kNodesManagerTag, CQXLogSeverity::Error, "Animated node with tag %llu could not take event '%s': %s",
             static_cast<unsigned long long>(animation.GetAnimatedValueTag()), event.GetEventName().c_str(),
             error.what());
      continue;
    }
    // The event changes only the value node now; its descendants follow in the next frame. Several
    // events between two frames therefore cost one pass over the graph.
    if (updated) MarkUpdated(animation.GetNode());
  }
}

const std::shared_ptr<AnimatedNode>& NativeAnimatedNodesManager::GetNode(uint64_t tag) {
  // Lets an unknown tag return a reference too. The reference given for a known tag stays good
  // while other nodes are added, but not once its own tag is dropped.
  static const std::shared_ptr<AnimatedNode> s_none;
  auto found = m_nodes.find(tag);
  if (found != m_nodes.end()) return found->second;
  QX_LOG(kNodesManagerTag, CQXLogSeverity::Error, "Animated node with tag %llu does not exist.",
         static_cast<unsigned long long>(tag));
  return s_none;
}

std::shared_ptr<ValueAnimatedNode> NativeAnimatedNodesManager::GetValueNode(uint64_t tag) {
  // The cast gives null both for an unknown tag and for a node of another type, so an unknown tag
  // logs twice: once in GetNode and once below.
  std::shared_ptr<ValueAnimatedNode> node = std::dynamic_pointer_cast<ValueAnimatedNode>(GetNode(tag));
  if (node == nullptr) {
    QX_LOG(kNodesManagerTag, CQXLogSeverity::Error, "%s: Animated node with tag %llu is not a 'value' node.",
           kAssertionFailed, static_cast<unsigned long long>(tag));
  }
  return node;
}

void NativeAnimatedNodesManager::StopAnimationsForNode(const ValueAnimatedNode& node) {
  // Collected before ending any, since each end erases from the table and may call back into this
  // manager.
  std::vector<uint64_t> ids;
  for (auto& [id, driver] : m_activeAnimations) {
    if (driver->GetNode()->GetTag() == node.GetTag()) ids.push_back(id);
  }
  for (uint64_t id : ids) EndAnimation(id, false);
}

// A breadth-first pass in topological order. Say A feeds B and C, and both feed D, with A in the
// run list. Discovery counts 1 for B, 1 for C and 2 for D. The update phase starts at A, which
// brings B and C to 0; B lowers D to 1 and C lowers it to 0, so D runs once, after both inputs.
void NativeAnimatedNodesManager::UpdateNodes() {
  // A fresh colour makes all earlier visit marks stale at once, so no node has to be reset between
  // phases or passes.
  auto nextColour = [this] {
    if (++m_visitColour == 0) ++m_visitColour;
  };
  // Raw pointers are enough here: the run list and the parents' child lists hold the nodes during
  // the pass.
  std::deque<AnimatedNode*> queue;
  m_discovered.clear();

  // Discovery: every node below the run list, each counted once per edge from a discovered parent.
  nextColour();
  for (const std::shared_ptr<AnimatedNode>& node : m_runList) {
    // The run list may name a node twice, for instance when it was both marked and stepped by a
    // driver.
    if (node->GetVisitColour() == m_visitColour) continue;
    node->SetVisitColour(m_visitColour);
    queue.push_back(node.get());
  }
  while (!queue.empty()) {
    AnimatedNode* node = queue.front();
    queue.pop_front();
    m_discovered.push_back(node);
    for (const std::shared_ptr<AnimatedNode>& child : node->GetChildren()) {
      // Counted before the colour check, because an edge to a node already seen is still an input
      // it must wait for.
      child->SetActiveIncomingCount(child->GetActiveIncomingCount() + 1);
      if (child->GetVisitColour() == m_visitColour) continue;
      child->SetVisitColour(m_visitColour);
      queue.push_back(child.get());
    }
  }

  // Update: a node once all of its discovered parents are done.
  nextColour();
  for (const std::shared_ptr<AnimatedNode>& node : m_runList) {
    // A run-list node with a count above 0 lies below another discovered node. It is skipped here
    // and queued when its last parent is done.
    if (node->GetActiveIncomingCount() != 0 || node->GetVisitColour() == m_visitColour) continue;
    node->SetVisitColour(m_visitColour);
    queue.push_back(node.get());
  }
  size_t updated = 0;
  while (!queue.empty()) {
    AnimatedNode* node = queue.front();
    queue.pop_front();
    ++updated;
    // A node that fails still counts as updated and still releases its children, so they are not
    // mistaken for part of a cycle.
    try {
      node->Update();
    } catch (const std::exception& error) {
      QX_LOG(kNodesManagerTag, CQXLogSeverity::Error, "Animated node with tag %llu failed to update: %s",
             static_cast<unsigned long long>(node->GetTag()), error.what());
    }
    for (const std::shared_ptr<AnimatedNode>& child : node->GetChildren()) {
      child->SetActiveIncomingCount(child->GetActiveIncomingCount() - 1);
      if (child->GetActiveIncomingCount() != 0 || child->GetVisitColour() == m_visitColour) continue;
      child->SetVisitColour(m_visitColour);
      queue.push_back(child.get());
    }
  }

  // Nodes on a cycle, and below one, never reach a count of 0: they wait for the graph to change,
  // and every count starts from 0 again at the next pass.
  if (updated != m_discovered.size()) {
    if (!m_cycleReported) {
      uint64_t stuck = 0;
      for (AnimatedNode* node : m_discovered) {
        // Updated nodes carry the second colour, so the first node without it is one that was held
        // back.
        if (node->GetVisitColour() != m_visitColour) {
          stuck = node->GetTag();
          break;
        }
      }
      QX_LOG(kNodesManagerTag, CQXLogSeverity::Error,
             "Animated node graph has a cycle: %zu nodes not updated, among them the node with tag %llu.",
             m_discovered.size() - updated, static_cast<unsigned long long>(stuck));
      m_cycleReported = true;
    }
    // Nodes held back still have counts above 0, which would add to those of the next pass and
    // block them even after the cycle is gone.
    for (AnimatedNode* node : m_discovered) node->SetActiveIncomingCount(0);
  }
  m_discovered.clear();
}

// Removes at most one prefix, and the match is case-sensitive: "onTopScroll" gives "TopScroll". A
// name with neither prefix comes back unchanged.
std::string NativeAnimatedNodesManager::NormalizeEventName(const std::string& name) {
  if (name.rfind("on", 0) == 0) return name.substr(2);
  if (name.rfind("top", 0) == 0) return name.substr(3);
  return name;
}

void NativeAnimatedNodesManager::MarkUpdated(const std::shared_ptr<AnimatedNode>& node) {
  // Keyed by tag, so a node marked many times between frames is updated once.
  m_updatedNodes.emplace(node->GetTag(), node);
  ListenToClock();
}

void NativeAnimatedNodesManager::ListenToClock() {
  // GetClock tells whether the manager is registered already, which makes this cheap to call after
  // every change.
  if (!m_frameUpdatesStopped && GetClock() == nullptr) FrameworkClock()->AddUpdateListener(this);
}

void NativeAnimatedNodesManager::EndAnimation(uint64_t animationId, bool finished) {
  auto found = m_activeAnimations.find(animationId);
  // Within one batch of ends, the callback of an earlier animation may already have stopped this
  // one.
  if (found == m_activeAnimations.end()) return;
  // Out of the table before the callback runs, which may start or stop animations.
  std::unique_ptr<AnimationDriver> driver = std::move(found->second);
  m_activeAnimations.erase(found);
  // The callback is a reference into the driver, which the local pointer keeps alive until the
  // call returns.
  if (const AnimationEndCallback& callback = driver->GetEndCallback()) {
    qx::dyn::Value result = qx::dyn::Value::makeObject();
    result.insert("finished", finished);
    callback({std::move(result)});
  }
}

}  // namespace qx::react
