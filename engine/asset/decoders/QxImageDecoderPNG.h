#pragma once
// PNG images through libpng: every colour type and depth (palettes with transparency, 1- to
// 16-bit grey, 16-bit colour, Adam7 interlacing) becomes a 32-bit RGBA bitmap, premultiplied by
// default, at the image's own size or scaled by the nearest neighbour to a target size. A decode
// stops between groups of rows when its task is asked to.
//
// Files come from the network: sizes are checked before anything is allocated, and an error inside
// libpng ends only that decode, with everything it allocated freed.

#include <memory>

#include "asset/decoders/QxImageDecoder.h"

class CQXImageDecoderPNGPriv;

class CQXImageDecoderPNG : public CQXImageDecoder {
 public:
  CQXImageDecoderPNG();
  ~CQXImageDecoderPNG() override;

  bool GetImageDimensions(const CQXString& path, int& width, int& height) override;
  bool GetImageDimensions(const uint8_t* data, int size, int& width, int& height) override;
  std::unique_ptr<CQXBitmap> Decode(const uint8_t* data, int size, const CQXImageDecodeOptions& options,
                                    CQXTaskBase* task) override;
  std::unique_ptr<CQXBitmap> Decode(const CQXString& path, const CQXImageDecodeOptions& options,
                                    CQXTaskBase* task) override;

 private:
  std::unique_ptr<CQXImageDecoderPNGPriv> m_priv;
};
