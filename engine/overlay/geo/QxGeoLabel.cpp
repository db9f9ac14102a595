/*
 * Draws a text at the label's place and can fit the label's size to it. Measuring needs the batch,
 * so SetText only marks the old measurement stale and the next Layout does the work. Layout also
 * settles textOverflows, which Draw uses to decide on clipping, so Layout has to run before Draw
 * for both to be current.
 */
#include "overlay/geo/QxGeoLabel.h"

#include <cfloat>
#include <cmath>

#include <glm/vec4.hpp>

namespace {

bool Near(float a, float b) { return std::fabs(a - b) < FLT_EPSILON; }

}  // namespace

struct CQXGeoLabel::Priv {
  CQXString text;
  CQXGeometryBatch::TextStyle style;
  // The size × world scale when the text was last measured or the cache last confirmed; (-1, -1)
  // asks for a new measurement.
  glm::vec2 measuredSize{-1.0f, -1.0f};
  float measuredWorldScale = -1.0f;
  // True until the first layout, so an earlier Draw clips if clipText is on.
  bool textOverflows = true;
};

CQXGeoLabel::CQXGeoLabel(const glm::vec2& position, const glm::vec2& size_)
    : CQXGeoView(position, size_), m_priv(new Priv) {}

CQXGeoLabel::~CQXGeoLabel() = default;

void CQXGeoLabel::SetText(const CQXString& text, const CQXGeometryBatch::TextStyle& style) {
  // A caller may pass back the result of GetText, which is this very string; it then needs no
  // copy.
  if (&text != &m_priv->text) m_priv->text = text;
  m_priv->style = style;
  m_priv->measuredSize = glm::vec2(-1.0f, -1.0f);
}

void CQXGeoLabel::SetText(const CQXString& text, bool wordWrap) {
  CQXGeometryBatch::TextStyle style;
  if (wordWrap) style.wrapMode = CQXGeometryBatch::WrapWords;
  SetText(text, style);
}

const CQXString& CQXGeoLabel::GetText() const { return m_priv->text; }

const CQXGeometryBatch::TextStyle& CQXGeoLabel::GetTextStyle() const { return m_priv->style; }

CQXGeometryBatch::TextStyle CQXGeoLabel::GetDrawTextStyle() const {
  CQXGeometryBatch::TextStyle style = m_priv->style;
  const float s = GetWorldScale();
  style.position = GetWorldPosition();
  style.scale = m_priv->style.scale * s;
  style.wrapWidth = size.x * s;
  return style;
}

bool CQXGeoLabel::DoesTextOverflow() const { return m_priv->textOverflows; }

void CQXGeoLabel::Draw(CQXGeometryBatch& batch) {
  CQXGeoView::Draw(batch);
  if (m_priv->text.IsEmpty()) return;
  const bool clip = clipText && m_priv->textOverflows;
  if (clip) {
    const glm::vec2& p = GetWorldPosition();
    const float s = GetWorldScale();
    batch.PushClipRect(glm::vec4(p.x, p.y, size.x * s, size.y * s));
  }
  batch.DrawText(m_priv->text, GetDrawTextStyle());
  if (clip) batch.PopClipRect();
}

void CQXGeoLabel::Layout(CQXGeometryBatch& batch) {
  Priv& d = *m_priv;
  const glm::vec2 remembered = size;
  CQXGeoView::Layout(batch);
  const float s = GetWorldScale();
  const glm::vec2 onScreen = size * s;
  if (Near(onScreen.x, d.measuredSize.x) && Near(onScreen.y, d.measuredSize.y) && Near(s, d.measuredWorldScale)) {
    // The base layout shrank a fitted label to its padding; the fitted size still holds.
    size = remembered;
  } else {
    // Stored before the fit below replaces size, because the next layout compares what the base
    // layout yields, not the fitted size.
    d.measuredSize = onScreen;
    if ((layoutFlags & (FitWidth | FitHeight)) != 0) {
      // Has to run while size.x is still the laid-out width, since that gives the wrap width.
      const CQXGeometryBatch::TextExtent extent = batch.MeasureText(d.text, GetDrawTextStyle());
      // The extent is in pixels: 180 at world scale 2 becomes a width of 90 units.
      if ((layoutFlags & FitWidth) != 0) size.x = extent.width / s;
      if ((layoutFlags & FitHeight) != 0) size.y = extent.height / s;
    }
    d.measuredWorldScale = s;
  }
  if ((layoutFlags & FitWidth) != 0) {
    d.textOverflows = false;
  } else if (d.style.wrapMode == CQXGeometryBatch::WrapNone) {
    // An unwrapped line can pass the right edge whatever the height, so FitHeight makes no
    // difference here.
    d.textOverflows = true;
  } else {
    d.textOverflows = (layoutFlags & FitHeight) == 0;
  }
}
