/*
 * Stores the parts of a mesh and tells when its buffers can be drawn. Attributes refer to vertex
 * buffers by index, and IsReady follows those indices to the GPU objects. Tags and buffers lie in
 * parallel arrays that grow and shrink together.
 */
#include "renderer/QxMesh.h"

#include "asset/gpu/QxAssetBufferObjectData.h"
#include "gpu/QxGPUObject.h"

namespace {

// GetVertexBuffer returns a reference, so its empty answer needs an object that outlives the call.
const std::shared_ptr<CQXAssetBufferObjectData> kNoBuffer;

// Loaded, or loaded once and waiting for a new upload: either can be drawn.
bool HasUsableGPUObject(const CQXAssetBufferObjectData& buffer) {
  const std::shared_ptr<IQXGPUObject>& object = buffer.GetGPUObject();
  return object != nullptr && object->GetState() >= IQXGPUObject::Loaded;
}

}  // namespace

CQXMesh::CQXMesh() = default;

CQXMesh::~CQXMesh() = default;

int32_t CQXMesh::AddVertexBuffer(const std::shared_ptr<CQXAssetBufferObjectData>& buffer, int32_t tag) {
  m_vertexBuffers.push_back(buffer);
  m_bufferTags.push_back(tag);
  return static_cast<int32_t>(m_vertexBuffers.size()) - 1;
}

// Attributes keep their bufferIndex values: after buffer 0 goes, an attribute naming buffer 1
// means the former buffer 2, so the owner must set the attributes anew.
void CQXMesh::RemoveVertexBuffer(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(m_vertexBuffers.size()) ||
      index >= static_cast<int32_t>(m_bufferTags.size())) {
    return;
  }
  m_vertexBuffers.erase(m_vertexBuffers.begin() + index);
  m_bufferTags.erase(m_bufferTags.begin() + index);
}

const std::shared_ptr<CQXAssetBufferObjectData>& CQXMesh::GetVertexBuffer(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(m_vertexBuffers.size())) return kNoBuffer;
  return m_vertexBuffers[static_cast<size_t>(index)];
}

void CQXMesh::SetVertexAttributes(std::vector<CQXVertexAttribute> attributes) { m_attributes = std::move(attributes); }

void CQXMesh::SetIndexBuffer(const std::shared_ptr<CQXAssetBufferObjectData>& buffer, bool indices32Bit) {
  m_indexBuffer = buffer;
  m_indices32Bit = indices32Bit;
}

void CQXMesh::ClearIndexBuffer() {
  m_indexBuffer.reset();
  m_indices32Bit = false;
}

bool CQXMesh::IsReady() {
  if (m_ready) return true;
  if (m_indexBuffer && !HasUsableGPUObject(*m_indexBuffer)) return false;
  for (const CQXVertexAttribute& attribute : m_attributes) {
    const std::shared_ptr<CQXAssetBufferObjectData>& buffer = GetVertexBuffer(attribute.bufferIndex);
    // An attribute whose index names no buffer does not hold the mesh back, and a buffer that no
    // attribute names is not looked at.
    if (buffer && !HasUsableGPUObject(*buffer)) return false;
  }
  m_ready = true;
  return true;
}
