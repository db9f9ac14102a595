// Layer sources: what each source of a composition resolves to (shared colour textures, pictures
// loaded from the asset folder, masks, sprites, n-patches, fonts, nested templates) and the content
// and masks layers get from it.

#include <gtest/gtest.h>

#include <string>

#include "QxCompositionTestSupport.h"
#include "asset/core/QxRemoteAssetCatalogBase.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTexture.h"
#include "composition/QxAELayerUtilities.h"
#include "gpu/QxBuiltinShaders.h"
#include "renderer/QxMask.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "scene/nodes/QxSpriteSceneNode.h"
#include "text/QxTextEngine.h"

namespace {

using qxtest::CompositionAsset;
using qxtest::CompositionMessage;

// Gives the texture in slot 0 of the node's first material, or null when the node, its material or
// the texture is absent. Two nodes without a texture would therefore compare equal, so check one
// result against null before comparing a pair.
std::shared_ptr<CQXAssetTextureBase> TextureOf(const CQXSceneNode* node) {
  const std::shared_ptr<CQXMaterial> material = node != nullptr ? node->GetMaterial(0) : nullptr;
  return material != nullptr ? material->GetTexture(0) : nullptr;
}

// Reads the quad's size from the diagonal of its mesh matrix, which works while that matrix only
// scales a unit quad: 300 × 100 stands as [0][0] = 300 and [1][1] = 100. The node must have a
// mesh, as there is no null check as in TextureOf.
glm::vec2 QuadSize(const CQXSceneNode* node) {
  const glm::mat4& matrix = node->GetMesh()->GetMatrix();
  return glm::vec2(matrix[0][0], matrix[1][1]);
}

using LayerSources = qxtest::CompositionScene;

// A catalogue the asset manager knows by its ID; its assets are never asked for here.
class SourceNamingCatalog : public CQXAbstractRemoteAssetCatalog {
 public:
  const CQXAssetManifestItem& GetManifestRoot() const override { return m_root; }
  CQXUrl GetURL() const override { return CQXUrl(); }
  bool IsManifestDownloaded() const override { return true; }
  std::vector<CQXString> GetDownloadList() const override { return {}; }
  CQXString GetAssetPath(const CQXString& name) const override { return GetRelativePath(name); }
  const std::vector<uint8_t>& GetAssetData(const CQXString& /*name*/) const override { return m_data; }
  // Null means no asset came from the catalogue, so a test that uses this class can check how
  // sources are named but not what they hold.
  std::shared_ptr<CQXAsset> LoadAsset(const CQXString& /*path*/, const CQXAssetLoadParams* /*params*/) override {
    return nullptr;
  }

 private:
  // GetManifestRoot and GetAssetData hand out references to these two members, so the catalogue
  // has to outlive whoever keeps such a reference.
  CQXAssetManifestItem m_root;
  std::vector<uint8_t> m_data;
};

TEST_F(LayerSources, SolidsOfOneColourShareOneTextureAndKeepTheirOwnQuads) {
  std::unique_ptr<CQXSceneView> view = Build(
      "layer { id: 1 name: 'wide' sourceid: 1 } layer { id: 2 name: 'tall' sourceid: 2 }",
      "sources { uid: 1 srctype: AE_SOLID_SRC name: 'Grey Solid 1' color { red: 0.5 green: 0.5 blue: 0.5 } width: 300"
      " height: 100 }"
      " sources { uid: 2 srctype: AE_SOLID_SRC name: 'Grey Solid 2' color { red: 0.5 green: 0.5 blue: 0.5 } width: 50"
      " height: 200 }");
  const std::shared_ptr<CQXAssetTextureBase> wide = TextureOf(view->GetChild(0));
  ASSERT_NE(wide, nullptr);
  // Compares pointers, not pixels: both layers must hold the very same texture object, although
  // their sources differ in uid, name and size.
  EXPECT_EQ(wide, TextureOf(view->GetChild(1)));
  // The shared name is the colour in hex: 0.5 of 255 is 127.5, rounded up to 128, or 80. The
  // sources leave alpha out, so FillColor sets it to 1, which gives the final FF.
  EXPECT_EQ(wide->GetName().GetStdString(), "#808080FF");
  EXPECT_EQ(Assets().GetAsset(CQXString("#808080FF")), wide);
  EXPECT_EQ(view->GetChild(0)->GetMaterial(0)->GetShaderProgram()->GetName(), QxSystemAssetName::PROGRAM_3D_RGB);
  // With one texture for both layers, the size can't come from the texture; each node's own mesh
  // matrix carries its source's width and height.
  EXPECT_EQ(QuadSize(view->GetChild(0)), glm::vec2(300.0f, 100.0f));
  EXPECT_EQ(QuadSize(view->GetChild(1)), glm::vec2(50.0f, 200.0f));
}

TEST_F(LayerSources, RecordsAreFoundByIdOrMaskIdAndUnnamedPicturesHaveNone) {
  InstallImage("picture.png", 20, 10, "red");
  InstallImage("mask.png", 8, 8, "white");
  // SetUp scanned the folder while it was still empty, so the pictures are found by name only
  // after this second scan.
  Rescan();
  const std::shared_ptr<CQXAssetViewTemplate> child = CompositionAsset(CompositionMessage("name: 'child'"));
  // The name has to match the AE_COMP_SRC source below, since that is what ties the source to this
  // registered template.
  child->SetName(CQXString("child.layout"));
  ASSERT_TRUE(Assets().AddAsset(child));
  const aefilter::AELayout layout = CompositionMessage(
      "layer { id: 1 sourceid: 1 } layer { id: 2 sourceid: 2 } layer { id: 3 sourceid: 3 } layer { id: 4 sourceid: 4 }"
      " layer { id: 5 sourceid: 5 } layer { id: 6 sourceid: 6 } layer { id: 7 sourceid: 7 }",
      "sources { uid: 1 srctype: AE_IMAGE_SRC name: 'picture.png' width: 20 height: 10 }"
      " sources { uid: 2 srctype: AE_IMAGE_SRC }"
      " sources { uid: 3 srctype: AE_MASK_SRC name: 'mask.png' }"
      " sources { uid: 4 srctype: AE_COMP_SRC name: 'child.layout' }"
      " sources { uid: 5 srctype: AE_SRC_NONE name: 'none' }"
      " sources { uid: 6 srctype: AE_NULL_SRC }"
      " sources { uid: 7 srctype: AE_IMAGE_SRC name: 'missing.png' }");
  CQXAEFilterUtilities::SourceList sources;
  qxtest::LogCapture log;
  CQXAEFilterUtilities::LoadSources(layout, sources, CQXString());
  // Seven sources leave five records: uid 2, a picture without a name, and uid 5, of type
  // AE_SRC_NONE, add none. The rest keep their order, so the mask, uid 3, sits at index 1, which
  // the checks on sources[1] rely on.
  ASSERT_EQ(sources.size(), 5u);
  const auto& layers = layout.activecomp().layer();
  const CQXAEFilterUtilities::SourceRecord* picture = CQXAEFilterUtilities::FindSource(layers[0], sources);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->asset, Assets().GetAsset(CQXString("picture.png")));
  EXPECT_EQ(glm::vec2(picture->width, picture->height), glm::vec2(20.0f, 10.0f));
  // No record at all is a different result from a record with a null asset, which the null source
  // and the missing picture give further down.
  EXPECT_EQ(CQXAEFilterUtilities::FindSource(layers[1], sources), nullptr);
  // A mask record answers only to its mask id.
  EXPECT_EQ(CQXAEFilterUtilities::FindSource(layers[2], sources), nullptr);
  EXPECT_TRUE(sources[1].hasMaskId);
  EXPECT_EQ(sources[1].maskId, 3);
  EXPECT_TRUE(sources[1].asset->IsLoaded());
  // The registered template is reused, not registered again.
  EXPECT_EQ(CQXAEFilterUtilities::FindSource(layers[3], sources)->asset, child);
  EXPECT_EQ(CQXAEFilterUtilities::FindSource(layers[4], sources), nullptr);
  EXPECT_EQ(CQXAEFilterUtilities::FindSource(layers[5], sources)->asset, nullptr);
  const CQXAEFilterUtilities::SourceRecord* missing = CQXAEFilterUtilities::FindSource(layers[6], sources);
  // A picture that can't be loaded still keeps its record, so the layer finds its source and has
  // to cope with a null asset.
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->asset, nullptr);
  EXPECT_TRUE(log.Contains("Failed to create AE texture asset [missing.png]"));
}

TEST_F(LayerSources, ATemplateOfARemoteCatalogueNamesItsSourcesInsideThatCatalogue) {
  const auto catalog = std::make_shared<SourceNamingCatalog>();
  ASSERT_TRUE(Assets().AddAsset(catalog));
  const std::string id = std::to_string(catalog->GetCatalogID());
  const aefilter::AELayout layout = CompositionMessage(
      "layer { id: 1 sourceid: 1 } layer { id: 2 sourceid: 2 }",
      "sources { uid: 1 srctype: AE_IMAGE_SRC name: 'logo.png' width: 8 height: 4 }" " sources { uid: 2 srctype: AE_COMP_SRC name: 'menu.layout' }");
  const auto& layers = layout.activecomp().layer();
  qxtest::LogCapture log;

  CQXAEFilterUtilities::SourceList sources;
  CQXAEFilterUtilities::LoadSources(layout, sources,
                                    CQXString("catalog://" + id + ":abs/assets/layout/default/screen.layout"));
  const CQXAEFilterUtilities::SourceRecord* nested = CQXAEFilterUtilities::FindSource(layers[1], sources);
  ASSERT_NE(nested, nullptr);
  ASSERT_NE(nested->asset, nullptr);
  // The prefix comes from the path given to LoadSources: its catalogue ID is kept, while "abs" and
  // the folders give way to "rel" and the source's own name.
  EXPECT_EQ(nested->asset->GetName().GetStdString(), "catalog://" + id + ":rel/menu.layout");
  // The picture is none of the asset folder's: its failure names it as the template did.
  EXPECT_TRUE(log.Contains("Failed to create AE texture asset [catalog://" + id + ":rel/logo.png]"));

  // A catalogue path of a catalogue the manager does not hold, and a path of the asset folder,
  // leave the names as written.
  for (const std::string& path :
       {std::string("catalog://") + id + "9:abs/assets/layout/default/screen.layout", std::string("screen.layout")}) {
    // A fresh capture for each path, so that a message from the first pass can't satisfy the check
    // in the second.
    qxtest::LogCapture plainLog;
    CQXAEFilterUtilities::SourceList plain;
    CQXAEFilterUtilities::LoadSources(layout, plain, CQXString(path));
    EXPECT_TRUE(plainLog.Contains("Failed to create AE texture asset [logo.png]")) << path;
  }
}

TEST_F(LayerSources, MasksTakeTheirTextureByMaskId) {
  InstallImage("mask.png", 8, 4, "white");
  Rescan();
  std::unique_ptr<CQXSceneView> view =
      Build("layer { id: 1 mask { is_closed: true mask_source_id: 3 } mask { is_closed: false mask_source_id: 9 } }",
            "sources { uid: 3 srctype: AE_MASK_SRC name: 'mask.png' }");
  CQXSceneNode* node = view->GetChild(0);
  // Both masks are kept, also the one whose id 9 matches no source; the calls to GetMask below
  // need the two to exist.
  ASSERT_EQ(node->GetMaskCount(), 2);
  const CQXMask* found = node->GetMask(0);
  ASSERT_NE(found->GetMaterial(), nullptr);
  EXPECT_EQ(found->GetMaterial()->GetTexture(0), Assets().GetAsset(CQXString("mask.png")));
  EXPECT_EQ(found->GetMaterial()->GetShaderProgram()->GetName(), QxSystemAssetName::PROGRAM_3D_RGB);
  // The mask source gives no width or height, so 8 × 4 can only come from the picture itself.
  EXPECT_EQ(glm::vec2(found->GetMesh()->GetMatrix()[0][0], found->GetMesh()->GetMatrix()[1][1]), glm::vec2(8.0f, 4.0f));
  // No mask source of that id: the mask stays as made, drawing nothing.
  EXPECT_EQ(node->GetMask(1)->GetMaterial(), nullptr);
  EXPECT_EQ(node->GetMask(1)->GetMesh(), nullptr);
}

TEST_F(LayerSources, NinePatchesDrawTheirPictureOrACheckerboard) {
  // An 18 × 18 picture in a clear frame with one stretch mark on the top and the left edge.
  const std::string drawable = (m_assets.Path() / "drawable/default").string();
  // The border turns 18 × 18 into 20 × 20, which puts row 0 and column 0 in the clear frame; the
  // two black points at (9, 0) and (0, 9) are the stretch marks.
  ASSERT_EQ(
      qxtest::Run(
          "convert -size 18x18 xc:red -bordercolor none -border 1 -fill black -draw 'point 9,0'" " -draw 'point 0,9' " +
          qxtest::ShellQuote(drawable + "/marked.9.png"))
          .status,
      0);
  // The same 20 × 20 as the marked picture but without a frame or marks, so the missing marks are
  // what sends it to the checkerboard.
  InstallImage("plain.png", 20, 20, "red");
  Rescan();
  qxtest::LogCapture log;
  std::unique_ptr<CQXSceneView> view = Build(
      "layer { id: 1 name: 'marked' sourceid: 1 } layer { id: 2 name: 'plain' sourceid: 2 }",
      "sources { uid: 1 srctype: AE_IMAGE_NPATCH_SRC name: 'marked.9.png' width: 60 height: 40 }" " sources { uid: 2 srctype: AE_IMAGE_NPATCH_SRC name: 'plain.png' width: 60 height: 40 }");
  EXPECT_TRUE(view->GetChild(0)->IsNinePatch());
  EXPECT_EQ(TextureOf(view->GetChild(0)), Assets().GetAsset(CQXString("marked.9.png")));
  EXPECT_FALSE(view->GetChild(1)->IsNinePatch());
  EXPECT_EQ(TextureOf(view->GetChild(1))->GetName(), QxSystemAssetName::CHECKERBOARD_TEXTURE);
  // The placeholder keeps the 60 × 40 of the source, not the 20 × 20 of the picture it stands in
  // for.
  EXPECT_EQ(QuadSize(view->GetChild(1)), glm::vec2(60.0f, 40.0f));
  // Exactly one message for two patches shows that the marked one was accepted.
  EXPECT_EQ(log.Count("Failed to init N-Patch asset. A checkerboard pattern will be created as a placeholder."), 1u);
}

// A 40 × 10 sheet of four 10 × 10 frames. The counts of a downloaded file are not trusted: no
// frame count or rate, or more frames than the sheet holds, show the sheet without an animation.
TEST_F(LayerSources, SpritesPlayTheirFramesOrShowTheSheetWhenTheCountsCannotBe) {
  InstallImage("sheet.png", 40, 10, "green");
  Rescan();
  struct Case {
    // The frames expected to play; an empty list means that the counts are refused and no
    // animation is made.
    const char* counts;
    std::vector<int32_t> frames;
  };
  // The sheet has room for 40 / 10 = 4 frames, so the first row just fits and the last, with 9,
  // does not. The rows between lack a frame count or a rate, or have a negative rate.
  const Case cases[] = {
      {"numberOfFrames: 4 fps: 10 loops: 2", {0, 1, 2, 3}},
      {"fps: 10", {}},
      {"numberOfFrames: 4", {}},
      {"numberOfFrames: 4 fps: -5", {}},
      {"numberOfFrames: 9 fps: 10", {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.counts);
    qxtest::LogCapture log;
    std::unique_ptr<CQXSceneView> view =
        Build("layer { id: 1 sourceid: 1 }",
              std::string("sources { uid: 1 srctype: AE_SPRITE_SRC name: 'sheet.png' width: 10 height: 10 ") +
                  test.counts + " }");
    // The cast must succeed for refused counts too: the node remains a sprite node and merely has
    // no current animation.
    auto* sprite = QxRuntimeCast<CQXSpriteSceneNode>(view->GetChild(0));
    ASSERT_NE(sprite, nullptr);
    const CQXSpriteSceneNode::SpriteAnimation* animation = sprite->GetCurrentAnimation();
    if (test.frames.empty()) {
      EXPECT_EQ(animation, nullptr);
      EXPECT_TRUE(log.Contains("it is shown without an animation."));
      // The mesh shows that the sheet is still drawn when its animation is dropped.
      EXPECT_NE(sprite->GetMesh(), nullptr);
    } else {
      ASSERT_NE(animation, nullptr);
      EXPECT_EQ(animation->frames, test.frames);
      EXPECT_EQ(animation->framesPerSecond, 10u);
      EXPECT_EQ(animation->repeatCount, 2);
    }
  }
}

// Fonts resolve inside the asset folder (the assets path and the file name joined as they stand)
// and are registered once per name; a file name that is absolute or climbs out is refused.
TEST_F(LayerSources, FontsAreRegisteredOnceFromInsideTheAssetFolder) {
  InstallFont();
  CQXTextEngine* engine = m_framework->GetTextEngine();
  // Loads font sources through a composition without layers. Fonts leave no source record, hence
  // the empty list, so their effect is checked through the text engine instead.
  const auto load = [](const std::string& sources) {
    CQXAEFilterUtilities::SourceList records;
    CQXAEFilterUtilities::LoadSources(CompositionMessage("", sources), records, CQXString());
    EXPECT_TRUE(records.empty());
  };
  qxtest::LogCapture log;
  load(
      "sources { uid: 1 srctype: AE_FONT_SRC name: 'Probe Sans' file_name: 'fonts/DejaVuSans.ttf' style_name: 'Book' }");
  const int32_t id = engine->GetFontIdByName(CQXString("Probe Sans"));
  EXPECT_NE(id, -1);
  // This file does not exist, yet nothing fails: the name is already registered, so the first font
  // and its id stay in use.
  load("sources { uid: 1 srctype: AE_FONT_SRC name: 'Probe Sans' file_name: 'fonts/elsewhere.ttf' }");
  EXPECT_EQ(engine->GetFontIdByName(CQXString("Probe Sans")), id);
  // Has to come before the next load, which logs this very text for the font "Gone" into the same
  // capture.
  EXPECT_FALSE(log.Contains("has failed"));

  // "Up" enters one folder and climbs two, ending above the asset folder. "Rooted" names the file
  // InstallFont copied from, which exists, so it is refused for its path. "Gone" stays inside the
  // folder but has no file, so it gets the ordinary loading failure.
  load("sources { uid: 1 srctype: AE_FONT_SRC name: 'Up' file_name: 'fonts/../../DejaVuSans.ttf' }"
       " sources { uid: 2 srctype: AE_FONT_SRC name: 'Rooted' file_name: '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf' }"
       " sources { uid: 3 srctype: AE_FONT_SRC name: 'Gone' file_name: 'fonts/gone.ttf' }");
  EXPECT_TRUE(log.Contains("Font file [fonts/../../DejaVuSans.ttf] of font [Up] is outside the asset folder."));
  EXPECT_TRUE(log.Contains(
      "Font file [/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf] of font [Rooted] is outside the asset folder."));
  EXPECT_TRUE(log.Contains("Loading font [Gone] has failed."));
  // An id of -1 means that the engine knows no font of that name, so neither a refused path nor a
  // failed load leaves a name behind.
  for (const char* name : {"Up", "Rooted", "Gone"}) EXPECT_EQ(engine->GetFontIdByName(CQXString(name)), -1) << name;
}

}  // namespace
