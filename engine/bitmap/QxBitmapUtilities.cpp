/*
 * Checks bitmaps of 4-byte cells, then encodes them as PNG or combines them channel by channel;
 * turns, mirrors and the red/blue exchange are passed on to the bitmap's private part. Both PNG
 * entry points share one encoder, which writes to an open file or through a callback into a
 * vector. A libpng failure jumps back into that encoder, which frees its own memory and returns
 * false, leaving the caller to restore its vector or close its file.
 */
#include "bitmap/QxBitmapUtilities.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bitmap/QxBitmap.h"
#include "bitmap/QxBitmapPriv.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/file/QxDir.h"
#include "foundation/string/QxString.h"

namespace {

constexpr const char* kNot32Bit = "Works only with 32-bit buffers.";

// 4-byte cells are what every function here walks; other layouts would be read past their rows.
bool HasWordCells(const CQXBitmap& bitmap) { return bitmap.GetDepth() == 32 && bitmap.GetPriv().GetXStep() == 4; }

// The casts come before the multiplication so that large offsets do not overflow int: 30000 rows
// of 80000 bytes make 2,400,000,000. Callers must have passed HasWordCells and must keep x and y
// inside the bitmap.
uint8_t* CellAt(CQXBitmap& bitmap, int x, int y) {
  return bitmap.GetData() + static_cast<std::ptrdiff_t>(y) * bitmap.GetStride() + static_cast<std::ptrdiff_t>(x) * 4;
}

const uint8_t* CellAt(const CQXBitmap& bitmap, int x, int y) {
  return bitmap.GetData() + static_cast<std::ptrdiff_t>(y) * bitmap.GetStride() + static_cast<std::ptrdiff_t>(x) * 4;
}

// The io pointer is the vector BitmapToPNG handed to WritePng. An exception must not unwind
// through libpng's C frames, so a failed insert becomes png_error, which lands in WritePng's
// setjmp branch.
void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  bool appended = true;
  try {
    out->insert(out->end(), data, data + length);
  } catch (...) {
    appended = false;
  }
  // Outside the handler: png_error leaves by longjmp, which must not cross an active catch.
  if (!appended) png_error(png, "Not enough memory.");
}

// A vector has nothing to flush, but a null flush function would make libpng use its stdio flush
// on an io pointer that is no FILE.
void FlushNothing(png_structp) {}

bool CheckWritable(const CQXBitmap* bitmap, const char* tag) {
  if (bitmap == nullptr) {
    QX_LOG(tag, CQXLogSeverity::Error, "pBitmap NULL.");
    return false;
  }
  if (!HasWordCells(*bitmap)) {
    QX_LOG(tag, CQXLogSeverity::Error, "%s", kNot32Bit);
    return false;
  }
  if (bitmap->GetData() == nullptr) {
    QX_LOG(tag, CQXLogSeverity::Error, "No pixels to write.");
    return false;
  }
  return true;
}

// Encodes into the file, or through the write function when there is no file. libpng reports its
// own errors by longjmp back into this frame, so nothing here has a destructor to skip.
bool WritePng(const CQXBitmap& bitmap, const char* tag, FILE* file, void* io, png_rw_ptr write) {
  const int height = bitmap.GetHeight();
  // At least one entry is requested because malloc(0) may return null, which would be reported as
  // lack of memory. libpng itself refuses a zero height at the header.
  auto* rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * static_cast<size_t>(std::max(height, 1))));
  if (rows == nullptr) {
    QX_LOG(tag, CQXLogSeverity::Error, "Not enough memory.");
    return false;
  }
  uint8_t* pixels = const_cast<uint8_t*>(bitmap.GetData());
  for (int y = 0; y < height; ++y) rows[y] = pixels + static_cast<std::ptrdiff_t>(y) * bitmap.GetStride();

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) {
    QX_LOG(tag, CQXLogSeverity::Error, "png_create_write_struct failed.");
    std::free(rows);
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    QX_LOG(tag, CQXLogSeverity::Error, "png_create_info_struct failed.");
    png_destroy_write_struct(&png, nullptr);
    std::free(rows);
    return false;
  }
  // The library's default handler has printed its message; without this jump it would abort.
  if (setjmp(png_jmpbuf(png))) {
    // rows, png and info were set before setjmp and do not change before a jump, so they are still
    // defined here; a local changed in between would have to be volatile.
    QX_LOG(tag, CQXLogSeverity::Error, "PNG encoding failed.");
    png_destroy_write_struct(&png, &info);
    std::free(rows);
    return false;
  }
  if (file != nullptr) {
    png_init_io(png, file);
  } else {
    png_set_write_fn(png, io, write, FlushNothing);
  }
  png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.GetWidth()), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Swaps bytes 0 and 2 in libpng's own copy of each row, not in the bitmap: cell bytes 10, 20,
  // 30, 40 are stored as red 30, green 20, blue 10, alpha 40.
  png_set_bgr(png);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::free(rows);
  return true;
}

// Changes target in place. The strides may differ, since each address is worked out from its own
// bitmap. Bytes widen to int before combine sees them, so 200 + 100 arrives as 300 and can be cut
// to 255 instead of wrapping to 44. Alpha is combined too: subtracting one opaque bitmap from
// another leaves alpha 0.
template <typename Combine>
bool CombineChannels(CQXBitmap* target, const CQXBitmap* other, Combine combine) {
  if (target == nullptr || other == nullptr || !HasWordCells(*target) || !HasWordCells(*other) ||
      target->GetWidth() != other->GetWidth() || target->GetHeight() != other->GetHeight() ||
      target->GetData() == nullptr || other->GetData() == nullptr) {
    return false;
  }
  for (int y = 0; y < target->GetHeight(); ++y) {
    for (int x = 0; x < target->GetWidth(); ++x) {
      uint8_t* to = CellAt(*target, x, y);
      const uint8_t* from = CellAt(*other, x, y);
      for (int c = 0; c < 4; ++c) to[c] = static_cast<uint8_t>(combine(to[c], from[c]));
    }
  }
  return true;
}

}  // namespace

bool CQXBitmapUtilities::Reorient(CQXBitmap* bitmap, uint32_t code) {
  if (bitmap == nullptr) return false;
  // The store numbers the same operations differently: no-op first, mirrors last.
  static constexpr int kStoreCodes[] = {1, 2, 3, 5, 4};
  // Keeps the table index in range: code 3 reads store code 5, while code 5 is refused.
  if (code >= std::size(kStoreCodes)) {
    QX_LOG("CQXBitmapUtilities", CQXLogSeverity::Error, "Invalid bitmap orientation!");
    return false;
  }
  if (!HasWordCells(*bitmap)) {
    QX_LOG("CQXBitmapUtilities::Reorient", CQXLogSeverity::Error, "%s", kNot32Bit);
    return false;
  }
  if (!bitmap->GetPriv().Reorient(kStoreCodes[code])) {
    QX_LOG("CQXBitmapUtilities::Reorient", CQXLogSeverity::Error, "Out of memory allocating rotated image");
    return false;
  }
  return true;
}

bool CQXBitmapUtilities::BitmapToPNG(const CQXBitmap* bitmap, std::vector<uint8_t>& out) {
  static constexpr const char* kTag = "CQXBitmapUtilities::BitmapToPNG";
  if (!CheckWritable(bitmap, kTag)) return false;
  const size_t before = out.size();
  if (WritePng(*bitmap, kTag, nullptr, &out, AppendToVector)) return true;
  // The encoder may have appended part of a PNG before it failed; shrinking drops just those
  // bytes.
  out.resize(before);
  return false;
}

bool CQXBitmapUtilities::SavePNG(const CQXBitmap& bitmap, const CQXString& path) {
  static constexpr const char* kTag = "CQXBitmapUtilities::SavePNG";
  if (!CheckWritable(&bitmap, kTag)) return false;
  FILE* file = std::fopen(path.GetCString(), "wb");
  // Only a missing folder earns a second try. For shots/day/a.png the folder is shots/day; a bare
  // file name, or a file directly under the root, has no folder to create.
  if (file == nullptr && errno == ENOENT) {
    const std::string& text = path.GetStdString();
    const size_t slash = text.rfind('/');
    if (slash != std::string::npos && slash > 0) {
      CQXDir::CreatePath(CQXString(text.substr(0, slash)));
      file = std::fopen(path.GetCString(), "wb");
    }
  }
  if (file == nullptr) {
    QX_LOG(kTag, CQXLogSeverity::Error, "Could not create file: %s", path.GetCString());
    return false;
  }
  const bool written = WritePng(bitmap, kTag, file, nullptr, nullptr);
  std::fclose(file);
  return written;
}

bool CQXBitmapUtilities::SwapRedBlue(CQXBitmap* bitmap) { return bitmap != nullptr && bitmap->GetPriv().SwapRedBlue(); }

bool CQXBitmapUtilities::Add(CQXBitmap* target, const CQXBitmap* other) {
  return CombineChannels(target, other, [](int a, int b) { return std::min(a + b, 255); });
}

bool CQXBitmapUtilities::Subtract(CQXBitmap* target, const CQXBitmap* other) {
  return CombineChannels(target, other, [](int a, int b) { return std::max(a - b, 0); });
}
