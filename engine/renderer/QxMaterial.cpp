/*
 * Keeps the state a draw takes from its material and mirrors part of it into a uniform buffer. A
 * slot number ties together a texture, its matrix and the matrix uniform, so setting or clearing a
 * slot touches all three. IsReady polls the GPU objects of the program and the textures until they
 * are usable.
 */
#include "renderer/QxMaterial.h"

#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTextureBase.h"
#include "asset/gpu/QxSystemAssets.h"
#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxGLBindingCache.h"
#include "gpu/QxGPUObject.h"
#include "gpu/QxMaterialFactory.h"
#include "gpu/QxUniformBuffer.h"
#include "renderer/QxMesh.h"
#include "renderer/QxMeshFactory.h"

namespace {

// Lives as long as the program, because GetTextureMatrix hands out a reference to it.
const glm::mat3 kIdentity(1.0f);

// The render system registers the keys of its texture units; a slot beyond them gets its own.
CQXUniformName TextureMatrixKey(int32_t slot) {
  if (const CQXUniformName* key = CQXUniformName::TextureMatrix(static_cast<uint32_t>(slot))) return *key;
  return CQXUniformName(CQXString("QxTextureMatrix") + CQXString::FromValue(slot));
}

bool HasUsableGPUObject(const CQXAssetHardware& asset) {
  const std::shared_ptr<IQXGPUObject>& object = asset.GetGPUObject();
  // Relies on the order of the states: Loaded and the ones after it count as usable.
  return object != nullptr && object->GetState() >= IQXGPUObject::Loaded;
}

void WarnSlotOutOfRange(const char* tag) { QX_LOG(tag, CQXLogSeverity::Warning, "Selected slot is out of range."); }

}  // namespace

// The uniform buffer must exist before the body runs, since SetColor writes to it; the material
// factory must therefore be installed before a material is made.
CQXMaterial::CQXMaterial()
    : m_uniformBuffer(IQXMaterialFactory::GetInstance()->CreateUniformBuffer()),
      m_slotCount(CQXGLBindingCache::GetInstalledTextureUnitCount()),
      m_color(CQXColor::Named()[CQXColor::White]) {
  SetColor(m_color);
}

CQXMaterial::~CQXMaterial() = default;

void CQXMaterial::SetTexture(int32_t slot, const std::shared_ptr<CQXAssetTextureBase>& texture,
                             const glm::mat3* matrix) {
  if (slot < 0 || slot >= m_slotCount) {
    WarnSlotOutOfRange("CQXMaterial::SetTexture");
    return;
  }
  if (matrix != nullptr) {
    m_textureMatrices[slot] = *matrix;
  } else {
    // No entry stands for the identity, so a matrix left from an earlier texture has to go.
    m_textureMatrices.erase(slot);
  }
  // A null texture still takes an entry; IsReady passes over it.
  m_textures[slot] = texture;
  // The identity is uploaded too, or the shader would go on reading the slot's previous matrix.
  const glm::mat3& uploaded = matrix != nullptr ? *matrix : kIdentity;
  m_uniformBuffer->SetUniform(TextureMatrixKey(slot), QX_UNIFORM_MAT3, 1, &uploaded[0][0]);
}

std::shared_ptr<CQXAssetTextureBase> CQXMaterial::GetTexture(int32_t slot) const {
  if (slot < 0 || slot >= m_slotCount) {
    WarnSlotOutOfRange("CQXMaterial::GetTexture");
    return nullptr;
  }
  const auto found = m_textures.find(slot);
  return found != m_textures.end() ? found->second : nullptr;
}

void CQXMaterial::ClearTextureSlot(int32_t slot) {
  if (slot < 0 || slot >= m_slotCount) {
    WarnSlotOutOfRange("CQXMaterial::ClearTextureSlot");
    return;
  }
  m_uniformBuffer->RemoveUniform(TextureMatrixKey(slot));
  m_textures.erase(slot);
  m_textureMatrices.erase(slot);
}

const glm::mat3& CQXMaterial::GetTextureMatrix(int32_t slot) const {
  const auto found = m_textureMatrices.find(slot);
  return found != m_textureMatrices.end() ? found->second : kIdentity;
}

void CQXMaterial::SetColor(const CQXColor& color) {
  m_color = color;
  const float a = color.GetAlpha();
  // With alpha 0.5, the colour (1, 0.5, 0) goes up as (0.5, 0.25, 0, 0.5), while m_color keeps the
  // values given.
  const float premultiplied[4] = {color.GetRed() * a, color.GetGreen() * a, color.GetBlue() * a, a};
  m_uniformBuffer->SetUniform(CQXUniformName::Get(CQXUniformName::QxColor), QX_UNIFORM_VEC4, 1, premultiplied);
}

// Stops at the first object that is not usable yet, so callers ask again later. A material with
// neither program nor textures is ready at once.
bool CQXMaterial::IsReady() {
  if (m_ready) return true;
  if (m_program) {
    m_program->BuildIfDeferred();
    if (!HasUsableGPUObject(*m_program)) return false;
  }
  for (const auto& [slot, texture] : m_textures) {
    if (texture && !HasUsableGPUObject(*texture)) return false;
  }
  m_ready = true;
  return true;
}

void CQXMaterial::CreateWithTexture(const std::shared_ptr<CQXAssetTextureBase>& texture,
                                    std::shared_ptr<CQXMaterial>& material, std::shared_ptr<CQXMesh>& mesh) {
  // Both of the caller's pointers are replaced. The mesh comes back null when the factory has no
  // unit quad.
  material = std::make_shared<CQXMaterial>();
  glm::vec2 size(0.0f);
  if (texture) {
    material->SetTexture(0, texture);
    // Read once: a 256 × 128 texture gives a quad scaled to 256 × 128, which does not follow a
    // later change of size.
    size = glm::vec2(static_cast<float>(texture->GetWidth()), static_cast<float>(texture->GetHeight()));
  }
  material->SetShaderProgram(QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset());
  CQXMeshFactory factory;
  mesh = factory.CreateQuadMesh(true, size);
}
