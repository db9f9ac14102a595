#pragma once
// Load parameters: what a caller asks of a decoder beyond the asset's class and path. The loader
// passes them through to the decoder; an asset keeps the ones it was decoded with.
//
// Threads: plain values, used by one thread at a time.

#include <cstdint>
#include <memory>

#include "foundation/QxRuntimeTypeInfo.h"

class CQXAssetLoadParams {
  QX_RTTI_CLASS(CQXAssetLoadParams, QX_RTTI_INSTANTIABLE)

 public:
  CQXAssetLoadParams() = default;
  virtual ~CQXAssetLoadParams() = default;

  // The record of the object's own class.
  virtual const CQXRuntimeTypeInfo& GetRuntimeTypeInfo() const { return GetClassTypeInfo(); }
  // A copy of the same class with the same values; an asynchronous load decodes with one, since
  // the caller's parameters may be gone before the decode runs. Every subclass overrides it.
  virtual std::unique_ptr<CQXAssetLoadParams> Clone() const;
};

// What the shader-object decoder needs: the kind of shader and the kind of code it reads.
class CQXShaderObjectAssetLoadParams : public CQXAssetLoadParams {
  QX_RTTI_CLASS(CQXShaderObjectAssetLoadParams, QX_RTTI_NON_INSTANTIABLE, CQXAssetLoadParams)

 public:
  // shaderType: 0 vertex, 1 fragment, 2 compute; codeType: 0 precompiled binary, 1 source text.
  CQXShaderObjectAssetLoadParams(uint32_t shaderType, int32_t codeType)
      : m_shaderType(shaderType), m_codeType(codeType) {}

  const CQXRuntimeTypeInfo& GetRuntimeTypeInfo() const override { return GetClassTypeInfo(); }
  std::unique_ptr<CQXAssetLoadParams> Clone() const override;

  uint32_t GetShaderType() const { return m_shaderType; }
  int32_t GetCodeType() const { return m_codeType; }

 private:
  uint32_t m_shaderType;
  int32_t m_codeType;
};
