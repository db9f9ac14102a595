#pragma once
// A scene view that draws a background colour, a border and rounded corners around its children,
// and can clip its children to its (possibly rounded) shape. The decoration is drawn with the
// engine's vector back end: a callback before the children fills the background, one after them
// strokes the border; each records its drawing once into a vector context of its own and replays
// it until a setter, the view's opacity, world transform or size changes it.
//
// Clipping ("overflow" hidden) takes the cheap road where it can: an axis-aligned view without
// border or rounded corners clips its children to its box with the scissor rectangle. Otherwise
// (the view is "decorating") the background fill opens a stencil clip mask of the view's shape,
// which the border callback closes after the children.
//
// Threads: the main thread only; the callbacks run on it from the renderer's walk of the draw
// list.

#include <array>
#include <cstdint>
#include <memory>

#include "foundation/value/QxColor.h"
#include "view/QxSceneView.h"

class CQXDecoratedView : public CQXSceneView {
  QX_RTTI_SCRIPTABLE_CLASS(CQXDecoratedView, QX_RTTI_INSTANTIABLE, CQXSceneView)

 public:
  CQXDecoratedView();
  // Deletes both vector contexts.
  ~CQXDecoratedView() override;

  // The scene view's Init, then "background-color", "border-thickness", "border-color",
  // "corner-radius" and its four corner forms, and "overflow"; a bad value is warned about and
  // leaves the setting as it was.
  bool Init() override;

  // Reports code 3 to the scene manager's node observer.
  void SetBackgroundColor(const CQXColor& color);
  const CQXColor& GetBackgroundColor() const;
  void SetBorderThickness(float thickness);
  float GetBorderThickness() const;
  void SetBorderColor(const CQXColor& color);
  const CQXColor& GetBorderColor() const;
  void SetCornerRadii(float topLeft, float topRight, float bottomLeft, float bottomRight);
  // (top-left, top-right), (bottom-left, bottom-right).
  void SetCornerRadii(const std::array<float, 2>& top, const std::array<float, 2>& bottom);
  void SetCornerRadius(float radius);
  // The top-left radius.
  float GetCornerRadius() const;
  float GetTopRightCornerRadius() const;
  float GetBottomLeftCornerRadius() const;
  float GetBottomRightCornerRadius() const;
  // 1: children are drawn whole; 0: they are clipped to the view's shape. Reports code 2 to the
  // node observer when it changes.
  void SetOverflowVisible(int32_t visible);
  int32_t IsOverflowVisible() const;
  // Whether the vector back end draws the decoration and the clip (else the clip is the scissor
  // rectangle of the view's box).
  int32_t IsDecorating() const;
  // Whether the view clips its children through the stencil mask of its shape (overflow hidden
  // with a border, a rounded corner or a turned world transform), which costs a second fill.
  bool ClipsWithMask() const;

  // The background callback, the children (clipped by the scissor box when the view clips without
  // decorating), the border callback.
  void BuildDrawList(CQXDrawList& drawList, const CQXSceneNode* cameraFilter = nullptr) override;
  // The view's box in the world while its children are clipped by the scissor rectangle.
  CQXAABB GetDrawWorldBoundingBox() const override;
  // The view's box grown by the half of its border stroked outside it, in world space.
  CQXAABB GetDrawDamageBox() const override;
  // Also changes when the view records its decoration anew (its own or an ancestor's opacity or
  // transform changed).
  uint64_t GetDrawRevision() const override;

 protected:
  void OnPreUpdateInternal() override;
  void OnWorldTransformChangedInternal() override;
  void OnSizeChangedInternal() override;

 private:
  struct Priv;

  // Marks the node for drawing and drops both recordings.
  void Invalidate();
  void UpdateDecorating();
  void PreDraw();
  void PostDraw();

  std::unique_ptr<Priv> m_priv;
};
