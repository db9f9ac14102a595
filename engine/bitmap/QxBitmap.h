#pragma once
// The engine's CPU image: a width, a height, a bit depth (16, 24 or 32), a colour mode and a pixel
// buffer. Decoders fill bitmaps, textures upload them, the text renderer draws glyphs into them.
//
// Colours pass in and out as packed 32-bit values with red in bits 0-7, green in 8-15, blue in
// 16-23 and alpha in 24-31, so on the little-endian target a 32-bit pixel's bytes are red, green,
// blue, alpha. CQXColor::ToPacked(CQXColor::ABGR) and FromPacked(…, CQXColor::ABGR) give this form.
//
// Threads: no locking. A bitmap is built on one thread (a decode pool thread, the text renderer)
// and handed over whole; no two threads touch one bitmap at the same time.

#include <cstdint>
#include <memory>

class CQXBitmapPriv;
class CQXColor;

// A rectangle by its edges; right and bottom are exclusive.
struct CQXBitmapRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const CQXBitmapRect&) const = default;
};

// A rectangle by its origin and size, as blits take it.
struct CQXBitmapArea {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

class CQXBitmap {
 public:
  enum ColorMode : int32_t {
    RGBA8888 = 0,
    RGBA4444 = 1,
    RGB565 = 2,
  };

  enum DitheringMode : int32_t {
    None = 0,
    FloydSteinberg = 1,
  };

  // A 1 x 1, 32-bit bitmap with an uninitialised pixel.
  CQXBitmap();
  // Adopts the store unchanged (decoders build stores directly); null is refused with an error
  // and gives the 1 x 1 bitmap above.
  explicit CQXBitmap(std::unique_ptr<CQXBitmapPriv> priv);
  virtual ~CQXBitmap();
  CQXBitmap(const CQXBitmap&) = delete;
  CQXBitmap& operator=(const CQXBitmap&) = delete;

  // A new owned 32-bit buffer of width x height uninitialised pixels. False (logged) when the size
  // is negative or too large or memory runs out; the bitmap then keeps its previous layout and data.
  virtual bool Create(int width, int height);
  virtual int GetHeight() const;
  virtual int GetWidth() const;
  virtual int GetDepth() const;
  // Height x row stride, in bytes.
  virtual int GetDataSize() const;
  // Writes a packed colour, converted to the storage format. Outside the clip rectangle it logs and
  // writes nothing; without a buffer it does nothing.
  virtual void SetPixelValue(int x, int y, uint32_t color);
  // The pixel as a packed colour; 0 outside the bitmap (logged) or without a buffer.
  virtual uint32_t GetPixelValue(int x, int y) const;

  // Depth / 8 (3 for 24 bits even when pixels occupy 4-byte cells).
  int GetBytesPerPixel() const;
  // Bytes from one row to the next.
  int GetStride() const;
  ColorMode GetColorMode() const;
  // Pixel (0, 0); null after FreeData.
  uint8_t* GetData();
  const uint8_t* GetData() const;

  void SetPixel(int x, int y, const CQXColor& color);
  CQXColor GetPixel(int x, int y) const;
  // The storage value as is (a 16-bit word, three bytes, a 32-bit word), without conversion.
  void SetRawPixel(int x, int y, uint32_t value);
  uint32_t GetRawPixel(int x, int y) const;

  // Fills the clip rectangle.
  void Fill(const CQXColor& color);
  // Fills the rectangle clipped to the clip rectangle, and returns the clipped edges in it.
  void Fill(const CQXColor& color, CQXBitmapRect& rect);

  // Points the bitmap at width x height pixels of the current depth, rows packed back to back.
  // With ownership the buffer must come from malloc and is freed by the bitmap; without, the
  // caller keeps it alive for the bitmap's lifetime. False (logged) for a size that does not fit;
  // the bitmap is then unchanged and the buffer stays the caller's.
  bool SetPixels(uint8_t* data, int width, int height, bool takeOwnership);

  // A copy with an owned buffer; null when there is nothing to copy or memory runs out.
  std::unique_ptr<CQXBitmap> Clone() const;
  // Forgets the rows below height without touching the buffer or the clip rectangle; false when
  // height is not in 1..GetHeight().
  bool ShrinkHeight(int height);
  // Frees an owned buffer (GetData becomes null, the size stays); a caller's buffer is left alone.
  void FreeData();

  // A copy in the colour mode: 16 bits for RGBA4444 and RGB565, else 32 bits. Floyd-Steinberg
  // dithering applies when 32-bit pixels are reduced to 16 bits; an RGBA8888 copy of an RGBA8888
  // bitmap is a plain clone. Null (logged) when memory runs out.
  std::unique_ptr<CQXBitmap> CopyAndChangeColorMode(ColorMode mode, DitheringMode dithering) const;
  // Brings a store to 32 bits (its colour mode field stays) and wraps it; null (logged) for a null
  // store or when the conversion fails.
  static std::unique_ptr<CQXBitmap> ConvertTo32Bit(std::unique_ptr<CQXBitmapPriv> priv);

  // Copies the source area into the destination area, scaling with the nearest neighbour when the
  // sizes differ; writes stay inside the clip rectangle. A missing destination is this whole
  // bitmap, a missing source area the whole source. Both bitmaps must be 32-bit (anything else
  // aborts); a source area reaching outside the source is refused with an error.
  void Blit(const CQXBitmap& source, const CQXBitmapArea* destination = nullptr,
            const CQXBitmapArea* sourceArea = nullptr);
  // The whole source at (x, y), unscaled.
  void Blit(const CQXBitmap& source, int x, int y);
  // The source area at (x, y), scaled to the source's size when the area is smaller or larger.
  void Blit(const CQXBitmap& source, int x, int y, const CQXBitmapArea& sourceArea);
  // The source area (0, 0, width, height) at (x, y), scaled to the source's size.
  void Blit(const CQXBitmap& source, int x, int y, int width, int height);

  // Equal when the layouts, clip rectangles and every pixel's meaningful bytes are equal.
  bool operator==(const CQXBitmap& other) const;
  bool operator!=(const CQXBitmap& other) const { return !(*this == other); }

  CQXBitmapPriv& GetPriv() { return *m_priv; }
  const CQXBitmapPriv& GetPriv() const { return *m_priv; }

 private:
  std::unique_ptr<CQXBitmapPriv> m_priv;
};
