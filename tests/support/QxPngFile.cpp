#include "QxPngFile.h"

#include <png.h>

namespace qxtest {

std::filesystem::path PicturePath(const std::filesystem::path& name) {
  const std::filesystem::path path = std::filesystem::path(QX_TEST_PICTURE_DIR) / name;
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  return path;
}

bool WritePng(const std::filesystem::path& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgba) {
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    return false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  const int written = png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr);
  png_image_free(&image);
  return written != 0;
}

std::vector<uint8_t> ReadPng(const std::filesystem::path& path, int32_t* width, int32_t* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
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
