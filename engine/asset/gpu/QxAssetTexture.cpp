/*
 * Feeds a texture from a shared CPU bitmap. SetBitmap stores the bitmap, copies its size and
 * format into the base, marks the whole area dirty and requests an upload; GetPixels then hands
 * out a view of the same bitmap. While a bitmap is held, width and height are read from it, and
 * after ReleaseData the base's stored values answer instead.
 */
#include "asset/gpu/QxAssetTexture.h"

#include "bitmap/QxBitmap.h"

struct CQXAssetTexture::Priv {
  std::shared_ptr<CQXBitmap> bitmap;
};

CQXAssetTexture::CQXAssetTexture(int32_t usage) : CQXAssetTextureBase(usage), m_priv(std::make_unique<Priv>()) {}

CQXAssetTexture::CQXAssetTexture(const CQXString& path, int resolve, int32_t usage) : CQXAssetTexture(usage) {
  SetPath(path, resolve);
}

CQXAssetTexture::~CQXAssetTexture() = default;

const std::shared_ptr<CQXBitmap>& CQXAssetTexture::PeekBitmap() const { return m_priv->bitmap; }

const std::shared_ptr<CQXBitmap>& CQXAssetTexture::GetBitmap() {
  if (!IsLoaded()) Load();
  return m_priv->bitmap;
}

void CQXAssetTexture::SetBitmap(std::shared_ptr<CQXBitmap> bitmap) {
  m_priv->bitmap = std::move(bitmap);
  // An empty pointer leaves the base's size and format as they were, so the old area is marked
  // dirty below.
  UpdateFromBitmap(m_priv->bitmap.get());
  InvalidateAll();
  RequestGPULoad();
}

void CQXAssetTexture::SetBitmap(std::unique_ptr<CQXBitmap> bitmap) {
  SetBitmap(std::shared_ptr<CQXBitmap>(std::move(bitmap)));
}

int32_t CQXAssetTexture::GetWidth() const {
  return m_priv->bitmap ? m_priv->bitmap->GetWidth() : CQXAssetTextureBase::GetWidth();
}

int32_t CQXAssetTexture::GetHeight() const {
  return m_priv->bitmap ? m_priv->bitmap->GetHeight() : CQXAssetTextureBase::GetHeight();
}

CQXAssetSizeInfo CQXAssetTexture::GetApproximateSize() {
  const uint32_t mainMemory = m_priv->bitmap ? static_cast<uint32_t>(m_priv->bitmap->GetDataSize()) : 0;
  return {mainMemory, GetGPUBytes()};
}

void CQXAssetTexture::ReleaseData() {
  // The size must be copied before the reset, because GetWidth and GetHeight fall back to the
  // base's values afterwards.
  UpdateFromBitmap(m_priv->bitmap.get());
  m_priv->bitmap.reset();
}

bool CQXAssetTexture::GetPixels(CQXTexturePixels& pixels) {
  const std::shared_ptr<CQXBitmap>& bitmap = GetBitmap();
  if (!bitmap || bitmap->GetData() == nullptr) return false;
  pixels.data = bitmap->GetData();
  pixels.width = bitmap->GetWidth();
  pixels.height = bitmap->GetHeight();
  // The stride is in bytes and rowLength in pixels: 1024 bytes in format 2 give 512.
  pixels.rowLength = bitmap->GetStride() / QxTextureFormatBytesPerPixel(GetFormat());
  pixels.colorMode = bitmap->GetColorMode();
  // The upload may outlive a release of the bitmap on this thread; the view keeps it alive.
  pixels.owner = bitmap;
  return true;
}
