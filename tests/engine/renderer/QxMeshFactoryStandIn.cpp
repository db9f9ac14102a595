// The mesh factory's out-of-line members, for a tree that does not have them yet
// (tests/engine/renderer/CMakeLists.txt compiles this only then): the render system makes a mesh
// factory, and the renderer tests make their meshes themselves.

#include "asset/QxAssetBufferObjectData.h"
#include "renderer/QxMesh.h"
#include "renderer/QxMeshFactory.h"

std::shared_ptr<CQXMesh> CQXMeshFactory::CreateQuadMesh(bool, const glm::vec2&) { return nullptr; }

std::shared_ptr<CQXMesh> CQXMeshFactory::CreateRectangleMesh(const glm::vec2&, const glm::vec2&, float, float, bool) {
  return nullptr;
}

std::shared_ptr<CQXAssetBufferObjectData> CQXMeshFactory::CreateVertexBuffer() {
  auto buffer = std::make_shared<CQXAssetBufferObjectData>();
  buffer->SetBufferType(IQXBufferData::kVertexData);
  return buffer;
}

std::shared_ptr<CQXAssetBufferObjectData> CQXMeshFactory::CreateIndexBuffer() {
  auto buffer = std::make_shared<CQXAssetBufferObjectData>();
  buffer->SetBufferType(IQXBufferData::kIndexData);
  return buffer;
}
