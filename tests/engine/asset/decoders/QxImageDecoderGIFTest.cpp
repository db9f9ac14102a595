#include "asset/decoders/QxImageDecoderGIF.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "../QxImageFixtureSupport.h"
#include "QxLogCapture.h"
#include "asset/core/QxAssetLoadParams.h"
#include "asset/decoders/QxAssetDecoderImage.h"
#include "asset/gpu/QxAssetTexture.h"
#include "bitmap/QxBitmap.h"

namespace {

using qxtest::BitmapPixels;
using qxtest::RgbaImage;

// Five colours and a transparent one, in a 5 x 10 image: tall enough for all four interlace passes.
RgbaImage Pattern(int shift) {
  const uint32_t colors[] = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0x102030FF, 0xC8643200, 0xFFFFFFFF};
  std::vector<uint32_t> pixels;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 5; ++x) pixels.push_back(colors[(x + 2 * y + shift) % 6]);
  return qxtest::MakeRgbaImage(5, 10, pixels);
}

// What the decoder gives for a GIF of the image: transparent pixels are wholly zero.
std::string Decoded(const RgbaImage& image) {
  std::string rgba = image.rgba;
  for (size_t i = 0; i < rgba.size(); i += 4)
    if (rgba[i + 3] == 0) rgba.replace(i, 4, 4, '\0');
  return rgba;
}

// The image on a larger canvas at (left, top), transparent around it.
std::string OnClearCanvas(const RgbaImage& image, int width, int height, int left, int top) {
  const std::string frame = Decoded(image);
  std::string canvas(static_cast<size_t>(width * height) * 4, '\0');
  for (int y = 0; y < image.height; ++y)
    canvas.replace(static_cast<size_t>((top + y) * width + left) * 4, static_cast<size_t>(image.width) * 4,
                   frame.substr(static_cast<size_t>(y * image.width) * 4, static_cast<size_t>(image.width) * 4));
  return canvas;
}

// A 1 x 1 GIF with a two-entry global map (black, white) whose one pixel has the index, written
// with 3-bit codes: clear, the index, end; transparent names the transparent index, -1 none.
std::string TinyGif(int index, int transparent = -1) {
  std::string gif = "GIF89a";
  gif += std::string("\x01\x00\x01\x00\x80\x00\x00", 7);
  gif += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
  if (transparent >= 0) gif += std::string("\x21\xF9\x04\x01\x00\x00", 6) + static_cast<char>(transparent) + '\0';
  gif += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
  const unsigned bits = 4u | static_cast<unsigned>(index) << 3 | 5u << 6;
  gif += std::string("\x02\x02", 2) + static_cast<char>(bits & 0xFF) + static_cast<char>(bits >> 8) + '\0';
  return gif + "\x3B";
}

class GifDecoder : public ::testing::Test {
 protected:
  std::unique_ptr<CQXBitmap> DecodeBytes(const std::string& bytes, const CQXImageDecodeOptions& options = {}) {
    return decoder.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), options,
                          nullptr);
  }
  std::unique_ptr<CQXBitmap> DecodeFile(const std::filesystem::path& path, const CQXImageDecodeOptions& options = {}) {
    return decoder.Decode(CQXString(path.string().c_str()), options, nullptr);
  }
  std::string Make(const std::string& name, const std::string& options, const RgbaImage& image = Pattern(0)) {
    const auto path = dir / name;
    EXPECT_TRUE(qxtest::ConvertImage(image, path, options)) << "convert failed for " << name;
    return qxtest::ReadFile(path);
  }

  qxtest::TempDir dir;
  CQXImageDecoderGIF decoder;
};

// Still, interlaced and offset frames, from a file and from memory, give the pixels of the
// image: transparent ones wholly zero, and so is the canvas outside a frame smaller than the
// screen, whatever background index the screen names (ImageMagick names the map entry of the
// background colour: white is symmetric, blue would come out red if painted).
TEST_F(GifDecoder, DecodesStillInterlacedAndOffsetFrames) {
  const RgbaImage image = Pattern(0);
  struct Case {
    const char* name;
    const char* options;
    int width, height;
    std::string expected;
    int background = 0;  // the index the screen names
  };
  const Case cases[] = {
      {"still.gif", "", 5, 10, Decoded(image)},
      {"interlaced.gif", "-interlace GIF", 5, 10, Decoded(image)},
      {"offset.gif", "-background white -page 10x12+3+1", 10, 12, OnClearCanvas(image, 10, 12, 3, 1), 4},
      {"blue.gif", "-background blue -page 10x12+3+1", 10, 12, OnClearCanvas(image, 10, 12, 3, 1), 3},
      {"first.gif", "-background red -page 10x12+0+0", 10, 12, OnClearCanvas(image, 10, 12, 0, 0), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = Make(c.name, c.options);
    if (std::string(c.options).find("interlace") != std::string::npos) {
      ASSERT_GT(bytes.size(), 0x40u);
    }
    if (c.width != image.width) {
      ASSERT_EQ(bytes[11], c.background);
    }
    int width = 0, height = 0;
    EXPECT_TRUE(decoder.GetImageDimensions(CQXString((dir / c.name).string().c_str()), width, height));
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    std::unique_ptr<CQXBitmap> bitmaps[] = {DecodeFile(dir / c.name), DecodeBytes(bytes)};
    for (const auto& bitmap : bitmaps) {
      ASSERT_NE(bitmap, nullptr);
      EXPECT_EQ(bitmap->GetWidth(), c.width);
      EXPECT_EQ(bitmap->GetHeight(), c.height);
      EXPECT_EQ(bitmap->GetDepth(), 32);
      EXPECT_TRUE(BitmapPixels(*bitmap) == c.expected);
    }
  }
}

TEST_F(GifDecoder, AnimationYieldsItsFirstFrame) {
  ASSERT_TRUE(qxtest::WritePam(Pattern(0), dir / "first.pam"));
  ASSERT_TRUE(qxtest::WritePam(Pattern(3), dir / "second.pam"));
  ASSERT_EQ(qxtest::Run("convert -delay 10 " + qxtest::ShellQuote((dir / "first.pam").string()) + " " +
                        qxtest::ShellQuote((dir / "second.pam").string()) + " " +
                        qxtest::ShellQuote((dir / "anim.gif").string()))
                .status,
            0);
  auto bitmap = DecodeFile(dir / "anim.gif");
  ASSERT_NE(bitmap, nullptr);
  EXPECT_TRUE(BitmapPixels(*bitmap) == Decoded(Pattern(0)));
}

// The transparent index of the graphic control extension empties its pixels. An index past the
// colour map finds an empty entry of stb_image's full-size table, so the pixel stays transparent
// and nothing is read past the map.
TEST_F(GifDecoder, TransparentIndexAndIndicesPastTheMap) {
  auto white = DecodeBytes(TinyGif(1));
  ASSERT_NE(white, nullptr);
  EXPECT_EQ(BitmapPixels(*white), std::string("\xFF\xFF\xFF\xFF", 4));
  auto clear = DecodeBytes(TinyGif(1, 1));
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(BitmapPixels(*clear), std::string(4, '\0'));
  // The transparent index may lie past the map: it is never looked up.
  EXPECT_NE(DecodeBytes(TinyGif(3, 3)), nullptr);

  auto past = DecodeBytes(TinyGif(3));
  ASSERT_NE(past, nullptr);
  EXPECT_EQ(BitmapPixels(*past), std::string(4, '\0'));
}

// Data that stb_image would read as another format, and a frame reaching past the screen, are
// refused by every entry point.
TEST_F(GifDecoder, RefusesOtherFormatsAndFramesPastTheScreen) {
  std::string outside = TinyGif(1);
  outside[20] = '\x01';  // the frame's left edge, on a screen one pixel wide
  const std::string pnm("P6\n1 1\n255\n\xFF\x00\x00", 14);
  qxtest::LogCapture log;
  for (const std::string& bytes : {pnm, outside}) {
    qxtest::WriteFile(dir / "other.gif", bytes);
    const CQXString path((dir / "other.gif").string().c_str());
    EXPECT_EQ(DecodeBytes(bytes), nullptr);
    EXPECT_EQ(DecodeFile(dir / "other.gif"), nullptr);
    if (bytes == pnm) {
      int width = 0, height = 0;
      EXPECT_FALSE(decoder.GetImageDimensions(reinterpret_cast<const uint8_t*>(bytes.data()),
                                              static_cast<int>(bytes.size()), width, height));
      EXPECT_FALSE(decoder.GetImageDimensions(path, width, height));
    }
  }
  EXPECT_EQ(log.Count("Failed to load."), 6u);
}

TEST_F(GifDecoder, ScalesAndFillsAMatchingDestination) {
  const RgbaImage image = Pattern(1);
  const std::string bytes = Make("scale.gif", "", image);
  const std::string own = Decoded(image);
  std::string doubled;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 10; ++x) doubled += own.substr(static_cast<size_t>((y / 2) * 5 + x / 2) * 4, 4);

  CQXImageDecodeOptions twice;
  twice.targetWidth = 10;
  twice.targetHeight = 20;
  auto up = DecodeBytes(bytes, twice);
  ASSERT_NE(up, nullptr);
  EXPECT_TRUE(BitmapPixels(*up) == doubled);

  // Into a caller's bitmap, at the own size and scaled: the result is a view of its pixels.
  for (const auto& [w, h, expected] : {std::tuple{5, 10, own}, std::tuple{10, 20, doubled}}) {
    CQXBitmap destination;
    ASSERT_TRUE(destination.Create(w, h));
    CQXImageDecodeOptions options;
    options.targetWidth = w;
    options.targetHeight = h;
    options.destinationBitmap = &destination;
    auto bitmap = DecodeBytes(bytes, options);
    ASSERT_NE(bitmap, nullptr) << w;
    EXPECT_EQ(bitmap->GetData(), destination.GetData());
    bitmap.reset();
    EXPECT_TRUE(BitmapPixels(destination) == expected);
  }

  qxtest::LogCapture log;
  CQXBitmap wrongSize;
  ASSERT_TRUE(wrongSize.Create(4, 10));
  CQXImageDecodeOptions options;
  options.destinationBitmap = &wrongSize;
  EXPECT_EQ(DecodeBytes(bytes, options), nullptr);
  // The right size in 16 bits.
  CQXBitmap right;
  ASSERT_TRUE(right.Create(5, 10));
  auto narrow = right.CopyAndChangeColorMode(CQXBitmap::RGB565, CQXBitmap::None);
  ASSERT_EQ(narrow->GetDepth(), 16);
  options.destinationBitmap = narrow.get();
  EXPECT_EQ(DecodeBytes(bytes, options), nullptr);
  EXPECT_EQ(log.Count("Destination bitmap must be 32 bits"), 2u);
}

// A file cut anywhere before the end of its frame's data is refused, from memory and from a file,
// rather than decoded with zeros for the missing part; only the trailer may be missing. Every single
// corrupted byte either decodes to a bitmap or is refused; the sanitizer run checks that nothing is
// read outside the data.
TEST_F(GifDecoder, RefusesCutFilesAndSurvivesCorruption) {
  qxtest::LogCapture log;
  for (const auto& [name, options] : {std::pair{"plain.gif", ""}, std::pair{"lace.gif", "-interlace GIF"}}) {
    const std::string bytes = Make(name, options);
    ASSERT_EQ(bytes.back(), ';') << "the trailer ends the file";
    for (size_t length = 0; length + 1 < bytes.size(); ++length) {
      EXPECT_EQ(DecodeBytes(bytes.substr(0, length)), nullptr) << name << " cut at " << length;
    }
    auto whole = DecodeBytes(bytes.substr(0, bytes.size() - 1));
    ASSERT_NE(whole, nullptr) << name << " without its trailer";
    EXPECT_TRUE(BitmapPixels(*whole) == Decoded(Pattern(0)));
    qxtest::WriteFile(dir / "cut.gif", bytes.substr(0, bytes.size() - 4));
    EXPECT_EQ(DecodeFile(dir / "cut.gif"), nullptr) << name;
    for (size_t i = 0; i < bytes.size(); ++i) {
      for (const char flip : {'\x01', '\x80', '\xFF'}) {
        std::string corrupt = bytes;
        corrupt[i] = static_cast<char>(corrupt[i] ^ flip);
        auto bitmap = DecodeBytes(corrupt);
        if (bitmap != nullptr) {
          EXPECT_LE(bitmap->GetWidth() * static_cast<int64_t>(bitmap->GetHeight()), CQXImageDecoder::kMaxPixels);
        }
      }
    }
  }
  const std::string plain = qxtest::ReadFile(dir / "plain.gif");
  qxtest::WriteFile(dir / "short.gif", plain.substr(0, 20));
  EXPECT_EQ(DecodeFile(dir / "short.gif"), nullptr);
  EXPECT_EQ(DecodeFile(dir / "absent.gif"), nullptr);
  EXPECT_EQ(decoder.Decode(CQXString(""), {}, nullptr), nullptr);
  EXPECT_TRUE(log.Contains("No filename given."));
}

// A screen larger than any image the engine takes is refused before its canvas is allocated.
TEST_F(GifDecoder, RefusesOversizeScreens) {
  std::string huge = TinyGif(1);
  huge[6] = huge[7] = huge[8] = huge[9] = '\xFF';
  qxtest::LogCapture log;
  EXPECT_EQ(DecodeBytes(huge), nullptr);
  EXPECT_TRUE(log.Contains("Image 65535x65535 is larger than the largest image decoded"));
}

// The GIF asset decoder: chosen by either signature and the extension; a load into a caller's
// bitmap fills it, and the texture keeps a copy of its own.
TEST_F(GifDecoder, AssetDecoderFillsDestinationButKeepsItsOwnCopy) {
  CQXAssetDecoderGIF front;
  front.SetImageDecoder(std::make_unique<CQXImageDecoderGIF>());
  front.SetImageExtensions({CQXString("gif")});
  EXPECT_TRUE(front.CanDecode(reinterpret_cast<const uint8_t*>("GIF87a"), 6));
  EXPECT_TRUE(front.CanDecode(reinterpret_cast<const uint8_t*>("GIF89a"), 6));
  EXPECT_FALSE(front.CanDecode(reinterpret_cast<const uint8_t*>("GIF88a"), 6));
  EXPECT_FALSE(front.CanDecode(reinterpret_cast<const uint8_t*>("GIF89"), 5));
  EXPECT_TRUE(front.SupportsExtension(CQXString("gif")));

  Make("front.gif", "");
  CQXBitmap destination;
  ASSERT_TRUE(destination.Create(5, 10));
  CQXImageAssetLoadParams params;
  params.SetDestinationBitmap(&destination);
  auto asset = front.DecodeFromPath(CQXString((dir / "front.gif").string().c_str()), &params, nullptr);
  ASSERT_NE(asset, nullptr);
  const auto& bitmap = dynamic_cast<CQXAssetTexture&>(*asset).PeekBitmap();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_NE(bitmap->GetData(), destination.GetData());
  EXPECT_TRUE(BitmapPixels(*bitmap) == Decoded(Pattern(0)));
  EXPECT_TRUE(BitmapPixels(destination) == Decoded(Pattern(0)));
}

}  // namespace
