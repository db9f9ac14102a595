/*
 * Keeps a mask's mesh, material and matrices; the world matrix changes only in UpdateMatrix, so a
 * new local matrix takes effect at the next call of that.
 */
#include "renderer/QxMask.h"

#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"

CQXMask::CQXMask() = default;

CQXMask::CQXMask(std::shared_ptr<CQXMesh> mesh, std::shared_ptr<CQXMaterial> material)
    : m_mesh(std::move(mesh)), m_material(std::move(material)) {}

CQXMask::~CQXMask() = default;

void CQXMask::UpdateMatrix(const glm::mat4& nodeWorld) { m_worldMatrix = m_localMatrix * nodeWorld; }

void CQXMask::SetTexture(const std::shared_ptr<CQXAssetTextureBase>& texture) {
  CQXMaterial::CreateWithTexture(texture, m_material, m_mesh);
}
