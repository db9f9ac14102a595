#include "bitmap/QxBitmapPriv.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/QxLog.h"

namespace {

constexpr const char* kAccessorTag = "CQXBitmap";
constexpr const char* kOutOfRange = "x || y out of range.";

// Byte sizes are computed in 64 bits: a product of two int fields must not wrap into a small
// buffer that the accessors would then overrun.
bool SizeFits(const char* tag, int64_t width, int64_t height, int64_t rowStride) {
  if (width >= 0 && width <= INT_MAX && height >= 0 && height <= INT_MAX && rowStride >= 0 && rowStride <= INT_MAX &&
      rowStride * height <= INT_MAX) {
    return true;
  }
  QxLog("", "", 0, tag, CQXLogSeverity::Error, "Unsupported size %lld x %lld.", static_cast<long long>(width),
        static_cast<long long>(height));
  return false;
}

uint16_t Load16(const uint8_t* cell) {
  uint16_t word;
  std::memcpy(&word, cell, sizeof word);
  return word;
}

void Store16(uint8_t* cell, uint16_t word) { std::memcpy(cell, &word, sizeof word); }

uint32_t Load32(const uint8_t* cell) {
  uint32_t word;
  std::memcpy(&word, cell, sizeof word);
  return word;
}

void Store32(uint8_t* cell, uint32_t word) { std::memcpy(cell, &word, sizeof word); }

uint32_t Red(uint32_t color) { return color & 0xFFu; }
uint32_t Green(uint32_t color) { return (color >> 8) & 0xFFu; }
uint32_t Blue(uint32_t color) { return (color >> 16) & 0xFFu; }
uint32_t Alpha(uint32_t color) { return color >> 24; }
uint32_t Pack(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
  return red | green << 8 | blue << 16 | alpha << 24;
}

}  // namespace

CQXBitmapPriv::CQXBitmapPriv() { SetPixelAccessors(32); }

CQXBitmapPriv::~CQXBitmapPriv() {
  if (m_ownsBuffer) std::free(m_allocation);
}

bool CQXBitmapPriv::ReleaseBufferUnless(const uint8_t* next) {
  if (!m_ownsBuffer) return false;
  if (m_allocation != nullptr && m_allocation == next) return true;
  std::free(m_allocation);
  m_allocation = nullptr;
  m_pixels = nullptr;
  return false;
}

void CQXBitmapPriv::SetPixelAccessors(int depth) {
  if (depth == 24) {
    m_rawSetter = m_colorSetter = &CQXBitmapPriv::SetPixelXY24;
    m_rawGetter = m_colorGetter = &CQXBitmapPriv::GetPixel24;
  } else if (depth == 16) {
    m_rawSetter = &CQXBitmapPriv::SetPixelXY16;
    m_rawGetter = &CQXBitmapPriv::GetPixel16;
    if (m_colorMode == CQXBitmap::RGBA4444) {
      m_colorSetter = &CQXBitmapPriv::SetPixelXY16_4444;
      m_colorGetter = &CQXBitmapPriv::GetPixel16_4444;
    } else if (m_colorMode == CQXBitmap::RGB565) {
      m_colorSetter = &CQXBitmapPriv::SetPixelXY16_565;
      m_colorGetter = &CQXBitmapPriv::GetPixel16_565;
    } else {
      QxLog("", "", 0, kAccessorTag, CQXLogSeverity::Fatal, "Unsupported color mode for 16bit depth.");
      std::abort();
    }
  } else {
    m_rawSetter = m_colorSetter = &CQXBitmapPriv::SetPixelXY32;
    m_rawGetter = m_colorGetter = &CQXBitmapPriv::GetPixel32;
  }
}

bool CQXBitmapPriv::Create(int width, int height, int depth, bool hasAlpha) {
  static constexpr const char* kTag = "CQXBitmap::Create";
  int64_t xStep = 4;
  int64_t rowStride = 4 * static_cast<int64_t>(width);
  int64_t elementStep = 1;
  int64_t elementPitch = width;
  switch (depth) {
    case 32:
      break;
    case 24:
      if (!hasAlpha) {
        xStep = 3;
        rowStride = elementPitch = 3 * static_cast<int64_t>(width);
        elementStep = 3;
      }
      break;
    case 16:
      xStep = hasAlpha ? 4 : 2;
      rowStride = (width * xStep + 3) & ~int64_t{3};
      elementPitch = rowStride / xStep;
      break;
    default:
      QxLog("", "", 0, kTag, CQXLogSeverity::Error, "Unknown depth.");
      return false;
  }
  if (!SizeFits(kTag, width, height, rowStride)) return false;

  // Nothing changes until the buffer is there, so a failed Create leaves a usable store.
  const int64_t dataSize = rowStride * height;
  auto* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(std::max<int64_t>(dataSize, 1))));
  if (buffer == nullptr) {
    QxLog("", "", 0, kTag, CQXLogSeverity::Error, "Failed. Out of Memory.");
    return false;
  }
  m_depth = depth;
  m_hasAlpha = hasAlpha;
  m_bytesPerPixel = depth / 8;
  m_clip = CQXBitmapRect{0, 0, width, height};
  m_width = width;
  m_height = height;
  m_xStep = static_cast<int32_t>(xStep);
  m_rowStride = static_cast<int32_t>(rowStride);
  m_elementStep = static_cast<int32_t>(elementStep);
  m_elementPitch = static_cast<int32_t>(elementPitch);
  SetPixelAccessors(depth);
  m_dataSize = static_cast<int32_t>(dataSize);
  ReleaseBufferUnless(nullptr);
  m_pixels = m_allocation = buffer;
  m_ownsBuffer = true;
  return true;
}

bool CQXBitmapPriv::SetSizeNoAlloc(int width, int height, int depth, bool hasAlpha, uint8_t* data) {
  static constexpr const char* kTag = "CQXBitmapPriv::SetSizeNoAlloc";
  int64_t newWidth = width == -1 ? m_width : width;
  int64_t newHeight = height == -1 ? m_height : height;
  if (newWidth <= 0 && newHeight <= 0) {
    QxLog("", "", 0, kTag, CQXLogSeverity::Error, "A width or height size of zero is not allowed");
    return false;
  }
  if (newWidth <= 0 || newHeight <= 0) {
    // Without a previous size there is no aspect ratio to derive the missing dimension from.
    if (m_width <= 0 || m_height <= 0) {
      QxLog("", "", 0, kTag, CQXLogSeverity::Error, "A width or height size of zero is not allowed");
      return false;
    }
    if (newHeight <= 0) {
      newHeight = newWidth * m_height / m_width;
    } else {
      newWidth = newHeight * m_width / m_height;
    }
  }

  int32_t cellBytes = 4;
  int accessorDepth = 32;
  if (depth == 24 && !hasAlpha) {
    cellBytes = 3;
    accessorDepth = 24;
  } else if (depth == 16 && !hasAlpha) {
    cellBytes = 2;
    accessorDepth = 16;
  }
  const int64_t rowStride = cellBytes * newWidth;
  if (!SizeFits(kTag, newWidth, newHeight, rowStride)) return false;

  const bool keepsOwnership = ReleaseBufferUnless(data);
  m_depth = depth;
  m_hasAlpha = hasAlpha;
  m_bytesPerPixel = depth / 8;
  m_width = static_cast<int32_t>(newWidth);
  m_height = static_cast<int32_t>(newHeight);
  m_xStep = cellBytes;
  m_rowStride = static_cast<int32_t>(rowStride);
  // Elements are as wide as the cells here, except in the packed 24-bit layout (bytes).
  m_elementStep = cellBytes == 3 ? 3 : 1;
  m_elementPitch = cellBytes == 3 ? m_rowStride : m_width;
  SetPixelAccessors(accessorDepth);
  m_pixels = m_allocation = data;
  m_ownsBuffer = keepsOwnership;
  m_dataSize = static_cast<int32_t>(rowStride * newHeight);
  m_clip = CQXBitmapRect{0, 0, m_width, m_height};
  return true;
}

bool CQXBitmapPriv::SetData(uint8_t* data, int width, int height, int xStep, int rowStride, int depth, bool owns) {
  static constexpr const char* kTag = "CQXBitmapPriv::SetData";
  if (!SizeFits(kTag, width, height, xStep < 0 ? -1 : rowStride)) return false;
  const bool keepsOwnership = ReleaseBufferUnless(data);
  int32_t elementBytes = 4;
  if (depth == 16 && !m_hasAlpha) {
    elementBytes = 2;
  } else if (depth == 24 && !m_hasAlpha) {
    elementBytes = 1;
  }
  m_elementStep = xStep / elementBytes;
  m_elementPitch = rowStride / elementBytes;
  m_bytesPerPixel = elementBytes == 1 ? 3 : elementBytes;
  m_pixels = m_allocation = data;
  m_ownsBuffer = owns || keepsOwnership;
  m_width = width;
  m_height = height;
  m_xStep = xStep;
  m_rowStride = rowStride;
  m_depth = depth;
  m_dataSize = static_cast<int32_t>(static_cast<int64_t>(rowStride) * height);
  m_clip = CQXBitmapRect{0, 0, width, height};
  return true;
}

void CQXBitmapPriv::SetClipRect(const CQXBitmapRect& rect) {
  m_clip.left = std::max(rect.left, 0);
  m_clip.top = std::max(rect.top, 0);
  m_clip.right = std::min(rect.right, m_width);
  m_clip.bottom = std::min(rect.bottom, m_height);
}

uint32_t CQXBitmapPriv::ToStorageValue(uint32_t color) const {
  if (m_depth == 24 || m_depth == 32) return color;
  if (m_depth != 16) return 0;
  uint32_t value = (Red(color) >> 3) | ((Green(color) >> 2) << 5) | ((Blue(color) >> 3) << 11);
  if (m_hasAlpha) value |= Alpha(color) << 24;
  return value;
}

void CQXBitmapPriv::FillBuffer(uint32_t color, CQXBitmapRect* rect) {
  if (m_pixels == nullptr || m_dataSize == 0) return;
  CQXBitmapRect area = m_clip;
  if (rect != nullptr) {
    area.left = std::max(rect->left, m_clip.left);
    area.top = std::max(rect->top, m_clip.top);
    area.right = std::min(rect->right, m_clip.right);
    area.bottom = std::min(rect->bottom, m_clip.bottom);
    *rect = area;
  } else if ((color == 0 || color == 0xFFFFFFFFu) && m_clip == CQXBitmapRect{0, 0, m_width, m_height}) {
    std::memset(m_pixels, color == 0 ? 0x00 : 0xFF, static_cast<size_t>(m_dataSize));
    return;
  }
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return;

  uint8_t* row = Cell(area.left, area.top);
  if (m_depth == 32 || (m_depth == 24 && m_hasAlpha)) {
    const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(m_elementStep) * 4;
    for (int y = 0; y < height; ++y, row += m_rowStride) {
      for (int x = 0; x < width; ++x) Store32(row + x * step, color);
    }
  } else if (m_depth == 16) {
    const uint32_t value = ToStorageValue(color);
    const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(m_elementStep) * (m_hasAlpha ? 4 : 2);
    for (int y = 0; y < height; ++y, row += m_rowStride) {
      for (int x = 0; x < width; ++x) {
        if (m_hasAlpha) {
          Store32(row + x * step, value);
        } else {
          Store16(row + x * step, static_cast<uint16_t>(value));
        }
      }
    }
  } else if (m_depth == 24) {
    // The packed 24-bit fill stores blue first, unlike the pixel setter; readers of filled
    // 24-bit buffers expect that order.
    const uint8_t bytes[3] = {static_cast<uint8_t>(Blue(color)), static_cast<uint8_t>(Green(color)),
                              static_cast<uint8_t>(Red(color))};
    for (int y = 0; y < height; ++y, row += m_rowStride) {
      for (int x = 0; x < width; ++x) std::memcpy(row + static_cast<std::ptrdiff_t>(x) * m_xStep, bytes, 3);
    }
  }
}

std::unique_ptr<CQXBitmapPriv> CQXBitmapPriv::Clone() const {
  if (m_pixels == nullptr || m_width == 0 || m_height == 0) return nullptr;
  auto copy = std::make_unique<CQXBitmapPriv>();
  copy->m_colorMode = m_colorMode;
  copy->m_hasAlpha = m_hasAlpha;
  if (!copy->Create(m_width, m_height, m_depth, m_hasAlpha)) {
    QxLog("", "", 0, "CQXBitmapPriv::Clone", CQXLogSeverity::Error, "Out of memory");
    return nullptr;
  }
  if (copy->m_rowStride == m_rowStride) {
    std::memcpy(copy->m_pixels, m_pixels, static_cast<size_t>(m_dataSize));
  } else {
    const size_t rowBytes = static_cast<size_t>(std::min(copy->m_rowStride, m_rowStride));
    for (int y = 0; y < m_height; ++y) std::memcpy(copy->Cell(0, y), Cell(0, y), rowBytes);
  }
  return copy;
}

bool CQXBitmapPriv::ShrinkHeight(int height) {
  if (height <= 0 || height > m_height) return false;
  m_height = height;
  m_dataSize = height * m_rowStride;
  return true;
}

void CQXBitmapPriv::FreeData() {
  if (!m_ownsBuffer || m_allocation == nullptr) return;
  std::free(m_allocation);
  m_allocation = nullptr;
  m_pixels = nullptr;
}

bool CQXBitmapPriv::IsEqual(const CQXBitmapPriv& other) const {
  if (this == &other) return true;
  if (m_width != other.m_width || m_height != other.m_height || m_dataSize != other.m_dataSize ||
      m_depth != other.m_depth || m_bytesPerPixel != other.m_bytesPerPixel || m_colorMode != other.m_colorMode ||
      m_hasAlpha != other.m_hasAlpha || m_xStep != other.m_xStep || m_rowStride != other.m_rowStride ||
      m_elementStep != other.m_elementStep || m_elementPitch != other.m_elementPitch || m_clip != other.m_clip) {
    return false;
  }
  // Stores without a buffer have no pixels to compare.
  if (m_pixels == nullptr || other.m_pixels == nullptr) return m_pixels == other.m_pixels;
  // Only the meaningful bytes count: a 4-byte cell of a 24-bit or 16-bit pixel has bytes no
  // accessor reads.
  const size_t bytes = static_cast<size_t>(m_depth / 8);
  for (int y = 0; y < m_height; ++y) {
    for (int x = 0; x < m_width; ++x) {
      if (std::memcmp(Cell(x, y), other.Cell(x, y), bytes) != 0) return false;
    }
  }
  return true;
}

bool CQXBitmapPriv::CanWrite(int x, int y, bool warnOnly) const {
  if (m_pixels == nullptr) return false;
  if (x >= m_clip.left && x < m_clip.right && y >= m_clip.top && y < m_clip.bottom) return true;
  QxLog("", "", 0, kAccessorTag, warnOnly ? CQXLogSeverity::Warning : CQXLogSeverity::Error, "%s", kOutOfRange);
  return false;
}

bool CQXBitmapPriv::CanRead(int x, int y) const {
  if (x < 0 || x >= m_width || y < 0 || y >= m_height) {
    QxLog("", "", 0, kAccessorTag, CQXLogSeverity::Error, "%s", kOutOfRange);
    return false;
  }
  return m_pixels != nullptr;
}

void CQXBitmapPriv::SetPixelXY32(int x, int y, uint32_t value) {
  if (CanWrite(x, y, false)) Store32(Cell(x, y), value);
}

void CQXBitmapPriv::SetPixelXY24(int x, int y, uint32_t value) {
  if (!CanWrite(x, y, true)) return;
  uint8_t* cell = Cell(x, y);
  cell[0] = static_cast<uint8_t>(Red(value));
  cell[1] = static_cast<uint8_t>(Green(value));
  cell[2] = static_cast<uint8_t>(Blue(value));
}

void CQXBitmapPriv::SetPixelXY16(int x, int y, uint32_t value) {
  if (CanWrite(x, y, false)) Store16(Cell(x, y), static_cast<uint16_t>(value));
}

void CQXBitmapPriv::SetPixelXY16_565(int x, int y, uint32_t value) {
  if (!CanWrite(x, y, true)) return;
  Store16(Cell(x, y), static_cast<uint16_t>(((Red(value) >> 3) << 11) | ((Green(value) >> 2) << 5) | (Blue(value) >> 3)));
}

void CQXBitmapPriv::SetPixelXY16_4444(int x, int y, uint32_t value) {
  if (!CanWrite(x, y, true)) return;
  Store16(Cell(x, y), static_cast<uint16_t>(((Red(value) >> 4) << 12) | ((Green(value) >> 4) << 8) |
                                            ((Blue(value) >> 4) << 4) | (Alpha(value) >> 4)));
}

uint32_t CQXBitmapPriv::GetPixel32(int x, int y) const { return CanRead(x, y) ? Load32(Cell(x, y)) : 0; }

uint32_t CQXBitmapPriv::GetPixel24(int x, int y) const {
  if (!CanRead(x, y)) return 0;
  const uint8_t* cell = Cell(x, y);
  return Pack(cell[0], cell[1], cell[2], 0);
}

uint32_t CQXBitmapPriv::GetPixel16(int x, int y) const { return CanRead(x, y) ? Load16(Cell(x, y)) : 0; }

uint32_t CQXBitmapPriv::GetPixel16_565(int x, int y) const {
  if (!CanRead(x, y)) return 0;
  // No bit replication: the low bits of each channel read as zero.
  const uint32_t word = Load16(Cell(x, y));
  return Pack((word >> 8) & 0xF8u, (word >> 3) & 0xFCu, (word << 3) & 0xF8u, 0xFFu);
}

uint32_t CQXBitmapPriv::GetPixel16_4444(int x, int y) const {
  if (!CanRead(x, y)) return 0;
  const uint32_t word = Load16(Cell(x, y));
  return Pack(((word >> 12) & 0xFu) * 17, ((word >> 8) & 0xFu) * 17, ((word >> 4) & 0xFu) * 17, (word & 0xFu) * 17);
}
