#pragma once
// A child's layout settings: whether it takes part, its width, height and depth with minimum and
// maximum, fill-parent and fit-content, aspect ratio, margins, item gravity and whether it is
// placed by its frame. Read once from the
// child's properties when the config is made; afterwards only the setters change it, and a caller
// that changes it requests the layout pass itself. The node owns its config; its layout picks the
// class (CQXLayout::GetLayoutConfigType).
//
// CQXLayoutState and CQXAnimatingLayoutState are the per-child state classes; they carry nothing
// and no layout makes one.
//
// Threads: the main thread only.

#include <glm/vec3.hpp>

#include "foundation/object/QxPropertiesSource.h"
#include "foundation/object/QxRuntimeTypeInfo.h"
#include "foundation/object/QxScriptable.h"
#include "layout/QxLayout.h"
#include "scene/node/QxNodeLayout.h"

class CQXLayoutConfig : public CQXScriptableRTTIObject, public IQXLayoutConfig {
  QX_RTTI_SCRIPTABLE_CLASS(CQXLayoutConfig, QX_RTTI_INSTANTIABLE, IQXLayoutConfig)

 public:
  using AxisSize = CQXLayoutAxisSize;

  // The three axes and the aspect flag, set together by SetSizeValues.
  struct SizeValues {
    AxisSize width;
    AxisSize height;
    AxisSize depth;
    bool maintainAspectRatio = false;

    const AxisSize& Axis(int axis) const { return axis == 0 ? width : axis == 1 ? height : depth; }
    AxisSize& Axis(int axis) { return axis == 0 ? width : axis == 1 ? height : depth; }
  };

  CQXLayoutConfig() = default;
  ~CQXLayoutConfig() override = default;

  // A new config of this object's class with every field copied.
  virtual std::unique_ptr<CQXLayoutConfig> Clone() const;
  // Reads the property words; an absent word leaves its field alone. Overrides call their base
  // first.
  virtual void Configure(const IQXPropertiesSource& properties);

  // ---- IQXLayoutConfig ----
  bool IsLayoutable() const override { return m_layoutable; }
  void ConfigureFromNode(const CQXSceneNode& node) override;
  glm::vec3 GetMeasuredSize(CQXSceneNode& node, const CQXMeasureSpec& x, const CQXMeasureSpec& y,
                            const CQXMeasureSpec& z) override;

  void SetLayoutable(bool layoutable) { m_layoutable = layoutable; }
  bool IsBackground() const { return m_background; }
  void SetBackground(bool background) { m_background = background; }
  // A child placed by its frame has its top-left corner at its origin: what it or its descendants
  // draw beyond the frame (above or left of the origin) does not move it. Otherwise a layout puts
  // the minimum corner of the child's bounding box at the place it computes.
  bool IsPlacedByFrame() const { return m_placedByFrame; }
  void SetPlacedByFrame(bool placedByFrame) { m_placedByFrame = placedByFrame; }
  const SizeValues& GetSizeValues() const { return m_sizes; }
  void SetSizeValues(const SizeValues& sizes) { m_sizes = sizes; }
  // axis 0, 1, 2 for width, height, depth.
  const AxisSize& GetAxis(int axis) const { return m_sizes.Axis(axis); }
  bool GetMaintainAspectRatio() const { return m_sizes.maintainAspectRatio; }
  bool IsFillParent(int axis) const { return m_sizes.Axis(axis).fillParent; }
  bool IsFitContent(int axis) const { return m_sizes.Axis(axis).fitContent; }
  const CQXLayout::Edges& GetMargins() const { return m_margins; }
  void SetMargins(const CQXLayout::Edges& margins) { m_margins = margins; }
  // Below CQXLayout::kNoGravity on an axis: the layout's gravity applies there.
  const glm::vec3& GetItemGravity() const { return m_itemGravity; }
  void SetItemGravity(const glm::vec3& fractions) { m_itemGravity = fractions; }
  void SetItemGravity(CQXLayout::Gravity gravity) { m_itemGravity = CQXLayout::GravityToFractions(gravity); }

  // word's value: "fit"/"fit-content" sets fit content, "fill"/"fill-parent" fill parent, "actual"
  // unsets the size, else a float size; then "min-" + word and "max-" + word ("none" unsets).
  static void ParseSize(const IQXPropertiesSource& properties, const char* word, AxisSize& axis);

 private:
  bool m_layoutable = true;
  bool m_background = false;
  bool m_placedByFrame = false;
  SizeValues m_sizes;
  CQXLayout::Edges m_margins;
  glm::vec3 m_itemGravity{-1.0f, -1.0f, -1.0f};
};

// The config of the animating layouts' children: whether the layout may animate the child's moves
// and size changes.
class CQXAnimatingLayoutConfig : public CQXLayoutConfig {
  QX_RTTI_SCRIPTABLE_CLASS(CQXAnimatingLayoutConfig, QX_RTTI_INSTANTIABLE, CQXLayoutConfig)

 public:
  std::unique_ptr<CQXLayoutConfig> Clone() const override;
  // Also "layout-animations" (both flags), "animate-position", "animate-size".
  void Configure(const IQXPropertiesSource& properties) override;

  bool GetAnimatePosition() const { return m_animatePosition; }
  void SetAnimatePosition(bool animate) { m_animatePosition = animate; }
  bool GetAnimateSize() const { return m_animateSize; }
  void SetAnimateSize(bool animate) { m_animateSize = animate; }

 private:
  bool m_animatePosition = true;
  bool m_animateSize = true;
};

class CQXLayoutState : public IQXLayoutState {
  QX_RTTI_CLASS(CQXLayoutState, QX_RTTI_INSTANTIABLE)
};

class CQXAnimatingLayoutState : public CQXLayoutState {
  QX_RTTI_CLASS(CQXAnimatingLayoutState, QX_RTTI_INSTANTIABLE, CQXLayoutState)
};
