#pragma once
// Easing curves: a time interpolator maps the linear progress of an animation (a fraction of its
// duration, normally 0 to 1) to the eased fraction the animation applies. No curve clamps its
// argument unless its own formula says so.
//
// Every curve class has a runtime type record under its class name, so property text can select a
// curve (QxCreateByName<CQXTimeInterpolator>). Fourteen classes also have one shared instance
// (GetShared) for the whole process, which holders point at and never delete; Hold, Bezier and
// Path have none.
//
// Threads: the main thread, like the animations that use them. Only CQXInterpolatePath keeps state
// between calls, so one path interpolator serves one animation at a time; the other curves are
// pure and their shared instances serve any number of animations.

#include <cstdint>
#include <memory>

#include "foundation/object/QxRuntimeTypeInfo.h"

class CQXPath;

class CQXTimeInterpolator : public CQXScriptableRTTIObject {
  QX_RTTI_SCRIPTABLE_CLASS(CQXTimeInterpolator, QX_RTTI_NON_INSTANTIABLE)

 public:
  ~CQXTimeInterpolator() override = default;

  virtual float Interpolate(float t) = 0;
  // Clears per-run state; owners call it when a run restarts.
  virtual void Reset() {}
};

// A curve without state and its shared instance.
#define QX_DECLARE_TIME_INTERPOLATOR(Class)                                    \
  class Class : public CQXTimeInterpolator {                                   \
    QX_RTTI_SCRIPTABLE_CLASS(Class, QX_RTTI_INSTANTIABLE, CQXTimeInterpolator) \
                                                                               \
   public:                                                                     \
    float Interpolate(float t) override;                                       \
    static Class* GetShared();                                                 \
  }

QX_DECLARE_TIME_INTERPOLATOR(CQXInterpolateLinear);
QX_DECLARE_TIME_INTERPOLATOR(CQXInterpolateInvert);
QX_DECLARE_TIME_INTERPOLATOR(CQXInterpolateQuadEaseIn);
QX_DECLARE_TIME_INTERPOLATOR(CQXInterpolateQuadEaseOut);
QX_DECLARE_TIME_INTERPOLATOR(CQXInterpolateQuadEaseInEaseOut);
// The symmetric in-out quintic, whatever its name says.
QX_DECLARE_TIME_INTERPOLATOR(CQXInterpolateQuintEaseOut);
QX_DECLARE_TIME_INTERPOLATOR(CQXInterpolateCircularEaseIn);
QX_DECLARE_TIME_INTERPOLATOR(CQXInterpolateCircularEaseOut);
QX_DECLARE_TIME_INTERPOLATOR(CQXInterpolateCircularEaseInEaseOut);
QX_DECLARE_TIME_INTERPOLATOR(CQXInterpolateBackEaseIn);
QX_DECLARE_TIME_INTERPOLATOR(CQXInterpolateBackEaseOut);
QX_DECLARE_TIME_INTERPOLATOR(CQXInterpolateBounceEaseOut);
QX_DECLARE_TIME_INTERPOLATOR(CQXInterpolateElasticEaseOut);
// 1 from t = 1 on.
QX_DECLARE_TIME_INTERPOLATOR(CQXInterpolateSigmoid);

#undef QX_DECLARE_TIME_INTERPOLATOR

// 1 for every t: the end value at once.
class CQXInterpolateHold : public CQXTimeInterpolator {
  QX_RTTI_SCRIPTABLE_CLASS(CQXInterpolateHold, QX_RTTI_INSTANTIABLE, CQXTimeInterpolator)

 public:
  float Interpolate(float t) override;
};

// The cubic a·t³ + b·t² + c·t + d divided by a scale.
class CQXInterpolateBezier : public CQXTimeInterpolator {
  QX_RTTI_SCRIPTABLE_CLASS(CQXInterpolateBezier, QX_RTTI_INSTANTIABLE, CQXTimeInterpolator)

 public:
  struct Point {
    float x = 0.0f;
    float y = 0.0f;
  };

  // The control values 1, 1, 1, 1 with scale 1: the curve gives 1 for every t.
  CQXInterpolateBezier();
  // Control values first.x, first.y, second.x, second.y.
  CQXInterpolateBezier(const Point& first, const Point& second, float scale);

  float Interpolate(float t) override;
  // The one-dimensional cubic Bézier through the control values p0..p3, divided by scale.
  void SetControlValues(float p0, float p1, float p2, float p3, float scale);

 private:
  float m_a = 0.0f;
  float m_b = 0.0f;
  float m_c = 0.0f;
  float m_d = 1.0f;
  float m_scale = 1.0f;
};

// Follows a path's flattened points: t scales to the path's x extent and the y found there is
// divided by the y extent. A forward run walks the points incrementally from where the last call
// ended; a call whose t does not move forward starts again from the first point.
class CQXInterpolatePath : public CQXTimeInterpolator {
  QX_RTTI_SCRIPTABLE_CLASS(CQXInterpolatePath, QX_RTTI_INSTANTIABLE, CQXTimeInterpolator)

 public:
  // Without a path the curve gives 0.5 for every t.
  CQXInterpolatePath();
  explicit CQXInterpolatePath(std::unique_ptr<CQXPath> path);
  ~CQXInterpolatePath() override;

  float Interpolate(float t) override;
  void Reset() override;
  // Takes the path, flattening it when it has no points yet. The extents come from its last
  // point; an extent nearer 0 than 2^-23, or a path without points, uses 0.001.
  void SetPath(std::unique_ptr<CQXPath> path);

 private:
  std::unique_ptr<CQXPath> m_path;
  float m_yExtent = 0.001f;
  float m_xExtent = 0.001f;
  uint32_t m_cursor = 0;
  float m_lastT = 0.0f;
};
