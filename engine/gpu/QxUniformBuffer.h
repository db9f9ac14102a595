#pragma once
// Uniform buffers: a material's uniform values, kept on the CPU and sent to the current shader
// program each time the buffer is bound, all but those the program already holds. No GL object
// stands behind them, so the GPU-object operations other than Bind do nothing.
//
// Threads: values are set and the buffer is bound on the draw (main) thread; no lock is taken.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "gpu/QxGPUObject.h"
#include "gpu/QxUniformName.h"

// The GLSL type of a uniform value; values above QX_UNIFORM_MAT4 store nothing and are not sent.
enum QxUniformType : uint32_t {
  QX_UNIFORM_FLOAT = 0,
  QX_UNIFORM_VEC2 = 1,
  QX_UNIFORM_VEC3 = 2,
  QX_UNIFORM_VEC4 = 3,
  QX_UNIFORM_INT = 4,
  QX_UNIFORM_IVEC2 = 5,
  QX_UNIFORM_IVEC3 = 6,
  QX_UNIFORM_IVEC4 = 7,
  QX_UNIFORM_MAT2 = 8,
  QX_UNIFORM_MAT3 = 9,
  QX_UNIFORM_MAT4 = 10,
};

// The bytes of one element of the type; 0 above QX_UNIFORM_MAT4.
inline uint32_t QxUniformElementSize(QxUniformType type) {
  constexpr uint32_t kSizes[] = {4, 8, 12, 16, 4, 8, 12, 16, 16, 36, 64};
  return type <= QX_UNIFORM_MAT4 ? kSizes[type] : 0;
}

class IQXUniformBufferObject : public IQXGPUObject {
 public:
  // Copies count elements of the type from data (floats or 32-bit ints, matrices column-major),
  // replacing any value of the key. A count of 0 stores an empty value, which is still sent.
  virtual void SetUniform(const CQXUniformName& key, QxUniformType type, int32_t count, const void* data) = 0;
  virtual void RemoveUniform(const CQXUniformName& key) = 0;
  // Counts the changes of the values, so that a frame can tell a draw of the same values again.
  uint32_t GetRevision() const { return m_revision; }

 protected:
  void NoteChanged() { ++m_revision; }

 private:
  uint32_t m_revision = 0;
};

class CQXGLSoftwareUniformBuffer final : public IQXUniformBufferObject {
 public:
  void Load(const std::shared_ptr<IQXHardwareAsset>&) override {}
  void Unload() override {}
  // Sends every value to the current program of the installed binding cache, in no set order,
  // leaving out those the program already holds from an earlier send.
  void Bind() override;
  void GenerateHandle() override {}
  void FreeHandle() override {}
  void InvalidateHandle() override {}

  // A negative count, or values without data, are refused with an error.
  void SetUniform(const CQXUniformName& key, QxUniformType type, int32_t count, const void* data) override;
  void RemoveUniform(const CQXUniformName& key) override;

 private:
  struct Value {
    QxUniformType type = QX_UNIFORM_FLOAT;
    int32_t count = 0;
    std::vector<uint8_t> bytes;
  };
  std::unordered_map<CQXUniformName, Value, CQXUniformName::Hasher> m_values;
};

// Stands for a uniform buffer with the null renderer: does nothing.
class CQXNullSoftwareUniformBuffer final : public CQXNullGPUOperations<IQXUniformBufferObject> {
 public:
  void SetUniform(const CQXUniformName&, QxUniformType, int32_t, const void*) override {}
  void RemoveUniform(const CQXUniformName&) override {}
};
