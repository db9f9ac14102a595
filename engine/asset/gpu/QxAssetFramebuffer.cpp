/*
 * Groups a colour and a depth texture under one size and passes GPU requests on to them along with
 * its own. Each request override walks the two slots, skips empty ones and also calls the base
 * class, whose answer alone is returned. SetSize has to come before CreateAttachment, which gives
 * the texture the size stored at that moment, and both before EnsureGPUObject, because the kind of
 * GPU framebuffer is chosen once from the attachments present then.
 */
#include "asset/gpu/QxAssetFramebuffer.h"

#include "asset/gpu/QxAssetTextureFramebuffer.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxBufferObject.h"
#include "gpu/QxMaterialFactory.h"

namespace {

constexpr const char* kAssetFramebufferTag = "CQXAssetFramebuffer";
constexpr int kAttachmentCount = 2;

bool IsAttachmentIndex(int index) { return index >= 0 && index < kAttachmentCount; }

// True means refused, so the caller returns at once. The methods that change a slot use this
// check; the getters test the index silently and answer null or false.
bool RefuseIndex(int index) {
  if (IsAttachmentIndex(index)) return false;
  QX_LOG(kAssetFramebufferTag, CQXLogSeverity::Error, "Invalid attachment index %d (0 colour, 1 depth).", index);
  return true;
}

}  // namespace

struct CQXAssetFramebuffer::Priv {
  std::shared_ptr<CQXAssetTextureBase> attachments[kAttachmentCount];
  bool hasAttachment[kAttachmentCount] = {false, false};
  int32_t width = 0;
  int32_t height = 0;
};

CQXAssetFramebuffer::CQXAssetFramebuffer() : m_priv(std::make_unique<Priv>()) { SetLoaded(true); }

CQXAssetFramebuffer::~CQXAssetFramebuffer() {
  for (int index = 0; index < kAttachmentCount; ++index) {
    m_priv->attachments[index].reset();
    m_priv->hasAttachment[index] = false;
  }
}

std::shared_ptr<CQXAssetTextureBase> CQXAssetFramebuffer::GetAttachment(int index) const {
  return IsAttachmentIndex(index) ? m_priv->attachments[index] : nullptr;
}

bool CQXAssetFramebuffer::HasAttachment(int index) const {
  return IsAttachmentIndex(index) && m_priv->hasAttachment[index];
}

void CQXAssetFramebuffer::CreateAttachment(int index) {
  if (RefuseIndex(index)) return;
  const int32_t format = index == kDepthAttachment ? 3 : 0;
  // A new framebuffer is 0 by 0, so the size must be set by now. After SetSize(256, 128), index 1
  // gets a 256 by 128 texture of format 3; a later SetSize(512, 512) does not resize that texture.
  m_priv->attachments[index] = std::make_shared<CQXAssetTextureFramebuffer>(m_priv->width, m_priv->height, format);
  m_priv->attachments[index]->EnsureGPUObject();
  m_priv->hasAttachment[index] = true;
  RequestGPULoad();
}

void CQXAssetFramebuffer::RemoveAttachment(int index) {
  if (RefuseIndex(index)) return;
  m_priv->attachments[index].reset();
  m_priv->hasAttachment[index] = false;
  RequestGPULoad();
}

void CQXAssetFramebuffer::GetSize(int32_t& width, int32_t& height) const {
  width = m_priv->width;
  height = m_priv->height;
}

void CQXAssetFramebuffer::SetSize(int32_t width, int32_t height) {
  m_priv->width = width;
  m_priv->height = height;
  RequestGPULoad();
}

bool CQXAssetFramebuffer::RequestGPULoad() {
  for (const std::shared_ptr<CQXAssetTextureBase>& attachment : m_priv->attachments) {
    if (attachment) attachment->RequestGPULoad();
  }
  return CQXAssetHardware::RequestGPULoad();
}

bool CQXAssetFramebuffer::RequestGPUFree() {
  for (const std::shared_ptr<CQXAssetTextureBase>& attachment : m_priv->attachments) {
    if (attachment) attachment->RequestGPUFree();
  }
  return CQXAssetHardware::RequestGPUFree();
}

bool CQXAssetFramebuffer::RequestGPUInvalidate() {
  const bool posted = CQXAssetHardware::RequestGPUInvalidate();
  for (const std::shared_ptr<CQXAssetTextureBase>& attachment : m_priv->attachments) {
    if (attachment) attachment->RequestGPUInvalidate();
  }
  return posted;
}

bool CQXAssetFramebuffer::RequestGPUGenerate() {
  const bool posted = CQXAssetHardware::RequestGPUGenerate();
  for (const std::shared_ptr<CQXAssetTextureBase>& attachment : m_priv->attachments) {
    if (attachment) attachment->RequestGPUGenerate();
  }
  return posted;
}

CQXAssetSizeInfo CQXAssetFramebuffer::GetApproximateSize() {
  // A colour part of {0, 1000} and a depth part of {0, 500} add up to {4, 1500}.
  CQXAssetSizeInfo size{4, 0};
  for (const std::shared_ptr<CQXAssetTextureBase>& attachment : m_priv->attachments) {
    if (!attachment) continue;
    const CQXAssetSizeInfo part = attachment->GetApproximateSize();
    size.mainMemory += part.mainMemory;
    size.gpuMemory += part.gpuMemory;
  }
  return size;
}

std::shared_ptr<IQXGPUObject> CQXAssetFramebuffer::GetAttachmentGPUObject(int index) const {
  // Null stands for a bad index and for an empty slot alike, and an attachment without a GPU
  // object gives an empty pointer too, so callers must test the result.
  if (!IsAttachmentIndex(index) || !m_priv->attachments[index]) return nullptr;
  return m_priv->attachments[index]->GetGPUObject();
}

std::shared_ptr<IQXGPUObject> CQXAssetFramebuffer::CreateGPUObject() {
  IQXMaterialFactory* factory = IQXMaterialFactory::GetInstance();
  // One attachment is enough for an own framebuffer. EnsureGPUObject keeps the object it gets, so
  // an attachment added after that does not replace the default framebuffer.
  if (m_priv->hasAttachment[kColorAttachment] || m_priv->hasAttachment[kDepthAttachment]) {
    return factory->CreateFramebuffer();
  }
  return factory->CreateDefaultFramebuffer();
}
