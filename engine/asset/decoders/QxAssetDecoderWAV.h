#pragma once
// Decodes RIFF/WAVE files and blocks into sound assets: uncompressed 8, 16, 24 or 32-bit
// samples become 32-bit floats, resampled to the audio engine's rate (asked of the asset services)
// when the file's rate differs. The channel count stays as in the file.
//
// Threads: keeps no state; any thread may decode. A decode cannot be cancelled.

#include "asset/decoders/QxAssetDecoder.h"

class CQXAssetSound;

class CQXAssetDecoderWAV final : public CQXAssetDecoder {
  QX_RTTI_CLASS(CQXAssetDecoderWAV, QX_RTTI_INSTANTIABLE, CQXAssetDecoder)

 public:
  CQXAssetDecoderWAV();
  ~CQXAssetDecoderWAV() override;

  // At least 12 bytes, "RIFF" and then "WAVE" at byte 8.
  bool CanDecode(const uint8_t* data, size_t size) const override;
  // Takes no load parameters.
  bool SupportsLoadParams(const CQXAssetLoadParams* params) const override;
  std::shared_ptr<CQXAsset> DecodeFromPath(const CQXString& path, const CQXAssetLoadParams* params,
                                           CQXTaskBase* task) override;
  std::shared_ptr<CQXAsset> DecodeFromMemory(const uint8_t* data, size_t size, const CQXAssetLoadParams* params,
                                             CQXTaskBase* task) override;
  // A failed reload leaves the sound as it was.
  bool ReloadFromPath(const std::shared_ptr<CQXAsset>& asset, CQXTaskBase* task) override;
  bool ReloadFromMemory(const std::shared_ptr<CQXAsset>& asset, const uint8_t* data, size_t size,
                        CQXTaskBase* task) override;
  const CQXRuntimeTypeInfo& GetRuntimeTypeInfo() const override { return GetClassTypeInfo(); }

  // Fills the sound from a whole WAV block at the given output rate; false, with the sound
  // unchanged, for data it cannot read. Malformed data is refused without a message.
  static bool ConvertSamples(CQXAssetSound& sound, const uint8_t* data, size_t size, uint32_t outputRate);
};
