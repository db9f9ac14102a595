/*
 * Holds the steps that pixel-format decoders share: matching a block's signature, planning a
 * decode, acknowledging a cancellation, making the bitmap to fill and converting its colour mode.
 * PlanDecode comes first, once the image's size is known; its plan carries the budget reservation,
 * so it has to live as long as the memory it accounts for is in use. MakeWorkingBitmap relies on
 * the destination checks made there, and ApplyColorMode takes a finished bitmap. The texture limit
 * is one atomic for the whole process, read anew by each plan.
 */
#include "asset/decoders/QxImageDecoder.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "asset/core/QxAssetLoadParams.h"
#include "bitmap/QxBitmap.h"
#include "foundation/diagnostics/QxLog.h"
#include "profiler/QxProfiler.h"
#include "signal/task/QxTask.h"

bool CQXImageDecoder::CanDecode(const uint8_t* data, unsigned size) const {
  // A decoder that never called SetSignatures has an empty list and offset -1, so it matches
  // nothing.
  if (m_signatures.empty() || m_signatureOffset < 0 || m_signatures.front() == nullptr ||
      m_signatures.front()[0] == '\0' || data == nullptr) {
    return false;
  }
  const size_t offset = static_cast<size_t>(m_signatureOffset);
  for (const char* signature : m_signatures) {
    // A null or empty entry ends the list; comparing zero bytes succeeds, so an empty one would
    // otherwise match every block.
    if (signature == nullptr || signature[0] == '\0') {
      break;
    }
    const size_t length = std::strlen(signature);
    // Tested before memcmp so that no byte past the block is read: a 6-byte signature at offset 0
    // needs at least 6 bytes.
    if (offset + length > size) {
      break;
    }
    if (std::memcmp(data + offset, signature, length) == 0) {
      return true;
    }
  }
  return false;
}

void CQXImageDecoder::SetSignatures(std::vector<const char*> signatures, int32_t offset) {
  m_signatures = std::move(signatures);
  m_signatureOffset = offset;
}

namespace {

// Relaxed order is enough for this number, as it stands alone and publishes no other data.
std::atomic<int32_t> g_maxTextureSide{CQXImageDecoder::kDefaultMaxTextureSide};

// Adding one byte less than a MiB before the shift rounds up: 1 byte shows as 1 MiB and 1048577
// bytes as 2.
unsigned long long MiBRoundedUp(uint64_t bytes) {
  return static_cast<unsigned long long>((bytes + (1u << 20) - 1) >> 20);
}

}  // namespace

void CQXImageDecoder::SetMaxTextureSide(int32_t side) {
  g_maxTextureSide.store(side > 0 ? side : kDefaultMaxTextureSide, std::memory_order_relaxed);
}

int32_t CQXImageDecoder::GetMaxTextureSide() { return g_maxTextureSide.load(std::memory_order_relaxed); }

void CQXImageDecoder::RequestedSize(int64_t imageWidth, int64_t imageHeight, const CQXImageDecodeOptions& options,
                                    int64_t& targetWidth, int64_t& targetHeight) {
  // Each side is chosen alone, with no regard to the aspect ratio: a 400x300 image with target
  // width 100 and height -1 gives 100x300. Zero and other negative values pass through here, and
  // PlanDecode refuses them.
  targetWidth = options.targetWidth == -1 ? imageWidth : options.targetWidth;
  targetHeight = options.targetHeight == -1 ? imageHeight : options.targetHeight;
}

bool CQXImageDecoder::PlanDecode(const char* tag, int64_t imageWidth, int64_t imageHeight,
                                 const CQXImageDecodeOptions& options, uint64_t workingBytes, CQXTaskBase* task,
                                 CQXImageDecodePlan& plan) {
  const auto w = static_cast<long long>(imageWidth);
  const auto h = static_cast<long long>(imageHeight);
  if (imageWidth <= 0 || imageHeight <= 0) {
    QX_LOG(tag, CQXLogSeverity::Error, "Image %lldx%lld has no pixels.", w, h);
    return false;
  }
  // The side tests come first so that the product cannot overflow. The limits themselves are
  // allowed: 16384x4096 is exactly 2^26 pixels and passes, 16384x4097 does not.
  if (imageWidth > kMaxSide || imageHeight > kMaxSide || imageWidth * imageHeight > kMaxPixels) {
    QX_LOG(tag, CQXLogSeverity::Error, "Image %lldx%lld is larger than the largest image decoded (%dx%d, %lld pixels).",
           w, h, kMaxSide, kMaxSide, static_cast<long long>(kMaxPixels));
    return false;
  }
  int64_t width = 0;
  int64_t height = 0;
  RequestedSize(imageWidth, imageHeight, options, width, height);
  if (width <= 0 || height <= 0) {
    QX_LOG(tag, CQXLogSeverity::Error, "Target size %lld x %lld is not supported.", static_cast<long long>(width),
           static_cast<long long>(height));
    return false;
  }
  const int32_t side = GetMaxTextureSide();
  // The pixel limit still counts where the device takes large textures: with a side of 16384, a
  // 16384x16384 target passes both side tests but has 2^28 pixels.
  if (width > side || height > side || width * height > kMaxPixels) {
    if (width == imageWidth && height == imageHeight) {
      QX_LOG(tag, CQXLogSeverity::Error, "Image %lldx%lld is larger than the largest texture (%dx%d).", w, h, side,
             side);
    } else {
      QX_LOG(tag, CQXLogSeverity::Error,
             "Image %lldx%lld decoded to %lldx%lld is larger than the largest texture (%dx%d).", w, h,
             static_cast<long long>(width), static_cast<long long>(height), side, side);
    }
    return false;
  }
  // A caller's bitmap must match before a single row is decoded into it.
  const CQXBitmap* destination = options.destinationBitmap;
  if (destination != nullptr &&
      (destination->GetDepth() != 32 || destination->GetWidth() != width || destination->GetHeight() != height ||
       destination->GetStride() != 4 * width || destination->GetData() == nullptr)) {
    QX_LOG(tag, CQXLogSeverity::Error, "Destination bitmap must be 32 bits of %lld x %lld pixels.",
           static_cast<long long>(width), static_cast<long long>(height));
    return false;
  }
  // A caller's bitmap is memory that exists already, so only a new one is charged, at four bytes a
  // pixel: 1920x1080 takes 8294400 bytes.
  const uint64_t bitmapBytes = destination != nullptr ? 0 : static_cast<uint64_t>(width * height * 4);
  const uint64_t bytes = bitmapBytes + workingBytes;
  CQXImageDecodeBudget& budget = CQXImageDecodeBudget::GetShared();
  // Reserve answers false both for a cancelled task and for a request above the limit.
  // StopRequested tells them apart, so that only the second is logged as an error.
  if (!budget.Reserve(bytes, task, plan.memory)) {
    if (StopRequested(task)) return false;
    QX_LOG(tag, CQXLogSeverity::Error, "Image %lldx%lld is larger than the image decode budget (%llu MiB of %llu MiB).",
           w, h, MiBRoundedUp(bytes), MiBRoundedUp(budget.GetLimit()));
    return false;
  }
  plan.targetWidth = static_cast<int>(width);
  plan.targetHeight = static_cast<int>(height);
  return true;
}

bool CQXImageDecoder::StopRequested(CQXTaskBase* task) {
  if (task == nullptr || !task->IsCancellationRequested()) {
    return false;
  }
  QX_PROFILER_EVENT("Image decode cancelled");
  task->SetCancelled();
  return true;
}

std::unique_ptr<CQXBitmap> CQXImageDecoder::ApplyColorMode(std::unique_ptr<CQXBitmap> bitmap,
                                                           const CQXImageDecodeOptions* options, bool ninePatch) {
  if (options == nullptr || bitmap == nullptr) {
    return bitmap;
  }
  const auto mode = CQXImageAssetLoadParams::GetEffectiveColorMode(
      static_cast<CQXImageAssetLoadParams::ColorMode>(options->colorMode));
  if (mode == CQXImageAssetLoadParams::Default) {
    QX_LOG(
        "CQXImageDecoder", CQXLogSeverity::Fatal,
        "Should not have gotten 'default' load color mode -- this indicates a bug in " "CQXImageAssetLoadParams::GetEffectiveColorMode.");
    std::abort();
  }
  // Modes without a case below keep this target, 32 bits without dithering.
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
    default:
      break;
  }
  // Dithering would smear the marker pixels of a nine-patch's border.
  if (ninePatch) {
    dithering = CQXBitmap::None;
  }
  // Dithering only serves a conversion, so a bitmap already in RGB565 comes back as it is even
  // when the dithered mode was asked for.
  if (bitmap->GetColorMode() == target) {
    return bitmap;
  }
  return bitmap->CopyAndChangeColorMode(target, dithering);
}

std::unique_ptr<CQXBitmap> CQXImageDecoder::MakeWorkingBitmap(const CQXImageDecodeOptions& options, int targetWidth,
                                                              int targetHeight, const char* tag) {
  auto bitmap = std::make_unique<CQXBitmap>();
  // The last argument false makes the bitmap a view that does not free the pixels, so the caller's
  // bitmap must outlive the one returned.
  const bool made = options.destinationBitmap != nullptr
                        ? bitmap->SetPixels(options.destinationBitmap->GetData(), targetWidth, targetHeight, false)
                        : bitmap->Create(targetWidth, targetHeight);
  if (!made) {
    QX_LOG(tag, CQXLogSeverity::Error, "Could not allocate pWorkingBitmap.");
    return nullptr;
  }
  return bitmap;
}
