// Frames redrawn only where they changed, into back buffers of age 1, 2 and 3 (framebuffers that
// the surface hands out in turn, as a swap chain would), against the same frames drawn whole: a
// sequence of changes (an opacity change, a move, a clip change, a new texture, a scale, a removed
// node, a frame without changes, pixels replaced in a texture that keeps its name, a mask that
// moves) must give the
// same pixels both ways, and the frames in between must indeed have been redrawn in part. Boxes
// whose projection cannot be bounded (behind the eye, a perspective of the node's own) make whole
// frames.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "../gpu/QxGPUTestSupport.h"
#include "QxDrawListTestSupport.h"
#include "QxHeadlessGL.h"
#include "QxRenderSystemGLTestSupport.h"
#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxSystemAssets.h"
#include "bitmap/QxBitmap.h"
#include "gpu/QxGLBindingCache.h"
#include "gpu/QxGLWrangler.h"
#include "gpu/QxMaterialFactory.h"
#include "gpu/QxSurface.h"
#include "gpu/QxSurfacePriv.h"
#include "gpu/QxUniformBuffer.h"
#include "gpu/QxUniformName.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMeshFactory.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRendererPriv.h"
#include "signal/event/QxEventDispatcher.h"

namespace {

using qxtest::TestNode;

constexpr int32_t kChainSize = 256;

// Back buffers as a swap chain hands them out: one framebuffer stands for the window, and each swap
// puts its pixels away as those of the buffer shown and brings back those of the next buffer, whose
// age is the number of swaps since it was last shown (0 before it ever was).
class SwapChain final : public CQXSurfacePriv {
 public:
  explicit SwapChain(int32_t count) {
    SetSize(kChainSize, kChainSize);
    glGenTextures(1, &m_color);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, m_color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kChainSize, kChainSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    glGenRenderbuffers(1, &m_stencil);
    glBindRenderbuffer(GL_RENDERBUFFER, m_stencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, kChainSize, kChainSize);
    glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_color, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_stencil);
    complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    CQXGLBindingCache::SetDefaultFramebuffer(m_framebuffer);
    // What a buffer holds before it is drawn: nothing a frame would show.
    std::vector<uint8_t> magenta(static_cast<size_t>(kChainSize) * kChainSize * 4);
    for (size_t i = 0; i < magenta.size(); i += 4) {
      magenta[i] = 255;
      magenta[i + 2] = 255;
      magenta[i + 3] = 255;
    }
    m_buffers.assign(static_cast<size_t>(count), Buffer{magenta, 0});
    m_magenta = std::move(magenta);
    Restore();
  }
  ~SwapChain() override {
    CQXGLBindingCache::SetDefaultFramebuffer(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &m_framebuffer);
    glDeleteRenderbuffers(1, &m_stencil);
    glDeleteTextures(1, &m_color);
  }
  void SwapBuffers() override {
    m_buffers[m_current].pixels = Pixels();
    m_buffers[m_current].shownAt = ++m_swaps;
    m_current = (m_current + 1) % m_buffers.size();
    Restore();
  }
  void SwapBuffersWithDamage(const CQXScissorRect* rects, int32_t count) override {
    presented.assign(rects, rects + count);
    SwapBuffers();
  }
  int32_t GetBufferAge() const override {
    const uint64_t shownAt = m_buffers[m_current].shownAt;
    return shownAt == 0 ? 0 : static_cast<int32_t>(m_swaps - shownAt + 1);
  }
  // The back buffer turns magenta, keeping its age: what a frame does not redraw stays so.
  void Poison() {
    m_buffers[m_current].pixels = m_magenta;
    Restore();
  }
  // The back buffer's pixels, bottom row first.
  std::vector<uint8_t> Pixels() const {
    std::vector<uint8_t> pixels(static_cast<size_t>(kChainSize) * kChainSize * 4);
    glReadPixels(0, 0, kChainSize, kChainSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }

  bool complete = true;
  // The damage the last swap with damage was told.
  std::vector<CQXScissorRect> presented;

 private:
  struct Buffer {
    std::vector<uint8_t> pixels;
    uint64_t shownAt = 0;
  };
  // Behind the binding cache's back: the texture binding it believes in is put back.
  void Restore() {
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, m_color);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kChainSize, kChainSize, GL_RGBA, GL_UNSIGNED_BYTE,
                    m_buffers[m_current].pixels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  }

  GLuint m_framebuffer = 0;
  GLuint m_color = 0;
  GLuint m_stencil = 0;
  std::vector<Buffer> m_buffers;
  std::vector<uint8_t> m_magenta;
  size_t m_current = 0;
  uint64_t m_swaps = 0;
};

std::unique_ptr<CQXBitmap> CheckerBitmap(const CQXColor& a, const CQXColor& b) {
  auto bitmap = std::make_unique<CQXBitmap>();
  bitmap->Create(2, 2);
  bitmap->SetPixel(0, 0, a);
  bitmap->SetPixel(1, 0, b);
  bitmap->SetPixel(0, 1, b);
  bitmap->SetPixel(1, 1, a);
  return bitmap;
}

std::shared_ptr<CQXAssetTexture> Checker(const CQXColor& a, const CQXColor& b) {
  auto texture = std::make_shared<CQXAssetTexture>();
  texture->SetBitmap(CheckerBitmap(a, b));
  texture->SetFilterMode(1, 1);
  texture->EnsureGPUObject();
  return texture;
}

glm::mat4 Place(float x, float y) { return glm::translate(glm::mat4(1.0f), glm::vec3(x, y, 0.0f)); }

// Four textured quads on a grey screen; the clipped one is cut by its box.
struct DamageScene {
  DamageScene() {
    IQXMaterialFactory* factory = IQXMaterialFactory::GetInstance();
    program = QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset();
    redGreen = Checker(CQXColor(255, 0, 0, 255), CQXColor(0, 255, 0, 255));
    blueWhite = Checker(CQXColor(0, 0, 255, 255), CQXColor(255, 255, 255, 255));
    CQXMeshFactory meshes;
    auto quad = [&](TestNode& node, float size, float x, float y) {
      node.mesh = meshes.CreateQuadMesh(true, glm::vec2(size, size));
      node.material = std::make_shared<CQXMaterial>();
      node.material->SetShaderProgram(program);
      node.material->SetTexture(0, redGreen);
      node.uniforms = factory->CreateUniformBuffer();
      SetAlpha(node, 1.0f);
      node.world = Place(x, y);
      node.revision = 1;
    };
    screen = CQXScreenRenderTarget::Create(CQXViewport(0, 0, kChainSize, kChainSize));
    screen->SetClearColor(CQXColor(0.25f, 0.25f, 0.25f, 1.0f));
    root.target = screen;
    root.revision = 1;
    camera.camera = true;
    camera.cameraProjectionView = glm::ortho(0.0f, float(kChainSize), float(kChainSize), 0.0f, -1.0f, 1.0f);
    camera.revision = 1;
    quad(tile, 24, 4, 4);
    quad(mover, 16, 40, 8);
    quad(clipped, 32, 8, 48);
    clipped.box = CQXAABB(glm::vec3(12, 52, 0), glm::vec3(30, 70, 0));
    quad(leaver, 20, 64, 64);
    // Cut by a mask that lets every other cell of a 2 × 2 checker through.
    quad(masked, 32, 100, 8);
    auto maskMaterial = std::make_shared<CQXMaterial>();
    maskMaterial->SetShaderProgram(program);
    maskMaterial->SetTexture(0, Checker(CQXColor(255, 255, 255, 255), CQXColor(0, 0, 0, 0)));
    masked.masks.push_back(std::make_unique<CQXMask>(meshes.CreateQuadMesh(true, glm::vec2(32, 32)), maskMaterial));
    masked.masks.back()->UpdateMatrix(masked.world);
  }
  static void SetAlpha(TestNode& node, float alpha) {
    node.uniforms->SetUniform(CQXUniformName::Get(CQXUniformName::QxAlpha), QX_UNIFORM_FLOAT, 1, &alpha);
  }
  const CQXDrawList& List() {
    list.Reset();
    list.Add(CQXDrawList::PushRenderTarget, &root);
    list.Add(CQXDrawList::LoadCameraMatrix, &camera);
    list.Add(CQXDrawList::PushBlendMode, &tile);
    list.Add(CQXDrawList::DrawNode, &tile);
    list.Add(CQXDrawList::PopBlendMode);
    list.Add(CQXDrawList::DrawNode, &mover);
    list.Add(CQXDrawList::PushClipBox, &clipped);
    list.Add(CQXDrawList::DrawNode, &clipped);
    list.Add(CQXDrawList::PopClip);
    if (withLeaver) list.Add(CQXDrawList::DrawNode, &leaver);
    list.Add(CQXDrawList::DrawMaskedNode, &masked);
    list.Add(CQXDrawList::PopMaskBlendMode);
    list.Add(CQXDrawList::PopRenderTarget);
    return list;
  }

  std::shared_ptr<CQXAssetShaderProgram> program;
  std::shared_ptr<CQXAssetTexture> redGreen;
  std::shared_ptr<CQXAssetTexture> blueWhite;
  std::shared_ptr<CQXRenderTarget> screen;
  TestNode root, camera, tile, mover, clipped, leaver, masked;
  bool withLeaver = true;
  CQXDrawList list;
};

// The changes, one per frame after the first.
const std::vector<std::function<void(DamageScene&)>>& Changes() {
  static const std::vector<std::function<void(DamageScene&)>> changes = {
      [](DamageScene& s) { DamageScene::SetAlpha(s.tile, 0.5f); },
      [](DamageScene& s) { s.mover.world = Place(52, 20); },
      [](DamageScene&) {},
      [](DamageScene& s) { s.clipped.box = CQXAABB(glm::vec3(8, 56, 0), glm::vec3(40, 64, 0)); },
      [](DamageScene& s) { s.mover.material->SetTexture(0, s.blueWhite); },
      // An image loaded into the texture it already shows, in the frame of another change.
      [](DamageScene& s) {
        s.blueWhite->SetBitmap(CheckerBitmap(CQXColor(255, 255, 0, 255), CQXColor(0, 0, 0, 255)));
        DamageScene::SetAlpha(s.tile, 0.75f);
      },
      [](DamageScene& s) { s.tile.world = glm::scale(Place(4, 4), glm::vec3(1.5f, 1.5f, 1.0f)); },
      [](DamageScene& s) { s.withLeaver = false; },
      // The mask moves over a node that stays, in the frame of another change.
      [](DamageScene& s) {
        s.masked.masks.back()->UpdateMatrix(Place(108, 16));
        DamageScene::SetAlpha(s.tile, 0.6f);
      },
      [](DamageScene& s) { s.mover.world = Place(2, 80); },
      [](DamageScene& s) { DamageScene::SetAlpha(s.tile, 1.0f); },
  };
  return changes;
}

// The GL render system with an asset manager behind the asset services.
class RendererDamage : public qxtest::RenderSystemGLTest<CQXRendererPriv> {
 protected:
  void SetUp() override {
    m_surfaceWidth = kChainSize;
    m_surfaceHeight = kChainSize;
    qxtest::RenderSystemGLTest<CQXRendererPriv>::SetUp();
    if (HasFatalFailure()) return;
    m_manager = std::make_unique<CQXAssetManager>();
    m_services = std::make_unique<CQXAssetManagerServices>(*m_manager);
    IQXAssetServices::SetInstance(m_services.get());
  }
  void TearDown() override {
    m_draw->ProcessEvents();
    IQXAssetServices::SetInstance(nullptr);
    m_services.reset();
    m_manager.reset();
    qxtest::RenderSystemGLTest<CQXRendererPriv>::TearDown();
  }

  // Every frame of the sequence as the back buffer held it before its swap; counts the frames
  // that were redrawn in part.
  std::vector<std::vector<uint8_t>> Frames(int32_t buffers, bool partial, int* partialFrames) {
    // The GPU objects of the last run go first, so that none of their names is the chain's.
    m_draw->ProcessEvents();
    auto chain = std::make_unique<SwapChain>(buffers);
    SwapChain& swapChain = *chain;
    EXPECT_TRUE(swapChain.complete);
    CQXSurface surface(std::move(chain));
    CQXRendererPriv* renderer = m_renderer;
    renderer->Init(&surface);
    renderer->SetPartialRedraw(partial);
    m_draw->ProcessEvents();
    auto scene = std::make_unique<DamageScene>();
    m_draw->ProcessEvents();
    std::vector<std::vector<uint8_t>> frames;
    for (size_t frame = 0; frame <= Changes().size(); ++frame) {
      if (frame > 0) Changes()[frame - 1](*scene);
      // The frame's uploads, as the draw loop runs them before the scene is drawn.
      m_draw->ProcessEvents();
      renderer->Render(scene->List());
      if (renderer->GetLastRedrawRegion()) ++*partialFrames;
      frames.push_back(swapChain.Pixels());
      surface.SwapBuffers();
    }
    scene.reset();
    m_draw->ProcessEvents();
    renderer->Init(nullptr);
    return frames;
  }

  std::unique_ptr<CQXAssetManager> m_manager;
  std::unique_ptr<CQXAssetManagerServices> m_services;
};

TEST_F(RendererDamage, APartlyRedrawnFrameEqualsTheWholeOneForBuffersOfAgeOneTwoAndThree) {
  int wholeFrames = 0;
  const std::vector<std::vector<uint8_t>> whole = Frames(1, false, &wholeFrames);
  EXPECT_EQ(wholeFrames, 0) << "--full-redraw redraws nothing in part";
  for (int32_t buffers = 1; buffers <= 3; ++buffers) {
    int partialFrames = 0;
    const std::vector<std::vector<uint8_t>> partial = Frames(buffers, true, &partialFrames);
    ASSERT_EQ(partial.size(), whole.size());
    for (size_t frame = 0; frame < whole.size(); ++frame) {
      size_t differing = 0;
      size_t first = 0;
      for (size_t i = 0; i < whole[frame].size(); ++i) {
        if (partial[frame][i] == whole[frame][i]) continue;
        if (differing++ == 0) first = i / 4;
      }
      EXPECT_EQ(differing, 0u) << "age " << buffers << ", frame " << frame << ": first at (" << first % kChainSize
                               << ", " << kChainSize - 1 - first / kChainSize << ")";
    }
    // Whole: the first frame into each buffer, the first one after them where it needs the history
    // of those (the frames into buffers of unknown content are not tracked), and the frame that
    // changes nothing with those whose buffers last showed the frame before it.
    const int mostPartial = static_cast<int>(whole.size()) - 2 * buffers;
    EXPECT_GE(partialFrames, mostPartial - 1) << "age " << buffers;
    EXPECT_LE(partialFrames, mostPartial) << "age " << buffers;
  }
}

// Two items far apart change in one frame: the frame redraws their two boxes and no pixel
// between them, and tells the compositor the same two.
TEST_F(RendererDamage, TwoChangesFarApartRedrawTwoRectanglesNotTheirUnion) {
  auto chain = std::make_unique<SwapChain>(1);
  SwapChain& swapChain = *chain;
  ASSERT_TRUE(swapChain.complete);
  CQXSurface surface(std::move(chain));
  CQXRendererPriv* renderer = m_renderer;
  renderer->Init(&surface);
  renderer->SetPartialRedraw(true);
  auto scene = std::make_unique<DamageScene>();
  scene->leaver.world = Place(228, 228);
  m_draw->ProcessEvents();
  for (int frame = 0; frame < 2; ++frame) {
    renderer->Render(scene->List());
    surface.SwapBuffers();
  }
  DamageScene::SetAlpha(scene->tile, 0.5f);
  DamageScene::SetAlpha(scene->leaver, 0.5f);
  swapChain.Poison();
  renderer->Render(scene->List());
  // Each box and the margin its edges take.
  const CQXScissorRect tile{2, 2, 28, 28};
  const CQXScissorRect leaver{226, 226, 24, 24};
  ASSERT_TRUE(renderer->GetLastRedrawRegion());
  const std::vector<CQXScissorRect> rects(renderer->GetLastRedrawRegion()->begin(),
                                          renderer->GetLastRedrawRegion()->end());
  EXPECT_EQ(rects.size(), 2u);
  EXPECT_TRUE(std::find(rects.begin(), rects.end(), tile) != rects.end());
  EXPECT_TRUE(std::find(rects.begin(), rects.end(), leaver) != rects.end());
  const std::vector<uint8_t> pixels = swapChain.Pixels();
  const auto inside = [](const CQXScissorRect& r, int32_t x, int32_t y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
  };
  size_t wrong = 0;
  for (int32_t y = 0; y < kChainSize; ++y) {
    for (int32_t x = 0; x < kChainSize; ++x) {
      const uint8_t* p = &pixels[(static_cast<size_t>(kChainSize - 1 - y) * kChainSize + x) * 4];
      const bool magenta = p[0] == 255 && p[1] == 0 && p[2] == 255;
      const bool redrawn = inside(tile, x, y) || inside(leaver, x, y);
      if (magenta == redrawn && wrong++ == 0)
        ADD_FAILURE() << "(" << x << ", " << y << ") is " << (redrawn ? "not redrawn" : "redrawn");
    }
  }
  EXPECT_EQ(wrong, 0u);
  surface.SwapBuffers();
  EXPECT_EQ(swapChain.presented, rects);
  scene.reset();
  m_draw->ProcessEvents();
  renderer->Init(nullptr);
}

// A box whose projection cannot be bounded makes the frame whole: a camera's perspective with the
// box reaching behind the eye (w < 0), and a node's own perspective, which world boxes do not carry.
TEST_F(RendererDamage, ABoxWithoutABoundedProjectionRedrawsTheWholeFrame) {
  auto chain = std::make_unique<SwapChain>(1);
  SwapChain& swapChain = *chain;
  ASSERT_TRUE(swapChain.complete);
  CQXSurface surface(std::move(chain));
  CQXRendererPriv* renderer = m_renderer;
  renderer->Init(&surface);
  renderer->SetPartialRedraw(true);
  auto scene = std::make_unique<DamageScene>();
  m_draw->ProcessEvents();
  // Eye at the origin looking down -z; the tile sits 100 units in front, 24 units wide.
  scene->camera.cameraProjectionView = glm::perspective(glm::radians(60.0f), 1.0f, 1.0f, 1000.0f);
  const glm::mat4 inFront = glm::translate(glm::mat4(1.0f), glm::vec3(-12.0f, -12.0f, -100.0f));
  struct Case {
    const char* what;
    glm::mat4 world;
    bool whole;
  };
  const Case cases[] = {
      {"a move in front of the eye", glm::translate(inFront, glm::vec3(2.0f, 0.0f, 0.0f)), false},
      {"tilted back past the eye",
       glm::rotate(inFront, glm::radians(89.0f), glm::vec3(1.0f, 0.0f, 0.0f)) *
           glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 10.0f, 1.0f)),
       true},
      // Where it was cannot be told either.
      {"in front again", inFront, true},
      {"another move in front", glm::translate(inFront, glm::vec3(0.0f, 2.0f, 0.0f)), false},
      {"a perspective of its own",
       [] {
         glm::mat4 own(1.0f);
         own[2][3] = -0.01f;
         return glm::translate(glm::mat4(1.0f), glm::vec3(-12.0f, -12.0f, -100.0f)) * own;
       }(),
       true},
  };
  scene->tile.world = inFront;
  for (int frame = 0; frame < 3; ++frame) {
    renderer->Render(scene->List());
    surface.SwapBuffers();
  }
  for (const Case& c : cases) {
    scene->tile.world = c.world;
    renderer->Render(scene->List());
    EXPECT_EQ(!renderer->GetLastRedrawRegion().has_value(), c.whole) << c.what;
    surface.SwapBuffers();
  }
  scene.reset();
  m_draw->ProcessEvents();
  renderer->Init(nullptr);
}

}  // namespace
