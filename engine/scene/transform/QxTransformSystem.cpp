#include "scene/transform/QxTransformSystem.h"

#include <cfloat>
#include <cmath>

#include <glm/ext/quaternion_common.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

#include "scene/transform/QxDirtyRangeSet.h"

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
    const glm::vec4 result =
        parent[0] * l[column].x + parent[1] * l[column].y + parent[2] * l[column].z;
    w[column] = column == 3 ? result + parent[3] : result;
  }
}

}  // namespace

class CQXTransformSystem::Priv {
 public:
  std::unique_ptr<CQXTransformSystem>* ownerSlot = nullptr;
  CQXTransformId root;
  CQXComponentPool<CQXTransformComponent> pool;
  CQXDirtyRangeSet localDirty;
  CQXDirtyRangeSet worldDirty;

  uint32_t DescendantCount(uint32_t position) const { return pool.At(position).descendantCount; }

  // Adds delta records to the subtree counts of first and of every ancestor of it. A parent
  // always stands before its child, so the walk ends within count steps; the bound guards against
  // a damaged chain all the same.
  void AddToSubtrees(CQXTransformId first, int64_t delta) {
    uint32_t p = pool.GetPosition(first);
    for (uint32_t steps = 0; p != kNoPosition && steps <= pool.GetCount(); ++steps) {
      CQXTransformComponent& component = pool.At(p);
      component.descendantCount = static_cast<uint32_t>(component.descendantCount + delta);
      if (p == 0) return;
      p = pool.GetPosition(component.parent);
    }
  }

  static void LogIndexNotFound(CQXTransformId id) {
    QxLog("", "", 0, kTransformSystemTag, CQXLogSeverity::Error, "Index not found for transform ID: (%d,%d)",
          id.index, id.generation);
  }
};

CQXTransformSystem::CQXTransformSystem(std::unique_ptr<CQXTransformSystem>* ownerSlot)
    : m_priv(std::make_unique<Priv>()) {
  m_priv->ownerSlot = ownerSlot;
  m_priv->root = m_priv->pool.Create();
}

CQXTransformSystem::~CQXTransformSystem() = default;

std::unique_ptr<CQXTransformSystem>* CQXTransformSystem::GetOwnerSlot() const {
  return m_priv->ownerSlot;
}
CQXTransformId CQXTransformSystem::GetRootId() const { return m_priv->root; }
uint32_t CQXTransformSystem::GetCount() const { return m_priv->pool.GetCount(); }
uint32_t CQXTransformSystem::GetCapacity() const { return m_priv->pool.GetCapacity(); }

CQXTransformId CQXTransformSystem::Create() {
  const CQXTransformId id = m_priv->pool.Create();
  CQXTransformComponent* root = m_priv->pool.Get(m_priv->root);
  root->childCount += 1;
  root->descendantCount += 1;
  m_priv->pool.Get(id)->parent = m_priv->root;
  MarkDirty(id);
  return id;
}

void CQXTransformSystem::Destroy(CQXTransformId id) {
  const uint32_t p = GetDenseIndex(id);
  if (p == kNoPosition || id == m_priv->root) return;
  const uint32_t d = m_priv->DescendantCount(p);
  const CQXTransformId parentId = m_priv->pool.At(p).parent;
  if (!m_priv->pool.RemoveRange(p, d + 1)) return;
  if (CQXTransformComponent* parent = m_priv->pool.Get(parentId)) parent->childCount -= 1;
  m_priv->AddToSubtrees(parentId, -int64_t{d + 1});
  // The marks behind the subtree move down with their records, so they keep naming them.
  m_priv->localDirty.RemoveAndClose(p, p + d);
  m_priv->worldDirty.RemoveAndClose(p, p + d);
}

bool CQXTransformSystem::SetParent(CQXTransformId id, CQXTransformId parentId) {
  if (id == parentId || IsDescendantOf(parentId, id)) {
    QxLog("", "", 0, kTransformSystemTag, CQXLogSeverity::Error,
          "Cannot be parented to a child transform: transformID (%d,%d), parentID (%d,%d)",
          id.index, id.generation, parentId.index, parentId.generation);
    return false;
  }
  CQXComponentPool<CQXTransformComponent>& pool = m_priv->pool;
  const uint32_t p = pool.GetPosition(id);
  if (p == kNoPosition) {
    Priv::LogIndexNotFound(id);
    return false;
  }
  const uint32_t parentPosition = pool.GetPosition(parentId);
  if (parentPosition == kNoPosition) {
    Priv::LogIndexNotFound(parentId);
    return false;
  }
  // Where the new parent's subtree ends, measured before the counts change.
  const uint32_t dest = parentPosition + m_priv->DescendantCount(parentPosition) + 1;
  const uint32_t n = m_priv->DescendantCount(p) + 1;

  CQXTransformComponent& component = pool.At(p);
  const CQXTransformId oldParentId = component.parent;
  if (CQXTransformComponent* oldParent = pool.Get(oldParentId)) oldParent->childCount -= 1;
  pool.At(parentPosition).childCount += 1;
  component.parent = parentId;
  m_priv->AddToSubtrees(oldParentId, -int64_t{n});
  m_priv->AddToSubtrees(parentId, n);
  // The marks follow their records; the subtree's world matrices hang on the new parent now. No
  // other matrix changed, so a move in a store of many thousand records recomputes only these.
  const bool stays = dest >= p && dest <= p + n;
  const uint32_t newStart = stays ? p : pool.MoveRange(p, n, dest);
  m_priv->localDirty.MoveBlock(p, n, newStart);
  m_priv->worldDirty.MoveBlock(p, n, newStart);
  m_priv->worldDirty.Add(newStart, newStart + n - 1);
  return true;
}

CQXTransformComponent* CQXTransformSystem::GetComponent(CQXTransformId id) {
  return m_priv->pool.Get(id);
}

bool CQXTransformSystem::IsValid(CQXTransformId id) const { return m_priv->pool.IsValid(id); }

uint32_t CQXTransformSystem::GetDenseIndex(CQXTransformId id) const {
  return m_priv->pool.GetPosition(id);
}

uint32_t CQXTransformSystem::GetDescendantCount(CQXTransformId id) const {
  const uint32_t p = GetDenseIndex(id);
  return p == kNoPosition ? 0 : m_priv->DescendantCount(p);
}

bool CQXTransformSystem::IsDescendantOf(CQXTransformId id, CQXTransformId ancestorId) const {
  const CQXComponentPool<CQXTransformComponent>& pool = m_priv->pool;
  uint32_t p = pool.GetPosition(id);
  // A parent always stands before its child, so the walk ends within count steps; the bound
  // guards against a damaged chain all the same.
  for (uint32_t steps = 0; p != kNoPosition && p != 0 && steps < pool.GetCount(); ++steps) {
    const CQXTransformId parent = pool.At(p).parent;
    if (parent == ancestorId) return true;
    p = pool.GetPosition(parent);
  }
  return false;
}

bool CQXTransformSystem::IsLocalDirty(CQXTransformId id) const {
  const uint32_t p = GetDenseIndex(id);
  return p != kNoPosition && m_priv->localDirty.Contains(p);
}

bool CQXTransformSystem::IsWorldDirty(CQXTransformId id) const {
  const uint32_t p = GetDenseIndex(id);
  return p != kNoPosition && m_priv->worldDirty.Contains(p);
}

const CQXDirtyRangeSet& CQXTransformSystem::GetLocalDirtySet() const { return m_priv->localDirty; }
const CQXDirtyRangeSet& CQXTransformSystem::GetWorldDirtySet() const { return m_priv->worldDirty; }

void CQXTransformSystem::MarkDirty(CQXTransformId id) {
  const uint32_t p = GetDenseIndex(id);
  if (p == kNoPosition || id == m_priv->root) return;
  m_priv->localDirty.Add(p, p);
  m_priv->worldDirty.Add(p, p + m_priv->DescendantCount(p));
}

void CQXTransformSystem::UpdateLocal(CQXTransformId id) {
  const uint32_t p = GetDenseIndex(id);
  if (p == kNoPosition || id == m_priv->root) return;
  ComputeLocal(m_priv->pool.At(p));
  m_priv->localDirty.Remove(p, p);
}

void CQXTransformSystem::UpdateWorld(CQXTransformId id) {
  CQXComponentPool<CQXTransformComponent>& pool = m_priv->pool;
  uint32_t p = pool.GetPosition(id);
  if (p == kNoPosition || id == m_priv->root) return;
  // Collect the stale part of the chain first, so that a broken chain changes nothing.
  constexpr uint32_t kInlineDepth = 32;
  uint32_t inlineChain[kInlineDepth];
  std::vector<uint32_t> longChain;
  uint32_t depth = 0;
  auto push = [&](uint32_t position) {
    if (depth < kInlineDepth) {
      inlineChain[depth] = position;
    } else {
      if (longChain.empty()) longChain.assign(inlineChain, inlineChain + kInlineDepth);
      longChain.push_back(position);
    }
    ++depth;
  };
  for (uint32_t steps = 0; p != 0 && steps < pool.GetCount(); ++steps) {
    if (m_priv->localDirty.Contains(p) || m_priv->worldDirty.Contains(p)) push(p);
    const CQXTransformId parent = pool.At(p).parent;
    p = pool.GetPosition(parent);
    if (p == kNoPosition) {
      Priv::LogIndexNotFound(parent);
      return;
    }
  }
  const uint32_t* chain = depth <= kInlineDepth ? inlineChain : longChain.data();
  for (uint32_t i = depth; i-- > 0;) {
    const uint32_t position = chain[i];
    CQXTransformComponent& component = pool.At(position);
    if (m_priv->localDirty.Contains(position)) {
      ComputeLocal(component);
      m_priv->localDirty.Remove(position, position);
    }
    m_priv->worldDirty.Remove(position, position);
    ComputeWorld(pool.At(pool.GetPosition(component.parent)).worldMatrix, component);
  }
}

bool CQXTransformSystem::UpdateAll() {
  CQXDirtyRangeSet& worldDirty = m_priv->worldDirty;
  if (worldDirty.IsEmpty()) return false;
  CQXComponentPool<CQXTransformComponent>& pool = m_priv->pool;
  const uint32_t count = pool.GetCount();
  for (const CQXDirtyRangeSet::Range& range : m_priv->localDirty.GetRanges()) {
    // The root keeps its identity matrices.
    for (uint32_t p = range.first == 0 ? 1 : range.first; p <= range.last && p < count; ++p) {
      ComputeLocal(pool.At(p));
    }
  }
  m_priv->localDirty.Clear();
  for (const CQXDirtyRangeSet::Range& range : worldDirty.GetRanges()) {
    for (uint32_t p = range.first == 0 ? 1 : range.first; p <= range.last && p < count; ++p) {
      CQXTransformComponent& component = pool.At(p);
      const uint32_t parent = pool.GetPosition(component.parent);
      if (parent == kNoPosition) continue;
      ComputeWorld(pool.At(parent).worldMatrix, component);
    }
  }
  worldDirty.Clear();
  return true;
}
