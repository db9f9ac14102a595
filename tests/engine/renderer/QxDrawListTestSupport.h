/*
 * Lets a test play the scene that a draw list is built from, without a real one. The test fills
 * the public fields of a node and its effects, and the code under test reads them back through the
 * interface getters. An effect also keeps a record of the calls made on it, which the test reads
 * afterwards. Masks and effects belong to their node and are handed out as raw pointers, so the
 * node must outlive whatever still uses them.
 */
#pragma once
// Shared by the renderer tests that walk draw lists: a draw-list node and an image effect that
// hold what the test gives them (the effect also what the node hands it), and render targets of
// any type.

#include <memory>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>

#include "foundation/value/QxVariant.h"
#include "gpu/QxAABB.h"
#include "renderer/QxDrawList.h"
#include "renderer/QxMask.h"
#include "renderer/QxRenderTarget.h"

namespace qxtest {

// A render target of the given type (the public kinds only make screen and offscreen ones).
class TestRenderTarget final : public CQXRenderTarget {
 public:
  explicit TestRenderTarget(int32_t type, const CQXViewport& viewport = CQXViewport(0, 0, 64, 64)) {
    SetType(type);
    SetViewport(viewport);
  }
};

// Starts dirty and enabled but without passes, so a test that wants passes has to add them.
class TestEffect final : public IQXDrawListEffect {
 public:
  struct Pass {
    std::shared_ptr<CQXMaterial> material;
    std::shared_ptr<CQXRenderTarget> target;
  };

  bool IsDirty() const override { return dirty; }
  void SetDirty(bool value) override { dirty = value; }
  int32_t GetPassCount() const override { return static_cast<int32_t>(passes.size()); }
  // A pass at or past the count gives null, as does a pass whose material was not set. The index
  // must not be negative, as just the upper bound is checked.
  std::shared_ptr<CQXMaterial> GetPassMaterial(int32_t pass) const override {
    return pass < GetPassCount() ? passes[static_cast<size_t>(pass)].material : nullptr;
  }
  std::shared_ptr<CQXRenderTarget> GetPassRenderTarget(int32_t pass) const override {
    return pass < GetPassCount() ? passes[static_cast<size_t>(pass)].target : nullptr;
  }
  std::shared_ptr<CQXMesh> GetMesh() const override { return mesh; }
  bool IsEnabled() const override { return enabled; }
  // The camera is borrowed, not owned: the test keeps that node alive for as long as the effect is
  // used.
  IQXDrawListNode* GetCameraNode() const override { return camera; }
  void ApplyParameters() override { ++applied; }
  // Values are appended and never replaced, so setting a key twice leaves two entries in call
  // order, and a test can check repeated calls.
  void SetCustomValue(int32_t key, const CQXVariant& value) override { customValues.emplace_back(key, value); }
  void BindToTrack(const CQXString& trackName, int32_t trackId) override { tracks.emplace_back(trackName, trackId); }

  bool dirty = true;
  bool enabled = true;
  IQXDrawListNode* camera = nullptr;
  int applied = 0;
  std::vector<std::pair<int32_t, CQXVariant>> customValues;
  std::vector<std::pair<CQXString, int32_t>> tracks;
  std::vector<Pass> passes;
  std::shared_ptr<CQXMesh> mesh;
};

class TestNode final : public IQXDrawListNode {
 public:
  // The getters that return references refer to the fields themselves, so a field assigned later
  // shows through a reference taken earlier.
  const std::shared_ptr<CQXMesh>& GetDrawMesh() const override { return mesh; }
  const std::shared_ptr<CQXMaterial>& GetDrawMaterial() const override { return material; }
  const std::shared_ptr<IQXUniformBufferObject>& GetDrawUniformBuffer() override { return uniforms; }
  const glm::mat4& GetDrawWorldMatrix() const override { return world; }
  CQXAABB GetDrawWorldBoundingBox() const override { return box; }
  const std::shared_ptr<CQXRenderTarget>& GetDrawRenderTarget() const override { return target; }
  int32_t GetDrawMaskCount() const override { return static_cast<int32_t>(masks.size()); }
  // The index is not checked here, nor in GetDrawEffect; callers stay below the matching count.
  const CQXMask* GetDrawMask(int32_t i) const override { return masks[static_cast<size_t>(i)].get(); }
  int32_t GetDrawEffectCount() const override { return static_cast<int32_t>(effects.size()); }
  IQXDrawListEffect* GetDrawEffect(int32_t i) const override { return effects[static_cast<size_t>(i)].get(); }
  float GetDrawOwnOpacity() const override { return opacity; }
  uint64_t GetDrawRevision() const override { return revision; }
  // Without a camera both outputs keep what the caller had in them, so they may be read only after
  // a true result.
  bool GetDrawCameraMatrices(glm::mat4& projectionView, glm::mat4& screen) const override {
    if (!camera) return false;
    projectionView = cameraProjectionView;
    screen = cameraScreen;
    return true;
  }

  std::shared_ptr<CQXMesh> mesh;
  std::shared_ptr<CQXMaterial> material;
  std::shared_ptr<IQXUniformBufferObject> uniforms;
  glm::mat4 world{1.0f};
  CQXAABB box;
  std::shared_ptr<CQXRenderTarget> target;
  // Holding pointers keeps the address of each mask fixed when the vector grows; the same goes for
  // the effects.
  std::vector<std::unique_ptr<CQXMask>> masks;
  std::vector<std::unique_ptr<TestEffect>> effects;
  float opacity = 1.0f;
  // 0: the node cannot tell its changes, and counts as changed in every frame.
  uint64_t revision = 0;
  // Decides whether the two matrices below are handed out; setting them alone has no effect.
  bool camera = false;
  glm::mat4 cameraProjectionView{1.0f};
  glm::mat4 cameraScreen{1.0f};
};

}  // namespace qxtest
