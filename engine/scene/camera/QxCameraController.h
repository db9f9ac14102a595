#pragma once
// The dynamic camera controller: moves one camera (and the node it looks at) smoothly towards a
// goal at the engine clock's pace, keeps it inside a sphere around an anchor, and lets it go once
// it is back where it started. The scene manager owns one and calls Update once per scene update;
// the other operations are for applications.
//
// Positions are transform positions; the target position is that of the camera's target node or,
// without one, the camera's position + (0, 0, -1).
//
// Threads: the main thread only, like the scene graph.

#include <glm/vec3.hpp>

class CQXAbstractCameraSceneNode;
class CQXSceneNode;

class CQXCameraController {
 public:
  // Which camera coordinates follow the node in the focus operations: Vertical keeps x and z of
  // the initial position, Horizontal y and z, Both z only.
  enum FocusAxes : int {
    Vertical = 0,
    Horizontal = 1,
    Both = 2,
  };

  // Restores a camera that is still set (logged) and lets it go; null releases. A new camera's
  // position, target position and up vector become the initial state and the goal; the speed
  // becomes 0.
  void SetDynamicCamera(CQXAbstractCameraSceneNode* camera);
  CQXAbstractCameraSceneNode* GetDynamicCamera() const { return m_camera; }

  // Advances the camera and its target one frame by the clock's last advance × speed. True when
  // either moved, or when both came back to the initial state (which releases the camera).
  bool Update();
  // Moves camera and target together, then keeps the camera on or inside the sphere.
  void MoveBy(const glm::vec3& offset);
  // Moves the goal, then keeps it on or inside the sphere.
  void MoveGoalBy(const glm::vec3& offset);
  // The radius of the sphere around the anchor.
  void SetMaximumDistance(float distance) { m_maximumDistance = distance; }
  // Jumps to the node's focus pose (+ offset); the pose without offset becomes the anchor.
  void FocusOnNode(CQXSceneNode* node, FocusAxes axes, const glm::vec3& offset);
  // Sets the node's focus pose (+ offset) as goal and anchor; Update travels there at speed
  // (units per second).
  void AnimateToNode(CQXSceneNode* node, FocusAxes axes, const glm::vec3& offset, float speed);
  void ResetGoal();
  // Puts camera, target and up vector back to the initial state, which becomes the goal; speed 0.
  void RestoreInitialState();

 private:
  struct Pose {
    glm::vec3 position{0.0f};
    glm::vec3 target{0.0f};
    glm::vec3 up{0.0f};
  };

  glm::vec3 GetTargetPosition() const;
  void SetPositions(const glm::vec3& position, const glm::vec3& target);
  Pose FocusPose(CQXSceneNode& node, FocusAxes axes) const;

  CQXAbstractCameraSceneNode* m_camera = nullptr;
  Pose m_initial;
  Pose m_goal;
  float m_speed = 0.0f;
  float m_maximumDistance = 0.0f;
  Pose m_anchor;
};
