#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bitmap/QxPath.h"

namespace {

void ExpectPoints(const std::vector<CQXFlatPoint>& expected, const CQXPath& path) {
  const std::vector<CQXFlatPoint>& points = path.GetPoints();
  ASSERT_EQ(expected.size(), points.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(expected[i].x, points[i].x);
    EXPECT_FLOAT_EQ(expected[i].y, points[i].y);
    EXPECT_EQ(expected[i].move, points[i].move);
  }
}

}  // namespace

TEST(BitmapPath, RectangleFlattensToItsCornersAndBounds) {
  const std::unique_ptr<CQXPath> path = CQXPath::CreateRectangle(0.0f, 0.0f, 10.0f, 5.0f);
  ExpectPoints({{0, 0, true}, {10, 0, false}, {10, 5, false}, {0, 5, false}, {0, 0, false}}, *path);
  EXPECT_EQ(5u, path->GetSegmentCount());
  EXPECT_EQ(CQXPath::Segment::Close, path->GetSegment(4)->GetType());
  EXPECT_EQ(nullptr, path->GetSegment(5));
  const CQXPathBounds& bounds = path->GetBounds();
  EXPECT_EQ(0.0f, bounds.minX);
  EXPECT_EQ(0.0f, bounds.minY);
  EXPECT_EQ(10.0f, bounds.maxX);
  EXPECT_EQ(5.0f, bounds.maxY);
}

TEST(BitmapPath, BuildingDoesNotFlattenAndEmptyBoundsAreInverted) {
  CQXPath path;
  path.MoveTo({1.0f, 2.0f});
  path.LineTo({3.0f, 4.0f});
  EXPECT_EQ(0u, path.GetPointCount());
  EXPECT_EQ(2147483648.0f, path.GetBounds().minX);
  EXPECT_EQ(-2147483648.0f, path.GetBounds().maxY);
  int32_t truncated[4];
  path.GetBounds(truncated);
  EXPECT_EQ(INT32_MAX, truncated[0]);
  EXPECT_EQ(INT32_MIN, truncated[3]);
  EXPECT_TRUE(path.Flatten());
  EXPECT_EQ(2u, path.GetPointCount());
  path.GetBounds(truncated);
  EXPECT_EQ(1, truncated[0]);
  EXPECT_EQ(4, truncated[3]);
}

TEST(BitmapPath, CubicsSubdivideUntilFlat) {
  // Control points at the thirds of the chord: flat at once, only the end point is added.
  CQXPath straight;
  straight.MoveTo({0.0f, 0.0f});
  straight.CubicTo({3.0f, 0.0f}, {6.0f, 0.0f}, {9.0f, 0.0f});
  straight.Flatten();
  ExpectPoints({{0, 0, true}, {9, 0, false}}, straight);

  // A bulging curve gets inner points, all on the curve, in order along x.
  CQXPath arc;
  arc.MoveTo({0.0f, 0.0f});
  arc.CubicTo({0.0f, 100.0f}, {100.0f, 100.0f}, {100.0f, 0.0f});
  arc.Flatten();
  const std::vector<CQXFlatPoint>& points = arc.GetPoints();
  ASSERT_GT(points.size(), 4u);
  EXPECT_FLOAT_EQ(100.0f, points.back().x);
  for (size_t i = 1; i < points.size(); ++i) {
    EXPECT_FALSE(points[i].move);
    EXPECT_GE(points[i].x, points[i - 1].x);
    EXPECT_LE(points[i].y, 75.0f + 1e-3f);  // The curve's highest point.
  }
  EXPECT_NEAR(75.0f, arc.GetBounds().maxY, 1.0f);

  // A close returns to the contour's start; before any move, to the origin.
  CQXPath closed;
  closed.LineTo({5.0f, 5.0f});
  closed.Close();
  closed.Flatten();
  ExpectPoints({{5, 5, false}, {0, 0, false}}, closed);
}

TEST(BitmapPath, RoundedRectangleCutsItsRadiiToHalfTheSize) {
  const std::unique_ptr<CQXPath> path = CQXPath::CreateRoundedRectangle(0.0f, 0.0f, 10.0f, 40.0f, 50.0f, 4.0f);
  const std::vector<CQXFlatPoint>& points = path->GetPoints();
  ASSERT_FALSE(points.empty());
  // rx becomes 5, so the path starts at (x + w/2 − rx, y) = (0, 0), and it ends where it began.
  EXPECT_FLOAT_EQ(0.0f, points.front().x);
  EXPECT_FLOAT_EQ(0.0f, points.front().y);
  EXPECT_FLOAT_EQ(points.front().x, points.back().x);
  EXPECT_FLOAT_EQ(points.front().y, points.back().y);
  EXPECT_FLOAT_EQ(0.0f, path->GetBounds().minX);
  EXPECT_FLOAT_EQ(10.0f, path->GetBounds().maxX);
  EXPECT_FLOAT_EQ(40.0f, path->GetBounds().maxY);
  for (const CQXFlatPoint& point : points) EXPECT_FALSE(std::isnan(point.x));
}
