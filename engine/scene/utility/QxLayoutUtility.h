#pragma once
// The nine attachment positions of a rectangle (its corners, edge middles and centre) and the
// points they denote on rectangles, meshes and scene nodes. Layouts and views align nodes by them.
//
// Threads: the main thread only, like the scene graph.

#include <memory>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "foundation/string/QxString.h"

class CQXMesh;
class CQXSceneNode;

namespace CQXLayoutUtility {

enum AttachmentPosition : int {
  TopLeft = 0,
  Top = 1,
  TopRight = 2,
  Left = 3,
  Center = 4,
  Right = 5,
  BottomLeft = 6,
  Bottom = 7,
  BottomRight = 8,
};

// "top-left", "top", … "bottom-right", matched exactly; anything else is TopLeft (logged).
AttachmentPosition ConvertAttachmentPositionNameToEnum(const CQXString& name);

// The point of the rectangle from min to max, with z 0; (0, 0, 0) for a value outside the nine.
glm::vec3 GetAttachmentPoint(AttachmentPosition position, const glm::vec2& min, const glm::vec2& max);
// Of the x and y of the mesh's bounding box; (0, 0, 0) without a mesh.
glm::vec3 GetAttachmentPoint(AttachmentPosition position, const CQXMesh* mesh);
glm::vec3 GetAttachmentPoint(AttachmentPosition position, const std::shared_ptr<CQXMesh>& mesh);
// In the node's local space: a scene view's rectangle from (0, 0) to its size, any other node's
// mesh; (0, 0, 0) for null or a node without mesh.
glm::vec3 GetAttachmentPoint(AttachmentPosition position, const CQXSceneNode* node);

// The world point of a point of the node's local space; (0, 0, 0) for null.
glm::vec3 TransformPoint(CQXSceneNode* node, const glm::vec3& point);

}  // namespace CQXLayoutUtility
