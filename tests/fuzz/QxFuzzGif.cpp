// The GIF decoder: any bytes either decode or are refused, and only GIF data decodes (stb_image
// would read other formats too). A decoded bitmap is 32-bit RGBA of the logical screen's size, every pixel is opaque or
// wholly zero, the decode reads the same from a file as from memory, and a decode scaled or into a caller's bitmap
// succeeds alike.

#include <cstdint>
#include <cstring>

#include "QxFuzzEngineLog.h"
#include "QxFuzzSupport.h"
#include "asset/decoders/QxImageDecoderGIF.h"
#include "bitmap/QxBitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QxFuzzInstallEngineLog();
  if (size > (1u << 24)) return 0;
  static CQXImageDecoderGIF decoder;
  const int length = static_cast<int>(size);

  int width = 0, height = 0;
  const bool known = decoder.GetImageDimensions(data, length, width, height);
  CQXImageDecodeOptions options;
  auto bitmap = decoder.Decode(data, length, options, nullptr);
  if (bitmap == nullptr) return 0;
  QX_FUZZ_CHECK(known && decoder.CanDecode(data, static_cast<unsigned>(size)));
  QX_FUZZ_CHECK(bitmap->GetDepth() == 32);
  QX_FUZZ_CHECK(bitmap->GetWidth() == width && bitmap->GetHeight() == height);
  // A few bytes can name a screen of tens of millions of pixels, which the decoder allows: such
  // canvases are decoded once, so that one input does not take seconds.
  if (static_cast<int64_t>(width) * height > (1 << 22)) return 0;
  const uint8_t* p = bitmap->GetData();
  for (int i = 0; i < width * height; ++i, p += 4) {
    QX_FUZZ_CHECK(p[3] == 255 || (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0));
  }

  if (size < 4096) {
    const char* path = QxFuzzScratchPath("input.gif");
    QxFuzzWriteFile(path, data, size);
    auto fromFile = decoder.Decode(CQXString(path), options, nullptr);
    QX_FUZZ_CHECK(fromFile != nullptr && *fromFile == *bitmap);
  }

  // Scaled to a small size taken from the image, into a caller's bitmap of that size.
  CQXBitmap destination;
  QX_FUZZ_CHECK(destination.Create(1 + width % 37, 1 + height % 29));
  options.targetWidth = destination.GetWidth();
  options.targetHeight = destination.GetHeight();
  options.destinationBitmap = &destination;
  auto scaled = decoder.Decode(data, length, options, nullptr);
  QX_FUZZ_CHECK(scaled != nullptr && scaled->GetData() == destination.GetData());
  return 0;
}
