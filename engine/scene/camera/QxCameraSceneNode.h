#pragma once
// Cameras: scene nodes that turn the scene's world coordinates into screen pixels. A camera is
// never drawn; the draw list opens a camera section for it and the renderer takes its
// projection × view product (3D content) or its screen matrix (screen-space content).
//
// The user interface's y axis points down the screen: a camera looks along its local +z axis with
// the up vector (0, -1, 0), and its viewport matrix flips y so that world y grows downwards.
//
// The matrices are cached: the update walk recomputes them after the node's own update (only what
// a dirty flag or a pending transform change asks for). A camera with a target listens to the
// engine clock, which marks it for that walk when the target moved; without one it leaves the
// clock alone, so that a still screen lets the frame loop sleep.
//
// Threads: the main thread only, like the whole scene graph.

#include <memory>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "gpu/QxRenderState.h"
#include "scene/node/QxSceneNode.h"
#include "signal/time/QxTime.h"

class CQXAbstractCameraSceneNode : public CQXSceneNode, public CQXTime::UpdateListener {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAbstractCameraSceneNode, QX_RTTI_NON_INSTANTIABLE, CQXSceneNode)

 public:
  // Leaves the clock (through the listener part) after the camera's own state is gone.
  ~CQXAbstractCameraSceneNode() override;

  // The camera looks at target (not owned; whoever removes the target node clears or replaces it
  // here first). The view is recomputed when the target differs from the previous one. The camera
  // listens to the framework's clock exactly while it has a target.
  void SetTarget(CQXSceneNode* target);
  CQXSceneNode* GetTarget() const;
  // Always recomputes the view, even without a target.
  void ClearTarget();
  // Taken by the next view recomputation; changing it alone recomputes nothing.
  void SetUpVector(const glm::vec3& up);
  const glm::vec3& GetUpVector() const;
  void SetViewport(const CQXViewport& viewport);
  const CQXViewport& GetViewport() const;

  // As last computed by UpdateMatrices.
  const glm::mat4& GetScreenMatrix() const;
  const glm::mat4& GetViewMatrix() const;
  const glm::mat4& GetProjectionMatrix() const;

  // Recomputes what the dirty flags and the pending transform changes of the camera, its target
  // and its parent ask for, then the screen matrix (draw parent's world × viewport × projection ×
  // view) when anything was recomputed.
  void UpdateMatrices();
  // Recomputes the projection at the next update walk.
  void MarkProjectionDirty();

  // The projection for the current parameters. Degenerate parameters give infinite or undefined
  // elements: the cameras do not guard against them.
  virtual glm::mat4 ComputeProjectionMatrix() const = 0;
  glm::mat4 ComputeViewMatrix();
  // Normalised device coordinates to viewport pixels, y pointing down, depth unchanged.
  glm::mat4 ComputeViewportMatrix() const;

  // The camera's attributes, each as name="value" and a blank.
  CQXString GetDebugProperties() override;

  // The clock's callback: marks the camera for the next update walk when it or its target moved.
  // Stays registered (SetTarget and ClearTarget decide).
  virtual bool OnClockUpdate();

  bool GetDrawCameraMatrices(glm::mat4& projectionView, glm::mat4& screen) const override;

 protected:
  explicit CQXAbstractCameraSceneNode(const CQXString& name);
  void OnPostUpdateInternal() override;

 private:
  bool OnUpdate(uint64_t elapsedMicroseconds) final;
  void ListenWhileTargeting();

  struct Priv;
  std::unique_ptr<Priv> m_priv;
};

// A box of view space mapped onto the viewport. Left, right, bottom and top start at 0 (a
// degenerate projection). The view already turns y down (up vector (0, -1, 0)), so a pixel space
// of W × H, world (x, y) on pixel (x, y), is left 0, right W, bottom H, top 0.
class CQXOrthographicCameraSceneNode final : public CQXAbstractCameraSceneNode {
  QX_RTTI_SCRIPTABLE_CLASS(CQXOrthographicCameraSceneNode, QX_RTTI_INSTANTIABLE, CQXAbstractCameraSceneNode)

 public:
  explicit CQXOrthographicCameraSceneNode(const CQXString& name = CQXString());

  // Each marks the projection dirty, also for an unchanged value.
  void SetLeft(float left);
  void SetRight(float right);
  void SetBottom(float bottom);
  void SetTop(float top);
  float GetLeft() const { return m_left; }
  float GetRight() const { return m_right; }
  float GetBottom() const { return m_bottom; }
  float GetTop() const { return m_top; }

  // Depth is only negated: near and far are fixed at -1 and 1.
  glm::mat4 ComputeProjectionMatrix() const override;
  CQXString GetDebugProperties() override;

 private:
  float m_left = 0.0f;
  float m_right = 0.0f;
  float m_bottom = 0.0f;
  float m_top = 0.0f;
};

// A right-handed perspective with depth mapped to -1..1. Degenerate (all zero but the aspect
// ratio 1) until configured, normally by SetFieldOfViewForSize.
class CQXPerspectiveCameraSceneNode final : public CQXAbstractCameraSceneNode {
  QX_RTTI_SCRIPTABLE_CLASS(CQXPerspectiveCameraSceneNode, QX_RTTI_INSTANTIABLE, CQXAbstractCameraSceneNode)

 public:
  explicit CQXPerspectiveCameraSceneNode(const CQXString& name = CQXString());
  ~CQXPerspectiveCameraSceneNode() override;
  // A new camera named name, owned by the caller, not yet fitted.
  static std::unique_ptr<CQXPerspectiveCameraSceneNode> Create(const CQXString& name);

  // Each marks the projection dirty, also for an unchanged value.
  void SetFieldOfView(float degrees);
  void SetNearPlane(float distance);
  void SetFarPlane(float distance);
  // Width over height.
  void SetAspectRatio(float ratio);
  float GetFieldOfView() const;
  float GetNearPlane() const;
  float GetFarPlane() const;
  float GetAspectRatio() const;

  // Stands the camera distance in front of the z = 0 plane, centred on a width × height pixel
  // area that then exactly fills the view vertically, with the viewport (0, 0, width, height).
  void SetFieldOfViewForSize(float distance, float width, float height);
  // Whether a sibling's box lies at least partly inside the frustum; false for any other node.
  bool IsInFrustum(CQXSceneNode* node);

  glm::mat4 ComputeProjectionMatrix() const override;
  CQXString GetDebugProperties() override;

 protected:
  void OnWorldTransformChangedInternal() override;

 private:
  struct Frustum;
  std::unique_ptr<Frustum> m_frustum;
  float m_near = 0.0f;
  float m_far = 0.0f;
  float m_aspect = 1.0f;
  float m_fieldOfView = 0.0f;
};
