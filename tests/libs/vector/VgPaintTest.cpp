/*
 * Checks the paints that the gradient and colour functions build, and what becomes of them when a
 * path is drawn. The first tests and the last read the fields of a QxVgPaint straight from static
 * CQXVgContext functions, without a context. The test between them sets paints on a recording
 * context, fills and strokes one path and compares the recorded paints with the transform and
 * global alpha applied.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QxVgRecordingRenderer.h"

namespace {

using qxtest::VgRecordedDraw;
using qxtest::VgRecordingContext;

constexpr QxVgColor kRed{1.0f, 0.0f, 0.0f, 1.0f};
// An alpha of 0.5, unlike kRed's 1, lets the checks tell the outer colour from the inner one.
constexpr QxVgColor kBlue{0.0f, 0.0f, 1.0f, 0.5f};

// The first two numbers are where the x axis goes, the next two the y axis and the last two the
// origin. With the diagonal case, (5, 0) goes to (0.6 * 5, 0.8 * 5) = (3, 4), its end point.
void Apply(const QxVgTransform& t, float x, float y, float* outX, float* outY) {
  *outX = t[0] * x + t[2] * y + t[4];
  *outY = t[1] * x + t[3] * y + t[5];
}

// Paint x runs along the axis: the paint origin is the start point and (extent, 0) the end point.
TEST(VgPaint, LinearGradientMapsItsAxisOntoPaintX) {
  struct Case {
    const char* name;
    float sx, sy, ex, ey;
    QxVgTransform transform;
  };
  // With (dx, dy) as the unit direction from start to end, each expected transform is dx, dy, -dy,
  // dx and then the start point. Reversing an axis therefore flips all four leading numbers and
  // moves the origin to the other end.
  const Case cases[] = {
      {"horizontal", 2.0f, 3.0f, 12.0f, 3.0f, {1.0f, 0.0f, -0.0f, 1.0f, 2.0f, 3.0f}},
      {"reversed", 12.0f, 3.0f, 2.0f, 3.0f, {-1.0f, -0.0f, 0.0f, -1.0f, 12.0f, 3.0f}},
      {"vertical down", 5.0f, 0.0f, 5.0f, 8.0f, {0.0f, 1.0f, -1.0f, 0.0f, 5.0f, 0.0f}},
      {"vertical up", 5.0f, 8.0f, 5.0f, 0.0f, {0.0f, -1.0f, 1.0f, 0.0f, 5.0f, 8.0f}},
      {"diagonal", 0.0f, 0.0f, 3.0f, 4.0f, {0.6f, 0.8f, -0.8f, 0.6f, 0.0f, 0.0f}},
      {"diagonal reversed", 3.0f, 4.0f, 0.0f, 0.0f, {-0.6f, -0.8f, 0.8f, -0.6f, 3.0f, 4.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QxVgPaint paint = CQXVgContext::LinearGradient(c.sx, c.sy, c.ex, c.ey, kRed, kBlue);
    for (size_t i = 0; i < 6; ++i) {
      EXPECT_NEAR(paint.transform[i], c.transform[i], 1e-6f) << i;
    }
    const float length = std::hypot(c.ex - c.sx, c.ey - c.sy);
    EXPECT_FLOAT_EQ(paint.extent[0], length);
    EXPECT_FLOAT_EQ(paint.radius, 0.0f);
    EXPECT_FLOAT_EQ(paint.feather, 0.0f);
    float x = 0.0f, y = 0.0f;
    Apply(paint.transform, paint.extent[0], 0.0f, &x, &y);
    EXPECT_NEAR(x, c.ex, 1e-5f);
    EXPECT_NEAR(y, c.ey, 1e-5f);
    EXPECT_FLOAT_EQ(paint.innerColor.r, 1.0f);
    EXPECT_FLOAT_EQ(paint.outerColor.b, 1.0f);
  }
}

TEST(VgPaint, RadialGradientIsCentredWithItsMeanRadiusAndFeather) {
  // The radius is the mean of 4 and 16, which is 10, and the feather is their difference, 12, so
  // the blend is centred on the ring between the two radii.
  const QxVgPaint ring = CQXVgContext::RadialGradient(10.0f, 20.0f, 4.0f, 16.0f, kRed, kBlue);
  EXPECT_EQ(ring.transform, (QxVgTransform{1.0f, 0.0f, 0.0f, 1.0f, 10.0f, 20.0f}));
  EXPECT_FLOAT_EQ(ring.extent[0], 10.0f);
  EXPECT_FLOAT_EQ(ring.extent[1], 10.0f);
  EXPECT_FLOAT_EQ(ring.radius, 10.0f);
  EXPECT_FLOAT_EQ(ring.feather, 12.0f);
  // The radii differ by only 0.2, which is raised to the minimum of 1.
  const QxVgPaint sharp = CQXVgContext::RadialGradient(0.0f, 0.0f, 5.0f, 5.2f, kRed, kBlue);
  EXPECT_FLOAT_EQ(sharp.feather, 1.0f) << "at least one pixel";
}

// At a fill or stroke the paint moves with the current transform and fades with the global alpha.
TEST(VgPaint, DrawsTakeTheCurrentTransformAndGlobalAlpha) {
  VgRecordingContext vg(true);
  // Scaling after translating maps a point p to 2p + (10, 5): the scale does not touch the offset.
  // The gradient's own transform 0, 1, -1, 0 thus becomes 0, 2, -2, 0 with origin (10, 5), and the
  // radial centre (1, 1) lands on (12, 7).
  vg->Translate(10.0f, 5.0f);
  vg->Scale(2.0f, 2.0f);
  QxVgPaint gradient = CQXVgContext::LinearGradient(0.0f, 0.0f, 0.0f, 10.0f, kRed, kBlue);
  gradient.image = -2;
  vg->SetFillPaint(gradient);
  vg->SetStrokePaint(CQXVgContext::RadialGradient(1.0f, 1.0f, 0.0f, 2.0f, kRed, kBlue));
  vg->SetGlobalAlpha(0.5f);
  vg->SetStrokeWidth(2.0f);
  vg->RoundedRect(0.0f, 0.0f, 10.0f, 10.0f, 0.0f);
  vg->Fill();
  // Fill leaves the path in place, so the stroke uses the same rectangle and gives the second
  // draw.
  vg->Stroke();
  ASSERT_EQ(vg.recording.draws.size(), 2u);
  const VgRecordedDraw& fill = vg.recording.draws[0];
  EXPECT_EQ(fill.paint.transform, (QxVgTransform{0.0f, 2.0f, -2.0f, 0.0f, 10.0f, 5.0f}));
  EXPECT_FLOAT_EQ(fill.paint.extent[0], 10.0f) << "extents stay in paint space";
  EXPECT_FLOAT_EQ(fill.paint.innerColor.a, 0.5f);
  EXPECT_FLOAT_EQ(fill.paint.outerColor.a, 0.25f);
  EXPECT_FLOAT_EQ(fill.paint.innerColor.r, 1.0f) << "colours stay straight";
  EXPECT_EQ(fill.paint.image, -2) << "image codes pass through";
  const VgRecordedDraw& stroke = vg.recording.draws[1];
  EXPECT_EQ(stroke.paint.transform, (QxVgTransform{2.0f, 0.0f, 0.0f, 2.0f, 12.0f, 7.0f}));
  EXPECT_FLOAT_EQ(stroke.strokeWidth, 4.0f);
  EXPECT_FLOAT_EQ(stroke.paint.outerColor.a, 0.25f);
}

TEST(VgPaint, ColourSettersMakePlainPaints) {
  // One colour serves as both inner and outer colour, so the paint looks the same wherever it is
  // sampled.
  const QxVgPaint plain = CQXVgContext::ColorPaint(kBlue);
  EXPECT_EQ(plain.transform, QxVgIdentity);
  EXPECT_FLOAT_EQ(plain.feather, 1.0f);
  EXPECT_FLOAT_EQ(plain.radius, 0.0f);
  EXPECT_FLOAT_EQ(plain.innerColor.a, plain.outerColor.a);
  EXPECT_EQ(plain.image, 0);
}

}  // namespace
