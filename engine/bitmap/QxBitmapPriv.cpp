/*
 * Keeps one pixel buffer, owned or borrowed, and fills, reads, converts, blits and turns it. A
 * pixel lies in a cell of m_xStep bytes, rows are m_rowStride bytes apart, and depth and alpha
 * decide the width of a cell. Single pixels go through member function pointers that
 * SetPixelAccessors picks from the depth and m_colorMode, so these have to agree. Pixel writes,
 * fills and blits stay inside m_clip, while pixel reads are checked against the bitmap's size.
 * Conversions fill a new buffer first and install it with AdoptConverted at the end.
 */
#include "bitmap/QxBitmapPriv.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/diagnostics/QxLog.h"

namespace {

constexpr const char* kAccessorTag = "CQXBitmap";
constexpr const char* kOutOfRange = "x || y out of range.";

// Byte sizes are computed in 64 bits: a product of two int fields must not wrap into a small
// buffer that the accessors would then overrun.
bool SizeFits(const char* tag, int64_t width, int64_t height, int64_t rowStride) {
  // The single values are checked first, so the product of two numbers up to INT_MAX fits in 64
  // bits. A 30000 x 30000 image of four-byte pixels needs 3,600,000,000 bytes and is refused.
  if (width >= 0 && width <= INT_MAX && height >= 0 && height <= INT_MAX && rowStride >= 0 && rowStride <= INT_MAX &&
      rowStride * height <= INT_MAX) {
    return true;
  }
  QX_LOG(tag, CQXLogSeverity::Error, "Unsupported size %lld x %lld.", static_cast<long long>(width),
         static_cast<long long>(height));
  return false;
}

// Words are loaded and stored with memcpy, which needs no alignment. A caller's buffer or a row of
// odd stride may start at any address.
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
// Each channel must be at most 255, or its upper bits run into the next channel. Pack(0x11, 0x22,
// 0x33, 0x44) gives 0x44332211.
uint32_t Pack(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
  return red | green << 8 | blue << 16 | alpha << 24;
}

}  // namespace

// A store without a buffer can already be called, because its accessors are set and they refuse to
// touch a null buffer.
CQXBitmapPriv::CQXBitmapPriv() { SetPixelAccessors(32); }

CQXBitmapPriv::~CQXBitmapPriv() {
  if (m_ownsBuffer) std::free(m_allocation);
}

// Frees the owned buffer before another takes its place, and returns true only when next is that
// same buffer, which then stays allocated and owned. With null it frees whatever is owned. A
// borrowed buffer is not freed, and its pointers stay until the caller overwrites them.
bool CQXBitmapPriv::ReleaseBufferUnless(const uint8_t* next) {
  if (!m_ownsBuffer) return false;
  if (m_allocation != nullptr && m_allocation == next) return true;
  std::free(m_allocation);
  m_allocation = nullptr;
  m_pixels = nullptr;
  return false;
}

// The raw pair moves storage values as they are, and the colour pair converts from and to packed
// colours. They differ only at 16 bits. The argument describes the cells and need not equal
// m_depth: SetSizeNoAlloc and AdoptConverted pass 32 for four-byte cells.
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
      // A 16-bit word has no RGBA8888 layout. The colour mode must therefore be set before a
      // 16-bit layout is chosen, as Clone does.
      QX_LOG(kAccessorTag, CQXLogSeverity::Fatal, "Unsupported color mode for 16bit depth.");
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
  // Element step and pitch count storage elements, not bytes. An element is a whole cell, except
  // in packed 24-bit rows, where it is one byte and a pixel takes three.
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
      // Rows are rounded up to a multiple of four bytes. Five two-byte pixels take 10 bytes, so
      // the stride becomes 12 and the pitch 6.
      rowStride = (width * xStep + 3) & ~int64_t{3};
      elementPitch = rowStride / xStep;
      break;
    default:
      QX_LOG(kTag, CQXLogSeverity::Error, "Unknown depth.");
      return false;
  }
  if (!SizeFits(kTag, width, height, rowStride)) return false;

  // Nothing changes until the buffer is there, so a failed Create leaves a usable store.
  const int64_t dataSize = rowStride * height;
  // At least one byte is requested, because malloc may return null for zero bytes and an empty
  // bitmap would then look like a lack of memory.
  auto* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(std::max<int64_t>(dataSize, 1))));
  if (buffer == nullptr) {
    QX_LOG(kTag, CQXLogSeverity::Error, "Failed. Out of Memory.");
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
  // The new buffer exists by now, so an owned old one can go. This has to come before the pointers
  // are overwritten, or the old block would be lost.
  ReleaseBufferUnless(nullptr);
  m_pixels = m_allocation = buffer;
  m_ownsBuffer = true;
  return true;
}

bool CQXBitmapPriv::SetSizeNoAlloc(int width, int height, int depth, bool hasAlpha, uint8_t* data) {
  static constexpr const char* kTag = "CQXBitmapPriv::SetSizeNoAlloc";
  // A value of -1 keeps the present dimension. After that, one dimension that is not positive is
  // derived from the other, and two are refused.
  int64_t newWidth = width == -1 ? m_width : width;
  int64_t newHeight = height == -1 ? m_height : height;
  if (newWidth <= 0 && newHeight <= 0) {
    QX_LOG(kTag, CQXLogSeverity::Error, "A width or height size of zero is not allowed");
    return false;
  }
  if (newWidth <= 0 || newHeight <= 0) {
    // Without a previous size there is no aspect ratio to derive the missing dimension from.
    if (m_width <= 0 || m_height <= 0) {
      QX_LOG(kTag, CQXLogSeverity::Error, "A width or height size of zero is not allowed");
      return false;
    }
    if (newHeight <= 0) {
      // The present aspect ratio is kept, rounded down. A 200 x 100 store asked for width 50 and
      // height 0 gets 50 * 100 / 200 = 25 rows.
      newHeight = newWidth * m_height / m_width;
    } else {
      newWidth = newHeight * m_width / m_height;
    }
  }

  int32_t cellBytes = 4;
  int accessorDepth = 32;
  // Only pixels without alpha are packed into three or two bytes. In all other cases a pixel takes
  // a four-byte cell.
  if (depth == 24 && !hasAlpha) {
    cellBytes = 3;
    accessorDepth = 24;
  } else if (depth == 16 && !hasAlpha) {
    cellBytes = 2;
    accessorDepth = 16;
  }
  // Rows lie back to back without the rounding that Create applies. Five 16-bit pixels take 10
  // bytes here and 12 there.
  const int64_t rowStride = cellBytes * newWidth;
  if (!SizeFits(kTag, newWidth, newHeight, rowStride)) return false;

  // Handing in the buffer the store already owns only changes its layout, and it stays owned. Any
  // other buffer is borrowed, and an owned old one is freed. The size check comes first, so a
  // refused call frees nothing.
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

// Takes a buffer whose cell step and stride the caller states. The alpha flag, the colour mode and
// the pixel accessors stay as they are, so the store must already be set up for pixels of this
// depth.
bool CQXBitmapPriv::SetData(uint8_t* data, int width, int height, int xStep, int rowStride, int depth, bool owns) {
  static constexpr const char* kTag = "CQXBitmapPriv::SetData";
  // SizeFits knows no cell step, so a negative one is passed on as a negative stride, which it
  // refuses.
  if (!SizeFits(kTag, width, height, xStep < 0 ? -1 : rowStride)) return false;
  const bool keepsOwnership = ReleaseBufferUnless(data);
  int32_t elementBytes = 4;
  if (depth == 16 && !m_hasAlpha) {
    elementBytes = 2;
  } else if (depth == 24 && !m_hasAlpha) {
    elementBytes = 1;
  }
  // Steps in bytes become steps in elements. Four-byte cells with a stride of 1024 give a step of
  // 1 and a pitch of 256, while packed 24-bit cells count in bytes and keep a step of 3.
  m_elementStep = xStep / elementBytes;
  m_elementPitch = rowStride / elementBytes;
  m_bytesPerPixel = elementBytes == 1 ? 3 : elementBytes;
  m_pixels = m_allocation = data;
  // A buffer the store already owned stays owned even when owns is false, since it would otherwise
  // never be freed.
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

// Clamps the edges to the bitmap, which keeps clipped writes inside the buffer. A rectangle beside
// the bitmap leaves an empty clip: left 300 and right 400 on a width of 200 become 300 and 200,
// and no x passes CanWrite.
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
  // In a four-byte cell the alpha takes the top byte. Opaque red, 0xFF0000FF, becomes 0xFF00001F,
  // the layout Unpack reads as Fill16.
  if (m_hasAlpha) value |= Alpha(color) << 24;
  return value;
}

void CQXBitmapPriv::FillBuffer(uint32_t color, CQXBitmapRect* rect) {
  // This return comes before the rectangle is clipped, so without pixels the caller's edges come
  // back unchanged.
  if (m_pixels == nullptr || m_dataSize == 0) return;
  CQXBitmapRect area = m_clip;
  if (rect != nullptr) {
    area.left = std::max(rect->left, m_clip.left);
    area.top = std::max(rect->top, m_clip.top);
    area.right = std::min(rect->right, m_clip.right);
    area.bottom = std::min(rect->bottom, m_clip.bottom);
    *rect = area;
  } else if ((color == 0 || color == 0xFFFFFFFFu) && m_clip == CQXBitmapRect{0, 0, m_width, m_height}) {
    // Bytes of 0x00 or 0xFF mean the same colour in each cell layout, so no conversion is needed.
    // The memset also covers row padding, which is why it is limited to a clip rectangle that
    // spans the whole bitmap.
    std::memset(m_pixels, color == 0 ? 0x00 : 0xFF, static_cast<size_t>(m_dataSize));
    return;
  }
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  // The clipped edges have already been returned by now, so a caller whose rectangle misses the
  // clip sees an empty one.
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
  // The colour mode has to be in place before Create, because picking the accessors of a 16-bit
  // store reads it and aborts on RGBA8888.
  copy->m_colorMode = m_colorMode;
  copy->m_hasAlpha = m_hasAlpha;
  if (!copy->Create(m_width, m_height, m_depth, m_hasAlpha)) {
    QX_LOG("CQXBitmapPriv::Clone", CQXLogSeverity::Error, "Out of memory");
    return nullptr;
  }
  // Create chooses its own stride, which may differ from that of a borrowed buffer. Five 16-bit
  // pixels may be 10 bytes apart here and 12 in the copy, and then 10 bytes are copied per row.
  // The copy's clip rectangle is the whole bitmap.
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
  // The product is no larger than the data size before, so it cannot overflow. The allocation
  // keeps its full size and is still freed through m_allocation.
  m_dataSize = height * m_rowStride;
  return true;
}

void CQXBitmapPriv::FreeData() {
  if (!m_ownsBuffer || m_allocation == nullptr) return;
  std::free(m_allocation);
  // The ownership flag stays set. That does no harm, since freeing a null pointer does nothing.
  m_allocation = nullptr;
  m_pixels = nullptr;
}

bool CQXBitmapPriv::IsEqual(const CQXBitmapPriv& other) const {
  if (this == &other) return true;
  // The layouts must agree before pixels are compared, so that one position names the same cell in
  // both. Two images with equal pixels but different strides or clip rectangles count as unequal.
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

// A missing buffer is refused silently, and a position outside the clip rectangle is logged. The
// 24-bit setter and the two converting 16-bit setters log it as a warning, the others as an error.
bool CQXBitmapPriv::CanWrite(int x, int y, bool warnOnly) const {
  if (m_pixels == nullptr) return false;
  if (x >= m_clip.left && x < m_clip.right && y >= m_clip.top && y < m_clip.bottom) return true;
  QX_LOG(kAccessorTag, warnOnly ? CQXLogSeverity::Warning : CQXLogSeverity::Error, "%s", kOutOfRange);
  return false;
}

// Reads ignore the clip rectangle. The range is checked before the buffer, so a wrong position is
// logged even when there are no pixels.
bool CQXBitmapPriv::CanRead(int x, int y) const {
  if (x < 0 || x >= m_width || y < 0 || y >= m_height) {
    QX_LOG(kAccessorTag, CQXLogSeverity::Error, "%s", kOutOfRange);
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
  // Red takes the top five bits, green the middle six and blue the low five, and alpha is dropped.
  // Red 255, green 128 and blue 0 give 31 << 11 | 32 << 5, which is 0xFC00.
  Store16(Cell(x, y),
          static_cast<uint16_t>(((Red(value) >> 3) << 11) | ((Green(value) >> 2) << 5) | (Blue(value) >> 3)));
}

void CQXBitmapPriv::SetPixelXY16_4444(int x, int y, uint32_t value) {
  if (!CanWrite(x, y, true)) return;
  // Each channel keeps its upper four bits, with red at the top and alpha at the bottom. A red of
  // 0xAB is stored as 0xA and reads back as 0xAA.
  Store16(Cell(x, y), static_cast<uint16_t>(((Red(value) >> 4) << 12) | ((Green(value) >> 4) << 8) |
                                            ((Blue(value) >> 4) << 4) | (Alpha(value) >> 4)));
}

uint32_t CQXBitmapPriv::GetPixel32(int x, int y) const { return CanRead(x, y) ? Load32(Cell(x, y)) : 0; }

uint32_t CQXBitmapPriv::GetPixel24(int x, int y) const {
  if (!CanRead(x, y)) return 0;
  const uint8_t* cell = Cell(x, y);
  // No alpha is stored, and it reads as 0 here. The conversions go through Unpack instead, which
  // makes such pixels opaque.
  return Pack(cell[0], cell[1], cell[2], 0);
}

uint32_t CQXBitmapPriv::GetPixel16(int x, int y) const { return CanRead(x, y) ? Load16(Cell(x, y)) : 0; }

uint32_t CQXBitmapPriv::GetPixel16_565(int x, int y) const {
  if (!CanRead(x, y)) return 0;
  // No bit replication: the low bits of each channel read as zero.
  const uint32_t word = Load16(Cell(x, y));
  // The word 0xFC00 reads back as red 248, green 128 and blue 0. The missing alpha is reported as
  // 255.
  return Pack((word >> 8) & 0xF8u, (word >> 3) & 0xFCu, (word << 3) & 0xF8u, 0xFFu);
}

uint32_t CQXBitmapPriv::GetPixel16_4444(int x, int y) const {
  if (!CanRead(x, y)) return 0;
  const uint32_t word = Load16(Cell(x, y));
  // Multiplying by 17 repeats the four bits in both halves of the byte, so 0xA becomes 0xAA and
  // 0xF becomes 0xFF. The whole range from 0 to 255 is reached.
  return Pack(((word >> 12) & 0xFu) * 17, ((word >> 8) & 0xFu) * 17, ((word >> 4) & 0xFu) * 17, (word & 0xFu) * 17);
}

// ---- Conversions -------------------------------------------------------------------------------

namespace {

constexpr const char* kConvertTag = "CQXBitmapPriv::ChangeColorMode";
constexpr const char* kModeRefused =
    "Converting to ColorMode::RGBA8888 is not supported in CQXBitmapPriv::CopyAndChangeColorModeFrom32To16.";

// How the cells of a buffer hold a pixel. It follows from the depth and the x step rather than
// from has alpha, which a fresh copy resets while it still describes its source's cells.
enum class CellKind { Word32, Packed24, Word16, Fill16 };

// A 24-bit pixel in a four-byte cell is a plain packed colour and counts as Word32. A 16-bit pixel
// in such a cell is Fill16, the form FillBuffer writes when the store has alpha.
CellKind KindOf(int depth, int xStep) {
  if (depth == 24) return xStep < 4 ? CellKind::Packed24 : CellKind::Word32;
  if (depth == 16) return xStep < 4 ? CellKind::Word16 : CellKind::Fill16;
  return CellKind::Word32;
}

[[noreturn]] void AbortOnMode() {
  QX_LOG(kAccessorTag, CQXLogSeverity::Fatal, "%s", kModeRefused);
  std::abort();
}

// A cell of any source layout as a packed colour. Packed 24-bit pixels are opaque.
uint32_t Unpack(const uint8_t* cell, CellKind kind, CQXBitmap::ColorMode mode) {
  switch (kind) {
    case CellKind::Word32:
      return Load32(cell);
    case CellKind::Packed24:
      return Pack(cell[0], cell[1], cell[2], 0xFFu);
    case CellKind::Fill16: {
      const uint32_t word = Load32(cell);
      return Pack((word << 3) & 0xF8u, (word >> 3) & 0xFCu, (word >> 8) & 0xF8u, word >> 24);
    }
    case CellKind::Word16: {
      const uint32_t word = Load16(cell);
      if (mode == CQXBitmap::RGBA4444) {
        return Pack(((word >> 12) & 0xFu) * 17, ((word >> 8) & 0xFu) * 17, ((word >> 4) & 0xFu) * 17,
                    (word & 0xFu) * 17);
      }
      // Two-byte words reach this line as RGB565, because ChangeColorMode aborts on two-byte
      // sources whose mode is RGBA8888.
      return Pack((word >> 8) & 0xF8u, (word >> 3) & 0xFCu, (word << 3) & 0xF8u, 0xFFu);
    }
  }
  return 0;
}

// A packed colour as a 16-bit word in the colour mode's layout; modes above RGB565 put blue in
// the high bits.
uint16_t To16(uint32_t color, CQXBitmap::ColorMode mode) {
  if (mode == CQXBitmap::RGBA4444) {
    return static_cast<uint16_t>(((Red(color) >> 4) << 12) | ((Green(color) >> 4) << 8) | ((Blue(color) >> 4) << 4) |
                                 (Alpha(color) >> 4));
  }
  if (mode == CQXBitmap::RGB565) {
    return static_cast<uint16_t>(((Red(color) >> 3) << 11) | ((Green(color) >> 2) << 5) | (Blue(color) >> 3));
  }
  return static_cast<uint16_t>(((Blue(color) >> 3) << 11) | ((Green(color) >> 2) << 5) | (Red(color) >> 3));
}

// Writes the layouts that Unpack reads. Word32 keeps a colour exactly, Packed24 drops the alpha,
// and the 16-bit forms also lose the low bits of each channel.
void Store(uint8_t* cell, CellKind kind, uint32_t color, CQXBitmap::ColorMode mode) {
  switch (kind) {
    case CellKind::Word32:
      Store32(cell, color);
      break;
    case CellKind::Packed24:
      cell[0] = static_cast<uint8_t>(Red(color));
      cell[1] = static_cast<uint8_t>(Green(color));
      cell[2] = static_cast<uint8_t>(Blue(color));
      break;
    case CellKind::Fill16:
      Store32(cell, (Red(color) >> 3) | ((Green(color) >> 2) << 5) | ((Blue(color) >> 3) << 11) | Alpha(color) << 24);
      break;
    case CellKind::Word16:
      Store16(cell, To16(color, mode));
      break;
  }
}

// These blocks come from malloc or calloc, so they must go back through free. A converted buffer
// is also released to the store, which frees it the same way.
struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};

// Floyd-Steinberg error diffusion from 32-bit cells to 16-bit words, in integers only. Each
// channel carries its error to the right (7/16) and into the next row (3/16, 5/16, 1/16).
bool Dither32To16(const uint8_t* source, int sourceStride, uint8_t* target, int targetStride, int width, int height,
                  CQXBitmap::ColorMode mode) {
  const bool is565 = mode == CQXBitmap::RGB565;
  const int channels = is565 ? 3 : 4;
  const int bits[4] = {is565 ? 5 : 4, is565 ? 6 : 4, is565 ? 5 : 4, 4};
  // The error of pixel x is kept at entry x + 1, and each pixel adds to entries x, x + 1 and x + 2
  // of the next row. The two spare entries let the first and last pixel do this without a bounds
  // check.
  const size_t rowEntries = static_cast<size_t>(width) + 2;
  // One block holds two rows of errors for each channel. It starts zeroed, so the first image row
  // receives no error from above.
  std::unique_ptr<int32_t, FreeDeleter> rows(
      static_cast<int32_t*>(std::calloc(rowEntries * 2 * static_cast<size_t>(channels), sizeof(int32_t))));
  if (!rows) return false;
  int32_t* current = rows.get();
  int32_t* next = current + rowEntries * static_cast<size_t>(channels);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = source + static_cast<std::ptrdiff_t>(y) * sourceStride;
    uint8_t* out = target + static_cast<std::ptrdiff_t>(y) * targetStride;
    int32_t carry[4] = {0, 0, 0, 0};
    for (int x = 0; x < width; ++x) {
      uint32_t quantised[4] = {0, 0, 0, 0};
      for (int c = 0; c < channels; ++c) {
        int32_t* cur = current + static_cast<size_t>(c) * rowEntries;
        int32_t* nxt = next + static_cast<size_t>(c) * rowEntries;
        // Errors are summed in sixteenths and divided once here. For a five-bit channel an input
        // of 7 is stored as 0 and leaves an error of 7, so 49 is carried on. The next input of 7
        // becomes 7 + 49 / 16 = 10 and is stored as 1.
        const int32_t value = in[static_cast<std::ptrdiff_t>(x) * 4 + c] + (cur[x + 1] + carry[c]) / 16;
        // The clamp keeps the result within the channel's bits, since an overflow would spill into
        // its neighbour in the word. The error below is taken from the unclamped value, so the
        // part cut off is passed on as well.
        const int32_t q = std::clamp(value, 0, 255) >> (8 - bits[c]);
        // Computes the 8-bit level the stored bits stand for. The highest value gives 255 at each
        // width: 31 * 255 / 31, 63 * 255 / 63 and 15 * 17.
        const int32_t rebuilt = bits[c] == 5 ? q * 255 / 31 : bits[c] == 6 ? q * 255 / 63 : q * 17;
        const int32_t error = value - rebuilt;
        nxt[x] += 3 * error;
        nxt[x + 1] += 5 * error;
        nxt[x + 2] += error;
        carry[c] = 7 * error;
        quantised[c] = static_cast<uint32_t>(q);
      }
      const uint32_t word = is565 ? (quantised[0] << 11 | quantised[1] << 5 | quantised[2])
                                  : (quantised[0] << 12 | quantised[1] << 8 | quantised[2] << 4 | quantised[3]);
      Store16(out + static_cast<std::ptrdiff_t>(x) * 2, static_cast<uint16_t>(word));
    }
    // The errors gathered for the next row become the current ones. The row just used is cleared,
    // because the loop only adds to its entries.
    std::swap(current, next);
    std::fill(next, next + rowEntries * static_cast<size_t>(channels), 0);
  }
  return true;
}

}  // namespace

// Installs a finished malloc buffer and takes ownership of it. Width and height must already be
// right, as the data size and the clip rectangle are derived from them. The alpha flag and the
// colour mode are not touched.
void CQXBitmapPriv::AdoptConverted(uint8_t* buffer, int depth, int xStep, int rowStride) {
  ReleaseBufferUnless(nullptr);
  m_pixels = m_allocation = buffer;
  m_ownsBuffer = true;
  m_depth = depth;
  m_bytesPerPixel = depth / 8;
  m_xStep = xStep;
  m_rowStride = rowStride;
  m_elementStep = xStep == 3 ? 3 : 1;
  m_elementPitch = xStep == 3 ? rowStride : rowStride / xStep;
  m_dataSize = static_cast<int32_t>(static_cast<int64_t>(rowStride) * m_height);
  m_clip = CQXBitmapRect{0, 0, m_width, m_height};
  // A four-byte cell is read and written as a whole word whatever the depth. Narrower cells use
  // the accessors of their own depth and, at 16 bits, of the colour mode.
  SetPixelAccessors(xStep == 4 ? 32 : depth);
}

// Reads the source through this store's own size, step and stride, so those fields must describe
// the source when the call starts. They keep doing so until AdoptConverted replaces them at the
// end. m_colorMode itself is left to the callers.
bool CQXBitmapPriv::ChangeColorMode(int targetDepth, CQXBitmap::ColorMode mode, CQXBitmap::DitheringMode dithering,
                                    const uint8_t* source, bool freeSource, CQXBitmap::ColorMode sourceMode) {
  if (dithering != CQXBitmap::None && dithering != CQXBitmap::FloydSteinberg) {
    QX_LOG(kAccessorTag, CQXLogSeverity::Fatal, "Unsupported dithering mode: %d.", static_cast<int>(dithering));
    std::abort();
  }
  if (source == nullptr) {
    QX_LOG(kConvertTag, CQXLogSeverity::Error, "No pixels to convert.");
    return false;
  }
  const bool knownDepths = (m_depth == 16 || m_depth == 24 || m_depth == 32) &&
                           (targetDepth == 16 || targetDepth == 24 || targetDepth == 32);
  if (!knownDepths) {
    QX_LOG(kConvertTag, CQXLogSeverity::Error, "Unsupported conversion from %d to %d bits.", m_depth, targetDepth);
    return false;
  }

  if (targetDepth == m_depth) {
    // Equal depths need no conversion. The store's own pixels stay where they are, and any other
    // source is copied as bytes of the same layout.
    if (source == m_pixels) return true;
    if (m_pixels != nullptr) {
      std::memcpy(m_pixels, source, static_cast<size_t>(m_dataSize));
      return true;
    }
    // A fresh copy has no buffer of its own yet: the copy gets one in the source's layout.
    auto* copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(std::max(m_dataSize, 1))));
    if (copy == nullptr) {
      QX_LOG(kConvertTag, CQXLogSeverity::Error, "Out of memory Bitmap Clone.");
      return false;
    }
    std::memcpy(copy, source, static_cast<size_t>(m_dataSize));
    AdoptConverted(copy, m_depth, m_xStep, m_rowStride);
    return true;
  }

  // The source layout is derived from the fields before they change, and the target layout from
  // the target depth and the alpha flag, with the same cell widths as in Create.
  const CellKind from = KindOf(m_depth, m_xStep);
  int64_t xStep = 4;
  if (targetDepth == 24 && !m_hasAlpha) xStep = 3;
  if (targetDepth == 16 && !m_hasAlpha) xStep = 2;
  const CellKind to = KindOf(targetDepth, static_cast<int>(xStep));
  int64_t rowStride = xStep * m_width;
  // Two-byte rows are padded to four bytes as in Create, so five pixels take 12 bytes rather than
  // 10.
  if (to == CellKind::Word16) rowStride = (rowStride + 3) & ~int64_t{3};
  // A two-byte word cannot hold RGBA8888, whether it is written or read, so such a request ends
  // the program before a buffer is allocated.
  if ((to == CellKind::Word16 && mode == CQXBitmap::RGBA8888) ||
      (from == CellKind::Word16 && sourceMode == CQXBitmap::RGBA8888)) {
    AbortOnMode();
  }
  if (!SizeFits(kConvertTag, m_width, m_height, rowStride)) return false;
  const int64_t dataSize = rowStride * m_height;
  // The deleter frees the new buffer on an early return, such as a failed dithering pass, and the
  // store still has its old pixels then.
  std::unique_ptr<uint8_t, FreeDeleter> buffer(
      static_cast<uint8_t*>(std::malloc(static_cast<size_t>(std::max<int64_t>(dataSize, 1)))));
  if (!buffer) {
    QX_LOG(kConvertTag, CQXLogSeverity::Error, "Out of memory Bitmap Clone.");
    return false;
  }

  // Dither32To16 steps through the source four bytes at a time and writes two-byte words. Other
  // combinations use the plain loop below, even when dithering was asked for.
  const bool dither = dithering == CQXBitmap::FloydSteinberg && m_depth == 32 && to == CellKind::Word16 &&
                      (mode == CQXBitmap::RGB565 || mode == CQXBitmap::RGBA4444);
  if (dither) {
    if (!Dither32To16(source, m_rowStride, buffer.get(), static_cast<int>(rowStride), m_width, m_height, mode)) {
      QX_LOG(kConvertTag, CQXLogSeverity::Error, "Out of memory Bitmap Clone.");
      return false;
    }
  } else {
    for (int y = 0; y < m_height; ++y) {
      const uint8_t* in = source + static_cast<std::ptrdiff_t>(y) * m_rowStride;
      uint8_t* out = buffer.get() + y * rowStride;
      for (int x = 0; x < m_width; ++x) {
        // Each pixel passes through a packed colour, so any source layout can be combined with any
        // target layout without a loop for each pair.
        Store(out + x * xStep, to, Unpack(in + static_cast<std::ptrdiff_t>(x) * m_xStep, from, sourceMode), mode);
      }
    }
  }
  // AdoptConverted frees the replaced buffer when owned; a caller that converts the store's own
  // buffer without freeing it takes that buffer over.
  if (!freeSource && source == m_allocation) m_ownsBuffer = false;
  // Ownership moves from the local pointer to the store, which must happen only once the pixels
  // are complete.
  AdoptConverted(buffer.release(), targetDepth, static_cast<int>(xStep), static_cast<int>(rowStride));
  return true;
}

bool CQXBitmapPriv::ChangeBitDepth(int depth) {
  // A 16-bit store reads through its own colour mode's accessors, so its pixels are written in
  // that mode; every other target is RGBA8888.
  CQXBitmap::ColorMode mode = CQXBitmap::RGBA8888;
  if (depth == 16) mode = m_colorMode == CQXBitmap::RGBA4444 ? CQXBitmap::RGBA4444 : CQXBitmap::RGB565;
  // The store's own buffer is the source here and is freed only after the new one has been filled.
  // Without a buffer the source is null and the call returns false.
  return ChangeColorMode(depth, mode, CQXBitmap::None, m_pixels, true, m_colorMode);
}

bool CQXBitmapPriv::CopyAndChangeColorMode(const CQXBitmapPriv& source, CQXBitmap::ColorMode mode,
                                           CQXBitmap::DitheringMode dithering) {
  // Between two 16-bit modes the pixels go through a temporary RGBA8888 store. That store's mode
  // ends the recursion at the second call, and dithering is applied only there, where bits are
  // lost.
  if (mode != CQXBitmap::RGBA8888 && source.m_colorMode != CQXBitmap::RGBA8888) {
    CQXBitmapPriv full;
    if (!full.CopyAndChangeColorMode(source, CQXBitmap::RGBA8888, CQXBitmap::None)) return false;
    return CopyAndChangeColorMode(full, mode, dithering);
  }
  // Copies the description of the source but not its buffer, so that ChangeColorMode can walk the
  // source's cells. The store should be fresh, because the fields no longer describe a buffer it
  // may have had.
  m_width = source.m_width;
  m_height = source.m_height;
  m_xStep = source.m_xStep;
  m_rowStride = source.m_rowStride;
  m_depth = source.m_depth;
  m_bytesPerPixel = source.m_bytesPerPixel;
  m_elementStep = source.m_elementStep;
  m_elementPitch = source.m_elementPitch;
  m_dataSize = source.m_dataSize;
  m_clip = source.m_clip;
  m_colorMode = mode;
  // The alpha flag survives only when both sides are RGBA8888. For the 16-bit modes it is false,
  // which selects two-byte cells.
  m_hasAlpha = mode == CQXBitmap::RGBA8888 && source.m_colorMode == CQXBitmap::RGBA8888;
  const bool toSixteen = mode == CQXBitmap::RGBA4444 || mode == CQXBitmap::RGB565;
  // The pixels belong to the other store and are only read here.
  return ChangeColorMode(toSixteen ? 16 : 32, mode, dithering, source.m_pixels, false, source.m_colorMode);
}

// ---- Blits -------------------------------------------------------------------------------------

void CQXBitmapPriv::Blit(const CQXBitmapPriv& source, CQXBitmapArea destination, CQXBitmapArea sourceArea) {
  // A destination wholly left of or above the bitmap, or a source area that starts beyond the
  // source, is a normal case and draws nothing without a message. The sums are made in 64 bits so
  // that a large position plus a size cannot overflow.
  if (static_cast<int64_t>(destination.x) + destination.width <= 0 ||
      static_cast<int64_t>(destination.y) + destination.height <= 0 || sourceArea.x >= source.m_width ||
      sourceArea.y >= source.m_height) {
    return;
  }
  if (m_pixels == nullptr || source.m_pixels == nullptr || sourceArea.width <= 0 || sourceArea.height <= 0) return;
  // Source pixels are read without further checks, so an area reaching outside the source would
  // read outside its buffer.
  if (sourceArea.x < 0 || sourceArea.y < 0 || static_cast<int64_t>(sourceArea.x) + sourceArea.width > source.m_width ||
      static_cast<int64_t>(sourceArea.y) + sourceArea.height > source.m_height) {
    QX_LOG("CQXBitmapPriv::Blit", CQXLogSeverity::Error, "Source rectangle outside the source bitmap.");
    return;
  }
  // Any difference in size means scaling, and the scaled path does its own clipping. Below this
  // point one width and one height serve both sides.
  if (destination.width != sourceArea.width || destination.height != sourceArea.height) {
    InternalScaledBlit(source, destination, sourceArea);
    return;
  }
  // In 64 bits: a destination far left of the clip edge is a shift too large for an int.
  if (destination.x < m_clip.left) {
    // What is cut from the destination is skipped in the source too. With x at -10, a width of 50
    // and the clip starting at 0, the blit starts at 0, is 40 wide and reads from 10 columns
    // further right.
    const int64_t shift = int64_t{m_clip.left} - destination.x;
    // This test comes before the shift is narrowed to 32 bits. A shift that passes it is smaller
    // than the width and so fits.
    if (shift >= destination.width) return;
    destination.x = m_clip.left;
    destination.width -= static_cast<int32_t>(shift);
    sourceArea.x += static_cast<int32_t>(shift);
  }
  if (destination.y < m_clip.top) {
    const int64_t shift = int64_t{m_clip.top} - destination.y;
    if (shift >= destination.height) return;
    destination.y = m_clip.top;
    destination.height -= static_cast<int32_t>(shift);
    sourceArea.y += static_cast<int32_t>(shift);
  }
  // Cutting the right and bottom edges changes only the size, so the source origin stays.
  destination.width = static_cast<int32_t>(std::min<int64_t>(destination.width, int64_t{m_clip.right} - destination.x));
  destination.height =
      static_cast<int32_t>(std::min<int64_t>(destination.height, int64_t{m_clip.bottom} - destination.y));
  if (destination.width <= 0 || destination.height <= 0) return;
  InternalBitBlit(source, destination, sourceArea);
}

// Expects an area that Blit has already clipped. The size comes from the destination, and of the
// source area only the origin is used.
void CQXBitmapPriv::InternalBitBlit(const CQXBitmapPriv& source, const CQXBitmapArea& destination,
                                    const CQXBitmapArea& sourceArea) {
  if (m_depth != 32 || source.m_depth != 32) {
    QX_LOG("CQXBitmapPriv::InternalBitBlit", CQXLogSeverity::Fatal,
           "InternalBitBlit is not support for non-32bit bitmaps.");
    std::abort();
  }
  const size_t rowBytes = static_cast<size_t>(destination.width) * 4;
  uint8_t* out = Cell(destination.x, destination.y);
  const uint8_t* in = source.Cell(sourceArea.x, sourceArea.y);
  // memmove: a bitmap may blit from itself.
  if (m_xStep == 4 && source.m_xStep == 4) {
    // When a row fills the whole stride on both sides the image is one unbroken block, and a
    // single move copies it.
    if (static_cast<size_t>(m_rowStride) == rowBytes && static_cast<size_t>(source.m_rowStride) == rowBytes) {
      std::memmove(out, in, rowBytes * static_cast<size_t>(destination.height));
      return;
    }
    for (int y = 0; y < destination.height; ++y, out += m_rowStride, in += source.m_rowStride) {
      std::memmove(out, in, rowBytes);
    }
    return;
  }
  for (int y = 0; y < destination.height; ++y, out += m_rowStride, in += source.m_rowStride) {
    // Cells wider than four bytes are copied one at a time, which leaves the bytes between the
    // pixels alone.
    for (int x = 0; x < destination.width; ++x) {
      std::memmove(out + static_cast<std::ptrdiff_t>(x) * m_xStep, in + static_cast<std::ptrdiff_t>(x) * source.m_xStep,
                   4);
    }
  }
}

void CQXBitmapPriv::InternalScaledBlit(const CQXBitmapPriv& source, CQXBitmapArea destination,
                                       CQXBitmapArea sourceArea) {
  if (destination.width <= 0 || destination.height <= 0) return;
  // 16.16 fixed point in 64 bits: a source wider than 32767 pixels must not wrap the scale.
  const int64_t xScale = (int64_t{sourceArea.width} << 16) / destination.width;
  // Drawing 32 source rows over 64 destination rows gives 32 * 65536 / 64 = 32768, half a source
  // row per step.
  const int64_t yScale = (int64_t{sourceArea.height} << 16) / destination.height;
  // Rounding the clipped-off part can move the first sample one pixel further than truncation
  // moves the last, so samples are held inside the area they were asked from.
  const int64_t lastColumn = int64_t{sourceArea.x} + sourceArea.width - 1;
  const int64_t lastRow = int64_t{sourceArea.y} + sourceArea.height - 1;
  int64_t x = destination.x;
  int64_t y = destination.y;
  int64_t width = destination.width;
  int64_t height = destination.height;
  int64_t sourceX = sourceArea.x;
  int64_t sourceY = sourceArea.y;
  if (x < m_clip.left) {
    // The distance is negative here, so adding it shortens the width and subtracting its scaled
    // value moves the source to the right. At half a column per step, 3 clipped columns give
    // (-98304 + 32768) >> 16 = -1, so sampling starts one source column later. The shift relies on
    // negative values rounding down.
    const int64_t d = x - m_clip.left;
    width += d;
    sourceX -= (d * xScale + 0x8000) >> 16;
    x = m_clip.left;
  }
  if (y < m_clip.top) {
    const int64_t d = y - m_clip.top;
    height += d;
    sourceY -= (d * yScale + 0x8000) >> 16;
    y = m_clip.top;
  }
  width = std::min(width, m_clip.right - x);
  height = std::min(height, m_clip.bottom - y);
  // An empty area returns before the depths are looked at, so the abort below can happen only when
  // something would be drawn.
  if (width <= 0 || height <= 0) return;
  if (m_depth != 32) {
    QX_LOG("CQXBitmapPriv::InternalScaledBlit", CQXLogSeverity::Fatal,
           "InternalScaledBlit is not support for non-32bit bitmaps.");
    std::abort();
  }
  // Reading narrower cells as 32-bit words would run past the end of the source's buffer.
  if (source.m_depth != 32) {
    QX_LOG("CQXBitmapPriv::InternalScaledBlit", CQXLogSeverity::Error,
           "InternalScaledBlit is not support for non-32bit bitmaps.");
    return;
  }
  for (int64_t r = 0; r < height; ++r) {
    // Truncation picks the nearest row at or above the sample point. At half a row per step,
    // destination rows 0 to 3 read source rows 0, 0, 1 and 1.
    const int64_t row = std::min(sourceY + ((r * yScale) >> 16), lastRow);
    uint8_t* out = Cell(static_cast<int>(x), static_cast<int>(y + r));
    for (int64_t c = 0; c < width; ++c) {
      const int64_t column = std::min(sourceX + ((c * xScale) >> 16), lastColumn);
      std::memcpy(out + c * m_xStep, source.Cell(static_cast<int>(column), static_cast<int>(row)), 4);
    }
  }
}

// ---- Reorientation -----------------------------------------------------------------------------

bool CQXBitmapPriv::Reorient(int code) {
  static constexpr const char* kTag = "CQXBitmapPriv::Reorient";
  // The coordinates below define the codes: 0 changes nothing, 1 turns a quarter clockwise, 2
  // turns by half, 3 turns a quarter counterclockwise, 4 mirrors left to right and 5 top to
  // bottom. Any other code fails before anything is changed.
  if (code < 0 || code > 5) return false;
  const int cell = m_xStep;
  if (code == 0 || m_pixels == nullptr || cell < 2 || cell > 4) return true;
  const size_t cellBytes = static_cast<size_t>(cell);
  if (code == 4) {
    for (int y = 0; y < m_height; ++y) {
      // Stopping at half the width swaps each pair once; going on would swap it back. The middle
      // column of an odd width stays in place.
      for (int x = 0; x < m_width / 2; ++x) {
        std::swap_ranges(Cell(x, y), Cell(x, y) + cellBytes, Cell(m_width - 1 - x, y));
      }
    }
    return true;
  }
  if (code == 5) {
    // Only the pixels of a row are swapped, not the padding after them.
    const size_t rowBytes = static_cast<size_t>(m_width) * cellBytes;
    for (int y = 0; y < m_height / 2; ++y) {
      std::swap_ranges(Cell(0, y), Cell(0, y) + rowBytes, Cell(0, m_height - 1 - y));
    }
    return true;
  }

  // A quarter turn exchanges width and height, so a 4 x 2 image becomes 2 x 4. A half turn keeps
  // the size but uses the same path through a new buffer.
  const bool quarter = code != 2;
  const int newWidth = quarter ? m_height : m_width;
  const int newHeight = quarter ? m_width : m_height;
  // The new rows are packed without padding at each depth, so the stride may differ from what
  // Create would choose.
  const int64_t newStride = int64_t{newWidth} * cell;
  if (!SizeFits(kTag, newWidth, newHeight, newStride)) return false;
  auto* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(std::max<int64_t>(newStride * newHeight, 1))));
  if (buffer == nullptr) {
    QX_LOG(kTag, CQXLogSeverity::Error, "Out of memory temp Bitmap.");
    return false;
  }
  for (int y = 0; y < m_height; ++y) {
    for (int x = 0; x < m_width; ++x) {
      int toX = m_width - 1 - x;
      int toY = m_height - 1 - y;
      if (code == 1) {
        // In an image 4 wide and 3 high, code 1 sends pixel (0, 0) to (2, 0) and pixel (3, 0) to
        // (2, 3). Code 3 sends (0, 0) to (0, 3).
        toX = m_height - 1 - y;
        toY = x;
      } else if (code == 3) {
        toX = y;
        toY = m_width - 1 - x;
      }
      std::memcpy(buffer + toY * newStride + static_cast<int64_t>(toX) * cell, Cell(x, y), cellBytes);
    }
  }
  // Cell reads from the old buffer with the old stride, so both must stay untouched until the last
  // pixel has been copied.
  ReleaseBufferUnless(nullptr);
  m_pixels = m_allocation = buffer;
  m_ownsBuffer = true;
  // The pixel format is unchanged, so depth, cell step and accessors stay valid. The fields that
  // follow from the size are renewed, and the clip rectangle becomes the whole turned image.
  m_width = newWidth;
  m_height = newHeight;
  m_rowStride = static_cast<int32_t>(newStride);
  m_elementStep = cell == 3 ? 3 : 1;
  m_elementPitch = cell == 3 ? m_rowStride : newWidth;
  m_dataSize = static_cast<int32_t>(newStride * newHeight);
  m_clip = CQXBitmapRect{0, 0, newWidth, newHeight};
  return true;
}

// Exchanges the first and third byte of each pixel in place, over the whole bitmap whatever the
// clip rectangle. Nothing records the new order, and a second call restores the old one. Other
// depths and a store without pixels return false.
bool CQXBitmapPriv::SwapRedBlue() {
  if (m_depth != 32 || m_pixels == nullptr) return false;
  for (int y = 0; y < m_height; ++y) {
    for (int x = 0; x < m_width; ++x) {
      uint8_t* cell = Cell(x, y);
      std::swap(cell[0], cell[2]);
    }
  }
  return true;
}
