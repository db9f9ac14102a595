/*
 * Turns an overdraw estimate into a tinted texture stretched over the surface. Draw builds the
 * bitmap and texture on demand, lets the calculator fill the bitmap, publishes the computed value
 * and queues the quad; widget and texture work from the same bitmap. ReleaseTexture drops both,
 * and serves the toggle, a change of surface size and the destructor. Switching off and
 * destruction also invalidate the published value, so that no stale figure stays behind.
 */
#include "devtools/widgets/QxOverdrawWidget.h"

#include <glm/vec4.hpp>

#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetTexture.h"
#include "bitmap/QxBitmap.h"
#include "devtools/QxDevPanel.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/value/QxColor.h"
#include "gpu/QxGPUEvent.h"
#include "gpu/QxSurface.h"
#include "overlay/QxGeometryBatch.h"
#include "overlay/hud/QxHud.h"
#include "overlay/hud/QxHudSectionTable.h"
#include "overlay/samplers/QxOverdrawCalculator.h"

namespace {

const char kOverdrawWidgetTag[] = "CQXOverdrawWidget";
const char kTextureName[] = "QorvexEngineDevPanel_Overdraw";
const CQXColor kHeatMapTint(1.0f, 1.0f, 1.0f, 0.75f);

CQXAssetManager* AssetManager() {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  return services != nullptr ? services->GetAssetManager() : nullptr;
}

}  // namespace

QX_RTTI_REGISTER(CQXOverdrawWidget);

CQXOverdrawWidget::CQXOverdrawWidget()
    : CQXDevWidget(CQXString("View Overdraw"), CQXString("Shows the overdraw of the current scenes.")) {
  SetState(Off);
}

CQXOverdrawWidget::~CQXOverdrawWidget() {
  ReleaseTexture();
  CQXOverdrawCalculator::InvalidateCurrentOverdraw();
}

void CQXOverdrawWidget::ReleaseTexture() {
  // The asset is removed from the manager while the pointer still names it; resetting first would
  // leave nothing to remove it by. A second call finds a null pointer and skips the removal.
  if (m_texture != nullptr) {
    if (CQXAssetManager* manager = AssetManager()) manager->RemoveAsset(m_texture);
  }
  m_texture.reset();
  m_heatMap.reset();
}

CQXSceneNode* CQXOverdrawWidget::GetOverdrawRoot() const { return GetPanelSceneRoot(); }

void CQXOverdrawWidget::OnClicked() {
  const bool on = GetState() != On;
  if (on) {
    SetState(On);
  } else {
    SetState(Off);
    ReleaseTexture();
    m_textureWidth = 0;
    m_textureHeight = 0;
    CQXOverdrawCalculator::InvalidateCurrentOverdraw();
  }
  CQXDevPanel* panel = GetPanel();
  CQXApp* app = panel != nullptr ? panel->GetApp() : nullptr;
  if (app != nullptr && app->IsHUDEnabled()) {
    if (CQXHud* hud = app->GetHUD()) hud->SetSectionEnabled(HudSection::OverdrawSection, on);
  }
}

void CQXOverdrawWidget::Draw() {
  CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  if (surface == nullptr) {
    return;
  }
  const int32_t width = surface->GetWidth();
  const int32_t height = surface->GetHeight();
  // The size is recorded before anything can fail, but a null texture alone also triggers a
  // rebuild, so a failed attempt is repeated on the next draw.
  if (m_texture == nullptr || width != m_textureWidth || height != m_textureHeight) {
    m_textureWidth = width;
    m_textureHeight = height;
    ReleaseTexture();
    // Integer division drops the partial cell: 1922 × 1080 gives 480 × 270 cells, and a surface 3
    // pixels wide gives 0 columns and therefore no texture.
    const int32_t columns = width / static_cast<int32_t>(kCellSize);
    const int32_t rows = height / static_cast<int32_t>(kCellSize);
    if (columns < 1 || rows < 1) {
      return;
    }
    auto pixels = std::make_unique<CQXBitmap>();
    if (!pixels->Create(columns, rows)) {
      QX_LOG(kOverdrawWidgetTag, CQXLogSeverity::Error, "Could not make a %d x %d heat map.", columns, rows);
      return;
    }
    pixels->Fill(CQXColor(0.0f, 0.0f, 0.0f, 0.0f));
    std::unique_ptr<CQXBitmap> heatMap = pixels->CopyAndChangeColorMode(CQXBitmap::RGBA4444, CQXBitmap::None);
    if (heatMap == nullptr) {
      QX_LOG(kOverdrawWidgetTag, CQXLogSeverity::Error, "Could not make a %d x %d heat map.", columns, rows);
      return;
    }
    m_heatMap = std::move(heatMap);
    m_texture = std::make_shared<CQXAssetTexture>(CQXAssetTexture::kUsageDynamic);
    m_texture->SetName(CQXString(kTextureName));
    m_texture->SetBitmap(m_heatMap);
    if (CQXAssetManager* manager = AssetManager()) manager->AddAsset(m_texture);
    // Uploaded now, so that the first frame already shows it.
    if (m_texture->EnsureGPUObject()) {
      CQXGPULoadBufferEvent load(m_texture->GetGPUObject(), std::weak_ptr<IQXHardwareAsset>(m_texture));
      load.Process();
    }
  }
  if (m_texture == nullptr || m_heatMap == nullptr) {
    return;
  }

  // Compute has to run before SetBitmap, so that the texture is handed this frame's cells and not
  // the previous ones.
  CQXOverdrawCalculator calculator(GetOverdrawRoot(), m_heatMap.get(), kCellSize);
  CQXOverdrawCalculator::SetCurrentOverdraw(calculator.Compute());
  m_texture->SetBitmap(m_heatMap);

  CQXGeometryBatch* batch = CQXGeometryBatch::GetInstance();
  batch->Begin();
  // The quad spans the full surface, so 480 columns over 1922 pixels come out slightly wider than
  // 4 pixels each.
  batch->AddTexturedRect(m_texture, glm::vec4(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)),
                         kHeatMapTint, glm::vec4(0.0f, 0.0f, 1.0f, 1.0f), false);
  batch->End();
}
