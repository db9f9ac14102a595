// The same two-run text drawn as atlas, SDF and bitmap text on a headless GL context and read
// back: the ink lies inside the glyph rectangle the layout reports, each run in its own colour,
// and nothing is drawn outside it. The layout styles a paragraph with the first run that ends at
// or after its start, so the second run is the second line and starts at the line break. Each
// kind's damage box (what a frame that changes the text redraws) holds all of its ink: descenders,
// accents over capitals and glyphs that overhang their advance.

#include <gtest/gtest.h>

#include <memory>

#include "QxSceneGLTestSupport.h"
#include "QxTestFixtures.h"
#include "renderer/QxMesh.h"
#include "scene/nodes/QxAtlasTextSceneNode.h"
#include "scene/nodes/QxBitmapTextSceneNode.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "text/QxTextEngine.h"

namespace {

using qxtest::kDejaVuSans;

constexpr int kFrameWidth = 64;
constexpr int kFrameHeight = 64;
const glm::vec3 kOrigin(8.0f, 20.0f, 0.0f);

class TextSceneNodeGL : public qxtest::SceneGLTest {
 protected:
  void SetUp() override {
    SceneGLTest::SetUp();
    if (HasFatalFailure()) return;
    m_assets = std::make_unique<qxtest::ScopedAssetServices>();
    m_draw->ProcessEvents();
    m_engine = std::make_unique<CQXTextEngine>();
    ASSERT_TRUE(m_engine->Init(0, {{CQXTextEngine::TextType::Atlas, 512}, {CQXTextEngine::TextType::SDF, 512}}));
    m_font = m_engine->AddFont(CQXString(kDejaVuSans));
    ASSERT_GE(m_font, 0);
    QxSetFrameworkTextEngine(m_engine.get());
  }
  void TearDown() override {
    QxSetFrameworkTextEngine(nullptr);
    m_root.reset();
    // The atlas textures go while the context and the asset manager are there.
    m_engine.reset();
    m_assets.reset();
    SceneGLTest::TearDown();
  }

  // "H", then "i" on a line of its own, at 20 pixels: H in white, i in green, the first baseline at
  // kOrigin; answers the frame. Public: the tests take its address.
 public:
  template <class T>
  std::unique_ptr<CQXBitmap> DrawHi(const char* png, glm::vec4& ink) {
    m_root = std::make_unique<CQXSceneNode>("root");
    CQXSceneNode* camera = Scene(*m_root, kFrameWidth, kFrameHeight, CQXColor(0.0f, 0.0f, 0.0f, 1.0f));
    auto* text = AddTo<T>(*camera, "hi");
    text->SetFont(m_font);
    text->SetFontSize(20);
    text->SetTextColor(CQXColor(1.0f, 1.0f, 1.0f, 1.0f));
    text->SetTextColor(CQXColor(0.0f, 1.0f, 0.0f, 1.0f), 1, 2);
    text->SetText("H\ni");
    text->SetPosition(kOrigin);
    // The first draw puts the glyphs into the atlas and uploads them; the second shows them.
    Draw(*m_root, png);
    std::unique_ptr<CQXBitmap> frame = Draw(*m_root, png);
    ink = text->GetGlyphBounds() + glm::vec4(kOrigin.x, kOrigin.y, kOrigin.x, kOrigin.y);
    return frame;
  }

  // Text whose ink reaches past its line box at 20 pixels, drawn at kOrigin; answers the frame and
  // the box a change of the node damages (its own box and its mesh's, as the renderer takes them).
  template <class T>
  std::unique_ptr<CQXBitmap> DrawInk(const char* png, CQXAABB& damage) {
    m_root = std::make_unique<CQXSceneNode>("root");
    CQXSceneNode* camera = Scene(*m_root, kFrameWidth, kFrameHeight, CQXColor(0.0f, 0.0f, 0.0f, 1.0f));
    auto* text = AddTo<T>(*camera, "ink");
    text->SetFont(m_font);
    text->SetFontSize(20);
    text->SetTextColor(CQXColor(1.0f, 1.0f, 1.0f, 1.0f));
    text->SetText("\xC3\x85gjy\xC6\x92");
    text->SetPosition(kOrigin);
    Draw(*m_root, png);
    std::unique_ptr<CQXBitmap> frame = Draw(*m_root, png);
    damage = text->GetDrawDamageBox();
    if (const std::shared_ptr<CQXMesh>& mesh = text->GetDrawMesh()) {
      CQXAABB meshBox = mesh->GetBoundingBox();
      meshBox.Transform(text->GetDrawWorldMatrix());
      damage.Union(meshBox);
    }
    return frame;
  }

  // Counts lit pixels in the frame: outside the ink rectangle grown by margin, and white and green
  // ones in its upper and lower halves.
  struct Census {
    int outside = 0;
    int whiteUpper = 0;
    int greenUpper = 0;
    int whiteLower = 0;
    int greenLower = 0;
  };
  static Census Count(const CQXBitmap& frame, const glm::vec4& ink, float margin) {
    Census census;
    const float split = ink.y + (ink.w - ink.y) * 0.5f;
    for (int y = 0; y < kFrameHeight; ++y)
      for (int x = 0; x < kFrameWidth; ++x) {
        const CQXColor pixel = frame.GetPixel(x, y);
        const int r = pixel.GetRedByte();
        const int g = pixel.GetGreenByte();
        const int b = pixel.GetBlueByte();
        if (r + g + b == 0) continue;
        const float cx = static_cast<float>(x) + 0.5f;
        const float cy = static_cast<float>(y) + 0.5f;
        if (cx < ink.x - margin || cx > ink.z + margin || cy < ink.y - margin || cy > ink.w + margin) {
          ++census.outside;
          continue;
        }
        const bool white = r > 200 && g > 200 && b > 200;
        const bool green = g > 200 && r < 40 && b < 40;
        const bool upper = cy < split;
        census.whiteUpper += upper && white ? 1 : 0;
        census.greenUpper += upper && green ? 1 : 0;
        census.whiteLower += !upper && white ? 1 : 0;
        census.greenLower += !upper && green ? 1 : 0;
      }
    return census;
  }

  std::unique_ptr<qxtest::ScopedAssetServices> m_assets;
  std::unique_ptr<CQXTextEngine> m_engine;
  int32_t m_font = -1;
  std::unique_ptr<CQXSceneNode> m_root;
};

TEST_F(TextSceneNodeGL, EachKindDrawsTheRunsWhereTheLayoutPutsThem) {
  struct Case {
    const char* png;
    std::unique_ptr<CQXBitmap> (TextSceneNodeGL::*draw)(const char*, glm::vec4&);
    // Edges that are smoothed may reach past the coverage box.
    float margin;
  };
  const Case cases[] = {
      {"text_atlas.png", &TextSceneNodeGL::DrawHi<CQXAtlasTextSceneNode>, 1.0f},
      {"text_sdf.png", &TextSceneNodeGL::DrawHi<CQXSDFAtlasTextSceneNode>, 2.0f},
      {"text_bitmap.png", &TextSceneNodeGL::DrawHi<CQXBitmapTextSceneNode>, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.png);
    glm::vec4 ink(0.0f);
    std::unique_ptr<CQXBitmap> frame = (this->*c.draw)(c.png, ink);
    ASSERT_NE(frame, nullptr);
    // Two lines of a 14-pixel-high H and an i below it.
    EXPECT_GT(ink.w - ink.y, 30.0f);
    EXPECT_GT(ink.z - ink.x, 10.0f);
    const Census census = Count(*frame, ink, c.margin);
    EXPECT_EQ(census.outside, 0);
    EXPECT_GT(census.whiteUpper, 30);
    EXPECT_EQ(census.greenUpper, 0);
    EXPECT_GT(census.greenLower, 10);
    EXPECT_EQ(census.whiteLower, 0);
  }
}

TEST_F(TextSceneNodeGL, EachKindsDamageBoxHoldsAllOfItsInk) {
  struct Case {
    const char* png;
    std::unique_ptr<CQXBitmap> (TextSceneNodeGL::*draw)(const char*, CQXAABB&);
  };
  const Case cases[] = {
      {"text_ink_atlas.png", &TextSceneNodeGL::DrawInk<CQXAtlasTextSceneNode>},
      {"text_ink_sdf.png", &TextSceneNodeGL::DrawInk<CQXSDFAtlasTextSceneNode>},
      {"text_ink_bitmap.png", &TextSceneNodeGL::DrawInk<CQXBitmapTextSceneNode>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.png);
    CQXAABB damage;
    std::unique_ptr<CQXBitmap> frame = (this->*c.draw)(c.png, damage);
    ASSERT_NE(frame, nullptr);
    int lit = 0;
    int outside = 0;
    for (int y = 0; y < kFrameHeight; ++y)
      for (int x = 0; x < kFrameWidth; ++x) {
        const CQXColor pixel = frame->GetPixel(x, y);
        if (pixel.GetRedByte() + pixel.GetGreenByte() + pixel.GetBlueByte() == 0) continue;
        ++lit;
        const float cx = static_cast<float>(x) + 0.5f;
        const float cy = static_cast<float>(y) + 0.5f;
        if (cx < damage.GetMin().x || cx > damage.GetMax().x || cy < damage.GetMin().y || cy > damage.GetMax().y)
          ++outside;
      }
    EXPECT_GT(lit, 60);
    EXPECT_EQ(outside, 0) << "damage " << damage.GetMin().x << "," << damage.GetMin().y << " .. " << damage.GetMax().x
                          << "," << damage.GetMax().y;
  }
}

}  // namespace
