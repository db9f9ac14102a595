#pragma once
// The OpenGL ES 2 renderer: draws meshes with their materials, clears render targets, makes
// shader programs current and binds the default framebuffer. It owns the GL binding cache and
// installs it as the process-wide one while it lives, so that buffers, textures and framebuffers
// bind and delete through it and no binding call is repeated.
//
// Threads: the main (draw) thread only, with the GL context current.

#include <cstdint>
#include <memory>
#include <vector>

#include "renderer/QxRendererPriv.h"

class CQXGLBindingCache;
class CQXGLShaderProgram;
class CQXUniformName;
class CQXCapabilities;

class CQXRendererGL2 final : public CQXRendererPriv {
 public:
  // The capabilities give the texture-unit count and the device facts of the binding cache; they
  // must outlive the renderer.
  explicit CQXRendererGL2(const CQXCapabilities& capabilities);
  // Uninstalls the binding cache when it is still the installed one.
  ~CQXRendererGL2() override;

  void SetDefaultFramebuffer(uint32_t name) override;
  void DrawMesh(const std::shared_ptr<CQXMesh>& mesh, const std::shared_ptr<CQXMaterial>& material,
                const std::shared_ptr<IQXUniformBufferObject>& uniforms, const float* worldMatrix) override;
  // Also forgets every GL binding, which a new context no longer has.
  bool Init(CQXSurface* surface) override;
  void BindDefaultFramebuffer() override;
  void DrawArrays(const int32_t* counts, const int32_t* firsts, int32_t rangeCount) override;
  void DrawElements(const int32_t* counts, const int32_t* firsts, int32_t rangeCount) override;
  void SetShaderProgram(const std::shared_ptr<IQXShaderProgram>& program) override;
  // Without a target: the whole framebuffer in hot pink, so that a frame drawn outside every
  // target shows. With one: the buffers its type has and its clear flags name, within its viewport.
  void Clear() override;

  // indexSize is the byte size of one index of the type (GL_UNSIGNED_SHORT 2, GL_UNSIGNED_INT 4).
  void DrawElementsTyped(const int32_t* counts, const int32_t* firsts, int32_t rangeCount, uint32_t indexType,
                         uint32_t indexSize);

  // Through the binding cache.
  void BindTexture(uint32_t target, uint32_t name);
  // Name 0 binds the default framebuffer name.
  void BindFramebuffer(uint32_t target, uint32_t name);
  void BindArrayBuffer(uint32_t target, uint32_t name);
  // Name 0 only forgets the cached name.
  void BindElementBuffer(uint32_t target, uint32_t name);
  void DeleteTexture(uint32_t name);
  // A bound framebuffer is replaced by the default one before it goes.
  void DeleteFramebuffer(uint32_t name);
  void DeleteVertexBuffer(uint32_t name);
  void DeleteIndexBuffer(uint32_t name);

  CQXGLBindingCache& GetBindingCache() const { return *m_cache; }

 private:
  // Sets every attribute pointer of the mesh, vertices firstVertex onwards.
  void SetAttributePointers(const CQXMesh& mesh, int64_t firstVertex);
  // The "QxTexture<n>" key of the slot, looked up once; null for a slot without one.
  const CQXUniformName* TextureKey(int32_t slot);
  // "QxMVPMatrix", "QxMatrices" and "QxViewportSize", each where the program has it and does not
  // hold the value already.
  void SendMatrixUniforms(CQXGLShaderProgram& program, bool withWorld);

  std::unique_ptr<CQXGLBindingCache> m_cache;
  // The GL kind of the current program (null when it is of another kind) and the GL name it was
  // made current under, so that a draw with the same program needs no cast and a program rebuilt
  // under a new name is made current again.
  CQXGLShaderProgram* m_currentGLProgram = nullptr;
  uint32_t m_currentProgramName = 0;
  std::vector<const CQXUniformName*> m_textureKeys;
};
