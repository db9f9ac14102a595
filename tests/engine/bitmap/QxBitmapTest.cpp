/*
 * Pins down the byte layout of bitmap pixels and the rules for reaching, filling, replacing,
 * copying and comparing them. Tests build a CQXBitmapPriv directly where they need a depth, colour
 * mode or borrowed buffer of their own, and otherwise use CQXBitmap. Several prefill the buffer
 * with a pattern, act on it, then read pixels and raw bytes, so that a stray write shows. Log
 * lines count as part of the result: a changed message or severity fails a test.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "QxLogCapture.h"
#include "QxRasterTestSupport.h"
#include "bitmap/QxBitmap.h"
#include "bitmap/QxBitmapPriv.h"
#include "foundation/value/QxColor.h"

using qxtest::Packed;

namespace {

// Copies the whole buffer, row padding included. The store must still have its buffer, since
// FreeData leaves the size as it was while the pointer becomes null.
std::vector<uint8_t> Bytes(const CQXBitmapPriv& store) {
  return std::vector<uint8_t>(store.GetData(), store.GetData() + store.GetDataSize());
}

// A 3 x 2 store of the layout, in the colour mode the 16-bit accessors need.
std::unique_ptr<CQXBitmapPriv> MakeStore(int depth, bool hasAlpha, CQXBitmap::ColorMode mode) {
  auto store = std::make_unique<CQXBitmapPriv>();
  // The mode comes first: a 16-bit Create in the initial RGBA8888 mode ends the process, as
  // SixteenBitsInRgba8888Aborts shows.
  store->SetColorMode(mode);
  EXPECT_TRUE(store->Create(3, 2, depth, hasAlpha));
  return store;
}

// One storage form of a 3 x 2 store. For 24 and 16 bits hasAlpha adds no stored alpha that the
// getters return; it widens the cell to 4 bytes.
struct LayoutCase {
  const char* name;
  int depth;
  bool hasAlpha;
  CQXBitmap::ColorMode mode;
  int xStep;
  // Bytes from one row to the next: 3 * xStep, except that packed 16-bit rows are padded. Packed
  // 24-bit rows stay at 9.
  int rowStride;
  uint32_t written;   // packed colour given to the colour setter
  uint32_t stored;    // what the raw getter then reads
  uint32_t readBack;  // what the colour getter then reads
};

// 565 keeps 0xFF >> 3 = 31, 0x80 >> 2 = 32 and 0x08 >> 3 = 1, so 31 << 11 | 32 << 5 | 1 = 0xFC01;
// reading shifts back and leaves the low bits 0, which turns red 0xFF into 0xF8. 4444 keeps each
// high nibble, and reading repeats it: 0xB5 is stored as 0xB and read as 0xBB.
const LayoutCase kLayouts[] = {
    {"32", 32, false, CQXBitmap::RGBA8888, 4, 12, 0x11223344, 0x11223344, 0x11223344},
    // The 24-bit getter never reports alpha: a packed colour read back has alpha 0, not 255.
    {"24 packed", 24, false, CQXBitmap::RGBA8888, 3, 9, Packed(0x44, 0x33, 0x22, 0x11), 0x00223344, 0x00223344},
    {"24 in 4-byte cells", 24, true, CQXBitmap::RGBA8888, 4, 12, Packed(0x44, 0x33, 0x22, 0x11), 0x00223344,
     0x00223344},
    // Rows of 6 bytes are padded to 8.
    {"565", 16, false, CQXBitmap::RGB565, 2, 8, Packed(0xFF, 0x80, 0x08, 0x00), 0xFC01, Packed(0xF8, 0x80, 0x08, 0xFF)},
    {"4444", 16, false, CQXBitmap::RGBA4444, 2, 8, Packed(0xA0, 0xB5, 0xC0, 0xD7), 0xABCD,
     Packed(0xAA, 0xBB, 0xCC, 0xDD)},
    {"565 in 4-byte cells", 16, true, CQXBitmap::RGB565, 4, 12, Packed(0xFF, 0x80, 0x08, 0x00), 0xFC01,
     Packed(0xF8, 0x80, 0x08, 0xFF)},
};

}  // namespace

TEST(BitmapLayout, NewBitmapIsOnePixelAt32Bits) {
  CQXBitmap bitmap;
  EXPECT_EQ(bitmap.GetWidth(), 1);
  EXPECT_EQ(bitmap.GetHeight(), 1);
  EXPECT_EQ(bitmap.GetDepth(), 32);
  EXPECT_EQ(bitmap.GetDataSize(), 4);
  EXPECT_EQ(bitmap.GetStride(), 4);
  EXPECT_EQ(bitmap.GetBytesPerPixel(), 4);
  EXPECT_EQ(bitmap.GetColorMode(), CQXBitmap::RGBA8888);
  EXPECT_NE(bitmap.GetData(), nullptr);
}

TEST(BitmapLayout, EachLayoutStoresAndReadsItsFormat) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CQXBitmapPriv> store = MakeStore(c.depth, c.hasAlpha, c.mode);
    EXPECT_EQ(store->GetXStep(), c.xStep);
    EXPECT_EQ(store->GetRowStride(), c.rowStride);
    EXPECT_EQ(store->GetDataSize(), 2 * c.rowStride);
    std::memset(store->GetData(), 0x5A, static_cast<size_t>(store->GetDataSize()));

    store->SetPixelValue(2, 1, c.written);
    EXPECT_EQ(store->GetRawPixel(2, 1), c.stored);
    EXPECT_EQ(store->GetPixelValue(2, 1), c.readBack);
    // The neighbours and the bytes of the cell no accessor owns keep their content.
    EXPECT_EQ(store->GetRawPixel(1, 1), c.depth == 16 ? 0x5A5Au : c.depth == 24 ? 0x5A5A5Au : 0x5A5A5A5Au);
    // Pixel (2, 1) of 565 in 4-byte cells starts at 12 + 2 * 4 = 20 and takes bytes 20 and 21, so
    // the loop checks 22 and 23. Where xStep equals depth / 8 there are no spare bytes and the
    // loop does not run.
    const uint8_t* cell = store->GetData() + c.rowStride + 2 * c.xStep;
    for (int i = c.depth / 8; i < c.xStep; ++i) EXPECT_EQ(cell[i], 0x5A) << "byte " << i;

    store->SetRawPixel(0, 0, c.stored);
    EXPECT_EQ(store->GetPixelValue(0, 0), c.readBack);
  }
}

TEST(BitmapLayout, ColourOverloadsPackRedFirst) {
  CQXBitmap bitmap;
  bitmap.SetPixel(0, 0, CQXColor(0x11, 0x22, 0x33, 0x44));
  EXPECT_EQ(bitmap.GetPixelValue(0, 0), 0x44332211u);
  const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(std::memcmp(bitmap.GetData(), bytes, 4), 0);
  EXPECT_EQ(bitmap.GetPixel(0, 0), CQXColor(0x11, 0x22, 0x33, 0x44));
}

// Each position lies one step past an edge. A check against the buffer size alone would miss (3,
// 0): in the 32-bit layout its offset 12 belongs to pixel (0, 1).
TEST(BitmapLayout, OutOfRangeAccessIsLoggedAndHarmless) {
  const struct {
    int x, y;
  } kPositions[] = {{-1, 0}, {3, 0}, {0, -1}, {0, 2}};
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CQXBitmapPriv> store = MakeStore(c.depth, c.hasAlpha, c.mode);
    std::memset(store->GetData(), 0, static_cast<size_t>(store->GetDataSize()));
    for (const auto& p : kPositions) {
      qxtest::LogCapture log;
      store->SetPixelValue(p.x, p.y, 0xFFFFFFFF);
      store->SetRawPixel(p.x, p.y, 0xFFFFFFFF);
      EXPECT_EQ(store->GetPixelValue(p.x, p.y), 0u);
      EXPECT_EQ(store->GetRawPixel(p.x, p.y), 0u);
      EXPECT_EQ(log.Count("x || y out of range."), 4u);
    }
    EXPECT_EQ(Bytes(*store), std::vector<uint8_t>(static_cast<size_t>(store->GetDataSize()), 0));
  }
}

TEST(BitmapLayout, SetterSeverityDependsOnTheAccessor) {
  // The raw 32-bit and 16-bit setters report an error, the converting 24-bit and 16-bit ones warn.
  const struct {
    int depth;
    CQXBitmap::ColorMode mode;
    CQXLogSeverity colour;
    CQXLogSeverity raw;
  } kCases[] = {
      {32, CQXBitmap::RGBA8888, CQXLogSeverity::Error, CQXLogSeverity::Error},
      {24, CQXBitmap::RGBA8888, CQXLogSeverity::Warning, CQXLogSeverity::Warning},
      {16, CQXBitmap::RGB565, CQXLogSeverity::Warning, CQXLogSeverity::Error},
      {16, CQXBitmap::RGBA4444, CQXLogSeverity::Warning, CQXLogSeverity::Error},
  };
  for (const auto& c : kCases) {
    std::unique_ptr<CQXBitmapPriv> store = MakeStore(c.depth, false, c.mode);
    qxtest::LogCapture log;
    store->SetPixelValue(5, 0, 0);
    store->SetRawPixel(5, 0, 0);
    const std::vector<qxtest::CapturedLine> lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].severity, c.colour) << c.depth;
    EXPECT_EQ(lines[1].severity, c.raw) << c.depth;
    EXPECT_EQ(lines[0].tag, "CQXBitmap");
  }
}

// Right and bottom are exclusive, so {1, 1, 3, 3} admits x and y of 1 and 2. A write outside the
// clip is dropped and logged with the same message as one outside the bitmap.
TEST(BitmapLayout, ClipRectangleLimitsWritesOnly) {
  CQXBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(4, 4));
  bitmap.Fill(CQXColor(0, 0, 0, 0));
  CQXBitmapPriv& store = bitmap.GetPriv();
  store.SetClipRect({1, 1, 3, 3});
  qxtest::LogCapture log;
  bitmap.SetPixelValue(0, 0, 0xFFFFFFFF);
  bitmap.SetPixelValue(1, 1, 0xFFFFFFFF);
  EXPECT_EQ(log.Count("x || y out of range."), 1u);
  EXPECT_EQ(bitmap.GetPixelValue(0, 0), 0u);
  EXPECT_EQ(bitmap.GetPixelValue(1, 1), 0xFFFFFFFFu);
  // A clip rectangle never reaches past the bitmap, so writes stay inside the buffer.
  store.SetClipRect({-5, -5, 100, 100});
  EXPECT_EQ(store.GetClipRect(), (CQXBitmapRect{0, 0, 4, 4}));
}

// The failure ends the process, so it is observed in a child, for which the threadsafe style runs
// the test binary again. The log policy is set inside the statement because EXPECT_DEATH matches
// what the child writes to stderr.
TEST(BitmapLayout, SixteenBitsInRgba8888Aborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        QxLogSetPolicy(std::make_shared<qxtest::StderrLogPolicy>());
        CQXBitmapPriv store;
        store.Create(2, 2, 16, false);
      },
      "F/CQXBitmap: Unsupported color mode for 16bit depth.");
}

// A refused Create must keep the old size, buffer and pixels, so nothing may be replaced before
// the checks are done. In numbers: INT_MAX / 2 * 4 = 4294967292 is past INT_MAX; 65536 * 4 * 65536
// = 2^34 would wrap to 0 in 32 bits; 46341 * 3 fits, but times 46341 it is 6442464843. Width 0
// with depth 8 shows that the depth is checked even when no bytes are needed.
TEST(BitmapCreate, RefusalsLeaveTheBitmapUsable) {
  const struct {
    int width, height, depth;
    const char* message;
  } kCases[] = {
      {0, 5, 8, "Unknown depth."},
      {2, 2, 64, "Unknown depth."},
      {-1, 5, 32, "Unsupported size -1 x 5."},
      {5, -1, 32, "Unsupported size 5 x -1."},
      // Row stride 4 × width does not fit an int.
      {INT_MAX / 2, 1, 32, "Unsupported size"},
      // Each dimension fits, the byte count does not.
      {65536, 65536, 32, "Unsupported size"},
      {46341, 46341, 24, "Unsupported size"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    auto store = std::make_unique<CQXBitmapPriv>();
    ASSERT_TRUE(store->Create(2, 3, 32, true));
    store->SetPixelValue(1, 2, 0xCAFEF00D);
    qxtest::LogCapture log;
    EXPECT_FALSE(store->Create(c.width, c.height, c.depth, false));
    ASSERT_TRUE(log.Contains(c.message));
    EXPECT_EQ(log.Lines()[0].tag, "CQXBitmap::Create");
    EXPECT_EQ(store->GetWidth(), 2);
    EXPECT_EQ(store->GetHeight(), 3);
    EXPECT_EQ(store->GetDepth(), 32);
    EXPECT_EQ(store->GetDataSize(), 24);
    EXPECT_EQ(store->GetPixelValue(1, 2), 0xCAFEF00Du);
  }
}

// Create accepts width 0, but even (0, 0) is then out of range. Clone returns null, which callers
// must expect even after a successful Create.
TEST(BitmapCreate, ZeroSizedBitmapHasNoPixels) {
  CQXBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(0, 7));
  EXPECT_EQ(bitmap.GetDataSize(), 0);
  qxtest::LogCapture log;
  bitmap.SetPixelValue(0, 0, 1);
  EXPECT_EQ(bitmap.GetPixelValue(0, 0), 0u);
  EXPECT_EQ(bitmap.Clone(), nullptr);
}

// Fill takes the rectangle by reference and writes the clipped one back. {-2, 2, 2, 9} becomes {0,
// 2, 2, 4}, which is 2 * 2 = 4 pixels. {5, 0, 9, 4} becomes {5, 0, 4, 4}: left ends up greater
// than right, so a caller must treat right <= left as empty.
TEST(BitmapFill, RectangleIsClippedAndReturned) {
  const struct {
    const char* name;
    CQXBitmapRect rect;
    CQXBitmapRect clipped;
    int filled;
  } kCases[] = {
      {"inside", {1, 1, 3, 2}, {1, 1, 3, 2}, 2},
      {"partly outside", {-2, 2, 2, 9}, {0, 2, 2, 4}, 4},
      {"fully outside", {5, 0, 9, 4}, {5, 0, 4, 4}, 0},
      {"empty", {2, 2, 2, 3}, {2, 2, 2, 3}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CQXBitmap bitmap;
    ASSERT_TRUE(bitmap.Create(4, 4));
    bitmap.Fill(CQXColor(0, 0, 0, 0));
    CQXBitmapRect rect = c.rect;
    bitmap.Fill(CQXColor(0x11, 0x22, 0x33, 0x44), rect);
    EXPECT_EQ(rect, c.clipped);
    int filled = 0;
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 4; ++x) {
        const uint32_t pixel = bitmap.GetPixelValue(x, y);
        const bool inside = x >= c.clipped.left && x < c.clipped.right && y >= c.clipped.top && y < c.clipped.bottom;
        EXPECT_EQ(pixel, inside ? 0x44332211u : 0u) << x << "," << y;
        filled += pixel != 0;
      }
    }
    EXPECT_EQ(filled, c.filled);
  }
}

TEST(BitmapFill, WholeFillHonoursTheClipRectangle) {
  CQXBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(3, 3));
  std::memset(bitmap.GetData(), 0x77, static_cast<size_t>(bitmap.GetDataSize()));
  bitmap.GetPriv().SetClipRect({1, 1, 2, 2});
  // 0 would otherwise clear the whole buffer in one go.
  bitmap.Fill(CQXColor(0, 0, 0, 0));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(bitmap.GetPixelValue(x, y), x == 1 && y == 1 ? 0u : 0x77777777u);
  }
}

// Below 32 bits a fill may store other bytes than SetPixelValue does for the same colour. The
// 16-bit fill gives 0x1F | 0x400 | 0x800 = 0x0C1F, low byte first, where the 565 setter stores
// 0xFC01 for the same red, green and blue. In 4-byte cells the fourth byte is written too: 0x44 at
// 24 bits, the alpha 0x99 at 16 bits.
TEST(BitmapFill, EachLayoutStoresItsFillForm) {
  const struct {
    const char* name;
    int depth;
    bool hasAlpha;
    CQXBitmap::ColorMode mode;
    uint32_t color;
    std::vector<uint8_t> cell;  // the bytes of one filled cell
  } kCases[] = {
      {"32", 32, true, CQXBitmap::RGBA8888, 0x44332211, {0x11, 0x22, 0x33, 0x44}},
      // Blue first, unlike the pixel setter.
      {"24 packed", 24, false, CQXBitmap::RGBA8888, 0x00332211, {0x33, 0x22, 0x11}},
      {"24 in 4-byte cells", 24, true, CQXBitmap::RGBA8888, 0x44332211, {0x11, 0x22, 0x33, 0x44}},
      // Red in the low five bits whatever the colour mode: 0x1F | 0x20 << 5 | 0x01 << 11.
      {"565", 16, false, CQXBitmap::RGB565, Packed(0xFF, 0x80, 0x08, 0x99), {0x1F, 0x0C}},
      {"4444", 16, false, CQXBitmap::RGBA4444, Packed(0xFF, 0x80, 0x08, 0x99), {0x1F, 0x0C}},
      {"16 in 4-byte cells", 16, true, CQXBitmap::RGB565, Packed(0xFF, 0x80, 0x08, 0x99), {0x1F, 0x0C, 0x00, 0x99}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CQXBitmapPriv> store = MakeStore(c.depth, c.hasAlpha, c.mode);
    std::memset(store->GetData(), 0x5A, static_cast<size_t>(store->GetDataSize()));
    store->FillBuffer(c.color, nullptr);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        const uint8_t* cell = store->GetData() + y * store->GetRowStride() + x * store->GetXStep();
        EXPECT_EQ(std::vector<uint8_t>(cell, cell + c.cell.size()), c.cell) << x << "," << y;
      }
    }
    // Row padding is not part of any pixel and keeps its content.
    if (c.depth == 16 && !c.hasAlpha) {
      EXPECT_EQ(store->GetData()[6], 0x5A);
    }
  }
}

// For these two colours the padding is filled as well, all 2 * 8 = 16 bytes, while
// EachLayoutStoresItsFillForm expects it untouched. What padding holds after a fill thus depends
// on the colour.
TEST(BitmapFill, ZeroAndAllOnesFillTheWholeBuffer) {
  std::unique_ptr<CQXBitmapPriv> store = MakeStore(16, false, CQXBitmap::RGB565);
  store->FillBuffer(0xFFFFFFFF, nullptr);
  EXPECT_EQ(Bytes(*store), std::vector<uint8_t>(16, 0xFF));
  store->FillBuffer(0, nullptr);
  EXPECT_EQ(Bytes(*store), std::vector<uint8_t>(16, 0x00));
}

// With false the bitmap only borrows the memory: writes go straight into the vector and FreeData
// leaves the pointer in place. The vector has to outlive the bitmap.
TEST(BitmapOwnership, CallersBufferIsNeverFreed) {
  std::vector<uint8_t> pixels(4 * 3 * 2, 0xAB);
  {
    CQXBitmap bitmap;
    ASSERT_TRUE(bitmap.SetPixels(pixels.data(), 3, 2, false));
    EXPECT_EQ(bitmap.GetData(), pixels.data());
    EXPECT_EQ(bitmap.GetStride(), 12);
    EXPECT_EQ(bitmap.GetDataSize(), 24);
    bitmap.SetPixelValue(2, 1, 0x01020304);
    // Pixel (2, 1) starts at 1 * 12 + 2 * 4 = 20, and the low byte is stored first.
    EXPECT_EQ(pixels[20], 0x04);
    bitmap.FreeData();
    EXPECT_EQ(bitmap.GetData(), pixels.data());
    EXPECT_EQ(bitmap.GetPixelValue(0, 0), 0xABABABABu);
  }
  // The bitmap is gone; the address sanitizer reports any free of the vector's storage.
  EXPECT_EQ(pixels[0], 0xAB);
}

TEST(BitmapOwnership, OwnedBufferIsFreedWithTheBitmap) {
  CQXBitmap bitmap;
  auto* pixels = static_cast<uint8_t*>(std::malloc(4 * 5 * 2));
  ASSERT_TRUE(bitmap.SetPixels(pixels, 5, 2, true));
  EXPECT_EQ(bitmap.GetData(), pixels);
  EXPECT_EQ(bitmap.GetStride(), 20);
  bitmap.SetPixelValue(4, 1, 7);
  EXPECT_EQ(bitmap.GetPixelValue(4, 1), 7u);
  // Replacing an owned buffer frees it (the leak checker would report it otherwise).
  ASSERT_TRUE(bitmap.Create(1, 1));
}

// SetPixels must notice that it is handed the buffer it already holds, or it would free memory it
// goes on using. Pixel (1, 0) is at byte 4 in both shapes, so its value shows that the memory
// survived.
TEST(BitmapOwnership, HandingBackItsOwnBufferKeepsIt) {
  CQXBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(4, 2));
  bitmap.SetPixelValue(1, 0, 0x12345678);
  // The same buffer seen as 2 x 4: it must not be freed on the way.
  ASSERT_TRUE(bitmap.SetPixels(bitmap.GetData(), 2, 4, true));
  EXPECT_EQ(bitmap.GetPixelValue(1, 0), 0x12345678u);
  // Passing false here does not give up ownership; otherwise nobody would free the block.
  ASSERT_TRUE(bitmap.SetPixels(bitmap.GetData(), 4, 2, false));
  EXPECT_TRUE(bitmap.GetPriv().OwnsBuffer());
  EXPECT_EQ(bitmap.GetPixelValue(1, 0), 0x12345678u);
}

// Width and byte count still describe the old image, so GetDataSize cannot tell whether there are
// pixels; GetData can. Writes and fills are dropped and reads give 0 without a log line, unlike an
// out-of-range access.
TEST(BitmapOwnership, FreeDataKeepsTheSize) {
  CQXBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(3, 2));
  bitmap.FreeData();
  EXPECT_EQ(bitmap.GetData(), nullptr);
  EXPECT_EQ(bitmap.GetWidth(), 3);
  EXPECT_EQ(bitmap.GetDataSize(), 24);
  qxtest::LogCapture log;
  bitmap.SetPixelValue(0, 0, 1);
  bitmap.Fill(CQXColor(1.0f, 1.0f, 1.0f, 1.0f));
  EXPECT_EQ(bitmap.GetPixelValue(0, 0), 0u);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(bitmap.Clone(), nullptr);
}

// A refused buffer stays with the caller even where owns is true: here it is a vector's storage,
// which the bitmap must not free. The old 2 x 2 buffer has to stay in place.
TEST(BitmapOwnership, SizesThatDoNotFitAreRefused) {
  std::vector<uint8_t> pixels(16);
  const struct {
    const char* name;
    int width, height;
    bool owns;
  } kCases[] = {
      {"row stride", INT_MAX / 2, 1, true},
      {"byte count", 65536, 65536, true},
      {"negative", -3, 2, true},
      {"byte count, not owned", 65536, 65536, false},
      {"row stride, not owned", INT_MAX / 2, 1, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CQXBitmap bitmap;
    ASSERT_TRUE(bitmap.Create(2, 2));
    uint8_t* before = bitmap.GetData();
    qxtest::LogCapture log;
    EXPECT_FALSE(bitmap.SetPixels(pixels.data(), c.width, c.height, c.owns));
    EXPECT_TRUE(log.Contains("Unsupported size"));
    EXPECT_EQ(bitmap.GetData(), before);
    EXPECT_EQ(bitmap.GetWidth(), 2);
  }
}

// The store starts at 200 x 50. -1 keeps the old dimension, while 0 or another negative value is
// derived from the other one: height 120 * 50 / 200 = 30, width 10 * 200 / 50 = 40. For {3, -7}
// the height 0.75 is cut to 0 and the call still succeeds, with 0 bytes of data.
TEST(BitmapSetSizeNoAlloc, MissingDimensionsFollowTheAspectRatio) {
  std::vector<uint8_t> pixels(4 * 200 * 100);
  const struct {
    int width, height;
    int expectedWidth, expectedHeight;
  } kCases[] = {
      {-1, 100, 200, 100}, {100, -1, 100, 50},                 // -1 keeps the height
      {120, 0, 120, 30},   {0, 10, 40, 10},    {3, -7, 3, 0},  // truncated toward zero
  };
  for (const auto& c : kCases) {
    CQXBitmapPriv store;
    ASSERT_TRUE(store.Create(200, 50, 32, true));
    ASSERT_TRUE(store.SetSizeNoAlloc(c.width, c.height, 32, true, pixels.data()));
    EXPECT_EQ(store.GetWidth(), c.expectedWidth) << c.width << "," << c.height;
    EXPECT_EQ(store.GetHeight(), c.expectedHeight) << c.width << "," << c.height;
    EXPECT_EQ(store.GetClipRect(), (CQXBitmapRect{0, 0, c.expectedWidth, c.expectedHeight}));
    EXPECT_EQ(store.GetDataSize(), 4 * c.expectedWidth * c.expectedHeight);
  }
}

// 0 with -5 offers no dimension to start from, and 8 with 0 would divide by the store's width of
// 0. A refusal does not take the borrowed buffer, so the store still owns the one from Create.
TEST(BitmapSetSizeNoAlloc, RefusesWhatCannotBeDerived) {
  std::vector<uint8_t> pixels(64);
  CQXBitmapPriv store;
  ASSERT_TRUE(store.Create(4, 4, 32, true));
  qxtest::LogCapture log;
  EXPECT_FALSE(store.SetSizeNoAlloc(0, -5, 32, true, pixels.data()));
  // A store of width 0 has no aspect ratio to derive a height from.
  ASSERT_TRUE(store.Create(0, 4, 32, true));
  EXPECT_FALSE(store.SetSizeNoAlloc(8, 0, 32, true, pixels.data()));
  EXPECT_EQ(log.Count("A width or height size of zero is not allowed"), 2u);
  EXPECT_EQ(store.GetWidth(), 0);
  EXPECT_TRUE(store.OwnsBuffer());
}

// The element values count units of the pixel type, not bytes: 4-byte cells and 2-byte pixels step
// by 1, while packed 24-bit pixels are addressed as bytes and step by 3, 9 per row. A 16-bit row
// takes 6 bytes here where Create makes it 8.
TEST(BitmapSetSizeNoAlloc, LayoutsWithoutPadding) {
  std::vector<uint8_t> pixels(4 * 3 * 2);
  const struct {
    int depth;
    bool hasAlpha;
    int xStep;
    int elementStep;
    int elementPitch;
  } kCases[] = {
      {32, true, 4, 1, 3}, {24, false, 3, 3, 9}, {24, true, 4, 1, 3}, {16, false, 2, 1, 3}, {16, true, 4, 1, 3},
  };
  for (const auto& c : kCases) {
    CQXBitmapPriv store;
    store.SetColorMode(CQXBitmap::RGB565);
    ASSERT_TRUE(store.SetSizeNoAlloc(3, 2, c.depth, c.hasAlpha, pixels.data()));
    EXPECT_EQ(store.GetDepth(), c.depth);
    EXPECT_EQ(store.GetXStep(), c.xStep) << c.depth;
    EXPECT_EQ(store.GetRowStride(), 3 * c.xStep) << c.depth;
    EXPECT_EQ(store.GetElementStep(), c.elementStep) << c.depth;
    EXPECT_EQ(store.GetElementPitch(), c.elementPitch) << c.depth;
    // The 4-byte cells get the 32-bit accessors whatever the depth.
    store.SetRawPixel(2, 1, 0x11223344);
    // The value is cut to the cell size. A 24-bit store that Create made with 4-byte cells drops
    // the top byte instead, as kLayouts shows.
    const uint32_t expected = c.xStep == 4 ? 0x11223344u : c.xStep == 3 ? 0x00223344u : 0x3344u;
    EXPECT_EQ(store.GetRawPixel(2, 1), expected) << c.depth;
  }
}

// With x = i % 3 and y = i / 3, pixel (2, 1) gets i = 5 and so 0x05050505. A shared buffer would
// lose that value when the copy is changed.
TEST(BitmapClone, CopiesPixelsIntoItsOwnBuffer) {
  CQXBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(3, 2));
  for (int i = 0; i < 6; ++i) bitmap.SetPixelValue(i % 3, i / 3, 0x01010101u * static_cast<uint32_t>(i));
  std::unique_ptr<CQXBitmap> copy = bitmap.Clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->GetData(), bitmap.GetData());
  EXPECT_TRUE(*copy == bitmap);
  copy->SetPixelValue(2, 1, 0);
  EXPECT_EQ(bitmap.GetPixelValue(2, 1), 0x05050505u);
  EXPECT_TRUE(*copy != bitmap);
}

TEST(BitmapClone, PackedSixteenBitRowsGetPadded) {
  // Rows of a caller's buffer are packed (6 bytes); the clone's rows are padded to 8.
  const uint16_t pixels[] = {1, 2, 3, 4, 5, 6};
  CQXBitmapPriv store;
  store.SetColorMode(CQXBitmap::RGB565);
  ASSERT_TRUE(store.SetSizeNoAlloc(3, 2, 16, false, reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(pixels))));
  std::unique_ptr<CQXBitmapPriv> copy = store.Clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetRowStride(), 8);
  EXPECT_TRUE(copy->OwnsBuffer());
  // Compared by pixel because the bytes shift: the value 4 starts row 1 at byte 6 in the source
  // and at byte 8 in the clone.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(copy->GetRawPixel(i % 3, i / 3), pixels[i]);
}

// SetSizeNoAlloc accepts depth 8, but Clone needs an owned layout and fails. Its own line comes
// last and reads "Out of memory", so the earlier line is the one that tells the cause.
TEST(BitmapClone, UnsupportedDepthGivesNull) {
  // A caller's buffer may carry a depth no owned layout has.
  std::vector<uint8_t> pixels(4 * 2 * 2);
  CQXBitmapPriv store;
  ASSERT_TRUE(store.SetSizeNoAlloc(2, 2, 8, false, pixels.data()));
  qxtest::LogCapture log;
  EXPECT_EQ(store.Clone(), nullptr);
  EXPECT_TRUE(log.Contains("Unknown depth."));
  EXPECT_EQ(log.Lines().back().tag, "CQXBitmapPriv::Clone");
  EXPECT_EQ(log.Lines().back().message, "Out of memory");
}

// Equality covers the layout, with clip rectangle and height, and the bytes that belong to pixels.
// b is rebuilt before each layout change so that a single difference decides.
TEST(BitmapEquality, ComparesLayoutAndMeaningfulBytes) {
  auto make = [] {
    std::unique_ptr<CQXBitmapPriv> store = MakeStore(24, true, CQXBitmap::RGBA8888);
    store->FillBuffer(0x00332211, nullptr);
    return std::make_unique<CQXBitmap>(std::move(store));
  };
  std::unique_ptr<CQXBitmap> a = make();
  std::unique_ptr<CQXBitmap> b = make();
  EXPECT_TRUE(*a == *a);
  EXPECT_TRUE(*a == *b);

  // The fourth byte of a 24-bit cell is no part of the pixel.
  b->GetData()[3] = 0x99;
  EXPECT_TRUE(*a == *b);
  b->SetPixelValue(1, 1, 0x00FFFFFF);
  EXPECT_TRUE(*a != *b);

  b = make();
  b->GetPriv().SetClipRect({0, 0, 2, 2});
  EXPECT_TRUE(*a != *b);

  b = make();
  // ShrinkHeight leaves the clip rectangle alone, so the result does not come from the clip.
  ASSERT_TRUE(b->ShrinkHeight(1));
  EXPECT_TRUE(*a != *b);

  // Without a buffer there is nothing to compare pixel by pixel.
  b = make();
  b->FreeData();
  EXPECT_TRUE(*a != *b);
  a->FreeData();
  EXPECT_TRUE(*a == *b);
}

// Height 0 and a height above the current 4 are refused without change. Shrinking to 2 lowers the
// byte count to 2 * 4 * 2 = 16, but the clip rectangle keeps its bottom at 4, so it must not be
// read as the image bounds.
TEST(BitmapShrinkHeight, KeepsBufferAndClipRectangle) {
  CQXBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(2, 4));
  uint8_t* data = bitmap.GetData();
  EXPECT_FALSE(bitmap.ShrinkHeight(0));
  EXPECT_FALSE(bitmap.ShrinkHeight(5));
  EXPECT_EQ(bitmap.GetHeight(), 4);
  ASSERT_TRUE(bitmap.ShrinkHeight(2));
  EXPECT_EQ(bitmap.GetHeight(), 2);
  EXPECT_EQ(bitmap.GetDataSize(), 16);
  EXPECT_EQ(bitmap.GetData(), data);
  EXPECT_EQ(bitmap.GetPriv().GetClipRect(), (CQXBitmapRect{0, 0, 2, 4}));
}
