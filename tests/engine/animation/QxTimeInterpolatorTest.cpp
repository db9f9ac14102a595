#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "animation/QxTimeInterpolator.h"
#include "bitmap/QxPath.h"

namespace {

struct EasingRow {
  const char* className;
  float t;
  float expected;
  // False for the curves through exp, pow or sin, which the math library rounds in its own way.
  bool exact;
};

const EasingRow kEasingTable[] = {
#include "QxEasingTable.inc"
};

}  // namespace

TEST(InterpolatorEasing, CurvesMatchTheirClosedForms) {
  for (const EasingRow& row : kEasingTable) {
    SCOPED_TRACE(std::string(row.className) + " at " + std::to_string(row.t));
    const std::unique_ptr<CQXTimeInterpolator> curve = QxCreateByName<CQXTimeInterpolator>(row.className);
    ASSERT_NE(nullptr, curve);
    if (row.exact) {
      EXPECT_EQ(row.expected, curve->Interpolate(row.t));
    } else {
      EXPECT_FLOAT_EQ(row.expected, curve->Interpolate(row.t));
    }
  }
}

TEST(InterpolatorEasing, HoldIsOneEverywhere) {
  CQXInterpolateHold hold;
  for (float t : {-1.0f, 0.0f, 0.5f, 1.0f, 3.0f}) EXPECT_EQ(1.0f, hold.Interpolate(t));
}

TEST(InterpolatorRegistry, EveryCurveIsCreatedByNameAndTheBaseIsNot) {
  const char* const names[] = {
      "CQXInterpolateLinear",
      "CQXInterpolateHold",
      "CQXInterpolateInvert",
      "CQXInterpolateQuadEaseIn",
      "CQXInterpolateQuadEaseOut",
      "CQXInterpolateQuadEaseInEaseOut",
      "CQXInterpolateQuintEaseOut",
      "CQXInterpolateCircularEaseIn",
      "CQXInterpolateCircularEaseOut",
      "CQXInterpolateCircularEaseInEaseOut",
      "CQXInterpolateBackEaseIn",
      "CQXInterpolateBackEaseOut",
      "CQXInterpolateBounceEaseOut",
      "CQXInterpolateElasticEaseOut",
      "CQXInterpolateSigmoid",
      "CQXInterpolateBezier",
      "CQXInterpolatePath",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::unique_ptr<CQXTimeInterpolator> curve = QxCreateByName<CQXTimeInterpolator>(name);
    ASSERT_NE(nullptr, curve);
    EXPECT_EQ(CQXString(name), curve->GetRuntimeTypeInfo()->GetName());
  }
  const CQXRuntimeTypeInfo* base = CQXRuntimeTypeInfo::FindByName("CQXTimeInterpolator");
  ASSERT_NE(nullptr, base);
  EXPECT_FALSE(base->IsInstantiable());
  EXPECT_EQ(nullptr, QxCreateByName<CQXTimeInterpolator>("CQXTimeInterpolator"));
}

TEST(InterpolatorRegistry, SharedInstancesAreOnePerClass) {
  EXPECT_EQ(CQXInterpolateLinear::GetShared(), CQXInterpolateLinear::GetShared());
  EXPECT_NE(static_cast<CQXTimeInterpolator*>(CQXInterpolateQuadEaseIn::GetShared()),
            static_cast<CQXTimeInterpolator*>(CQXInterpolateQuadEaseOut::GetShared()));
  EXPECT_EQ(0.25f, CQXInterpolateQuadEaseIn::GetShared()->Interpolate(0.5f));
  EXPECT_EQ(1.0f, CQXInterpolateSigmoid::GetShared()->Interpolate(1.0f));
}

TEST(InterpolatorBezier, CubicThroughItsControlValues) {
  // The default is the constant 1.
  CQXInterpolateBezier constant;
  for (float t : {0.0f, 0.3f, 1.0f, 2.0f}) EXPECT_EQ(1.0f, constant.Interpolate(t));

  // Control values 0, 0, 1, 1: the smoothstep 3t² − 2t³; a scale divides it.
  CQXInterpolateBezier ease({0.0f, 0.0f}, {1.0f, 1.0f}, 1.0f);
  EXPECT_EQ(0.0f, ease.Interpolate(0.0f));
  EXPECT_FLOAT_EQ(0.5f, ease.Interpolate(0.5f));
  EXPECT_FLOAT_EQ(0.104f, ease.Interpolate(0.2f));
  EXPECT_FLOAT_EQ(1.0f, ease.Interpolate(1.0f));
  ease.SetControlValues(0.0f, 0.0f, 1.0f, 1.0f, 2.0f);
  EXPECT_FLOAT_EQ(0.25f, ease.Interpolate(0.5f));
  // Arbitrary control values: p0 at 0, p3 at 1.
  ease.SetControlValues(2.0f, -1.0f, 5.0f, 3.0f, 1.0f);
  EXPECT_FLOAT_EQ(2.0f, ease.Interpolate(0.0f));
  EXPECT_FLOAT_EQ(3.0f, ease.Interpolate(1.0f));
  EXPECT_FLOAT_EQ(0.125f * 2.0f + 0.375f * -1.0f + 0.375f * 5.0f + 0.125f * 3.0f, ease.Interpolate(0.5f));
}

namespace {

// A path from (0, 0) up to (50, 100), then flat to (100, 100): x extent 100, y extent 100.
std::unique_ptr<CQXPath> RampPath() {
  auto path = std::make_unique<CQXPath>();
  path->MoveTo({0.0f, 0.0f});
  path->LineTo({50.0f, 100.0f});
  path->LineTo({100.0f, 100.0f});
  return path;
}

}  // namespace

TEST(InterpolatorPath, FollowsTheFlattenedPointsScaledByTheExtents) {
  CQXInterpolatePath curve(RampPath());
  EXPECT_FLOAT_EQ(0.2f, curve.Interpolate(0.1f));
  EXPECT_FLOAT_EQ(0.6f, curve.Interpolate(0.3f));
  EXPECT_FLOAT_EQ(1.0f, curve.Interpolate(0.8f));
  // Going back restarts the walk from the first point.
  EXPECT_FLOAT_EQ(0.4f, curve.Interpolate(0.2f));
  // Past the end: the last point's value.
  EXPECT_FLOAT_EQ(1.0f, curve.Interpolate(1.5f));
  curve.Reset();
  EXPECT_FLOAT_EQ(0.5f, curve.Interpolate(0.25f));
}

TEST(InterpolatorPath, EdgeCasesOfPathsAndExtents) {
  // Created by name: no path, 0.5 everywhere.
  std::unique_ptr<CQXTimeInterpolator> byName = QxCreateByName<CQXTimeInterpolator>("CQXInterpolatePath");
  ASSERT_NE(nullptr, byName);
  for (float t : {0.0f, 0.5f, 1.0f}) EXPECT_EQ(0.5f, byName->Interpolate(t));

  // A last point at x 0 uses the x extent 0.001: t = 1 reaches x 0.001, past the point at 0.
  auto back = std::make_unique<CQXPath>();
  back->MoveTo({-1.0f, 1.0f});
  back->LineTo({0.0f, 2.0f});
  CQXInterpolatePath toZero(std::move(back));
  EXPECT_FLOAT_EQ(1.0f, toZero.Interpolate(0.0f));
  EXPECT_FLOAT_EQ(1.0f, toZero.Interpolate(1.0f));

  // A vertical step has no slope: the value at its first point, never NaN.
  auto step = std::make_unique<CQXPath>();
  step->MoveTo({0.0f, 0.0f});
  step->LineTo({0.0f, 2.0f});
  step->LineTo({2.0f, 2.0f});
  CQXInterpolatePath stepped(std::move(step));
  EXPECT_EQ(0.0f, stepped.Interpolate(0.0f));
  EXPECT_FLOAT_EQ(1.0f, stepped.Interpolate(0.5f));

  // A path without points: the extents default and the walk has nothing to match.
  CQXInterpolatePath empty(std::make_unique<CQXPath>());
  EXPECT_EQ(1.0f, empty.Interpolate(0.5f));
}
