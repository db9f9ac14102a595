#pragma once
// Makes buffer assets and the ready-made quad meshes of images, sprites and text. The quads are
// unit quads of five floats per vertex (x, y, z, u, v; z = 0.1) drawn as a strip of four,
// scaled to their size by the mesh matrix.
//
// Threads: the main (draw) thread only; the factory holds no state.

#include <memory>

#include <glm/vec2.hpp>

class CQXAssetBufferObjectData;
class CQXMesh;

class CQXMeshFactory {
 public:
  virtual ~CQXMeshFactory() = default;

  // On the shared system unit quad: flipY chooses the quad whose texture runs top-down. Empty
  // when the system quad is missing.
  virtual std::shared_ptr<CQXMesh> CreateQuadMesh(bool flipY, const glm::vec2& size);
  // A quad of its own between corners a and b, scaled to size. The buffer belongs to the mesh
  // alone.
  virtual std::shared_ptr<CQXMesh> CreateRectangleMesh(const glm::vec2& a, const glm::vec2& b, float width,
                                                       float height, bool flipY);

  // New empty buffer assets of vertex and of index data.
  std::shared_ptr<CQXAssetBufferObjectData> CreateVertexBuffer();
  std::shared_ptr<CQXAssetBufferObjectData> CreateIndexBuffer();
};
