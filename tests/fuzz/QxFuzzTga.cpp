// The TGA decoder: any bytes either decode or are refused. A decoded bitmap is 32-bit RGBA of the
// header's size; the decode reads the same from a file as from memory, and a decode scaled or into
// a caller's bitmap succeeds alike, at the own size with the same pixels.

#include <cstdint>
#include <cstring>

#include "QxFuzzEngineLog.h"
#include "QxFuzzSupport.h"
#include "asset/decoders/QxImageDecoderTGA.h"
#include "bitmap/QxBitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QxFuzzInstallEngineLog();
  if (size > (1u << 24)) return 0;
  static CQXImageDecoderTGA decoder;
  const int length = static_cast<int>(size);
  decoder.CanDecode(data, static_cast<unsigned>(size));

  CQXImageDecodeOptions options;
  auto bitmap = decoder.Decode(data, length, options, nullptr);
  if (bitmap == nullptr) return 0;
  QX_FUZZ_CHECK(size >= 20);
  const int width = data[12] | data[13] << 8;
  const int height = data[14] | data[15] << 8;
  QX_FUZZ_CHECK(bitmap->GetDepth() == 32);
  QX_FUZZ_CHECK(bitmap->GetWidth() == width && bitmap->GetHeight() == height);

  // Run-length packets make a few kilobytes into millions of pixels: such images are decoded once.
  if (static_cast<int64_t>(width) * height > (1 << 22)) return 0;

  if (size < 4096) {
    const char* path = QxFuzzScratchPath("input.tga");
    QxFuzzWriteFile(path, data, size);
    auto fromFile = decoder.Decode(CQXString(path), options, nullptr);
    QX_FUZZ_CHECK(fromFile != nullptr && *fromFile == *bitmap);
  }

  CQXBitmap same;
  QX_FUZZ_CHECK(same.Create(width, height));
  options.destinationBitmap = &same;
  auto into = decoder.Decode(data, length, options, nullptr);
  QX_FUZZ_CHECK(into != nullptr && into->GetData() == same.GetData());
  QX_FUZZ_CHECK(std::memcmp(same.GetData(), bitmap->GetData(), static_cast<size_t>(bitmap->GetDataSize())) == 0);

  options.destinationBitmap = nullptr;
  options.targetWidth = 1 + width % 37;
  options.targetHeight = 1 + height % 29;
  auto scaled = decoder.Decode(data, length, options, nullptr);
  QX_FUZZ_CHECK(scaled != nullptr);
  QX_FUZZ_CHECK(scaled->GetWidth() == options.targetWidth && scaled->GetHeight() == options.targetHeight);
  return 0;
}
