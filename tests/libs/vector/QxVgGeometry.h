#pragma once
// Geometry checks for the vector library's tests: areas of fans and a small software rasterizer
// that draws recorded fills and strokes the way the engine's back end does (fans into a non-zero
// stencil, fringes outside it, strokes once per pixel) and returns the coverage of each pixel.

#include <algorithm>
#include <cmath>
#include <vector>

#include "QxVgRecordingRenderer.h"

namespace qxtest {

// Twice the signed area of a polygon; with y down it is negative for a counter-clockwise outline.
inline double VgSignedArea2(const std::vector<QxVgVertex>& outline) {
  double area = 0.0;
  for (size_t i = 0; i < outline.size(); ++i) {
    const QxVgVertex& a = outline[i];
    const QxVgVertex& b = outline[(i + 1) % outline.size()];
    area += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
  }
  return area;
}

// Sum of the absolute areas of the fan's triangles.
inline double VgFanArea(const std::vector<QxVgVertex>& fan) {
  double area = 0.0;
  for (size_t i = 2; i < fan.size(); ++i) {
    const QxVgVertex& a = fan[0];
    const QxVgVertex& b = fan[i - 1];
    const QxVgVertex& c = fan[i];
    area += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5;
  }
  return area;
}

struct VgCoverage {
  int width = 0;
  int height = 0;
  std::vector<double> pixels;

  double Total() const {
    double sum = 0.0;
    for (double p : pixels) {
      sum += p;
    }
    return sum;
  }
  double At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

namespace vgdetail {

// Barycentric interpolation of (u, v) at (px, py); false outside the triangle. sign gets the
// triangle's orientation.
inline bool Inside(const QxVgVertex& a, const QxVgVertex& b, const QxVgVertex& c, double px, double py, double* u,
                   double* v, int* sign) {
  const double d = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
  if (std::fabs(d) < 1e-12) {
    return false;
  }
  const double l0 = ((b.y - c.y) * (px - c.x) + (c.x - b.x) * (py - c.y)) / d;
  const double l1 = ((c.y - a.y) * (px - c.x) + (a.x - c.x) * (py - c.y)) / d;
  const double l2 = 1.0 - l0 - l1;
  if (l0 < 0.0 || l1 < 0.0 || l2 < 0.0) {
    return false;
  }
  *u = l0 * a.u + l1 * b.u + l2 * c.u;
  *v = l0 * a.v + l1 * b.v + l2 * c.v;
  *sign = d > 0.0 ? 1 : -1;
  return true;
}

inline double Mask(double u, double v, double multiplier) {
  return std::min(1.0, (1.0 - std::fabs(2.0 * u - 1.0)) * multiplier) * std::min(1.0, v);
}

}  // namespace vgdetail

// Coverage of one recorded fill or stroke (paint colours ignored), sampled at pixel centres.
inline VgCoverage VgRasterize(const VgRecordedDraw& draw, int width, int height) {
  VgCoverage coverage;
  coverage.width = width;
  coverage.height = height;
  coverage.pixels.assign(static_cast<size_t>(width * height), 0.0);
  const bool stroke = draw.kind == VgRecordedDraw::Kind::Stroke;
  const double multiplier = stroke ? (draw.strokeWidth * 0.5 + draw.fringe * 0.5) / draw.fringe : 1.0;
  const bool convex = !stroke && draw.paths.size() == 1 && draw.paths[0].convex;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Just off the centre, so that no sample lies on an edge shared by two triangles.
      const double px = x + 0.5 + 1.3e-5;
      const double py = y + 0.5 + 2.7e-5;
      double u = 0.0, v = 0.0;
      int sign = 0;
      int winding = 0;
      double fan = 0.0;
      for (const VgRecordedPath& path : draw.paths) {
        for (size_t i = 2; i < path.fill.size(); ++i) {
          if (vgdetail::Inside(path.fill[0], path.fill[i - 1], path.fill[i], px, py, &u, &v, &sign)) {
            winding += sign;
            fan = std::max(fan, vgdetail::Mask(u, v, 1.0));
          }
        }
      }
      double strip = 0.0;
      for (const VgRecordedPath& path : draw.paths) {
        for (size_t i = 2; i < path.stroke.size(); ++i) {
          if (vgdetail::Inside(path.stroke[i - 2], path.stroke[i - 1], path.stroke[i], px, py, &u, &v, &sign)) {
            strip = std::max(strip, vgdetail::Mask(u, v, multiplier));
          }
        }
      }
      double value = 0.0;
      if (stroke) {
        value = strip;
      } else if (convex) {
        value = std::max(fan, strip);
      } else {
        value = winding != 0 ? 1.0 : strip;
      }
      coverage.pixels[static_cast<size_t>(y * width + x)] = value;
    }
  }
  return coverage;
}

}  // namespace qxtest
