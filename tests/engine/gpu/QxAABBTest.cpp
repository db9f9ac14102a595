// Axis-aligned boxes: validity, building from corners, union and overlap, transformation by
// matrices composed with GLM, normalisation against the far bounds, equality, and the ray test
// the picker relies on.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <ostream>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "gpu/QxAABB.h"
#include "signal/event/QxInputEvent.h"

// GoogleTest prints the two corners of a box that fails a comparison.
void PrintTo(const CQXAABB& box, std::ostream* out) {
  *out << "(" << box.GetMin().x << ", " << box.GetMin().y << ", " << box.GetMin().z << ")-(" << box.GetMax().x << ", "
       << box.GetMax().y << ", " << box.GetMax().z << ")";
}

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

const CQXAABB kUnit(glm::vec3(0.0f), glm::vec3(1.0f));

void ExpectVecNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void ExpectBoxNear(const CQXAABB& box, const glm::vec3& min, const glm::vec3& max, float tolerance = 1e-4f) {
  SCOPED_TRACE(::testing::PrintToString(box));
  ExpectVecNear(box.GetMin(), min, tolerance);
  ExpectVecNear(box.GetMax(), max, tolerance);
}

CQXRay RayFromTo(const glm::vec3& from, const glm::vec3& to) {
  const float a[3] = {from.x, from.y, from.z};
  const float b[3] = {to.x, to.y, to.z};
  return CQXRay(a, b);
}

TEST(AABBShape, ValidOnlyWithVolume) {
  struct Case {
    const char* name;
    CQXAABB box;
    bool valid;
  };
  const Case cases[] = {
      {"default (all zero)", CQXAABB(), false},
      {"unit", kUnit, true},
      {"flat in x", CQXAABB({2, 0, 0}, {2, 1, 1}), false},
      {"flat in y", CQXAABB({0, 2, 0}, {1, 2, 1}), false},
      {"flat in z", CQXAABB({0, 0, 2}, {1, 1, 2}), false},
      {"a point", CQXAABB({3, 3, 3}, {3, 3, 3}), false},
      {"NaN corner", CQXAABB({0, kNaN, 0}, {1, 1, 1}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.box.IsValid(), c.valid) << c.name;
  EXPECT_EQ(CQXAABB().GetMin(), glm::vec3(0.0f));
  EXPECT_EQ(CQXAABB().GetMax(), glm::vec3(0.0f));
}

TEST(AABBShape, CornersInAnyOrderAndTheSizes) {
  // The corners are sorted per axis, not as whole points.
  const CQXAABB box({4, -1, 5}, {-2, 3, 1});
  EXPECT_EQ(box.GetMin(), glm::vec3(-2, -1, 1));
  EXPECT_EQ(box.GetMax(), glm::vec3(4, 3, 5));
  EXPECT_TRUE(box.IsValid());
  EXPECT_EQ(box.GetWidth(), 6.0f);
  EXPECT_EQ(box.GetHeight(), 4.0f);
  EXPECT_EQ(box.GetDepth(), 4.0f);
  EXPECT_EQ(box.GetHalfSize(), glm::vec3(3, 2, 2));
  EXPECT_EQ(box.GetCenter(), glm::vec3(1, 1, 3));

  // Flat in z, so normalised, which leaves a box inside the bounds as it is.
  const CQXAABB flat({1, 2, 3}, {0, 5, 3});
  EXPECT_EQ(flat.GetMin(), glm::vec3(0, 2, 3));
  EXPECT_EQ(flat.GetMax(), glm::vec3(1, 5, 3));
  EXPECT_FALSE(flat.IsValid());
  CQXAABB normalised = flat;
  normalised.Normalize();
  EXPECT_EQ(normalised.GetMin(), flat.GetMin());
  EXPECT_EQ(normalised.GetMax(), flat.GetMax());
}

TEST(AABBShape, NormalizeSortsAndReachesTheFarBounds) {
  constexpr float kFar = 1000000000.0f;
  struct Case {
    const char* name;
    glm::vec3 a, b;  // valid corners, so the constructor keeps them as given
    glm::vec3 min, max;
  };
  const Case cases[] = {
      {"inside the bounds: unchanged", {-5, 0, 2}, {5, 1, 3}, {-5, 0, 2}, {5, 1, 3}},
      {"wholly beyond +1e9: the minimum comes down to it", {2e9f, 0, 0}, {3e9f, 1, 1}, {kFar, 0, 0}, {3e9f, 1, 1}},
      {"wholly beyond -1e9: the maximum comes up to it", {-3e9f, 0, 0}, {-2e9f, 1, 1}, {-3e9f, 0, 0}, {-kFar, 1, 1}},
      {"spanning both bounds: unchanged",
       {-2e9f, -2e9f, -2e9f},
       {2e9f, 2e9f, 2e9f},
       {-2e9f, -2e9f, -2e9f},
       {2e9f, 2e9f, 2e9f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQXAABB box(c.a, c.b);
    box.Normalize();
    EXPECT_EQ(box.GetMin(), c.min);
    EXPECT_EQ(box.GetMax(), c.max);
  }
}

TEST(AABBCombine, UnionGrowsToHoldBoth) {
  CQXAABB box = kUnit;
  box.Union(CQXAABB({0.25f, 0.25f, 0.25f}, {0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(box, kUnit) << "a box inside changes nothing";
  box.Union(CQXAABB({-3, 2, 0.5f}, {-2, 4, 7}));
  EXPECT_EQ(box.GetMin(), glm::vec3(-3, 0, 0));
  EXPECT_EQ(box.GetMax(), glm::vec3(1, 4, 7));
}

TEST(AABBCombine, IntersectionIsTheOverlapAndIsNotNormalised) {
  const CQXAABB overlap = CQXAABB::Intersection(CQXAABB({0, 0, 0}, {4, 4, 4}), CQXAABB({2, -1, 3}, {6, 1, 5}));
  EXPECT_EQ(overlap.GetMin(), glm::vec3(2, 0, 3));
  EXPECT_EQ(overlap.GetMax(), glm::vec3(4, 1, 4));
  EXPECT_TRUE(overlap.IsValid());

  // Apart in x: the result keeps its crossed corners, which makes it invalid.
  const CQXAABB apart = CQXAABB::Intersection(kUnit, CQXAABB({3, 0, 0}, {4, 1, 1}));
  EXPECT_EQ(apart.GetMin(), glm::vec3(3, 0, 0));
  EXPECT_EQ(apart.GetMax(), glm::vec3(1, 1, 1));
  EXPECT_FALSE(apart.IsValid());
}

TEST(AABBCombine, IntersectsWhenOverlappingOrTouchingOnEveryAxis) {
  struct Case {
    const char* name;
    CQXAABB other;
    bool intersects;
  };
  const Case cases[] = {
      {"overlapping", CQXAABB({0.5f, 0.5f, 0.5f}, {2, 2, 2}), true},
      {"inside", CQXAABB({0.25f, 0.25f, 0.25f}, {0.75f, 0.75f, 0.75f}), true},
      {"sharing a face", CQXAABB({1, 0, 0}, {2, 1, 1}), true},
      {"sharing only a corner", CQXAABB({1, 1, 1}, {2, 2, 2}), true},
      {"apart in x", CQXAABB({1.001f, 0, 0}, {2, 1, 1}), false},
      {"apart in y", CQXAABB({0, -2, 0}, {1, -0.001f, 1}), false},
      {"apart in z", CQXAABB({0, 0, 1.5f}, {1, 1, 2}), false},
      {"overlapping in x and y, apart in z", CQXAABB({0.5f, 0.5f, 3}, {2, 2, 4}), false},
      // The overlap is a comparison that holds on every axis, and nothing holds for NaN.
      {"NaN in y, overlapping in x and z", CQXAABB({0.5f, kNaN, 0.5f}, {2, 2, 2}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kUnit.Intersects(c.other), c.intersects) << c.name;
    EXPECT_EQ(c.other.Intersects(kUnit), c.intersects) << c.name << ", asked the other way";
  }
}

TEST(AABBTransform, FollowsMatricesComposedWithGLM) {
  const CQXAABB box({0, 0, 0}, {4, 2, 1});
  const glm::mat4 identity(1.0f);
  const glm::vec3 z(0, 0, 1);
  struct Case {
    const char* name;
    glm::mat4 m;
    glm::vec3 min, max;
  };
  const Case cases[] = {
      {"identity", identity, {0, 0, 0}, {4, 2, 1}},
      {"translation", glm::translate(identity, {10, -20, 30}), {10, -20, 30}, {14, -18, 31}},
      {"scale", glm::scale(identity, {2, 3, 0.5f}), {0, 0, 0}, {8, 6, 0.5f}},
      {"mirror in x", glm::scale(identity, {-1, 1, 1}), {-4, 0, 0}, {0, 2, 1}},
      // Width and height swap.
      {"90 degrees about z", glm::rotate(identity, glm::radians(90.0f), z), {-2, 0, 0}, {0, 4, 1}},
      // The box of a turned box is larger than the box.
      {"45 degrees about z",
       glm::rotate(identity, glm::radians(45.0f), z),
       {-std::sqrt(2.0f), 0, 0},
       {2 * std::sqrt(2.0f), 3 * std::sqrt(2.0f), 1}},
      {"90 degrees about x", glm::rotate(identity, glm::radians(90.0f), glm::vec3(1, 0, 0)), {0, -1, 0}, {4, 0, 2}},
      // Scale first, then turn, then move: (0..8, 0..6) turns to (-6..0, 0..8) and moves.
      {"translate * rotate * scale",
       glm::translate(identity, {10, 20, 30}) * glm::rotate(identity, glm::radians(90.0f), z) *
           glm::scale(identity, {2, 3, 1}),
       {4, 20, 30},
       {10, 28, 31}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQXAABB transformed = box;
    transformed.Transform(c.m);
    ExpectBoxNear(transformed, c.min, c.max);
  }
}

TEST(AABBTransform, UsesOnlyTheAffinePart) {
  // A projective bottom row (as a perspective matrix has) must not divide the corners.
  glm::mat4 m = glm::translate(glm::mat4(1.0f), {1, 2, 3});
  m[0][3] = 0.5f;
  m[2][3] = -1.0f;
  m[3][3] = 7.0f;
  CQXAABB box = kUnit;
  box.Transform(m);
  ExpectBoxNear(box, {1, 2, 3}, {2, 3, 4});
}

TEST(AABBEquality, EachValueWithinFloatEpsilon) {
  const CQXAABB box({0, 0, 0}, {1, 1, 1});
  EXPECT_TRUE(box == box);
  for (int value = 0; value < 6; ++value) {
    SCOPED_TRACE(value);
    // One of the six values moved; FLT_EPSILON is representable next to both 0 and 1.
    auto moved = [&](float delta) {
      glm::vec3 min = box.GetMin();
      glm::vec3 max = box.GetMax();
      if (value < 3) {
        min[value] += delta;
      } else {
        max[value - 3] += delta;
      }
      return CQXAABB(min, max);
    };
    EXPECT_TRUE(box == moved(FLT_EPSILON));
    EXPECT_FALSE(box != moved(FLT_EPSILON));
    EXPECT_FALSE(box == moved(2 * FLT_EPSILON));
    EXPECT_TRUE(box != moved(2 * FLT_EPSILON));
  }
  // A NaN is within no distance of anything, not even of itself.
  for (int axis = 0; axis < 3; ++axis) {
    SCOPED_TRACE(axis);
    glm::vec3 corner(0.0f);
    corner[axis] = kNaN;
    const CQXAABB withNaN(corner, glm::vec3(1.0f));
    ASSERT_TRUE(std::isnan(withNaN.GetMin()[axis]));
    EXPECT_FALSE(box == withNaN);
    EXPECT_TRUE(box != withNaN);
    EXPECT_FALSE(withNaN == withNaN);
  }
}

TEST(AABBRay, HitWritesWhereTheRayEntersTheBox) {
  struct Case {
    const char* name;
    glm::vec3 from, to;
    glm::vec3 point;
  };
  const Case cases[] = {
      {"straight down onto the top face", {0.5f, 0.25f, 10}, {0.5f, 0.25f, 0}, {0.5f, 0.25f, 1}},
      {"along the diagonal onto the corner", {-1, -1, -1}, {2, 2, 2}, {0, 0, 0}},
      {"sideways through the x faces", {-5, 0.5f, 0.5f}, {5, 0.5f, 0.5f}, {0, 0.5f, 0.5f}},
      // From inside, the entry lies behind the origin; the box is still hit.
      {"from inside", {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glm::vec3 point(-99.0f);
    EXPECT_TRUE(kUnit.IntersectRay(RayFromTo(c.from, c.to), &point));
    ExpectVecNear(point, c.point);
    EXPECT_TRUE(kUnit.IntersectRay(RayFromTo(c.from, c.to), nullptr)) << "the point is optional";
  }
}

TEST(AABBRay, MissesWriteThePlaneCrossingOnlyWhenNear) {
  struct Case {
    const char* name;
    CQXAABB box;
    glm::vec3 from, to;
    bool writesPoint;
    glm::vec3 point;
  };
  const Case cases[] = {
      // 10 units beside the box: no hit, but the ray's crossing with z = 0 is reported.
      {"10 units beside in x", kUnit, {11, 0.5f, 10}, {11, 0.5f, 0}, true, {11, 0.5f, 0}},
      {"oblique, beside in y", kUnit, {0.5f, 20, 10}, {0.5f, 30, 0}, true, {0.5f, 30, 0}},
      // The widened box reaches 5000 past each side in x and y.
      {"4999 units beside", kUnit, {5000, 0.5f, 10}, {5000, 0.5f, 0}, true, {5000, 0.5f, 0}},
      {"6000 units beside", kUnit, {6001, 0.5f, 10}, {6001, 0.5f, 0}, false, {}},
      // The plane z = 0 lies behind a ray that moves away from it.
      {"box behind the ray", kUnit, {0.5f, 0.5f, 10}, {0.5f, 0.5f, 20}, false, {}},
      // An invalid box is never hit and the point is left alone, near or not.
      {"flat box under the ray", CQXAABB({0, 0, 0}, {1, 1, 0}), {0.5f, 0.5f, 10}, {0.5f, 0.5f, 0}, false, {}},
      {"zero box", CQXAABB(), {0, 0, 10}, {0, 0, 0}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const glm::vec3 untouched(-99.0f);
    glm::vec3 point = untouched;
    EXPECT_FALSE(c.box.IntersectRay(RayFromTo(c.from, c.to), &point));
    if (c.writesPoint) {
      ExpectVecNear(point, c.point, 1e-3f);
    } else {
      EXPECT_EQ(point, untouched);
    }
    EXPECT_FALSE(c.box.IntersectRay(RayFromTo(c.from, c.to), nullptr));
  }
}

}  // namespace
