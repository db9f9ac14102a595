#pragma once
// The anti-aliasing scanline rasteriser of the CPU canvas: paints closed polylines into a 32-bit
// bitmap with the even-odd or the non-zero rule.
//
// Every pixel row is sampled on 32 sub-scanlines, each at its own horizontal offset inside the
// pixel, and a pixel's coverage is the number of samples inside. Every contour is taken as closed:
// an open one ends with a line back to its first point. Contours with a coordinate that is not a
// finite number are left out. The colour is blended over the destination premultiplied: the
// source scaled by coverage × its own alpha, the destination by what remains.
//
// The fill sweeps the rows from the top, with buffers for one row of the width given to Init, and
// keeps room for the edges of the longest path it has drawn. It draws into any bitmap: rows and
// columns outside the smaller of the two sizes and outside the bitmap's clip rectangle are never
// written, nor are the bitmap's last row and last column.
//
// Threads: no locking; one fill draws on one thread at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap/QxPath.h"

class CQXBitmap;
class CQXGradient;

class CQXPolygonFill {
 public:
  CQXPolygonFill();
  virtual ~CQXPolygonFill();
  CQXPolygonFill(const CQXPolygonFill&) = delete;
  CQXPolygonFill& operator=(const CQXPolygonFill&) = delete;

  // Sizes the buffers; false (logged) for a size below 1 or when memory runs out, and the fill
  // then draws nothing.
  bool Init(int width, int height);

  // Paints the points (contours start at points with the move flag) with the packed colour, red in
  // bits 0-7. A horizontal gradient gives the non-zero rule one colour per column across the
  // bounds instead; the even-odd rule always paints the colour, and so does a gradient in another
  // direction. False when nothing could be drawn: no usable size, a bitmap that is not 32-bit
  // (logged) or has no pixels, or no memory for the path's edges (logged).
  bool Fill(CQXBitmap& bitmap, const std::vector<CQXFlatPoint>& points, const CQXPathBounds& bounds, uint32_t color,
            const CQXGradient* gradient, bool nonZero);

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
