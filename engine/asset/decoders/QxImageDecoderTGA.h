#pragma once
// Truevision TGA images, read by our own code: colour-mapped, true-colour and grey images (16-bit
// grey pixels are grey and alpha), uncompressed or run-length encoded, as 32-bit RGBA with straight
// alpha, at the image's own size or scaled by the nearest neighbour to a target size. The
// descriptor's origin bits are honoured: rows stored top or bottom row first, pixels left to right
// or right to left. A decode cannot be interrupted, and the decoder does not report dimensions.
//
// Files come from the network: the size is checked before the pixels are allocated, and data that
// ends early, a run-length packet reaching past the image, or a colour-map index past the map
// refuses the image.

#include <memory>

#include "asset/decoders/QxImageDecoder.h"

class CQXImageDecoderTGA : public CQXImageDecoder {
 public:
  CQXImageDecoderTGA();

  // A header that describes an image this decoder reads (the format has no signature).
  bool CanDecode(const uint8_t* data, unsigned size) const override;
  // Always false.
  bool GetImageDimensions(const CQXString& path, int& width, int& height) override;
  bool GetImageDimensions(const uint8_t* data, int size, int& width, int& height) override;
  // With a destination bitmap the pixels land in it, and the result is a bitmap over its pixels.
  std::unique_ptr<CQXBitmap> Decode(const uint8_t* data, int size, const CQXImageDecodeOptions& options,
                                    CQXTaskBase* task) override;
  std::unique_ptr<CQXBitmap> Decode(const CQXString& path, const CQXImageDecodeOptions& options,
                                    CQXTaskBase* task) override;
};
