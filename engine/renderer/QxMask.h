#pragma once
// A mask: a mesh and material drawn into destination alpha before a scene node is drawn through
// it, placed by its own local matrix inside the node.
//
// Threads: the main (draw) thread only.

#include <memory>

#include <glm/mat4x4.hpp>

class CQXAssetTextureBase;
class CQXMaterial;
class CQXMesh;

class CQXMask {
 public:
  // No mesh and no material: draws nothing until SetTexture.
  CQXMask();
  CQXMask(std::shared_ptr<CQXMesh> mesh, std::shared_ptr<CQXMaterial> material);
  virtual ~CQXMask();

  const std::shared_ptr<CQXMesh>& GetMesh() const { return m_mesh; }
  const std::shared_ptr<CQXMaterial>& GetMaterial() const { return m_material; }
  const glm::mat4& GetWorldMatrix() const { return m_worldMatrix; }
  // A new material that draws texture (null allowed) with the built-in RGB program, and a quad of
  // the texture's size (0 × 0 without one).
  void SetTexture(const std::shared_ptr<CQXAssetTextureBase>& texture);
  void SetLocalMatrix(const glm::mat4& matrix) { m_localMatrix = matrix; }
  const glm::mat4& GetLocalMatrix() const { return m_localMatrix; }
  // The owning node's new world matrix: world := local × nodeWorld.
  void UpdateMatrix(const glm::mat4& nodeWorld);

 private:
  std::shared_ptr<CQXMesh> m_mesh;
  std::shared_ptr<CQXMaterial> m_material;
  glm::mat4 m_worldMatrix{1.0f};
  glm::mat4 m_localMatrix{1.0f};
};
