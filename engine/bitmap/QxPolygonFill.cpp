#include "bitmap/QxPolygonFill.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "bitmap/QxBitmap.h"
#include "bitmap/QxBitmapPriv.h"
#include "bitmap/QxGradient.h"
#include "foundation/diagnostics/QxLog.h"

namespace {

constexpr int32_t kSubScanlines = 32;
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

// An edge from sub-scanline first to last; x is where it crosses sub-scanline first, and step how
// far it moves from one sub-scanline to the next.
struct Edge {
  int32_t first = 0;
  int32_t last = 0;
  float x = 0.0f;
  float step = 0.0f;
  int32_t direction = 0;
};

// Up to this many crossings in a column are counted one by one; more, all 32 sums at once.
constexpr int kFewCrossings = 8;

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

// The fill sweeps the rows from the top: the edges that reach a row mark their crossings in the
// row's buffers, and painting the row reads and zeroes what they marked, so the buffers are zero
// again when the next row, or the next fill, begins.
struct CQXPolygonFill::Priv {
  // One word per column of the row, bit i set when sub-scanline i crosses an edge in that column.
  std::unique_ptr<uint32_t[]> crossings;
  // The non-zero rule's 32 direction sums per column of the row, one per sub-scanline.
  std::unique_ptr<int32_t[]> winding;
  // One bit per column of the row, set where an edge crosses it, so that painting skips from one
  // crossed column to the next.
  std::unique_ptr<uint64_t[]> crossed;
  std::unique_ptr<uint32_t[]> columnColors;
  // The path's edges, by their first sub-scanline, and those that reach the row being swept.
  std::vector<Edge> edges;
  std::vector<Edge> active;
  int32_t width = 0;
  int32_t height = 0;
  CQXPathBounds bounds;

  void AddEdge(const CQXFlatPoint& from, const CQXFlatPoint& to);
  void BuildEdges(const std::vector<CQXFlatPoint>& points);
  void ComputeColumnColors(const CQXGradient& gradient);
  void Sweep(CQXBitmap& bitmap, uint32_t color, bool useColumnColors, bool nonZero);
  // Marks the crossings of the edge's sub-scanlines up to last and moves it past them; widens
  // [low, high] to the columns it crossed.
  void RasteriseRow(Edge& edge, int32_t last, bool nonZero, int32_t& low, int32_t& high);
  // Where a row is painted: its pixels (null for a row outside the clip), the columns
  // [columnBegin, columnEnd) that may be painted, and with what.
  struct RowTarget {
    uint8_t* pixels = nullptr;
    std::ptrdiff_t xStep = 4;
    int32_t columnBegin = 0;
    int32_t columnEnd = 0;
    uint32_t color = 0;
    bool useColumnColors = false;
  };
  // Paints the row from the crossings in columns [first, last] and zeroes them.
  void PaintRow(const RowTarget& target, int32_t first, int32_t last, bool nonZero);
  // The first crossed column from from on, or last + 1 when none is crossed up to last.
  int32_t NextCrossed(int32_t from, int32_t last) const;
  // Paints columns [begin, end) of a row at one coverage (0..256).
  void PaintRun(const RowTarget& target, int32_t begin, int32_t end, uint32_t coverage) const;
};

CQXPolygonFill::CQXPolygonFill() : m_priv(std::make_unique<Priv>()) {}

CQXPolygonFill::~CQXPolygonFill() = default;

bool CQXPolygonFill::Init(int width, int height) {
  Priv& priv = *m_priv;
  priv.width = 0;
  priv.height = 0;
  priv.crossings.reset();
  priv.winding.reset();
  priv.crossed.reset();
  priv.columnColors.reset();
  if (width < 1 || height < 1) {
    QX_LOG("CQXPolygonFill::Init", CQXLogSeverity::Error, "Invalid fill size %d x %d", width, height);
    return false;
  }
  const int32_t maxSize = std::max(width, height);
  // Sub-scanline numbers are 32-bit.
  if (height > INT32_MAX / kSubScanlines ||
      static_cast<uint64_t>(width) > PTRDIFF_MAX / (kSubScanlines * sizeof(int32_t))) {
    QX_LOG("CQXPolygonFill::Init", CQXLogSeverity::Error, "Fill size %d x %d is too large", width, height);
    return false;
  }
  priv.crossings.reset(new (std::nothrow) uint32_t[width]());
  priv.winding.reset(new (std::nothrow) int32_t[static_cast<size_t>(width) * kSubScanlines]());
  priv.crossed.reset(new (std::nothrow) uint64_t[static_cast<size_t>(width) / 64 + 1]());
  priv.columnColors.reset(new (std::nothrow) uint32_t[maxSize]);
  if (!priv.crossings || !priv.winding || !priv.crossed || !priv.columnColors) {
    priv.crossings.reset();
    priv.winding.reset();
    priv.crossed.reset();
    priv.columnColors.reset();
    QX_LOG("CQXPolygonFill::Init", CQXLogSeverity::Error, "Out of memory for a %d x %d fill", width, height);
    return false;
  }
  priv.width = width;
  priv.height = height;
  return true;
}

bool CQXPolygonFill::Fill(CQXBitmap& bitmap, const std::vector<CQXFlatPoint>& points, const CQXPathBounds& bounds,
                          uint32_t color, const CQXGradient* gradient, bool nonZero) {
  Priv& priv = *m_priv;
  if (priv.width == 0 || bitmap.GetData() == nullptr) return false;
  if (bitmap.GetDepth() != 32) {
    QX_LOG("CQXPolygonFill::Fill", CQXLogSeverity::Error, "Depth %d not supported", bitmap.GetDepth());
    return false;
  }
  // A point starts at most one edge; with room for all of them, no edge is lost on the way.
  try {
    priv.edges.reserve(points.size());
    priv.active.reserve(points.size());
  } catch (const std::bad_alloc&) {
    QX_LOG("CQXPolygonFill::Fill", CQXLogSeverity::Error, "Out of memory for %zu points", points.size());
    return false;
  }
  priv.BuildEdges(points);
  priv.bounds = bounds;
  float directionX = 0.0f;
  float directionY = 0.0f;
  if (gradient != nullptr) gradient->GetDirection(directionX, directionY);
  // Column colours run left to right, so only a horizontal gradient has them.
  const bool useColumnColors = nonZero && gradient != nullptr && std::fabs(directionY) < kEpsilon;
  if (useColumnColors) priv.ComputeColumnColors(*gradient);
  priv.Sweep(bitmap, color, useColumnColors, nonZero);
  return true;
}

void CQXPolygonFill::Priv::AddEdge(const CQXFlatPoint& from, const CQXFlatPoint& to) {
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
  edges.push_back(edge);
}

void CQXPolygonFill::Priv::BuildEdges(const std::vector<CQXFlatPoint>& points) {
  edges.clear();
  size_t start = 0;
  while (start < points.size()) {
    size_t end = start + 1;
    while (end < points.size() && !points[end].move) ++end;
    const bool finite = std::all_of(points.begin() + static_cast<std::ptrdiff_t>(start),
                                    points.begin() + static_cast<std::ptrdiff_t>(end), IsFinite);
    if (finite) {
      for (size_t i = start + 1; i < end; ++i) AddEdge(points[i - 1], points[i]);
      // An open contour is filled as if closed; for a closed one this edge has no height.
      AddEdge(points[end - 1], points[start]);
    }
    start = end;
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.first < b.first; });
}

void CQXPolygonFill::Priv::Sweep(CQXBitmap& bitmap, uint32_t color, bool useColumnColors, bool nonZero) {
  // The bitmap's last row and column are never painted: crossings right of the bitmap are kept in
  // its last column.
  const CQXBitmapRect clip = bitmap.GetPriv().GetClipRect();
  const int32_t paintRowBegin = std::max(clip.top, 0);
  const int32_t paintRowEnd = std::min({height, bitmap.GetHeight() - 1, clip.bottom});
  RowTarget target;
  target.xStep = bitmap.GetPriv().GetXStep();
  target.columnBegin = std::max(clip.left, 0);
  target.columnEnd = std::min({width, bitmap.GetWidth() - 1, clip.right});
  target.color = color;
  target.useColumnColors = useColumnColors;
  uint8_t* pixels = bitmap.GetData();
  const std::ptrdiff_t stride = bitmap.GetStride();
  active.clear();
  size_t next = 0;
  int32_t row = 0;
  while (next < edges.size() || !active.empty()) {
    // Rows that no edge reaches hold nothing to paint.
    if (active.empty()) row = edges[next].first / kSubScanlines;
    // Below the last row that may be painted, nothing is left to do.
    if (row >= paintRowEnd) break;
    const int32_t rowLast = row * kSubScanlines + kSubScanlines - 1;
    while (next < edges.size() && edges[next].first <= rowLast) active.push_back(edges[next++]);
    int32_t low = width;
    int32_t high = -1;
    for (Edge& edge : active) RasteriseRow(edge, rowLast, nonZero, low, high);
    std::erase_if(active, [](const Edge& edge) { return edge.first > edge.last; });
    // Rows above the clip are swept as well, for their edges to reach the rows below; painting
    // zeroes what they marked without painting it.
    target.pixels = row >= paintRowBegin && row < paintRowEnd ? pixels + row * stride : nullptr;
    PaintRow(target, low, high, nonZero);
    ++row;
  }
}

void CQXPolygonFill::Priv::RasteriseRow(Edge& edge, int32_t last, bool nonZero, int32_t& low, int32_t& high) {
  const float lastColumn = static_cast<float>(width - 1);
  const int32_t end = std::min(edge.last, last);
  const int32_t direction = edge.direction;
  const float step = edge.step;
  // The bits of consecutive sub-scanlines in one column are gathered before they are marked.
  int32_t column = -1;
  uint32_t bits = 0;
  int32_t* sums = nullptr;
  auto mark = [&] {
    if (column < 0) return;
    crossings[column] = nonZero ? crossings[column] | bits : crossings[column] ^ bits;
    crossed[column / 64] |= uint64_t{1} << (column % 64);
    low = std::min(low, column);
    high = std::max(high, column);
  };
  float x = edge.x;
  int32_t i = edge.first;
  for (; i <= end; ++i) {
    const int32_t sub = i & (kSubScanlines - 1);
    const float sample = x + kSampleOffsets[sub];
    // Left of the bitmap counts in column 0, so a shape cut by the left edge starts there; right of
    // it, in the last column, which is never painted.
    int32_t sampled = 0;
    if (sample >= lastColumn) {
      sampled = width - 1;
    } else if (sample > 0.0f) {
      sampled = static_cast<int32_t>(sample);
    }
    if (sampled != column) {
      mark();
      column = sampled;
      bits = 0;
      sums = winding.get() + static_cast<size_t>(column) * kSubScanlines;
    }
    bits ^= 1u << sub;
    if (nonZero) sums[sub] += direction;
    x += step;
  }
  mark();
  edge.first = i;
  edge.x = x;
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

void CQXPolygonFill::Priv::PaintRow(const RowTarget& target, int32_t first, int32_t last, bool nonZero) {
  if (first > last) return;
  uint32_t inside = 0;
  // Every contour is closed, so each sub-scanline's directions sum to zero across the row and
  // nothing is inside past the row's last crossing.
  int32_t counters[kSubScanlines] = {};
  for (int32_t column = first; column <= last;) {
    const uint32_t word = crossings[column];
    crossings[column] = 0;
    if (nonZero) {
      int32_t* sums = winding.get() + static_cast<size_t>(column) * kSubScanlines;
      if (std::popcount(word) > kFewCrossings) {
        // The sums of the sub-scanlines that the column does not cross are zero.
        for (int32_t t = 0; t < kSubScanlines; ++t) {
          counters[t] += sums[t];
          sums[t] = 0;
        }
        inside = 0;
        for (int32_t t = 0; t < kSubScanlines; ++t) inside |= static_cast<uint32_t>(counters[t] != 0) << t;
      } else {
        for (uint32_t bits = word; bits != 0; bits &= bits - 1) {
          const int t = std::countr_zero(bits);
          counters[t] += sums[t];
          sums[t] = 0;
          inside = (inside & ~(1u << t)) | static_cast<uint32_t>(counters[t] != 0) << t;
        }
      }
    } else {
      inside ^= word;
    }
    // The columns up to the next crossed one are covered as this one is.
    const int32_t runEnd = NextCrossed(column + 1, last);
    if (inside != 0 && target.pixels != nullptr) {
      PaintRun(target, std::max(column, target.columnBegin), std::min(runEnd, target.columnEnd),
               8u * static_cast<uint32_t>(std::popcount(inside)));
    }
    column = runEnd;
  }
  std::fill(crossed.get() + first / 64, crossed.get() + last / 64 + 1, uint64_t{0});
}

int32_t CQXPolygonFill::Priv::NextCrossed(int32_t from, int32_t last) const {
  int32_t index = from / 64;
  uint64_t bits = from % 64 == 0 ? crossed[index] : crossed[index] & (~uint64_t{0} << (from % 64));
  while (bits == 0) {
    if (++index > last / 64) return last + 1;
    bits = crossed[index];
  }
  return std::min(index * 64 + std::countr_zero(bits), last + 1);
}

void CQXPolygonFill::Priv::PaintRun(const RowTarget& target, int32_t begin, int32_t end, uint32_t coverage) const {
  if (begin >= end) return;
  const std::ptrdiff_t xStep = target.xStep;
  uint8_t* cell = target.pixels + begin * xStep;
  // Fully covered by an opaque colour, a pixel takes the colour whatever it held.
  if (!target.useColumnColors && coverage * Channel(target.color, 24) / 255 == 256) {
    const uint32_t replacement = Blend(target.color, coverage, 0);
    int32_t column = begin;
    if (xStep == 4) {
      // Four pixels a store.
      const uint32_t four[4] = {replacement, replacement, replacement, replacement};
      for (; column + 4 <= end; column += 4, cell += 16) std::memcpy(cell, four, 16);
    }
    for (; column < end; ++column, cell += xStep) std::memcpy(cell, &replacement, 4);
    return;
  }
  for (int32_t column = begin; column < end; ++column, cell += xStep) {
    uint32_t pixel = 0;
    std::memcpy(&pixel, cell, 4);
    pixel = Blend(target.useColumnColors ? columnColors[column] : target.color, coverage, pixel);
    std::memcpy(cell, &pixel, 4);
  }
}
