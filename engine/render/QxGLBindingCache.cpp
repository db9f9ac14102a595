/*
 * Skips redundant GL binds by remembering the last name bound as array buffer and as element
 * buffer, and the last program with its GL name. The installed pointer is stored with release and
 * loaded with acquire, so a thread that sees the cache also sees it fully built.
 */
#include "render/QxGLBindingCache.h"

#include <GLES2/gl2.h>

#include <atomic>

#include "render/QxShaderProgram.h"

namespace {

std::atomic<CQXGLBindingCache*> g_installed{nullptr};

}  // namespace

CQXGLBindingCache* CQXGLBindingCache::GetInstalled() { return g_installed.load(std::memory_order_acquire); }

void CQXGLBindingCache::Install(CQXGLBindingCache* cache) { g_installed.store(cache, std::memory_order_release); }

void CQXGLBindingCache::BindArrayBuffer(uint32_t target, uint32_t name) {
  // Only the name is compared, so callers must pass the same target every time.
  if (m_arrayBuffer == name) return;
  glBindBuffer(target, name);
  m_arrayBuffer = name;
}

void CQXGLBindingCache::BindElementBuffer(uint32_t target, uint32_t name) {
  if (m_elementBuffer == name) return;
  if (name != 0) glBindBuffer(target, name);
  m_elementBuffer = name;
}

void CQXGLBindingCache::DeleteVertexBuffer(uint32_t name) {
  // GL may hand a deleted name out again; a stale entry would then skip the bind the new buffer
  // needs.
  if (m_arrayBuffer == name) m_arrayBuffer = 0;
  glDeleteBuffers(1, &name);
}

void CQXGLBindingCache::DeleteIndexBuffer(uint32_t name) {
  if (m_elementBuffer == name) m_elementBuffer = 0;
  glDeleteBuffers(1, &name);
}

void CQXGLBindingCache::Reset() {
  m_arrayBuffer = 0;
  m_elementBuffer = 0;
  m_program.reset();
  m_programName = 0;
}

void CQXGLBindingCache::UseProgram(const std::shared_ptr<CQXGLShaderProgram>& program) {
  if (!program) return;
  if (program == m_program && program->GetHandle() == m_programName) return;
  program->Bind();
  m_program = program;
  m_programName = program->GetHandle();
}
