#include "bitmap/QxPolygonFill.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bitmap/QxBitmap.h"
#include "bitmap/QxBitmapPriv.h"
#include "bitmap/QxGradient.h"
#include "foundation/QxLog.h"

namespace {

constexpr int32_t kSubScanlines = 32;
constexpr size_t kEdgeBatch = 1000;
constexpr float kEpsilon = 1.1920929e-7f;
// Where in the pixel each of the 32 sub-scanlines of a row samples, in 32nds. The spread keeps a
// vertical edge's coverage proportional to where it cuts the pixel.
constexpr float kSampleOffsets[kSubScanlines] = {
    28 / 32.0f, 13 / 32.0f, 6 / 32.0f,  23 / 32.0f, 0 / 32.0f,  17 / 32.0f, 10 / 32.0f, 27 / 32.0f,
    4 / 32.0f,  21 / 32.0f, 14 / 32.0f, 31 / 32.0f, 8 / 32.0f,  25 / 32.0f, 18 / 32.0f, 3 / 32.0f,
    12 / 32.0f, 29 / 32.0f, 22 / 32.0f, 7 / 32.0f,  16 / 32.0f, 1 / 32.0f,  26 / 32.0f, 11 / 32.0f,
    20 / 32.0f, 5 / 32.0f,  30 / 32.0f, 15 / 32.0f, 24 / 32.0f, 9 / 32.0f,  2 / 32.0f,  0 / 32.0f};
// Far outside any bitmap, yet small enough that stepping from it stays finite in float.
constexpr double kCoordinateLimit = 1e30;

struct Edge {
  int32_t first = 0;
  int32_t last = 0;
  float x = 0.0f;
  float step = 0.0f;
  int32_t direction = 0;
};

// calloc's memory: the pages of a large block come zeroed from the system and cost nothing until
// a fill touches them.
struct FreeMemory {
  void operator()(void* memory) const { std::free(memory); }
};
template <typename T>
using ZeroedArray = std::unique_ptr<T[], FreeMemory>;

template <typename T>
ZeroedArray<T> AllocateZeroed(uint64_t count) {
  return ZeroedArray<T>(static_cast<T*>(std::calloc(count, sizeof(T))));
}

uint32_t Channel(uint32_t packed, int shift) { return packed >> shift & 0xFFu; }

bool IsFinite(const CQXFlatPoint& point) { return std::isfinite(point.x) && std::isfinite(point.y); }

// Source-over of a straight colour at the given coverage (0..256) onto a premultiplied pixel: the
// source is scaled by coverage × its alpha, the pixel by what remains, so no channel can exceed 255.
uint32_t Blend(uint32_t source, uint32_t coverage, uint32_t destination) {
  const uint32_t a = coverage * Channel(source, 24) / 255;
  const uint32_t inverse = 256 - a;
  const auto over = [&](int shift) {
    return (Channel(source, shift) * a >> 8) + (Channel(destination, shift) * inverse >> 8);
  };
  const uint32_t alpha = std::min<uint32_t>(255, a + (Channel(destination, 24) * inverse >> 8));
  return over(0) | over(8) << 8 | over(16) << 16 | alpha << 24;
}

}  // namespace

// Between fills every crossing word and direction sum is zero, so a fill touches only what its
// own edges wrote: the painting pass reads the words of each row's span of crossed columns and
// zeroes them, and the sums of the bits they hold, as it goes.
struct CQXPolygonFill::Priv {
  // One word per pixel, bit i set when sub-scanline i of the row crosses an edge in that pixel.
  ZeroedArray<uint32_t> crossings;
  // The non-zero rule's 32 direction sums per pixel, one per sub-scanline.
  ZeroedArray<int32_t> winding;
  // Per row, the first and last column that an edge crossed; first > last where none did.
  std::unique_ptr<int32_t[]> spanFirst;
  std::unique_ptr<int32_t[]> spanLast;
  // The rows between which edges were crossed; first > last where none were.
  int32_t rowFirst = 0;
  int32_t rowLast = -1;
  std::unique_ptr<uint32_t[]> columnColors;
  std::vector<Edge> edges;
  int32_t width = 0;
  int32_t height = 0;
  CQXPathBounds bounds;

  void AddEdge(const CQXFlatPoint& from, const CQXFlatPoint& to, bool nonZero);
  void BuildEdges(const std::vector<CQXFlatPoint>& points, bool nonZero);
  void RasteriseEdge(const Edge& edge, bool nonZero);
  void RasteriseBatch(bool nonZero);
  void ComputeColumnColors(const CQXGradient& gradient);
  void PaintSpans(CQXBitmap& bitmap, uint32_t color, bool useColumnColors, bool nonZero);
  // Paints columns [begin, end) of a row at one coverage (0..256).
  void PaintRun(uint8_t* row, int32_t begin, int32_t end, std::ptrdiff_t xStep, uint32_t coverage, uint32_t color,
                bool useColumnColors) const;
};

CQXPolygonFill::CQXPolygonFill() : m_priv(std::make_unique<Priv>()) {}

CQXPolygonFill::~CQXPolygonFill() = default;

bool CQXPolygonFill::Init(int width, int height) {
  Priv& priv = *m_priv;
  priv.width = 0;
  priv.height = 0;
  priv.crossings.reset();
  priv.winding.reset();
  priv.spanFirst.reset();
  priv.spanLast.reset();
  priv.columnColors.reset();
  if (width < 1 || height < 1) {
    QxLog("", "", 0, "CQXPolygonFill::Init", CQXLogSeverity::Error, "Invalid fill size %d x %d", width, height);
    return false;
  }
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const int32_t maxSize = std::max(width, height);
  // Sub-scanline numbers are 32-bit.
  if (height > INT32_MAX / kSubScanlines || pixels > PTRDIFF_MAX / (kSubScanlines * sizeof(int32_t))) {
    QxLog("", "", 0, "CQXPolygonFill::Init", CQXLogSeverity::Error, "Fill size %d x %d is too large", width, height);
    return false;
  }
  priv.crossings = AllocateZeroed<uint32_t>(pixels);
  priv.winding = AllocateZeroed<int32_t>(pixels * kSubScanlines);
  priv.spanFirst.reset(new (std::nothrow) int32_t[height]);
  priv.spanLast.reset(new (std::nothrow) int32_t[height]);
  priv.columnColors.reset(new (std::nothrow) uint32_t[maxSize]);
  bool reserved = true;
  try {
    priv.edges.reserve(kEdgeBatch);
  } catch (const std::bad_alloc&) {
    reserved = false;
  }
  if (!reserved || !priv.crossings || !priv.winding || !priv.spanFirst || !priv.spanLast || !priv.columnColors) {
    priv.crossings.reset();
    priv.winding.reset();
    priv.spanFirst.reset();
    priv.spanLast.reset();
    priv.columnColors.reset();
    QxLog("", "", 0, "CQXPolygonFill::Init", CQXLogSeverity::Error, "Out of memory for a %d x %d fill", width,
          height);
    return false;
  }
  std::fill_n(priv.spanFirst.get(), height, width);
  std::fill_n(priv.spanLast.get(), height, -1);
  priv.rowFirst = height;
  priv.rowLast = -1;
  priv.width = width;
  priv.height = height;
  return true;
}

bool CQXPolygonFill::Fill(CQXBitmap& bitmap, const std::vector<CQXFlatPoint>& points, const CQXPathBounds& bounds,
                          uint32_t color, const CQXGradient* gradient, bool nonZero) {
  Priv& priv = *m_priv;
  if (priv.width == 0 || bitmap.GetData() == nullptr) return false;
  if (bitmap.GetDepth() != 32) {
    QxLog("", "", 0, "CQXPolygonFill::Fill", CQXLogSeverity::Error, "Depth %d not supported", bitmap.GetDepth());
    return false;
  }
  priv.BuildEdges(points, nonZero);
  priv.bounds = bounds;
  float directionX = 0.0f;
  float directionY = 0.0f;
  if (gradient != nullptr) gradient->GetDirection(directionX, directionY);
  // Column colours run left to right, so only a horizontal gradient has them.
  const bool useColumnColors = nonZero && gradient != nullptr && std::fabs(directionY) < kEpsilon;
  if (useColumnColors) priv.ComputeColumnColors(*gradient);
  priv.PaintSpans(bitmap, color, useColumnColors, nonZero);
  return true;
}

void CQXPolygonFill::Priv::AddEdge(const CQXFlatPoint& from, const CQXFlatPoint& to, bool nonZero) {
  // In double, so that no float coordinate overflows when scaled to sub-scanlines.
  const double y0 = static_cast<double>(from.y) * kSubScanlines;
  const double y1 = static_cast<double>(to.y) * kSubScanlines;
  const int32_t direction = y0 <= y1 ? 1 : -1;
  const double top = std::min(y0, y1);
  const double bottom = std::max(y0, y1);
  const double xTop = y0 <= y1 ? from.x : to.x;
  const double xBottom = y0 <= y1 ? to.x : from.x;
  // Sub-scanlines outside the bitmap are dropped rather than folded into its border rows, where
  // they would add coverage that the shape does not have.
  const double first = std::max(std::floor(top) + 1.0, 0.0);
  const double last = std::min(std::floor(bottom), static_cast<double>(height) * kSubScanlines - 1.0);
  if (first > last) return;
  const double step = bottom - top < kEpsilon ? 0.0 : (xBottom - xTop) / (bottom - top);
  const double x = xTop + (first - top) * step;
  Edge edge;
  edge.first = static_cast<int32_t>(first);
  edge.last = static_cast<int32_t>(last);
  edge.x = static_cast<float>(std::clamp(x, -kCoordinateLimit, kCoordinateLimit));
  edge.step = static_cast<float>(std::clamp(step, -kCoordinateLimit, kCoordinateLimit));
  edge.direction = direction;
  rowFirst = std::min(rowFirst, edge.first / kSubScanlines);
  rowLast = std::max(rowLast, edge.last / kSubScanlines);
  edges.push_back(edge);
  if (edges.size() == kEdgeBatch) RasteriseBatch(nonZero);
}

void CQXPolygonFill::Priv::BuildEdges(const std::vector<CQXFlatPoint>& points, bool nonZero) {
  edges.clear();
  size_t start = 0;
  while (start < points.size()) {
    size_t end = start + 1;
    while (end < points.size() && !points[end].move) ++end;
    const bool finite = std::all_of(points.begin() + static_cast<std::ptrdiff_t>(start),
                                    points.begin() + static_cast<std::ptrdiff_t>(end), IsFinite);
    if (finite) {
      for (size_t i = start + 1; i < end; ++i) AddEdge(points[i - 1], points[i], nonZero);
      // An open contour is filled as if closed; for a closed one this edge has no height.
      AddEdge(points[end - 1], points[start], nonZero);
    }
    start = end;
  }
  RasteriseBatch(nonZero);
}

void CQXPolygonFill::Priv::RasteriseBatch(bool nonZero) {
  for (const Edge& edge : edges) RasteriseEdge(edge, nonZero);
  edges.clear();
}

void CQXPolygonFill::Priv::RasteriseEdge(const Edge& edge, bool nonZero) {
  const float lastColumn = static_cast<float>(width - 1);
  float x = edge.x;
  for (int32_t i = edge.first; i <= edge.last;) {
    const int32_t row = i / kSubScanlines;
    const int32_t rowEnd = std::min(edge.last, row * kSubScanlines + kSubScanlines - 1);
    const size_t rowStart = static_cast<size_t>(row) * static_cast<size_t>(width);
    int32_t low = width;
    int32_t high = -1;
    for (; i <= rowEnd; ++i) {
      const int32_t sub = i & (kSubScanlines - 1);
      const float sample = x + kSampleOffsets[sub];
      // Left of the bitmap counts in column 0, so a shape cut by the left edge starts there; right
      // of it, in the last column, which is never painted.
      int32_t column = 0;
      if (sample >= lastColumn) {
        column = width - 1;
      } else if (sample > 0.0f) {
        column = static_cast<int32_t>(sample);
      }
      low = std::min(low, column);
      high = std::max(high, column);
      const size_t pixel = rowStart + static_cast<size_t>(column);
      const uint32_t bit = 1u << sub;
      if (nonZero) {
        crossings[pixel] |= bit;
        winding[pixel * kSubScanlines + static_cast<size_t>(sub)] += edge.direction;
      } else {
        crossings[pixel] ^= bit;
      }
      x += edge.step;
    }
    spanFirst[row] = std::min(spanFirst[row], low);
    spanLast[row] = std::max(spanLast[row], high);
  }
}

void CQXPolygonFill::Priv::ComputeColumnColors(const CQXGradient& gradient) {
  const float span = bounds.maxX - bounds.minX;
  uint32_t j = 1;
  for (int32_t c = 0; c < width; ++c) {
    const float t = span > 0.0f ? (static_cast<float>(c) - bounds.minX) / span : 0.0f;
    CQXGradientStop previous;
    CQXGradientStop stop;
    uint32_t color = 0;
    if (!gradient.GetStop(j, &stop)) {
      color = 0;
    } else if (t >= stop.offset) {
      color = stop.color;
      ++j;
    } else if (t < 0.0f || t > 1.0f) {
      color = 0;
    } else {
      gradient.GetStop(j - 1, &previous);
      // Stops at one offset, or a first stop after t, would extrapolate past the stop colours.
      float f = (t - previous.offset) / (stop.offset - previous.offset);
      if (!(f > 0.0f)) f = 0.0f;
      if (f > 1.0f) f = 1.0f;
      for (int shift = 0; shift < 32; shift += 8) {
        const float from = static_cast<float>(Channel(previous.color, shift));
        const float to = static_cast<float>(Channel(stop.color, shift));
        color |= static_cast<uint32_t>(from + (to - from) * f) << shift;
      }
    }
    columnColors[c] = color;
  }
}

void CQXPolygonFill::Priv::PaintSpans(CQXBitmap& bitmap, uint32_t color, bool useColumnColors, bool nonZero) {
  // The bitmap's last row and column are never painted: crossings right of the bitmap are kept in
  // its last column.
  const CQXBitmapRect clip = bitmap.GetPriv().GetClipRect();
  const int32_t paintRowBegin = std::max(clip.top, 0);
  const int32_t paintRowEnd = std::min({height, bitmap.GetHeight() - 1, clip.bottom});
  const int32_t columnEnd = std::min({width, bitmap.GetWidth() - 1, clip.right});
  const int32_t columnBegin = std::max(clip.left, 0);
  uint8_t* pixels = bitmap.GetData();
  const std::ptrdiff_t stride = bitmap.GetStride();
  const std::ptrdiff_t xStep = bitmap.GetPriv().GetXStep();
  // Rows outside the clip are walked as well, to zero what their edges wrote.
  for (int32_t row = rowFirst; row <= rowLast; ++row) {
    const int32_t first = spanFirst[row];
    const int32_t last = spanLast[row];
    spanFirst[row] = width;
    spanLast[row] = -1;
    const bool paintRow = row >= paintRowBegin && row < paintRowEnd;
    uint32_t* rowCrossings = crossings.get() + static_cast<size_t>(row) * static_cast<size_t>(width);
    uint8_t* target = paintRow ? pixels + row * stride : nullptr;
    uint32_t inside = 0;
    // Every contour is closed, so each sub-scanline's directions sum to zero across the row and
    // nothing is inside past the row's last crossing.
    int32_t counters[kSubScanlines] = {};
    for (int32_t column = first; column <= last;) {
      const uint32_t word = rowCrossings[column];
      if (word != 0) {
        rowCrossings[column] = 0;
        if (nonZero) {
          int32_t* sums = winding.get() + (static_cast<size_t>(row) * static_cast<size_t>(width) +
                                           static_cast<size_t>(column)) * kSubScanlines;
          for (uint32_t bits = word; bits != 0; bits &= bits - 1) {
            const int t = std::countr_zero(bits);
            const bool wasZero = counters[t] == 0;
            counters[t] += sums[t];
            sums[t] = 0;
            if (wasZero != (counters[t] == 0)) inside ^= 1u << t;
          }
        } else {
          inside ^= word;
        }
      }
      // The columns up to the next crossing are covered as this one is.
      int32_t runEnd = column + 1;
      while (runEnd <= last && rowCrossings[runEnd] == 0) ++runEnd;
      if (inside != 0 && paintRow) {
        const int32_t begin = std::max(column, columnBegin);
        const int32_t end = std::min(runEnd, columnEnd);
        PaintRun(target, begin, end, xStep, 8u * static_cast<uint32_t>(std::popcount(inside)), color, useColumnColors);
      }
      column = runEnd;
    }
  }
  rowFirst = height;
  rowLast = -1;
}

void CQXPolygonFill::Priv::PaintRun(uint8_t* row, int32_t begin, int32_t end, std::ptrdiff_t xStep,
                                    uint32_t coverage, uint32_t color, bool useColumnColors) const {
  // Fully covered by an opaque colour, a pixel takes the colour whatever it held.
  const bool replaces = !useColumnColors && coverage * Channel(color, 24) / 255 == 256;
  const uint32_t replacement = Blend(color, coverage, 0);
  for (int32_t column = begin; column < end; ++column) {
    uint8_t* cell = row + column * xStep;
    uint32_t pixel = replacement;
    if (!replaces) {
      std::memcpy(&pixel, cell, 4);
      pixel = Blend(useColumnColors ? columnColors[column] : color, coverage, pixel);
    }
    std::memcpy(cell, &pixel, 4);
  }
}
