/*
 * Four-cornered quads queue up on the CPU until one update uploads them as a whole and sets the
 * index count to match. The buffer, mesh and material are made on demand and then kept, so later
 * updates only refill the buffer, grow the shared quad indices and change the draw count. The
 * queue is emptied at the end of each update, so a caller has to add the full set of segments
 * again before the next one.
 */
#include "scene/nodes/QxUnderlineSceneNode.h"

#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetBufferObjectData.h"
#include "asset/gpu/QxSystemAssets.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"

QX_RTTI_REGISTER(CQXUnderlineSceneNode);

namespace {

static_assert(sizeof(CQXUnderlineSceneNode::Vertex) == 28, "the mesh reads seven packed floats per vertex");

// In front of the glyphs the segments underline, which lie at 0.
constexpr float kDepth = 0.001f;
constexpr int32_t kFloatsPerVertex = 7;
constexpr int32_t kVerticesPerQuad = 4;
constexpr int32_t kIndicesPerQuad = 6;
constexpr int32_t kStride = kFloatsPerVertex * sizeof(float);
constexpr int32_t kPositionLocation = 0;
constexpr int32_t kColorLocation = 3;
constexpr uint8_t kVertexData = 0;

CQXAssetManager* AssetManager() {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  return services != nullptr ? services->GetAssetManager() : nullptr;
}

}  // namespace

CQXUnderlineSceneNode::CQXUnderlineSceneNode(const CQXString& name) : CQXSceneNode(name) {}

// The manager is looked up again here because the services may already be gone at shutdown; the
// buffer is then simply released.
CQXUnderlineSceneNode::~CQXUnderlineSceneNode() {
  if (m_vertexBuffer != nullptr) {
    if (CQXAssetManager* manager = AssetManager()) manager->RemoveAsset(m_vertexBuffer);
  }
  m_vertexBuffer.reset();
}

// The order of the corners matters: the shared quad indices join every four vertices into two
// triangles, so a segment must add exactly four.
void CQXUnderlineSceneNode::AddSegment(float left, float top, float right, float bottom, float red, float green,
                                       float blue, float alpha) {
  m_pendingVertices.push_back({left, top, kDepth, red, green, blue, alpha});
  m_pendingVertices.push_back({right, top, kDepth, red, green, blue, alpha});
  m_pendingVertices.push_back({right, bottom, kDepth, red, green, blue, alpha});
  m_pendingVertices.push_back({left, bottom, kDepth, red, green, blue, alpha});
}

void CQXUnderlineSceneNode::UpdateGeometry() {
  // Two segments queue 8 vertices, which gives 56 floats, 2 quads and, further down, 12 indices.
  const auto floatCount = static_cast<uint32_t>(m_pendingVertices.size() * kFloatsPerVertex);
  const uint32_t quadCount = floatCount / kFloatsPerVertex / kVerticesPerQuad;
  // The buffer takes null data for zeroed storage only, and a vector that never held a vertex has
  // no storage to point at.
  static const Vertex kNoVertex{};
  const void* data = m_pendingVertices.empty() ? &kNoVertex : static_cast<const void*>(m_pendingVertices.data());
  if (m_vertexBuffer != nullptr) {
    // Refilling the same buffer object keeps the mesh's reference to it valid.
    m_vertexBuffer->SetData(data, sizeof(float), floatCount);
  } else {
    auto buffer = std::make_shared<CQXAssetBufferObjectData>();
    buffer->SetBufferType(kVertexData);
    buffer->SetData(data, sizeof(float), floatCount);
    buffer->SetName(CQXString("SDFUnderlineVertices[") + GetUniqueName() + "]");
    // A refusal (a duplicate name) is the manager's to report; the node draws with its buffer
    // all the same.
    if (CQXAssetManager* manager = AssetManager()) manager->AddAsset(buffer);
    m_vertexBuffer = buffer;
  }

  if (GetMesh() != nullptr) {
    // The index buffer must cover the new quad count before the draw count below asks for it.
    QxSystemAssets::EnsureQuadIndexCapacity(GetMesh()->GetIndexBuffer(), quadCount);
    SetDirtyFlag(DirtyGeometry);
  } else {
    auto mesh = std::make_shared<CQXMesh>();
    const int32_t buffer = mesh->AddVertexBuffer(m_vertexBuffer, 0);
    mesh->SetIndexBuffer(QxSystemAssets::GetQuadIndexBuffer(quadCount), true);
    mesh->SetPrimitiveType(CQXMesh::Triangles);
    mesh->SetVertexAttributes({
        {buffer, kPositionLocation, 3, kStride, 0},
        {buffer, kColorLocation, 4, kStride, 3 * sizeof(float)},
    });
    mesh->SetDepthTestEnabled(false);
    SetMesh(mesh);
  }
  // With nothing queued this is 0, so the mesh stays in place but draws nothing.
  GetMesh()->SetDrawCount(static_cast<int32_t>(quadCount) * kIndicesPerQuad);

  // A material already in slot 0 is kept.
  if (GetMaterial(0) == nullptr) {
    auto material = std::make_shared<CQXMaterial>();
    material->SetShaderProgram(QxSystemAssets::PROGRAM_VERTEX_COLOR.GetSystemAsset());
    SetMaterial(material, 0);
  }
  m_pendingVertices.clear();
}
