#include "asset/decoders/QxImageDecoderTGA.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../QxImageFixtureSupport.h"
#include "QxLogCapture.h"
#include "asset/core/QxAssetLoadParams.h"
#include "asset/decoders/QxAssetDecoderImage.h"
#include "asset/gpu/QxAssetTexture.h"
#include "bitmap/QxBitmap.h"
#include "foundation/value/QxColor.h"

namespace {

using qxtest::BitmapPixels;
using qxtest::RgbaImage;

// 7 x 5 pixels of few colours, with rows 2 and 3 one colour (a run across a row end) and
// straight alpha. The colours are five-bit levels widened to eight bits, so a 16-bit file keeps
// them exactly.
RgbaImage Pattern() {
  const uint32_t colors[] = {0xFF0000FF, 0x42FF0080, 0x0084FFFF, 0x84428400, 0xFFFFFFFF, 0x000000FF};
  std::vector<uint32_t> pixels;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) pixels.push_back(y == 2 || y == 3 ? colors[4] : colors[(x / 2 + y) % 6]);
  return qxtest::MakeRgbaImage(7, 5, pixels);
}

RgbaImage Opaque(RgbaImage image) {
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = '\xFF';
  return image;
}

RgbaImage Grey() {
  std::vector<uint32_t> pixels;
  for (int i = 0; i < 12; ++i) {
    const uint32_t g = static_cast<uint32_t>(i * 23 % 256);
    pixels.push_back(g << 24 | g << 16 | g << 8 | 0xFF);
  }
  return qxtest::MakeRgbaImage(4, 3, pixels);
}

// A TGA of the given header fields and data (everything after the header).
std::string Tga(int mapType, int type, int mapLength, int entryBits, int width, int height, int depth,
                const std::string& data, int descriptor = 0) {
  std::string tga(18, '\0');
  tga[1] = static_cast<char>(mapType);
  tga[2] = static_cast<char>(type);
  tga[5] = static_cast<char>(mapLength & 0xFF);
  tga[6] = static_cast<char>(mapLength >> 8);
  tga[7] = static_cast<char>(entryBits);
  tga[12] = static_cast<char>(width);
  tga[14] = static_cast<char>(height);
  tga[16] = static_cast<char>(depth);
  tga[17] = static_cast<char>(descriptor);
  return tga + data;
}

class TgaDecoder : public ::testing::Test {
 protected:
  std::unique_ptr<CQXBitmap> DecodeBytes(const std::string& bytes, const CQXImageDecodeOptions& options = {}) {
    return decoder.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), options,
                          nullptr);
  }
  std::unique_ptr<CQXBitmap> DecodeFile(const std::filesystem::path& path) {
    return decoder.Decode(CQXString(path.string().c_str()), {}, nullptr);
  }
  bool CanDecode(const std::string& bytes) {
    return decoder.CanDecode(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<unsigned>(bytes.size()));
  }

  qxtest::TempDir dir;
  CQXImageDecoderTGA decoder;
};

// Every kind convert writes, from a file and from memory, comes out upright with the image's
// pixels: stored bottom row first (-flip puts the image's bottom row first) or top row first, each
// row left to right or right to left (convert writes the pixels in the order it holds them and
// the descriptor from -orient, so -flop stores the rows mirrored).
TEST_F(TgaDecoder, DecodesEveryKindUpright) {
  const RgbaImage image = Pattern();
  struct Case {
    const char* name;
    const char* options;
    int type;
    int depth;
    RgbaImage expected;
    int tolerance = 0;
    bool rightFirst = false;
  };
  const Case cases[] = {
      {"rgba.tga", "-flip", 2, 32, image},
      {"rgba_rle.tga", "-flip -compress RLE", 10, 32, image},
      {"rgba_top.tga", "-orient TopLeft", 2, 32, image},
      {"rgb.tga", "-alpha off -flip", 2, 24, Opaque(image)},
      {"rgb_rle.tga", "-alpha off -flip -compress RLE", 10, 24, Opaque(image)},
      {"mapped.tga", "-alpha off -type Palette -flip", 1, 8, Opaque(image)},
      {"mapped_rle.tga", "-alpha off -type Palette -flip -compress RLE", 9, 8, Opaque(image)},
      {"grey.tga", "-alpha off -colorspace gray -flip", 3, 8, Grey()},
      {"grey_rle.tga", "-alpha off -colorspace gray -flip -compress RLE", 11, 8, Grey()},
      // convert rounds to five bits its own way; a wrong bit layout is off by far more.
      {"rgb16.tga", "-alpha off -depth 5 -flip", 2, 16, Opaque(image), 10},
      {"rgba_right.tga", "-flop -orient TopRight", 2, 32, image, 0, true},
      {"rgb_right_rle.tga", "-alpha off -flop -flip -orient BottomRight -compress RLE", 10, 24, Opaque(image), 0, true},
      {"mapped_right.tga", "-alpha off -type Palette -flop -flip -orient BottomRight", 1, 8, Opaque(image), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RgbaImage& source = std::string(c.name).rfind("grey", 0) == 0 ? Grey() : image;
    ASSERT_TRUE(qxtest::ConvertImage(source, dir / c.name, c.options));
    const std::string bytes = qxtest::ReadFile(dir / c.name);
    ASSERT_GT(bytes.size(), 18u);
    ASSERT_EQ(bytes[2], c.type);  // the fixture is the kind the case names
    ASSERT_EQ(bytes[16], c.depth);
    ASSERT_EQ((bytes[17] & 0x10) != 0, c.rightFirst);
    EXPECT_TRUE(CanDecode(bytes));
    std::unique_ptr<CQXBitmap> bitmaps[] = {DecodeFile(dir / c.name), DecodeBytes(bytes)};
    for (const auto& bitmap : bitmaps) {
      ASSERT_NE(bitmap, nullptr);
      EXPECT_EQ(bitmap->GetWidth(), c.expected.width);
      EXPECT_EQ(bitmap->GetHeight(), c.expected.height);
      const std::string pixels = BitmapPixels(*bitmap);
      if (c.tolerance == 0) {
        EXPECT_TRUE(pixels == c.expected.rgba);
        continue;
      }
      ASSERT_EQ(pixels.size(), c.expected.rgba.size());
      for (size_t i = 0; i < pixels.size(); ++i) {
        EXPECT_LE(std::abs(static_cast<uint8_t>(pixels[i]) - static_cast<uint8_t>(c.expected.rgba[i])), c.tolerance)
            << "byte " << i;
      }
    }
  }
}

// Hand-made files for the packet and map rules: packets continue across row ends but never past
// the image; colour-map indices and grey values past the map or ramp are refused.
TEST_F(TgaDecoder, PacketsAndMapIndices) {
  const std::string a("\x01\x02\x03", 3), b("\x04\x05\x06", 3), c("\x07\x08\x09", 3);
  // 3 x 2, stored rows "a a a" then "a b c": a run of four and a raw packet of two.
  const std::string plain = Tga(0, 2, 0, 0, 3, 2, 24, a + a + a + a + b + c);
  const std::string packed = Tga(0, 10, 0, 0, 3, 2, 24, "\x83" + a + "\x01" + b + c);
  auto expected = DecodeBytes(plain);
  ASSERT_NE(expected, nullptr);
  EXPECT_EQ(BitmapPixels(*expected).substr(0, 12), std::string("\x03\x02\x01\xFF\x06\x05\x04\xFF\x09\x08\x07\xFF", 12));
  auto decoded = DecodeBytes(packed);
  ASSERT_NE(decoded, nullptr);
  EXPECT_TRUE(BitmapPixels(*decoded) == BitmapPixels(*expected));

  const std::string map = std::string("\x00\x00\xFF", 3) + std::string("\xFF\x00\x00", 3);  // red, blue
  auto mapped = DecodeBytes(Tga(1, 1, 2, 24, 2, 1, 8, map + std::string("\x01\x00", 2)));
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(BitmapPixels(*mapped), std::string("\x00\x00\xFF\xFF\xFF\x00\x00\xFF", 8));

  // Grey without a ramp, and with a colour map length of one (no ramp, no division by zero), is the
  // stored value; a length of two spreads 0 and 1 over black and white.
  for (const int levels : {0, 1}) {
    auto grey = DecodeBytes(Tga(0, 3, levels, 0, 2, 1, 8, "\x10\xF0"));
    ASSERT_NE(grey, nullptr) << levels;
    EXPECT_EQ(BitmapPixels(*grey), std::string("\x10\x10\x10\xFF\xF0\xF0\xF0\xFF", 8));
  }
  auto ramp = DecodeBytes(Tga(0, 3, 2, 0, 2, 1, 8, std::string("\x01\x00", 2)));
  ASSERT_NE(ramp, nullptr);
  EXPECT_EQ(BitmapPixels(*ramp), std::string("\xFF\xFF\xFF\xFF\x00\x00\x00\xFF", 8));

  qxtest::LogCapture log;
  struct Refused {
    const char* what;
    std::string bytes;
    const char* message;
  };
  const Refused refused[] = {
      {"run past the image", Tga(0, 10, 0, 0, 3, 2, 24, "\x86" + a), "past the end of the image"},
      {"raw past the image", Tga(0, 10, 0, 0, 2, 1, 24, "\x02" + a + b + c), "past the end of the image"},
      {"index past the map", Tga(1, 1, 2, 24, 2, 1, 8, map + std::string("\x02\x00", 2)), "outside the colour map"},
      {"mapped without a map", Tga(0, 1, 0, 0, 2, 1, 8, std::string("\x00\x00", 2)), "outside the colour map"},
      {"grey past the ramp", Tga(0, 3, 2, 0, 2, 1, 8, "\x02\x01"), "outside the colour map"},
      {"truncated pixels", Tga(0, 2, 0, 0, 3, 2, 24, a + a + a + a), "Unexpected end of TGA data."},
      {"truncated map", Tga(1, 1, 200, 24, 2, 1, 8, map), "Unexpected end of TGA data."},
      {"image type 0", Tga(0, 0, 0, 0, 2, 1, 24, a + b), "not a TGA file)."},
      {"image type 5", Tga(0, 5, 0, 0, 2, 1, 24, a + b), "not a TGA file)."},
      {"width 0", Tga(0, 2, 0, 0, 0, 1, 24, a + b), "Bad TGA header."},
      {"depth 12", Tga(0, 2, 0, 0, 2, 1, 12, a + b), "Bad TGA header."},
      {"map of 257", Tga(1, 1, 257, 24, 2, 1, 8, a + b), "Bad TGA header."},
      {"19 bytes", Tga(0, 2, 0, 0, 1, 1, 8, std::string(1, '\0')), "not a TGA file)."},
  };
  for (const Refused& r : refused) {
    log.Clear();
    EXPECT_EQ(DecodeBytes(r.bytes), nullptr) << r.what;
    EXPECT_TRUE(log.Contains(r.message)) << r.what;
  }
}

// Grey images of 16 bits hold a grey byte and then an alpha byte (descriptor: 8 alpha bits); this
// ImageMagick writes them as 32-bit colour, so the files are made by hand. The grey goes through
// the ramp when the header names one, and the alpha stays straight.
TEST_F(TgaDecoder, SixteenBitGreyIsGreyAndAlpha) {
  const std::string rgba("\x00\x00\x00\xFF\x80\x80\x80\x40\xFF\xFF\xFF\x00", 12);
  const std::string pixels("\x00\xFF\x80\x40\xFF\x00", 6);
  struct Case {
    const char* what;
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", Tga(0, 3, 0, 0, 3, 1, 16, pixels, 0x08), rgba},
      {"run-length", Tga(0, 11, 0, 0, 3, 1, 16, "\x02" + pixels, 0x08), rgba},
      {"one run", Tga(0, 11, 0, 0, 3, 1, 16, std::string("\x82\x80\x40", 3), 0x08),
       rgba.substr(4, 4) + rgba.substr(4, 4) + rgba.substr(4, 4)},
      {"through a ramp of two", Tga(0, 3, 2, 0, 2, 1, 16, std::string("\x01\x7F\x00\xFF", 4), 0x08),
       std::string("\xFF\xFF\xFF\x7F\x00\x00\x00\xFF", 8)},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(CanDecode(c.bytes)) << c.what;
    auto bitmap = DecodeBytes(c.bytes);
    ASSERT_NE(bitmap, nullptr) << c.what;
    EXPECT_EQ(BitmapPixels(*bitmap), c.expected) << c.what;
  }
  qxtest::LogCapture log;
  EXPECT_EQ(DecodeBytes(Tga(0, 3, 2, 0, 2, 1, 16, std::string("\x02\xFF\x00\xFF", 4), 0x08)), nullptr);
  EXPECT_TRUE(log.Contains("outside the colour map"));
}

// Nearest neighbour over whole-number spans: stored pixel x fills columns x·tw/w up to
// (x+1)·tw/w (rows alike), so shrinking three columns to two keeps columns 1 and 2, and every
// output pixel is written.
TEST_F(TgaDecoder, ScalesAndFillsAMatchingDestination) {
  const std::string row0("\x00\x00\x10\x01\x00\x20\x02\x00\x30", 9), row1("\x00\x00\x40\x01\x00\x50\x02\x00\x60", 9);
  const std::string bytes = Tga(0, 2, 0, 0, 3, 2, 24, row1 + row0);  // bottom row first
  auto pixel = [](int red, int blue) {
    return std::string{static_cast<char>(red), '\0', static_cast<char>(blue), '\xFF'};
  };
  CQXImageDecodeOptions shrink;
  shrink.targetWidth = 2;
  shrink.targetHeight = 1;
  auto small = DecodeBytes(bytes, shrink);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(BitmapPixels(*small), pixel(0x50, 1) + pixel(0x60, 2));
  // The same image with its rows stored right to left scales the same.
  auto mirror = [](const std::string& row) { return row.substr(6, 3) + row.substr(3, 3) + row.substr(0, 3); };
  auto mirrored = DecodeBytes(Tga(0, 2, 0, 0, 3, 2, 24, mirror(row1) + mirror(row0), 0x10), shrink);
  ASSERT_NE(mirrored, nullptr);
  EXPECT_EQ(BitmapPixels(*mirrored), BitmapPixels(*small));

  CQXImageDecodeOptions grow;
  grow.targetWidth = 6;
  grow.targetHeight = 3;
  CQXBitmap destination;
  ASSERT_TRUE(destination.Create(6, 3));
  destination.Fill(CQXColor());
  grow.destinationBitmap = &destination;
  auto large = DecodeBytes(bytes, grow);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(large->GetData(), destination.GetData());
  std::string top, bottom;
  for (int x = 0; x < 6; ++x) {
    top += pixel(0x10 * (x / 2 + 1), x / 2);
    bottom += pixel(0x10 * (x / 2 + 4), x / 2);
  }
  EXPECT_EQ(BitmapPixels(destination), top + bottom + bottom);

  qxtest::LogCapture log;
  CQXBitmap wrongSize;
  ASSERT_TRUE(wrongSize.Create(3, 3));
  CQXImageDecodeOptions options;
  options.destinationBitmap = &wrongSize;
  EXPECT_EQ(DecodeBytes(bytes, options), nullptr);
  CQXBitmap right;
  ASSERT_TRUE(right.Create(3, 2));
  auto narrow = right.CopyAndChangeColorMode(CQXBitmap::RGBA4444, CQXBitmap::None);
  options.destinationBitmap = narrow.get();
  EXPECT_EQ(DecodeBytes(bytes, options), nullptr);
  EXPECT_EQ(log.Count("Destination bitmap must be 32 bits"), 2u);
}

// No prefix of a file decodes (the data ends early), and single corrupted bytes either decode to
// the header's size or are refused without reading outside the data.
TEST_F(TgaDecoder, SurvivesTruncationAndCorruption) {
  qxtest::LogCapture log;
  const RgbaImage image = Pattern();
  for (const auto& [name, options] : {std::pair{"c.tga", "-flip"}, std::pair{"r.tga", "-flip -compress RLE"},
                                      std::pair{"m.tga", "-alpha off -type Palette -compress RLE"}}) {
    ASSERT_TRUE(qxtest::ConvertImage(image, dir / name, options));
    const std::string bytes = qxtest::ReadFile(dir / name);
    for (size_t length = 0; length < bytes.size(); ++length) {
      EXPECT_EQ(DecodeBytes(bytes.substr(0, length)), nullptr) << name << " cut at " << length;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
      for (const char flip : {'\x01', '\x80', '\xFF'}) {
        std::string corrupt = bytes;
        corrupt[i] = static_cast<char>(corrupt[i] ^ flip);
        auto bitmap = DecodeBytes(corrupt);
        if (bitmap != nullptr) {
          EXPECT_EQ(bitmap->GetWidth(), static_cast<uint8_t>(corrupt[12]) | static_cast<uint8_t>(corrupt[13]) << 8);
        }
      }
    }
    qxtest::WriteFile(dir / "cut.tga", bytes.substr(0, bytes.size() - 1));
    EXPECT_EQ(DecodeFile(dir / "cut.tga"), nullptr);
  }
  EXPECT_EQ(DecodeFile(dir / "absent.tga"), nullptr);
  EXPECT_TRUE(log.Contains("Could not open file."));
  EXPECT_EQ(decoder.Decode(CQXString(""), {}, nullptr), nullptr);
  EXPECT_TRUE(log.Contains("No filename given."));
}

TEST_F(TgaDecoder, ContentTestAndDimensions) {
  const std::string pixels(4, '\0');
  struct Case {
    const char* what;
    std::string bytes;
    bool accepted;
  };
  const Case cases[] = {
      {"true colour", Tga(0, 2, 0, 0, 1, 1, 32, pixels), true},
      {"grey RLE", Tga(0, 11, 0, 0, 1, 1, 8, pixels), true},
      {"colour-mapped", Tga(1, 1, 1, 24, 1, 1, 8, pixels), true},
      {"mapped, 15-bit entries, 16-bit indices", Tga(1, 9, 1, 15, 1, 1, 16, pixels), true},
      {"mapped type without a map", Tga(0, 1, 0, 0, 1, 1, 8, pixels), false},
      {"map with true colour", Tga(1, 2, 1, 24, 1, 1, 24, pixels), false},
      {"mapped with 24-bit pixels", Tga(1, 1, 1, 24, 1, 1, 24, pixels), false},
      {"map type 2", Tga(2, 1, 1, 24, 1, 1, 8, pixels), false},
      {"depth 12", Tga(0, 2, 0, 0, 1, 1, 12, pixels), false},
      {"height 0", Tga(0, 2, 0, 0, 1, 0, 32, pixels), false},
      {"20 bytes", Tga(0, 2, 0, 0, 1, 1, 32, pixels.substr(0, 2)), false},
  };
  for (const Case& c : cases) EXPECT_EQ(CanDecode(c.bytes), c.accepted) << c.what;

  int width = 0, height = 0;
  const std::string bytes = Tga(0, 2, 0, 0, 1, 1, 32, pixels);
  EXPECT_FALSE(decoder.GetImageDimensions(reinterpret_cast<const uint8_t*>(bytes.data()),
                                          static_cast<int>(bytes.size()), width, height));
  qxtest::WriteFile(dir / "one.tga", bytes);
  EXPECT_FALSE(decoder.GetImageDimensions(CQXString((dir / "one.tga").string().c_str()), width, height));
}

}  // namespace
