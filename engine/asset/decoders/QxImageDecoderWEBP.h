#pragma once
// WebP images through libwebp: lossy and lossless pictures, with or without alpha, become a 32-bit
// RGBA bitmap (alpha premultiplied by default) at the image's own size or at a target size through
// libwebp's own scaler. libwebp writes straight into the bitmap's pixels in one call; a decode whose
// task was asked to stop before that call does not start.
//
// Files come from the network: sizes are checked before anything is allocated, and a stream that
// ends before the picture is complete is refused, never returned with undecoded pixels.

#include <memory>

#include "asset/decoders/QxImageDecoder.h"

class CQXImageDecoderWEBP : public CQXImageDecoder {
 public:
  CQXImageDecoderWEBP() = default;

  // At least 12 bytes, "RIFF" at 0 and "WEBP" at 8.
  bool CanDecode(const uint8_t* data, unsigned size) const override;
  bool GetImageDimensions(const CQXString& path, int& width, int& height) override;
  bool GetImageDimensions(const uint8_t* data, int size, int& width, int& height) override;
  std::unique_ptr<CQXBitmap> Decode(const uint8_t* data, int size, const CQXImageDecodeOptions& options,
                                    CQXTaskBase* task) override;
  std::unique_ptr<CQXBitmap> Decode(const CQXString& path, const CQXImageDecodeOptions& options,
                                    CQXTaskBase* task) override;
};
