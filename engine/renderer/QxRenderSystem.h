#pragma once
// The render system: the process-wide owner of the drawing back end. It holds the device
// capabilities, the renderer, the material factory, the mesh factory and the buffer factory, in
// the GL kind, or in the null kind (no GL call at all) when SetNullRenderer(true) was called before
// it was made. It installs its factories and the renderer's binding cache as the process-wide
// ones while it lives.
//
// Threads: GetInstance may be called on any thread (the first call, which probes the device, on
// the draw thread with the context current); everything else runs on the draw thread.

#include <memory>

class CQXCapabilities;
class CQXMeshFactory;
class IQXBufferFactory;
class IQXMaterialFactory;
class IQXRenderer;

class CQXRenderSystem {
 public:
  // Made on the first call; also registers the per-slot uniform names.
  static CQXRenderSystem* GetInstance();
  // Null when no instance was made yet.
  static CQXRenderSystem* GetExistingInstance();
  // Deletes the instance (the application does at exit; tests between cases).
  static void DestroyInstance();

  static bool IsNullRenderer();
  static void SetNullRenderer(bool nullRenderer);

  virtual ~CQXRenderSystem();
  CQXRenderSystem(const CQXRenderSystem&) = delete;
  CQXRenderSystem& operator=(const CQXRenderSystem&) = delete;

  CQXCapabilities* GetCapabilities() const;
  IQXRenderer* GetRenderer() const;
  IQXMaterialFactory* GetMaterialFactory() const;
  CQXMeshFactory* GetMeshFactory() const;
  IQXBufferFactory* GetBufferFactory() const;
  void SetDefaultFramebuffer(uint32_t name);

 private:
  CQXRenderSystem();
  static void RegisterUniformNames();

  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
