#pragma once
// The transforms of a scene's nodes, kept out of the nodes in one store.
//
// Each scene manager owns one system; a node reaches its transform through a CQXTransform handle
// (QxTransform.h). Records stay in the slot they were created in, reused once freed, and are
// linked into a tree (each knows its parent, first and last child and siblings), so reparenting a
// subtree relinks one record and the counts along two chains of ancestors, however many records
// the store holds: a list of a hundred thousand items moves its recycled views in and out without
// touching the other records.
//
// Which matrices are stale is told by stamps from one counter: a record's world matrix is stale
// when the record or an ancestor was marked since it was computed, or an ancestor's was computed
// after it. Marking a record (MarkDirty, a move) stamps it alone and lists it; the once-per-frame
// UpdateAll recomputes the subtrees of the listed records, and does nothing when none is listed.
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

// A slot of the store and the generation of its occupant.
struct CQXComponentId {
  uint32_t index = 0;
  uint32_t generation = 0;
  bool operator==(const CQXComponentId&) const = default;
};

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
  static constexpr uint32_t kInitialCapacity = 512;

  // ownerSlot is where the owner keeps this system; handles refer to the slot rather than to the
  // system, so the owner may replace the system.
  explicit CQXTransformSystem(std::unique_ptr<CQXTransformSystem>* ownerSlot);
  ~CQXTransformSystem();
  CQXTransformSystem(const CQXTransformSystem&) = delete;
  CQXTransformSystem& operator=(const CQXTransformSystem&) = delete;

  std::unique_ptr<CQXTransformSystem>* GetOwnerSlot() const;
  CQXTransformId GetRootId() const;
  // The records alive, the root among them.
  uint32_t GetCount() const;
  // The slots the store has room for; doubles when a record needs a slot beyond them.
  uint32_t GetCapacity() const;

  // A fresh transform as the last child of the root, in the last freed slot (a generation on) or
  // a new one.
  CQXTransformId Create();
  // Removes the transform and its whole subtree; the root and unknown ids are ignored.
  void Destroy(CQXTransformId id);
  // Makes id the last child of parentId. Refused (false, logged) for unknown ids and when
  // parentId is id itself or lies in id's subtree. The subtree's world matrices are stale
  // afterwards.
  bool SetParent(CQXTransformId id, CQXTransformId parentId);

  CQXTransformComponent* GetComponent(CQXTransformId id);
  bool IsValid(CQXTransformId id) const;
  uint32_t GetDescendantCount(CQXTransformId id) const;
  // Whether ancestorId is met walking up from id's parent to the root (id itself does not count).
  bool IsDescendantOf(CQXTransformId id, CQXTransformId ancestorId) const;

  bool IsLocalDirty(CQXTransformId id) const;
  // Walks id's chain of ancestors.
  bool IsWorldDirty(CQXTransformId id) const;
  // The local matrix of id and the world matrices of its subtree go stale; ignored for the root.
  void MarkDirty(CQXTransformId id);

  // Brings the local matrix of id up to date.
  void UpdateLocal(CQXTransformId id);
  // Brings the world matrix of id up to date, recomputing the stale ones on its parent chain
  // first (what a single node asks between frames).
  void UpdateWorld(CQXTransformId id);
  // Recomputes every stale matrix, parents before children (once per frame); false, doing
  // nothing, when no record was marked since the last time.
  bool UpdateAll();

 private:
  class Priv;
  std::unique_ptr<Priv> m_priv;
};
