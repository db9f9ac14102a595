/*
 * Draws a vector canvas through the GL renderer and reads pixels back to tell a fresh tessellation
 * from a replay of the last one. A single scene and canvas go through five draws, and each step
 * builds on the state the one before it left, so the order matters. A probed pixel is the node's
 * position plus the shape's own coordinates, on a grey 64 by 64 scene.
 */
#include <gtest/gtest.h>

#include <memory>

#include <glm/vec3.hpp>

#include "QxSceneGLTestSupport.h"
#include "asset/core/QxAssetManager.h"
#include "bitmap/QxBitmap.h"
#include "foundation/value/QxVariant.h"
#include "scene/nodes/QxVectorCanvasCommands.h"
#include "scene/nodes/QxVectorCanvasNode.h"

namespace {

class VectorCanvasGL : public qxtest::SceneGLTest {};

// Compares red, green and blue; alpha is left out. A tolerance of 0.02 is about five steps of an
// 8-bit channel.
bool Near(const CQXColor& actual, const CQXColor& expected, float tolerance = 0.02f) {
  return std::fabs(actual.GetRed() - expected.GetRed()) <= tolerance &&
         std::fabs(actual.GetGreen() - expected.GetGreen()) <= tolerance &&
         std::fabs(actual.GetBlue() - expected.GetBlue()) <= tolerance;
}

TEST_F(VectorCanvasGL, ACanvasDrawsWhereItsNodeIsAndTessellatesOnlyAfterAChange) {
  qxtest::ScopedAssetServices assets;
  m_draw->ProcessEvents();
  const CQXColor grey(0.25f, 0.25f, 0.25f, 1.0f);
  const CQXColor red(1.0f, 0.0f, 0.0f, 1.0f);
  const CQXColor green(0.0f, 1.0f, 0.0f, 1.0f);
  const CQXColor blue(0.0f, 0.0f, 1.0f, 1.0f);
  CQXSceneNode root(CQXString("root"));
  CQXSceneNode* camera = Scene(root, 64, 64, grey);
  auto* canvas = AddTo<CQXVectorCanvasNode>(*camera, CQXString("canvas"));
  canvas->SetPosition(glm::vec3(4.0f, 4.0f, 0.0f));
  // A red square, a radial gradient disc beside it and a row of three blue squares fading out.
  canvas->AddPushGroup({0.0f, 0.0f}, {1.0f, 1.0f}, 0.0f, 1.0f, 1);
  canvas->AddBeginPath();
  canvas->AddRectangle({0.0f, 0.0f}, {20.0f, 20.0f}, false, 0.0f, 2);
  canvas->AddFill(red, 2);
  canvas->AddPopGroup();
  canvas->AddBeginPath();
  canvas->AddEllipse({40.0f, 10.0f}, {10.0f, 10.0f}, 3);
  canvas->AddRadialGradientFill(CQXColor(1.0f, 1.0f, 1.0f, 1.0f), blue, {40.0f, 10.0f}, 2.0f, 10.0f, 3);
  canvas->AddPushRepeater({0.0f, 0.0f}, 3.0f, 0.0f, {14.0f, 0.0f}, 0.0f, 1.0f, {1.0f, 1.0f}, 0.0f, false, 4);
  canvas->AddBeginPath();
  canvas->AddRectangle({0.0f, 30.0f}, {10.0f, 10.0f}, false, 0.0f, 5);
  canvas->AddFill(blue, 5);
  canvas->AddPopRepeater();

  std::unique_ptr<CQXBitmap> frame = Draw(root, "vector_canvas.png");
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(canvas->IsBuilt());
  EXPECT_TRUE(Near(frame->GetPixel(14, 14), red));
  EXPECT_TRUE(Near(frame->GetPixel(2, 2), grey));
  EXPECT_TRUE(Near(frame->GetPixel(44, 14), CQXColor(1.0f, 1.0f, 1.0f, 1.0f)));  // the gradient's centre
  EXPECT_TRUE(Near(frame->GetPixel(9, 39), blue));                               // the first copy, opaque
  // Copies lie 14 apart, so the third square's centre is at x = 4 + 28 + 5 = 37. Opacity runs 1,
  // 2/3, 1/3 over the three copies.
  const CQXColor third = frame->GetPixel(37, 39);                                // the third at 1/3
  EXPECT_NEAR(third.GetBlue(), 0.25f + 0.75f / 3.0f, 0.03f);
  // The context is named after the node.
  EXPECT_NE(assets.manager.GetAsset(CQXString("NanoVGVertices[") + canvas->GetUniqueName() + "]"), nullptr);

  // A change the canvas is not told of shows that an unchanged canvas only replays its frame.
  auto* fill = const_cast<qorvex_private::Fill*>(static_cast<const qorvex_private::Fill*>(canvas->GetCommand(3)));
  // Command 3 is the fill, after the group push, the path begin and the rectangle. Writing its
  // field directly leaves the canvas marked as built, so the next draw must still show red.
  fill->color = green;
  frame = Draw(root, "vector_canvas_replayed.png");
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(Near(frame->GetPixel(14, 14), red));
  canvas->SetShapeProperty(24, 2, CQXVariant(0.0f, 1.0f, 0.0f));
  EXPECT_FALSE(canvas->IsBuilt());
  frame = Draw(root, "vector_canvas_recoloured.png");
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(Near(frame->GetPixel(14, 14), green));

  // Moving the node tessellates again, at the new place.
  canvas->SetPosition(glm::vec3(20.0f, 20.0f, 0.0f));
  // The square now covers 20 to 40 on both axes, which leaves (8, 8) to the background.
  frame = Draw(root, "vector_canvas_moved.png");
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(Near(frame->GetPixel(8, 8), grey));
  EXPECT_TRUE(Near(frame->GetPixel(36, 36), green));

  // So does a change of opacity.
  canvas->SetOpacity(0.5f);
  // Half-opaque green over grey gives 0.5 × 1 + 0.5 × 0.25 = 0.625.
  frame = Draw(root, "vector_canvas_faded.png");
  ASSERT_NE(frame, nullptr);
  EXPECT_NEAR(frame->GetPixel(36, 36).GetGreen(), 0.5f + 0.25f * 0.5f, 0.03f);
}

}  // namespace
