/*
 * Checks how the vector context keeps its state: the save stack, reset, transforms, frames and
 * images. Results are read from the context's getters or from the calls that the recording
 * renderer captured, never from pixels. A transform is six numbers {a, b, c, d, e, f} that map a
 * point to (a*x + c*y + e, b*x + d*y + f), which is how the expected tables below are to be read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "QxVgRecordingRenderer.h"

namespace {

using qxtest::VgRecording;
using qxtest::VgRecordingContext;
using qxtest::VgRecordingRenderer;

// The result is null when the renderer refuses to be created. The recording has to outlive the
// returned context, which owns a renderer pointing at it.
std::unique_ptr<CQXVgContext> MakeContext(VgRecording* recording, bool antiAlias = true) {
  return CQXVgContext::Create(std::make_unique<VgRecordingRenderer>(recording), antiAlias);
}

void ExpectTransform(const QxVgTransform& actual, const QxVgTransform& expected) {
  // The tolerance is needed for the rotation and skew cases, where the float sine, cosine and
  // tangent miss the exact values slightly.
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "element " << i;
  }
}

TEST(VgContextState, CreateFailsWithoutARendererOrWhenItsCreateFails) {
  EXPECT_EQ(CQXVgContext::Create(nullptr, true), nullptr);
  VgRecording refusing;
  refusing.createResult = false;
  EXPECT_EQ(MakeContext(&refusing), nullptr);
}

TEST(VgContextState, StackHoldsThirtyTwoStatesAndRestoreStopsAtTheBase) {
  VgRecording recording;
  auto vg = MakeContext(&recording);
  ASSERT_NE(vg, nullptr);
  vg->BeginFrame(100, 100, 1.0f);
  EXPECT_EQ(vg->GetStateDepth(), 1);
  // The base state already counts as one, so the loop starts at 1 and saves kMaxStates - 1 times
  // to fill the stack.
  for (int i = 1; i < CQXVgContext::kMaxStates; ++i) {
    ASSERT_TRUE(vg->Save()) << i;
  }
  EXPECT_EQ(vg->GetStateDepth(), CQXVgContext::kMaxStates);
  vg->Translate(5.0f, 0.0f);
  EXPECT_FALSE(vg->Save());
  EXPECT_EQ(vg->GetStateDepth(), CQXVgContext::kMaxStates);
  vg->Restore();
  EXPECT_EQ(vg->GetTransform(), QxVgIdentity) << "the failed Save pushed nothing, so Restore pops the translated state";
  // This is more restores than the stack has states; the surplus ones have to leave the base state
  // in place.
  for (int i = 0; i < 2 * CQXVgContext::kMaxStates; ++i) {
    vg->Restore();
  }
  EXPECT_EQ(vg->GetStateDepth(), 1);
}

TEST(VgContextState, SaveRestoreAndResetCoverEveryField) {
  VgRecordingContext vg(false);
  vg->Save();
  vg->SetFillColor({1.0f, 0.0f, 0.0f, 1.0f});
  vg->SetGlobalAlpha(0.5f);
  vg->Translate(10.0f, 0.0f);
  // Colour, alpha and translation all have to be undone: the fill is white and opaque again, and
  // the left bound is 0 instead of 10.
  vg->Restore();
  vg->RoundedRect(0.0f, 0.0f, 4.0f, 4.0f, 0.0f);
  vg->Fill();
  ASSERT_EQ(vg.recording.draws.size(), 1u);
  // This refers into the recording's vector, so it must not be read after the Stroke below appends
  // another draw.
  const qxtest::VgRecordedDraw& restored = vg.LastDraw();
  EXPECT_FLOAT_EQ(restored.paint.innerColor.g, 1.0f) << "white fill again";
  EXPECT_FLOAT_EQ(restored.paint.innerColor.a, 1.0f);
  EXPECT_FLOAT_EQ(restored.bounds[0], 0.0f);

  vg->SetStrokeWidth(7.0f);
  vg->SetLineCap(EQXVgLineCap::Round);
  vg->SetBlend({QxVgOne, QxVgOne, QxVgOne, QxVgOne});
  vg->Scale(3.0f, 3.0f);
  // Reset restores the state but leaves the path alone, so Stroke still has the rectangle from
  // above to draw.
  vg->Reset();
  EXPECT_EQ(vg->GetTransform(), QxVgIdentity);
  vg->Stroke();
  const qxtest::VgRecordedDraw& reset = vg.LastDraw();
  EXPECT_EQ(reset.kind, qxtest::VgRecordedDraw::Kind::Stroke);
  EXPECT_FLOAT_EQ(reset.strokeWidth, 1.0f);
  EXPECT_FLOAT_EQ(reset.paint.innerColor.r, 0.0f) << "black stroke";
  EXPECT_EQ(reset.blend.dstRGB, QxVgOneMinusSrcAlpha);
}

// Each call multiplies on the right, so the last one given applies to the points first.
TEST(VgContextState, TransformsApplyInTheReverseOrderOfTheirCalls) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*apply)(CQXVgContext*);
    QxVgTransform expected;
  };
  const Case cases[] = {
      {"translate then scale",
       [](CQXVgContext* vg) {
         vg->Translate(10.0f, 20.0f);
         vg->Scale(2.0f, 3.0f);
       },
       {2.0f, 0.0f, 0.0f, 3.0f, 10.0f, 20.0f}},
      {"scale then translate",
       [](CQXVgContext* vg) {
         // The offset given second is scaled too: (10, 20) becomes (2 * 10, 3 * 20) = (20, 60),
         // whereas in the case above it stays (10, 20).
         vg->Scale(2.0f, 3.0f);
         vg->Translate(10.0f, 20.0f);
       },
       {2.0f, 0.0f, 0.0f, 3.0f, 20.0f, 60.0f}},
      {"translate then rotate a quarter",
       [](CQXVgContext* vg) {
         vg->Translate(5.0f, 0.0f);
         // A quarter turn takes (1, 0) to (0, 1) and (0, 1) to (-1, 0); the earlier translation
         // keeps its offset of 5.
         vg->Rotate(std::numbers::pi_v<float> / 2.0f);
       },
       {0.0f, 1.0f, -1.0f, 0.0f, 5.0f, 0.0f}},
      {"skew x", [](CQXVgContext* vg) { vg->SkewX(std::atan(0.5f)); }, {1.0f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f}},
      {"skew y", [](CQXVgContext* vg) { vg->SkewY(std::atan(0.5f)); }, {1.0f, 0.5f, 0.0f, 1.0f, 0.0f, 0.0f}},
      {"general transform after a translation",
       [](CQXVgContext* vg) {
         vg->Translate(1.0f, 1.0f);
         // The offset (5, 6) is moved by the earlier translation to (6, 7), and the other four
         // numbers stay as given.
         vg->Transform(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f);
       },
       {1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 7.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VgRecordingContext vg;
    c.apply(vg.context.get());
    ExpectTransform(vg->GetTransform(), c.expected);
  }
}

TEST(VgContextState, PathPointsKeepTheTransformInForceWhenTheyWereAdded) {
  VgRecordingContext vg(false);
  // The first two points are stored as (10, 0) and (10, 10), the third after the transform reset
  // as (30, 10). The later scale must not touch them, so the bounds are 10, 0, 30, 10 as left,
  // top, right, bottom.
  vg->Translate(10.0f, 0.0f);
  vg->MoveTo(0.0f, 0.0f);
  vg->LineTo(0.0f, 10.0f);
  vg->ResetTransform();
  vg->LineTo(30.0f, 10.0f);
  vg->Scale(100.0f, 100.0f);
  vg->Fill();
  ASSERT_EQ(vg.recording.draws.size(), 1u);
  const float* bounds = vg.LastDraw().bounds;
  EXPECT_FLOAT_EQ(bounds[0], 10.0f);
  EXPECT_FLOAT_EQ(bounds[1], 0.0f);
  EXPECT_FLOAT_EQ(bounds[2], 30.0f);
  EXPECT_FLOAT_EQ(bounds[3], 10.0f);
}

TEST(VgContextState, FramesReachTheRendererAndReplayFlushesWithoutTessellating) {
  VgRecordingContext vg(true, 2.0f);
  EXPECT_EQ(vg.recording.viewports, 1);
  EXPECT_FLOAT_EQ(vg.recording.devicePixelRatio, 2.0f);
  vg->RoundedRect(1.0f, 1.0f, 10.0f, 10.0f, 0.0f);
  vg->Fill();
  vg->EndFrame();
  EXPECT_EQ(vg.recording.flushes, 1);
  const size_t draws = vg.recording.draws.size();
  // EndFrame flushed once and each replay flushes once more, which makes 3. The draws can still be
  // counted because a flush does not clear them.
  vg->Replay();
  vg->Replay();
  EXPECT_EQ(vg.recording.flushes, 3);
  EXPECT_EQ(vg.recording.draws.size(), draws) << "a replay hands over no new geometry";

  // Beginning the frame clears the recorded draws, so the emptiness checked below shows that Fill
  // on its own added none.
  vg->BeginFrame(64, 64, 1.0f);
  vg->Fill();
  EXPECT_TRUE(vg.recording.draws.empty()) << "a new frame starts with an empty path";
  vg->RoundedRect(1.0f, 1.0f, 10.0f, 10.0f, 0.0f);
  vg->Fill();
  // Cancelling reaches the renderer as Cancel without a flush, so the flush count stays at 3.
  vg->CancelFrame();
  EXPECT_EQ(vg.recording.cancels, 1);
  EXPECT_EQ(vg.recording.flushes, 3);
}

TEST(VgContextState, ImagesAreForwardedAndUpdateTakesTheWholeImage) {
  VgRecordingContext vg;
  // The recording renderer refuses a width of 0, and the context has to pass its 0 on to the
  // caller.
  EXPECT_EQ(vg->CreateImage(EQXVgTextureType::RGBA, 0, 4, 0, nullptr), 0);
  const int32_t image = vg->CreateImage(EQXVgTextureType::RGBA, 3, 4, 0, nullptr);
  ASSERT_GT(image, 0);
  int32_t width = 0, height = 0;
  EXPECT_TRUE(vg->GetImageSize(image, &width, &height));
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 4);
  // The whole image is 3 * 4 pixels of 4 bytes, 48 bytes.
  const uint8_t pixels[48] = {};
  EXPECT_TRUE(vg->UpdateImage(image, pixels));
  // A single image was created, so the next id has not been handed out and the renderer's refusal
  // has to come through.
  EXPECT_FALSE(vg->UpdateImage(image + 1, pixels));
  vg->DeleteImage(image);
}

}  // namespace
