#pragma once
// A node's handle on its transform in a scene's transform system (QxTransformSystem.h).
//
// The handle names the system by the slot its owner keeps it in, and the transform by id, so it
// never dangles into freed storage: once its transform is gone (destroyed directly or with an
// ancestor's subtree, or the slot emptied) every getter logs the miss and returns a shared default
// (zero vectors, the identity quaternion, the identity matrix) and every setter returns false.
// Destroying the handle does not destroy the transform: its owner calls Destroy.
//
// Threads: the main thread only.

#include <cstdint>
#include <memory>

#include <glm/fwd.hpp>

class CQXTransformSystem;
struct CQXComponentId;
struct CQXTransformComponent;

class CQXTransform {
 public:
  // Creates a transform under the root of the system in ownerSlot.
  explicit CQXTransform(std::unique_ptr<CQXTransformSystem>* ownerSlot);
  CQXTransform(const CQXTransform&) = delete;
  CQXTransform& operator=(const CQXTransform&) = delete;

  // The transform's id in its system (QxTransformSystem.h).
  CQXComponentId GetId() const;

  const glm::vec3& GetPosition() const;
  const glm::vec3& GetRotation() const;  // Euler angles in degrees
  const glm::vec3& GetScale() const;
  const glm::vec3& GetPivot() const;
  const glm::quat& GetOrientation() const;

  // Each setter stores the value and marks the transform stale only when some component differs
  // from the stored one by FLT_EPSILON or more; it returns whether it did.
  bool SetPosition(const glm::vec3& position);
  bool SetRotation(const glm::vec3& degrees);
  bool SetScale(const glm::vec3& scale);
  bool SetPivot(const glm::vec3& pivot);
  bool SetOrientation(const glm::quat& orientation);

  // The matrices, brought up to date first when stale.
  const glm::mat4& GetLocalMatrix() const;
  const glm::mat4& GetWorldMatrix() const;

  // Makes this transform the last child of parent's, or of the system root for null. A parent
  // from another system is refused.
  bool SetParent(const CQXTransform* parent);
  // Removes the transform and its subtree from the system.
  void Destroy();

 private:
  CQXTransformSystem* GetSystem() const;
  // The record, or null after logging the miss.
  CQXTransformComponent* Find() const;

  std::unique_ptr<CQXTransformSystem>* m_ownerSlot;
  uint32_t m_index = 0;
  uint32_t m_generation = 0;
};
