/*
 * Checks what Fill hands to a renderer: the fan of each path, the fringe strip round it, the
 * winding and the convex flag. Each test builds a path through a VgRecordingContext, fills it and
 * then reads the recorded draws, either vertex by vertex or rasterized to a coverage total. The
 * context's first argument switches anti-aliasing, which insets the fan by half a fringe, so
 * expected numbers depend on it. Tests ASSERT the number of draws before they look at the last
 * one. Several run a table of cases, with a fresh context for each so that no path or state
 * carries over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "QxVgGeometry.h"

namespace {

using qxtest::VgFanArea;
using qxtest::VgRasterize;
using qxtest::VgRecordedDraw;
using qxtest::VgRecordedPath;
using qxtest::VgRecordingContext;
using qxtest::VgSignedArea2;

// A ten-pointed star: concave, one sub-path.
void Star(CQXVgContext* vg, float cx, float cy, float outer, float inner, int points) {
  // There are two vertices per point, pi / points apart: 5 points give 10 vertices at steps of 36
  // degrees, the even ones on the outer radius and the odd ones on the inner. Index 0 lies
  // straight above the centre, because y is cy minus the cosine term.
  for (int i = 0; i < points * 2; ++i) {
    const float angle = std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(points);
    const float r = i % 2 == 0 ? outer : inner;
    const float x = cx + r * std::sin(angle);
    const float y = cy - r * std::cos(angle);
    if (i == 0) {
      vg->MoveTo(x, y);
    } else {
      vg->LineTo(x, y);
    }
  }
  vg->ClosePath();
}

// A five-pointed star in one stroke: every turn goes the same way, but it winds round twice.
void Pentagram(CQXVgContext* vg) {
  // Each step is 0.8 pi, or 144 degrees, so five steps add up to 720 degrees, two full turns. A
  // convexity check that only compares the signs of the turns would accept this shape.
  for (int i = 0; i < 5; ++i) {
    const float angle = std::numbers::pi_v<float> * 0.8f * static_cast<float>(i);
    const float x = 30.0f + 25.0f * std::sin(angle);
    const float y = 30.0f - 25.0f * std::cos(angle);
    if (i == 0) {
      vg->MoveTo(x, y);
    } else {
      vg->LineTo(x, y);
    }
  }
  vg->ClosePath();
}

TEST(VgFill, RectangleIsOneConvexPathWithAnInsetFanAndAFringe) {
  VgRecordingContext vg(true);
  vg->RoundedRect(10.0f, 20.0f, 30.0f, 40.0f, 0.0f);
  vg->Fill();
  ASSERT_EQ(vg.recording.draws.size(), 1u);
  const VgRecordedDraw& draw = vg.LastDraw();
  EXPECT_FLOAT_EQ(draw.fringe, 1.0f);
  ASSERT_EQ(draw.paths.size(), 1u);
  const VgRecordedPath& path = draw.paths[0];
  EXPECT_TRUE(path.convex);
  ASSERT_EQ(path.fill.size(), 4u);
  for (const QxVgVertex& v : path.fill) {
    EXPECT_TRUE(v.x == 10.5f || v.x == 39.5f) << v.x;
    EXPECT_TRUE(v.y == 20.5f || v.y == 59.5f) << v.y;
    EXPECT_FLOAT_EQ(v.u, 0.5f);
    EXPECT_FLOAT_EQ(v.v, 1.0f);
  }
  EXPECT_LT(VgSignedArea2(path.fill), 0.0) << "a solid runs counter-clockwise on screen";
  // One pair per corner and the first pair again to close the strip: inside at u 0.5, outside at u 0.
  ASSERT_EQ(path.stroke.size(), 10u);
  // The strip alternates outside and inside vertices, so the loop takes two at a time. The even
  // size asserted above keeps path.stroke[i + 1] in range.
  for (size_t i = 0; i < path.stroke.size(); i += 2) {
    const QxVgVertex& outside = path.stroke[i];
    const QxVgVertex& inside = path.stroke[i + 1];
    EXPECT_FLOAT_EQ(outside.u, 0.0f);
    EXPECT_FLOAT_EQ(inside.u, 0.5f);
    EXPECT_TRUE(outside.x == 9.5f || outside.x == 40.5f) << outside.x;
    EXPECT_TRUE(outside.y == 19.5f || outside.y == 60.5f) << outside.y;
  }
  // The bounds are left, top, right and bottom of the inset fan, not of the rectangle as drawn,
  // which would give 10, 20, 40 and 60.
  EXPECT_FLOAT_EQ(draw.bounds[0], 10.5f);
  EXPECT_FLOAT_EQ(draw.bounds[1], 20.5f);
  EXPECT_FLOAT_EQ(draw.bounds[2], 39.5f);
  EXPECT_FLOAT_EQ(draw.bounds[3], 59.5f);
}

// The flag must be false as soon as one condition fails: the star turns both ways, the pentagram
// turns one way but goes round twice, and the two rectangles are convex one by one but make two
// sub-paths.
TEST(VgFill, ConvexityNeedsOneSubPathTurningOneWayOnce) {
  struct Case {
    const char* name;
    void (*build)(CQXVgContext*);
    bool convex;
  };
  const Case cases[] = {
      {"clockwise triangle, reoriented",
       [](CQXVgContext* vg) {
         // Right, then down and to the left is clockwise with y pointing down, the opposite of a
         // solid's final direction. The case shows that convexity is judged regardless of the
         // direction drawn. The sub-path is also left open, and filling still treats it as a
         // closed triangle.
         vg->MoveTo(0.0f, 0.0f);
         vg->LineTo(20.0f, 0.0f);
         vg->LineTo(10.0f, 20.0f);
       },
       true},
      {"ellipse", [](CQXVgContext* vg) { vg->Ellipse(30.0f, 30.0f, 20.0f, 10.0f); }, true},
      {"rounded rectangle", [](CQXVgContext* vg) { vg->RoundedRect(5.0f, 5.0f, 40.0f, 30.0f, 8.0f); }, true},
      {"concave star", [](CQXVgContext* vg) { Star(vg, 30.0f, 30.0f, 25.0f, 10.0f, 5); }, false},
      {"pentagram", Pentagram, false},
      {"two rectangles",
       [](CQXVgContext* vg) {
         vg->RoundedRect(0.0f, 0.0f, 10.0f, 10.0f, 0.0f);
         vg->RoundedRect(20.0f, 0.0f, 10.0f, 10.0f, 0.0f);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VgRecordingContext vg(true);
    // The builders are plain function pointers, which lambdas without captures convert to, so they
    // take the raw context and cannot use locals of the test.
    c.build(vg.context.get());
    vg->Fill();
    ASSERT_EQ(vg.recording.draws.size(), 1u);
    // For the two rectangles this expects false on both paths: being convex alone is not enough
    // when the draw holds another path.
    for (const VgRecordedPath& path : vg.LastDraw().paths) {
      EXPECT_EQ(path.convex, c.convex);
    }
  }
}

TEST(VgFill, HolesAreOrientedAgainstTheirSolidWhicheverWayTheyWereDrawn) {
  for (bool holeDrawnClockwise : {false, true}) {
    SCOPED_TRACE(holeDrawnClockwise ? "hole drawn clockwise" : "hole drawn counter-clockwise");
    VgRecordingContext vg(false);
    // The solid is drawn clockwise on screen, against the convention, to show it is turned round.
    vg->MoveTo(0.0f, 0.0f);
    vg->LineTo(40.0f, 0.0f);
    vg->LineTo(40.0f, 40.0f);
    vg->LineTo(0.0f, 40.0f);
    vg->ClosePath();
    if (holeDrawnClockwise) {
      vg->MoveTo(10.0f, 10.0f);
      vg->LineTo(30.0f, 10.0f);
      vg->LineTo(30.0f, 30.0f);
      vg->LineTo(10.0f, 30.0f);
      vg->ClosePath();
    } else {
      vg->Ellipse(20.0f, 20.0f, 10.0f, 10.0f);
    }
    // This marks the sub-path added last and leaves the first one Solid, as the winding checks
    // below confirm, so it has to follow the hole's own commands.
    vg->PathWinding(EQXVgWinding::Hole);
    vg->Fill();
    ASSERT_EQ(vg.recording.draws.size(), 1u);
    const VgRecordedDraw& draw = vg.LastDraw();
    ASSERT_EQ(draw.paths.size(), 2u);
    EXPECT_EQ(draw.paths[0].winding, EQXVgWinding::Solid);
    EXPECT_EQ(draw.paths[1].winding, EQXVgWinding::Hole);
    // The opposite signs matter for the non-zero rule: inside the hole the two windings cancel to
    // 0. If both ran the same way they would add up to 2 in size and the hole would be filled.
    EXPECT_LT(VgSignedArea2(draw.paths[0].fill), 0.0);
    EXPECT_GT(VgSignedArea2(draw.paths[1].fill), 0.0);
    // Non-zero leaves the hole empty and the ring full.
    const qxtest::VgCoverage coverage = VgRasterize(draw, 48, 48);
    // The centre of pixel (22, 17) is about 3.5 from (20, 20), so it lies in both the square hole
    // and the round one of radius 10. Pixel (5, 20) lies between the solid's edge at 0 and the
    // hole's at 10. Without anti-aliasing both values are exact.
    EXPECT_DOUBLE_EQ(coverage.At(22, 17), 0.0);
    EXPECT_DOUBLE_EQ(coverage.At(5, 20), 1.0);
  }
}

// The fan of a shape without anti-aliasing covers its area; with it, the area inside half a fringe.
TEST(VgFill, FanCoversTheShapeAreaWithinTheInset) {
  struct Case {
    const char* name;
    void (*build)(CQXVgContext*);
    double area;
    double perimeter;
  };
  const double pi = std::numbers::pi;
  // Rounding a corner by r removes r * r * (1 - pi / 4) of area and replaces 2r of straight edge
  // by an arc of pi * r / 2. Over four corners that is (4 - pi) * r * r of area and (8 - 2 * pi) *
  // r of outline, here with r = 5.
  const Case cases[] = {
      {"rectangle", [](CQXVgContext* vg) { vg->RoundedRect(3.0f, 4.0f, 30.0f, 20.0f, 0.0f); }, 600.0, 100.0},
      {"circle", [](CQXVgContext* vg) { vg->Ellipse(30.0f, 30.0f, 20.0f, 20.0f); }, pi * 400.0, 2.0 * pi * 20.0},
      {"rounded rectangle", [](CQXVgContext* vg) { vg->RoundedRect(3.0f, 4.0f, 30.0f, 20.0f, 5.0f); },
       600.0 - (4.0 - pi) * 25.0, 100.0 - (8.0 - 2.0 * pi) * 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool antiAlias : {false, true}) {
      VgRecordingContext vg(antiAlias);
      c.build(vg.context.get());
      vg->Fill();
      ASSERT_EQ(vg.recording.draws.size(), 1u);
      // Moving the outline in by 0.5 loses about half the perimeter. The 30 by 20 rectangle
      // becomes 29 by 19, or 551, against 600 - 50 = 550 here; the difference is the four corner
      // squares counted twice, well within the tolerance.
      const double expected = antiAlias ? c.area - 0.5 * c.perimeter : c.area;
      // Flattening within 0.25 px loses at most that much along the outline.
      EXPECT_NEAR(VgFanArea(vg.LastDraw().paths[0].fill), expected, 0.25 * c.perimeter) << antiAlias;
      // Two percent of the area is the tighter bound in all three cases: for the rectangle it
      // allows 12, where the line above allows 25.
      EXPECT_NEAR(VgFanArea(vg.LastDraw().paths[0].fill), expected, 0.02 * c.area) << antiAlias;
    }
  }
}

// Drawn as the back end draws it, the anti-aliased output covers the area of the shape: convex fans
// with their fringe directly, other fills through the stencil. Pixel centres are sampled, so a
// corner may be off by a quarter of a pixel and a curve by its flattening.
TEST(VgFill, DrawnCoverageMatchesTheAreaForConvexAndConcaveShapes) {
  struct Case {
    const char* name;
    void (*build)(CQXVgContext*);
    double area;
    bool convex;
    double tolerance;
  };
  // The fractional coordinates make edges cut through pixels, so partial coverage has to add up.
  // The L is split into an upright of 6 by 12 above a foot of 18 by 6, 180 in all, and its
  // tolerance counts a quarter pixel for each of six corners.
  const Case cases[] = {
      {"rectangle on fractional pixels", [](CQXVgContext* vg) { vg->RoundedRect(2.2f, 3.1f, 10.3f, 7.6f, 0.0f); },
       10.3 * 7.6, true, 4 * 0.25},
      {"L shape",
       [](CQXVgContext* vg) {
         vg->MoveTo(2.3f, 2.3f);
         vg->LineTo(2.3f, 20.3f);
         vg->LineTo(20.3f, 20.3f);
         vg->LineTo(20.3f, 14.3f);
         vg->LineTo(8.3f, 14.3f);
         vg->LineTo(8.3f, 2.3f);
         vg->ClosePath();
       },
       6.0 * 12.0 + 18.0 * 6.0, false, 6 * 0.25},
      {"ring",
       [](CQXVgContext* vg) {
         vg->Ellipse(16.0f, 16.0f, 12.0f, 12.0f);
         vg->Ellipse(16.0f, 16.0f, 6.0f, 6.0f);
         vg->PathWinding(EQXVgWinding::Hole);
       },
       std::numbers::pi * (144.0 - 36.0), false, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VgRecordingContext vg(true);
    c.build(vg.context.get());
    vg->Fill();
    ASSERT_EQ(vg.recording.draws.size(), 1u);
    const VgRecordedDraw& draw = vg.LastDraw();
    // A convex draw must consist of exactly one path, so the ring, with its hole as a second path,
    // counts as not convex here.
    EXPECT_EQ(draw.paths.size() == 1 && draw.paths[0].convex, c.convex);
    // The 32 by 32 grid must hold the whole shape with its fringe, or the total would fall short.
    // The ring reaches furthest, to 28 plus half a fringe.
    EXPECT_NEAR(VgRasterize(draw, 32, 32).Total(), c.area, c.tolerance);
  }
}

// Every case is both filled and stroked. The strokes flag marks shapes without area that still
// have a length: those give exactly one draw, and the others give none.
TEST(VgFill, BadInputDrawsNothing) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    void (*build)(CQXVgContext*);
    bool strokes;
  };
  const Case cases[] = {
      {"empty path", [](CQXVgContext*) {}, false},
      {"a single point", [](CQXVgContext* vg) { vg->MoveTo(5.0f, 5.0f); }, false},
      {"points closer than the merge distance",
       [](CQXVgContext* vg) {
         vg->MoveTo(5.0f, 5.0f);
         vg->LineTo(5.001f, 5.0f);
         vg->LineTo(5.0f, 5.001f);
         vg->ClosePath();
       },
       false},
      {"NaN coordinate",
       [](CQXVgContext* vg) {
         // The rectangle is valid by itself and comes before the NaN, so this case shows that one
         // bad point discards the whole path and not just its own sub-path.
         vg->RoundedRect(0.0f, 0.0f, 10.0f, 10.0f, 0.0f);
         vg->LineTo(kNaN, 3.0f);
       },
       false},
      {"infinite transform",
       [](CQXVgContext* vg) {
         // The rectangle's own numbers are finite here; only the transform takes them out of
         // range.
         vg->Scale(kInfinity, 1.0f);
         vg->RoundedRect(1.0f, 1.0f, 10.0f, 10.0f, 0.0f);
       },
       false},
      {"NaN size", [](CQXVgContext* vg) { vg->RoundedRect(0.0f, 0.0f, kNaN, 10.0f, 0.0f); }, false},
      {"negative width", [](CQXVgContext* vg) { vg->RoundedRect(20.0f, 0.0f, -10.0f, 10.0f, 2.0f); }, false},
      {"negative radius", [](CQXVgContext* vg) { vg->Ellipse(20.0f, 20.0f, -10.0f, 10.0f); }, false},
      {"a rectangle of no width encloses nothing but strokes",
       [](CQXVgContext* vg) { vg->RoundedRect(5.0f, 5.0f, 0.0f, 20.0f, 3.0f); }, true},
      {"a line has no area but strokes",
       [](CQXVgContext* vg) {
         vg->MoveTo(5.0f, 5.0f);
         vg->LineTo(25.0f, 5.0f);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VgRecordingContext vg(true);
    c.build(vg.context.get());
    vg->Fill();
    vg->Stroke();
    ASSERT_EQ(vg.recording.draws.size(), c.strokes ? 1u : 0u);
    if (c.strokes) {
      // A count of one could also come from a fill with a missing stroke, so the kind is checked
      // too.
      EXPECT_EQ(vg.LastDraw().kind, VgRecordedDraw::Kind::Stroke);
    }
  }
  // A broken path stays broken until the next BeginPath.
  VgRecordingContext vg(true);
  vg->MoveTo(kNaN, 0.0f);
  vg->RoundedRect(0.0f, 0.0f, 10.0f, 10.0f, 0.0f);
  vg->Fill();
  EXPECT_TRUE(vg.recording.draws.empty());
  vg->BeginPath();
  vg->RoundedRect(0.0f, 0.0f, 10.0f, 10.0f, 0.0f);
  vg->Fill();
  EXPECT_EQ(vg.recording.draws.size(), 1u);
}

TEST(VgFill, RoundedRectRadiiAreClampedToHalfTheSmallerSide) {
  VgRecordingContext huge(false);
  // Half the smaller side of 40 by 20 is 10, so a radius of 1000 must give the same outline as the
  // stadium's 10. Without anti-aliasing there is no inset, and the bounds reach the full 40 and
  // 20.
  huge->RoundedRect(0.0f, 0.0f, 40.0f, 20.0f, 1000.0f);
  huge->Fill();
  VgRecordingContext stadium(false);
  stadium->RoundedRect(0.0f, 0.0f, 40.0f, 20.0f, 10.0f);
  stadium->Fill();
  ASSERT_EQ(huge.recording.draws.size(), 1u);
  ASSERT_EQ(stadium.recording.draws.size(), 1u);
  EXPECT_DOUBLE_EQ(VgFanArea(huge.LastDraw().paths[0].fill), VgFanArea(stadium.LastDraw().paths[0].fill));
  EXPECT_FLOAT_EQ(huge.LastDraw().bounds[2], 40.0f);
  EXPECT_FLOAT_EQ(huge.LastDraw().bounds[3], 20.0f);

  VgRecordingContext tiny(false);
  tiny->RoundedRectVarying(0.0f, 0.0f, 40.0f, 20.0f, 0.09f, 0.0f, 0.05f, 0.0f);
  tiny->Fill();
  ASSERT_EQ(tiny.recording.draws.size(), 1u);
  EXPECT_EQ(tiny.LastDraw().paths[0].fill.size(), 4u) << "radii below 0.1 give a plain rectangle";
}

// Every point of the true curve lies within the tolerance (0.25 / ratio) of the flattened outline.
TEST(VgFill, BezierFlatteningStaysWithinTheToleranceOfTheCurve) {
  struct Curve {
    // Four points as x, y pairs: the start, two control points and the end.
    float p[8];
  };
  const Curve curves[] = {
      {{2.0f, 50.0f, 10.0f, -30.0f, 50.0f, 90.0f, 60.0f, 5.0f}},
      {{5.0f, 5.0f, 60.0f, 5.0f, 5.0f, 60.0f, 60.0f, 60.0f}},
      // Control points beyond the ends of a nearly straight chord: the curve runs back along it.
      {{10.0f, 30.0f, 80.0f, 31.0f, -40.0f, 29.0f, 30.0f, 30.0f}},
  };
  for (float ratio : {1.0f, 2.0f}) {
    for (const Curve& curve : curves) {
      const float* p = curve.p;
      SCOPED_TRACE(testing::Message() << "ratio " << ratio << ", curve from " << p[0] << "," << p[1]);
      VgRecordingContext vg(false, ratio);
      vg->MoveTo(p[0], p[1]);
      vg->BezierTo(p[2], p[3], p[4], p[5], p[6], p[7]);
      vg->Fill();
      ASSERT_EQ(vg.recording.draws.size(), 1u);
      // Without anti-aliasing the fan is the flattened outline; the edge that closes it from the
      // curve's end to its start is no part of the curve.
      const std::vector<QxVgVertex>& outline = vg.LastDraw().paths[0].fill;
      const size_t n = outline.size();
      // More than four vertices proves that the curve was really subdivided and not replaced by
      // its chord.
      ASSERT_GT(n, 4u);
      // Exact comparison works because the end points reach the outline unchanged under the
      // identity transform. An edge between both ends is the closing chord; counting it would hide
      // errors, above all for the third curve, which runs close to its chord.
      auto isEnd = [&](const QxVgVertex& v) { return (v.x == p[0] && v.y == p[1]) || (v.x == p[6] && v.y == p[7]); };
      double worst = 0.0;
      for (int step = 0; step <= 1000; ++step) {
        const double t = step / 1000.0;
        const double s = 1.0 - t;
        const double x = s * s * s * p[0] + 3 * s * s * t * p[2] + 3 * s * t * t * p[4] + t * t * t * p[6];
        const double y = s * s * s * p[1] + 3 * s * s * t * p[3] + 3 * s * t * t * p[5] + t * t * t * p[7];
        double best = 1e30;
        // Trying every edge makes the result independent of where the outline starts and which way
        // it runs, as a fill may turn the vertices round.
        for (size_t i = 0; i < n; ++i) {
          const QxVgVertex& a = outline[i];
          const QxVgVertex& b = outline[(i + 1) % n];
          if (isEnd(a) && isEnd(b)) {
            continue;
          }
          const double ex = b.x - a.x, ey = b.y - a.y;
          const double l2 = ex * ex + ey * ey;
          // The sample is projected onto the edge and k is clamped to 0..1, so beyond an end the
          // distance is to that vertex. An edge of zero length uses k = 0, which avoids a division
          // by zero.
          const double k = l2 > 0 ? std::clamp(((x - a.x) * ex + (y - a.y) * ey) / l2, 0.0, 1.0) : 0.0;
          best = std::min(best, std::hypot(a.x + k * ex - x, a.y + k * ey - y));
        }
        worst = std::max(worst, best);
      }
      // The largest of the nearest distances counts, so one bad spot fails the curve. The limit is
      // 0.25 at ratio 1 and 0.125 at ratio 2, with a little room for float rounding.
      EXPECT_LE(worst, 0.25 / ratio + 1e-3);
    }
  }
}

}  // namespace
