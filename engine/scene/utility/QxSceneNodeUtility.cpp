/*
 * Works out where nodes and boxes land on screen or in another node's space, and finds nodes by
 * path. Screen conversions first walk up the ancestors, multiplying camera matrices until a render
 * target is met, then project through the resulting matrix into that target's viewport. The walk's
 * result is a RenderInfo, which callers may pass back in for siblings or extend one level down
 * instead of walking again. Nodes inside scrolling views need a separate walk, because there the
 * camera that shows the node has to be searched for.
 */
#include "scene/utility/QxSceneNodeUtility.h"

#include <algorithm>
#include <cfloat>
#include <string>

#include <glm/matrix.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTexture.h"
#include "asset/gpu/QxTextureFactory.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/value/QxColor.h"
#include "gpu/QxSurface.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "renderer/QxMeshFactory.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "renderer/QxRenderer.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/node/QxSceneNode.h"
#include "scene/nodes/QxTextSceneNode.h"

namespace {

constexpr const char* kSceneNodeUtilityTag = "CQXSceneNodeUtility";
// Fills the matrix argument when LocalToScreenSpace forwards a null node, where it is never
// multiplied.
const glm::mat4 kIdentity(1.0f);

const char* NameOrUnnamed(const CQXSceneNode& node) {
  return node.GetName().IsEmpty() ? "Unnamed node" : node.GetName().GetCString();
}

// The camera a node's children are drawn through: its top-most camera, the last visible camera
// among its draw children unless the node says otherwise (a scrolling view whose carousel shows
// the content again through further cameras answers its main one). Any node of the camera kind
// answers its matrices through the draw-list interface.
CQXSceneNode* ActiveCamera(const CQXSceneNode& node) { return node.GetTopmostCamera(); }

// Which of the two applies depends on the camera's place in the chain: projectionView for the last
// one, which draws into the render target, and screen for the cameras nested below it.
struct CameraMatrices {
  glm::mat4 projectionView{1.0f};
  // The composite matrix: the camera's scene in the space of the node that shows it.
  glm::mat4 screen{1.0f};
};

CameraMatrices MatricesOf(const CQXSceneNode& camera) {
  CameraMatrices matrices;
  camera.GetDrawCameraMatrices(matrices.projectionView, matrices.screen);
  return matrices;
}

bool IsScrollingView(CQXSceneNode& node) {
  // Scrolling views belong to the view layer above the scene graph: they are known by their type
  // record's name.
  const CQXRuntimeTypeInfo* type = CQXRuntimeTypeInfo::FindByName("CQXScrollingView");
  // When the lookup finds no such type, no node counts as scrolling, and
  // GetScrolledScreenBoundingBox then gives the same result as GetScreenBoundingBox.
  return type != nullptr && node.GetTypedObject().typeInfo->IsA(type);
}

}  // namespace

namespace CQXSceneNodeUtility {

// ---- Paths ----

CQXString GetNodePath(const CQXSceneNode* node) {
  if (node == nullptr) return CQXString();
  std::vector<const CQXSceneNode*> chain;
  // Collected from the node up to the root, then read backwards below. A root "app", an unnamed
  // child and a node "list" give "/app/<unnamed>/list".
  for (const CQXSceneNode* n = node; n != nullptr; n = n->GetParent()) chain.push_back(n);
  CQXString path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    path.Append("/");
    path.Append((*it)->GetName().IsEmpty() ? CQXString("<unnamed>") : (*it)->GetName());
  }
  return path;
}

std::vector<int32_t> GetIndexPath(const CQXSceneNode* node) {
  std::vector<int32_t> path;
  // Stops at the node without a parent, so the root adds no index. The indices come out innermost
  // first and are reversed into the order FindNodeByIndexPath follows.
  for (const CQXSceneNode* n = node; n != nullptr && n->GetParent() != nullptr; n = n->GetParent())
    path.push_back(n->GetParent()->IndexOfChild(n));
  std::reverse(path.begin(), path.end());
  return path;
}

CQXSceneNode* FindNodeByIndexPath(const std::vector<int32_t>& path, CQXSceneManager* manager) {
  // Without a manager the loop does not run and the result is null, with nothing logged.
  CQXSceneNode* node = manager != nullptr ? manager->GetLogicalRoot() : nullptr;
  // Kept for the error message alone. It holds the steps that succeeded: for the path {2, 9},
  // where child 2 is "list" and has no child 9, the message reports index 9 after "/list[2]".
  std::string walked;
  for (size_t i = 0; node != nullptr && i < path.size(); ++i) {
    CQXSceneNode* child = node->GetChild(path[i]);
    if (child == nullptr) {
      QX_LOG("CQXSceneNodeUtilityPriv", CQXLogSeverity::Error,
             "Could not find child at the specified index [%d] from path: [%s]", path[i], walked.c_str());
      return nullptr;
    }
    walked += "/" + std::string(child->GetName().GetCString()) + "[" + std::to_string(path[i]) + "]";
    node = child;
  }
  return node;
}

CQXSceneNode* FindNodeByIndexPath(const std::vector<int32_t>& path) {
  return FindNodeByIndexPath(path, CQXSceneManager::GetApplicationManager());
}

// ---- Render info ----

RenderInfo GetRenderInfo(CQXSceneNode* ancestor, CQXSceneNode* /*node*/) {
  // The second parameter is not used: the result depends on the ancestor alone, which is why one
  // record serves all the children of that ancestor.
  RenderInfo info;
  info.ancestor = ancestor;
  for (CQXSceneNode* current = ancestor; current != nullptr; current = current->GetParent()) {
    std::shared_ptr<CQXRenderTarget> target = current->GetRenderTarget();
    // An ancestor without a camera leaves the matrix as it is.
    if (const CQXSceneNode* camera = ActiveCamera(*current)) {
      const CameraMatrices matrices = MatricesOf(*camera);
      // Each outer camera multiplies from the left, so the nearest camera is applied to a world
      // point first. With camera A on the parent and camera B on a grandparent that has the
      // target, the result is B.projectionView × A.screen. The ancestor that owns the target must
      // use projectionView, since its camera draws straight into that target.
      info.matrix = (target != nullptr ? matrices.projectionView : matrices.screen) * info.matrix;
    }
    if (target != nullptr) {
      info.renderTarget = std::move(target);
      // Cameras above the target do not affect where something lands inside it, so they must stay
      // out of the product. If no ancestor has a target, the loop runs to the root and
      // renderTarget stays empty, which callers have to check.
      break;
    }
  }
  return info;
}

RenderInfo GetRenderInfo(CQXSceneNode* node) {
  return GetRenderInfo(node != nullptr ? node->GetParent() : nullptr, node);
}

RenderInfo GetChildRenderInfo(CQXSceneNode* node, const RenderInfo& nodeInfo) {
  if (node == nullptr) return RenderInfo();
  // The same product as GetRenderInfo's walk from node upwards: node's camera is the nearest.
  RenderInfo info;
  // The children's parent is node, and GetScreenBoundingBox compares this field with a node's
  // parent before it uses the record.
  info.ancestor = node;
  std::shared_ptr<CQXRenderTarget> target = node->GetRenderTarget();
  const CQXSceneNode* camera = ActiveCamera(*node);
  // A target on node itself ends the walk at once, so nothing of nodeInfo enters the result.
  // Without a camera the matrix stays the identity.
  if (target != nullptr) {
    if (camera != nullptr) info.matrix = MatricesOf(*camera).projectionView;
    info.renderTarget = std::move(target);
    return info;
  }
  // Here the product grows on the right, because node's camera is nearer to the children than
  // those already in nodeInfo. nodeInfo must therefore be the record for node itself, with node's
  // parent as its ancestor; this is not checked.
  info.matrix = camera != nullptr ? nodeInfo.matrix * MatricesOf(*camera).screen : nodeInfo.matrix;
  info.renderTarget = nodeInfo.renderTarget;
  return info;
}

std::shared_ptr<CQXRenderTarget> FindRenderTarget(CQXSceneNode* node) {
  // Starts at the parent, as GetRenderInfo does: a target on the node itself receives the node's
  // children, not the node.
  for (CQXSceneNode* current = node != nullptr ? node->GetParent() : nullptr; current != nullptr;
       current = current->GetParent()) {
    if (std::shared_ptr<CQXRenderTarget> target = current->GetRenderTarget()) return target;
  }
  return nullptr;
}

// ---- Spaces ----

glm::vec3 LocalToScreenSpace(CQXSceneNode* node, const glm::vec3& point, bool log) {
  // The overload below tests the node before the target, so a null node is reported as such and
  // not as a missing target.
  if (node == nullptr) return LocalToScreenSpace(node, point, nullptr, kIdentity, log);
  const RenderInfo info = GetRenderInfo(node);
  return LocalToScreenSpace(node, point, info.renderTarget, info.matrix, log);
}

glm::vec3 LocalToScreenSpace(CQXSceneNode* node, const glm::vec3& point,
                             const std::shared_ptr<CQXRenderTarget>& renderTarget, const glm::mat4& matrix, bool log) {
  if (node == nullptr) {
    if (log)
      QX_LOG(kSceneNodeUtilityTag, CQXLogSeverity::Error,
             "LocalToScreenSpace: Node specified is null, can not do conversion");
    return glm::vec3(0.0f);
  }
  if (renderTarget == nullptr) {
    if (log)
      QX_LOG(kSceneNodeUtilityTag, CQXLogSeverity::Error,
             "LocalToScreenSpace: Couldn't convert to screen space for %s due to missing render target",
             NameOrUnnamed(*node));
    return glm::vec3(0.0f);
  }
  // Local to world, then world to clip space. The matrix must belong to the given render target,
  // as the pair in a RenderInfo does.
  const glm::vec4 clip = matrix * (node->GetWorldMatrix() * glm::vec4(point, 1.0f));
  // The perspective divide; the viewport mapping below expects coordinates from -1 to 1.
  const glm::vec3 ndc = glm::vec3(clip) / clip.w;
  const CQXViewport& viewport = renderTarget->GetViewport();
  // Clip space has y upwards and the screen has y downwards, hence the minus in the y term. In a
  // viewport of 1920 × 1080 at (0, 0), (0.5, 0.5, 0) becomes x = 1920 × 0.75 = 1440, y = 1080 ×
  // 0.25 = 270 and depth 0.5.
  return glm::vec3(static_cast<float>(viewport.x) + static_cast<float>(viewport.width) * (0.5f * ndc.x + 0.5f),
                   static_cast<float>(viewport.y) + static_cast<float>(viewport.height) * (0.5f - 0.5f * ndc.y),
                   0.5f * ndc.z + 0.5f);
}

glm::vec3 ScreenToLocalSpace(CQXSceneNode* node, const glm::vec3& point) {
  if (node == nullptr) {
    QX_LOG(kSceneNodeUtilityTag, CQXLogSeverity::Error,
           "ScreenToLocalSpace:Node specified is null, can not do conversion");
    return glm::vec3(0.0f);
  }
  const RenderInfo info = GetRenderInfo(node);
  if (info.renderTarget == nullptr) {
    QX_LOG(kSceneNodeUtilityTag, CQXLogSeverity::Error,
           "ScreenToLocalSpace: Couldn't convert to screen space for %s due to missing render target",
           NameOrUnnamed(*node));
    return glm::vec3(0.0f);
  }
  // A screen position alone fixes only a line through the scene. The depth of the node's origin
  // selects one point on it, and point.z is ignored.
  const float depth = LocalToScreenSpace(node, glm::vec3(0.0f), info.renderTarget, info.matrix, true).z;
  const CQXViewport& viewport = info.renderTarget->GetViewport();
  const float x = static_cast<float>(viewport.x);
  const float y = static_cast<float>(viewport.y);
  const float width = static_cast<float>(viewport.width);
  const float height = static_cast<float>(viewport.height);
  // Reverses the mapping of LocalToScreenSpace, including its y flip. With the same 1920 × 1080
  // viewport, (1440, 270) gives x = 2 × 1440 / 1920 - 1 = 0.5 and y = 2 × (1080 - 270) / 1080 - 1
  // = 0.5. The two formulas must be changed together.
  const glm::vec4 ndc(2.0f * (point.x - x) / width - 1.0f, 2.0f * (height - point.y + y) / height - 1.0f,
                      2.0f * depth - 1.0f, 1.0f);
  const glm::vec4 local = glm::inverse(info.matrix * node->GetWorldMatrix()) * ndc;
  // The inverse of a perspective matrix yields a w other than 1, so the division is needed to get
  // back to a plain point.
  return glm::vec3(local) / local.w;
}

glm::vec3 LocalToRelativeSpace(CQXSceneNode* local, CQXSceneNode* relative, const glm::vec3& point) {
  if (local == nullptr) {
    QX_LOG(kSceneNodeUtilityTag, CQXLogSeverity::Error,
           "LocalToRelativeSpace: Local Node specified is null, can not do conversion");
    return glm::vec3(0.0f);
  }
  if (relative == nullptr) {
    QX_LOG(kSceneNodeUtilityTag, CQXLogSeverity::Error,
           "LocalToRelativeSpace: Relative Node specified is null, can not do conversion");
    return glm::vec3(0.0f);
  }
  // A world matrix is the parent's world matrix times the local one, so for the direct parent the
  // general product reduces to the local matrix. Taking it directly spares an inversion and its
  // rounding.
  const glm::mat4 matrix = relative == local->GetParent()
                               ? local->GetLocalMatrix()
                               : glm::inverse(relative->GetWorldMatrix()) * local->GetWorldMatrix();
  return glm::vec3(matrix * glm::vec4(point, 1.0f));
}

glm::vec3 LocalToRelativeSpace(CQXSceneNode* local, CQXSceneNode* relative) {
  return LocalToRelativeSpace(local, relative, glm::vec3(0.0f));
}

CQXAABB LocalSizeToRelativeSpace(CQXSceneNode* local, CQXSceneNode* relative) {
  if (local == nullptr) {
    QX_LOG(kSceneNodeUtilityTag, CQXLogSeverity::Error,
           "LocalSizeToRelativeSpace: Local Node specified is null, cannot do conversion");
    return CQXAABB();
  }
  // Built before relative is tested, because a null relative returns this box untransformed, in
  // the local node's own space.
  CQXAABB box(glm::vec3(0.0f), local->GetSize());
  if (relative == nullptr) {
    QX_LOG(kSceneNodeUtilityTag, CQXLogSeverity::Error,
           "LocalSizeToRelativeSpace: Relative Node specified is null, cannot do conversion");
    return box;
  }
  // The matrix would be the identity here, so the inversion is skipped.
  if (relative == local) return box;
  box.Transform(relative == local->GetParent() ? local->GetLocalMatrix()
                                               : glm::inverse(relative->GetWorldMatrix()) * local->GetWorldMatrix());
  return box;
}

// ---- Screen boxes ----

// Flattened: called for every box of a focus search or a pick, and GCC otherwise keeps GLM's
// matrix-vector product out of line here, which made it several times slower than the arithmetic.
[[gnu::flatten]] CQXAABB ProjectBoxToScreen(const CQXAABB& box, const glm::mat4& matrix, const CQXViewport& viewport,
                                            bool flip) {
  const glm::vec3& a = box.GetMin();
  const glm::vec3& b = box.GetMax();
  // The bounds start inverted, so that the first corner replaces both of them.
  glm::vec3 lowest(FLT_MAX);
  glm::vec3 highest(-FLT_MAX);
  // The three bits of corner choose the maximum or minimum on x, y and z: corner 5 is binary 101
  // and takes b.x, a.y and b.z. All eight are needed, since after a rotation or a perspective
  // projection any of them can be the outermost.
  for (int corner = 0; corner < 8; ++corner) {
    const glm::vec4 clip =
        matrix * glm::vec4((corner & 1) ? b.x : a.x, (corner & 2) ? b.y : a.y, (corner & 4) ? b.z : a.z, 1.0f);
    const glm::vec3 ndc = glm::vec3(clip) / clip.w;
    // Unlike in LocalToScreenSpace, y still grows upwards here; turning it over is left to the
    // flip step.
    const glm::vec3 screen(static_cast<float>(viewport.x) + static_cast<float>(viewport.width) * (0.5f * ndc.x + 0.5f),
                           static_cast<float>(viewport.y) + static_cast<float>(viewport.height) * (0.5f * ndc.y + 0.5f),
                           0.5f * ndc.z + 0.5f);
    lowest = glm::min(lowest, screen);
    highest = glm::max(highest, screen);
  }
  if (flip) {
    const float height = static_cast<float>(GetSurfaceViewport().height);
    lowest.y = height - lowest.y;
    highest.y = height - highest.y;
  }
  return CQXAABB(lowest, highest);
}

CQXAABB GetScreenBoundingBox(CQXSceneNode* node, const CQXAABB& worldBox, const RenderInfo* cache) {
  if (node == nullptr) return worldBox;
  // The parent is the only thing compared. The cameras and viewport behind the record are taken as
  // unchanged since it was made, so a caller must renew it after moving a camera.
  if (cache != nullptr && cache->ancestor == node->GetParent()) {
    if (cache->renderTarget == nullptr) return worldBox;
    return ProjectBoxToScreen(worldBox, cache->matrix, cache->renderTarget->GetViewport(), true);
  }
  const RenderInfo info = GetRenderInfo(node);
  if (info.renderTarget == nullptr) return worldBox;
  return ProjectBoxToScreen(worldBox, info.matrix, info.renderTarget->GetViewport(), true);
}

CQXAABB GetScreenBoundingBox(CQXSceneNode* node) {
  if (node == nullptr) return CQXAABB();
  return GetScreenBoundingBox(node, node->GetWorldBoundingBox());
}

CQXAABB BoxToScreenSpace(CQXSceneNode* node, const CQXAABB& worldBox, const RenderInfo* info) {
  return GetScreenBoundingBox(node, worldBox, info);
}

glm::vec3 GetLocalBoundsPoint(CQXSceneNode* node, int32_t index) {
  // Valid indices are 0 to 8, three to a row, in the same order as CQXLayoutUtility's attachment
  // positions.
  if (node == nullptr || index < 0 || index > 8) return glm::vec3(0.0f);
  // These bounds, from the origin to the node's size, stand unless the text or mesh branch below
  // replaces them.
  glm::vec3 min(0.0f);
  glm::vec3 max = node->GetSize();
  // The scene view test comes first, so a scene view that also has a mesh is still measured by its
  // layout size.
  if ((node->GetKindFlags() & CQXSceneNode::KindSceneView) == CQXSceneNode::KindSceneView) {
    // The layout rectangle: (0, 0) to the size.
  } else if ((node->GetKindFlags() & CQXSceneNode::KindText) == CQXSceneNode::KindText &&
             dynamic_cast<CQXTextSceneNode*>(node) != nullptr) {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    static_cast<CQXTextSceneNode*>(node)->GetTextBounds(x, y, width, height);
    min = glm::vec3(x, y, 0.0f);
    max = glm::vec3(x + width, y + height, 0.0f);
  } else if (const std::shared_ptr<CQXMesh>& mesh = node->GetMesh()) {
    min = mesh->GetBoundingBox().GetMin();
    max = mesh->GetBoundingBox().GetMax();
  }
  // The remainder gives the column and the quotient the row, each as 0, 0.5 or 1 of the extent.
  // Index 5 gives fx = 1 and fy = 0.5, the middle of the right edge. The z returned is that of the
  // lower bound.
  const float fx = static_cast<float>(index % 3) * 0.5f;
  const float fy = static_cast<float>(index / 3) * 0.5f;
  return glm::vec3(min.x + (max.x - min.x) * fx, min.y + (max.y - min.y) * fy, min.z);
}

CQXAABB GetScrolledScreenBoundingBox(CQXSceneNode* node) {
  if (node == nullptr) return CQXAABB();
  const CQXAABB& worldBox = node->GetWorldBoundingBox();
  const CQXAABB unit(glm::vec3(0.0f), glm::vec3(1.0f));
  std::vector<const CQXSceneNode*> cameras;  // innermost first
  // Stays false when no ancestor is a scrolling view; the plain GetScreenBoundingBox then answers.
  bool scrolled = false;
  for (CQXSceneNode* ancestor = node->GetParent(); ancestor != nullptr; ancestor = ancestor->GetParent()) {
    if (!IsScrollingView(*ancestor)) {
      if (const CQXSceneNode* camera = ActiveCamera(*ancestor)) cameras.push_back(camera);
      continue;
    }
    scrolled = true;
    // A scrolling view draws its content through several cameras: take the first that shows the node.
    for (size_t i = 0; i < ancestor->GetDrawChildCount(); ++i) {
      const CQXSceneNode* child = ancestor->GetDrawChild(static_cast<int32_t>(i));
      // Hidden cameras are passed over, as they show nothing of the content.
      if (!child->IsCameraKind() || !child->IsVisible()) continue;
      // A viewport of 1 × 1 at the origin maps what the camera sees to 0..1 on each axis, depth
      // included, so meeting the unit box means that at least part of the projected box is in
      // view.
      const CQXAABB seen =
          ProjectBoxToScreen(worldBox, MatricesOf(*child).projectionView, CQXViewport(0, 0, 1, 1), false);
      if (seen.Intersects(unit)) {
        cameras.push_back(child);
        // One camera for each scrolling view is enough, and a second would apply that level twice.
        // If none shows the box, the view adds no camera to the chain.
        break;
      }
    }
  }
  if (!scrolled || cameras.empty()) return GetScreenBoundingBox(node);
  glm::mat4 matrix(1.0f);
  for (size_t i = 0; i < cameras.size(); ++i) {
    const CameraMatrices matrices = MatricesOf(*cameras[i]);
    // The list runs from the innermost camera outwards, so the last entry is the one that uses
    // projectionView. Three cameras c0, c1 and c2 give c2.projectionView × c1.screen × c0.screen.
    matrix = (i + 1 == cameras.size() ? matrices.projectionView : matrices.screen) * matrix;
  }
  const std::shared_ptr<CQXRenderTarget> target = FindRenderTarget(node);
  if (target == nullptr) return GetScreenBoundingBox(node);
  return ProjectBoxToScreen(worldBox, matrix, target->GetViewport(), true);
}

CQXViewport GetSurfaceViewport() {
  const CQXRenderSystem* system = CQXRenderSystem::GetExistingInstance();
  // Each step is tested before the next, so a missing system, renderer or surface leads to the
  // default viewport.
  const IQXRenderer* renderer = system != nullptr ? system->GetRenderer() : nullptr;
  const CQXSurface* surface = renderer != nullptr ? renderer->GetSurface() : nullptr;
  return surface != nullptr ? CQXViewport(0, 0, surface->GetWidth(), surface->GetHeight()) : CQXViewport();
}

// ---- Nodes ----

std::unique_ptr<CQXSceneNode> CreateColoredNode(CQXSceneManager* sceneManager, const CQXColor& color, float width,
                                                float height) {
  // The caller receives sole ownership of the node, which has been given its manager but no parent
  // here.
  auto node = std::make_unique<CQXSceneNode>();
  node->SetSceneManager(sceneManager);
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  CQXAssetManager* manager = services != nullptr ? services->GetAssetManager() : nullptr;
  const std::shared_ptr<CQXAssetTexture> texture = CQXTextureFactory::CreateColorTexture(color);

  auto material = std::make_shared<CQXMaterial>();
  material->SetTexture(0, texture);
  if (manager != nullptr)
    material->SetShaderProgram(std::dynamic_pointer_cast<CQXAssetShaderProgram>(manager->GetAsset("PROGRAM_3D_RGB")));
  // The texture already holds the colour; a material of that colour as well would draw it
  // multiplied by itself (a dark slate came out nearly black).
  material->SetColor(CQXColor::Named()[CQXColor::White]);
  node->SetMaterial(material, 0);

  CQXRenderSystem* system = CQXRenderSystem::GetExistingInstance();
  CQXMeshFactory* factory = system != nullptr ? system->GetMeshFactory() : nullptr;
  // Without a render system or mesh factory the node still gets its material and size, but no
  // mesh.
  if (factory != nullptr) node->SetMesh(factory->CreateQuadMesh(true, glm::vec2(width, height)));
  node->SetSize(glm::vec3(width, height, 0.1f));
  // The node's initialisation so far is its first update.
  node->Update();
  return node;
}

}  // namespace CQXSceneNodeUtility
