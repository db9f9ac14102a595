/*
 * Stores uniform values as raw bytes under their names and hands them to the active shader program
 * when bound. SetUniform and RemoveUniform move the revision only when the stored values really
 * change. Bind finds the program through the installed binding cache, so a program must be active
 * there first.
 */
#include "gpu/QxUniformBuffer.h"

#include <algorithm>

#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxGLBindingCache.h"
#include "gpu/QxShaderProgram.h"

namespace {

constexpr const char* kUniformBufferTag = "CQXGLSoftwareUniformBuffer";

}  // namespace

void CQXGLSoftwareUniformBuffer::SetUniform(const CQXUniformName& key, QxUniformType type, int32_t count,
                                            const void* data) {
  // Three vec3 values make 3 * 12 = 36 bytes. A type outside the table gives 0, so its data is
  // never read.
  const size_t byteCount = count > 0 ? static_cast<size_t>(count) * QxUniformElementSize(type) : 0;
  // Either would have the copy below read from memory that is not the caller's values.
  if (count < 0 || (byteCount > 0 && data == nullptr)) {
    QX_LOG(kUniformBufferTag, CQXLogSeverity::Error, "Cannot store %d values for uniform %s", count,
           key.GetName().GetCString());
    return;
  }
  // A new key starts as a float with count 0 and no bytes. Without the test of added, storing an
  // empty float under it would pass as unchanged and not be counted.
  const auto [slot, added] = m_values.try_emplace(key);
  Value& value = slot->second;
  const auto* first = static_cast<const uint8_t*>(data);
  // Values are set again each update; only a new value is a change of what is drawn.
  if (!added && value.type == type && value.count == count && value.bytes.size() == byteCount &&
      (byteCount == 0 || std::equal(first, first + byteCount, value.bytes.begin()))) {
    return;
  }
  value.type = type;
  value.bytes.assign(first, first + byteCount);
  value.count = count;
  NoteChanged();
}

void CQXGLSoftwareUniformBuffer::RemoveUniform(const CQXUniformName& key) {
  if (m_values.erase(key) != 0) NoteChanged();
}

void CQXGLSoftwareUniformBuffer::Bind() {
  CQXGLBindingCache* cache = CQXGLBindingCache::GetInstalled();
  if (cache == nullptr) {
    QX_LOG(kUniformBufferTag, CQXLogSeverity::Error, "Render system instance is invalid");
    return;
  }
  const std::shared_ptr<CQXGLShaderProgram>& program = cache->GetShaderProgram();
  if (!program) {
    QX_LOG(kUniformBufferTag, CQXLogSeverity::Error, "Renderer has no active shader");
    return;
  }
  for (const auto& [key, value] : m_values) program->SendUniform(key, value.type, value.count, value.bytes.data());
}
