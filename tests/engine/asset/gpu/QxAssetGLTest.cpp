// Hardware assets on a real headless GL context: the events they post reach GL objects.

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../QxAssetTestSupport.h"
#include "QxHeadlessGL.h"
#include "QxLogCapture.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxAssetTexture.h"
#include "bitmap/QxBitmap.h"
#include "gpu/QxBufferObject.h"
#include "gpu/QxCapabilities.h"
#include "gpu/QxGLBindingCache.h"
#include "gpu/QxGLWrangler.h"
#include "renderer/QxRenderSystem.h"

namespace {

std::vector<uint8_t> ReadBuffer(GLenum target, GLuint name, GLint& usage) {
  glBindBuffer(target, name);
  GLint size = 0;
  glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
  glGetBufferParameteriv(target, GL_BUFFER_USAGE, &usage);
  std::vector<uint8_t> bytes;
  if (size > 0) {
    if (const void* mapped = glMapBufferRange(target, 0, size, GL_MAP_READ_BIT)) {
      bytes.assign(static_cast<const uint8_t*>(mapped), static_cast<const uint8_t*>(mapped) + size);
      glUnmapBuffer(target);
    }
  }
  glBindBuffer(target, 0);
  return bytes;
}

// The GL kind of every GPU object, a binding cache on the context's device record as the renderer
// installs one, and a draw dispatcher the test runs.
class AssetGL : public qxtest::HeadlessGLTest {
 protected:
  void SetUp() override {
    HeadlessGLTest::SetUp();
    m_wasNull = CQXRenderSystem::IsNullRenderer();
    CQXRenderSystem::SetNullRenderer(false);
    ASSERT_TRUE(QxGLWrangler::Init());
    m_capabilities = std::make_unique<CQXCapabilities>();
    m_cache = std::make_unique<CQXGLBindingCache>(m_capabilities->GetDeviceCapabilities());
    CQXGLBindingCache::Install(m_cache.get());
    m_previousDraw = CQXEventDispatcher::GetDrawDispatcher();
    m_draw = std::make_shared<CQXEventDispatcher>();
    m_draw->AddEventHandler(&m_runner);
    CQXEventDispatcher::SetDrawDispatcher(m_draw);
  }
  void TearDown() override {
    // Whatever the test left queued (free-handle events) runs while the context is current.
    m_draw->ProcessEvents();
    CQXEventDispatcher::SetDrawDispatcher(m_previousDraw);
    m_draw->RemoveEventsFor(&m_runner);
    CQXGLBindingCache::Install(nullptr);
    CQXRenderSystem::SetNullRenderer(m_wasNull);
    HeadlessGLTest::TearDown();
  }

  std::unique_ptr<CQXCapabilities> m_capabilities;
  std::unique_ptr<CQXGLBindingCache> m_cache;
  qxtest::GPUEventRunner m_runner;
  std::shared_ptr<CQXEventDispatcher> m_draw;
  std::shared_ptr<CQXEventDispatcher> m_previousDraw;
  bool m_wasNull = false;
};

TEST_F(AssetGL, BufferDataReachesAGLBufferThroughTheDrawEvents) {
  auto indices = std::make_shared<CQXAssetBufferObjectData>();
  indices->SetBufferType(IQXBufferData::kIndexData);
  const uint16_t values[] = {0, 1, 2, 2, 1, 3};
  indices->SetData(values, sizeof(uint16_t), 6);
  indices->SetHardwareOption(1);
  ASSERT_TRUE(indices->EnsureGPUObject());
  EXPECT_FALSE(indices->IsGPULoaded());
  EXPECT_EQ(indices->GetApproximateSize(), (CQXAssetSizeInfo{12, 0}));

  m_draw->ProcessEvents();
  auto* buffer = dynamic_cast<CQXGLBufferObject*>(indices->GetGPUObject().get());
  ASSERT_NE(buffer, nullptr);
  ASSERT_NE(buffer->GetHandle(), 0u);
  EXPECT_TRUE(indices->IsGPULoaded());
  GLint usage = 0;
  EXPECT_EQ(ReadBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer->GetHandle(), usage),
            (std::vector<uint8_t>{0, 0, 1, 0, 2, 0, 2, 0, 1, 0, 3, 0}));
  EXPECT_EQ(usage, GL_STATIC_DRAW);
  // Option 1: the static buffer let its CPU copy go once on the GPU; the GPU copy is counted.
  EXPECT_TRUE(indices->GetData().empty());
  EXPECT_EQ(indices->GetApproximateSize(), (CQXAssetSizeInfo{0, 12}));

  // A change goes up with the next draw step.
  const uint16_t more[] = {7, 8};
  indices->SetData(more, sizeof(uint16_t), 2);
  m_draw->ProcessEvents();
  EXPECT_EQ(ReadBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer->GetHandle(), usage), (std::vector<uint8_t>{7, 0, 8, 0}));

  // Destruction frees the GL name on the draw thread.
  const GLuint name = buffer->GetHandle();
  indices.reset();
  EXPECT_TRUE(glIsBuffer(name));
  m_draw->ProcessEvents();
  EXPECT_FALSE(glIsBuffer(name));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A picture larger than the device takes stays off the GPU: the texture does not count as loaded,
// keeps its bitmap although it may drop it once uploaded, and the error names it.
TEST_F(AssetGL, ATextureBeyondTheDevicesLargestSizeIsNotLoaded) {
  const int32_t limit = m_capabilities->GetDeviceCapabilities()->maxTextureSize;
  ASSERT_GT(limit, 0);
  auto bitmap = std::make_shared<CQXBitmap>();
  ASSERT_TRUE(bitmap->Create(limit + 1, 1));
  auto texture = std::make_shared<CQXAssetTexture>();
  texture->SetBitmap(bitmap);
  texture->SetName("panorama");
  texture->SetHardwareOption(1);
  qxtest::LogCapture log;
  ASSERT_TRUE(texture->EnsureGPUObject());
  m_draw->ProcessEvents();
  EXPECT_FALSE(texture->IsGPULoaded());
  EXPECT_EQ(texture->PeekBitmap(), bitmap);
  EXPECT_EQ(texture->GetApproximateSize().gpuMemory, 0u);
  EXPECT_TRUE(log.Contains("panorama"));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
