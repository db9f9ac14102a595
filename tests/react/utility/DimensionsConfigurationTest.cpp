// The logical screen of the React interface fitted onto the application's surface, and the
// replaceable strategy behind it.

#include <gtest/gtest.h>

#include <memory>

#include "QxSceneViewTestSupport.h"
#include "appcontext/QxAppContext.h"
#include "gpu/QxSurface.h"
#include "utility/DimensionsConfiguration.h"

namespace {

using qx::react::DimensionsConfiguration;

// A surface of the test's size installed as the application's.
class DimensionsTest : public ::testing::Test {
 protected:
  // The context gets the address of a fixture member, so TearDown destroys the context while that
  // surface still exists; the next test then installs its own surface in a new context.
  void SetUp() override { CQXAppContext::GetInstance()->SetSurface(&m_surface); }
  void TearDown() override { CQXAppContext::Destroy(); }

  // Declared before the surface, so it is constructed first and destroyed last.
  qxtest::ScopedNullRenderer m_null;
  CQXSurface m_surface;
};

struct SurfaceCase {
  int32_t width;
  int32_t height;
  float sizeX;
  float sizeY;
  float scaleX;
  float scaleY;
};

// A surface wider than high gets 1920 x 1080 and any other gets 1080 x 1920; each scale is surface
// size over logical size. For 1280 x 720 that is 1280 / 1920 = 720 / 1080 = 2/3. For 1000 x 1000
// the scales differ, about 0.926 and 0.521, and pixelScale is their mean, about 0.723.
TEST_F(DimensionsTest, TheDefaultFitsOneLogicalScreenOntoTheSurface) {
  const SurfaceCase cases[] = {
      {1280, 720, 1920.0f, 1080.0f, 2.0f / 3.0f, 2.0f / 3.0f},
      {720, 1280, 1080.0f, 1920.0f, 2.0f / 3.0f, 2.0f / 3.0f},
      {1920, 1080, 1920.0f, 1080.0f, 1.0f, 1.0f},
      // Not wider than high: upright, each axis scaled on its own.
      {1000, 1000, 1080.0f, 1920.0f, 1000.0f / 1080.0f, 1000.0f / 1920.0f},
  };
  // One object serves all the cases, so a result kept from an earlier surface size would fail the
  // next case.
  DimensionsConfiguration configuration;
  for (const SurfaceCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    // Read at every call: a resized surface gives the new record.
    m_surface.Resize(c.width, c.height);
    const DimensionsConfiguration::Dimensions d = configuration.GetDimensions();
    EXPECT_EQ(d.sizeX, c.sizeX);
    EXPECT_EQ(d.sizeY, c.sizeY);
    EXPECT_FLOAT_EQ(d.sizeZ, 0.1f);
    EXPECT_FLOAT_EQ(d.scaleX, c.scaleX);
    EXPECT_FLOAT_EQ(d.scaleY, c.scaleY);
    EXPECT_EQ(d.scaleZ, 1.0f);
    EXPECT_FLOAT_EQ(d.pixelScale, (c.scaleX + c.scaleY) / 2.0f);
  }
}

TEST_F(DimensionsTest, WithoutASurfaceTheLogicalScreenStandsUnscaled) {
  // Takes away the surface that SetUp installed; the landscape size is then the answer, with every
  // scale at 1.
  CQXAppContext::GetInstance()->SetSurface(nullptr);
  const DimensionsConfiguration::Dimensions d = DimensionsConfiguration().GetDimensions();
  EXPECT_EQ(d.sizeX, 1920.0f);
  EXPECT_EQ(d.sizeY, 1080.0f);
  EXPECT_EQ(d.scaleX, 1.0f);
  EXPECT_EQ(d.scaleY, 1.0f);
  EXPECT_EQ(d.pixelScale, 1.0f);
}

// GetInstance hands out one shared object, so a strategy set here would outlast the test; the
// reset at the end restores the default for whatever runs later.
TEST_F(DimensionsTest, TheStrategyCanBeReplacedEmptiedAndReset) {
  m_surface.Resize(1280, 720);
  DimensionsConfiguration& configuration = DimensionsConfiguration::GetInstance();
  EXPECT_EQ(&configuration, &DimensionsConfiguration::GetInstance());

  configuration.SetStrategy([] { return DimensionsConfiguration::Dimensions{768, 432, 0.1f, 2, 3, 1, 2.5f}; });
  EXPECT_EQ(configuration.GetDimensions().sizeX, 768.0f);
  EXPECT_EQ(configuration.GetDimensions().pixelScale, 2.5f);

  // An empty strategy is allowed and yields zeros throughout, even for scaleZ, which the default
  // strategy sets to 1.
  configuration.SetStrategy(nullptr);
  const DimensionsConfiguration::Dimensions zeros = configuration.GetDimensions();
  EXPECT_EQ(zeros.sizeX, 0.0f);
  EXPECT_EQ(zeros.sizeZ, 0.0f);
  EXPECT_EQ(zeros.scaleZ, 0.0f);
  EXPECT_EQ(zeros.pixelScale, 0.0f);

  // The surface is still 1280 x 720, hence 1920 and 2/3 again.
  configuration.ResetDefaultStrategy();
  EXPECT_EQ(configuration.GetDimensions().sizeX, 1920.0f);
  EXPECT_FLOAT_EQ(configuration.GetDimensions().scaleX, 2.0f / 3.0f);
}

}  // namespace
