#include "scene/transform/QxTransformSystem.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include <glm/ext/quaternion_common.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

#include "foundation/diagnostics/QxLog.h"

namespace {

constexpr const char* kTransformSystemTag = "CQXTransformSystem";
constexpr float kRadiansPerDegree = 0.017453292f;

bool IsNegligible(float value) { return std::fabs(value) < FLT_EPSILON; }

bool IsIdentity(const glm::quat& q) {
  return IsNegligible(q.x) && IsNegligible(q.y) && IsNegligible(q.z) && IsNegligible(q.w - 1.0f);
}

// r × (rotation about one axis by degrees); a, b are the two axes the rotation mixes, in the order
// that gives GLM's right-handed rotation matrices.
void RotateAbout(glm::mat3& r, int a, int b, float degrees) {
  if (IsNegligible(degrees)) return;
  const float radians = degrees * kRadiansPerDegree;
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  const glm::vec3 columnA = r[a];
  const glm::vec3 columnB = r[b];
  r[a] = columnA * c + columnB * s;
  r[b] = columnB * c - columnA * s;
}

void ComputeLocal(CQXTransformComponent& c) {
  glm::mat3 r(1.0f);
  if (!IsIdentity(c.orientation)) r = glm::mat3_cast(c.orientation);
  RotateAbout(r, 1, 2, c.rotation.x);
  RotateAbout(r, 2, 0, c.rotation.y);
  RotateAbout(r, 0, 1, c.rotation.z);
  r[0] *= c.scale.x;
  r[1] *= c.scale.y;
  r[2] *= c.scale.z;
  glm::vec3 translation = c.position;
  if (!IsNegligible(c.pivot.x) || !IsNegligible(c.pivot.y) || !IsNegligible(c.pivot.z)) {
    translation -= r * c.pivot;
  }
  glm::mat4& m = c.localMatrix;
  m[0] = glm::vec4(r[0], 0.0f);
  m[1] = glm::vec4(r[1], 0.0f);
  m[2] = glm::vec4(r[2], 0.0f);
  m[3] = glm::vec4(translation, 1.0f);
}

// parent × local for matrices whose bottom row is (0, 0, 0, 1), as every local and world matrix
// here is: the same values as the full product for a little over half the multiplications.
void ComputeWorld(const glm::mat4& parent, CQXTransformComponent& c) {
  const glm::mat4& l = c.localMatrix;
  glm::mat4& w = c.worldMatrix;
  for (int column = 0; column < 4; ++column) {
    const glm::vec4 result = parent[0] * l[column].x + parent[1] * l[column].y + parent[2] * l[column].z;
    w[column] = column == 3 ? result + parent[3] : result;
  }
}

}  // namespace

class CQXTransformSystem::Priv {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // The bookkeeping of a slot, apart from its record so that the walks over the tree read little
  // memory besides the matrices they compute.
  struct Slot {
    uint32_t generation = 0;
    bool alive = false;
    bool localDirty = false;
    // In the list of marked records.
    bool listed = false;
    // The tree: the record's parent id's slot, children and siblings.
    uint32_t parent = kNone;
    uint32_t firstChild = kNone;
    uint32_t lastChild = kNone;
    uint32_t next = kNone;
    uint32_t previous = kNone;
    // When the world matrix was last computed, and when the record was last marked.
    uint64_t worldStamp = 0;
    uint64_t markStamp = 0;
  };

  std::unique_ptr<CQXTransformSystem>* ownerSlot = nullptr;
  CQXTransformId root;
  std::vector<Slot> slots;
  std::vector<CQXTransformComponent> records;
  std::vector<uint32_t> freeSlots;
  uint32_t count = 0;
  uint32_t capacity = kInitialCapacity;
  uint64_t clock = 0;
  // The records marked since the last UpdateAll, each once.
  std::vector<uint32_t> marked;
  // Room for UpdateAll's walks, kept from frame to frame.
  std::vector<uint32_t> chain;

  // The slot of id, kNone for a stale or unknown id.
  uint32_t Find(CQXTransformId id) const {
    if (id.index >= slots.size()) return kNone;
    const Slot& slot = slots[id.index];
    return slot.alive && slot.generation == id.generation ? id.index : kNone;
  }

  uint32_t ParentOf(uint32_t s) const { return slots[s].parent; }

  // Adds delta records to the subtree counts of s and of every ancestor of it.
  void AddToSubtrees(uint32_t s, int64_t delta) {
    for (uint32_t steps = 0; s != kNone && steps <= slots.size(); ++steps) {
      CQXTransformComponent& record = records[s];
      record.descendantCount = static_cast<uint32_t>(record.descendantCount + delta);
      if (s == root.index) return;
      s = ParentOf(s);
    }
  }

  void Link(uint32_t s, uint32_t parent) {
    Slot& slot = slots[s];
    Slot& p = slots[parent];
    records[s].parent = CQXTransformId{parent, p.generation};
    slot.parent = parent;
    slot.previous = p.lastChild;
    slot.next = kNone;
    if (p.lastChild != kNone) {
      slots[p.lastChild].next = s;
    } else {
      p.firstChild = s;
    }
    p.lastChild = s;
    records[parent].childCount += 1;
  }

  void Unlink(uint32_t s) {
    Slot& slot = slots[s];
    Slot& p = slots[ParentOf(s)];
    if (slot.previous != kNone) {
      slots[slot.previous].next = slot.next;
    } else {
      p.firstChild = slot.next;
    }
    if (slot.next != kNone) {
      slots[slot.next].previous = slot.previous;
    } else {
      p.lastChild = slot.previous;
    }
    records[slot.parent].childCount -= 1;
    slot.previous = kNone;
    slot.next = kNone;
  }

  void Mark(uint32_t s) {
    Slot& slot = slots[s];
    slot.markStamp = ++clock;
    if (slot.listed) return;
    slot.listed = true;
    marked.push_back(s);
  }

  // Stale while its parent is not: marked or its parent computed since it was.
  bool IsStaleUnderFreshParent(uint32_t s) const {
    const Slot& slot = slots[s];
    return slot.markStamp > slot.worldStamp || slots[ParentOf(s)].worldStamp > slot.worldStamp;
  }

  void Recompute(uint32_t s) {
    Slot& slot = slots[s];
    if (slot.localDirty) {
      ComputeLocal(records[s]);
      slot.localDirty = false;
    }
    ComputeWorld(records[slot.parent].worldMatrix, records[s]);
    slot.worldStamp = ++clock;
  }

  // Brings every stale world matrix of the subtree of s, whose parent's is fresh, up to date. The
  // children of a record recomputed here are recomputed without asking, and leaves at once, off
  // the stack.
  struct Step {
    uint32_t slot;
    bool parentRecomputed;
  };
  std::vector<Step> stack;
  void RecomputeSubtree(uint32_t s) {
    stack.clear();
    stack.push_back(Step{s, false});
    while (!stack.empty()) {
      const Step step = stack.back();
      stack.pop_back();
      const bool recompute = step.parentRecomputed || IsStaleUnderFreshParent(step.slot);
      if (recompute) Recompute(step.slot);
      for (uint32_t child = slots[step.slot].firstChild; child != kNone; child = slots[child].next) {
        if (slots[child].firstChild != kNone) {
          stack.push_back(Step{child, recompute});
        } else if (recompute || IsStaleUnderFreshParent(child)) {
          Recompute(child);
        }
      }
    }
  }

  static void LogIndexNotFound(CQXTransformId id) {
    QX_LOG(kTransformSystemTag, CQXLogSeverity::Error, "Index not found for transform ID: (%d,%d)", id.index,
           id.generation);
  }
};

CQXTransformSystem::CQXTransformSystem(std::unique_ptr<CQXTransformSystem>* ownerSlot)
    : m_priv(std::make_unique<Priv>()) {
  Priv& p = *m_priv;
  p.ownerSlot = ownerSlot;
  p.slots.reserve(kInitialCapacity);
  p.records.reserve(kInitialCapacity);
  p.slots.emplace_back();
  p.records.emplace_back();
  p.slots[0].alive = true;
  p.count = 1;
  p.root = CQXTransformId{0, 0};
}

CQXTransformSystem::~CQXTransformSystem() = default;

std::unique_ptr<CQXTransformSystem>* CQXTransformSystem::GetOwnerSlot() const { return m_priv->ownerSlot; }
CQXTransformId CQXTransformSystem::GetRootId() const { return m_priv->root; }
uint32_t CQXTransformSystem::GetCount() const { return m_priv->count; }
uint32_t CQXTransformSystem::GetCapacity() const { return m_priv->capacity; }

CQXTransformId CQXTransformSystem::Create() {
  Priv& p = *m_priv;
  uint32_t s = 0;
  if (!p.freeSlots.empty()) {
    s = p.freeSlots.back();
    p.freeSlots.pop_back();
  } else {
    s = static_cast<uint32_t>(p.slots.size());
    if (s == p.capacity) p.capacity *= 2;
    p.slots.emplace_back();
    p.records.emplace_back();
  }
  Priv::Slot& slot = p.slots[s];
  // A freed slot may still stand in the list of marked records: it stays there once.
  const bool listed = slot.listed;
  const uint32_t generation = slot.generation;
  slot = Priv::Slot{};
  slot.listed = listed;
  slot.generation = generation;
  slot.alive = true;
  p.records[s] = CQXTransformComponent{};
  ++p.count;
  p.Link(s, p.root.index);
  p.AddToSubtrees(p.root.index, 1);
  const CQXTransformId id{s, generation};
  MarkDirty(id);
  return id;
}

void CQXTransformSystem::Destroy(CQXTransformId id) {
  Priv& p = *m_priv;
  const uint32_t s = p.Find(id);
  if (s == Priv::kNone || s == p.root.index) return;
  const uint32_t parent = p.ParentOf(s);
  p.AddToSubtrees(parent, -int64_t{p.records[s].descendantCount + 1});
  p.Unlink(s);
  std::vector<uint32_t> stack{s};
  while (!stack.empty()) {
    const uint32_t top = stack.back();
    stack.pop_back();
    Priv::Slot& slot = p.slots[top];
    for (uint32_t child = slot.firstChild; child != Priv::kNone; child = p.slots[child].next) stack.push_back(child);
    slot.alive = false;
    ++slot.generation;
    --p.count;
    p.freeSlots.push_back(top);
  }
}

bool CQXTransformSystem::SetParent(CQXTransformId id, CQXTransformId parentId) {
  if (id == parentId || IsDescendantOf(parentId, id)) {
    QX_LOG(kTransformSystemTag, CQXLogSeverity::Error,
           "Cannot be parented to a child transform: transformID (%d,%d), parentID (%d,%d)", id.index, id.generation,
           parentId.index, parentId.generation);
    return false;
  }
  Priv& p = *m_priv;
  const uint32_t s = p.Find(id);
  if (s == Priv::kNone) {
    Priv::LogIndexNotFound(id);
    return false;
  }
  const uint32_t parent = p.Find(parentId);
  if (parent == Priv::kNone) {
    Priv::LogIndexNotFound(parentId);
    return false;
  }
  const int64_t n = int64_t{p.records[s].descendantCount} + 1;
  p.AddToSubtrees(p.ParentOf(s), -n);
  p.Unlink(s);
  p.Link(s, parent);
  p.AddToSubtrees(parent, n);
  // The subtree's world matrices hang on the new parent now; no other matrix changed.
  p.Mark(s);
  return true;
}

CQXTransformComponent* CQXTransformSystem::GetComponent(CQXTransformId id) {
  const uint32_t s = m_priv->Find(id);
  return s == Priv::kNone ? nullptr : &m_priv->records[s];
}

bool CQXTransformSystem::IsValid(CQXTransformId id) const { return m_priv->Find(id) != Priv::kNone; }

uint32_t CQXTransformSystem::GetDescendantCount(CQXTransformId id) const {
  const uint32_t s = m_priv->Find(id);
  return s == Priv::kNone ? 0 : m_priv->records[s].descendantCount;
}

bool CQXTransformSystem::IsDescendantOf(CQXTransformId id, CQXTransformId ancestorId) const {
  const Priv& p = *m_priv;
  uint32_t s = p.Find(id);
  // The bound guards against a damaged chain.
  for (uint32_t steps = 0; s != Priv::kNone && s != p.root.index && steps < p.slots.size(); ++steps) {
    const CQXTransformId parent = p.records[s].parent;
    if (parent == ancestorId) return true;
    s = p.Find(parent);
  }
  return false;
}

bool CQXTransformSystem::IsLocalDirty(CQXTransformId id) const {
  const uint32_t s = m_priv->Find(id);
  return s != Priv::kNone && m_priv->slots[s].localDirty;
}

bool CQXTransformSystem::IsWorldDirty(CQXTransformId id) const {
  const Priv& p = *m_priv;
  const uint32_t s = p.Find(id);
  if (s == Priv::kNone || s == p.root.index) return false;
  const uint64_t computed = p.slots[s].worldStamp;
  for (uint32_t r = s; r != p.root.index; r = p.ParentOf(r)) {
    const Priv::Slot& slot = p.slots[r];
    if (slot.markStamp > computed || (r != s && slot.worldStamp > computed)) return true;
  }
  return false;
}

void CQXTransformSystem::MarkDirty(CQXTransformId id) {
  Priv& p = *m_priv;
  const uint32_t s = p.Find(id);
  if (s == Priv::kNone || s == p.root.index) return;
  p.slots[s].localDirty = true;
  p.Mark(s);
}

void CQXTransformSystem::UpdateLocal(CQXTransformId id) {
  Priv& p = *m_priv;
  const uint32_t s = p.Find(id);
  if (s == Priv::kNone || s == p.root.index) return;
  ComputeLocal(p.records[s]);
  p.slots[s].localDirty = false;
}

void CQXTransformSystem::UpdateWorld(CQXTransformId id) {
  Priv& p = *m_priv;
  const uint32_t s = p.Find(id);
  if (s == Priv::kNone || s == p.root.index) return;
  constexpr uint32_t kInlineDepth = 32;
  uint32_t inlineChain[kInlineDepth];
  std::vector<uint32_t> longChain;
  uint32_t depth = 0;
  for (uint32_t r = s; r != p.root.index; r = p.ParentOf(r)) {
    if (depth < kInlineDepth) {
      inlineChain[depth] = r;
    } else {
      if (longChain.empty()) longChain.assign(inlineChain, inlineChain + kInlineDepth);
      longChain.push_back(r);
    }
    ++depth;
  }
  const uint32_t* chain = depth <= kInlineDepth ? inlineChain : longChain.data();
  // From the top down: a record recomputed leaves each one below it stale in turn.
  for (uint32_t i = depth; i-- > 0;) {
    if (p.IsStaleUnderFreshParent(chain[i])) p.Recompute(chain[i]);
  }
}

bool CQXTransformSystem::UpdateAll() {
  Priv& p = *m_priv;
  if (p.marked.empty()) return false;
  std::vector<uint32_t>& chain = p.chain;
  for (size_t i = 0; i < p.marked.size(); ++i) {
    const uint32_t s = p.marked[i];
    p.slots[s].listed = false;
    if (!p.slots[s].alive) continue;
    // Recomputed from its topmost stale ancestor, or itself: an ancestor's computation for a
    // single node may have left the rest of its subtree stale.
    chain.clear();
    for (uint32_t r = s; r != p.root.index; r = p.ParentOf(r)) chain.push_back(r);
    uint32_t start = s;
    for (size_t k = chain.size(); k-- > 0;) {
      if (p.IsStaleUnderFreshParent(chain[k])) {
        start = chain[k];
        break;
      }
    }
    p.RecomputeSubtree(start);
  }
  p.marked.clear();
  return true;
}
