#pragma once
// A Geo list: stacks its children along one axis (x with the Horizontal flag, else y) and scrolls
// them through a window of its own size with the engine's scroll controller: by pointer drag
// (after 15 pixels along the axis; the children's press is then cancelled), by the wheel, by the
// arrow keys while it has the focus and its content does not fit (40 % of the window per key,
// leaving the key to focus navigation at either end), and by focus requests of its descendants,
// which scroll the focused child into view. Children are clipped to the list.
//
// Threads: the main thread only.

#include "overlay/geo/QxGeoView.h"
#include "view/scroll/QxScrollController.h"

class CQXGeoList : public CQXGeoView, public CQXScrollController::ScrollListener {
 public:
  // Vertical; not focusable until the code building the tree makes it so.
  CQXGeoList(const glm::vec2& position, const glm::vec2& size);
  ~CQXGeoList() override;

  void Draw(CQXGeometryBatch& batch) override;
  bool HandleKeyEvent(const CQXKeyEvent& event) override;
  bool HandlePointerEvent(int32_t x, int32_t y, int32_t z, uint8_t button, uint8_t type, uint8_t pointerId,
                          uint8_t flag) override;
  void Layout(CQXGeometryBatch& batch) override;
  void EnsureChildVisible(const std::shared_ptr<CQXGeoView>& view) override;

  // 0 at the start, 1 at the end of the travel.
  float GetScrollFraction() const;
  // The window along the axis, in pixels.
  float GetVisibleLength() const;
  // The content along the axis (at least the window), in pixels.
  float GetContentLength() const;

  // Moves the visible children with the controller at once; the next layout recomputes them.
  void OnScrolled(CQXScrollController* controller, CQXScrollController::ScrollChange change) override;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};
