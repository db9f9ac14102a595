#pragma once
// The draw list: the commands of one frame's drawing, in order, each with the scene node it
// draws (or a callback). The scene manager builds and owns it; the renderer walks it.
//
// The renderer sits below the scene graph, so it reads nodes through IQXDrawListNode, which scene
// nodes implement, and image effects through IQXDrawListEffect.
//
// Threads: the main (draw) thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>

class CQXAABB;
class CQXMask;
class CQXMaterial;
class CQXMesh;
class CQXRenderTarget;
class CQXString;
class CQXVariant;
class IQXDrawListNode;
class IQXUniformBufferObject;

// What the renderer and the scene node use of a multi-pass image effect.
class IQXDrawListEffect {
 public:
  virtual ~IQXDrawListEffect() = default;
  virtual bool IsDirty() const = 0;
  virtual void SetDirty(bool dirty) = 0;
  virtual int32_t GetPassCount() const = 0;
  // Pass 0 is the effect's source material; empty past the last pass.
  virtual std::shared_ptr<CQXMaterial> GetPassMaterial(int32_t pass) const = 0;
  virtual std::shared_ptr<CQXRenderTarget> GetPassRenderTarget(int32_t pass) const = 0;
  // The mesh every pass draws.
  virtual std::shared_ptr<CQXMesh> GetMesh() const = 0;
  // A switched-off effect leaves its node drawn as without it.
  virtual bool IsEnabled() const = 0;
  // The camera whose matrix the passes draw with; null for none.
  virtual IQXDrawListNode* GetCameraNode() const = 0;
  // Writes the effect's parameter values into its node's uniform buffer.
  virtual void ApplyParameters() = 0;
  // Stores value on the parameter that key (a custom timeline track's id) names; nothing when no
  // parameter does.
  virtual void SetCustomValue(int32_t key, const CQXVariant& value) = 0;
  // Binds the parameters named trackName to the timeline track with that id, so that playing the
  // track (through SetCustomValue with its id) drives them.
  virtual void BindToTrack(const CQXString& trackName, int32_t trackId) = 0;
};

// What the renderer reads of a scene node while it walks a draw list. The pointers come back by
// reference, valid until the node changes them, so that the walk copies none of them per draw.
class IQXDrawListNode {
 public:
  virtual ~IQXDrawListNode() = default;
  virtual const std::shared_ptr<CQXMesh>& GetDrawMesh() const = 0;
  // The node's first material, or empty.
  virtual const std::shared_ptr<CQXMaterial>& GetDrawMaterial() const = 0;
  // Made on first use from the material factory.
  virtual const std::shared_ptr<IQXUniformBufferObject>& GetDrawUniformBuffer() = 0;
  virtual const glm::mat4& GetDrawWorldMatrix() const = 0;
  virtual CQXAABB GetDrawWorldBoundingBox() const = 0;
  virtual const std::shared_ptr<CQXRenderTarget>& GetDrawRenderTarget() const = 0;
  virtual int32_t GetDrawMaskCount() const { return 0; }
  virtual const CQXMask* GetDrawMask(int32_t) const { return nullptr; }
  virtual int32_t GetDrawEffectCount() const { return 0; }
  virtual IQXDrawListEffect* GetDrawEffect(int32_t) const { return nullptr; }
  // The node's own opacity, without its parents'.
  virtual float GetDrawOwnOpacity() const { return 1.0f; }
  // A camera answers its projection × view matrix and its screen matrix; other nodes false.
  virtual bool GetDrawCameraMatrices(glm::mat4& /*projectionView*/, glm::mat4& /*screen*/) const { return false; }

  // What the renderer needs to redraw only what changed since earlier frames. The identity names
  // the node across frames (never reused); the revision changes whenever the node's drawing does
  // in a way the renderer cannot see from the draw's matrices, mesh and material (0 for a node
  // that cannot tell, which is then redrawn every frame); the damage box, in world space, holds
  // every pixel the node's own entries touch (an invalid box: the node cannot tell, and a frame
  // that changes it redraws everything).
  virtual uint64_t GetDrawIdentity() const { return reinterpret_cast<uintptr_t>(this); }
  virtual uint64_t GetDrawRevision() const { return 0; }
  virtual CQXAABB GetDrawDamageBox() const;
};

class CQXDrawList {
 public:
  enum Command : uint32_t {
    DrawNode = 1,
    PushClipBox = 2,
    PopClip = 3,
    PushRenderTarget = 4,
    PopRenderTarget = 5,
    PushBlendMode = 6,
    PopBlendMode = 7,
    DrawMaskedNode = 8,
    PopMaskBlendMode = 9,
    PushEffectRenderTarget = 10,
    PopEffectRenderTarget = 11,
    DrawEffects = 12,
    PushRenderTargetWithoutClear = 13,
    PushMatrix = 14,
    LoadCameraMatrix = 15,
    MultiplyCameraMatrix = 16,
    PopMatrix = 17,
    Clear = 18,
    ReprojectClip = 19,
    Callback = 20,
  };

  // The node for node commands; the callback for Callback, with the node it draws for (or null:
  // a callback that draws for no node makes its frames redraw everything); neither for the others.
  struct Entry {
    Command command = DrawNode;
    IQXDrawListNode* node = nullptr;
    const std::function<void()>* callback = nullptr;
  };

  // Node commands take the node; the others ignore it.
  void Add(Command command, IQXDrawListNode* node = nullptr) { m_entries.push_back({command, node, nullptr}); }
  // An empty function is not added. node names what the callback draws for (see Entry).
  void AddCallback(std::function<void()> callback, IQXDrawListNode* node = nullptr);
  // Empties the list (the command named Clear is a draw command).
  void Reset();

  const std::vector<Entry>& GetEntries() const { return m_entries; }
  size_t GetSize() const { return m_entries.size(); }
  bool IsEmpty() const { return m_entries.empty(); }

 private:
  std::vector<Entry> m_entries;
  // A deque keeps the callbacks where the entries point while more are added.
  std::deque<std::function<void()>> m_callbacks;
};

using CQXDrawListEntry = CQXDrawList::Entry;
