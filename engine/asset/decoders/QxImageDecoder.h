#pragma once
// The pixel-format decoders behind the image asset decoders: each turns a file or a block of one
// image format into a 32-bit bitmap, which the front (QxAssetDecoderImage.h) then converts to the
// colour mode asked for.
//
// Threads: a decoder keeps no per-image state, so one instance decodes on any number of threads.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/string/QxString.h"

class CQXBitmap;
class CQXTaskBase;

// What the front passes to a pixel-format decoder.
struct CQXImageDecodeOptions {
  int32_t targetWidth = -1;
  int32_t targetHeight = -1;
  int32_t bitDepth = 32;
  // Not owned; a 32-bit bitmap of exactly the target size that receives the pixels.
  CQXBitmap* destinationBitmap = nullptr;
  bool premultiplyAlpha = true;
  bool ninePatch = false;
  int32_t colorMode = 0;
};

class CQXImageDecoder {
 public:
  // Images larger than this many pixels (source or target) are refused before decoding.
  static constexpr int64_t kMaxPixels = int64_t{1} << 26;
  // And images wider or taller than this.
  static constexpr int32_t kMaxSide = 16384;

  CQXImageDecoder() = default;
  virtual ~CQXImageDecoder() = default;
  CQXImageDecoder(const CQXImageDecoder&) = delete;
  CQXImageDecoder& operator=(const CQXImageDecoder&) = delete;

  // With signatures: whether one of them lies at the signature offset of the block.
  virtual bool CanDecode(const uint8_t* data, unsigned size) const;
  virtual bool GetImageDimensions(const CQXString& path, int& width, int& height) = 0;
  virtual bool GetImageDimensions(const uint8_t* data, int size, int& width, int& height) = 0;
  // Empty on failure (logged) or when the task's cancellation stopped the decode (not logged).
  virtual std::unique_ptr<CQXBitmap> Decode(const uint8_t* data, int size, const CQXImageDecodeOptions& options,
                                            CQXTaskBase* task) = 0;
  virtual std::unique_ptr<CQXBitmap> Decode(const CQXString& path, const CQXImageDecodeOptions& options,
                                            CQXTaskBase* task) = 0;

  // The bitmap in the options' colour mode (a nine-patch is never dithered); unchanged without
  // options or when it already has that mode, else a converted copy (the source is deleted).
  static std::unique_ptr<CQXBitmap> ApplyColorMode(std::unique_ptr<CQXBitmap> bitmap,
                                                   const CQXImageDecodeOptions* options, bool ninePatch);

  // For the pixel-format decoders: the size a decode produces, the options' target sizes with -1
  // keeping the image's own. Files come from the network, so everything is checked before a pixel
  // is allocated: false (logged under the tag) for an empty or oversize image or target, and for a
  // destination bitmap that is not a 32-bit bitmap of exactly the target size with packed rows.
  static bool ResolveTargetSize(const char* tag, int64_t imageWidth, int64_t imageHeight,
                                const CQXImageDecodeOptions& options, int& targetWidth, int& targetHeight);
  // Whether the task asked the decode to stop; when it did, the stop is acknowledged on the task
  // (so it ends as cancelled) and recorded for the profiler. Nothing is logged.
  static bool StopRequested(CQXTaskBase* task);
  // The bitmap a decode writes into: a view of the destination bitmap's pixels when the options
  // name one (checked by ResolveTargetSize; the caller keeps the pixels), else a new 32-bit bitmap
  // of the target size. Null (logged with the tag) when memory runs out.
  static std::unique_ptr<CQXBitmap> MakeWorkingBitmap(const CQXImageDecodeOptions& options, int targetWidth,
                                                      int targetHeight, const char* tag);

 protected:
  // NUL-terminated strings in static storage, compared at offset; -1 means no signatures.
  void SetSignatures(std::vector<const char*> signatures, int32_t offset);

 private:
  std::vector<const char*> m_signatures;
  int32_t m_signatureOffset = -1;
};
