#pragma once
// The base of the concrete layouts: turns the positions and sizes a layout computes into movements
// of the children. A child that changes place or size glides there over the move or size time
// with the layout's easing curve (the node's own property animations), except on the first arrange
// after attaching, when it has just been added or shown, or when its config says not to. A
// position is first offered to the attached node's in-, out- and named timelines
// (IQXLayoutHost): a timeline that moves the child takes it as where its motion starts or
// ends, and while animations are enabled the layout then leaves the child to that timeline.
//
// Threads: the main thread only; the animations advance on the engine clock on the same thread.

#include <cstdint>
#include <memory>

#include "layout/QxLayout.h"

class CQXAnimatingLayoutPriv;
class CQXTimeInterpolator;

class CQXAnimatingLayout : public CQXLayout {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAnimatingLayout, QX_RTTI_NON_INSTANTIABLE, CQXLayout)

 public:
  // Running animations of the children that use the layout's curve go on with the default curve.
  ~CQXAnimatingLayout() override;

  // Releases the children's animations from the layout's curve, then detaches.
  void Detach() override;
  // Each also records the child as a newcomer (placed without animation on the next arrange), or
  // forgets it.
  void OnChildAdded(CQXSceneNode* child) override;
  void OnChildRemoved(CQXSceneNode* child) override;
  void OnChildVisibilityChanged(CQXSceneNode* child) override;
  // CQXAnimatingLayoutConfig.
  const CQXRuntimeTypeInfo& GetLayoutConfigType() const override;

  // Milliseconds; 0 (the default) places directly.
  uint32_t GetMoveTime() const;
  void SetMoveTime(uint32_t milliseconds);
  uint32_t GetSizeTime() const;
  void SetSizeTime(uint32_t milliseconds);
  // Null: the shared quadratic ease-in-ease-out.
  CQXTimeInterpolator* GetTimeInterpolator() const;
  // Stops the children's running layout animations of the kinds whose time is not 0 first.
  void SetTimeInterpolator(std::unique_ptr<CQXTimeInterpolator> interpolator);
  // While set, the next arrange places everything directly.
  void SetFirstPass(bool firstPass);

  bool ShouldAnimatePosition(CQXSceneNode& child) const;
  bool ShouldAnimateSize(CQXSceneNode& child) const;

 protected:
  CQXAnimatingLayout();

  // Also "move-time", "size-time" and "time-interpolator" (a class name).
  void Configure() override;
  // ClearAnimations.
  void OnPostArrange() override;
  void ApplyChildPosition(CQXSceneNode& child, const glm::vec3& position) override;
  void ApplyChildSize(CQXSceneNode& child, const glm::vec3& size) override;

  // Ends the first pass and forgets the newcomers; running animations go on.
  void ClearAnimations();

 private:
  // Puts the position and size animations of child that might use the layout's curve on the
  // default curve, before that curve is deleted.
  void ReleaseInterpolator(CQXSceneNode& child) const;
  void ReleaseInterpolatorFromChildren() const;
  // Replaces the curve (null: the default), deleting the old one.
  void ReplaceInterpolator(std::unique_ptr<CQXTimeInterpolator> interpolator);

  std::unique_ptr<CQXAnimatingLayoutPriv> m_priv;
};
