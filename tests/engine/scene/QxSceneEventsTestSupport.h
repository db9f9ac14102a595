#pragma once
// Shared by the event routing and picking tests: handlers that write what reaches them into one
// trace, quads with real mesh bounds, and screen rays.

#include <glm/vec3.hpp>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QxSceneNodeTestSupport.h"
#include "renderer/QxMesh.h"
#include "scene/node/QxSceneNode.h"
#include "signal/event/QxEventHandler.h"
#include "signal/event/QxInputEvent.h"

namespace qxtest {

// "name:Type:phase" for every event it handles (phase 1 capture, 2 target, 3 bubble); answers
// with result.
class EventRecorder : public CQXEventHandler {
 public:
  EventRecorder(std::vector<std::string>& trace, std::string name, bool result = false)
      : m_trace(trace), m_name(std::move(name)), m_result(result) {}

  bool HandleEvent(const std::shared_ptr<CQXEventDispatcher>& /*dispatcher*/, CQXEvent* event) override {
    std::string type = event->GetTypeName().GetCString();
    type = type.substr(type.rfind(':') + 1);
    m_trace.push_back(m_name + ":" + type + ":" + std::to_string(static_cast<int>(event->GetPhase())));
    if (const CQXActionEvent* action = CQXActionEvent::Cast(event))
      lastHitPoint = glm::vec3(action->localHitPoint[0], action->localHitPoint[1], action->localHitPoint[2]);
    return m_result;
  }
  void SetResult(bool result) { m_result = result; }
  // The capture selector for each type (the capture phase and the target), and with bubble also
  // the bubble selector (which runs at the target a second time).
  void ListenTo(CQXSceneNode& node, std::initializer_list<CQXEvent::Type> types, bool bubble = false) {
    for (CQXEvent::Type type : types) {
      node.AddEventHandler(type, this, true);
      if (bubble) node.AddEventHandler(type, this, false);
    }
  }

  glm::vec3 lastHitPoint{0.0f};

 private:
  std::vector<std::string>& m_trace;
  std::string m_name;
  bool m_result;
};

// The ray from the pointer at (x, y) straight into the screen.
inline CQXRay ScreenRay(float x, float y) {
  const float from[3] = {x, y, 0.0f};
  const float to[3] = {x, y, 1.0f};
  return CQXRay(from, to);
}

// A fixture whose nodes can be given quad meshes.
class EventNodeFixture : public SceneNodeFixture {
 protected:
  CQXSceneNode* Quad(CQXSceneNode& parent, const char* name, float x, float y, float w, float h) {
    CQXSceneNode* node = AddTo(parent, name);
    Shape(*node, x, y, w, h);
    return node;
  }
  static void Shape(CQXSceneNode& node, float x, float y, float w, float h) {
    node.SetMesh(std::make_shared<CQXMesh>());
    node.SetSize(glm::vec3(w, h, 1.0f));
    node.SetPosition(glm::vec3(x, y, 0.0f));
  }
  // Brings the transforms and the tree under root up to date.
  void Walk(CQXSceneNode& root) {
    m_system->UpdateAll();
    root.Update();
  }
};

}  // namespace qxtest
