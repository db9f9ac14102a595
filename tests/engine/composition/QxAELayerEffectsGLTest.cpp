// Layer effects drawn for real: a staged scene of the scene manager on a headless GL context of
// 320 × 180, read back and kept as a PNG. A blurred picture keeps its colours inside, softens its
// inner edge and lets the clear colour through where it is see-through; a full tint turns colours
// into their grey levels, alone and after a blur; an adjustment layer's tint greys the siblings
// drawn before it (a vector canvas among them), not the one after it.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../renderer/QxRenderSystemGLTestSupport.h"
#include "../scene/QxSceneNodeTestSupport.h"
#include "QxLayerBuildTestSupport.h"
#include "QxLogCapture.h"
#include "asset/gpu/QxAssetTextureRaw.h"
#include "gpu/QxSurface.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/nodes/QxAdjustmentLayerSceneNode.h"
#include "scene/nodes/QxVectorCanvasNode.h"
#include "view/focus/QxFocusEngines.h"

namespace {

using namespace CQXAEFilterUtilities;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 180;
constexpr std::array<int, 3> kClear = {40, 40, 160};

using Pixel = std::array<int, 4>;

// A width × height RGBA picture, premultiplied, filled per pixel by colour(x, y) (rows from the top).
template <class Colour>
std::vector<uint8_t> Picture(int width, int height, Colour colour) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Pixel p = colour(x, y);
      for (int c = 0; c < 4; ++c) rgba[(static_cast<size_t>(y) * width + x) * 4 + c] = static_cast<uint8_t>(p[c]);
    }
  return rgba;
}

// The grey level the tint programs give a colour: 0.299 r + 0.587 g + 0.114 b.
int GreyLevel(int r, int g, int b) { return static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b + 0.5); }

class LayerEffectsGL : public qxtest::RenderSystemGLTest<> {
 protected:
  LayerEffectsGL() {
    m_surfaceWidth = kWidth;
    m_surfaceHeight = kHeight;
  }

  void SetUp() override {
    RenderSystemGLTest::SetUp();
    if (HasFatalFailure()) return;
    m_assets = std::make_unique<qxtest::ScopedAssetServices>();
    m_draw->ProcessEvents();
    CQXSurfaceCreationInfo info;
    info.width = kWidth;
    info.height = kHeight;
    m_surface = QxSurface::CreateSurface(info, 1);
    ASSERT_NE(m_surface, nullptr);
    {
      qxtest::LogCapture log;
      ASSERT_TRUE(m_renderer->Init(m_surface.get()));
    }
    m_manager = std::make_unique<CQXSceneManager>(&CQXQorvexFocusEngine::GetClassTypeInfo());
    auto scene = std::make_unique<CQXSceneNode>(CQXString("scene"));
    scene->SetSceneManager(m_manager.get());
    scene->SetSize(glm::vec3(kWidth, kHeight, 0.0f));
    std::shared_ptr<CQXRenderTarget> screen = CQXScreenRenderTarget::Create(CQXViewport(0, 0, kWidth, kHeight));
    screen->SetClearColor(CQXColor(kClear[0], kClear[1], kClear[2], 255));
    scene->SetRenderTarget(screen);
    auto* camera = Add<CQXPerspectiveCameraSceneNode>(*scene, "camera");
    camera->SetPosition(glm::vec3(0.0f, 0.0f, -1000.0f));
    camera->SetNearPlane(0.1f);
    camera->SetFarPlane(20000.0f);
    camera->SetViewport(CQXViewport(0, 0, kWidth, kHeight));
    m_scene = scene.get();
    std::unique_ptr<CQXSceneNode> owned(std::move(scene));
    ASSERT_TRUE(m_manager->AddScene("main", owned, 0, false, nullptr));
    ASSERT_TRUE(m_manager->StageScene("main"));
    m_manager->UpdateScene(m_scene, CQXSceneManager::Stretch, CQXSceneManager::Center, CQXSceneManager::Center);
  }
  void TearDown() override {
    m_manager.reset();
    m_assets.reset();
    RenderSystemGLTest::TearDown();
  }

  template <class T = CQXSceneNode>
  T* Add(CQXSceneNode& parent, const char* name) {
    auto node = std::make_unique<T>(CQXString(name));
    node->SetSceneManager(m_manager.get());
    return static_cast<T*>(parent.AddChild(std::move(node)));
  }

  // A picture node as an image layer's: a quad of the picture's size with it as texture.
  CQXSceneNode* AddPicture(CQXSceneNode& parent, const char* name, std::vector<uint8_t> rgba, int width, int height,
                           const glm::vec2& position) {
    auto texture = std::make_shared<CQXAssetTextureRaw>(CQXAssetTextureBase::kUsageStatic, 0);
    texture->SetFilterMode(1, 1);
    texture->SetData(rgba.data(), width, height, 1);
    EXPECT_TRUE(texture->EnsureGPUObject());
    m_draw->ProcessEvents();
    CQXSceneNode* node = Add(parent, name);
    EXPECT_TRUE(
        CQXSceneNodeBuilder::MakeTexturedNode(*node, texture, static_cast<float>(width), static_cast<float>(height)));
    node->SetSize(glm::vec3(width, height, 1.0f));
    node->SetPosition(glm::vec3(position, 0.0f));
    return node;
  }

  CQXSceneNode* AddColour(CQXSceneNode& parent, const char* name, const Pixel& colour, const glm::vec2& position,
                          const glm::vec2& size) {
    CQXSceneNode* node = AddPicture(parent, name, Picture(1, 1, [&](int, int) { return colour; }), 1, 1, position);
    node->SetSize(glm::vec3(size, 1.0f));
    return node;
  }

  // One frame through the manager, without a logged line or a GL error, read back (rows from
  // the top) and kept as png among the build tree's test pictures.
  std::vector<uint8_t> DrawFrame(const char* png) {
    qxtest::LogCapture log;
    m_manager->Update(false, false);
    // Targets, meshes and textures made during the update load on the draw thread.
    m_draw->ProcessEvents();
    m_manager->Draw();
    EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0].message;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<uint8_t> rgba = m_gl->ReadPixels();
    const std::filesystem::path path = qxtest::PicturePath(png);
    EXPECT_TRUE(m_gl->SavePng(path));
    std::printf("frame: %s\n", path.c_str());
    return rgba;
  }

  static Pixel At(const std::vector<uint8_t>& rgba, int x, int y) {
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }

  static void ExpectNear(const Pixel& got, const std::array<int, 3>& want, int tolerance, const char* what) {
    for (int c = 0; c < 3; ++c)
      EXPECT_LE(std::abs(got[c] - want[c]), tolerance)
          << what << ": (" << got[0] << ", " << got[1] << ", " << got[2] << ") for (" << want[0] << ", " << want[1]
          << ", " << want[2] << ")";
  }

  std::unique_ptr<qxtest::ScopedAssetServices> m_assets;
  std::unique_ptr<CQXSurface> m_surface;
  std::unique_ptr<CQXSceneManager> m_manager;
  CQXSceneNode* m_scene = nullptr;
};

TEST_F(LayerEffectsGL, ABlurredPictureKeepsItsColoursInsideAndSoftensItsInnerEdge) {
  // Drawn first, elsewhere: the blur's first pass must not take over its place.
  AddColour(*m_scene, "before", {200, 200, 200, 255}, glm::vec2(280.0f, 140.0f), glm::vec2(16.0f, 16.0f));
  // 64 × 48: red on the left, green on the right, its top-left 12 × 12 see-through.
  CQXSceneNode* picture = AddPicture(*m_scene, "picture",
                                     Picture(64, 48,
                                             [](int x, int y) -> Pixel {
                                               if (x < 12 && y < 12) return {0, 0, 0, 0};
                                               return x < 32 ? Pixel{255, 0, 0, 255} : Pixel{0, 255, 0, 255};
                                             }),
                                     64, 48, glm::vec2(128.0f, 66.0f));
  aefilter::AELayer layer = qxtest::MakeLayer("picture", 2, 3);
  // Taps 2.5 pixels apart, six on each side: the blur reaches 15 pixels.
  qxtest::AddBlur(layer, 20.0f, 1.0f);
  ApplyEffects(qxtest::MakeComposition(kWidth, kHeight), layer, picture, SourceList());
  ASSERT_EQ(picture->GetEffectCount(), 1);

  const std::vector<uint8_t> frame = DrawFrame("layer_effects_blur.png");
  auto at = [&](int x, int y) { return At(frame, 128 + x, 66 + y); };
  // Farther than the blur reaches from the inner edge and the see-through corner: the colours
  // as they are, upright (red at the bottom left, green on the right).
  ExpectNear(at(6, 40), {255, 0, 0}, 2, "red inside");
  ExpectNear(at(1, 46), {255, 0, 0}, 2, "red at the bottom left");
  ExpectNear(at(56, 24), {0, 255, 0}, 2, "green inside");
  // The inner edge ramps: red falls and green rises along a row, over several pixels.
  int mixed = 0;
  for (int x = 14; x < 50; ++x) {
    const Pixel left = at(x, 30);
    const Pixel right = at(x + 1, 30);
    EXPECT_GE(left[0] + 1, right[0]) << "x " << x;
    EXPECT_LE(left[1], right[1] + 1) << "x " << x;
    if (left[0] > 25 && left[0] < 230) ++mixed;
  }
  EXPECT_GE(mixed, 8);
  // Outside the picture the clear colour; through the see-through corner it shows as well
  // (a black box there would mean the passes lost the transparency).
  ExpectNear(At(frame, 20, 20), kClear, 0, "outside");
  ExpectNear(at(-4, 20), kClear, 0, "left of the picture");
  const Pixel corner = at(1, 1);
  EXPECT_GE(corner[2], kClear[2] / 2) << "corner (" << corner[0] << ", " << corner[1] << ", " << corner[2] << ")";
  ExpectNear(At(frame, 288, 148), {200, 200, 200}, 0, "the node drawn before");
}

TEST_F(LayerEffectsGL, AFullTintTurnsColoursIntoTheirGreyLevels) {
  struct Case {
    const char* name;
    bool blurred;
    const char* png;
  };
  for (const Case c :
       {Case{"alone", false, "layer_effects_tint.png"}, Case{"after a blur", true, "layer_effects_blur_tint.png"}}) {
    SCOPED_TRACE(c.name);
    if (CQXSceneNode* old = m_scene->GetChild(1)) m_scene->RemoveChild(old);
    // Red, green; blue, white.
    CQXSceneNode* picture = AddPicture(*m_scene, "quadrants",
                                       Picture(64, 48,
                                               [](int x, int y) -> Pixel {
                                                 if (y < 24)
                                                   return x < 32 ? Pixel{255, 0, 0, 255} : Pixel{0, 255, 0, 255};
                                                 return x < 32 ? Pixel{0, 0, 255, 255} : Pixel{255, 255, 255, 255};
                                               }),
                                       64, 48, glm::vec2(100.0f, 50.0f));
    aefilter::AELayer layer = qxtest::MakeLayer("quadrants", 2, 3);
    if (c.blurred) qxtest::AddBlur(layer, 2.0f, 1.0f);
    qxtest::AddGreyTint(layer);
    ApplyEffects(qxtest::MakeComposition(kWidth, kHeight), layer, picture, SourceList());
    ASSERT_EQ(picture->GetEffectCount(), 1);

    const std::vector<uint8_t> frame = DrawFrame(c.png);
    auto grey = [](int level) { return std::array<int, 3>{level, level, level}; };
    ExpectNear(At(frame, 116, 62), grey(GreyLevel(255, 0, 0)), 2, "red");
    ExpectNear(At(frame, 148, 62), grey(GreyLevel(0, 255, 0)), 2, "green");
    ExpectNear(At(frame, 116, 86), grey(GreyLevel(0, 0, 255)), 2, "blue");
    ExpectNear(At(frame, 148, 86), grey(255), 2, "white");
    ExpectNear(At(frame, 90, 60), kClear, 0, "outside");
  }
}

TEST_F(LayerEffectsGL, AnAdjustmentLayersTintGreysTheSiblingsDrawnBeforeIt) {
  // A 240 × 120 panel at (40, 30): red and blue quads, a yellow vector square, the adjustment
  // layer, then a green quad.
  CQXSceneNode* panel = Add(*m_scene, "Panel");
  panel->SetSize(glm::vec3(240.0f, 120.0f, 0.0f));
  panel->SetPosition(glm::vec3(40.0f, 30.0f, 0.0f));
  NodeList nodes;
  qxtest::AddRecord(nodes, AddColour(*panel, "red", {255, 0, 0, 255}, glm::vec2(0.0f), glm::vec2(100.0f, 120.0f)));
  qxtest::AddRecord(nodes,
                    AddColour(*panel, "blue", {0, 0, 255, 255}, glm::vec2(100.0f, 0.0f), glm::vec2(80.0f, 120.0f)));
  auto* canvas = Add<CQXVectorCanvasNode>(*panel, "yellow");
  canvas->SetPosition(glm::vec3(10.0f, 10.0f, 0.0f));
  canvas->AddBeginPath();
  canvas->AddRectangle({0.0f, 0.0f}, {30.0f, 30.0f}, false, 0.0f, 1);
  canvas->AddFill(CQXColor(1.0f, 1.0f, 0.0f, 1.0f), 1);
  qxtest::AddRecord(nodes, canvas);
  auto* grey = Add<CQXAdjustmentLayerSceneNode>(*panel, "Grey");
  aefilter::AELayer layer = qxtest::MakeLayer("Grey", 4, 5);
  qxtest::AddGreyTint(layer);
  ApplyEffects(qxtest::MakeComposition(240.0f, 120.0f), layer, grey, SourceList());
  qxtest::AddRecord(nodes, grey);
  qxtest::AddRecord(nodes,
                    AddColour(*panel, "green", {0, 255, 0, 255}, glm::vec2(200.0f, 40.0f), glm::vec2(30.0f, 40.0f)));
  // The panel composition's reference camera.
  std::unique_ptr<CQXPerspectiveCameraSceneNode> reference =
      CQXPerspectiveCameraSceneNode::Create(CQXString("panel camera"));
  reference->SetSceneManager(m_manager.get());
  reference->SetFieldOfViewForSize(1000.0f, 240.0f, 120.0f);
  SetUpAdjustmentLayers(nodes, reference.get());
  ASSERT_EQ(panel->GetChild(0)->GetName(), CQXString("Panel_AL Camera"));

  const std::vector<uint8_t> frame = DrawFrame("layer_effects_adjustment.png");
  auto gray = [](int r, int g, int b) {
    const int level = GreyLevel(r, g, b);
    return std::array<int, 3>{level, level, level};
  };
  ExpectNear(At(frame, 90, 120), gray(255, 0, 0), 2, "red, greyed");
  ExpectNear(At(frame, 180, 90), gray(0, 0, 255), 2, "blue, greyed");
  ExpectNear(At(frame, 65, 55), gray(255, 255, 0), 2, "the vector square, greyed in its place");
  ExpectNear(At(frame, 255, 90), {0, 255, 0}, 2, "green, drawn after the layer");
  ExpectNear(At(frame, 230, 40), kClear, 2, "the panel where nothing is drawn");
  ExpectNear(At(frame, 20, 20), kClear, 0, "outside the panel");
}

}  // namespace
