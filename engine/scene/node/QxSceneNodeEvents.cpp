// The node side of event routing: one node's part of a routed event, the hit-test walk, the ray
// tests it is built on, and the capture requests a node makes of its scene manager.

#include <cmath>
#include <glm/ext/matrix_projection.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat4x4.hpp>

#include "gpu/QxRenderState.h"
#include "renderer/QxMesh.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/manager/QxScenePickIndex.h"
#include "scene/node/QxSceneNode.h"
#include "signal/event/QxInputEvent.h"

namespace {

// Nodes this faint are never hit, as they are never drawn.
constexpr float kUnpickableOpacity = 0.03f;
// The event flag that takes a node out of picking.
constexpr uint8_t kEventsNotInteractive = 0x20;
// The depth of the plane a camera's node is cut with to find the pointer on it.
constexpr float kNodePlaneDepth = 0.0001f;
// Cameras of an adjustment layer draw the layer's own content, so the ray the layer receives
// already lies in the right world for its children.
constexpr const char* kAdjustmentLayerCamera = "_AL Camera";

bool Invert(const glm::mat4& matrix, glm::mat4& inverse) {
  const float determinant = glm::determinant(matrix);
  if (!std::isfinite(determinant) || determinant == 0.0f) return false;
  inverse = glm::inverse(matrix);
  return true;
}

CQXRay ToLocal(const CQXRay& ray, const glm::mat4& inverseWorld) {
  return CQXActionEvent::Transform(ray, glm::value_ptr(inverseWorld));
}

bool HasMeshBounds(const std::shared_ptr<CQXMesh>& mesh) { return mesh != nullptr && mesh->GetBoundingBox().IsValid(); }

}  // namespace

bool CQXSceneNode::ProcessEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) {
  if (event == nullptr) return false;
  const CQXEvent::Phase phase = event->GetPhase();
  if (CQXActionEvent* action = CQXActionEvent::Cast(event)) {
    if (phase == CQXEvent::Capture || phase == CQXEvent::AtTarget) ComputeLocalHitPoint(action->pickRay);
    for (int axis = 0; axis < 3; ++axis) action->localHitPoint[axis] = m_localHitPoint[axis];
  } else if (phase == CQXEvent::Capture) {
    // The capture phase of a focus change visits exactly the ancestors of the view it concerns.
    if (const CQXFocusEvent* focus = CQXFocusEvent::Cast(event)) {
      const CQXSceneNode* other = focus->related != nullptr ? focus->related->GetNode() : nullptr;
      const bool holdsOther = IsAncestorOf(this, other);
      if (event->GetType() == CQXEvent::FocusOut) {
        if (!holdsOther) {
          DescendantsLostFocus.Emit();
          OnFocusLostInternal();
          OnFocusLost();
        }
      } else if (holdsOther) {
        DescendantsChangedFocus.Emit();
        OnDescendantFocusChangedInternal();
        OnDescendantFocusChanged();
      } else {
        DescendantsGainedFocus.Emit();
        OnFocusGainedInternal();
        OnFocusGained();
      }
    }
  }
  if (phase == CQXEvent::Capture && !event->IsCaptureEnabled()) return false;
  if (phase == CQXEvent::Bubble && !event->IsBubbleEnabled()) return false;
  // Inside a modal branch only the branch itself (and the top-most root, which holds the global
  // handlers) takes part.
  if (m_parent != nullptr && m_sceneManager != nullptr) {
    const CQXSceneNode* modal = m_sceneManager->GetModalPointerTarget();
    if (modal != nullptr && IsAncestorOf(this, modal)) return false;
  }
  return CQXEventTarget::ProcessEvent(dispatcher, event);
}

bool CQXSceneNode::Pick(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXActionEvent* event) {
  if (event == nullptr) return false;
  const CQXRay received = event->pickRay;
  const bool picking = event->GetType() == CQXEvent::ActionPick;
  if (picking) {
    if (m_clipBox.IsValid() && !m_clipBox.IntersectRay(received, nullptr)) return false;
    if (!IsInPickRange(received) || m_sceneManager == nullptr) return false;
    const CQXSceneNode* modal = m_sceneManager->GetModalPointerTarget();
    if (modal != nullptr && modal != this && !IsAncestorOf(this, modal) && !IsAncestorOf(modal, this)) return false;
  }
  if (event->IsPropagationStopped()) return true;

  const auto hasAdjustmentLayerCamera = [](const CQXSceneNode& node) {
    for (const auto& child : node.m_children) {
      if (child->IsCameraKind() && child->GetName().Contains(kAdjustmentLayerCamera)) return true;
    }
    return false;
  };
  CQXScenePickIndex* pickIndex = picking ? CQXScenePickIndex::GetActive() : nullptr;
  const bool passRay = pickIndex != nullptr && m_children.size() >= CQXScenePickIndex::kSmallestIndexedParent
                           ? !pickIndex->RememberAdjustmentLayer(*this, hasAdjustmentLayerCamera)
                           : !hasAdjustmentLayerCamera(*this);
  if (passRay) TransformEventRay(event);
  const CQXRay childRay = event->pickRay;

  bool handled = false;
  // Front-most first; a handler may change the list, so the index is checked on every step. A
  // pick index, where one is active, leaves out the children whose range test would fail; the
  // scene manager's children (the scenes) are in range whatever the ray.
  if (pickIndex != nullptr && m_parent != nullptr &&
      m_drawChildren.size() >= CQXScenePickIndex::kSmallestIndexedParent) {
    std::vector<int32_t> candidates;
    pickIndex->FindChildrenOnRay(*this, childRay, candidates);
    for (const int32_t candidate : candidates) {
      const auto index = static_cast<size_t>(candidate);
      if (index >= m_drawChildren.size()) continue;
      handled |= m_drawChildren[index]->Pick(dispatcher, event);
      event->pickRay = childRay;
      if (event->IsPropagationStopped()) return true;
    }
  } else {
    for (size_t index = m_drawChildren.size(); index-- > 0;) {
      if (index >= m_drawChildren.size()) continue;
      handled |= m_drawChildren[index]->Pick(dispatcher, event);
      event->pickRay = childRay;
      if (event->IsPropagationStopped()) return true;
    }
  }

  event->pickRay = received;
  if (!picking) return ProcessEvent(dispatcher, event) || handled;
  if ((GetEventFlags() & kEventsNotInteractive) != 0) return handled;
  if (HitTest(received)) {
    event->SetTarget(this);
    event->SetPropagationStopped(true);
    return true;
  }
  return ProcessEvent(dispatcher, event) || handled;
}

bool CQXSceneNode::HitTest(const CQXRay& ray) {
  if (!IsCompositeVisible() || !(GetCompositeOpacity() > kUnpickableOpacity) || !HasMeshBounds(m_mesh)) return false;
  glm::mat4 inverse;
  if (!Invert(GetWorldMatrix(), inverse)) return false;
  return m_mesh->GetBoundingBox().IntersectRay(ToLocal(ray, inverse), nullptr);
}

bool CQXSceneNode::IsInPickRange(const CQXRay& ray) {
  // The LogicalRoot and the scenes under it span the screen whatever their bounds say.
  if (m_parent == nullptr || m_parent->m_parent == nullptr) return true;
  return IsCompositeVisible() && GetCompositeOpacity() > kUnpickableOpacity &&
         GetWorldBoundingBox().IntersectRay(ray, nullptr);
}

void CQXSceneNode::ComputeLocalHitPoint(const CQXRay& ray) {
  m_localHitPoint = glm::vec3(0.0f);
  glm::mat4 inverse;
  if (!HasMeshBounds(m_mesh) || !Invert(GetWorldMatrix(), inverse)) return;
  // A near miss still gives the crossing with the node's plane, which a drag past the edge needs.
  m_mesh->GetBoundingBox().IntersectRay(ToLocal(ray, inverse), &m_localHitPoint);
}

void CQXSceneNode::TransformEventRay(CQXActionEvent* event) {
  if (event == nullptr) return;
  const auto* camera = dynamic_cast<const CQXAbstractCameraSceneNode*>(GetTopmostCamera());
  if (camera == nullptr) return;
  const CQXViewport& cameraViewport = camera->GetViewport();
  const CQXViewport targetViewport = m_renderTarget != nullptr ? m_renderTarget->GetViewport() : cameraViewport;
  if (targetViewport.width <= 0 || targetViewport.height <= 0 || cameraViewport.width <= 0 ||
      cameraViewport.height <= 0)
    return;
  glm::mat4 inverse;
  if (!Invert(GetWorldMatrix(), inverse)) return;

  const auto cx = static_cast<float>(cameraViewport.x);
  const auto cy = static_cast<float>(cameraViewport.y);
  const auto cw = static_cast<float>(cameraViewport.width);
  const auto ch = static_cast<float>(cameraViewport.height);
  const float px =
      static_cast<float>(event->x - targetViewport.x) / static_cast<float>(targetViewport.width) * (cx + cw);
  const float py =
      static_cast<float>(event->y - targetViewport.y) / static_cast<float>(targetViewport.height) * (cy + ch);
  const float from[3] = {px, py, 0.0f};
  const float to[3] = {px, py, 1.0f};
  glm::vec3 onPlane(px, py, 0.0f);
  CQXAABB(glm::vec3(cx, cy, 0.0f), glm::vec3(cx + cw, cy + ch, kNodePlaneDepth))
      .IntersectRay(ToLocal(CQXRay(from, to), inverse), &onPlane);

  // In double precision: with the far plane some 10^5 near planes away, inverting the camera's
  // matrices in float moves the ray by a fraction of a pixel.
  const glm::dmat4 view(camera->GetViewMatrix());
  const glm::dmat4 projection(camera->GetProjectionMatrix());
  const glm::dvec4 viewport(cx, cy, cw, ch);
  const glm::dvec3 window(onPlane.x, cy + ch - onPlane.y, 0.0);
  const glm::vec3 nearPoint(glm::unProject(window, view, projection, viewport));
  const glm::vec3 farPoint(glm::unProject(glm::dvec3(window.x, window.y, 1.0), view, projection, viewport));
  event->pickRay = CQXRay(glm::value_ptr(nearPoint), glm::value_ptr(farPoint));
}

void CQXSceneNode::CaptureKeyEvents() {
  if (m_sceneManager != nullptr) m_sceneManager->SetEventTarget(CQXSceneManager::KeyTarget, 0, this);
}

void CQXSceneNode::CapturePointer(uint8_t pointerId) {
  if (m_sceneManager != nullptr) m_sceneManager->SetEventTarget(CQXSceneManager::Captured, pointerId, this);
}

void CQXSceneNode::CaptureTrackpad() {
  if (m_sceneManager != nullptr) m_sceneManager->SetEventTarget(CQXSceneManager::TrackpadTarget, 0, this);
}

void CQXSceneNode::ReleaseKeyEvents() {
  if (m_sceneManager != nullptr) m_sceneManager->SetEventTarget(CQXSceneManager::KeyTarget, 0, nullptr);
}

void CQXSceneNode::ReleasePointer(uint8_t pointerId) {
  if (m_sceneManager != nullptr) m_sceneManager->SetEventTarget(CQXSceneManager::Captured, pointerId, nullptr);
}

void CQXSceneNode::ReleaseTrackpad() {
  if (m_sceneManager != nullptr) m_sceneManager->SetEventTarget(CQXSceneManager::TrackpadTarget, 0, nullptr);
}

bool CQXSceneNode::HasFocusableDescendant(const std::function<bool(const CQXSceneNode*)>& filter) {
  for (const auto& child : m_children) {
    if (OffersFocus(*child, filter)) return true;
  }
  return false;
}

bool CQXSceneNode::OffersFocus(CQXSceneNode& node, const std::function<bool(const CQXSceneNode*)>& filter) {
  const bool sceneView = (node.GetKindFlags() & KindSceneView) == KindSceneView;
  const CQXSceneManager* manager = node.m_sceneManager;
  if (sceneView && manager != nullptr && manager->CanBeFocused(&node) && (!filter || filter(&node))) return true;
  return node.HasFocusableDescendant(filter);
}
