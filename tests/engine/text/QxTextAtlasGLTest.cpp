// A glyph atlas on a real headless GL context: the texture asset reaches a GL texture through the
// draw events, and what GL holds after the first upload and after a dirty-rectangle upload is the
// atlas bitmap, byte for byte.

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "../gpu/QxGPUTestSupport.h"
#include "../gpu/QxTextureTestSupport.h"
#include "QxHeadlessGL.h"
#include "QxPngFile.h"
#include "QxTextAtlasTestSupport.h"
#include "asset/gpu/QxAssetTexture.h"
#include "bitmap/QxBitmap.h"
#include "gpu/QxCapabilities.h"
#include "gpu/QxGLBindingCache.h"
#include "gpu/QxGLWrangler.h"
#include "gpu/QxMaterialFactory.h"
#include "gpu/QxTextureObject.h"
#include "renderer/QxRenderSystem.h"
#include "signal/event/QxEventDispatcher.h"
#include "text/QxTextAtlas.h"

namespace {

// A ring, anti-aliased by sampling each pixel 4 x 4 times, with a thickness that tells glyphs apart.
std::vector<uint8_t> Ring(int32_t side, double thickness) {
  return qxtest::Coverage(side, side, [side, thickness](int32_t x, int32_t y) -> uint8_t {
    const double centre = side / 2.0;
    const double outer = side / 2.0 - 0.5;
    int hits = 0;
    for (int sy = 0; sy < 4; ++sy) {
      for (int sx = 0; sx < 4; ++sx) {
        const double d = std::hypot(x + (sx + 0.5) / 4 - centre, y + (sy + 0.5) / 4 - centre);
        hits += d <= outer && d >= outer - thickness ? 1 : 0;
      }
    }
    return static_cast<uint8_t>(hits * 255 / 16);
  });
}

class TextAtlasGL : public qxtest::HeadlessGLTest {
 protected:
  void SetUp() override {
    HeadlessGLTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(QxGLWrangler::Init());
    m_wasNull = CQXRenderSystem::IsNullRenderer();
    CQXRenderSystem::SetNullRenderer(false);
    m_capabilities = std::make_unique<CQXCapabilities>();
    m_cache = std::make_unique<CQXGLBindingCache>(m_capabilities->GetDeviceCapabilities());
    CQXGLBindingCache::Install(m_cache.get());
    IQXMaterialFactory::SetInstance(&m_factory);
    m_previousDraw = CQXEventDispatcher::GetDrawDispatcher();
    m_draw = std::make_shared<CQXEventDispatcher>();
    m_draw->AddEventHandler(&m_runner);
    CQXEventDispatcher::SetDrawDispatcher(m_draw);
    m_services = std::make_unique<qxtest::ScopedAtlasServices>();
    m_installed = true;
  }
  void TearDown() override {
    if (m_installed) {
      m_services.reset();
      // The free-handle events of the released assets run while the context is current.
      m_draw->ProcessEvents();
      CQXEventDispatcher::SetDrawDispatcher(m_previousDraw);
      m_draw->RemoveEventsFor(&m_runner);
      IQXMaterialFactory::SetInstance(nullptr);
      CQXGLBindingCache::Install(nullptr);
      CQXRenderSystem::SetNullRenderer(m_wasNull);
    }
    HeadlessGLTest::TearDown();
  }

  std::unique_ptr<CQXCapabilities> m_capabilities;
  std::unique_ptr<CQXGLBindingCache> m_cache;
  CQXGLMaterialFactory m_factory;
  qxtest::GPUEventRunner m_runner;
  std::shared_ptr<CQXEventDispatcher> m_draw;
  std::shared_ptr<CQXEventDispatcher> m_previousDraw;
  std::unique_ptr<qxtest::ScopedAtlasServices> m_services;
  bool m_wasNull = false;
  bool m_installed = false;
};

TEST_F(TextAtlasGL, TheTextureHoldsTheAtlasPagesAfterEachUpload) {
  CQXTextAtlas atlas(1);
  ASSERT_TRUE(atlas.Init(64, 64));
  // Four 20 x 20 rings fill the red page, the fifth goes to the green one.
  for (int32_t glyph = 0; glyph < 5; ++glyph) {
    const std::vector<uint8_t> coverage = Ring(20, 2.0 + glyph);
    CQXGlyphKey key;
    key.glyphIndex = glyph;
    ASSERT_TRUE(atlas.AddGlyph(20, 20, key, coverage.data(), 20));
  }
  ASSERT_EQ(atlas.GetEntries()[4].page, 1);
  m_draw->ProcessEvents();

  const std::shared_ptr<CQXAssetTexture> texture = atlas.GetTexture();
  ASSERT_NE(texture, nullptr);
  EXPECT_TRUE(texture->IsGPULoaded());
  auto* gl = dynamic_cast<CQXGLTextureObject*>(texture->GetGPUObject().get());
  ASSERT_NE(gl, nullptr);
  const CQXBitmap& bitmap = *atlas.GetBitmap();
  auto bitmapBytes = [&bitmap] { return std::vector<uint8_t>(bitmap.GetData(), bitmap.GetData() + 64 * 64 * 4); };
  EXPECT_EQ(qxtest::ReadTextureLevel(gl->GetHandle(), 0, 64, 64), bitmapBytes());

  // A sixth glyph goes up as its own rectangle.
  const std::vector<uint8_t> dot = Ring(12, 6.0);
  CQXGlyphKey key;
  key.glyphIndex = 5;
  ASSERT_TRUE(atlas.AddGlyph(12, 12, key, dot.data(), 12));
  EXPECT_EQ(texture->GetDirtyRegions(), (std::vector<CQXTextureRegion>{{25, 1, 12, 12}}));
  m_draw->ProcessEvents();
  EXPECT_TRUE(texture->GetDirtyRegions().empty());
  const std::vector<uint8_t> uploaded = qxtest::ReadTextureLevel(gl->GetHandle(), 0, 64, 64);
  EXPECT_EQ(uploaded, bitmapBytes());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // For a person to look at: the alpha page is empty, so the picture is written opaque.
  std::vector<uint8_t> opaque = uploaded;
  for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
  const std::filesystem::path png = qxtest::PicturePath("text_atlas_pages.png");
  EXPECT_TRUE(qxtest::WritePng(png, 64, 64, opaque));
  std::printf("atlas texture: %s\n", png.c_str());
}

}  // namespace
