// The image view: its picture shaped by every scale mode and repeat mode, the transition timelines
// it plays between placeholder, picture and failure, the outgoing node during a swap, Reset, and
// pictures loaded by URL from files and from a Python http.server on 127.0.0.1 (PNGs and a JPEG
// made by ImageMagick at test time, decoded by the engine's decoders).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat3x3.hpp>

#include "../../asset/QxImageFixtureSupport.h"
#include "../../network/QxNetworkTestPeer.h"
#include "../QxSceneViewTestSupport.h"
#include "QxLogCapture.h"
#include "QxTestFixtures.h"
#include "asset/core/QxAssetLoader.h"
#include "asset/decoders/QxAssetDecoderImage.h"
#include "asset/decoders/QxImageDecoderJPG.h"
#include "asset/gpu/QxAssetTexture.h"
#include "bitmap/QxBitmap.h"
#include "gpu/QxHardwareAssetData.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "renderer/QxMeshFactory.h"
#include "renderer/QxRenderSystem.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/nodes/QxTextSceneNode.h"
#include "view/image/QxImageView.h"

namespace {

using Events = std::vector<std::string>;

// The bitmap is given a size and its pixels are left alone, because the tests that use it look at
// dimensions, wrap mode and identity. The size check is an EXPECT because gtest's ASSERT macros
// cannot be used in a function that returns a value.
std::shared_ptr<CQXAssetTexture> Texture(int width, int height) {
  auto bitmap = std::make_shared<CQXBitmap>();
  EXPECT_TRUE(bitmap->Create(width, height));
  auto texture = std::make_shared<CQXAssetTexture>();
  texture->SetBitmap(bitmap);
  return texture;
}

// "ImageNode": a quad of the rectangle at the pivot, showing the placeholder (none: a solid).
void AddImageNode(CQXSceneView& root, float width, float height,
                  const std::shared_ptr<CQXAssetTextureBase>& placeholder) {
  // The node is fully set up before it joins the tree, as AddChild takes ownership through
  // std::move and leaves this pointer null. Any further setup must go above that call, or find the
  // node again by name as the layout test does.
  auto node = std::make_unique<CQXSceneNode>(CQXString("ImageNode"));
  node->SetSceneManager(root.GetSceneManager());
  auto material = std::make_shared<CQXMaterial>();
  if (placeholder != nullptr) material->SetTexture(0, placeholder);
  node->SetMaterial(material, 0);
  node->SetMesh(CQXRenderSystem::GetInstance()->GetMeshFactory()->CreateQuadMesh(true, glm::vec2(width, height)));
  // The pivot at the middle is what the expected offsets are measured from: in a 100 × 100
  // rectangle it is (50, 50), so a picture 50 high that is centred on it starts at 50 - 25 = 25.
  node->SetPivot(glm::vec3(width / 2.0f, height / 2.0f, 0.0f));
  root.AddChild(std::move(node));
}

// The timelines a view starts, as "Name>" (forward) and "Name<" (reversed).
class TimelineLog : public CQXSignalHandler {
 public:
  // The connected lambdas hold this, so they must be gone before the log is. Tests declare the log
  // after the view, which means the log dies first while the view's signals still exist.
  ~TimelineLog() override { DisconnectAll(); }
  void Watch(CQXImageView& view) {
    for (const char* name :
         {"ImageSwap", "ImageSet", "ImageSetFailure", "ImageSetRecovery", "ImageSwapRecovery", "ImageSwapFailure"}) {
      // A timeline the template has no marker for comes back null and is skipped, so one Watch
      // call suits templates with any subset of the six names.
      CQXAbstractTimeline* timeline = view.GetTimeline(CQXString(name), CQXSceneView::Auto);
      if (timeline == nullptr) continue;
      // The lambdas run long after this loop step has ended, so each keeps its own copy of the
      // name.
      const std::string marker(name);
      timeline->StartedForward.Connect(*this, [this, marker] { events.push_back(marker + ">"); });
      timeline->StartedReverse.Connect(*this, [this, marker] { events.push_back(marker + "<"); });
    }
  }
  Events events;
};

// Keeps the change codes in the order they arrive, repeats included, so a test can show both that
// a change was reported and that setting the same value again was not.
class ObserverLog : public IQXSceneNodeObserver {
 public:
  void OnNodeChanged(CQXSceneNode*, int32_t code) override { codes.push_back(code); }
  std::vector<int32_t> codes;
};

// The defaults describe an unshifted picture with an identity texture matrix, so the expectation
// tables can leave out the uv part when the whole picture is shown once.
struct Geometry {
  glm::vec2 size{0.0f};
  glm::vec2 offset{0.0f};
  // u-scale, v-scale, u-offset, v-offset.
  glm::vec4 uv{1.0f, 1.0f, 0.0f, 0.0f};
};

// Reads the scale from the diagonals and the translation from the last columns, as glm matrices
// are indexed column first. With uv {0.5, 1, 0.25, 0}, u runs from 0.25 to 0.75 across the mesh:
// the middle half of the picture. The node needs a mesh and a material in slot 0, as neither is
// checked here.
Geometry GeometryOf(const CQXSceneNode& node) {
  Geometry geometry;
  const glm::mat4& matrix = node.GetMesh()->GetMatrix();
  geometry.size = {matrix[0][0], matrix[1][1]};
  geometry.offset = {matrix[3][0], matrix[3][1]};
  const glm::mat3& uv = node.GetMaterial(0)->GetTextureMatrix(0);
  geometry.uv = {uv[0][0], uv[1][1], uv[2][0], uv[2][1]};
  return geometry;
}

// The values come from divisions such as 50 / 3, so they are compared with a tolerance. Texture
// entries get the tighter one because they are fractions of a picture, while sizes and offsets run
// into the hundreds.
void ExpectGeometry(const Geometry& actual, const Geometry& expected) {
  EXPECT_NEAR(actual.size.x, expected.size.x, 1e-4f);
  EXPECT_NEAR(actual.size.y, expected.size.y, 1e-4f);
  EXPECT_NEAR(actual.offset.x, expected.offset.x, 1e-4f);
  EXPECT_NEAR(actual.offset.y, expected.offset.y, 1e-4f);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(actual.uv[i], expected.uv[i], 1e-5f) << "texture matrix entry " << i;
}

// Shared base of the image view tests: ImageTemplate describes a view, Make builds and initialises
// one, and Settle lets its transitions finish so that the next step starts from rest.
class ImageViewTest : public qxtest::SceneViewFixture {
 protected:
  // A template of a rectangle × rectangle image node, with the markers given.
  std::shared_ptr<qxtest::FakeViewTemplate> ImageTemplate(float width = 100.0f, float height = 100.0f,
                                                          std::shared_ptr<CQXAssetTextureBase> placeholder = nullptr,
                                                          const std::vector<std::string>& markers = {}) {
    auto description = Template(width, height);
    // The captures are copies because the lambda outlives this call: it runs when Make builds the
    // tree. A description can therefore be kept, changed and built again, as the settings test
    // does.
    description->build = [=](CQXSceneView& root) { AddImageNode(root, width, height, placeholder); };
    // Without markers the store is left as Template made it, and the view then has none of the
    // transition timelines.
    if (!markers.empty()) {
      std::vector<std::pair<std::string, std::map<CQXString, CQXString>>> list;
      for (const std::string& marker : markers) list.push_back({marker, {}});
      description->store = qxtest::MarkerStore(list);
    }
    return description;
  }
  // A view built from the template and initialised; Init's result in *initialised.
  std::unique_ptr<CQXImageView> Make(const std::shared_ptr<qxtest::FakeViewTemplate>& description,
                                     bool* initialised = nullptr) {
    // BuildTree has to come before Init, since Init looks for the "ImageNode" the build adds. A
    // caller that passes no result pointer gets a test failure when Init fails; one that passes it
    // judges the result itself.
    auto view = std::make_unique<CQXImageView>();
    view->SetName("image");
    EXPECT_TRUE(view->BuildTree(m_manager.get(), qxtest::TemplateAsset(description), 0));
    const bool done = view->Init();
    if (initialised != nullptr) {
      *initialised = done;
    } else {
      EXPECT_TRUE(done);
    }
    return view;
  }
  // Runs the clock until no timeline of the view runs.
  void Settle(CQXImageView& view) {
    // The check comes before the clock update, so a view with nothing running returns without
    // advancing time. The limit of 100 frames turns a timeline that never stops into a test
    // failure instead of a hang.
    for (int frame = 0; frame < 100; ++frame) {
      bool running = false;
      for (const auto& [name, timeline] : view.GetTimelines()) running = running || timeline->IsRunning();
      if (!running) return;
      m_clock.Update();
    }
    ADD_FAILURE() << "the transitions do not end";
  }
  // A missing node or material gives null, so a comparison with the expected texture fails cleanly
  // instead of crashing the test.
  static std::shared_ptr<CQXAssetTextureBase> TextureOf(const CQXSceneNode* node) {
    return node != nullptr && node->GetMaterial(0) != nullptr ? node->GetMaterial(0)->GetTexture(0) : nullptr;
  }
};

// Every scale mode with each repeat mode, in a 100 × 100 rectangle pivoted at its middle: the
// mesh's size and offset and the texture matrix, and the texture's wrap mode. Tile, Mirror and
// Clamp share the geometry of "a repeat mode set", and differ only in how the texture wraps.
TEST_F(ImageViewTest, ScaleAndRepeatModesShapeTheMeshAndTextureMatrix) {
  struct Case {
    const char* scaleMode;
    glm::ivec2 texture;
    Geometry plain;     // repeat "none"
    Geometry repeated;  // any other repeat mode
  };
  const float third = 1.0f / 3.0f;
  // Fill scales 50 × 300 by 2 to 100 × 600, so 1/6 of the height shows, starting at (1 - 1/6) / 2
  // = 5/12. Fit shrinks 200 × 100 to 100 × 50. With a repeat mode the mesh covers the whole
  // rectangle instead, and v runs from -0.5 to 1.5 (scale 2, offset -0.5), which keeps one copy
  // centred and lets the wrap mode fill the rest. With overflow and a repeat mode, each axis takes
  // the larger of picture and rectangle. The mixed case in the mode names checks that case does
  // not matter.
  const Case cases[] = {
      {"stretch", {200, 100}, {{100, 100}, {0, 0}}, {{100, 100}, {0, 0}}},
      {"fill", {200, 100}, {{100, 100}, {0, 0}, {0.5f, 1, 0.25f, 0}}, {{100, 100}, {0, 0}, {0.5f, 1, 0.25f, 0}}},
      {"Fill",
       {50, 300},
       {{100, 100}, {0, 0}, {1, 1 / 6.0f, 0, 5 / 12.0f}},
       {{100, 100}, {0, 0}, {1, 1 / 6.0f, 0, 5 / 12.0f}}},
      {"fill-with-overflow", {200, 100}, {{200, 100}, {-50, 0}}, {{200, 100}, {-50, 0}}},
      {"fill-with-overflow", {50, 300}, {{100, 600}, {0, -250}}, {{100, 600}, {0, -250}}},
      {"fit", {200, 100}, {{100, 50}, {0, 25}}, {{100, 100}, {0, 0}, {1, 2, 0, -0.5f}}},
      {"FIT", {50, 300}, {{50.0f / 3.0f, 100}, {125.0f / 3.0f, 0}}, {{100, 100}, {0, 0}, {6, 1, -2.5f, 0}}},
      {"actual-size",
       {50, 300},
       {{50, 100}, {25, 0}, {1, third, 0, third}},
       {{100, 100}, {0, 0}, {2, third, -0.5f, third}}},
      {"original-size",
       {200, 100},
       {{100, 100}, {0, 0}, {0.5f, 1, 0.25f, 0}},
       {{100, 100}, {0, 0}, {0.5f, 1, 0.25f, 0}}},
      {"actual-size-with-overflow", {50, 300}, {{50, 300}, {25, -100}}, {{100, 300}, {0, -100}, {2, 1, -0.5f, 0}}},
      // A half pixel is dropped: 101 wide about a pivot at 50 starts at 0.
      {"actual-size-with-overflow", {101, 40}, {{101, 40}, {0, 30}}, {{101, 100}, {0, 0}, {1, 2.5f, 0, -0.75f}}},
  };
  struct Repeat {
    const char* text;
    CQXImageView::RepeatMode mode;
    int32_t wrap;
  };
  // None and Clamp both expect wrap 0, so the wrap mode cannot tell them apart; the mesh and
  // texture matrix do, in the rows where plain and repeated differ.
  const Repeat repeats[] = {{"none", CQXImageView::None, 0},
                            {"TILE", CQXImageView::Tile, 2},
                            {"mirror", CQXImageView::Mirror, 1},
                            {"clamp", CQXImageView::Clamp, 0}};
  for (const Case& c : cases) {
    for (const Repeat& repeat : repeats) {
      SCOPED_TRACE(std::string(c.scaleMode) + " " + std::to_string(c.texture.x) + "x" + std::to_string(c.texture.y) +
                   " repeat " + repeat.text);
      // Each combination gets a new description and view, so no earlier picture or mode can affect
      // the result. The modes go in as template text, which puts Init's parsing under test along
      // with the geometry.
      auto description = ImageTemplate();
      description->properties = {{"scale-mode", c.scaleMode}, {"repeat-mode", repeat.text}};
      std::unique_ptr<CQXImageView> view = Make(description);
      EXPECT_EQ(view->GetRepeatMode(), repeat.mode);
      const std::shared_ptr<CQXAssetTexture> texture = Texture(c.texture.x, c.texture.y);
      view->SetImageAsset(texture, false);
      CQXSceneNode* image = view->GetImageNode();
      ASSERT_NE(image, nullptr);
      ExpectGeometry(GeometryOf(*image), repeat.mode == CQXImageView::None ? c.plain : c.repeated);
      const CQXAABB& box = image->GetMesh()->GetBoundingBox();
      const Geometry& expected = repeat.mode == CQXImageView::None ? c.plain : c.repeated;
      // The box is compared with the size alone, without the offset: a 200 wide overflow at -50
      // has its maximum at 200, not at 150.
      EXPECT_NEAR(box.GetMax().x, expected.size.x, 1e-4f);
      EXPECT_NEAR(box.GetMax().y, expected.size.y, 1e-4f);
      // The depth scale is not part of Geometry, so it is checked on its own. It stays the same in
      // every mode.
      EXPECT_NEAR(image->GetMesh()->GetMatrix()[2][2], 0.1f, 1e-6f);
      EXPECT_EQ(texture->GetTextureParameters().wrapS, repeat.wrap);
      EXPECT_EQ(texture->GetTextureParameters().wrapT, repeat.wrap);
    }
  }
}

// Stretch and Fill show the picture in the authored rectangle whatever the template's material
// holds, on the image node and, for the picture before, on the outgoing node.
TEST_F(ImageViewTest, StretchAndFillKeepTheAuthoredRectangle) {
  for (const bool placeholder : {false, true}) {
    for (const char* mode : {"stretch", "fill"}) {
      SCOPED_TRACE(std::string(mode) + (placeholder ? " over a placeholder" : " over a solid"));
      // Neither 64 × 32 nor 640 × 360 has the 3:2 shape of the 300 × 200 rectangle, so a size
      // taken from either picture instead of from the template would show up.
      auto description = ImageTemplate(300.0f, 200.0f, placeholder ? Texture(64, 32) : nullptr);
      description->properties = {{"scale-mode", mode}};
      std::unique_ptr<CQXImageView> view = Make(description);
      view->SetImageAsset(Texture(640, 360), false);
      const Geometry image = GeometryOf(*view->GetImageNode());
      EXPECT_EQ(image.size, glm::vec2(300.0f, 200.0f));
      EXPECT_EQ(image.offset, glm::vec2(0.0f));
      CQXSceneNode* outgoing = view->FindNode(CQXString("ImageNode-Outgoing"));
      ASSERT_NE(outgoing, nullptr);
      // Over a solid there is no picture before the first one, so the outgoing node's geometry is
      // checked here only when the template had a placeholder.
      if (placeholder) {
        EXPECT_EQ(GeometryOf(*outgoing).size, glm::vec2(300.0f, 200.0f));
      }
      // A second picture: the outgoing node shows the first in the rectangle too.
      view->SetImageAsset(Texture(50, 300), false);
      EXPECT_EQ(GeometryOf(*view->GetImageNode()).size, glm::vec2(300.0f, 200.0f));
      EXPECT_EQ(GeometryOf(*outgoing).size, glm::vec2(300.0f, 200.0f));
      // The width tells the two pictures apart: 640 is the first, 50 would be the one just set.
      EXPECT_EQ(TextureOf(outgoing)->GetWidth(), 640);
    }
  }
}

TEST_F(ImageViewTest, ModeChangesReshapeTheShownPictureAndAreReportedOnce) {
  // The manager gets the address of this local, so it has to be detached again before the test
  // returns.
  ObserverLog observer;
  m_manager->SetNodeObserver(&observer);
  std::unique_ptr<CQXImageView> view = Make(ImageTemplate());
  EXPECT_EQ(view->GetScaleMode(), CQXImageView::Fill);
  EXPECT_EQ(view->GetRepeatMode(), CQXImageView::None);
  view->SetImageAsset(Texture(200, 100), false);
  // Drops whatever building the view and showing the first picture reported, so that the lists
  // below hold the codes of the calls that follow and nothing else.
  observer.codes.clear();
  view->SetScaleMode(CQXImageView::Fit);
  // The second call sets the mode already in force and must add no second code.
  view->SetScaleMode(CQXImageView::Fit);
  ExpectGeometry(GeometryOf(*view->GetImageNode()), {{100, 50}, {0, 25}});
  view->SetRepeatMode(CQXImageView::Tile);
  view->SetRepeatMode(CQXImageView::Tile);
  ExpectGeometry(GeometryOf(*view->GetImageNode()), {{100, 100}, {0, 0}, {1, 2, 0, -0.5f}});
  // The two SetRepeatMode calls come before this check, so the single entry also shows that a
  // repeat mode change is not reported to the observer, although it reshapes the mesh.
  EXPECT_EQ(observer.codes, std::vector<int32_t>{QxNodeScaleModeChanged});
  // Mipmapping reaches the shown texture at once; a tiled 200 × 100 texture is warned about only
  // when asked.
  view->SetMipmapping(true);
  EXPECT_TRUE(TextureOf(view->GetImageNode())->GetMipmapping());
  {
    qxtest::LogCapture log;
    // Tile is in force and neither 200 nor 100 is a power of two, so this call logs the warning.
    view->CheckRepeatTextureSize();
    EXPECT_EQ(
        log.Count(
            "Image repeat mode RepeatMode::Tile or RepeatMode::Mirror set with non-power-of-two texture " "size. The image may fail to render on some devices. It is recommended to use power-of-two " "texture sizes along with RepeatMode::Tile or RepeatMode::Mirror repeat modes."),
        1u);
    // 256 and 64 are both powers of two, so Tile gives no warning here. Below, the 200 × 100
    // picture returns under Clamp, which gives none either, and the count stays at one.
    view->SetImageAsset(Texture(256, 64), false);
    view->CheckRepeatTextureSize();
    view->SetRepeatMode(CQXImageView::Clamp);
    view->SetImageAsset(Texture(200, 100), false);
    view->CheckRepeatTextureSize();
    EXPECT_EQ(log.Count("Image repeat mode"), 1u);
  }

  view->StoreImageUrl(CQXUrl(CQXString("http://127.0.0.1/a.png")));
  view->StoreImageUrl(CQXUrl(CQXString("http://127.0.0.1/a.png")));
  // The list still starts with the earlier scale mode code, as it was not cleared, and two equal
  // URLs add one entry. The extra parentheses keep the comma inside the braces from splitting the
  // macro's arguments.
  EXPECT_EQ(observer.codes, (std::vector<int32_t>{QxNodeScaleModeChanged, QxNodeImageUrlChanged}));
  EXPECT_EQ(view->GetImageUrl().ToString(), "http://127.0.0.1/a.png");
  // The observer is declared before the view and so outlives it, but the manager belongs to the
  // fixture and would be left with a pointer to a dead local.
  m_manager->SetNodeObserver(nullptr);
}

TEST_F(ImageViewTest, InitNeedsARenderableImageNodeAndDefaultsUnknownSettings) {
  {
    qxtest::LogCapture log;
    // Starts as true so that the false expected below can only have come from Init.
    bool initialised = true;
    Make(Template(100.0f, 100.0f), &initialised);
    EXPECT_FALSE(initialised);
    EXPECT_EQ(log.Count("Missing \"ImageNode\" node"), 1u);
  }
  {
    qxtest::LogCapture log;
    auto description = Template(100.0f, 100.0f);
    // A node with the right name but with neither mesh nor material gets past the lookup and fails
    // the next check, with a message of its own.
    description->children = {qxtest::TemplateChild("ImageNode")};
    bool initialised = true;
    Make(description, &initialised);
    EXPECT_FALSE(initialised);
    EXPECT_TRUE(log.Contains(
        "\"ImageNode\" must be a renderable type (meaning it has a material and a mesh) such as an " "image or a solid. It is of type CQXSceneNode"));
  }
  qxtest::LogCapture log;
  auto description = ImageTemplate();
  description->children = {qxtest::TemplateChild("backdrop")};
  // An unknown value is no reason for Init to fail: Make is called without a result pointer here
  // and so expects success. Each setting falls back to its default and logs one line.
  description->properties = {{"mipmapping", "maybe"}, {"scale-mode", "zoom"}, {"repeat-mode", "wallpaper"}};
  std::unique_ptr<CQXImageView> view = Make(description);
  EXPECT_FALSE(view->IsMipmappingEnabled());
  EXPECT_EQ(view->GetScaleMode(), CQXImageView::Fill);
  EXPECT_EQ(view->GetRepeatMode(), CQXImageView::None);
  for (const char* line : {"Unrecognized value for 'mipmapping' [maybe], defaulting to 'disabled'.",
                           "Unrecognized value for 'scale-mode' [zoom], defaulting to 'fill'.",
                           "Unrecognized value for 'repeat-mode' [wallpaper], defaulting to 'none'"})
    EXPECT_EQ(log.Count(line), 1u) << line;
  // The outgoing node is made just before the image node, and hidden.
  ASSERT_EQ(view->GetChildCount(), 3u);
  // The backdrop shows that the outgoing node goes in directly before the image node and not at
  // the front of the children, which would put it behind everything else.
  EXPECT_EQ(view->GetChild(0)->GetName(), "backdrop");
  EXPECT_EQ(view->GetChild(1)->GetName(), "ImageNode-Outgoing");
  EXPECT_EQ(view->GetChild(2), view->GetImageNode());
  EXPECT_FALSE(view->GetChild(1)->IsVisible());
  // The image node draws from a mesh of its own, in the template's geometry.
  const std::shared_ptr<CQXMesh> mesh = view->GetImageNode()->GetMesh();
  EXPECT_EQ(mesh->GetMatrix()[0][0], 100.0f);

  // Assigning the whole map also removes the two bad modes from before, so this view has
  // mipmapping as its one setting.
  description->properties = {{"mipmapping", "enabled"}};
  view = Make(description);
  EXPECT_TRUE(view->IsMipmappingEnabled());
  const std::shared_ptr<CQXAssetTexture> texture = Texture(8, 8);
  view->SetImageAsset(texture, false);
  EXPECT_TRUE(texture->GetMipmapping());
}

// Which timeline each move between placeholder, picture and failure plays, by the markers the
// template has. A failure comes from an empty URL, which the download helper fails at once.
TEST_F(ImageViewTest, TransitionsPlayTheFirstTimelineThatExists) {
  // One row is a template and a walk through it: the markers it has, the state Init leaves the
  // view in, the moves made, and the timelines expected over the whole walk. Rows with an ImageSet
  // marker start at Placeholder, the others at Image.
  struct Case {
    std::vector<std::string> markers;
    CQXImageView::TransitionState initial;
    // "picture" or "failure", in order.
    std::vector<std::string> steps;
    Events played;
  };
  // Coming back from a placeholder failure, ImageSetRecovery is tried first, then ImageSetFailure
  // reversed, then ImageSet. In the first row the second picture plays nothing, as it would need
  // ImageSwap. From Image, a failure plays ImageSwapFailure, or ImageSwapRecovery reversed when
  // that is what exists. A move without a timeline still changes the state, as the third row
  // shows: after "ImageSet>" its three further steps play nothing.
  const Case cases[] = {
      {{"ImageSet", "ImageSetFailure", "ImageSetRecovery"},
       CQXImageView::Placeholder,
       {"failure", "picture", "picture"},
       {"ImageSetFailure>", "ImageSetRecovery>"}},
      {{"ImageSet", "ImageSetFailure"},
       CQXImageView::Placeholder,
       {"failure", "picture"},
       {"ImageSetFailure>", "ImageSetFailure<"}},
      {{"ImageSet"}, CQXImageView::Placeholder, {"picture", "failure", "failure", "picture"}, {"ImageSet>"}},
      {{"ImageSet"}, CQXImageView::Placeholder, {"failure", "picture"}, {"ImageSet>"}},
      {{"ImageSwap"}, CQXImageView::Image, {"picture", "picture", "failure"}, {"ImageSwap>", "ImageSwap>"}},
      {{"ImageSwap", "ImageSwapRecovery"},
       CQXImageView::Image,
       {"failure", "picture"},
       {"ImageSwapRecovery<", "ImageSwapRecovery>"}},
      {{"ImageSwap", "ImageSwapFailure"},
       CQXImageView::Image,
       {"failure", "failure", "picture"},
       {"ImageSwapFailure>", "ImageSwapFailure<"}},
      {{}, CQXImageView::Image, {"failure", "picture"}, {}},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& marker : c.markers) name += marker + " ";
    SCOPED_TRACE("markers: " + name);
    std::unique_ptr<CQXImageView> view = Make(ImageTemplate(100.0f, 100.0f, nullptr, c.markers));
    EXPECT_EQ(view->GetTransitionState(), c.initial);
    TimelineLog log;
    log.Watch(*view);
    std::vector<std::string> failures;
    // These handlers are connected through the log as well, so its destructor disconnects them
    // together with the timeline handlers.
    view->ImageFailed.Connect(log, [&](const CQXString& message) { failures.push_back(message.GetStdString()); });
    int assigned = 0;
    view->ImageAssigned.Connect(log, [&] { ++assigned; });
    qxtest::LogCapture lines;
    int pictures = 0;
    for (const std::string& step : c.steps) {
      if (step == "picture") {
        view->SetImageAsset(Texture(16, 16), false);
        EXPECT_EQ(view->GetTransitionState(), CQXImageView::Image);
        ++pictures;
      } else {
        // Read before the call, because the kind of failure depends on where the view was: from
        // Placeholder it becomes PlaceholderFailure, from a shown picture Failure.
        const CQXImageView::TransitionState before = view->GetTransitionState();
        // No event loop runs here. The state checked next has already changed when SetImageUrl
        // returns.
        view->SetImageUrl(CQXUrl());
        EXPECT_EQ(view->GetTransitionState(),
                  before == CQXImageView::Placeholder ? CQXImageView::PlaceholderFailure : CQXImageView::Failure);
      }
      // Each move starts with no timeline running, so the events of one step cannot be mixed with
      // those of a transition that is still playing.
      Settle(*view);
    }
    EXPECT_EQ(log.events, c.played);
    // ImageAssigned fires once per picture, including the pictures whose move had no timeline to
    // play.
    EXPECT_EQ(assigned, pictures);
    // The message puts the URL between "url: " and " Failure Type", and with an empty one the two
    // spaces meet.
    for (const std::string& failure : failures)
      EXPECT_EQ(failure, "Image download failed on image url:  Failure Type:0");
    // A move whose timelines are all missing is only noted.
    if (c.markers.empty()) {
      EXPECT_EQ(lines.Count("Transition from Image to Failure had no valid timeline."), 1u);
    }
  }
}

// During a swap the outgoing node shows the picture before, over the new one's image node; when
// the swap ends it is hidden and made ready for the next swap.
TEST_F(ImageViewTest, TheOutgoingNodeShowsThePreviousPictureDuringASwap) {
  std::unique_ptr<CQXImageView> view = Make(ImageTemplate(100.0f, 100.0f, nullptr, {"ImageSwap"}));
  CQXSceneNode* outgoing = view->FindNode(CQXString("ImageNode-Outgoing"));
  ASSERT_NE(outgoing, nullptr);
  const std::shared_ptr<CQXAssetTexture> first = Texture(200, 100);
  const std::shared_ptr<CQXAssetTexture> second = Texture(50, 300);
  // Fit gives the two pictures different meshes, 100 × 50 and 16.7 × 100, so the checks below can
  // tell whose geometry a node has.
  view->SetScaleMode(CQXImageView::Fit);
  view->SetImageAsset(first, false);
  Settle(*view);
  EXPECT_FALSE(outgoing->IsVisible());
  // After the first swap the hidden node already holds the picture now shown, which is what the
  // next swap needs as its starting image.
  EXPECT_EQ(TextureOf(outgoing), first);

  view->SetImageAsset(second, false);
  // Checked before the clock moves: the node must be visible as soon as the picture is set, or the
  // old picture would be missing from the first frame of the swap.
  EXPECT_TRUE(outgoing->IsVisible());
  EXPECT_EQ(TextureOf(view->GetImageNode()), second);
  EXPECT_EQ(TextureOf(outgoing), first);
  EXPECT_EQ(GeometryOf(*outgoing).size, glm::vec2(100.0f, 50.0f));
  // 50 × 300 fitted to a height of 100 is scaled by 1/3 to 50/3 = 16.67 wide, and (100 - 16.67) /
  // 2 = 41.67 = 125/3 centres it.
  ExpectGeometry(GeometryOf(*view->GetImageNode()), {{100.0f / 6.0f, 100}, {125.0f / 3.0f, 0}});
  Settle(*view);
  EXPECT_FALSE(outgoing->IsVisible());
  EXPECT_EQ(TextureOf(outgoing), second);
  ExpectGeometry(GeometryOf(*outgoing), {{100.0f / 6.0f, 100}, {125.0f / 3.0f, 0}});
}

TEST_F(ImageViewTest, ResetRestoresTheTemplatePictureWithoutATransition) {
  const std::shared_ptr<CQXAssetTexture> placeholder = Texture(64, 32);
  std::unique_ptr<CQXImageView> view =
      Make(ImageTemplate(100.0f, 100.0f, placeholder, {"ImageSet", "ImageSwap", "ImageSwapFailure"}));
  // Kept as a pointer so that the check after Reset can ask for the very same material object, not
  // merely one that looks alike.
  const std::shared_ptr<CQXMaterial> templateMaterial = view->GetImageNode()->GetMaterial(0);
  view->SetScaleMode(CQXImageView::Fit);
  view->SetImageAsset(Texture(200, 100), false);
  Settle(*view);
  // A failure from a shown picture gives the Failure state, the one furthest from the template's,
  // so Reset has both a picture and a failure to undo.
  view->SetImageUrl(CQXUrl());
  Settle(*view);
  ASSERT_EQ(view->GetTransitionState(), CQXImageView::Failure);

  // Made after the earlier transitions, so any event in it would have to come from Reset.
  TimelineLog log;
  log.Watch(*view);
  const std::shared_ptr<CQXMesh> before = view->GetImageNode()->GetMesh();
  view->Reset();
  EXPECT_EQ(view->GetTransitionState(), CQXImageView::Placeholder);
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(view->GetImageNode()->GetMaterial(0), templateMaterial);
  EXPECT_EQ(TextureOf(view->FindNode(CQXString("ImageNode-Outgoing"))), placeholder);
  // The mode is still Fit, which would show the 64 × 32 placeholder as 100 × 50 with an offset of
  // 25. The full rectangle with no offset shows that Reset brings back the authored mesh without
  // fitting the placeholder.
  const glm::mat4& matrix = view->GetImageNode()->GetMesh()->GetMatrix();
  EXPECT_EQ(matrix[0][0], 100.0f);
  EXPECT_EQ(matrix[1][1], 100.0f);
  EXPECT_EQ(matrix[3][1], 0.0f);
  // The next picture shapes a mesh of the view's own: the template's stays as authored.
  view->SetImageAsset(Texture(200, 100), false);
  view->Reset();
  // If the 200 × 100 picture had shaped the template's mesh itself, the height would still be 50
  // after this Reset.
  EXPECT_EQ(view->GetImageNode()->GetMesh()->GetMatrix()[1][1], 100.0f);
}

// Laid out to another size, the image node's rectangle becomes the one the picture is fitted to;
// the picture's own offset never enters the layout.
TEST_F(ImageViewTest, ALayoutResizesTheRectangleThePictureIsFittedTo) {
  auto description = Template(100.0f, 100.0f);
  description->properties = {{"layout", "CQXStackLayout"}, {"scale-mode", "fit"}};
  // The node asks for 160 × 80 while its mesh is authored as 100 × 100, so the two rectangles
  // cannot be confused in the checks before and after the layout.
  description->build = [](CQXSceneView& root) {
    AddImageNode(root, 100.0f, 100.0f, nullptr);
    CQXSceneNode* image = root.FindNode(CQXString("ImageNode"));
    image->SetProperty(CQXString("width"), CQXString("160"));
    image->SetProperty(CQXString("height"), CQXString("80"));
  };
  std::unique_ptr<CQXImageView> view = Make(description);
  view->SetImageAsset(Texture(50, 300), false);
  // Before the layout runs, the picture is still fitted to the authored 100 × 100.
  ExpectGeometry(GeometryOf(*view->GetImageNode()), {{100.0f / 6.0f, 100}, {125.0f / 3.0f, 0}});
  ASSERT_TRUE(m_manager->Layout(view.get()));
  EXPECT_EQ(view->GetImageNode()->GetSize().x, 160.0f);
  // Layouts place a node by its pivot: the box starts at the view's corner.
  EXPECT_EQ(view->GetImageNode()->GetPosition() - view->GetImageNode()->GetPivot(), glm::vec3(0.0f));
  // In 160 × 80 the 50 × 300 picture becomes 80 high and 80/6 = 13.33 wide, and is centred at (160
  // - 13.33) / 2 = 73.33.
  ExpectGeometry(GeometryOf(*view->GetImageNode()), {{80.0f / 6.0f, 80}, {(160.0f - 80.0f / 6.0f) / 2.0f, 0}});
  // Another picture fits the laid-out rectangle at once.
  view->SetImageAsset(Texture(200, 50), false);
  // 200 × 50 scaled by 0.8 gives 160 × 40, which leaves (80 - 40) / 2 = 20 above and below. No
  // second layout is needed for this.
  ExpectGeometry(GeometryOf(*view->GetImageNode()), {{160, 40}, {0, 20}});
}

TEST_F(ImageViewTest, ALabelIsMadeWithThePictureWhenItHasText) {
  std::unique_ptr<CQXImageView> view = Make(ImageTemplate(200.0f, 100.0f));
  // Counted after Init, so the outgoing node is included and any growth from here on is the label.
  const size_t children = view->GetChildCount();
  view->SetImageAsset(Texture(16, 16), false);
  EXPECT_EQ(view->GetChildCount(), children);
  view->SetLabelText(CQXString("Poster"));
  view->SetLabelTextSize(24);
  view->SetImageAsset(Texture(16, 16), false);
  ASSERT_EQ(view->GetChildCount(), children + 1);
  // The label is added last, so its index equals the earlier child count. The cast also checks
  // that it is a text node.
  auto* label = dynamic_cast<CQXTextSceneNode*>(view->GetChild(static_cast<int32_t>(children)));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetText(), "Poster");
  EXPECT_EQ(label->GetFontSize(0), 24);
  EXPECT_FLOAT_EQ(label->GetPosition().x, 15.0f);
  // The next picture replaces the label; a null asset only removes it.
  view->SetImageAsset(Texture(16, 16), false);
  EXPECT_EQ(view->GetChildCount(), children + 1);
  // The label text is still set at this point, so it is the missing picture that keeps a new label
  // from being made.
  view->SetImageAsset(nullptr, false);
  EXPECT_EQ(view->GetChildCount(), children);
}

// ---- Pictures by URL ---------------------------------------------------------------------------

class ImageViewDownloadTest : public ImageViewTest, public qxtest::HTTPServiceEnvironment {
 protected:
  void SetUp() override {
    ImageViewTest::SetUp();
    StartEnvironment();
    // Files are loaded only below the application's folders.
    app->SetAssetsPath(CQXString(m_files.Path().string() + "/"));
    // AddDecoder is given the variable itself rather than a moved value, so the variable is
    // declared with the base pointer type. The JPG decoder stays in its own type until its image
    // decoder and extensions are set, and is then moved into a base pointer.
    std::unique_ptr<CQXAssetDecoder> png = std::make_unique<CQXAssetDecoderPNG>();
    auto jpegFront = std::make_unique<CQXAssetDecoderJPG>();
    jpegFront->SetImageDecoder(std::make_unique<CQXImageDecoderJPG>());
    jpegFront->SetImageExtensions({CQXString("jpg"), CQXString("jpeg")});
    std::unique_ptr<CQXAssetDecoder> jpeg = std::move(jpegFront);
    m_loader.AddDecoder(png);
    m_loader.AddDecoder(jpeg);
    // The instance is global, and m_services dies with this fixture, so TearDown has to put the
    // base fixture's services back.
    IQXAssetServices::SetInstance(&m_services);
    const std::filesystem::path& files = m_files.Path();
    // The first entry spells out the pair type so that the compiler can deduce the list's element
    // type; the braces after it rely on that.
    for (const auto& [name, size] : {std::pair<const char*, const char*>{"poster.png", "640x360"},
                                     {"wide.png", "200x100"},
                                     {"tall.png", "50x300"},
                                     {"photo.jpg", "200x100"}})
      ASSERT_EQ(qxtest::Run("convert -size " + std::string(size) + " xc:'#3366cc' " +
                            qxtest::ShellQuote((files / name).string()) + " >/dev/null")
                    .status,
                0)
          << name;
    // A 12 × 12 nine-patch: a clear frame whose black markers let the middle 2 × 2 stretch.
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 12; ++x) {
        // The frame is the outermost ring of pixels. Columns 5 and 6 of the top row and rows 5 and
        // 6 of the left column are the markers, and the 10 × 10 inside is opaque red. Pixels are
        // pushed row by row.
        const bool frame = x == 0 || y == 0 || x == 11 || y == 11;
        const bool marker = (y == 0 && (x == 5 || x == 6)) || (x == 0 && (y == 5 || y == 6));
        pixels.push_back(frame ? (marker ? 0x000000FFu : 0u) : 0xCC3333FFu);
      }
    }
    for (const char* name : {"button.9.png", "BUTTON.9.PNG"})
      ASSERT_TRUE(qxtest::ConvertImage(qxtest::MakeRgbaImage(12, 12, pixels), files / name, "")) << name;
    // Started after the files are written, with their folder as its argument. The port it reports
    // goes into the URLs built by Http, so a zero port ends the setup here.
    m_peer = std::make_unique<qxtest::PeerProcess>("static_file_peer.py", std::vector<std::string>{files.string()});
    ASSERT_NE(m_peer->Port(), 0);
  }
  void TearDown() override {
    // The peer goes first, while its folder still exists. The global services are then put back
    // before the base fixture is torn down, so nothing there reaches this test's loader.
    m_peer.reset();
    IQXAssetServices::SetInstance(&m_assets.services);
    StopEnvironment();
    ImageViewTest::TearDown();
  }

  CQXUrl Http(const std::string& name) const {
    return CQXUrl(CQXString(("http://127.0.0.1:" + std::to_string(m_peer->Port()) + "/" + name).c_str()));
  }
  CQXUrl File(const std::string& name) const {
    return CQXUrl(CQXString(("file://" + (m_files / name).string()).c_str()));
  }

  // Loads the URL into the view and dispatches until it assigned a picture (true) or failed.
  bool Load(CQXImageView& view, const CQXUrl& url) {
    int assigned = 0;
    int failed = 0;
    CQXSignalHandler receiver;
    // Connected before the URL is set, because a failure can be reported from inside SetImageUrl,
    // as it is for an empty URL.
    view.ImageAssigned.Connect(receiver, [&] { ++assigned; });
    view.ImageFailed.Connect(receiver, [&](const CQXString&) { ++failed; });
    view.SetImageUrl(url);
    // Waits for either signal, so a failed load ends the wait as quickly as a good one.
    EXPECT_TRUE(loop.RunUntil([&] { return assigned + failed > 0; })) << url.ToString().GetStdString();
    // The handlers refer to this function's local counters, so they must be gone before it
    // returns; the view lives on and will signal again.
    receiver.DisconnectAll();
    Settle(view);
    return assigned == 1 && failed == 0;
  }

  qxtest::TempDir m_files;
  CQXAssetLoader m_loader;
  // Built from the address of m_loader and so declared after it, as members are initialised in
  // order of declaration and destroyed in reverse.
  CQXAssetManagerServices m_services{m_assets.manager, &m_loader};
  std::unique_ptr<qxtest::PeerProcess> m_peer;
};

TEST_F(ImageViewDownloadTest, AFailedDownloadPlaysTheFailureAndAGoodOneTheRecovery) {
  std::unique_ptr<CQXImageView> view =
      Make(ImageTemplate(100.0f, 100.0f, nullptr, {"ImageSet", "ImageSetFailure", "ImageSetRecovery"}));
  TimelineLog log;
  log.Watch(*view);
  std::vector<std::string> failures;
  view->ImageFailed.Connect(log, [&](const CQXString& message) { failures.push_back(message.GetStdString()); });

  // No file of this name was written, so the server is reached but has nothing to send. This gives
  // failure type 1, where the empty URL gives 0.
  EXPECT_FALSE(Load(*view, Http("missing.png")));
  EXPECT_EQ(view->GetTransitionState(), CQXImageView::PlaceholderFailure);
  EXPECT_EQ(log.events, Events{"ImageSetFailure>"});
  EXPECT_EQ(failures, std::vector<std::string>{"Image download failed on image url: " +
                                               Http("missing.png").ToString().GetStdString() + " Failure Type:1"});

  // Set while the failure is showing, so the mode has to be remembered and applied to the next
  // picture: 200 × 100 then fits as 100 × 50.
  view->SetScaleMode(CQXImageView::Fit);
  ASSERT_TRUE(Load(*view, Http("wide.png")));
  EXPECT_EQ(view->GetTransitionState(), CQXImageView::Image);
  EXPECT_EQ(log.events, (Events{"ImageSetFailure>", "ImageSetRecovery>"}));
  ASSERT_NE(TextureOf(view->GetImageNode()), nullptr);
  EXPECT_EQ(TextureOf(view->GetImageNode())->GetWidth(), 200);
  ExpectGeometry(GeometryOf(*view->GetImageNode()), {{100, 50}, {0, 25}});

  // Files load the same way, JPEG as well as PNG.
  view->SetScaleMode(CQXImageView::ActualSize);
  ASSERT_TRUE(Load(*view, File("tall.png")));
  // At its actual size the picture is 50 wide and centred at 25, and the middle third of its 300
  // rows fills the 100 of the rectangle.
  ExpectGeometry(GeometryOf(*view->GetImageNode()), {{50, 100}, {25, 0}, {1, 1.0f / 3.0f, 0, 1.0f / 3.0f}});
  ASSERT_TRUE(Load(*view, File("photo.jpg")));
  EXPECT_EQ(TextureOf(view->GetImageNode())->GetHeight(), 100);
  ASSERT_TRUE(Load(*view, Http("poster.png")));
  EXPECT_EQ(TextureOf(view->GetImageNode())->GetWidth(), 640);
  // The four good loads since then added no failure.
  EXPECT_EQ(failures.size(), 1u);
}

TEST_F(ImageViewDownloadTest, ANinePatchURLShowsANinePatch) {
  // The authored node has the rectangle's size, which the nine-patch stretches over.
  auto description = ImageTemplate(100.0f, 60.0f);
  description->build = [](CQXSceneView& root) {
    AddImageNode(root, 100.0f, 60.0f, nullptr);
    // The node's size is separate from its mesh, and the nine-patch is stretched over the node's
    // size, so it has to be set here as well.
    root.FindNode(CQXString("ImageNode"))->SetSize(glm::vec3(100.0f, 60.0f, 0.0f));
  };
  std::unique_ptr<CQXImageView> view = Make(description);
  ASSERT_TRUE(Load(*view, Http("button.9.png")));
  EXPECT_TRUE(view->GetImageNode()->IsNinePatch());
  ASSERT_NE(view->GetImageNode()->GetMesh(), nullptr);
  const CQXAABB& box = view->GetImageNode()->GetMesh()->GetBoundingBox();
  // The node's size less the marker frame's pixel on each side, which is never drawn.
  EXPECT_NEAR(box.GetMax().x - box.GetMin().x, 98.0f, 1e-3f);
  EXPECT_NEAR(box.GetMax().y - box.GetMin().y, 58.0f, 1e-3f);
  // The bitmap the node stretches is the picture's, its marker frame included.
  EXPECT_EQ(view->GetImageNode()->GetNinePatchBitmap()->GetWidth(), 12);
  // The suffix counts only as written.
  ASSERT_TRUE(Load(*view, Http("BUTTON.9.PNG")));
  // Both files are made from the same pixels, so the name alone decides. In capitals the picture
  // is shown as an ordinary one, marker frame and all.
  EXPECT_FALSE(view->GetImageNode()->IsNinePatch());
  ASSERT_TRUE(Load(*view, File("button.9.png")));
  EXPECT_TRUE(view->GetImageNode()->IsNinePatch());
  // An ordinary picture after a nine-patch has to switch the node back, or it would be stretched
  // by the old one's markers.
  ASSERT_TRUE(Load(*view, File("wide.png")));
  EXPECT_FALSE(view->GetImageNode()->IsNinePatch());
}

TEST_F(ImageViewDownloadTest, ANewURLCancelsTheRunningDownload) {
  std::unique_ptr<CQXImageView> view = Make(ImageTemplate());
  qxtest::LogCapture log;
  // The loop is not run after this call, so the download is still pending when Load sets the next
  // URL.
  view->SetImageUrl(Http("poster.png"));
  // Load returns true only with one picture assigned and no failure, so the cancelled download
  // must not signal ImageFailed.
  ASSERT_TRUE(Load(*view, Http("wide.png")));
  EXPECT_EQ(log.Count("Image download cancelled for url[" + Http("poster.png").ToString().GetStdString() + "]"), 1u);
  // Counting the shorter text as well shows that the second download was not cancelled along with
  // the first.
  EXPECT_EQ(log.Count("Image download cancelled"), 1u);
  EXPECT_EQ(TextureOf(view->GetImageNode())->GetWidth(), 200);
}

}  // namespace
