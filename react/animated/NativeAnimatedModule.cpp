/*
 * Exposes a graph of animated nodes to JavaScript: each exported method hands its arguments to a
 * NativeAnimatedNodesManager, and one event carries value updates back. The module owns the
 * manager, which exists from OnBridgeAvailable until the module is destroyed; calls that come
 * earlier do nothing. The list at the end registers the methods with the module framework.
 */
#include "animated/NativeAnimatedModule.h"

#include <utility>

#include "animated/NativeAnimatedNodesManager.h"

namespace qx::react {

namespace {

// Both the declaration of supported events and the sending use this one string, so the two cannot
// drift apart. As a local static it is built on first use, whatever the order in which other
// statics are initialised.
const std::string& AnimatedValueUpdateEvent() {
  static const std::string NAME = "onAnimatedValueUpdate";
  return NAME;
}

}  // namespace

NativeAnimatedModule::NativeAnimatedModule() { SetSupportedEvents({AnimatedValueUpdateEvent()}); }

NativeAnimatedModule::~NativeAnimatedModule() {
  // Null when the bridge was never set, in which case there is nothing to stop.
  if (m_manager != nullptr) {
    // Called while the manager is still whole; the reset on the next line destroys it.
    m_manager->StopFrameUpdates();
    m_manager.reset();
  }
}

const std::string& NativeAnimatedModule::GetStaticName() {
  static const std::string NAME = "NativeAnimatedModule";
  return NAME;
}

// Calls before the bridge is set have no graph to act on; the module framework sets the bridge
// before it delivers any call, so this only guards direct use.
#define QX_ANIMATED_FORWARD(call) \
  if (m_manager != nullptr) m_manager->call

// The macro expands to an if without braces, so it should stay the only statement of a body: an
// else written after it would bind to the hidden if.
void NativeAnimatedModule::createAnimatedNode(unsigned long long tag, qx::dyn::Value config) {
  QX_ANIMATED_FORWARD(CreateAnimatedNode(tag, config));
}

void NativeAnimatedModule::connectAnimatedNodeToView(unsigned long long nodeTag, unsigned long long viewTag) {
  QX_ANIMATED_FORWARD(ConnectAnimatedNodeToView(nodeTag, viewTag));
}

void NativeAnimatedModule::disconnectAnimatedNodeFromView(unsigned long long nodeTag, unsigned long long viewTag) {
  QX_ANIMATED_FORWARD(DisconnectAnimatedNodeFromView(nodeTag, viewTag));
}

void NativeAnimatedModule::connectAnimatedNodes(unsigned long long parentTag, unsigned long long childTag) {
  QX_ANIMATED_FORWARD(ConnectAnimatedNodes(parentTag, childTag));
}

void NativeAnimatedModule::disconnectAnimatedNodes(unsigned long long parentTag, unsigned long long childTag) {
  QX_ANIMATED_FORWARD(DisconnectAnimatedNodes(parentTag, childTag));
}

void NativeAnimatedModule::startAnimatingNode(Callback endCallback, unsigned long long animationId,
                                              unsigned long long nodeTag, qx::dyn::Value config) {
  // The arguments are evaluated only when there is a manager. Without one the callback is not
  // moved and is destroyed uncalled when this method returns, so JavaScript hears nothing of the
  // animation's end.
  QX_ANIMATED_FORWARD(StartAnimatingNode(std::move(endCallback), animationId, nodeTag, config));
}

void NativeAnimatedModule::stopAnimation(unsigned long long animationId) {
  QX_ANIMATED_FORWARD(StopAnimation(animationId));
}

void NativeAnimatedModule::dropAnimatedNode(unsigned long long tag) { QX_ANIMATED_FORWARD(DropAnimatedNode(tag)); }

// The parameter is a float, which limits the value to single precision: 16777217 would reach the
// graph as 16777216. The same holds for the offset below.
void NativeAnimatedModule::setAnimatedNodeValue(unsigned long long tag, float value) {
  QX_ANIMATED_FORWARD(SetAnimatedNodeValue(tag, value));
}

void NativeAnimatedModule::setAnimatedNodeOffset(unsigned long long tag, float offset) {
  QX_ANIMATED_FORWARD(SetAnimatedNodeOffset(tag, offset));
}

void NativeAnimatedModule::flattenAnimatedNodeOffset(unsigned long long tag) {
  QX_ANIMATED_FORWARD(FlattenAnimatedNodeOffset(tag));
}

void NativeAnimatedModule::extractAnimatedNodeOffset(unsigned long long tag) {
  QX_ANIMATED_FORWARD(ExtractAnimatedNodeOffset(tag));
}

void NativeAnimatedModule::startListeningToAnimatedNodeValue(unsigned long long tag) {
  QX_ANIMATED_FORWARD(StartListeningToAnimatedNodeValue(tag));
}

void NativeAnimatedModule::stopListeningToAnimatedNodeValue(unsigned long long tag) {
  QX_ANIMATED_FORWARD(StopListeningToAnimatedNodeValue(tag));
}

void NativeAnimatedModule::addAnimatedEventToView(unsigned long long viewTag, std::string eventName,
                                                  qx::dyn::Value eventMapping) {
  // The name and the mapping are passed on as lvalues, unlike the callback of startAnimatingNode,
  // so this method's own copies live until the manager's call has returned.
  QX_ANIMATED_FORWARD(AddAnimatedEventToView(viewTag, eventName, eventMapping));
}

void NativeAnimatedModule::removeAnimatedEventFromView(unsigned long long viewTag, std::string eventName,
                                                       unsigned long long animatedNodeTag) {
  // Removal names the animated node as well as the view and the event, so the caller must remember
  // which node the mapping was added for.
  QX_ANIMATED_FORWARD(RemoveAnimatedEventFromView(viewTag, eventName, animatedNodeTag));
}

#undef QX_ANIMATED_FORWARD

// The payload goes out unchanged; whoever calls this is responsible for its shape.
void NativeAnimatedModule::EmitAnimatedValueUpdate(const qx::dyn::Value& payload) {
  EmitEvent(AnimatedValueUpdateEvent(), payload);
}

// From here on the null check in the forwarding methods passes and JavaScript's calls reach the
// graph.
void NativeAnimatedModule::OnBridgeAvailable() {
  // Each module instance runs the graph of its own bridge only.
  m_manager = std::make_unique<NativeAnimatedNodesManager>(GetBridge());
}

// JavaScript's methods, in the order of their ids.
QX_REACT_METHOD(NativeAnimatedModule, createAnimatedNode);
// A new method needs an entry here besides its definition above. Put it where its id belongs,
// since inserting or moving lines changes the order that the ids follow.
QX_REACT_METHOD(NativeAnimatedModule, connectAnimatedNodeToView);
QX_REACT_METHOD(NativeAnimatedModule, disconnectAnimatedNodeFromView);
QX_REACT_METHOD(NativeAnimatedModule, connectAnimatedNodes);
QX_REACT_METHOD(NativeAnimatedModule, disconnectAnimatedNodes);
QX_REACT_METHOD(NativeAnimatedModule, startAnimatingNode);
QX_REACT_METHOD(NativeAnimatedModule, stopAnimation);
QX_REACT_METHOD(NativeAnimatedModule, dropAnimatedNode);
QX_REACT_METHOD(NativeAnimatedModule, setAnimatedNodeValue);
QX_REACT_METHOD(NativeAnimatedModule, setAnimatedNodeOffset);
QX_REACT_METHOD(NativeAnimatedModule, flattenAnimatedNodeOffset);
QX_REACT_METHOD(NativeAnimatedModule, extractAnimatedNodeOffset);
QX_REACT_METHOD(NativeAnimatedModule, startListeningToAnimatedNodeValue);
QX_REACT_METHOD(NativeAnimatedModule, stopListeningToAnimatedNodeValue);
QX_REACT_METHOD(NativeAnimatedModule, addAnimatedEventToView);
// The sixteen entries match the sixteen forwarding methods above one to one;
// EmitAnimatedValueUpdate and OnBridgeAvailable are left out because they are called from C++.
QX_REACT_METHOD(NativeAnimatedModule, removeAnimatedEventFromView);

}  // namespace qx::react
