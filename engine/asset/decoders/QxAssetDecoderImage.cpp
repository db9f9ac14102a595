/*
 * Turns image files and blocks into texture assets through one replaceable pixel decoder. Decodes
 * and reloads end in one of two DecodeAsset overloads, which pick the options, run the decoder,
 * copy pixels out of a caller's buffer, convert the colour mode and hand the result to the
 * texture. A failure travels as a null bitmap to Finish, which then leaves the texture's bitmap
 * alone. The pixel decoder must be set first: without one the content test refuses and decodes
 * fail. The PNG class installs its own and marks nine-patch textures after the decode.
 */
#include "asset/decoders/QxAssetDecoderImage.h"

#include <mutex>

#include "asset/core/QxAssetLoadParams.h"
#include "asset/decoders/QxImageDecoder.h"
#include "asset/decoders/QxImageDecoderPNG.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxAssetTextureBase.h"
#include "bitmap/QxBitmap.h"
#include "foundation/diagnostics/QxLog.h"
#include "signal/task/QxTask.h"

QX_RTTI_REGISTER(CQXAssetDecoderJPG);
QX_RTTI_REGISTER(CQXAssetDecoderWEBP);

namespace {

const char* const kAssetDecoderImageTag = "CQXAssetDecoderImage::DecodeAsset";

// Shared read-only by the decodes that come without image parameters; a function-local static is
// built once even when several threads arrive together.
const CQXImageDecodeOptions& DefaultOptions() {
  static const CQXImageDecodeOptions options;
  return options;
}

// Options from image load parameters, or false when the parameters are of another kind.
bool OptionsFrom(const CQXAssetDecoderImage& decoder, const CQXAssetLoadParams* params, bool withNinePatch,
                 CQXImageDecodeOptions& options) {
  if (params == nullptr || !decoder.SupportsLoadParams(params)) {
    return false;
  }
  // The cast relies on SupportsLoadParams having matched the runtime type; a subclass that widens
  // that test would break it.
  const auto& image = static_cast<const CQXImageAssetLoadParams&>(*params);
  options.targetWidth = image.GetTargetWidth();
  options.targetHeight = image.GetTargetHeight();
  options.destinationBitmap = image.GetDestinationBitmap();
  options.colorMode = image.GetColorMode();
  // Set for memory blocks alone: for the colour conversion a file is judged by its name, in the
  // path overload of DecodeAsset.
  if (withNinePatch) {
    options.ninePatch = image.IsNinePatch();
  }
  return true;
}

// A decode into a caller's bitmap leaves the pixels there, but the texture outlives the call and
// must not point into the caller's buffer: it gets its own copy.
std::unique_ptr<CQXBitmap> Detach(std::unique_ptr<CQXBitmap> bitmap, const CQXImageDecodeOptions& options) {
  // Comparing the pixel addresses tells whether the decoder really wrote into the caller's buffer;
  // a bitmap with memory of its own is passed on without a copy.
  if (bitmap != nullptr && options.destinationBitmap != nullptr &&
      bitmap->GetData() == options.destinationBitmap->GetData()) {
    return bitmap->Clone();
  }
  return bitmap;
}

bool Finish(CQXAssetTexture& texture, std::unique_ptr<CQXBitmap> bitmap, CQXTaskBase* task, const char* path) {
  // A bitmap that did arrive is kept even if cancellation was requested in the meantime.
  if (bitmap != nullptr) {
    texture.SetBitmap(std::move(bitmap));
    return true;
  }
  // Stopping on request is no error, so it fails without a log line.
  if (task != nullptr && task->IsCancellationRequested()) {
    return false;
  }
  if (path != nullptr) {
    QX_LOG(kAssetDecoderImageTag, CQXLogSeverity::Error, "Image [%s] was not decoded successfully.", path);
  } else {
    QX_LOG(kAssetDecoderImageTag, CQXLogSeverity::Error, "Image was not decoded successfully.");
  }
  return false;
}

// Null for null parameters as well as for those of another class, so callers need a single test.
const CQXImageAssetLoadParams* ImageParams(const CQXAssetLoadParams* params) {
  if (params == nullptr || !params->GetRuntimeTypeInfo().IsA(&CQXImageAssetLoadParams::GetClassTypeInfo())) {
    return nullptr;
  }
  return static_cast<const CQXImageAssetLoadParams*>(params);
}

}  // namespace

// Naming the texture base class rather than CQXAssetTexture lets SupportsType accept requests for
// the base and for classes derived from it.
CQXAssetDecoderImage::CQXAssetDecoderImage() : CQXAssetDecoder(CQXAssetTextureBase::GetClassTypeInfo()) {}

CQXAssetDecoderImage::~CQXAssetDecoderImage() = default;

// No lock guards the swap, so set the decoder before the instance is shared between threads.
void CQXAssetDecoderImage::SetImageDecoder(std::unique_ptr<CQXImageDecoder> decoder) { m_decoder = std::move(decoder); }

bool CQXAssetDecoderImage::CanDecode(const uint8_t* data, size_t size) const {
  if (m_decoder == nullptr) {
    return false;
  }
  // The content test looks at a block's start, so a longer block is as good as its first 4 GiB.
  const unsigned clamped = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(size);
  return m_decoder->CanDecode(data, clamped);
}

bool CQXAssetDecoderImage::SupportsLoadParams(const CQXAssetLoadParams* params) const {
  return ImageParams(params) != nullptr;
}

std::shared_ptr<CQXAsset> CQXAssetDecoderImage::DecodeFromPath(const CQXString& path, const CQXAssetLoadParams* params,
                                                               CQXTaskBase* task) {
  auto texture = std::make_shared<CQXAssetTexture>(path, 0, 0);
  if (!DecodeAsset(*texture, path, params, task)) {
    return nullptr;
  }
  return texture;
}

std::shared_ptr<CQXAsset> CQXAssetDecoderImage::DecodeFromMemory(const uint8_t* data, size_t size,
                                                                 const CQXAssetLoadParams* params, CQXTaskBase* task) {
  auto texture = std::make_shared<CQXAssetTexture>(0);
  if (!DecodeAsset(*texture, data, size, params, task)) {
    return nullptr;
  }
  return texture;
}

bool CQXAssetDecoderImage::ReloadFromPath(const std::shared_ptr<CQXAsset>& asset, CQXTaskBase* task) {
  auto* texture = QxRuntimeCast<CQXAssetTexture>(asset.get());
  if (texture == nullptr) {
    return false;
  }
  // Path and parameters are the ones the texture has recorded; the old bitmap is replaced on
  // success alone.
  return DecodeAsset(*texture, texture->GetPath(), texture->GetLoadParams(), task);
}

bool CQXAssetDecoderImage::ReloadFromMemory(const std::shared_ptr<CQXAsset>& asset, const uint8_t* data, size_t size,
                                            CQXTaskBase* task) {
  auto* texture = QxRuntimeCast<CQXAssetTexture>(asset.get());
  if (texture == nullptr) {
    return false;
  }
  return DecodeAsset(*texture, data, size, texture->GetLoadParams(), task);
}

bool CQXAssetDecoderImage::DecodeAsset(CQXAssetTexture& texture, const CQXString& path,
                                       const CQXAssetLoadParams* params, CQXTaskBase* task) {
  if (m_decoder == nullptr) {
    return Finish(texture, nullptr, task, path.GetCString());
  }
  CQXImageDecodeOptions options;
  const bool given = OptionsFrom(*this, params, false, options);
  const CQXImageDecodeOptions& used = given ? options : DefaultOptions();
  // Detach runs before the colour conversion, so the conversion receives the copy and not a bitmap
  // over the caller's buffer.
  std::unique_ptr<CQXBitmap> bitmap = Detach(m_decoder->Decode(path, used, task), used);
  // A failed decode passes through here as null on its way to Finish, so ApplyColorMode has to
  // accept null.
  bitmap = CQXImageDecoder::ApplyColorMode(std::move(bitmap), &used, path.EndsWith(".9.png"));
  return Finish(texture, std::move(bitmap), task, path.GetCString());
}

bool CQXAssetDecoderImage::DecodeAsset(CQXAssetTexture& texture, const uint8_t* data, size_t size,
                                       const CQXAssetLoadParams* params, CQXTaskBase* task) {
  // The decoder takes the size as an int, so a block of 0x80000000 bytes (2 GiB) or more is
  // refused before the cast.
  if (m_decoder == nullptr || data == nullptr || size > 0x7FFFFFFFu) {
    return Finish(texture, nullptr, task, nullptr);
  }
  CQXImageDecodeOptions options;
  const bool given = OptionsFrom(*this, params, true, options);
  const CQXImageDecodeOptions& used = given ? options : DefaultOptions();
  std::unique_ptr<CQXBitmap> bitmap = Detach(m_decoder->Decode(data, static_cast<int>(size), used, task), used);
  bitmap = CQXImageDecoder::ApplyColorMode(std::move(bitmap), &used, used.ninePatch);
  return Finish(texture, std::move(bitmap), task, nullptr);
}

CQXAssetDecoderPNG::CQXAssetDecoderPNG() {
  SetImageDecoder(std::make_unique<CQXImageDecoderPNG>());
  SetImageExtensions({CQXString("png")});
}

std::shared_ptr<CQXAsset> CQXAssetDecoderPNG::DecodeFromPath(const CQXString& path, const CQXAssetLoadParams* params,
                                                             CQXTaskBase* task) {
  std::shared_ptr<CQXAsset> asset = CQXAssetDecoderImage::DecodeFromPath(path, params, task);
  const CQXImageAssetLoadParams* image = ImageParams(params);
  // For a file either the name or the flag marks a nine-patch. The option is set before the asset
  // is returned, so the caller does not receive it without.
  if (asset != nullptr && (path.EndsWith(".9.png") || (image != nullptr && image->IsNinePatch()))) {
    static_cast<CQXAssetTexture&>(*asset).SetHardwareOption(0);
  }
  return asset;
}

std::shared_ptr<CQXAsset> CQXAssetDecoderPNG::DecodeFromMemory(const uint8_t* data, size_t size,
                                                               const CQXAssetLoadParams* params, CQXTaskBase* task) {
  std::shared_ptr<CQXAsset> asset = CQXAssetDecoderImage::DecodeFromMemory(data, size, params, task);
  const CQXImageAssetLoadParams* image = ImageParams(params);
  // A block has no name, so the flag alone decides.
  if (asset != nullptr && image != nullptr && image->IsNinePatch()) {
    static_cast<CQXAssetTexture&>(*asset).SetHardwareOption(0);
  }
  return asset;
}
