/*
 * Moves a path's flattened points through the transform and hands the result to the polygon fill,
 * the stroke or both. SetBitmap pairs the target with a fill of the same size, and DrawPath needs
 * both; the stroke borrows that same fill. The transform is kept when the target changes.
 */
#include "bitmap/QxCanvas.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/mat3x3.hpp>

#include "bitmap/QxBitmap.h"
#include "bitmap/QxPaint.h"
#include "bitmap/QxPath.h"
#include "bitmap/QxPolygonFill.h"
#include "bitmap/QxPolygonStroke.h"
#include "foundation/value/QxColor.h"

struct CQXCanvas::Priv {
  glm::mat3 transform{1.0f};
  CQXBitmap* bitmap = nullptr;
  std::unique_ptr<CQXPolygonFill> fill;
};

CQXCanvas::CQXCanvas() : m_priv(std::make_unique<Priv>()) {}

// Defined here, where Priv is a complete type, as unique_ptr needs it to delete one. The bitmap is
// not freed.
CQXCanvas::~CQXCanvas() = default;

bool CQXCanvas::SetBitmap(CQXBitmap* bitmap) {
  m_priv->bitmap = bitmap;
  // The old fill goes first, so a failed Init cannot leave a fill of the former size beside the
  // new bitmap. DrawPath then returns false, while Clear still reaches the bitmap.
  m_priv->fill.reset();
  if (bitmap == nullptr) return true;
  auto fill = std::make_unique<CQXPolygonFill>();
  if (!fill->Init(bitmap->GetWidth(), bitmap->GetHeight())) return false;
  m_priv->fill = std::move(fill);
  return true;
}

bool CQXCanvas::DrawPath(const CQXPath* path, const CQXPaint& paint) {
  if (path == nullptr || m_priv->bitmap == nullptr || !m_priv->fill) return false;
  const glm::mat3& m = m_priv->transform;
  std::vector<CQXFlatPoint> points;
  points.reserve(path->GetPointCount());
  // The path's own bounds are from before the transform, so they are gathered again from the moved
  // points.
  CQXPathBounds bounds;
  for (const CQXFlatPoint& point : path->GetPoints()) {
    // The matrix's bottom row is not read, so perspective has no effect. With a scale of 2 and a
    // translation of 10, x = 3 becomes 16.
    const float x = m[0][0] * point.x + m[1][0] * point.y + m[2][0];
    const float y = m[0][1] * point.x + m[1][1] * point.y + m[2][1];
    points.push_back({x, y, point.move});
    bounds.minX = std::min(bounds.minX, x);
    bounds.minY = std::min(bounds.minY, y);
    bounds.maxX = std::max(bounds.maxX, x);
    bounds.maxY = std::max(bounds.maxY, y);
  }
  const CQXPaint::Style style = paint.GetStyle();
  if (style == CQXPaint::Fill || style == CQXPaint::FillAndStroke) {
    m_priv->fill->Fill(*m_priv->bitmap, points, bounds, paint.GetFillColor().ToPacked(CQXColor::ABGR), nullptr, true);
  }
  if (style == CQXPaint::Stroke || style == CQXPaint::FillAndStroke) {
    CQXPolygonStroke stroke;
    // The width is passed as it is: Scale spreads the points but does not thicken the stroke.
    stroke.Stroke(*m_priv->bitmap, *m_priv->fill, points, paint.GetStrokeWidth(), -1.0f, nullptr,
                  paint.GetStrokeColor().ToPacked(CQXColor::ABGR));
  }
  return true;
}

void CQXCanvas::Clear(const CQXColor& color) {
  if (m_priv->bitmap != nullptr) m_priv->bitmap->Fill(color);
}

void CQXCanvas::SetTransform(const glm::mat3& transform) { m_priv->transform = transform; }

const glm::mat3& CQXCanvas::GetTransform() const { return m_priv->transform; }

void CQXCanvas::Translate(float tx, float ty) {
  m_priv->transform[2][0] += tx;
  m_priv->transform[2][1] += ty;
}

void CQXCanvas::Scale(float sx, float sy) {
  glm::mat3& m = m_priv->transform;
  // The translation column is scaled as well: Translate(5, 0) and then Scale(2, 2) leaves a shift
  // of 10, the other order a shift of 5.
  for (int column = 0; column < 3; ++column) {
    m[column][0] *= sx;
    m[column][1] *= sy;
  }
}

void CQXCanvas::Rotate(float degrees) {
  const float radians = degrees * 0.017453292f;
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  glm::mat3& m = m_priv->transform;
  // Both columns are copied because m[0] is overwritten before m[1] is worked out. From the
  // identity, 90 degrees sends (1, 0) to (0, -1); the translation column stays as it was.
  const glm::vec3 first = m[0];
  const glm::vec3 second = m[1];
  m[0] = c * first - s * second;
  m[1] = s * first + c * second;
}
