// Image nodes: where each size mode puts the picture in the box and what it measures, the texture
// matrix and wrapping of the repeat modes, the scale warning, and the property words Init reads.

#include <gtest/gtest.h>

#include <glm/mat3x3.hpp>

#include "QxLogCapture.h"
#include "QxSceneNodeTestSupport.h"
#include "asset/gpu/QxAssetTextureRaw.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "scene/nodes/QxImageSceneNode.h"
#include "scene/nodes/QxSpriteSceneNode.h"
#include "scene/nodes/QxUnderlineSceneNode.h"

namespace {

using Image = CQXImageSceneNode;

// Builds image nodes over a texture that has a size but no pixels, then reads back what the
// setters wrote: the mesh matrix, the texture matrix, the sampling parameters and the measured
// size. MakeImage puts its texture in m_texture and replaces the previous one, so a check on
// m_texture speaks for the image made last. Most cases set modes first and the box last, and read
// the result without a layout pass; only Measured runs one.
class ImageSceneNode : public qxtest::SceneNodeFixture {
 protected:
  // An initialised image node whose natural size is the texture's, width × height.
  std::unique_ptr<Image> MakeImage(int32_t width, int32_t height) {
    m_texture = std::make_shared<CQXAssetTextureRaw>(CQXAssetTextureBase::kUsageStatic, 0);
    m_texture->SetWidth(width);
    m_texture->SetHeight(height);
    auto image = Make<Image>("image");
    EXPECT_TRUE(CQXSceneNodeBuilder::MakeTexturedNode(*image, m_texture));
    EXPECT_TRUE(image->Init());
    return image;
  }

  // The quad's size and offset as the mesh matrix holds them.
  static glm::vec4 Quad(const Image& image) {
    // glm matrices are indexed by column, so m[0][0] and m[1][1] are the scale and m[3] is the
    // translation. A picture of 50 × 50 placed 25 to the right reads as {50, 50, 25, 0}.
    const glm::mat4& m = image.GetMesh()->GetMatrix();
    return {m[0][0], m[1][1], m[3][0], m[3][1]};
  }

  // The measured size of a measure pass under the node's own size.
  static glm::vec3 Measured(Image& image) {
    // Asks for a measure before the pass opens, so the result does not depend on the layout state
    // the earlier setters left behind.
    image.InvalidateLayout(CQXSceneNode::LayoutMeasure);
    image.BeginLayoutPass();
    const glm::vec3& size = image.GetSize();
    // The box goes in as an exact size, yet the answer may differ from it: a fitted square in a
    // 100 × 50 box measures 50 × 50.
    image.Measure({CQXMeasureSpec::Exactly, size.x}, {CQXMeasureSpec::Exactly, size.y},
                  {CQXMeasureSpec::Exactly, size.z});
    return image.GetMeasuredSize();
  }

  // Declared before m_texture because members are destroyed in reverse order: the texture is
  // released while the asset services still exist.
  qxtest::ScopedAssetServices m_assets;
  std::shared_ptr<CQXAssetTextureRaw> m_texture;
};

// Fit scales by the smaller ratio of box to picture, fill by the larger. For 200 × 200 in 100 × 50
// these are 0.25 and 0.5, giving 50 × 50 and 100 × 100. The offset is the remaining space times
// the alignment: (100 - 50) × 0.5 = 25 for fit, (50 - 100) × 0.5 = -25 for fill. A picture larger
// than its box therefore starts at a negative offset.
TEST_F(ImageSceneNode, EachSizeModePlacesAndMeasuresThePictureInItsBox) {
  const struct {
    const char* name;
    Image::SizeMode mode;
    glm::vec2 box;
    glm::vec2 alignment;
    glm::vec4 quad;  // width, height, x, y
    glm::vec2 measured;
  } cases[] = {
      // A 200 × 200 picture in a wide box...
      {"fit", Image::Fit, {100, 50}, {0.5f, 0.5f}, {50, 50, 25, 0}, {50, 50}},
      {"fill", Image::Fill, {100, 50}, {0.5f, 0.5f}, {100, 100, 0, -25}, {100, 100}},
      {"stretch", Image::Stretch, {100, 50}, {0.5f, 0.5f}, {100, 50, 0, 0}, {100, 50}},
      {"original", Image::OriginalSize, {100, 50}, {0.5f, 0.5f}, {200, 200, -50, -75}, {200, 200}},
      // ...and in a tall one, where fit and fill swap the side they are bound by.
      {"fit tall", Image::Fit, {50, 100}, {0.5f, 0.5f}, {50, 50, 0, 25}, {50, 50}},
      {"fill tall", Image::Fill, {50, 100}, {0.5f, 0.5f}, {100, 100, -25, 0}, {100, 100}},
      {"fit tall, bottom", Image::Fit, {50, 100}, {0.0f, 1.0f}, {50, 50, 0, 50}, {50, 50}},
      {"original, top left", Image::OriginalSize, {100, 50}, {0.0f, 0.0f}, {200, 200, 0, 0}, {200, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Image> image = MakeImage(200, 200);
    image->SetAlignment(c.alignment.x, c.alignment.y);
    image->SetSizeMode(c.mode);
    image->SetSize(glm::vec3(c.box, 1.0f));
    // Read straight after SetSize with no layout pass between, so the setters themselves must keep
    // the mesh matrix up to date.
    EXPECT_EQ(Quad(*image), c.quad);
    EXPECT_EQ(glm::vec2(Measured(*image)), c.measured);
    // Without repeating, the texture is sampled once, clamped.
    EXPECT_EQ(image->GetMaterial(0)->GetTextureMatrix(0), glm::mat3(1.0f));
    EXPECT_EQ(m_texture->GetTextureParameters().wrapS, 0);
  }
}

TEST_F(ImageSceneNode, RepeatModesCoverTheBoxAndRepeatThePictureFromWhereTheSizeModePutIt) {
  const struct {
    Image::RepeatMode mode;
    // The wrap parameter expected on the texture. Clamp shares the value 0 with no repeating at
    // all; what tells them apart is the quad, which covers the whole box under Clamp, and the
    // texture matrix.
    int32_t wrap;
  } cases[] = {{Image::Tile, 2}, {Image::Mirror, 1}, {Image::Clamp, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    std::unique_ptr<Image> image = MakeImage(100, 100);
    image->SetSizeMode(Image::OriginalSize);
    image->SetRepeatMode(c.mode);
    image->SetSize(glm::vec3(300, 100, 1));
    EXPECT_EQ(Quad(*image), glm::vec4(300, 100, 0, 0));
    // Three tiles across, centred: the first starts one tile to the left.
    glm::mat3 expected(1.0f);
    // The box is 300 / 100 = 3 pictures wide, and the centred picture begins at 100, one picture
    // width in. So u = 3x - 1, which runs from 0 to 1 between x = 1/3 and x = 2/3. Column 2 holds
    // the translation.
    expected[0][0] = 3.0f;
    expected[2][0] = -1.0f;
    EXPECT_EQ(image->GetMaterial(0)->GetTextureMatrix(0), expected);
    EXPECT_EQ(m_texture->GetTextureParameters().wrapS, c.wrap);
    EXPECT_EQ(m_texture->GetTextureParameters().wrapT, c.wrap);
    // Repeating pictures measure as the layout sizes them.
    EXPECT_EQ(Measured(*image), glm::vec3(300, 100, 1));
  }

  // Back to none: one clamped picture again.
  std::unique_ptr<Image> image = MakeImage(100, 100);
  // Tile comes first so that None has a changed matrix and wrap parameter to undo.
  image->SetRepeatMode(Image::Tile);
  image->SetRepeatMode(Image::None);
  EXPECT_EQ(image->GetMaterial(0)->GetTextureMatrix(0), glm::mat3(1.0f));
  EXPECT_EQ(m_texture->GetTextureParameters().wrapS, 0);
}

TEST_F(ImageSceneNode, AnImageScaleWithoutRepeatingIsWarnedAboutAndStillApplied) {
  std::unique_ptr<Image> image = MakeImage(100, 50);
  // Starts after the image is built, so that only lines logged from here on are counted.
  qxtest::LogCapture log;
  image->SetImageScale(2.0f, 2.0f);
  EXPECT_EQ(
      log.Count(
          "Setting an image scale other than 1.0 when the scaling mode is not RepeatMode::None will " "result in undefined behaviour."),
      1u);
  // The 100 × 50 picture doubles in both directions while its offset stays at zero.
  EXPECT_EQ(Quad(*image), glm::vec4(200, 100, 0, 0));
  // Floats near 2.0 lie about 2.4e-7 apart, so the sum rounds back to 2.0f and the setter receives
  // the scale it already has.
  image->SetImageScale(2.0f, 2.0f + 1e-8f);
  EXPECT_EQ(log.Lines().size(), 1u) << "an unchanged scale does nothing";

  std::unique_ptr<Image> tiled = MakeImage(100, 50);
  tiled->SetRepeatMode(Image::Tile);
  // The capture is still running while the second image is set up, so its lines are dropped before
  // the call under test.
  log.Clear();
  tiled->SetImageScale(0.5f, 0.5f);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(tiled->GetImageScale(), glm::vec2(0.5f, 0.5f));
}

TEST_F(ImageSceneNode, ChangedModesAskForAMeasureAndUnchangedOnesDoNothing) {
  std::unique_ptr<Image> image = MakeImage(100, 50);
  // Opening a pass brings the pending layout level down to LayoutNone, the starting point against
  // which the later requests show.
  image->BeginLayoutPass();
  ASSERT_EQ(image->GetLayoutStateLevel(), CQXSceneNode::LayoutNone);
  // These three calls repeat what the node already holds: stretch is the default size mode, the
  // alignment is centred, and the size is the texture's own.
  image->SetSizeMode(Image::Stretch);
  image->SetAlignment(0.5f, 0.5f);
  image->SetSize(glm::vec3(100, 50, 1));
  EXPECT_EQ(image->GetLayoutStateLevel(), CQXSceneNode::LayoutNone);
  // With false as second argument the quad still follows the new size, but no measure is
  // requested; otherwise a layout that resizes its children would keep asking for another layout.
  image->SetSize(glm::vec3(80, 40, 1), false);
  EXPECT_EQ(image->GetLayoutStateLevel(), CQXSceneNode::LayoutNone) << "a layout's own resize";
  EXPECT_EQ(Quad(*image), glm::vec4(80, 40, 0, 0));
  // A stretched picture leaves no space to align in, but the changed alignment asks for a measure
  // all the same.
  image->SetAlignment(0.0f, 0.5f);
  EXPECT_EQ(image->GetLayoutStateLevel(), CQXSceneNode::LayoutMeasure);
}

TEST_F(ImageSceneNode, InitReadsTheModeWordsInAnyCase) {
  const struct {
    const char* key;
    const char* value;
    Image::SizeMode size;
    Image::RepeatMode repeat;
    // Null means Init must log nothing at all, not merely lack one particular message.
    const char* error;
  } cases[] = {
      {"size-mode", "FIT", Image::Fit, Image::None, nullptr},
      {"size-mode", "Original-Size", Image::OriginalSize, Image::None, nullptr},
      {"size-mode", "fill", Image::Fill, Image::None, nullptr},
      {"size-mode", "cover", Image::Stretch, Image::None,
       "Unrecognized value for 'size-mode' [cover], defaulting to 'stretch'"},
      {"repeat-mode", "Mirror", Image::Stretch, Image::Mirror, nullptr},
      {"repeat-mode", "CLAMP", Image::Stretch, Image::Clamp, nullptr},
      {"repeat-mode", "wrap", Image::Stretch, Image::None,
       "Unrecognized value for 'repeat-mode' [wrap], defaulting to 'none'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto image = Make<Image>("image");
    // The natural size is passed as 4 × 4 because this texture has been given no width or height.
    ASSERT_TRUE(CQXSceneNodeBuilder::MakeTexturedNode(*image, std::make_shared<CQXAssetTextureRaw>(0, 0), 4, 4));
    // Properties have to be in place before Init, which is where they are read.
    image->SetProperty(c.key, c.value);
    qxtest::LogCapture log;
    // An unknown word is logged and replaced by the default; Init still succeeds.
    ASSERT_TRUE(image->Init());
    EXPECT_EQ(image->GetSizeMode(), c.size);
    EXPECT_EQ(image->GetRepeatMode(), c.repeat);
    if (c.error != nullptr) {
      EXPECT_EQ(log.Count(c.error), 1u);
    } else {
      EXPECT_TRUE(log.Lines().empty());
    }
  }

  std::unique_ptr<Image> plain = MakeImage(4, 4);
  EXPECT_FALSE(plain->IsMipmapping());
  EXPECT_FALSE(m_texture->GetMipmapping());
  auto mipmapped = Make<Image>("mipmapped");
  auto texture = std::make_shared<CQXAssetTextureRaw>(0, 0);
  ASSERT_TRUE(CQXSceneNodeBuilder::MakeTexturedNode(*mipmapped, texture, 4, 4));
  mipmapped->SetProperty("mipmapping", "True");
  ASSERT_TRUE(mipmapped->Init());
  EXPECT_TRUE(mipmapped->IsMipmapping());
  // Init hands the flag on to the texture as well, so both the node and its texture report it.
  EXPECT_TRUE(texture->GetMipmapping());
}

// Builders make nodes by class name.
TEST_F(ImageSceneNode, ThePictureNodesAreCreatedByName) {
  const struct {
    const char* name;
    // Held by reference because the check below compares addresses: a type is identified by its
    // one type info object, not by equal contents.
    const CQXRuntimeTypeInfo& type;
    uint8_t kind;
  } cases[] = {
      {"CQXImageSceneNode", CQXImageSceneNode::GetClassTypeInfo(), CQXSceneNode::KindImage},
      {"CQXSpriteSceneNode", CQXSpriteSceneNode::GetClassTypeInfo(), CQXSceneNode::KindSprite},
      {"CQXUnderlineSceneNode", CQXUnderlineSceneNode::GetClassTypeInfo(), CQXSceneNode::KindNode},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CQXSceneNode> node = QxCreateByName<CQXSceneNode>(c.name);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetTypedObject().typeInfo, &c.type);
    // Compared as a whole value, so any additional kind bit would fail too. The underline node
    // reports the plain KindNode.
    EXPECT_EQ(node->GetKindFlags(), c.kind);
  }
}

}  // namespace
