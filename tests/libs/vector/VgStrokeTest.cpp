#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

#include "QxVgGeometry.h"

namespace {

using qxtest::VgRasterize;
using qxtest::VgRecordedDraw;
using qxtest::VgRecordedPath;
using qxtest::VgRecordingContext;

struct Extent {
  float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
};

Extent ExtentOf(const std::vector<QxVgVertex>& vertices) {
  Extent e;
  for (const QxVgVertex& v : vertices) {
    e.minX = std::min(e.minX, v.x);
    e.minY = std::min(e.minY, v.y);
    e.maxX = std::max(e.maxX, v.x);
    e.maxY = std::max(e.maxY, v.y);
  }
  return e;
}

// A horizontal line 30 long and 6 wide: the cap decides how far the strip runs past its ends and
// how much it covers once drawn.
TEST(VgStroke, EachCapAddsItsGeometry) {
  struct Case {
    EQXVgLineCap cap;
    float reach;  // beyond each end, anti-aliasing fringe included
    double area;
  };
  const Case cases[] = {
      {EQXVgLineCap::Butt, 0.5f, 30.0 * 6.0},
      {EQXVgLineCap::Square, 3.5f, 36.0 * 6.0},
      {EQXVgLineCap::Round, 3.5f, 30.0 * 6.0 + std::numbers::pi * 9.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.cap));
    VgRecordingContext vg(true);
    vg->SetLineCap(c.cap);
    vg->SetStrokeWidth(6.0f);
    vg->MoveTo(10.2f, 20.3f);
    vg->LineTo(40.2f, 20.3f);
    vg->Stroke();
    ASSERT_EQ(vg.recording.draws.size(), 1u);
    const VgRecordedDraw& draw = vg.LastDraw();
    EXPECT_FLOAT_EQ(draw.strokeWidth, 6.0f);
    ASSERT_EQ(draw.paths.size(), 1u);
    const VgRecordedPath& path = draw.paths[0];
    EXPECT_TRUE(path.fill.empty());
    EXPECT_FALSE(path.closed);
    // Round caps are flattened within the tolerance of a quarter pixel: their chords may stop short
    // of the rim and lose that much along it.
    const bool round = c.cap == EQXVgLineCap::Round;
    const float flattening = round ? 0.25f : 1e-4f;
    const Extent e = ExtentOf(path.stroke);
    EXPECT_NEAR(e.minX, 10.2f - c.reach, flattening);
    EXPECT_NEAR(e.maxX, 40.2f + c.reach, flattening);
    EXPECT_NEAR(e.minY, 20.3f - 3.5f, 1e-4f) << "half the width and half a fringe";
    EXPECT_NEAR(e.maxY, 20.3f + 3.5f, 1e-4f);
    if (!round) {
      // The two sides carry u 0 and 1; the ends fade out over one fringe through v.
      for (size_t i = 0; i < path.stroke.size(); i += 2) {
        EXPECT_FLOAT_EQ(path.stroke[i].u, 0.0f);
        EXPECT_FLOAT_EQ(path.stroke[i + 1].u, 1.0f);
      }
      EXPECT_FLOAT_EQ(path.stroke.front().v, 0.0f);
      EXPECT_FLOAT_EQ(path.stroke.back().v, 0.0f);
    }
    EXPECT_NEAR(VgRasterize(draw, 64, 48).Total(), c.area, 1.0 + (round ? 0.25 * std::numbers::pi * 3.0 : 0.0));
  }
}

// A V whose arms meet at about 53 degrees: a miter ratio of √5 ≈ 2.24.
TEST(VgStroke, MiterBeyondTheLimitFallsBackToBevel) {
  const float hw = 2.5f;  // width 4 plus the fringe, halved
  // The bevel's chord lies half the width times cos(turn / 2) = 1 / √5 below the corner, and its
  // fading edge half a fringe further.
  const float bevelTip = 40.0f + 2.0f / std::sqrt(5.0f) + 0.5f;
  struct Case {
    EQXVgLineJoin join;
    float limit;
    size_t joinVertices;
    float tipY;
  };
  const Case cases[] = {
      {EQXVgLineJoin::Miter, 3.0f, 2u, 40.0f + hw * std::sqrt(5.0f)},
      {EQXVgLineJoin::Miter, 2.0f, 8u, bevelTip},
      {EQXVgLineJoin::Bevel, 3.0f, 8u, bevelTip},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "join " << static_cast<int>(c.join) << ", limit " << c.limit);
    VgRecordingContext vg(true);
    vg->SetStrokeWidth(4.0f);
    vg->SetLineJoin(c.join);
    vg->SetMiterLimit(c.limit);
    vg->MoveTo(0.0f, 0.0f);
    vg->LineTo(20.0f, 40.0f);
    vg->LineTo(40.0f, 0.0f);
    vg->Stroke();
    ASSERT_EQ(vg.recording.draws.size(), 1u);
    const std::vector<QxVgVertex>& strip = vg.LastDraw().paths[0].stroke;
    // Two pairs for each butt cap, and one pair for a miter or four for a bevel.
    EXPECT_EQ(strip.size(), 8u + c.joinVertices);
    EXPECT_NEAR(ExtentOf(strip).maxY, c.tipY, 1e-3f);
  }
}

// A right-angled corner of two 30-long arms, 10 wide with butt ends: the arms overlap in a quarter
// square on the inside, and the join fills the outside with a square, a quarter disc or a triangle.
TEST(VgStroke, EachJoinCoversItsCorner) {
  const double quarter = 5.0 * 5.0;
  struct Case {
    EQXVgLineJoin join;
    double corner;
  };
  const Case cases[] = {
      {EQXVgLineJoin::Miter, quarter},
      {EQXVgLineJoin::Round, quarter * std::numbers::pi / 4.0},
      {EQXVgLineJoin::Bevel, quarter / 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.join));
    VgRecordingContext vg(true);
    vg->SetStrokeWidth(10.0f);
    vg->SetLineJoin(c.join);
    vg->MoveTo(5.3f, 10.2f);
    vg->LineTo(35.3f, 10.2f);
    vg->LineTo(35.3f, 40.2f);
    vg->Stroke();
    ASSERT_EQ(vg.recording.draws.size(), 1u);
    EXPECT_NEAR(VgRasterize(vg.LastDraw(), 48, 48).Total(), 2.0 * 30.0 * 10.0 - quarter + c.corner, 1.5);
  }
}

TEST(VgStroke, RoundJoinsAndCapsGrowWithTheWidth) {
  size_t last = 0;
  for (float width : {2.0f, 20.0f, 200.0f}) {
    VgRecordingContext vg(true);
    vg->SetStrokeWidth(width);
    vg->SetLineJoin(EQXVgLineJoin::Round);
    vg->SetLineCap(EQXVgLineCap::Round);
    vg->MoveTo(0.0f, 0.0f);
    vg->LineTo(300.0f, 0.0f);
    vg->LineTo(300.0f, 300.0f);
    vg->Stroke();
    ASSERT_EQ(vg.recording.draws.size(), 1u);
    const size_t count = vg.LastDraw().paths[0].stroke.size();
    EXPECT_GT(count, last) << width;
    last = count;
  }
}

TEST(VgStroke, ClosedSubPathsJoinTheirLastAndFirstSegments) {
  VgRecordingContext vg(true);
  vg->SetStrokeWidth(2.0f);
  vg->SetLineCap(EQXVgLineCap::Square);
  vg->RoundedRect(10.2f, 10.2f, 20.0f, 10.0f, 0.0f);
  vg->Stroke();
  ASSERT_EQ(vg.recording.draws.size(), 1u);
  const VgRecordedDraw& draw = vg.LastDraw();
  const VgRecordedPath& path = draw.paths[0];
  EXPECT_TRUE(path.closed);
  ASSERT_EQ(path.stroke.size(), 10u) << "a miter pair per corner and the first pair again";
  EXPECT_EQ(path.stroke[0].x, path.stroke[8].x);
  EXPECT_EQ(path.stroke[1].y, path.stroke[9].y);
  for (const QxVgVertex& v : path.stroke) {
    EXPECT_FLOAT_EQ(v.v, 1.0f) << "no caps";
  }
  // A frame 2 wide around 20 × 10.
  EXPECT_NEAR(VgRasterize(draw, 40, 32).Total(), 22.0 * 12.0 - 18.0 * 8.0, 1.0);

  // A path that comes back to its start closes itself as well.
  VgRecordingContext back(true);
  back->MoveTo(5.0f, 5.0f);
  back->LineTo(25.0f, 5.0f);
  back->LineTo(25.0f, 25.0f);
  back->LineTo(5.0f, 5.0f);
  back->Stroke();
  ASSERT_EQ(back.recording.draws.size(), 1u);
  EXPECT_TRUE(back.LastDraw().paths[0].closed);
}

TEST(VgStroke, WidthFollowsTheTransformAndThinLinesFadeInstead) {
  struct Case {
    const char* name;
    float scale;
    float width;
    float ratio;
    float expectedWidth;
    float expectedAlpha;
  };
  const Case cases[] = {
      {"scaled up", 2.0f, 3.0f, 1.0f, 6.0f, 1.0f},
      {"half a pixel", 1.0f, 0.5f, 1.0f, 1.0f, 0.5f},
      {"scaled down to a quarter pixel", 0.25f, 1.0f, 1.0f, 1.0f, 0.25f},
      {"one pixel on a doubled display is two fringes", 1.0f, 1.0f, 2.0f, 1.0f, 1.0f},
      {"a quarter pixel on a doubled display", 1.0f, 0.25f, 2.0f, 0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VgRecordingContext vg(true, c.ratio);
    vg->SetGlobalAlpha(0.8f);
    vg->SetStrokeColor({0.0f, 0.0f, 0.0f, 0.5f});
    vg->Scale(c.scale, c.scale);
    vg->SetStrokeWidth(c.width);
    vg->MoveTo(10.0f, 10.0f);
    vg->LineTo(100.0f, 10.0f);
    vg->Stroke();
    ASSERT_EQ(vg.recording.draws.size(), 1u);
    const VgRecordedDraw& draw = vg.LastDraw();
    EXPECT_FLOAT_EQ(draw.fringe, 1.0f / c.ratio);
    EXPECT_FLOAT_EQ(draw.strokeWidth, c.expectedWidth);
    EXPECT_FLOAT_EQ(draw.paint.innerColor.a, 0.5f * 0.8f * c.expectedAlpha);
    EXPECT_FLOAT_EQ(draw.paint.outerColor.a, 0.5f * 0.8f * c.expectedAlpha);
  }
  VgRecordingContext zero(true);
  zero->SetStrokeWidth(0.0f);
  zero->MoveTo(10.0f, 10.0f);
  zero->LineTo(100.0f, 10.0f);
  zero->Stroke();
  EXPECT_TRUE(zero.recording.draws.empty());
}

// A thin line drawn one fringe wide at a fraction of the alpha covers what the thin line would.
TEST(VgStroke, ThinLineCoversItsWidth) {
  VgRecordingContext vg(true);
  vg->SetStrokeWidth(0.4f);
  vg->MoveTo(4.0f, 10.3f);
  vg->LineTo(34.0f, 10.3f);
  vg->Stroke();
  ASSERT_EQ(vg.recording.draws.size(), 1u);
  const VgRecordedDraw& draw = vg.LastDraw();
  const double drawn = VgRasterize(draw, 40, 20).Total() * draw.paint.innerColor.a;
  EXPECT_NEAR(drawn, 30.0 * 0.4, 0.5);
}

// Without anti-aliasing nothing fades: no fill fringe, strokes exactly half the width to each side
// and every vertex at full coverage.
TEST(VgStroke, WithoutAntiAliasingNothingFades) {
  VgRecordingContext vg(false);
  vg->SetStrokeWidth(4.0f);
  vg->SetLineCap(EQXVgLineCap::Square);
  vg->MoveTo(10.0f, 10.0f);
  vg->LineTo(30.0f, 10.0f);
  vg->LineTo(30.0f, 30.0f);
  vg->Fill();
  vg->Stroke();
  ASSERT_EQ(vg.recording.draws.size(), 2u);
  EXPECT_TRUE(vg.recording.draws[0].paths[0].stroke.empty());
  const std::vector<QxVgVertex>& strip = vg.recording.draws[1].paths[0].stroke;
  for (const QxVgVertex& v : strip) {
    EXPECT_FLOAT_EQ(v.u, 0.5f);
    EXPECT_FLOAT_EQ(v.v, 1.0f);
  }
  const Extent e = ExtentOf(strip);
  EXPECT_FLOAT_EQ(e.minX, 8.0f);
  EXPECT_FLOAT_EQ(e.minY, 8.0f);
  EXPECT_FLOAT_EQ(e.maxX, 32.0f);
  EXPECT_FLOAT_EQ(e.maxY, 32.0f);
}

}  // namespace
