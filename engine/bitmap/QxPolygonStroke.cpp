/*
 * Turns a polyline into one outline path and fills it in a single call: segments add quads, and
 * corners that turn add triangles. The loop carries the last direction, the last normal and the
 * length so far from one segment to the next. A move point clears the first two but not the
 * length, so a length limit runs on across contours.
 */
#include "bitmap/QxPolygonStroke.h"

#include <cmath>

#include "bitmap/QxPolygonFill.h"

namespace {

constexpr float kStrokeEpsilon = 1.1920929e-7f;

CQXPathPoint Offset(const CQXFlatPoint& point, const CQXPathPoint& by, float sign) {
  return {point.x + sign * by.x, point.y + sign * by.y};
}

void AddQuad(CQXPath& path, const CQXFlatPoint& from, const CQXFlatPoint& to, const CQXPathPoint& normal) {
  path.MoveTo(Offset(to, normal, 1.0f));
  path.LineTo(Offset(from, normal, 1.0f));
  path.LineTo(Offset(from, normal, -1.0f));
  path.LineTo(Offset(to, normal, -1.0f));
  path.Close();
}

// The bevel between the previous segment, which ended at the corner, and the next one: the
// triangle on the outer side, where the two quads leave a gap.
void AddJoin(CQXPath& path, const CQXFlatPoint& corner, const CQXPathPoint& normal, const CQXPathPoint& previousNormal,
             float turn) {
  // A straight continuation, and a contour's first segment, whose previous normal is still zero,
  // give turn 0 and get no triangle.
  if (turn == 0.0f || std::isnan(turn)) return;
  const float side = turn > 0.0f ? 1.0f : -1.0f;
  path.MoveTo(Offset(corner, normal, side));
  path.LineTo(Offset(corner, previousNormal, side));
  path.LineTo({corner.x, corner.y});
  path.Close();
}

}  // namespace

float CQXPolygonStroke::Stroke(CQXBitmap& bitmap, CQXPolygonFill& fill, const std::vector<CQXFlatPoint>& points,
                               float width, float lengthLimit, const CQXGradient* gradient, uint32_t color) {
  CQXPath path;
  float length = 0.0f;
  CQXPathPoint direction;
  CQXPathPoint previousNormal;
  for (size_t i = 1; i < points.size(); ++i) {
    const CQXFlatPoint& from = points[i - 1];
    CQXFlatPoint to = points[i];
    if (to.move) {
      // A new contour: no segment leads to it and no join reaches back into the previous one.
      direction = {};
      previousNormal = {};
      continue;
    }
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    const float segmentLength = std::sqrt(dx * dx + dy * dy);
    // A repeated point keeps the last direction, which avoids a division by zero and leaves the
    // next corner its join.
    if (segmentLength >= kStrokeEpsilon) direction = {dx / segmentLength, dy / segmentLength};
    const CQXPathPoint normal{-direction.y * width / 2.0f, direction.x * width / 2.0f};
    // For width 2, going +x and then +y, the normals are (0, 1) and (-1, 0) and turn is -1, so the
    // join lies on the negative side of both, the outer one.
    const float turn = normal.x * previousNormal.y - previousNormal.x * normal.y;
    const bool cut = lengthLimit > 0.0f && lengthLimit - length < segmentLength;
    float stroked = segmentLength;
    // With limit 5 and segments of 3 and 4, the second has 2 left: it is cut at fraction 0.5 and
    // the result is 5.
    if (cut) {
      stroked = lengthLimit - length;
      const float fraction = stroked / segmentLength;
      to = {from.x + dx * fraction, from.y + dy * fraction, false};
    }
    AddQuad(path, from, to, normal);
    AddJoin(path, from, normal, previousNormal, turn);
    length += stroked;
    if (cut) break;
    previousNormal = normal;
  }
  path.Flatten();
  fill.Fill(bitmap, path.GetPoints(), path.GetBounds(), color, gradient, true);
  return length;
}
