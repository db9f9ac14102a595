// The signed-distance-field atlas: cells around the glyphs, the distance values against a brute
// force computation, fields computed on the system pool and written back on the test thread, and
// the fields that come back too late.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <vector>

#include "../gpu/QxRenderTestSupport.h"
#include "../signal/task/QxPoolsTestSupport.h"
#include "QxTextAtlasTestSupport.h"
#include "asset/gpu/QxAssetTexture.h"
#include "gpu/QxHardwareAssetData.h"
#include "signal/task/QxTask.h"
#include "signal/task/QxThreadPool.h"
#include "signal/task/QxThreadPools.h"
#include "text/QxSDFTextAtlas.h"

namespace {

using qxtest::ChannelWindow;
using qxtest::Solid;

// A glyph of font 0, by default at the font size the tests' atlases are made for.
CQXGlyphKey SDFGlyphKey(int32_t glyphIndex, float pixelSize = 64.0f) {
  CQXGlyphKey key;
  key.fontID = 0;
  key.pixelSize = pixelSize;
  key.glyphIndex = glyphIndex;
  return key;
}

// The L of a 12 x 12 glyph: a bar 4 wide down the left side and a foot 4 high along the bottom.
std::vector<uint8_t> LShape() {
  return qxtest::Coverage(12, 12, [](int32_t x, int32_t y) -> uint8_t { return x < 4 || y >= 8 ? 255 : 0; });
}

// The field the atlas writes into a glyph's cell: the centred window of the task's result.
std::vector<uint8_t> ExpectedCell(int32_t width, int32_t height, const std::vector<uint8_t>& coverage, int32_t r) {
  const int32_t side = std::max(width, height) + 2 * r;
  std::vector<uint8_t> work(static_cast<size_t>(side) * side, 0);
  std::copy(coverage.begin(), coverage.end(), work.begin());
  const CQXSDFGenerationData data{side, (side - width) / 2, (side - height) / 2, r, {1, 1, width, height, 0, true}};
  const std::vector<uint8_t> field = CQXSDFTextAtlas::ComputeDistanceField(data, work);
  const int32_t cellWidth = width + 2 * r;
  const int32_t cellHeight = height + 2 * r;
  std::vector<uint8_t> cell;
  for (int32_t y = 0; y < cellHeight; ++y) {
    for (int32_t x = 0; x < cellWidth; ++x) {
      cell.push_back(field[static_cast<size_t>(y + (side - cellHeight) / 2) * side + x + (side - cellWidth) / 2]);
    }
  }
  return cell;
}

class TextAtlasSDFFixture : public ::testing::Test {
 protected:
  ~TextAtlasSDFFixture() override { CQXThreadPools::SetInstance(nullptr); }

  // A registry whose system pool has one worker, installed as the framework's.
  CQXThreadPool& InstallPools() {
    m_pools = std::make_unique<CQXThreadPools>(true, 1);
    CQXThreadPools::SetInstance(m_pools.get());
    return *m_pools->GetSystemPool();
  }
  // Holds the system pool's only worker until the returned promise is set.
  std::promise<void> BlockThePool(CQXThreadPool& pool) {
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    CQXFuture<int> future;
    std::unique_ptr<CQXTaskBase> task = QxMakeTask(future, [gate] {
      gate.wait();
      return 0;
    });
    EXPECT_TRUE(pool.QueueTask(task));
    return open;
  }
  bool Add(CQXSDFTextAtlas& atlas, int32_t width, int32_t height, CQXGlyphKey& key,
           const std::vector<uint8_t>& coverage) {
    return atlas.AddGlyph(width, height, key, coverage.data(), width);
  }

  qxtest::ScopedNullRenderer m_null;
  qxtest::ScopedAtlasServices m_services;
  qxtest::MainDispatcher m_dispatcher;
  std::unique_ptr<CQXThreadPools> m_pools;
};

using TextAtlasSDF = TextAtlasSDFFixture;

// Without a system pool the cell keeps the plain coverage, framed by the radius on every side.
TEST_F(TextAtlasSDF, EachGlyphGetsACellRadiusPixelsLargerOnEverySide) {
  CQXSDFTextAtlas atlas(64, 4);
  EXPECT_EQ(atlas.GetName().GetStdString(), "SDF_TEXT_ATLAS");
  EXPECT_EQ(atlas.GetFontSize(), 64);
  EXPECT_EQ(atlas.GetRadius(), 4);
  EXPECT_EQ(atlas.GetPadding(), 4);
  ASSERT_TRUE(atlas.Init(512, 512));
  EXPECT_EQ(atlas.GetFillRatio(), 0.0f);

  const std::vector<uint8_t> coverage = Solid(10, 12, 180);
  CQXGlyphKey key = SDFGlyphKey(3, 20.0f);
  ASSERT_TRUE(Add(atlas, 10, 12, key, coverage));
  ASSERT_EQ(atlas.GetEntries().size(), 1u);
  const CQXTextureAtlasEntry& entry = atlas.GetEntries()[0];
  EXPECT_EQ((std::vector<int32_t>{entry.x, entry.y, entry.width, entry.height}), (std::vector<int32_t>{1, 1, 18, 20}));
  EXPECT_FLOAT_EQ(entry.right, 19.0f / 512);
  EXPECT_FLOAT_EQ(atlas.GetFillRatio(), 360.0f / (512.0f * 512.0f * 4.0f));
  EXPECT_EQ(atlas.GetPendingFieldCount(), 0u);
  std::vector<uint8_t> expected(18 * 20, 0);
  for (int32_t y = 4; y < 16; ++y) std::fill_n(expected.begin() + y * 18 + 4, 10, 180);
  EXPECT_EQ(ChannelWindow(atlas, 1, 1, 18, 20, 0), expected);

  const std::shared_ptr<CQXAssetTexture> texture = atlas.GetTexture();
  ASSERT_NE(texture, nullptr);
  const CQXTextureParameters& parameters = texture->GetTextureParameters();
  EXPECT_EQ((std::vector<int32_t>{parameters.wrapS, parameters.wrapT, parameters.minFilter, parameters.magFilter}),
            (std::vector<int32_t>{1, 1, 0, 0}));
  // The whole cell goes up, not just the glyph's own rectangle.
  texture->ClearDirtyRegions();
  CQXGlyphKey other = SDFGlyphKey(4);
  ASSERT_TRUE(Add(atlas, 6, 6, other, Solid(6, 6, 90)));
  EXPECT_EQ(texture->GetDirtyRegions(), (std::vector<CQXTextureRegion>{{19, 1, 14, 14}}));

  // One field serves every size.
  CQXGlyphKey larger = SDFGlyphKey(3, 40.0f);
  EXPECT_EQ(atlas.FindRegion(3, &larger), &atlas.GetEntries()[0]);
  EXPECT_EQ(larger.entryIndex, 0);
}

// The brute force: the distance from a pixel's centre to the nearest pixel square of the other
// kind (object for outside pixels, background for inside ones), mapped to bytes as the atlas does.
TEST_F(TextAtlasSDF, DistanceValuesFollowTheDistanceToTheShape) {
  const int32_t radius = 4;
  const int32_t side = 20;
  const std::vector<uint8_t> glyph = LShape();
  std::vector<uint8_t> work(side * side, 0);
  std::copy(glyph.begin(), glyph.end(), work.begin());
  const CQXSDFGenerationData data{side, 4, 4, radius, {1, 1, 12, 12, 0, true}};
  const std::vector<uint8_t> field = CQXSDFTextAtlas::ComputeDistanceField(data, work);
  ASSERT_EQ(field.size(), static_cast<size_t>(side * side));

  auto object = [&](int32_t x, int32_t y) {
    return x >= 4 && x < 16 && y >= 4 && y < 16 && glyph[static_cast<size_t>(y - 4) * 12 + (x - 4)] != 0;
  };
  auto distanceTo = [&](int32_t px, int32_t py, bool wantObject) {
    double best = 1e9;
    for (int32_t y = 0; y < side; ++y) {
      for (int32_t x = 0; x < side; ++x) {
        if (object(x, y) != wantObject) continue;
        const double dx = std::max({0.0, x - (px + 0.5), (px + 0.5) - (x + 1.0)});
        const double dy = std::max({0.0, y - (py + 0.5), (py + 0.5) - (y + 1.0)});
        best = std::min(best, std::sqrt(dx * dx + dy * dy));
      }
    }
    return best;
  };
  int worst = 0;
  for (int32_t y = 0; y < side; ++y) {
    for (int32_t x = 0; x < side; ++x) {
      const bool inside = object(x, y);
      const double outsideDistance = inside ? 0.0 : distanceTo(x, y, true);
      const double insideDistance = inside ? distanceTo(x, y, false) : 0.0;
      const double t = 128.0 + 32.0 * (outsideDistance - insideDistance);
      const int expected = t < 0.0 ? 255 : t > 255.0 ? 0 : 255 - static_cast<int>(t);
      const int actual = field[static_cast<size_t>(y) * side + x];
      worst = std::max(worst, std::abs(actual - expected));
      // Inside and outside never swap, whatever the approximation.
      EXPECT_EQ(actual > 127, inside) << x << ", " << y;
    }
  }
  // Within 1/16 pixel: the transform propagates through neighbours, the brute force looks at every
  // square.
  EXPECT_LE(worst, 2);
  // Saturated radius pixels away from the edge: the corners of the work image.
  EXPECT_EQ(field[0], 0);
  EXPECT_EQ(field[static_cast<size_t>(side) * side - 1], 0);
}

// Grey edge pixels place the edge inside the pixel: an anti-aliased disc's field follows the
// distance to the circle to a fraction of a pixel, where a field of the thresholded disc could not.
TEST_F(TextAtlasSDF, GreyEdgesGiveSubPixelDistances) {
  const int32_t side = 20;
  const double centre = 10.0;
  const double circle = 4.6;
  // Coverage sampled 16 x 16 times per pixel.
  const std::vector<uint8_t> glyph = qxtest::Coverage(12, 12, [&](int32_t x, int32_t y) -> uint8_t {
    int hits = 0;
    for (int sy = 0; sy < 16; ++sy) {
      for (int sx = 0; sx < 16; ++sx) {
        hits += std::hypot(4 + x + (sx + 0.5) / 16 - centre, 4 + y + (sy + 0.5) / 16 - centre) <= circle ? 1 : 0;
      }
    }
    return static_cast<uint8_t>((hits * 255 + 128) / 256);
  });
  std::vector<uint8_t> work(side * side, 0);
  std::copy(glyph.begin(), glyph.end(), work.begin());
  const CQXSDFGenerationData data{side, 4, 4, 4, {1, 1, 12, 12, 0, true}};
  const std::vector<uint8_t> field = CQXSDFTextAtlas::ComputeDistanceField(data, work);
  ASSERT_EQ(field.size(), static_cast<size_t>(side * side));
  double worst = 0.0;
  for (int32_t y = 0; y < side; ++y) {
    for (int32_t x = 0; x < side; ++x) {
      const double distance = std::hypot(x + 0.5 - centre, y + 0.5 - centre) - circle;
      // Within the unsaturated band the byte reads back as a distance: (255 - byte - 128) / 32.
      if (std::fabs(distance) > 3.5) continue;
      const double measured = (127.0 - field[static_cast<size_t>(y) * side + x]) / 32.0;
      worst = std::max(worst, std::fabs(measured - distance));
    }
  }
  EXPECT_LT(worst, 0.25);
}

TEST_F(TextAtlasSDF, FieldsAreComputedOnThePoolAndWrittenOnTheAtlasThread) {
  InstallPools();
  CQXSDFTextAtlas atlas(64, 4);
  ASSERT_TRUE(atlas.Init(64, 64));
  std::vector<CQXThread::ThreadId> writers;
  atlas.FieldWritten.Connect([&writers] { writers.push_back(CQXThread::ThreadId()); });
  const std::vector<uint8_t> glyph = LShape();
  CQXGlyphKey key = SDFGlyphKey(1);
  ASSERT_TRUE(Add(atlas, 12, 12, key, glyph));
  EXPECT_EQ(atlas.GetPendingFieldCount(), 1u);

  ASSERT_TRUE(m_dispatcher.ProcessUntil([&] { return atlas.GetPendingFieldCount() == 0; }));
  EXPECT_EQ(ChannelWindow(atlas, 1, 1, 20, 20, 0), ExpectedCell(12, 12, glyph, 4));
  EXPECT_EQ(ChannelWindow(atlas, 1, 1, 20, 20, 1), std::vector<uint8_t>(400, 0));
  ASSERT_EQ(writers.size(), 1u);
  EXPECT_EQ(writers[0], CQXThread::ThreadId());
}

// A pool that is shut down refuses the task: the cell shows the glyph's coverage for good.
TEST_F(TextAtlasSDF, ARefusedFieldLeavesThePlainCoverage) {
  InstallPools().Shutdown();
  CQXSDFTextAtlas atlas(64, 4);
  ASSERT_TRUE(atlas.Init(64, 64));
  const std::vector<uint8_t> glyph = LShape();
  CQXGlyphKey key = SDFGlyphKey(1);
  ASSERT_TRUE(Add(atlas, 12, 12, key, glyph));
  EXPECT_EQ(atlas.GetPendingFieldCount(), 0u);
  while (m_dispatcher->ProcessEvents()) {
  }
  EXPECT_EQ(ChannelWindow(atlas, 5, 5, 12, 12, 0), glyph);
  EXPECT_EQ(qxtest::Channel(atlas, 4, 4, 0), 0);
}

// Glyph A's field is ready but not yet delivered when Clear empties the atlas and glyph B takes
// A's cell: A's field must not land on B, and B's own field still does.
TEST_F(TextAtlasSDF, AFieldThatArrivesAfterClearIsDropped) {
  CQXThreadPool& pool = InstallPools();
  CQXSDFTextAtlas atlas(64, 4);
  ASSERT_TRUE(atlas.Init(64, 64));
  int written = 0;
  atlas.FieldWritten.Connect([&written] { ++written; });

  const std::vector<uint8_t> a = Solid(12, 12, 255);
  CQXGlyphKey keyA = SDFGlyphKey(1);
  ASSERT_TRUE(Add(atlas, 12, 12, keyA, a));
  ASSERT_TRUE(pool.WaitUntilIdle(60000));

  std::promise<void> open = BlockThePool(pool);
  atlas.Clear();
  EXPECT_EQ(atlas.GetPendingFieldCount(), 0u);
  const std::vector<uint8_t> b = LShape();
  CQXGlyphKey keyB = SDFGlyphKey(2);
  ASSERT_TRUE(Add(atlas, 12, 12, keyB, b));
  ASSERT_EQ(atlas.GetEntries()[0].x, 1);

  // A's completion is delivered now; B's task waits behind the gate.
  while (m_dispatcher->ProcessEvents()) {
  }
  EXPECT_EQ(written, 0);
  EXPECT_EQ(ChannelWindow(atlas, 5, 5, 12, 12, 0), b);
  EXPECT_EQ(atlas.GetPendingFieldCount(), 1u);

  open.set_value();
  ASSERT_TRUE(m_dispatcher.ProcessUntil([&] { return atlas.GetPendingFieldCount() == 0; }));
  EXPECT_EQ(written, 1);
  EXPECT_EQ(ChannelWindow(atlas, 1, 1, 20, 20, 0), ExpectedCell(12, 12, b, 4));
}

// An atlas that goes while its field is still queued takes no delivery after it is gone.
TEST_F(TextAtlasSDF, AnAtlasMayGoWhileItsFieldIsQueued) {
  CQXThreadPool& pool = InstallPools();
  std::promise<void> open = BlockThePool(pool);
  {
    CQXSDFTextAtlas atlas(64, 4);
    ASSERT_TRUE(atlas.Init(64, 64));
    CQXGlyphKey key = SDFGlyphKey(1);
    ASSERT_TRUE(Add(atlas, 12, 12, key, LShape()));
    EXPECT_EQ(atlas.GetPendingFieldCount(), 1u);
  }
  open.set_value();
  ASSERT_TRUE(pool.WaitUntilIdle(60000));
  while (m_dispatcher->ProcessEvents()) {
  }
}

}  // namespace
