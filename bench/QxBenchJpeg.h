/*
 * Both functions take libjpeg's fixed order of calls over local state, one row at a time, so calls
 * share nothing; on a fatal error the standard handler prints a message and exits the process.
 */
#pragma once
// libjpeg-turbo in memory for the benchmarks that decode pictures: encoding their RGB pictures
// (quality 85), and decoding a JPEG file into RGBA pixels as their baseline.

#include <jpeglib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

// rgb holds width x height pixels of three bytes, rows top first.
inline std::vector<uint8_t> QxBenchEncodeJpeg(const std::vector<uint8_t>& rgb, int width, int height) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Given a null buffer and zero size, the library allocates the output with malloc and grows it,
  // leaving the caller to free it.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 85, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Row 2 of a picture 100 pixels wide starts at byte 2 * 100 * 3 = 600.
    JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + static_cast<size_t>(cinfo.next_scanline) * width * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // Buffer and size are final only after jpeg_finish_compress.
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

inline std::unique_ptr<uint8_t[]> QxBenchDecodeJpegRgba(const std::vector<uint8_t>& file) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), file.size());
  jpeg_read_header(&cinfo, TRUE);
  // Must follow jpeg_read_header, which sets a default here, and precede jpeg_start_decompress,
  // which uses it.
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  // The output dimensions are set by jpeg_start_decompress; the caller gets only the pixels, not
  // their dimensions.
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[static_cast<size_t>(cinfo.output_width) * cinfo.output_height * 4]);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels.get() + static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return pixels;
}
