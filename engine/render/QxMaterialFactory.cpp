/*
 * Chooses the factory that makes the rendering layer's objects, and implements the GL and the null
 * kind. GetInstance prefers a factory set through SetInstance; otherwise the null-renderer flag
 * picks one of two built-in ones. The null kind's objects stand in for textures, framebuffers and
 * uniform buffers, so callers need no branch of their own.
 */
#include "render/QxMaterialFactory.h"

#include <atomic>

#include "render/QxBufferObject.h"
#include "render/QxRenderSystem.h"
#include "render/QxShaderProgram.h"
#include "render/QxUniformBuffer.h"

namespace {

std::atomic<IQXMaterialFactory*> g_installed{nullptr};

}  // namespace

IQXMaterialFactory* IQXMaterialFactory::GetInstance() {
  if (IQXMaterialFactory* installed = g_installed.load(std::memory_order_acquire)) return installed;
  // Both are built once, by the first call that finds none installed; the flag is read on each
  // such call, so changing it later changes which one is returned.
  static CQXGLMaterialFactory glFactory;
  static CQXNullMaterialFactory nullFactory;
  if (CQXRenderSystem::IsNullRenderer()) return &nullFactory;
  return &glFactory;
}

// Null brings back the built-in choice. Only the pointer is kept, so the factory must outlive its
// use.
void IQXMaterialFactory::SetInstance(IQXMaterialFactory* factory) {
  g_installed.store(factory, std::memory_order_release);
}

// ---- GL kind: textures and framebuffers ----

std::shared_ptr<CQXBufferObject> CQXGLMaterialFactory::CreateTexture(int32_t, int32_t, int32_t, int32_t) {
  return {};
}

std::shared_ptr<CQXBufferObject> CQXGLMaterialFactory::CreateFramebuffer() { return {}; }

std::shared_ptr<CQXBufferObject> CQXGLMaterialFactory::CreateDefaultFramebuffer() { return {}; }

// ---- GL kind: uniform buffers and shader programs ----

std::shared_ptr<IQXUniformBufferObject> CQXGLMaterialFactory::CreateUniformBuffer() {
  return std::make_shared<CQXGLSoftwareUniformBuffer>();
}

std::shared_ptr<IQXShaderProgram> CQXGLMaterialFactory::CreateShaderProgram() {
  // This factory can also be reached by being installed, which bypasses the flag test in
  // GetInstance.
  if (CQXRenderSystem::IsNullRenderer()) return std::make_shared<CQXNullShaderProgram>();
  return std::make_shared<CQXGLShaderProgram>();
}

// ---- null kind ----

std::shared_ptr<CQXBufferObject> CQXNullMaterialFactory::CreateTexture(int32_t, int32_t, int32_t, int32_t) {
  return std::make_shared<CQXNullBufferObject>();
}

std::shared_ptr<CQXBufferObject> CQXNullMaterialFactory::CreateFramebuffer() {
  return std::make_shared<CQXNullBufferObject>();
}

std::shared_ptr<CQXBufferObject> CQXNullMaterialFactory::CreateDefaultFramebuffer() {
  return std::make_shared<CQXNullBufferObject>();
}

std::shared_ptr<IQXUniformBufferObject> CQXNullMaterialFactory::CreateUniformBuffer() {
  return std::make_shared<CQXNullSoftwareUniformBuffer>();
}
