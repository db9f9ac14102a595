#include "renderer/QxMeshFactory.h"

#include <array>
#include <cmath>

#include <glm/ext/matrix_transform.hpp>

#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxSystemAssets.h"
#include "foundation/diagnostics/QxLog.h"
#include "renderer/QxMesh.h"

namespace {

constexpr const char* kMeshFactoryTag = "CQXMeshFactory";
constexpr int32_t kFloatsPerVertex = 5;
constexpr int32_t kStride = kFloatsPerVertex * sizeof(float);
constexpr float kQuadDepth = 0.1f;
// Tags of the mesh's vertex buffer: the shared unit quad, or a buffer of the mesh's own.
constexpr int32_t kSharedQuadTag = 1;
constexpr int32_t kOwnBufferTag = 0;

// Position x, y, z and texture coordinates u, v, from the one vertex buffer.
void SetUpQuad(CQXMesh& mesh, const glm::mat4& matrix, float width, float height) {
  mesh.SetVertexAttributes({
      {0, 0, 3, kStride, 0},
      {0, 1, 2, kStride, 3 * sizeof(float)},
  });
  mesh.SetMatrix(matrix);
  mesh.SetBoundingBox(CQXAABB(glm::vec3(0.0f), glm::vec3(width, height, kQuadDepth)));
  mesh.SetPrimitiveType(CQXMesh::TriangleStrip);
  mesh.SetDrawCount(4);
}

}  // namespace

std::shared_ptr<CQXMesh> CQXMeshFactory::CreateQuadMesh(bool flipY, const glm::vec2& size) {
  CQXSystemAsset<CQXAssetBufferObjectData>& quad =
      flipY ? QxSystemAssets::NORMALIZED_QUAD_YFLIP_VBO : QxSystemAssets::NORMALIZED_QUAD_VBO;
  std::shared_ptr<CQXAssetBufferObjectData> buffer = quad.GetSystemAsset();
  // A mesh without its buffer could never be drawn; the caller learns it now instead.
  if (!buffer) {
    QX_LOG(kMeshFactoryTag, CQXLogSeverity::Error, "The unit quad [%s] does not exist", quad.GetName().GetCString());
    return nullptr;
  }
  auto mesh = std::make_shared<CQXMesh>();
  mesh->AddVertexBuffer(buffer, kSharedQuadTag);
  SetUpQuad(*mesh, glm::scale(glm::mat4(1.0f), glm::vec3(size.x, size.y, 1.0f)), size.x, size.y);
  return mesh;
}

std::shared_ptr<CQXMesh> CQXMeshFactory::CreateRectangleMesh(const glm::vec2& a, const glm::vec2& b, float width,
                                                             float height, bool flipY) {
  // (x, y, u, v) per corner in strip order; the flipped quad runs its texture top-down.
  const std::array<glm::vec4, 4> corners =
      flipY ? std::array<glm::vec4, 4>{glm::vec4(b.x, a.y, 1, 0), glm::vec4(a.x, a.y, 0, 0), glm::vec4(b.x, b.y, 1, 1),
                                       glm::vec4(a.x, b.y, 0, 1)}
            : std::array<glm::vec4, 4>{glm::vec4(b.x, b.y, 1, 1), glm::vec4(a.x, b.y, 0, 1), glm::vec4(b.x, a.y, 1, 0),
                                       glm::vec4(a.x, a.y, 0, 0)};
  std::array<float, 4 * kFloatsPerVertex> vertices{};
  for (size_t v = 0; v < corners.size(); ++v) {
    float* out = &vertices[v * kFloatsPerVertex];
    out[0] = corners[v].x;
    out[1] = corners[v].y;
    out[2] = kQuadDepth;
    out[3] = corners[v].z;
    out[4] = corners[v].w;
  }
  std::shared_ptr<CQXAssetBufferObjectData> buffer = CreateVertexBuffer();
  buffer->SetData(vertices.data(), sizeof(float), static_cast<uint32_t>(vertices.size()));
  // The mesh alone owns the buffer: registering it with the asset manager would leave one entry
  // behind for every mesh made and dropped as views come and go. The asset manager would have
  // made its GPU object; that is done here.
  buffer->EnsureGPUObject();

  auto mesh = std::make_shared<CQXMesh>();
  mesh->AddVertexBuffer(buffer, kOwnBufferTag);
  const glm::vec3 scale(width / std::fabs(b.x - a.x), height / std::fabs(b.y - a.y), 1.0f);
  SetUpQuad(*mesh, glm::scale(glm::mat4(1.0f), scale), width, height);
  return mesh;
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
