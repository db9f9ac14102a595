#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "QxLogCapture.h"
#include "QxRasterTestSupport.h"
#include "bitmap/QxBitmapPriv.h"
#include "bitmap/QxGradient.h"
#include "bitmap/QxPolygonFill.h"

using qxtest::Alpha;
using qxtest::BlankBitmap;
using qxtest::kOpaqueRed;
using qxtest::Pixel;

namespace {

constexpr uint32_t kSentinel = 0x80402010u;

CQXPathBounds BoundsOf(const std::vector<CQXFlatPoint>& points) {
  CQXPathBounds bounds;
  for (const CQXFlatPoint& point : points) {
    bounds.minX = std::min(bounds.minX, point.x);
    bounds.minY = std::min(bounds.minY, point.y);
    bounds.maxX = std::max(bounds.maxX, point.x);
    bounds.maxY = std::max(bounds.maxY, point.y);
  }
  return bounds;
}

// Contours from corner lists: each list starts a contour and is closed back to its first corner.
std::vector<CQXFlatPoint> Polygons(const std::vector<std::vector<CQXPathPoint>>& contours) {
  std::vector<CQXFlatPoint> points;
  for (const std::vector<CQXPathPoint>& contour : contours) {
    for (size_t i = 0; i < contour.size(); ++i) points.push_back({contour[i].x, contour[i].y, i == 0});
    points.push_back({contour[0].x, contour[0].y, false});
  }
  return points;
}

class BitmapPolygonFillTest : public ::testing::Test {
 protected:
  // Fills into a fresh transparent bitmap of the fill's size.
  std::unique_ptr<CQXBitmap> Draw(const std::vector<CQXFlatPoint>& points, bool nonZero, uint32_t color = kOpaqueRed,
                                  const CQXGradient* gradient = nullptr) {
    auto bitmap = BlankBitmap(m_width, m_height);
    EXPECT_TRUE(m_fill.Fill(*bitmap, points, BoundsOf(points), color, gradient, nonZero));
    return bitmap;
  }

  void ExpectSampledCoverage(const CQXBitmap& bitmap, const std::vector<CQXFlatPoint>& points, bool nonZero) {
    const std::vector<int> expected = qxtest::SampleCoverage(points, m_width, m_height, nonZero);
    int mismatches = 0;
    for (int y = 0; y < m_height; ++y) {
      for (int x = 0; x < m_width; ++x) {
        const uint32_t want = std::min(255, 8 * expected[static_cast<size_t>(y) * m_width + x]);
        if (Alpha(Pixel(bitmap, x, y)) != want && ++mismatches <= 5) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") alpha " << Alpha(Pixel(bitmap, x, y)) << ", sampled "
                        << want;
        }
      }
    }
    EXPECT_EQ(0, mismatches);
  }

  int m_width = 20;
  int m_height = 20;
  CQXPolygonFill m_fill;
};

}  // namespace

TEST_F(BitmapPolygonFillTest, ShapesAndRulesCoverWhatTheSamplerFinds) {
  ASSERT_TRUE(m_fill.Init(m_width, m_height));
  struct Case {
    const char* name;
    std::vector<CQXFlatPoint> points;
  };
  std::vector<Case> cases = {
      {"rectangle", Polygons({{{2.25f, 3.5f}, {15.75f, 3.5f}, {15.75f, 12.25f}, {2.25f, 12.25f}}})},
      {"triangle", Polygons({{{2, 2}, {18, 2}, {10, 18}}})},
      {"bow tie", Polygons({{{2, 2}, {18, 18}, {18, 2}, {2, 18}}})},
      {"overlapping squares", Polygons({{{2, 2}, {12, 2}, {12, 12}, {2, 12}}, {{6, 6}, {17, 6}, {17, 17}, {6, 17}}})},
      {"square inside a square, same direction",
       Polygons({{{2, 2}, {18, 2}, {18, 18}, {2, 18}}, {{6, 6}, {14, 6}, {14, 14}, {6, 14}}})},
      {"square inside a square, opposite direction",
       Polygons({{{2, 2}, {18, 2}, {18, 18}, {2, 18}}, {{6, 6}, {6, 14}, {14, 14}, {14, 6}}})},
      {"square traced twice", Polygons({{{3, 3}, {15, 3}, {15, 15}, {3, 15}, {3, 3}, {15, 3}, {15, 15}, {3, 15}}})},
      {"triangle over every edge", Polygons({{{-8, -8}, {24, 8}, {8, 24}}})},
      {"shape above the top", Polygons({{{4, -9.5f}, {12, -9.5f}, {16, 6.5f}, {8, 6.5f}}})},
      // Every edge falls a power-of-two number of pixels, so its slope is exact in binary and
      // the rasteriser's stepping lands on the same samples as the sampler's arithmetic.
      {"quarter-pixel corners", Polygons({{{2.5f, 1.25f}, {17.5f, 5.25f}, {9.25f, 13.25f}, {4.5f, 9.25f}}})},
  };
  // An open contour is filled as if it were closed.
  cases.push_back({"open triangle", {{2, 2, true}, {18, 2, false}, {10, 18, false}}});
  for (const Case& c : cases) {
    for (const bool nonZero : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (nonZero ? ", non-zero" : ", even-odd"));
      ExpectSampledCoverage(*Draw(c.points, nonZero), c.points, nonZero);
    }
  }
}

TEST_F(BitmapPolygonFillTest, RectangleCoverageAndColours) {
  m_width = 10;
  m_height = 10;
  ASSERT_TRUE(m_fill.Init(10, 10));
  const std::unique_ptr<CQXBitmap> bitmap = Draw(Polygons({{{2, 2}, {6, 2}, {6, 6}, {2, 6}}}), true);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      SCOPED_TRACE(::testing::Message() << "pixel " << x << ", " << y);
      const bool column = x >= 2 && x <= 5;
      uint32_t expected = 0;
      if (column && y >= 3 && y <= 5) expected = kOpaqueRed;
      // 31 of 32 sub-scanlines in the top row, 1 in the bottom one; the colour is premultiplied.
      if (column && y == 2) expected = 248u << 24 | 247u;
      if (column && y == 6) expected = 8u << 24 | 7u;
      EXPECT_EQ(expected, Pixel(*bitmap, x, y));
    }
  }
  // An edge through the middle of a column covers it partly.
  const std::unique_ptr<CQXBitmap> half = Draw(Polygons({{{2.5f, 2}, {6, 2}, {6, 6}, {2.5f, 6}}}), true);
  EXPECT_GT(Alpha(Pixel(*half, 2, 4)), 0u);
  EXPECT_LT(Alpha(Pixel(*half, 2, 4)), 255u);
  EXPECT_EQ(255u, Alpha(Pixel(*half, 3, 4)));
}

TEST_F(BitmapPolygonFillTest, LastRowAndColumnAreNeverPainted) {
  m_width = 10;
  m_height = 10;
  ASSERT_TRUE(m_fill.Init(10, 10));
  auto bitmap = BlankBitmap(10, 10, kSentinel);
  const std::vector<CQXFlatPoint> points = Polygons({{{-5, -5}, {15, -5}, {15, 15}, {-5, 15}}});
  ASSERT_TRUE(m_fill.Fill(*bitmap, points, BoundsOf(points), kOpaqueRed, nullptr, true));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(kSentinel, Pixel(*bitmap, 9, i));
    EXPECT_EQ(kSentinel, Pixel(*bitmap, i, 9));
  }
  EXPECT_EQ(kOpaqueRed, Pixel(*bitmap, 0, 0));
  EXPECT_EQ(kOpaqueRed, Pixel(*bitmap, 8, 8));
}

// One fill draws path after path. What a drawing leaves behind, among it the crossings of rows
// and columns it did not paint (beyond a smaller bitmap, outside the clip rectangle), must not
// show in the next: each drawing equals the one a fill that has drawn nothing before makes.
TEST_F(BitmapPolygonFillTest, EachFillDrawsAsIfItWereTheFirst) {
  m_width = 40;
  m_height = 40;
  ASSERT_TRUE(m_fill.Init(m_width, m_height));
  // 300 spikes of all slopes, crossing most pixels on many sub-scanlines.
  std::vector<CQXFlatPoint> star;
  for (int i = 0; i < 300; ++i) {
    const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / 300.0f;
    const float radius = i % 2 == 0 ? 19.0f : 6.5f;
    star.push_back({20.3f + radius * std::cos(angle), 19.7f + radius * std::sin(angle), i == 0});
  }
  const std::vector<CQXFlatPoint> over = Polygons({{{-6.5f, 3.25f}, {47.1f, -4.0f}, {44.2f, 46.3f}, {3.3f, 41.7f}}});
  auto first = [&](const std::vector<CQXFlatPoint>& points, bool nonZero) {
    CQXPolygonFill fresh;
    EXPECT_TRUE(fresh.Init(m_width, m_height));
    auto bitmap = BlankBitmap(m_width, m_height);
    EXPECT_TRUE(fresh.Fill(*bitmap, points, BoundsOf(points), kOpaqueRed, nullptr, nonZero));
    return qxtest::Bytes(*bitmap);
  };
  auto small = BlankBitmap(12, 9);
  auto clipped = BlankBitmap(m_width, m_height);
  clipped->GetPriv().SetClipRect({5, 7, 30, 26});
  for (const bool nonZero : {true, false}) {
    SCOPED_TRACE(nonZero ? "non-zero first" : "even-odd first");
    ASSERT_TRUE(m_fill.Fill(*small, star, BoundsOf(star), kOpaqueRed, nullptr, nonZero));
    EXPECT_EQ(first(over, !nonZero), qxtest::Bytes(*Draw(over, !nonZero)));
    ASSERT_TRUE(m_fill.Fill(*clipped, over, BoundsOf(over), kOpaqueRed, nullptr, nonZero));
    EXPECT_EQ(first(star, nonZero), qxtest::Bytes(*Draw(star, nonZero)));
    EXPECT_EQ(first(star, !nonZero), qxtest::Bytes(*Draw(star, !nonZero)));
  }
}

TEST_F(BitmapPolygonFillTest, NestedContoursAreFilledOrHollowByRule) {
  ASSERT_TRUE(m_fill.Init(m_width, m_height));
  const std::vector<CQXFlatPoint> points =
      Polygons({{{2, 2}, {18, 2}, {18, 18}, {2, 18}}, {{6, 6}, {14, 6}, {14, 14}, {6, 14}}});
  EXPECT_EQ(255u, Alpha(Pixel(*Draw(points, true), 10, 10)));
  EXPECT_EQ(0u, Alpha(Pixel(*Draw(points, false), 10, 10)));
  EXPECT_EQ(255u, Alpha(Pixel(*Draw(points, false), 4, 10)));
}

TEST_F(BitmapPolygonFillTest, LongPathsFillAsTheirShortForm) {
  m_width = 48;
  m_height = 48;
  ASSERT_TRUE(m_fill.Init(m_width, m_height));
  // A rectangle whose sides are cut into 2,500 points.
  std::vector<CQXFlatPoint> points = {{4, 4, true}, {40, 4, false}};
  for (int i = 1; i <= 1248; ++i) points.push_back({40, 4 + 36.0f * i / 1249, false});
  points.push_back({40, 40, false});
  points.push_back({4, 40, false});
  for (int i = 1; i <= 1247; ++i) points.push_back({4, 40 - 36.0f * i / 1248, false});
  points.push_back({4, 4, false});
  ASSERT_EQ(2500u, points.size());
  const std::vector<CQXFlatPoint> plain = Polygons({{{4, 4}, {40, 4}, {40, 40}, {4, 40}}});
  for (const bool nonZero : {false, true}) {
    EXPECT_EQ(qxtest::Bytes(*Draw(plain, nonZero)), qxtest::Bytes(*Draw(points, nonZero)));
  }
  EXPECT_EQ(255u, Alpha(Pixel(*Draw(points, true), 20, 20)));
}

TEST_F(BitmapPolygonFillTest, BlendingOverPaintNeverWrapsAndKeepsSourceAlpha) {
  m_width = 10;
  m_height = 10;
  ASSERT_TRUE(m_fill.Init(10, 10));
  // An edge crossing a white pixel: white over white stays white, whatever the coverage.
  const std::vector<CQXFlatPoint> slanted = Polygons({{{1.5f, 1.25f}, {8.25f, 2.5f}, {7.5f, 8.75f}, {1.25f, 8.5f}}});
  auto white = BlankBitmap(10, 10, 0xFFFFFFFFu);
  ASSERT_TRUE(m_fill.Fill(*white, slanted, BoundsOf(slanted), 0xFFFFFFFFu, nullptr, true));
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 9; ++x) {
      const uint32_t pixel = Pixel(*white, x, y);
      for (int shift = 0; shift < 32; shift += 8) EXPECT_GE(pixel >> shift & 0xFF, 254u) << x << ", " << y;
    }
  }
  // Half-transparent green over opaque blue: half of each, premultiplied.
  auto blue = BlankBitmap(10, 10, 0xFFFF0000u);
  const std::vector<CQXFlatPoint> square = Polygons({{{2, 2}, {6, 2}, {6, 6}, {2, 6}}});
  ASSERT_TRUE(m_fill.Fill(*blue, square, BoundsOf(square), 0x8000FF00u, nullptr, true));
  EXPECT_EQ(0xFF7F7F00u, Pixel(*blue, 3, 3));
  auto clear = BlankBitmap(10, 10);
  ASSERT_TRUE(m_fill.Fill(*clear, square, BoundsOf(square), 0x8000FF00u, nullptr, false));
  EXPECT_EQ(0x80007F00u, Pixel(*clear, 3, 3));
}

TEST_F(BitmapPolygonFillTest, HorizontalGradientColoursColumnsUnderTheNonZeroRule) {
  m_width = 12;
  m_height = 6;
  ASSERT_TRUE(m_fill.Init(m_width, m_height));
  CQXGradient gradient;
  ASSERT_TRUE(gradient.AddStop(1.0f, 0xFFFF0000u));
  ASSERT_TRUE(gradient.AddStop(0.0f, 0xFF0000FFu));
  const std::vector<CQXFlatPoint> band = Polygons({{{0, 1}, {8, 1}, {8, 5}, {0, 5}}});
  const std::unique_ptr<CQXBitmap> bitmap = Draw(band, true, 0xFF00FF00u, &gradient);
  // Column c sits at t = c / 8 between the red and the blue stop; the channels are truncated.
  for (int c = 0; c < 8; ++c) {
    const float t = c / 8.0f;
    const uint32_t red = static_cast<uint32_t>(255.0f + (0.0f - 255.0f) * t);
    const uint32_t blue = static_cast<uint32_t>(0.0f + (255.0f - 0.0f) * t);
    EXPECT_EQ(0xFF000000u | blue << 16 | red, Pixel(*bitmap, c, 3)) << "column " << c;
  }
  // The even-odd rule and a gradient in another direction paint the solid colour.
  EXPECT_EQ(0xFF00FF00u, Pixel(*Draw(band, false, 0xFF00FF00u, &gradient), 3, 3));
  gradient.SetDirection(0.0f, 1.0f);
  EXPECT_EQ(0xFF00FF00u, Pixel(*Draw(band, true, 0xFF00FF00u, &gradient), 3, 3));
  // One stop has no pair to blend between: nothing is painted.
  CQXGradient single;
  ASSERT_TRUE(single.AddStop(0.5f, 0xFFFFFFFFu));
  EXPECT_EQ(0u, Pixel(*Draw(band, true, 0xFF00FF00u, &single), 3, 3));
}

TEST(BitmapGradient, StopsStayInOffsetOrder) {
  CQXGradient gradient;
  float x = -1.0f;
  float y = -1.0f;
  gradient.GetDirection(x, y);
  EXPECT_EQ(0.0f, x);
  EXPECT_EQ(0.0f, y);
  EXPECT_TRUE(gradient.AddStop(0.75f, 1));
  EXPECT_TRUE(gradient.AddStop(0.25f, 2));
  EXPECT_TRUE(gradient.AddStop(0.75f, 3));
  {
    qxtest::LogCapture log;
    EXPECT_FALSE(gradient.AddStop(1.5f, 4));
    EXPECT_FALSE(gradient.AddStop(std::nanf(""), 5));
    EXPECT_EQ(2u, log.Lines().size());
  }
  ASSERT_EQ(3u, gradient.GetStopCount());
  CQXGradientStop stop;
  const uint32_t order[] = {2, 1, 3};
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(gradient.GetStop(i, &stop));
    EXPECT_EQ(order[i], stop.color);
  }
  EXPECT_FALSE(gradient.GetStop(3, &stop));
  EXPECT_FALSE(gradient.GetStop(0, nullptr));
  gradient.ClearStops();
  EXPECT_EQ(0u, gradient.GetStopCount());
}

TEST_F(BitmapPolygonFillTest, DegenerateAndUnreasonablePointsDrawSafely) {
  m_width = 16;
  m_height = 16;
  ASSERT_TRUE(m_fill.Init(m_width, m_height));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<CQXFlatPoint> nothing;
  const std::vector<CQXFlatPoint> one = {{5, 5, true}};
  const std::vector<CQXFlatPoint> line = {{2, 2, true}, {12, 12, false}};
  const std::vector<CQXFlatPoint> notANumber = Polygons({{{2, 2}, {nan, 2}, {12, 12}}});
  const std::vector<CQXFlatPoint> infinite = Polygons({{{2, 2}, {inf, 2}, {12, -inf}}});
  for (const auto* points : {&nothing, &one, &line, &notANumber, &infinite}) {
    for (const bool nonZero : {false, true}) {
      EXPECT_EQ(qxtest::Bytes(*BlankBitmap(16, 16)), qxtest::Bytes(*Draw(*points, nonZero)));
    }
  }
  // A contour with a bad point is left out; the others are drawn.
  std::vector<CQXFlatPoint> mixed = notANumber;
  const std::vector<CQXFlatPoint> square = Polygons({{{4, 4}, {8, 4}, {8, 8}, {4, 8}}});
  mixed.insert(mixed.end(), square.begin(), square.end());
  EXPECT_EQ(qxtest::Bytes(*Draw(square, true)), qxtest::Bytes(*Draw(mixed, true)));
  // Coordinates far outside the bitmap are clipped, not walked sub-scanline by sub-scanline.
  const std::vector<CQXFlatPoint> huge = Polygons({{{-1e30f, 2}, {1e30f, 2}, {1e30f, 1e30f}, {-1e30f, 1e30f}}});
  const std::vector<CQXFlatPoint> within = Polygons({{{-1, 2}, {17, 2}, {17, 17}, {-1, 17}}});
  for (const bool nonZero : {false, true}) {
    EXPECT_EQ(qxtest::Bytes(*Draw(within, nonZero)), qxtest::Bytes(*Draw(huge, nonZero)));
  }
}

TEST_F(BitmapPolygonFillTest, WritesStayInsideTheBitmapTheFillAndTheClip) {
  const std::vector<CQXFlatPoint> cover = Polygons({{{-50, -50}, {50, -50}, {50, 50}, {-50, 50}}});
  // A 6 x 4 bitmap in the middle of a caller's buffer, drawn by a larger fill.
  ASSERT_TRUE(m_fill.Init(20, 20));
  std::vector<uint32_t> buffer(6 * 4 + 16, kSentinel);
  CQXBitmap small;
  ASSERT_TRUE(small.SetPixels(reinterpret_cast<uint8_t*>(buffer.data() + 8), 6, 4, false));
  ASSERT_TRUE(m_fill.Fill(small, cover, BoundsOf(cover), kOpaqueRed, nullptr, true));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(kSentinel, buffer[i]);
    EXPECT_EQ(kSentinel, buffer[buffer.size() - 1 - i]);
  }
  EXPECT_EQ(kOpaqueRed, Pixel(small, 4, 2));
  EXPECT_EQ(kSentinel, Pixel(small, 5, 2));
  EXPECT_EQ(kSentinel, Pixel(small, 4, 3));

  // A larger bitmap than the fill: painted only where the fill reaches.
  auto large = BlankBitmap(30, 30, kSentinel);
  ASSERT_TRUE(m_fill.Fill(*large, cover, BoundsOf(cover), kOpaqueRed, nullptr, false));
  EXPECT_EQ(kOpaqueRed, Pixel(*large, 5, 19));
  EXPECT_EQ(kOpaqueRed, Pixel(*large, 18, 5));
  // The fill's last column holds the crossings right of it, so it stays unpainted too.
  EXPECT_EQ(kSentinel, Pixel(*large, 19, 5));
  EXPECT_EQ(kSentinel, Pixel(*large, 20, 5));
  EXPECT_EQ(kSentinel, Pixel(*large, 5, 20));

  // The bitmap's clip rectangle bounds the writes as well.
  auto clipped = BlankBitmap(20, 20, kSentinel);
  clipped->GetPriv().SetClipRect({3, 4, 7, 9});
  ASSERT_TRUE(m_fill.Fill(*clipped, cover, BoundsOf(cover), kOpaqueRed, nullptr, true));
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool inside = x >= 3 && x < 7 && y >= 4 && y < 9;
      EXPECT_EQ(inside ? kOpaqueRed : kSentinel, Pixel(*clipped, x, y)) << x << ", " << y;
    }
  }
}

TEST_F(BitmapPolygonFillTest, RefusesUnusableSizesAndBitmaps) {
  const std::vector<CQXFlatPoint> square = Polygons({{{1, 1}, {3, 1}, {3, 3}, {1, 3}}});
  auto bitmap = BlankBitmap(4, 4);
  // Never initialised.
  EXPECT_FALSE(m_fill.Fill(*bitmap, square, BoundsOf(square), kOpaqueRed, nullptr, true));
  {
    qxtest::LogCapture log;
    EXPECT_FALSE(m_fill.Init(0, 4));
    EXPECT_FALSE(m_fill.Init(4, -1));
    EXPECT_FALSE(m_fill.Init(std::numeric_limits<int>::max(), std::numeric_limits<int>::max()));
    EXPECT_EQ(3u, log.Lines().size());
  }
  EXPECT_FALSE(m_fill.Fill(*bitmap, square, BoundsOf(square), kOpaqueRed, nullptr, true));
  ASSERT_TRUE(m_fill.Init(4, 4));
  // A 16-bit bitmap is refused and left as it was.
  std::unique_ptr<CQXBitmap> rgb565 = bitmap->CopyAndChangeColorMode(CQXBitmap::RGB565, CQXBitmap::None);
  ASSERT_EQ(16, rgb565->GetDepth());
  const std::unique_ptr<CQXBitmap> before = rgb565->Clone();
  qxtest::LogCapture log;
  EXPECT_FALSE(m_fill.Fill(*rgb565, square, BoundsOf(square), kOpaqueRed, nullptr, true));
  EXPECT_TRUE(log.Contains("Depth 16 not supported"));
  EXPECT_TRUE(*before == *rgb565);
  EXPECT_TRUE(m_fill.Fill(*bitmap, square, BoundsOf(square), kOpaqueRed, nullptr, true));
  EXPECT_EQ(kOpaqueRed, Pixel(*bitmap, 2, 2));
}
