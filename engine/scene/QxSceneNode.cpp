/*
 * Keeps a tree in which parents own their children, beside a second tree of plain pointers that
 * decides who draws whom, and turns the latter into draw-list entries. Changes set dirty bits that
 * spread to ancestors and descendants; a getter recomputes its cached value only while its bit is
 * set, then clears the bit and notes it among the changed flags. Update pulls these getters from
 * the top down, refreshes the uniforms and empties both sets of flags. BuildDrawList walks the
 * draw children and puts each node's opening and closing entries around theirs.
 */
#include "scene/QxSceneNode.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <glm/vec2.hpp>

#include "asset/QxAssetShaderProgram.h"
#include "asset/QxAssetTextureBase.h"
#include "asset/QxSystemAssets.h"
#include "foundation/QxLog.h"
#include "render/QxMaterialFactory.h"
#include "render/QxUniformBuffer.h"
#include "render/QxUniformName.h"
#include "renderer/QxMask.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "renderer/QxMeshFactory.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "scene/QxTransform.h"
#include "scene/QxTransformSystem.h"

namespace {

constexpr const char* kTag = "CQXSceneNode";
const glm::mat4 kIdentity{1.0f};

// Nodes this faint cost nothing in the draw list.
constexpr float kInvisibleOpacity = 0.03f;

// The tolerance is absolute, so it matters only for small components: from 1 upwards neighbouring
// floats are at least FLT_EPSILON apart, and there every change counts.
bool DiffersFrom(const glm::vec3& a, const glm::vec3& b) {
  return std::fabs(a.x - b.x) >= FLT_EPSILON || std::fabs(a.y - b.y) >= FLT_EPSILON ||
         std::fabs(a.z - b.z) >= FLT_EPSILON;
}

// Null while there is no render system, so each caller has to cope without a factory.
CQXMeshFactory* MeshFactory() {
  CQXRenderSystem* system = CQXRenderSystem::GetExistingInstance();
  return system != nullptr ? system->GetMeshFactory() : nullptr;
}

}  // namespace

// The proxy is shared and can outlive the node; the destructor sets its pointer to null so that
// holders can tell.
CQXSceneNode::CQXSceneNode(const CQXString& name)
    : m_name(name), m_proxy(std::make_shared<CQXSceneNodeProxy>(this)) {}

// Takes the node out of both trees before its members go: first out of its owner, then away from
// the nodes it draws and the one that draws it, then the owned children, and last the transform
// and the proxy.
CQXSceneNode::~CQXSceneNode() {
  if (m_parent != nullptr) {
    QxLog("", "", 0, kTag, CQXLogSeverity::Error,
          "A scene node is being deleted but is owned by a parent scene node. While the engine will remove the "
          "child from the parent, it is recommended to call CQXSceneNode::RemoveChild instead of deleting raw "
          "scene node pointers.");
    // The parent's slot owns this node, which is already being destroyed: give up that ownership
    // without deleting again.
    m_parent->RemoveChild(this).release();
  }
  m_parent = nullptr;
  // A drawn child may belong to another owner and live on, so its link back to this node has to be
  // cut.
  for (CQXSceneNode* child : m_drawChildren) child->m_drawParent = nullptr;
  m_drawChildren.clear();
  // The draw list must never keep a destroyed node, whoever draws it.
  RemoveFromDrawParent();
  // Each child leaves the list and loses its parent before it is destroyed; otherwise its own
  // destructor would report an owned node and call RemoveChild on this one.
  while (!m_children.empty()) {
    std::unique_ptr<CQXSceneNode> child = std::move(m_children.back());
    m_children.pop_back();
    child->m_parent = nullptr;
  }
  // The children and their transforms are gone by now, so none of them still refers to this
  // transform as its parent.
  if (m_transform != nullptr) m_transform->Destroy();
  m_proxy->m_node.store(nullptr, std::memory_order_release);
}

// The slot points at the owner of the transform system, and giving the same slot again changes
// nothing. Nothing is copied from an earlier transform, so position, rotation and scale have to be
// set afterwards. The new transform is linked only to a parent that already has one: give
// transforms from the root down.
void CQXSceneNode::SetTransformSystem(std::unique_ptr<CQXTransformSystem>* slot) {
  if (slot == nullptr || slot == m_transformSlot) return;
  if (m_transform != nullptr) m_transform->Destroy();
  m_transformSlot = slot;
  m_transform = std::make_unique<CQXTransform>(slot);
  if (m_parent != nullptr && m_parent->m_transform != nullptr) m_transform->SetParent(m_parent->m_transform.get());
}

// ---- Tree ----

bool CQXSceneNode::IsAncestorOf(const CQXSceneNode* a, const CQXSceneNode* b) {
  if (a == nullptr || b == nullptr) return false;
  // The walk starts at b's parent, so a node is not its own ancestor; AddChild therefore tests for
  // itself separately.
  for (const CQXSceneNode* p = b->m_parent; p != nullptr; p = p->m_parent)
    if (p == a) return true;
  return false;
}

// The child is moved from only after all checks have passed, so on a null answer the caller still
// owns the node it offered. The returned pointer is not owning.
CQXSceneNode* CQXSceneNode::AddChild(std::unique_ptr<CQXSceneNode>&& child) {
  if (child == nullptr) {
    QxLog("", "", 0, kTag, CQXLogSeverity::Error, "New node must not be null.");
    return nullptr;
  }
  if (child->m_parent != nullptr) {
    QxLog("", "", 0, kTag, CQXLogSeverity::Error, "Node %s already has a parent and owner %s.",
          child->m_name.GetCString(), child->m_parent->m_name.GetCString());
    return nullptr;
  }
  if (IsAncestorOf(child.get(), this)) {
    QxLog("", "", 0, kTag, CQXLogSeverity::Error, "Node %s is ancestor of requested new parent %s.",
          child->m_name.GetCString(), m_name.GetCString());
    return nullptr;
  }
  if (child.get() == this) {
    QxLog("", "", 0, kTag, CQXLogSeverity::Error, "Cannot add a child %s to itself.", m_name.GetCString());
    return nullptr;
  }
  CQXSceneNode* added = child.get();
  // The node may have been drawn by someone other than an owner. It becomes a draw child of its
  // new parent, so that it is not drawn twice.
  added->RemoveFromDrawParent();
  added->m_drawParent = this;
  m_drawChildren.push_back(added);
  m_children.push_back(std::move(child));
  added->SetParent(this);
  // Children are appended, so the newest adjustment layer is also the last one in order. The test
  // asks for all bits of the kind, not just a shared one.
  if ((added->m_kindFlags & KindAdjustmentLayer) == KindAdjustmentLayer) m_lastAdjustmentLayer = added;
  return added;
}

// Hands ownership back to the caller, or null when the node is not a child of this one. A result
// that is ignored destroys the node.
std::unique_ptr<CQXSceneNode> CQXSceneNode::RemoveChild(CQXSceneNode* child) {
  const int32_t index = IndexOfChild(child);
  if (index < 0) return nullptr;
  std::unique_ptr<CQXSceneNode> removed = std::move(m_children[static_cast<size_t>(index)]);
  removed->SetParent(nullptr);
  m_children.erase(m_children.begin() + index);
  removed->RemoveFromDrawParent();
  // If the last adjustment layer went, the nearest one before it takes over. BuildDrawList and
  // PropagateUp rely on this pointer being null or a current child.
  if (m_lastAdjustmentLayer == child) {
    m_lastAdjustmentLayer = nullptr;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
      if (((*it)->m_kindFlags & KindAdjustmentLayer) == KindAdjustmentLayer) {
        m_lastAdjustmentLayer = it->get();
        break;
      }
  }
  return removed;
}

// Changes only the upward link and the transform's parent; AddChild and RemoveChild keep the list
// of children in step. Null detaches the node.
void CQXSceneNode::SetParent(CQXSceneNode* parent) {
  if (parent == m_parent && parent != nullptr) {
    QxLog("", "", 0, "CQXSceneNode::SetParent", CQXLogSeverity::Warning,
          "No operations performed as m_pParent %p == pParent %p.", static_cast<void*>(m_parent),
          static_cast<void*>(parent));
    return;
  }
  // The old parent is marked while it can still be reached, since it is losing a child.
  if (m_parent != nullptr && m_parent != parent) m_parent->SetDirtyFlag(0x440);
  if (m_transform != nullptr) {
    m_transform->SetParent(parent != nullptr ? parent->m_transform.get() : nullptr);
  }
  m_parent = parent;
  if (parent != nullptr) parent->SetDirtyFlag(0x440);
  // Comes after the new link is set, so that the change travels up through the new parent and not
  // the old one.
  SetDirtyFlag(0x316);
}

void CQXSceneNode::RemoveFromDrawParent() {
  if (m_drawParent == nullptr) return;
  auto& list = m_drawParent->m_drawChildren;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  m_drawParent = nullptr;
}

CQXSceneNode* CQXSceneNode::GetChild(int32_t index) const {
  return index >= 0 && static_cast<size_t>(index) < m_children.size() ? m_children[static_cast<size_t>(index)].get()
                                                                       : nullptr;
}

// Answers -1 for null and for nodes that are not direct children, which RemoveChild takes as
// "nothing to remove".
int32_t CQXSceneNode::IndexOfChild(const CQXSceneNode* node) const {
  if (node == nullptr) return -1;
  const auto found = std::find_if(m_children.begin(), m_children.end(),
                                  [node](const std::unique_ptr<CQXSceneNode>& child) { return child.get() == node; });
  return found != m_children.end() ? static_cast<int32_t>(found - m_children.begin()) : -1;
}

CQXSceneNode* CQXSceneNode::GetDrawChild(int32_t index) const {
  return index >= 0 && static_cast<size_t>(index) < m_drawChildren.size()
             ? m_drawChildren[static_cast<size_t>(index)]
             : nullptr;
}

// ---- Flags ----

void CQXSceneNode::SetDirtyFlag(uint16_t mask) {
  // Bits that are all set already have been spread by an earlier call, so there is nothing to add:
  // with 0x024 set, a mask of 0x020 stops here and 0x040 goes on. Getters clear their bits when
  // they recompute, which lets the next change through again.
  if (m_dirtyFlags != 0 && (mask & ~m_dirtyFlags) == 0) return;
  m_dirtyFlags |= mask;
  uint16_t children = 0;
  uint16_t parent = DirtySubtree;
  bool geometry = false;
  if (mask & DirtyVisibility) children |= 0x002;
  // Composite opacity is a product down the tree, so a change here makes the values of all
  // descendants stale too.
  if (mask & DirtyOpacity) {
    m_dirtyFlags |= 0x024;
    children |= 0x024;
  }
  if (mask & (DirtyLocalTransform | DirtyWorldTransform)) {
    m_dirtyFlags |= static_cast<uint16_t>(0x070 | children);
    children |= 0x070;
    // A parent's local box contains this node's box moved by the local matrix. A local change
    // therefore passes 0x441 to the ancestors, a world-only one 0x041.
    if (mask & DirtyLocalTransform) {
      parent = 0x441;
      geometry = true;
    } else {
      parent = 0x041;
    }
  }
  if (mask & DirtyGeometry) {
    // The geometry bit is only a trigger: it is translated into 0x460 and taken out again. It does
    // not linger, so the next geometry change is not stopped by the early return above.
    m_dirtyFlags = static_cast<uint16_t>((m_dirtyFlags | 0x460) & ~DirtyGeometry);
    children |= 0x040;
    parent = 0x441;
    geometry = true;
  }
  // Must not weaken what a local transform or geometry change has already asked of the ancestors.
  if (mask & DirtyWorldBoundingBox) parent = geometry ? 0x441 : 0x041;
  if (mask & DirtyLocalBoundingBox) {
    m_dirtyFlags |= 0x040;
    parent = 0x441;
  }
  children |= mask & (DirtyWorldSurfaceScale | DirtyWorldScale);
  // Runs once this node's own bits are complete but before the ancestors and descendants have
  // theirs.
  OnDirtied();
  PropagateUp(parent);
  if (children != 0) PropagateDown(children);
  // No getter turns this bit into a changed one when it recomputes, so it is recorded here at once
  // for Update.
  if (mask & DirtyLocalTransform) m_changedFlags |= DirtyLocalTransform;
}

void CQXSceneNode::PropagateUp(uint16_t bits) {
  // Stops at the first ancestor that has all the bits, trusting that whoever set them went on to
  // the root. For 0x041, an ancestor with 0x040 is completed and passed, one with 0x441 ends the
  // walk.
  for (CQXSceneNode* p = m_parent; p != nullptr && (bits & ~p->m_dirtyFlags) != 0; p = p->m_parent) {
    p->m_dirtyFlags |= bits;
    p->OnDirtied();
  }
  // Adjustment layers draw what lies below them: have them redraw.
  if (m_parent != nullptr && m_parent->m_lastAdjustmentLayer != nullptr) {
    // Reached even when the walk above stopped at once, so the effects are marked on each change
    // and not only on the first.
    for (const auto& child : m_parent->m_children)
      for (const auto& effect : child->m_effects) effect->SetDirty(true);
  }
}

void CQXSceneNode::PropagateDown(uint16_t bits) {
  for (const auto& child : m_children) {
    // A child that has all the bits is taken to have passed them on, so its whole subtree is
    // skipped. Setting bits on a node without spreading them would break this shortcut.
    if ((bits & ~child->m_dirtyFlags) == 0) continue;
    child->m_dirtyFlags |= bits;
    child->OnDirtied();
    child->PropagateDown(bits);
  }
}

// Writes the flags directly, so it spreads in full even where SetDirtyFlag would return early.
// OnDirtied is called for the relatives reached, not for this node.
void CQXSceneNode::MarkAllDirty() {
  m_dirtyFlags = DirtyAll;
  PropagateDown(DirtyAll);
  PropagateUp(0x441);
}

void CQXSceneNode::Update() {
  // Taken before the getters below clear the dirty bits. The changed flags add what some getter
  // has already recomputed since the last Update.
  m_updateFlags = m_dirtyFlags | m_changedFlags;
  IsCompositeVisible();
  GetCompositeOpacity();
  GetWorldScale();
  GetLocalBoundingBox();
  GetWorldBoundingBox();
  if (m_updateFlags & DirtyAppearance) RefreshAppearance();
  // Also drops the bits that no getter clears. From here on, m_updateFlags is what tells which
  // changes this update covered.
  m_dirtyFlags = 0;
  m_changedFlags = 0;
  const size_t count = m_children.size();
  // The list may change while a child updates: the first bound stops at the starting length, the
  // second keeps the index inside a list that has shrunk.
  for (size_t i = 0; i < count && i < m_children.size(); ++i) {
    CQXSceneNode* child = m_children[i].get();
    // The bounding-box getter above may already have cleared a child's dirty bit and moved it to
    // the changed flags, so both sets are tested. A clean child ends the descent, which relies on
    // PropagateUp having marked the path to every dirty node.
    if ((child->m_dirtyFlags | child->m_changedFlags) != 0) child->Update();
  }
}

// ---- Visibility and opacity ----

void CQXSceneNode::Show() {
  if (m_visible) return;
  m_visible = true;
  SetDirtyFlag(DirtyVisibility);
}

void CQXSceneNode::Hide() {
  if (!m_visible) return;
  m_visible = false;
  SetDirtyFlag(DirtyVisibility);
}

// Asks up the tree, refreshing stale ancestors on the way. A node that is itself hidden does not
// ask its parent at all.
bool CQXSceneNode::IsCompositeVisible() {
  if (m_dirtyFlags & DirtyVisibility) {
    m_compositeVisible = m_visible && (m_parent == nullptr || m_parent->IsCompositeVisible());
    ClearDirtyFlag(DirtyVisibility);
    m_changedFlags |= DirtyVisibility;
  }
  return m_compositeVisible;
}

void CQXSceneNode::SetOpacity(float opacity) {
  if (std::fabs(m_opacity - opacity) < FLT_EPSILON) return;
  m_opacity = opacity;
  SetDirtyFlag(DirtyOpacity);
}

float CQXSceneNode::GetCompositeOpacity() {
  if (m_dirtyFlags & DirtyOpacity) {
    const float inherited = m_parent != nullptr ? m_parent->GetCompositeOpacity() : 1.0f;
    const float value = inherited * m_opacity;
    ClearDirtyFlag(DirtyOpacity);
    if (std::fabs(value - m_compositeOpacity) >= FLT_EPSILON) {
      m_compositeOpacity = value;
      m_changedFlags |= DirtyOpacity;
    }
  }
  return m_compositeOpacity;
}

// Switches the draw matrix from world to local and the alpha uniform from composite to own
// opacity, so both have to be brought up to date.
void CQXSceneNode::SetIndependentTransform(bool independent) {
  if (m_independentTransform == independent) return;
  m_independentTransform = independent;
  SetDirtyFlag(DirtyWorldTransform | DirtyOpacity);
}

// ---- Transform and bounds ----

bool CQXSceneNode::SetPosition(const glm::vec3& position) {
  // False means that nothing changed: there is no transform, or it did not take the value. Only a
  // real change dirties the tree.
  if (m_transform == nullptr || !m_transform->SetPosition(position)) return false;
  SetDirtyFlag(DirtyLocalTransform);
  return true;
}

bool CQXSceneNode::SetRotation(const glm::vec3& degrees) {
  if (m_transform == nullptr || !m_transform->SetRotation(degrees)) return false;
  SetDirtyFlag(DirtyLocalTransform);
  return true;
}

bool CQXSceneNode::SetScale(const glm::vec3& scale) {
  if (m_transform == nullptr || !m_transform->SetScale(scale)) return false;
  // World scale is a product down the tree, and SetDirtyFlag passes these two scale bits on to the
  // children as they are.
  SetDirtyFlag(DirtyLocalTransform | DirtyWorldScale | DirtyWorldSurfaceScale);
  return true;
}

const glm::mat4& CQXSceneNode::GetLocalMatrix() const {
  return m_transform != nullptr ? m_transform->GetLocalMatrix() : kIdentity;
}

const glm::mat4& CQXSceneNode::GetDrawWorldMatrix() const {
  if (m_transform == nullptr) return kIdentity;
  return m_independentTransform ? m_transform->GetLocalMatrix() : m_transform->GetWorldMatrix();
}

// The first call after a change also hands the new matrix to the masks, which is why reading it is
// not const. For an independent node this is the local matrix.
const glm::mat4& CQXSceneNode::GetWorldMatrix() {
  const glm::mat4& world = GetDrawWorldMatrix();
  if (m_dirtyFlags & DirtyWorldTransform) {
    ClearDirtyFlag(DirtyWorldTransform);
    m_changedFlags |= DirtyWorldTransform;
    for (const auto& mask : m_masks) mask->UpdateMatrix(world);
  }
  return world;
}

// Multiplies the scales of the node and its ancestors component by component, leaving rotation
// out: (2, 2, 1) above (0.5, 3, 1) gives (1, 6, 1).
glm::vec3 CQXSceneNode::GetWorldScale() {
  if (m_dirtyFlags & DirtyWorldScale) {
    glm::vec3 scale = m_transform != nullptr ? m_transform->GetScale() : glm::vec3(1.0f);
    if (m_parent != nullptr) scale *= m_parent->GetWorldScale();
    ClearDirtyFlag(DirtyWorldScale);
    if (DiffersFrom(scale, m_worldScale)) {
      m_worldScale = scale;
      m_changedFlags |= DirtyWorldScale;
    }
  }
  return m_worldScale;
}

// Joins the mesh's box with the children's boxes, each moved into this node's space by the child's
// local matrix. A mesh from 0 to 10 in x and a child from 0 to 4 shifted by 20 give 0 to 24. With
// neither, the box stays as default-constructed.
const CQXAABB& CQXSceneNode::GetLocalBoundingBox() {
  if (m_dirtyFlags & DirtyLocalBoundingBox) {
    CQXAABB box;
    bool any = false;
    if (m_mesh != nullptr && m_mesh->GetBoundingBox().IsValid()) {
      box = m_mesh->GetBoundingBox();
      any = true;
    }
    for (const auto& child : m_children) {
      // A copy, because Transform works in place and would otherwise alter the child's cached box.
      CQXAABB childBox = child->GetLocalBoundingBox();
      if (!childBox.IsValid()) continue;
      childBox.Transform(child->GetLocalMatrix());
      if (any) {
        box.Union(childBox);
      } else {
        box = childBox;
        any = true;
      }
    }
    m_localBoundingBox = box;
    ClearDirtyFlag(DirtyLocalBoundingBox);
    m_changedFlags |= DirtyLocalBoundingBox;
  }
  return m_localBoundingBox;
}

// Derived from the two cached values, so asking for it also settles the local box, the world
// matrix and the masks.
const CQXAABB& CQXSceneNode::GetWorldBoundingBox() {
  if (m_dirtyFlags & DirtyWorldBoundingBox) {
    CQXAABB box = GetLocalBoundingBox();
    box.Transform(GetWorldMatrix());
    m_worldBoundingBox = box;
    ClearDirtyFlag(DirtyWorldBoundingBox);
    m_changedFlags |= DirtyWorldBoundingBox;
  }
  return m_worldBoundingBox;
}

// Compares the axis-aligned world boxes, not the shapes: rotated nodes can count as intersecting
// without touching.
bool CQXSceneNode::IntersectsNode(CQXSceneNode& other) {
  return GetWorldBoundingBox().Intersects(other.GetWorldBoundingBox());
}

// ---- Drawing ----

void CQXSceneNode::SetMesh(const std::shared_ptr<CQXMesh>& mesh) {
  // Marked before the mesh is replaced, so OnDirtied still finds the old one.
  SetDirtyFlag(DirtyGeometry);
  m_mesh = mesh;
}

bool CQXSceneNode::SetQuadMeshFromSize() {
  CQXMeshFactory* factory = MeshFactory();
  std::shared_ptr<CQXMesh> mesh = factory != nullptr ? factory->CreateQuadMesh(true, glm::vec2(m_size)) : nullptr;
  if (mesh == nullptr) return false;
  SetMesh(mesh);
  return true;
}

// The matrix is stored in the mesh, so other nodes that share this mesh see it too.
void CQXSceneNode::SetMeshMatrix(const glm::mat4& matrix) {
  if (m_mesh != nullptr) m_mesh->SetMatrix(matrix);
}

// The list grows to fit: index 2 on an empty list leaves slots 0 and 1 null, and without a
// material in slot 0 the mesh is not drawn.
void CQXSceneNode::SetMaterial(const std::shared_ptr<CQXMaterial>& material, int32_t index) {
  if (index < 0) return;
  SetDirtyFlag(DirtySubtree);
  if (m_materials.size() <= static_cast<size_t>(index)) m_materials.resize(static_cast<size_t>(index) + 1);
  m_materials[static_cast<size_t>(index)] = material;
}

std::shared_ptr<CQXMaterial> CQXSceneNode::GetMaterial(int32_t index) const {
  return index >= 0 && static_cast<size_t>(index) < m_materials.size() ? m_materials[static_cast<size_t>(index)]
                                                                       : nullptr;
}

const std::shared_ptr<CQXMaterial>& CQXSceneNode::GetDrawMaterial() const {
  // Gives the reference something lasting to refer to when there is no material.
  static const std::shared_ptr<CQXMaterial> none;
  return m_materials.empty() ? none : m_materials.front();
}

const std::shared_ptr<IQXUniformBufferObject>& CQXSceneNode::GetUniformBuffer() {
  // Created on first use. Without a factory the result is null and the next call tries again.
  if (m_uniformBuffer == nullptr) {
    IQXMaterialFactory* factory = IQXMaterialFactory::GetInstance();
    if (factory != nullptr) m_uniformBuffer = factory->CreateUniformBuffer();
  }
  return m_uniformBuffer;
}

void CQXSceneNode::AddMask(std::unique_ptr<CQXMask> mask) {
  if (mask == nullptr) return;
  for (const auto& held : m_masks)
    if (held == mask) return;
  m_masks.push_back(std::move(mask));
}

CQXMask* CQXSceneNode::GetMask(int32_t index) {
  // Brings the masks up to date with the world matrix first; GetDrawMask is const and gives the
  // mask as it stands.
  GetWorldMatrix();
  return index >= 0 && index < GetMaskCount() ? m_masks[static_cast<size_t>(index)].get() : nullptr;
}

const CQXMask* CQXSceneNode::GetDrawMask(int32_t index) const {
  return index >= 0 && index < GetMaskCount() ? m_masks[static_cast<size_t>(index)].get() : nullptr;
}

// An effect makes the node independent of its ancestors' transform and opacity, and RemoveEffect
// does not switch that back. Null and duplicates are ignored.
void CQXSceneNode::AddEffect(const std::shared_ptr<IQXDrawListEffect>& effect) {
  if (effect == nullptr || std::find(m_effects.begin(), m_effects.end(), effect) != m_effects.end()) return;
  m_effects.push_back(effect);
  SetIndependentTransform(true);
}

void CQXSceneNode::RemoveEffect(const std::shared_ptr<IQXDrawListEffect>& effect) {
  const auto found = std::find(m_effects.begin(), m_effects.end(), effect);
  if (found != m_effects.end()) m_effects.erase(found);
}

std::shared_ptr<IQXDrawListEffect> CQXSceneNode::GetEffect(int32_t index) const {
  return index >= 0 && index < GetEffectCount() ? m_effects[static_cast<size_t>(index)] : nullptr;
}

void CQXSceneNode::EnableClipping() {
  if (m_clippingEnabled) return;
  SetDirtyFlag(DirtyWorldTransform);
  m_clippingEnabled = true;
}

void CQXSceneNode::DisableClipping() {
  if (!m_clippingEnabled) return;
  SetDirtyFlag(DirtyWorldTransform);
  m_clippingEnabled = false;
}

// The size is kept even without a mesh, so SetQuadMeshFromSize can use it later.
void CQXSceneNode::SetSize(const glm::vec3& size, bool /*requestLayout*/) {
  if (!DiffersFrom(size, m_size)) return;
  if (m_mesh != nullptr) {
    glm::mat4 matrix = m_mesh->GetMatrix();
    // Only the diagonal is replaced; the translation in the last column stays. With a translation
    // of (10, 20, 0) and a size of (100, 50, 0) the box runs from (10, 20, 0) to (110, 70, 0).
    matrix[0][0] = size.x;
    matrix[1][1] = size.y;
    matrix[2][2] = size.z;
    m_mesh->SetMatrix(matrix);
    const glm::vec3 translation(matrix[3]);
    m_mesh->SetBoundingBox(CQXAABB(translation, translation + size));
    SetDirtyFlag(DirtyGeometry);
  }
  // Stored before the hook runs, so that OnSizeChanged reads the new size.
  m_size = size;
  OnSizeChanged();
}

void CQXSceneNode::RefreshAppearance() {
  const std::shared_ptr<IQXUniformBufferObject>& uniforms = GetUniformBuffer();
  if (uniforms != nullptr) {
    // Reads the cached composite opacity directly, which is current because Update calls
    // GetCompositeOpacity first.
    const float alpha = m_independentTransform ? m_opacity : m_compositeOpacity;
    uniforms->SetUniform(CQXUniformName::Get(CQXUniformName::QxAlpha), QX_UNIFORM_FLOAT, 1, &alpha);
    const glm::mat4& world = GetDrawWorldMatrix();
    for (const auto& mask : m_masks) mask->UpdateMatrix(world);
  }
  OnAppearanceRefreshed();
}

// Opens in the order target, clip, mask, and AppendEndEntries closes in the reverse order. A
// masked node pushes no blend mode around its mesh, because the mask's blend mode stays in force
// until after the children.
void CQXSceneNode::AppendBeginEntries(CQXDrawList& drawList) {
  if (m_renderTarget != nullptr)
    drawList.Add(m_effects.empty() ? CQXDrawList::PushRenderTarget : CQXDrawList::PushRenderTargetWithoutClear, this);
  if (m_clippingEnabled) drawList.Add(CQXDrawList::PushClipBox, this);
  if (!m_masks.empty()) drawList.Add(CQXDrawList::DrawMaskedNode, this);
  if (m_mesh != nullptr && GetMaterial(0) != nullptr) {
    if (!m_masks.empty()) {
      drawList.Add(CQXDrawList::DrawNode, this);
    } else {
      drawList.Add(CQXDrawList::PushBlendMode, this);
      drawList.Add(CQXDrawList::DrawNode, this);
      drawList.Add(CQXDrawList::PopBlendMode);
    }
  }
}

// Tests the same three conditions as AppendBeginEntries, so masks, clipping and target must not
// change while the children are being added, or pushes and pops no longer match.
void CQXSceneNode::AppendEndEntries(CQXDrawList& drawList) {
  if (!m_masks.empty()) drawList.Add(CQXDrawList::PopMaskBlendMode, this);
  if (m_clippingEnabled) drawList.Add(CQXDrawList::PopClip, this);
  if (m_renderTarget != nullptr) drawList.Add(CQXDrawList::PopRenderTarget, this);
}

void CQXSceneNode::BuildDrawList(CQXDrawList& drawList, const CQXSceneNode* cameraFilter) {
  // Leaves out the whole branch, draw children included, before anything is pushed, so there is
  // nothing to close.
  if (!IsCompositeVisible() || GetCompositeOpacity() <= kInvisibleOpacity) return;
  AppendBeginEntries(drawList);
  bool sectionOpen = false;
  for (CQXSceneNode* child : m_drawChildren) {
    const bool camera = (child->m_kindFlags & KindCamera) == KindCamera && child->m_visible &&
                        (cameraFilter == nullptr || cameraFilter == child);
    if (camera) {
      // One push serves all cameras of a section, and the siblings after a camera are drawn
      // through its matrix until the section closes.
      if (!sectionOpen) drawList.Add(CQXDrawList::PushMatrix);
      sectionOpen = true;
      // With a render target on either node the camera's matrix is loaded afresh; otherwise it is
      // multiplied onto the current one.
      if (m_renderTarget != nullptr || child->m_renderTarget != nullptr) {
        drawList.Add(CQXDrawList::LoadCameraMatrix, child);
        // Holds only when this node is a direct child of the root.
        if (m_parent != nullptr && m_parent->m_parent == nullptr) drawList.Add(CQXDrawList::ReprojectClip, child);
      } else {
        drawList.Add(CQXDrawList::MultiplyCameraMatrix, child);
      }
    }
    child->BuildDrawList(drawList, cameraFilter);
    // The section ends with the last adjustment layer: later siblings are drawn without the
    // camera's matrix unless another camera opens a new section.
    if (child == m_lastAdjustmentLayer && sectionOpen) {
      drawList.Add(CQXDrawList::PopMatrix);
      sectionOpen = false;
    }
  }
  // Closes a section that no adjustment layer ended, so that each PushMatrix has its PopMatrix.
  if (sectionOpen) drawList.Add(CQXDrawList::PopMatrix);
  AppendEndEntries(drawList);
}

// ---- Builders ----

bool CQXSceneNodeBuilder::MakeTexturedNode(CQXSceneNode& node, const std::shared_ptr<CQXAssetTextureBase>& texture,
                                           float width, float height) {
  // The mesh is made first because it is the step that can fail: on false the node keeps its
  // former mesh and material.
  CQXMeshFactory* factory = MeshFactory();
  std::shared_ptr<CQXMesh> mesh = factory != nullptr ? factory->CreateQuadMesh(true, glm::vec2(width, height)) : nullptr;
  if (mesh == nullptr) {
    QxLog("", "", 0, "CQXSceneNodeBuilder", CQXLogSeverity::Error, "No quad mesh for a textured node [%s]",
          node.GetName().GetCString());
    return false;
  }
  auto material = std::make_shared<CQXMaterial>();
  material->SetTexture(0, texture);
  // A material without a program draws nothing: take the one textured quads use everywhere.
  material->SetShaderProgram(QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset());
  // Slot 0 is the one that GetDrawMaterial returns and that AppendBeginEntries requires before it
  // draws a mesh.
  node.SetMaterial(material, 0);
  node.SetMesh(mesh);
  return true;
}

// Takes one unit per texel as the quad's size; a null texture gives a size of 0 x 0.
bool CQXSceneNodeBuilder::MakeTexturedNode(CQXSceneNode& node, const std::shared_ptr<CQXAssetTextureBase>& texture) {
  const float width = texture != nullptr ? static_cast<float>(texture->GetWidth()) : 0.0f;
  const float height = texture != nullptr ? static_cast<float>(texture->GetHeight()) : 0.0f;
  return MakeTexturedNode(node, texture, width, height);
}
