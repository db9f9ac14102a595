// The views of the assets viewer that show assets themselves: the list row, the thumbnail button
// with its display modes and sound waveforms, and the zoom view.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/core/QxAssetSound.h"
#include "asset/gpu/QxAssetFramebuffer.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxAssetTextureBase.h"
#include "asset/gpu/QxAssetTextureFramebuffer.h"
#include "asset/gpu/QxSystemAssets.h"
#include "bitmap/QxBitmap.h"
#include "devtools/widgets/QxAssetsViewerWidget.h"
#include "overlay/QxGeometryBatch.h"
#include "overlay/geo/QxGeoLabel.h"

namespace {

using Flag = CQXGeoView::LayoutFlag;

// Draw leaves a 2-unit frame on both sides of a thumbnail, so the picture area is 196 - 4 = 192,
// the same as the waveform bitmap's side below. Change the two together to keep a waveform pixel
// on one surface pixel at scale 1.
constexpr float kPreviewThumbnailSide = 196.0f;
constexpr int32_t kPreviewWaveformSide = 192;
constexpr float kPreviewCheckerTile = 32.0f;
const CQXColor kPreviewWhite{1.0f, 1.0f, 1.0f, 1.0f};
const CQXColor kPreviewBlack{0.0f, 0.0f, 0.0f, 1.0f};
const CQXColor kPreviewClear{0.0f, 0.0f, 0.0f, 0.0f};
const CQXColor kPreviewCheckerBase{0.45f, 0.45f, 0.45f, 1.0f};
const CQXColor kPreviewCheckerTint{0.55f, 0.55f, 0.55f, 1.0f};
const glm::vec4 kPreviewWholeTexture{0.0f, 0.0f, 1.0f, 1.0f};

// Every preview but the large one, with its mode, in the order of the zoom view.
struct ZoomPreviewEntry {
  const char* label;
  int32_t mode;
};
// BuildContents walks this table from top to bottom, so its order is also the index that
// GetPreview takes. A mode without its own branch in CQXAssetViewerItemButton::Draw is drawn
// fitted on the checkerboard.
constexpr ZoomPreviewEntry kZoomPreviews[] = {
    {"Actual Size:", CQXAssetViewerItemButton::ActualSize},
    {"20% Size:", CQXAssetViewerItemButton::FifthSize},
    {"500% Size:", CQXAssetViewerItemButton::FiveTimesSize},
    {"Wrapped:", CQXAssetViewerItemButton::Wrapped},
    {"Stretched:", CQXAssetViewerItemButton::Stretched},
    {"On Black:", CQXAssetViewerItemButton::OnBlack},
    {"On White:", CQXAssetViewerItemButton::OnWhite},
    {"Red Channel:", CQXAssetViewerItemButton::RedChannel},
    {"Green Channel:", CQXAssetViewerItemButton::GreenChannel},
    {"Blue Channel:", CQXAssetViewerItemButton::BlueChannel},
    {"Alpha Channel:", CQXAssetViewerItemButton::AlphaChannel},
};

// Applied to the fitted drawing in Draw. With the tint multiplied into the texture, the colour
// modes keep one channel and AlphaChannel leaves a black shape formed by the alpha. Green is
// tinted at 128 / 255, about half strength.
CQXColor ZoomPreviewTint(int32_t mode) {
  switch (mode) {
    case CQXAssetViewerItemButton::RedChannel:
      return CQXColor(1.0f, 0.0f, 0.0f, 1.0f);
    case CQXAssetViewerItemButton::GreenChannel:
      return CQXColor(0.0f, 128.0f / 255.0f, 0.0f, 1.0f);
    case CQXAssetViewerItemButton::BlueChannel:
      return CQXColor(0.0f, 0.0f, 1.0f, 1.0f);
    case CQXAssetViewerItemButton::AlphaChannel:
      return CQXColor(0.0f, 0.0f, 0.0f, 1.0f);
    default:
      return kPreviewWhite;
  }
}

// The texture a preview shows: the asset itself, or a framebuffer's colour attachment.
std::shared_ptr<CQXAssetTextureBase> ZoomPreviewTexture(const std::shared_ptr<CQXAsset>& asset) {
  if (auto texture = QxAssetCast<CQXAssetTextureBase>(asset)) return texture;
  if (auto framebuffer = QxAssetCast<CQXAssetFramebuffer>(asset)) {
    if (framebuffer->HasAttachment(0)) return framebuffer->GetAttachment(0);
  }
  return nullptr;
}

// Texture coordinates (u0, v0, u1, v1) of a rectangle as the texture shows upright: a framebuffer's
// attachment holds its rows bottom up, as GL renders them, so its v runs the other way.
glm::vec4 UprightCoordinates(const std::shared_ptr<CQXAssetTextureBase>& texture, const glm::vec4& uv) {
  // Swapping v0 and v1 does the flip: the whole texture (0, 0, 1, 1) becomes (0, 1, 1, 0).
  if (!QxAssetCast<CQXAssetTextureFramebuffer>(texture)) return uv;
  return glm::vec4(uv.x, uv.w, uv.z, uv.y);
}

// Caption drawn over a row's thumbnail. The case numbers are the indices of the category table in
// QxAssetsViewerWidget.cpp, so the two must change together. Textures (0), framebuffers (4) and
// sounds (10) give null because their thumbnail can show a picture or a waveform.
const char* ViewerRowCategoryLabel(EQXAssetsViewerAssetType category) {
  switch (static_cast<int32_t>(category)) {
    case 1:
      return "Timeline";
    case 2:
      return "Buffer";
    case 3:
      return "View Template";
    case 5:
      return "Shader";
    case 8:
      return "Asset Catalog";
    case 11:
      return "Script";
    case 12:
      return "BIF";
    case 13:
      return "Translation";
    case 0:
    case 4:
    case 6:
    case 7:
    case 9:
    case 10:
      return nullptr;
    default:
      return static_cast<int32_t>(category) > 13 ? "Unknown" : nullptr;
  }
}

}  // namespace

// ---- Thumbnail button ----

CQXAssetViewerItemButton::CQXAssetViewerItemButton(const glm::vec2& position, const glm::vec2& size,
                                                   const std::shared_ptr<CQXAsset>* asset)
    : CQXGeoButton(position, size), m_asset(asset) {}

CQXAssetViewerItemButton::~CQXAssetViewerItemButton() = default;

// Replaces the fill flags by an explicit square size while the base layout runs. Without a fill
// flag or a parent there is nothing to make square, and the base does all the work.
void CQXAssetViewerItemButton::Layout(CQXGeometryBatch& batch) {
  const uint16_t fill = layoutFlags & (Flag::FillWidth | Flag::FillHeight);
  const std::shared_ptr<CQXGeoView> parent = GetParent();
  if (fill == 0 || !parent) {
    CQXGeoView::Layout(batch);
    return;
  }
  // The fill the base layout would give, made square; the base then lays out without filling.
  glm::vec2 position = GetPosition();
  glm::vec2 filled = size;
  if (fill & Flag::FillWidth) {
    position.x = parent->padding;
    // Divided by the button's own scale because size is multiplied by it when drawn: a parent 500
    // wide with padding 20 gives 460 at scale 1 and 230 at scale 2.
    filled.x = (parent->size.x - 2.0f * parent->padding) / GetScale();
  }
  if (fill & Flag::FillHeight) {
    position.y = parent->padding;
    filled.y = (parent->size.y - 2.0f * parent->padding) / GetScale();
  }
  // With both flags the shorter side wins so that the square fits: 460 by 260 becomes 260 by 260.
  // With one flag the filled side sets the other, which may then exceed the parent.
  if (fill == (Flag::FillWidth | Flag::FillHeight)) {
    filled.x = filled.y = std::min(filled.x, filled.y);
  } else if (fill == Flag::FillWidth) {
    filled.y = filled.x;
  } else {
    filled.x = filled.y;
  }
  size = filled;
  SetPositionWithParent(position, parent, false);
  // The fill bits must return after the base layout; without them the next pass would take the
  // early return above and keep an old size when the parent changes.
  layoutFlags &= static_cast<uint16_t>(~fill);
  CQXGeoView::Layout(batch);
  layoutFlags |= fill;
}

// Reports the pointer's place in the button as a fraction of its sides, for any event type that
// lands on it, then handles the event as a normal button. At x = 100 and 200 wide, a hit at 150
// gives u = 0.25. A side of zero gives 0 instead of a division by zero.
bool CQXAssetViewerItemButton::HandlePointerEvent(int32_t x, int32_t y, int32_t z, uint8_t button, uint8_t type,
                                                  uint8_t pointerId, uint8_t flag) {
  const glm::vec2 p = GetWorldPosition();
  const float s = GetWorldScale();
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  if (fx >= p.x && fy >= p.y && fx <= p.x + size.x * s && fy <= p.y + size.y * s) {
    const float u = size.x * s > 0.0f ? std::clamp((fx - p.x) / (s * size.x), 0.0f, 1.0f) : 0.0f;
    const float v = size.y * s > 0.0f ? std::clamp((fy - p.y) / (s * size.y), 0.0f, 1.0f) : 0.0f;
    FocusPointChanged.Emit(glm::vec2(u, v));
  }
  return CQXGeoButton::HandlePointerEvent(x, y, z, button, type, pointerId, flag);
}

void CQXAssetViewerItemButton::Draw(CQXGeometryBatch& batch) {
  if (!visible) return;
  const glm::vec2 P = GetWorldPosition();
  const float s = GetWorldScale();
  const float w = size.x;
  const float h = size.y;
  const glm::vec4 inner(P.x + 2.0f * s, P.y + 2.0f * s, (w - 4.0f) * s, (h - 4.0f) * s);
  // The button holds a pointer to its owner's shared_ptr, not a reference of its own. This copy
  // keeps the asset alive for the drawing and is gone again before the row's GetText counts
  // references.
  const std::shared_ptr<CQXAsset> asset = m_asset != nullptr ? *m_asset : nullptr;

  batch.AddRect(glm::vec4(P.x, P.y, w * s, h * s), kPreviewWhite);
  const std::shared_ptr<CQXAssetTextureBase> texture = ZoomPreviewTexture(asset);
  bool clipped = false;
  if (!texture) {
    batch.AddRect(inner, kPreviewBlack);
    if (auto sound = QxAssetCast<CQXAssetSound>(asset)) {
      // Built at the first draw and kept, since it walks all samples of the sound. A failed build
      // leaves the member null, so the next draw tries again.
      if (!m_waveform) m_waveform = CreateWaveformTexture(sound);
      if (m_waveform) batch.AddTexturedRect(m_waveform, inner, kPreviewWhite, kPreviewWholeTexture);
    }
  } else {
    switch (displayMode) {
      case OnBlack:
      case RedChannel:
      case GreenChannel:
      case BlueChannel:
        batch.AddRect(inner, kPreviewBlack);
        break;
      case OnWhite:
        batch.AddRect(inner, kPreviewWhite);
        break;
      default: {
        batch.AddRect(inner, kPreviewCheckerBase);
        if (auto checker = QxSystemAssets::CHECKERBOARD_TEXTURE.GetSystemAsset()) {
          batch.AddTexturedRect(checker, inner, kPreviewCheckerTint,
                                glm::vec4(0.0f, 0.0f, inner.z / kPreviewCheckerTile, inner.w / kPreviewCheckerTile));
        }
        break;
      }
    }
    const float tw = static_cast<float>(texture->GetWidth());
    const float th = static_cast<float>(texture->GetHeight());
    const float r = tw / th;
    // These modes use k surface pixels per texel, whatever the view's scale: a 100 by 50 texture
    // becomes 100 by 50, 20 by 10 or 500 by 250. It can outgrow the thumbnail, hence the clip
    // rectangle, popped below just when it was pushed.
    if (displayMode == ActualSize || displayMode == FifthSize || displayMode == FiveTimesSize) {
      batch.PushClipRect(inner);
      clipped = true;
      const float k = displayMode == ActualSize ? 1.0f : (displayMode == FifthSize ? 0.2f : 5.0f);
      // The focus point is a fraction of the square large preview, in which the texture is fitted
      // and centred, so the empty margins are taken out here. With r = 0.5 the texture covers the
      // middle half, and x = 0.75 becomes 0.25 / 0.5 + 0.5 = 1, its right edge. A point on a
      // margin maps outside 0 to 1.
      glm::vec2 f = focusPoint;
      if (r < 1.0f) {
        f.x = (f.x - 0.5f) / r + 0.5f;
      } else {
        f.y = 0.5f + (f.y - 0.5f) * r;
      }
      const float W = k * tw;
      const float H = k * th;
      const glm::vec2 c(inner.x + inner.z / 2.0f, inner.y + inner.w / 2.0f);
      // Puts the texture's point f on the centre of the thumbnail: f.x = 0 places the left edge
      // there, 0.5 the middle.
      batch.AddTexturedRect(texture, glm::vec4(c.x - f.x * W, c.y - f.y * H, W, H), kPreviewWhite,
                            UprightCoordinates(texture, kPreviewWholeTexture));
    } else if (displayMode == Stretched) {
      batch.AddTexturedRect(texture, inner, kPreviewWhite, UprightCoordinates(texture, kPreviewWholeTexture));
    } else {
      const float Wd = w - 4.0f;
      const float Hd = h - 4.0f;
      float dw;
      float dh;
      // An empty texture has no usable ratio and takes the whole area. Otherwise the tighter side
      // decides: in a 192 by 192 area, r = 2 gives 192 by 96 and r = 0.5 gives 96 by 192.
      if (std::fabs(tw) < FLT_EPSILON || std::fabs(th) < FLT_EPSILON) {
        dw = Wd;
        dh = Hd;
      } else if (Wd / Hd < r) {
        dw = Wd;
        dh = Wd / r;
      } else {
        dw = Hd * r;
        dh = Hd;
      }
      if (displayMode == Wrapped) {
        // Spans 2.5 copies along the side that fits and more along the other, around the texture's
        // middle. For 192 by 192 and r = 2, ku is 2.5 and kv is 5, so u runs from -0.75 to 1.75
        // and v from -2 to 3. The texture's own wrap mode decides what shows outside 0 to 1.
        const float ku = 2.5f * Wd / dw;
        const float kv = 2.5f * Hd / dh;
        batch.AddTexturedRect(texture, inner, kPreviewWhite,
                              UprightCoordinates(texture, glm::vec4(0.5f - ku / 2.0f, 0.5f - kv / 2.0f,
                                                                    0.5f + ku / 2.0f, 0.5f + kv / 2.0f)));
      } else {
        batch.AddTexturedRect(texture,
                              glm::vec4(inner.x + s * (Wd - dw) / 2.0f, inner.y + s * (Hd - dh) / 2.0f, s * dw, s * dh),
                              ZoomPreviewTint(displayMode), UprightCoordinates(texture, kPreviewWholeTexture));
      }
    }
  }
  if (clipped) batch.PopClipRect();
  CQXGeoButton::Draw(batch);
}

// Plots time from left to right with one horizontal band per channel, white on cleared pixels.
// Returns null without a sound, samples or memory; a sound with no frames or channels gives an
// empty picture.
std::shared_ptr<CQXAssetTexture> CQXAssetViewerItemButton::CreateWaveformTexture(
    const std::shared_ptr<CQXAssetSound>& sound) {
  if (!sound) return nullptr;
  const float* samples = sound->GetSamples();
  if (samples == nullptr) return nullptr;
  constexpr size_t kPixelCount = static_cast<size_t>(kPreviewWaveformSide) * kPreviewWaveformSide;
  auto* pixels = static_cast<uint32_t*>(std::calloc(kPixelCount, sizeof(uint32_t)));
  if (pixels == nullptr) return nullptr;

  const uint64_t frames = sound->GetFrameCount();
  const uint64_t channels = sound->GetChannelCount();
  if (frames != 0 && channels != 0) {
    // With more channels than rows the bands collapse to a single row each.
    const int64_t band = std::max<int64_t>(static_cast<int64_t>(kPreviewWaveformSide / channels) - 1, 0);
    for (uint64_t i = 0; i < frames; ++i) {
      // Frame 24000 of 48000 lands in column 24000 * 192 / 48000 = 96, and the last frame stays
      // below 192. Frames that share a column build up the wave's height; fewer than 192 frames
      // leave columns blank.
      const uint64_t x = i * kPreviewWaveformSide / frames;
      for (uint64_t k = 0; k < channels; ++k) {
        float v = samples[i * channels + k];
        // Samples are interleaved by frame. NaN has to go before the conversion to an integer
        // below, which is undefined for it.
        v = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
        // Maps -1 to 1 onto 0 to band. In stereo the band is 192 / 2 - 1 = 95, so silence gives
        // 47.5: row 47 for the first channel and 95 + 47 = 142 for the second.
        const float offset = (v + 1.0f) * 0.5f * static_cast<float>(band);
        const uint64_t y = k * static_cast<uint64_t>(band) + static_cast<uint64_t>(offset);
        if (y >= static_cast<uint64_t>(kPreviewWaveformSide)) continue;
        pixels[y * kPreviewWaveformSide + x] = 0xFFFFFFFFu;
      }
    }
  }

  auto bitmap = std::make_unique<CQXBitmap>();
  if (!bitmap->SetPixels(reinterpret_cast<uint8_t*>(pixels), kPreviewWaveformSide, kPreviewWaveformSide, true)) {
    // After a successful call the pixels stay with the bitmap, so they are freed here on failure
    // alone.
    std::free(pixels);
    return nullptr;
  }
  auto texture = std::make_shared<CQXAssetTexture>(0);
  texture->SetBitmap(std::move(bitmap));
  if (IQXAssetServices* services = IQXAssetServices::GetInstance()) {
    if (CQXAssetManager* manager = services->GetAssetManager()) manager->AddAsset(texture);
  }
  return texture;
}

// ---- List row ----

CQXAssetViewerItemView::CQXAssetViewerItemView(const std::shared_ptr<CQXAsset>& asset,
                                               EQXAssetsViewerAssetType category, uint32_t instanceCount)
    : CQXGeoView(glm::vec2(0.0f, 0.0f), glm::vec2(0.0f, kPreviewThumbnailSide)),
      m_asset(asset),
      m_category(category),
      m_instanceCount(instanceCount) {
  layoutFlags = Flag::FillWidth;
  // The button gets the address of m_asset, so it must not outlive the row, and it adds nothing to
  // the reference count. CreateView of the widget makes it a child and connects its click after
  // the row is built.
  m_button = std::make_shared<CQXAssetViewerItemButton>(
      glm::vec2(0.0f, 0.0f), glm::vec2(kPreviewThumbnailSide, kPreviewThumbnailSide), &m_asset);
  m_button->layoutFlags = Flag::AlignLeft;
}

CQXAssetViewerItemView::~CQXAssetViewerItemView() { DisconnectAll(); }

void CQXAssetViewerItemView::OnButtonClicked(const std::shared_ptr<CQXGeoButton>& /*button*/) {
  AssetSelected.Emit(m_asset);
}

// Runs at each draw, so the text follows the asset's current state. The category written back is
// the kind found by DescribeAsset; for a system asset it differs from m_category, which the filter
// uses.
CQXString CQXAssetViewerItemView::GetText(EQXAssetsViewerAssetType& category) {
  // The row's own reference is not counted.
  const long references = m_asset ? m_asset.use_count() - 1 : 0;
  return QxAssetsViewer::DescribeAsset(m_asset, m_instanceCount, references, &category);
}

void CQXAssetViewerItemView::Draw(CQXGeometryBatch& batch) {
  if (!visible) return;
  CQXGeoView::Draw(batch);
  // The clip push and pop send the button's quads to the renderer before the text is queued.
  batch.PushClipRect(glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
  batch.DrawText(CQXString(" "), glm::vec2(0.0f, 0.0f), 1.0f, kPreviewWhite, CQXGeometryBatch::EffectNone);
  batch.PopClipRect();

  const glm::vec2 P = GetWorldPosition();
  const float s = GetWorldScale();
  EQXAssetsViewerAssetType shown = EQXAssetsViewerAssetType::Other;
  const CQXString text = GetText(shown);
  batch.DrawText(text, glm::vec2(P.x + 206.0f * s, P.y), 1.0f, kPreviewWhite, CQXGeometryBatch::EffectNone);

  if (const char* label = ViewerRowCategoryLabel(shown)) {
    const float L = static_cast<float>(std::strlen(label));
    // Centres the caption on the thumbnail, taking a character as 9 by 16 units enlarged 1.5
    // times. At scale 1 "Shader" is 9 * 6 * 1.5 = 81 wide and 24 high, so it starts at 98 - 40.5 =
    // 57.5 across and 98 - 12 = 86 down.
    batch.DrawText(CQXString(label),
                   glm::vec2(P.x + 98.0f - 9.0f * L * s * 1.5f / 2.0f, P.y + 98.0f - 16.0f * s * 1.5f / 2.0f), 1.5f,
                   kPreviewWhite, CQXGeometryBatch::EffectDropShadow);
  }
}

// ---- Zoom view ----

CQXAssetsViewerZoomView::CQXAssetsViewerZoomView(const std::shared_ptr<CQXAsset>& asset)
    : CQXGeoView(glm::vec2(0.0f, 0.0f), glm::vec2(100.0f, 100.0f)), m_asset(asset) {
  backgroundColor = CQXColor(0.0f, 0.0f, 0.0f, 0.75f);
  layoutFlags = Flag::FillHeight | Flag::FillWidth | Flag::Horizontal;
  padding = 20.0f;
}

CQXAssetsViewerZoomView::~CQXAssetsViewerZoomView() { DisconnectAll(); }

// Call once after construction: until then Layout falls back to the base and the focus handler
// returns, and a second call would add a second set of children. The large preview alone is
// connected, so it steers the focus of the small ones.
void CQXAssetsViewerZoomView::BuildContents() {
  m_largePreview =
      std::make_shared<CQXAssetViewerItemButton>(glm::vec2(0.0f, 0.0f), glm::vec2(size.x, size.x), &m_asset);
  m_largePreview->focusState = NotFocusable;
  m_largePreview->highlightColor = kPreviewClear;
  m_largePreview->layoutFlags = Flag::CenterHorizontally | Flag::CenterVertically | Flag::FillWidth | Flag::FillHeight;
  m_largePreview->FocusPointChanged.Connect(*this, &CQXAssetsViewerZoomView::OnFocusPointChanged);
  AddChild(m_largePreview);

  m_previews = std::make_shared<CQXGeoView>(glm::vec2(0.0f, 0.0f), glm::vec2(100.0f, 100.0f));
  m_previews->layoutFlags = Flag::Wrap | Flag::FitWidth | Flag::FillHeight | Flag::Vertical;
  AddChild(m_previews);

  for (const ZoomPreviewEntry& entry : kZoomPreviews) AddPreview(CQXString(entry.label), entry.mode);
}

void CQXAssetsViewerZoomView::AddPreview(const CQXString& label, int32_t mode) {
  if (!m_previews) return;
  auto column = std::make_shared<CQXGeoView>(glm::vec2(0.0f, 0.0f), glm::vec2(100.0f, 100.0f));
  column->spacing = 0.0f;
  column->layoutFlags = Flag::FitWidth | Flag::FitHeight | Flag::Vertical;

  auto caption = std::make_shared<CQXGeoLabel>(glm::vec2(0.0f, 0.0f), glm::vec2(100.0f, 100.0f));
  caption->SetText(label, CQXGeometryBatch::TextStyle());
  caption->layoutFlags = Flag::FitWidth | Flag::FitHeight;
  // The caption must be added before the preview, because GetPreview takes the column's child 1 as
  // the preview.
  column->AddChild(caption);

  auto preview = std::make_shared<CQXAssetViewerItemButton>(
      glm::vec2(0.0f, 0.0f), glm::vec2(kPreviewThumbnailSide, kPreviewThumbnailSide), &m_asset);
  preview->displayMode = mode;
  preview->focusState = NotFocusable;
  preview->highlightColor = kPreviewClear;
  column->AddChild(preview);
  m_previews->AddChild(column);
}

std::shared_ptr<CQXAssetViewerItemButton> CQXAssetsViewerZoomView::GetPreview(uint32_t index) const {
  if (!m_previews || index >= m_previews->GetChildren().size()) return nullptr;
  const auto& column = m_previews->GetChildren()[index]->GetChildren();
  if (column.size() < 2) return nullptr;
  return std::dynamic_pointer_cast<CQXAssetViewerItemButton>(column[1]);
}

void CQXAssetsViewerZoomView::OnFocusPointChanged(const glm::vec2& p) {
  if (!m_previews) return;
  for (uint32_t i = 0; i < m_previews->GetChildren().size(); ++i) {
    if (auto preview = GetPreview(i)) preview->focusPoint = p;
  }
}

// Sets the large preview and the small ones side by side in a wide parent and one above the other
// in a tall or square one, then looks for a scale at which the small ones fit. The base layout is
// repeated because its results feed the next step.
void CQXAssetsViewerZoomView::Layout(CQXGeometryBatch& batch) {
  if (!m_previews || !m_largePreview) {
    CQXGeoView::Layout(batch);
    return;
  }
  // The branches below just add flags to this view, so those left from a pass in the other
  // orientation have to be cleared first.
  m_previews->layoutFlags &= static_cast<uint16_t>(~0x003Fu);
  const std::shared_ptr<CQXGeoView> parent = GetParent();
  const glm::vec2 parentSize = parent ? parent->size : size;
  const bool tall = parentSize.x <= parentSize.y;
  if (tall) {
    layoutFlags = static_cast<uint16_t>((layoutFlags | Flag::Vertical) & ~Flag::Horizontal);
    m_largePreview->layoutFlags =
        static_cast<uint16_t>((m_largePreview->layoutFlags | Flag::FillWidth) & ~Flag::FillHeight);
    m_previews->layoutFlags |= Flag::Horizontal | Flag::FitHeight | Flag::FillWidth;
  } else {
    layoutFlags = static_cast<uint16_t>((layoutFlags | Flag::Horizontal) & ~Flag::Vertical);
    m_largePreview->layoutFlags =
        static_cast<uint16_t>((m_largePreview->layoutFlags | Flag::FillHeight) & ~Flag::FillWidth);
    m_previews->layoutFlags |= Flag::Vertical | Flag::FillHeight | Flag::FitWidth;
  }
  CQXGeoView::Layout(batch);

  const int axis = tall ? 1 : 0;
  // What the large preview leaves along the main axis. With padding 20, spacing 10, a view of 1600
  // by 900 and a large preview of 860: 1600 - 860 - 40 - 10 = 690.
  const float available = size[axis] - m_largePreview->size[axis] - 2.0f * padding - spacing;
  const float columns = static_cast<float>(m_previews->GetChildren().size());
  const float cell = m_previews->spacing + kPreviewThumbnailSide;
  // Without room for the previews they are drawn at a token scale rather than at none (which no
  // shrinking could make fit).
  if (available <= 0.0f || columns <= 0.0f) {
    m_previews->SetScale(0.05f);
    CQXGeoView::Layout(batch);
    return;
  }
  // Solves count * (cell * scale)^2 = free area for the scale. For 690 by 900, 11 previews and a
  // cell of 10 + 196 = 206 that is the root of 621000 / 466796, about 1.15.
  m_previews->SetScale(std::sqrt((available * size[1 - axis]) / (columns * cell * cell)));
  CQXGeoView::Layout(batch);
  // The estimate leaves out the captions and unfilled places in the wrapping, so it can be too
  // large. A step takes off a tenth and lays out again to refresh the content size; six steps
  // reach about 0.53 of the estimate, and what is still too large then stays so.
  for (int i = 0; i < 6; ++i) {
    if (m_previews->GetContentSize()[axis] * m_previews->GetScale() <= available) break;
    m_previews->SetScale(m_previews->GetScale() * 0.9f);
    CQXGeoView::Layout(batch);
  }
}
