#pragma once
// The GL texture: uploads a texture asset's pixels with its sampling parameters, sends only the
// dirty rectangles once the whole image is on the GPU, and makes mipmaps (in software where the
// device's own non-power-of-two mipmaps are poor). An image with a side beyond the device's largest
// texture size is not sent: the refusal is logged and the texture does not become loaded by it.
//
// Threads: made on any thread; every operation that may call GL runs on the draw thread (see
// QxGPUObject.h). Binds and deletes go through the installed binding cache (QxGLBindingCache.h).

#include <cstdint>
#include <memory>

#include "gpu/QxBufferObject.h"

struct CQXCapabilityRecord;

class CQXGLTextureObject final : public CQXGLAbstractBufferObject {
 public:
  // The device facts the formats depend on are copied from the record. Those the mipmaps of NPOT
  // sizes depend on are read on the draw thread, at upload, from the installed binding cache.
  explicit CQXGLTextureObject(const CQXCapabilityRecord& device);
  ~CQXGLTextureObject() override;

  // Colour space: 0 RGBA8888, 1 RGBA4444, 2 RGB565, 3 depth, 4 BGRA8888, 5 luminance, 6 luminance
  // and alpha. False, after a log line, for a colour space outside the table and for depth on a
  // device without depth textures; then nothing is stored. changed says whether the stored format
  // or size differs from before (and the whole image is then sent at the next load).
  bool SetFormat(int32_t width, int32_t height, int32_t colorSpace, bool& changed);

  void Load(const std::shared_ptr<IQXHardwareAsset>& asset) override;
  void Unload() override;
  void Bind() override;
  void GenerateHandle() override;
  void FreeHandle() override;
  void InvalidateHandle() override;

  int32_t GetWidth() const;
  int32_t GetHeight() const;
  uint32_t GetInternalFormat() const;
  uint32_t GetFormat() const;
  uint32_t GetType() const;
  // True while the whole image must be sent again.
  bool IsChanged() const;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
