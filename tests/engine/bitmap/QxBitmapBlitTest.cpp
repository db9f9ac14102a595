/*
 * Exercises the blits, the reorientation and the red/blue swap of the bitmap classes by comparing
 * pixels. Blit tests draw a source whose pixels encode their own coordinates onto a target filled
 * with one marker value, so a check can tell which source pixel arrived and whether a pixel was
 * written at all. The reorientation tests run a table of codes against a table of pixel layouts
 * and work out each destination independently of the code under test. Refused calls are checked
 * through captured log lines, or through a death test where the call aborts.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>

#include "QxLogCapture.h"
#include "bitmap/QxBitmap.h"
#include "bitmap/QxBitmapPriv.h"

namespace {

// Marks target pixels that no blit has written. Numbered sources hold small values starting at
// 100, so the marker cannot be mistaken for a copied pixel.
constexpr uint32_t kUntouched = 0xDEADBEEF;

// Pixel (x, y) holds 100 + x + 10 y, so each value names where it came from.
std::unique_ptr<CQXBitmap> Numbered(int width, int height) {
  // EXPECT is used here because gtest's ASSERT macros need a function returning void; a failed
  // Create is reported but does not stop the helper.
  auto bitmap = std::make_unique<CQXBitmap>();
  EXPECT_TRUE(bitmap->Create(width, height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) bitmap->SetPixelValue(x, y, 100 + x + 10 * y);
  }
  return bitmap;
}

// Target counterpart of Numbered: a pixel that still reads kUntouched after a blit was left alone.
std::unique_ptr<CQXBitmap> Blank(int width, int height) {
  auto bitmap = std::make_unique<CQXBitmap>();
  EXPECT_TRUE(bitmap->Create(width, height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) bitmap->SetPixelValue(x, y, kUntouched);
  }
  return bitmap;
}

// Expected value of a Numbered pixel; the formula must stay the same as in Numbered. Values are
// unique only while x stays below 10: (10, 0) and (0, 1) would both give 110.
uint32_t At(int x, int y) { return 100 + x + 10 * y; }

}  // namespace

TEST(BitmapBlit, CopiesAndClipsToTheClipRectangle) {
  std::unique_ptr<CQXBitmap> source = Numbered(4, 4);
  std::unique_ptr<CQXBitmap> target = Blank(4, 4);
  // The offset places source (0, 0) at (-1, -2), so target (0, 0) shows source (1, 2), which is
  // 121. Target column 3 and row 2 would need source column 4 and row 4, which do not exist.
  target->Blit(*source, -1, -2);
  EXPECT_EQ(target->GetPixelValue(0, 0), At(1, 2));
  EXPECT_EQ(target->GetPixelValue(2, 1), At(3, 3));
  EXPECT_EQ(target->GetPixelValue(3, 0), kUntouched);
  EXPECT_EQ(target->GetPixelValue(0, 2), kUntouched);

  target = Blank(4, 4);
  // Clip rectangles are left, top, right, bottom with the last two exclusive, so this one admits
  // columns and rows 1 and 2.
  target->GetPriv().SetClipRect({1, 1, 3, 3});
  target->Blit(*source, 0, 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
      EXPECT_EQ(target->GetPixelValue(x, y), inside ? At(x, y) : kUntouched) << x << "," << y;
    }
  }
}

TEST(BitmapBlit, RowsAreCopiedWithEachBitmapsStride) {
  // A wider target has longer rows than the source: a single block copy would shear the image.
  std::unique_ptr<CQXBitmap> source = Numbered(3, 3);
  std::unique_ptr<CQXBitmap> target = Blank(5, 4);
  // Areas are x, y, width, height, unlike clip rectangles: this one covers source columns and rows
  // 1 and 2.
  const CQXBitmapArea area{1, 1, 2, 2};
  const CQXBitmapArea into{2, 1, 2, 2};
  // The target area comes first, the source area second. The sizes match, so nothing is scaled and
  // source (2, 2) lands at (3, 2).
  target->Blit(*source, &into, &area);
  EXPECT_EQ(target->GetPixelValue(2, 1), At(1, 1));
  EXPECT_EQ(target->GetPixelValue(3, 2), At(2, 2));
  // These two pixels lie just right of and just below the 2 x 2 area, so an extra column or row
  // would show.
  EXPECT_EQ(target->GetPixelValue(4, 1), kUntouched);
  EXPECT_EQ(target->GetPixelValue(2, 3), kUntouched);
}

TEST(BitmapBlit, ScalesWithTheNearestNeighbour) {
  std::unique_ptr<CQXBitmap> source = Numbered(2, 2);
  std::unique_ptr<CQXBitmap> four = Blank(4, 4);
  // Without areas the whole source is stretched over the whole target; at 2 to 4, each source
  // pixel covers a 2 x 2 block.
  four->Blit(*source);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) EXPECT_EQ(four->GetPixelValue(x, y), At(x / 2, y / 2)) << x << "," << y;
  }
  // At a scale of 43690 / 65536 the samples are anchored at the left and truncated: 0, 0, 1.
  std::unique_ptr<CQXBitmap> three = Blank(3, 3);
  three->Blit(*source);
  // Column 1 samples at about 0.67 and column 2 at about 1.33. Truncation gives 0 and 1; rounding
  // to the nearest column would turn the middle entry into 1.
  const int sampled[] = {0, 0, 1};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(three->GetPixelValue(x, y), At(sampled[x], sampled[y])) << x << "," << y;
  }
}

// Columns clipped off the target must be converted to source columns before they are skipped. At
// scale 0.5, three clipped columns span 1.5 source columns and column 1 comes first; skipping
// three unscaled would show 103 instead of 101.
TEST(BitmapBlit, ScaledBlitClippedOnTheLeftSkipsScaledSourceColumns) {
  const struct {
    const char* name;
    int sourceWidth, targetWidth;
    int firstColumn;  // the source column that lands on the clip edge
  } kCases[] = {
      {"scale 1.0", 8, 8, 3},
      {"scale 0.5", 4, 8, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CQXBitmap> source = Numbered(c.sourceWidth, 1);
    std::unique_ptr<CQXBitmap> target = Blank(c.targetWidth, 2);
    // The heights differ, so the blit scales even where the widths match.
    const CQXBitmapArea into{-3, 0, c.targetWidth, 2};
    target->Blit(*source, &into);
    EXPECT_EQ(target->GetPixelValue(0, 0), At(c.firstColumn, 0));
    // The source has a single row, so both target rows sample it.
    EXPECT_EQ(target->GetPixelValue(0, 1), At(c.firstColumn, 0));
  }
}

TEST(BitmapBlit, ScaledSamplesStayInsideTheSource) {
  // Clipping two of three columns rounds the source start up to column 1 of a one-pixel source;
  // the sample must stay on column 0 instead of reading past the buffer.
  std::unique_ptr<CQXBitmap> source = Numbered(1, 1);
  std::unique_ptr<CQXBitmap> target = Blank(3, 3);
  // This area spans columns and rows -2 to 0, so only pixel (0, 0) falls inside the target.
  const CQXBitmapArea into{-2, -2, 3, 3};
  target->Blit(*source, &into);
  EXPECT_EQ(target->GetPixelValue(0, 0), At(0, 0));
  EXPECT_EQ(target->GetPixelValue(1, 1), kUntouched);

  // Extreme edges: the scale and the clipped-off part are worked out without wrapping; the one
  // column left inside the target samples the first source column.
  std::unique_ptr<CQXBitmap> two = Numbered(2, 2);
  target = Blank(3, 3);
  // The right edge is INT_MIN + 2 + INT_MAX = 1, which leaves column 0. The horizontal scale, 2 /
  // INT_MAX, truncates to 0 in 65536ths, hence source column 0. Vertically the scale is 2 / 8, and
  // target rows 0 to 2 are rows 5 to 7 of the area: 1.25 to 1.75, hence source row 1.
  const CQXBitmapArea wide{INT_MIN + 2, -5, INT_MAX, 8};
  target->Blit(*two, &wide);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(target->GetPixelValue(0, y), At(0, 1)) << y;
  EXPECT_EQ(target->GetPixelValue(1, 0), kUntouched);
}

TEST(BitmapBlit, ShorthandFormsPickTheirRectangles) {
  std::unique_ptr<CQXBitmap> source = Numbered(4, 4);
  // An area at (x, y) is drawn at the source's full size: 2 x 2 pixels become 4 x 4.
  std::unique_ptr<CQXBitmap> target = Blank(6, 6);
  // The last two arguments size a source area at (0, 0). Target (4, 4) is 3 pixels into the 4 x 4
  // result, and 3 / 2 truncates to source pixel 1.
  target->Blit(*source, 1, 1, 2, 2);
  EXPECT_EQ(target->GetPixelValue(1, 1), At(0, 0));
  EXPECT_EQ(target->GetPixelValue(4, 4), At(1, 1));
  EXPECT_EQ(target->GetPixelValue(5, 5), kUntouched);

  target = Blank(6, 6);
  // Here the source area has its own origin: its corner (2, 2) goes to (2, 0), and its last pixel
  // (3, 3) reaches (5, 3).
  target->Blit(*source, 2, 0, CQXBitmapArea{2, 2, 2, 2});
  EXPECT_EQ(target->GetPixelValue(2, 0), At(2, 2));
  EXPECT_EQ(target->GetPixelValue(5, 3), At(3, 3));
}

// Separates two outcomes that both leave the target alone. A blit with nothing to draw stays
// silent, while a source area that starts before the bitmap or runs past its edge is logged.
// Starting at x = 2 in a source 2 wide counts as nothing to draw; starting at x = 1 with width 2
// is an error.
TEST(BitmapBlit, NothingHappensOutsideTheTargetOrPastTheSource) {
  std::unique_ptr<CQXBitmap> source = Numbered(2, 2);
  const CQXBitmapArea kQuiet[][2] = {
      {{-2, 0, 2, 2}, {0, 0, 2, 2}},  // wholly left of the target
      {{0, -2, 2, 2}, {0, 0, 2, 2}},  // wholly above
      {{0, 0, 2, 2}, {2, 0, 2, 2}},   // source x at the source width
      {{0, 0, 2, 2}, {0, 0, 0, 2}},   // empty source
  };
  qxtest::LogCapture log;
  for (const auto& rects : kQuiet) {
    std::unique_ptr<CQXBitmap> target = Blank(2, 2);
    target->Blit(*source, &rects[0], &rects[1]);
    EXPECT_EQ(target->GetPixelValue(0, 0), kUntouched);
    EXPECT_EQ(target->GetPixelValue(1, 1), kUntouched);
  }
  // Must be checked before the second loop, which adds lines to the same capture.
  EXPECT_TRUE(log.Lines().empty());

  // Areas reaching outside the source would be read from outside its buffer.
  const CQXBitmapArea kOutside[] = {{-1, 0, 2, 2}, {1, 0, 2, 2}, {0, 1, 2, 2}};
  for (const CQXBitmapArea& area : kOutside) {
    std::unique_ptr<CQXBitmap> target = Blank(2, 2);
    target->Blit(*source, nullptr, &area);
    EXPECT_EQ(target->GetPixelValue(0, 0), kUntouched);
  }
  EXPECT_EQ(log.Count("Source rectangle outside the source bitmap."), 3u);
}

TEST(BitmapBlit, ScaledBlitRefusesANarrowerSource) {
  auto store = std::make_unique<CQXBitmapPriv>();
  // Depth 24 without alpha gives packed 3-byte pixels. Drawing 2 x 2 onto 4 x 4 takes the scaling
  // path, which logs and returns, whereas the unscaled path aborts.
  ASSERT_TRUE(store->Create(2, 2, 24, false));
  CQXBitmap source(std::move(store));
  std::unique_ptr<CQXBitmap> target = Blank(4, 4);
  qxtest::LogCapture log;
  target->Blit(source);
  EXPECT_EQ(target->GetPixelValue(3, 3), kUntouched);
  EXPECT_EQ(log.Count("InternalScaledBlit is not support for non-32bit bitmaps."), 1u);
}

TEST(BitmapBlitDeathTest, UnscaledBlitOfOtherDepthsAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process, and its stderr is matched against the pattern. The log
  // policy is therefore installed inside the statement, which also keeps it out of the parent.
  EXPECT_DEATH(
      {
        QxLogSetPolicy(std::make_shared<qxtest::StderrLogPolicy>());
        auto store = std::make_unique<CQXBitmapPriv>();
        store->Create(2, 2, 24, true);
        CQXBitmap source(std::move(store));
        CQXBitmap target;
        target.Create(2, 2);
        target.Blit(source, 0, 0);
      },
      "F/CQXBitmapPriv::InternalBitBlit: InternalBitBlit is not support for non-32bit bitmaps.");
}

namespace {

// One Reorient code with its expected effect. The coordinates and size given to moves are those
// before the turn; swapsSize tells whether width and height trade places.
struct TurnCase {
  int code;
  bool swapsSize;
  // Where pixel (x, y) of a width x height store lands.
  std::function<std::pair<int, int>(int x, int y, int width, int height)> moves;
};

// Codes 1 and 3 are the clockwise and counter-clockwise quarter turns, 2 the half turn, 4 the
// left-right mirror and 5 the top-bottom one. In a 3 x 2 store, code 1 sends (0, 0) to (1, 0) and
// code 3 sends it to (0, 2).
const TurnCase kTurns[] = {
    {1, true, [](int x, int y, int, int h) { return std::make_pair(h - 1 - y, x); }},
    {2, false, [](int x, int y, int w, int h) { return std::make_pair(w - 1 - x, h - 1 - y); }},
    {3, true, [](int x, int y, int w, int) { return std::make_pair(y, w - 1 - x); }},
    {4, false, [](int x, int y, int w, int) { return std::make_pair(w - 1 - x, y); }},
    {5, false, [](int x, int y, int, int h) { return std::make_pair(x, h - 1 - y); }},
};

// A pixel format to create a store with; cell is its size in bytes per pixel.
struct CellLayout {
  const char* name;
  int depth;
  bool hasAlpha;
  CQXBitmap::ColorMode mode;
  int cell;
};

const CellLayout kCells[] = {
    {"32", 32, true, CQXBitmap::RGBA8888, 4},
    {"24 packed", 24, false, CQXBitmap::RGBA8888, 3},
    {"565", 16, false, CQXBitmap::RGB565, 2},
};

}  // namespace

TEST(BitmapReorient, EveryCodeMovesEveryPixelOfEveryCellSize) {
  // Unequal sides make a mix-up of width and height visible.
  constexpr int kWidth = 3;
  constexpr int kHeight = 2;
  for (const CellLayout& layout : kCells) {
    for (const TurnCase& turn : kTurns) {
      SCOPED_TRACE(testing::Message() << layout.name << " code " << turn.code);
      CQXBitmapPriv store;
      store.SetColorMode(layout.mode);
      ASSERT_TRUE(store.Create(kWidth, kHeight, layout.depth, layout.hasAlpha));
      for (int y = 0; y < kHeight; ++y) {
        // The values run from 100 to 112, so they fit in the 2-byte cells as well as the larger
        // ones.
        for (int x = 0; x < kWidth; ++x) store.SetRawPixel(x, y, At(x, y));
      }
      // Narrows the clip to one pixel, so that the later check can see a turn reset it to the full
      // new size.
      store.SetClipRect({1, 0, 2, 1});
      ASSERT_TRUE(store.Reorient(turn.code));
      const int width = turn.swapsSize ? kHeight : kWidth;
      const int height = turn.swapsSize ? kWidth : kHeight;
      EXPECT_EQ(store.GetWidth(), width);
      EXPECT_EQ(store.GetHeight(), height);
      if (turn.code <= 3) {
        // Turns get a new buffer, packed tightly (16-bit rows included); mirrors work in place.
        EXPECT_EQ(store.GetRowStride(), width * layout.cell);
        EXPECT_EQ(store.GetDataSize(), width * height * layout.cell);
        EXPECT_EQ(store.GetClipRect(), (CQXBitmapRect{0, 0, width, height}));
      }
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          const auto [toX, toY] = turn.moves(x, y, kWidth, kHeight);
          EXPECT_EQ(store.GetRawPixel(toX, toY), At(x, y)) << x << "," << y;
        }
      }
    }
  }
}

TEST(BitmapReorient, OtherCodesChangeNothing) {
  CQXBitmapPriv store;
  ASSERT_TRUE(store.Create(3, 2, 32, true));
  // An unchanged pointer shows that neither the no-op code 0 nor a refused code replaced the
  // buffer.
  const uint8_t* before = store.GetData();
  EXPECT_TRUE(store.Reorient(0));
  EXPECT_FALSE(store.Reorient(6));
  EXPECT_FALSE(store.Reorient(-1));
  EXPECT_EQ(store.GetData(), before);
  EXPECT_EQ(store.GetWidth(), 3);
}

TEST(BitmapSwapRedBlue, ExchangesBytesZeroAndTwoOf32BitPixels) {
  CQXBitmapPriv store;
  ASSERT_TRUE(store.Create(2, 1, 32, true));
  // In memory order the bytes are 11 22 33 44; exchanging the first and third gives 33 22 11 44,
  // read back as 0x44112233. Using the second pixel shows that the swap goes beyond the first.
  store.SetRawPixel(1, 0, 0x44332211);
  ASSERT_TRUE(store.SwapRedBlue());
  EXPECT_EQ(store.GetRawPixel(1, 0), 0x44112233u);

  CQXBitmapPriv packed;
  ASSERT_TRUE(packed.Create(2, 1, 24, false));
  EXPECT_FALSE(packed.SwapRedBlue());
  // Without a buffer there is nothing to swap, and the call must report failure.
  store.FreeData();
  EXPECT_FALSE(store.SwapRedBlue());
}
