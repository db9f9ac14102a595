// One frame drawn through a hand-built draw list on the headless context, compared pixel by pixel
// with a reference image that was looked at and found right: a textured quad, a node drawn through
// a mask, a quad cut by a clip box, and an offscreen target drawn into and then drawn back onto
// the screen. The same list then walks the null renderer.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "../gpu/QxGPUTestSupport.h"
#include "QxDrawListTestSupport.h"
#include "QxHeadlessGL.h"
#include "QxLogCapture.h"
#include "QxPngFile.h"
#include "QxTestFixtures.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetFramebuffer.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxSystemAssets.h"
#include "bitmap/QxBitmap.h"
#include "foundation/value/QxColor.h"
#include "gpu/QxGLWrangler.h"
#include "gpu/QxMaterialFactory.h"
#include "gpu/QxUniformBuffer.h"
#include "gpu/QxUniformName.h"
#include "renderer/QxGPUExportUtilities.h"
#include "renderer/QxMask.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "renderer/QxMeshFactory.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRenderer.h"
#include "signal/event/QxEventDispatcher.h"

namespace {

using qxtest::TestNode;

constexpr int32_t kSize = 128;
constexpr int32_t kOffscreenSize = 32;
// llvmpipe draws the same frame on every machine; the margin only absorbs rounding in blending.
constexpr int kTolerance = 2;

const CQXColor kRed(255, 0, 0, 255);
const CQXColor kGreen(0, 255, 0, 255);
const CQXColor kBlue(0, 0, 255, 255);
const CQXColor kWhite(255, 255, 255, 255);
const CQXColor kGrey(64, 64, 64, 255);
const CQXColor kGreyCutOut(64, 64, 64, 0);

std::filesystem::path ReferencePath() {
  return qxtest::SourceDir() / "tests" / "fixtures" / "renderer" / "picture_frame.png";
}

// A texture from a bitmap, sampled with the nearest texel so that its cells keep sharp edges.
std::shared_ptr<CQXAssetTexture> TextureOf(std::unique_ptr<CQXBitmap> bitmap) {
  auto texture = std::make_shared<CQXAssetTexture>();
  texture->SetBitmap(std::move(bitmap));
  texture->SetFilterMode(1, 1);
  texture->EnsureGPUObject();
  return texture;
}

// Red, green / blue, white: each quarter shows where the texture's corners went.
std::unique_ptr<CQXBitmap> Pattern() {
  auto bitmap = std::make_unique<CQXBitmap>();
  bitmap->Create(2, 2);
  bitmap->SetPixel(0, 0, kRed);
  bitmap->SetPixel(1, 0, kGreen);
  bitmap->SetPixel(0, 1, kBlue);
  bitmap->SetPixel(1, 1, kWhite);
  return bitmap;
}

// Opaque in the middle 2 × 2 texels of 4 × 4, clear around them.
std::unique_ptr<CQXBitmap> MaskShape() {
  auto bitmap = std::make_unique<CQXBitmap>();
  bitmap->Create(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
      bitmap->SetPixel(x, y, inside ? kWhite : CQXColor(0, 0, 0, 0));
    }
  return bitmap;
}

glm::mat4 At(float x, float y) { return glm::translate(glm::mat4(1.0f), glm::vec3(x, y, 0.0f)); }

glm::mat4 TopDownCamera(float size) { return glm::ortho(0.0f, size, size, 0.0f, -1.0f, 1.0f); }

// Everything the frame is drawn from, built with whichever render system and asset manager are
// current, so that both back ends walk the same list.
struct PictureScene {
  PictureScene() {
    IQXMaterialFactory* factory = IQXMaterialFactory::GetInstance();
    const std::shared_ptr<CQXAssetShaderProgram> program = QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset();
    pattern = TextureOf(Pattern());
    maskShape = TextureOf(MaskShape());
    CQXMeshFactory meshes;
    auto textured = [&](TestNode& node, const std::shared_ptr<CQXAssetTextureBase>& texture, float size, float x,
                        float y, const glm::mat3* textureMatrix = nullptr) {
      node.mesh = meshes.CreateQuadMesh(true, glm::vec2(size, size));
      node.material = std::make_shared<CQXMaterial>();
      node.material->SetShaderProgram(program);
      node.material->SetTexture(0, texture, textureMatrix);
      node.uniforms = factory->CreateUniformBuffer();
      const float alpha = 1.0f;
      node.uniforms->SetUniform(CQXUniformName::Get(CQXUniformName::QxAlpha), QX_UNIFORM_FLOAT, 1, &alpha);
      node.world = At(x, y);
    };

    screen = CQXScreenRenderTarget::Create(CQXViewport(0, 0, kSize, kSize));
    screen->SetClearColor(CQXColor(0.25f, 0.25f, 0.25f, 1.0f));
    root.target = screen;
    camera.camera = true;
    camera.cameraProjectionView = TopDownCamera(kSize);

    // Top left: the pattern at 48 × 48.
    textured(quad, pattern, 48, 8, 8);

    // Top right: the pattern seen through a mask that lets only its middle half through.
    textured(masked, pattern, 48, 72, 8);
    std::shared_ptr<CQXMaterial> maskMaterial = std::make_shared<CQXMaterial>();
    maskMaterial->SetShaderProgram(program);
    maskMaterial->SetTexture(0, maskShape);
    auto mask = std::make_unique<CQXMask>(meshes.CreateQuadMesh(true, glm::vec2(48, 48)), maskMaterial);
    mask->UpdateMatrix(masked.world);
    masked.masks.push_back(std::move(mask));

    // Bottom left: the pattern cut to the box (20, 84)–(44, 108).
    textured(clipped, pattern, 48, 8, 72);
    clipped.box = CQXAABB(glm::vec3(20, 84, 0), glm::vec3(44, 108, 0));

    // Bottom right: a blue 32 × 32 target with the pattern in its top-left 16 × 16, drawn back at
    // its own size. The target's rows run bottom-up, so the texture matrix turns v around.
    offscreen = CQXOffscreenRenderTarget::Create(CQXRenderTarget::ColorOnly, kOffscreenSize, kOffscreenSize);
    offscreen->SetClearColor(kBlue);
    offscreenOwner.target = offscreen;
    offscreenCamera.camera = true;
    offscreenCamera.cameraProjectionView = TopDownCamera(kOffscreenSize);
    textured(inner, pattern, 16, 0, 0);
    glm::mat3 flipV(1.0f);
    flipV[1][1] = -1.0f;
    flipV[2][1] = 1.0f;
    textured(drawnBack, offscreen->GetFramebuffer()->GetAttachment(CQXAssetFramebuffer::kColorAttachment),
             kOffscreenSize, 80, 80, &flipV);

    list.Add(CQXDrawList::PushRenderTarget, &root);
    list.Add(CQXDrawList::LoadCameraMatrix, &camera);
    list.Add(CQXDrawList::DrawNode, &quad);
    list.Add(CQXDrawList::DrawMaskedNode, &masked);
    list.Add(CQXDrawList::PopMaskBlendMode);
    list.Add(CQXDrawList::PushClipBox, &clipped);
    list.Add(CQXDrawList::DrawNode, &clipped);
    list.Add(CQXDrawList::PopClip);
    list.Add(CQXDrawList::PushRenderTarget, &offscreenOwner);
    list.Add(CQXDrawList::PushMatrix);
    list.Add(CQXDrawList::LoadCameraMatrix, &offscreenCamera);
    list.Add(CQXDrawList::DrawNode, &inner);
    list.Add(CQXDrawList::PopMatrix);
    list.Add(CQXDrawList::PopRenderTarget);
    list.Add(CQXDrawList::DrawNode, &drawnBack);
    list.Add(CQXDrawList::PopRenderTarget);
  }

  std::shared_ptr<CQXAssetTexture> pattern;
  std::shared_ptr<CQXAssetTexture> maskShape;
  std::shared_ptr<CQXRenderTarget> screen;
  std::shared_ptr<CQXRenderTarget> offscreen;
  TestNode root, camera, quad, masked, clipped, offscreenOwner, offscreenCamera, inner, drawnBack;
  CQXDrawList list;
};

// A render system of the kind chosen, its renderer initialised, with an asset manager (and so
// the system assets) behind the asset services and a draw dispatcher that runs GPU events.
class RendererPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_gl = std::make_unique<qxtest::HeadlessGL>(kSize, kSize);
    ASSERT_TRUE(m_gl->IsReady()) << m_gl->Error();
    ASSERT_TRUE(QxGLWrangler::Init());
    m_wasNull = CQXRenderSystem::IsNullRenderer();
    m_previousDraw = CQXEventDispatcher::GetDrawDispatcher();
    m_draw = std::make_shared<CQXEventDispatcher>();
    m_draw->AddEventHandler(&m_runner);
    CQXEventDispatcher::SetDrawDispatcher(m_draw);
  }
  void TearDown() override {
    Stop();
    CQXEventDispatcher::SetDrawDispatcher(m_previousDraw);
    m_draw->RemoveEventsFor(&m_runner);
    CQXRenderSystem::SetNullRenderer(m_wasNull);
    m_gl.reset();
  }

  IQXRenderer* Start(bool null) {
    CQXRenderSystem::SetNullRenderer(null);
    IQXRenderer* renderer = CQXRenderSystem::GetInstance()->GetRenderer();
    renderer->Init(nullptr);
    m_manager = std::make_unique<CQXAssetManager>();
    m_services = std::make_unique<CQXAssetManagerServices>(*m_manager);
    IQXAssetServices::SetInstance(m_services.get());
    m_draw->ProcessEvents();
    return renderer;
  }
  // The scene goes first, while the manager that holds its targets' framebuffers is there.
  void Stop() {
    m_scene.reset();
    m_draw->ProcessEvents();
    IQXAssetServices::SetInstance(nullptr);
    m_services.reset();
    m_manager.reset();
    m_draw->ProcessEvents();
    CQXRenderSystem::DestroyInstance();
  }
  PictureScene& Scene() {
    m_scene = std::make_unique<PictureScene>();
    m_draw->ProcessEvents();
    return *m_scene;
  }

  std::unique_ptr<qxtest::HeadlessGL> m_gl;
  qxtest::GPUEventRunner m_runner;
  std::shared_ptr<CQXEventDispatcher> m_draw;
  std::shared_ptr<CQXEventDispatcher> m_previousDraw;
  std::unique_ptr<CQXAssetManager> m_manager;
  std::unique_ptr<CQXAssetManagerServices> m_services;
  std::unique_ptr<PictureScene> m_scene;
  bool m_wasNull = false;
};

bool Near(const CQXColor& a, const CQXColor& b) {
  auto close = [](float x, float y) { return std::abs(x - y) * 255.0f <= kTolerance + 0.5f; };
  return close(a.GetRed(), b.GetRed()) && close(a.GetGreen(), b.GetGreen()) && close(a.GetBlue(), b.GetBlue()) &&
         close(a.GetAlpha(), b.GetAlpha());
}

struct Probe {
  const char* what;
  int x;
  int y;
  CQXColor expected;
};

TEST_F(RendererPicture, TheFrameMatchesTheReferenceAndTheNullRendererWalksTheSameList) {
  IQXRenderer* renderer = Start(false);
  PictureScene& scene = Scene();
  {
    qxtest::LogCapture log;
    renderer->Render(scene.list);
    for (const qxtest::CapturedLine& line : log.Lines())
      EXPECT_GT(static_cast<int>(line.severity), static_cast<int>(CQXLogSeverity::Warning))
          << line.tag << ": " << line.message;
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  std::unique_ptr<CQXBitmap> frame =
      QxGPUExportUtilities::ReadPixels(*scene.screen, CQXViewport(0, 0, kSize, kSize), false);
  ASSERT_NE(frame, nullptr);
  const std::vector<uint8_t> actual(frame->GetData(), frame->GetData() + kSize * kSize * 4);
  const std::filesystem::path written = qxtest::PicturePath("renderer_picture_frame.png");
  ASSERT_TRUE(qxtest::WritePng(written, kSize, kSize, actual));

  // What the reference shows, so that a wrong reference could not pass unnoticed.
  const Probe probes[] = {
      {"quad, top left", 20, 20, kRed},
      {"quad, top right", 44, 20, kGreen},
      {"quad, bottom left", 20, 44, kBlue},
      {"quad, bottom right", 44, 44, kWhite},
      {"background", 64, 64, kGrey},
      {"through the mask, top left", 90, 26, kRed},
      {"through the mask, top right", 102, 26, kGreen},
      {"through the mask, bottom left", 90, 38, kBlue},
      {"through the mask, bottom right", 102, 38, kWhite},
      {"masked away (colour kept, alpha cut)", 76, 12, kGreyCutOut},
      {"masked away, lower right", 116, 52, kGreyCutOut},
      {"inside the clip, top left", 24, 88, kRed},
      {"inside the clip, bottom right", 40, 104, kWhite},
      {"clipped away, above", 12, 76, kGrey},
      {"clipped away, right", 50, 100, kGrey},
      {"offscreen content, top left", 84, 84, kRed},
      {"offscreen content, top right", 92, 84, kGreen},
      {"offscreen content, bottom left", 84, 92, kBlue},
      {"offscreen content, bottom right", 92, 92, kWhite},
      {"offscreen clear colour", 106, 106, kBlue},
      {"around the offscreen quad", 76, 118, kGrey},
  };
  for (const Probe& probe : probes) {
    const CQXColor seen = frame->GetPixel(probe.x, probe.y);
    EXPECT_TRUE(Near(seen, probe.expected))
        << probe.what << " at (" << probe.x << ", " << probe.y << "): " << std::hex << seen.ToPacked(CQXColor::RGBA);
  }

  int32_t width = 0;
  int32_t height = 0;
  const std::vector<uint8_t> reference = qxtest::ReadPng(ReferencePath(), &width, &height);
  ASSERT_FALSE(reference.empty()) << "no reference at " << ReferencePath() << "; this frame is at " << written;
  ASSERT_EQ(width, kSize);
  ASSERT_EQ(height, kSize);
  size_t differing = 0;
  size_t first = actual.size();
  for (size_t i = 0; i < actual.size(); ++i) {
    if (std::abs(int{actual[i]} - int{reference[i]}) > kTolerance) {
      ++differing;
      first = std::min(first, i);
    }
  }
  EXPECT_EQ(differing, 0u) << "first at pixel (" << (first / 4) % kSize << ", " << (first / 4) / kSize
                           << "); this frame is at " << written;

  Stop();
  renderer = Start(true);
  PictureScene& nullScene = Scene();
  qxtest::LogCapture log;
  renderer->Render(nullScene.list);
  for (const qxtest::CapturedLine& line : log.Lines())
    EXPECT_GT(static_cast<int>(line.severity), static_cast<int>(CQXLogSeverity::Error))
        << line.tag << ": " << line.message;
  EXPECT_EQ(renderer->GetRenderState()->BlendMode().Get(), 1);
}

}  // namespace
