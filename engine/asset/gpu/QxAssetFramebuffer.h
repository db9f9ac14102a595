#pragma once
// A framebuffer asset: a size and up to two attachments, index 0 colour and index 1 depth, each a
// framebuffer texture created with the framebuffer's size at the time. It has no file and is
// loaded from construction on.
//
// Load and free requests go to the attachments first and then to the framebuffer, so that the
// draw thread has their textures when it attaches them; handle invalidation and generation go to
// the framebuffer first.
//
// Threads: as hardware assets (QxAssetHardware.h).

#include "asset/gpu/QxAssetHardware.h"

class CQXAssetTextureBase;

class CQXAssetFramebuffer : public CQXAssetHardware, public IQXFramebufferData {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAssetFramebuffer, QX_RTTI_INSTANTIABLE, CQXAssetHardware)

 public:
  static constexpr int kColorAttachment = 0;
  static constexpr int kDepthAttachment = 1;

  CQXAssetFramebuffer();
  // Releases both attachments before the GPU handle goes.
  ~CQXAssetFramebuffer() override;

  // Empty for an index without an attachment (or other than 0 and 1).
  std::shared_ptr<CQXAssetTextureBase> GetAttachment(int index) const;
  bool HasAttachment(int index) const override;
  // A framebuffer texture of the framebuffer's size, format 3 (depth) for index 1 and 0 for index
  // 0, with its GPU object made; replaces the attachment held before. An index other than 0 and 1
  // is refused with an error.
  void CreateAttachment(int index);
  void RemoveAttachment(int index);

  void GetSize(int32_t& width, int32_t& height) const override;
  // The attachments keep the size they were created with.
  void SetSize(int32_t width, int32_t height);

  bool RequestGPULoad() override;
  bool RequestGPUFree() override;
  bool RequestGPUInvalidate() override;
  bool RequestGPUGenerate() override;

  // Main memory: 4 plus the attachments'; GPU: the attachments'.
  CQXAssetSizeInfo GetApproximateSize() override;

  // IQXHardwareAsset
  const IQXFramebufferData* AsFramebufferData() const override { return this; }
  // IQXFramebufferData
  std::shared_ptr<IQXGPUObject> GetAttachmentGPUObject(int index) const override;

 protected:
  // The material factory's framebuffer when an attachment is set, its screen framebuffer otherwise.
  std::shared_ptr<IQXGPUObject> CreateGPUObject() override;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
