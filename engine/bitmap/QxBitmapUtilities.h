#pragma once
// Whole-bitmap operations on 32-bit bitmaps: reorientation in place, PNG encoding into memory or
// a file, the red/blue exchange, and saturating addition and subtraction. Bitmaps of other depths
// are refused with an error.
//
// Threads: any thread, under the bitmap's own rule that one thread at a time touches a bitmap.

#include <cstdint>
#include <vector>

class CQXBitmap;
class CQXString;

class CQXBitmapUtilities {
 public:
  // 0 a quarter turn clockwise, 1 a half turn, 2 a quarter turn counter-clockwise, 3 mirror
  // top-bottom, 4 mirror left-right. The turns give the bitmap a new, packed buffer. False for a
  // null bitmap (silently), other codes, other depths and when memory runs out.
  static bool Reorient(CQXBitmap* bitmap, uint32_t code);
  // Appends a PNG (8-bit RGBA) to out; earlier bytes stay. Each pixel is written as blue, green,
  // red, alpha, so a bitmap in the engine's red-first order needs SwapRedBlue first to come out
  // in its own colours. On failure out is as it was.
  static bool BitmapToPNG(const CQXBitmap* bitmap, std::vector<uint8_t>& out);
  // As BitmapToPNG, into a file; missing parent folders are created. A file whose writing fails
  // part way stays behind.
  static bool SavePNG(const CQXBitmap& bitmap, const CQXString& path);
  // Exchanges bytes 0 and 2 of every pixel.
  static bool SwapRedBlue(CQXBitmap* bitmap);
  // Per channel, target = min(target + other, 255) / max(target - other, 0). False unless both
  // are 32-bit bitmaps of the same size with pixels.
  static bool Add(CQXBitmap* target, const CQXBitmap* other);
  static bool Subtract(CQXBitmap* target, const CQXBitmap* other);
};
