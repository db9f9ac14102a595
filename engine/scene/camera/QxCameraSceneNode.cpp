#include "scene/camera/QxCameraSceneNode.h"

#include <cmath>
#include <cstdio>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "foundation/math/QxMath.h"
#include "gpu/QxAABB.h"

QX_RTTI_REGISTER(CQXAbstractCameraSceneNode);
QX_RTTI_REGISTER(CQXOrthographicCameraSceneNode);
QX_RTTI_REGISTER(CQXPerspectiveCameraSceneNode);

namespace {

constexpr uint16_t kTransformBits = CQXSceneNode::DirtyLocalTransform | CQXSceneNode::DirtyWorldTransform;

// A transform change the next update walk has still to take in.
bool HasPendingTransform(const CQXSceneNode& node) {
  return ((node.GetDirtyFlags() | node.GetChangedFlags()) & kTransformBits) != 0;
}

void AppendAttribute(CQXString& out, const char* name, const char* value) {
  out.Append(name);
  out.Append("=\"");
  out.Append(value);
  out.Append("\" ");
}

void AppendNumber(CQXString& out, const char* name, float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", static_cast<double>(value));
  AppendAttribute(out, name, text);
}

}  // namespace

// ---- Abstract camera ----

struct CQXAbstractCameraSceneNode::Priv {
  CQXSceneNode* target = nullptr;
  glm::mat4 screen{1.0f};
  glm::mat4 projection{1.0f};
  glm::mat4 view{1.0f};
  CQXViewport viewport;
  glm::mat4 viewportMatrix{1.0f};
  // The world matrices the view and the screen matrix were last computed from.
  glm::mat4 cameraWorld{1.0f};
  glm::mat4 targetWorld{1.0f};
  glm::mat4 drawParentWorld{1.0f};
  bool viewportDirty = true;
  bool projectionDirty = true;
  bool viewDirty = true;
  glm::vec3 up{0.0f, -1.0f, 0.0f};
};

CQXAbstractCameraSceneNode::CQXAbstractCameraSceneNode(const CQXString& name)
    : CQXSceneNode(name), m_priv(std::make_unique<Priv>()) {
  SetKindFlags(KindCamera);
}

CQXAbstractCameraSceneNode::~CQXAbstractCameraSceneNode() = default;

void CQXAbstractCameraSceneNode::SetTarget(CQXSceneNode* target) {
  if (target != m_priv->target) m_priv->viewDirty = true;
  m_priv->target = target;
  ListenWhileTargeting();
}

CQXSceneNode* CQXAbstractCameraSceneNode::GetTarget() const { return m_priv->target; }

void CQXAbstractCameraSceneNode::ClearTarget() {
  m_priv->target = nullptr;
  m_priv->viewDirty = true;
  ListenWhileTargeting();
}

// The camera's own moves and its parents' reach it through the update walk's flags; a target's
// moves do not, so only a camera with a target watches for them on the clock. Any other listener
// would keep the frame loop awake on a still screen.
void CQXAbstractCameraSceneNode::ListenWhileTargeting() {
  if (m_priv->target != nullptr) {
    QxGetFrameworkTime().AddUpdateListener(this);
  } else if (CQXTime* clock = GetClock()) {
    clock->RemoveUpdateListener(this);
  }
}

void CQXAbstractCameraSceneNode::SetUpVector(const glm::vec3& up) { m_priv->up = up; }

const glm::vec3& CQXAbstractCameraSceneNode::GetUpVector() const { return m_priv->up; }

void CQXAbstractCameraSceneNode::SetViewport(const CQXViewport& viewport) {
  m_priv->viewport = viewport;
  m_priv->viewportDirty = true;
}

const CQXViewport& CQXAbstractCameraSceneNode::GetViewport() const { return m_priv->viewport; }

const glm::mat4& CQXAbstractCameraSceneNode::GetScreenMatrix() const { return m_priv->screen; }

const glm::mat4& CQXAbstractCameraSceneNode::GetViewMatrix() const { return m_priv->view; }

const glm::mat4& CQXAbstractCameraSceneNode::GetProjectionMatrix() const { return m_priv->projection; }

void CQXAbstractCameraSceneNode::MarkProjectionDirty() {
  m_priv->projectionDirty = true;
  SetDirtyFlag(DirtySubtree);
}

glm::mat4 CQXAbstractCameraSceneNode::ComputeViewMatrix() {
  const glm::mat4 base = glm::lookAtRH(glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 1.0f), m_priv->up);
  const glm::mat4& world = GetWorldMatrix();
  if (m_priv->target == nullptr) return glm::inverse(world * base);
  const glm::vec3 eye(world[3]);
  const glm::vec3 centre(m_priv->target->GetWorldMatrix()[3]);
  const glm::mat4 lookAt = glm::lookAtRH(eye, centre, m_priv->up);
  // The camera's own rotation and scale apply on top of the look-at orientation.
  glm::mat4 rotation = GetLocalMatrix();
  for (int column = 0; column < 3; ++column) rotation[column][3] = 0.0f;
  rotation[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  return glm::inverse(glm::inverse(base * lookAt) * rotation * base);
}

glm::mat4 CQXAbstractCameraSceneNode::ComputeViewportMatrix() const {
  const float x = static_cast<float>(m_priv->viewport.x);
  const float y = static_cast<float>(m_priv->viewport.y);
  const float w = static_cast<float>(m_priv->viewport.width);
  const float h = static_cast<float>(m_priv->viewport.height);
  glm::mat4 matrix(1.0f);
  matrix[0][0] = w * 0.5f;
  matrix[1][1] = -h * 0.5f;
  matrix[3] = glm::vec4(x + w * 0.5f, y + h * 0.5f, 0.0f, 1.0f);
  return matrix;
}

// The update walk has cleared a node's dirty and changed flags by the time the camera's post-update
// hook runs (its own, its parent's and often its target's), so the flags alone would let a moved
// camera keep its old view: a world matrix that differs from the one last used counts as a change
// as well.
void CQXAbstractCameraSceneNode::UpdateMatrices() {
  Priv& p = *m_priv;
  bool projectionComputed = false;
  if (p.projectionDirty) {
    p.projection = ComputeProjectionMatrix();
    p.projectionDirty = false;
    projectionComputed = true;
  }
  const CQXSceneNode& parent = GetParent() != nullptr ? *GetParent() : *this;
  const CQXSceneNode* drawParent = GetDrawParent();
  const glm::mat4 drawParentWorld = drawParent != nullptr ? drawParent->GetDrawWorldMatrix() : glm::mat4(1.0f);
  const bool viewportDue = p.viewportDirty || HasPendingTransform(parent) || drawParentWorld != p.drawParentWorld;
  const bool targetMoved =
      p.target != nullptr && (HasPendingTransform(*p.target) || p.target->GetDrawWorldMatrix() != p.targetWorld);
  if (p.viewDirty || HasPendingTransform(*this) || GetDrawWorldMatrix() != p.cameraWorld || targetMoved) {
    p.viewDirty = false;
    p.view = ComputeViewMatrix();
    p.cameraWorld = GetDrawWorldMatrix();
    p.targetWorld = p.target != nullptr ? p.target->GetDrawWorldMatrix() : glm::mat4(1.0f);
    if (viewportDue) {
      p.viewportMatrix = ComputeViewportMatrix();
      p.viewportDirty = false;
    }
  } else if (viewportDue) {
    p.viewportMatrix = ComputeViewportMatrix();
    p.viewportDirty = false;
  } else if (!projectionComputed) {
    return;
  }
  p.drawParentWorld = drawParentWorld;
  p.screen = drawParentWorld * p.viewportMatrix * p.projection * p.view;
}

void CQXAbstractCameraSceneNode::OnPostUpdateInternal() {
  CQXSceneNode::OnPostUpdateInternal();
  if (IsVisible()) UpdateMatrices();
}

bool CQXAbstractCameraSceneNode::OnClockUpdate() {
  if (HasPendingTransform(*this) || (m_priv->target != nullptr && HasPendingTransform(*m_priv->target))) {
    SetDirtyFlag(DirtySubtree);
  }
  return true;
}

bool CQXAbstractCameraSceneNode::OnUpdate(uint64_t /*elapsedMicroseconds*/) { return OnClockUpdate(); }

bool CQXAbstractCameraSceneNode::GetDrawCameraMatrices(glm::mat4& projectionView, glm::mat4& screen) const {
  projectionView = m_priv->projection * m_priv->view;
  screen = m_priv->screen;
  return true;
}

CQXString CQXAbstractCameraSceneNode::GetDebugProperties() {
  CQXString out = CQXSceneNode::GetDebugProperties();
  AppendAttribute(out, "Target",
                  m_priv->target != nullptr ? m_priv->target->GetName().GetCString() : "No Target Specified");
  char up[96];
  std::snprintf(up, sizeof up, "(%.6g,%.6g,%.6g)", static_cast<double>(m_priv->up.x), static_cast<double>(m_priv->up.y),
                static_cast<double>(m_priv->up.z));
  AppendAttribute(out, "UpVector", up);
  return out;
}

// ---- Orthographic camera ----

CQXOrthographicCameraSceneNode::CQXOrthographicCameraSceneNode(const CQXString& name)
    : CQXAbstractCameraSceneNode(name) {}

void CQXOrthographicCameraSceneNode::SetLeft(float left) {
  MarkProjectionDirty();
  m_left = left;
}

void CQXOrthographicCameraSceneNode::SetRight(float right) {
  MarkProjectionDirty();
  m_right = right;
}

void CQXOrthographicCameraSceneNode::SetBottom(float bottom) {
  MarkProjectionDirty();
  m_bottom = bottom;
}

void CQXOrthographicCameraSceneNode::SetTop(float top) {
  MarkProjectionDirty();
  m_top = top;
}

glm::mat4 CQXOrthographicCameraSceneNode::ComputeProjectionMatrix() const {
  glm::mat4 matrix(0.0f);
  matrix[0][0] = 2.0f / (m_right - m_left);
  // Bottom and top count down the screen, as world y does; the view has already turned y down, so
  // the box's y range is taken negated. Left 0, right W, bottom H, top 0 then puts world (x, y) on
  // pixel (x, y).
  matrix[1][1] = 2.0f / (m_bottom - m_top);
  matrix[2][2] = -1.0f;
  matrix[3][0] = -(m_right + m_left) / (m_right - m_left);
  matrix[3][1] = (m_top + m_bottom) / (m_bottom - m_top);
  matrix[3][3] = 1.0f;
  return matrix;
}

CQXString CQXOrthographicCameraSceneNode::GetDebugProperties() {
  CQXString out = CQXAbstractCameraSceneNode::GetDebugProperties();
  AppendNumber(out, "Left", m_left);
  AppendNumber(out, "Right", m_right);
  AppendNumber(out, "Bottom", m_bottom);
  AppendNumber(out, "Top", m_top);
  return out;
}

// ---- Perspective camera ----

// The frustum in world space; every normal points into it.
struct CQXPerspectiveCameraSceneNode::Frustum {
  glm::vec3 nearNormal{0.0f};
  glm::vec3 farNormal{0.0f};
  glm::vec3 upperNormal{0.0f};
  glm::vec3 lowerNormal{0.0f};
  glm::vec3 rightNormal{0.0f};
  glm::vec3 leftNormal{0.0f};
  glm::vec3 eye{0.0f};
  glm::vec3 farCentre{0.0f};
  glm::vec3 nearCentre{0.0f};
  CQXAABB box;
};

CQXPerspectiveCameraSceneNode::CQXPerspectiveCameraSceneNode(const CQXString& name)
    : CQXAbstractCameraSceneNode(name), m_frustum(std::make_unique<Frustum>()) {}

CQXPerspectiveCameraSceneNode::~CQXPerspectiveCameraSceneNode() = default;

std::unique_ptr<CQXPerspectiveCameraSceneNode> CQXPerspectiveCameraSceneNode::Create(const CQXString& name) {
  return std::make_unique<CQXPerspectiveCameraSceneNode>(name);
}

void CQXPerspectiveCameraSceneNode::SetFieldOfView(float degrees) {
  MarkProjectionDirty();
  m_fieldOfView = degrees;
}

void CQXPerspectiveCameraSceneNode::SetNearPlane(float distance) {
  MarkProjectionDirty();
  m_near = distance;
}

void CQXPerspectiveCameraSceneNode::SetFarPlane(float distance) {
  MarkProjectionDirty();
  m_far = distance;
}

void CQXPerspectiveCameraSceneNode::SetAspectRatio(float ratio) {
  MarkProjectionDirty();
  m_aspect = ratio;
}

float CQXPerspectiveCameraSceneNode::GetFieldOfView() const { return m_fieldOfView; }
float CQXPerspectiveCameraSceneNode::GetNearPlane() const { return m_near; }
float CQXPerspectiveCameraSceneNode::GetFarPlane() const { return m_far; }
float CQXPerspectiveCameraSceneNode::GetAspectRatio() const { return m_aspect; }

void CQXPerspectiveCameraSceneNode::SetFieldOfViewForSize(float distance, float width, float height) {
  SetFieldOfView(2.0f * std::atan((height * 0.5f) / distance) * kQxRadiansToDegrees);
  SetPosition(glm::vec3(width * 0.5f, height * 0.5f, -distance));
  SetNearPlane(0.1f);
  SetFarPlane(20000.0f);
  SetAspectRatio(width / height);
  SetUpVector(glm::vec3(0.0f, -1.0f, 0.0f));
  SetViewport(CQXViewport(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)));
}

glm::mat4 CQXPerspectiveCameraSceneNode::ComputeProjectionMatrix() const {
  const float f = std::tan(m_fieldOfView * kQxDegreesToRadians * 0.5f);
  glm::mat4 matrix(0.0f);
  matrix[0][0] = 1.0f / (m_aspect * f);
  matrix[1][1] = 1.0f / f;
  matrix[2][2] = -(m_far + m_near) / (m_far - m_near);
  matrix[2][3] = -1.0f;
  matrix[3][2] = -(2.0f * m_near * m_far) / (m_far - m_near);
  return matrix;
}

void CQXPerspectiveCameraSceneNode::OnWorldTransformChangedInternal() {
  CQXAbstractCameraSceneNode::OnWorldTransformChangedInternal();
  Frustum& frustum = *m_frustum;
  const glm::mat4& world = GetWorldMatrix();
  const glm::vec3 eye(world[3]);
  const glm::vec3 forward = glm::normalize(glm::vec3(world[2]));
  const glm::vec3 up = glm::normalize(glm::vec3(world * glm::vec4(GetUpVector(), 0.0f)));
  const glm::vec3 right = glm::normalize(glm::cross(forward, up));
  const float f = std::tan(m_fieldOfView * kQxDegreesToRadians * 0.5f);
  const float farHalfHeight = f * m_far;
  const float farHalfWidth = farHalfHeight * m_aspect;
  const float nearHalfHeight = f * m_near;
  const float nearHalfWidth = nearHalfHeight * m_aspect;

  frustum.box = CQXAABB(eye - farHalfWidth * right + farHalfHeight * up + m_near * forward,
                        eye + farHalfWidth * right - farHalfHeight * up + m_far * forward);
  frustum.eye = eye;
  frustum.nearCentre = eye + m_near * forward;
  frustum.farCentre = eye + m_far * forward;
  frustum.nearNormal = forward;
  frustum.farNormal = -forward;
  // A side plane holds the eye and an edge of the near rectangle; its normal is turned towards
  // the near plane's centre, which lies inside.
  const auto sideNormal = [&](const glm::vec3& edgeMiddle, const glm::vec3& axis) {
    const glm::vec3 normal = glm::normalize(glm::cross(glm::normalize(edgeMiddle - eye), axis));
    return glm::dot(normal, frustum.nearCentre - edgeMiddle) < 0.0f ? -normal : normal;
  };
  frustum.leftNormal = sideNormal(frustum.nearCentre - nearHalfWidth * right, up);
  frustum.rightNormal = sideNormal(frustum.nearCentre + nearHalfWidth * right, up);
  frustum.upperNormal = sideNormal(frustum.nearCentre + nearHalfHeight * up, right);
  frustum.lowerNormal = sideNormal(frustum.nearCentre - nearHalfHeight * up, right);
}

bool CQXPerspectiveCameraSceneNode::IsInFrustum(CQXSceneNode* node) {
  if (node == nullptr || node->GetParent() != GetParent()) return false;
  const CQXAABB& box = node->GetWorldBoundingBox();
  const Frustum& frustum = *m_frustum;
  if (!box.IsValid() || !box.Intersects(frustum.box)) return false;
  const glm::vec3& lo = box.GetMin();
  const glm::vec3& hi = box.GetMax();
  // Four corners of a face: axis fixed at value, the other two axes spanning the box.
  const auto outside = [&](int axis, float value, const glm::vec3& origin, const glm::vec3& normal) {
    const int a = (axis + 1) % 3;
    const int b = (axis + 2) % 3;
    for (int corner = 0; corner < 4; ++corner) {
      glm::vec3 point(0.0f);
      point[axis] = value;
      point[a] = (corner & 1) ? hi[a] : lo[a];
      point[b] = (corner & 2) ? hi[b] : lo[b];
      if (glm::dot(point - origin, normal) >= 0.0f) return false;
    }
    return true;
  };
  // Each plane is tested with the face that reaches farthest into the frustum (for the left plane
  // the maximum-x face): a box is outside a plane only when that face is, so a box across an edge
  // of the view still counts as inside.
  return !(outside(0, hi.x, frustum.eye, frustum.leftNormal) || outside(0, lo.x, frustum.eye, frustum.rightNormal) ||
           outside(1, hi.y, frustum.eye, frustum.upperNormal) || outside(1, lo.y, frustum.eye, frustum.lowerNormal) ||
           outside(2, hi.z, frustum.nearCentre, frustum.nearNormal) ||
           outside(2, lo.z, frustum.farCentre, frustum.farNormal));
}

CQXString CQXPerspectiveCameraSceneNode::GetDebugProperties() {
  CQXString out = CQXAbstractCameraSceneNode::GetDebugProperties();
  AppendNumber(out, "NearPlane", m_near);
  AppendNumber(out, "FarPlane", m_far);
  AppendNumber(out, "FOV", m_fieldOfView);
  return out;
}
