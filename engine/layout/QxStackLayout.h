#pragma once
// The layouts that put every child in the same box, one over the other.
//
// CQXStackLayout sizes each child by its own config and places it by gravity inside the padded
// box; a fit-content node grows to its largest child. CQXAutoLayout is for compositions drawn at a
// fixed size: it derives each child's margins, gravity and fill-parent flags from where the child
// sits in the composition, so the children keep their relative places when the view is resized.
// CQXScalingLayout measures each child at its natural size, then scales it to the box (stretch,
// fit, fill or none).
//
// Threads: the main thread only.

#include <cstdint>

#include <glm/vec3.hpp>

#include "layout/QxAnimatingLayout.h"

class CQXStackLayout : public CQXAnimatingLayout {
  QX_RTTI_SCRIPTABLE_CLASS(CQXStackLayout, QX_RTTI_INSTANTIABLE, CQXAnimatingLayout)

 public:
  CQXStackLayout() = default;

 protected:
  void OnMeasure(const MeasureSpec* x, const MeasureSpec* y, const MeasureSpec* z) override;
  void OnArrange() override;

  // Places a visible, layoutable child of the given (scaled) size by gravity: inside the node's
  // whole box for a background child, else inside the padded box.
  void PlaceChild(CQXSceneNode& child, const glm::vec3& childSize);
};

class CQXAutoLayout : public CQXStackLayout {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAutoLayout, QX_RTTI_INSTANTIABLE, CQXStackLayout)

 public:
  CQXAutoLayout() = default;

  // Also infers the new child's config in the node's box.
  void OnChildAdded(CQXSceneNode* child) override;

  // On (the default): a child spanning the middle third of an axis fills the parent there.
  bool GetDetectFillParent() const { return m_detectFillParent; }
  void SetDetectFillParent(bool detect) { m_detectFillParent = detect; }

  // Gives a layoutable, non-background child without margins the margins, item gravity and
  // fill-parent flags that keep its place in a box of the given size.
  void InferChildConfig(CQXSceneNode& child, const glm::vec3& box);

 protected:
  // Also "detect-fill-parent"; the padding is always zero; infers every child's config in the
  // composition's box (the node's size without a template).
  void Configure() override;
  // A text child is placed as a point: by its pivot, not by its size.
  void ApplyChildPosition(CQXSceneNode& child, const glm::vec3& position) override;

 private:
  bool m_detectFillParent = true;
};

class CQXScalingLayout : public CQXStackLayout {
  QX_RTTI_SCRIPTABLE_CLASS(CQXScalingLayout, QX_RTTI_INSTANTIABLE, CQXStackLayout)

 public:
  // How a child's natural size is scaled to the box.
  enum ScaleMode : int32_t {
    None = 0,     // (1, 1, 1)
    Stretch = 1,  // each axis on its own: available / measured
    Fit = 2,      // one factor, the smaller ratio: the child fits inside
    Fill = 3,     // one factor, the larger ratio: the child covers the box
  };

  CQXScalingLayout() = default;

  ScaleMode GetScaleMode() const { return m_scaleMode; }
  void SetScaleMode(ScaleMode mode) { m_scaleMode = mode; }

 protected:
  // Also "scale-mode".
  void Configure() override;
  void OnMeasure(const MeasureSpec* x, const MeasureSpec* y, const MeasureSpec* z) override;
  void OnArrange() override;
  virtual void ApplyChildScale(CQXSceneNode& child, const glm::vec3& scale);

 private:
  bool KeepsProportions() const { return m_scaleMode == Fit || m_scaleMode == Fill; }

  ScaleMode m_scaleMode = Stretch;
};
