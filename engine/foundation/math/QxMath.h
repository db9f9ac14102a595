#pragma once
// Math beside GLM's own: a 4x4 inverse that reports a singular matrix instead of inverting it
// blindly, the minimum and maximum of four integers, and the engine's test for a changed value.
//
// The matrices are GLM's (the scene graph keeps its transforms as glm::mat4), taken by reference
// through GLM's forward declarations so that this header stays light. The inversion reads and
// writes the 16 values in storage order, so it serves column-major and row-major data alike.
//
// Threads: plain functions on the caller's values; any thread.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <glm/fwd.hpp>

// Writes the adjugate of in into out and divides it by the determinant. Returns false, leaving
// the adjugate in out, when the determinant's magnitude is below the element type's machine
// epsilon (2^-23 for float, 2^-52 for double): a float matrix scaled by 0.001 on three axes
// counts as singular, its double twin does not. in and out may be the same matrix.
bool QxInvertMatrix(const glm::mat4& in, glm::mat4& out);
bool QxInvertMatrix(const glm::dmat4& in, glm::dmat4& out);

constexpr int32_t QxMin4(int32_t a, int32_t b, int32_t c, int32_t d) {
  const int32_t ab = a < b ? a : b;
  const int32_t cd = c < d ? c : d;
  return ab < cd ? ab : cd;
}

constexpr int32_t QxMax4(int32_t a, int32_t b, int32_t c, int32_t d) {
  const int32_t ab = a > b ? a : b;
  const int32_t cd = c > d ? c : d;
  return ab > cd ? ab : cd;
}

// Angle conversions, in float at the precision the engine has always used: scene rotations and
// fields of view are in degrees, trigonometry and React's transforms in radians.
inline constexpr float kQxRadiansToDegrees = 57.29578f;
inline constexpr float kQxDegreesToRadians = 0.017453292f;  // bits 0x3C8EFA35

// Whether a value changed: setters of sizes, positions and opacities ignore changes within
// FLT_EPSILON, so that rounding noise marks nothing dirty.
inline bool QxDiffers(float a, float b) { return std::fabs(a - b) >= FLT_EPSILON; }
// True when the value is within FLT_EPSILON of zero.
inline bool QxNearZero(float value) { return std::fabs(value) < FLT_EPSILON; }
// -1, 0 or 1.
inline int32_t QxSignOf(float value) { return value > 0.0f ? 1 : (value < 0.0f ? -1 : 0); }
// Truncated toward zero; a value beyond the 32-bit range stops at its end (the bare conversion
// would be undefined), and NaN gives 0. For numbers that come from outside.
inline int32_t QxTruncateToInt32(float value) {
  constexpr float kLimit = 2147483648.0f;
  if (std::isnan(value)) return 0;
  if (value >= kLimit) return INT32_MAX;
  if (value <= -kLimit) return INT32_MIN;
  return static_cast<int32_t>(value);
}
// Any of the three components.
bool QxDiffers(const glm::vec3& a, const glm::vec3& b);
