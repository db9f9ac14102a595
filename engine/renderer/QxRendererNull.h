#pragma once
// The null renderer: keeps every state the GL renderer keeps (stacks, matrices, render targets,
// the render state of the null kind) and makes no GL call; draws and clears do nothing. It stands
// in for the GL renderer where there is no GL context.
//
// Threads: the main (draw) thread only.

#include "renderer/QxRendererPriv.h"

class CQXRendererNull final : public CQXRendererPriv {
 public:
  CQXRendererNull();
  ~CQXRendererNull() override;

  void SetDefaultFramebuffer(uint32_t name) override;
  void DrawMesh(const std::shared_ptr<CQXMesh>& mesh, const std::shared_ptr<CQXMaterial>& material,
                const std::shared_ptr<IQXUniformBufferObject>& uniforms, const float* worldMatrix) override;
  void BindDefaultFramebuffer() override;
  void DrawArrays(const int32_t* counts, const int32_t* firsts, int32_t rangeCount) override;
  void DrawElements(const int32_t* counts, const int32_t* firsts, int32_t rangeCount) override;
  void SetShaderProgram(const std::shared_ptr<IQXShaderProgram>& program) override;
  void Clear() override;
};
