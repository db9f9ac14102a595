#pragma once
// Helpers of the bitmap and CPU canvas tests: packed colours, blank bitmaps, pixel bytes, and a
// brute-force sampler that says how many of the 32 samples of every pixel lie inside a set of
// polygons.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bitmap/QxBitmap.h"
#include "bitmap/QxPath.h"
#include "foundation/value/QxColor.h"

namespace qxtest {

// A colour as a 32-bit bitmap stores it: red in the low byte, alpha in the high one.
constexpr uint32_t Packed(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
  return red | green << 8 | blue << 16 | alpha << 24;
}

constexpr uint32_t kOpaqueRed = Packed(0xFF, 0, 0, 0xFF);

// A 32-bit bitmap filled with the packed colour (red in the low byte).
inline std::unique_ptr<CQXBitmap> BlankBitmap(int width, int height, uint32_t color = 0) {
  auto bitmap = std::make_unique<CQXBitmap>();
  if (!bitmap->Create(width, height)) return nullptr;
  bitmap->Fill(CQXColor::FromPacked(color, CQXColor::ABGR));
  return bitmap;
}

inline uint32_t Pixel(const CQXBitmap& bitmap, int x, int y) {
  uint32_t value = 0;
  std::memcpy(&value, bitmap.GetData() + static_cast<std::ptrdiff_t>(y) * bitmap.GetStride() + x * 4, 4);
  return value;
}

inline uint32_t Alpha(uint32_t pixel) { return pixel >> 24; }

// The bitmap's bytes, rows packed, as a PNG writer takes them.
inline std::vector<uint8_t> Bytes(const CQXBitmap& bitmap) {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    const uint8_t* row = bitmap.GetData() + static_cast<std::ptrdiff_t>(y) * bitmap.GetStride();
    bytes.insert(bytes.end(), row, row + bitmap.GetWidth() * 4);
  }
  return bytes;
}

// Sub-scanline i of a pixel row samples at this many 32nds across the pixel.
constexpr int kSampleOffset[32] = {28, 13, 6,  23, 0,  17, 10, 27, 4,  21, 14, 31, 8,  25, 18, 3,
                                   12, 29, 22, 7,  16, 1,  26, 11, 20, 5,  30, 15, 24, 9,  2,  0};

// Per pixel (row by row), the number of samples inside the polygons: contours start at points
// with the move flag and are closed back to their first point. Sample i of pixel (c, r) lies on
// the line y = r + i/32 and is inside when the edges crossing that line left of x = c + 1 - k/32
// (an edge crossing at x counts when floor(x + k/32) <= c) wind an odd number of times (even-odd)
// or not zero times (non-zero). An edge crosses the line when its top lies above it and its bottom
// on or below it. The last row and column are never painted and stay 0.
inline std::vector<int> SampleCoverage(const std::vector<CQXFlatPoint>& points, int width, int height, bool nonZero) {
  struct Segment {
    double x0, y0, x1, y1;
  };
  std::vector<Segment> segments;
  size_t start = 0;
  while (start < points.size()) {
    size_t end = start + 1;
    while (end < points.size() && !points[end].move) ++end;
    for (size_t i = start; i < end; ++i) {
      const CQXFlatPoint& a = points[i];
      const CQXFlatPoint& b = i + 1 < end ? points[i + 1] : points[start];
      segments.push_back({a.x, a.y, b.x, b.y});
    }
    start = end;
  }
  std::vector<int> coverage(static_cast<size_t>(width) * height, 0);
  for (int row = 0; row < height - 1; ++row) {
    for (int sub = 0; sub < 32; ++sub) {
      const double line = row * 32.0 + sub;
      for (int column = 0; column < width - 1; ++column) {
        int winding = 0;
        for (const Segment& s : segments) {
          const double y0 = s.y0 * 32.0;
          const double y1 = s.y1 * 32.0;
          const double top = std::min(y0, y1);
          const double bottom = std::max(y0, y1);
          if (!(line > top && line <= bottom)) continue;
          const double x = s.x0 + (s.x1 - s.x0) * (line - y0) / (y1 - y0);
          if (std::floor(x + kSampleOffset[sub] / 32.0) <= column) winding += y0 <= y1 ? 1 : -1;
        }
        const bool inside = nonZero ? winding != 0 : (winding % 2) != 0;
        if (inside) ++coverage[static_cast<size_t>(row) * width + column];
      }
    }
  }
  return coverage;
}

}  // namespace qxtest
