/*
 * Remembers what the GL context has bound and sends a bind only when the requested name differs
 * from the remembered one. That works only while binds and deletes pass through here; code that
 * changes bindings directly must restore them or have the cache forget them. Deletes correct the
 * memory too, since GL may reuse a deleted name and a stale entry would then suppress the new
 * object's first bind.
 */
#include "gpu/QxGLBindingCache.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <atomic>

#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxCapabilities.h"
#include "gpu/QxShaderProgram.h"

namespace {

// Not owned. The release store and acquire load make sure that whoever sees the pointer also sees
// the cache fully built.
std::atomic<CQXGLBindingCache*> g_installed{nullptr};
// Relaxed order is enough, because no other data is published along with this name.
std::atomic<uint32_t> g_defaultFramebuffer{0};

// The OpenGL ES 2.0 minimum, for a record that reports no units.
constexpr int32_t kFallbackTextureUnits = 8;

const CQXCapabilityRecord& UnprobedRecord() {
  static const CQXCapabilityRecord record;
  return record;
}

}  // namespace

CQXGLBindingCache::CQXGLBindingCache(const CQXCapabilityRecord* device) : m_device(device) {
  const int32_t units = device != nullptr ? device->maxFragmentTextureImageUnits : 0;
  // The unit count is fixed here and a later probe does not resize it. A record reporting 16 gives
  // 16 slots; one reporting 0, or a null record, gives 8, so slot 0 exists in either case.
  m_textures.assign(static_cast<size_t>(units > 0 ? units : kFallbackTextureUnits), 0);
  m_framebuffer = GetDefaultFramebuffer();
}

CQXGLBindingCache::CQXGLBindingCache(const CQXCapabilities& capabilities)
    : CQXGLBindingCache(capabilities.PeekDeviceCapabilities()) {
  m_capabilities = &capabilities;
}

CQXGLBindingCache* CQXGLBindingCache::GetInstalled() { return g_installed.load(std::memory_order_acquire); }

CQXGLBindingCache* CQXGLBindingCache::FindInstalled(const char* tag) {
  CQXGLBindingCache* cache = GetInstalled();
  if (cache == nullptr) QX_LOG(tag, CQXLogSeverity::Error, "Render System not found.");
  return cache;
}

void CQXGLBindingCache::Install(CQXGLBindingCache* cache) { g_installed.store(cache, std::memory_order_release); }

int32_t CQXGLBindingCache::GetInstalledTextureUnitCount() {
  const CQXGLBindingCache* cache = GetInstalled();
  return cache != nullptr ? cache->GetTextureUnitCount() : kFallbackTextureUnits;
}

void CQXGLBindingCache::BindArrayBuffer(uint32_t target, uint32_t name) {
  // Only the name is compared, not the target, so callers must keep to one target.
  if (m_arrayBuffer == name) return;
  glBindBuffer(target, name);
  m_arrayBuffer = name;
}

void CQXGLBindingCache::BindElementBuffer(uint32_t target, uint32_t name) {
  if (m_elementBuffer == name) return;
  // With 0 GL keeps its old binding, but the cache no longer matches it, so the next bind of a
  // real name is sent even for the same buffer.
  if (name != 0) glBindBuffer(target, name);
  m_elementBuffer = name;
}

void CQXGLBindingCache::DeleteVertexBuffer(uint32_t name) {
  // GL itself resets the current context's binding to 0 when a bound buffer is deleted, so this
  // keeps the two in agreement.
  if (m_arrayBuffer == name) m_arrayBuffer = 0;
  glDeleteBuffers(1, &name);
}

void CQXGLBindingCache::DeleteIndexBuffer(uint32_t name) {
  if (m_elementBuffer == name) m_elementBuffer = 0;
  glDeleteBuffers(1, &name);
}

void CQXGLBindingCache::ForgetBufferBindings() {
  m_arrayBuffer = 0;
  m_elementBuffer = 0;
}

// Makes no GL call: it assumes a context with nothing bound, unit 0 active and the default
// framebuffer in use.
void CQXGLBindingCache::Reset() {
  m_arrayBuffer = 0;
  m_elementBuffer = 0;
  m_program.reset();
  m_programName = 0;
  std::fill(m_textures.begin(), m_textures.end(), 0u);
  m_activeTextureUnit = 0;
  m_framebuffer = GetDefaultFramebuffer();
}

// ---- Device facts ----

const CQXCapabilityRecord& CQXGLBindingCache::GetDeviceCapabilities() const {
  return m_device != nullptr ? *m_device : UnprobedRecord();
}

const CQXCapabilityRecord& CQXGLBindingCache::GetTestedDeviceCapabilities() const {
  // The test may change flags in the record, so it runs before the record is handed out. A cache
  // built from a bare record has no test to run.
  if (m_capabilities != nullptr) m_capabilities->RunOwedTests();
  return GetDeviceCapabilities();
}

const CQXCapabilityRecord& CQXGLBindingCache::GetInstalledDeviceCapabilities() {
  const CQXGLBindingCache* cache = GetInstalled();
  return cache != nullptr ? cache->GetDeviceCapabilities() : UnprobedRecord();
}

// ---- Textures ----

void CQXGLBindingCache::SetActiveTextureUnit(int32_t unit) {
  // A refused unit leaves the former one active, which keeps m_activeTextureUnit a valid index
  // into m_textures. With 8 units, 7 passes and 8 is refused.
  if (unit < 0 || unit >= GetTextureUnitCount()) {
    QX_LOG("CQXGLBindingCache", CQXLogSeverity::Error, "Texture unit %d is outside the %d units of the device.", unit,
           GetTextureUnitCount());
    return;
  }
  // Only remembered: BindTexture sends glActiveTexture just before a bind that is really needed.
  m_activeTextureUnit = unit;
}

void CQXGLBindingCache::BindTexture(uint32_t target, uint32_t name) {
  uint32_t& bound = m_textures[static_cast<size_t>(m_activeTextureUnit)];
  if (bound == name) return;
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(m_activeTextureUnit));
  glBindTexture(target, name);
  bound = name;
}

void CQXGLBindingCache::DeleteTexture(uint32_t name) {
  std::replace(m_textures.begin(), m_textures.end(), name, 0u);
  glDeleteTextures(1, &name);
}

// ---- Framebuffers ----

uint32_t CQXGLBindingCache::GetDefaultFramebuffer() { return g_defaultFramebuffer.load(std::memory_order_relaxed); }

void CQXGLBindingCache::SetDefaultFramebuffer(uint32_t name) {
  g_defaultFramebuffer.store(name, std::memory_order_relaxed);
}

void CQXGLBindingCache::BindFramebuffer(uint32_t target, uint32_t name) {
  if (m_framebuffer == name) return;
  glBindFramebuffer(target, name != 0 ? name : GetDefaultFramebuffer());
  m_framebuffer = name;
}

void CQXGLBindingCache::BindDefaultFramebuffer() { BindFramebuffer(GL_FRAMEBUFFER, GetDefaultFramebuffer()); }

void CQXGLBindingCache::DeleteFramebuffer(uint32_t name) {
  // Left to itself, GL would fall back to name 0, which is not the screen's framebuffer when
  // another default name has been set.
  if (m_framebuffer == name) {
    const uint32_t defaultName = GetDefaultFramebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, defaultName);
    m_framebuffer = defaultName;
  }
  glDeleteFramebuffers(1, &name);
}

// ---- Shader programs ----

void CQXGLBindingCache::UseProgram(const std::shared_ptr<CQXGLShaderProgram>& program) {
  if (!program) return;
  // The pointer alone is not enough: a program rebuilt from name 5 to name 9 is the same object,
  // yet it fails the second test and is bound again.
  if (program == m_program && program->GetHandle() == m_programName) return;
  program->Bind();
  m_program = program;
  m_programName = program->GetHandle();
}
