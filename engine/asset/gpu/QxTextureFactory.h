#pragma once
// Makes texture assets through the asset loader: from an image file, or from an encoded image
// held in memory (a built-in picture). The texture is not added to the asset manager.
//
// Threads: the thread that owns the assets (the main thread).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/string/QxString.h"

class CQXAssetLoadParams;
class CQXAssetTexture;
class CQXAssetTextureBase;
class CQXColor;
class CQXRuntimeTypeInfo;

class CQXTextureFactory {
 public:
  CQXTextureFactory() = delete;

  // The texture of type (CQXAssetTextureBase without one) loaded from path, an asset name that
  // the default locator resolves; empty (logged) when nothing or no texture was loaded. An empty
  // path gives a new empty CQXAssetTexture without loading anything.
  static std::shared_ptr<CQXAssetTextureBase> CreateTexture(const CQXRuntimeTypeInfo& type, const CQXString& path,
                                                            const CQXAssetLoadParams* params = nullptr);
  static std::shared_ptr<CQXAssetTextureBase> CreateTexture(const CQXString& path,
                                                            const CQXAssetLoadParams* params = nullptr);
  // As CreateTexture, with path used as given.
  static std::shared_ptr<CQXAssetTextureBase> CreateTextureFromPath(const CQXRuntimeTypeInfo& type,
                                                                    const CQXString& path,
                                                                    const CQXAssetLoadParams* params = nullptr);
  // The texture decoded from an encoded image in memory (read only during the call); empty,
  // without a message, when no decoder fits, the decode fails or the asset is no texture.
  static std::shared_ptr<CQXAssetTextureBase> CreateTextureFromBitmap(const CQXRuntimeTypeInfo& type,
                                                                      const uint8_t* data, size_t size,
                                                                      const CQXAssetLoadParams* params = nullptr);
  static std::shared_ptr<CQXAssetTextureBase> CreateTextureFromBitmap(const uint8_t* data, size_t size,
                                                                      const CQXAssetLoadParams* params = nullptr);
  // The one-pixel texture of colour, registered with the asset manager under the colour's
  // hexadecimal text (CQXColor::ToHexString, RGBA), so every user of a colour shares one texture:
  // the manager's texture of that name when there is one, else a new one added to it. Without an
  // asset manager the new texture stays unregistered; empty when the manager refuses it.
  static std::shared_ptr<CQXAssetTexture> CreateColorTexture(const CQXColor& color);
};
