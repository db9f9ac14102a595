/*
 * Moves a drawn cursor by arrow keys or trackpad and passes its position to the application as
 * pointer actions. An arrow key press takes a first step at once; each step then restarts a
 * single-shot timer, whose callback takes the next one until the keys are released, the widget is
 * switched off or the panel opens. Trackpad movement bypasses the timer and shifts the cursor by
 * the distance travelled. Both paths clamp the cursor, send a move and set a redraw flag, which
 * Update consumes before Draw paints the cursor.
 */
#include "devtools/widgets/QxVirtualMouseWidget.h"

#include <cmath>

#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "devtools/QxDevPanel.h"
#include "foundation/system/QxMonotonicTime.h"
#include "foundation/value/QxColor.h"
#include "gpu/QxSurface.h"
#include "overlay/QxGeometryBatch.h"
#include "signal/event/QxInputEvent.h"
#include "signal/time/QxTimer.h"

namespace {

constexpr uint64_t kStepPeriodMs = 15;
// Acceleration stops once a speed's magnitude reaches this many pixels per step.
constexpr float kSpeedLimit = 10.0f;
// Key events of this device kind are swallowed without effect.
constexpr uint8_t kIgnoredDeviceKind = 5;
constexpr float kCursorSquare = 40.0f / 3.0f;
constexpr float kBarLength = 20.0f;
constexpr float kBarThickness = 2.0f;

CQXSurface* CurrentSurface() { return CQXAppContext::GetInstance()->GetSurface(); }

bool IsConfirmKey(CQXKeyEvent::KeyCode code) {
  return code == CQXKeyEvent::Enter || code == CQXKeyEvent::Select || code == CQXKeyEvent::Gamepad0;
}

}  // namespace

QX_RTTI_REGISTER(CQXVirtualMouseWidget);

CQXVirtualMouseWidget::CQXVirtualMouseWidget()
    : CQXDevWidget(CQXString("Virtual Mouse"), CQXString("A mouse cursor controlled by arrow keys.")),
      m_moveTimer(std::make_unique<CQXTimer>()) {
  SetState(Off);
  // Single shot, because MoveStep starts the timer again itself; a step that is not taken
  // therefore ends the chain.
  m_moveTimer->SetSingleShot(true);
  m_moveTimer->TimedOut.Connect(*this, &CQXVirtualMouseWidget::OnMoveTimer);
}

CQXVirtualMouseWidget::~CQXVirtualMouseWidget() {
  // The timer's signal points at this object, so it is stopped and disconnected before the members
  // are destroyed.
  m_moveTimer->Stop();
  DisconnectAll();
}

void CQXVirtualMouseWidget::OnClicked() {
  if (GetState() == On) {
    SetState(Off);
    StopMoving();
    return;
  }
  SetState(On);
  // Without a surface the cursor stays where it was when the widget was last on.
  if (CQXSurface* surface = CurrentSurface()) {
    m_cursorX = static_cast<float>(surface->GetWidth()) * 0.5f;
    m_cursorY = static_cast<float>(surface->GetHeight()) * 0.5f;
  }
  m_activationTime = QxGetMonotonicTimeUs();
}

void CQXVirtualMouseWidget::ClampCursor() {
  if (CQXSurface* surface = CurrentSurface()) {
    m_cursorX = std::fmin(std::fmax(m_cursorX, 0.0f), static_cast<float>(surface->GetWidth()));
    m_cursorY = std::fmin(std::fmax(m_cursorY, 0.0f), static_cast<float>(surface->GetHeight()));
  }
}

void CQXVirtualMouseWidget::SendPointer(CQXEvent::Type type) {
  CQXDevPanel* panel = GetPanel();
  CQXApp* app = panel != nullptr ? panel->GetApp() : nullptr;
  if (app == nullptr) {
    return;
  }
  // The cursor keeps fractions of a pixel; the cast drops them, so 10.7 is sent as 10.
  app->HandleActionEvent(static_cast<int32_t>(m_cursorX), static_cast<int32_t>(m_cursorY), 0, 0, type, 0, 0);
}

// The cursor moves by the current speed first and accelerates afterwards. A key held from rest
// gives steps of 1, 2, 3 and so on up to 10 pixels, 55 pixels in the first ten steps, and then a
// steady 10. Both axes advance in the same step, so two held directions move the cursor
// diagonally.
void CQXVirtualMouseWidget::MoveStep() {
  m_cursorX += m_speedX;
  m_cursorY += m_speedY;
  ClampCursor();
  if (std::fabs(m_speedX) < kSpeedLimit) {
    m_speedX += m_accelerationX;
  }
  if (std::fabs(m_speedY) < kSpeedLimit) {
    m_speedY += m_accelerationY;
  }
  SendPointer(CQXEvent::ActionMove);
  m_moveTimer->Start(kStepPeriodMs);
  m_redrawRequested = true;
}

void CQXVirtualMouseWidget::StopMoving() {
  m_moveTimer->Stop();
  // Clearing the held flags matters as much as stopping the timer: with a flag left set, the next
  // press of that axis would be taken for a key repeat and ignored.
  m_horizontalHeld = false;
  m_verticalHeld = false;
  m_speedX = 0.0f;
  m_speedY = 0.0f;
  m_accelerationX = 0.0f;
  m_accelerationY = 0.0f;
}

void CQXVirtualMouseWidget::OnMoveTimer(int /*timerId*/) {
  // The key-up of a direction held while the panel opened goes to the panel, never here, so an
  // open panel (or a widget switched off) ends the movement instead of letting it run on.
  CQXDevPanel* panel = GetPanel();
  if (GetState() != On || (panel != nullptr && panel->IsOpen())) {
    StopMoving();
    return;
  }
  MoveStep();
}

bool CQXVirtualMouseWidget::HandleKeyEvent(const CQXKeyEvent& event) {
  if (GetState() != On) {
    return false;
  }
  if (event.deviceId == kIgnoredDeviceKind) {
    return true;
  }
  const CQXKeyEvent::KeyCode code = event.m_eKeyCode;
  const CQXEvent::Type type = event.GetType();
  // The confirm key becomes a press and a release at the cursor; other event types of that key are
  // left unhandled.
  if (IsConfirmKey(code)) {
    if (type == CQXEvent::KeyDown) {
      SendPointer(CQXEvent::ActionDown);
      return true;
    }
    if (type == CQXEvent::KeyUp) {
      SendPointer(CQXEvent::ActionUp);
      return true;
    }
    return false;
  }
  const bool horizontal = code == CQXKeyEvent::ArrowLeft || code == CQXKeyEvent::ArrowRight;
  const bool vertical = code == CQXKeyEvent::ArrowUp || code == CQXKeyEvent::ArrowDown;
  if (!horizontal && !vertical) {
    return false;
  }
  // The references pick the axis of the key, so one piece of code below serves both directions.
  bool& held = horizontal ? m_horizontalHeld : m_verticalHeld;
  const bool otherHeld = horizontal ? m_verticalHeld : m_horizontalHeld;
  float& speed = horizontal ? m_speedX : m_speedY;
  float& acceleration = horizontal ? m_accelerationX : m_accelerationY;
  if (type == CQXEvent::KeyDown) {
    // A held key's repeats do not restart the movement.
    if (held) {
      return true;
    }
    held = true;
    const bool negative = code == CQXKeyEvent::ArrowLeft || code == CQXKeyEvent::ArrowUp;
    acceleration = negative ? -1.0f : 1.0f;
    speed = acceleration;
    // Steps at once instead of waiting for the first timer period. If the other axis is already
    // moving, it advances too, and the shared timer starts over.
    MoveStep();
  } else if (type == CQXEvent::KeyUp) {
    held = false;
    // One timer drives both axes, so it may stop only when the other axis is not held either.
    if (!otherHeld) {
      m_moveTimer->Stop();
    }
    speed = 0.0f;
    acceleration = 0.0f;
  }
  return true;
}

bool CQXVirtualMouseWidget::FilterEvent(CQXEventHandler* /*target*/, CQXEvent* event) {
  CQXTrackpadEvent* trackpad = event != nullptr ? CQXTrackpadEvent::Cast(event) : nullptr;
  if (trackpad == nullptr) {
    return false;
  }
  int32_t halfWidth = 0;
  int32_t halfHeight = 0;
  if (CQXSurface* surface = CurrentSurface()) {
    halfWidth = surface->GetWidth() / 2;
    halfHeight = surface->GetHeight() / 2;
  }
  // Positions are scaled by half the surface size: on a surface 1920 wide, a change of 0.5 moves
  // the cursor 480 pixels.
  const float x = trackpad->positionX * static_cast<float>(halfWidth);
  const float y = trackpad->positionY * static_cast<float>(halfHeight);
  if (trackpad->GetType() == CQXEvent::TrackpadDown) {
    // A new touch only sets the reference point, so the cursor does not jump when the finger lands
    // somewhere else.
    m_lastTrackpadX = x;
    m_lastTrackpadY = y;
  } else if (trackpad->GetType() == CQXEvent::TrackpadMove) {
    m_cursorX += x - m_lastTrackpadX;
    m_cursorY += y - m_lastTrackpadY;
    m_lastTrackpadX = x;
    m_lastTrackpadY = y;
    ClampCursor();
    SendPointer(CQXEvent::ActionMove);
    m_redrawRequested = true;
  }
  return true;
}

bool CQXVirtualMouseWidget::Update(bool* /*stop*/) {
  CQXDevPanel* panel = GetPanel();
  const bool panelOpen = panel != nullptr && panel->IsOpen();
  // Returning here leaves the request set, so a redraw asked for while the panel is open is
  // reported once the panel closes.
  if (GetState() != On || panelOpen || !m_redrawRequested) {
    return false;
  }
  m_redrawRequested = false;
  return true;
}

void CQXVirtualMouseWidget::Draw() {
  if (GetState() != On) {
    return;
  }
  CQXGeometryBatch* batch = CQXGeometryBatch::GetInstance();
  batch->Begin();
  const float half = kCursorSquare * 0.5f;
  // The dark square goes in first and the two bars after it, all centred on the cursor. The bars
  // reach 10 pixels from the centre and the square about 6.7, so their ends stick out.
  batch->AddRect(glm::vec4(m_cursorX - half, m_cursorY - half, kCursorSquare, kCursorSquare),
                 CQXColor(0.0f, 0.0f, 0.0f, 0.75f));
  const CQXColor barColor(1.0f, 0.5f, 1.0f, 1.0f);
  batch->AddRect(glm::vec4(m_cursorX - kBarThickness * 0.5f, m_cursorY - kBarLength * 0.5f, kBarThickness, kBarLength),
                 barColor);
  batch->AddRect(glm::vec4(m_cursorX - kBarLength * 0.5f, m_cursorY - kBarThickness * 0.5f, kBarLength, kBarThickness),
                 barColor);
  batch->End();
}
