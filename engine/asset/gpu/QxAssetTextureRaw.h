#pragma once
// A texture fed with a caller's pixel buffer.
//
// Data modes: 0 the texture owns the buffer and frees it (free) when it lets it go; any other mode
// leaves the buffer with the caller; 2 refuses a row length below the width; 3 uploads at once on
// the calling thread (the draw thread) and keeps no pointer.
//
// Threads: as hardware assets (QxAssetHardware.h); SetData with mode 3 only on the draw thread.

#include "asset/gpu/QxAssetTextureBase.h"

class CQXAssetTextureRaw : public CQXAssetTextureBase {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAssetTextureRaw, QX_RTTI_NON_INSTANTIABLE, CQXAssetTextureBase)

 public:
  CQXAssetTextureRaw(int32_t usage, int32_t format);
  // Frees an owned buffer.
  ~CQXAssetTextureRaw() override;

  // rowLength is in pixels; 0 means the width. Releases the buffer held before (unless it is the
  // same buffer again), marks the whole texture dirty and requests an upload.
  void SetData(uint8_t* data, int32_t width, int32_t height, int32_t rowLength, int32_t mode);
  void SetData(uint8_t* data, int32_t width, int32_t height, int32_t mode);

  uint8_t* GetData() const;
  int32_t GetDataMode() const;
  int32_t GetRowLength() const;

  // Main memory: row length × height × bytes per pixel while a buffer is held; GPU: width ×
  // height × bytes per pixel (a third more with mipmapping) once loaded.
  CQXAssetSizeInfo GetApproximateSize() override;
  // Frees the buffer unless its mode is non-zero, and forgets it.
  void ReleaseData() override;

  // IQXTextureData
  Kind GetTextureKind() const override { return kRawTexture; }
  bool GetPixels(CQXTexturePixels& pixels) override;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
