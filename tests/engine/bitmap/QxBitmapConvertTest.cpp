/*
 * Checks conversions between pixel layouts: on a store itself through ChangeBitDepth and
 * ConvertTo32Bit, and into a separate bitmap through CopyAndChangeColorMode. Most tests put one
 * coloured pixel at the far corner of a 3 x 2 image, where a wrong stride or pixel step would
 * misplace it, then convert and read it back with the precision the target format leaves. The
 * dithering tests look at whole images, since the error carried between pixels only shows across
 * neighbours. Misuse is covered by captured log lines and by death tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "QxLogCapture.h"
#include "QxRasterTestSupport.h"
#include "bitmap/QxBitmap.h"
#include "bitmap/QxBitmapPriv.h"
#include "foundation/value/QxColor.h"

using qxtest::Packed;

namespace {

// Takes the low byte, which holds red in 32-bit colour values.
uint32_t RedOf(uint32_t color) { return color & 0xFFu; }

// A 3 x 2 store (16-bit rows get padded at this width) whose pixels are all 0 except (2, 1).
std::unique_ptr<CQXBitmapPriv> MakeStore(int depth, bool hasAlpha, CQXBitmap::ColorMode mode, uint32_t color,
                                         bool viaFill) {
  auto store = std::make_unique<CQXBitmapPriv>();
  store->SetColorMode(mode);
  EXPECT_TRUE(store->Create(3, 2, depth, hasAlpha));
  // Clears the whole buffer, row padding included, so the other pixels start from a known value.
  std::memset(store->GetData(), 0, static_cast<size_t>(store->GetDataSize()));
  if (viaFill) {
    // Right and bottom are exclusive, so this rectangle holds just pixel (2, 1).
    CQXBitmapRect last{2, 1, 3, 2};
    store->FillBuffer(color, &last);
  } else {
    store->SetPixelValue(2, 1, color);
  }
  return store;
}

// One ChangeBitDepth run. The first fields describe the store and the colour written to it;
// targetDepth and the fields after it give the conversion and the expected layout, with xStep and
// rowStride in bytes. readBack is what GetPixelValue should return after precision is lost.
struct DepthCase {
  const char* name;
  int depth;
  bool hasAlpha;
  CQXBitmap::ColorMode mode;
  bool viaFill;  // 16-bit 4-byte cells hold the fill form, which the setters do not write
  uint32_t written;
  int targetDepth;
  int xStep;
  int rowStride;
  uint32_t readBack;
};

// 565 drops low bits, so red 0xFF returns as 0xF8; 4444 keeps the high nibble and doubles it, so
// 0xB5 returns as 0xBB. Packed 565 reads back alpha 0xFF and packed 24-bit alpha 0. Three 2-byte
// pixels take 6 bytes, padded to 8, while packed 24-bit rows stay at 9. In 0x77000C1F, red 31 sits
// at bit 0, green 32 at bit 5 (0x400), blue 1 at bit 11 (0x800) and alpha in the top byte.
const DepthCase kDepths[] = {
    {"24 packed to 32", 24, false, CQXBitmap::RGBA8888, false, Packed(0x44, 0x33, 0x22, 0x11), 32, 4, 12,
     Packed(0x44, 0x33, 0x22, 0xFF)},
    {"565 to 32", 16, false, CQXBitmap::RGB565, false, Packed(0xFF, 0x80, 0x08, 0), 32, 4, 12,
     Packed(0xF8, 0x80, 0x08, 0xFF)},
    {"4444 to 32", 16, false, CQXBitmap::RGBA4444, false, Packed(0xA0, 0xB5, 0xC0, 0xD7), 32, 4, 12,
     Packed(0xAA, 0xBB, 0xCC, 0xDD)},
    {"16 in 4-byte cells to 32", 16, true, CQXBitmap::RGB565, true, Packed(0xF8, 0x80, 0x08, 0x77), 32, 4, 12,
     Packed(0xF8, 0x80, 0x08, 0x77)},
    {"32 to 24 packed", 32, false, CQXBitmap::RGBA8888, false, Packed(0x44, 0x33, 0x22, 0x11), 24, 3, 9,
     Packed(0x44, 0x33, 0x22, 0)},
    {"32 to 565", 32, false, CQXBitmap::RGB565, false, Packed(0xFF, 0x80, 0x08, 0x11), 16, 2, 8,
     Packed(0xF8, 0x80, 0x08, 0xFF)},
    {"32 to 4444", 32, false, CQXBitmap::RGBA4444, false, Packed(0xA0, 0xB5, 0xC0, 0xD7), 16, 2, 8,
     Packed(0xAA, 0xBB, 0xCC, 0xDD)},
    // Red in the low bits, alpha on top; the 32-bit accessors of the 4-byte cells read it as is.
    {"32 to 16 in 4-byte cells", 32, true, CQXBitmap::RGB565, false, Packed(0xF8, 0x80, 0x08, 0x77), 16, 4, 12,
     0x77000C1Fu},
    // Red must stay red through a 16-bit step in either direction.
    {"24 packed to 565", 24, false, CQXBitmap::RGB565, false, Packed(0xF8, 0x80, 0x08, 0), 16, 2, 8,
     Packed(0xF8, 0x80, 0x08, 0xFF)},
    {"565 to 24 packed", 16, false, CQXBitmap::RGB565, false, Packed(0xF8, 0x80, 0x08, 0), 24, 3, 9,
     Packed(0xF8, 0x80, 0x08, 0)},
};

}  // namespace

TEST(BitmapConvert, ChangeBitDepthRewritesEveryLayout) {
  for (const DepthCase& c : kDepths) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CQXBitmapPriv> store = MakeStore(c.depth, c.hasAlpha, c.mode, c.written, c.viaFill);
    // A one-pixel clip makes it visible that the conversion resets the clip to the full bitmap.
    store->SetClipRect({1, 1, 2, 2});
    ASSERT_TRUE(store->ChangeBitDepth(c.targetDepth));
    EXPECT_EQ(store->GetDepth(), c.targetDepth);
    EXPECT_EQ(store->GetXStep(), c.xStep);
    EXPECT_EQ(store->GetRowStride(), c.rowStride);
    EXPECT_EQ(store->GetDataSize(), 2 * c.rowStride);
    EXPECT_EQ(store->GetColorMode(), c.mode);
    EXPECT_TRUE(store->OwnsBuffer());
    EXPECT_EQ(store->GetClipRect(), (CQXBitmapRect{0, 0, 3, 2}));
    EXPECT_EQ(store->GetPixelValue(2, 1), c.readBack);
    // Only red is compared for this black neighbour, because its alpha depends on the layout: 0xFF
    // after a conversion from 565, for example, but 0 from zeroed 4-byte cells.
    EXPECT_EQ(RedOf(store->GetPixelValue(1, 1)), 0u);
  }
}

TEST(BitmapConvert, ConvertTo32BitWrapsTheStore) {
  std::unique_ptr<CQXBitmapPriv> store = MakeStore(16, false, CQXBitmap::RGB565, Packed(0xF8, 0, 0, 0), false);
  // Taken before the move empties store. It is only compared, to show that the bitmap adopts this
  // very store instead of a copy.
  const CQXBitmapPriv* raw = store.get();
  std::unique_ptr<CQXBitmap> bitmap = CQXBitmap::ConvertTo32Bit(std::move(store));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(&bitmap->GetPriv(), raw);
  EXPECT_EQ(bitmap->GetDepth(), 32);
  EXPECT_EQ(bitmap->GetPixelValue(2, 1), Packed(0xF8, 0, 0, 0xFF));

  qxtest::LogCapture log;
  // A null store gives a null bitmap and one log line, not an abort.
  EXPECT_EQ(CQXBitmap::ConvertTo32Bit(nullptr), nullptr);
  EXPECT_EQ(log.Count("No store to convert."), 1u);
}

TEST(BitmapConvert, CallersBufferIsConvertedButNeverFreed) {
  // A store describing a caller's buffer converts into a buffer of its own; ASan reports a free
  // of the caller's (stack) buffer.
  uint8_t pixels[2 * 2 * 3] = {};
  // Rows are 6 bytes long, so pixel (1, 1) starts at 6 + 3 = 9, and its first byte is red.
  pixels[9] = 0x44;
  CQXBitmapPriv store;
  ASSERT_TRUE(store.SetSizeNoAlloc(2, 2, 24, false, pixels));
  ASSERT_TRUE(store.ChangeBitDepth(32));
  // The store must have moved to a buffer of its own and must own it, while pixels stays with the
  // caller.
  EXPECT_NE(store.GetData(), pixels);
  EXPECT_TRUE(store.OwnsBuffer());
  EXPECT_EQ(store.GetPixelValue(1, 1), Packed(0x44, 0, 0, 0xFF));
}

TEST(BitmapConvert, UnsupportedDepthsAreRefused) {
  qxtest::LogCapture log;
  CQXBitmapPriv store;
  ASSERT_TRUE(store.Create(2, 2, 32, true));
  // Kept to show that a refused conversion leaves the old buffer and depth in place, so the store
  // remains usable.
  const uint8_t* before = store.GetData();
  EXPECT_FALSE(store.ChangeBitDepth(8));
  EXPECT_EQ(store.GetData(), before);
  EXPECT_EQ(store.GetDepth(), 32);
  EXPECT_EQ(log.Count("Unsupported conversion from 32 to 8 bits."), 1u);
}

TEST(BitmapCopyAndChangeColorMode, ConvertsIntoANewBitmap) {
  CQXBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(3, 2));
  // A null rectangle fills the whole bitmap.
  bitmap.GetPriv().FillBuffer(0, nullptr);
  bitmap.SetPixelValue(2, 1, Packed(0xFF, 0x80, 0x08, 0x11));

  std::unique_ptr<CQXBitmap> sixteen = bitmap.CopyAndChangeColorMode(CQXBitmap::RGB565, CQXBitmap::None);
  ASSERT_NE(sixteen, nullptr);
  EXPECT_EQ(sixteen->GetDepth(), 16);
  EXPECT_EQ(sixteen->GetColorMode(), CQXBitmap::RGB565);
  EXPECT_EQ(sixteen->GetStride(), 8);
  // Red 31 << 11 is 0xF800, green 32 << 5 is 0x400 and blue is 1, together 0xFC01. Packed 565
  // keeps red in the top bits, the reverse of the 16-bit form in 4-byte cells.
  EXPECT_EQ(sixteen->GetRawPixel(2, 1), 0xFC01u);
  // The source must keep its full precision, since the conversion works on a copy.
  EXPECT_EQ(bitmap.GetPixelValue(2, 1), Packed(0xFF, 0x80, 0x08, 0x11));

  std::unique_ptr<CQXBitmap> back = sixteen->CopyAndChangeColorMode(CQXBitmap::RGBA8888, CQXBitmap::None);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetDepth(), 32);
  EXPECT_FALSE(back->GetPriv().HasAlpha());
  // The trip through 565 cuts red to 0xF8, and the original alpha 0x11 is lost and reads as
  // opaque.
  EXPECT_EQ(back->GetPixelValue(2, 1), Packed(0xF8, 0x80, 0x08, 0xFF));
}

TEST(BitmapCopyAndChangeColorMode, BetweenSixteenBitModesGoesThroughRgba8888) {
  auto store = std::make_unique<CQXBitmapPriv>();
  store->SetColorMode(CQXBitmap::RGBA4444);
  ASSERT_TRUE(store->Create(3, 2, 16, false));
  std::memset(store->GetData(), 0, static_cast<size_t>(store->GetDataSize()));
  // The nibbles are red, green, blue and alpha from the top down. Widened they become 0xAA, 0xBB,
  // 0xCC and 0xDD; 565 then cuts the colours to 0xA8, 0xB8 and 0xC8 and drops alpha, as expected
  // below.
  store->SetRawPixel(2, 1, 0xABCD);
  CQXBitmap bitmap(std::move(store));

  std::unique_ptr<CQXBitmap> copy = bitmap.CopyAndChangeColorMode(CQXBitmap::RGB565, CQXBitmap::None);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetDepth(), 16);
  EXPECT_EQ(copy->GetStride(), 8);
  EXPECT_EQ(copy->GetPixelValue(2, 1), Packed(0xA8, 0xB8, 0xC8, 0xFF));
}

TEST(BitmapCopyAndChangeColorMode, UnchangedModeIsAPlainCopy) {
  // Dithering cannot change RGBA8888 pixels: a 24-bit bitmap stays 24-bit and byte for byte equal.
  auto store = std::make_unique<CQXBitmapPriv>();
  ASSERT_TRUE(store->Create(3, 2, 24, false));
  // Gives each byte its own value, 0 to 119 over the 18 bytes, so a shifted or reordered copy
  // cannot compare equal.
  for (int i = 0; i < store->GetDataSize(); ++i) store->GetData()[i] = static_cast<uint8_t>(i * 7);
  CQXBitmap packed(std::move(store));
  CQXBitmap full;
  ASSERT_TRUE(full.Create(3, 2));
  full.GetPriv().FillBuffer(Packed(0x20, 0x40, 0x60, 0x80), nullptr);

  for (const CQXBitmap* source : {&packed, &full}) {
    for (CQXBitmap::DitheringMode dithering : {CQXBitmap::None, CQXBitmap::FloydSteinberg}) {
      std::unique_ptr<CQXBitmap> copy = source->CopyAndChangeColorMode(CQXBitmap::RGBA8888, dithering);
      ASSERT_NE(copy, nullptr);
      // Equal contents must sit in a separate buffer, otherwise changing the copy would change the
      // source.
      EXPECT_NE(copy->GetData(), source->GetData());
      EXPECT_TRUE(*copy == *source);
    }
  }
}

// Black and white have exact codes in both 16-bit modes, so there is no error to spread. A stray
// error or an overflow at either end of the range would alter some pixel.
TEST(BitmapDither, FlatBlackAndWhiteStayExact) {
  for (CQXBitmap::ColorMode mode : {CQXBitmap::RGB565, CQXBitmap::RGBA4444}) {
    for (uint32_t color : {0u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " colour " << std::hex << color);
      CQXBitmap bitmap;
      ASSERT_TRUE(bitmap.Create(5, 4));
      bitmap.GetPriv().FillBuffer(color, nullptr);
      std::unique_ptr<CQXBitmap> dithered = bitmap.CopyAndChangeColorMode(mode, CQXBitmap::FloydSteinberg);
      ASSERT_NE(dithered, nullptr);
      for (int y = 0; y < 4; ++y) {
        // White sets all 16 bits in either mode, the alpha nibble of 4444 included, so the low
        // half of the colour serves as the expected word.
        for (int x = 0; x < 5; ++x) EXPECT_EQ(dithered->GetRawPixel(x, y), color & 0xFFFFu) << x << "," << y;
      }
    }
  }
}

TEST(BitmapDither, ErrorSpreadsSoTheAverageHolds) {
  // Red 128 quantises to 16, which reads back as 131: undithered, every pixel is 3 too bright;
  // dithered, the error moves on (the next pixel gets 15) and the average stays near 128.
  constexpr int kSize = 16;
  CQXBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(kSize, kSize));
  // Alpha 136 is 8 * 17, exact in a 4-bit channel. Colour 128 lies between the 4-bit steps 119 and
  // 136, so dithering has to mix the two.
  bitmap.GetPriv().FillBuffer(Packed(128, 128, 128, 136), nullptr);

  std::unique_ptr<CQXBitmap> plain = bitmap.CopyAndChangeColorMode(CQXBitmap::RGB565, CQXBitmap::None);
  std::unique_ptr<CQXBitmap> dithered = bitmap.CopyAndChangeColorMode(CQXBitmap::RGB565, CQXBitmap::FloydSteinberg);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(dithered, nullptr);
  EXPECT_EQ(plain->GetRawPixel(1, 0) >> 11, 16u);
  EXPECT_EQ(dithered->GetRawPixel(0, 0) >> 11, 16u);
  // The first pixel is 3 too bright, and Floyd-Steinberg passes 7/16 of that error to the right.
  // The next pixel drops to about 126.7, which quantises to 15. Being too dark, it pushes the
  // third back up to 16.
  EXPECT_EQ(dithered->GetRawPixel(1, 0) >> 11, 15u);
  EXPECT_EQ(dithered->GetRawPixel(2, 0) >> 11, 16u);

  for (CQXBitmap::ColorMode mode : {CQXBitmap::RGB565, CQXBitmap::RGBA4444}) {
    SCOPED_TRACE(mode);
    std::unique_ptr<CQXBitmap> result = bitmap.CopyAndChangeColorMode(mode, CQXBitmap::FloydSteinberg);
    ASSERT_NE(result, nullptr);
    double sums[4] = {0, 0, 0, 0};
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const uint16_t word = static_cast<uint16_t>(result->GetRawPixel(x, y));
        if (mode == CQXBitmap::RGB565) {
          // Widens 5 bits to 8 by integer division: 16 becomes 131 and 15 becomes 123, the two
          // values that have to average out near 128.
          sums[0] += (word >> 11) * 255 / 31;
          sums[1] += ((word >> 5) & 0x3F) * 255 / 63;
          sums[2] += (word & 0x1F) * 255 / 31;
        } else {
          // Channel 0 is the top nibble and channel 3, alpha, the lowest. Multiplying by 17 maps 0
          // to 15 onto 0 to 255.
          for (int c = 0; c < 4; ++c) sums[c] += ((word >> (12 - 4 * c)) & 0xF) * 17;
        }
      }
    }
    const double expected[4] = {128, 128, 128, 136};
    // RGB565 stores no alpha, so only its three colour channels are compared.
    for (int c = 0; c < (mode == CQXBitmap::RGB565 ? 3 : 4); ++c) {
      // The tolerance tells dithered from plain output: undithered red would average 131, which is
      // 3 away.
      EXPECT_NEAR(sums[c] / (kSize * kSize), expected[c], 1.0) << "channel " << c;
    }
  }
}

TEST(BitmapConvertDeathTest, ProgrammingErrorsAbort) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The bitmap has no pixels here, so the check of the dithering mode cannot depend on there being
  // any to convert.
  EXPECT_DEATH(
      {
        QxLogSetPolicy(std::make_shared<qxtest::StderrLogPolicy>());
        CQXBitmap bitmap;
        bitmap.CopyAndChangeColorMode(CQXBitmap::RGB565, static_cast<CQXBitmap::DitheringMode>(7));
      },
      "F/CQXBitmap: Unsupported dithering mode: 7.");
  // Asks for 16-bit output in RGBA8888, a mode that the conversion rejects as a target by aborting
  // instead of returning false.
  EXPECT_DEATH(
      {
        QxLogSetPolicy(std::make_shared<qxtest::StderrLogPolicy>());
        CQXBitmapPriv store;
        store.Create(2, 2, 32, false);
        store.ChangeColorMode(16, CQXBitmap::RGBA8888, CQXBitmap::None, store.GetData(), true, CQXBitmap::RGBA8888);
      },
      "F/CQXBitmap: Converting to ColorMode::RGBA8888 is not supported");
}
