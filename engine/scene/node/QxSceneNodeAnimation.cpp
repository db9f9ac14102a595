// Node property animations: one scalar property of a node moved over time by an animation of the
// timelines subsystem, without a timeline.

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "foundation/diagnostics/QxLog.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"
#include "scene/transform/QxTransform.h"

namespace {

// Moves one scalar of a scene node, such as one axis of its position or its opacity, from a start
// to an end value. The node keeps a list with at most one animation per type; AnimateProperty
// reuses or adds the entry, configures its driver and starts it. The driver then calls back with a
// progress, which is turned into a value and written through the node's setters. At the end the
// node's completion signal is emitted, but the entry stays listed until it is removed.
constexpr const char* kSceneNodeAnimationTag = "CQXSceneNode";
using Type = CQXSceneNode::PropertyAnimation::Type;

bool IsKnownType(int32_t type) { return type >= Type::PositionX && type <= Type::SizeZ; }

// The axis (0 x, 1 y, 2 z) of the per-axis types.
int Axis(Type type) {
  // Size types are counted from SizeX, because their values need not start at a multiple of three.
  // The other per-axis groups must, since the remainder picks the axis: a value of 4 gives 4 % 3 =
  // 1, so y.
  if (type >= Type::SizeX) return type - Type::SizeX;
  return type == Type::Opacity ? 0 : type % 3;
}

}  // namespace

// Takes ownership of the driver, which must not be null, and registers its own address as
// listener, so the object must not move in memory; the node's list therefore holds it by
// unique_ptr.
CQXSceneNode::PropertyAnimation::PropertyAnimation(CQXSceneNode& node, Type type,
                                                   std::unique_ptr<IQXNodeAnimation> animation, float from, float to,
                                                   bool requestLayout)
    : m_node(node.GetProxy()),
      m_type(type),
      m_animation(std::move(animation)),
      m_from(from),
      m_to(to),
      m_requestLayout(requestLayout) {
  m_animation->SetListener(this);
}

CQXSceneNode::PropertyAnimation::~PropertyAnimation() {
  // Detached first, so that destroying the driver cannot call back into an object already being
  // torn down.
  m_animation->SetListener(nullptr);
  m_animation.reset();
}

void CQXSceneNode::PropertyAnimation::Reconfigure(float from, float to, bool requestLayout) {
  m_from = from;
  m_to = to;
  m_requestLayout = requestLayout;
  m_animation->Stop();
}

void CQXSceneNode::PropertyAnimation::OnAnimationUpdate(float progress) {
  CQXSceneNode* node = m_node->GetNode();
  if (node == nullptr) return;
  // Linear and not clamped: from 10 to 30, a progress of 0.25 gives 15 and one of 1.1 gives 32.
  const float value = m_from + (m_to - m_from) * progress;
  const int axis = Axis(m_type);

  if (m_type >= Type::SizeX) {
    glm::vec3 size = node->GetSize();
    if (std::fabs(size[axis] - value) < FLT_EPSILON) return;
    // Only this axis is replaced in the size just read, so animations of the other axes can run at
    // the same time.
    size[axis] = value;
    node->SetSize(size, m_requestLayout);
    return;
  }
  if (m_type == Type::Opacity) {
    if (std::fabs(node->GetOpacity() - value) < FLT_EPSILON) return;
    node->SetOpacity(value);
    node->SetDirtyFlag(DirtyOpacity);
    return;
  }

  CQXTransform* transform = node->GetTransform();
  if (transform == nullptr) return;
  if (m_type <= Type::PositionZ) {
    glm::vec3 position = transform->GetPosition();
    if (std::fabs(position[axis] - value) < FLT_EPSILON) return;
    position[axis] = value;
    node->SetPosition(position);
    node->SetDirtyFlag(DirtyLocalTransform);
  } else if (m_type <= Type::ScaleZ) {
    glm::vec3 scale = transform->GetScale();
    if (std::fabs(scale[axis] - value) < FLT_EPSILON) return;
    scale[axis] = value;
    node->SetScale(scale);
    node->SetDirtyFlag(DirtyLocalTransform | DirtyWorldScale | DirtyWorldSurfaceScale);
    // The scale setter asked for a measure pass of the node; the parent's request stays.
    if (!m_requestLayout) node->InvalidateLayout(LayoutNone);
  } else {
    glm::vec3 rotation = transform->GetRotation();
    if (std::fabs(rotation[axis] - value) < FLT_EPSILON) return;
    rotation[axis] = value;
    node->SetRotation(rotation);
    node->SetDirtyFlag(DirtyLocalTransform);
  }
}

void CQXSceneNode::PropertyAnimation::OnAnimationEnd() {
  CQXSceneNode* node = m_node->GetNode();
  if (node == nullptr) return;
  // A receiver may remove this animation: nothing of it is touched after the emission.
  node->PropertyAnimationCompleted.Emit(node, m_type);
}

bool CQXSceneNode::AnimateProperty(PropertyAnimation::Type type, uint64_t durationMs, CQXTimeInterpolator* interpolator,
                                   float from, float to, bool requestLayout) {
  // An unknown type must stop here: a value past SizeZ would make Axis return 3 or more, outside a
  // vec3.
  if (!IsKnownType(type)) {
    QX_LOG(kSceneNodeAnimationTag, CQXLogSeverity::Error, "Unknown property animation type %d on node %s.",
           static_cast<int>(type), m_name.GetCString());
    return false;
  }
  PropertyAnimation* animation = GetPropertyAnimation(type);
  if (animation != nullptr) {
    // The entry keeps its driver and listener; only the range and layout choice change, and the
    // driver is stopped before being started again below.
    animation->Reconfigure(from, to, requestLayout);
  } else {
    std::unique_ptr<IQXNodeAnimation> driver = IQXNodeAnimation::Create();
    // Checked before the list is touched, so a failed call leaves no entry behind.
    if (driver == nullptr) {
      QX_LOG(kSceneNodeAnimationTag, CQXLogSeverity::Error,
             "No animation can drive the properties of node %s: none has been installed.", m_name.GetCString());
      return false;
    }
    m_propertyAnimations.push_back(
        std::make_unique<PropertyAnimation>(*this, type, std::move(driver), from, to, requestLayout));
    animation = m_propertyAnimations.back().get();
  }
  IQXNodeAnimation& driver = animation->GetAnimation();
  driver.SetDuration(durationMs);
  driver.SetInterpolator(interpolator);
  driver.Start();
  // The observer also hears of a restart of an existing entry, with no removal reported in
  // between.
  if (m_sceneManager != nullptr) {
    if (IQXSceneAnimationObserver* observer = m_sceneManager->GetAnimationObserver())
      observer->OnPropertyAnimationStarted(this, type);
  }
  return true;
}

void CQXSceneNode::RemovePropertyAnimation(PropertyAnimation::Type type) {
  const auto found =
      std::find_if(m_propertyAnimations.begin(), m_propertyAnimations.end(),
                   [type](const std::unique_ptr<PropertyAnimation>& held) { return held->GetType() == type; });
  // Removing a type that has no animation does nothing, and the observer is not told.
  if (found == m_propertyAnimations.end()) return;
  if (m_sceneManager != nullptr) {
    if (IQXSceneAnimationObserver* observer = m_sceneManager->GetAnimationObserver())
      observer->OnPropertyAnimationRemoved(this, type);
  }
  // Out of the list before it goes, so that whatever its destruction sets off finds the list whole.
  std::unique_ptr<PropertyAnimation> removed = std::move(*found);
  m_propertyAnimations.erase(found);
}

// The pointer stays good while the list grows, since the entries are held by unique_ptr, but not
// past the entry's removal.
CQXSceneNode::PropertyAnimation* CQXSceneNode::GetPropertyAnimation(PropertyAnimation::Type type) const {
  for (const auto& held : m_propertyAnimations)
    if (held->GetType() == type) return held.get();
  return nullptr;
}
