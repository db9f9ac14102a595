// The WebP decoder: any bytes either decode whole or are refused, with everything freed either
// way. A decoded bitmap is 32-bit of the stream's size (or of the target size asked for), and the
// pixels of a stream that declares alpha are premultiplied: no colour above its alpha. (A lossless
// stream whose header says it has no alpha still delivers the alpha its pixels carry, straight.)

#include <webp/decode.h>

#include <cstdint>

#include "QxFuzzEngineLog.h"
#include "QxFuzzSupport.h"
#include "asset/decoders/QxImageDecoderWEBP.h"
#include "bitmap/QxBitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QxFuzzInstallEngineLog();
  if (size > (1u << 24)) return 0;
  static CQXImageDecoderWEBP decoder;
  const int length = static_cast<int>(size);

  int width = 0, height = 0;
  const bool known = decoder.GetImageDimensions(data, length, width, height);
  // Large pictures from a few bytes only cost time; the header reader has had this input.
  if (known && static_cast<int64_t>(width) * height > (int64_t{1} << 22)) return 0;

  CQXImageDecodeOptions options;
  auto bitmap = decoder.Decode(data, length, options, nullptr);
  if (bitmap != nullptr) {
    QX_FUZZ_CHECK(known);
    QX_FUZZ_CHECK(bitmap->GetDepth() == 32);
    QX_FUZZ_CHECK(bitmap->GetWidth() == width && bitmap->GetHeight() == height);
    WebPBitstreamFeatures features;
    QX_FUZZ_CHECK(WebPGetFeatures(data, size, &features) == VP8_STATUS_OK);
    const uint8_t* p = bitmap->GetData();
    for (int i = 0; features.has_alpha != 0 && i < width * height; ++i, p += 4) {
      QX_FUZZ_CHECK(p[0] <= p[3] && p[1] <= p[3] && p[2] <= p[3]);
    }
    options.targetWidth = 1 + width % 37;
    options.targetHeight = 1 + height % 29;
    options.premultiplyAlpha = false;
    auto scaled = decoder.Decode(data, length, options, nullptr);
    QX_FUZZ_CHECK(scaled != nullptr);
    QX_FUZZ_CHECK(scaled->GetWidth() == options.targetWidth && scaled->GetHeight() == options.targetHeight);
  }
  return 0;
}
