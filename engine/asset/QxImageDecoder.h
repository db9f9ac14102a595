#pragma once
// The pixel-format decoders behind the image asset decoders: each turns a file or a block of one
// image format into a 32-bit bitmap, which the front (QxAssetDecoderImage.h) then converts to the
// colour mode asked for.
//
// Threads: a decoder keeps no per-image state, so one instance decodes on any number of threads.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/QxString.h"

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

 protected:
  // NUL-terminated strings in static storage, compared at offset; -1 means no signatures.
  void SetSignatures(std::vector<const char*> signatures, int32_t offset);

 private:
  std::vector<const char*> m_signatures;
  int32_t m_signatureOffset = -1;
};
