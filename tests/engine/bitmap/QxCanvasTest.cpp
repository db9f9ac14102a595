#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <glm/mat3x3.hpp>
#include <vector>

#include "QxPngFile.h"
#include "QxRasterTestSupport.h"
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
constexpr uint32_t kPackedBlue = 0xFFFF0000u;
constexpr uint32_t kPackedRed = 0xFF0000FFu;

void ExpectMatrix(const glm::mat3& expected, const glm::mat3& actual) {
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) {
      EXPECT_NEAR(expected[column][row], actual[column][row], 1e-6f) << "m" << column << row;
    }
  }
}

CQXPaint FillPaint(const CQXColor& color) {
  CQXPaint paint;
  paint.SetFillColor(color);
  return paint;
}

// A rectangle filled straight into a bitmap, to compare the canvas's drawing with.
std::vector<uint8_t> DirectRectangle(float x, float y, float width, float height, uint32_t color) {
  auto bitmap = BlankBitmap(kCanvasSize, kCanvasSize);
  CQXPolygonFill fill;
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
  ExpectMatrix(glm::mat3(2, 0, 0, 0, 3, 0, 6, 12, 1), canvas.GetTransform());
  // Rotate works in the current frame and leaves the translation alone.
  canvas.Rotate(90);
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
  canvas.SetTransform(glm::mat3(1.0f));
  canvas.Scale(2, 2);
  ASSERT_TRUE(canvas.DrawPath(CQXPath::CreateRectangle(1, 1.5f, 3, 2).get(), paint));
  EXPECT_EQ(DirectRectangle(2, 3, 6, 4, kPackedRed), qxtest::Bytes(*bitmap));

  // A quarter turn takes (x, y) to (y, -x); the translation added afterwards moves it back in.
  bitmap->Fill(CQXColor());
  canvas.SetTransform(glm::mat3(1.0f));
  canvas.Rotate(90);
  canvas.Translate(5, 10);
  ASSERT_TRUE(canvas.DrawPath(CQXPath::CreateRectangle(0, 0, 4, 2).get(), paint));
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
  canvas.Clear(kRed);
  ASSERT_TRUE(canvas.SetBitmap(bitmap.get()));
  canvas.Clear(kRed);
  EXPECT_EQ(kPackedRed, Pixel(*bitmap, 0, 0));
  EXPECT_EQ(kPackedRed, Pixel(*bitmap, kCanvasSize - 1, kCanvasSize - 1));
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
  EXPECT_TRUE(canvas.DrawPath(&unflattened, paint));
  EXPECT_EQ(qxtest::Bytes(*BlankBitmap(kCanvasSize, kCanvasSize)), qxtest::Bytes(*bitmap));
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
  canvas.Rotate(30);
  ASSERT_TRUE(canvas.DrawPath(CQXPath::CreateRectangle(-10, -6, 20, 12).get(), FillPaint(CQXColor(0, 160, 60, 160))));

  canvas.SetTransform(glm::mat3(1.0f));
  CQXPath zigzag;
  zigzag.MoveTo({8, 56});
  zigzag.LineTo({28, 42});
  zigzag.LineTo({48, 56});
  zigzag.CubicTo({60, 30}, {80, 70}, {90, 44});
  zigzag.Flatten();
  CQXPaint line = FillPaint(CQXColor());
  line.SetStyle(CQXPaint::Stroke);
  line.SetStrokeColor(CQXColor(200, 0, 40, 255));
  line.SetStrokeWidth(4);
  ASSERT_TRUE(canvas.DrawPath(&zigzag, line));

  const std::filesystem::path png = qxtest::PicturePath("canvas_picture.png");
  EXPECT_TRUE(qxtest::WritePng(png, kWidth, kHeight, qxtest::Bytes(*bitmap)));
  std::printf("picture: %s\n", png.c_str());
  EXPECT_EQ(0xFF00A0FFu, Pixel(*bitmap, 28, 20));
  EXPECT_EQ(0xFFFFFFFFu, Pixel(*bitmap, 2, 2));
}
