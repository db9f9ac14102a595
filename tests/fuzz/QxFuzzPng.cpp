// The PNG decoder: any bytes either decode or are refused, with everything freed either way. A
// decoded bitmap is 32-bit RGBA of the header's size (or of the target size asked for), and
// premultiplied pixels never have a colour above their alpha.

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "QxFuzzEngineLog.h"
#include "QxFuzzSupport.h"
#include "asset/decoders/QxImageDecoderPNG.h"
#include "bitmap/QxBitmap.h"

namespace {

// Mutations almost always break a chunk's CRC, which stops libpng at the first chunk; with the
// CRCs made right again the mutated bytes reach the header checks, the inflater and the filters.
std::vector<uint8_t> WithFixedCrcs(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  size_t at = 8;
  while (at + 12 <= bytes.size()) {
    const uint32_t length =
        uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    if (length > bytes.size() - at - 12) break;
    const uLong crc = crc32(0, bytes.data() + at + 4, static_cast<uInt>(length + 4));
    uint8_t* out = bytes.data() + at + 8 + length;
    out[0] = static_cast<uint8_t>(crc >> 24);
    out[1] = static_cast<uint8_t>(crc >> 16);
    out[2] = static_cast<uint8_t>(crc >> 8);
    out[3] = static_cast<uint8_t>(crc);
    at += 12 + length;
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* raw, size_t size) {
  QxFuzzInstallEngineLog();
  if (size > (1u << 24)) return 0;
  // An input whose last byte is odd is read as it is, so that broken CRCs are read too.
  const std::vector<uint8_t> fixed = WithFixedCrcs(raw, size);
  const uint8_t* data = size > 0 && (raw[size - 1] & 1) != 0 ? raw : fixed.data();
  static CQXImageDecoderPNG decoder;
  const int length = static_cast<int>(size);

  int width = 0, height = 0;
  const bool known = decoder.GetImageDimensions(data, length, width, height);

  CQXImageDecodeOptions options;
  auto bitmap = decoder.Decode(data, length, options, nullptr);
  if (bitmap != nullptr) {
    QX_FUZZ_CHECK(known);
    QX_FUZZ_CHECK(bitmap->GetDepth() == 32);
    QX_FUZZ_CHECK(bitmap->GetWidth() == width && bitmap->GetHeight() == height);
    const uint8_t* p = bitmap->GetData();
    for (int i = 0; i < width * height; ++i, p += 4) {
      QX_FUZZ_CHECK(p[0] <= p[3] && p[1] <= p[3] && p[2] <= p[3]);
    }
    // Scaled to a small size taken from the image: the same decode, resampled.
    options.targetWidth = 1 + width % 37;
    options.targetHeight = 1 + height % 29;
    options.premultiplyAlpha = false;
    auto scaled = decoder.Decode(data, length, options, nullptr);
    QX_FUZZ_CHECK(scaled != nullptr);
    QX_FUZZ_CHECK(scaled->GetWidth() == options.targetWidth && scaled->GetHeight() == options.targetHeight);
  }
  return 0;
}
