/*
 * Maps nine named positions of a rectangle to points and carries such points into world space. The
 * overloads for meshes and nodes reduce their input to a minimum and a maximum corner and hand it
 * to the rectangle overload, which does the arithmetic. Results for nodes are in local space;
 * TransformPoint takes them on through the node's world matrix.
 */
#include "scene/utility/QxLayoutUtility.h"

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "foundation/diagnostics/QxLog.h"
#include "gpu/QxAABB.h"
#include "renderer/QxMesh.h"
#include "scene/node/QxSceneNode.h"

namespace CQXLayoutUtility {

namespace {

// Scene views (their class lives above the scene graph) carry these kind bits.
constexpr uint8_t kSceneViewKind = 0x41;

// Indexed by the enum's value, so the order here must follow AttachmentPosition.
constexpr const char* kNames[] = {"top-left", "top",         "top-right", "left",        "center",
                                  "right",    "bottom-left", "bottom",    "bottom-right"};

}  // namespace

AttachmentPosition ConvertAttachmentPositionNameToEnum(const CQXString& name) {
  for (int value = TopLeft; value <= BottomRight; ++value)
    if (name == CQXString(kNames[value])) return static_cast<AttachmentPosition>(value);
  QX_LOG(
      "CQXLayoutUtility", CQXLogSeverity::Warning,
      "ConvertAttachmentPositionNameToEnum: no match found for %s. CQXLayoutUtility::AttachmentPosition::TopLeft " "was returned as result.",
      name.GetCString());
  return TopLeft;
}

glm::vec3 GetAttachmentPoint(AttachmentPosition position, const glm::vec2& min, const glm::vec2& max) {
  if (position < TopLeft || position > BottomRight) return glm::vec3(0.0f);
  const glm::vec2 middle = (min + max) * 0.5f;
  // The values run row by row, three to a row: Right is 5, so column 2 and row 1, which on a
  // rectangle from (0, 0) to (200, 100) gives (200, 50). Row 0 takes min.y, so top means the
  // smaller y.
  const int column = position % 3;
  const int row = position / 3;
  const float x = column == 0 ? min.x : column == 1 ? middle.x : max.x;
  const float y = row == 0 ? min.y : row == 1 ? middle.y : max.y;
  return glm::vec3(x, y, 0.0f);
}

glm::vec3 GetAttachmentPoint(AttachmentPosition position, const CQXMesh* mesh) {
  if (mesh == nullptr) return glm::vec3(0.0f);
  const CQXAABB& box = mesh->GetBoundingBox();
  return GetAttachmentPoint(position, glm::vec2(box.GetMin()), glm::vec2(box.GetMax()));
}

glm::vec3 GetAttachmentPoint(AttachmentPosition position, const std::shared_ptr<CQXMesh>& mesh) {
  return GetAttachmentPoint(position, mesh.get());
}

glm::vec3 GetAttachmentPoint(AttachmentPosition position, const CQXSceneNode* node) {
  if (node == nullptr) return glm::vec3(0.0f);
  // Both bits of the mask must be set; a node with just one of them is measured by its mesh.
  if ((node->GetKindFlags() & kSceneViewKind) == kSceneViewKind)
    return GetAttachmentPoint(position, glm::vec2(0.0f), glm::vec2(node->GetSize()));
  return GetAttachmentPoint(position, node->GetMesh().get());
}

glm::vec3 TransformPoint(CQXSceneNode* node, const glm::vec3& point) {
  if (node == nullptr) return glm::vec3(0.0f);
  return glm::vec3(node->GetWorldMatrix() * glm::vec4(point, 1.0f));
}

}  // namespace CQXLayoutUtility
