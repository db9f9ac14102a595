#pragma once
// A mesh says what a draw draws: vertex buffers with their attribute layout, an optional index
// buffer, the primitive type, the range drawn, a local matrix applied before the node's world
// matrix, a bounding box and whether depth testing is wanted. Meshes are shared (scene nodes,
// masks, effects, vector drawing); they hold buffer assets, whose GPU objects the renderer reads.
//
// Threads: the main (draw) thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>

#include "foundation/object/QxScriptable.h"
#include "gpu/QxAABB.h"

class CQXAssetBufferObjectData;

// Where one vertex attribute comes from; components are always 32-bit floats.
struct CQXVertexAttribute {
  int32_t bufferIndex = 0;
  int32_t location = 0;
  int32_t componentCount = 0;
  int32_t stride = 0;  // bytes
  int32_t offset = 0;  // bytes
  bool operator==(const CQXVertexAttribute&) const = default;
};

class CQXMesh : public CQXScriptableObject {
 public:
  enum PrimitiveType : int32_t { Triangles = 0, TriangleStrip = 1, Points = 2 };

  // Draws points, with a count of 0: nothing until a count is set.
  CQXMesh();
  ~CQXMesh() override;

  // Answers the new buffer's index. The tag is kept beside the buffer for its owner.
  int32_t AddVertexBuffer(const std::shared_ptr<CQXAssetBufferObjectData>& buffer, int32_t tag);
  // The later buffers move down by one; an index out of range does nothing.
  void RemoveVertexBuffer(int32_t index);
  // Empty for an index out of range.
  const std::shared_ptr<CQXAssetBufferObjectData>& GetVertexBuffer(int32_t index) const;
  int32_t GetVertexBufferCount() const { return static_cast<int32_t>(m_vertexBuffers.size()); }

  // Replaces all attributes.
  void SetVertexAttributes(std::vector<CQXVertexAttribute> attributes);
  const std::vector<CQXVertexAttribute>& GetVertexAttributes() const { return m_attributes; }
  int32_t GetVertexAttributeCount() const { return static_cast<int32_t>(m_attributes.size()); }

  // The renderer takes the index width from the index asset's format, not from the flag.
  void SetIndexBuffer(const std::shared_ptr<CQXAssetBufferObjectData>& buffer, bool indices32Bit);
  const std::shared_ptr<CQXAssetBufferObjectData>& GetIndexBuffer() const { return m_indexBuffer; }
  void ClearIndexBuffer();

  void SetPrimitiveType(int32_t type) { m_primitiveType = type; }
  int32_t GetPrimitiveType() const { return m_primitiveType; }
  void SetDrawCount(int32_t count) { m_drawCount = count; }
  int32_t GetDrawCount() const { return m_drawCount; }
  void SetDrawStart(int32_t start) { m_drawStart = start; }
  int32_t GetDrawStart() const { return m_drawStart; }
  void SetMatrix(const glm::mat4& matrix) { m_matrix = matrix; }
  const glm::mat4& GetMatrix() const { return m_matrix; }
  void SetBoundingBox(const CQXAABB& box) { m_boundingBox = box; }
  const CQXAABB& GetBoundingBox() const { return m_boundingBox; }
  void SetDepthTestEnabled(bool enabled) { m_depthTest = enabled; }
  bool IsDepthTestEnabled() const { return m_depthTest; }

  // True once the index buffer and the vertex buffers its attributes name have usable GPU
  // objects; remembered once true.
  bool IsReady();

 private:
  std::vector<std::shared_ptr<CQXAssetBufferObjectData>> m_vertexBuffers;
  std::vector<int32_t> m_bufferTags;
  std::shared_ptr<CQXAssetBufferObjectData> m_indexBuffer;
  std::vector<CQXVertexAttribute> m_attributes;
  int32_t m_primitiveType = Points;
  int32_t m_drawCount = 0;
  int32_t m_drawStart = 0;
  glm::mat4 m_matrix{1.0f};
  CQXAABB m_boundingBox;
  bool m_depthTest = false;
  bool m_indices32Bit = false;
  bool m_ready = false;
};
