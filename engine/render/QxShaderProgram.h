#pragma once
// Shader programs: the GPU objects that build a GLSL program from a shader-program asset, in a GL
// and a null kind. The GL kind caches each uniform's location by key, once per program and link.
//
// Threads: made on any thread (by the material factory); every operation runs on the draw thread
// with the GL context current (see QxGPUObject.h), the null kind's included.

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "render/QxGPUObject.h"
#include "render/QxUniformName.h"

class IQXShaderProgram : public IQXGPUObject {
 public:
  virtual CQXString GetInfoLog() = 0;
  virtual CQXString GetProgramInfoLog() = 0;
};

class CQXGLShaderProgram final : public IQXShaderProgram {
 public:
  CQXGLShaderProgram() = default;
  ~CQXGLShaderProgram() override = default;

  // Builds the program from the asset's shaders and attribute locations. A failed build leaves
  // Generated, or Stale after an earlier success, and may be tried again.
  void Load(const std::shared_ptr<IQXHardwareAsset>& asset) override;
  // Detaches and deletes the shaders.
  void Unload() override;
  void Bind() override;
  void GenerateHandle() override;
  void FreeHandle() override;
  void InvalidateHandle() override;

  // The program's name and each attached shader's log.
  CQXString GetInfoLog() override;
  // The link log.
  CQXString GetProgramInfoLog() override;

  CQXString GetShaderInfoLog(uint32_t shader);
  // −1 when the program has no such active uniform; asked of GL once per key until the next link.
  int32_t GetUniformLocation(const CQXUniformName& key);

  uint32_t GetHandle() const { return m_handle; }

 private:
  // How many attached shaders there were.
  int32_t DetachAndDeleteShaders();
  bool CompileAndAttach(const IQXHardwareAsset& asset, const IQXShaderProgramData::Shader& shader);

  std::unordered_map<CQXUniformName, int32_t, CQXUniformName::Hasher> m_locations;
  uint32_t m_handle = 0;
};

// Stands for a shader program with the null renderer: does nothing, and has empty logs.
class CQXNullShaderProgram final : public CQXNullGPUOperations<IQXShaderProgram> {
 public:
  CQXString GetInfoLog() override { return CQXString(); }
  CQXString GetProgramInfoLog() override { return CQXString(); }
};
