#pragma once
// The scene node of a composition's adjustment layer: instead of content of its own it applies its
// first effect to the picture beneath it, inside the rectangle the layer covers. Its parent knows
// it by its kind bits: it redraws the effects of its children whenever anything below it changes,
// and closes an open camera section after the last such child.
//
// Once configured with the viewport of the target its parent draws into, the node keeps the first
// pass reading exactly the part of that target under the layer as the layer moves, scales or
// changes pivot. The layer's opacity weights only its own drawing, never its children's.
//
// The node never takes part in event routing.
//
// Threads: the main thread only, like every scene node.

#include <memory>

#include "gpu/QxRenderState.h"
#include "scene/node/QxSceneNode.h"

class CQXAssetTextureBase;
class CQXMaterial;

class CQXAdjustmentLayerSceneNode : public CQXSceneNode {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAdjustmentLayerSceneNode, QX_RTTI_INSTANTIABLE, CQXSceneNode)

 public:
  explicit CQXAdjustmentLayerSceneNode(const CQXString& name = CQXString());
  ~CQXAdjustmentLayerSceneNode() override;

  bool Init() override;
  // Takes the target size from viewport and the first pass's material, source texture and size
  // from the node's first effect; without a built effect nothing changes.
  void Configure(const CQXViewport& viewport);
  // Besides this subtree, the children of the grandparent's children (one level, no deeper).
  CQXSceneNode* FindNodeById(int32_t uniqueNumber) override;

  // The first pass's material as Configure found it; empty before.
  const std::shared_ptr<CQXMaterial>& GetPassMaterial() const;

 protected:
  // Points the first pass at the part of the target under the layer.
  void OnWorldTransformChangedInternal() override;
  // QxAlpha is the layer's own opacity.
  void OnAppearanceRefreshed() override;
  // The layer passes its parent's composite opacity on unchanged.
  void OnCompositeOpacityUpdated(float& compositeOpacity) override;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
