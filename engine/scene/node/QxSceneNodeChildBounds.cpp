#include "scene/node/QxSceneNodeChildBounds.h"

#include <cmath>

// Below this many children the plain walk over them costs less than the bookkeeping.
static constexpr size_t kChildBoundsMinChildren = 64;

bool CQXSceneNode::ChildBounds::Count(const CQXAABB& counted) {
  const glm::vec3& low = counted.GetMin();
  const glm::vec3& high = counted.GetMax();
  for (int axis = 0; axis < 3; ++axis) {
    if (std::isnan(low[axis]) || std::isnan(high[axis])) return false;
  }
  if (boxes == 0) {
    box = counted;
    for (uint32_t& face : faces) face = 1;
    boxes = 1;
    return true;
  }
  const glm::vec3 unitedLow = box.GetMin();
  const glm::vec3 unitedHigh = box.GetMax();
  for (int axis = 0; axis < 3; ++axis) {
    if (low[axis] < unitedLow[axis]) {
      faces[axis] = 1;
    } else if (low[axis] == unitedLow[axis]) {
      ++faces[axis];
    }
    if (high[axis] > unitedHigh[axis]) {
      faces[3 + axis] = 1;
    } else if (high[axis] == unitedHigh[axis]) {
      ++faces[3 + axis];
    }
  }
  box.Union(counted);
  ++boxes;
  return true;
}

bool CQXSceneNode::ChildBounds::Uncount(const CQXAABB& counted) {
  if (boxes == 0) return false;
  if (--boxes == 0) {
    ClearCounts();
    return true;
  }
  bool kept = true;
  for (int axis = 0; axis < 3; ++axis) {
    if (counted.GetMin()[axis] == box.GetMin()[axis] && --faces[axis] == 0) kept = false;
    if (counted.GetMax()[axis] == box.GetMax()[axis] && --faces[3 + axis] == 0) kept = false;
  }
  return kept;
}

void CQXSceneNode::ChildBounds::ClearCounts() {
  box = CQXAABB();
  boxes = 0;
  for (uint32_t& face : faces) face = 0;
}

bool CQXSceneNode::ChildBoxOf(CQXSceneNode& child, CQXAABB& box) {
  box = child.GetLocalBoundingBox();
  if (!box.IsValid()) return false;
  box.Transform(child.GetLocalMatrix());
  return true;
}

void CQXSceneNode::NoteChildBoxChanged(CQXSceneNode* child) {
  if (m_childBounds == nullptr || !m_childBounds->valid || child->m_boxPending) return;
  child->m_boxPending = true;
  m_childBounds->pending.push_back(child);
}

void CQXSceneNode::ForgetChildBox(CQXSceneNode* child) {
  const bool pending = child->m_boxPending;
  const bool counted = child->m_boxCounted;
  child->m_boxPending = false;
  child->m_boxCounted = false;
  if (m_childBounds == nullptr || !m_childBounds->valid) return;
  // A waiting child cannot be taken out of the list at a cost independent of its length: count all
  // again instead.
  if (pending || (counted && !m_childBounds->Uncount(child->m_countedBox))) m_childBounds->valid = false;
}

void CQXSceneNode::RecountChildBoxes() {
  if (m_childBounds != nullptr) m_childBounds->valid = false;
}

void CQXSceneNode::UniteChildBoxes(CQXAABB& box, bool& any) {
  const auto unite = [&box, &any](const CQXAABB& childBox) {
    if (any) {
      box.Union(childBox);
    } else {
      box = childBox;
      any = true;
    }
  };
  if (m_childBounds == nullptr && m_children.size() < kChildBoundsMinChildren) {
    for (const auto& child : m_children) {
      CQXAABB childBox;
      if (ChildBoxOf(*child, childBox)) unite(childBox);
    }
    return;
  }
  if (m_childBounds == nullptr) m_childBounds = std::make_unique<ChildBounds>();
  ChildBounds& bounds = *m_childBounds;
  // Counting a waiting child's box asks for its own box, which adds no child to the list; the
  // index is read again anyway.
  for (size_t i = 0; bounds.valid && i < bounds.pending.size(); ++i) {
    CQXSceneNode& child = *bounds.pending[i];
    child.m_boxPending = false;
    if (child.m_boxCounted && !bounds.Uncount(child.m_countedBox)) bounds.valid = false;
    child.m_boxCounted = ChildBoxOf(child, child.m_countedBox);
    if (child.m_boxCounted && !bounds.Count(child.m_countedBox)) bounds.valid = false;
  }
  bounds.pending.clear();
  if (bounds.valid) {
    if (bounds.boxes > 0) unite(bounds.box);
    return;
  }
  // Counted again in child order, into box as the plain walk does, so that the result is that
  // walk's even where a NaN corner makes the order matter.
  bounds.ClearCounts();
  bounds.valid = true;
  for (const auto& child : m_children) {
    child->m_boxPending = false;
    child->m_boxCounted = ChildBoxOf(*child, child->m_countedBox);
    if (!child->m_boxCounted) continue;
    unite(child->m_countedBox);
    if (!bounds.Count(child->m_countedBox)) bounds.valid = false;
  }
}
