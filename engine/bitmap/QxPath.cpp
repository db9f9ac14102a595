/*
 * Records drawing calls as segments and turns them into one polyline when Flatten runs. Flatten
 * walks the segments in order, using the last point produced as the start of a cubic, and splits
 * cubics until each piece is nearly straight. The segments are kept, so more can be added and
 * Flatten run again. The shape factories go through the same calls as outside users.
 */
#include "bitmap/QxPath.h"

#include <algorithm>
#include <initializer_list>

namespace {

// Subdivisions in flight at once; a curve still not flat at this level is cut into lines.
constexpr int kMaxSubdivision = 15;

CQXPathPoint Mid(const CQXPathPoint& a, const CQXPathPoint& b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

// Appends the inner points of the cubic p0..p3 (not p3 itself at the outermost level: the caller
// appends the end point). The counter is shared by the whole recursion and changed in place, so
// a curve that flattens early gives budget back to the halves after it.
void FlattenCubic(const CQXPathPoint& p0, const CQXPathPoint& p1, const CQXPathPoint& p2, const CQXPathPoint& p3,
                  int& counter, std::vector<CQXFlatPoint>& out) {
  // u and v are three times the distance of each control point from the chord's one-third and
  // two-thirds points. A sum of squares up to 1 keeps the curve within 0.25 path units of its
  // chord. For (0,0), (1,0.3), (2,0.3), (3,0) the sum is 0.81, so it is flat; with 0.4 it is 1.44
  // and the curve is split. A canvas transform comes later and enlarges this error with the shape.
  const float ux = 3.0f * p1.x - 2.0f * p0.x - p3.x;
  const float vx = 3.0f * p2.x - 2.0f * p3.x - p0.x;
  const float uy = 3.0f * p1.y - 2.0f * p0.y - p3.y;
  const float vy = 3.0f * p2.y - 2.0f * p3.y - p0.y;
  const bool flat = std::max(ux * ux, vx * vx) + std::max(uy * uy, vy * vy) <= 1.0f;
  if (flat || counter == kMaxSubdivision) {
    // The counter equals the number of second halves still waiting, so 0 means this is the curve's
    // last piece, whose end Flatten appends. For a curve split once, the first half adds the
    // middle and takes the counter from 1 to 0, then the second half adds nothing.
    if (counter == 0) return;
    out.push_back({p3.x, p3.y, false});
    --counter;
    return;
  }
  ++counter;
  const CQXPathPoint p01 = Mid(p0, p1);
  const CQXPathPoint p12 = Mid(p1, p2);
  const CQXPathPoint p23 = Mid(p2, p3);
  const CQXPathPoint p012 = Mid(p01, p12);
  const CQXPathPoint p123 = Mid(p12, p23);
  const CQXPathPoint middle = Mid(p012, p123);
  // The first half must run first: points are appended in curve order, and the counter relies on
  // it.
  FlattenCubic(p0, p01, p012, middle, counter, out);
  FlattenCubic(middle, p123, p23, p3, counter, out);
}

}  // namespace

struct CQXPath::Priv {
  std::vector<std::unique_ptr<Segment>> segments;
  std::vector<CQXFlatPoint> points;
  CQXPathBounds bounds;

  // The parameter hides the member of the same name; the flattened points are not touched here.
  bool Add(Segment::Type type, std::initializer_list<CQXPathPoint> points) {
    auto segment = std::make_unique<Segment>(type);
    for (const CQXPathPoint& point : points) segment->AddPoint(point);
    segments.push_back(std::move(segment));
    return true;
  }
};

CQXPath::CQXPath() : m_priv(std::make_unique<Priv>()) {}

CQXPath::CQXPath(int32_t, int32_t) : CQXPath() {}

CQXPath::~CQXPath() = default;

bool CQXPath::MoveTo(const CQXPathPoint& point) { return m_priv->Add(Segment::Move, {point}); }

bool CQXPath::LineTo(const CQXPathPoint& point) { return m_priv->Add(Segment::Line, {point}); }

bool CQXPath::CubicTo(const CQXPathPoint& control1, const CQXPathPoint& control2, const CQXPathPoint& end) {
  return m_priv->Add(Segment::Cubic, {control1, control2, end});
}

bool CQXPath::Close() { return m_priv->Add(Segment::Close, {}); }

bool CQXPath::Flatten() {
  std::vector<CQXFlatPoint>& points = m_priv->points;
  // Starts afresh, so running Flatten twice does not double the points.
  points.clear();
  // A path that draws before its first move starts from the origin, as a close before it would.
  CQXPathPoint contourStart;
  for (const std::unique_ptr<Segment>& segment : m_priv->segments) {
    switch (segment->GetType()) {
      case Segment::Move: {
        contourStart = segment->GetPoint(0);
        points.push_back({contourStart.x, contourStart.y, true});
        break;
      }
      case Segment::Line: {
        const CQXPathPoint end = segment->GetPoint(0);
        points.push_back({end.x, end.y, false});
        break;
      }
      case Segment::Cubic: {
        // After a Close the last point is the contour's start, so a cubic that follows continues
        // from there.
        const CQXPathPoint start = points.empty() ? CQXPathPoint{} : CQXPathPoint{points.back().x, points.back().y};
        const CQXPathPoint end = segment->GetPoint(2);
        int counter = 0;
        FlattenCubic(start, segment->GetPoint(0), segment->GetPoint(1), end, counter, points);
        points.push_back({end.x, end.y, false});
        break;
      }
      case Segment::Close:
        // Adds a line back to the latest move. If the contour already ended there, the point
        // appears twice.
        points.push_back({contourStart.x, contourStart.y, false});
        break;
    }
  }
  CQXPathBounds bounds;
  for (const CQXFlatPoint& point : points) {
    bounds.minX = std::min(bounds.minX, point.x);
    bounds.minY = std::min(bounds.minY, point.y);
    bounds.maxX = std::max(bounds.maxX, point.x);
    bounds.maxY = std::max(bounds.maxY, point.y);
  }
  m_priv->bounds = bounds;
  return true;
}

// The reference stays bound to the same list, whose contents the next Flatten replaces.
const std::vector<CQXFlatPoint>& CQXPath::GetPoints() const { return m_priv->points; }

uint32_t CQXPath::GetPointCount() const { return static_cast<uint32_t>(m_priv->points.size()); }

// Segments are held by unique_ptr and never removed, so the pointer outlasts later additions and
// is valid as long as the path.
const CQXPath::Segment* CQXPath::GetSegment(uint32_t index) const {
  return index < m_priv->segments.size() ? m_priv->segments[index].get() : nullptr;
}

uint32_t CQXPath::GetSegmentCount() const { return static_cast<uint32_t>(m_priv->segments.size()); }

const CQXPathBounds& CQXPath::GetBounds() const { return m_priv->bounds; }

void CQXPath::GetBounds(int32_t out[4]) const {
  const CQXPathBounds& bounds = m_priv->bounds;
  // The bounds of an empty path (±2^31) lie outside int32: they saturate instead of overflowing.
  const auto truncate = [](float value) -> int32_t {
    // Converting a float that int32 cannot hold is undefined, so the limits are tested first; the
    // negated form sends NaN here as well. 3.7 gives 3 and -3.7 gives -3, so the integer box can
    // be smaller than the float one.
    if (!(value > -2147483648.0f)) return INT32_MIN;
    if (!(value < 2147483648.0f)) return INT32_MAX;
    return static_cast<int32_t>(value);
  };
  out[0] = truncate(bounds.minX);
  out[1] = truncate(bounds.minY);
  out[2] = truncate(bounds.maxX);
  out[3] = truncate(bounds.maxY);
}

std::unique_ptr<CQXPath> CQXPath::CreateLine(const CQXPathPoint& a, const CQXPathPoint& b) {
  auto path = std::make_unique<CQXPath>();
  path->MoveTo(a);
  path->LineTo(b);
  // Closing makes the flattened line run a, b, a: three points, there and back.
  path->Close();
  path->Flatten();
  return path;
}

std::unique_ptr<CQXPath> CQXPath::CreateRectangle(float x, float y, float width, float height) {
  auto path = std::make_unique<CQXPath>();
  path->MoveTo({x, y});
  path->LineTo({x + width, y});
  path->LineTo({x + width, y + height});
  path->LineTo({x, y + height});
  path->Close();
  path->Flatten();
  return path;
}

std::unique_ptr<CQXPath> CQXPath::CreateRoundedRectangle(float x, float y, float w, float h, float rx, float ry) {
  // Only the upper limit is applied: for a width of 20, a radius of 15 becomes 10.
  rx = std::min(rx, w / 2.0f);
  ry = std::min(ry, h / 2.0f);
  // The control distance that makes a cubic quarter arc close to a circle's.
  const float k = 0.5522f;
  auto path = std::make_unique<CQXPath>();
  const CQXPathPoint start{x + w / 2.0f - rx, y};
  path->MoveTo(start);
  path->LineTo({x + w - rx, y});
  // For a 100-wide box at the origin with radii of 10, this arc runs from (90, 0) to (100, 10)
  // with controls (95.522, 0) and (100, 4.478). Each arc starts where the line before it ended, so
  // the order of the calls matters. With zero radii all four points meet in the corner, and the
  // cubic only repeats it.
  path->CubicTo({x + w - rx + k * rx, y}, {x + w, y + ry - k * ry}, {x + w, y + ry});
  path->LineTo({x + w, y + h - ry});
  path->CubicTo({x + w, y + h - ry + k * ry}, {x + w - rx + k * rx, y + h}, {x + w - rx, y + h});
  path->LineTo({x + rx, y + h});
  path->CubicTo({x + rx - k * rx, y + h}, {x, y + h - ry + k * ry}, {x, y + h - ry});
  path->LineTo({x, y + ry});
  path->CubicTo({x, y + ry - k * ry}, {x + rx - k * rx, y}, {x + rx, y});
  // Returns to the first point with a plain line, so this shape holds no Close segment.
  path->LineTo(start);
  path->Flatten();
  return path;
}
