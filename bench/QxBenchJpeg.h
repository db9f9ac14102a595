#pragma once
// libjpeg-turbo decoding a JPEG file in memory into RGBA pixels, as the baseline of the benchmarks
// that decode pictures.

#include <jpeglib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

inline std::unique_ptr<uint8_t[]> QxBenchDecodeJpegRgba(const std::vector<uint8_t>& file) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), file.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[static_cast<size_t>(cinfo.output_width) * cinfo.output_height * 4]);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels.get() + static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return pixels;
}
