#include <gtest/gtest.h>

#include "QxVgRecordingRenderer.h"

namespace {

using qxtest::VgRecording;
using qxtest::VgRecordingRenderer;

std::unique_ptr<CQXVgContext> MakeContext(VgRecording* recording, bool antiAlias = true) {
  return CQXVgContext::Create(std::make_unique<VgRecordingRenderer>(recording), antiAlias);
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
  for (int i = 1; i < CQXVgContext::kMaxStates; ++i) {
    ASSERT_TRUE(vg->Save()) << i;
  }
  EXPECT_EQ(vg->GetStateDepth(), CQXVgContext::kMaxStates);
  vg->Translate(5.0f, 0.0f);
  EXPECT_FALSE(vg->Save());
  EXPECT_EQ(vg->GetStateDepth(), CQXVgContext::kMaxStates);
  vg->Restore();
  EXPECT_EQ(vg->GetTransform(), QxVgIdentity) << "the failed Save pushed nothing, so Restore pops the translated state";
  for (int i = 0; i < 2 * CQXVgContext::kMaxStates; ++i) {
    vg->Restore();
  }
  EXPECT_EQ(vg->GetStateDepth(), 1);
}

}  // namespace
