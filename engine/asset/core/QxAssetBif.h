#pragma once
// A thumbnail index for trick play: still images taken from a video at a fixed spacing, each
// mapped to its playback time. The asset loads itself on demand and forwards the time lookup and
// the image request to the reader it holds; the reader is shared, so the trick-play thumbnails
// keep it after the asset dropped it.
//
// The reader reaches the asset only through IQXThumbnailIndex, the three things the asset and the
// trick-play thumbnails ask of it.
//
// Threads: the thread that owns the asset (the main thread, or a decode worker before hand-over).
// A loaded reader only answers queries, so any thread may query one it holds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "asset/core/QxAsset.h"

// What the asset and the trick-play thumbnails ask of a thumbnail-index reader.
class IQXThumbnailIndex {
 public:
  virtual ~IQXThumbnailIndex() = default;
  // The bytes the reader holds: the asset's approximate size.
  virtual size_t GetDataSize() const = 0;
  // The index of the image shown at timeMs.
  virtual uint32_t GetIndexForTime(uint64_t timeMs) const = 0;
  // Fills out with the undecoded bytes of the image at index; false when there is none.
  virtual bool GetThumbnailData(uint32_t index, std::vector<uint8_t>* out) const = 0;
};

class CQXAssetBif : public CQXAsset {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAssetBif, QX_RTTI_INSTANTIABLE, CQXAsset)

 public:
  CQXAssetBif();
  ~CQXAssetBif() override;

  // A reader sets the approximate size to its data size; an empty one leaves the size alone.
  void SetBif(const std::shared_ptr<IQXThumbnailIndex>& reader);
  // GetBif, GetThumbnailData and GetIndexForTime load the asset first when it is not loaded.
  // Empty when the load fails.
  const std::shared_ptr<IQXThumbnailIndex>& GetBif();
  // False without a reader.
  bool GetThumbnailData(uint32_t index, std::vector<uint8_t>* out);
  // 0 without a reader.
  uint32_t GetIndexForTime(uint64_t timeMs);

  // Drops the reader and sets the approximate size to 0.
  void ReleaseData() override;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
