// One overlay-like frame drawn by the geometry batch on a headless GL context and read back: a
// translucent panel with text in the pixel font (colour codes, scale 2 with a drop shadow, box
// drawing), a gradient, solid and dashed rectangle outlines, lines with arrow heads and a fill cut
// by a clip rectangle, and an offscreen target drawn back. The frame is written to
// geometry_batch_frame.png among the test pictures, and probed where the picture must show
// something definite.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "QxGeometryBatchTestSupport.h"
#include "QxLogCapture.h"
#include "QxPngFile.h"
#include "QxRgb.h"

namespace {

using qxtest::Rgb;

constexpr int32_t kPictureWidth = 320;
constexpr int32_t kPictureHeight = 160;
constexpr int kTolerance = 3;

class GeometryBatchPicture : public qxtest::GeometryBatchGLTest {
 protected:
  GeometryBatchPicture() {
    m_surfaceWidth = kPictureWidth;
    m_surfaceHeight = kPictureHeight;
  }
  Rgb At(int x, int y) const {
    const size_t i = static_cast<size_t>((y * kPictureWidth + x) * 4);
    return {m_pixels[i], m_pixels[i + 1], m_pixels[i + 2]};
  }
  void ExpectAt(const char* what, int x, int y, Rgb expected) const {
    const Rgb seen = At(x, y);
    EXPECT_TRUE(std::abs(seen.r - expected.r) <= kTolerance && std::abs(seen.g - expected.g) <= kTolerance &&
                std::abs(seen.b - expected.b) <= kTolerance)
        << what << " at (" << x << ", " << y << "): " << seen.r << ", " << seen.g << ", " << seen.b;
  }
  std::vector<uint8_t> m_pixels;
};

TEST_F(GeometryBatchPicture, PanelsTextOutlinesLinesAndAClipInOneFrame) {
  const CQXColor white(1.0f, 1.0f, 1.0f, 1.0f);
  CQXGeometryBatch* batch = CQXGeometryBatch::GetInstance();
  ASSERT_TRUE(batch->IsEnabled());
  // The uploads its assets queued besides making them at once run before the frame, as they do in
  // the application's next draw step: they must leave the font and the buffers usable.
  m_draw->ProcessEvents();
  // An offscreen target filled with orange, drawn back through the batch.
  std::shared_ptr<CQXRenderTarget> offscreen = CQXOffscreenRenderTarget::Create(CQXRenderTarget::ColorOnly, 8, 8);
  offscreen->SetClearColor(CQXColor(1.0f, 0.5f, 0.0f, 1.0f));
  m_draw->ProcessEvents();
  m_renderer->PushRenderTarget(offscreen);
  m_renderer->PopRenderTarget();
  PushFrame(CQXColor(0.1f, 0.1f, 0.15f, 1.0f));
  {
    qxtest::LogCapture log;
    batch->Begin();
    // Top left: a translucent panel with three kinds of text.
    batch->AddRect({8, 8, 156, 74}, CQXColor(0.2f, 0.2f, 0.2f, 0.8f));
    batch->DrawText(CQXString("AQorvex 0123"), {12, 12}, 1.0f, white);
    batch->DrawText(CQXString("^900Error ^090OK^009!"), {12, 30}, 1.0f, white);
    batch->DrawText(CQXString("Big"), {108, 48}, 2.0f, CQXColor(1.0f, 0.8f, 0.2f, 1.0f),
                    CQXGeometryBatch::EffectDropShadow);
    // Box drawing joins across cells.
    batch->DrawText(CQXString("\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x90"), {12, 50}, 1.0f,
                    CQXColor(0.5f, 1.0f, 1.0f, 1.0f));
    // Top right: red to blue, left to right.
    const CQXColor red(1.0f, 0.0f, 0.0f, 1.0f), blue(0.0f, 0.0f, 1.0f, 1.0f);
    batch->AddGradientRect({170, 8, 140, 24}, red, red, blue, blue);
    // Bottom left: a solid and a dashed outline.
    batch->DrawRectOutline({8, 84, 70, 60}, CQXColor(1.0f, 1.0f, 0.0f, 1.0f), 0, 2.0f);
    batch->DrawRectOutline({88, 84, 70, 60}, CQXColor(0.0f, 1.0f, 1.0f, 1.0f), CQXGeometryBatch::LineDash, 2.0f);
    // Right: an arrow, and a dotted line with an open arrow at its start and a diamond at its end.
    batch->DrawLine({170, 50}, {300, 50}, CQXColor(0.0f, 1.0f, 0.0f, 1.0f), 2.0f, 5.0f, 0, CQXGeometryBatch::CapNone,
                    CQXGeometryBatch::CapFilledTriangle);
    batch->DrawLine({180, 70}, {300, 110}, white, 2.0f, 5.0f, CQXGeometryBatch::LineDot, CQXGeometryBatch::CapOpenArrow,
                    CQXGeometryBatch::CapFilledDiamond);
    batch->AddRenderTargetRect(offscreen, {172, 118, 20, 20}, white, glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
    // Bottom right: a magenta fill and text cut by a clip rectangle.
    batch->PushClipRect({220, 125, 60, 20});
    batch->AddRect({200, 115, 110, 40}, CQXColor(1.0f, 0.0f, 1.0f, 1.0f));
    batch->DrawText(CQXString("CLIPPED TEXT"), {200, 128}, 1.0f, CQXColor(0.0f, 0.0f, 0.0f, 1.0f));
    batch->PopClipRect();
    batch->End();
    for (const qxtest::CapturedLine& line : log.Lines())
      EXPECT_GT(static_cast<int>(line.severity), static_cast<int>(CQXLogSeverity::Warning))
          << line.tag << ": " << line.message;
  }
  PopFrame();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  m_pixels = m_gl->ReadPixels();
  ASSERT_EQ(m_pixels.size(), static_cast<size_t>(kPictureWidth * kPictureHeight * 4));
  const std::filesystem::path png = qxtest::PicturePath("geometry_batch_frame.png");
  ASSERT_TRUE(qxtest::WritePng(png, kPictureWidth, kPictureHeight, m_pixels));

  const Rgb background{26, 26, 38};
  // 0.8 of grey 0.2 over the background.
  const Rgb panel{46, 46, 48};
  ExpectAt("background", 165, 150, background);
  ExpectAt("panel", 150, 20, panel);
  ExpectAt("panel, below the text", 60, 78, panel);
  // The letter A at (12, 12): its apex on row 2, its bar on row 7, nothing left of the apex.
  ExpectAt("A apex", 15, 14, {255, 255, 255});
  ExpectAt("left of the apex", 12, 14, panel);
  ExpectAt("A bar", 12, 19, {255, 255, 255});
  ExpectAt("A bar", 18, 19, {255, 255, 255});
  ExpectAt("inside A", 14, 21, panel);
  // "Error" in red: the E's top bar (row 4 of its cell, columns 0-6) at x 12..18, y 34.
  ExpectAt("red E", 14, 34, {255, 0, 0});
  // "OK" in green starts at glyph 6; O's sides are on columns 1 and 5 of rows 5-10.
  ExpectAt("green O", 12 + 6 * 9 + 0, 30 + 7, {0, 255, 0});
  // "Big" at scale 2 over its black shadow one pixel right and down: B's top bar (row 2) is
  // rows 52-53; its shadow shows on row 54 where row 3 of the B is clear (column 3).
  ExpectAt("big B", 112, 52, {255, 204, 51});
  ExpectAt("shadow", 114, 54, {0, 0, 0});
  // The box-drawing line on row 7 joins across its cells without gaps.
  for (int x = 12 + 9 + 0; x < 12 + 27; ++x) ExpectAt("box line", x, 57, {128, 255, 255});
  // The gradient: red at its left, blue at its right.
  ExpectAt("gradient left", 171, 20, {255, 0, 0});
  ExpectAt("gradient right", 308, 20, {0, 0, 255});
  const Rgb middle = At(240, 20);
  EXPECT_NEAR(middle.r, 128, 8);
  EXPECT_NEAR(middle.b, 128, 8);
  // The solid outline: frame pixels on each edge, the inside untouched.
  ExpectAt("outline top", 40, 84, {255, 255, 0});
  ExpectAt("outline bottom", 40, 143, {255, 255, 0});
  ExpectAt("outline left", 8, 110, {255, 255, 0});
  ExpectAt("outline right", 77, 110, {255, 255, 0});
  ExpectAt("outline inside", 40, 110, background);
  // The dashed outline's top edge: 6 pixels of dash at thickness 2 are 12 pixels, then 4 clear.
  ExpectAt("dash", 88 + 5, 85, {0, 255, 255});
  ExpectAt("gap", 88 + 14, 85, background);
  // The green shaft, and the arrow head's filled middle near the tip.
  ExpectAt("shaft", 230, 51, {0, 255, 0});
  ExpectAt("arrow head", 296, 51, {0, 255, 0});
  // The clip lets the magenta through only inside (220, 125)-(280, 145).
  ExpectAt("clipped fill", 250, 127, {255, 0, 255});
  ExpectAt("left of the clip", 210, 135, background);
  ExpectAt("below the clip", 250, 150, background);
  ExpectAt("render target drawn back", 182, 128, {255, 128, 0});
  ExpectAt("beside the render target", 182, 112, background);
}

}  // namespace
