/*
 * Turns each view's world position, scale and size into rectangles for the geometry batch. Each
 * Draw lets its base class draw first and then adds its own shapes. The zoom view and the swatch
 * get their borders by laying a smaller rectangle over a white one, so the order of their batch
 * calls matters.
 */
#include "devtools/widgets/QxInspectorWidgetViews.h"

#include <glm/vec4.hpp>

#include "asset/gpu/QxAssetTexture.h"
#include "overlay/QxGeometryBatch.h"

namespace {

const CQXColor kInspectorWhite(1.0f, 1.0f, 1.0f, 1.0f);
const CQXColor kInspectorBlack(0.0f, 0.0f, 0.0f, 1.0f);
const CQXColor kInspectorFrame(1.0f, 1.0f, 0.0f, 0.75f);

}  // namespace

CQXInspectorWidgetScreenshotView::CQXInspectorWidgetScreenshotView(const glm::vec2& position, const glm::vec2& size,
                                                                   const std::shared_ptr<CQXAssetTexture>* texture)
    : CQXGeoView(position, size), m_texture(texture) {}

CQXInspectorWidgetScreenshotView::~CQXInspectorWidgetScreenshotView() = default;

void CQXInspectorWidgetScreenshotView::Draw(CQXGeometryBatch& batch) {
  CQXGeoView::Draw(batch);
  const glm::vec2& p = GetWorldPosition();
  const float s = GetWorldScale();
  const float w = size.x * s;
  const float h = size.y * s;
  // Covers the whole view; the inner rectangle then hides all but the rim. With a size of 100 and
  // a scale of 2 the white square is 200 wide, and the inner one is 196 wide and starts 2 further
  // in.
  batch.AddRect(glm::vec4(p.x, p.y, w, h), kInspectorWhite);
  const glm::vec4 inner(p.x + s, p.y + s, w - 2.0f * s, h - 2.0f * s);
  // Two empty cases end in black: no address was given, or the shared pointer at that address
  // holds no texture.
  if (m_texture != nullptr && *m_texture) {
    batch.AddTexturedRect(*m_texture, inner, kInspectorWhite, glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
  } else {
    batch.AddRect(inner, kInspectorBlack);
  }
}

CQXInspectorWidgetLabelView::CQXInspectorWidgetLabelView(const glm::vec2& position, const glm::vec2& size,
                                                         const CQXColor* color)
    : CQXGeoLabel(position, size), m_color(color) {}

CQXInspectorWidgetLabelView::~CQXInspectorWidgetLabelView() = default;

void CQXInspectorWidgetLabelView::Draw(CQXGeometryBatch& batch) {
  CQXGeoLabel::Draw(batch);
  const glm::vec2& p = GetWorldPosition();
  const float s = GetWorldScale();
  batch.AddRect(glm::vec4(p.x, p.y + 16.0f * s, 16.0f * s, 16.0f * s), kInspectorWhite);
  // Inset by one scaled pixel on each side, which leaves 14 of the 16 units for the colour.
  batch.AddRect(glm::vec4(p.x + s, p.y + 17.0f * s, 14.0f * s, 14.0f * s),
                m_color != nullptr ? *m_color : kInspectorBlack);
}

CQXInspectorWidgetHighlightView::CQXInspectorWidgetHighlightView(const glm::vec2& position, const glm::vec2& size)
    : CQXGeoView(position, size) {}

CQXInspectorWidgetHighlightView::~CQXInspectorWidgetHighlightView() = default;

void CQXInspectorWidgetHighlightView::Draw(CQXGeometryBatch& batch) {
  CQXGeoView::Draw(batch);
  const glm::vec2& p = GetWorldPosition();
  const float s = GetWorldScale();
  // The rectangle follows the world scale, but the line thickness does not.
  batch.DrawRectOutline(glm::vec4(p.x, p.y, size.x * s, size.y * s), kInspectorFrame, CQXGeometryBatch::LineSolid,
                        2.0f);
}
