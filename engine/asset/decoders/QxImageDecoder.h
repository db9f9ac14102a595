#pragma once
// The pixel-format decoders behind the image asset decoders: each turns a file or a block of one
// image format into a 32-bit bitmap, which the front (QxAssetDecoderImage.h) then converts to the
// colour mode asked for.
//
// Threads: a decoder keeps no per-image state, so one instance decodes on any number of threads.

#include <cstdint>
#include <memory>
#include <vector>

#include "asset/decoders/QxImageDecodeBudget.h"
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

// What one decode produces, and the memory it holds from the image decode budget while it runs.
struct CQXImageDecodePlan {
  int targetWidth = 0;
  int targetHeight = 0;
  CQXImageDecodeBudget::Reservation memory;
};

class CQXImageDecoder {
 public:
  // Images larger than this many pixels (source or target) are refused before decoding.
  static constexpr int64_t kMaxPixels = int64_t{1} << 26;
  // And images wider or taller than this.
  static constexpr int32_t kMaxSide = 16384;
  // The largest texture side assumed while no renderer has said what its device takes: what
  // every GPU of the boxes takes.
  static constexpr int32_t kDefaultMaxTextureSide = 4096;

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

  // The largest side a decoded bitmap may have: the renderer's largest texture side once it has
  // told it (0 or less: kDefaultMaxTextureSide again). Any thread may ask.
  static void SetMaxTextureSide(int32_t side);
  static int32_t GetMaxTextureSide();

  // The target size, the options' with -1 keeping the image's own, without any check.
  static void RequestedSize(int64_t imageWidth, int64_t imageHeight, const CQXImageDecodeOptions& options,
                            int64_t& targetWidth, int64_t& targetHeight);
  // For the pixel-format decoders, once the header is read and before anything of the image is
  // allocated: the size the decode produces and its share of the shared decode budget, for the
  // bitmap (unless the options name a destination) and `workingBytes` more that the decoder holds
  // meanwhile. Files come from the network, so false (logged under the tag, naming the image's
  // size) for an empty or oversize image, a target larger than the largest texture, a destination
  // bitmap that is not a 32-bit bitmap of exactly the target size with packed rows, and a decode
  // larger than the whole budget. A decode that does not fit beside the others waits; false
  // without a message when the task is cancelled meanwhile (acknowledged, as StopRequested does).
  static bool PlanDecode(const char* tag, int64_t imageWidth, int64_t imageHeight, const CQXImageDecodeOptions& options,
                         uint64_t workingBytes, CQXTaskBase* task, CQXImageDecodePlan& plan);
  // Whether the task asked the decode to stop; when it did, the stop is acknowledged on the task
  // (so it ends as cancelled) and recorded for the profiler. Nothing is logged.
  static bool StopRequested(CQXTaskBase* task);
  // The bitmap a decode writes into: a view of the destination bitmap's pixels when the options
  // name one (checked by PlanDecode; the caller keeps the pixels), else a new 32-bit bitmap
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
