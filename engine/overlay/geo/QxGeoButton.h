#pragma once
// Geo buttons: a rectangle with a centred one-line caption that emits Clicked with itself when the
// primary pointer button is pressed and released on it, or when an activation key (Enter, Select,
// Gamepad0) is released while it has the focus. A press shows the highlight colour over the
// button until it ends. Children of a button have the first say on input; one that consumes an
// event cancels the press.
//
// CQXGeoCloseButton is a square button that draws a white X.
//
// Threads: the main thread only; Clicked is emitted synchronously from the input call.

#include "foundation/string/QxString.h"
#include "overlay/geo/QxGeoView.h"

class CQXGeoButton : public CQXGeoView {
 public:
  // Focusable from the start.
  CQXGeoButton(const glm::vec2& position, const glm::vec2& size);

  void Draw(CQXGeometryBatch& batch) override;
  bool HandleKeyEvent(const CQXKeyEvent& event) override;
  bool HandlePointerEvent(int32_t x, int32_t y, int32_t z, uint8_t button, uint8_t type, uint8_t pointerId,
                          uint8_t flag) override;

  // A pointer press on the button is in progress.
  bool IsPressed() const { return m_pressed; }
  // An activation key went down while the button had the focus.
  bool IsKeyHeld() const { return m_keyHeld; }

  CQXSignal<std::shared_ptr<CQXGeoButton> const&> Clicked;
  CQXString caption;
  CQXColor highlightColor{1.0f, 1.0f, 1.0f, 0.25f};

 private:
  void EmitClicked();

  bool m_pressed = false;
  bool m_keyHeld = false;
};

class CQXGeoCloseButton : public CQXGeoButton {
 public:
  // A side × side square at (0, 0); the code adding it places it.
  explicit CQXGeoCloseButton(float side);

  void Draw(CQXGeometryBatch& batch) override;
};
