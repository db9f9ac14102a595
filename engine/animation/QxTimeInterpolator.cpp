/*
 * Evaluates easing curves and creates their shared instances. The plain curves are closed formulas
 * in t; the Bezier curve evaluates polynomial coefficients that SetControlValues prepared, and the
 * path curve searches the flattened points of the path given to SetPath. GetShared holds its
 * instance in a local static, so an initialiser elsewhere that asks for a curve early still gets a
 * constructed object. State passes from one call to the next only in the path curve, as the
 * segment last used and the last t; SetPath and Reset clear both.
 */
#include "animation/QxTimeInterpolator.h"

#include <cmath>
#include <utility>

#include "bitmap/QxPath.h"

QX_RTTI_REGISTER(CQXTimeInterpolator);
QX_RTTI_REGISTER(CQXInterpolateLinear);
QX_RTTI_REGISTER(CQXInterpolateHold);
QX_RTTI_REGISTER(CQXInterpolateInvert);
QX_RTTI_REGISTER(CQXInterpolateQuadEaseIn);
QX_RTTI_REGISTER(CQXInterpolateQuadEaseOut);
QX_RTTI_REGISTER(CQXInterpolateQuadEaseInEaseOut);
QX_RTTI_REGISTER(CQXInterpolateQuintEaseOut);
QX_RTTI_REGISTER(CQXInterpolateCircularEaseIn);
QX_RTTI_REGISTER(CQXInterpolateCircularEaseOut);
QX_RTTI_REGISTER(CQXInterpolateCircularEaseInEaseOut);
QX_RTTI_REGISTER(CQXInterpolateBackEaseIn);
QX_RTTI_REGISTER(CQXInterpolateBackEaseOut);
QX_RTTI_REGISTER(CQXInterpolateBounceEaseOut);
QX_RTTI_REGISTER(CQXInterpolateElasticEaseOut);
QX_RTTI_REGISTER(CQXInterpolateSigmoid);
QX_RTTI_REGISTER(CQXInterpolateBezier);
QX_RTTI_REGISTER(CQXInterpolatePath);

// Each shared instance lives from its first use (at the latest from the static initialisation
// below) until exit.
#define QX_SHARED_TIME_INTERPOLATOR(Class) \
  Class* Class::GetShared() {              \
    static Class instance;                 \
    return &instance;                      \
  }                                        \
  [[maybe_unused]] static Class* const QX_RTTI_CONCAT(qxSharedInterpolator, __COUNTER__) = Class::GetShared()

QX_SHARED_TIME_INTERPOLATOR(CQXInterpolateLinear);
QX_SHARED_TIME_INTERPOLATOR(CQXInterpolateInvert);
QX_SHARED_TIME_INTERPOLATOR(CQXInterpolateQuadEaseIn);
QX_SHARED_TIME_INTERPOLATOR(CQXInterpolateQuadEaseOut);
QX_SHARED_TIME_INTERPOLATOR(CQXInterpolateQuadEaseInEaseOut);
QX_SHARED_TIME_INTERPOLATOR(CQXInterpolateQuintEaseOut);
QX_SHARED_TIME_INTERPOLATOR(CQXInterpolateCircularEaseIn);
QX_SHARED_TIME_INTERPOLATOR(CQXInterpolateCircularEaseOut);
QX_SHARED_TIME_INTERPOLATOR(CQXInterpolateCircularEaseInEaseOut);
QX_SHARED_TIME_INTERPOLATOR(CQXInterpolateBackEaseIn);
QX_SHARED_TIME_INTERPOLATOR(CQXInterpolateBackEaseOut);
QX_SHARED_TIME_INTERPOLATOR(CQXInterpolateBounceEaseOut);
QX_SHARED_TIME_INTERPOLATOR(CQXInterpolateElasticEaseOut);
QX_SHARED_TIME_INTERPOLATOR(CQXInterpolateSigmoid);

#undef QX_SHARED_TIME_INTERPOLATOR

// The curves compute in single precision, each operation rounded on its own (the target builds
// with -ffp-contract=off), so their values do not depend on the compiler.

float CQXInterpolateLinear::Interpolate(float t) { return t; }

float CQXInterpolateHold::Interpolate(float) { return 1.0f; }

float CQXInterpolateInvert::Interpolate(float t) { return 1.0f - t; }

float CQXInterpolateQuadEaseIn::Interpolate(float t) { return t * t; }

// Equals 1 - (1 - t)², so the speed falls to 0 at the end; t = 0.5 gives 0.75.
float CQXInterpolateQuadEaseOut::Interpolate(float t) { return -t * (t - 2.0f); }

float CQXInterpolateQuadEaseInEaseOut::Interpolate(float t) {
  // The second half is 1 - 2(1 - t)², the first one mirrored; both give 0.5 at t = 0.5, so there
  // is no jump.
  if (t < 0.5f) return 2.0f * t * t;
  return 4.0f * t - 2.0f * t * t - 1.0f;
}

float CQXInterpolateQuintEaseOut::Interpolate(float t) {
  // u runs 0 to 2, one unit for each half. t = 0.25 gives 0.5 × 0.5⁵ = 0.015625, and t = 0.75
  // gives 0.984375, its complement to 1.
  const float u = 2.0f * t;
  if (u < 1.0f) return 0.5f * u * u * u * u * u;
  const float v = u - 2.0f;
  return 0.5f * (v * v * v * v * v + 2.0f);
}

float CQXInterpolateCircularEaseIn::Interpolate(float t) {
  // The inner fabs keeps the root real when t goes past 1, where 1 - t² is negative and the result
  // would be NaN. t = 0.6 gives |0.8 - 1| = 0.2.
  return std::fabs(std::sqrt(std::fabs(1.0f - t * t)) - 1.0f);
}

float CQXInterpolateCircularEaseOut::Interpolate(float t) {
  const float u = t - 1.0f;
  return std::sqrt(std::fabs(1.0f - u * u));
}

float CQXInterpolateCircularEaseInEaseOut::Interpolate(float t) {
  const float u = 2.0f * t;
  if (u < 1.0f) return std::fabs(-0.5f * (std::sqrt(std::fabs(1.0f - u * u)) - 1.0f));
  const float v = u - 2.0f;
  return 0.5f * (std::sqrt(std::fabs(1.0f - v * v)) + 1.0f);
}

// The two constants differ by 1, so the curve ends at 1. Below t = 0.63 the bracket is negative
// and the result dips under 0: t = 0.5 gives about -0.088. What the result drives must accept
// values outside 0 to 1.
float CQXInterpolateBackEaseIn::Interpolate(float t) { return t * t * (2.70158f * t - 1.70158f); }

float CQXInterpolateBackEaseOut::Interpolate(float t) {
  const float u = t - 1.0f;
  // The ease-in mirrored: it passes 1 and comes back to it, with about 1.088 at t = 0.5.
  return u * u * (2.70158f * u + 1.70158f) + 1.0f;
}

float CQXInterpolateBounceEaseOut::Interpolate(float t) {
  // k is 2.75², so the first parabola reaches 1 at t = 1 / 2.75. Each later arc starts and ends at
  // 1 and dips to its added constant, 0.75, 0.9375 and 0.984375, at its centre.
  constexpr float k = 7.5625f;
  if (t < 1.0f / 2.75f) return k * t * t;
  if (t < 2.0f / 2.75f) {
    const float u = t - 1.5f / 2.75f;
    return k * u * u + 0.75f;
  }
  // This one breakpoint is compared in double precision.
  if (static_cast<double>(t) < 2.5 / 2.75) {
    const float u = t - 2.25f / 2.75f;
    return k * u * u + 0.9375f;
  }
  const float u = t - 2.625f / 2.75f;
  return k * u * u + 0.984375f;
}

float CQXInterpolateElasticEaseOut::Interpolate(float t) {
  const double wide = t;
  if (wide > -0.001 && wide < 0.001) return 0.0f;
  // The shift 0.075 is a quarter of the period 0.3, so the sine starts at -1 and cancels the
  // leading 1 at t = 0. At t = 1 a small tail of the oscillation is left, about 1.0005.
  const double phase = static_cast<double>(t - 0.075f) * 6.2831853 / static_cast<double>(0.3f);
  return static_cast<float>(1.0 + std::pow(2.0, -10.0 * wide) * std::sin(phase));
}

float CQXInterpolateSigmoid::Interpolate(float t) {
  // The logistic formula gives about 0.9985 at t = 1, so the exact end value is set here. The
  // start has no such step: t = 0 gives about 0.0015.
  if (t >= 1.0f) return 1.0f;
  return 1.0f / (1.0f + std::exp(-13.0f * (t - 0.5f)));
}

CQXInterpolateBezier::CQXInterpolateBezier() { SetControlValues(1.0f, 1.0f, 1.0f, 1.0f, 1.0f); }

CQXInterpolateBezier::CQXInterpolateBezier(const Point& first, const Point& second, float scale) {
  SetControlValues(first.x, first.y, second.x, second.y, scale);
}

float CQXInterpolateBezier::Interpolate(float t) { return (m_a * t * t * t + m_b * t * t + m_c * t + m_d) / m_scale; }

// Expands the Bernstein form into powers of t once, so that Interpolate only evaluates a cubic.
// Control values 0, 0, 1, 1 give a = -2, b = 3, c = d = 0, the curve 3t² - 2t³. scale is a divisor
// and must not be 0.
void CQXInterpolateBezier::SetControlValues(float p0, float p1, float p2, float p3, float scale) {
  m_d = p0;
  m_c = 3.0f * p1 - 3.0f * p0;
  m_b = 3.0f * p2 - 6.0f * p1 + 3.0f * p0;
  m_a = p3 - 3.0f * p2 + 3.0f * p1 - p0;
  m_scale = scale;
}

CQXInterpolatePath::CQXInterpolatePath() = default;

CQXInterpolatePath::CQXInterpolatePath(std::unique_ptr<CQXPath> path) { SetPath(std::move(path)); }

CQXInterpolatePath::~CQXInterpolatePath() = default;

void CQXInterpolatePath::SetPath(std::unique_ptr<CQXPath> path) {
  // The cursor indexes the old path's points, so it must not survive the change of path.
  Reset();
  m_path = std::move(path);
  m_xExtent = 0.001f;
  m_yExtent = 0.001f;
  if (m_path == nullptr) return;
  if (m_path->GetPointCount() == 0) m_path->Flatten();
  if (m_path->GetPointCount() == 0) return;
  const CQXFlatPoint& last = m_path->GetPoints().back();
  // A zero extent would divide by zero.
  const auto extent = [](float value) { return std::fabs(value) < 1.1920929e-7f ? 0.001f : value; };
  m_xExtent = extent(last.x);
  m_yExtent = extent(last.y);
}

void CQXInterpolatePath::Reset() {
  m_cursor = 0;
  m_lastT = 0.0f;
}

float CQXInterpolatePath::Interpolate(float t) {
  if (m_path == nullptr) return 0.5f;
  const std::vector<CQXFlatPoint>& points = m_path->GetPoints();
  const uint32_t count = static_cast<uint32_t>(points.size());
  // Standing still or going back: the incremental walk starts again from the first point.
  if (static_cast<double>(t - m_lastT) < 0.00001) m_cursor = 0;
  m_lastT = t;
  const float x = t * m_xExtent;
  // With no points the cursor 0 already equals count, which also keeps points.back() below from
  // reading an empty list.
  if (m_cursor >= count) return 1.0f;
  for (uint32_t i = m_cursor; i + 1 < count; ++i) {
    const CQXFlatPoint& a = points[i];
    const CQXFlatPoint& b = points[i + 1];
    if (a.x <= x && x <= b.x) {
      // The cursor stays on the segment found, not after it, because the next t may fall into the
      // same one.
      m_cursor = i;
      // A vertical step has no slope to follow: the value at its first point holds where the
      // division would give NaN.
      const float width = b.x - a.x;
      const float fraction = width != 0.0f ? (x - a.x) / width : 0.0f;
      // With points (0, 0), (100, 20), (200, 50), t = 0.75 gives x = 150, fraction 0.5, y = 35 and
      // the result 0.7.
      return (a.y + fraction * (b.y - a.y)) / m_yExtent;
    }
  }
  // x lies in no segment from the cursor on. Parked on the last point, later forward calls skip
  // the loop and return the end value at once.
  m_cursor = count - 1;
  return points.back().y / m_yExtent;
}
