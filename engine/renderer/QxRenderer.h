#pragma once
// The renderer: a retained-state drawing machine. It keeps the render state, the current transform
// with a matrix stack, a scissor stack, a render-target stack and the current shader program, and
// turns a frame's draw list into GL ES 2 calls. The GL back end (CQXRendererGL2) adds the GL calls
// and binding caches; the null back end (CQXRendererNull) keeps every state and draws nothing.
//
// Every push is paired with a pop by its caller; Render reports a draw list that leaves its
// render-target or scissor stack unbalanced.
//
// Threads: the main (draw) thread only, with the surface's context current.

#include <cstdint>
#include <memory>

#include "gpu/QxRenderState.h"

class CQXAABB;
class CQXDrawList;
class CQXMaterial;
class CQXMesh;
class CQXRenderTarget;
class CQXSurface;
class IQXShaderProgram;
class IQXUniformBufferObject;

class IQXRenderer {
 public:
  virtual ~IQXRenderer() = default;

  // The GL name the screen is drawn through, shared by every renderer.
  virtual void SetDefaultFramebuffer(uint32_t name) = 0;
  // 0 clockwise, 1 counter-clockwise.
  virtual void SetFrontFace(int32_t frontFace) = 0;
  virtual void SetDepthFunction(int32_t function) = 0;
  virtual void SetBlendMode(int32_t mode) = 0;
  virtual void SetBlendColor(float r, float g, float b, float a) = 0;
  virtual void Render(const CQXDrawList& drawList) = 0;
  virtual std::shared_ptr<IQXShaderProgram> GetShaderProgram() = 0;
  // A mesh that is not ready, or a material that is not, is skipped without a word. worldMatrix
  // (16 floats, column-major) may be null; uniforms may be empty.
  virtual void DrawMesh(const std::shared_ptr<CQXMesh>& mesh, const std::shared_ptr<CQXMaterial>& material,
                        const std::shared_ptr<IQXUniformBufferObject>& uniforms, const float* worldMatrix) = 0;
  // Makes the render state; called again, it warns and replaces it. The surface gives the screen
  // target's size and is swapped around a read-back of the screen; it may be null.
  virtual bool Init(CQXSurface* surface) = 0;
  virtual void BindDefaultFramebuffer() = 0;
  virtual void DrawArrays(const int32_t* counts, const int32_t* firsts, int32_t rangeCount) = 0;
  // 16-bit indices.
  virtual void DrawElements(const int32_t* counts, const int32_t* firsts, int32_t rangeCount) = 0;
  virtual void SetScissorTest(bool enable, const CQXScissorRect* rect) = 0;
  virtual void SetShaderProgram(const std::shared_ptr<IQXShaderProgram>& program) = 0;
  virtual void ApplyRenderTarget(const std::shared_ptr<CQXRenderTarget>& target) = 0;
  virtual void Clear() = 0;
  virtual void PopRenderTarget() = 0;
  virtual void SetRenderTarget(const std::shared_ptr<CQXRenderTarget>& target) = 0;
  virtual void PushMatrix() = 0;
  // Empty stack: current := m; else current := top × m.
  virtual void MultiplyMatrix(const float* m) = 0;
  virtual void PopMatrix() = 0;
  // One stack of scissor rectangles, each clipped by the one below it: a rectangle in surface
  // pixels, a box in the current transform (clipped by its bounds on the surface), or no clipping
  // at all (rectangles pushed above it are not clipped by anything below it). PopScissor takes
  // back whichever came last.
  virtual void PushScissorRect(const CQXScissorRect& rect) = 0;
  virtual void PushScissorBox(const CQXAABB& box) = 0;
  virtual void PushScissorDisabled() = 0;
  virtual void PopScissor() = 0;
  virtual void PushRenderTarget(const std::shared_ptr<CQXRenderTarget>& target) = 0;
  virtual void PushRenderTargetWithoutClear(const std::shared_ptr<CQXRenderTarget>& target) = 0;

  // On (as made): Render redraws only what changed on the screen since the back buffer it draws
  // into was last shown (the surface's buffer age), and hands the surface the frame's damage for
  // the compositor. Off: every frame is drawn and presented whole.
  virtual void SetPartialRedraw(bool enabled) = 0;
  // Something drew on the screen after Render, outside the draw list: the frame, and the next
  // one, which takes it away again, are drawn and presented whole.
  virtual void DamageWholeFrame() = 0;

  // Null before Init.
  CQXRenderState* GetRenderState() const { return m_renderState.get(); }
  // The surface given to Init; may be null.
  CQXSurface* GetSurface() const { return m_surface; }

 protected:
  std::unique_ptr<CQXRenderState> m_renderState;
  CQXSurface* m_surface = nullptr;
};
