// The system assets on a real headless GL context, made with the GL back end and uploaded by the
// draw events (the built-in programs by their first draw): on the context Mesa gives by default,
// and on a version 2 context.

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../../gpu/QxRenderTestSupport.h"
#include "../../gpu/QxTextureTestSupport.h"
#include "../QxAssetTestSupport.h"
#include "QxHeadlessGL.h"
#include "asset/core/QxAssetManager.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTexture.h"
#include "gpu/QxBufferObject.h"
#include "gpu/QxBuiltinShaders.h"
#include "gpu/QxCapabilities.h"
#include "gpu/QxGLBindingCache.h"
#include "gpu/QxGLWrangler.h"
#include "gpu/QxMaterialFactory.h"
#include "gpu/QxShaderProgram.h"
#include "gpu/QxTextureObject.h"
#include "renderer/QxRenderSystem.h"

namespace {

GLint BufferSize(GLenum target, GLuint name) {
  GLint size = 0;
  glBindBuffer(target, name);
  glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
  glBindBuffer(target, 0);
  return size;
}

// The GL kind of every GPU object, a binding cache as the renderer installs one, and a draw
// dispatcher the test runs.
template <class ContextTest>
class SystemAssetsOnGL : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    if (this->IsSkipped() || this->HasFatalFailure()) return;
    if (!QxGLWrangler::Init()) {
      ADD_FAILURE() << "GL entry points";
      return;
    }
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
    m_installed = true;
  }
  void TearDown() override {
    if (m_installed) {
      // The free-handle events of the released assets run while the context is current.
      m_draw->ProcessEvents();
      CQXEventDispatcher::SetDrawDispatcher(m_previousDraw);
      m_draw->RemoveEventsFor(&m_runner);
      IQXMaterialFactory::SetInstance(nullptr);
      CQXGLBindingCache::Install(nullptr);
      CQXRenderSystem::SetNullRenderer(m_wasNull);
    }
    ContextTest::TearDown();
  }

  void ExpectSystemAssetsOnTheGPU() {
    ASSERT_TRUE(m_installed);
    CQXAssetManager manager;
    m_draw->ProcessEvents();

    // The built-in programs wait for their first draw, which builds them.
    for (const CQXBuiltinProgram& builtin : QxGetBuiltinPrograms()) {
      auto program = QxAssetCast<CQXAssetShaderProgram>(manager.GetAsset(builtin.name));
      ASSERT_NE(program, nullptr) << builtin.name.GetStdString();
      auto* gl = dynamic_cast<CQXGLShaderProgram*>(program->GetGPUObject().get());
      ASSERT_NE(gl, nullptr) << builtin.name.GetStdString();
      EXPECT_FALSE(program->IsGPULoaded()) << builtin.name.GetStdString();
      EXPECT_FALSE(program->IsGPULoadPending()) << builtin.name.GetStdString();
      program->BuildIfDeferred();
      EXPECT_TRUE(program->IsGPULoaded()) << builtin.name.GetStdString() << "\n" << gl->GetInfoLog().GetStdString();
      GLint linked = GL_FALSE;
      glGetProgramiv(gl->GetHandle(), GL_LINK_STATUS, &linked);
      EXPECT_EQ(linked, GL_TRUE) << builtin.name.GetStdString();
    }

    auto quad = QxAssetCast<CQXAssetBufferObjectData>(manager.GetAsset(QxSystemAssetName::NORMALIZED_QUAD_VBO));
    ASSERT_NE(quad, nullptr);
    auto* quadBuffer = dynamic_cast<CQXGLBufferObject*>(quad->GetGPUObject().get());
    ASSERT_NE(quadBuffer, nullptr);
    EXPECT_TRUE(glIsBuffer(quadBuffer->GetHandle()));
    EXPECT_EQ(BufferSize(GL_ARRAY_BUFFER, quadBuffer->GetHandle()), 80);

    // Every OpenGL ES 2 device draws looping 16-bit indices.
    auto indices = QxAssetCast<CQXAssetBufferObjectData>(manager.GetAsset(QxSystemAssetName::TEXT_ATLAS_IBO));
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(indices->GetIndexFormat(), 2);
    auto* indexBuffer = dynamic_cast<CQXGLBufferObject*>(indices->GetGPUObject().get());
    ASSERT_NE(indexBuffer, nullptr);
    EXPECT_EQ(BufferSize(GL_ELEMENT_ARRAY_BUFFER, indexBuffer->GetHandle()), 6144 * 2);

    auto checkerboard = QxAssetCast<CQXAssetTexture>(manager.GetAsset(QxSystemAssetName::CHECKERBOARD_TEXTURE));
    ASSERT_NE(checkerboard, nullptr);
    EXPECT_TRUE(checkerboard->IsGPULoaded());
    auto* texture = dynamic_cast<CQXGLTextureObject*>(checkerboard->GetGPUObject().get());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(qxtest::ReadTextureLevel(texture->GetHandle(), 0, 2, 2),
              (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  std::unique_ptr<CQXCapabilities> m_capabilities;
  std::unique_ptr<CQXGLBindingCache> m_cache;
  CQXGLMaterialFactory m_factory;
  qxtest::GPUEventRunner m_runner;
  std::shared_ptr<CQXEventDispatcher> m_draw;
  std::shared_ptr<CQXEventDispatcher> m_previousDraw;
  bool m_wasNull = false;
  bool m_installed = false;
};

using AssetManagerGL = SystemAssetsOnGL<qxtest::HeadlessGLTest>;
// Registered with MESA_GLES_VERSION_OVERRIDE=2.0 under its own name; skipped without it.
using SystemAssetsGLES2Override = SystemAssetsOnGL<qxtest::GLES2OverrideTest>;

TEST_F(AssetManagerGL, SystemAssetsReachTheGPU) { ExpectSystemAssetsOnTheGPU(); }

TEST_F(SystemAssetsGLES2Override, SystemAssetsReachTheGPU) { ExpectSystemAssetsOnTheGPU(); }

}  // namespace
