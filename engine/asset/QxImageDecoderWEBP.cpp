#include "asset/QxImageDecoderWEBP.h"

#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bitmap/QxBitmap.h"
#include "bitmap/QxBitmapPriv.h"
#include "foundation/QxFile.h"
#include "foundation/QxLog.h"

namespace {

const char* const kTag = "CQXImageDecoderWEBP";
const char* const kPrivTag = "CQXImageDecoderWEBPPriv::DoDecompression";
const char* const kLoadTag = "CQXImageDecoderWEBPPriv::LoadWebPData";

// The length a RIFF container declares for itself (its size field and the 8 bytes before it); a
// bare stream has no such field and is taken as whole.
size_t DeclaredSize(const uint8_t* data, size_t size) {
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBP", 4) != 0) {
    return size;
  }
  const uint32_t riffSize = uint32_t{data[4]} | uint32_t{data[5]} << 8 | uint32_t{data[6]} << 16 |
                            uint32_t{data[7]} << 24;
  return size_t{riffSize} + 8;
}

// Feeds the stream to libwebp's incremental decoder, which writes into the store's pixels (sized
// for the configuration's output). True only when the whole picture was decoded.
bool LoadWebPData(const uint8_t* data, size_t size, CQXBitmapPriv& store, WebPDecoderConfig& config,
                  bool premultiply, CQXTaskBase* task) {
  uint8_t* pixels = store.GetData();
  if (pixels == nullptr) {
    QxLog("", "", 0, kLoadTag, CQXLogSeverity::Error, "GetBits() not supported for this CQXBuffer sub class.");
    return false;
  }
  WebPDecBuffer& output = config.output;
  output.colorspace = config.input.has_alpha != 0 && premultiply ? MODE_rgbA : MODE_RGBA;
  output.is_external_memory = 1;
  output.u.RGBA.rgba = pixels;
  output.u.RGBA.stride = store.GetWidth() * 4;
  output.u.RGBA.size = static_cast<size_t>(output.u.RGBA.stride) * static_cast<size_t>(store.GetHeight());

  WebPIDecoder* decoder = WebPIDecode(data, size, &config);
  if (decoder == nullptr) {
    QxLog("", "", 0, kLoadTag, CQXLogSeverity::Error, "Failed to decode image.");
    return false;
  }
  VP8StatusCode status = VP8_STATUS_SUSPENDED;
  bool failed = false;
  for (size_t fed = 0; fed < size && status == VP8_STATUS_SUSPENDED;) {
    if (CQXImageDecoder::StopRequested(task)) {
      failed = true;
      break;
    }
    fed += std::min(CQXImageDecoderWEBP::kStepBytes, size - fed);
    status = WebPIUpdate(decoder, data, fed);
  }
  // A decoder still waiting for data when the stream is used up has rows it never wrote. The last
  // bytes of a stream are not always needed for the picture, but a container that declares more
  // than arrived was cut short all the same, as libwebp's one-call decoder holds too.
  if (!failed && status == VP8_STATUS_OK && DeclaredSize(data, size) > size) {
    status = VP8_STATUS_NOT_ENOUGH_DATA;
  }
  if (!failed && status != VP8_STATUS_OK) {
    QxLog("", "", 0, kLoadTag, CQXLogSeverity::Error, "Failed to decode image (status: %u).",
          static_cast<unsigned>(status));
    failed = true;
  }
  WebPIDelete(decoder);
  WebPFreeDecBuffer(&output);
  return !failed;
}

// The picture as a 32-bit store of the target size, or in the destination's pixels; null on a
// failure (logged) or a cancellation (not logged).
std::unique_ptr<CQXBitmapPriv> DoDecompression(const uint8_t* data, size_t size, int width, int height,
                                               const CQXImageDecodeOptions& options, CQXTaskBase* task) {
  WebPDecoderConfig config;
  if (WebPInitDecoderConfig(&config) == 0) {
    QxLog("", "", 0, kPrivTag, CQXLogSeverity::Error, "Failed in initialize WebPDecoderConfig.");
    return nullptr;
  }
  if (WebPGetFeatures(data, size, &config.input) != VP8_STATUS_OK) {
    QxLog("", "", 0, kPrivTag, CQXLogSeverity::Error, "WebPGetFeatures failed.");
    return nullptr;
  }
  int targetWidth = 0;
  int targetHeight = 0;
  if (!CQXImageDecoder::ResolveTargetSize(kPrivTag, width, height, options, targetWidth, targetHeight)) {
    return nullptr;
  }
  config.options.use_threads = 1;
  if (options.targetWidth != -1 || options.targetHeight != -1) {
    config.options.use_scaling = 1;
    config.options.scaled_width = targetWidth;
    config.options.scaled_height = targetHeight;
  }

  // libwebp writes four bytes per pixel, so the store is 32-bit whatever depth the options name.
  auto store = std::make_unique<CQXBitmapPriv>();
  CQXBitmap* destination = options.destinationBitmap;
  const bool made = destination != nullptr
                        ? store->SetSizeNoAlloc(targetWidth, targetHeight, 32, true, destination->GetData())
                        : store->Create(targetWidth, targetHeight, 32, config.input.has_alpha != 0);
  if (!made) {
    QxLog("", "", 0, kPrivTag, CQXLogSeverity::Error, "CreateBuffer failed.");
    return nullptr;
  }
  if (!LoadWebPData(data, size, *store, config, options.premultiplyAlpha, task)) {
    return nullptr;
  }
  return store;
}

std::unique_ptr<CQXBitmap> DecodeStream(const uint8_t* data, size_t size, const CQXImageDecodeOptions& options,
                                        CQXTaskBase* task) {
  int width = 0;
  int height = 0;
  if (WebPGetInfo(data, size, &width, &height) == 0) {
    QxLog("", "", 0, kTag, CQXLogSeverity::Error, "Decode - Stream does not specify a webp.");
    return nullptr;
  }
  std::unique_ptr<CQXBitmapPriv> store = DoDecompression(data, size, width, height, options, task);
  return store != nullptr ? CQXBitmap::ConvertTo32Bit(std::move(store)) : nullptr;
}

bool StreamDimensions(const uint8_t* data, size_t size, int& width, int& height) {
  int w = 0;
  int h = 0;
  if (WebPGetInfo(data, size, &w, &h) == 0 || w == 0 || h == 0) {
    QxLog("", "", 0, kTag, CQXLogSeverity::Error, "GetImageDimensions - Could not get image dimensions.");
    return false;
  }
  width = w;
  height = h;
  return true;
}

size_t BlockSize(int size) { return size > 0 ? static_cast<size_t>(size) : 0; }

}  // namespace

bool CQXImageDecoderWEBP::CanDecode(const uint8_t* data, unsigned size) const {
  return data != nullptr && size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

std::unique_ptr<CQXBitmap> CQXImageDecoderWEBP::Decode(const uint8_t* data, int size,
                                                       const CQXImageDecodeOptions& options, CQXTaskBase* task) {
  if (data == nullptr) {
    QxLog("", "", 0, kTag, CQXLogSeverity::Error, "Decode - Pointer to data is null");
    return nullptr;
  }
  return DecodeStream(data, BlockSize(size), options, task);
}

std::unique_ptr<CQXBitmap> CQXImageDecoderWEBP::Decode(const CQXString& path, const CQXImageDecodeOptions& options,
                                                       CQXTaskBase* task) {
  if (path.IsEmpty()) {
    QxLog("", "", 0, kTag, CQXLogSeverity::Error, "Decode - Path specified is null");
    return nullptr;
  }
  const std::vector<uint8_t> bytes = CQXFile::ReadAllBytes(path);
  if (bytes.empty()) {
    return nullptr;
  }
  return DecodeStream(bytes.data(), bytes.size(), options, task);
}

bool CQXImageDecoderWEBP::GetImageDimensions(const CQXString& path, int& width, int& height) {
  if (path.IsEmpty()) {
    QxLog("", "", 0, kTag, CQXLogSeverity::Error, "GetImageDimensions - Path specified is null");
    return false;
  }
  const std::vector<uint8_t> bytes = CQXFile::ReadAllBytes(path);
  return !bytes.empty() && StreamDimensions(bytes.data(), bytes.size(), width, height);
}

bool CQXImageDecoderWEBP::GetImageDimensions(const uint8_t* data, int size, int& width, int& height) {
  return StreamDimensions(data, BlockSize(size), width, height);
}
