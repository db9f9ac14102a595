/*
 * Manages the life of a GL buffer and picks the buffer factory for the current back end. A buffer
 * needs its target set and a handle from GenerateHandle before Load can fill it; Unload empties it
 * but keeps the handle, and FreeHandle gives the handle up. Binding goes through the installed
 * CQXGLBindingCache, and without one the GL work is skipped. A dynamic buffer also owns a shadow
 * array in memory, which callers write and then send with CommitShadowData.
 */
#include "gpu/QxBufferObject.h"

#include <GLES2/gl2.h>

#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxGLBindingCache.h"
#include "gpu/QxRenderBackEnd.h"

namespace {

constexpr const char* kBufferObjectTag = "CQXGLBufferObject";

void LogUnknownTarget(uint32_t target) {
  QX_LOG(kBufferObjectTag, CQXLogSeverity::Error, "Unknown Buffer Object Target Type : %d", static_cast<int>(target));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CQXGLBufferObject

CQXGLBufferObject::CQXGLBufferObject() : CQXGLAbstractBufferObject(0) {}

CQXGLBufferObject::~CQXGLBufferObject() = default;

void CQXGLBufferObject::Load(const std::shared_ptr<IQXHardwareAsset>& asset) {
  // Without a handle the call changes nothing, not even the state, so GenerateHandle must come
  // first.
  if (m_handle == 0) return;
  const IQXBufferData* bufferData = asset ? asset->AsBufferData() : nullptr;
  if (bufferData == nullptr) {
    ApplyFailedLoad();
    return;
  }
  const uint32_t size = bufferData->GetSize();
  // With null data glBufferData still reserves size bytes but leaves their content undefined.
  const void* data = bufferData->GetData().empty() ? nullptr : bufferData->GetData().data();
  if (size != 0) {
    switch (bufferData->GetUsage()) {
      case IQXBufferData::QX_BUFFER_USAGE_STATIC:
        // The asset's usage replaces the one the factory set.
        m_usage = GL_STATIC_DRAW;
        break;
      case IQXBufferData::QX_BUFFER_USAGE_DYNAMIC:
        // The content of a dynamic buffer is written later through the shadow array.
        m_usage = GL_DYNAMIC_DRAW;
        // make_unique zeroes the array, so a dynamic buffer starts as zeros and the asset's own
        // bytes are not uploaded. A shadow array from an earlier load is freed here, and pointers
        // to it become invalid.
        m_shadow = std::make_unique<uint8_t[]>(size);
        m_shadowSize = size;
        data = m_shadow.get();
        break;
      default:
        break;
    }
    if (!BindChecked()) return;
    // glBufferData acts on whatever buffer is bound to the target, hence the successful bind
    // required just before.
    glBufferData(m_target, size, data, m_usage);
  }
  Unbind();
  // An asset of size 0 uploads nothing but still counts as loaded.
  SetState(Loaded);
}

void CQXGLBufferObject::Unload() {
  if (!BindChecked()) return;
  // Size 0 releases the buffer's storage while the handle stays usable, so the state goes back to
  // Generated and Load may follow again.
  glBufferData(m_target, 0, nullptr, m_usage);
  SetState(Generated);
  m_shadow.reset();
  m_shadowSize = 0;
}

void CQXGLBufferObject::Bind() { BindChecked(); }

bool CQXGLBufferObject::BindChecked() {
  if (m_handle == 0) return false;
  CQXGLBindingCache* cache = CQXGLBindingCache::FindInstalled(kBufferObjectTag);
  if (cache == nullptr) return false;
  switch (m_target) {
    case GL_ARRAY_BUFFER:
      cache->BindArrayBuffer(m_target, m_handle);
      return true;
    case GL_ELEMENT_ARRAY_BUFFER:
      cache->BindElementBuffer(m_target, m_handle);
      return true;
    default:
      LogUnknownTarget(m_target);
      return false;
  }
}

void CQXGLBufferObject::Unbind() {
  CQXGLBindingCache* cache = CQXGLBindingCache::FindInstalled(kBufferObjectTag);
  if (cache == nullptr) return;
  switch (m_target) {
    case GL_ARRAY_BUFFER:
      cache->BindArrayBuffer(m_target, 0);
      break;
    case GL_ELEMENT_ARRAY_BUFFER:
      cache->BindElementBuffer(m_target, 0);
      break;
    default:
      LogUnknownTarget(m_target);
      break;
  }
}

void CQXGLBufferObject::GenerateHandle() {
  // Keeps an existing handle; generating over it would lose the only reference to the old buffer.
  if (m_handle != 0) return;
  glGenBuffers(1, &m_handle);
  SetState(Generated);
}

void CQXGLBufferObject::FreeHandle() {
  if (m_handle != 0) {
    CQXGLBindingCache* cache = CQXGLBindingCache::FindInstalled(kBufferObjectTag);
    // Returns with the handle and state intact, so the buffer can still be freed once a cache is
    // installed.
    if (cache == nullptr) return;
    switch (m_target) {
      case GL_ARRAY_BUFFER:
        cache->DeleteVertexBuffer(m_handle);
        break;
      case GL_ELEMENT_ARRAY_BUFFER:
        cache->DeleteIndexBuffer(m_handle);
        break;
      default:
        LogUnknownTarget(m_target);
        break;
    }
  }
  // Also reached with no handle, so the state ends as Invalid in that case too.
  InvalidateHandle();
}

void CQXGLBufferObject::InvalidateHandle() {
  // Makes no GL call: the handle is only forgotten. A buffer that still exists in GL has to go
  // through FreeHandle, which asks the cache to delete it first.
  m_handle = 0;
  SetState(Invalid);
}

// Null until a dynamic asset of non-zero size has been loaded. The pointer holds until Unload or
// the next such load.
uint8_t* CQXGLBufferObject::GetShadowData() { return m_shadow.get(); }

void CQXGLBufferObject::CommitShadowData(uint32_t byteCount) {
  if (byteCount == 0) return;
  // Without a shadow array the size is 0, so every non-zero count is refused here. An array of 64
  // bytes accepts 64 and refuses 65.
  if (byteCount > m_shadowSize) {
    QX_LOG(kBufferObjectTag, CQXLogSeverity::Error, "Cannot commit %u bytes from a shadow array of %u bytes.",
           byteCount, m_shadowSize);
    return;
  }
  if (!BindChecked()) return;
  // The bytes sent start at offset 0, so a smaller count updates the front of the buffer and the
  // rest keeps its earlier content. The buffer stays bound afterwards, unlike after Load.
  glBufferSubData(m_target, 0, byteCount, m_shadow.get());
}

// ---------------------------------------------------------------------------------------------
// Factories

std::unique_ptr<IQXBufferFactory> IQXBufferFactory::Create() {
  // The back end is asked at each call, so it must be chosen before the factory is created; a
  // factory made earlier does not change kind.
  if (CQXRenderBackEnd::IsNull()) return std::make_unique<CQXNullBufferFactory>();
  return std::make_unique<CQXGLBufferFactory>();
}

std::shared_ptr<CQXBufferObject> CQXGLBufferFactory::CreateBuffer(uint8_t bufferType, uint8_t usage) {
  auto buffer = std::make_shared<CQXGLBufferObject>();
  if (bufferType == IQXBufferData::kVertexData)
    buffer->SetTarget(GL_ARRAY_BUFFER);
  else if (bufferType == IQXBufferData::kIndexData)
    buffer->SetTarget(GL_ELEMENT_ARRAY_BUFFER);
  // This is a first value only, since Load takes the usage from the asset when that is static or
  // dynamic.
  if (usage == IQXBufferData::QX_BUFFER_USAGE_STATIC)
    buffer->SetUsage(GL_STATIC_DRAW);
  else if (usage == IQXBufferData::QX_BUFFER_USAGE_DYNAMIC)
    buffer->SetUsage(GL_DYNAMIC_DRAW);
  return buffer;
}

std::shared_ptr<CQXBufferObject> CQXNullBufferFactory::CreateBuffer(uint8_t, uint8_t) {
  return std::make_shared<CQXNullBufferObject>();
}
