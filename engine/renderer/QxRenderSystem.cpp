/*
 * Builds, publishes and tears down the one set of drawing services: capabilities, renderer and the
 * material, mesh and buffer factories. The null-or-GL choice is read once, while Priv is built, so
 * a later SetNullRenderer does not change an instance that exists. GetInstance publishes the
 * finished object through an atomic pointer and then registers the texture slot names, which needs
 * that pointer already set. Priv owns the services, and the getters hand out plain pointers that
 * end with the instance.
 */
#include "renderer/QxRenderSystem.h"

#include <atomic>
#include <mutex>

#include "asset/decoders/QxImageDecoder.h"
#include "gpu/QxBufferObject.h"
#include "gpu/QxCapabilities.h"
#include "gpu/QxGLBindingCache.h"
#include "gpu/QxMaterialFactory.h"
#include "gpu/QxRenderBackEnd.h"
#include "gpu/QxUniformName.h"
#include "renderer/QxMeshFactory.h"
#include "renderer/QxRendererGL2.h"
#include "renderer/QxRendererNull.h"

namespace {

std::atomic<CQXRenderSystem*> g_instance{nullptr};
std::mutex g_creationMutex;

}  // namespace

struct CQXRenderSystem::Priv {
  Priv();
  ~Priv();

  std::unique_ptr<CQXCapabilities> capabilities;
  std::unique_ptr<IQXRenderer> renderer;
  std::unique_ptr<IQXMaterialFactory> materialFactory;
  std::unique_ptr<CQXMeshFactory> meshFactory;
  std::unique_ptr<IQXBufferFactory> bufferFactory;
};

CQXRenderSystem::Priv::Priv() {
  // Made before the renderer, because the GL renderer is built from a reference to this object.
  capabilities = std::make_unique<CQXCapabilities>();
  meshFactory = std::make_unique<CQXMeshFactory>();
  if (CQXRenderBackEnd::IsNull()) {
    bufferFactory = std::make_unique<CQXNullBufferFactory>();
    materialFactory = std::make_unique<CQXNullMaterialFactory>();
    renderer = std::make_unique<CQXRendererNull>();
  } else {
    bufferFactory = std::make_unique<CQXGLBufferFactory>();
    materialFactory = std::make_unique<CQXGLMaterialFactory>();
    renderer = std::make_unique<CQXRendererGL2>(*capabilities);
    // No image is decoded larger than the device can draw.
    CQXImageDecoder::SetMaxTextureSide(capabilities->PeekDeviceCapabilities()->maxTextureSize);
  }
  IQXMaterialFactory::SetInstance(materialFactory.get());
}

CQXRenderSystem::Priv::~Priv() {
  // Cleared only while it still names this factory, so that one installed later stays in place.
  if (IQXMaterialFactory::GetInstance() == materialFactory.get()) IQXMaterialFactory::SetInstance(nullptr);
  // Only the GL branch of the constructor set a limit, so only that kind takes it back.
  if (dynamic_cast<CQXRendererGL2*>(renderer.get()) != nullptr) CQXImageDecoder::SetMaxTextureSide(0);
  // The renderer's binding cache reads the device record of the capabilities, which go first.
  if (auto* gl = dynamic_cast<CQXRendererGL2*>(renderer.get())) {
    if (CQXGLBindingCache::GetInstalled() == &gl->GetBindingCache()) CQXGLBindingCache::Install(nullptr);
  }
  capabilities.reset();
  materialFactory.reset();
  meshFactory.reset();
  bufferFactory.reset();
  renderer.reset();
}

CQXRenderSystem* CQXRenderSystem::GetInstance() {
  if (CQXRenderSystem* instance = g_instance.load(std::memory_order_acquire)) return instance;
  // The read above serves later calls without a lock. Here the pointer is read again under the
  // lock, since another thread may have made the instance while this one waited.
  std::lock_guard<std::mutex> lock(g_creationMutex);
  CQXRenderSystem* instance = g_instance.load(std::memory_order_acquire);
  if (instance == nullptr) {
    instance = new CQXRenderSystem();
    g_instance.store(instance, std::memory_order_release);
  }
  RegisterUniformNames();
  return instance;
}

CQXRenderSystem* CQXRenderSystem::GetExistingInstance() { return g_instance.load(std::memory_order_acquire); }

void CQXRenderSystem::DestroyInstance() {
  std::lock_guard<std::mutex> lock(g_creationMutex);
  // The destructor clears the pointer itself and does not take the mutex held here. With no
  // instance this deletes null, which does nothing.
  delete g_instance.load(std::memory_order_acquire);
}

bool CQXRenderSystem::IsNullRenderer() { return CQXRenderBackEnd::IsNull(); }

void CQXRenderSystem::SetNullRenderer(bool nullRenderer) { CQXRenderBackEnd::SetNull(nullRenderer); }

CQXRenderSystem::CQXRenderSystem() : m_priv(std::make_unique<Priv>()) {}

CQXRenderSystem::~CQXRenderSystem() {
  m_priv.reset();
  CQXRenderSystem* self = this;
  // Clears the pointer only if it still names this object.
  g_instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void CQXRenderSystem::RegisterUniformNames() {
  const CQXRenderSystem* instance = GetExistingInstance();
  if (instance == nullptr) return;
  // As many slots as the renderer has texture units (its binding cache stands in for a device
  // that reports none).
  int32_t units = instance->GetCapabilities()->PeekDeviceCapabilities()->maxFragmentTextureImageUnits;
  if (const auto* gl = dynamic_cast<const CQXRendererGL2*>(instance->GetRenderer()))
    units = gl->GetBindingCache().GetTextureUnitCount();
  // The check comes before the cast, as a negative count would turn into a huge unsigned one.
  if (units > 0) CQXUniformName::RegisterTextureSlots(static_cast<uint32_t>(units));
}

CQXCapabilities* CQXRenderSystem::GetCapabilities() const { return m_priv->capabilities.get(); }

IQXRenderer* CQXRenderSystem::GetRenderer() const { return m_priv->renderer.get(); }

IQXMaterialFactory* CQXRenderSystem::GetMaterialFactory() const { return m_priv->materialFactory.get(); }

CQXMeshFactory* CQXRenderSystem::GetMeshFactory() const { return m_priv->meshFactory.get(); }

IQXBufferFactory* CQXRenderSystem::GetBufferFactory() const { return m_priv->bufferFactory.get(); }

void CQXRenderSystem::SetDefaultFramebuffer(uint32_t name) { m_priv->renderer->SetDefaultFramebuffer(name); }
