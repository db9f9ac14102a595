#pragma once
// The asset decoder for images: one class for every image format, each instance owning one
// pixel-format decoder (QxImageDecoder.h). It makes a texture asset, has its decoder produce a
// bitmap, converts it to the colour mode of the load parameters and hands it to the texture.
//
// Threads: as every asset decoder, shared by all loading threads; no per-call state.

#include <memory>

#include "asset/decoders/QxAssetDecoder.h"

class CQXAssetTexture;
class CQXImageDecoder;

class CQXAssetDecoderImage : public CQXAssetDecoder {
  QX_RTTI_CLASS(CQXAssetDecoderImage, QX_RTTI_INSTANTIABLE, CQXAssetDecoder)

 public:
  CQXAssetDecoderImage();
  ~CQXAssetDecoderImage() override;

  // Takes the decoder; a previous one is deleted.
  void SetImageDecoder(std::unique_ptr<CQXImageDecoder> decoder);
  // Lower-case extensions without the dot.
  void SetImageExtensions(std::vector<CQXString> extensions) { SetExtensions(std::move(extensions)); }

  bool CanDecode(const uint8_t* data, size_t size) const override;
  // Only image load parameters (or a subclass of them).
  bool SupportsLoadParams(const CQXAssetLoadParams* params) const override;
  std::shared_ptr<CQXAsset> DecodeFromPath(const CQXString& path, const CQXAssetLoadParams* params,
                                           CQXTaskBase* task) override;
  std::shared_ptr<CQXAsset> DecodeFromMemory(const uint8_t* data, size_t size, const CQXAssetLoadParams* params,
                                             CQXTaskBase* task) override;
  bool ReloadFromPath(const std::shared_ptr<CQXAsset>& asset, CQXTaskBase* task) override;
  bool ReloadFromMemory(const std::shared_ptr<CQXAsset>& asset, const uint8_t* data, size_t size,
                        CQXTaskBase* task) override;
  const CQXRuntimeTypeInfo& GetRuntimeTypeInfo() const override { return GetClassTypeInfo(); }

  bool DecodeAsset(CQXAssetTexture& texture, const CQXString& path, const CQXAssetLoadParams* params,
                   CQXTaskBase* task);
  bool DecodeAsset(CQXAssetTexture& texture, const uint8_t* data, size_t size, const CQXAssetLoadParams* params,
                   CQXTaskBase* task);

 private:
  std::unique_ptr<CQXImageDecoder> m_decoder;
};

// The formats whose asset decoders add nothing to the front: each has a class of its own so that
// its decoder has a name, and the framework gives each its image decoder and extensions.
class CQXAssetDecoderGIF : public CQXAssetDecoderImage {
  QX_RTTI_CLASS(CQXAssetDecoderGIF, QX_RTTI_INSTANTIABLE, CQXAssetDecoderImage)

 public:
  const CQXRuntimeTypeInfo& GetRuntimeTypeInfo() const override { return GetClassTypeInfo(); }
};

class CQXAssetDecoderTGA : public CQXAssetDecoderImage {
  QX_RTTI_CLASS(CQXAssetDecoderTGA, QX_RTTI_INSTANTIABLE, CQXAssetDecoderImage)

 public:
  const CQXRuntimeTypeInfo& GetRuntimeTypeInfo() const override { return GetClassTypeInfo(); }
};

// PNG images; a nine-patch (a name ending in ".9.png", or the nine-patch flag) keeps its CPU
// bitmap after the upload, since its border is read on the CPU.
class CQXAssetDecoderPNG : public CQXAssetDecoderImage {
  QX_RTTI_CLASS(CQXAssetDecoderPNG, QX_RTTI_INSTANTIABLE, CQXAssetDecoderImage)

 public:
  CQXAssetDecoderPNG();

  std::shared_ptr<CQXAsset> DecodeFromPath(const CQXString& path, const CQXAssetLoadParams* params,
                                           CQXTaskBase* task) override;
  std::shared_ptr<CQXAsset> DecodeFromMemory(const uint8_t* data, size_t size, const CQXAssetLoadParams* params,
                                             CQXTaskBase* task) override;
  const CQXRuntimeTypeInfo& GetRuntimeTypeInfo() const override { return GetClassTypeInfo(); }
};

// The decoders of the other image formats add nothing to the front: each class exists so that its
// format's decoder has a name of its own. The application's start gives each its image decoder
// and extensions.
class CQXAssetDecoderJPG : public CQXAssetDecoderImage {
  QX_RTTI_CLASS(CQXAssetDecoderJPG, QX_RTTI_INSTANTIABLE, CQXAssetDecoderImage)

 public:
  const CQXRuntimeTypeInfo& GetRuntimeTypeInfo() const override { return GetClassTypeInfo(); }
};

class CQXAssetDecoderWEBP : public CQXAssetDecoderImage {
  QX_RTTI_CLASS(CQXAssetDecoderWEBP, QX_RTTI_INSTANTIABLE, CQXAssetDecoderImage)

 public:
  const CQXRuntimeTypeInfo& GetRuntimeTypeInfo() const override { return GetClassTypeInfo(); }
};
