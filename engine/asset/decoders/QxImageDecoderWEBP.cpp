#include "asset/decoders/QxImageDecoderWEBP.h"

#include <webp/decode.h>

#include <cstring>
#include <vector>

#include "bitmap/QxBitmap.h"
#include "bitmap/QxBitmapPriv.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxFile.h"

namespace {

const char* const kImageDecoderWEBPTag = "CQXImageDecoderWEBP";
const char* const kWebpPrivTag = "CQXImageDecoderWEBPPriv::DoDecompression";
const char* const kLoadTag = "CQXImageDecoderWEBPPriv::LoadWebPData";

// Decodes the whole stream in one call straight into the store's pixels (sized for the
// configuration's output). True only when the whole picture was decoded: libwebp's one-call
// decoder refuses a stream that ends before the picture does, and a container that declares more
// than arrived. The data is all in memory, so feeding it in steps would only cost time (each step
// redoes the rows it left unfinished); a decode is therefore cancelled before it starts, not within.
bool LoadWebPData(const uint8_t* data, size_t size, CQXBitmapPriv& store, WebPDecoderConfig& config, bool premultiply,
                  CQXTaskBase* task) {
  uint8_t* pixels = store.GetData();
  if (pixels == nullptr) {
    QX_LOG(kLoadTag, CQXLogSeverity::Error, "GetBits() not supported for this CQXBuffer sub class.");
    return false;
  }
  if (CQXImageDecoder::StopRequested(task)) {
    return false;
  }
  WebPDecBuffer& output = config.output;
  output.colorspace = config.input.has_alpha != 0 && premultiply ? MODE_rgbA : MODE_RGBA;
  output.is_external_memory = 1;
  output.u.RGBA.rgba = pixels;
  output.u.RGBA.stride = store.GetWidth() * 4;
  output.u.RGBA.size = static_cast<size_t>(output.u.RGBA.stride) * static_cast<size_t>(store.GetHeight());
  const VP8StatusCode status = WebPDecode(data, size, &config);
  WebPFreeDecBuffer(&output);
  if (status != VP8_STATUS_OK) {
    QX_LOG(kLoadTag, CQXLogSeverity::Error, "Failed to decode image (status: %u).", static_cast<unsigned>(status));
    return false;
  }
  return true;
}

// The picture as a 32-bit store of the target size, or in the destination's pixels; null on a
// failure (logged) or a cancellation (not logged).
std::unique_ptr<CQXBitmapPriv> DoDecompression(const uint8_t* data, size_t size, int width, int height,
                                               const CQXImageDecodeOptions& options, CQXTaskBase* task) {
  WebPDecoderConfig config;
  if (WebPInitDecoderConfig(&config) == 0) {
    QX_LOG(kWebpPrivTag, CQXLogSeverity::Error, "Failed in initialize WebPDecoderConfig.");
    return nullptr;
  }
  if (WebPGetFeatures(data, size, &config.input) != VP8_STATUS_OK) {
    QX_LOG(kWebpPrivTag, CQXLogSeverity::Error, "WebPGetFeatures failed.");
    return nullptr;
  }
  // A lossless picture (and a lossy one's alpha plane) is decoded whole at its own size before it
  // is scaled.
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const uint64_t working = config.input.format == 1 ? (config.input.has_alpha != 0 ? pixels : 0) : pixels * 4;
  CQXImageDecodePlan plan;
  if (!CQXImageDecoder::PlanDecode(kWebpPrivTag, width, height, options, working, task, plan)) {
    return nullptr;
  }
  const int targetWidth = plan.targetWidth;
  const int targetHeight = plan.targetHeight;
  // Decodes run on the loader's pool, several at a time: a thread of libwebp's own per decode
  // would only add the cost of handing rows between threads.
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
    QX_LOG(kWebpPrivTag, CQXLogSeverity::Error, "CreateBuffer failed.");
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
    QX_LOG(kImageDecoderWEBPTag, CQXLogSeverity::Error, "Decode - Stream does not specify a webp.");
    return nullptr;
  }
  std::unique_ptr<CQXBitmapPriv> store = DoDecompression(data, size, width, height, options, task);
  return store != nullptr ? CQXBitmap::ConvertTo32Bit(std::move(store)) : nullptr;
}

bool StreamDimensions(const uint8_t* data, size_t size, int& width, int& height) {
  int w = 0;
  int h = 0;
  if (WebPGetInfo(data, size, &w, &h) == 0 || w == 0 || h == 0) {
    QX_LOG(kImageDecoderWEBPTag, CQXLogSeverity::Error, "GetImageDimensions - Could not get image dimensions.");
    return false;
  }
  width = w;
  height = h;
  return true;
}

size_t WebpBlockSize(int size) { return size > 0 ? static_cast<size_t>(size) : 0; }

}  // namespace

bool CQXImageDecoderWEBP::CanDecode(const uint8_t* data, unsigned size) const {
  return data != nullptr && size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

std::unique_ptr<CQXBitmap> CQXImageDecoderWEBP::Decode(const uint8_t* data, int size,
                                                       const CQXImageDecodeOptions& options, CQXTaskBase* task) {
  if (data == nullptr) {
    QX_LOG(kImageDecoderWEBPTag, CQXLogSeverity::Error, "Decode - Pointer to data is null");
    return nullptr;
  }
  return DecodeStream(data, WebpBlockSize(size), options, task);
}

std::unique_ptr<CQXBitmap> CQXImageDecoderWEBP::Decode(const CQXString& path, const CQXImageDecodeOptions& options,
                                                       CQXTaskBase* task) {
  if (path.IsEmpty()) {
    QX_LOG(kImageDecoderWEBPTag, CQXLogSeverity::Error, "Decode - Path specified is null");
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
    QX_LOG(kImageDecoderWEBPTag, CQXLogSeverity::Error, "GetImageDimensions - Path specified is null");
    return false;
  }
  const std::vector<uint8_t> bytes = CQXFile::ReadAllBytes(path);
  return !bytes.empty() && StreamDimensions(bytes.data(), bytes.size(), width, height);
}

bool CQXImageDecoderWEBP::GetImageDimensions(const uint8_t* data, int size, int& width, int& height) {
  return StreamDimensions(data, WebpBlockSize(size), width, height);
}
