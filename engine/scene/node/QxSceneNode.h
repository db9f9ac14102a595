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
// Subclasses customise a node through hook pairs: where a hook has an Internal twin, the twin is
// the engine's own and always runs first.
//
// A node reaches its transform through a CQXTransform handle in the transform system of its scene
// manager (SetSceneManager), or of the owner slot SetTransformSystem names where no manager runs;
// until then it draws at the identity.
//
// Threads: the main thread only; nothing is locked. The proxy's node pointer may be read on any
// thread, its forwarding calls made on the main thread only.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <glm/fwd.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/object/QxPropertiesSource.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/object/QxScriptable.h"
#include "foundation/string/QxString.h"
#include "gpu/QxAABB.h"
#include "renderer/QxDrawList.h"
#include "scene/node/QxDoubleEndedVector.h"
#include "scene/node/QxNodeAnimation.h"
#include "scene/node/QxNodeLayout.h"
#include "signal/event/QxEventTarget.h"
#include "signal/signal/QxSignal.h"
#include "signal/signal/QxSignalHandler.h"

class CQXActionEvent;
class CQXAssetTextureBase;
class CQXBitmap;
class CQXSceneManager;
class CQXSceneNode;
class CQXTransform;
class CQXTransformSystem;
class CQXVariant;
struct CQXNPatchRegions;
struct CQXRay;

// The shared cell that names a node, null once the node is being destroyed. Its setters forward
// to the node and do nothing when the node is gone, so timelines, whose tracks write through
// them, may outlive what they animate.
class CQXSceneNodeProxy : public CQXScriptableObject {
 public:
  explicit CQXSceneNodeProxy(CQXSceneNode* node) : m_node(node) {}
  CQXSceneNode* GetNode() const { return m_node.load(std::memory_order_acquire); }

  void Show();
  void Hide();
  void SetOpacity(float opacity);
  void SetPosition(const glm::vec3& position);
  void SetPositionX(float x);
  void SetPositionY(float y);
  void SetPositionZ(float z);
  void SetRotation(const glm::vec3& degrees);
  void SetRotationX(float degrees);
  void SetRotationY(float degrees);
  void SetRotationZ(float degrees);
  void SetScale(const glm::vec3& scale);
  void SetScaleX(float x);
  void SetScaleY(float y);
  void SetScaleZ(float z);
  void SetPivot(const glm::vec3& pivot);
  // Marks the transform dirty only when the orientation changed.
  void SetOrientation(const glm::quat& orientation);
  void SetMaterial(const std::shared_ptr<CQXMaterial>& material, int32_t index = 0);
  // key: the id of the custom track that drives the node.
  void SetCustomProperty(int32_t key, const CQXVariant& value);

 private:
  friend class CQXSceneNode;
  std::atomic<CQXSceneNode*> m_node;
};

class CQXSceneNode : public CQXEventTarget,
                     public CQXSignalHandler,
                     public IQXPropertiesSource,
                     public IQXDrawListNode {
  QX_RTTI_SCRIPTABLE_CLASS(CQXSceneNode, QX_RTTI_INSTANTIABLE, CQXEventTarget)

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
    KindSprite = 0x09,
    KindImage = 0x11,
    KindText = 0x21,
    KindSceneView = 0x41,
    KindStreamableView = 0xC1,
  };

  // Focus entered the subtree from outside, left it, or moved inside it.
  CQXSignal<> DescendantsGainedFocus;
  CQXSignal<> DescendantsLostFocus;
  CQXSignal<> DescendantsChangedFocus;

  explicit CQXSceneNode(const CQXString& name = CQXString());
  // Detaches from a parent that still owns it (logged), then destroys the children.
  ~CQXSceneNode() override;

  // ---- Identity and context ----
  const CQXString& GetName() const { return m_name; }
  void SetName(const CQXString& name) { m_name = name; }
  // Numbered in construction order from kFirstUniqueNumber; a lower number was set by hand.
  static constexpr int32_t kFirstUniqueNumber = 100000;
  int32_t GetUniqueNumber() const { return m_uniqueNumber; }
  // Nodes built from a composition take the id of their layer or camera, by which parents,
  // camera targets and timeline tracks find them.
  void SetUniqueNumber(int32_t number) { m_uniqueNumber = number; }
  // Numbered in construction order from 1, on any thread.
  uint64_t GetSequenceNumber() const { return m_sequenceNumber; }
  // "name-sequence number".
  CQXString GetUniqueName() const;
  CQXSceneNode* GetParent() const { return m_parent; }
  CQXSceneNode* GetDrawParent() const { return m_drawParent; }
  const std::shared_ptr<CQXSceneNodeProxy>& GetProxy() const { return m_proxy; }
  uint8_t GetKindFlags() const { return m_kindFlags; }
  // Whether this node is of the camera kind (its class says so, for the node's whole life).
  bool IsCameraKind() const { return (m_kindFlags & KindCamera) == KindCamera; }
  bool IsInitialised() const { return m_initialised; }

  // Attaches the node to manager and gives it a transform in the manager's transform system (null
  // or the current manager: nothing). Not applied to children: every creator of nodes sets it per
  // node.
  void SetSceneManager(CQXSceneManager* manager);
  CQXSceneManager* GetSceneManager() const { return m_sceneManager; }
  // Gives the node a transform in the system kept in slot (null or the current slot: nothing), for
  // trees that live without a scene manager.
  void SetTransformSystem(std::unique_ptr<CQXTransformSystem>* slot);
  // Null until SetTransformSystem.
  CQXTransform* GetTransform() const { return m_transform.get(); }

  // Updates the node, reads the "interactive" property, settles the size defaults and initialises
  // the children; false (logged) at the first child that fails.
  virtual bool Init();

  // ---- Properties ----
  bool GetProperty(const CQXString& name, CQXString* value) const override;
  const CQXPropertyMap& GetProperties() const override { return m_properties; }
  bool HasProperties() const override { return !m_properties.empty(); }
  // Replaces any value of key; marks nothing dirty.
  void SetProperty(const CQXString& key, const CQXString& value);
  // Forgets key's value, if any; marks nothing dirty.
  void RemoveProperty(const CQXString& key);

  // ---- Tree ----
  // Adds child (which must have no parent, not be this node or one of its ancestors) to the
  // children and the draw order, at index or (negative or past the end) last; returns it, or null
  // (logged) when refused, the caller then keeping the child.
  CQXSceneNode* AddChild(std::unique_ptr<CQXSceneNode>&& child, int32_t index = -1);
  // Adds child right after after, wherever after stands in this subtree; false (logged where the
  // caller erred) when refused, the caller then keeping the child.
  bool InsertChildAfter(const CQXSceneNode* after, std::unique_ptr<CQXSceneNode>&& child);
  // Detaches child from this node and hands it back; empty, with nothing changed, when child is
  // not a child of this node.
  std::unique_ptr<CQXSceneNode> RemoveChild(CQXSceneNode* child);
  // Detaches and destroys every child.
  void RemoveAllChildren();
  // Moves the child at from to index to, in child order and in draw order; false when an index is
  // out of range. The child keeps its parent and transform.
  bool MoveChild(int32_t from, int32_t to);
  // Moves this node from its parent to the end of newParent's children; false (warned) without a
  // parent, for a null or the current parent, and for this node or a relative of it.
  bool ChangeParent(CQXSceneNode* newParent);
  size_t GetChildCount() const { return m_children.size(); }
  // Null when index is out of range.
  CQXSceneNode* GetChild(int32_t index) const;
  // -1 when node is not a child (also for null).
  int32_t IndexOfChild(const CQXSceneNode* node) const;
  // Whether a is a proper ancestor of b.
  static bool IsAncestorOf(const CQXSceneNode* a, const CQXSceneNode* b);

  // ---- Draw order ----
  // The node in whose draw order this node stands; usually the parent.
  // The nodes drawn by this one, first drawn first; null when index is out of range.
  CQXSceneNode* GetDrawChild(int32_t index) const;
  size_t GetDrawChildCount() const { return m_drawChildren.size(); }
  // The draw child (not deeper) with that unique number, or null.
  CQXSceneNode* FindDrawChildById(int32_t number) const;
  // Each places node in a draw order: next to reference in reference's draw parent's, or first or
  // last in drawParent's. False, with nothing changed, for a null or circular request; changed
  // tells whether the node's place differs from before.
  static bool DrawBefore(CQXSceneNode* node, CQXSceneNode* reference, bool* changed = nullptr);
  static bool DrawAfter(CQXSceneNode* node, CQXSceneNode* reference, bool* changed = nullptr);
  static bool DrawFirstIn(CQXSceneNode* node, CQXSceneNode* drawParent, bool* changed = nullptr);
  static bool DrawLastIn(CQXSceneNode* node, CQXSceneNode* drawParent, bool* changed = nullptr);
  // Leaves the draw parent's list; the old index, or -1 without a draw parent.
  int32_t RemoveFromDrawParent();

  // ---- Flags ----
  // Marks mask dirty here and spreads what follows from it to the children and the ancestors.
  void SetDirtyFlag(uint16_t mask);
  void ClearDirtyFlag(uint16_t mask) { m_dirtyFlags = static_cast<uint16_t>(m_dirtyFlags & ~mask); }
  // Clears mask here and on the ancestors, up to the first node that has none of it.
  void ClearDirtyFlagUpward(uint16_t mask);
  void MarkAllDirty();
  uint16_t GetDirtyFlags() const { return m_dirtyFlags; }
  uint16_t GetChangedFlags() const { return m_changedFlags; }
  uint16_t GetUpdateFlags() const { return m_updateFlags; }
  // Recomputes what is dirty here, then updates the children that carry a bit, then runs the
  // hooks of what was dirty.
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

  // ---- Focus ----
  void SetFocusRoot(bool focusRoot) { m_focusRoot = focusRoot; }
  bool IsFocusRoot() const { return m_focusRoot; }
  // This node or its nearest ancestor that is a focus root, or null.
  CQXSceneNode* FindFocusRoot();
  // The last visible camera among the draw children, or null.
  virtual CQXSceneNode* GetTopmostCamera() const;
  // Told by the child-added and child-removed steps of this node or of a node below it, when this
  // is the nearest scene view above the change; a view keeps its timeline groups current. Empty
  // in the node.
  virtual void DescendantAdded(CQXSceneNode* /*node*/) {}
  virtual void DescendantRemoved(CQXSceneNode* /*node*/) {}

  // ---- Transform and bounds ----
  // Each marks the local transform dirty when the value changed (the scale also the world
  // scales); false without a transform or change.
  bool SetPosition(const glm::vec3& position);
  bool SetPositionX(float x);
  bool SetPositionY(float y);
  bool SetPositionZ(float z);
  bool SetRotation(const glm::vec3& degrees);
  bool SetRotationX(float degrees);
  bool SetRotationY(float degrees);
  bool SetRotationZ(float degrees);
  bool SetScale(const glm::vec3& scale);
  bool SetScaleX(float x);
  bool SetScaleY(float y);
  bool SetScaleZ(float z);
  bool SetPivot(const glm::vec3& pivot);
  bool SetOrientation(const glm::quat& orientation);
  // From Euler angles in degrees: pitch about x, yaw about y, roll about z.
  bool SetOrientation(float xDegrees, float yDegrees, float zDegrees);
  // Zero (the orientation: identity) without a transform.
  const glm::vec3& GetPosition() const;
  const glm::vec3& GetRotation() const;
  const glm::vec3& GetScale() const;
  const glm::vec3& GetPivot() const;
  const glm::quat& GetOrientation() const;
  // The identity without a transform.
  const glm::mat4& GetLocalMatrix() const;
  // Also hands the matrix to every mask.
  const glm::mat4& GetWorldMatrix();
  glm::vec3 GetWorldScale();
  // The world scale as it lands on the surface: a top-level render target's scale counts in x, y.
  glm::vec3 GetWorldSurfaceScale();
  const CQXAABB& GetLocalBoundingBox();
  const CQXAABB& GetWorldBoundingBox();
  // Whether the two world bounding boxes overlap or touch.
  bool IntersectsNode(CQXSceneNode& other);

  // ---- Drawing ----
  // Drops any nine-patch state and dirties the geometry before storing, so the dirty hooks still
  // see the old mesh.
  void SetMesh(const std::shared_ptr<CQXMesh>& mesh);
  const std::shared_ptr<CQXMesh>& GetMesh() const { return m_mesh; }
  // Installs the render system's quad scaled to the node's size; false without one.
  bool SetQuadMeshFromSize();
  // Copies matrix into the mesh, when there is one.
  void SetMeshMatrix(const glm::mat4& matrix);
  // Makes the node a nine-patch of bitmap, whose frame says how it stretches (renderer/
  // QxNPatch.h); false (logged), the node unchanged, when the bitmap is no usable nine-patch.
  bool SetNinePatchBitmap(const std::shared_ptr<CQXBitmap>& bitmap);
  // Turns a nine-patch back into a plain unit quad.
  void ClearNinePatch();
  bool IsNinePatch() const { return m_ninePatch != nullptr && m_ninePatchBitmap != nullptr; }
  // The bitmap the node is a nine-patch of; empty when it is none.
  const std::shared_ptr<CQXBitmap>& GetNinePatchBitmap() const { return m_ninePatchBitmap; }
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
  // Hands the pair to every effect, then to ApplyCustomProperty. A custom timeline track drives a
  // node through it, with the track's id as key.
  void SetCustomProperty(int32_t key, const CQXVariant& value);
  // Hands a timeline track's name and id to every effect, which binds the parameters so named to
  // it. The timelines sit above the scene graph, so they read their track for it.
  void BindEffectsToTrack(const CQXString& trackName, int32_t trackId);
  void SetRenderTarget(const std::shared_ptr<CQXRenderTarget>& target);
  std::shared_ptr<CQXRenderTarget> GetRenderTarget() const { return m_renderTarget; }
  void EnableClipping();
  void DisableClipping();
  bool IsClippingEnabled() const { return m_clippingEnabled; }
  void SetClipBox(const CQXAABB& box) { m_clipBox = box; }
  const CQXAABB& GetClipBox() const { return m_clipBox; }
  // Rescales the mesh to size; nothing when every component is within FLT_EPSILON of the old.
  virtual void SetSize(const glm::vec3& size, bool requestLayout = true);
  const glm::vec3& GetSize() const { return m_size; }
  // The size Init found.
  const glm::vec3& GetInitialSize() const { return m_initialSize; }
  // Appends this node's entries and its visible subtree's. With a camera filter, only that camera
  // opens a camera section.
  virtual void BuildDrawList(CQXDrawList& drawList, const CQXSceneNode* cameraFilter = nullptr);

  // ---- What the renderer reads ----
  const std::shared_ptr<CQXMesh>& GetDrawMesh() const override { return m_mesh; }
  const std::shared_ptr<CQXMaterial>& GetDrawMaterial() const override;
  const std::shared_ptr<IQXUniformBufferObject>& GetDrawUniformBuffer() override { return GetUniformBuffer(); }
  const glm::mat4& GetDrawWorldMatrix() const override;
  CQXAABB GetDrawWorldBoundingBox() const override { return m_worldBoundingBox; }
  uint64_t GetDrawIdentity() const override { return m_sequenceNumber; }
  // Changes with every dirty mark set on the node itself (not those its relatives pass on), every
  // wake of its draw chain and every new mesh matrix.
  uint64_t GetDrawRevision() const override { return m_drawRevision; }
  // The node's own rectangle (its size from its origin) in world space; its mesh's box is added
  // by the renderer.
  CQXAABB GetDrawDamageBox() const override;
  const std::shared_ptr<CQXRenderTarget>& GetDrawRenderTarget() const override { return m_renderTarget; }
  int32_t GetDrawMaskCount() const override { return GetMaskCount(); }
  const CQXMask* GetDrawMask(int32_t index) const override;
  int32_t GetDrawEffectCount() const override { return GetEffectCount(); }
  IQXDrawListEffect* GetDrawEffect(int32_t index) const override { return GetEffect(index).get(); }
  float GetDrawOwnOpacity() const override { return m_opacity; }

  // ---- Property animations ----
  // Moves one scalar property from one value to another over a duration, without a timeline. The
  // node owns one per property type, reused by later requests for the same type.
  class PropertyAnimation final : public IQXNodeAnimation::Listener {
   public:
    enum Type : int32_t {
      PositionX = 0,
      PositionY = 1,
      PositionZ = 2,
      ScaleX = 3,
      ScaleY = 4,
      ScaleZ = 5,
      RotationX = 6,  // degrees
      RotationY = 7,
      RotationZ = 8,
      Opacity = 9,
      SizeX = 10,
      SizeY = 11,
      SizeZ = 12,
    };

    // animation: the stopped animation that drives this one.
    PropertyAnimation(CQXSceneNode& node, Type type, std::unique_ptr<IQXNodeAnimation> animation, float from, float to,
                      bool requestLayout);
    ~PropertyAnimation() override;
    PropertyAnimation(const PropertyAnimation&) = delete;
    PropertyAnimation& operator=(const PropertyAnimation&) = delete;

    Type GetType() const { return m_type; }
    IQXNodeAnimation& GetAnimation() const { return *m_animation; }
    float GetFrom() const { return m_from; }
    float GetTo() const { return m_to; }
    bool GetRequestLayout() const { return m_requestLayout; }
    // Stops the animation and takes the new range.
    void Reconfigure(float from, float to, bool requestLayout);

    // Writes from + (to - from) × progress into the node, when it still exists and the value moved.
    void OnAnimationUpdate(float progress) override;
    // Emits the node's PropertyAnimationCompleted, when the node still exists.
    void OnAnimationEnd() override;

   private:
    std::shared_ptr<CQXSceneNodeProxy> m_node;
    Type m_type;
    std::unique_ptr<IQXNodeAnimation> m_animation;
    float m_from;
    float m_to;
    bool m_requestLayout;
  };

  // Emitted when a property animation of this node ends.
  CQXSignal<CQXSceneNode*, PropertyAnimation::Type> PropertyAnimationCompleted;

  // Starts animating the property over durationMs with interpolator (null: the default easing),
  // restarting the node's animation of that type when there is one. requestLayout is handed to
  // SetSize for the size types; for the scale types false keeps the node's own layout state clean.
  // False (logged) for an unknown type or when nothing can drive animations.
  bool AnimateProperty(PropertyAnimation::Type type, uint64_t durationMs, CQXTimeInterpolator* interpolator, float from,
                       float to, bool requestLayout);
  // Stops and destroys the animation of that type: no update and no completion follows.
  void RemovePropertyAnimation(PropertyAnimation::Type type);
  // Null when the node has none of that type.
  PropertyAnimation* GetPropertyAnimation(PropertyAnimation::Type type) const;
  int32_t GetPropertyAnimationCount() const { return static_cast<int32_t>(m_propertyAnimations.size()); }

  // ---- Lookup and diagnostics ----
  // The searches never consider the start node unless said otherwise. The single-node searches
  // compare a node's direct children first, then search each child's subtree in child order, so a
  // direct child wins and a deep match under an earlier child wins over a shallow one under a later
  // child. The list forms walk the subtree in pre-order. Type searches match the exact record.
  CQXSceneNode* FindChildByName(const CQXString& name) const;
  virtual CQXSceneNode* FindNode(const CQXString& name);
  virtual CQXSceneNode* FindNodeById(int32_t uniqueNumber);
  virtual CQXSceneNode* FindNodeByType(const CQXRuntimeTypeInfo& type);
  // Null (logged) when the node found is not a T; no further node is looked for.
  template <class T>
  T* FindNode(const CQXString& name);
  // Also considers this node, first.
  template <class T>
  T* FindNodeById(int32_t uniqueNumber);
  std::vector<CQXSceneNode*> FindAllByName(const CQXString& name);
  // These two consider this node, first.
  std::vector<CQXSceneNode*> FindAllById(int32_t uniqueNumber);
  std::vector<CQXSceneNode*> FindAllByType(const CQXRuntimeTypeInfo& type);
  // This node when it is of type; else the first node of type met after `after` in FindNode's order.
  CQXSceneNode* FindNextOfType(const CQXRuntimeTypeInfo& type, const CQXSceneNode* after);
  // The n-th node (from 1) whose class is T or derives from it, in FindNode's order.
  template <class T>
  T* FindNthNode(int32_t n);
  int32_t CountSubtreeNodes() const;
  // Logs the subtree at debug severity, one opening and one closing line per node, indented by
  // four blanks per level.
  void DumpTree(int32_t level = 0);
  // The node's attributes for DumpTree, each as name="value" and one blank.
  virtual CQXString GetDebugProperties();

  // ---- Layout participation ----
  // Layout states and pass levels: none, arrange, measure.
  enum LayoutLevel : uint8_t {
    LayoutNone = 0,
    LayoutArrange = 1,
    LayoutMeasure = 2,
  };
  // Records that the node needs level (0 resets it) and reports the need to the parent, which
  // climbs as far as the ancestors are clean.
  virtual void InvalidateLayout(uint8_t level);
  uint8_t GetLayoutStateLevel() const { return m_layoutState; }
  uint8_t GetLayoutPassLevel() const { return m_layoutPassLevel; }
  // Moves the recorded need into the pass level, through every subtree whose root needs work.
  void BeginLayoutPass();
  virtual void Measure(const CQXMeasureSpec& x, const CQXMeasureSpec& y, const CQXMeasureSpec& z);
  // Gives each visible, layoutable child its measured size, then arranges every child.
  virtual void Arrange();
  // The same config again is refused with a warning and stays with the node.
  void SetLayoutConfig(std::unique_ptr<IQXLayoutConfig> config);
  // A default CQXLayoutConfig configured from the node's properties; false, with the config
  // unchanged, when none can be made.
  bool CreateDefaultLayoutConfig();
  IQXLayoutConfig* GetLayoutConfig() const { return m_layoutConfig.get(); }
  // The same state again is refused with a warning and stays with the node.
  void SetLayoutState(std::unique_ptr<IQXLayoutState> state);
  IQXLayoutState* GetLayoutState() const { return m_layoutStateObject.get(); }
  void SetMeasuredSize(const glm::vec3& size) { m_measuredSize = size; }
  const glm::vec3& GetMeasuredSize() const { return m_measuredSize; }

 protected:
  void SetKindFlags(uint8_t kind) { m_kindFlags = kind; }
  // The size alone, for SetSize overrides that shape their mesh themselves.
  void StoreSize(const glm::vec3& size) { m_size = size; }
  // For views, which take their initial size from the template they are built from.
  void SetInitialSize(const glm::vec3& size) { m_initialSize = size; }
  // Tells the scene manager's node observer, when there is one, of a change (see
  // EQXNodeChange in scene/manager/QxSceneManager.h for the codes).
  void NotifyNodeObserver(int32_t code);

  // ---- Hooks: empty in the node ----
  virtual void OnFocusGained() {}
  virtual void OnFocusGainedInternal() {}
  virtual void OnFocusLost() {}
  virtual void OnFocusLostInternal() {}
  virtual void OnDescendantFocusChanged() {}
  virtual void OnDescendantFocusChangedInternal() {}
  virtual void OnPreUpdate() {}
  virtual void OnPreUpdateInternal() {}
  virtual void OnPostUpdate() {}
  virtual void OnPostUpdateInternal() {}
  // Whenever new dirty bits land on the node.
  virtual void OnDirtied() {}
  virtual void OnDirtiedInternal() {}
  // The pairs Update runs after the children for the bits that were dirty at its start.
  virtual void OnWorldTransformChanged() {}
  virtual void OnWorldTransformChangedInternal() {}
  virtual void OnWorldScaleChanged() {}
  virtual void OnWorldScaleChangedInternal() {}
  virtual void OnWorldSurfaceScaleChanged() {}
  // Rebuilds a nine-patch's mesh, so its border keeps its size on the surface.
  virtual void OnWorldSurfaceScaleChangedInternal();
  virtual void OnCompositeVisibilityChanged() {}
  virtual void OnCompositeVisibilityChangedInternal() {}
  virtual void OnCompositeOpacityChanged() {}
  virtual void OnCompositeOpacityChangedInternal() {}
  virtual void OnWorldBoundingBoxChanged() {}
  virtual void OnWorldBoundingBoxChangedInternal() {}
  virtual void OnLocalBoundingBoxChanged() {}
  virtual void OnLocalBoundingBoxChangedInternal() {}
  virtual void OnChildAdded(CQXSceneNode* /*child*/) {}
  // Keeps the last adjustment layer, then calls OnChildAdded.
  virtual void OnChildAddedInternal(CQXSceneNode* child);
  virtual void OnChildRemoved(CQXSceneNode* /*child*/) {}
  // Keeps the last adjustment layer, then calls OnChildRemoved.
  virtual void OnChildRemovedInternal(CQXSceneNode* child);
  virtual void OnSizeChanged() {}
  // A child asks for layout work: this node needs at least an arrange.
  virtual void OnChildLayoutInvalidated();
  // The node's own state became "measure needed".
  virtual void OnMeasureInvalidated() {}
  // Calls OnSizeChanged, then tells the manager's node observer.
  virtual void OnSizeChangedInternal();
  virtual void OnChildVisibilityChanged(CQXSceneNode* /*child*/) {}
  virtual void OnChildVisibilityChangedInternal(CQXSceneNode* child) { OnChildVisibilityChanged(child); }
  // At the end of the appearance refresh.
  virtual void OnAppearanceRefreshed() {}
  // Appends the node's own drawing, between the pushes of its render target, clip box and masks
  // and its children: its mesh with its material. A node that draws otherwise adds its own
  // entries here, so that they land in the node's target.
  virtual void AppendOwnDrawing(CQXDrawList& drawList);
  // With the newly computed composite opacity (parent's × own), which an override may change
  // before it is stored.
  virtual void OnCompositeOpacityUpdated(float& /*compositeOpacity*/) {}
  // After the effects took a custom property (SetCustomProperty).
  virtual void ApplyCustomProperty(int32_t /*key*/, const CQXVariant& /*value*/) {}
  // The draw children, with camera sections around the cameras among them. A node that draws its
  // children through cameras of its own (the scrolling view's rig) replaces it.
  virtual void AppendDrawChildren(CQXDrawList& drawList, const CQXSceneNode* cameraFilter);
  // Calls visit with each draw child in draw order; visit tells whether it built the child's
  // entries. A node of many draw children leaves out those whose entries were found empty and that
  // have not changed since, so that a list of a hundred thousand items visits only the few that
  // draw. visit must not build a child of another node.
  void VisitDrawChildren(CQXDrawList& drawList, const CQXSceneNode* cameraFilter,
                         const std::function<bool(CQXSceneNode*)>& visit);
  // Something this node's entries depend on changed outside the dirty bits (a node that draws
  // otherwise than with its mesh tells it so): the node and its draw ancestors are built again,
  // wherever a build left them out.
  void WakeDrawChain();
  // The entries that bring camera's matrix into an open camera section: loaded where a render
  // target starts (reprojecting the clip right below a scene root), multiplied otherwise.
  void AppendCameraMatrix(CQXDrawList& drawList, CQXSceneNode* camera);

 private:
  void SetParent(CQXSceneNode* parent);
  void PropagateUp(uint16_t bits);
  void PropagateDown(uint16_t bits);
  void RefreshAppearance();
  // Read without copying the material's shared pointer: the draw-list walk asks it per node.
  bool HasMeshAndMaterial() const { return m_mesh != nullptr && !m_materials.empty() && m_materials[0] != nullptr; }
  static bool DrawNextTo(CQXSceneNode* node, CQXSceneNode* reference, bool after, bool* changed);
  void AppendBeginEntries(CQXDrawList& drawList, bool withoutClear);
  void AppendEndEntries(CQXDrawList& drawList);
  // A pass of every switched-on effect; false when there is none.
  bool AppendEffectEntries(CQXDrawList& drawList, const CQXSceneNode* cameraFilter);
  void FindLastAdjustmentLayer();
  void RebuildNinePatchMesh();

  // ---- The children's part of the local bounding box (QxSceneNodeChildBounds.cpp) ----
  // A node of many children keeps the union of their boxes and counts again only the children
  // whose box or local transform changed since, so a list of a hundred thousand items does not
  // walk every item when one of them streams in or its window moves.
  struct ChildBounds;
  // child's box may differ from what the union counted.
  void NoteChildBoxChanged(CQXSceneNode* child);
  // child leaves: its box leaves the union.
  void ForgetChildBox(CQXSceneNode* child);
  // Every child counts again at the next computation.
  void RecountChildBoxes();
  // The children's union into box (any: box holds something already); as the plain walk over
  // every child would make it.
  void UniteChildBoxes(CQXAABB& box, bool& any);
  // child's box in this node's space; false when the child has no valid box and counts nothing.
  static bool ChildBoxOf(CQXSceneNode& child, CQXAABB& box);

  // ---- Children with work to do (QxSceneNodeChildOrder.cpp) ----
  // A node of many children keeps those that carry dirty bits, and those of its draw children whose
  // entries may not be empty, ordered by keys that follow the child and draw orders, so that an
  // update and a draw-list build visit only them.
  struct ChildOrder;
  // The children and draw children, through these only, so that every child keeps its key.
  void InsertChild(size_t index, std::unique_ptr<CQXSceneNode> child);
  std::unique_ptr<CQXSceneNode> EraseChild(size_t index);
  // node goes at index (past the end: last) in this node's draw order.
  void InsertDrawChild(size_t index, CQXSceneNode* node);
  void EraseDrawChild(size_t index);
  // The index of node among the draw children, found by its key; -1 when it is not there.
  int32_t IndexOfDrawChild(const CQXSceneNode* node) const;
  // This node gained dirty bits: its parent's update and its draw parent's build must visit it.
  void NoteFlagged();
  // Updates the children that carry bits, in child order.
  void UpdateChildren();

  CQXString m_name;
  CQXSceneNode* m_parent = nullptr;
  CQXSceneNode* m_drawParent = nullptr;
  // Double-ended: a list puts each new item's placeholder first among its children and takes the
  // last item's away from there, which a plain vector would pay for with a move of every child.
  CQXDoubleEndedVector<std::unique_ptr<CQXSceneNode>> m_children;
  CQXDoubleEndedVector<CQXSceneNode*> m_drawChildren;
  CQXPropertyMap m_properties;
  std::vector<std::shared_ptr<CQXMaterial>> m_materials;
  std::vector<std::unique_ptr<CQXMask>> m_masks;
  std::vector<std::shared_ptr<IQXDrawListEffect>> m_effects;
  float m_opacity = 1.0f;
  CQXAABB m_clipBox;
  std::unique_ptr<CQXTransform> m_transform;
  std::unique_ptr<CQXTransformSystem>* m_transformSlot = nullptr;
  CQXSceneManager* m_sceneManager = nullptr;
  glm::vec3 m_size{0.0f};
  glm::vec3 m_initialSize{0.0f};
  bool m_clippingEnabled = false;
  bool m_visible = true;
  int32_t m_uniqueNumber;
  uint64_t m_sequenceNumber;
  uint64_t m_drawRevision = 1;
  std::shared_ptr<CQXRenderTarget> m_renderTarget;
  std::shared_ptr<CQXMesh> m_mesh;
  std::unique_ptr<CQXNPatchRegions> m_ninePatch;
  std::shared_ptr<CQXBitmap> m_ninePatchBitmap;
  std::shared_ptr<IQXUniformBufferObject> m_uniformBuffer;
  CQXAABB m_worldBoundingBox;
  CQXAABB m_localBoundingBox;
  glm::vec3 m_worldSurfaceScale{1.0f};
  glm::vec3 m_worldScale{1.0f};
  float m_compositeOpacity = 1.0f;
  bool m_compositeVisible = true;
  bool m_initialised = false;
  bool m_beingDestroyed = false;
  bool m_focusRoot = false;
  bool m_independentTransform = false;
  std::shared_ptr<CQXSceneNodeProxy> m_proxy;
  CQXSceneNode* m_lastAdjustmentLayer = nullptr;
  std::unique_ptr<ChildBounds> m_childBounds;
  // This node's box as its parent's union counted it, whether it counted, and whether the node
  // waits in the parent's list to count again.
  CQXAABB m_countedBox;
  bool m_boxCounted = false;
  bool m_boxPending = false;
  std::unique_ptr<ChildOrder> m_childOrder;
  // Keys that grow along the parent's children and the draw parent's draw children.
  int64_t m_childKey = 0;
  int64_t m_drawKey = 0;
  // In the parent's list of children to update; left out of the draw parent's builds.
  bool m_updatePending = false;
  bool m_drawQuiet = false;
  uint16_t m_dirtyFlags = DirtyAll;
  uint16_t m_changedFlags = 0;
  uint16_t m_updateFlags = DirtyAll;
  uint8_t m_kindFlags = KindNode;

  // ---- Lookup and diagnostics ----
  // The typed searches' common part: the node found as its `type` subobject, or null (logged
  // when the node found is of another class).
  void* FindNodeAs(const CQXString& name, const CQXRuntimeTypeInfo& type);
  void* FindNodeByIdAs(int32_t uniqueNumber, const CQXRuntimeTypeInfo& type);
  void* FindNthNodeAs(const CQXRuntimeTypeInfo& type, int32_t n);

  // ---- Property animations ----
  std::vector<std::unique_ptr<PropertyAnimation>> m_propertyAnimations;

  // ---- Layout participation ----
  uint8_t m_layoutPassLevel = LayoutNone;
  uint8_t m_layoutState = LayoutNone;
  glm::vec3 m_measuredSize{0.0f};
  // Declared before the state object, so that the state goes first.
  std::unique_ptr<IQXLayoutConfig> m_layoutConfig;
  std::unique_ptr<IQXLayoutState> m_layoutStateObject;

 public:
  // ---- Events and picking ----
  // The phase of an event on a hit-test walk, outside the three routing phases.
  static constexpr CQXEvent::Phase kPickPhase = static_cast<CQXEvent::Phase>(4);
  // One phase of a routed event at this node: action events get the node's local hit point, focus
  // changes reach the focus signals and hooks in the capture phase, then the handlers run when the
  // phase and the modal pointer target allow.
  bool ProcessEvent(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXEvent* event) override;
  // The hit-test walk over this subtree, front-most draw child first; true when something in it
  // claimed the event (an ActionPick names the node hit as the event's target).
  virtual bool Pick(const std::shared_ptr<CQXEventDispatcher>& dispatcher, CQXActionEvent* event);
  // Visible, composite opacity above 0.03, and the ray hits the mesh bounds in local space.
  bool HitTest(const CQXRay& ray);
  // The two top levels of the tree always are; other nodes when visible, not too faint and their
  // world box is on the ray.
  bool IsInPickRange(const CQXRay& ray);
  // Stores where the ray enters the mesh bounds, in local space; zero without mesh bounds or an
  // invertible world matrix.
  void ComputeLocalHitPoint(const CQXRay& ray);
  const glm::vec3& GetLocalHitPoint() const { return m_localHitPoint; }
  // Replaces the event's ray by the pointer's ray in the world of this node's camera; unchanged
  // when the node has none.
  void TransformEventRay(CQXActionEvent* event);
  // Through the scene manager; the releases clear the kind whoever holds it.
  void CaptureKeyEvents();
  void CapturePointer(uint8_t pointerId);
  void CaptureTrackpad();
  void ReleaseKeyEvents();
  void ReleasePointer(uint8_t pointerId);
  void ReleaseTrackpad();
  // Whether a scene view below this node can take the focus and passes filter (empty: any).
  virtual bool HasFocusableDescendant(const std::function<bool(const CQXSceneNode*)>& filter);
  // Whether node is a scene view that can take the focus and passes filter, or holds one.
  static bool OffersFocus(CQXSceneNode& node, const std::function<bool(const CQXSceneNode*)>& filter);

 private:
  glm::vec3 m_localHitPoint{0.0f};
};

template <class T>
T* CQXSceneNode::FindNode(const CQXString& name) {
  return static_cast<T*>(FindNodeAs(name, T::GetClassTypeInfo()));
}

template <class T>
T* CQXSceneNode::FindNodeById(int32_t uniqueNumber) {
  return static_cast<T*>(FindNodeByIdAs(uniqueNumber, T::GetClassTypeInfo()));
}

template <class T>
T* CQXSceneNode::FindNthNode(int32_t n) {
  return static_cast<T*>(FindNthNodeAs(T::GetClassTypeInfo(), n));
}

// Ready-made nodes.
namespace CQXSceneNodeBuilder {
// A material with texture in slot 0 and a quad of the texture's size (or of width × height); false
// when no quad could be made.
bool MakeTexturedNode(CQXSceneNode& node, const std::shared_ptr<CQXAssetTextureBase>& texture);
bool MakeTexturedNode(CQXSceneNode& node, const std::shared_ptr<CQXAssetTextureBase>& texture, float width,
                      float height);
// The same with the texture asset of that name, loaded and added to the asset manager when it is
// not there; false (logged) when it cannot be had.
bool MakeTexturedNode(CQXSceneNode& node, const CQXString& textureName);
bool MakeTexturedNode(CQXSceneNode& node, const CQXString& textureName, float width, float height);
}  // namespace CQXSceneNodeBuilder
