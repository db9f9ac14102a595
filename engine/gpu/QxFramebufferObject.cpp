/*
 * Turns a framebuffer asset into a GL framebuffer with a colour and a depth attachment, and keeps
 * the render state's write switches in step with what is attached. GenerateHandle must give the
 * object its own name before Load can attach anything. Load, Unload and Bind all pass through
 * BindChecked, because GL attachment calls act on whichever framebuffer is bound. Depth comes from
 * the asset's texture or from a renderbuffer owned here, as the device facts copied at
 * construction decide.
 */
#include "gpu/QxFramebufferObject.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxCapabilities.h"
#include "gpu/QxGLBindingCache.h"
#include "gpu/QxRenderState.h"

namespace {

constexpr const char* kFramebufferObjectTag = "CQXGLFramebufferObject";

// Read afresh at each call, so a handle is compared with the default name of that moment, not with
// the one from construction.
uint32_t DefaultName() { return CQXGLBindingCache::GetDefaultFramebuffer(); }

// Gives 0 both when the attachment has no GPU object and when that object is not a GL one.
// Attaching 0 detaches, so Load carries on and the completeness check decides.
GLuint AttachmentName(const IQXFramebufferData& framebuffer, int index) {
  const std::shared_ptr<IQXGPUObject> object = framebuffer.GetAttachmentGPUObject(index);
  const auto* texture = dynamic_cast<const CQXGLAbstractBufferObject*>(object.get());
  return texture != nullptr ? texture->GetHandle() : 0;
}

}  // namespace

// Both attachment flags start true, so that an object which has taken nothing from an asset, such
// as the screen's, binds with colour and depth writes on.
struct CQXGLFramebufferObject::Priv {
  bool hasColor = true;
  bool hasDepth = true;
  bool wrapsDefault = false;
  bool depthTextures = false;
  bool packedDepthStencil = false;
  // Owned here. It stays 0 while depthTextures is set, because only the renderbuffer path of Load
  // generates it.
  GLuint depthRenderbuffer = 0;

  // A packed depth-stencil image is attached at the depth and the stencil point: the combined
  // point exists only from OpenGL ES 3.0 on, and an ES 2.0 driver refuses it and attaches nothing.
  // Name 0 detaches.
  void AttachDepthTexture(GLenum target, GLuint texture) const {
    glFramebufferTexture2D(target, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, texture, 0);
    if (packedDepthStencil) glFramebufferTexture2D(target, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, texture, 0);
  }
  void AttachDepthRenderbuffer(GLenum target, GLuint renderbuffer) const {
    glFramebufferRenderbuffer(target, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
    if (packedDepthStencil) glFramebufferRenderbuffer(target, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
  }
};

CQXGLFramebufferObject::CQXGLFramebufferObject(const CQXCapabilityRecord& device, bool wrapsDefaultFramebuffer)
    : CQXGLAbstractBufferObject(DefaultName()), m_priv(std::make_unique<Priv>()) {
  m_target = GL_FRAMEBUFFER;
  m_priv->wrapsDefault = wrapsDefaultFramebuffer;
  m_priv->depthTextures = device.depthTextures != 0;
  m_priv->packedDepthStencil = device.packedDepthStencil != 0;
}

CQXGLFramebufferObject::~CQXGLFramebufferObject() = default;

void CQXGLFramebufferObject::Load(const std::shared_ptr<IQXHardwareAsset>& asset) {
  // The default name means either the screen's object or one whose GenerateHandle has not run;
  // attaching to it would alter the screen's framebuffer.
  if (m_handle == DefaultName()) return;
  const IQXFramebufferData* framebuffer = asset != nullptr ? asset->AsFramebufferData() : nullptr;
  if (framebuffer == nullptr) {
    ApplyFailedLoad();
    return;
  }
  Priv& p = *m_priv;
  // Both flags are set before the bind, because BindChecked passes them on to the render state.
  p.hasColor = framebuffer->HasAttachment(0);
  p.hasDepth = framebuffer->HasAttachment(1);
  int32_t width = 0;
  int32_t height = 0;
  framebuffer->GetSize(width, height);
  if (!BindChecked()) return;

  if (!p.depthTextures) {
    // One renderbuffer serves every load; it goes when a load no longer asks for depth. It is
    // detached while this framebuffer is bound, not whichever one was bound before.
    if (p.hasDepth) {
      if (p.depthRenderbuffer == 0) glGenRenderbuffers(1, &p.depthRenderbuffer);
    } else if (p.depthRenderbuffer != 0) {
      p.AttachDepthRenderbuffer(m_target, 0);
      glDeleteRenderbuffers(1, &p.depthRenderbuffer);
      p.depthRenderbuffer = 0;
    }
  }

  if (p.hasColor)
    glFramebufferTexture2D(m_target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, AttachmentName(*framebuffer, 0), 0);
  if (p.hasDepth) {
    if (p.depthTextures) {
      p.AttachDepthTexture(m_target, AttachmentName(*framebuffer, 1));
    } else {
      // Storage is specified again on each load, so one renderbuffer name follows a changed size.
      // The packed format has 24 depth and 8 stencil bits, the other 16 depth bits and no stencil.
      glBindRenderbuffer(GL_RENDERBUFFER, p.depthRenderbuffer);
      glRenderbufferStorage(GL_RENDERBUFFER, p.packedDepthStencil ? GL_DEPTH24_STENCIL8_OES : GL_DEPTH_COMPONENT16,
                            width, height);
      p.AttachDepthRenderbuffer(m_target, p.depthRenderbuffer);
    }
  }

  const GLenum status = glCheckFramebufferStatus(m_target);
  if (status == GL_FRAMEBUFFER_COMPLETE) {
    SetState(Loaded);
    return;
  }
  QX_LOG(kFramebufferObjectTag, CQXLogSeverity::Error, "Framebuffer is not complete, status is 0x%x", status);
}

// The framebuffer name and the depth renderbuffer are kept, so a later Load can attach again
// without GenerateHandle.
void CQXGLFramebufferObject::Unload() {
  // Detaching acts on the bound framebuffer, so this one is bound first; the screen's has nothing
  // to detach.
  if (m_handle != DefaultName() && BindChecked()) {
    glFramebufferTexture2D(m_target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    if (m_priv->depthTextures) m_priv->AttachDepthTexture(m_target, 0);
  }
  SetState(Generated);
}

void CQXGLFramebufferObject::Bind() { BindChecked(); }

bool CQXGLFramebufferObject::BindChecked() {
  CQXGLBindingCache* cache = CQXGLBindingCache::FindInstalled(kFramebufferObjectTag);
  if (cache == nullptr) return false;
  cache->BindFramebuffer(m_target, m_handle);
  // Set even when the cache skips the GL bind: a load may have changed the attachments while the
  // same name stayed bound.
  if (CQXRenderState* renderState = cache->GetRenderState()) {
    renderState->ColorWrite().Set(m_priv->hasColor);
    renderState->DepthWrite().Set(m_priv->hasDepth);
  }
  return true;
}

void CQXGLFramebufferObject::GenerateHandle() {
  // A name is generated only while the handle is still the default one, so a second call does not
  // lose the first name.
  if (m_handle == DefaultName() && !m_priv->wrapsDefault) glGenFramebuffers(1, &m_handle);
  SetState(Generated);
}

void CQXGLFramebufferObject::FreeHandle() {
  if (m_handle != DefaultName()) {
    CQXGLBindingCache* cache = CQXGLBindingCache::FindInstalled(kFramebufferObjectTag);
    if (cache == nullptr) return;
    cache->DeleteFramebuffer(m_handle);
  }
  // Must come before InvalidateHandle, which zeroes the name and would leave nothing to delete by.
  if (m_priv->depthRenderbuffer != 0) glDeleteRenderbuffers(1, &m_priv->depthRenderbuffer);
  InvalidateHandle();
}

void CQXGLFramebufferObject::InvalidateHandle() {
  // The renderbuffer's name went with its context, like the framebuffer's; FreeHandle deleted it
  // when the context was still there.
  m_handle = DefaultName();
  m_priv->depthRenderbuffer = 0;
  SetState(Invalid);
}

bool CQXGLFramebufferObject::HasColorAttachment() const { return m_priv->hasColor; }
bool CQXGLFramebufferObject::HasDepthAttachment() const { return m_priv->hasDepth; }
bool CQXGLFramebufferObject::WrapsDefaultFramebuffer() const { return m_priv->wrapsDefault; }
uint32_t CQXGLFramebufferObject::GetDepthRenderbuffer() const { return m_priv->depthRenderbuffer; }
