// Image and sprite nodes drawn on a headless GL context and read back: a picture fitted into a
// wider box, the same picture tiled from the middle of a box, and a sprite showing the cell its
// progress picks. The picture is a 4 × 4 sheet of four 2 × 2 cells: red, green / blue, white.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "QxSceneGLTestSupport.h"
#include "asset/gpu/QxAssetTextureRaw.h"
#include "renderer/QxTexturedMaterial.h"
#include "scene/nodes/QxImageSceneNode.h"
#include "scene/nodes/QxSpriteSceneNode.h"

namespace {

const CQXColor kGrey(64, 64, 64, 255);
const CQXColor kRed(255, 0, 0, 255);
const CQXColor kGreen(0, 255, 0, 255);
const CQXColor kBlue(0, 0, 255, 255);
const CQXColor kWhite(255, 255, 255, 255);

struct Probe {
  int x, y;
  CQXColor color;
};

class ImageSceneNodeGL : public qxtest::SceneGLTest {
 protected:
  // The four-cell sheet, sampled nearest so that cell edges stay sharp. The texture reads the
  // fixture's pixels whenever it uploads (also after a change of sampling).
  std::shared_ptr<CQXAssetTextureRaw> Sheet() {
    const uint8_t cells[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    std::vector<uint8_t>& rgba = m_sheetPixels;
    rgba.clear();
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) rgba.insert(rgba.end(), cells[(y / 2) * 2 + x / 2], cells[(y / 2) * 2 + x / 2] + 4);
    auto texture = std::make_shared<CQXAssetTextureRaw>(CQXAssetTextureBase::kUsageStatic, 0);
    texture->SetFilterMode(1, 1);
    texture->SetData(rgba.data(), 4, 4, 1);
    EXPECT_TRUE(texture->EnsureGPUObject());
    m_draw->ProcessEvents();
    return texture;
  }

  // A 64 × 64 screen target cleared to dark grey; answers the camera.
  CQXSceneNode* Scene(CQXSceneNode& root) {
    return SceneGLTest::Scene(root, 64, 64, CQXColor(0.25f, 0.25f, 0.25f, 1.0f));
  }

  // Renders root's list and checks the probes.
  void DrawAndCheck(CQXSceneNode& root, const char* png, const std::vector<Probe>& probes) {
    std::unique_ptr<CQXBitmap> bitmap = Draw(root, png);
    ASSERT_NE(bitmap, nullptr);
    for (const Probe& p : probes) {
      SCOPED_TRACE(testing::Message() << png << " at " << p.x << "," << p.y);
      EXPECT_EQ(bitmap->GetPixel(p.x, p.y), p.color);
    }
  }

  std::vector<uint8_t> m_sheetPixels;
};

TEST_F(ImageSceneNodeGL, PicturesAreFittedAndTiledInTheirBoxes) {
  qxtest::ScopedAssetServices assets;
  m_draw->ProcessEvents();
  auto sheet = Sheet();
  auto root = std::make_unique<CQXSceneNode>("root");
  CQXSceneNode* camera = Scene(*root);

  // A 32 × 16 box at the top left: the picture fits as 16 × 16 in its middle, x 8 to 24.
  auto* fitted = AddTo<CQXImageSceneNode>(*camera, "fitted");
  ASSERT_TRUE(CQXSceneNodeBuilder::MakeTexturedNode(*fitted, sheet));
  ASSERT_TRUE(fitted->Init());
  fitted->SetSizeMode(CQXImageSceneNode::Fit);
  fitted->SetSize(glm::vec3(32, 16, 1));

  // A 32 × 16 box at y 24: 4-pixel tiles, the centred one at x 14 to 18 and y 30 to 34.
  auto* tiled = AddTo<CQXImageSceneNode>(*camera, "tiled");
  ASSERT_TRUE(CQXSceneNodeBuilder::MakeTexturedNode(*tiled, sheet));
  ASSERT_TRUE(tiled->Init());
  tiled->SetSizeMode(CQXImageSceneNode::OriginalSize);
  tiled->SetRepeatMode(CQXImageSceneNode::Tile);
  tiled->SetSize(glm::vec3(32, 16, 1));
  tiled->SetPosition(glm::vec3(0, 24, 0));

  DrawAndCheck(*root, "image_nodes.png",
               {
                   {4, 8, kGrey},
                   {28, 8, kGrey},  // the box beside the fitted picture stays empty
                   {10, 2, kRed},
                   {21, 2, kGreen},
                   {10, 13, kBlue},
                   {21, 13, kWhite},
                   {15, 31, kRed},
                   {17, 31, kGreen},
                   {15, 33, kBlue},
                   {17, 33, kWhite},
                   {13, 31, kGreen},  // the tile to the left, repeated
                   {1, 25, kWhite},   // the tiles reach the box's corner
                   {40, 30, kGrey},
                   {34, 44, kGrey},  // right of and below the box
               });
}

TEST_F(ImageSceneNodeGL, ASpriteShowsTheCellItsProgressPicks) {
  qxtest::ScopedAssetServices assets;
  m_draw->ProcessEvents();
  auto sheet = Sheet();
  auto root = std::make_unique<CQXSceneNode>("root");
  CQXSceneNode* camera = Scene(*root);

  auto* sprite = AddTo<CQXSpriteSceneNode>(*camera, "sprite");
  auto material = std::make_unique<CQXTexturedMaterial>(sheet, 2.0f, 2.0f);
  CQXTexturedMaterial* cells = material.get();
  ASSERT_EQ(sprite->AddTexturedMaterial(std::move(material)), 0);
  auto animation = std::make_unique<CQXSpriteSceneNode::SpriteAnimation>();
  animation->material = cells;
  animation->frames = {0, 1, 2, 3};
  animation->framesPerSecond = 4;
  ASSERT_TRUE(sprite->AddAnimation(std::move(animation)));
  sprite->SetCurrentAnimation(0);
  ASSERT_TRUE(sprite->Init());
  sprite->SetSize(glm::vec3(16, 16, 1));
  sprite->SetPosition(glm::vec3(24, 24, 0));

  const struct {
    float progress;
    const char* png;
    CQXColor color;
  } cases[] = {
      {0.0f, "sprite_frame_0.png", kRed},
      {0.3f, "sprite_frame_1.png", kGreen},
      {0.6f, "sprite_frame_2.png", kBlue},
      {1.0f, "sprite_frame_3.png", kWhite},
  };
  for (const auto& c : cases) {
    sprite->OnAnimationUpdated(c.progress);
    // The whole cell fills the 16 × 16 sprite, and nothing is drawn beside it.
    DrawAndCheck(*root, c.png,
                 {{25, 25, c.color}, {38, 38, c.color}, {32, 32, c.color}, {22, 32, kGrey}, {41, 32, kGrey}});
  }
}

}  // namespace
