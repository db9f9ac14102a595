/*
 * Stores one shader's code bytes with the two type numbers that tell the renderer how to compile
 * them. It has no GPU object and does not know which programs hold it, so changing the code here
 * does not request a rebuild; CQXAssetShaderProgram reads the code through GetCode when its
 * sources are collected.
 */
#include "asset/gpu/QxAssetShaderObject.h"

#include "foundation/diagnostics/QxLog.h"

namespace {
constexpr const char* kAssetShaderObjectTag = "CQXAssetShaderObject";
}  // namespace

struct CQXAssetShaderObject::Priv {
  bool fromDisk = false;
  std::vector<uint8_t> code;
  int32_t codeType = 1;
  uint32_t shaderType = 0;
};

CQXAssetShaderObject::CQXAssetShaderObject() : m_priv(std::make_unique<Priv>()) {}

CQXAssetShaderObject::CQXAssetShaderObject(const CQXString& path, int resolve) : CQXAssetShaderObject() {
  SetPath(path, resolve);
}

CQXAssetShaderObject::~CQXAssetShaderObject() = default;

void CQXAssetShaderObject::SetCode(const void* data, uint32_t byteCount, int32_t codeType) {
  m_priv->codeType = codeType;
  if (byteCount != 0) {
    // data must hold at least byteCount readable bytes and must not point into this object's own
    // code, as vector::assign requires. With a count of 0 it is not read and may be null.
    const auto* first = static_cast<const uint8_t*>(data);
    m_priv->code.assign(first, first + byteCount);
  } else {
    QX_LOG(kAssetShaderObjectTag, CQXLogSeverity::Warning,
           "Setting code of size zero merely clears the existing memory, is this what you wanted?");
    m_priv->code.clear();
  }
  SetApproximateSize(byteCount);
}

void CQXAssetShaderObject::GetCode(const uint8_t** data, uint32_t* byteCount) const {
  if (byteCount != nullptr) {
    *byteCount = static_cast<uint32_t>(m_priv->code.size());
  } else {
    QX_LOG(
        kAssetShaderObjectTag, CQXLogSeverity::Warning,
        "Reading code without getting its size is a dangerous operation! This buffer will likely not be a " "null-terminated string.");
  }
  // For empty code this pointer may or may not be null, so callers must go by the byte count.
  if (data != nullptr) *data = m_priv->code.data();
}

uint32_t CQXAssetShaderObject::GetShaderType() const { return m_priv->shaderType; }

void CQXAssetShaderObject::SetShaderType(uint32_t shaderType) { m_priv->shaderType = shaderType; }

int32_t CQXAssetShaderObject::GetCodeType() const { return m_priv->codeType; }

bool CQXAssetShaderObject::IsFromDisk() const { return m_priv->fromDisk; }

void CQXAssetShaderObject::SetFromDisk(bool fromDisk) { m_priv->fromDisk = fromDisk; }

void CQXAssetShaderObject::ReleaseData() { m_priv->code.clear(); }
