#pragma once
// Render targets say where drawing goes: the screen or an offscreen framebuffer, with a viewport,
// a clear colour, which buffers the target has and which of them are cleared when it is pushed.
// Scene nodes, scenes and image effects own them; the renderer pushes, applies and clears them.
//
// Threads: the main (draw) thread only.

#include <cstdint>
#include <memory>

#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/value/QxColor.h"
#include "gpu/QxRenderState.h"

class CQXAssetFramebuffer;
class IQXGPUObject;

class CQXRenderTarget {
  QX_RTTI_CLASS(CQXRenderTarget, QX_RTTI_NON_INSTANTIABLE)

 public:
  enum Type : int32_t {
    Screen = 1,
    ColorOnly = 2,
    DepthStencilOnly = 3,
    ColorDepthStencil = 4,
  };
  enum ClearFlag : uint32_t {
    ClearColor = 1,
    ClearDepthStencil = 2,
  };

  // Colour only, clearing colour and depth to opaque black, scale 1, an empty viewport and no
  // framebuffer.
  CQXRenderTarget();
  virtual ~CQXRenderTarget();
  CQXRenderTarget(const CQXRenderTarget&) = delete;
  CQXRenderTarget& operator=(const CQXRenderTarget&) = delete;

  // The record of the object's own class.
  virtual const CQXRuntimeTypeInfo& GetRuntimeTypeInfo() const { return GetClassTypeInfo(); }

  void SetViewport(const CQXViewport& viewport) { m_viewport = viewport; }
  const CQXViewport& GetViewport() const { return m_viewport; }
  const std::shared_ptr<CQXAssetFramebuffer>& GetFramebuffer() const { return m_framebuffer; }
  void SetFramebuffer(const std::shared_ptr<CQXAssetFramebuffer>& framebuffer) { m_framebuffer = framebuffer; }
  // The framebuffer's GPU object; empty without a framebuffer.
  std::shared_ptr<IQXGPUObject> GetFramebufferGPUObject() const;
  // Forwards to the framebuffer; nothing without one.
  void SetFramebufferSize(int32_t width, int32_t height);
  int32_t GetType() const { return m_type; }

  void SetClearColor(const CQXColor& color) { m_clearColor = color; }
  const CQXColor& GetClearColor() const { return m_clearColor; }
  // Sets or clears the bits of mask.
  void SetClearFlag(uint32_t mask, bool on);
  // True when any bit of mask is set.
  bool IsClearFlagSet(uint32_t mask) const { return (m_clearFlags & mask) != 0; }
  uint32_t GetClearFlags() const { return m_clearFlags; }

  // The scale a scene's root applies on top of its own.
  void SetScaleX(float scale) { m_scale[0] = scale; }
  void SetScaleY(float scale) { m_scale[1] = scale; }
  void SetScaleZ(float scale) { m_scale[2] = scale; }
  float GetScaleX() const { return m_scale[0]; }
  float GetScaleY() const { return m_scale[1]; }
  float GetScaleZ() const { return m_scale[2]; }

 protected:
  void SetType(int32_t type) { m_type = type; }

 private:
  std::shared_ptr<CQXAssetFramebuffer> m_framebuffer;
  float m_scale[3] = {1.0f, 1.0f, 1.0f};
  CQXViewport m_viewport;
  CQXColor m_clearColor{0.0f, 0.0f, 0.0f, 1.0f};
  int32_t m_type = ColorOnly;
  uint32_t m_clearFlags = ClearColor | ClearDepthStencil;
};

// The screen: its framebuffer stands for the default framebuffer.
class CQXScreenRenderTarget final : public CQXRenderTarget {
  QX_RTTI_CLASS(CQXScreenRenderTarget, QX_RTTI_NON_INSTANTIABLE, CQXRenderTarget)

 public:
  const CQXRuntimeTypeInfo& GetRuntimeTypeInfo() const override { return GetClassTypeInfo(); }
  static std::unique_ptr<CQXScreenRenderTarget> Create(const CQXViewport& viewport);

 private:
  CQXScreenRenderTarget() = default;
};

// An offscreen framebuffer with the attachments its type asks for, registered with the asset
// manager while the target lives.
class CQXOffscreenRenderTarget final : public CQXRenderTarget {
  QX_RTTI_CLASS(CQXOffscreenRenderTarget, QX_RTTI_NON_INSTANTIABLE, CQXRenderTarget)

 public:
  const CQXRuntimeTypeInfo& GetRuntimeTypeInfo() const override { return GetClassTypeInfo(); }
  static std::unique_ptr<CQXOffscreenRenderTarget> Create(int32_t type, int32_t width, int32_t height);
  // Takes the framebuffer out of the asset manager first.
  ~CQXOffscreenRenderTarget() override;

 private:
  CQXOffscreenRenderTarget() = default;
};
