// The embedded pixel font read back by libpng on its own, not through the engine's decoder: its
// size, its two colours, the cells the batch relies on (the full block, the blanks, the joining
// box-drawing column), the letter A and the digit 0; and the mapping of Unicode onto code page 437.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QxPngFile.h"
#include "overlay/QxPixelFont.h"

namespace {

class PixelFontImage : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path path = qxtest::PicturePath("pixel_font.png");
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(CQXPixelFont::GetPNGData()),
                static_cast<std::streamsize>(CQXPixelFont::GetPNGSize()));
    }
    m_rgba = qxtest::ReadPng(path, &m_width, &m_height);
    ASSERT_FALSE(m_rgba.empty());
  }
  // Whether pixel (x, y) of glyph g's cell is set.
  bool Set(int g, int x, int y) const {
    const int px = 9 * (g % 32) + x;
    const int py = 16 * (g / 32) + y;
    return m_rgba[static_cast<size_t>((py * m_width + px) * 4 + 3)] != 0;
  }
  std::string Row(int g, int y) const {
    std::string row;
    for (int x = 0; x < 9; ++x) row += Set(g, x, y) ? 'x' : '.';
    return row;
  }

  std::vector<uint8_t> m_rgba;
  int32_t m_width = 0;
  int32_t m_height = 0;
};

TEST_F(PixelFontImage, IsAGridOfNineBySixteenCellsInTwoColours) {
  EXPECT_EQ(m_width, 288);
  EXPECT_EQ(m_height, 128);
  for (size_t i = 0; i < m_rgba.size(); i += 4) {
    const bool clear = m_rgba[i] == 0 && m_rgba[i + 1] == 0 && m_rgba[i + 2] == 0 && m_rgba[i + 3] == 0;
    const bool white = m_rgba[i] == 255 && m_rgba[i + 1] == 255 && m_rgba[i + 2] == 255 && m_rgba[i + 3] == 255;
    ASSERT_TRUE(clear || white) << "pixel " << i / 4;
  }

  const std::vector<std::string> letterA = {
      ".........", ".........", "...x.....", "..xxx....", ".xx.xx...", "xx...xx..", "xx...xx..", "xxxxxxx..",
      "xx...xx..", "xx...xx..", "xx...xx..", "xx...xx..", ".........", ".........", ".........", "........."};
  // The VGA font's zero, narrower than the letter O and marked with a dot.
  const std::vector<std::string> digitZero = {
      ".........", ".........", "..xxx....", ".xx.xx...", "xx...xx..", "xx...xx..", "xx.x.xx..", "xx.x.xx..",
      "xx...xx..", "xx...xx..", ".xx.xx...", "..xxx....", ".........", ".........", ".........", "........."};
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(Row('A', y), letterA[static_cast<size_t>(y)]) << "A, row " << y;
    EXPECT_EQ(Row('0', y), digitZero[static_cast<size_t>(y)]) << "0, row " << y;
    EXPECT_EQ(Row(196, y), y == 7 ? "xxxxxxxxx" : ".........") << "196, row " << y;
    EXPECT_EQ(Row(219, y), "xxxxxxxxx") << "full block, row " << y;
    for (int blank : {0, 32, 255}) EXPECT_EQ(Row(blank, y), ".........") << blank << ", row " << y;
  }
  // Box drawing and blocks carry their eighth column into the ninth; the others keep it clear.
  for (int g = 0; g < 256; ++g)
    for (int y = 0; y < 16; ++y) {
      if (g >= 192 && g <= 223)
        ASSERT_EQ(Set(g, 8, y), Set(g, 7, y)) << "glyph " << g << ", row " << y;
      else
        ASSERT_FALSE(Set(g, 8, y)) << "glyph " << g << ", row " << y;
    }
  // The pictographs are there: the smiling face has its outline.
  EXPECT_EQ(Row(1, 2), ".xxxxxx..");
}

TEST(PixelFontGlyph, MapsUnicodeThroughCodePage437) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {'A', 65},     {0x7F, 127},   {0x01, 1},     {0x00C7, 128}, {0x00E9, 130},   {0x2500, 196}, {0x2588, 219},
      {0x03B1, 224}, {0x00DF, 225}, {0x00A0, 255}, {0x25A0, 254}, {0x20A7, 158},   {0x20AC, 168}, {0x00BF, 168},
      {0x263A, 1},   {0x00B6, 20},  {0x25BC, 31},  {0x2302, 127}, {0x10FFFF, 168}, {0x80, 168},
  };
  for (const auto& [codePoint, glyph] : cases)
    EXPECT_EQ(CQXPixelFont::GlyphFromCodePoint(codePoint), glyph) << std::hex << codePoint;
}

}  // namespace
