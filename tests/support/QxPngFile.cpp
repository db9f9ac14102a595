/*
 * Writes and reads RGBA frames as PNG files through libpng, and names the place where pictures are
 * kept. Writing uses the row-by-row interface, whose errors jump back to setjmp; reading uses the
 * simplified interface, which reports errors by return value. Both work on tightly packed rows of
 * four bytes a pixel.
 */
#include "QxPngFile.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace qxtest {

std::filesystem::path PicturePath(const std::filesystem::path& name) {
  const std::filesystem::path path = std::filesystem::path(QX_TEST_PICTURE_DIR) / name;
  std::error_code error;
  // A failure here is ignored; it shows when a file in the folder cannot be opened.
  std::filesystem::create_directories(path.parent_path(), error);
  return path;
}

bool WritePng(const std::filesystem::path& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgba) {
  // A 64 by 64 frame needs exactly 64 * 64 * 4 = 16384 bytes. The factors are widened first, so
  // the product does not overflow int32_t.
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // Volatile because it changes after setjmp and is read after a possible longjmp.
  volatile bool written = false;
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    // Rows go out unfiltered and quickly compressed: the test scripts that read the frames back
    // decode them in Python, where undoing a row filter byte by byte costs most of a frame's time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    const size_t stride = static_cast<size_t>(width) * 4;
    for (int32_t y = 0; y < height; ++y) png_write_row(png, rgba.data() + stride * static_cast<size_t>(y));
    png_write_end(png, nullptr);
    written = true;
  }
  png_destroy_write_struct(png != nullptr ? &png : nullptr, info != nullptr ? &info : nullptr);
  // fclose comes first so that the file is closed after a failed write too; its result also
  // reveals buffered bytes that could not be written.
  return std::fclose(file) == 0 && written;
}

std::vector<uint8_t> ReadPng(const std::filesystem::path& path, int32_t* width, int32_t* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
  // The format must be set before PNG_IMAGE_SIZE, which computes the buffer size from it.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return {};
  }
  if (width != nullptr) *width = static_cast<int32_t>(image.width);
  if (height != nullptr) *height = static_cast<int32_t>(image.height);
  return rgba;
}

}  // namespace qxtest
