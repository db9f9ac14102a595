#include "asset/decoders/QxImageDecoder.h"

#include <cstdlib>
#include <cstring>

#include "asset/core/QxAssetLoadParams.h"
#include "bitmap/QxBitmap.h"
#include "foundation/diagnostics/QxLog.h"
#include "profiler/QxProfiler.h"
#include "signal/task/QxTask.h"

bool CQXImageDecoder::CanDecode(const uint8_t* data, unsigned size) const {
  if (m_signatures.empty() || m_signatureOffset < 0 || m_signatures.front() == nullptr ||
      m_signatures.front()[0] == '\0' || data == nullptr) {
    return false;
  }
  const size_t offset = static_cast<size_t>(m_signatureOffset);
  for (const char* signature : m_signatures) {
    if (signature == nullptr || signature[0] == '\0') {
      break;
    }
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

void CQXImageDecoder::SetSignatures(std::vector<const char*> signatures, int32_t offset) {
  m_signatures = std::move(signatures);
  m_signatureOffset = offset;
}

bool CQXImageDecoder::ResolveTargetSize(const char* tag, int64_t imageWidth, int64_t imageHeight,
                                        const CQXImageDecodeOptions& options, int& targetWidth, int& targetHeight) {
  if (imageWidth <= 0 || imageHeight <= 0 || imageWidth > kMaxSide || imageHeight > kMaxSide ||
      imageWidth * imageHeight > kMaxPixels) {
    QX_LOG(tag, CQXLogSeverity::Error, "Image of %lld x %lld pixels is too large.", static_cast<long long>(imageWidth),
           static_cast<long long>(imageHeight));
    return false;
  }
  const int64_t width = options.targetWidth == -1 ? imageWidth : options.targetWidth;
  const int64_t height = options.targetHeight == -1 ? imageHeight : options.targetHeight;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || width * height > kMaxPixels) {
    QX_LOG(tag, CQXLogSeverity::Error, "Target size %lld x %lld is not supported.", static_cast<long long>(width),
           static_cast<long long>(height));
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
  targetWidth = static_cast<int>(width);
  targetHeight = static_cast<int>(height);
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
  if (bitmap->GetColorMode() == target) {
    return bitmap;
  }
  return bitmap->CopyAndChangeColorMode(target, dithering);
}

std::unique_ptr<CQXBitmap> CQXImageDecoder::MakeWorkingBitmap(const CQXImageDecodeOptions& options, int targetWidth,
                                                              int targetHeight, const char* tag) {
  auto bitmap = std::make_unique<CQXBitmap>();
  const bool made = options.destinationBitmap != nullptr
                        ? bitmap->SetPixels(options.destinationBitmap->GetData(), targetWidth, targetHeight, false)
                        : bitmap->Create(targetWidth, targetHeight);
  if (!made) {
    QX_LOG(tag, CQXLogSeverity::Error, "Could not allocate pWorkingBitmap.");
    return nullptr;
  }
  return bitmap;
}
