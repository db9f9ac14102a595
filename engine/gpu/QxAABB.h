#pragma once
// Axis-aligned boxes: the bounds of meshes and scene nodes, clip boxes and picking. A box is its
// minimum corner and its maximum corner; it is valid only when it has volume (every side of
// positive length), so a zero box and any flat box are not.
//
// Threads: a value; any thread.

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

struct CQXRay;

class CQXAABB {
 public:
  // What transformed and normalised boxes are bounded by.
  static constexpr float kMinBound = 1000000000.0f;
  static constexpr float kMaxBound = -1000000000.0f;

  CQXAABB() = default;
  // The box spanned by two corners in any order; normalised when it comes out invalid.
  CQXAABB(const glm::vec3& a, const glm::vec3& b);

  bool IsValid() const { return m_max.x > m_min.x && m_max.y > m_min.y && m_max.z > m_min.z; }
  const glm::vec3& GetMin() const { return m_min; }
  const glm::vec3& GetMax() const { return m_max; }
  float GetWidth() const { return m_max.x - m_min.x; }
  float GetHeight() const { return m_max.y - m_min.y; }
  float GetDepth() const { return m_max.z - m_min.z; }
  glm::vec3 GetHalfSize() const { return (m_max - m_min) * 0.5f; }
  glm::vec3 GetCenter() const { return m_min + GetHalfSize(); }

  // Grows this box to hold other.
  void Union(const CQXAABB& other);
  // The overlap of two boxes, not normalised: invalid when they do not overlap.
  static CQXAABB Intersection(const CQXAABB& a, const CQXAABB& b);
  // True when the boxes overlap or touch on every axis.
  bool Intersects(const CQXAABB& other) const;
  // The box of the eight corners brought through the affine part of m.
  void Transform(const glm::mat4& m);
  void Normalize();

  // Equal when all six values are within FLT_EPSILON.
  bool operator==(const CQXAABB& other) const;
  bool operator!=(const CQXAABB& other) const { return !(*this == other); }

  // Slab test. On a hit, hitPoint (when given) is where the ray enters the box. On a miss that
  // passes within 5000 units in x and y of the box, hitPoint gets the ray's crossing with the
  // plane z = 0 and the answer stays false; otherwise hitPoint is left alone. An invalid box never
  // hits.
  bool IntersectRay(const CQXRay& ray, glm::vec3* hitPoint) const;

 private:
  glm::vec3 m_min{0.0f};
  glm::vec3 m_max{0.0f};
};
