/*
 * Keeps uniform values in CPU memory and sends them to GL on Bind. SetUniform copies the caller's
 * bytes under a key with their type and count, without calling GL. Bind walks the stored values,
 * asks the binding cache's current program for each location and makes the glUniform call that
 * fits the type. A program must therefore have been made current through the cache's UseProgram
 * first. Values stay stored after Bind, so they can be sent again to another program.
 */
#include "render/QxUniformBuffer.h"

#include <GLES2/gl2.h>

#include "foundation/QxLog.h"
#include "render/QxGLBindingCache.h"
#include "render/QxShaderProgram.h"

namespace {

constexpr const char* kTag = "CQXGLSoftwareUniformBuffer";

uint32_t ElementSize(QxUniformType type) {
  switch (type) {
    case QX_UNIFORM_FLOAT:
    case QX_UNIFORM_INT:
      return 4;
    case QX_UNIFORM_VEC2:
    case QX_UNIFORM_IVEC2:
      return 8;
    case QX_UNIFORM_VEC3:
    case QX_UNIFORM_IVEC3:
      return 12;
    case QX_UNIFORM_VEC4:
    case QX_UNIFORM_IVEC4:
    case QX_UNIFORM_MAT2:
      return 16;
    case QX_UNIFORM_MAT3:
      return 36;
    case QX_UNIFORM_MAT4:
      return 64;
  }
  // A type outside the enum counts as zero bytes, and Bind skips its entry.
  return 0;
}

}  // namespace

void CQXGLSoftwareUniformBuffer::SetUniform(const CQXUniformName& key, QxUniformType type, int32_t count,
                                            const void* data) {
  // Three vec4 values take 3 × 16 = 48 bytes. A negative count gives 0 here rather than wrapping
  // to a huge unsigned size.
  const size_t byteCount = count > 0 ? static_cast<size_t>(count) * ElementSize(type) : 0;
  // Either would have the copy below read from memory that is not the caller's values.
  if (count < 0 || (byteCount > 0 && data == nullptr)) {
    QxLog("", "", 0, kTag, CQXLogSeverity::Error, "Cannot store %d values for uniform %s", count,
          key.GetName().GetCString());
    return;
  }
  // Setting a key again replaces its type, bytes and count together, so Bind never reads old bytes
  // under a new type.
  Value& value = m_values[key];
  value.type = type;
  const auto* first = static_cast<const uint8_t*>(data);
  value.bytes.assign(first, first + byteCount);
  value.count = count;
}

void CQXGLSoftwareUniformBuffer::RemoveUniform(const CQXUniformName& key) { m_values.erase(key); }

void CQXGLSoftwareUniformBuffer::Bind() {
  CQXGLBindingCache* cache = CQXGLBindingCache::GetInstalled();
  if (cache == nullptr) {
    QxLog("", "", 0, kTag, CQXLogSeverity::Error, "Render system instance is invalid");
    return;
  }
  const std::shared_ptr<CQXGLShaderProgram>& program = cache->GetShaderProgram();
  if (!program) {
    QxLog("", "", 0, kTag, CQXLogSeverity::Error, "Renderer has no active shader");
    return;
  }
  for (const auto& [key, value] : m_values) {
    // A location of −1 is ignored by glUniform without an error, so values the program does not
    // use may stay in the buffer.
    const GLint location = program->GetUniformLocation(key);
    const auto* floats = reinterpret_cast<const GLfloat*>(value.bytes.data());
    const auto* ints = reinterpret_cast<const GLint*>(value.bytes.data());
    switch (value.type) {
      case QX_UNIFORM_FLOAT:
        glUniform1fv(location, value.count, floats);
        break;
      case QX_UNIFORM_VEC2:
        glUniform2fv(location, value.count, floats);
        break;
      case QX_UNIFORM_VEC3:
        glUniform3fv(location, value.count, floats);
        break;
      case QX_UNIFORM_VEC4:
        glUniform4fv(location, value.count, floats);
        break;
      case QX_UNIFORM_INT:
        glUniform1iv(location, value.count, ints);
        break;
      case QX_UNIFORM_IVEC2:
        glUniform2iv(location, value.count, ints);
        break;
      case QX_UNIFORM_IVEC3:
        glUniform3iv(location, value.count, ints);
        break;
      case QX_UNIFORM_IVEC4:
        glUniform4iv(location, value.count, ints);
        break;
      case QX_UNIFORM_MAT2:
        // OpenGL ES 2 accepts only GL_FALSE for transpose, so matrices must be stored column by
        // column.
        glUniformMatrix2fv(location, value.count, GL_FALSE, floats);
        break;
      case QX_UNIFORM_MAT3:
        glUniformMatrix3fv(location, value.count, GL_FALSE, floats);
        break;
      case QX_UNIFORM_MAT4:
        glUniformMatrix4fv(location, value.count, GL_FALSE, floats);
        break;
      default:
        break;
    }
  }
}
