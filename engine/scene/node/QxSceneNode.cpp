/*
 * Implements the scene node: a tree that owns its children, and a separate draw order whose lists
 * only point at nodes, so a node may be drawn under another node than its parent. Setters store a
 * value and call SetDirtyFlag, which marks the node, its ancestors and its descendants. Update
 * walks down from a parent, lets the getters recompute the cached visibility, opacity, scales and
 * boxes, then calls the change hooks. BuildDrawList follows the draw order and skips children
 * known to add nothing. A node has no transform until it gets a transform system; until then the
 * transform setters return false.
 */
#include "scene/node/QxSceneNode.h"

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include <glm/ext/quaternion_float.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>

#include "asset/core/QxAssetManager.h"
#include "asset/core/QxAssetServices.h"
#include "asset/gpu/QxAssetShaderProgram.h"
#include "asset/gpu/QxAssetTextureBase.h"
#include "asset/gpu/QxSystemAssets.h"
#include "asset/gpu/QxTextureFactory.h"
#include "bitmap/QxBitmap.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/math/QxMath.h"
#include "gpu/QxMaterialFactory.h"
#include "gpu/QxUniformBuffer.h"
#include "gpu/QxUniformName.h"
#include "profiler/QxProfiler.h"
#include "renderer/QxMask.h"
#include "renderer/QxMaterial.h"
#include "renderer/QxMesh.h"
#include "renderer/QxMeshFactory.h"
#include "renderer/QxNPatch.h"
#include "renderer/QxRenderSystem.h"
#include "renderer/QxRenderTarget.h"
#include "scene/camera/QxCameraSceneNode.h"
#include "scene/manager/QxSceneManager.h"
#include "scene/manager/QxScenePickIndex.h"
#include "scene/node/QxSceneNodeChildBounds.h"
#include "scene/node/QxSceneNodeChildOrder.h"
#include "scene/transform/QxTransform.h"
#include "scene/transform/QxTransformSystem.h"

QX_RTTI_REGISTER(CQXSceneNode);

namespace {

constexpr const char* kSceneNodeTag = "CQXSceneNode";
constexpr const char* kChangeParentTag = "CQXSceneNode::ChangeParent";
// The transform getters return references, so the values given for a node without a transform must
// live as long as the program.
const glm::mat4 kIdentity{1.0f};
const glm::vec3 kZero{0.0f};
const glm::vec3 kOne{1.0f};
// The constructor takes w first, so this is the identity rotation.
const glm::quat kNoRotation{1.0f, 0.0f, 0.0f, 0.0f};

// Nodes this faint cost nothing in the draw list.
constexpr float kInvisibleOpacity = 0.03f;
// The depth a nine-patch node takes from its bitmap.
constexpr float kNinePatchDepth = 0.1f;
// The event flag that takes a node out of event routing.
constexpr uint8_t kNotInteractive = 0x20;

// Nodes are made on the main thread; the sequence number may also be read elsewhere.
int32_t g_nextUniqueNumber = CQXSceneNode::kFirstUniqueNumber;
std::atomic<uint64_t> g_nextSequenceNumber{1};

// Uses the same comparison as SetSize: a size that counts as unset here is one SetSize would not
// tell from zero.
bool IsZero(const glm::vec3& v) { return !QxDiffers(v, kZero); }

// Compares against the whole mask, not just for a non-zero result: a kind that shares some of the
// bits does not count as an adjustment layer.
bool IsAdjustmentLayer(const CQXSceneNode& node) {
  return (node.GetKindFlags() & CQXSceneNode::KindAdjustmentLayer) == CQXSceneNode::KindAdjustmentLayer;
}

// node or its nearest ancestor that is a scene view, or null.
CQXSceneNode* FindNearestView(CQXSceneNode* node) {
  for (; node != nullptr; node = node->GetParent())
    if ((node->GetKindFlags() & CQXSceneNode::KindSceneView) == CQXSceneNode::KindSceneView) return node;
  return nullptr;
}

// Null while no render system exists. Callers must cope: SetQuadMeshFromSize then fails and keeps
// the old mesh, while ClearNinePatch leaves the node without one.
CQXMeshFactory* MeshFactory() {
  CQXRenderSystem* system = CQXRenderSystem::GetExistingInstance();
  return system != nullptr ? system->GetMeshFactory() : nullptr;
}

}  // namespace

// ---- Proxy ----

void CQXSceneNodeProxy::Show() {
  // The proxy is shared and can outlive its node. The node's destructor stores null in it, and
  // from then on each forwarding call finds no node and does nothing.
  if (CQXSceneNode* node = GetNode()) node->Show();
}
void CQXSceneNodeProxy::Hide() {
  if (CQXSceneNode* node = GetNode()) node->Hide();
}
void CQXSceneNodeProxy::SetOpacity(float opacity) {
  if (CQXSceneNode* node = GetNode()) node->SetOpacity(opacity);
}
// The node's own setter returns false when it has no transform or the transform turns the value
// down. The proxy drops that result, so its callers cannot tell.
void CQXSceneNodeProxy::SetPosition(const glm::vec3& position) {
  if (CQXSceneNode* node = GetNode()) node->SetPosition(position);
}
void CQXSceneNodeProxy::SetPositionX(float x) {
  if (CQXSceneNode* node = GetNode()) node->SetPositionX(x);
}
void CQXSceneNodeProxy::SetPositionY(float y) {
  if (CQXSceneNode* node = GetNode()) node->SetPositionY(y);
}
void CQXSceneNodeProxy::SetPositionZ(float z) {
  if (CQXSceneNode* node = GetNode()) node->SetPositionZ(z);
}
void CQXSceneNodeProxy::SetRotation(const glm::vec3& degrees) {
  if (CQXSceneNode* node = GetNode()) node->SetRotation(degrees);
}
void CQXSceneNodeProxy::SetRotationX(float degrees) {
  if (CQXSceneNode* node = GetNode()) node->SetRotationX(degrees);
}
void CQXSceneNodeProxy::SetRotationY(float degrees) {
  if (CQXSceneNode* node = GetNode()) node->SetRotationY(degrees);
}
void CQXSceneNodeProxy::SetRotationZ(float degrees) {
  if (CQXSceneNode* node = GetNode()) node->SetRotationZ(degrees);
}
void CQXSceneNodeProxy::SetScale(const glm::vec3& scale) {
  if (CQXSceneNode* node = GetNode()) node->SetScale(scale);
}
void CQXSceneNodeProxy::SetScaleX(float x) {
  if (CQXSceneNode* node = GetNode()) node->SetScaleX(x);
}
void CQXSceneNodeProxy::SetScaleY(float y) {
  if (CQXSceneNode* node = GetNode()) node->SetScaleY(y);
}
void CQXSceneNodeProxy::SetScaleZ(float z) {
  if (CQXSceneNode* node = GetNode()) node->SetScaleZ(z);
}
void CQXSceneNodeProxy::SetPivot(const glm::vec3& pivot) {
  if (CQXSceneNode* node = GetNode()) node->SetPivot(pivot);
}
void CQXSceneNodeProxy::SetOrientation(const glm::quat& orientation) {
  if (CQXSceneNode* node = GetNode()) node->SetOrientation(orientation);
}
void CQXSceneNodeProxy::SetMaterial(const std::shared_ptr<CQXMaterial>& material, int32_t index) {
  if (CQXSceneNode* node = GetNode()) node->SetMaterial(material, index);
}
void CQXSceneNodeProxy::SetCustomProperty(int32_t key, const CQXVariant& value) {
  if (CQXSceneNode* node = GetNode()) node->SetCustomProperty(key, value);
}

// ---- Life cycle ----

CQXSceneNode::CQXSceneNode(const CQXString& name)
    : m_name(name),
      m_uniqueNumber(g_nextUniqueNumber++),
      m_sequenceNumber(g_nextSequenceNumber.fetch_add(1)),
      m_proxy(std::make_shared<CQXSceneNodeProxy>(this)) {}

// Takes the node apart in a fixed order: off its parent, off the draw lists, then the children,
// its own transform, and last the proxy. Deleting a node that still has a parent is tolerated but
// logged; RemoveChild is the intended way, since it hands the ownership back.
CQXSceneNode::~CQXSceneNode() {
  // Set before anything is detached, because OnChildRemovedInternal reads it and then does not
  // report the leaving children to the nearest view.
  m_beingDestroyed = true;
  if (m_parent != nullptr) {
    QX_LOG(kSceneNodeTag, CQXLogSeverity::Error,
          "A scene node is being deleted but is owned by a parent scene node. While the engine will remove the "
          "child from the parent, it is recommended to call CQXSceneNode::RemoveChild instead of deleting raw "
          "scene node pointers.");
    // The parent's slot owns this node, which is already being destroyed: give up that ownership
    // without deleting again.
    static_cast<void>(m_parent->RemoveChild(this).release());
  }
  // RemoveChild has already cleared this through SetParent; the line also covers a parent that did
  // not find the node in its list.
  m_parent = nullptr;
  // The children leave one by one below: nothing is to be kept of them meanwhile.
  m_childOrder.reset();
  // Draw children may have another tree parent and live on after this node, so their pointers back
  // to it must be cut before the list goes.
  for (CQXSceneNode* child : m_drawChildren) {
    child->m_drawParent = nullptr;
    child->m_drawQuiet = false;
  }
  m_drawChildren.clear();
  // The draw list must never keep a destroyed node, whoever draws it.
  RemoveFromDrawParent();
  // The children's transforms go with this node's subtree, so they are not first moved to the
  // root. The last child goes first.
  while (!m_children.empty()) {
    // Out of the list before the hook below runs, so a search through m_children no longer meets
    // the leaving child.
    std::unique_ptr<CQXSceneNode> child = std::move(m_children.back());
    m_children.pop_back();
    // The child may be drawn by a node outside this subtree, whose list would otherwise keep a
    // pointer to it.
    child->RemoveFromDrawParent();
    // Must be null before the child dies at the end of this round: its destructor would otherwise
    // log an error and call RemoveChild on this half-destroyed node.
    child->m_parent = nullptr;
    OnChildRemovedInternal(child.get());
  }
  if (m_transform != nullptr) m_transform->Destroy();
  m_propertyAnimations.clear();
  m_masks.clear();
  m_effects.clear();
  // The manager's pointer tables must not keep a node that is gone.
  if (GetEventFlags() != 0 && m_sceneManager != nullptr) m_sceneManager->OnNodeDestroyed(this);
  // Release order makes the writes before this store visible to a thread that reads the null with
  // acquire order.
  m_proxy->m_node.store(nullptr, std::memory_order_release);
}

// Null is ignored, so a node keeps its last manager until another replaces it. A new manager also
// brings its transform system; the children are not visited here.
void CQXSceneNode::SetSceneManager(CQXSceneManager* manager) {
  if (manager == nullptr || manager == m_sceneManager) return;
  m_sceneManager = manager;
  SetTransformSystem(manager->GetTransformSystemSlot());
}

void CQXSceneNode::NotifyNodeObserver(int32_t code) {
  if (m_sceneManager == nullptr) return;
  if (IQXSceneNodeObserver* observer = m_sceneManager->GetNodeObserver()) observer->OnNodeChanged(this, code);
}

// Gives the node a fresh transform in another system. Nothing is copied from the old one, so
// position, rotation, scale and pivot have to be set again afterwards. The same slot again is a
// no-op and keeps the values.
void CQXSceneNode::SetTransformSystem(std::unique_ptr<CQXTransformSystem>* slot) {
  if (slot == nullptr || slot == m_transformSlot) return;
  if (m_transform != nullptr) m_transform->Destroy();
  m_transformSlot = slot;
  m_transform = std::make_unique<CQXTransform>(slot);
  if (m_parent != nullptr && m_parent->m_transform != nullptr && !m_independentTransform)
    m_transform->SetParent(m_parent->m_transform.get());
  // The new transform's local matrix is what the parent's union counts from now on.
  if (m_parent != nullptr) m_parent->NoteChildBoxChanged(this);
}

CQXString CQXSceneNode::GetUniqueName() const {
  // Room enough for the largest number: one dash, 20 digits and the closing null take 22
  // characters. A node named box with sequence number 7 becomes box-7.
  char number[24];
  std::snprintf(number, sizeof(number), "-%" PRIu64, m_sequenceNumber);
  return m_name + CQXString(number);
}

// Initialises this node, then its children in order, depth first. The first child that fails ends
// the run: later siblings are not initialised, and neither this node nor its ancestors up to the
// caller send their initialised notice.
bool CQXSceneNode::Init() {
  QX_PROFILER_BLOCK("Node Initializing");
  // Set before the children are tried, so it stays true when a child fails and Init returns false.
  m_initialised = true;
  Update();
  CQXString interactive;
  if (GetProperty("interactive", &interactive)) {
    // Compared in lower case, so OFF and Off work as well. A node without the property keeps its
    // event flags; an unknown value is logged as it was written and changes nothing.
    const CQXString value = interactive.ToLower();
    if (value == "off") {
      SetEventFlags(kNotInteractive);
    } else if (value != "on") {
      QX_LOG(kSceneNodeTag, CQXLogSeverity::Error, "Node 'interactive' property value [%s] was not recognized",
             interactive.GetCString());
    }
  }
  // A node with a mesh but no size takes it from the diagonal of the mesh matrix, the cells
  // SetSize writes. A matrix scaling by 200, 100 and 1 gives the size (200, 100, 1). This reads a
  // plain scale; a rotation in the matrix would distort the result.
  if (m_mesh != nullptr && IsZero(m_size)) {
    const glm::mat4& matrix = m_mesh->GetMatrix();
    m_size = glm::vec3(matrix[0][0], matrix[1][1], matrix[2][2]);
    m_initialSize = m_size;
  } else if (IsZero(m_initialSize)) {
    // Remembers the first size. An initial size that was set before Init is kept.
    m_initialSize = m_size;
  }
  for (const auto& child : m_children) {
    if (!child->Init()) {
      QX_LOG(kSceneNodeTag, CQXLogSeverity::Error, "Could not initialize %s", child->m_name.GetCString());
      return false;
    }
  }
  // Stored directly: the mesh was built at the bitmap's size already (see RebuildNinePatchMesh).
  if (IsNinePatch())
    m_size = glm::vec3(static_cast<float>(m_ninePatchBitmap->GetWidth()),
                       static_cast<float>(m_ninePatchBitmap->GetHeight()), kNinePatchDepth);
  // Sent after the children are done, so an observer hears of the children before their parent.
  NotifyNodeObserver(QxNodeInitialised);
  return true;
}

// ---- Properties ----

bool CQXSceneNode::GetProperty(const CQXString& name, CQXString* value) const {
  // When the property is missing, value is left untouched, so a caller can fill in a default
  // before asking.
  if (value == nullptr) return false;
  const auto found = m_properties.find(name);
  if (found == m_properties.end()) return false;
  *value = found->second;
  return true;
}

// Stores the text and nothing more. Init reads "interactive" once, so changing that property later
// does not change the event flags here.
void CQXSceneNode::SetProperty(const CQXString& key, const CQXString& value) { m_properties[key] = value; }

void CQXSceneNode::RemoveProperty(const CQXString& key) { m_properties.erase(key); }

// ---- Tree ----

bool CQXSceneNode::IsAncestorOf(const CQXSceneNode* a, const CQXSceneNode* b) {
  if (a == nullptr || b == nullptr) return false;
  // Starts at b's parent, so a node is not its own ancestor. Callers that must also refuse the
  // node itself compare the pointers separately.
  for (const CQXSceneNode* p = b->m_parent; p != nullptr; p = p->m_parent)
    if (p == a) return true;
  return false;
}

// Puts the child in front of the one at index, or last when index is negative or past the end:
// with three children, index 1 places it second, and -1 or 3 places it fourth. The pointer is
// moved from only after the checks have passed, so after a refusal the caller still owns the
// child.
CQXSceneNode* CQXSceneNode::AddChild(std::unique_ptr<CQXSceneNode>&& child, int32_t index) {
  if (child == nullptr) {
    QX_LOG(kSceneNodeTag, CQXLogSeverity::Error, "New node must not be null.");
    return nullptr;
  }
  if (child->m_parent != nullptr) {
    QX_LOG(kSceneNodeTag, CQXLogSeverity::Error, "Node %s already has a parent and owner %s.",
           child->m_name.GetCString(), child->m_parent->m_name.GetCString());
    return nullptr;
  }
  // The child has no parent here, but this node may stand somewhere below it. Adding it would
  // close a ring of nodes that own each other.
  if (IsAncestorOf(child.get(), this)) {
    QX_LOG(kSceneNodeTag, CQXLogSeverity::Error, "Node %s is ancestor of requested new parent %s.",
           child->m_name.GetCString(), m_name.GetCString());
    return nullptr;
  }
  if (child.get() == this) {
    QX_LOG(kSceneNodeTag, CQXLogSeverity::Error, "Cannot add a child %s to itself.", m_name.GetCString());
    return nullptr;
  }
  CQXSceneNode* added = child.get();
  if (index >= 0 && static_cast<size_t>(index) < m_children.size()) {
    // Must come before InsertChild, while index still names the sibling to be drawn after it. The
    // child joins whichever draw list holds that sibling, which need not be this node's.
    DrawBefore(added, m_children[static_cast<size_t>(index)].get());
    InsertChild(static_cast<size_t>(index), std::move(child));
  } else {
    DrawLastIn(added, this);
    InsertChild(m_children.size(), std::move(child));
  }
  added->SetParent(this);
  InvalidateLayout(LayoutMeasure);
  // The hooks come last, when the child is in both lists and knows its parent, so the view is told
  // of a node that is fully in place.
  OnChildAddedInternal(added);
  return added;
}

// The new child becomes the next sibling of after. The call may go to any ancestor of after, not
// just its parent; a node outside this subtree, or this node itself, is refused. As in AddChild,
// the caller keeps the child after a refusal.
bool CQXSceneNode::InsertChildAfter(const CQXSceneNode* after, std::unique_ptr<CQXSceneNode>&& child) {
  if (after == nullptr || child == nullptr) return false;
  if (child->m_parent != nullptr) {
    QX_LOG(kSceneNodeTag, CQXLogSeverity::Error, "Cannot insert a child that alredy has a parent.");
    return false;
  }
  if (child.get() == this) {
    QX_LOG(kSceneNodeTag, CQXLogSeverity::Error, "Cannot add a node as a child of itself.");
    return false;
  }
  // after's parent takes the child, wherever in this subtree it stands.
  CQXSceneNode* parent = after->m_parent;
  if (parent == nullptr || (parent != this && !IsAncestorOf(this, parent))) return false;
  if (child.get() == parent || IsAncestorOf(child.get(), parent)) {
    QX_LOG(kSceneNodeTag, CQXLogSeverity::Error, "Node %s is ancestor of requested new parent %s.",
           child->m_name.GetCString(), parent->m_name.GetCString());
    return false;
  }
  // With after at index 2 of five children the new one goes to index 3, in front of the old fourth
  // child. When after is the last child there is no next sibling, and the child is appended and
  // drawn last.
  const size_t position = static_cast<size_t>(parent->IndexOfChild(after)) + 1;
  CQXSceneNode* added = child.get();
  if (position == parent->m_children.size()) {
    DrawLastIn(added, parent);
  } else {
    DrawBefore(added, parent->m_children[position].get());
  }
  // Placed before it learns its parent, as AddChild does: the parent's lists hold it by then.
  parent->InsertChild(position, std::move(child));
  added->SetParent(parent);
  parent->InvalidateLayout(LayoutMeasure);
  parent->OnChildAddedInternal(added);
  return true;
}

// Hands the ownership back to the caller; ignoring the result deletes the node. Null means it was
// not a direct child of this node.
std::unique_ptr<CQXSceneNode> CQXSceneNode::RemoveChild(CQXSceneNode* child) {
  const int32_t index = IndexOfChild(child);
  if (index < 0) return nullptr;
  std::unique_ptr<CQXSceneNode> removed = EraseChild(static_cast<size_t>(index));
  // The child is already out of m_children. SetParent(nullptr) now drops its box from this node's
  // union and moves its transform under the system root, unless it is independent and stands there
  // already.
  removed->SetParent(nullptr);
  removed->RemoveFromDrawParent();
  OnChildRemovedInternal(removed.get());
  InvalidateLayout(LayoutMeasure);
  return removed;
}

// Deletes the children front to back. Each one is fully detached and reported before it is
// deleted.
void CQXSceneNode::RemoveAllChildren() {
  if (m_children.empty()) return;
  // Taken out first, so the hooks never see a half-emptied list.
  CQXDoubleEndedVector<std::unique_ptr<CQXSceneNode>> children = std::move(m_children);
  // A container that was moved from need not be empty, so it is emptied explicitly.
  m_children.clear();
  if (m_childOrder != nullptr) m_childOrder->GiveUpUpdates(*this);
  for (std::unique_ptr<CQXSceneNode>& child : children) {
    // The list was taken out whole instead of child by child through EraseChild, so this mark is
    // reset by hand.
    child->m_updatePending = false;
    child->RemoveFromDrawParent();
    child->SetParent(nullptr);
    OnChildRemovedInternal(child.get());
    // Deleted before the next child is detached, so a removal hook must not keep the pointer it
    // was given.
    child.reset();
  }
  InvalidateLayout(LayoutMeasure);
}

// Moves a child to index to, counted in the finished list. With A B C D, moving 0 to 2 gives B C A
// D, moving 0 to 3 gives B C D A, and moving 3 to 1 gives A D B C. The parent stays the same, so
// the added and removed hooks do not run.
bool CQXSceneNode::MoveChild(int32_t from, int32_t to) {
  const int32_t count = static_cast<int32_t>(m_children.size());
  if (from < 0 || to < 0 || from >= count || to >= count) return false;
  if (from == to) return true;
  std::unique_ptr<CQXSceneNode> moved = EraseChild(static_cast<size_t>(from));
  CQXSceneNode* node = moved.get();
  node->RemoveFromDrawParent();
  // One child is out at this moment, so the last index equals the size of the list and names no
  // sibling to draw in front of.
  if (to == count - 1) {
    InsertChild(m_children.size(), std::move(moved));
    DrawLastIn(node, this);
  } else {
    // Read before the insertion shifts it: after the removal this is the child that will directly
    // follow the moved one.
    CQXSceneNode* reference = m_children[static_cast<size_t>(to)].get();
    InsertChild(static_cast<size_t>(to), std::move(moved));
    DrawBefore(node, reference);
  }
  if (m_sceneManager != nullptr) {
    if (IQXSceneAnimationObserver* observer = m_sceneManager->GetAnimationObserver())
      observer->OnChildMoved(this, from, to);
  }
  InvalidateLayout(LayoutMeasure);
  return true;
}

// Moves the node, with its subtree, to the end of another parent's children. Each refusal is
// logged as a warning and leaves the tree as it was.
bool CQXSceneNode::ChangeParent(CQXSceneNode* newParent) {
  if (m_parent == nullptr) {
    QX_LOG(kChangeParentTag, CQXLogSeverity::Warning,
           "No operations performed as CQXSceneNode %s doesn't have a parent.", m_name.GetCString());
    return false;
  }
  if (newParent == nullptr) {
    QX_LOG(kChangeParentTag, CQXLogSeverity::Warning, "No operations performed as ne new parent must exist.");
    return false;
  }
  if (newParent == m_parent) {
    QX_LOG(kChangeParentTag, CQXLogSeverity::Warning,
           "No operations performed as the new parent %s is the same as current parent.",
           newParent->m_name.GetCString());
    return false;
  }
  if (newParent == this) {
    QX_LOG(kChangeParentTag, CQXLogSeverity::Warning,
           "No operations performed as a CQXSceneNode %s cannot be set as a parent of itself.", m_name.GetCString());
    return false;
  }
  // Refused in both directions. Moving under a descendant would make a ring; the second test also
  // rules out a move to the grandparent or any higher ancestor.
  if (IsAncestorOf(this, newParent) || IsAncestorOf(newParent, this)) {
    QX_LOG(
        kChangeParentTag, CQXLogSeverity::Warning,
        "No operations performed as the new parent %s already has an ancestor/descendant relationship with this " "CQXSceneNode %s.",
        newParent->m_name.GetCString(), m_name.GetCString());
    return false;
  }
  // Neither refusal of AddChild can apply any more.
  newParent->AddChild(m_parent->RemoveChild(this));
  return true;
}

// Sets the link, the transform's parent and the dirty bits, but touches no child list: callers put
// the node into or take it out of m_children first.
void CQXSceneNode::SetParent(CQXSceneNode* parent) {
  // Refuses just a repeated parent. Null passes even for a node that has none, which is then still
  // marked dirty and reported.
  if (parent == m_parent && parent != nullptr) {
    QX_LOG("CQXSceneNode::SetParent", CQXLogSeverity::Warning, "No operations performed as m_pParent %p == pParent %p.",
           static_cast<void*>(m_parent), static_cast<void*>(parent));
    return;
  }
  if (m_parent != nullptr && m_parent != parent) {
    // Done while m_parent still names the old parent, whose union of child boxes has to shrink.
    m_parent->ForgetChildBox(this);
    m_parent->SetDirtyFlag(0x440);
  }
  // An independent transform stays under the system root.
  if (m_transform != nullptr && !m_independentTransform)
    m_transform->SetParent(parent != nullptr ? parent->m_transform.get() : nullptr);
  m_parent = parent;
  if (parent != nullptr) {
    parent->NoteChildBoxChanged(this);
    parent->SetDirtyFlag(0x440);
  }
  // After m_parent is set, so the bits climb the new chain of ancestors and not the old one.
  SetDirtyFlag(0x316);
  // A child that came with its bits set has dirtied nothing: its new parent must still visit it.
  if (parent != nullptr) NoteFlagged();
  NotifyNodeObserver(QxNodeParentChanged);
  InvalidateLayout(LayoutMeasure);
}

CQXSceneNode* CQXSceneNode::GetChild(int32_t index) const {
  return index >= 0 && static_cast<size_t>(index) < m_children.size() ? m_children[static_cast<size_t>(index)].get()
                                                                      : nullptr;
}

void CQXSceneNode::OnChildAddedInternal(CQXSceneNode* child) {
  if (child != nullptr && IsAdjustmentLayer(*child)) {
    // With a layer already known, the new one may stand before or after it, so the list is
    // searched again instead of taking the newcomer.
    if (m_lastAdjustmentLayer == nullptr) {
      m_lastAdjustmentLayer = child;
    } else {
      FindLastAdjustmentLayer();
    }
  }
  if (CQXSceneNode* view = FindNearestView(this)) view->DescendantAdded(child);
  OnChildAdded(child);
}

void CQXSceneNode::OnChildRemovedInternal(CQXSceneNode* child) {
  // The callers take the child out of m_children first, so this search cannot find it again.
  if (child != nullptr && child == m_lastAdjustmentLayer) FindLastAdjustmentLayer();
  if (!m_beingDestroyed) {
    if (CQXSceneNode* view = FindNearestView(this)) view->DescendantRemoved(child);
  }
  OnChildRemoved(child);
}

// Goes by child order, not by draw order. AppendDrawChildren closes its camera section after this
// child.
void CQXSceneNode::FindLastAdjustmentLayer() {
  m_lastAdjustmentLayer = nullptr;
  for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
    if (IsAdjustmentLayer(**it)) {
      m_lastAdjustmentLayer = it->get();
      return;
    }
  }
}

// ---- Draw order ----

CQXSceneNode* CQXSceneNode::GetDrawChild(int32_t index) const {
  return index >= 0 && static_cast<size_t>(index) < m_drawChildren.size() ? m_drawChildren[static_cast<size_t>(index)]
                                                                          : nullptr;
}

CQXSceneNode* CQXSceneNode::FindDrawChildById(int32_t number) const {
  for (CQXSceneNode* child : m_drawChildren)
    if (child->m_uniqueNumber == number) return child;
  return nullptr;
}

// Returns the index the node had, or -1 when nobody drew it. The placing methods compare that
// index with the new one to tell whether anything changed.
int32_t CQXSceneNode::RemoveFromDrawParent() {
  if (m_drawParent == nullptr) return -1;
  const int32_t index = m_drawParent->IndexOfDrawChild(this);
  if (index >= 0) {
    m_drawParent->EraseDrawChild(static_cast<size_t>(index));
  } else {
    m_drawQuiet = false;
    m_drawParent = nullptr;
  }
  return index;
}

namespace {

// Drawing node inside drawParent would draw node inside itself, without end.
bool DrawsInsideItself(const CQXSceneNode* node, const CQXSceneNode* drawParent) {
  // Starts at drawParent itself, so a node that would be drawn directly in itself is caught too.
  for (const CQXSceneNode* p = drawParent; p != nullptr; p = p->GetDrawParent()) {
    if (p == node) {
      QX_LOG(kSceneNodeTag, CQXLogSeverity::Error, "Cannot draw node %s inside its own drawing.",
             node->GetName().GetCString());
      return true;
    }
  }
  return false;
}

}  // namespace

bool CQXSceneNode::DrawBefore(CQXSceneNode* node, CQXSceneNode* reference, bool* changed) {
  return DrawNextTo(node, reference, false, changed);
}

bool CQXSceneNode::DrawAfter(CQXSceneNode* node, CQXSceneNode* reference, bool* changed) {
  return DrawNextTo(node, reference, true, changed);
}

// Places node beside reference in whichever list draws reference. A refusal before the removal
// leaves the draw order alone and changed false.
bool CQXSceneNode::DrawNextTo(CQXSceneNode* node, CQXSceneNode* reference, bool after, bool* changed) {
  if (changed != nullptr) *changed = false;
  if (node == nullptr || reference == nullptr || reference == node) return false;
  CQXSceneNode* drawParent = reference->m_drawParent;
  if (drawParent == nullptr || DrawsInsideItself(node, drawParent)) return false;
  CQXSceneNode* oldDrawParent = node->m_drawParent;
  const int32_t oldIndex = node->RemoveFromDrawParent();
  // Looked up after node has left, because leaving the same list shifts the indices. In A B C,
  // putting A before C leaves B C, finds C at 1 and gives B A C, a change from 0 to 1. Putting A
  // before B finds B at 0, A's old place, and reports no change.
  const int32_t found = drawParent->IndexOfDrawChild(reference);
  if (found < 0) {
    QX_LOG(kSceneNodeTag, CQXLogSeverity::Error,
           "Could not find SceneNode %s in the draw list while its draw parent %s says it is.",
           reference->m_name.GetCString(), drawParent->m_name.GetCString());
    // node has already left its old list by now, so the order did change if it was drawn anywhere,
    // although the call fails.
    if (changed != nullptr) *changed = oldDrawParent != nullptr;
    return false;
  }
  const size_t index = static_cast<size_t>(found) + (after ? 1 : 0);
  drawParent->InsertDrawChild(index, node);
  if (changed != nullptr) *changed = oldDrawParent != drawParent || oldIndex != static_cast<int32_t>(index);
  return true;
}

bool CQXSceneNode::DrawFirstIn(CQXSceneNode* node, CQXSceneNode* drawParent, bool* changed) {
  if (changed != nullptr) *changed = false;
  if (node == nullptr || drawParent == nullptr || drawParent == node || DrawsInsideItself(node, drawParent))
    return false;
  CQXSceneNode* oldDrawParent = node->m_drawParent;
  const int32_t oldIndex = node->RemoveFromDrawParent();
  drawParent->InsertDrawChild(0, node);
  if (changed != nullptr) *changed = oldDrawParent != drawParent || oldIndex != 0;
  return true;
}

bool CQXSceneNode::DrawLastIn(CQXSceneNode* node, CQXSceneNode* drawParent, bool* changed) {
  if (changed != nullptr) *changed = false;
  if (node == nullptr || drawParent == nullptr || drawParent == node || DrawsInsideItself(node, drawParent))
    return false;
  CQXSceneNode* oldDrawParent = node->m_drawParent;
  const int32_t oldIndex = node->RemoveFromDrawParent();
  // Taken after the removal, so a node that is already last gets its old index back: C in A B C
  // leaves two entries and returns to index 2, which counts as unchanged.
  const size_t index = drawParent->m_drawChildren.size();
  drawParent->InsertDrawChild(index, node);
  if (changed != nullptr) *changed = oldDrawParent != drawParent || oldIndex != static_cast<int32_t>(index);
  return true;
}

// ---- Flags ----

CQXAABB CQXSceneNode::GetDrawDamageBox() const {
  // The box runs from the local origin to the size. Going through GetDrawWorldMatrix keeps the
  // method const and leaves the dirty bits for Update.
  CQXAABB box(glm::vec3(0.0f), m_size);
  box.Transform(GetDrawWorldMatrix());
  return box;
}

// Marks this node and works out which bits its relatives need. Ancestors are told that something
// below them changed, descendants that an inherited value is out of date. Values are recomputed
// later, by the getters or by Update.
void CQXSceneNode::SetDirtyFlag(uint16_t mask) {
  // Counts each call, including one that adds no new bit and returns early below.
  ++m_drawRevision;
  // Also when the bits are set already: the parent may have counted this box since.
  if (m_parent != nullptr && (mask & (DirtyLocalTransform | DirtyGeometry | DirtyLocalBoundingBox)) != 0)
    m_parent->NoteChildBoxChanged(this);
  // Bits that are already set were passed on when they were set, so a repeated change before the
  // next Update costs no second walk. Without this, setting x, y and z one by one would walk the
  // subtree three times.
  if (m_dirtyFlags != 0 && (mask & ~m_dirtyFlags) == 0) return;
  m_dirtyFlags |= mask;
  NoteFlagged();
  // The masks gathered for both directions. DirtyLocalTransform alone ends with 0x070 for the
  // children and 0x441 for the ancestors, DirtyWorldTransform alone with 0x070 and 0x041, and
  // DirtyVisibility alone with 0x002 and DirtySubtree.
  uint16_t children = 0;
  uint16_t parent = DirtySubtree;
  bool geometry = false;
  if (mask & DirtyVisibility) children |= 0x002;
  if (mask & DirtyOpacity) {
    m_dirtyFlags |= 0x024;
    children |= 0x024;
  }
  if (mask & (DirtyLocalTransform | DirtyWorldTransform)) {
    m_dirtyFlags |= static_cast<uint16_t>(0x070 | children);
    children |= 0x070;
    if (mask & DirtyLocalTransform) {
      parent = 0x441;
      geometry = true;
    } else {
      parent = 0x041;
    }
  }
  if (mask & DirtyGeometry) {
    // The geometry bit is turned into the bits that follow from it and is not kept. A second mesh
    // change therefore passes the early return above and is spread again.
    m_dirtyFlags = static_cast<uint16_t>((m_dirtyFlags | 0x460) & ~DirtyGeometry);
    children |= 0x040;
    parent = 0x441;
    geometry = true;
  }
  // Keeps the wider mask when a transform or geometry change in the same call already asked for
  // it.
  if (mask & DirtyWorldBoundingBox) parent = geometry ? 0x441 : 0x041;
  if (mask & DirtyLocalBoundingBox) {
    m_dirtyFlags |= 0x040;
    parent = 0x441;
  }
  children |= mask & (DirtyWorldSurfaceScale | DirtyWorldScale);
  // The hooks run before the bits are spread, so they must not expect relatives to be marked yet.
  OnDirtiedInternal();
  OnDirtied();
  PropagateUp(parent);
  if (children != 0) PropagateDown(children);
  // Update sends the transform notice by this bit in m_changedFlags. PropagateUp and PropagateDown
  // do not set it, so a node is not reported just because a relative moved.
  if (mask & DirtyLocalTransform) m_changedFlags |= DirtyLocalTransform;
}

void CQXSceneNode::PropagateUp(uint16_t bits) {
  // Stops at the first ancestor that has all the bits: whoever set them there has already carried
  // them further up.
  for (CQXSceneNode* p = m_parent; p != nullptr && (bits & ~p->m_dirtyFlags) != 0; p = p->m_parent) {
    p->m_dirtyFlags |= bits;
    p->NoteFlagged();
    // This ancestor's own box may now grow or shrink, so the box its parent counts for it is out
    // of date as well.
    if ((bits & DirtyLocalBoundingBox) != 0 && p->m_parent != nullptr) p->m_parent->NoteChildBoxChanged(p);
    p->OnDirtiedInternal();
    p->OnDirtied();
  }
  // Adjustment layers draw what lies below them: have them redraw.
  if (m_parent != nullptr && m_parent->m_lastAdjustmentLayer != nullptr) {
    // Marks the effects of each child of the parent, this node included, and not just those of the
    // layers.
    for (const auto& child : m_parent->m_children)
      for (const auto& effect : child->m_effects) effect->SetDirty(true);
  }
}

void CQXSceneNode::PropagateDown(uint16_t bits) {
  if ((bits & (DirtyLocalTransform | DirtyLocalBoundingBox)) != 0) RecountChildBoxes();
  // Every child may gain bits: noting them one by one would cost more than the walk that follows.
  if (m_childOrder != nullptr) {
    m_childOrder->GiveUpUpdates(*this);
    m_childOrder->GiveUpDraws(*this);
  }
  for (const auto& child : m_children) {
    // A child that has all the bits passed them on when it got them, so its whole subtree can be
    // skipped.
    if ((bits & ~child->m_dirtyFlags) == 0) continue;
    child->m_dirtyFlags |= bits;
    child->NoteFlagged();
    child->OnDirtiedInternal();
    child->OnDirtied();
    child->PropagateDown(bits);
  }
}

// Stops at the first node that has none of the bits.
void CQXSceneNode::ClearDirtyFlagUpward(uint16_t mask) {
  for (CQXSceneNode* node = this; node != nullptr && (node->m_dirtyFlags & mask) != 0; node = node->m_parent)
    node->ClearDirtyFlag(mask);
}

// Assigns the flags directly, so it works even when they are set already, where SetDirtyFlag would
// return early. This node's own dirtied hooks are not called; those of relatives that gain bits
// are.
void CQXSceneNode::MarkAllDirty() {
  if (m_parent != nullptr) m_parent->NoteChildBoxChanged(this);
  m_dirtyFlags = DirtyAll;
  NoteFlagged();
  PropagateDown(DirtyAll);
  PropagateUp(0x441);
}

void CQXSceneNode::Update() {
  // Getters called between two updates clear dirty bits and leave a trace in m_changedFlags.
  // Joining both sets makes sure the hooks below still hear of such changes.
  const uint16_t flags = m_dirtyFlags | m_changedFlags;
  m_updateFlags = flags;
  OnPreUpdateInternal();
  OnPreUpdate();
  // Called for their side effect: each refreshes its cached value if its bit is set. The parent
  // went first in this walk, so the values asked of it are normally fresh.
  IsCompositeVisible();
  GetCompositeOpacity();
  GetWorldScale();
  GetWorldSurfaceScale();
  GetLocalBoundingBox();
  GetWorldBoundingBox();
  // After the opacity, because the alpha uniform is taken from the value just computed.
  if (flags & DirtyAppearance) RefreshAppearance();
  if (m_changedFlags & DirtyLocalTransform) NotifyNodeObserver(QxNodeTransformChanged);
  // Cleared before the children and the change hooks run, so a bit that one of those sets on this
  // node is kept for the next Update.
  m_dirtyFlags = 0;
  m_changedFlags = 0;
  // A bit lands on a child either from this node downward or with a bit left here on its way up,
  // so a node that had nothing to do has no child that has: a clean frame then costs the same
  // under a root with ten children as under one with a hundred thousand.
  if (flags != 0) UpdateChildren();
  // These hooks run after the children were updated, so they may rely on the children's fresh
  // state. They go by the snapshot taken at the start, not by the flags as they are now.
  if (flags & DirtyVisibility) {
    OnCompositeVisibilityChangedInternal();
    OnCompositeVisibilityChanged();
  }
  // Follows the dirty bit, not the value: the hook also runs when the recomputed opacity came out
  // the same.
  if (flags & DirtyOpacity) {
    OnCompositeOpacityChangedInternal();
    OnCompositeOpacityChanged();
  }
  if (flags & DirtyWorldTransform) {
    OnWorldTransformChangedInternal();
    OnWorldTransformChanged();
  }
  if (flags & DirtyWorldScale) {
    OnWorldScaleChangedInternal();
    OnWorldScaleChanged();
  }
  if (flags & DirtyWorldSurfaceScale) {
    OnWorldSurfaceScaleChangedInternal();
    OnWorldSurfaceScaleChanged();
  }
  if (flags & DirtyLocalBoundingBox) {
    OnLocalBoundingBoxChangedInternal();
    OnLocalBoundingBoxChanged();
  }
  if (flags & DirtyWorldBoundingBox) {
    OnWorldBoundingBoxChangedInternal();
    OnWorldBoundingBoxChanged();
  }
  OnPostUpdateInternal();
  OnPostUpdate();
}

// ---- Visibility and opacity ----

void CQXSceneNode::Show() {
  if (m_visible) return;
  // Changed before the calls below, so the parent's hook and the observer read the new state.
  m_visible = true;
  SetDirtyFlag(DirtyVisibility);
  InvalidateLayout(LayoutMeasure);
  if (m_parent != nullptr) m_parent->OnChildVisibilityChangedInternal(this);
  NotifyNodeObserver(QxNodeVisibilityChanged);
}

void CQXSceneNode::Hide() {
  if (!m_visible) return;
  m_visible = false;
  SetDirtyFlag(DirtyVisibility);
  InvalidateLayout(LayoutMeasure);
  if (m_parent != nullptr) m_parent->OnChildVisibilityChangedInternal(this);
  NotifyNodeObserver(QxNodeVisibilityChanged);
}

bool CQXSceneNode::IsCompositeVisible() {
  if (m_dirtyFlags & DirtyVisibility) {
    // A hidden node does not ask its ancestors. Otherwise the question climbs until it meets a
    // parent whose cached answer is still valid.
    m_compositeVisible = m_visible && (m_parent == nullptr || m_parent->IsCompositeVisible());
    ClearDirtyFlag(DirtyVisibility);
    m_changedFlags |= DirtyVisibility;
  }
  return m_compositeVisible;
}

void CQXSceneNode::SetOpacity(float opacity) {
  // An absolute tolerance of about 0.0000001. Other values are stored as given, without clamping
  // to 0 to 1.
  if (std::fabs(m_opacity - opacity) < FLT_EPSILON) return;
  m_opacity = opacity;
  SetDirtyFlag(DirtyOpacity);
  NotifyNodeObserver(QxNodeOpacityChanged);
}

// The product of the node's own opacity and its ancestors': 0.5 under a parent of 0.5 gives 0.25.
// The parent is asked first and refreshes itself on the way.
float CQXSceneNode::GetCompositeOpacity() {
  if (m_dirtyFlags & DirtyOpacity) {
    const float inherited = m_parent != nullptr ? m_parent->GetCompositeOpacity() : 1.0f;
    float value = inherited * m_opacity;
    // Cleared before the hook, so a hook that asks for the composite opacity gets the old stored
    // value instead of starting this calculation again.
    ClearDirtyFlag(DirtyOpacity);
    // The hook sees the new value before it is compared with the stored one: a node that answers
    // something other than the product must not keep a stale value because the product happens to
    // equal it.
    OnCompositeOpacityUpdated(value);
    if (std::fabs(value - m_compositeOpacity) >= FLT_EPSILON) {
      m_compositeOpacity = value;
      m_changedFlags |= DirtyOpacity;
    }
  }
  return m_compositeOpacity;
}

void CQXSceneNode::SetIndependentTransform(bool independent) {
  if (m_independentTransform == independent) return;
  if (m_transform != nullptr) {
    // Independent means directly under the system root. On the way back there is nothing to attach
    // to when the node has no parent; SetParent does that later.
    if (independent) {
      m_transform->SetParent(nullptr);
    } else if (m_parent != nullptr) {
      m_transform->SetParent(m_parent->m_transform.get());
    }
  }
  m_independentTransform = independent;
  // Opacity is marked too, because RefreshAppearance uploads the node's own opacity while it is
  // independent and the composite one otherwise.
  SetDirtyFlag(DirtyWorldTransform | DirtyOpacity);
}

// ---- Focus ----

CQXSceneNode* CQXSceneNode::FindFocusRoot() {
  // Starts at the node itself, so a focus root finds itself. Null when no ancestor is one either.
  for (CQXSceneNode* node = this; node != nullptr; node = node->m_parent)
    if (node->m_focusRoot) return node;
  return nullptr;
}

CQXSceneNode* CQXSceneNode::GetTopmostCamera() const {
  const auto find = [](const CQXSceneNode& node) -> CQXSceneNode* {
    // The last draw child is drawn on top, so the search runs backwards. It tests the camera's own
    // visible flag, not whether its ancestors are shown.
    for (auto it = node.m_drawChildren.rbegin(); it != node.m_drawChildren.rend(); ++it)
      if ((*it)->IsCameraKind() && (*it)->m_visible) return *it;
    return nullptr;
  };
  // Every pick through this node asks; a run of picks over a long child list asks the pick index.
  if (m_drawChildren.size() >= CQXScenePickIndex::kSmallestIndexedParent) {
    if (CQXScenePickIndex* index = CQXScenePickIndex::GetActive()) return index->RememberCamera(*this, find);
  }
  return find(*this);
}

// ---- Transform and bounds ----

bool CQXSceneNode::SetPosition(const glm::vec3& position) {
  // False when there is no transform or the transform does not accept the value. The node then
  // stays clean, so a rejected call costs no walk through the tree.
  if (m_transform == nullptr || !m_transform->SetPosition(position)) return false;
  SetDirtyFlag(DirtyLocalTransform);
  return true;
}

// The single-axis setters read the other two axes back and set all three. Without a transform they
// read the fallback value, and SetPosition then returns false.
bool CQXSceneNode::SetPositionX(float x) { return SetPosition(glm::vec3(x, GetPosition().y, GetPosition().z)); }
bool CQXSceneNode::SetPositionY(float y) { return SetPosition(glm::vec3(GetPosition().x, y, GetPosition().z)); }
bool CQXSceneNode::SetPositionZ(float z) { return SetPosition(glm::vec3(GetPosition().x, GetPosition().y, z)); }

bool CQXSceneNode::SetRotation(const glm::vec3& degrees) {
  if (m_transform == nullptr || !m_transform->SetRotation(degrees)) return false;
  SetDirtyFlag(DirtyLocalTransform);
  return true;
}

bool CQXSceneNode::SetRotationX(float degrees) {
  return SetRotation(glm::vec3(degrees, GetRotation().y, GetRotation().z));
}
bool CQXSceneNode::SetRotationY(float degrees) {
  return SetRotation(glm::vec3(GetRotation().x, degrees, GetRotation().z));
}
bool CQXSceneNode::SetRotationZ(float degrees) {
  return SetRotation(glm::vec3(GetRotation().x, GetRotation().y, degrees));
}

bool CQXSceneNode::SetScale(const glm::vec3& scale) {
  if (m_transform == nullptr || !m_transform->SetScale(scale)) return false;
  // The two world scales are cached apart from the matrix and need their own bits, which
  // SetDirtyFlag hands down to the descendants. Unlike a move, a new scale also asks for a layout
  // pass.
  SetDirtyFlag(DirtyLocalTransform | DirtyWorldScale | DirtyWorldSurfaceScale);
  InvalidateLayout(LayoutMeasure);
  return true;
}

bool CQXSceneNode::SetScaleX(float x) { return SetScale(glm::vec3(x, GetScale().y, GetScale().z)); }
bool CQXSceneNode::SetScaleY(float y) { return SetScale(glm::vec3(GetScale().x, y, GetScale().z)); }
bool CQXSceneNode::SetScaleZ(float z) { return SetScale(glm::vec3(GetScale().x, GetScale().y, z)); }

bool CQXSceneNode::SetPivot(const glm::vec3& pivot) {
  if (m_transform == nullptr || !m_transform->SetPivot(pivot)) return false;
  SetDirtyFlag(DirtyLocalTransform);
  return true;
}

bool CQXSceneNode::SetOrientation(const glm::quat& orientation) {
  if (m_transform == nullptr || !m_transform->SetOrientation(orientation)) return false;
  SetDirtyFlag(DirtyLocalTransform);
  return true;
}

bool CQXSceneNode::SetOrientation(float xDegrees, float yDegrees, float zDegrees) {
  // glm expects Euler angles in radians here, so 180 degrees goes in as about 3.1416.
  return SetOrientation(glm::quat(glm::radians(glm::vec3(xDegrees, yDegrees, zDegrees))));
}

// The reference points into the transform, or at a constant when there is none. Do not hold it
// across SetTransformSystem, which replaces the transform.
const glm::vec3& CQXSceneNode::GetPosition() const {
  return m_transform != nullptr ? m_transform->GetPosition() : kZero;
}
const glm::vec3& CQXSceneNode::GetRotation() const {
  return m_transform != nullptr ? m_transform->GetRotation() : kZero;
}
const glm::vec3& CQXSceneNode::GetScale() const { return m_transform != nullptr ? m_transform->GetScale() : kOne; }
const glm::vec3& CQXSceneNode::GetPivot() const { return m_transform != nullptr ? m_transform->GetPivot() : kZero; }
const glm::quat& CQXSceneNode::GetOrientation() const {
  return m_transform != nullptr ? m_transform->GetOrientation() : kNoRotation;
}

const glm::mat4& CQXSceneNode::GetLocalMatrix() const {
  return m_transform != nullptr ? m_transform->GetLocalMatrix() : kIdentity;
}

// An independent transform hangs under the system root, so its local matrix already is its world
// matrix. Unlike GetWorldMatrix this changes no flags.
const glm::mat4& CQXSceneNode::GetDrawWorldMatrix() const {
  if (m_transform == nullptr) return kIdentity;
  return m_independentTransform ? m_transform->GetLocalMatrix() : m_transform->GetWorldMatrix();
}

const glm::mat4& CQXSceneNode::GetWorldMatrix() {
  const glm::mat4& world = GetDrawWorldMatrix();
  // The matrix is returned either way; the bit decides whether the masks are moved along and the
  // change is recorded for Update.
  if (m_dirtyFlags & DirtyWorldTransform) {
    ClearDirtyFlag(DirtyWorldTransform);
    // Computing this matrix brought the ancestors' up to date.
    if (!m_independentTransform && m_parent != nullptr) m_parent->ClearDirtyFlagUpward(DirtyWorldTransform);
    m_changedFlags |= DirtyWorldTransform;
    for (const auto& mask : m_masks) mask->UpdateMatrix(world);
  }
  return world;
}

// Multiplies the scales axis by axis up the parents: (0.5, 3, 1) under (2, 2, 1) gives (1, 6, 1).
// Rotation is left out, and an independent transform still takes its parent's scale.
glm::vec3 CQXSceneNode::GetWorldScale() {
  if (m_dirtyFlags & DirtyWorldScale) {
    glm::vec3 scale = GetScale();
    if (m_parent != nullptr) scale *= m_parent->GetWorldScale();
    ClearDirtyFlag(DirtyWorldScale);
    if (QxDiffers(scale, m_worldScale)) {
      m_worldScale = scale;
      m_changedFlags |= DirtyWorldScale;
    }
  }
  return m_worldScale;
}

glm::vec3 CQXSceneNode::GetWorldSurfaceScale() {
  if (m_dirtyFlags & DirtyWorldSurfaceScale) {
    glm::vec3 scale = GetScale();
    // Near the top of the tree, with no parent or directly under the root, a render target's scale
    // replaces what the parents would give. A node of scale 1 with a target of scale 2 gets (2, 2,
    // 1). Deeper nodes go by their parents even if they have a target.
    if (m_renderTarget != nullptr && (m_parent == nullptr || m_parent->m_parent == nullptr)) {
      scale.x *= m_renderTarget->GetScaleX();
      scale.y *= m_renderTarget->GetScaleY();
    } else if (m_parent != nullptr) {
      scale *= m_parent->GetWorldSurfaceScale();
    }
    ClearDirtyFlag(DirtyWorldSurfaceScale);
    if (QxDiffers(scale, m_worldSurfaceScale)) {
      m_worldSurfaceScale = scale;
      m_changedFlags |= DirtyWorldSurfaceScale;
    }
  }
  return m_worldSurfaceScale;
}

const CQXAABB& CQXSceneNode::GetLocalBoundingBox() {
  if (m_dirtyFlags & DirtyLocalBoundingBox) {
    CQXAABB box;
    // Tells UniteChildBoxes whether box holds something yet, so that an empty box is not mistaken
    // for one at the origin.
    bool any = false;
    if (m_mesh != nullptr && m_mesh->GetBoundingBox().IsValid()) {
      box = m_mesh->GetBoundingBox();
      any = true;
    }
    UniteChildBoxes(box, any);
    m_localBoundingBox = box;
    ClearDirtyFlag(DirtyLocalBoundingBox);
    // Recorded without comparing old and new, so the hook may run for a box that came out the
    // same.
    m_changedFlags |= DirtyLocalBoundingBox;
  }
  return m_localBoundingBox;
}

const CQXAABB& CQXSceneNode::GetWorldBoundingBox() {
  if (m_dirtyFlags & DirtyWorldBoundingBox) {
    // A copy, because Transform changes it in place and the cached local box must stay in local
    // units. It covers the mesh and the children.
    CQXAABB box = GetLocalBoundingBox();
    box.Transform(GetWorldMatrix());
    m_worldBoundingBox = box;
    ClearDirtyFlag(DirtyWorldBoundingBox);
    m_changedFlags |= DirtyWorldBoundingBox;
  }
  return m_worldBoundingBox;
}

bool CQXSceneNode::IntersectsNode(CQXSceneNode& other) {
  return GetWorldBoundingBox().Intersects(other.GetWorldBoundingBox());
}

// ---- Drawing ----

void CQXSceneNode::SetMesh(const std::shared_ptr<CQXMesh>& mesh) {
  // A plain mesh ends the nine-patch state. RebuildNinePatchMesh therefore stores its result in
  // m_mesh directly; going through SetMesh would drop the regions the next rebuild needs.
  m_ninePatch.reset();
  m_ninePatchBitmap.reset();
  SetDirtyFlag(DirtyGeometry);
  m_mesh = mesh;
}

bool CQXSceneNode::SetQuadMeshFromSize() {
  CQXMeshFactory* factory = MeshFactory();
  std::shared_ptr<CQXMesh> mesh = factory != nullptr ? factory->CreateQuadMesh(true, glm::vec2(m_size)) : nullptr;
  // On failure the node keeps the mesh it had.
  if (mesh == nullptr) return false;
  SetMesh(mesh);
  return true;
}

void CQXSceneNode::SetMeshMatrix(const glm::mat4& matrix) {
  // Raises the draw revision but sets no dirty bit, so the node's cached boxes are not recomputed
  // on account of this call.
  ++m_drawRevision;
  if (m_mesh != nullptr) m_mesh->SetMatrix(matrix);
}

bool CQXSceneNode::SetNinePatchBitmap(const std::shared_ptr<CQXBitmap>& bitmap) {
  // Checked before anything is replaced: after a refusal the node still shows what it showed
  // before.
  if (!CQXNPatchRegions::IsValidBitmap(bitmap)) {
    QX_LOG(kSceneNodeTag, CQXLogSeverity::Error, "Invalid bitmap provided to n-patch node [%s]", m_name.GetCString());
    return false;
  }
  m_mesh.reset();
  m_ninePatchBitmap = bitmap;
  m_ninePatch = std::make_unique<CQXNPatchRegions>();
  // The regions have to be computed first, since the mesh below is built from them.
  m_ninePatch->Compute(bitmap);
  RebuildNinePatchMesh();
  return true;
}

void CQXSceneNode::RebuildNinePatchMesh() {
  if (!IsNinePatch()) return;
  // A node that has no size yet shows the bitmap at its own size, the size Init then gives it:
  // a mesh built for no size would stay invisible.
  glm::vec3 size = m_size;
  // With no width and height set, a bitmap of 64 by 32 gives the size (64, 32, 0.1). The local
  // copy is used, so m_size itself stays unset.
  if (std::fabs(size.x) < FLT_EPSILON && std::fabs(size.y) < FLT_EPSILON)
    size = glm::vec3(static_cast<float>(m_ninePatchBitmap->GetWidth()),
                     static_cast<float>(m_ninePatchBitmap->GetHeight()), kNinePatchDepth);
  // The border keeps its pixel size where the node lands on the surface.
  const glm::vec3 scale = GetWorldSurfaceScale();
  std::shared_ptr<CQXMesh> mesh = CQXNPatchMesh::Create(*m_ninePatch, m_ninePatchBitmap, glm::vec2(scale), size);
  if (mesh != nullptr) {
    // The builder's box leaves out the bitmap's scale to the node's size, which its matrix holds:
    // the node's bounds (picking, clipping) need the box the mesh is drawn in.
    const glm::vec3 bitmapScale = CQXNPatchMesh::GetBitmapScale(m_ninePatchBitmap, size);
    // Both corners are scaled about the origin: with a bitmap scale of 2, a corner built at 10
    // moves to 20.
    const CQXAABB& built = mesh->GetBoundingBox();
    mesh->SetBoundingBox(CQXAABB(built.GetMin() * bitmapScale, built.GetMax() * bitmapScale));
  }
  SetDirtyFlag(DirtyGeometry);
  m_mesh = mesh;
}

void CQXSceneNode::ClearNinePatch() {
  m_ninePatch.reset();
  m_ninePatchBitmap.reset();
  // A quad of the node's size: a unit quad would show the node one unit large until its size
  // changed again.
  const glm::vec2 size = IsZero(m_size) ? glm::vec2(1.0f) : glm::vec2(m_size);
  CQXMeshFactory* factory = MeshFactory();
  SetMesh(factory != nullptr ? factory->CreateQuadMesh(true, size) : nullptr);
}

void CQXSceneNode::OnWorldSurfaceScaleChangedInternal() {
  // Update calls this after it has cleared the node's bits, so the ones set by the rebuild stay
  // for the next Update.
  if (IsNinePatch()) RebuildNinePatchMesh();
}

void CQXSceneNode::SetMaterial(const std::shared_ptr<CQXMaterial>& material, int32_t index) {
  if (index < 0) return;
  SetDirtyFlag(DirtySubtree);
  // Grows the list up to index and leaves null in the gap: index 2 on an empty list gives three
  // entries, of which 0 and 1 are null. A negative index was ignored above.
  if (m_materials.size() <= static_cast<size_t>(index)) m_materials.resize(static_cast<size_t>(index) + 1);
  m_materials[static_cast<size_t>(index)] = material;
}

std::shared_ptr<CQXMaterial> CQXSceneNode::GetMaterial(int32_t index) const {
  return index >= 0 && static_cast<size_t>(index) < m_materials.size() ? m_materials[static_cast<size_t>(index)]
                                                                       : nullptr;
}

const std::shared_ptr<CQXMaterial>& CQXSceneNode::GetDrawMaterial() const {
  // The method returns a reference, so the answer for an empty list needs an object that outlives
  // the call.
  static const std::shared_ptr<CQXMaterial> none;
  return m_materials.empty() ? none : m_materials.front();
}

const std::shared_ptr<IQXUniformBufferObject>& CQXSceneNode::GetUniformBuffer() {
  // Created on first use. Without a factory it stays null and the next call tries again, so
  // callers must test the result.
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
  // A mask changes which entries the node adds to the draw list but sets no dirty bit. Without the
  // wake, a draw parent that has marked the node quiet would go on skipping it.
  WakeDrawChain();
}

CQXMask* CQXSceneNode::GetMask(int32_t index) {
  // Called for its side effect: if the world transform changed, it moves the masks to the new
  // matrix before one is handed out. GetDrawMask is const and gives the mask as it stands.
  GetWorldMatrix();
  return index >= 0 && index < GetMaskCount() ? m_masks[static_cast<size_t>(index)].get() : nullptr;
}

const CQXMask* CQXSceneNode::GetDrawMask(int32_t index) const {
  return index >= 0 && index < GetMaskCount() ? m_masks[static_cast<size_t>(index)].get() : nullptr;
}

void CQXSceneNode::AddEffect(const std::shared_ptr<IQXDrawListEffect>& effect) {
  // Null and an effect the node already holds are ignored, so one effect is not drawn twice.
  if (effect == nullptr || std::find(m_effects.begin(), m_effects.end(), effect) != m_effects.end()) return;
  m_effects.push_back(effect);
  WakeDrawChain();
  // Drawing with effects starts from the effect's own camera, not from the parents' matrices.
  // RemoveEffect leaves this setting as it is, even when the last effect goes.
  SetIndependentTransform(true);
}

void CQXSceneNode::RemoveEffect(const std::shared_ptr<IQXDrawListEffect>& effect) {
  const auto found = std::find(m_effects.begin(), m_effects.end(), effect);
  if (found == m_effects.end()) return;
  m_effects.erase(found);
  WakeDrawChain();
}

void CQXSceneNode::SetRenderTarget(const std::shared_ptr<CQXRenderTarget>& target) {
  m_renderTarget = target;
  WakeDrawChain();
}

std::shared_ptr<IQXDrawListEffect> CQXSceneNode::GetEffect(int32_t index) const {
  return index >= 0 && index < GetEffectCount() ? m_effects[static_cast<size_t>(index)] : nullptr;
}

void CQXSceneNode::SetCustomProperty(int32_t key, const CQXVariant& value) {
  for (const std::shared_ptr<IQXDrawListEffect>& effect : m_effects) effect->SetCustomValue(key, value);
  ApplyCustomProperty(key, value);
}

void CQXSceneNode::BindEffectsToTrack(const CQXString& trackName, int32_t trackId) {
  for (const std::shared_ptr<IQXDrawListEffect>& effect : m_effects) effect->BindToTrack(trackName, trackId);
}

void CQXSceneNode::EnableClipping() {
  // A switch, not a counter: after two calls to EnableClipping a single DisableClipping turns it
  // off.
  if (m_clippingEnabled) return;
  SetDirtyFlag(DirtyWorldTransform);
  m_clippingEnabled = true;
}

void CQXSceneNode::DisableClipping() {
  if (!m_clippingEnabled) return;
  SetDirtyFlag(DirtyWorldTransform);
  m_clippingEnabled = false;
}

void CQXSceneNode::SetSize(const glm::vec3& size, bool requestLayout) {
  if (!QxDiffers(size, m_size)) return;
  if (m_mesh != nullptr) {
    glm::mat4 matrix = m_mesh->GetMatrix();
    // Writes the scale cells alone, so a translation in the matrix stays.
    matrix[0][0] = size.x;
    matrix[1][1] = size.y;
    matrix[2][2] = size.z;
    m_mesh->SetMatrix(matrix);
    const glm::vec3 translation(matrix[3]);
    // The box starts at the matrix's translation: (10, 0, 0) with size (200, 100, 1) gives a box
    // from (10, 0, 0) to (210, 100, 1). This holds for a mesh whose vertices span 0 to 1, as a
    // quad scaled by its matrix does.
    m_mesh->SetBoundingBox(CQXAABB(translation, translation + size));
    SetDirtyFlag(DirtyGeometry);
  }
  m_size = size;
  // After m_size is stored, because the rebuild reads it. It replaces the mesh stretched above,
  // whose borders would be stretched as well.
  if (IsNinePatch()) RebuildNinePatchMesh();
  if (requestLayout) InvalidateLayout(LayoutMeasure);
  OnSizeChangedInternal();
}

void CQXSceneNode::OnSizeChangedInternal() {
  OnSizeChanged();
  NotifyNodeObserver(QxNodeSizeChanged);
}

void CQXSceneNode::RefreshAppearance() {
  const std::shared_ptr<IQXUniformBufferObject>& uniforms = GetUniformBuffer();
  if (uniforms != nullptr) {
    // An independent node is drawn with its own opacity and does not take on its parents'.
    const float alpha = m_independentTransform ? m_opacity : m_compositeOpacity;
    uniforms->SetUniform(CQXUniformName::Get(CQXUniformName::QxAlpha), QX_UNIFORM_FLOAT, 1, &alpha);
    const glm::mat4& world = GetDrawWorldMatrix();
    for (const auto& mask : m_masks) mask->UpdateMatrix(world);
  }
  for (const auto& effect : m_effects) effect->ApplyParameters();
  OnAppearanceRefreshed();
}

// Opens the node's drawing state from the outside in: target, clip, mask. AppendEndEntries closes
// it in the reverse order; a new state needs its entry in both, at mirrored places.
void CQXSceneNode::AppendBeginEntries(CQXDrawList& drawList, bool withoutClear) {
  if (m_renderTarget != nullptr)
    drawList.Add(withoutClear ? CQXDrawList::PushRenderTargetWithoutClear : CQXDrawList::PushRenderTarget, this);
  if (m_clippingEnabled) drawList.Add(CQXDrawList::PushClipBox, this);
  if (!m_masks.empty()) drawList.Add(CQXDrawList::DrawMaskedNode, this);
  AppendOwnDrawing(drawList);
}

void CQXSceneNode::AppendOwnDrawing(CQXDrawList& drawList) {
  if (!HasMeshAndMaterial()) return;
  // A masked node is framed by DrawMaskedNode before it and PopMaskBlendMode after its children,
  // so it pushes no blend mode of its own.
  if (!m_masks.empty()) {
    drawList.Add(CQXDrawList::DrawNode, this);
  } else {
    drawList.Add(CQXDrawList::PushBlendMode, this);
    drawList.Add(CQXDrawList::DrawNode, this);
    drawList.Add(CQXDrawList::PopBlendMode);
  }
}

void CQXSceneNode::AppendEndEntries(CQXDrawList& drawList) {
  if (!m_masks.empty()) drawList.Add(CQXDrawList::PopMaskBlendMode, this);
  if (m_clippingEnabled) drawList.Add(CQXDrawList::PopClip, this);
  if (m_renderTarget != nullptr) drawList.Add(CQXDrawList::PopRenderTarget, this);
}

// Adds the draw children in order and opens a matrix section at the first visible camera. For a
// camera, A, the last adjustment layer and B the list gets: push, camera matrix, the camera, A,
// the layer, pop, B. So B is drawn without the camera. A filter lets just that one camera open a
// section.
void CQXSceneNode::AppendDrawChildren(CQXDrawList& drawList, const CQXSceneNode* cameraFilter) {
  bool sectionOpen = false;
  VisitDrawChildren(drawList, cameraFilter, [&](CQXSceneNode* child) {
    const bool camera = child->IsCameraKind() && child->m_visible && (cameraFilter == nullptr || cameraFilter == child);
    if (camera) {
      // One push per section: a further camera sets its matrix inside the open one, so a single
      // pop is enough.
      if (!sectionOpen) drawList.Add(CQXDrawList::PushMatrix);
      sectionOpen = true;
      AppendCameraMatrix(drawList, child);
    }
    child->BuildDrawList(drawList, cameraFilter);
    if (child == m_lastAdjustmentLayer && sectionOpen) {
      drawList.Add(CQXDrawList::PopMatrix);
      sectionOpen = false;
    }
    // The visitor does not judge whether the child added anything; VisitDrawChildren finds that
    // out from the size of the list.
    return true;
  });
  if (sectionOpen) drawList.Add(CQXDrawList::PopMatrix);
}

// Calls visit for the draw children in order. Without a child order each one is visited. With one,
// a full walk first finds the children that add nothing, and later walks go through the set of the
// others, so a long list of quiet children costs nothing.
void CQXSceneNode::VisitDrawChildren(CQXDrawList& drawList, const CQXSceneNode* cameraFilter,
                                     const std::function<bool(CQXSceneNode*)>& visit) {
  // Builds child; true when its entries were empty and stay so until a dirty bit or a wake
  // reaches it. A camera or an adjustment layer is visited for the sections around it, and a
  // filter on the cameras may have left out what a build without one adds.
  const auto buildQuiet = [&](CQXSceneNode* child) {
    // Dirty bits climb the tree parents, which for this child do not lead through this node
    // directly. The count is raised before it is read below, so the child can still be quiet here,
    // while the builds around this node see a change and are not.
    if (child->m_parent != this) ++ChildOrder::unsettledBuilds;
    const size_t entries = drawList.GetSize();
    const uint64_t unsettled = ChildOrder::unsettledBuilds;
    const uint64_t wakes = ChildOrder::wakes;
    // visit stands first in the chain, so the child is built in any case; the tests behind it only
    // judge the result.
    return visit(child) && cameraFilter == nullptr && drawList.GetSize() == entries &&
           ChildOrder::unsettledBuilds == unsettled && ChildOrder::wakes == wakes && child->m_dirtyFlags == 0 &&
           !child->IsCameraKind() && !IsAdjustmentLayer(*child);
  };
  const auto walkFrom = [&](size_t first) {
    for (size_t i = first; i < m_drawChildren.size(); ++i) buildQuiet(m_drawChildren[i]);
  };
  if (m_childOrder == nullptr) {
    walkFrom(0);
    return;
  }
  ChildOrder& order = *m_childOrder;
  if (order.drawAll) {
    // What the walk finds describes the list only when neither the list nor what its children
    // draw changed meanwhile.
    const uint64_t changes = order.drawListChanges;
    // Compared again after the loop. If building a child changed the list or woke a node, the
    // findings are thrown away and the next build walks the whole list again.
    const uint64_t wakes = ChildOrder::wakes;
    std::vector<CQXSceneNode*> quiet;
    for (size_t i = 0; i < m_drawChildren.size(); ++i) {
      if (buildQuiet(m_drawChildren[i])) quiet.push_back(m_drawChildren[i]);
    }
    if (order.drawListChanges != changes || ChildOrder::wakes != wakes) return;
    order.drawAll = false;
    // Tested again, because building a later child may have dirtied one that was found quiet
    // earlier.
    for (CQXSceneNode* child : quiet) child->m_drawQuiet = child->m_dirtyFlags == 0;
    for (CQXSceneNode* child : m_drawChildren) {
      // The children are walked in key order, so each belongs at the end of the set, and the hint
      // avoids a search.
      if (!child->m_drawQuiet) order.toDraw.insert(order.toDraw.end(), child);
    }
    return;
  }
  bool started = false;
  bool dealt = false;
  int64_t last = 0;
  std::vector<CQXSceneNode*> built;
  while (!order.drawAll) {
    // Searched by key in each round, because building a child may add to or take from the set and
    // invalidate a kept iterator. With keys 10 and 30 in the set, a 20 added while 10 is built
    // comes next; a 5 added then is not visited in this walk.
    const auto next = started ? order.toDraw.upper_bound(last) : order.toDraw.begin();
    if (next == order.toDraw.end()) return;
    CQXSceneNode* child = *next;
    last = child->m_drawKey;
    started = true;
    built.push_back(child);
    const uint64_t keysDealt = order.drawKeysDealt;
    const bool quiet = buildQuiet(child);
    // New keys were dealt while the child was built, so last no longer marks a place in the order.
    // The set is given up and the rest is found through built.
    if (order.drawKeysDealt != keysDealt) {
      dealt = true;
      order.GiveUpDraws(*this);
    } else if (quiet && !order.drawAll && child->m_drawParent == this) {
      // The test above also asks whether this node still draws the child, since building it may
      // have moved it to another list.
      order.toDraw.erase(child);
      child->m_drawQuiet = true;
    }
  }
  // Given up on the way: the rest of the list is walked, from the last child built on; or, when
  // the keys were dealt again meanwhile and name no place any more, all but those built.
  if (dealt) {
    for (size_t i = 0; i < m_drawChildren.size(); ++i) {
      if (std::find(built.begin(), built.end(), m_drawChildren[i]) == built.end()) buildQuiet(m_drawChildren[i]);
    }
    return;
  }
  // The draw children stand in rising key order, so the place can be found by halving: with keys
  // 10, 20, 30, 40 and last at 20 the walk goes on at index 2.
  const auto rest = std::upper_bound(m_drawChildren.begin(), m_drawChildren.end(), last,
                                     [](int64_t key, const CQXSceneNode* child) { return key < child->m_drawKey; });
  walkFrom(started ? static_cast<size_t>(rest - m_drawChildren.begin()) : 0);
}

void CQXSceneNode::AppendCameraMatrix(CQXDrawList& drawList, CQXSceneNode* camera) {
  // When this node or the camera has a render target, the camera's matrix replaces the current
  // one; otherwise it is multiplied onto the matrix of the surrounding section.
  if (m_renderTarget != nullptr || camera->m_renderTarget != nullptr) {
    drawList.Add(CQXDrawList::LoadCameraMatrix, camera);
    // Applies just to a node directly below the root of the tree.
    if (m_parent != nullptr && m_parent->m_parent == nullptr) drawList.Add(CQXDrawList::ReprojectClip, camera);
  } else {
    drawList.Add(CQXDrawList::MultiplyCameraMatrix, camera);
  }
}

// Adds one full pass for each enabled effect: the children are drawn into the effect's target,
// then the effect is drawn. Two enabled effects build the children twice. False means none was
// enabled and nothing was added, and the caller then draws the node as a plain one.
bool CQXSceneNode::AppendEffectEntries(CQXDrawList& drawList, const CQXSceneNode* cameraFilter) {
  bool anyEnabled = false;
  for (const auto& effect : m_effects) {
    if (!effect->IsEnabled()) continue;
    anyEnabled = true;
    // The effect's camera stands outside the tree, where no update walk reaches it.
    if (auto* camera = dynamic_cast<CQXAbstractCameraSceneNode*>(effect->GetCameraNode())) camera->UpdateMatrices();
    drawList.Add(CQXDrawList::PushMatrix);
    drawList.Add(CQXDrawList::LoadCameraMatrix, effect->GetCameraNode());
    if (!m_drawChildren.empty()) {
      drawList.Add(CQXDrawList::PushEffectRenderTarget, this);
      for (CQXSceneNode* child : m_drawChildren) child->BuildDrawList(drawList, cameraFilter);
      drawList.Add(CQXDrawList::PopEffectRenderTarget, this);
    }
    drawList.Add(CQXDrawList::DrawEffects, this);
    if (m_renderTarget != nullptr) drawList.Add(CQXDrawList::PushRenderTargetWithoutClear, this);
    if (m_clippingEnabled) drawList.Add(CQXDrawList::PushClipBox, this);
    if (!m_masks.empty()) drawList.Add(CQXDrawList::DrawMaskedNode, this);
    // The effect's camera matrix is dropped before the node's own mesh is drawn, so the mesh is
    // placed by the surrounding matrix.
    drawList.Add(CQXDrawList::PopMatrix);
    drawList.Add(CQXDrawList::PushBlendMode, this);
    if (HasMeshAndMaterial()) drawList.Add(CQXDrawList::DrawNode, this);
    drawList.Add(CQXDrawList::PopBlendMode, this);
  }
  return anyEnabled;
}

void CQXSceneNode::BuildDrawList(CQXDrawList& drawList, const CQXSceneNode* cameraFilter) {
  // Ends the walk for the whole draw subtree, including children whose tree parent is elsewhere.
  // An opacity of 0.2 under a parent of 0.1 gives 0.02, below the limit of 0.03, and adds no
  // entry.
  if (!IsCompositeVisible() || GetCompositeOpacity() <= kInvisibleOpacity) return;
  // Whether an effect is enabled is asked anew at each build. Raising the count keeps this node,
  // and the nodes it is drawn in, from being marked quiet and skipped.
  if (!m_effects.empty()) ++ChildOrder::unsettledBuilds;
  if (m_effects.empty()) {
    AppendBeginEntries(drawList, false);
    AppendDrawChildren(drawList, cameraFilter);
  } else if (!AppendEffectEntries(drawList, cameraFilter)) {
    // Every effect is switched off: the node and its subtree draw as without them, into a target
    // the effects may have drawn into before.
    AppendBeginEntries(drawList, true);
    AppendDrawChildren(drawList, cameraFilter);
  }
  AppendEndEntries(drawList);
}

// ---- Builders ----

bool CQXSceneNodeBuilder::MakeTexturedNode(CQXSceneNode& node, const std::shared_ptr<CQXAssetTextureBase>& texture,
                                           float width, float height) {
  CQXMeshFactory* factory = MeshFactory();
  std::shared_ptr<CQXMesh> mesh =
      factory != nullptr ? factory->CreateQuadMesh(true, glm::vec2(width, height)) : nullptr;
  // Checked before the node is touched, so a failure leaves its old mesh and material in place.
  if (mesh == nullptr) {
    QX_LOG("CQXSceneNodeBuilder", CQXLogSeverity::Error, "No quad mesh for a textured node [%s]",
           node.GetName().GetCString());
    return false;
  }
  auto material = std::make_shared<CQXMaterial>();
  material->SetTexture(0, texture);
  // A material without a program draws nothing: take the one textured quads use everywhere.
  material->SetShaderProgram(QxSystemAssets::PROGRAM_3D_RGB.GetSystemAsset());
  node.SetMaterial(material, 0);
  // Also ends a nine-patch the node may have shown before.
  node.SetMesh(mesh);
  return true;
}

bool CQXSceneNodeBuilder::MakeTexturedNode(CQXSceneNode& node, const std::shared_ptr<CQXAssetTextureBase>& texture) {
  // A null texture is not refused here: it gives a quad of 0 by 0. The overloads that take a name
  // stop earlier when they get no texture.
  const float width = texture != nullptr ? static_cast<float>(texture->GetWidth()) : 0.0f;
  const float height = texture != nullptr ? static_cast<float>(texture->GetHeight()) : 0.0f;
  return MakeTexturedNode(node, texture, width, height);
}

namespace {

// The managed texture asset of that name, loaded and added when the manager does not have it yet.
std::shared_ptr<CQXAssetTextureBase> ManagedTexture(const CQXString& name) {
  IQXAssetServices* services = IQXAssetServices::GetInstance();
  CQXAssetManager* manager = services != nullptr ? services->GetAssetManager() : nullptr;
  if (manager != nullptr && !name.IsEmpty()) {
    // An asset of that name that is not a texture does not count, and the code goes on to create
    // one.
    if (auto held = QxAssetCast<CQXAssetTextureBase>(manager->GetAsset(name))) return held;
    std::shared_ptr<CQXAssetTextureBase> texture = CQXTextureFactory::CreateTexture(name);
    // Each step has to succeed before the next is tried. The name is set before the texture is
    // added, so that the manager can find it under that name next time; a texture it does not take
    // is not returned.
    if (texture != nullptr && texture->IsLoaded() && texture->SetName(name) && manager->AddAsset(texture))
      return texture;
  }
  // A missing picture is the data's fault, not the program's: the node stays without it.
  QX_LOG("CQXSceneNodeBuilder", CQXLogSeverity::Error, "Failed to load and add texture asset [%s] to asset management.",
         name.GetCString());
  return nullptr;
}

}  // namespace

bool CQXSceneNodeBuilder::MakeTexturedNode(CQXSceneNode& node, const CQXString& textureName) {
  std::shared_ptr<CQXAssetTextureBase> texture = ManagedTexture(textureName);
  // Without a texture the node is left as it was, and ManagedTexture has already logged the
  // reason.
  return texture != nullptr && MakeTexturedNode(node, texture);
}

bool CQXSceneNodeBuilder::MakeTexturedNode(CQXSceneNode& node, const CQXString& textureName, float width,
                                           float height) {
  std::shared_ptr<CQXAssetTextureBase> texture = ManagedTexture(textureName);
  // The given width and height set the quad's size in place of the texture's own, so the picture
  // is stretched to fit.
  return texture != nullptr && MakeTexturedNode(node, texture, width, height);
}
