#pragma once
// The store behind CQXBitmap: the layout, the buffer and the pixel work. Image decoders build
// stores directly and wrap them into bitmaps afterwards.
//
// Layouts (pixel (x, y) at GetData() + y × row stride + x × x step):
//   32                    4-byte cells: red, green, blue, alpha
//   24 without alpha      3-byte cells: red, green, blue; rows packed
//   24 with alpha         4-byte cells: red, green, blue, a fourth byte
//   16 without alpha      little-endian 16-bit words in the colour mode's layout (RGB565 or
//                         RGBA4444); Create pads rows to a multiple of 4 bytes
//   16 with alpha         4-byte cells; the 16-bit accessors touch the low 16 bits only
// Single pixels go through accessors chosen when the layout changes, so per-pixel code never
// branches on the depth.
//
// Threads: as CQXBitmap.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bitmap/QxBitmap.h"

class CQXBitmapPriv {
 public:
  CQXBitmapPriv();
  virtual ~CQXBitmapPriv();
  CQXBitmapPriv(const CQXBitmapPriv&) = delete;
  CQXBitmapPriv& operator=(const CQXBitmapPriv&) = delete;

  // A new owned, uninitialised buffer for width x height pixels of the depth (16, 24 or 32). A
  // 16-bit store without alpha needs colour mode RGB565 or RGBA4444 first. On failure (unknown
  // depth, a size that does not fit, no memory: logged) the store keeps its previous state.
  bool Create(int width, int height, int depth, bool hasAlpha);
  // Describes the caller's buffer without copying or owning it; rows are packed. -1 keeps the
  // current width or height; one dimension <= 0 is derived from the other with the previous
  // aspect ratio. False (logged, store unchanged) when neither dimension is given, when there is
  // no previous size to derive from, or when the size does not fit.
  bool SetSizeNoAlloc(int width, int height, int depth, bool hasAlpha, uint8_t* data);
  // Takes the given layout as is and keeps the current accessors. With owns the buffer must come
  // from malloc. False (logged, store unchanged, the buffer stays the caller's) when the size does
  // not fit.
  bool SetData(uint8_t* data, int width, int height, int xStep, int rowStride, int depth, bool owns);
  uint8_t* GetData() const { return m_pixels; }

  // Fills the rectangle (clipped to the clip rectangle, and written back clipped) or, when null,
  // the clip rectangle. The colour is packed; each layout stores it in its fill form.
  void FillBuffer(uint32_t color, CQXBitmapRect* rect);
  // A copy with an owned buffer; null without a buffer or pixels, or when memory runs out.
  std::unique_ptr<CQXBitmapPriv> Clone() const;

  // Converts a buffer with this store's geometry (size, x step, row stride, depth) into a new
  // owned buffer of the target depth and installs it. The colour mode field stays, and a 16-bit
  // target takes its accessors from it, so the caller sets it first; a 16-bit source is read in
  // sourceMode. When the source is this store's own owned buffer, freeSource frees it once
  // converted, and without it the caller takes the buffer over; any other source stays the
  // caller's. The same depth copies the source into this store's buffer (allocating one when there
  // is none). False (logged, store unchanged) for depths other than 16, 24 and 32 or when memory
  // runs out. A 16-bit side in RGBA8888 and unknown dithering modes abort.
  bool ChangeColorMode(int targetDepth, CQXBitmap::ColorMode mode, CQXBitmap::DitheringMode dithering,
                       const uint8_t* source, bool freeSource, CQXBitmap::ColorMode sourceMode);
  // Converts the store's own pixels to the depth without dithering.
  bool ChangeBitDepth(int depth);
  // Makes this fresh store a copy of the source in the colour mode: 16 bits for RGBA4444 and
  // RGB565, else 32 bits. Between two 16-bit modes it goes through an RGBA8888 copy.
  bool CopyAndChangeColorMode(const CQXBitmapPriv& source, CQXBitmap::ColorMode mode,
                              CQXBitmap::DitheringMode dithering);

  // As CQXBitmap::Blit, with both rectangles given.
  void Blit(const CQXBitmapPriv& source, CQXBitmapArea destination, CQXBitmapArea sourceArea);

  // In place: 0 nothing, 1 a quarter turn clockwise, 2 a half turn, 3 a quarter turn
  // counter-clockwise, 4 mirror left-right, 5 mirror top-bottom; false for other codes. The turns
  // make a new, tightly packed buffer (false, logged, store unchanged when memory runs out).
  // Stores without pixels or with cells of other sizes are left alone.
  bool Reorient(int code);
  // Exchanges bytes 0 and 2 of every pixel; false unless the store is 32-bit with pixels.
  bool SwapRedBlue();

  CQXBitmapRect GetClipRect() const { return m_clip; }
  // Writes are kept inside the bitmap: the rectangle is intersected with (0, 0, width, height).
  void SetClipRect(const CQXBitmapRect& rect);

  // Through the accessors of the layout. Setters log and write nothing outside the clip
  // rectangle; getters log and return 0 outside the bitmap. Without a buffer nothing happens.
  void SetRawPixel(int x, int y, uint32_t value) { (this->*m_rawSetter)(x, y, value); }
  void SetPixelValue(int x, int y, uint32_t color) { (this->*m_colorSetter)(x, y, color); }
  uint32_t GetRawPixel(int x, int y) const { return (this->*m_rawGetter)(x, y); }
  uint32_t GetPixelValue(int x, int y) const { return (this->*m_colorGetter)(x, y); }

  // The fill form of a packed colour: unchanged for 24 and 32 bits; for 16 bits a five-six-five
  // value with red in the low bits (and alpha in bits 24-31 with alpha); 0 for other depths.
  uint32_t ToStorageValue(uint32_t color) const;

  // Forgets the rows below height; false unless 0 < height <= the current height.
  bool ShrinkHeight(int height);
  // Frees an owned buffer and clears the pointers; a caller's buffer is left alone.
  void FreeData();
  // Layouts, clip rectangles and the first depth / 8 bytes of every cell.
  bool IsEqual(const CQXBitmapPriv& other) const;

  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  int GetDepth() const { return m_depth; }
  int GetBytesPerPixel() const { return m_bytesPerPixel; }
  CQXBitmap::ColorMode GetColorMode() const { return m_colorMode; }
  void SetColorMode(CQXBitmap::ColorMode mode) { m_colorMode = mode; }
  bool HasAlpha() const { return m_hasAlpha; }
  bool OwnsBuffer() const { return m_ownsBuffer; }
  int GetDataSize() const { return m_dataSize; }
  int GetXStep() const { return m_xStep; }
  int GetRowStride() const { return m_rowStride; }
  int GetElementStep() const { return m_elementStep; }
  int GetElementPitch() const { return m_elementPitch; }

 private:
  using Setter = void (CQXBitmapPriv::*)(int x, int y, uint32_t value);
  using Getter = uint32_t (CQXBitmapPriv::*)(int x, int y) const;

  // Picks the accessors for a depth of 16, 24 or 32; a 16-bit store in colour mode RGBA8888 is a
  // programming error and aborts.
  void SetPixelAccessors(int depth);
  // Frees an owned buffer, unless it is the one about to be described again: that one stays owned.
  // Returns whether the store still owns its buffer.
  bool ReleaseBufferUnless(const uint8_t* next);
  uint8_t* Cell(int x, int y) const {
    return m_pixels + static_cast<std::ptrdiff_t>(y) * m_rowStride + static_cast<std::ptrdiff_t>(x) * m_xStep;
  }
  bool CanWrite(int x, int y, bool warnOnly) const;
  bool CanRead(int x, int y) const;
  // Installs an owned buffer with the given cells and rows, freeing the replaced one when owned.
  void AdoptConverted(uint8_t* buffer, int depth, int xStep, int rowStride);
  // The blit's two paths, after its checks: an unscaled copy of a clipped area, and the nearest-
  // neighbour copy that clips in the source's scale.
  void InternalBitBlit(const CQXBitmapPriv& source, const CQXBitmapArea& destination, const CQXBitmapArea& sourceArea);
  void InternalScaledBlit(const CQXBitmapPriv& source, CQXBitmapArea destination, CQXBitmapArea sourceArea);

  void SetPixelXY32(int x, int y, uint32_t value);
  void SetPixelXY24(int x, int y, uint32_t value);
  void SetPixelXY16(int x, int y, uint32_t value);
  void SetPixelXY16_565(int x, int y, uint32_t value);
  void SetPixelXY16_4444(int x, int y, uint32_t value);
  uint32_t GetPixel32(int x, int y) const;
  uint32_t GetPixel24(int x, int y) const;
  uint32_t GetPixel16(int x, int y) const;
  uint32_t GetPixel16_565(int x, int y) const;
  uint32_t GetPixel16_4444(int x, int y) const;

  Setter m_rawSetter = nullptr;
  Setter m_colorSetter = nullptr;
  Getter m_rawGetter = nullptr;
  Getter m_colorGetter = nullptr;
  uint8_t* m_pixels = nullptr;
  // The buffer to free; the same as m_pixels after every operation here.
  uint8_t* m_allocation = nullptr;
  int32_t m_xStep = 0;
  int32_t m_rowStride = 0;
  int32_t m_dataSize = 0;
  // The steps in storage elements: 4 bytes in 4-byte cells, 2 in the 16-bit layout without
  // alpha, 1 in the packed 24-bit layout.
  int32_t m_elementStep = 0;
  int32_t m_elementPitch = 0;
  CQXBitmapRect m_clip;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_depth = 32;
  int32_t m_bytesPerPixel = 4;
  CQXBitmap::ColorMode m_colorMode = CQXBitmap::RGBA8888;
  bool m_ownsBuffer = true;
  bool m_hasAlpha = false;
};
