#include "asset/QxImageDecoderGIF.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bitmap/QxBitmap.h"
#include "foundation/QxFileSystem.h"
#include "foundation/QxLog.h"

namespace {

const char* const kDecodeTag = "CQXImageDecoderGIF::Decode";
const char* const kDimensionsTag = "CQXImageDecoderGIF::GetImageDimensions";

// Where giflib's reads come from: an open file, or the caller's block.
struct Input {
  FILE* file = nullptr;
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
};

int ReadInput(GifFileType* gif, GifByteType* destination, int length) {
  auto* input = static_cast<Input*>(gif->UserData);
  if (length <= 0) {
    return 0;
  }
  if (input->file != nullptr) {
    return static_cast<int>(std::fread(destination, 1, static_cast<size_t>(length), input->file));
  }
  const size_t count = std::min(static_cast<size_t>(length), input->size - input->at);
  std::memcpy(destination, input->data + input->at, count);
  input->at += count;
  return static_cast<int>(count);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifReader = std::unique_ptr<GifFileType, GifCloser>;

// giflib's reader over the input, with the screen descriptor read; null when the input is no GIF.
GifReader Open(Input& input) {
  int error = 0;
  return GifReader(DGifOpen(&input, ReadInput, &error));
}

struct FreeDeleter {
  void operator()(uint8_t* pixels) const { std::free(pixels); }
};
using PixelBuffer = std::unique_ptr<uint8_t, FreeDeleter>;

// The transparent index of a graphic control extension, or the one given when the extension is
// another one or malformed. Reads the extension's remaining sub-blocks either way.
bool ReadExtension(GifFileType* gif, int& transparent) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
    return false;
  }
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
    GraphicsControlBlock control;
    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
      transparent = control.TransparentColor;
    }
  }
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
      return false;
    }
  }
  return true;
}

// Reads the frame whose descriptor was just read onto the zeroed canvas. A frame reaching past the
// canvas is clipped to it; interlaced rows arrive in the four passes of the format.
bool ReadFrame(GifFileType* gif, int transparent, uint8_t* canvas, int canvasWidth, int canvasHeight) {
  const GifImageDesc& frame = gif->Image;
  if (frame.Width <= 0 || frame.Height <= 0 || frame.Width > CQXImageDecoder::kMaxSide ||
      frame.Height > CQXImageDecoder::kMaxSide) {
    return false;
  }
  const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (map == nullptr || map->Colors == nullptr) {
    return false;
  }
  std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
  static constexpr int kPassStart[] = {0, 4, 2, 1};
  static constexpr int kPassStep[] = {8, 8, 4, 2};
  const int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = frame.Interlace ? kPassStart[pass] : 0;
    const int step = frame.Interlace ? kPassStep[pass] : 1;
    for (int row = start; row < frame.Height; row += step) {
      if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) {
        return false;
      }
      const int y = frame.Top + row;
      for (int column = 0; column < frame.Width; ++column) {
        const int index = line[static_cast<size_t>(column)];
        if (index == transparent) {
          continue;
        }
        if (index >= map->ColorCount) {
          return false;
        }
        const int x = frame.Left + column;
        if (x >= canvasWidth || y >= canvasHeight) {
          continue;
        }
        const GifColorType& color = map->Colors[index];
        uint8_t* out = canvas + (static_cast<size_t>(y) * canvasWidth + x) * 4;
        out[0] = color.Red;
        out[1] = color.Green;
        out[2] = color.Blue;
        out[3] = 255;
      }
    }
  }
  return true;
}

// The first frame on a canvas of the screen's size (malloc'd, for a bitmap to adopt); null on any
// error. Records before the first image are read only for its transparent index, and the canvas
// is allocated only once that image's descriptor has been read.
PixelBuffer ReadFirstFrame(GifFileType* gif) {
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
      return nullptr;
    }
    if (record == EXTENSION_RECORD_TYPE) {
      if (!ReadExtension(gif, transparent)) {
        return nullptr;
      }
      continue;
    }
    // The end of the data, or a record the format does not know, before any image.
    if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) == GIF_ERROR) {
      return nullptr;
    }
    const size_t bytes = static_cast<size_t>(gif->SWidth) * static_cast<size_t>(gif->SHeight) * 4;
    PixelBuffer canvas(static_cast<uint8_t*>(std::calloc(bytes, 1)));
    if (canvas == nullptr || !ReadFrame(gif, transparent, canvas.get(), gif->SWidth, gif->SHeight)) {
      return nullptr;
    }
    return canvas;
  }
}

// The canvas at the target size. Without a destination bitmap and at the image's own size the
// result adopts the canvas without a copy; otherwise the canvas is copied or scaled into the
// working bitmap (a view of the destination's pixels when there is one).
std::unique_ptr<CQXBitmap> BuildBitmap(PixelBuffer pixels, int width, int height, int targetWidth,
                                       int targetHeight, const CQXImageDecodeOptions& options) {
  auto source = std::make_unique<CQXBitmap>();
  if (!source->SetPixels(pixels.get(), width, height, true)) {
    return nullptr;
  }
  pixels.release();
  const bool sameSize = targetWidth == width && targetHeight == height;
  if (options.destinationBitmap == nullptr && sameSize) {
    return source;
  }
  std::unique_ptr<CQXBitmap> result = CQXImageDecoder::MakeWorkingBitmap(options, targetWidth, targetHeight, kDecodeTag);
  if (result == nullptr) {
    return nullptr;
  }
  if (sameSize) {
    std::memcpy(result->GetData(), source->GetData(), static_cast<size_t>(source->GetDataSize()));
  } else {
    result->Blit(*source);
  }
  return result;
}

std::unique_ptr<CQXBitmap> DecodeInput(Input& input, const CQXImageDecodeOptions& options) {
  GifReader gif = Open(input);
  int targetWidth = 0;
  int targetHeight = 0;
  if (gif == nullptr) {
    QxLog("", "", 0, kDecodeTag, CQXLogSeverity::Error, "Failed to load.");
    return nullptr;
  }
  if (!CQXImageDecoder::ResolveTargetSize(kDecodeTag, gif->SWidth, gif->SHeight, options, targetWidth,
                                          targetHeight)) {
    return nullptr;
  }
  PixelBuffer pixels = ReadFirstFrame(gif.get());
  std::unique_ptr<CQXBitmap> bitmap =
      pixels == nullptr ? nullptr
                        : BuildBitmap(std::move(pixels), gif->SWidth, gif->SHeight, targetWidth, targetHeight, options);
  if (bitmap == nullptr) {
    QxLog("", "", 0, kDecodeTag, CQXLogSeverity::Error, "Failed to load.");
  }
  return bitmap;
}

bool ReadDimensions(Input& input, int& width, int& height) {
  GifReader gif = Open(input);
  if (gif == nullptr || gif->SWidth <= 0 || gif->SHeight <= 0) {
    QxLog("", "", 0, kDimensionsTag, CQXLogSeverity::Error, "Failed to load.");
    return false;
  }
  width = gif->SWidth;
  height = gif->SHeight;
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
  std::unique_ptr<CQXBitmap> bitmap = DecodeInput(input, options);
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
  input.size = static_cast<size_t>(size);
  return DecodeInput(input, options);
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
  const bool read = ReadDimensions(input, width, height);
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
  input.size = static_cast<size_t>(size);
  return ReadDimensions(input, width, height);
}
