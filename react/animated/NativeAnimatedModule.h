#pragma once
// The "NativeAnimatedModule" module: JavaScript builds and edits the animated node graph, attaches
// nodes to views and view events, starts and stops animations and listens to values through its
// sixteen methods, each forwarded unchanged to the nodes manager of the module's bridge. It sends
// one event, "onAnimatedValueUpdate" with {"tag", "value"}. The module owns its bridge's manager:
// made when the bridge is set, destroyed with the module.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include "dynamic/QxDynValue.h"
#include "modules/core/EventEmitterModule.h"
#include "modules/core/NativeModule.h"

namespace qx::react {

class NativeAnimatedNodesManager;

class NativeAnimatedModule : public NativeModule<NativeAnimatedModule, EventEmitterModule> {
 public:
  NativeAnimatedModule();
  ~NativeAnimatedModule() override;

  static const std::string& GetStaticName();  // "NativeAnimatedModule"

  virtual void createAnimatedNode(unsigned long long tag, qx::dyn::Value config);
  virtual void connectAnimatedNodeToView(unsigned long long nodeTag, unsigned long long viewTag);
  virtual void disconnectAnimatedNodeFromView(unsigned long long nodeTag, unsigned long long viewTag);
  virtual void connectAnimatedNodes(unsigned long long parentTag, unsigned long long childTag);
  virtual void disconnectAnimatedNodes(unsigned long long parentTag, unsigned long long childTag);
  virtual void startAnimatingNode(Callback endCallback, unsigned long long animationId, unsigned long long nodeTag,
                                  qx::dyn::Value config);
  virtual void stopAnimation(unsigned long long animationId);
  virtual void dropAnimatedNode(unsigned long long tag);
  virtual void setAnimatedNodeValue(unsigned long long tag, float value);
  virtual void setAnimatedNodeOffset(unsigned long long tag, float offset);
  virtual void flattenAnimatedNodeOffset(unsigned long long tag);
  virtual void extractAnimatedNodeOffset(unsigned long long tag);
  virtual void startListeningToAnimatedNodeValue(unsigned long long tag);
  virtual void stopListeningToAnimatedNodeValue(unsigned long long tag);
  virtual void addAnimatedEventToView(unsigned long long viewTag, std::string eventName, qx::dyn::Value eventMapping);
  virtual void removeAnimatedEventFromView(unsigned long long viewTag, std::string eventName,
                                           unsigned long long animatedNodeTag);

  // Sends "onAnimatedValueUpdate" with payload.
  void EmitAnimatedValueUpdate(const qx::dyn::Value& payload);

  // The manager of this module's bridge; null before the bridge is set.
  NativeAnimatedNodesManager* GetNodesManager() const { return m_manager.get(); }

 protected:
  // Makes this bridge's manager.
  void OnBridgeAvailable() override;

 private:
  std::unique_ptr<NativeAnimatedNodesManager> m_manager;
};

}  // namespace qx::react
