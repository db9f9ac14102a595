#include "QxVgTessellator.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <utility>

namespace {

// Beyond this many levels a cubic is cut into 1,024 segments, which no screen-sized curve needs.
constexpr int kMaxCubicDepth = 10;
// The fringe of a fill bevels corners sharper than this miter ratio (about 49 degrees), so that
// the fading edge of a spike does not run far out of the shape.
constexpr float kFillFringeMiterLimit = 2.4f;
constexpr float kStraight = 1e-4f;

float DistanceToSegment2(float px, float py, float ax, float ay, float bx, float by) {
  const float ex = bx - ax;
  const float ey = by - ay;
  const float length2 = ex * ex + ey * ey;
  float t = 0.0f;
  if (length2 > 0.0f) {
    t = std::clamp(((px - ax) * ex + (py - ay) * ey) / length2, 0.0f, 1.0f);
  }
  const float dx = ax + t * ex - px;
  const float dy = ay + t * ey - py;
  return dx * dx + dy * dy;
}

}  // namespace

void CQXVgTessellator::SetDevicePixelRatio(float ratio) {
  m_tessTolerance = 0.25f / ratio;
  m_distTolerance = 0.01f / ratio;
  m_fringe = 1.0f / ratio;
  m_flattened = false;
}

void CQXVgTessellator::Clear() {
  m_commands.clear();
  m_flattened = false;
}

void CQXVgTessellator::MoveTo(float x, float y) {
  m_commands.push_back({Op::Move, EQXVgWinding::Solid, {x, y}});
  m_flattened = false;
}

void CQXVgTessellator::LineTo(float x, float y) {
  m_commands.push_back({Op::Line, EQXVgWinding::Solid, {x, y}});
  m_flattened = false;
}

void CQXVgTessellator::BezierTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  m_commands.push_back({Op::Bezier, EQXVgWinding::Solid, {c1x, c1y, c2x, c2y, x, y}});
  m_flattened = false;
}

void CQXVgTessellator::Close() {
  m_commands.push_back({Op::Close, EQXVgWinding::Solid, {}});
  m_flattened = false;
}

void CQXVgTessellator::SetWinding(EQXVgWinding winding) {
  m_commands.push_back({Op::Winding, winding, {}});
  m_flattened = false;
}

void CQXVgTessellator::AddPoint(float x, float y) {
  SubPath& path = m_subPaths.back();
  if (path.count > 0) {
    const Point& last = m_points.back();
    const float dx = x - last.x;
    const float dy = y - last.y;
    if (dx * dx + dy * dy < m_distTolerance * m_distTolerance) {
      return;
    }
  }
  Point point;
  point.x = x;
  point.y = y;
  m_points.push_back(point);
  ++path.count;
}

// Halves the curve until both inner control points lie within the tolerance of the chord as a
// segment: the curve stays inside the hull of its control points, so it then stays within the
// tolerance of the chord, and the chord within the tolerance of the curve.
void CQXVgTessellator::FlattenCubic(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                    int depth) {
  const float tolerance2 = m_tessTolerance * m_tessTolerance;
  if (depth >= kMaxCubicDepth || (DistanceToSegment2(x2, y2, x1, y1, x4, y4) <= tolerance2 &&
                                  DistanceToSegment2(x3, y3, x1, y1, x4, y4) <= tolerance2)) {
    AddPoint(x4, y4);
    return;
  }
  const float x12 = (x1 + x2) * 0.5f, y12 = (y1 + y2) * 0.5f;
  const float x23 = (x2 + x3) * 0.5f, y23 = (y2 + y3) * 0.5f;
  const float x34 = (x3 + x4) * 0.5f, y34 = (y3 + y4) * 0.5f;
  const float x123 = (x12 + x23) * 0.5f, y123 = (y12 + y23) * 0.5f;
  const float x234 = (x23 + x34) * 0.5f, y234 = (y23 + y34) * 0.5f;
  const float xm = (x123 + x234) * 0.5f, ym = (y123 + y234) * 0.5f;
  FlattenCubic(x1, y1, x12, y12, x123, y123, xm, ym, depth + 1);
  FlattenCubic(xm, ym, x234, y234, x34, y34, x4, y4, depth + 1);
}

void CQXVgTessellator::Flatten() {
  if (m_flattened) {
    return;
  }
  m_points.clear();
  m_subPaths.clear();
  for (const Command& command : m_commands) {
    switch (command.op) {
      case Op::Move:
        m_subPaths.emplace_back().first = static_cast<int32_t>(m_points.size());
        AddPoint(command.p[0], command.p[1]);
        break;
      case Op::Line:
        AddPoint(command.p[0], command.p[1]);
        break;
      case Op::Bezier: {
        const Point start = m_points.back();
        FlattenCubic(start.x, start.y, command.p[0], command.p[1], command.p[2], command.p[3], command.p[4],
                     command.p[5], 0);
        break;
      }
      case Op::Close:
        if (!m_subPaths.empty()) {
          m_subPaths.back().closed = true;
        }
        break;
      case Op::Winding:
        if (!m_subPaths.empty()) {
          m_subPaths.back().winding = command.winding;
        }
        break;
    }
  }
  for (SubPath& path : m_subPaths) {
    FinishSubPath(path, m_subPaths.size() == 1);
  }
  m_flattened = true;
}

// Drops a closing point equal to the first, orients the sub-path by its winding and works out its
// segments, corners and convexity.
void CQXVgTessellator::FinishSubPath(SubPath& path, bool alone) {
  Point* points = m_points.data() + path.first;
  if (path.count >= 2) {
    const float dx = points[path.count - 1].x - points[0].x;
    const float dy = points[path.count - 1].y - points[0].y;
    if (dx * dx + dy * dy < m_distTolerance * m_distTolerance) {
      --path.count;
      path.closed = true;
    }
  }
  const int32_t n = path.count;
  if (n < 2) {
    return;
  }
  // Twice the signed area; with y down it is negative for a sub-path that runs counter-clockwise
  // on screen. A solid runs that way and a hole the other way. A sub-path alone is filled inside
  // whatever its winding, so it is oriented as a solid and its fringe lies outside.
  float area = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    const Point& a = points[i];
    const Point& b = points[(i + 1) % n];
    area += a.x * b.y - b.x * a.y;
  }
  const bool wantSolid = alone || path.winding == EQXVgWinding::Solid;
  if ((wantSolid && area > 0.0f) || (!wantSolid && area < 0.0f)) {
    std::reverse(points, points + n);
  }
  for (int32_t i = 0; i < n; ++i) {
    Point& a = points[i];
    const Point& b = points[(i + 1) % n];
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    a.length = std::sqrt(dx * dx + dy * dy);
    a.dx = a.length > 0.0f ? dx / a.length : 0.0f;
    a.dy = a.length > 0.0f ? dy / a.length : 0.0f;
  }
  // The outward normal of a segment of direction d is (−d.y, d.x): outside a solid, inside a hole.
  int32_t turnsWithArea = 0;
  int32_t turnsAgainst = 0;
  int32_t xFlips = 0;
  int32_t yFlips = 0;
  float lastDx = 0.0f;
  float lastDy = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    Point& p = points[i];
    const Point& in = points[(i + n - 1) % n];
    const float n0x = -in.dy, n0y = in.dx;
    const float n1x = -p.dy, n1y = p.dx;
    p.cross = in.dx * p.dy - in.dy * p.dx;
    p.dot = in.dx * p.dx + in.dy * p.dy;
    const float mx = (n0x + n1x) * 0.5f;
    const float my = (n0y + n1y) * 0.5f;
    const float m2 = mx * mx + my * my;
    // A reversal has no miter; its joins take the bevel and inner-offset paths.
    const float scale = m2 > 1e-6f ? 1.0f / m2 : 0.0f;
    p.dmx = mx * scale;
    p.dmy = my * scale;
    if (p.cross < -kStraight) {
      ++turnsWithArea;
    } else if (p.cross > kStraight || p.dot < 0.0f) {
      ++turnsAgainst;
    }
    // Edge directions of a convex outline swing round once, so each coordinate changes sign twice;
    // a star drawn in one stroke (a pentagram) turns one way throughout but swings round twice.
    if (p.dx != 0.0f) {
      xFlips += (lastDx != 0.0f && (lastDx < 0.0f) != (p.dx < 0.0f)) ? 1 : 0;
      lastDx = p.dx;
    }
    if (p.dy != 0.0f) {
      yFlips += (lastDy != 0.0f && (lastDy < 0.0f) != (p.dy < 0.0f)) ? 1 : 0;
      lastDy = p.dy;
    }
  }
  // The loop above starts from the first segment; the wrap back to it counts as well.
  if (points[0].dx != 0.0f && lastDx != 0.0f && (lastDx < 0.0f) != (points[0].dx < 0.0f)) {
    ++xFlips;
  }
  if (points[0].dy != 0.0f && lastDy != 0.0f && (lastDy < 0.0f) != (points[0].dy < 0.0f)) {
    ++yFlips;
  }
  // The unsigned area of the fan round the first point is zero only when every point lies on one
  // line; a figure of eight, whose signed area may be zero, still has some. Below a strip of the
  // merge distance along the outline it counts as none, lest the fringe draw a line of it.
  float fanArea = 0.0f;
  float perimeter = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    perimeter += points[i].length;
    if (i >= 2) {
      const float ax = points[i - 1].x - points[0].x, ay = points[i - 1].y - points[0].y;
      const float bx = points[i].x - points[0].x, by = points[i].y - points[0].y;
      fanArea += std::fabs(ax * by - ay * bx);
    }
  }
  path.flat = fanArea <= m_distTolerance * perimeter;
  // Sub-paths alone are oriented as solids, so their convex corners turn with a negative cross.
  path.convex = n >= 3 && turnsAgainst == 0 && turnsWithArea > 0 && xFlips <= 2 && yFlips <= 2 &&
                (alone || path.winding == EQXVgWinding::Solid);
}

void CQXVgTessellator::EmitPair(float ax, float ay, float au, float bx, float by, float bu, float v) {
  m_vertices.push_back({ax, ay, au, v});
  m_vertices.push_back({bx, by, bu, v});
}

int32_t CQXVgTessellator::ArcSegments(float radius, float angle) const {
  // The chord of an arc step of da stays within the tolerance of the circle.
  const float da = 2.0f * std::acos(radius / (radius + m_tessTolerance));
  const float n = std::ceil(angle / std::max(da, 1e-3f));
  // Huge radii overflow to NaN here; the comparison keeps it out of the integer conversion.
  if (!(n > 2.0f)) {
    return 2;
  }
  return n < 256.0f ? static_cast<int32_t>(n) : 256;
}

// Emits the vertex pairs of the corner at pointIndex: side a lies on the outward normal's side at
// a.offset, side b on the other at b.offset. The outer side of the turn gets the join, the inner
// side the miter point, or the two normal offsets where the miter point would pass the ends of
// the segments next to it.
void CQXVgTessellator::EmitJoin(int32_t pathIndex, int32_t pointIndex, Side a, Side b, const Corner& corner) {
  const SubPath& path = m_subPaths[pathIndex];
  const Point* points = m_points.data() + path.first;
  const Point& p = points[pointIndex];
  const Point& in = points[(pointIndex + path.count - 1) % path.count];
  if (std::fabs(p.cross) <= kStraight && p.dot > 0.0f) {
    EmitPair(p.x + p.dmx * a.offset, p.y + p.dmy * a.offset, a.u, p.x - p.dmx * b.offset, p.y - p.dmy * b.offset, b.u,
             1.0f);
    return;
  }
  const bool outerIsA = p.cross <= 0.0f;
  const float so = outerIsA ? 1.0f : -1.0f;
  const Side outer = outerIsA ? a : b;
  const Side inner = outerIsA ? b : a;
  const float n0x = -in.dy * so, n0y = in.dx * so;
  const float n1x = -p.dy * so, n1y = p.dx * so;

  const float dm2 = p.dmx * p.dmx + p.dmy * p.dmy;
  const float reachIn = inner.offset * std::fabs(p.dmx * in.dx + p.dmy * in.dy);
  const float reachOut = inner.offset * std::fabs(p.dmx * p.dx + p.dmy * p.dy);
  const bool innerMiter = dm2 > 0.0f && reachIn <= in.length && reachOut <= p.length;
  const float imx = p.x - p.dmx * so * inner.offset;
  const float imy = p.y - p.dmy * so * inner.offset;
  const float i0x = innerMiter ? imx : p.x - n0x * inner.offset;
  const float i0y = innerMiter ? imy : p.y - n0y * inner.offset;
  const float i1x = innerMiter ? imx : p.x - n1x * inner.offset;
  const float i1y = innerMiter ? imy : p.y - n1y * inner.offset;

  auto pair = [&](float ox, float oy, float ix, float iy) {
    if (outerIsA) {
      EmitPair(ox, oy, outer.u, ix, iy, inner.u, 1.0f);
    } else {
      EmitPair(ix, iy, inner.u, ox, oy, outer.u, 1.0f);
    }
  };

  if (corner.join == EQXVgLineJoin::Miter && dm2 > 0.0f && dm2 <= corner.miterLimit * corner.miterLimit) {
    const float ox = p.x + p.dmx * so * outer.offset;
    const float oy = p.y + p.dmy * so * outer.offset;
    pair(ox, oy, i0x, i0y);
    if (!innerMiter) {
      pair(ox, oy, i1x, i1y);
    }
    return;
  }
  if (corner.join == EQXVgLineJoin::Round) {
    // The segments end on the normal offsets; between them a fan round the corner point in strip
    // form (rim vertices alternating with the centre, which carries the middle u), so coverage
    // fades along each radius of the rim as it does across the line.
    const float angle = std::acos(std::clamp(p.dot, -1.0f, 1.0f));
    const int32_t n = ArcSegments(outer.offset, angle);
    const float step = (p.cross <= 0.0f ? -angle : angle) / static_cast<float>(n);
    const float centreU = (a.u + b.u) * 0.5f;
    pair(p.x + n0x * outer.offset, p.y + n0y * outer.offset, i0x, i0y);
    for (int32_t k = 0; k <= n; ++k) {
      const float c = std::cos(step * static_cast<float>(k));
      const float s = std::sin(step * static_cast<float>(k));
      const float rx = (c * n0x - s * n0y) * outer.offset;
      const float ry = (s * n0x + c * n0y) * outer.offset;
      if (outerIsA) {
        EmitPair(p.x + rx, p.y + ry, outer.u, p.x, p.y, centreU, 1.0f);
      } else {
        EmitPair(p.x, p.y, centreU, p.x + rx, p.y + ry, outer.u, 1.0f);
      }
    }
    pair(p.x + n1x * outer.offset, p.y + n1y * outer.offset, i1x, i1y);
    return;
  }
  if (!corner.stroke) {
    pair(p.x + n0x * outer.offset, p.y + n0y * outer.offset, i0x, i0y);
    pair(p.x + n1x * outer.offset, p.y + n1y * outer.offset, i1x, i1y);
    return;
  }
  // A stroke's bevel is the chord between the ends of the outer edges on the outline, and its
  // fading edge runs half a fringe outside that chord, parallel to it. Coverage fades with the
  // distance to the nearest fading edge, so each triangle must lie where one edge is the nearest
  // and carry u as the distance to that edge. The fading edges of the arms meet the chord's at a0
  // and a1, a little past the normals through the corner.
  const float h = corner.halfFringe;
  const float halfWidth = outer.offset - h;
  const float bx = in.dx - p.dx;  // along the outward bisector, 2 sin(turn / 2) long
  const float by = in.dy - p.dy;
  const float twoSin = std::sqrt(bx * bx + by * by);
  const float twoCos = std::sqrt((in.dx + p.dx) * (in.dx + p.dx) + (in.dy + p.dy) * (in.dy + p.dy));
  // How far the chord's fading edge lies out from the corner point along the bisector.
  const float chordLevel = halfWidth * twoCos * 0.5f + h;
  auto byChord = [&](float x, float y) {
    const float depth = chordLevel - ((x - p.x) * bx + (y - p.y) * by) / twoSin;
    return QxVgVertex{x, y, outer.u + (inner.u - outer.u) * depth / (outer.offset + inner.offset), 1.0f};
  };
  const float slide = h * twoSin / (2.0f + twoCos);  // half a fringe × tan(turn / 4)
  const QxVgVertex a0{p.x + n0x * outer.offset + in.dx * slide, p.y + n0y * outer.offset + in.dy * slide, outer.u,
                      1.0f};
  const QxVgVertex a1{p.x + n1x * outer.offset - p.dx * slide, p.y + n1y * outer.offset - p.dy * slide, outer.u, 1.0f};
  const QxVgVertex i0{i0x, i0y, inner.u, 1.0f};
  const QxVgVertex i1{i1x, i1y, inner.u, 1.0f};
  // Each entry is a pair in the strip's side order (outer, inner); the strip turns through the
  // triangles of consecutive pairs, and the others are degenerate.
  auto emit = [&](std::initializer_list<std::pair<QxVgVertex, QxVgVertex>> pairs) {
    for (const auto& [o, i] : pairs) {
      m_vertices.push_back(outerIsA ? o : i);
      m_vertices.push_back(outerIsA ? i : o);
    }
  };
  // The ridges from a0 and a1, where two fading edges are equally near, meet at z, half the width
  // inside the corner along the bisector. With an inner miter point, (a0, i0, z) lies by the first
  // arm's edge, (a0, z, a1) by the chord and (z, a1, i1) by the second arm's, so the inner corner
  // fades as the arms' inner edges do.
  const QxVgVertex z = byChord(p.x - bx * halfWidth / twoSin, p.y - by * halfWidth / twoSin);
  if (innerMiter) {
    emit({{a0, i0}, {a0, z}, {a1, z}, {a1, i1}});
    return;
  }
  // Without one, each arm may end on its ridge carried on to its inner edge, at q0 and q1, where
  // the other arm covers what lies beyond: as in a hairpin, when both points lie within the reach
  // of both arms. z lies outer.offset + halfWidth × cos(turn / 2) inside the fading edges.
  const float reach = (outer.offset + inner.offset) / (outer.offset + halfWidth * twoCos * 0.5f);
  const QxVgVertex q0{a0.x + (z.x - a0.x) * reach, a0.y + (z.y - a0.y) * reach, inner.u, 1.0f};
  const QxVgVertex q1{a1.x + (z.x - a1.x) * reach, a1.y + (z.y - a1.y) * reach, inner.u, 1.0f};
  const float shorter = std::min(in.length, p.length);
  auto withinReach = [&](const QxVgVertex& q) {
    const float back = -((q.x - p.x) * in.dx + (q.y - p.y) * in.dy);
    const float on = (q.x - p.x) * p.dx + (q.y - p.y) * p.dy;
    return back <= shorter && on <= shorter;
  };
  if (withinReach(q0) && withinReach(q1)) {
    emit({{a0, q0}, {a0, z}, {a1, z}, {a1, q1}});
    return;
  }
  // Otherwise the arms end on the normals through the corner and overlap inside it. What lies
  // past both, the fan round the corner point through o0, a0, a1 and o1, is nearest the chord
  // but for a sliver at each arm's outer corner.
  const QxVgVertex o0{p.x + n0x * outer.offset, p.y + n0y * outer.offset, outer.u, 1.0f};
  const QxVgVertex o1{p.x + n1x * outer.offset, p.y + n1y * outer.offset, outer.u, 1.0f};
  const QxVgVertex centre = byChord(p.x, p.y);
  emit({{o0, i0}, {byChord(o0.x, o0.y), centre}, {a0, centre}, {a1, centre}, {byChord(o1.x, o1.y), centre}, {o1, i1}});
}

// Side a of a stroke lies on the outward normal (−d.y, d.x) of the first segment, side b opposite.
void CQXVgTessellator::EmitStartCap(const Point& p, float halfWidth, float width, EQXVgLineCap cap, bool antiAlias) {
  const float dx = p.dx, dy = p.dy;
  const float nx = -dy * halfWidth, ny = dx * halfWidth;
  const float ua = antiAlias ? 0.0f : 0.5f;
  const float ub = antiAlias ? 1.0f : 0.5f;
  auto pairAt = [&](float along, float v) {
    const float cx = p.x + dx * along, cy = p.y + dy * along;
    EmitPair(cx + nx, cy + ny, ua, cx - nx, cy - ny, ub, v);
  };
  const float fringe = m_fringe;
  switch (cap) {
    case EQXVgLineCap::Butt:
      if (antiAlias) {
        pairAt(-fringe * 0.5f, 0.0f);
        pairAt(fringe * 0.5f, 1.0f);
      } else {
        pairAt(0.0f, 1.0f);
      }
      break;
    case EQXVgLineCap::Square:
      if (antiAlias) {
        pairAt(-width * 0.5f - fringe * 0.5f, 0.0f);
        pairAt(-width * 0.5f + fringe * 0.5f, 1.0f);
      } else {
        pairAt(-width * 0.5f, 1.0f);
      }
      break;
    case EQXVgLineCap::Round: {
      // A fan round the end point in strip form: rim points (u 0) alternate with the centre
      // (u 0.5), so coverage fades along each radius as it does across the line. The rim runs
      // from side b round the back to side a, then the first pair of the line follows.
      const int32_t n = ArcSegments(halfWidth, std::numbers::pi_v<float>);
      const float centreU = antiAlias ? 0.5f : ua;
      for (int32_t k = 0; k <= n; ++k) {
        const float phi = std::numbers::pi_v<float> * static_cast<float>(k) / static_cast<float>(n);
        const float c = std::cos(phi), s = std::sin(phi);
        EmitPair(p.x - nx * c - dx * s * halfWidth, p.y - ny * c - dy * s * halfWidth, ua, p.x, p.y, centreU, 1.0f);
      }
      pairAt(0.0f, 1.0f);
      break;
    }
  }
}

void CQXVgTessellator::EmitEndCap(const Point& p, const Point& prev, float halfWidth, float width, EQXVgLineCap cap,
                                  bool antiAlias) {
  const float dx = prev.dx, dy = prev.dy;
  const float nx = -dy * halfWidth, ny = dx * halfWidth;
  const float ua = antiAlias ? 0.0f : 0.5f;
  const float ub = antiAlias ? 1.0f : 0.5f;
  auto pairAt = [&](float along, float v) {
    const float cx = p.x + dx * along, cy = p.y + dy * along;
    EmitPair(cx + nx, cy + ny, ua, cx - nx, cy - ny, ub, v);
  };
  const float fringe = m_fringe;
  switch (cap) {
    case EQXVgLineCap::Butt:
      if (antiAlias) {
        pairAt(-fringe * 0.5f, 1.0f);
        pairAt(fringe * 0.5f, 0.0f);
      } else {
        pairAt(0.0f, 1.0f);
      }
      break;
    case EQXVgLineCap::Square:
      if (antiAlias) {
        pairAt(width * 0.5f - fringe * 0.5f, 1.0f);
        pairAt(width * 0.5f + fringe * 0.5f, 0.0f);
      } else {
        pairAt(width * 0.5f, 1.0f);
      }
      break;
    case EQXVgLineCap::Round: {
      // As the start cap, backwards: the last pair of the line, then the rim from side a round
      // the front to side b.
      const int32_t n = ArcSegments(halfWidth, std::numbers::pi_v<float>);
      const float centreU = antiAlias ? 0.5f : ua;
      pairAt(0.0f, 1.0f);
      for (int32_t k = 0; k <= n; ++k) {
        const float phi = std::numbers::pi_v<float> * static_cast<float>(k) / static_cast<float>(n);
        const float c = std::cos(phi), s = std::sin(phi);
        EmitPair(p.x + nx * c + dx * s * halfWidth, p.y + ny * c + dy * s * halfWidth, ua, p.x, p.y, centreU, 1.0f);
      }
      break;
    }
  }
}

void CQXVgTessellator::FinishOutput() {
  for (size_t i = 0; i < m_paths.size(); ++i) {
    QxVgPath& path = m_paths[i];
    const int32_t* range = &m_ranges[i * 4];
    path.fill = range[1] > 0 ? m_vertices.data() + range[0] : nullptr;
    path.fillCount = range[1];
    path.stroke = range[3] > 0 ? m_vertices.data() + range[2] : nullptr;
    path.strokeCount = range[3];
  }
}

QxVgFillOutput CQXVgTessellator::ExpandFill(bool antiAlias) {
  Flatten();
  m_vertices.clear();
  m_paths.clear();
  m_ranges.clear();
  int32_t drawable = 0;
  for (const SubPath& path : m_subPaths) {
    drawable += path.count >= 3 && !path.flat ? 1 : 0;
  }
  QxVgFillOutput output;
  if (drawable == 0) {
    return output;
  }
  const float half = m_fringe * 0.5f;
  float bounds[4] = {1e30f, 1e30f, -1e30f, -1e30f};
  for (int32_t pathIndex = 0; pathIndex < static_cast<int32_t>(m_subPaths.size()); ++pathIndex) {
    const SubPath& path = m_subPaths[pathIndex];
    if (path.count < 3 || path.flat) {
      continue;
    }
    const bool convex = drawable == 1 && path.convex;
    const int32_t stripStart = static_cast<int32_t>(m_vertices.size());
    int32_t stripCount = 0;
    if (antiAlias) {
      // The fringe runs from half a fringe inside the outline (full coverage) to half a fringe
      // outside (none), and the fan stops at its inner edge. A renderer that fills through the
      // stencil draws the fringe where the fan left the stencil empty, so the whole fringe shows.
      for (int32_t i = 0; i < path.count; ++i) {
        EmitJoin(pathIndex, i, {half, 0.0f}, {half, 0.5f}, {EQXVgLineJoin::Miter, kFillFringeMiterLimit});
      }
      m_vertices.push_back(m_vertices[stripStart]);
      m_vertices.push_back(m_vertices[stripStart + 1]);
      stripCount = static_cast<int32_t>(m_vertices.size()) - stripStart;
    }
    const int32_t fanStart = static_cast<int32_t>(m_vertices.size());
    if (antiAlias) {
      for (int32_t i = 1; i < stripCount - 2; i += 2) {
        const QxVgVertex inner = m_vertices[stripStart + i];
        const QxVgVertex& last = m_vertices.back();
        if (static_cast<int32_t>(m_vertices.size()) == fanStart || last.x != inner.x || last.y != inner.y) {
          m_vertices.push_back({inner.x, inner.y, 0.5f, 1.0f});
        }
      }
    } else {
      const Point* points = m_points.data() + path.first;
      for (int32_t i = 0; i < path.count; ++i) {
        m_vertices.push_back({points[i].x, points[i].y, 0.5f, 1.0f});
      }
    }
    const int32_t fanCount = static_cast<int32_t>(m_vertices.size()) - fanStart;
    for (int32_t i = fanStart; i < fanStart + fanCount; ++i) {
      bounds[0] = std::min(bounds[0], m_vertices[i].x);
      bounds[1] = std::min(bounds[1], m_vertices[i].y);
      bounds[2] = std::max(bounds[2], m_vertices[i].x);
      bounds[3] = std::max(bounds[3], m_vertices[i].y);
    }
    QxVgPath out;
    out.winding = path.winding;
    out.closed = true;
    out.convex = convex;
    m_paths.push_back(out);
    m_ranges.insert(m_ranges.end(), {fanStart, fanCount, stripStart, stripCount});
  }
  FinishOutput();
  output.paths = m_paths.data();
  output.pathCount = static_cast<int32_t>(m_paths.size());
  std::copy(bounds, bounds + 4, output.bounds);
  return output;
}

QxVgStrokeOutput CQXVgTessellator::ExpandStroke(const QxVgStrokeStyle& style, bool antiAlias) {
  Flatten();
  m_vertices.clear();
  m_paths.clear();
  m_ranges.clear();
  const float halfWidth = antiAlias ? style.width * 0.5f + m_fringe * 0.5f : style.width * 0.5f;
  const Side a{halfWidth, antiAlias ? 0.0f : 0.5f};
  const Side b{halfWidth, antiAlias ? 1.0f : 0.5f};
  const Corner corner{style.join, style.miterLimit, true, antiAlias ? m_fringe * 0.5f : 0.0f};
  for (int32_t pathIndex = 0; pathIndex < static_cast<int32_t>(m_subPaths.size()); ++pathIndex) {
    const SubPath& path = m_subPaths[pathIndex];
    if (path.count < 2) {
      continue;
    }
    const Point* points = m_points.data() + path.first;
    const int32_t start = static_cast<int32_t>(m_vertices.size());
    if (path.closed) {
      for (int32_t i = 0; i < path.count; ++i) {
        EmitJoin(pathIndex, i, a, b, corner);
      }
      m_vertices.push_back(m_vertices[start]);
      m_vertices.push_back(m_vertices[start + 1]);
    } else {
      EmitStartCap(points[0], halfWidth, style.width, style.cap, antiAlias);
      for (int32_t i = 1; i < path.count - 1; ++i) {
        EmitJoin(pathIndex, i, a, b, corner);
      }
      EmitEndCap(points[path.count - 1], points[path.count - 2], halfWidth, style.width, style.cap, antiAlias);
    }
    QxVgPath out;
    out.winding = path.winding;
    out.closed = path.closed;
    m_paths.push_back(out);
    m_ranges.insert(m_ranges.end(), {0, 0, start, static_cast<int32_t>(m_vertices.size()) - start});
  }
  FinishOutput();
  return {m_paths.empty() ? nullptr : m_paths.data(), static_cast<int32_t>(m_paths.size())};
}
