#include "scene/manager/QxScenePickIndex.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "gpu/QxAABB.h"
#include "scene/node/QxSceneNode.h"
#include "signal/event/QxInputEvent.h"

namespace {

// Children per leaf of a tree.
constexpr size_t kLeafChildren = 4;

// Per thread: a pick on another thread (none is expected) must not read an index it does not own.
thread_local CQXScenePickIndex* g_active = nullptr;

bool IsFinite(const CQXAABB& box) {
  for (int axis = 0; axis < 3; ++axis) {
    if (!std::isfinite(box.GetMin()[axis]) || !std::isfinite(box.GetMax()[axis])) return false;
  }
  return true;
}

// A box a little larger on every side: rounding in the slab test must not let the tree miss what
// the child's own test would hit.
CQXAABB Widened(const CQXAABB& box) {
  glm::vec3 low = box.GetMin();
  glm::vec3 high = box.GetMax();
  for (int axis = 0; axis < 3; ++axis) {
    const float margin = 1.0e-3f + 1.0e-5f * std::max(std::fabs(low[axis]), std::fabs(high[axis]));
    low[axis] -= margin;
    high[axis] += margin;
  }
  return CQXAABB(low, high);
}

}  // namespace

// The children of one parent: the widened boxes of those that have finite ones, in a tree whose
// leaves hold their draw-child indices, and the indices of those whose box the tree cannot hold.
struct CQXScenePickIndex::Tree {
  struct Branch {
    CQXAABB box;
    // A leaf's children are order[first, first + count); a branch's halves are the next branch
    // and the one at second.
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t second = 0;
  };

  size_t childCount = 0;
  std::vector<CQXAABB> boxes;
  // The boxes' centres, which the halving compares.
  std::vector<glm::vec3> centres;
  std::vector<int32_t> order;
  std::vector<Branch> branches;
  std::vector<int32_t> unbounded;

  void Build(uint32_t first, uint32_t count) {
    const size_t at = branches.size();
    branches.emplace_back();
    CQXAABB box = boxes[static_cast<size_t>(order[first])];
    glm::vec3 lowCentre = centres[static_cast<size_t>(order[first])];
    glm::vec3 highCentre = lowCentre;
    for (uint32_t i = first + 1; i < first + count; ++i) {
      const auto child = static_cast<size_t>(order[i]);
      box.Union(boxes[child]);
      lowCentre = glm::min(lowCentre, centres[child]);
      highCentre = glm::max(highCentre, centres[child]);
    }
    branches[at].box = box;
    if (count <= kLeafChildren) {
      branches[at].first = first;
      branches[at].count = count;
      return;
    }
    const glm::vec3 spread = highCentre - lowCentre;
    const int axis = spread.x >= spread.y && spread.x >= spread.z ? 0 : (spread.y >= spread.z ? 1 : 2);
    const uint32_t half = count / 2;
    std::nth_element(order.begin() + first, order.begin() + first + half, order.begin() + first + count,
                     [this, axis](int32_t a, int32_t b) {
                       return centres[static_cast<size_t>(a)][axis] < centres[static_cast<size_t>(b)][axis];
                     });
    Build(first, half);
    branches[at].second = static_cast<uint32_t>(branches.size());
    Build(first + half, count - half);
  }

  void Collect(const CQXRay& ray, std::vector<int32_t>& indices) const {
    indices.insert(indices.end(), unbounded.begin(), unbounded.end());
    if (branches.empty()) return;
    uint32_t stack[64];
    size_t depth = 0;
    stack[depth++] = 0;
    while (depth != 0) {
      const uint32_t at = stack[--depth];
      const Branch& branch = branches[at];
      if (!branch.box.IntersectRay(ray, nullptr)) continue;
      if (branch.count != 0) {
        for (uint32_t i = branch.first; i < branch.first + branch.count; ++i) {
          const int32_t child = order[i];
          if (boxes[static_cast<size_t>(child)].IntersectRay(ray, nullptr)) indices.push_back(child);
        }
        continue;
      }
      stack[depth++] = at + 1;
      stack[depth++] = branch.second;
    }
  }
};

CQXScenePickIndex::CQXScenePickIndex() {
  if (g_active != nullptr) return;
  g_active = this;
  m_active = true;
}

CQXScenePickIndex::~CQXScenePickIndex() {
  if (m_active) g_active = nullptr;
}

CQXScenePickIndex* CQXScenePickIndex::GetActive() { return g_active; }

const CQXScenePickIndex::Tree& CQXScenePickIndex::TreeOf(CQXSceneNode& parent) {
  std::unique_ptr<Tree>& slot = m_trees[&parent];
  const size_t count = parent.GetDrawChildCount();
  if (slot != nullptr && slot->childCount == count) return *slot;
  slot = std::make_unique<Tree>();
  Tree& tree = *slot;
  tree.childCount = count;
  tree.boxes.resize(count);
  tree.centres.resize(count);
  for (size_t i = 0; i < count; ++i) {
    CQXSceneNode* child = parent.GetDrawChild(static_cast<int32_t>(i));
    if (child == nullptr) continue;
    const CQXAABB& box = child->GetWorldBoundingBox();
    // A box without volume is never hit: such a child is out of range for every ray.
    if (!box.IsValid()) continue;
    if (!IsFinite(box)) {
      tree.unbounded.push_back(static_cast<int32_t>(i));
      continue;
    }
    tree.boxes[i] = Widened(box);
    tree.centres[i] = tree.boxes[i].GetCenter();
    tree.order.push_back(static_cast<int32_t>(i));
  }
  // Balanced halves: a tree of 2^64 leaves is far deeper than any child list.
  if (!tree.order.empty()) tree.Build(0, static_cast<uint32_t>(tree.order.size()));
  return tree;
}

void CQXScenePickIndex::FindChildrenOnRay(CQXSceneNode& parent, const CQXRay& ray, std::vector<int32_t>& indices) {
  indices.clear();
  TreeOf(parent).Collect(ray, indices);
  std::sort(indices.begin(), indices.end(), std::greater<>());
}

CQXSceneNode* CQXScenePickIndex::RememberCamera(const CQXSceneNode& parent,
                                                CQXSceneNode* (*find)(const CQXSceneNode&)) {
  Facts& facts = m_facts[&parent];
  if (!facts.cameraKnown) {
    facts.camera = find(parent);
    facts.cameraKnown = true;
  }
  return facts.camera;
}

bool CQXScenePickIndex::RememberAdjustmentLayer(const CQXSceneNode& parent, bool (*find)(const CQXSceneNode&)) {
  Facts& facts = m_facts[&parent];
  if (!facts.adjustmentLayerKnown) {
    facts.adjustmentLayer = find(parent);
    facts.adjustmentLayerKnown = true;
  }
  return facts.adjustmentLayer;
}
