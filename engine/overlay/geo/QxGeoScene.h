#pragma once
// The root of a Geo tree. The tool that owns the tree hands it key events and raw pointer input
// while the tree is shown, and draws it between the geometry batch's Begin and End: the scene
// fills the surface where its fill flags ask for it, lays out the whole tree and draws it. Keys
// that no view consumes move the focus: the arrows spatially, Tab and Shift+Tab in reading order.
// With input blocking on, the scene swallows every pointer event over it, so a modal tree keeps
// the input away from what lies below.
//
// Threads: the main thread only.

#include "overlay/geo/QxGeoView.h"

class CQXGeoScene : public CQXGeoView {
 public:
  CQXGeoScene(const glm::vec2& position, const glm::vec2& size);

  // Nothing while invisible; otherwise fill, layout, then the base drawing.
  void Draw(CQXGeometryBatch& batch) override;
  bool HandleKeyEvent(const CQXKeyEvent& event) override;
  bool HandlePointerEvent(int32_t x, int32_t y, int32_t z, uint8_t button, uint8_t type, uint8_t pointerId,
                          uint8_t flag) override;

  bool inputBlocking = true;
};
