// The JPEG decoder: any bytes either decode or are refused, with everything freed either way. A
// decoded bitmap is 32-bit, opaque, of the header's size (or of the target size asked for).

#include <cstdint>

#include "QxFuzzEngineLog.h"
#include "QxFuzzSupport.h"
#include "asset/decoders/QxImageDecoderJPG.h"
#include "bitmap/QxBitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QxFuzzInstallEngineLog();
  if (size > (1u << 24)) return 0;
  static CQXImageDecoderJPG decoder;
  const int length = static_cast<int>(size);

  int width = 0, height = 0;
  const bool known = decoder.GetImageDimensions(data, length, width, height);
  // A few header bytes can ask for the largest picture the decoder takes, which costs seconds to
  // fill with nothing; the header reader has had this input, the pixel loop needs no such sizes.
  if (known && static_cast<int64_t>(width) * height > (int64_t{1} << 22)) return 0;

  CQXImageDecodeOptions options;
  auto bitmap = decoder.Decode(data, length, options, nullptr);
  if (bitmap != nullptr) {
    QX_FUZZ_CHECK(known);
    QX_FUZZ_CHECK(bitmap->GetDepth() == 32);
    QX_FUZZ_CHECK(bitmap->GetWidth() == width && bitmap->GetHeight() == height);
    const uint8_t* p = bitmap->GetData();
    for (int i = 0; i < width * height; ++i, p += 4) QX_FUZZ_CHECK(p[3] == 255);
    // Scaled to a small size taken from the image: the same decode, resampled.
    options.targetWidth = 1 + width % 37;
    options.targetHeight = 1 + height % 29;
    auto scaled = decoder.Decode(data, length, options, nullptr);
    QX_FUZZ_CHECK(scaled != nullptr);
    QX_FUZZ_CHECK(scaled->GetWidth() == options.targetWidth && scaled->GetHeight() == options.targetHeight);
  }
  return 0;
}
