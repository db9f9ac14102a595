#pragma once
// Scene nodes: the retained tree the engine draws, and the targets that input events are routed
// through.
//
// A node owns its children in order and keeps the order it draws them in; it hands out a shared
// weak handle (CQXSceneNodeProxy) that others hold instead of a pointer and that is cleared when
// the node goes.
//
// Per-frame work is bounded by 16-bit dirty flags (see SetDirtyFlag): each cached value (composite
// visibility and opacity, world scales, bounding boxes) is recomputed only under its own bit, and
// Update descends only into children that carry a bit.
//
// A node reaches its transform through a CQXTransform handle in the transform system whose owner
// slot SetTransformSystem names; until then it draws at the identity.
//
// Threads: the main thread only; nothing is locked. The proxy may be read on any thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/QxString.h"
#include "render/QxAABB.h"
#include "renderer/QxDrawList.h"
#include "signal/QxEventTarget.h"

class CQXAssetTextureBase;
class CQXSceneNode;
class CQXTransform;
class CQXTransformSystem;

// The shared cell that names a node, null once the node is being destroyed.
class CQXSceneNodeProxy {
 public:
  explicit CQXSceneNodeProxy(CQXSceneNode* node) : m_node(node) {}
  CQXSceneNode* GetNode() const { return m_node.load(std::memory_order_acquire); }

 private:
  friend class CQXSceneNode;
  std::atomic<CQXSceneNode*> m_node;
};

class CQXSceneNode : public CQXEventTarget, public IQXDrawListNode {
 public:
  // Bits of the dirty, changed and update flags.
  enum DirtyBits : uint16_t {
    DirtySubtree = 0x001,
    DirtyVisibility = 0x002,
    DirtyOpacity = 0x004,
    DirtyLocalTransform = 0x008,
    DirtyWorldTransform = 0x010,
    DirtyAppearance = 0x020,
    DirtyWorldBoundingBox = 0x040,
    DirtyGeometry = 0x080,  // a trigger: never stays set
    DirtyWorldSurfaceScale = 0x100,
    DirtyWorldScale = 0x200,
    DirtyLocalBoundingBox = 0x400,
    DirtyAll = 0x77F,
  };
  // Class bits; a class ORs its own into 0x01.
  enum KindBits : uint8_t {
    KindNode = 0x01,
    KindCamera = 0x03,
    KindAdjustmentLayer = 0x05,
  };

  explicit CQXSceneNode(const CQXString& name = CQXString());
  // Detaches from a parent that still owns it (logged), then destroys the children.
  ~CQXSceneNode() override;

  const CQXString& GetName() const { return m_name; }
  void SetName(const CQXString& name) { m_name = name; }
  CQXSceneNode* GetParent() const { return m_parent; }
  const std::shared_ptr<CQXSceneNodeProxy>& GetProxy() const { return m_proxy; }
  uint8_t GetKindFlags() const { return m_kindFlags; }

  // Gives the node a transform in the system kept in slot (null or the current slot: nothing).
  // Not applied to children: every creator of nodes sets it per node.
  void SetTransformSystem(std::unique_ptr<CQXTransformSystem>* slot);
  // Null until SetTransformSystem.
  CQXTransform* GetTransform() const { return m_transform.get(); }

  // ---- Tree ----
  // Appends child (which must have no parent, not be this node or one of its ancestors) to the
  // children and the draw order; returns it, or null (logged) when refused, the caller then
  // keeping the child.
  CQXSceneNode* AddChild(std::unique_ptr<CQXSceneNode>&& child);
  // Detaches child from this node and hands it back; empty, with nothing changed, when child is
  // not a child of this node.
  std::unique_ptr<CQXSceneNode> RemoveChild(CQXSceneNode* child);
  size_t GetChildCount() const { return m_children.size(); }
  // Null when index is out of range.
  CQXSceneNode* GetChild(int32_t index) const;
  // -1 when node is not a child (also for null).
  int32_t IndexOfChild(const CQXSceneNode* node) const;
  // The children in the order they are drawn; null when index is out of range.
  CQXSceneNode* GetDrawChild(int32_t index) const;
  size_t GetDrawChildCount() const { return m_drawChildren.size(); }
  // Whether a is a proper ancestor of b.
  static bool IsAncestorOf(const CQXSceneNode* a, const CQXSceneNode* b);

  // ---- Flags ----
  // Marks mask dirty here and spreads what follows from it to the children and the ancestors.
  void SetDirtyFlag(uint16_t mask);
  void ClearDirtyFlag(uint16_t mask) { m_dirtyFlags = static_cast<uint16_t>(m_dirtyFlags & ~mask); }
  void MarkAllDirty();
  uint16_t GetDirtyFlags() const { return m_dirtyFlags; }
  uint16_t GetChangedFlags() const { return m_changedFlags; }
  uint16_t GetUpdateFlags() const { return m_updateFlags; }
  // Recomputes what is dirty here, then updates the children that carry a bit.
  void Update();

  // ---- Visibility and opacity ----
  void Show();
  void Hide();
  void SetVisibility(bool visible) { visible ? Show() : Hide(); }
  bool IsVisible() const { return m_visible; }
  bool IsCompositeVisible();
  void SetOpacity(float opacity);
  float GetOpacity() const { return m_opacity; }
  float GetCompositeOpacity();
  // A node with an independent transform follows neither its parent's transform nor its opacity.
  void SetIndependentTransform(bool independent);
  bool IsIndependentTransform() const { return m_independentTransform; }

  // ---- Transform and bounds ----
  // Each marks the local transform dirty when the value changed (the scale also the world
  // scales); false without a transform or change.
  bool SetPosition(const glm::vec3& position);
  bool SetRotation(const glm::vec3& degrees);
  bool SetScale(const glm::vec3& scale);
  // The identity without a transform.
  const glm::mat4& GetLocalMatrix() const;
  // Also hands the matrix to every mask.
  const glm::mat4& GetWorldMatrix();
  glm::vec3 GetWorldScale();
  const CQXAABB& GetLocalBoundingBox();
  const CQXAABB& GetWorldBoundingBox();
  // Whether the two world bounding boxes overlap or touch.
  bool IntersectsNode(CQXSceneNode& other);

  // ---- Drawing ----
  // Dirties the geometry before storing, so the dirty hooks still see the old mesh.
  void SetMesh(const std::shared_ptr<CQXMesh>& mesh);
  const std::shared_ptr<CQXMesh>& GetMesh() const { return m_mesh; }
  // Installs the render system's quad scaled to the node's size; false without one.
  bool SetQuadMeshFromSize();
  // Copies matrix into the mesh, when there is one.
  void SetMeshMatrix(const glm::mat4& matrix);
  // The list grows with empty entries up to index.
  void SetMaterial(const std::shared_ptr<CQXMaterial>& material, int32_t index = 0);
  std::shared_ptr<CQXMaterial> GetMaterial(int32_t index) const;
  int32_t GetMaterialCount() const { return static_cast<int32_t>(m_materials.size()); }
  // Made on first use by the material factory; empty without one.
  const std::shared_ptr<IQXUniformBufferObject>& GetUniformBuffer();
  // Null and masks already held are ignored.
  void AddMask(std::unique_ptr<CQXMask> mask);
  // Brings the masks' matrices up to date first; null out of range.
  CQXMask* GetMask(int32_t index);
  int32_t GetMaskCount() const { return static_cast<int32_t>(m_masks.size()); }
  // Empty and known effects are ignored; a node with effects is drawn independently.
  void AddEffect(const std::shared_ptr<IQXDrawListEffect>& effect);
  void RemoveEffect(const std::shared_ptr<IQXDrawListEffect>& effect);
  std::shared_ptr<IQXDrawListEffect> GetEffect(int32_t index) const;
  int32_t GetEffectCount() const { return static_cast<int32_t>(m_effects.size()); }
  void SetRenderTarget(const std::shared_ptr<CQXRenderTarget>& target) { m_renderTarget = target; }
  std::shared_ptr<CQXRenderTarget> GetRenderTarget() const { return m_renderTarget; }
  void EnableClipping();
  void DisableClipping();
  bool IsClippingEnabled() const { return m_clippingEnabled; }
  void SetClipBox(const CQXAABB& box) { m_clipBox = box; }
  const CQXAABB& GetClipBox() const { return m_clipBox; }
  // Rescales the mesh to size; nothing when every component is within FLT_EPSILON of the old.
  virtual void SetSize(const glm::vec3& size, bool requestLayout = true);
  const glm::vec3& GetSize() const { return m_size; }
  // Appends this node's entries and its visible subtree's. With a camera filter, only that camera
  // opens a camera section.
  virtual void BuildDrawList(CQXDrawList& drawList, const CQXSceneNode* cameraFilter = nullptr);

  // ---- What the renderer reads ----
  const std::shared_ptr<CQXMesh>& GetDrawMesh() const override { return m_mesh; }
  const std::shared_ptr<CQXMaterial>& GetDrawMaterial() const override;
  const std::shared_ptr<IQXUniformBufferObject>& GetDrawUniformBuffer() override { return GetUniformBuffer(); }
  const glm::mat4& GetDrawWorldMatrix() const override;
  CQXAABB GetDrawWorldBoundingBox() const override { return m_worldBoundingBox; }
  const std::shared_ptr<CQXRenderTarget>& GetDrawRenderTarget() const override { return m_renderTarget; }
  int32_t GetDrawMaskCount() const override { return GetMaskCount(); }
  const CQXMask* GetDrawMask(int32_t index) const override;
  int32_t GetDrawEffectCount() const override { return GetEffectCount(); }
  IQXDrawListEffect* GetDrawEffect(int32_t index) const override { return GetEffect(index).get(); }
  float GetDrawOwnOpacity() const override { return m_opacity; }

 protected:
  void SetKindFlags(uint8_t kind) { m_kindFlags = kind; }
  virtual void OnDirtied() {}
  virtual void OnAppearanceRefreshed() {}
  virtual void OnSizeChanged() {}

 private:
  void SetParent(CQXSceneNode* parent);
  void PropagateUp(uint16_t bits);
  void PropagateDown(uint16_t bits);
  void RefreshAppearance();
  void AppendBeginEntries(CQXDrawList& drawList);
  void AppendEndEntries(CQXDrawList& drawList);
  void RemoveFromDrawParent();

  CQXString m_name;
  CQXSceneNode* m_parent = nullptr;
  CQXSceneNode* m_drawParent = nullptr;
  std::vector<std::unique_ptr<CQXSceneNode>> m_children;
  std::vector<CQXSceneNode*> m_drawChildren;
  std::vector<std::shared_ptr<CQXMaterial>> m_materials;
  std::vector<std::unique_ptr<CQXMask>> m_masks;
  std::vector<std::shared_ptr<IQXDrawListEffect>> m_effects;
  float m_opacity = 1.0f;
  CQXAABB m_clipBox;
  std::unique_ptr<CQXTransform> m_transform;
  std::unique_ptr<CQXTransformSystem>* m_transformSlot = nullptr;
  glm::vec3 m_size{0.0f};
  bool m_clippingEnabled = false;
  bool m_visible = true;
  std::shared_ptr<CQXRenderTarget> m_renderTarget;
  std::shared_ptr<CQXMesh> m_mesh;
  std::shared_ptr<IQXUniformBufferObject> m_uniformBuffer;
  CQXAABB m_worldBoundingBox;
  CQXAABB m_localBoundingBox;
  glm::vec3 m_worldScale{1.0f};
  float m_compositeOpacity = 1.0f;
  bool m_compositeVisible = true;
  bool m_independentTransform = false;
  std::shared_ptr<CQXSceneNodeProxy> m_proxy;
  CQXSceneNode* m_lastAdjustmentLayer = nullptr;
  uint16_t m_dirtyFlags = DirtyAll;
  uint16_t m_changedFlags = 0;
  uint16_t m_updateFlags = DirtyAll;
  uint8_t m_kindFlags = KindNode;
};

// Ready-made nodes.
namespace CQXSceneNodeBuilder {
// A material with texture in slot 0 and a quad of the texture's size (or of width × height); false
// when no quad could be made.
bool MakeTexturedNode(CQXSceneNode& node, const std::shared_ptr<CQXAssetTextureBase>& texture);
bool MakeTexturedNode(CQXSceneNode& node, const std::shared_ptr<CQXAssetTextureBase>& texture, float width,
                      float height);
}  // namespace CQXSceneNodeBuilder
