/*
 * Builds, combines, transforms and compares boxes, and tests them against rays. Building a box
 * from points starts from inverted bounds that the first point replaces. The ray test narrows one
 * range of distances along the ray, axis by axis; what is left of the range after the last axis
 * decides between hit and miss.
 */
#include "gpu/QxAABB.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "signal/event/QxInputEvent.h"

namespace {

// The entry and exit distances of the slab test; the exit first, as the hit test reads them.
struct SlabRange {
  // Starts as the whole line, in front of the origin and behind it, so the first axis clipped sets
  // both ends.
  float nearest = -FLT_MAX;
  float farthest = FLT_MAX;
};

void ClipAxis(float minimum, float maximum, float origin, float reciprocal, SlabRange& range) {
  const float t1 = (minimum - origin) * reciprocal;
  const float t2 = (maximum - origin) * reciprocal;
  // A negative direction reaches the maximum side first, so the two distances are sorted. For
  // sides 2 and 4, origin 0 and reciprocal 0.5 they are 1 and 2; from origin 6 with reciprocal
  // -0.5 they are 2 and 1.
  range.farthest = std::min(range.farthest, std::max(t1, t2));
  range.nearest = std::max(range.nearest, std::min(t1, t2));
}

glm::vec3 PointAlong(const CQXRay& ray, float t) {
  return {ray.origin[0] + t * ray.direction[0], ray.origin[1] + t * ray.direction[1],
          ray.origin[2] + t * ray.direction[2]};
}

}  // namespace

CQXAABB::CQXAABB(const glm::vec3& a, const glm::vec3& b) : m_min(glm::min(a, b)), m_max(glm::max(a, b)) {
  // A flat box of ordinary size also comes here; its corners are already in order, so it stays
  // flat and invalid.
  if (!IsValid()) Normalize();
}

void CQXAABB::Union(const CQXAABB& other) {
  m_min = glm::min(m_min, other.m_min);
  m_max = glm::max(m_max, other.m_max);
}

CQXAABB CQXAABB::Intersection(const CQXAABB& a, const CQXAABB& b) {
  CQXAABB box;
  // Sides 0 to 1 and 2 to 3 give a minimum of 2 and a maximum of 1, which IsValid reports as
  // invalid.
  box.m_min = glm::max(a.m_min, b.m_min);
  box.m_max = glm::min(a.m_max, b.m_max);
  return box;
}

bool CQXAABB::Intersects(const CQXAABB& other) const {
  // Written as the overlap that must hold, so that a NaN side overlaps nothing.
  for (int axis = 0; axis < 3; ++axis) {
    if (!(m_max[axis] >= other.m_min[axis] && other.m_max[axis] >= m_min[axis])) return false;
  }
  return true;
}

void CQXAABB::Transform(const glm::mat4& m) {
  // kMinBound is the large positive value and kMaxBound the large negative one, so the first
  // ordinary corner replaces both.
  glm::vec3 lowest(kMinBound);
  glm::vec3 highest(kMaxBound);
  for (int corner = 0; corner < 8; ++corner) {
    // The bits of corner choose the sides: 5, binary 101, takes the maximum x, the minimum y and
    // the maximum z.
    const glm::vec3 c((corner & 1) ? m_max.x : m_min.x, (corner & 2) ? m_max.y : m_min.y,
                      (corner & 4) ? m_max.z : m_min.z);
    const glm::vec3 p = glm::vec3(m * glm::vec4(c, 1.0f));
    lowest = glm::min(lowest, p);
    highest = glm::max(highest, p);
  }
  m_min = lowest;
  m_max = highest;
}

void CQXAABB::Normalize() {
  const glm::vec3 lowest = glm::min(glm::min(m_min, m_max), glm::vec3(kMinBound));
  const glm::vec3 highest = glm::max(glm::max(m_min, m_max), glm::vec3(kMaxBound));
  m_min = lowest;
  m_max = highest;
}

bool CQXAABB::operator==(const CQXAABB& other) const {
  for (int axis = 0; axis < 3; ++axis) {
    // As the closeness that must hold: a NaN is close to nothing.
    if (!(std::fabs(m_min[axis] - other.m_min[axis]) <= FLT_EPSILON)) return false;
    if (!(std::fabs(m_max[axis] - other.m_max[axis]) <= FLT_EPSILON)) return false;
  }
  return true;
}

bool CQXAABB::IntersectRay(const CQXRay& ray, glm::vec3* hitPoint) const {
  if (!IsValid()) return false;
  SlabRange range;
  for (int axis = 0; axis < 3; ++axis) {
    ClipAxis(m_min[axis], m_max[axis], ray.origin[axis], ray.reciprocalDirection[axis], range);
  }
  // A negative farthest means that the whole box lies behind the origin. With the origin inside
  // the box, nearest is negative and the hit point lies behind the origin.
  if (range.farthest >= 0.0f && range.nearest <= range.farthest) {
    if (hitPoint) *hitPoint = PointAlong(ray, range.nearest);
    return true;
  }
  if (!hitPoint) return false;

  // A near miss still tells the picker where the ray meets the plane the UI lies in.
  constexpr float kMargin = 5000.0f;
  SlabRange widened;
  for (int axis = 0; axis < 2; ++axis) {
    ClipAxis(m_min[axis] - kMargin, m_max[axis] + kMargin, ray.origin[axis], ray.reciprocalDirection[axis], widened);
  }
  // A slab of no thickness gives one distance for both ends: origin z 10 and reciprocal -0.5 give
  // 5. The range survives only if that crossing lies within the widened x and y sides, and nearest
  // is then the crossing itself.
  ClipAxis(0.0f, 0.0f, ray.origin[2], ray.reciprocalDirection[2], widened);
  if (widened.farthest >= 0.0f && widened.nearest <= widened.farthest) *hitPoint = PointAlong(ray, widened.nearest);
  return false;
}
