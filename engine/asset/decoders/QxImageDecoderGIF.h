#pragma once
// GIF images through stb_image: the first frame of a still or animated image (interlaced or not) on
// a canvas of the logical screen's size, as 32-bit RGBA. Pixels of the frame's transparent index
// are (0, 0, 0, 0), and so are canvas pixels that the frame does not cover, whatever background
// index the screen names (as browsers show them). Every other pixel is opaque, so the result is the
// same whether or not alpha is premultiplied. A frame reaching past the screen refuses the image.
// Scaled by the nearest neighbour to a target size. Animation is not decoded, and a decode cannot
// be interrupted.
//
// Files come from the network: only data that starts with a GIF signature reaches stb_image (which
// would otherwise try its readers of other formats on it), and the screen is checked against the
// size limits before stb_image allocates its canvas.

#include <memory>

#include "asset/decoders/QxImageDecoder.h"

class CQXImageDecoderGIF : public CQXImageDecoder {
 public:
  CQXImageDecoderGIF();

  // The logical screen's size.
  bool GetImageDimensions(const CQXString& path, int& width, int& height) override;
  bool GetImageDimensions(const uint8_t* data, int size, int& width, int& height) override;
  // With a destination bitmap the pixels land in it, and the result is a bitmap over its pixels.
  std::unique_ptr<CQXBitmap> Decode(const uint8_t* data, int size, const CQXImageDecodeOptions& options,
                                    CQXTaskBase* task) override;
  std::unique_ptr<CQXBitmap> Decode(const CQXString& path, const CQXImageDecodeOptions& options,
                                    CQXTaskBase* task) override;
};
