/*
 * Decides which kind of GPU object the process makes. An installed factory wins; otherwise the
 * back-end choice picks between two built-in ones, and it is read again on each call. The GL kind
 * passes the installed device capabilities to its textures and framebuffers, while the null kind
 * ignores size and format.
 */
#include "gpu/QxMaterialFactory.h"

#include <atomic>

#include "gpu/QxBufferObject.h"
#include "gpu/QxFramebufferObject.h"
#include "gpu/QxGLBindingCache.h"
#include "gpu/QxRenderBackEnd.h"
#include "gpu/QxShaderProgram.h"
#include "gpu/QxTextureObject.h"
#include "gpu/QxUniformBuffer.h"

namespace {

// Not owned: whoever installs a factory must keep it alive until it is replaced.
std::atomic<IQXMaterialFactory*> g_installed{nullptr};

}  // namespace

IQXMaterialFactory* IQXMaterialFactory::GetInstance() {
  // Acquire pairs with the release in SetInstance, so a thread that sees the pointer also sees the
  // finished factory.
  if (IQXMaterialFactory* installed = g_installed.load(std::memory_order_acquire)) return installed;
  // Both are built once, by the first call that finds nothing installed, and the language makes
  // that first call thread-safe.
  static CQXGLMaterialFactory glFactory;
  static CQXNullMaterialFactory nullFactory;
  if (CQXRenderBackEnd::IsNull()) return &nullFactory;
  return &glFactory;
}

void IQXMaterialFactory::SetInstance(IQXMaterialFactory* factory) {
  g_installed.store(factory, std::memory_order_release);
}

// ---- GL kind: textures and framebuffers ----

std::shared_ptr<CQXBufferObject> CQXGLMaterialFactory::CreateTexture(int32_t width, int32_t height, int32_t,
                                                                     int32_t colorSpace) {
  auto texture = std::make_shared<CQXGLTextureObject>(CQXGLBindingCache::GetInstalledDeviceCapabilities());
  bool changed = false;
  // On refusal the new texture dies with its only owner and the caller gets an empty pointer. The
  // changed flag is not used here.
  if (!texture->SetFormat(width, height, colorSpace, changed)) return {};
  return texture;
}

std::shared_ptr<CQXBufferObject> CQXGLMaterialFactory::CreateFramebuffer() {
  return std::make_shared<CQXGLFramebufferObject>(CQXGLBindingCache::GetInstalledDeviceCapabilities(), false);
}

std::shared_ptr<CQXBufferObject> CQXGLMaterialFactory::CreateDefaultFramebuffer() {
  return std::make_shared<CQXGLFramebufferObject>(CQXGLBindingCache::GetInstalledDeviceCapabilities(), true);
}

// ---- GL kind: uniform buffers and shader programs ----

std::shared_ptr<IQXUniformBufferObject> CQXGLMaterialFactory::CreateUniformBuffer() {
  return std::make_shared<CQXGLSoftwareUniformBuffer>();
}

std::shared_ptr<IQXShaderProgram> CQXGLMaterialFactory::CreateShaderProgram() {
  // Being static, this can be called without GetInstance, so it must check the choice itself.
  if (CQXRenderBackEnd::IsNull()) return std::make_shared<CQXNullShaderProgram>();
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
