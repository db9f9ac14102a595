#pragma once
// Conversions of points, sizes and boxes between a scene node's local space, another node's
// space, world space and screen space; node paths; and a ready-made solid-colour node. They only
// combine what the scene graph and the renderer already hold (node matrices and boxes, cameras,
// render targets and their viewports) and keep no state.
//
// Screen coordinates are pixels with the origin at the top left and y growing downwards; screen z
// is the depth in 0..1. Failures are logged and give neutral values: (0, 0, 0), a zero or
// unchanged box, an empty path or a null node.
//
// Threads: the main thread only, like the scene graph.

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/string/QxString.h"
#include "gpu/QxAABB.h"

class CQXColor;
class CQXRenderTarget;
class CQXSceneNode;
class CQXSceneManager;
struct CQXViewport;

namespace CQXSceneNodeUtility {

// What draws a node: the render target (empty when none was found), the matrix from world
// coordinates to that target's clip space, and the ancestor the search started at (so that the
// record serves the siblings too).
struct RenderInfo {
  std::shared_ptr<CQXRenderTarget> renderTarget;
  glm::mat4 matrix{1.0f};
  CQXSceneNode* ancestor = nullptr;
};

// "/" and the names from the root down to the node joined by "/", "<unnamed>" for an empty name;
// empty for null.
CQXString GetNodePath(const CQXSceneNode* node);
// Each node's index among its parent's children, from the root's child down to the node; empty for
// null or a root.
std::vector<int32_t> GetIndexPath(const CQXSceneNode* node);
// Follows the indices from the manager's LogicalRoot (an empty path gives the root); null, logged,
// when an index has no child.
CQXSceneNode* FindNodeByIndexPath(const std::vector<int32_t>& path, CQXSceneManager* manager);
// From the application's scene manager.
CQXSceneNode* FindNodeByIndexPath(const std::vector<int32_t>& path);

// Walks up from ancestor, gathering the matrices of the cameras it passes, to the first ancestor
// with a render target.
RenderInfo GetRenderInfo(CQXSceneNode* ancestor, CQXSceneNode* node);
// From the node's parent.
RenderInfo GetRenderInfo(CQXSceneNode* node);
// What GetRenderInfo gives for any child of node, from nodeInfo (GetRenderInfo of node itself)
// and node's own camera and target, without walking the ancestors again: a walk down a tree takes
// each node's from its parent's.
RenderInfo GetChildRenderInfo(CQXSceneNode* node, const RenderInfo& nodeInfo);
// The render target of the nearest ancestor (from the parent up) that has one.
std::shared_ptr<CQXRenderTarget> FindRenderTarget(CQXSceneNode* node);

// A local point on screen, through the node's render info. A null node or a missing target give
// (0, 0, 0), logged only when log is true.
glm::vec3 LocalToScreenSpace(CQXSceneNode* node, const glm::vec3& point, bool log);
glm::vec3 LocalToScreenSpace(CQXSceneNode* node, const glm::vec3& point,
                             const std::shared_ptr<CQXRenderTarget>& renderTarget, const glm::mat4& matrix, bool log);
// A screen point back in the node's local space, at the screen depth of the node's origin.
glm::vec3 ScreenToLocalSpace(CQXSceneNode* node, const glm::vec3& point);
// A point of the local node's space (its origin without point) in the relative node's space.
glm::vec3 LocalToRelativeSpace(CQXSceneNode* local, CQXSceneNode* relative, const glm::vec3& point);
glm::vec3 LocalToRelativeSpace(CQXSceneNode* local, CQXSceneNode* relative);
// The box from (0, 0, 0) to the local node's size in the relative node's space.
CQXAABB LocalSizeToRelativeSpace(CQXSceneNode* local, CQXSceneNode* relative);

// The screen box of a world box seen through matrix into viewport (y up, as clip space has it);
// with flip, y is measured from the top of the current surface.
CQXAABB ProjectBoxToScreen(const CQXAABB& box, const glm::mat4& matrix, const CQXViewport& viewport, bool flip);
// The world box on screen, through cache when it was made for the node's parent; the world box
// unchanged when no render target draws the node.
CQXAABB GetScreenBoundingBox(CQXSceneNode* node, const CQXAABB& worldBox, const RenderInfo* cache = nullptr);
// Of the node's world bounding box.
CQXAABB GetScreenBoundingBox(CQXSceneNode* node);
// A world box on screen, through info when it was made for the node's parent, else through the
// node's own render info; unchanged when no render target draws the node.
CQXAABB BoxToScreenSpace(CQXSceneNode* node, const CQXAABB& worldBox, const RenderInfo* info);
// One of nine points of the node's local bounds, row by row: 0 top left, 4 the centre, 8 bottom
// right. The bounds are a scene view's layout rectangle from (0, 0) to its size, a text node's
// text bounds, or else the mesh's box (the size's box without a mesh); (0, 0, 0) for a null node
// or an index outside 0-8.
glm::vec3 GetLocalBoundsPoint(CQXSceneNode* node, int32_t index);
// As GetScreenBoundingBox, for a node that may sit inside scrolling views, which draw their
// content through several cameras.
CQXAABB GetScrolledScreenBoundingBox(CQXSceneNode* node);

// (0, 0, width, height) of the render system's surface; all zero without one.
CQXViewport GetSurfaceViewport();

// A new node of the manager's scenes that draws a width × height rectangle of the colour; every
// colour's texture is made once and shared through the asset manager.
std::unique_ptr<CQXSceneNode> CreateColoredNode(CQXSceneManager* sceneManager, const CQXColor& color, float width,
                                                float height);

}  // namespace CQXSceneNodeUtility
