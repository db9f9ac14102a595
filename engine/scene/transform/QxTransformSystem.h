#pragma once
// The transforms of a scene's nodes, kept out of the nodes in one dense store.
//
// Each scene manager owns one system; a node reaches its transform through a CQXTransform handle
// (QxTransform.h). The store keeps its records in pre-order (every record is followed by all of its
// descendants), so one forward pass brings every world matrix up to date (a parent is always
// computed before its children), and reparenting moves a subtree as one contiguous block. Which
// local and world matrices are stale is kept as two sets of position ranges; the once-per-frame
// UpdateAll recomputes exactly those, and does nothing when no world matrix is stale.
//
// Every operation validates its ids: an id whose index is beyond the table, or whose generation
// differs from the table's, names nothing.
//
// Threads: the main thread only; nothing is locked.

#include <cstdint>
#include <memory>

#include <glm/ext/quaternion_float.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "scene/transform/QxComponentPool.h"

class CQXDirtyRangeSet;

using CQXTransformId = CQXComponentId;

// One transform. local = Translate(position) × Rotate(orientation) × RotateX(rotation.x) ×
// RotateY(rotation.y) × RotateZ(rotation.z) × Scale(scale) × Translate(−pivot), so pivot is the
// local point that lands on position; world = parent's world × local.
struct CQXTransformComponent {
  glm::vec3 position{0.0f};
  glm::vec3 rotation{0.0f};  // Euler angles in degrees
  glm::vec3 scale{1.0f};
  glm::vec3 pivot{0.0f};
  glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};  // applied before the Euler rotations
  CQXTransformId parent;
  uint32_t childCount = 0;
  // The records of the subtree below this one, kept as subtrees change: a parent of many thousand
  // children is not walked for every child added.
  uint32_t descendantCount = 0;
  glm::mat4 localMatrix{1.0f};
  glm::mat4 worldMatrix{1.0f};
};

class CQXTransformSystem {
 public:
  static constexpr uint32_t kNoPosition = CQXComponentPool<CQXTransformComponent>::kNoPosition;

  // ownerSlot is where the owner keeps this system; handles refer to the slot rather than to the
  // system, so the owner may replace the system.
  explicit CQXTransformSystem(std::unique_ptr<CQXTransformSystem>* ownerSlot);
  ~CQXTransformSystem();
  CQXTransformSystem(const CQXTransformSystem&) = delete;
  CQXTransformSystem& operator=(const CQXTransformSystem&) = delete;

  std::unique_ptr<CQXTransformSystem>* GetOwnerSlot() const;
  CQXTransformId GetRootId() const;
  uint32_t GetCount() const;
  uint32_t GetCapacity() const;

  // A fresh transform as the last child of the root.
  CQXTransformId Create();
  // Removes the transform and its whole subtree; the root and unknown ids are ignored.
  void Destroy(CQXTransformId id);
  // Makes id the last child of parentId, moving its subtree behind parentId's. Refused (false,
  // logged) for unknown ids and when parentId is id itself or lies in id's subtree. The subtree's
  // world matrices are stale afterwards; the stale marks of other records move with them.
  bool SetParent(CQXTransformId id, CQXTransformId parentId);

  CQXTransformComponent* GetComponent(CQXTransformId id);
  bool IsValid(CQXTransformId id) const;
  // kNoPosition for an unknown id.
  uint32_t GetDenseIndex(CQXTransformId id) const;
  uint32_t GetDescendantCount(CQXTransformId id) const;
  // Whether ancestorId is met walking up from id's parent to the root (id itself does not count).
  bool IsDescendantOf(CQXTransformId id, CQXTransformId ancestorId) const;

  bool IsLocalDirty(CQXTransformId id) const;
  bool IsWorldDirty(CQXTransformId id) const;
  const CQXDirtyRangeSet& GetLocalDirtySet() const;
  const CQXDirtyRangeSet& GetWorldDirtySet() const;
  // The local matrix of id and the world matrices of its subtree go stale; ignored for the root.
  void MarkDirty(CQXTransformId id);

  // Brings the local matrix of id up to date.
  void UpdateLocal(CQXTransformId id);
  // Brings the world matrix of id up to date, recomputing the stale ones on its parent chain
  // first (what a single node asks between frames).
  void UpdateWorld(CQXTransformId id);
  // Recomputes every stale matrix in one forward pass (once per frame); false, doing nothing, when
  // no world matrix was stale.
  bool UpdateAll();

 private:
  class Priv;
  std::unique_ptr<Priv> m_priv;
};
