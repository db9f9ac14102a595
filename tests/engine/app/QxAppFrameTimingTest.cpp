// The application's timing records: which frame stage each one covers.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "QxLogCapture.h"
#include "app/QxApp.h"
#include "foundation/diagnostics/QxProfileData.h"
#include "gpu/QxSurface.h"
#include "renderer/QxRenderSystem.h"

namespace {

// Which records are open at a moment of the frame, in the order update, pre-update, draw,
// overlay draw, swap.
using OpenRecords = std::vector<bool>;

// Samples all five records together, so comparing the result with a full list also checks that the
// other stages are closed at that moment.
OpenRecords Open(const CQXApp& app) {
  return {app.GetUpdateProfileData().IsOpen(), app.GetPreUpdateProfileData().IsOpen(),
          app.GetDrawProfileData().IsOpen(), app.GetOverlayDrawProfileData().IsOpen(),
          app.GetSwapBuffersProfileData().IsOpen()};
}

// Each callback overwrites its snapshot, so after several frames a test sees only the values of
// the last one.
class TimedApp : public CQXApp {
 public:
  bool UserInit() override { return true; }
  bool UserStart() override { return true; }
  void UserUpdate() override { duringUserUpdate = Open(*this); }
  void OnPreDraw() override { duringPreDraw = Open(*this); }
  OpenRecords duringUserUpdate;
  OpenRecords duringPreDraw;
};

class SwapSurface : public CQXSurface {
 public:
  SwapSurface() { Resize(1280, 720); }
  void SwapBuffers() override {
    ++swaps;
    // The pointer stays null until SetUp has made the application, since the fixture constructs
    // the surface first.
    if (app != nullptr) duringSwap = Open(*app);
  }
  const CQXApp* app = nullptr;
  int swaps = 0;
  OpenRecords duringSwap;
};

class AppFrameTimingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CQXRenderSystem::SetNullRenderer(true);
    app = std::make_unique<TimedApp>();
    surface.app = app.get();
    app->SetSurfaceSize(1280, 720, 120, 120);
    app->SetSurface(&surface);
    ASSERT_TRUE(app->Init());
    app->SetRenderingThrottled(false);
  }
  void TearDown() override {
    // The application is destroyed while the surface it was given still exists and before the null
    // renderer is switched off.
    app.reset();
    CQXRenderSystem::SetNullRenderer(false);
  }
  // Draw and FinishFrame run whatever Update returns, so a test can show that an idle frame leaves
  // their records untouched.
  void Frame(bool force) {
    app->Update(force, true);
    app->Draw();
    app->FinishFrame();
  }
  // Same order as Open, so position 0 is the update and position 4 the swap.
  std::vector<uint32_t> Counts() const {
    return {app->GetUpdateProfileData().GetCount(), app->GetPreUpdateProfileData().GetCount(),
            app->GetDrawProfileData().GetCount(), app->GetOverlayDrawProfileData().GetCount(),
            app->GetSwapBuffersProfileData().GetCount()};
  }

  qxtest::LogCapture capture;
  SwapSurface surface;
  std::unique_ptr<TimedApp> app;
};

TEST_F(AppFrameTimingTest, EachStageIsMarkedByItsOwnRecord) {
  for (int i = 0; i < 3; ++i) Frame(true);
  EXPECT_EQ(surface.swaps, 3);
  EXPECT_EQ(Counts(), (std::vector<uint32_t>{3, 3, 3, 3, 3}));
  // The parentheses make a list of five false values: no record stays open between frames.
  EXPECT_EQ(Open(*app), OpenRecords(5, false));
  EXPECT_EQ(app->duringUserUpdate, (OpenRecords{true, false, false, false, false}));
  // OnPreDraw falls within the draw record; the pre-update record is already closed by then.
  EXPECT_EQ(app->duringPreDraw, (OpenRecords{false, false, true, false, false}));
  EXPECT_EQ(surface.duringSwap, (OpenRecords{false, false, false, false, true}));
  EXPECT_FALSE(capture.Contains("MarkEnd() called without prior call to MarkBegin()."));
}

TEST_F(AppFrameTimingTest, AFrameWithNothingToDrawTimesOnlyTheUpdate) {
  Frame(true);
  Frame(false);  // nothing changed since the last frame
  EXPECT_EQ(surface.swaps, 1);
  // Both frames count for update and pre-update, giving 2; only the forced one adds to draw,
  // overlay draw and swap, giving 1.
  EXPECT_EQ(Counts(), (std::vector<uint32_t>{2, 2, 1, 1, 1}));
}

}  // namespace
