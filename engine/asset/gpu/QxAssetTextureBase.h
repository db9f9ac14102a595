#pragma once
// The base of the texture assets: size, colour format, sampling parameters, the rectangles still
// to be uploaded and the usage (0 static, 1 dynamic, 2 render target). Each setter that changes
// what the GPU holds ends by requesting an upload; setters that change how the whole texture is
// sampled mark it dirty whole.
//
// Colour formats: 0 RGBA8888, 1 RGBA4444, 2 RGB565 (equal to the bitmap colour modes 1 and 2),
// 3 depth, 4 BGRA8888, 5 luminance, 6 luminance and alpha.
//
// Threads: as hardware assets (QxAssetHardware.h); the uploader reads the parameters and the
// dirty regions on the draw thread and empties the regions there.

#include <cstdint>
#include <memory>
#include <vector>

#include "asset/gpu/QxAssetHardware.h"

class CQXBitmap;

// Bytes per pixel of a texture format; 4 for a value outside the table.
int32_t QxTextureFormatBytesPerPixel(int32_t format);

class CQXAssetTextureBase : public CQXAssetHardware, public IQXTextureData {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAssetTextureBase, QX_RTTI_NON_INSTANTIABLE, CQXAssetHardware)

 public:
  static constexpr int32_t kUsageStatic = 0;
  static constexpr int32_t kUsageDynamic = 1;
  static constexpr int32_t kUsageRenderTarget = 2;

  explicit CQXAssetTextureBase(int32_t usage);
  ~CQXAssetTextureBase() override;

  // Widths and heights as the texture knows them (a texture with a bitmap answers the bitmap's).
  int32_t GetWidth() const override;
  int32_t GetHeight() const override;
  virtual int32_t GetDepth() const { return 0; }
  // Marks the whole texture dirty: one region {0, 0, width, height}.
  virtual void InvalidateAll();

  const CQXTextureParameters& GetTextureParameters() const override;
  // Nothing when both equal the current values.
  void SetWrapMode(int32_t wrapS, int32_t wrapT);
  // Invalidates and uploads even when unchanged.
  void SetFilterMode(int32_t minFilter, int32_t magFilter);
  // Once on, mipmapping stays on.
  void SetMipmapping(bool mipmapping);
  void SetTextureParameters(const CQXTextureParameters& parameters);
  bool GetMipmapping() const;

  int32_t GetFormat() const override;
  int32_t GetUsage() const;
  // Plain stores: no upload is requested.
  void SetWidth(int32_t width);
  void SetHeight(int32_t height);
  void SetFormat(int32_t format);

  const std::vector<CQXTextureRegion>& GetDirtyRegions() const override;
  // The uploader's call once it has sent the regions: the texture's pixels changed in place.
  void ClearDirtyRegions() override;
  // Counts the uploads of changed pixels into the same texture (a new image, a glyph page grown),
  // so that what draws it can tell that it changed.
  uint32_t GetContentRevision() const;
  // Appends the rectangle as a region of its own.
  void AppendDirtyRegion(const CQXTextureRegion& region);
  // Grows the first region to the bounding box of itself and the rectangle (appends it when there
  // is none), so that one rectangle is uploaded.
  void AddDirtyRegion(const CQXTextureRegion& region);

  // Takes size and format from the bitmap (format 1 or 2 for those colour modes, else 0) and sets
  // the approximate size to its byte size; with no bitmap only the approximate size, to 0.
  void UpdateFromBitmap(const CQXBitmap* bitmap);

  // IQXHardwareAsset
  IQXTextureData* AsTextureData() override { return this; }
  // A static texture with option 1 drops its CPU pixels.
  void OnGPULoaded() override;

  void ReleaseData() override = 0;

 protected:
  // Every texture kind asks the material factory for a texture of its size and format.
  std::shared_ptr<IQXGPUObject> CreateGPUObject() override;
  // Bytes the texture takes on the GPU once loaded: width × height × bytes per pixel, a third more
  // with mipmapping; 0 before.
  uint32_t GetGPUBytes() const;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
