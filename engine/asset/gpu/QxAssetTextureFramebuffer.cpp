/*
 * Describes a texture that has no CPU pixels: its size and format are stored in the base for the
 * GPU object, and GetPixels answers false.
 */
#include "asset/gpu/QxAssetTextureFramebuffer.h"

#include <algorithm>
#include <cstdint>

CQXAssetTextureFramebuffer::CQXAssetTextureFramebuffer() : CQXAssetTextureBase(kUsageRenderTarget) {}

CQXAssetTextureFramebuffer::CQXAssetTextureFramebuffer(int32_t width, int32_t height, int32_t format)
    : CQXAssetTextureBase(kUsageRenderTarget) {
  SetWidth(width);
  SetHeight(height);
  SetFormat(format);
}

CQXAssetSizeInfo CQXAssetTextureFramebuffer::GetApproximateSize() {
  if (!IsGPULoaded()) return {0, 0};
  const uint64_t bytes = static_cast<uint64_t>(std::max(GetWidth(), 0)) *
                         static_cast<uint64_t>(std::max(GetHeight(), 0)) * (GetFormat() == 6 ? 2u : 4u);
  // Clamped so that it cannot wrap: 40,000 × 40,000 at 4 bytes is 6,400,000,000 and reports
  // 4,294,967,295.
  return {0, static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX))};
}

bool CQXAssetTextureFramebuffer::GetPixels(CQXTexturePixels&) { return false; }
