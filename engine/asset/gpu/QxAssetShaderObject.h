#pragma once
// A shader's code as the renderer compiles it: the bytes handed over (no terminating zero), the
// kind of code and the kind of shader.
//
// Shader type: 0 vertex, 1 fragment, 2 compute. Code type: 0 precompiled binary, 1 source text.
//
// Threads: the thread that owns the asset (the main thread, or a decode worker before hand-over).

#include <cstdint>
#include <vector>

#include "asset/core/QxAsset.h"

class CQXAssetShaderObject : public CQXAsset {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAssetShaderObject, QX_RTTI_INSTANTIABLE, CQXAsset)

 public:
  CQXAssetShaderObject();
  CQXAssetShaderObject(const CQXString& path, int resolve);
  ~CQXAssetShaderObject() override;

  // Copies byteCount bytes; a count of 0 empties the code (with a warning). The approximate size
  // becomes byteCount.
  void SetCode(const void* data, uint32_t byteCount, int32_t codeType);
  // Either out-parameter may be null. The pointer is the code's first byte and stays valid until
  // the code changes; asking for it without the size draws a warning (the code is not
  // zero-terminated).
  void GetCode(const uint8_t** data, uint32_t* byteCount) const;

  uint32_t GetShaderType() const;
  void SetShaderType(uint32_t shaderType);
  int32_t GetCodeType() const;
  // Whether the decoder read the code from a file.
  bool IsFromDisk() const;
  void SetFromDisk(bool fromDisk);

  // Empties the code, keeping its storage.
  void ReleaseData() override;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
