#pragma once
// A chain of full-screen shader passes over what a scene node draws, the way a motion-design tool
// applies layer effects. With N passes, programs P0 … PN−1, targets T0 … TN−1 and materials
// M0 … MN−1 (Mi runs Pi over Ti):
//   pass 0 draws the effect's quad with the node's own material into T0,
//   pass i draws the quad with Mi−1 into Ti,
//   and the node itself then draws with MN−1 wherever it normally draws.
// So every program runs once, in order, each reading the previous result.
//
// While attached the effect stands in the node's effect list (which holds it by shared pointer)
// and in the node's material slot 0; it keeps what it replaced and gives it back when detached.
// Parameters are typed values written into the node's uniform buffer; a parameter follows the
// timeline track whose name it carries once bound.
//
// Effects are made as shared objects: attaching hands the node a shared pointer to this one.
//
// Threads: the main thread only, alongside the scene graph and the renderer.

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/mat4x4.hpp>

#include "foundation/string/QxString.h"
#include "foundation/value/QxVariant.h"
#include "gpu/QxUniformName.h"
#include "renderer/QxDrawList.h"

class CQXAbstractCameraSceneNode;
class CQXSceneNode;

class CQXEffect final : public IQXDrawListEffect, public std::enable_shared_from_this<CQXEffect> {
 public:
  // Value types of a parameter; other values are kept but never compared or written.
  enum ParameterType : int32_t {
    Float = 0,
    FloatVec2 = 1,
    FloatVec3 = 2,
    Integer = 4,
  };

  struct ParameterInfo {
    // The uniform the value is written to.
    CQXUniformName key;
    // The name in the composition; timeline tracks are matched against it.
    CQXString name;
    int32_t type = Float;
    int32_t count = 1;
    CQXVariant defaultValue;
  };

  struct ParameterValue {
    CQXVariant value;
    int32_t count = 1;
    // -1 while no track drives the value.
    int32_t trackId = -1;
  };

  // What the effect is built from.
  struct State {
    State();
    ~State();
    State(State&&) noexcept;
    State& operator=(State&&) noexcept;

    int32_t passCount = 0;
    int32_t reserved = 0;
    // Of every pass target and of the quad.
    uint32_t renderTargetWidth = 0;
    uint32_t renderTargetHeight = 0;
    // The layer's own size.
    uint32_t contentWidth = 0;
    uint32_t contentHeight = 0;
    // Pi: an asset name in the asset manager, or the base name of a ".vert"/".frag" pair.
    std::vector<CQXString> programNames;
    std::vector<ParameterInfo> parameters;
    // Cancels the translation of the node's mesh in the effect's matrix.
    bool recentre = false;
    // The camera the passes draw with.
    std::unique_ptr<CQXAbstractCameraSceneNode> camera;
  };

  CQXEffect();
  // Does not give the node back what the effect replaced: detach first.
  ~CQXEffect() override;
  CQXEffect(const CQXEffect&) = delete;
  CQXEffect& operator=(const CQXEffect&) = delete;

  // Takes state, makes the targets, materials and (once) the quad, then attaches to node. A pass
  // whose program cannot be had keeps a material without one. Always true.
  bool BuildPasses(State&& state, CQXSceneNode* node);
  // Refits the camera and remakes targets and materials at the new size, finding programs only in
  // the asset manager. The quad and the node stay as they are.
  void SetSize(uint32_t width, uint32_t height);
  // Gives the previous node back its material 0 and mesh and leaves its effect list; null only
  // detaches.
  void SetSceneNode(CQXSceneNode* node);
  CQXSceneNode* GetSceneNode() const;
  void SetEnabled(bool enabled);
  bool IsEnabled() const override;

  // 0: the node's own material; 1 … N: Mn−1; empty above.
  std::shared_ptr<CQXMaterial> GetPassMaterial(int32_t pass) const override;
  // Tn below N, else the node's own render target.
  std::shared_ptr<CQXRenderTarget> GetPassRenderTarget(int32_t pass) const override;
  // Replaces Tn; nothing for n outside the passes.
  void SetPassRenderTarget(const std::shared_ptr<CQXRenderTarget>& target, int32_t pass);
  std::shared_ptr<CQXMesh> GetMesh() const override;
  const State& GetState() const;
  int32_t GetPassCount() const override;
  CQXAbstractCameraSceneNode* GetCamera() const;
  IQXDrawListNode* GetCameraNode() const override;
  const glm::mat4& GetMatrix() const;
  void SetMatrix(const glm::mat4& matrix);
  void SetDirty(bool dirty) override;
  bool IsDirty() const override;

  // Nothing for n outside the parameters; otherwise stores value and marks the effect and the
  // node's appearance dirty.
  void SetParameterValue(int32_t n, const CQXVariant& value);
  // Stores value on every parameter bound to track id, marking dirty only where it differs.
  void SetParameterValueById(int32_t trackId, const CQXVariant& value);
  int32_t GetParameterCount() const;
  // Null outside the parameters.
  const ParameterValue* GetParameterValue(int32_t n) const;
  // Binds every parameter whose composition name is trackName to the track with trackId.
  void BindTimelineTrack(const CQXString& trackName, int32_t trackId);
  void ApplyParameters() override;
  static void ResetState(State& state);

  // The node's names for the operations above.
  void SetCustomValue(int32_t key, const CQXVariant& value) override { SetParameterValueById(key, value); }
  void BindToTrack(const CQXString& trackName, int32_t trackId) override { BindTimelineTrack(trackName, trackId); }

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
