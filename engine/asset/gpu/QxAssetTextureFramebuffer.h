#pragma once
// A texture that a framebuffer renders into: usage 2 (render target), no CPU pixels.
//
// Threads: as hardware assets (QxAssetHardware.h).

#include "asset/gpu/QxAssetTextureBase.h"

class CQXAssetTextureFramebuffer : public CQXAssetTextureBase {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAssetTextureFramebuffer, QX_RTTI_INSTANTIABLE, CQXAssetTextureBase)

 public:
  CQXAssetTextureFramebuffer();
  CQXAssetTextureFramebuffer(int32_t width, int32_t height, int32_t format);

  // Main memory 0; on the GPU width × height × (2 for format 6, else 4) once loaded.
  CQXAssetSizeInfo GetApproximateSize() override;
  void ReleaseData() override {}

  // IQXTextureData
  Kind GetTextureKind() const override { return kFramebufferTexture; }
  bool GetPixels(CQXTexturePixels& pixels) override;
};
