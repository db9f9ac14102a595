#pragma once
// "Virtual Mouse": a cursor over the application, moved by the arrow keys (faster while a key is
// held) or by trackpad movement, that feeds the application pointer input at its position: a move
// for every cursor step, a press and a release for the confirm key. The input enters the
// application's pointer path as if it came from the window system.
//
// Threads: the main thread only; the move timer fires through the engine clock.

#include <cstdint>
#include <memory>

#include "devtools/QxDevWidget.h"

class CQXApp;
class CQXTimer;

class CQXVirtualMouseWidget : public CQXDevWidget {
  QX_RTTI_SCRIPTABLE_CLASS(CQXVirtualMouseWidget, QX_RTTI_INSTANTIABLE, CQXDevWidget)

 public:
  CQXVirtualMouseWidget();
  ~CQXVirtualMouseWidget() override;

  void OnClicked() override;
  bool Update(bool* stop) override;
  void Draw() override;
  bool HandleKeyEvent(const CQXKeyEvent& event) override;
  bool FilterEvent(CQXEventHandler* target, CQXEvent* event) override;

  float GetCursorX() const { return m_cursorX; }
  float GetCursorY() const { return m_cursorY; }

 private:
  void MoveStep();
  void StopMoving();
  void OnMoveTimer(int timerId);
  void ClampCursor();
  void SendPointer(CQXEvent::Type type);

  std::unique_ptr<CQXTimer> m_moveTimer;
  uint64_t m_activationTime = 0;
  float m_cursorX = 0.0f;
  float m_cursorY = 0.0f;
  float m_accelerationX = 0.0f;
  float m_accelerationY = 0.0f;
  float m_speedX = 0.0f;
  float m_speedY = 0.0f;
  float m_lastTrackpadX = 0.0f;
  float m_lastTrackpadY = 0.0f;
  bool m_horizontalHeld = false;
  bool m_verticalHeld = false;
  bool m_redrawRequested = false;
};
