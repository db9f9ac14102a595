/*
 * Turns a PNG from a file or a memory block into an RGBA bitmap through libpng, optionally scaled
 * and premultiplied, or reads only its width and height. Each entry point wraps its source in an
 * Input and passes it with an empty DecodeState to RunDecode or ReadDimensions, which arm the
 * setjmp recovery before libpng starts reading. libpng then pulls bytes through ReadInput, and
 * FollowChunks checks each chunk header among them. DoDecompression gathers all source rows first,
 * and LoadPngData converts them into the bitmap afterwards. What a decode allocates hangs on
 * DecodeState, so Release can clear it after success, refusal, cancellation or a jump.
 */
#include "asset/decoders/QxImageDecoderPNG.h"

#include <png.h>

#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "bitmap/QxBitmap.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxFileSystem.h"
#include "signal/task/QxTask.h"

namespace {

const char* const kDecodeTag = "CQXImageDecoderPNG::Decode";
const char* const kAllocTag = "(CQXImageDecoderPNG::Decode";
// Rows read between two cancellation checks: a larger group checks less often but answers a stop
// request later.
constexpr int kRowGroup = 20;

// Where libpng's reads come from: an open file read from its start, or the caller's block. Both
// know their total size, against which each chunk's declared length is checked as its header
// passes: libpng allocates the declared length of a text chunk before it reads the bytes, so a
// file of a few dozen bytes could otherwise claim gigabytes.
struct Input {
  FILE* file = nullptr;
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  // Bytes delivered so far. For a memory block it is also the offset of the next read, so only
  // FollowChunks may advance it, once per read.
  uint64_t position = 0;
  // Where the next chunk header starts (the signature takes the first 8 bytes) and its bytes as
  // they pass.
  uint64_t nextChunk = 8;
  uint8_t header[8] = {};

  // Follows the chunk layout through bytes just delivered, in stream order.
  void FollowChunks(png_structp png, const uint8_t* bytes, size_t length);
};

// The first chunk as an example: the 8 signature bytes end at 8, so the loop does not run. The
// next 8 bytes are the IHDR header; it declares 13, and nextChunk moves from 8 to 8 + 12 + 13 =
// 33. Reads of the data and CRC end at or before 33 and are only counted.
void Input::FollowChunks(png_structp png, const uint8_t* bytes, size_t length) {
  const uint64_t end = position + length;
  while (nextChunk < end) {
    // Only the part of the header that lies within this delivery is copied. A header split over
    // two reads is completed by the second, because the bytes already stored stay in place.
    const uint64_t from = nextChunk > position ? nextChunk : position;
    const uint64_t to = nextChunk + sizeof header < end ? nextChunk + sizeof header : end;
    for (uint64_t at = from; at < to; ++at) header[at - nextChunk] = bytes[at - position];
    if (to < nextChunk + sizeof header) break;
    const uint32_t declared = png_get_uint_32(header);
    // Header, data and CRC must all be present.
    if (nextChunk + 12 > size || declared > size - nextChunk - 12) {
      char kind[5] = {};
      for (size_t i = 0; i < 4; ++i) {
        // The type bytes come from the file, so anything that is not a letter is logged as a
        // question mark.
        kind[i] = std::isalpha(header[4 + i]) != 0 ? static_cast<char>(header[4 + i]) : '?';
      }
      QX_LOG(kDecodeTag, CQXLogSeverity::Error, "Chunk [%s] declares %u bytes, but only %llu follow its header.", kind,
             declared, static_cast<unsigned long long>(size > nextChunk + 8 ? size - nextChunk - 8 : 0));
      // Does not return: it jumps to the recovery in RunDecode or ReadDimensions, before libpng
      // can act on the declared length.
      png_error(png, "chunk length exceeds the data");
    }
    // The 12 bytes are length, type and CRC, 4 each. The sum is made in 64 bits, so a large
    // declared length cannot wrap it.
    nextChunk += 12 + uint64_t{declared};
  }
  position = end;
}

void ReadInput(png_structp png, png_bytep destination, png_size_t length) {
  auto* input = static_cast<Input*>(png_get_io_ptr(png));
  if (input->file != nullptr) {
    if (std::fread(destination, 1, length, input->file) != length) png_error(png, "Read Error");
  } else {
    // Compares with what is left instead of adding to position, so a huge length cannot overflow.
    // Position never passes size here, since each earlier read met the same test.
    if (length > input->size - input->position) png_error(png, "tried to read out-of-bounds memory");
    std::memcpy(destination, input->data + input->position, length);
  }
  // Must follow the copy, which still needs the old position and fills the bytes examined here.
  input->FollowChunks(png, destination, length);
}

// Everything one decode allocates. It lives in the frame that holds the setjmp recovery and is
// only changed by the callees, so after a longjmp its fields are read from memory as they were
// left, and the recovery frees whatever exists.
struct DecodeState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_infop endInfo = nullptr;
  png_bytepp rows = nullptr;
  png_uint_32 rowCount = 0;
  // Owned by this state until RunDecode takes it over on success.
  CQXBitmap* bitmap = nullptr;
  CQXImageDecodePlan plan;
};

// Replaces libpng's default handler, which would print warnings to stderr.
void SilentWarning(png_structp, png_const_charp) {}

void FreeRows(DecodeState& state) {
  if (state.rows != nullptr) {
    for (png_uint_32 i = 0; i < state.rowCount; ++i) {
      // A row that was never allocated is null, which png_free ignores.
      png_free(state.png, state.rows[i]);
    }
    png_free(state.png, state.rows);
    state.rows = nullptr;
    state.rowCount = 0;
  }
}

// Frees every part of a decode that ended, however it ended.
void Release(DecodeState& state) {
  // The rows go first because png_free needs the read structure that is destroyed below.
  FreeRows(state);
  delete state.bitmap;
  state.bitmap = nullptr;
  state.plan.memory.Release();
  if (state.png != nullptr) {
    png_destroy_read_struct(&state.png, state.info != nullptr ? &state.info : nullptr,
                            state.endInfo != nullptr ? &state.endInfo : nullptr);
  }
  state.png = nullptr;
  state.info = nullptr;
  state.endInfo = nullptr;
}

// Read structure and both info structures; false (logged) when one cannot be had.
bool CreateStructs(DecodeState& state) {
  // The null error handler selects libpng's own, which ends in a longjmp to the buffer the caller
  // arms. On a failure below, the structures already made stay in the state for the caller to
  // release.
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, SilentWarning);
  if (state.png == nullptr) {
    QX_LOG(kAllocTag, CQXLogSeverity::Error, "Could not allocate png read struct.");
    return false;
  }
  // A header naming a larger side makes png_read_info raise an error, before any row is allocated.
  png_set_user_limits(state.png, CQXImageDecoderPNG::kMaxSide, CQXImageDecoderPNG::kMaxSide);
  state.info = png_create_info_struct(state.png);
  if (state.info == nullptr) {
    QX_LOG(kAllocTag, CQXLogSeverity::Error, "Could not allocate png info struct.");
    return false;
  }
  state.endInfo = png_create_info_struct(state.png);
  if (state.endInfo == nullptr) {
    QX_LOG(kAllocTag, CQXLogSeverity::Error, "Could not allocate png end info struct.");
    return false;
  }
  return true;
}

// Rounds down: colour 200 with alpha 128 gives 25600 / 255 = 100. Alpha 255 leaves the colour
// unchanged and alpha 0 makes it 0.
inline uint8_t Premultiply(uint8_t c, uint8_t a) { return static_cast<uint8_t>(c * a / 255); }

// One source pixel of `channels` bytes as RGBA.
inline void ConvertPixel(const uint8_t* s, int channels, bool premultiply, uint8_t* d) {
  switch (channels) {
    case 1:
      d[0] = d[1] = d[2] = s[0];
      d[3] = 255;
      break;
    case 2: {
      const uint8_t g = premultiply ? Premultiply(s[0], s[1]) : s[0];
      d[0] = d[1] = d[2] = g;
      d[3] = s[1];
      break;
    }
    case 3:
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = 255;
      break;
    default:
      if (premultiply) {
        d[0] = Premultiply(s[0], s[3]);
        d[1] = Premultiply(s[1], s[3]);
        d[2] = Premultiply(s[2], s[3]);
      } else {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      }
      d[3] = s[3];
      break;
  }
}

bool LoadPngData(CQXBitmap& bitmap, int width, int height, int targetWidth, int targetHeight, bool premultiply,
                 png_structp png, png_infop info, png_bytepp rows) {
  uint8_t* out = bitmap.GetData();
  if (out == nullptr) {
    QX_LOG("(CQXImageDecoderPNGPriv::LoadPngData", CQXLogSeverity::Error,
           "GetBits() not supported for this CQXBuffer sub class.");
    return false;
  }
  const int pixelSize = (png_get_bit_depth(png, info) * png_get_channels(png, info)) % 256;
  if (pixelSize != 8 && pixelSize != 16 && pixelSize != 24 && pixelSize != 32) {
    QX_LOG("CQXImageDecoderPNGPriv::LoadPngData", CQXLogSeverity::Error, "Color depth of image not supported.");
    return false;
  }
  // Samples are 8 bits wide by now, so bytes per pixel equal channels: 24 bits are 3 channels, RGB
  // without alpha.
  const int channels = pixelSize / 8;
  if (targetWidth == width && targetHeight == height) {
    for (int y = 0; y < height; ++y) {
      const uint8_t* s = rows[y];
      for (int x = 0; x < width; ++x, s += channels, out += 4) {
        ConvertPixel(s, channels, premultiply, out);
      }
    }
    return true;
  }
  // Source pixels per target pixel. Shrinking 5 columns to 2 steps by 2.5 and takes columns 0 and
  // 2; stretching 2 to 4 steps by 0.5 and takes 0, 0, 1, 1.
  const double stepX = static_cast<double>(width) / targetWidth;
  const double stepY = static_cast<double>(height) / targetHeight;
  double sourceY = 0.0;
  for (int j = 0; j < targetHeight; ++j, sourceY += stepY) {
    int sy = static_cast<int>(sourceY);
    if (sy >= height) sy = height - 1;  // rounding of the accumulated steps
    const uint8_t* row = rows[sy];
    double sourceX = 0.0;
    for (int i = 0; i < targetWidth; ++i, sourceX += stepX, out += 4) {
      int sx = static_cast<int>(sourceX);
      if (sx >= width) sx = width - 1;
      ConvertPixel(row + static_cast<size_t>(sx) * channels, channels, premultiply, out);
    }
  }
  return true;
}

// Reads the image connected to state.png into state.bitmap. False on a refusal (logged) or a
// cancellation (not logged); libpng errors leave through the caller's setjmp recovery.
bool DoDecompression(DecodeState& state, const CQXImageDecodeOptions& options, CQXTaskBase* task) {
  png_structp png = state.png;
  png_infop info = state.info;
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  CQXBitmap* destination = options.destinationBitmap;

  // Gives 7 passes for an interlaced image and 1 otherwise. It has to precede
  // png_read_update_info, like the transformations below.
  const int passes = png_set_interlace_handling(png);
  // Turns palette indices into RGB, grey of fewer than 8 bits into 8, and a transparency chunk
  // into an alpha channel.
  png_set_expand(png);
  png_set_strip_16(png);
  // Brings info up to date with the transformations, so that the row size here and the channel
  // count in LoadPngData describe the converted rows.
  png_read_update_info(png, info);

  const png_size_t rowBytes = png_get_rowbytes(png, info);
  // The whole image is held as rows beside the bitmap.
  if (!CQXImageDecoder::PlanDecode("CQXImageDecoderPNGPriv::DoDecompression", width, height, options,
                                   static_cast<uint64_t>(rowBytes) * height, task, state.plan)) {
    return false;
  }
  // Refuses rows of more than 4 bytes per pixel before they are allocated: at width 10, 40 bytes
  // pass and 44 do not.
  if (rowBytes == 0 || rowBytes / 4 > width ||
      static_cast<uint64_t>(rowBytes) * height > 4 * CQXImageDecoderPNG::kMaxPixels) {
    QX_LOG("CQXImageDecoderPNGPriv::DoDecompression", CQXLogSeverity::Error, "Color depth of image not supported.");
    return false;
  }
  const int targetWidth = state.plan.targetWidth;
  const int targetHeight = state.plan.targetHeight;
  // The table must start zeroed: if a row allocation below fails and jumps, FreeRows walks all
  // rowCount entries and has to find null in the unused ones.
  state.rows = static_cast<png_bytepp>(png_calloc(png, sizeof(png_bytep) * height));
  state.rowCount = height;
  for (png_uint_32 y = 0; y < height; ++y) {
    state.rows[y] = static_cast<png_bytep>(png_malloc(png, rowBytes));
  }

  for (int pass = 0; pass < passes; ++pass) {
    // Every pass gets the same rows, since an interlaced pass fills in only its own pixels and
    // leaves the others as they were. A height of 50 is read in groups of 20, 20 and 10.
    for (png_uint_32 y = 0; y < height; y += kRowGroup) {
      if (CQXImageDecoder::StopRequested(task)) {
        return false;
      }
      const png_uint_32 count = height - y < static_cast<png_uint_32>(kRowGroup) ? height - y : kRowGroup;
      png_read_rows(png, state.rows + y, nullptr, count);
    }
  }
  // Reads on to the end chunk, so damage after the pixel data also fails the decode.
  png_read_end(png, info);

  // Up to here pixels have gone only into the rows, so an image that fails or is cancelled while
  // being read writes none of them into the destination bitmap.
  state.bitmap = new CQXBitmap();
  bool made = false;
  if (destination != nullptr) {
    made = state.bitmap->SetPixels(destination->GetData(), targetWidth, targetHeight, false);
  } else {
    made = state.bitmap->Create(targetWidth, targetHeight);
  }
  if (!made) {
    QX_LOG("CQXImageDecoderPNGPriv::DoDecompression", CQXLogSeverity::Error, "Could not allocate pWorkingBitmap.");
    return false;
  }
  return LoadPngData(*state.bitmap, static_cast<int>(width), static_cast<int>(height), targetWidth, targetHeight,
                     options.premultiplyAlpha, png, info, state.rows);
}

// Runs the decode of the input with the setjmp recovery in this frame.
std::unique_ptr<CQXBitmap> RunDecode(DecodeState& state, Input& input, const CQXImageDecodeOptions& options,
                                     CQXTaskBase* task) {
  if (!CreateStructs(state)) {
    Release(state);
    return nullptr;
  }
  // Needs the read structure, which holds the jump buffer, and must be armed before any call that
  // can raise a libpng error. The state lives in the caller's frame, so it is intact after the
  // jump.
  if (setjmp(png_jmpbuf(state.png)) != 0) {
    QX_LOG(kDecodeTag, CQXLogSeverity::Error, "Error signaled in PNG library code.");
    Release(state);
    return nullptr;
  }
  png_set_read_fn(state.png, &input, ReadInput);
  if (!DoDecompression(state, options, task)) {
    Release(state);
    return nullptr;
  }
  std::unique_ptr<CQXBitmap> bitmap(state.bitmap);
  // Cleared before Release, which would otherwise delete the bitmap being returned.
  state.bitmap = nullptr;
  Release(state);
  return bitmap;
}

// Reads the header for its size; libpng errors give false.
bool ReadDimensions(DecodeState& state, Input& input, const char* tag, int& width, int& height) {
  // On failure width and height keep the caller's values, as they are assigned only after the
  // header was read.
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, SilentWarning);
  if (state.png == nullptr) {
    QX_LOG(tag, CQXLogSeverity::Error, "Could not allocate png read struct.");
    return false;
  }
  if (setjmp(png_jmpbuf(state.png)) != 0) {
    QX_LOG(kDecodeTag, CQXLogSeverity::Error, "Error signaled in PNG library code.");
    Release(state);
    return false;
  }
  state.info = png_create_info_struct(state.png);
  if (state.info == nullptr) {
    QX_LOG(tag, CQXLogSeverity::Error, "Could not allocate png info struct.");
    Release(state);
    return false;
  }
  png_set_read_fn(state.png, &input, ReadInput);
  // Stops at the first image data chunk; the chunks before it still pass through the length check.
  png_read_info(state.png, state.info);
  width = static_cast<int>(png_get_image_width(state.png, state.info));
  height = static_cast<int>(png_get_image_height(state.png, state.info));
  Release(state);
  return true;
}

// The file from its start, with its size.
Input FileInput(FILE* file) {
  Input input;
  input.file = file;
  if (QxSeekFile(file, 0, QxSeekEnd) == 0) {
    const int64_t size = QxTellFile(file);
    // A size that cannot be found stays 0, and FollowChunks then refuses the first chunk.
    input.size = size > 0 ? static_cast<uint64_t>(size) : 0;
  }
  // Decode has already read 4 bytes to test the signature, while libpng and the chunk positions
  // count from the file's first byte.
  QxSeekFile(file, 0, QxSeekStart);
  return input;
}

// The size must be positive, as a negative one would become huge in the cast; both callers check
// it. The block is not copied, so it must outlive the read.
Input MemoryInput(const uint8_t* data, int size) {
  Input input;
  input.data = data;
  input.size = static_cast<uint64_t>(size);
  return input;
}

}  // namespace

// Holds only the way back to its decoder: the decoder keeps no state between calls.
class CQXImageDecoderPNGPriv {
 public:
  explicit CQXImageDecoderPNGPriv(CQXImageDecoderPNG* owner) : m_owner(owner) {}

 private:
  [[maybe_unused]] CQXImageDecoderPNG* m_owner;
};

CQXImageDecoderPNG::CQXImageDecoderPNG() : m_priv(std::make_unique<CQXImageDecoderPNGPriv>(this)) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  SetSignatures({kSignature}, 0);
}

// Defined after CQXImageDecoderPNGPriv is complete, because deleting through a unique_ptr needs
// the full type.
CQXImageDecoderPNG::~CQXImageDecoderPNG() = default;

std::unique_ptr<CQXBitmap> CQXImageDecoderPNG::Decode(const CQXString& path, const CQXImageDecodeOptions& options,
                                                      CQXTaskBase* task) {
  if (path.IsEmpty()) {
    QX_LOG(kDecodeTag, CQXLogSeverity::Error, "No filename given.");
    return nullptr;
  }
  FILE* file = QxOpenFile(path, "rb");
  if (file == nullptr) {
    QX_LOG(kDecodeTag, CQXLogSeverity::Error, "Could not open file: '%s'", path.GetCString());
    return nullptr;
  }
  png_byte header[4];
  // A quick test of the first 4 bytes, which also refuses shorter files; libpng checks the full 8
  // itself later.
  if (std::fread(header, 1, sizeof header, file) != sizeof header || png_sig_cmp(header, 0, sizeof header) != 0) {
    QX_LOG(kDecodeTag, CQXLogSeverity::Error, "File is not a png.");
    QxCloseFile(file);
    return nullptr;
  }
  Input input = FileInput(file);
  DecodeState state;
  std::unique_ptr<CQXBitmap> bitmap = RunDecode(state, input, options, task);
  // Reached after library errors too, since RunDecode catches the jump and returns normally.
  QxCloseFile(file);
  return bitmap;
}

std::unique_ptr<CQXBitmap> CQXImageDecoderPNG::Decode(const uint8_t* data, int size,
                                                      const CQXImageDecodeOptions& options, CQXTaskBase* task) {
  // At most 8 bytes are compared. A 5-byte block with a matching start passes here, but ReadInput
  // then refuses libpng's request for the 8 signature bytes.
  if (data == nullptr || size <= 0 || png_sig_cmp(data, 0, static_cast<size_t>(size)) != 0) {
    QX_LOG(kAllocTag, CQXLogSeverity::Error, "Stream does not specify a png.");
    return nullptr;
  }
  Input input = MemoryInput(data, size);
  DecodeState state;
  return RunDecode(state, input, options, task);
}

bool CQXImageDecoderPNG::GetImageDimensions(const CQXString& path, int& width, int& height) {
  const char* const tag = "CQXImageDecoderPNG::GetImageDimensions";
  FILE* file = QxOpenFile(path, "rb");
  if (file == nullptr) {
    QX_LOG(tag, CQXLogSeverity::Error, "Could not open file: '%s'", path.GetCString());
    return false;
  }
  Input input = FileInput(file);
  DecodeState state;
  // There is no signature test of its own here: libpng refuses other files while reading the
  // header, and that gives false.
  const bool read = ReadDimensions(state, input, tag, width, height);
  QxCloseFile(file);
  return read;
}

bool CQXImageDecoderPNG::GetImageDimensions(const uint8_t* data, int size, int& width, int& height) {
  const char* const tag = "CQXImageDecoderPNGPlaceholder::GetImageDimensionsFromData";
  if (data == nullptr || size <= 0 || png_sig_cmp(data, 0, static_cast<size_t>(size)) != 0) {
    QX_LOG(tag, CQXLogSeverity::Error, "Stream does not specify a png.");
    return false;
  }
  Input input = MemoryInput(data, size);
  DecodeState state;
  return ReadDimensions(state, input, tag, width, height);
}
