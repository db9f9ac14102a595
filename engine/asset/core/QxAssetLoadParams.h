#pragma once
// Load parameters: what a caller asks of a decoder beyond the asset's class and path. The loader
// passes them through to the decoder; an asset keeps the ones it was decoded with.
//
// Threads: plain values, used by one thread at a time.

#include <cstdint>
#include <memory>

#include "foundation/object/QxRuntimeTypeInfo.h"

class CQXAssetLoadParams {
  QX_RTTI_CLASS(CQXAssetLoadParams, QX_RTTI_INSTANTIABLE)

 public:
  CQXAssetLoadParams() = default;
  virtual ~CQXAssetLoadParams() = default;

  // The record of the object's own class.
  virtual const CQXRuntimeTypeInfo& GetRuntimeTypeInfo() const { return GetClassTypeInfo(); }
  // A copy of the same class with the same values; an asynchronous load decodes with one, since
  // the caller's parameters may be gone before the decode runs. Every subclass overrides it.
  virtual std::unique_ptr<CQXAssetLoadParams> Clone() const;
};

// What the shader-object decoder needs: the kind of shader and the kind of code it reads.
class CQXShaderObjectAssetLoadParams : public CQXAssetLoadParams {
  QX_RTTI_CLASS(CQXShaderObjectAssetLoadParams, QX_RTTI_NON_INSTANTIABLE, CQXAssetLoadParams)

 public:
  // shaderType: 0 vertex, 1 fragment, 2 compute; codeType: 0 precompiled binary, 1 source text.
  CQXShaderObjectAssetLoadParams(uint32_t shaderType, int32_t codeType)
      : m_shaderType(shaderType), m_codeType(codeType) {}

  const CQXRuntimeTypeInfo& GetRuntimeTypeInfo() const override { return GetClassTypeInfo(); }
  std::unique_ptr<CQXAssetLoadParams> Clone() const override;

  uint32_t GetShaderType() const { return m_shaderType; }
  int32_t GetCodeType() const { return m_codeType; }

 private:
  uint32_t m_shaderType;
  int32_t m_codeType;
};

class CQXBitmap;

// What image decoders take: the size to scale to, the pixel format, whether the image is a
// nine-patch, and optionally a caller's 32-bit bitmap whose pixels receive the decode.
class CQXImageAssetLoadParams : public CQXAssetLoadParams {
  QX_RTTI_CLASS(CQXImageAssetLoadParams, QX_RTTI_INSTANTIABLE, CQXAssetLoadParams)

 public:
  enum ColorMode : int32_t {
    Default = 0,
    RGBA8888 = 1,
    RGBA4444 = 2,
    RGBA4444Dithered = 3,
    RGB565 = 4,
    RGB565Dithered = 5,
  };

  CQXImageAssetLoadParams() = default;

  const CQXRuntimeTypeInfo& GetRuntimeTypeInfo() const override { return GetClassTypeInfo(); }
  std::unique_ptr<CQXAssetLoadParams> Clone() const override;

  // -1 keeps the image's own size on that axis; the two axes are independent.
  void SetTargetSize(int width, int height) {
    m_targetWidth = width;
    m_targetHeight = height;
  }
  void SetTargetWidth(int width) { m_targetWidth = width; }
  void SetTargetHeight(int height) { m_targetHeight = height; }
  int GetTargetWidth() const { return m_targetWidth; }
  int GetTargetHeight() const { return m_targetHeight; }
  void SetNinePatch(bool ninePatch) { m_ninePatch = ninePatch; }
  bool IsNinePatch() const { return m_ninePatch; }
  // Not owned: the caller keeps it alive until the decode has finished.
  void SetDestinationBitmap(CQXBitmap* bitmap) { m_destinationBitmap = bitmap; }
  CQXBitmap* GetDestinationBitmap() const { return m_destinationBitmap; }
  void SetColorMode(ColorMode mode) { m_colorMode = mode; }
  ColorMode GetColorMode() const { return m_colorMode; }

  // Default means RGBA8888; every other value is returned as it is.
  static ColorMode GetEffectiveColorMode(ColorMode mode) { return mode == Default ? RGBA8888 : mode; }

 private:
  int32_t m_targetWidth = -1;
  int32_t m_targetHeight = -1;
  bool m_ninePatch = false;
  CQXBitmap* m_destinationBitmap = nullptr;
  ColorMode m_colorMode = Default;
};
