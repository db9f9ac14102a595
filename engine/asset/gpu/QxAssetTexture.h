#pragma once
// A texture whose pixels come from a CPU bitmap, decoded from a file or filled by the
// application. Its uploads are queued behind the other GPU work of the frame.
//
// A static texture with option 1 drops its bitmap once it is on the GPU and keeps its size and
// format; after that GetBitmap answers an empty pointer until the asset is unloaded, when it reads
// the file again.
//
// Threads: as hardware assets (QxAssetHardware.h); the uploader reads the bitmap on the draw
// thread.

#include <memory>

#include "asset/gpu/QxAssetTextureBase.h"

class CQXBitmap;

class CQXAssetTexture : public CQXAssetTextureBase {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAssetTexture, QX_RTTI_INSTANTIABLE, CQXAssetTextureBase)

 public:
  explicit CQXAssetTexture(int32_t usage = kUsageStatic);
  CQXAssetTexture(const CQXString& path, int resolve, int32_t usage);
  ~CQXAssetTexture() override;

  // The bitmap as held, without loading.
  const std::shared_ptr<CQXBitmap>& PeekBitmap() const;
  // Loads the asset first when it is not loaded; empty when the load failed or the bitmap was
  // released.
  const std::shared_ptr<CQXBitmap>& GetBitmap();
  // Takes size and format from the bitmap, marks the whole texture dirty and requests an upload.
  void SetBitmap(std::shared_ptr<CQXBitmap> bitmap);
  void SetBitmap(std::unique_ptr<CQXBitmap> bitmap);

  int32_t GetWidth() const override;
  int32_t GetHeight() const override;

  // Main memory: the bitmap's byte size; GPU: as every texture.
  CQXAssetSizeInfo GetApproximateSize() override;
  // Keeps size and format and drops the bitmap.
  void ReleaseData() override;

  // IQXTextureData
  Kind GetTextureKind() const override { return kBitmapTexture; }
  bool GetPixels(CQXTexturePixels& pixels) override;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
