/*
 * Draws thick polylines into 16 by 16 bitmaps and checks which pixels they cover. The fixture's
 * helper gives each stroke a fresh blank bitmap and passes it, with the shared fill and stroke
 * objects, to CQXPolygonStroke, which returns the length it drew. The table test gets its wanted
 * alpha by running a hand-written outline through the brute-force sampler; the other tests probe
 * chosen pixels or compare whole bitmaps byte by byte. The fill must be initialised to the
 * bitmap's size before the first stroke, which SetUp does.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "QxRasterTestSupport.h"
#include "bitmap/QxPolygonFill.h"
#include "bitmap/QxPolygonStroke.h"

using qxtest::Alpha;
using qxtest::BlankBitmap;
using qxtest::kOpaqueRed;
using qxtest::Pixel;

namespace {

constexpr int kSize = 16;

std::vector<CQXFlatPoint> Polyline(const std::vector<CQXPathPoint>& corners) {
  std::vector<CQXFlatPoint> points;
  // Only the first point carries the move flag, so the list is a single contour. The sampler
  // closes it when it serves as an outline; as a path to stroke it stays open.
  for (size_t i = 0; i < corners.size(); ++i) points.push_back({corners[i].x, corners[i].y, i == 0});
  return points;
}

class BitmapPolygonStrokeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_fill.Init(kSize, kSize)); }

  std::unique_ptr<CQXBitmap> Stroke(const std::vector<CQXFlatPoint>& points, float width, float limit = -1.0f,
                                    float* length = nullptr) {
    auto bitmap = BlankBitmap(kSize, kSize);
    const float stroked = m_stroke.Stroke(*bitmap, m_fill, points, width, limit, nullptr, kOpaqueRed);
    if (length != nullptr) *length = stroked;
    return bitmap;
  }

  CQXPolygonFill m_fill;
  CQXPolygonStroke m_stroke;
};

}  // namespace

// Each stroke is compared, sample for sample, with the outline it should cover: quads along the
// segments, square ends, and a bevel across the outer side of every corner.
TEST_F(BitmapPolygonStrokeTest, StrokesCoverTheirOutlines) {
  struct Case {
    const char* name;
    std::vector<CQXFlatPoint> points;
    float width;
    float limit;
    std::vector<CQXFlatPoint> outline;
    float length;
  };
  // A width of 4 puts the edges 2 to either side, so the line at y = 6 covers y 4 to 8. In "cut
  // after 14" the first segment uses 8 of the limit and the second gets the other 6, ending at y =
  // 2 + 6 = 8.
  const std::vector<Case> cases = {
      {"straight, no caps", Polyline({{2, 6}, {12, 6}}), 4, -1, Polyline({{2, 4}, {12, 4}, {12, 8}, {2, 8}}), 10},
      {"right turn", Polyline({{2, 2}, {10, 2}, {10, 10}}), 4, -1,
       Polyline({{2, 0}, {10, 0}, {12, 2}, {12, 10}, {8, 10}, {8, 4}, {2, 4}}), 16},
      {"left turn", Polyline({{2, 12}, {10, 12}, {10, 4}}), 4, -1,
       Polyline({{2, 10}, {8, 10}, {8, 4}, {12, 4}, {12, 12}, {10, 14}, {2, 14}}), 16},
      {"cut after 14", Polyline({{2, 2}, {10, 2}, {10, 14}}), 4, 14,
       Polyline({{2, 0}, {10, 0}, {12, 2}, {12, 8}, {8, 8}, {8, 4}, {2, 4}}), 14},
      {"limit beyond the end", Polyline({{2, 6}, {12, 6}}), 4, 40, Polyline({{2, 4}, {12, 4}, {12, 8}, {2, 8}}), 10},
      {"zero-length segment", Polyline({{2, 6}, {2, 6}, {12, 6}}), 4, -1, Polyline({{2, 4}, {12, 4}, {12, 8}, {2, 8}}),
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float length = 0.0f;
    const std::unique_ptr<CQXBitmap> bitmap = Stroke(c.points, c.width, c.limit, &length);
    EXPECT_FLOAT_EQ(c.length, length);
    const std::vector<int> expected = qxtest::SampleCoverage(c.outline, kSize, kSize, true);
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        // Each of a pixel's 32 samples adds 8 to the alpha, so 16 samples give 128, and a full
        // pixel's 256 is clamped to 255.
        const uint32_t want = std::min(255, 8 * expected[static_cast<size_t>(y) * kSize + x]);
        EXPECT_EQ(want, Alpha(Pixel(*bitmap, x, y))) << "pixel " << x << ", " << y;
      }
    }
  }
}

TEST_F(BitmapPolygonStrokeTest, RightAngleGetsABevelAndSquareEnds) {
  const std::unique_ptr<CQXBitmap> bitmap = Stroke(Polyline({{2, 2}, {10, 2}, {10, 10}}), 4);
  // The outer corner is cut on the diagonal from (10, 0) to (12, 2).
  EXPECT_EQ(255u, Alpha(Pixel(*bitmap, 10, 1)));
  EXPECT_GT(Alpha(Pixel(*bitmap, 11, 1)), 0u);
  EXPECT_LT(Alpha(Pixel(*bitmap, 11, 1)), 255u);
  // The diagonal only touches this pixel's lower left corner, (11, 1). The bound of 64 leaves room
  // for fewer than 8 stray samples.
  EXPECT_LT(Alpha(Pixel(*bitmap, 11, 0)), 64u);
  // Nothing beyond the ends.
  EXPECT_EQ(0u, Alpha(Pixel(*bitmap, 1, 2)));
  EXPECT_EQ(0u, Alpha(Pixel(*bitmap, 10, 11)));
  EXPECT_EQ(kOpaqueRed, Pixel(*bitmap, 2, 2));
}

TEST_F(BitmapPolygonStrokeTest, ContoursAreNotJoined) {
  std::vector<CQXFlatPoint> points = Polyline({{2, 3}, {12, 3}});
  const std::vector<CQXFlatPoint> second = Polyline({{2, 11}, {12, 11}});
  // The second line keeps its own move flag, which starts a new contour. A join from (12, 3) to
  // (2, 11) would paint rows 5 to 9 and push the length past 20.
  points.insert(points.end(), second.begin(), second.end());
  float length = 0.0f;
  const std::unique_ptr<CQXBitmap> bitmap = Stroke(points, 2, -1, &length);
  EXPECT_FLOAT_EQ(20.0f, length);
  // Each line covers y 2..4 and 10..12; the bottom row of each takes one sub-scanline.
  for (int y = 5; y < 10; ++y) {
    for (int x = 0; x < kSize; ++x) EXPECT_EQ(0u, Pixel(*bitmap, x, y)) << x << ", " << y;
  }
  EXPECT_EQ(kOpaqueRed, Pixel(*bitmap, 6, 3));
  EXPECT_EQ(kOpaqueRed, Pixel(*bitmap, 6, 11));
}

TEST_F(BitmapPolygonStrokeTest, DegenerateInputDrawsNothingOrOnlyTheSoundPart) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<uint8_t> blank = qxtest::Bytes(*BlankBitmap(kSize, kSize));
  float length = -1.0f;
  EXPECT_EQ(blank, qxtest::Bytes(*Stroke({}, 4, -1, &length)));
  EXPECT_EQ(0.0f, length);
  EXPECT_EQ(blank, qxtest::Bytes(*Stroke(Polyline({{5, 5}}), 4, -1, &length)));
  EXPECT_EQ(0.0f, length);
  EXPECT_EQ(blank, qxtest::Bytes(*Stroke(Polyline({{2, 6}, {12, 6}}), 0)));
  EXPECT_EQ(blank, qxtest::Bytes(*Stroke(Polyline({{2, 6}, {12, 6}}), nan)));
  // The NaN point is an end of both segments, so neither is left to draw.
  EXPECT_EQ(blank, qxtest::Bytes(*Stroke(Polyline({{2, 6}, {nan, 6}, {12, 6}}), 4)));
  // A bad point spoils only the segments that touch it.
  EXPECT_EQ(qxtest::Bytes(*Stroke(Polyline({{2, 6}, {12, 6}}), 4)),
            qxtest::Bytes(*Stroke(Polyline({{2, 6}, {12, 6}, {nan, 9}}), 4)));
}
