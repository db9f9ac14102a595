#include "asset/decoders/QxImageDecoderGIF.h"

#include <stb_image.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bitmap/QxBitmap.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxFile.h"

namespace {

const char* const kGifDecodeTag = "CQXImageDecoderGIF::Decode";
const char* const kDimensionsTag = "CQXImageDecoderGIF::GetImageDimensions";
// stb_image delivers red, green, blue and alpha whatever the file holds.
constexpr int kComponents = 4;

struct StbFree {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};
using StbPixels = std::unique_ptr<stbi_uc, StbFree>;

// Where the logical screen descriptor names its background colour index.
constexpr size_t kBackgroundIndexOffset = 11;

// The bytes of one image, read by stb_image through callbacks so that a read past the end is seen:
// stb_image hands out zeros there itself, and a GIF cut short would decode as a whole picture
// with the missing part filled in. The screen's background index reads as 0: given another,
// stb_image paints the canvas outside the first frame in that colour map entry, opaque and with red
// and blue exchanged, where browsers leave the canvas transparent (as stb_image does for index 0).
class GifInput {
 public:
  GifInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  // Reads again from the start and forgets that the end was reached.
  void Rewind() {
    m_position = 0;
    m_ranOut = false;
  }
  // Whether stb_image asked for bytes past the end since the last rewind.
  bool RanOut() const { return m_ranOut; }
  const uint8_t* Data() const { return m_data; }
  size_t Size() const { return m_size; }

  static const stbi_io_callbacks kCallbacks;

 private:
  static int Read(void* user, char* destination, int size) {
    auto* input = static_cast<GifInput*>(user);
    const size_t count = std::min(static_cast<size_t>(std::max(size, 0)), input->m_size - input->m_position);
    if (count > 0) std::memcpy(destination, input->m_data + input->m_position, count);
    if (input->m_position <= kBackgroundIndexOffset && kBackgroundIndexOffset - input->m_position < count) {
      destination[kBackgroundIndexOffset - input->m_position] = 0;
    }
    input->m_position += count;
    if (count == 0 && size > 0) input->m_ranOut = true;
    return static_cast<int>(count);
  }
  // A skip past the end counts as a read there.
  static void Skip(void* user, int count) {
    auto* input = static_cast<GifInput*>(user);
    const int64_t to = static_cast<int64_t>(input->m_position) + count;
    if (to > static_cast<int64_t>(input->m_size)) input->m_ranOut = true;
    input->m_position = static_cast<size_t>(std::clamp<int64_t>(to, 0, static_cast<int64_t>(input->m_size)));
  }
  static int AtEnd(void* user) {
    const auto* input = static_cast<const GifInput*>(user);
    return input->m_position >= input->m_size ? 1 : 0;
  }

  const uint8_t* m_data;
  size_t m_size;
  size_t m_position = 0;
  bool m_ranOut = false;
};

const stbi_io_callbacks GifInput::kCallbacks = {GifInput::Read, GifInput::Skip, GifInput::AtEnd};

// stb_image picks its reader by content and reads many formats; the GIF decoder hands it GIFs only.
bool IsGif(const CQXImageDecoder& decoder, const GifInput& input) {
  return decoder.CanDecode(input.Data(), static_cast<unsigned>(std::min<size_t>(input.Size(), UINT32_MAX)));
}

// The logical screen's size.
bool ReadScreen(GifInput& input, int& width, int& height) {
  input.Rewind();
  int components = 0;
  return stbi_info_from_callbacks(&GifInput::kCallbacks, &input, &width, &height, &components) != 0;
}

// The first frame; none when its data was cut short.
StbPixels Load(GifInput& input, int& width, int& height) {
  input.Rewind();
  int components = 0;
  StbPixels pixels(stbi_load_from_callbacks(&GifInput::kCallbacks, &input, &width, &height, &components, kComponents));
  if (input.RanOut()) pixels.reset();
  return pixels;
}

// The first frame at the target size. Without a destination bitmap and at the image's own size
// the result adopts stb_image's buffer without a copy: the library allocates it with malloc and
// its stbi_image_free is free, which is how a bitmap frees a buffer it owns. Otherwise the pixels
// are copied or scaled into the working bitmap (a view of the destination's pixels when there is
// one) and stb_image's buffer is released.
std::unique_ptr<CQXBitmap> BuildBitmap(StbPixels pixels, int width, int height, int targetWidth, int targetHeight,
                                       const CQXImageDecodeOptions& options) {
  const bool sameSize = targetWidth == width && targetHeight == height;
  if (options.destinationBitmap == nullptr && sameSize) {
    auto bitmap = std::make_unique<CQXBitmap>();
    if (!bitmap->SetPixels(pixels.get(), width, height, true)) {
      return nullptr;
    }
    static_cast<void>(pixels.release());
    return bitmap;
  }
  std::unique_ptr<CQXBitmap> result =
      CQXImageDecoder::MakeWorkingBitmap(options, targetWidth, targetHeight, kGifDecodeTag);
  if (result == nullptr) {
    return nullptr;
  }
  if (sameSize) {
    std::memcpy(result->GetData(), pixels.get(),
                static_cast<size_t>(width) * static_cast<size_t>(height) * kComponents);
    return result;
  }
  CQXBitmap source;
  if (!source.SetPixels(pixels.get(), width, height, false)) {
    return nullptr;
  }
  result->Blit(source);
  return result;
}

std::unique_ptr<CQXBitmap> DecodeInput(const CQXImageDecoder& decoder, GifInput& input,
                                       const CQXImageDecodeOptions& options, CQXTaskBase* task) {
  int width = 0;
  int height = 0;
  if (!IsGif(decoder, input) || !ReadScreen(input, width, height)) {
    QX_LOG(kGifDecodeTag, CQXLogSeverity::Error, "Failed to load.");
    return nullptr;
  }
  // stb_image holds the canvas, the background and a byte per pixel of history; the canvas becomes
  // the bitmap when nothing is scaled into another.
  int64_t requestedWidth = 0;
  int64_t requestedHeight = 0;
  CQXImageDecoder::RequestedSize(width, height, options, requestedWidth, requestedHeight);
  const bool adopted = options.destinationBitmap == nullptr && requestedWidth == width && requestedHeight == height;
  const uint64_t area = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  CQXImageDecodePlan plan;
  if (!CQXImageDecoder::PlanDecode(kGifDecodeTag, width, height, options, area * (adopted ? 5 : 9), task, plan)) {
    return nullptr;
  }
  const int targetWidth = plan.targetWidth;
  const int targetHeight = plan.targetHeight;
  // The decode must give the size checked above.
  int loadedWidth = 0;
  int loadedHeight = 0;
  StbPixels pixels = Load(input, loadedWidth, loadedHeight);
  if (pixels == nullptr || loadedWidth != width || loadedHeight != height) {
    QX_LOG(kGifDecodeTag, CQXLogSeverity::Error, "Failed to load.");
    return nullptr;
  }
  return BuildBitmap(std::move(pixels), width, height, targetWidth, targetHeight, options);
}

bool ReadDimensions(const CQXImageDecoder& decoder, GifInput& input, int& width, int& height) {
  int screenWidth = 0;
  int screenHeight = 0;
  if (!IsGif(decoder, input) || !ReadScreen(input, screenWidth, screenHeight) || screenWidth <= 0 ||
      screenHeight <= 0) {
    QX_LOG(kDimensionsTag, CQXLogSeverity::Error, "Failed to load.");
    return false;
  }
  width = screenWidth;
  height = screenHeight;
  return true;
}

}  // namespace

CQXImageDecoderGIF::CQXImageDecoderGIF() {
  static const char kGif89a[] = "GIF89a";
  static const char kGif87a[] = "GIF87a";
  SetSignatures({kGif89a, kGif87a}, 0);
}

std::unique_ptr<CQXBitmap> CQXImageDecoderGIF::Decode(const CQXString& path, const CQXImageDecodeOptions& options,
                                                      CQXTaskBase* task) {
  if (path.IsEmpty()) {
    QX_LOG(kGifDecodeTag, CQXLogSeverity::Error, "No filename given.");
    return nullptr;
  }
  const std::vector<uint8_t> bytes = CQXFile::ReadAllBytes(path, nullptr, false);
  if (bytes.empty()) {
    QX_LOG(kGifDecodeTag, CQXLogSeverity::Error, "Failed to load.");
    return nullptr;
  }
  GifInput input(bytes.data(), bytes.size());
  return DecodeInput(*this, input, options, task);
}

std::unique_ptr<CQXBitmap> CQXImageDecoderGIF::Decode(const uint8_t* data, int size,
                                                      const CQXImageDecodeOptions& options, CQXTaskBase* task) {
  if (data == nullptr || size <= 0) {
    QX_LOG(kGifDecodeTag, CQXLogSeverity::Error, "Failed to load.");
    return nullptr;
  }
  GifInput input(data, static_cast<size_t>(size));
  return DecodeInput(*this, input, options, task);
}

bool CQXImageDecoderGIF::GetImageDimensions(const CQXString& path, int& width, int& height) {
  if (path.IsEmpty()) {
    QX_LOG(kDimensionsTag, CQXLogSeverity::Error, "No filename given.");
    return false;
  }
  const std::vector<uint8_t> bytes = CQXFile::ReadAllBytes(path, nullptr, false);
  if (bytes.empty()) {
    QX_LOG(kDimensionsTag, CQXLogSeverity::Error, "Failed to load.");
    return false;
  }
  GifInput input(bytes.data(), bytes.size());
  return ReadDimensions(*this, input, width, height);
}

bool CQXImageDecoderGIF::GetImageDimensions(const uint8_t* data, int size, int& width, int& height) {
  if (data == nullptr || size <= 0) {
    QX_LOG(kDimensionsTag, CQXLogSeverity::Error, "Failed to load.");
    return false;
  }
  GifInput input(data, static_cast<size_t>(size));
  return ReadDimensions(*this, input, width, height);
}
