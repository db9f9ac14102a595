#pragma once
// JPEG images through libjpeg: colour, grey and CMYK pictures, sequential or progressive, become a
// 32-bit opaque RGBA bitmap at the image's own size or scaled by the nearest neighbour to a target
// size. A decode stops before any scanline when its task is asked to.
//
// Files come from the network: sizes are checked before anything is allocated, an error inside
// libjpeg ends only that decode with everything it allocated freed, and a stream whose coded data
// ends before the picture is complete is refused rather than shown with a grey remainder.

#include <memory>

#include "asset/decoders/QxImageDecoder.h"

class CQXImageDecoderJPG : public CQXImageDecoder {
 public:
  CQXImageDecoderJPG();

  bool GetImageDimensions(const CQXString& path, int& width, int& height) override;
  bool GetImageDimensions(const uint8_t* data, int size, int& width, int& height) override;
  std::unique_ptr<CQXBitmap> Decode(const uint8_t* data, int size, const CQXImageDecodeOptions& options,
                                    CQXTaskBase* task) override;
  std::unique_ptr<CQXBitmap> Decode(const CQXString& path, const CQXImageDecodeOptions& options,
                                    CQXTaskBase* task) override;
};
