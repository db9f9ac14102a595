#include "asset/QxImageDecoderGIF.h"

#include <stb_image.h>

#include <cstdio>
#include <cstring>

#include "bitmap/QxBitmap.h"
#include "foundation/QxFileSystem.h"
#include "foundation/QxLog.h"

namespace {

const char* const kDecodeTag = "CQXImageDecoderGIF::Decode";
const char* const kDimensionsTag = "CQXImageDecoderGIF::GetImageDimensions";
// stb_image delivers red, green, blue and alpha whatever the file holds.
constexpr int kComponents = 4;

struct StbFree {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};
using StbPixels = std::unique_ptr<stbi_uc, StbFree>;

// The bytes of one image: an open file, read from its start, or the caller's block.
struct Input {
  FILE* file = nullptr;
  const uint8_t* data = nullptr;
  int size = 0;
};

// stb_image picks its reader by content and reads many formats; the GIF decoder hands it GIFs only.
bool IsGif(const CQXImageDecoder& decoder, const Input& input) {
  if (input.file == nullptr) {
    return decoder.CanDecode(input.data, static_cast<unsigned>(input.size));
  }
  uint8_t head[8];
  const size_t read = std::fread(head, 1, sizeof head, input.file);
  return QxSeekFile(input.file, 0, QxSeekStart) == 0 && decoder.CanDecode(head, static_cast<unsigned>(read));
}

// The logical screen's size; stb_image leaves a file where it found it.
bool ReadScreen(const Input& input, int& width, int& height) {
  int components = 0;
  if (input.file != nullptr) {
    return stbi_info_from_file(input.file, &width, &height, &components) != 0;
  }
  return stbi_info_from_memory(input.data, input.size, &width, &height, &components) != 0;
}

StbPixels Load(const Input& input, int& width, int& height) {
  int components = 0;
  if (input.file != nullptr) {
    return StbPixels(stbi_load_from_file(input.file, &width, &height, &components, kComponents));
  }
  return StbPixels(stbi_load_from_memory(input.data, input.size, &width, &height, &components, kComponents));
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
    pixels.release();
    return bitmap;
  }
  std::unique_ptr<CQXBitmap> result = CQXImageDecoder::MakeWorkingBitmap(options, targetWidth, targetHeight, kDecodeTag);
  if (result == nullptr) {
    return nullptr;
  }
  if (sameSize) {
    std::memcpy(result->GetData(), pixels.get(), static_cast<size_t>(width) * static_cast<size_t>(height) * kComponents);
    return result;
  }
  CQXBitmap source;
  if (!source.SetPixels(pixels.get(), width, height, false)) {
    return nullptr;
  }
  result->Blit(source);
  return result;
}

std::unique_ptr<CQXBitmap> DecodeInput(const CQXImageDecoder& decoder, const Input& input,
                                       const CQXImageDecodeOptions& options) {
  int width = 0;
  int height = 0;
  if (!IsGif(decoder, input) || !ReadScreen(input, width, height)) {
    QxLog("", "", 0, kDecodeTag, CQXLogSeverity::Error, "Failed to load.");
    return nullptr;
  }
  int targetWidth = 0;
  int targetHeight = 0;
  if (!CQXImageDecoder::ResolveTargetSize(kDecodeTag, width, height, options, targetWidth, targetHeight)) {
    return nullptr;
  }
  // The size checked above must be the size decoded: a file may change between the two reads.
  int loadedWidth = 0;
  int loadedHeight = 0;
  StbPixels pixels = Load(input, loadedWidth, loadedHeight);
  if (pixels == nullptr || loadedWidth != width || loadedHeight != height) {
    QxLog("", "", 0, kDecodeTag, CQXLogSeverity::Error, "Failed to load.");
    return nullptr;
  }
  return BuildBitmap(std::move(pixels), width, height, targetWidth, targetHeight, options);
}

bool ReadDimensions(const CQXImageDecoder& decoder, const Input& input, int& width, int& height) {
  int screenWidth = 0;
  int screenHeight = 0;
  if (!IsGif(decoder, input) || !ReadScreen(input, screenWidth, screenHeight) || screenWidth <= 0 ||
      screenHeight <= 0) {
    QxLog("", "", 0, kDimensionsTag, CQXLogSeverity::Error, "Failed to load.");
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
                                                      CQXTaskBase*) {
  if (path.IsEmpty()) {
    QxLog("", "", 0, kDecodeTag, CQXLogSeverity::Error, "No filename given.");
    return nullptr;
  }
  Input input;
  input.file = QxOpenFile(path, "rb");
  if (input.file == nullptr) {
    QxLog("", "", 0, kDecodeTag, CQXLogSeverity::Error, "Failed to load.");
    return nullptr;
  }
  std::unique_ptr<CQXBitmap> bitmap = DecodeInput(*this, input, options);
  QxCloseFile(input.file);
  return bitmap;
}

std::unique_ptr<CQXBitmap> CQXImageDecoderGIF::Decode(const uint8_t* data, int size,
                                                      const CQXImageDecodeOptions& options, CQXTaskBase*) {
  if (data == nullptr || size <= 0) {
    QxLog("", "", 0, kDecodeTag, CQXLogSeverity::Error, "Failed to load.");
    return nullptr;
  }
  Input input;
  input.data = data;
  input.size = size;
  return DecodeInput(*this, input, options);
}

bool CQXImageDecoderGIF::GetImageDimensions(const CQXString& path, int& width, int& height) {
  if (path.IsEmpty()) {
    QxLog("", "", 0, kDimensionsTag, CQXLogSeverity::Error, "No filename given.");
    return false;
  }
  Input input;
  input.file = QxOpenFile(path, "rb");
  if (input.file == nullptr) {
    QxLog("", "", 0, kDimensionsTag, CQXLogSeverity::Error, "Failed to load.");
    return false;
  }
  const bool read = ReadDimensions(*this, input, width, height);
  QxCloseFile(input.file);
  return read;
}

bool CQXImageDecoderGIF::GetImageDimensions(const uint8_t* data, int size, int& width, int& height) {
  if (data == nullptr || size <= 0) {
    QxLog("", "", 0, kDimensionsTag, CQXLogSeverity::Error, "Failed to load.");
    return false;
  }
  Input input;
  input.data = data;
  input.size = size;
  return ReadDimensions(*this, input, width, height);
}
