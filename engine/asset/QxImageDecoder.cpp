/*
 * Shared steps for the pixel-format decoders: recognising a block by its leading bytes, settling
 * the output size, providing the bitmap to fill, and converting a finished bitmap to the requested
 * colour mode. A decoder sets its signatures once, then calls ResolveTargetSize before
 * MakeWorkingBitmap, which relies on the sizes and the destination having been checked. Only the
 * signatures and their offset are kept between calls; the rest works on its arguments.
 */
#include "asset/QxImageDecoder.h"

#include <cstdlib>
#include <cstring>

#include "asset/QxAssetLoadParams.h"
#include "bitmap/QxBitmap.h"
#include "foundation/QxLog.h"

bool CQXImageDecoder::CanDecode(const uint8_t* data, unsigned size) const {
  if (m_signatures.empty() || m_signatureOffset < 0 || m_signatures.front() == nullptr ||
      m_signatures.front()[0] == '\0' || data == nullptr) {
    return false;
  }
  const size_t offset = static_cast<size_t>(m_signatureOffset);
  for (const char* signature : m_signatures) {
    // A null or empty entry ends the list; entries after it are not compared.
    if (signature == nullptr || signature[0] == '\0') {
      break;
    }
    // The whole signature must fit: at offset 0, "GIF89a" needs 6 bytes, so a 5-byte block is
    // refused before memcmp could read past its end.
    const size_t length = std::strlen(signature);
    if (offset + length > size) {
      break;
    }
    if (std::memcmp(data + offset, signature, length) == 0) {
      return true;
    }
  }
  return false;
}

// Stores the pointers, not the characters, and takes no lock, so call it before other threads use
// the decoder, as the GIF constructor does.
void CQXImageDecoder::SetSignatures(std::vector<const char*> signatures, int32_t offset) {
  m_signatures = std::move(signatures);
  m_signatureOffset = offset;
}

std::unique_ptr<CQXBitmap> CQXImageDecoder::ApplyColorMode(std::unique_ptr<CQXBitmap> bitmap,
                                                           const CQXImageDecodeOptions* options, bool ninePatch) {
  if (options == nullptr || bitmap == nullptr) {
    return bitmap;
  }
  const auto mode = CQXImageAssetLoadParams::GetEffectiveColorMode(
      static_cast<CQXImageAssetLoadParams::ColorMode>(options->colorMode));
  if (mode == CQXImageAssetLoadParams::Default) {
    QxLog("", "", 0, "CQXImageDecoder", CQXLogSeverity::Fatal,
          "Should not have gotten 'default' load color mode -- this indicates a bug in "
          "CQXImageAssetLoadParams::GetEffectiveColorMode.");
    std::abort();
  }
  CQXBitmap::ColorMode target = CQXBitmap::RGBA8888;
  CQXBitmap::DitheringMode dithering = CQXBitmap::None;
  switch (mode) {
    case CQXImageAssetLoadParams::RGBA4444:
      target = CQXBitmap::RGBA4444;
      break;
    case CQXImageAssetLoadParams::RGBA4444Dithered:
      target = CQXBitmap::RGBA4444;
      dithering = CQXBitmap::FloydSteinberg;
      break;
    case CQXImageAssetLoadParams::RGB565:
      target = CQXBitmap::RGB565;
      break;
    case CQXImageAssetLoadParams::RGB565Dithered:
      target = CQXBitmap::RGB565;
      dithering = CQXBitmap::FloydSteinberg;
      break;
    // The remaining modes keep the RGBA8888 target set above, undithered.
    default:
      break;
  }
  // Dithering would smear the marker pixels of a nine-patch's border.
  if (ninePatch) {
    dithering = CQXBitmap::None;
  }
  // Comparing after the mapping hands a bitmap already in the target format back without a copy,
  // even when a dithered mode was asked for.
  if (bitmap->GetColorMode() == target) {
    return bitmap;
  }
  return bitmap->CopyAndChangeColorMode(target, dithering);
}

bool CQXImageDecoder::ResolveTargetSize(const CQXImageDecodeOptions& options, int64_t width, int64_t height,
                                        const char* tag, int& targetWidth, int& targetHeight) {
  // The sides are bounded before they are multiplied, which keeps the 64-bit product small.
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || width * height > kMaxPixels) {
    QxLog("", "", 0, tag, CQXLogSeverity::Error, "Image of %lld x %lld pixels is too large.",
          static_cast<long long>(width), static_cast<long long>(height));
    return false;
  }
  // Each -1 is replaced on its own, without keeping proportions: a 640 x 480 image with target 320
  // x -1 becomes 320 x 480.
  const int64_t tw = options.targetWidth == -1 ? width : options.targetWidth;
  const int64_t th = options.targetHeight == -1 ? height : options.targetHeight;
  if (tw <= 0 || th <= 0 || tw > kMaxSide || th > kMaxSide || tw * th > kMaxPixels) {
    QxLog("", "", 0, tag, CQXLogSeverity::Error, "Target size %lld x %lld is not supported.",
          static_cast<long long>(tw), static_cast<long long>(th));
    return false;
  }
  // Rows must be unpadded, since a decoder may fill the bitmap with one block copy: 320 pixels
  // wide means a stride of exactly 1280 bytes.
  const CQXBitmap* destination = options.destinationBitmap;
  if (destination != nullptr &&
      (destination->GetDepth() != 32 || destination->GetWidth() != tw || destination->GetHeight() != th ||
       destination->GetStride() != 4 * tw || destination->GetData() == nullptr)) {
    QxLog("", "", 0, tag, CQXLogSeverity::Error, "Destination bitmap must be 32 bits of %lld x %lld pixels.",
          static_cast<long long>(tw), static_cast<long long>(th));
    return false;
  }
  // The outputs are written only on success; a refused size leaves the caller's values alone.
  targetWidth = static_cast<int>(tw);
  targetHeight = static_cast<int>(th);
  return true;
}

std::unique_ptr<CQXBitmap> CQXImageDecoder::MakeWorkingBitmap(const CQXImageDecodeOptions& options, int targetWidth,
                                                              int targetHeight, const char* tag) {
  auto bitmap = std::make_unique<CQXBitmap>();
  // With a destination, the result is a view that does not own the pixels, so the destination must
  // outlive it.
  const bool made = options.destinationBitmap != nullptr
                        ? bitmap->SetPixels(options.destinationBitmap->GetData(), targetWidth, targetHeight, false)
                        : bitmap->Create(targetWidth, targetHeight);
  if (!made) {
    QxLog("", "", 0, tag, CQXLogSeverity::Error, "Could not allocate pWorkingBitmap.");
    return nullptr;
  }
  return bitmap;
}
