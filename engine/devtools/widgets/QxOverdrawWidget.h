#pragma once
// "View Overdraw": while on, estimates every frame how many times each part of the screen is
// covered by drawn layers of the whole displayed tree (the panel's own scene included), paints the
// counts as a coarse heat map over the screen and publishes the average overdraw factor, which the
// statistics overlay's overdraw line shows instead of computing its own.
//
// The heat-map texture is made once per surface size (one texel per 4 × 4 screen pixels) and only
// its bitmap is refreshed each frame; the upload queued by the refresh shows on the next frame.
//
// Threads: the main thread only.

#include <cstdint>
#include <memory>

#include "devtools/QxDevWidget.h"

class CQXAssetTexture;
class CQXBitmap;

class CQXOverdrawWidget : public CQXDevWidget {
  QX_RTTI_SCRIPTABLE_CLASS(CQXOverdrawWidget, QX_RTTI_INSTANTIABLE, CQXDevWidget)

 public:
  // Screen pixels per heat-map cell side.
  static constexpr uint32_t kCellSize = 4;

  CQXOverdrawWidget();
  // Releases the texture and invalidates the published value.
  ~CQXOverdrawWidget() override;

  // On becomes Off (texture released, published value invalid); otherwise On. While the
  // statistics overlay is switched on, its overdraw line follows.
  void OnClicked() override;
  void Draw() override;

  // Empty while off and until the first draw, or on a surface too small for one cell.
  const std::shared_ptr<CQXAssetTexture>& GetTexture() const { return m_texture; }

 protected:
  // Where the walk starts: the root of the whole displayed tree.
  virtual CQXSceneNode* GetOverdrawRoot() const;

 private:
  void ReleaseTexture();

  std::shared_ptr<CQXAssetTexture> m_texture;
  std::shared_ptr<CQXBitmap> m_heatMap;
  int32_t m_textureWidth = 0;
  int32_t m_textureHeight = 0;
};
