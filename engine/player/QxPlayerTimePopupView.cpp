/*
 * Shows a formatted time in a popup that a toggle controller animates in and out over two
 * timelines. Init finds the parts, wires the toggle and leaves the view hidden. Showing makes the
 * view visible straight away, while hiding only starts the toggle and waits for its completion
 * signal. The highlight has its own timeline and does not touch the toggle.
 */
#include "player/QxPlayerTimePopupView.h"

#include "animation/QxAbstractTimeline.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/string/QxStringParsing.h"
#include "scene/nodes/QxTextSceneNode.h"

QX_RTTI_REGISTER(CQXPlayerTimePopupView);

namespace {

constexpr const char* kTimePopupTag = "CQXPlayerTimePopupView";
constexpr const char* kDefaultTimePattern = "%hh%:%mm%:%ss%";

}  // namespace

CQXPlayerTimePopupView::CQXPlayerTimePopupView() = default;

CQXPlayerTimePopupView::~CQXPlayerTimePopupView() = default;

bool CQXPlayerTimePopupView::Init() {
  if (!CQXSceneView::Init()) return false;
  CQXAbstractTimeline* show = GetTimeline(CQXString("ShowPopup"), Auto);
  CQXAbstractTimeline* hide = GetTimeline(CQXString("HidePopup"), Auto);
  m_highlight = GetTimeline(CQXString("Highlight"), Auto);
  // Logs a node of that name that is no text node and answers null for it.
  m_timeText = FindNode<CQXTextSceneNode>(CQXString("placeholder-time"));
  m_pattern = CQXString(kDefaultTimePattern);
  bool complete = show != nullptr && hide != nullptr && m_highlight != nullptr && m_timeText != nullptr;
  if (complete) {
    m_toggle.SetTimelines(show, hide);
    // Init may run again; a second connection would call the handler twice per change.
    if (!m_toggleConnected) {
      // The popup hides once the hide animation has played, not when it starts.
      m_toggle.StateChangeCompleted.Connect(*this, &CQXPlayerTimePopupView::OnToggleStateChanged);
      m_toggleConnected = true;
    }
  } else {
    QX_LOG(kTimePopupTag, CQXLogSeverity::Error, "Init: Missing placeholders.");
    // ShowTime tests this pointer, so clearing it turns SetTime into a no-op after a failed Init,
    // even if the text node was found.
    m_timeText = nullptr;
  }
  Hide();
  return complete;
}

void CQXPlayerTimePopupView::OnToggleStateChanged(CQXAnimationToggleController::State state) {
  if (state == CQXAnimationToggleController::Off) Hide();
}

void CQXPlayerTimePopupView::SetTime(uint64_t timeMs) { ShowTime(timeMs, m_pattern); }

void CQXPlayerTimePopupView::SetTime(uint64_t timeMs, const CQXString& pattern) { ShowTime(timeMs, pattern); }

void CQXPlayerTimePopupView::ShowTime(uint64_t timeMs, const CQXString& pattern) {
  if (m_timeText == nullptr) return;
  // Integer division drops the part second: 3725999 ms becomes 3725 s, which is 1 h 2 min 5 s.
  m_timeText->SetText(QxFormatDuration(timeMs / 1000, pattern));
}

void CQXPlayerTimePopupView::SetHighlighted(bool highlighted) {
  // Repeating the current value must not start the animation again.
  if (highlighted == m_highlighted) return;
  if (m_highlight != nullptr) {
    m_highlight->Pause();
    if (highlighted)
      m_highlight->StartForward();
    else
      m_highlight->StartReverse();
  }
  m_highlighted = highlighted;
}

void CQXPlayerTimePopupView::ShowPopup() {
  m_toggle.ToggleOn();
  Show();
}

// The view stays visible here; OnToggleStateChanged hides it when the toggle reports Off.
void CQXPlayerTimePopupView::HidePopup() { m_toggle.ToggleOff(); }
