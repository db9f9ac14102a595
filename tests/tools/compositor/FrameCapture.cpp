#include "FrameCapture.h"

#include <png.h>
#include <wayland-server-protocol.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace qxfixture {

namespace {

// libpng reports errors by longjmp, so this part holds no C++ objects that would be skipped.
bool WriteRgbaPng(FILE* file, png_uint_32 width, png_uint_32 height, png_bytepp rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void FrameCapture::Record(int32_t width, int32_t height, int32_t stride, uint32_t format,
                          const void* data) {
  ++m_count;
  m_width = width;
  m_height = height;
  m_format = format;
  m_pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(&m_pixels[static_cast<size_t>(y) * static_cast<size_t>(width)],
                bytes + static_cast<size_t>(y) * static_cast<size_t>(stride),
                static_cast<size_t>(width) * 4);
  }
}

const char* FrameCapture::FormatName() const {
  if (m_count == 0) return "none";
  return m_format == WL_SHM_FORMAT_ARGB8888 ? "ARGB8888" : "XRGB8888";
}

bool FrameCapture::WritePng(const std::string& path, std::string& error) const {
  if (m_count == 0) {
    error = "no frame";
    return false;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) {
    error = "cannot open " + path;
    return false;
  }
  // Wayland's ARGB8888 is premultiplied; PNG keeps straight alpha.
  const bool hasAlpha = m_format == WL_SHM_FORMAT_ARGB8888;
  std::vector<unsigned char> rgba(m_pixels.size() * 4);
  for (size_t i = 0; i < m_pixels.size(); ++i) {
    const uint32_t p = m_pixels[i];
    unsigned a = hasAlpha ? p >> 24 : 255;
    unsigned c[3] = {(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff};
    for (int k = 0; k < 3; ++k) {
      if (a != 0 && a != 255) c[k] = (c[k] * 255 + a / 2) / a;
      rgba[i * 4 + k] = static_cast<unsigned char>(c[k] > 255 ? 255 : c[k]);
    }
    rgba[i * 4 + 3] = static_cast<unsigned char>(a);
  }
  std::vector<png_bytep> rows(static_cast<size_t>(m_height));
  for (int32_t y = 0; y < m_height; ++y) {
    rows[static_cast<size_t>(y)] = &rgba[static_cast<size_t>(y) * static_cast<size_t>(m_width) * 4];
  }
  if (!WriteRgbaPng(file.get(), static_cast<png_uint_32>(m_width), static_cast<png_uint_32>(m_height),
                    rows.data()) ||
      std::fflush(file.get()) != 0) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace qxfixture
