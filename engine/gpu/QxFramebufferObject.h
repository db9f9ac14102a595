#pragma once
// The GL framebuffer: attaches a framebuffer asset's colour and depth textures for offscreen
// drawing, with a depth renderbuffer in place of the depth texture on devices without depth
// textures. An object made for the screen wraps the default framebuffer: it makes no name of its
// own and ignores loads.
//
// Threads: made on any thread; every operation that may call GL runs on the draw thread (see
// QxGPUObject.h). Binds and deletes go through the installed binding cache (QxGLBindingCache.h).

#include <cstdint>
#include <memory>

#include "gpu/QxBufferObject.h"

struct CQXCapabilityRecord;

class CQXGLFramebufferObject final : public CQXGLAbstractBufferObject {
 public:
  // The device's depth-texture and packed depth-stencil facts are copied from the record. The
  // name starts as the default framebuffer name.
  CQXGLFramebufferObject(const CQXCapabilityRecord& device, bool wrapsDefaultFramebuffer);
  ~CQXGLFramebufferObject() override;

  void Load(const std::shared_ptr<IQXHardwareAsset>& asset) override;
  void Unload() override;
  // Also turns the render state's colour and depth writes on or off as the attachments say.
  void Bind() override;
  void GenerateHandle() override;
  void FreeHandle() override;
  void InvalidateHandle() override;

  bool HasColorAttachment() const;
  bool HasDepthAttachment() const;
  bool WrapsDefaultFramebuffer() const;
  // The renderbuffer standing in for a depth texture, 0 when none.
  uint32_t GetDepthRenderbuffer() const;

 private:
  // Binds through the cache; false, after an error line, when there is none.
  bool BindChecked();

  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
