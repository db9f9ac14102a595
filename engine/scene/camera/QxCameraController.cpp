/*
 * Steers one camera by three stored poses: the initial pose captured in SetDynamicCamera, the
 * goal, and the anchor at the centre of the allowed sphere. AnimateToNode and MoveGoalBy change
 * the goal, and Update then closes the gap frame by frame. FocusOnNode and MoveBy write the
 * transforms at once and leave the goal alone, so with a non-zero speed the next Update pulls the
 * camera back towards it. A camera has to be set first, as the focus and move calls otherwise do
 * nothing.
 */
#include "scene/camera/QxCameraController.h"

#include <cfloat>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "foundation/diagnostics/QxLog.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/transform/QxTransform.h"
#include "signal/time/QxTime.h"

namespace {

const glm::vec3 kNoTargetOffset(0.0f, 0.0f, -1.0f);

glm::vec3 PositionOf(const CQXSceneNode& node) {
  const CQXTransform* transform = node.GetTransform();
  return transform != nullptr ? transform->GetPosition() : glm::vec3(0.0f);
}

// Onto goal when it is at most step away; a zero distance moves nothing (there is no direction).
glm::vec3 MoveTowards(const glm::vec3& from, const glm::vec3& goal, float step) {
  const float distance = glm::length(goal - from);
  if (distance <= step) return goal;
  return from + (goal - from) / distance * step;
}

bool Differs(const glm::vec3& a, const glm::vec3& b) {
  return std::fabs(a.x - b.x) >= FLT_EPSILON || std::fabs(a.y - b.y) >= FLT_EPSILON ||
         std::fabs(a.z - b.z) >= FLT_EPSILON;
}

}  // namespace

glm::vec3 CQXCameraController::GetTargetPosition() const {
  const CQXSceneNode* target = m_camera->GetTarget();
  return target != nullptr ? PositionOf(*target) : PositionOf(*m_camera) + kNoTargetOffset;
}

// Needs a camera, which the callers check. Without a target node the target argument is dropped,
// as the look-at point then follows from the position.
void CQXCameraController::SetPositions(const glm::vec3& position, const glm::vec3& target) {
  m_camera->SetPosition(position);
  if (CQXSceneNode* node = m_camera->GetTarget()) node->SetPosition(target);
}

void CQXCameraController::SetDynamicCamera(CQXAbstractCameraSceneNode* camera) {
  if (m_camera != nullptr) {
    QX_LOG("CQXCameraController", CQXLogSeverity::Warning,
           "A dynamic camera is already set, its initial state will be restored immediately.");
    // Must run before m_initial is overwritten below, or the old camera would be put into the new
    // one's pose.
    RestoreInitialState();
  }
  if (camera != nullptr) {
    m_initial.position = PositionOf(*camera);
    const CQXSceneNode* target = camera->GetTarget();
    m_initial.target = target != nullptr ? PositionOf(*target) : m_initial.position + kNoTargetOffset;
    m_initial.up = camera->GetUpVector();
  }
  // Held as a plain pointer, so the camera must be released here before it is destroyed.
  m_camera = camera;
  m_speed = 0.0f;
  m_goal = m_initial;
}

void CQXCameraController::RestoreInitialState() {
  if (m_camera != nullptr) {
    SetPositions(m_initial.position, m_initial.target);
    m_camera->SetUpVector(m_initial.up);
  }
  m_goal = m_initial;
  m_speed = 0.0f;
}

void CQXCameraController::ResetGoal() { m_goal = m_initial; }

bool CQXCameraController::Update() {
  if (m_camera == nullptr) return false;
  const glm::vec3 position = PositionOf(*m_camera);
  const glm::vec3 target = GetTargetPosition();
  // Microseconds to seconds, times speed: a 16000 µs frame at speed 500 gives a step of 8 units.
  const float step = static_cast<float>(QxGetFrameworkTime().GetFrameTime()) / 1000000.0f * m_speed;
  const glm::vec3 newPosition = MoveTowards(position, m_goal.position, step);
  m_camera->SetPosition(newPosition);
  glm::vec3 newTarget = newPosition + kNoTargetOffset;
  if (CQXSceneNode* node = m_camera->GetTarget()) {
    newTarget = MoveTowards(target, m_goal.target, step);
    node->SetPosition(newTarget);
  }
  // Compares with the initial pose, not the goal, so a camera that has not left its start (speed
  // 0, say) is released too. The release restores the exact initial positions and the up vector.
  if (!Differs(newPosition, m_initial.position) && !Differs(newTarget, m_initial.target)) {
    SetDynamicCamera(nullptr);
    return true;
  }
  return Differs(newPosition, position) || Differs(newTarget, target);
}

void CQXCameraController::MoveBy(const glm::vec3& offset) {
  if (m_camera == nullptr) return;
  glm::vec3 position = PositionOf(*m_camera) + offset;
  glm::vec3 target = GetTargetPosition() + offset;
  // With radius 100, a displacement of (300, 0, 0) is cut to (100, 0, 0). The target is then
  // rebuilt from the anchor's, so the clamped camera takes on the anchor's viewing direction.
  const glm::vec3 displacement = position - m_anchor.position;
  if (glm::length(displacement) > m_maximumDistance) {
    position = m_anchor.position + m_maximumDistance * glm::normalize(displacement);
    target = m_anchor.target + (position - m_anchor.position);
  }
  SetPositions(position, target);
}

void CQXCameraController::MoveGoalBy(const glm::vec3& offset) {
  if (m_camera == nullptr) return;
  m_goal.position += offset;
  m_goal.target += offset;
  const glm::vec3 displacement = m_goal.position - m_anchor.position;
  if (glm::length(displacement) > m_maximumDistance) {
    m_goal.position = m_anchor.position + m_maximumDistance * glm::normalize(displacement);
    m_goal.target = m_anchor.target + (m_goal.position - m_anchor.position);
  }
}

// With Vertical, an initial position (5, 6, -9) and a node at (1, 20, 0) give (5, 20, -9). The
// target keeps its initial offset from the camera, so the viewing direction is unchanged.
CQXCameraController::Pose CQXCameraController::FocusPose(CQXSceneNode& node, FocusAxes axes) const {
  const glm::vec3 origin(node.GetWorldMatrix()[3]);
  Pose pose;
  pose.position = origin;
  switch (axes) {
    case Vertical:
      pose.position.x = m_initial.position.x;
      pose.position.z = m_initial.position.z;
      break;
    case Horizontal:
      pose.position.y = m_initial.position.y;
      pose.position.z = m_initial.position.z;
      break;
    case Both:
      pose.position.z = m_initial.position.z;
      break;
  }
  pose.target = pose.position + (m_initial.target - m_initial.position);
  pose.up = m_initial.up;
  return pose;
}

void CQXCameraController::FocusOnNode(CQXSceneNode* node, FocusAxes axes, const glm::vec3& offset) {
  if (node == nullptr || m_camera == nullptr) return;
  m_anchor = FocusPose(*node, axes);
  SetPositions(m_anchor.position + offset, m_anchor.target + offset);
  m_camera->SetUpVector(m_anchor.up);
}

void CQXCameraController::AnimateToNode(CQXSceneNode* node, FocusAxes axes, const glm::vec3& offset, float speed) {
  if (node == nullptr || m_camera == nullptr) return;
  m_speed = speed;
  m_goal = FocusPose(*node, axes);
  m_goal.position += offset;
  m_goal.target += offset;
  // Copied after the offset is added, so the sphere is centred on the offset pose, unlike in
  // FocusOnNode.
  m_anchor = m_goal;
}
