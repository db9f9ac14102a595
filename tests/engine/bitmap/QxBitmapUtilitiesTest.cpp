/*
 * Checks operations on whole bitmaps: turning and mirroring in place, PNG output, channel-wise add
 * and subtract, and the red-blue swap. ColourBitmap supplies images whose pixels encode their
 * position, so a misplaced pixel is recognised by its colour. PNG pixels are compared through
 * Swapped where they were set by value, because the encoder takes byte 0 of a pixel as blue while
 * SetPixelValue puts red there. The refusal tests also check that the output, target or disk is
 * left as it was.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "QxLogCapture.h"
#include "QxPngFile.h"
#include "QxRasterTestSupport.h"
#include "QxTestFixtures.h"
#include "bitmap/QxBitmap.h"
#include "bitmap/QxBitmapPriv.h"
#include "bitmap/QxBitmapUtilities.h"
#include "foundation/string/QxString.h"

using qxtest::Packed;

namespace {

// Every pixel a colour of its own, each channel telling the place apart.
uint32_t ColourAt(int x, int y) { return Packed(0x10 * x, 0x20 + 0x30 * y, 0x80 + x + y, 0xF0 - 0x10 * x); }

std::unique_ptr<CQXBitmap> ColourBitmap(int width, int height) {
  auto bitmap = std::make_unique<CQXBitmap>();
  EXPECT_TRUE(bitmap->Create(width, height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) bitmap->SetPixelValue(x, y, ColourAt(x, y));
  }
  return bitmap;
}

// The PNG at the start of bytes, decoded by libpng into straight RGBA bytes, top row first.
struct Decoded {
  // Width 0 stands for a failed decode; tests must assert the size before calling Pixel, which
  // does no bounds check.
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  uint32_t Pixel(int x, int y) const {
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return Packed(p[0], p[1], p[2], p[3]);
  }
};

// png_image has to be zeroed and given its version before the first call. The format is set before
// PNG_IMAGE_SIZE, which computes 4 bytes per pixel from it, and row stride 0 means rows without
// padding. libpng releases its own state on failure and after the read, so nothing is freed here.
Decoded Decode(const uint8_t* bytes, size_t size) {
  Decoded decoded;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes, size)) return decoded;
  image.format = PNG_FORMAT_RGBA;
  decoded.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr)) return {};
  decoded.width = static_cast<int>(image.width);
  decoded.height = static_cast<int>(image.height);
  return decoded;
}

// The written colour with red and blue exchanged, as the encoder's byte order gives it.
uint32_t Swapped(uint32_t color) { return (color & 0xFF00FF00u) | (color & 0xFFu) << 16 | ((color >> 16) & 0xFFu); }

}  // namespace

// moves maps a source position and the source size to the place the pixel must have afterwards.
// Code 0 is a clockwise quarter turn: in a 3 x 2 bitmap pixel (2, 1) goes to (2 - 1 - 1, 2) = (0,
// 2) of a 2 x 3 one. Code 2 turns the other way, 1 is a half turn, 3 mirrors top to bottom and 4
// left to right.
TEST(BitmapUtilitiesReorient, EveryCodeMovesEveryPixel) {
  const struct {
    uint32_t code;
    bool swapsSize;
    std::function<std::pair<int, int>(int x, int y, int width, int height)> moves;
  } kCodes[] = {
      {0, true, [](int x, int y, int, int h) { return std::make_pair(h - 1 - y, x); }},
      {1, false, [](int x, int y, int w, int h) { return std::make_pair(w - 1 - x, h - 1 - y); }},
      {2, true, [](int x, int y, int w, int) { return std::make_pair(y, w - 1 - x); }},
      {3, false, [](int x, int y, int, int h) { return std::make_pair(x, h - 1 - y); }},
      {4, false, [](int x, int y, int w, int) { return std::make_pair(w - 1 - x, y); }},
  };
  // An odd height keeps a middle row in place under the top-bottom mirror.
  for (const auto& [width, height] : {std::make_pair(3, 2), std::make_pair(2, 3)}) {
    for (const auto& c : kCodes) {
      SCOPED_TRACE(testing::Message() << width << " x " << height << " code " << c.code);
      std::unique_ptr<CQXBitmap> bitmap = ColourBitmap(width, height);
      ASSERT_TRUE(CQXBitmapUtilities::Reorient(bitmap.get(), c.code));
      EXPECT_EQ(bitmap->GetWidth(), c.swapsSize ? height : width);
      EXPECT_EQ(bitmap->GetHeight(), c.swapsSize ? width : height);
      // The stride has to follow the new width, or the rows of a turned bitmap would be read at
      // the old distance.
      EXPECT_EQ(bitmap->GetStride(), bitmap->GetWidth() * 4);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const auto [toX, toY] = c.moves(x, y, width, height);
          EXPECT_EQ(bitmap->GetPixelValue(toX, toY), ColourAt(x, y)) << x << "," << y;
        }
      }
    }
  }
}

// A null bitmap fails silently, a wrong code or depth with a log line. The width is checked again
// because the dimensions must not be exchanged before the refusal.
TEST(BitmapUtilitiesReorient, RefusesWhatItCannotTurn) {
  qxtest::LogCapture log;
  EXPECT_FALSE(CQXBitmapUtilities::Reorient(nullptr, 0));
  EXPECT_TRUE(log.Lines().empty());

  std::unique_ptr<CQXBitmap> bitmap = ColourBitmap(3, 2);
  EXPECT_FALSE(CQXBitmapUtilities::Reorient(bitmap.get(), 5));
  EXPECT_EQ(log.Count("Invalid bitmap orientation!"), 1u);
  EXPECT_EQ(bitmap->GetWidth(), 3);
  EXPECT_EQ(bitmap->GetPixelValue(0, 0), ColourAt(0, 0));

  auto store = std::make_unique<CQXBitmapPriv>();
  ASSERT_TRUE(store->Create(3, 2, 24, false));
  CQXBitmap packed(std::move(store));
  EXPECT_FALSE(CQXBitmapUtilities::Reorient(&packed, 0));
  EXPECT_EQ(log.Count("Works only with 32-bit buffers."), 1u);
  EXPECT_EQ(packed.GetWidth(), 3);
}

// The bytes 0x10 0x20 0x30 0x40 come out as red 0x30, green 0x20 and blue 0x10; after SwapRedBlue
// red is 0x10.
TEST(BitmapUtilitiesPng, EncodesBytesInBlueGreenRedOrder) {
  CQXBitmap bitmap;
  const uint8_t bytes[] = {0x10, 0x20, 0x30, 0x40};
  std::memcpy(bitmap.GetData(), bytes, sizeof bytes);

  std::vector<uint8_t> png;
  ASSERT_TRUE(CQXBitmapUtilities::BitmapToPNG(&bitmap, png));
  // IHDR: 8 bits per channel, colour type 6, no interlacing.
  ASSERT_GT(png.size(), 29u);
  // 8 signature bytes, 4 of length and 4 of type put the IHDR data at 16. Width and height take 8
  // more, so the depth is at 24, the colour type at 25 and interlacing at 28.
  EXPECT_EQ(png[24], 8);
  EXPECT_EQ(png[25], 6);
  EXPECT_EQ(png[28], 0);
  Decoded decoded = Decode(png.data(), png.size());
  ASSERT_EQ(decoded.width, 1);
  EXPECT_EQ(decoded.Pixel(0, 0), Packed(0x30, 0x20, 0x10, 0x40));

  ASSERT_TRUE(CQXBitmapUtilities::SwapRedBlue(&bitmap));
  // BitmapToPNG appends, so without this Decode would see the first image again.
  png.clear();
  ASSERT_TRUE(CQXBitmapUtilities::BitmapToPNG(&bitmap, png));
  decoded = Decode(png.data(), png.size());
  ASSERT_EQ(decoded.width, 1);
  EXPECT_EQ(decoded.Pixel(0, 0), Packed(0x10, 0x20, 0x30, 0x40));
}

TEST(BitmapUtilitiesPng, AppendsEveryRowOfTheBitmap) {
  // Rows padded past the pixels: the encoder must step by the stride, not by the width.
  constexpr int kWidth = 5;
  constexpr int kHeight = 3;
  // 28 bytes per row, of which 20 are pixels: row 1 starts at byte 28, and stepping by the width
  // would start it at 20, inside the padding.
  constexpr int kStride = kWidth * 4 + 8;
  auto* pixels = static_cast<uint8_t*>(std::calloc(kStride * kHeight, 1));
  auto store = std::make_unique<CQXBitmapPriv>();
  ASSERT_TRUE(store->SetData(pixels, kWidth, kHeight, 4, kStride, 32, true));
  CQXBitmap bitmap(std::move(store));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) bitmap.SetPixelValue(x, y, ColourAt(x, y));
  }

  std::vector<uint8_t> out = {1, 2, 3};
  ASSERT_TRUE(CQXBitmapUtilities::BitmapToPNG(&bitmap, out));
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[2], 3);
  const Decoded decoded = Decode(out.data() + 3, out.size() - 3);
  ASSERT_EQ(decoded.width, kWidth);
  ASSERT_EQ(decoded.height, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) EXPECT_EQ(decoded.Pixel(x, y), Swapped(ColourAt(x, y))) << x << "," << y;
  }
}

// The two bytes in out reveal a partial append. The freed bitmap still reports its size, so only
// its null pointer shows that there are no pixels. The zero-width one fails inside the encoder,
// and nothing from that attempt may remain in out.
TEST(BitmapUtilitiesPng, RefusalsLeaveTheOutputAsItWas) {
  auto store = std::make_unique<CQXBitmapPriv>();
  ASSERT_TRUE(store->Create(2, 2, 24, false));
  CQXBitmap packed(std::move(store));
  CQXBitmap freed;
  freed.FreeData();
  // libpng itself refuses a zero width; its error comes back as a failure, not an abort.
  CQXBitmap empty;
  ASSERT_TRUE(empty.Create(0, 2));

  const struct {
    const char* name;
    const CQXBitmap* bitmap;
    const char* message;
  } kCases[] = {
      {"null", nullptr, "pBitmap NULL."},
      {"24-bit", &packed, "Works only with 32-bit buffers."},
      {"no pixels", &freed, "No pixels to write."},
      {"zero width", &empty, "PNG encoding failed."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    qxtest::LogCapture log;
    std::vector<uint8_t> out = {9, 9};
    EXPECT_FALSE(CQXBitmapUtilities::BitmapToPNG(c.bitmap, out));
    EXPECT_EQ(out, (std::vector<uint8_t>{9, 9}));
    EXPECT_EQ(log.Count(c.message), 1u);
  }
}

// The folders made, on and demand do not exist beforehand, so SavePNG has to create them. Red and
// blue come back exchanged, as with BitmapToPNG.
TEST(BitmapUtilitiesPng, SavesIntoNewFoldersAndReadsBack) {
  qxtest::TempDir dir;
  const std::filesystem::path path = dir / "made/on/demand/picture.png";
  std::unique_ptr<CQXBitmap> bitmap = ColourBitmap(4, 3);
  ASSERT_TRUE(CQXBitmapUtilities::SavePNG(*bitmap, CQXString(path.string())));

  int32_t width = 0;
  int32_t height = 0;
  const std::vector<uint8_t> rgba = qxtest::ReadPng(path, &width, &height);
  ASSERT_EQ(width, 4);
  ASSERT_EQ(height, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      const uint8_t* p = &rgba[(static_cast<size_t>(y) * 4 + x) * 4];
      EXPECT_EQ(Packed(p[0], p[1], p[2], p[3]), Swapped(ColourAt(x, y))) << x << "," << y;
    }
  }
}

// The first save makes "file" an ordinary file, so file/picture.png has no folder to go into. The
// 24-bit bitmap must be refused without leaving an empty packed.png behind.
TEST(BitmapUtilitiesPng, SaveRefusals) {
  qxtest::TempDir dir;
  std::unique_ptr<CQXBitmap> bitmap = ColourBitmap(2, 2);
  qxtest::LogCapture log;
  // A regular file stands where a folder would have to be.
  ASSERT_TRUE(CQXBitmapUtilities::SavePNG(*bitmap, CQXString((dir / "file").string())));
  const std::string blocked = (dir / "file/picture.png").string();
  EXPECT_FALSE(CQXBitmapUtilities::SavePNG(*bitmap, CQXString(blocked)));
  EXPECT_EQ(log.Count("Could not create file: " + blocked), 1u);

  auto store = std::make_unique<CQXBitmapPriv>();
  ASSERT_TRUE(store->Create(2, 2, 24, false));
  CQXBitmap packed(std::move(store));
  const std::filesystem::path unwritten = dir / "packed.png";
  EXPECT_FALSE(CQXBitmapUtilities::SavePNG(packed, CQXString(unwritten.string())));
  EXPECT_EQ(log.Count("Works only with 32-bit buffers."), 1u);
  EXPECT_FALSE(std::filesystem::exists(unwritten));
}

// Each channel is clamped by itself, alpha included: red 200 + 100 gives 255 and carries nothing
// into green. Pixel (0, 0) doubles Packed(0, 0x20, 0x80, 0xF0) to 0, 0x40, 0xFF, 0xFF. Subtract
// stops at 0: 100 - 200 gives 0 and 255 - 1 gives 254.
TEST(BitmapUtilitiesCombine, ChannelsSaturate) {
  std::unique_ptr<CQXBitmap> target = ColourBitmap(2, 1);
  std::unique_ptr<CQXBitmap> other = ColourBitmap(2, 1);
  target->SetPixelValue(1, 0, Packed(200, 100, 0, 255));
  other->SetPixelValue(1, 0, Packed(100, 200, 1, 1));

  ASSERT_TRUE(CQXBitmapUtilities::Add(target.get(), other.get()));
  EXPECT_EQ(target->GetPixelValue(1, 0), Packed(255, 255, 1, 255));
  EXPECT_EQ(target->GetPixelValue(0, 0), Packed(0, 0x40, 0xFF, 0xFF));
  EXPECT_EQ(other->GetPixelValue(1, 0), Packed(100, 200, 1, 1));

  target->SetPixelValue(1, 0, Packed(200, 100, 0, 255));
  ASSERT_TRUE(CQXBitmapUtilities::Subtract(target.get(), other.get()));
  EXPECT_EQ(target->GetPixelValue(1, 0), Packed(100, 0, 0, 254));
}

// The 24-bit bitmap has 4-byte cells and so the same size and stride as the target, and the freed
// one still reports a matching size. Comparing dimensions is therefore not enough: depth and
// pointer must be checked before a pixel is changed.
TEST(BitmapUtilitiesCombine, MismatchedBitmapsAreRefused) {
  std::unique_ptr<CQXBitmap> target = ColourBitmap(2, 2);
  std::unique_ptr<CQXBitmap> wider = ColourBitmap(3, 2);
  std::unique_ptr<CQXBitmap> taller = ColourBitmap(2, 3);
  auto store = std::make_unique<CQXBitmapPriv>();
  ASSERT_TRUE(store->Create(2, 2, 24, true));
  CQXBitmap twentyFour(std::move(store));
  CQXBitmap freed;
  ASSERT_TRUE(freed.Create(2, 2));
  freed.FreeData();

  for (const CQXBitmap* other : {static_cast<const CQXBitmap*>(nullptr), static_cast<const CQXBitmap*>(wider.get()),
                                 static_cast<const CQXBitmap*>(taller.get()),
                                 static_cast<const CQXBitmap*>(&twentyFour), static_cast<const CQXBitmap*>(&freed)}) {
    EXPECT_FALSE(CQXBitmapUtilities::Add(target.get(), other));
    EXPECT_FALSE(CQXBitmapUtilities::Subtract(target.get(), other));
  }
  EXPECT_FALSE(CQXBitmapUtilities::Add(nullptr, target.get()));
  EXPECT_FALSE(CQXBitmapUtilities::SwapRedBlue(nullptr));
  EXPECT_EQ(target->GetPixelValue(1, 1), ColourAt(1, 1));
}
