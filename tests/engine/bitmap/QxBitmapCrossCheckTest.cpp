// Bitmap output checked by programs we did not build it with: dithered 16-bit pixels against a
// Python model of the integer error diffusion (tests/tools/dither_model.py), and PNG output read
// back with nothing but Python's zlib (tests/tools/png_pixels.py) and checked by libpng's pngfix.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "QxTestFixtures.h"
#include "bitmap/QxBitmap.h"
#include "bitmap/QxBitmapPriv.h"
#include "bitmap/QxBitmapUtilities.h"
#include "foundation/string/QxString.h"

namespace {

using PixelBytes = std::function<std::vector<uint8_t>(int x, int y)>;

uint8_t Byte(int value) { return static_cast<uint8_t>(value & 0xFF); }

// Deterministic noise, so that errors of every sign and size, and clamping at both ends, occur.
uint8_t Noise(int x, int y, int channel) {
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
               static_cast<uint32_t>(channel) * 83492791u;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  // Many pixels at or next to the ends of the range.
  static const uint8_t kLevels[] = {0, 1, 7, 8, 127, 128, 129, 247, 248, 254, 255};
  return (h & 0x80) != 0 ? kLevels[h % sizeof kLevels] : Byte(static_cast<int>(h >> 8));
}

const PixelBytes kGradient = [](int x, int y) {
  return std::vector<uint8_t>{Byte(x * 7), Byte(y * 23), Byte(255 - x * 3 - y * 5), Byte(x * 11 + y * 13)};
};
const PixelBytes kNoise = [](int x, int y) {
  return std::vector<uint8_t>{Noise(x, y, 0), Noise(x, y, 1), Noise(x, y, 2), Noise(x, y, 3)};
};

// A 32-bit bitmap whose pixel (x, y) holds the bytes given (red, green, blue, alpha), rows packed;
// with padding, each row is followed by that many unused bytes.
std::unique_ptr<CQXBitmap> Make(int width, int height, const PixelBytes& pixel, int padding = 0) {
  const int stride = width * 4 + padding;
  auto* data = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(stride) * height, 1));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::vector<uint8_t> bytes = pixel(x, y);
      for (int c = 0; c < 4; ++c) data[static_cast<size_t>(y) * stride + x * 4 + c] = bytes[c];
    }
  }
  auto store = std::make_unique<CQXBitmapPriv>();
  EXPECT_TRUE(store->SetData(data, width, height, 4, stride, 32, true));
  return std::make_unique<CQXBitmap>(std::move(store));
}

std::string Tool(const char* name) {
  return qxtest::ShellQuote(qxtest::Python()) + " " + qxtest::ShellQuote((qxtest::ToolsDir() / name).string());
}

std::string Hex(uint32_t value, int digits) {
  std::ostringstream text;
  text << std::hex;
  text.width(digits);
  text.fill('0');
  text << value;
  return text.str();
}

struct Case {
  const char* name;
  int width;
  int height;
  const PixelBytes* pixel;
  int padding;
};

TEST(BitmapDitherModel, EveryPixelMatchesTheIntegerModel) {
  const Case kCases[] = {
      {"gradient 37x11", 37, 11, &kGradient, 0},
      {"noise 23x9", 23, 9, &kNoise, 0},
      // One column: every error below-left and below-right falls outside the image.
      {"noise 1x17", 1, 17, &kNoise, 0},
      {"noise 17x1", 17, 1, &kNoise, 0},
  };
  const struct {
    CQXBitmap::ColorMode mode;
    const char* name;
  } kModes[] = {{CQXBitmap::RGB565, "rgb565"}, {CQXBitmap::RGBA4444, "rgba4444"}};

  qxtest::TempDir dir;
  for (const Case& c : kCases) {
    std::unique_ptr<CQXBitmap> bitmap = Make(c.width, c.height, *c.pixel);
    const std::string raw = (dir / "pixels").string();
    ASSERT_TRUE(qxtest::WriteFile(raw, std::string(reinterpret_cast<const char*>(bitmap->GetData()),
                                                   static_cast<size_t>(bitmap->GetDataSize()))));
    for (const auto& mode : kModes) {
      SCOPED_TRACE(std::string(c.name) + " " + mode.name);
      const qxtest::CommandResult model =
          qxtest::Run(Tool("dither_model.py") + " " + mode.name + " " + std::to_string(c.width) + " " +
                      std::to_string(c.height) + " < " + qxtest::ShellQuote(raw));
      ASSERT_EQ(model.status, 0) << model.output;

      std::unique_ptr<CQXBitmap> dithered = bitmap->CopyAndChangeColorMode(mode.mode, CQXBitmap::FloydSteinberg);
      ASSERT_NE(dithered, nullptr);
      ASSERT_EQ(dithered->GetDepth(), 16);
      std::string ours;
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) ours += Hex(dithered->GetRawPixel(x, y), 4) + (x + 1 < c.width ? " " : "\n");
      }
      EXPECT_EQ(ours, model.output);

      // The model is no copy of the plain conversion: somewhere the diffused error changes a pixel.
      std::unique_ptr<CQXBitmap> plain = bitmap->CopyAndChangeColorMode(mode.mode, CQXBitmap::None);
      ASSERT_NE(plain, nullptr);
      EXPECT_FALSE(*plain == *dithered);
    }
  }
}

TEST(BitmapPngReadBack, ZlibReaderAndPngfixAcceptWhatTheEncoderWrites) {
  const PixelBytes single = [](int, int) { return std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40}; };
  const PixelBytes alphaRamp = [](int x, int y) {
    return std::vector<uint8_t>{Byte(x * 40), Byte(y * 60), Byte(200 - x * 9), Byte((x + y * 7) * 255 / 34)};
  };
  const Case kCases[] = {
      {"1x1", 1, 1, &single, 0},
      {"alpha ramp 7x5 from transparent to opaque", 7, 5, &alphaRamp, 0},
      {"column 1x13", 1, 13, &kNoise, 0},
      // Large enough for the encoder to try every row filter; padded rows behind the pixels.
      {"noise 61x29, padded rows", 61, 29, &kNoise, 12},
  };
  qxtest::TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CQXBitmap> bitmap = Make(c.width, c.height, *c.pixel, c.padding);
    std::vector<uint8_t> png;
    ASSERT_TRUE(CQXBitmapUtilities::BitmapToPNG(bitmap.get(), png));
    const std::string file = (dir / "memory.png").string();
    ASSERT_TRUE(qxtest::WriteFile(file, std::string(png.begin(), png.end())));
    // The file writer makes the same stream.
    const std::filesystem::path saved = dir / "saved.png";
    ASSERT_TRUE(CQXBitmapUtilities::SavePNG(*bitmap, CQXString(saved.string())));
    EXPECT_EQ(qxtest::ReadFile(saved), qxtest::ReadFile(file));

    const qxtest::CommandResult read = qxtest::Run(Tool("png_pixels.py") + " " + qxtest::ShellQuote(file));
    ASSERT_EQ(read.status, 0) << read.output;
    // The encoder writes byte 0 of each pixel as blue and byte 2 as red.
    std::string expected = std::to_string(c.width) + " " + std::to_string(c.height) + "\n";
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const std::vector<uint8_t> b = (*c.pixel)(x, y);
        expected +=
            Hex(static_cast<uint32_t>(b[2] << 24 | b[1] << 16 | b[0] << 8 | b[3]), 8) + (x + 1 < c.width ? " " : "\n");
      }
    }
    EXPECT_EQ(read.output, expected);

    const qxtest::CommandResult fix = qxtest::Run("pngfix --errors --warnings " + qxtest::ShellQuote(file) + " 2>&1");
    EXPECT_EQ(fix.status, 0) << fix.output;
    EXPECT_NE(fix.output.find("IDAT OK"), std::string::npos) << fix.output;
  }
}

}  // namespace
