#include "asset/decoders/QxImageDecoderJPG.h"

// libjpeg's header needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "bitmap/QxBitmap.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxFileSystem.h"

namespace {

const char* const kJpegDecodeTag = "CQXImageDecoderJPG::Decode";
const char* const kPrivTag = "CQXImageDecoderJPGPriv::DoDecompression";
const char* const kJpegDimensionsTag = "CQXImageDecoderJPG::GetImageDimensions";

// libjpeg's error manager, the way back into the frame that armed it, and what the library's
// warnings said about the data.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  // The coded data of a scan ended before the scan was complete.
  bool hitMarker;
  // The stream ended without its end marker.
  bool ranOut;
};

// Everything one decode allocates. It lives in the frame that holds the setjmp recovery and is
// only changed by the callees, so after a longjmp its fields are read from memory as they were
// left, and the recovery frees whatever exists. Nothing between the recovery and the library's
// error exit has a destructor: the jump skips those frames.
struct JpegDecodeState {
  jpeg_decompress_struct cinfo{};
  ErrorManager error{};
  CQXBitmap* bitmap = nullptr;
  CQXImageDecodePlan plan;
};

// The library's message goes to the engine's log; the jump ends the decode.
void OutputMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  QX_LOG("CQXImageDecoderJPG::ErrorExit", CQXLogSeverity::Error, "%s", text);
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings are noted, not printed: the decode decides what a damaged stream means.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) {
    return;
  }
  auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
  error->hitMarker = error->hitMarker || error->pub.msg_code == JWRN_HIT_MARKER;
  error->ranOut = error->ranOut || error->pub.msg_code == JWRN_JPEG_EOF;
  ++error->pub.num_warnings;
}

void InstallErrorManager(JpegDecodeState& state) {
  state.cinfo.err = jpeg_std_error(&state.error.pub);
  state.error.pub.error_exit = ErrorExit;
  state.error.pub.output_message = OutputMessage;
  state.error.pub.emit_message = EmitMessage;
}

void ReleaseJpeg(JpegDecodeState& state) {
  delete state.bitmap;
  state.bitmap = nullptr;
  state.plan.memory.Release();
  // Frees the library's pools, the scanline buffer among them; harmless before creation.
  jpeg_destroy_decompress(&state.cinfo);
}

// libjpeg recovers from a stream that stops early by inventing an end marker and grey pixels. A
// picture whose data ran out is refused instead, so a half-loaded image never passes for a loaded
// one. Only the missing end marker itself is forgiven: the picture is whole without it.
bool PictureIncomplete(const JpegDecodeState& state) {
  if (state.error.hitMarker) {
    return true;
  }
  const jpeg_decompress_struct& cinfo = state.cinfo;
  if (!state.error.ranOut || !cinfo.progressive_mode || cinfo.coef_bits == nullptr) {
    return false;
  }
  // A progressive stream cut between two scans: some coefficients never got their last bits.
  for (int c = 0; c < cinfo.num_components; ++c) {
    for (int k = 0; k < DCTSIZE2; ++k) {
      if (cinfo.coef_bits[c][k] != 0) {
        return true;
      }
    }
  }
  return false;
}

// One grey or CMYK source pixel as opaque RGBA.
template <int Components>
inline void ConvertPixel(const JSAMPLE* s, uint8_t* out) {
  if constexpr (Components == 1) {
    out[0] = out[1] = out[2] = s[0];
  } else {
    out[0] = static_cast<uint8_t>(s[0] * s[3] / 255);
    out[1] = static_cast<uint8_t>(s[1] * s[3] / 255);
    out[2] = static_cast<uint8_t>(s[2] * s[3] / 255);
  }
  out[3] = 255;
}

// One decoded scanline as RGBA: pixel i from source column columns[i], or from column i when
// the width is not scaled.
template <int Components>
void ConvertRow(const JSAMPLE* source, const int* columns, int width, uint8_t* out) {
  if (columns == nullptr) {
    for (int i = 0; i < width; ++i, source += Components, out += 4) ConvertPixel<Components>(source, out);
    return;
  }
  for (int i = 0; i < width; ++i, out += 4) {
    ConvertPixel<Components>(source + static_cast<size_t>(columns[i]) * Components, out);
  }
}

// A scanline the library already wrote as RGBA, picking columns when the width is scaled.
void PickRowRGBA(const JSAMPLE* source, const int* columns, int width, uint8_t* out) {
  if (columns == nullptr) {
    std::memcpy(out, source, static_cast<size_t>(width) * 4);
    return;
  }
  for (int i = 0; i < width; ++i, out += 4) std::memcpy(out, source + static_cast<size_t>(columns[i]) * 4, 4);
}

using RowConverter = void (*)(const JSAMPLE*, const int*, int, uint8_t*);

// What the library keeps of a progressive (or multi-scan) image while it decodes: every
// coefficient of every block.
uint64_t CoefficientBytes(jpeg_decompress_struct& cinfo) {
  if (!jpeg_has_multiple_scans(&cinfo)) return 0;
  uint64_t bytes = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& component = cinfo.comp_info[c];
    bytes += uint64_t{component.width_in_blocks} * component.height_in_blocks * DCTSIZE2 * sizeof(JCOEF);
  }
  return bytes;
}

// The library's own reduction (M/8 of each side) when the target is smaller: the smallest M whose
// output still covers the target on both sides, so that the resampling only ever shrinks. The
// output size follows (jpeg_calc_output_dimensions).
void ScaleToTarget(jpeg_decompress_struct& cinfo, int targetWidth, int targetHeight) {
  unsigned eighths = 1;
  while (eighths < 8 &&
         (static_cast<uint64_t>(cinfo.image_width) * eighths + 7) / 8 < static_cast<unsigned>(targetWidth)) {
    ++eighths;
  }
  while (eighths < 8 &&
         (static_cast<uint64_t>(cinfo.image_height) * eighths + 7) / 8 < static_cast<unsigned>(targetHeight)) {
    ++eighths;
  }
  cinfo.scale_num = eighths;
  cinfo.scale_denom = 8;
  jpeg_calc_output_dimensions(&cinfo);
}

// Reads the image connected to state.cinfo into state.bitmap. False on a refusal (logged) or a
// cancellation (not logged); library errors leave through the caller's setjmp recovery.
bool DoJpegDecompression(JpegDecodeState& state, const CQXImageDecodeOptions& options, CQXTaskBase* task) {
  j_decompress_ptr cinfo = &state.cinfo;
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) {
    QX_LOG(kPrivTag, CQXLogSeverity::Error, "Could not read header.");
    return false;
  }
  RowConverter convert = nullptr;
  int components = 0;
  switch (cinfo->out_color_space) {
    case JCS_GRAYSCALE:
      convert = ConvertRow<1>;
      components = 1;
      break;
    case JCS_RGB:
      // libjpeg-turbo writes opaque RGBA itself, so unscaled rows need no conversion.
      cinfo->out_color_space = JCS_EXT_RGBA;
      convert = PickRowRGBA;
      components = 4;
      break;
    case JCS_CMYK:
      convert = ConvertRow<4>;
      components = 4;
      break;
    default:
      QX_LOG(kPrivTag, CQXLogSeverity::Error, "Unsupported JPG image format.");
      return false;
  }
  // The size is known before the library allocates the image's buffers; a progressive image holds
  // all its coefficients until its last scan.
  if (!CQXImageDecoder::PlanDecode(kPrivTag, cinfo->image_width, cinfo->image_height, options, CoefficientBytes(*cinfo),
                                   task, state.plan)) {
    return false;
  }
  const int targetWidth = state.plan.targetWidth;
  const int targetHeight = state.plan.targetHeight;
  ScaleToTarget(*cinfo, targetWidth, targetHeight);
  if (!jpeg_start_decompress(cinfo) || cinfo->output_components != components) {
    QX_LOG(kPrivTag, CQXLogSeverity::Error, "Could not start decompression.");
    return false;
  }
  const int width = static_cast<int>(cinfo->output_width);
  const int height = static_cast<int>(cinfo->output_height);

  state.bitmap = new CQXBitmap();
  CQXBitmap* destination = options.destinationBitmap;
  const bool made = destination != nullptr
                        ? state.bitmap->SetPixels(destination->GetData(), targetWidth, targetHeight, false)
                        : state.bitmap->Create(targetWidth, targetHeight);
  if (!made) {
    QX_LOG(kPrivTag, CQXLogSeverity::Error, "Could not allocate pWorkingBitmap.");
    return false;
  }

  // The scanline buffer and the column table come from the library's image pool, which the
  // recovery frees with the decompress object.
  JSAMPARRAY line = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                static_cast<JDIMENSION>(width * components), 1);
  int* columns = nullptr;
  if (targetWidth != width) {
    columns = static_cast<int*>((*cinfo->mem->alloc_large)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                           sizeof(int) * static_cast<size_t>(targetWidth)));
    const double step = static_cast<double>(width) / targetWidth;
    double sourceX = 0.0;
    for (int i = 0; i < targetWidth; ++i, sourceX += step) {
      const int x = static_cast<int>(sourceX);
      columns[i] = x < width ? x : width - 1;  // rounding of the accumulated steps
    }
  }

  uint8_t* pixels = state.bitmap->GetData();
  const size_t stride = static_cast<size_t>(targetWidth) * 4;
  while (cinfo->output_scanline < cinfo->output_height) {
    if (CQXImageDecoder::StopRequested(task)) {
      return false;
    }
    if (convert == PickRowRGBA && targetWidth == width && targetHeight == height) {
      JSAMPROW row = pixels + static_cast<size_t>(cinfo->output_scanline) * stride;
      if (jpeg_read_scanlines(cinfo, &row, 1) != 1) {
        QX_LOG(kPrivTag, CQXLogSeverity::Error, "Read scanline failed.");
        return false;
      }
      continue;
    }
    if (jpeg_read_scanlines(cinfo, line, 1) != 1) {
      QX_LOG(kPrivTag, CQXLogSeverity::Error, "Read scanline failed.");
      return false;
    }
    // Source line number D (from 1) fills the rows from trunc((D - 1) * th / H) up to
    // trunc(D * th / H); shrinking leaves some lines without a row.
    const int number = static_cast<int>(cinfo->output_scanline);
    int first = number - 1;
    int end = number;
    if (targetHeight != height) {
      first = static_cast<int>(static_cast<double>(number - 1) * targetHeight / height);
      end = static_cast<int>(static_cast<double>(number) * targetHeight / height);
      end = end < targetHeight ? end : targetHeight;
    }
    if (first >= end) {
      continue;
    }
    uint8_t* row = pixels + static_cast<size_t>(first) * stride;
    convert(line[0], columns, targetWidth, row);
    for (int y = first + 1; y < end; ++y) {
      std::memcpy(pixels + static_cast<size_t>(y) * stride, row, stride);
    }
  }
  if (PictureIncomplete(state)) {
    QX_LOG(kPrivTag, CQXLogSeverity::Error, "Image data ended before the picture was complete.");
    return false;
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

// Runs the decode with the setjmp recovery in this frame; connect attaches the input.
template <typename Connect>
std::unique_ptr<CQXBitmap> RunDecode(JpegDecodeState& state, const char* errorMessage,
                                     const CQXImageDecodeOptions& options, CQXTaskBase* task, Connect connect) {
  InstallErrorManager(state);
  if (setjmp(state.error.jump) != 0) {
    QX_LOG(kJpegDecodeTag, CQXLogSeverity::Error, "%s", errorMessage);
    ReleaseJpeg(state);
    return nullptr;
  }
  jpeg_create_decompress(&state.cinfo);
  connect(&state.cinfo);
  if (!DoJpegDecompression(state, options, task)) {
    ReleaseJpeg(state);
    return nullptr;
  }
  std::unique_ptr<CQXBitmap> bitmap(state.bitmap);
  state.bitmap = nullptr;
  ReleaseJpeg(state);
  return bitmap;
}

// Reads the header for the image's size; library errors give false with the given message.
template <typename Connect>
bool ReadDimensions(JpegDecodeState& state, const char* errorTag, const char* errorMessage, int& width, int& height,
                    Connect connect) {
  InstallErrorManager(state);
  if (setjmp(state.error.jump) != 0) {
    QX_LOG(errorTag, CQXLogSeverity::Error, "%s", errorMessage);
    ReleaseJpeg(state);
    return false;
  }
  jpeg_create_decompress(&state.cinfo);
  connect(&state.cinfo);
  if (jpeg_read_header(&state.cinfo, TRUE) != JPEG_HEADER_OK) {
    QX_LOG(kJpegDimensionsTag, CQXLogSeverity::Error, "Could not read header.");
    ReleaseJpeg(state);
    return false;
  }
  width = static_cast<int>(state.cinfo.image_width);
  height = static_cast<int>(state.cinfo.image_height);
  ReleaseJpeg(state);
  return true;
}

// A negative size reads as an empty block, which the library refuses.
unsigned long BlockSize(int size) { return size > 0 ? static_cast<unsigned long>(size) : 0; }

}  // namespace

CQXImageDecoderJPG::CQXImageDecoderJPG() {
  static const char kSignature[] = "\xFF\xD8";
  SetSignatures({kSignature}, 0);
}

std::unique_ptr<CQXBitmap> CQXImageDecoderJPG::Decode(const CQXString& path, const CQXImageDecodeOptions& options,
                                                      CQXTaskBase* task) {
  if (path.IsEmpty()) {
    QX_LOG(kJpegDecodeTag, CQXLogSeverity::Error, "No filename given.");
    return nullptr;
  }
  FILE* file = QxOpenFile(path, "rb");
  if (file == nullptr) {
    QX_LOG(kJpegDecodeTag, CQXLogSeverity::Error, "Could not open file.");
    return nullptr;
  }
  JpegDecodeState state;
  std::unique_ptr<CQXBitmap> bitmap = RunDecode(state, "Error signaled in JPG library code.", options, task,
                                                [file](j_decompress_ptr cinfo) { jpeg_stdio_src(cinfo, file); });
  QxCloseFile(file);
  return bitmap;
}

std::unique_ptr<CQXBitmap> CQXImageDecoderJPG::Decode(const uint8_t* data, int size,
                                                      const CQXImageDecodeOptions& options, CQXTaskBase* task) {
  JpegDecodeState state;
  return RunDecode(state, "Signaled in JPG library code.", options, task,
                   [data, size](j_decompress_ptr cinfo) { jpeg_mem_src(cinfo, data, BlockSize(size)); });
}

bool CQXImageDecoderJPG::GetImageDimensions(const CQXString& path, int& width, int& height) {
  FILE* file = QxOpenFile(path, "rb");
  if (file == nullptr) {
    QX_LOG(kJpegDimensionsTag, CQXLogSeverity::Error, "Could not open file.");
    return false;
  }
  JpegDecodeState state;
  const bool read = ReadDimensions(state, kJpegDimensionsTag, "Could not read header.", width, height,
                                   [file](j_decompress_ptr cinfo) { jpeg_stdio_src(cinfo, file); });
  QxCloseFile(file);
  return read;
}

bool CQXImageDecoderJPG::GetImageDimensions(const uint8_t* data, int size, int& width, int& height) {
  JpegDecodeState state;
  return ReadDimensions(state, kJpegDecodeTag, "Signaled in JPG library code.", width, height,
                        [data, size](j_decompress_ptr cinfo) { jpeg_mem_src(cinfo, data, BlockSize(size)); });
}
