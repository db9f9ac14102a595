/*
 * Turns pointer and key input on a view into a Clicked signal. Both input handlers let the base
 * view act first, then track the press in m_pressed or m_keyHeld, and a completed press ends in
 * EmitClicked. Draw reads the same two flags to lay the highlight over the caption, so the
 * handlers themselves draw nothing.
 */
#include "overlay/geo/QxGeoButton.h"

#include <glm/vec4.hpp>

#include "overlay/QxGeometryBatch.h"
#include "signal/event/QxInputEvent.h"

namespace {

bool IsActivationKey(uint8_t keyCode) {
  return keyCode == CQXKeyEvent::Enter || keyCode == CQXKeyEvent::Select || keyCode == CQXKeyEvent::Gamepad0;
}

}  // namespace

CQXGeoButton::CQXGeoButton(const glm::vec2& position, const glm::vec2& size_) : CQXGeoView(position, size_) {
  focusState = Focusable;
}

void CQXGeoButton::Draw(CQXGeometryBatch& batch) {
  CQXGeoView::Draw(batch);
  const glm::vec2& p = GetWorldPosition();
  const float s = GetWorldScale();
  if (!caption.IsEmpty()) {
    // Centres one line of the 9 × 16 font by the caption's length, whatever the glyphs.
    const float n = static_cast<float>(caption.GetLength());
    // 4.5 and 8 are half a font cell. A 100 × 40 button at (10, 20) with scale 1 and a 4-character
    // caption starts its text at x = 10 + 50 - 18 = 42 and y = 20 + 20 - 8 = 32.
    const glm::vec2 at(p.x + size.x * s / 2.0f - n * 4.5f * s, p.y + size.y * s / 2.0f - 8.0f * s);
    batch.DrawText(caption, at, s, CQXColor(1.0f, 1.0f, 1.0f, 1.0f), CQXGeometryBatch::EffectDropShadow, 0);
  }
  if (m_pressed || m_keyHeld) batch.AddRect(glm::vec4(p.x, p.y, size.x * s, size.y * s), highlightColor);
}

void CQXGeoButton::EmitClicked() {
  // A slot may drop the last other owner of the button (a page that closes).
  const std::shared_ptr<CQXGeoButton> self = std::static_pointer_cast<CQXGeoButton>(shared_from_this());
  Clicked.Emit(self);
}

bool CQXGeoButton::HandlePointerEvent(int32_t x, int32_t y, int32_t z, uint8_t button, uint8_t type, uint8_t pointerId,
                                      uint8_t flag) {
  if (CQXGeoView::HandlePointerEvent(x, y, z, button, type, pointerId, flag)) {
    m_pressed = false;
    return true;
  }
  // An event off the button, or one with another pointer button, drops the press, so sliding off,
  // coming back and releasing does not click.
  if (button != 0 || !ContainsPoint(x, y)) {
    m_pressed = false;
    return false;
  }
  switch (type) {
    case CQXEvent::ActionDown:
      m_pressed = true;
      return true;
    case CQXEvent::ActionUp:
      if (!m_pressed) return false;
      // Cleared before the signal, so a slot that asks IsPressed gets false.
      m_pressed = false;
      EmitClicked();
      return true;
    case CQXEvent::ActionOut:
    case CQXEvent::ActionLeave:
      m_pressed = false;
      return true;
    default:
      return false;
  }
}

bool CQXGeoButton::HandleKeyEvent(const CQXKeyEvent& event) {
  if (CQXGeoView::HandleKeyEvent(event)) return true;
  if (focusState != Focused || !IsActivationKey(event.m_eKeyCode)) return false;
  if (event.GetType() == CQXEvent::KeyDown) {
    m_keyHeld = true;
    return true;
  }
  if (event.GetType() == CQXEvent::KeyUp) {
    m_keyHeld = false;
    EmitClicked();
    return true;
  }
  return false;
}

CQXGeoCloseButton::CQXGeoCloseButton(float side) : CQXGeoButton(glm::vec2(0.0f), glm::vec2(side, side)) {}

void CQXGeoCloseButton::Draw(CQXGeometryBatch& batch) {
  CQXGeoButton::Draw(batch);
  const glm::vec2& p = GetWorldPosition();
  const float s = GetWorldScale();
  // The X keeps 16 % of the side free at each edge: side 50 at scale 2 gives an inset of 16, so
  // the strokes run from 16 to 84 of 100 pixels.
  const glm::vec2 inset = size * 0.16f * s;
  const glm::vec2 a = p + inset;
  const glm::vec2 b = p + size * s - inset;
  const CQXColor white(1.0f, 1.0f, 1.0f, 1.0f);
  batch.DrawLine(a, b, white, 5.0f * s, 10.0f, CQXGeometryBatch::LineSolid, CQXGeometryBatch::CapNone,
                 CQXGeometryBatch::CapNone);
  batch.DrawLine(glm::vec2(a.x, b.y), glm::vec2(b.x, a.y), white, 5.0f * s, 10.0f, CQXGeometryBatch::LineSolid,
                 CQXGeometryBatch::CapNone, CQXGeometryBatch::CapNone);
}
