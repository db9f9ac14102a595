/*
 * Forwards the public bitmap calls to a CQXBitmapPriv store, which holds the layout, the buffer
 * and the pixel code. Both constructors leave a store in place, so the methods use m_priv without
 * a null check. CQXColor values are turned into packed ABGR here, and the store works with packed
 * or raw integers only. Cloning and colour mode changes fill a separate store and wrap it at the
 * end, so a failure returns null and leaves this bitmap as it was.
 */
#include "bitmap/QxBitmap.h"

#include <climits>

#include "bitmap/QxBitmapPriv.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/value/QxColor.h"

CQXBitmap::CQXBitmap() : m_priv(std::make_unique<CQXBitmapPriv>()) { m_priv->Create(1, 1, 32, true); }

CQXBitmap::CQXBitmap(std::unique_ptr<CQXBitmapPriv> priv) : m_priv(std::move(priv)) {
  if (m_priv) return;
  QX_LOG("CQXBitmap", CQXLogSeverity::Error, "No store to adopt.");
  m_priv = std::make_unique<CQXBitmapPriv>();
  m_priv->Create(1, 1, 32, true);
}

CQXBitmap::~CQXBitmap() = default;

bool CQXBitmap::Create(int width, int height) { return m_priv->Create(width, height, 32, true); }

int CQXBitmap::GetHeight() const { return m_priv->GetHeight(); }

int CQXBitmap::GetWidth() const { return m_priv->GetWidth(); }

int CQXBitmap::GetDepth() const { return m_priv->GetDepth(); }

int CQXBitmap::GetDataSize() const { return m_priv->GetDataSize(); }

void CQXBitmap::SetPixelValue(int x, int y, uint32_t color) { m_priv->SetPixelValue(x, y, color); }

uint32_t CQXBitmap::GetPixelValue(int x, int y) const { return m_priv->GetPixelValue(x, y); }

int CQXBitmap::GetBytesPerPixel() const { return GetDepth() / 8; }

int CQXBitmap::GetStride() const { return m_priv->GetRowStride(); }

CQXBitmap::ColorMode CQXBitmap::GetColorMode() const { return m_priv->GetColorMode(); }

uint8_t* CQXBitmap::GetData() { return m_priv->GetData(); }

const uint8_t* CQXBitmap::GetData() const { return m_priv->GetData(); }

void CQXBitmap::SetPixel(int x, int y, const CQXColor& color) {
  m_priv->SetPixelValue(x, y, color.ToPacked(CQXColor::ABGR));
}

CQXColor CQXBitmap::GetPixel(int x, int y) const {
  return CQXColor::FromPacked(m_priv->GetPixelValue(x, y), CQXColor::ABGR);
}

void CQXBitmap::SetRawPixel(int x, int y, uint32_t value) { m_priv->SetRawPixel(x, y, value); }

uint32_t CQXBitmap::GetRawPixel(int x, int y) const { return m_priv->GetRawPixel(x, y); }

// The null rectangle stands for the whole clip rectangle and lets FillBuffer use its memset path
// for colours whose bits are all zero or all one.
void CQXBitmap::Fill(const CQXColor& color) { m_priv->FillBuffer(color.ToPacked(CQXColor::ABGR), nullptr); }

void CQXBitmap::Fill(const CQXColor& color, CQXBitmapRect& rect) {
  m_priv->FillBuffer(color.ToPacked(CQXColor::ABGR), &rect);
}

bool CQXBitmap::SetPixels(uint8_t* data, int width, int height, bool takeOwnership) {
  if (!takeOwnership) {
    // On this path a width or height of -1 keeps the present one, and a single zero is derived
    // from the present aspect ratio.
    return m_priv->SetSizeNoAlloc(width, height, GetDepth(), GetColorMode() == RGBA8888, data);
  }
  const int64_t rowStride = static_cast<int64_t>(width) * GetBytesPerPixel();
  // The stride is computed in 64 bits and checked before SetData takes it as an int. At four bytes
  // per pixel a width of 600,000,000 needs 2,400,000,000 bytes per row, more than INT_MAX.
  if (rowStride > INT_MAX) {
    QX_LOG("CQXBitmap::SetPixels", CQXLogSeverity::Error, "Unsupported size %d x %d.", width, height);
    return false;
  }
  return m_priv->SetData(data, width, height, GetBytesPerPixel(), static_cast<int>(rowStride), GetDepth(), true);
}

std::unique_ptr<CQXBitmap> CQXBitmap::Clone() const {
  std::unique_ptr<CQXBitmapPriv> copy = m_priv->Clone();
  // A null store must not reach the constructor, which would replace it with a 1 x 1 bitmap and
  // hide the failure.
  if (!copy) return nullptr;
  return std::make_unique<CQXBitmap>(std::move(copy));
}

bool CQXBitmap::ShrinkHeight(int height) { return m_priv->ShrinkHeight(height); }

void CQXBitmap::FreeData() { m_priv->FreeData(); }

bool CQXBitmap::operator==(const CQXBitmap& other) const { return m_priv->IsEqual(*other.m_priv); }

std::unique_ptr<CQXBitmap> CQXBitmap::CopyAndChangeColorMode(ColorMode mode, DitheringMode dithering) const {
  // Dithering has nothing to reduce when both sides are RGBA8888.
  if (mode == GetColorMode() && (dithering == None || mode == RGBA8888)) return Clone();
  auto store = std::make_unique<CQXBitmapPriv>();
  if (!store->CopyAndChangeColorMode(*m_priv, mode, dithering)) return nullptr;
  return std::make_unique<CQXBitmap>(std::move(store));
}

std::unique_ptr<CQXBitmap> CQXBitmap::ConvertTo32Bit(std::unique_ptr<CQXBitmapPriv> priv) {
  if (!priv) {
    QX_LOG("CQXBitmap::ConvertTo32Bit", CQXLogSeverity::Error, "No store to convert.");
    return nullptr;
  }
  // A store that already has 32 bits is wrapped without a copy. When the conversion fails, the
  // store passed in is destroyed on return.
  if (priv->GetDepth() != 32 && !priv->ChangeBitDepth(32)) return nullptr;
  return std::make_unique<CQXBitmap>(std::move(priv));
}

void CQXBitmap::Blit(const CQXBitmap& source, const CQXBitmapArea* destination, const CQXBitmapArea* sourceArea) {
  m_priv->Blit(*source.m_priv, destination ? *destination : CQXBitmapArea{0, 0, GetWidth(), GetHeight()},
               sourceArea ? *sourceArea : CQXBitmapArea{0, 0, source.GetWidth(), source.GetHeight()});
}

void CQXBitmap::Blit(const CQXBitmap& source, int x, int y) {
  Blit(source, x, y, CQXBitmapArea{0, 0, source.GetWidth(), source.GetHeight()});
}

// The destination takes the size of the whole source. A 32 x 32 area of a 64 x 64 source is
// therefore drawn at twice its size.
void CQXBitmap::Blit(const CQXBitmap& source, int x, int y, const CQXBitmapArea& sourceArea) {
  m_priv->Blit(*source.m_priv, CQXBitmapArea{x, y, source.GetWidth(), source.GetHeight()}, sourceArea);
}

// Width and height choose how much of the source is read, not how large it is drawn.
void CQXBitmap::Blit(const CQXBitmap& source, int x, int y, int width, int height) {
  Blit(source, x, y, CQXBitmapArea{0, 0, width, height});
}
