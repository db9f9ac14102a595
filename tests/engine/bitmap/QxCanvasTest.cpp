/*
 * Checks that a canvas turns a path and a paint into the right pixels of the bitmap it was given.
 * The small scenes draw on a 16 x 16 bitmap and compare either single pixels or the whole byte
 * content with a rectangle painted straight by the polygon fill. The last test measures coverage
 * against pictures cairo makes. A drawing needs a target set with SetBitmap and a path that has
 * been flattened, and transform calls accumulate on the canvas until SetTransform replaces them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <glm/mat3x3.hpp>
#include <numbers>
#include <string>
#include <vector>

#include "QxPngFile.h"
#include "QxRasterTestSupport.h"
#include "QxTestFixtures.h"
#include "bitmap/QxBitmapPriv.h"
#include "bitmap/QxCanvas.h"
#include "bitmap/QxPaint.h"
#include "bitmap/QxPolygonFill.h"

using qxtest::BlankBitmap;
using qxtest::Pixel;

namespace {

constexpr int kCanvasSize = 16;
const CQXColor kBlue(0, 0, 255, 255);
const CQXColor kRed(255, 0, 0, 255);
// Packed pixels hold alpha in the top byte, then blue, green and red, so opaque blue is FF FF 00
// 00 and opaque red has its FF in the lowest byte.
constexpr uint32_t kPackedBlue = 0xFFFF0000u;
constexpr uint32_t kPackedRed = 0xFF0000FFu;

// glm indexes the column first, so the label "m20" means column 2, row 0, the x translation. The
// tolerance absorbs the rounding of the sine and cosine of a quarter turn.
void ExpectMatrix(const glm::mat3& expected, const glm::mat3& actual) {
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) {
      EXPECT_NEAR(expected[column][row], actual[column][row], 1e-6f) << "m" << column << row;
    }
  }
}

// Sets only the colour and relies on Fill being the paint's default style. Tests that stroke
// change the style afterwards.
CQXPaint FillPaint(const CQXColor& color) {
  CQXPaint paint;
  paint.SetFillColor(color);
  return paint;
}

// A rectangle filled straight into a bitmap, to compare the canvas's drawing with.
std::vector<uint8_t> DirectRectangle(float x, float y, float width, float height, uint32_t color) {
  auto bitmap = BlankBitmap(kCanvasSize, kCanvasSize);
  CQXPolygonFill fill;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns one. Init has to come before Fill, which refuses to draw
  // without it.
  EXPECT_TRUE(fill.Init(kCanvasSize, kCanvasSize));
  const std::unique_ptr<CQXPath> path = CQXPath::CreateRectangle(x, y, width, height);
  EXPECT_TRUE(fill.Fill(*bitmap, path->GetPoints(), path->GetBounds(), color, nullptr, true));
  return qxtest::Bytes(*bitmap);
}

}  // namespace

TEST(BitmapPaint, DefaultsToBlackFillOfWidthOne) {
  CQXPaint paint;
  EXPECT_EQ(CQXPaint::Fill, paint.GetStyle());
  EXPECT_EQ(1.0f, paint.GetStrokeWidth());
  EXPECT_EQ(0xFF000000u, paint.GetFillColor().ToPacked(CQXColor::ABGR));
  EXPECT_EQ(0xFF000000u, paint.GetStrokeColor().ToPacked(CQXColor::ABGR));
}

TEST(BitmapCanvas, TransformsComposeAsDocumented) {
  CQXCanvas canvas;
  ExpectMatrix(glm::mat3(1.0f), canvas.GetTransform());
  // Translate, then scale: the scale applies to the translation too.
  canvas.Translate(3, 4);
  canvas.Scale(2, 3);
  // The last three numbers are the translation column: (3, 4) scaled by (2, 3) gives (6, 12).
  ExpectMatrix(glm::mat3(2, 0, 0, 0, 3, 0, 6, 12, 1), canvas.GetTransform());
  // Rotate works in the current frame and leaves the translation alone.
  canvas.Rotate(90);
  // The turn is multiplied in on the right, so the existing scales stay with their rows: x keeps 2
  // and y keeps 3. Multiplied on the left it would give -2 and 3 instead, and would turn the
  // translation as well.
  ExpectMatrix(glm::mat3(0, -3, 0, 2, 0, 0, 6, 12, 1), canvas.GetTransform());
  const glm::mat3 skew(1, 0.5f, 0, 0.25f, 1, 0, 7, 8, 1);
  canvas.SetTransform(skew);
  ExpectMatrix(skew, canvas.GetTransform());
}

TEST(BitmapCanvas, DrawsPathsThroughTheTransform) {
  auto bitmap = BlankBitmap(kCanvasSize, kCanvasSize);
  CQXCanvas canvas;
  ASSERT_TRUE(canvas.SetBitmap(bitmap.get()));
  const CQXPaint paint = FillPaint(kRed);

  canvas.Translate(2, 3);
  ASSERT_TRUE(canvas.DrawPath(CQXPath::CreateRectangle(0, 0, 4, 5).get(), paint));
  EXPECT_EQ(DirectRectangle(2, 3, 4, 5, kPackedRed), qxtest::Bytes(*bitmap));

  bitmap->Fill(CQXColor());
  // Without this reset the scale would also act on the translation left from the first drawing.
  canvas.SetTransform(glm::mat3(1.0f));
  canvas.Scale(2, 2);
  ASSERT_TRUE(canvas.DrawPath(CQXPath::CreateRectangle(1, 1.5f, 3, 2).get(), paint));
  // Doubling the corner (1, 1.5) gives (2, 3), and the size 3 x 2 becomes 6 x 4.
  EXPECT_EQ(DirectRectangle(2, 3, 6, 4, kPackedRed), qxtest::Bytes(*bitmap));

  // A quarter turn takes (x, y) to (y, -x); the translation added afterwards moves it back in.
  bitmap->Fill(CQXColor());
  canvas.SetTransform(glm::mat3(1.0f));
  canvas.Rotate(90);
  canvas.Translate(5, 10);
  ASSERT_TRUE(canvas.DrawPath(CQXPath::CreateRectangle(0, 0, 4, 2).get(), paint));
  // The 4 x 2 rectangle turns into x 0 to 2 and y -4 to 0. Adding (5, 10) puts it at x 5 to 7 and
  // y 6 to 10, hence the corner (5, 6) and the size 2 x 4.
  EXPECT_EQ(DirectRectangle(5, 6, 2, 4, kPackedRed), qxtest::Bytes(*bitmap));
}

TEST(BitmapCanvas, FillAndStrokeStrokesOnTopOfTheFill) {
  auto bitmap = BlankBitmap(kCanvasSize, kCanvasSize);
  CQXCanvas canvas;
  ASSERT_TRUE(canvas.SetBitmap(bitmap.get()));
  CQXPaint paint = FillPaint(kBlue);
  paint.SetStyle(CQXPaint::FillAndStroke);
  paint.SetStrokeColor(kRed);
  paint.SetStrokeWidth(2);
  const std::unique_ptr<CQXPath> square = CQXPath::CreateRectangle(4, 4, 8, 8);
  ASSERT_TRUE(canvas.DrawPath(square.get(), paint));
  EXPECT_EQ(kPackedBlue, Pixel(*bitmap, 8, 8));
  // A stroke of width 2 is centred on the edge at x = 4 and covers x 3 to 5, so columns 3 and 4
  // are red. Column 4 also lies inside the fill, so it shows that the stroke is painted second;
  // column 5 is blue again.
  EXPECT_EQ(kPackedRed, Pixel(*bitmap, 4, 8));
  EXPECT_EQ(kPackedRed, Pixel(*bitmap, 3, 8));
  EXPECT_EQ(kPackedBlue, Pixel(*bitmap, 5, 8));

  // Stroke alone leaves the inside as it was.
  bitmap->Fill(CQXColor());
  paint.SetStyle(CQXPaint::Stroke);
  ASSERT_TRUE(canvas.DrawPath(square.get(), paint));
  EXPECT_EQ(0u, Pixel(*bitmap, 8, 8));
  EXPECT_EQ(kPackedRed, Pixel(*bitmap, 8, 4));
}

TEST(BitmapCanvas, ClearFillsTheClipRectangle) {
  auto bitmap = BlankBitmap(kCanvasSize, kCanvasSize);
  CQXCanvas canvas;
  // With no target yet, this call must simply do nothing.
  canvas.Clear(kRed);
  ASSERT_TRUE(canvas.SetBitmap(bitmap.get()));
  canvas.Clear(kRed);
  EXPECT_EQ(kPackedRed, Pixel(*bitmap, 0, 0));
  // Clear reaches the last row and column, which a polygon fill leaves unpainted, so it cannot be
  // replaced by drawing a rectangle of the bitmap's size.
  EXPECT_EQ(kPackedRed, Pixel(*bitmap, kCanvasSize - 1, kCanvasSize - 1));
  // The numbers are left, top, right and bottom, with right and bottom exclusive: (3, 3) turns
  // blue while (4, 4) stays red.
  bitmap->GetPriv().SetClipRect({2, 2, 4, 4});
  canvas.Clear(kBlue);
  EXPECT_EQ(kPackedBlue, Pixel(*bitmap, 3, 3));
  EXPECT_EQ(kPackedRed, Pixel(*bitmap, 4, 4));
}

TEST(BitmapCanvas, DrawsNothingWithoutAPathOrATarget) {
  const CQXPaint paint = FillPaint(kRed);
  const std::unique_ptr<CQXPath> square = CQXPath::CreateRectangle(2, 2, 8, 8);
  CQXCanvas canvas;
  EXPECT_FALSE(canvas.DrawPath(square.get(), paint));
  auto bitmap = BlankBitmap(kCanvasSize, kCanvasSize);
  ASSERT_TRUE(canvas.SetBitmap(bitmap.get()));
  EXPECT_FALSE(canvas.DrawPath(nullptr, paint));
  // Points that were never flattened are not there to draw.
  CQXPath unflattened;
  unflattened.MoveTo({2, 2});
  unflattened.LineTo({10, 2});
  unflattened.LineTo({10, 10});
  // An empty point list counts as success, unlike a null path or a missing target, so the return
  // value alone does not tell that something was painted.
  EXPECT_TRUE(canvas.DrawPath(&unflattened, paint));
  EXPECT_EQ(qxtest::Bytes(*BlankBitmap(kCanvasSize, kCanvasSize)), qxtest::Bytes(*bitmap));
  // Passing null detaches the bitmap and is reported as success.
  EXPECT_TRUE(canvas.SetBitmap(nullptr));
  EXPECT_FALSE(canvas.DrawPath(square.get(), paint));
  // A bitmap the fill cannot be made for leaves the canvas without a target.
  CQXBitmap empty;
  ASSERT_TRUE(empty.Create(0, 0));
  EXPECT_FALSE(canvas.SetBitmap(&empty));
  EXPECT_FALSE(canvas.DrawPath(square.get(), paint));
}

// Draws a small scene and writes it to the temp folder, to be looked at.
TEST(BitmapCanvas, DrawsAPicture) {
  constexpr int kWidth = 96;
  constexpr int kHeight = 64;
  auto bitmap = BlankBitmap(kWidth, kHeight);
  CQXCanvas canvas;
  ASSERT_TRUE(canvas.SetBitmap(bitmap.get()));
  canvas.Clear(CQXColor(255, 255, 255, 255));

  CQXPaint rounded = FillPaint(CQXColor(255, 160, 0, 255));
  rounded.SetStyle(CQXPaint::FillAndStroke);
  rounded.SetStrokeColor(CQXColor(20, 40, 140, 255));
  rounded.SetStrokeWidth(3);
  ASSERT_TRUE(canvas.DrawPath(CQXPath::CreateRoundedRectangle(6, 6, 44, 30, 10, 10).get(), rounded));

  canvas.Translate(70, 20);
  // Rotate leaves the translation alone, so the rectangle, which is built around the origin, turns
  // about its own centre at (70, 20).
  canvas.Rotate(30);
  ASSERT_TRUE(canvas.DrawPath(CQXPath::CreateRectangle(-10, -6, 20, 12).get(), FillPaint(CQXColor(0, 160, 60, 160))));

  canvas.SetTransform(glm::mat3(1.0f));
  CQXPath zigzag;
  zigzag.MoveTo({8, 56});
  zigzag.LineTo({28, 42});
  zigzag.LineTo({48, 56});
  zigzag.CubicTo({60, 30}, {80, 70}, {90, 44});
  // The Create functions return paths that are already flattened; one built by hand has to be
  // flattened here or nothing would be drawn.
  zigzag.Flatten();
  CQXPaint line = FillPaint(CQXColor());
  line.SetStyle(CQXPaint::Stroke);
  line.SetStrokeColor(CQXColor(200, 0, 40, 255));
  line.SetStrokeWidth(4);
  ASSERT_TRUE(canvas.DrawPath(&zigzag, line));

  const std::filesystem::path png = qxtest::PicturePath("canvas_picture.png");
  EXPECT_TRUE(qxtest::WritePng(png, kWidth, kHeight, qxtest::Bytes(*bitmap)));
  std::printf("picture: %s\n", png.c_str());
  // A pixel well inside the rounded rectangle shows its fill (255, 160, 0), while (2, 2) lies
  // outside the stroke, which reaches only 1.5 beyond the edge at 6, and keeps the white
  // background.
  EXPECT_EQ(0xFF00A0FFu, Pixel(*bitmap, 28, 20));
  EXPECT_EQ(0xFFFFFFFFu, Pixel(*bitmap, 2, 2));
}

// White fills of the scenes "rect" and "star_with_hole" of tests/tools/make_vector_references.py
// (a five-pointed star round a round hole wound the other way), against cairo's drawing of them.
// cairo covers each pixel by its exact area, the canvas counts 32 samples: they stay within the
// vector drawing's tolerances of cairo (mean difference of coverage 0.005, area 2 %, a pixel in a
// thousand off by half).
TEST(BitmapCanvas, FillsCoverWhatCairoCovers) {
  constexpr int kFrame = 96;
  qxtest::TempDir references;
  // The script writes its PNG files into the folder passed as its argument. The paths are quoted
  // so that spaces in them do not split the command.
  const qxtest::CommandResult made =
      qxtest::Run(qxtest::ShellQuote(qxtest::Python()) + " " +
                  qxtest::ShellQuote((qxtest::ToolsDir() / "make_vector_references.py").string()) + " " +
                  qxtest::ShellQuote(references.Path().string()));
  ASSERT_EQ(made.status, 0) << "the references need python3-cairo (scripts/install-deps)";

  // The edges lie at halves and quarters of a pixel, so the border pixels are partly covered and
  // the comparison tests more than whole pixels.
  CQXPath rect;
  rect.MoveTo({10.5f, 12.25f});
  rect.LineTo({70.5f, 12.25f});
  rect.LineTo({70.5f, 62.25f});
  rect.LineTo({10.5f, 62.25f});
  rect.Close();
  rect.Flatten();
  CQXPath star;
  for (int k = 0; k < 10; ++k) {
    // Even points are tips at radius 42, odd ones notches at radius 17, 36 degrees apart. The
    // first angle points up, since y grows downwards, and gives (48, 8).
    const double radius = k % 2 == 0 ? 42.0 : 17.0;
    const double angle = -std::numbers::pi / 2 + k * std::numbers::pi / 5;
    const CQXPathPoint point{static_cast<float>(48.0 + radius * std::cos(angle)),
                             static_cast<float>(50.0 + radius * std::sin(angle))};
    if (k == 0) {
      star.MoveTo(point);
    } else {
      star.LineTo(point);
    }
  }
  star.Close();
  // The hole, a circle of radius 8 as a 256-gon (within 0.001 of the circle), wound the other way.
  for (int k = 0; k < 256; ++k) {
    // The minus sign reverses the direction, so the two windings cancel inside the circle and the
    // hole stays empty under the non-zero rule too.
    const double angle = -2.0 * std::numbers::pi * k / 256;
    const CQXPathPoint point{static_cast<float>(48.0 + 8.0 * std::cos(angle)),
                             static_cast<float>(50.0 + 8.0 * std::sin(angle))};
    if (k == 0) {
      star.MoveTo(point);
    } else {
      star.LineTo(point);
    }
  }
  star.Close();
  star.Flatten();

  for (const auto& [name, path] : {std::pair<std::string, const CQXPath*>{"rect", &rect}, {"star_with_hole", &star}}) {
    SCOPED_TRACE(name);
    auto bitmap = BlankBitmap(kFrame, kFrame);
    CQXCanvas canvas;
    ASSERT_TRUE(canvas.SetBitmap(bitmap.get()));
    ASSERT_TRUE(canvas.DrawPath(path, FillPaint(CQXColor(255, 255, 255, 255))));
    int32_t width = 0;
    int32_t height = 0;
    const std::vector<uint8_t> reference = qxtest::ReadPng(references.Path() / (name + ".png"), &width, &height);
    // The size must match before the loop below, which indexes the reference bytes by kFrame.
    ASSERT_EQ(width, kFrame);
    ASSERT_EQ(height, kFrame);
    double difference = 0.0;
    double covered = 0.0;
    double referenceCovered = 0.0;
    int beyondHalf = 0;
    for (int y = 0; y < kFrame; ++y) {
      for (int x = 0; x < kFrame; ++x) {
        // The fill is opaque white, so a pixel's alpha divided by 255 is its coverage.
        const double alpha = qxtest::Alpha(Pixel(*bitmap, x, y)) / 255.0;
        // Four bytes per pixel with alpha last: pixel (1, 0) is read at index 7.
        const double expected = reference[static_cast<size_t>((y * kFrame + x) * 4 + 3)] / 255.0;
        difference += std::abs(alpha - expected);
        covered += alpha;
        referenceCovered += expected;
        beyondHalf += std::abs(alpha - expected) > 0.5 ? 1 : 0;
      }
    }
    const double pixels = kFrame * kFrame;
    // Printed before the checks, so the measured values also show when the test passes.
    std::printf("%-16s mean %.4f  area %.4f  beyond half %d\n", name.c_str(), difference / pixels,
                std::abs(covered - referenceCovered) / referenceCovered, beyondHalf);
    EXPECT_LE(difference / pixels, 0.005);
    EXPECT_LE(std::abs(covered - referenceCovered) / referenceCovered, 0.02);
    // With 96 x 96 = 9216 pixels, at most 9 may differ by more than half.
    EXPECT_LE(beyondHalf / pixels, 0.001);
  }
}
