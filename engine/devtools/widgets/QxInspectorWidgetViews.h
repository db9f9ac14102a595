#pragma once
// The three Geo views the scene tree inspector draws besides its texts: the magnified screen
// sample, the swatch of the sampled colour below the pointer text, and the yellow frame around the
// inspected node. Each reads the inspector's data through a pointer given at construction, so it
// draws the latest sample without being told; the inspector outlives them.
//
// Threads: the main thread only.

#include <memory>

#include <glm/vec2.hpp>

#include "foundation/value/QxColor.h"
#include "overlay/geo/QxGeoLabel.h"
#include "overlay/geo/QxGeoView.h"

class CQXAssetTexture;

// A white frame of one scaled pixel around the zoom texture, or around black before the first
// sample.
class CQXInspectorWidgetScreenshotView : public CQXGeoView {
 public:
  CQXInspectorWidgetScreenshotView(const glm::vec2& position, const glm::vec2& size,
                                   const std::shared_ptr<CQXAssetTexture>* texture);
  ~CQXInspectorWidgetScreenshotView() override;
  void Draw(CQXGeometryBatch& batch) override;

 private:
  const std::shared_ptr<CQXAssetTexture>* m_texture;
};

// The label's text with a 16 × 16 swatch (scaled) of the sampled colour below its first line.
class CQXInspectorWidgetLabelView : public CQXGeoLabel {
 public:
  CQXInspectorWidgetLabelView(const glm::vec2& position, const glm::vec2& size, const CQXColor* color);
  ~CQXInspectorWidgetLabelView() override;
  void Draw(CQXGeometryBatch& batch) override;

 private:
  const CQXColor* m_color;
};

// A two-pixel yellow outline over the view's rectangle.
class CQXInspectorWidgetHighlightView : public CQXGeoView {
 public:
  CQXInspectorWidgetHighlightView(const glm::vec2& position, const glm::vec2& size);
  ~CQXInspectorWidgetHighlightView() override;
  void Draw(CQXGeometryBatch& batch) override;
};
