#pragma once
// What both renderer back ends share: the stacks (scissor, matrices, render targets), the three
// matrices a draw uploads, the render-target handling and the draw-list walk. The back ends add
// what talks to GL: drawing, clearing, the current program and the default framebuffer.
//
// An operation here that uses another one of the renderer calls it virtually, so that a back end's
// override takes effect. A pop with nothing pushed is ignored.
//
// Threads: the main (draw) thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <glm/mat4x4.hpp>

#include "gpu/QxAABB.h"
#include "renderer/QxDamageTracker.h"
#include "renderer/QxRenderer.h"

class IQXDrawListNode;

class CQXRendererPriv : public IQXRenderer {
 public:
  CQXRendererPriv();
  ~CQXRendererPriv() override;
  CQXRendererPriv(const CQXRendererPriv&) = delete;
  CQXRendererPriv& operator=(const CQXRendererPriv&) = delete;

  void SetFrontFace(int32_t frontFace) override;
  void SetDepthFunction(int32_t function) override;
  void SetBlendMode(int32_t mode) override;
  void SetBlendColor(float r, float g, float b, float a) override;
  void Render(const CQXDrawList& drawList) override;
  std::shared_ptr<IQXShaderProgram> GetShaderProgram() override { return m_currentProgram; }
  void PushScissorRect(const CQXScissorRect& rect) override;
  void PushScissorDisabled() override;
  bool Init(CQXSurface* surface) override;
  void SetScissorTest(bool enable, const CQXScissorRect* rect) override;
  void ApplyRenderTarget(const std::shared_ptr<CQXRenderTarget>& target) override;
  void PopRenderTarget() override;
  void SetRenderTarget(const std::shared_ptr<CQXRenderTarget>& target) override;
  void PushMatrix() override;
  void MultiplyMatrix(const float* m) override;
  void PopMatrix() override;
  void PushScissorBox(const CQXAABB& box) override;
  void PopScissor() override;
  void PushRenderTarget(const std::shared_ptr<CQXRenderTarget>& target) override;
  void PushRenderTargetWithoutClear(const std::shared_ptr<CQXRenderTarget>& target) override;
  void SetPartialRedraw(bool enabled) override;
  void DamageWholeFrame() override;

  // The transform that the next draws are seen through (column-major).
  const glm::mat4& GetCurrentTransform() const { return m_matrices[kCurrent]; }
  void SetCurrentTransform(const glm::mat4& transform) { m_matrices[kCurrent] = transform; }
  // Null when nothing is pushed: the screen without a target object.
  const std::shared_ptr<CQXRenderTarget>& GetCurrentRenderTarget() const { return m_currentTarget; }
  size_t GetScissorDepth() const { return m_scissorStack.size(); }
  size_t GetMatrixDepth() const { return m_matrixStack.size(); }
  size_t GetRenderTargetDepth() const { return m_targetStack.size(); }
  // What the last Render redrew: null when it redrew the whole screen.
  const std::optional<CQXDamageRegion>& GetLastRedrawRegion() const { return m_redrawRegion; }

 protected:
  // The three matrices "QxMatrices" carries, in its order, uploaded as one array.
  enum MatrixIndex { kCurrent = 0, kWorld = 1, kMesh = 2 };

  struct ScissorEntry {
    bool clips = false;
    CQXScissorRect rect;
  };

  // Forgets the program, the last mesh and the current and previous targets, for when the GL
  // state behind them is no longer known.
  void ResetDrawState();

  std::vector<ScissorEntry> m_scissorStack;
  CQXAABB m_lastClipBox;
  std::shared_ptr<IQXShaderProgram> m_currentProgram;
  glm::mat4 m_matrices[3] = {glm::mat4(1.0f), glm::mat4(1.0f), glm::mat4(1.0f)};
  std::vector<glm::mat4> m_matrixStack;
  std::shared_ptr<CQXMesh> m_lastMesh;
  std::shared_ptr<CQXRenderTarget> m_currentTarget;
  std::shared_ptr<CQXRenderTarget> m_previousTarget;
  std::vector<std::shared_ptr<CQXRenderTarget>> m_targetStack;

 private:
  // pass: the rectangle a partial frame redraws in this walk, outside which no item is drawn.
  void Walk(const CQXDrawList& drawList, const CQXScissorRect* pass = nullptr);
  // Hands the frame's items to the damage tracker and answers what must be redrawn; null: all.
  std::optional<CQXDamageRegion> PlanRedraw(const CQXDrawList& drawList);
  // The screen rectangle (top-left origin) that box covers through the current transform. bounded,
  // when given, is false (and the rectangle empty) when a corner is at or behind the eye or the
  // projection is too far off the screen to be counted.
  CQXScissorRect ScreenRectOf(const CQXAABB& box, const CQXViewport& viewport, bool* bounded = nullptr) const;
  void DrawNode(IQXDrawListNode& node);
  void DrawEffects(IQXDrawListNode& node);

  // Per open PushEffectRenderTarget, whether it pushed a target: an effect whose first pass draws
  // into the current target (an adjustment layer's) pushes none, and its pop must not take the
  // enclosing target off the stack.
  std::vector<bool> m_effectTargetPushed;

  CQXDamageTracker m_damage;
  std::optional<CQXDamageRegion> m_redrawRegion;
  // Per entry of the list last planned, the screen rectangle its item draws in (an entry that
  // draws no item, or was not looked at: everywhere).
  static constexpr CQXScissorRect kEverywhere{-(1 << 29), -(1 << 29), 1 << 30, 1 << 30};
  std::vector<CQXScissorRect> m_entryRects;
  bool m_partialRedraw = true;
  uint64_t m_swapsSeen = 0;
};
