#pragma once
// Strokes a polyline on the CPU: every segment becomes a quad of the stroke width centred on it,
// and where a contour turns a bevel triangle closes the outer corner. There are no caps (the ends
// are square at the points) and no miter joins; the start of a closed contour gets no join. The
// quads are filled with the non-zero rule, so overlaps paint once.
//
// Threads: no state; one polygon fill is used by one thread at a time.

#include <cstdint>
#include <vector>

#include "bitmap/QxPath.h"

class CQXBitmap;
class CQXGradient;
class CQXPolygonFill;

class CQXPolygonStroke {
 public:
  CQXPolygonStroke() = default;
  virtual ~CQXPolygonStroke() = default;

  // Strokes the points (contours start at points with the move flag and are not joined to the one
  // before) through the fill into the bitmap, with the packed colour or the gradient as the fill
  // takes them. A positive length limit cuts the stroke after that length along the polyline.
  // Returns the length stroked.
  float Stroke(CQXBitmap& bitmap, CQXPolygonFill& fill, const std::vector<CQXFlatPoint>& points, float width,
               float lengthLimit, const CQXGradient* gradient, uint32_t color);
};
