#pragma once
// The decoders of the data assets whose content is read whole into main memory: JSON documents,
// shader code, scripts, composition view templates and their timeline sources, translation
// catalogues, and video addresses (which read no video data).
//
// A reload reads the file at the asset's path, but for timeline sources (see below). Load
// parameters are refused by all but the shader-object decoder, which needs
// CQXShaderObjectAssetLoadParams. Templates and timeline sources are read through the installed
// IQXCompositionReader (QxCompositionReader.h); without one they fail.
//
// Threads: the decoders keep no state; any thread may decode.

#include "asset/decoders/QxAssetDecoder.h"

// Declares one data decoder; the differences lie in the source file.
#define QX_DATA_ASSET_DECODER(Class)                                                                               \
  class Class final : public CQXAssetDecoder {                                                                     \
    QX_RTTI_CLASS(Class, QX_RTTI_INSTANTIABLE, CQXAssetDecoder)                                                    \
                                                                                                                   \
   public:                                                                                                         \
    Class();                                                                                                       \
    ~Class() override;                                                                                             \
    bool CanDecode(const uint8_t* data, size_t size) const override;                                               \
    bool SupportsLoadParams(const CQXAssetLoadParams* params) const override;                                      \
    std::shared_ptr<CQXAsset> DecodeFromPath(const CQXString& path, const CQXAssetLoadParams* params,              \
                                             CQXTaskBase* task) override;                                          \
    std::shared_ptr<CQXAsset> DecodeFromMemory(const uint8_t* data, size_t size, const CQXAssetLoadParams* params, \
                                               CQXTaskBase* task) override;                                        \
    bool ReloadFromPath(const std::shared_ptr<CQXAsset>& asset, CQXTaskBase* task) override;                       \
    bool ReloadFromMemory(const std::shared_ptr<CQXAsset>& asset, const uint8_t* data, size_t size,                \
                          CQXTaskBase* task) override;                                                             \
    const CQXRuntimeTypeInfo& GetRuntimeTypeInfo() const override { return GetClassTypeInfo(); }                   \
  }

// "json": blocks whose first and last non-blank bytes are a matching {} or [] pair. A document
// that does not parse logs at DEBUG level.
QX_DATA_ASSET_DECODER(CQXAssetDecoderJSON);
// "vert", "frag": accepts every block, and decodes only with CQXShaderObjectAssetLoadParams, whose
// shader and code types the asset takes.
QX_DATA_ASSET_DECODER(CQXAssetDecoderShaderObject);
// "js": the text as it stands; no block is recognised by its content.
QX_DATA_ASSET_DECODER(CQXAssetDecoderScript);
// "layout": blocks of at least 12 bytes that open with the layout magic. A decoded template gets
// its companion timeline source, the file of the same path ending in ".timeline" instead of its
// extension: the managed asset of that name when there is one, else loaded from that path and
// added to the asset manager under that name. A missing companion is logged and does not fail
// the template. Parameters, if any are given, are ignored with a warning.
QX_DATA_ASSET_DECODER(CQXAssetDecoderTemplate);
// "timeline": blocks of at least 4 bytes that open with the timeline magic. A reload reads the
// file named by the asset's name (the template decoder names the companions it loads by their
// path), or the asset's path when it has no name.
QX_DATA_ASSET_DECODER(CQXAssetDecoderTimelineSource);
// "mo": gettext catalogues of either byte order.
QX_DATA_ASSET_DECODER(CQXAssetDecoderTranslation);
// "mp4": a "file" address of the path; the file is opened only to prove that it exists. Videos
// cannot come from memory.
QX_DATA_ASSET_DECODER(CQXAssetDecoderVideo);

#undef QX_DATA_ASSET_DECODER
