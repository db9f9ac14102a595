/*
 * Checks the context's answers before and after a screen is set, and the arithmetic that turns
 * pixels and dots per inch into inches.
 */
#include <gtest/gtest.h>

#include <memory>

#include "QxLogCapture.h"
#include "appcontext/QxAppContext.h"
#include "gpu/QxScreen.h"

namespace {

TEST(AppContext, UnsetValuesWarnAndAnswerNull) {
  qxtest::LogCapture capture;
  // The context is shared by the process, so it is dropped first; otherwise a value set earlier
  // could hide the warnings.
  CQXAppContext::Destroy();
  CQXAppContext* context = CQXAppContext::GetInstance();
  EXPECT_EQ(context->GetScreen(), nullptr);
  EXPECT_EQ(context->GetSurface(), nullptr);
  EXPECT_EQ(context->GetApp(), nullptr);
  EXPECT_TRUE(capture.Contains("Undefined screen"));
  EXPECT_TRUE(capture.Contains("Undefined surface"));
  EXPECT_TRUE(capture.Contains("Undefined application object"));

  context->SetScreen(std::make_unique<CQXScreen>(1280, 720, 120, 120));
  ASSERT_NE(context->GetScreen(), nullptr);
  EXPECT_EQ(context->GetScreen()->GetWidth(), 1280);
  // The context owns its screen and a second one replaces it, so fetch the pointer again after
  // setting.
  context->SetScreen(std::make_unique<CQXScreen>(1920, 1080, 120, 120));
  EXPECT_EQ(context->GetScreen()->GetWidth(), 1920);
  CQXAppContext::Destroy();
}

TEST(AppScreen, SizesInInches) {
  const CQXScreen screen(1280, 720, 120, 120);
  // 1280 / 120 is 10.667 and 720 / 120 is 6, which give a diagonal of about 12.24.
  EXPECT_NEAR(screen.GetWidthInches(), 10.667f, 0.001f);
  EXPECT_FLOAT_EQ(screen.GetHeightInches(), 6.0f);
  EXPECT_NEAR(screen.GetDiagonalInches(), 12.24f, 0.005f);
}

}  // namespace
