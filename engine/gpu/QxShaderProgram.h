#pragma once
// Shader programs: the GPU objects that build a GLSL program from a shader-program asset, in a GL
// and a null kind. The GL kind caches each uniform's location by key, once per program and link,
// and remembers the values last sent to each uniform, so that a value the program already holds
// is not sent again (GL keeps uniform values per program, across switches to other programs).
//
// Threads: made on any thread (by the material factory); every operation runs on the draw thread
// with the GL context current (see QxGPUObject.h), the null kind's included.

#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/QxGPUObject.h"
#include "gpu/QxUniformBuffer.h"
#include "gpu/QxUniformName.h"

class IQXShaderProgram : public IQXGPUObject {
 public:
  virtual CQXString GetInfoLog() = 0;
  virtual CQXString GetProgramInfoLog() = 0;
};

class CQXGLShaderProgram final : public IQXShaderProgram {
 public:
  // What PrepareUniformSend answers for values the program already holds.
  static constexpr int32_t kValueHeld = INT32_MIN;

  CQXGLShaderProgram();
  ~CQXGLShaderProgram() override;

  // Builds the program from the asset's shaders and attribute locations. A failed build leaves
  // Generated, or Stale after an earlier success, and may be tried again.
  void Load(const std::shared_ptr<IQXHardwareAsset>& asset) override;
  // Detaches and deletes the shaders.
  void Unload() override;
  void Bind() override;
  void GenerateHandle() override;
  void FreeHandle() override;
  // Also forgets the values held: a name made later starts from GL's defaults.
  void InvalidateHandle() override;

  // The program's name and each attached shader's log.
  CQXString GetInfoLog() override;
  // The link log.
  CQXString GetProgramInfoLog() override;

  CQXString GetShaderInfoLog(uint32_t shader);
  // −1 when the program has no such active uniform; asked of GL once per key until the next link.
  int32_t GetUniformLocation(const CQXUniformName& key);
  // For count values of the type (bytes as GL takes them) about to be sent to the key's uniform:
  // kValueHeld when the program holds exactly these, as the last values sent through here since
  // its link, so the send can be left out; otherwise the location to send them to, and they are
  // noted as held. Nothing is held for -1 (no such uniform) or a count of 0, which GL ignores, or
  // for a type above QX_UNIFORM_MAT4. Every value sent to the program's uniforms has to pass
  // through here, or what it notes goes stale.
  int32_t PrepareUniformSend(const CQXUniformName& key, QxUniformType type, int32_t count, const void* data);
  // Sends the values with the GL call of their type, unless the program already holds them.
  void SendUniform(const CQXUniformName& key, QxUniformType type, int32_t count, const void* data);

  uint32_t GetHandle() const { return m_handle; }

 private:
  // How many attached shaders there were.
  int32_t DetachAndDeleteShaders();
  bool CompileAndAttach(const IQXHardwareAsset& asset, const IQXShaderProgramData::Shader& shader);

  struct Uniform;
  Uniform& Find(const CQXUniformName& key);
  // Out of line, so that the search above stays small enough to inline.
  [[gnu::noinline]] Uniform& Add(const CQXUniformName& key);
  // After a link, and with the name given up: GL's values are no longer the ones last sent.
  void ForgetHeldValues();

  // A flat table by key hash: a program has a handful of uniforms, and a scan of their hashes
  // beats a hash map on the per-draw path. m_hashes[i] is the hash of m_uniforms[i].
  std::vector<uint32_t> m_hashes;
  std::vector<Uniform> m_uniforms;
  // How many held values name an array element ("a[1]"); only those alias other keys.
  int32_t m_heldElements = 0;
  uint32_t m_handle = 0;
};

// Stands for a shader program with the null renderer: does nothing, and has empty logs.
class CQXNullShaderProgram final : public CQXNullGPUOperations<IQXShaderProgram> {
 public:
  CQXString GetInfoLog() override { return CQXString(); }
  CQXString GetProgramInfoLog() override { return CQXString(); }
};
