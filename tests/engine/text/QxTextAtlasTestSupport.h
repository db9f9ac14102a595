#pragma once
// Shared by the glyph-atlas tests: glyph coverage images, channel reads of an atlas bitmap and the
// asset services the atlases register their textures with.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "bitmap/QxBitmap.h"
#include "text/QxTextureAtlas.h"

namespace qxtest {

// An asset manager installed as the program's for the scope.
struct ScopedAtlasServices {
  ScopedAtlasServices() { IQXAssetServices::SetInstance(&services); }
  ~ScopedAtlasServices() { IQXAssetServices::SetInstance(nullptr); }
  ScopedAtlasServices(const ScopedAtlasServices&) = delete;
  ScopedAtlasServices& operator=(const ScopedAtlasServices&) = delete;

  CQXAssetManager manager;
  CQXAssetManagerServices services{manager};
};

// width x height coverage bytes, row after row, value(x, y) each.
inline std::vector<uint8_t> Coverage(int32_t width, int32_t height,
                                     const std::function<uint8_t(int32_t, int32_t)>& value) {
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) bytes[static_cast<size_t>(y) * width + x] = value(x, y);
  }
  return bytes;
}

inline std::vector<uint8_t> Solid(int32_t width, int32_t height, uint8_t value) {
  return Coverage(width, height, [value](int32_t, int32_t) { return value; });
}

// The byte of one channel (0 red … 3 alpha) of an atlas pixel.
inline uint8_t Channel(const CQXTextureAtlas& atlas, int32_t x, int32_t y, int32_t channel) {
  const CQXBitmap& bitmap = *atlas.GetBitmap();
  return bitmap.GetData()[static_cast<size_t>(y) * bitmap.GetStride() + static_cast<size_t>(x) * 4 + channel];
}

// A width x height window of one channel, row after row.
inline std::vector<uint8_t> ChannelWindow(const CQXTextureAtlas& atlas, int32_t x, int32_t y, int32_t width,
                                          int32_t height, int32_t channel) {
  std::vector<uint8_t> bytes;
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t column = 0; column < width; ++column) bytes.push_back(Channel(atlas, x + column, y + row, channel));
  }
  return bytes;
}

}  // namespace qxtest
