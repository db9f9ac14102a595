#pragma once
// BIF thumbnail indexes for trick play: CQXBif reads a whole BIF file (or a block holding one),
// checks its header and index, and then maps a playback time to an image and hands out an
// image's undecoded bytes; CQXAssetDecoderBif makes thumbnail-index assets around one.
//
// A reader refuses an index that does not fit in the data, offsets past its end and times or
// offsets that do not ascend, so every answer lies inside the data. When the end entry comes
// before entry N, the images before it are all the file holds.
//
// Threads: a reader is filled by one thread before it is shared; a loaded reader only answers
// queries, so any number of threads may query it. One being loaded must not be queried.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "asset/core/QxAssetBif.h"
#include "asset/decoders/QxAssetDecoder.h"

class CQXBif final : public IQXThumbnailIndex {
 public:
  // An empty reader: no images, interval 1000 ms.
  CQXBif();
  // Loads the file; a failed load leaves an empty reader.
  explicit CQXBif(const CQXString& path);
  ~CQXBif() override;
  CQXBif(const CQXBif&) = delete;
  CQXBif& operator=(const CQXBif&) = delete;

  // A failure resets the reader (the data may keep the bytes read) and answers false.
  bool LoadFromFile(const CQXString& path);
  bool LoadFromMemory(const uint8_t* data, size_t size);
  // More than 64 bytes that start with the BIF magic.
  static bool IsValidHeader(const uint8_t* data, size_t size);

  // The image whose period [times[i], times[i + 1]) holds timeMs; before the first image 0, after
  // the last image's start the last image; 0 when nothing is loaded.
  uint32_t GetIndexForTime(uint64_t timeMs) const override;
  // Copies the bytes of image index into out; false for a null out, an empty reader or an index
  // past the last image.
  bool GetThumbnailData(uint32_t index, std::vector<uint8_t>* out) const override;
  size_t GetDataSize() const override;
  uint32_t GetImageCount() const;
  uint32_t GetInterval() const;
  // Frees the index and returns to no images, interval 1000; the data bytes stay.
  void Reset();

 private:
  bool Parse();

  struct Priv;
  std::unique_ptr<Priv> m_priv;
};

class CQXAssetDecoderBif final : public CQXAssetDecoder {
  QX_RTTI_CLASS(CQXAssetDecoderBif, QX_RTTI_INSTANTIABLE, CQXAssetDecoder)

 public:
  CQXAssetDecoderBif();
  ~CQXAssetDecoderBif() override;

  bool CanDecode(const uint8_t* data, size_t size) const override;
  // Takes no load parameters.
  bool SupportsLoadParams(const CQXAssetLoadParams* params) const override;
  std::shared_ptr<CQXAsset> DecodeFromPath(const CQXString& path, const CQXAssetLoadParams* params,
                                           CQXTaskBase* task) override;
  std::shared_ptr<CQXAsset> DecodeFromMemory(const uint8_t* data, size_t size, const CQXAssetLoadParams* params,
                                             CQXTaskBase* task) override;
  // A failed reload leaves the asset's reader in place.
  bool ReloadFromPath(const std::shared_ptr<CQXAsset>& asset, CQXTaskBase* task) override;
  bool ReloadFromMemory(const std::shared_ptr<CQXAsset>& asset, const uint8_t* data, size_t size,
                        CQXTaskBase* task) override;
  const CQXRuntimeTypeInfo& GetRuntimeTypeInfo() const override { return GetClassTypeInfo(); }
};
