#pragma once
// The underline segments of a text node, as one mesh drawn in one draw: a coloured quad per
// segment in a vertex buffer of the node's own, the shared quad index buffer and the built-in
// vertex-colour program, so the node's opacity and the material colour scale every segment.
//
// The text node adds the segments of a build, calls UpdateGeometry once (also when the build has
// none, which empties the underline) and gives the node the text mesh's matrix, which maps the
// segments' units. The vertex buffer is registered with the asset manager while the node lives.
//
// Threads: the main thread only, like every scene node.

#include <memory>
#include <vector>

#include "scene/node/QxSceneNode.h"

class CQXAssetBufferObjectData;

class CQXUnderlineSceneNode : public CQXSceneNode {
  QX_RTTI_SCRIPTABLE_CLASS(CQXUnderlineSceneNode, QX_RTTI_INSTANTIABLE, CQXSceneNode)

 public:
  struct Vertex {
    float x, y, z;
    float red, green, blue, alpha;
  };

  explicit CQXUnderlineSceneNode(const CQXString& name = CQXString());
  // Takes the vertex buffer out of the asset manager.
  ~CQXUnderlineSceneNode() override;

  // Queues the rectangle's four corners, top left first, clockwise, in the colour given.
  void AddSegment(float left, float top, float right, float bottom, float red, float green, float blue, float alpha);
  // Uploads the queued segments in place of the previous ones and draws exactly them; the first
  // call makes the vertex buffer, the mesh and the material.
  void UpdateGeometry();

  const std::vector<Vertex>& GetPendingVertices() const { return m_pendingVertices; }
  const std::shared_ptr<CQXAssetBufferObjectData>& GetVertexBuffer() const { return m_vertexBuffer; }

 private:
  std::vector<Vertex> m_pendingVertices;
  std::shared_ptr<CQXAssetBufferObjectData> m_vertexBuffer;
};
