// The developer panel's input: its opening gestures (key sequences, direct keys, corner taps), the
// routing of keys, pointer and trackpad input to its views or its widgets, and its answers as an
// event filter.

#include "devtools/QxDevPanelPriv.h"

#include <cmath>
#include <cstddef>

#include "devtools/QxDevPanelViews.h"
#include "foundation/diagnostics/QxLog.h"
#include "foundation/system/QxMonotonicTime.h"
#include "overlay/geo/QxGeoButton.h"
#include "overlay/geo/QxGeoScene.h"
#include "signal/event/QxEventDispatcher.h"
#include "signal/event/QxInputEvent.h"

using qx::devpanel::GetSurfaceSize;
using qx::devpanel::kTag;
using qx::devpanel::TakesInput;

// ---- Key sequences ----

bool CQXDevPanel::KeySequence::Feed(const CQXKeyEvent& event) { return Feed(event, QxGetMonotonicTimeUs()); }

// Matches one key at a time. With three codes, position goes 0, 1, 2 and the third right key
// returns true. A wrong key drops the progress to 0, and so does a right key that comes more than
// kInputTimeoutUs after the one before it.
bool CQXDevPanel::KeySequence::Feed(const CQXKeyEvent& event, uint64_t nowUs) {
  // An empty sequence cannot match, and keyCodes is not read below without at least one code.
  if (keyCodes == nullptr || length == 0) return false;
  uint8_t code = event.m_eKeyCode;
  // Select and the first gamepad button count as Enter, so a sequence must be written with Enter
  // to be reachable from either device.
  if (code == CQXKeyEvent::Select || code == CQXKeyEvent::Gamepad0) code = CQXKeyEvent::Enter;
  if (code != keyCodes[position]) {
    position = 0;
    lastKeyTime = 0;
    return false;
  }
  if (position != 0 && nowUs - lastKeyTime > kInputTimeoutUs) {
    lastKeyTime = nowUs;
    position = 0;
    return false;
  }
  ++position;
  lastKeyTime = nowUs;
  if (position >= length) {
    // Back to the start, so that the same sequence can be entered again.
    position = 0;
    lastKeyTime = 0;
    return true;
  }
  return false;
}

// ---- Event filter ----

bool CQXDevPanel::FilterEvent(CQXEventHandler* target, CQXEvent* event) {
  if (m_priv->rootScene == nullptr || event == nullptr) return false;
  const CQXEvent::Type type = event->GetType();
  if (type == CQXEvent::TrackpadDown || type == CQXEvent::TrackpadMove || type == CQXEvent::TrackpadUp) {
    const CQXTrackpadEvent* trackpad = CQXTrackpadEvent::Cast(event);
    // Trackpad events are offered here before the widgets' filters; one that is not taken goes on
    // to them like any other event.
    if (trackpad != nullptr && HandleTrackpadEvent(*trackpad)) return true;
  }
  // An open panel bypasses the widgets' filters, as it does their key and pointer handlers.
  if (IsOpen()) return false;
  for (const std::unique_ptr<CQXDevWidget>& widget : m_priv->widgets) {
    if (TakesInput(widget.get()) && widget->FilterEvent(target, event)) return true;
  }
  return false;
}

// Same answer as FilterEvent; the handler and the event merely change places.
bool CQXDevPanel::PreFilter(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent* event, CQXEventHandler* handler) {
  return FilterEvent(handler, event);
}

bool CQXDevPanel::PostFilter(const std::shared_ptr<CQXEventDispatcher>&, CQXEvent*, CQXEventHandler*) { return false; }

// ---- Input ----

bool CQXDevPanel::HandleKeyForOpening(const CQXKeyEvent& event) {
  const uint8_t code = event.m_eKeyCode;
  // The backquote opens with Control held, so that it can still be typed; the other three keys
  // need no modifier.
  bool opening = code == CQXKeyEvent::F3 || code == CQXKeyEvent::F13 || code == CQXKeyEvent::GamepadRightStick ||
                 (code == CQXKeyEvent::Alphanumeric && event.character == '`' && event.control);
  if (!opening) {
    for (KeySequence& sequence : m_priv->keySequences) {
      // Feeding has a side effect: it moves the sequence on or resets it. The loop stops at the
      // first completed one, so those behind it do not see this key.
      if (sequence.Feed(event)) {
        opening = true;
        break;
      }
    }
  }
  // The release of the opening key is still to come. HandleKeyEvent eats it, so that nobody gets a
  // key-up without its key-down.
  if (opening) m_priv->swallowNextKeyUp = true;
  return opening;
}

bool CQXDevPanel::HandleTapForOpening(int32_t x, int32_t y) {
  return HandleTapForOpening(x, y, QxGetMonotonicTimeUs());
}

// Counts three taps in the corner squares, at most kInputTimeoutUs between one and the next; they
// need not hit the same corner.
bool CQXDevPanel::HandleTapForOpening(int32_t x, int32_t y, uint64_t nowUs) {
  int32_t width = 0;
  int32_t height = 0;
  // Without a surface there are no corners.
  if (!GetSurfaceSize(width, height)) return false;
  const int32_t e = static_cast<int32_t>(kCornerFraction * static_cast<float>(std::min(width, height)));
  // Both coordinates must lie near an edge. With e = 100 on a 1920 × 1080 surface, (50, 1000)
  // counts, since 50 < 100 and 1000 > 980; (1000, 50) does not, as 1000 is neither below 100 nor
  // above 1820.
  const bool corner = (x < e || x > width - e) && (y < e || y > height - e);
  if (!corner) {
    m_priv->tapCount = 0;
    m_priv->lastTapTime = 0;
    return false;
  }
  // A tap that comes too late is the first of a new run rather than lost, so two more are enough
  // after it.
  if (m_priv->tapCount == 0 || nowUs - m_priv->lastTapTime > kInputTimeoutUs) {
    m_priv->lastTapTime = nowUs;
    m_priv->tapCount = 1;
    return false;
  }
  m_priv->lastTapTime = nowUs;
  ++m_priv->tapCount;
  if (m_priv->tapCount >= 3) {
    m_priv->tapCount = 0;
    m_priv->lastTapTime = 0;
    return true;
  }
  return false;
}

// Opening gestures are tested first, open or not, so they reach Toggle in both states. After that
// an open panel takes the input for itself, and a closed one offers it to its widgets.
bool CQXDevPanel::HandleKeyEvent(const CQXKeyEvent& event) {
  const CQXEvent::Type type = event.GetType();
  if (type == CQXEvent::KeyDown) {
    if (HandleKeyForOpening(event)) {
      Toggle();
      return true;
    }
    if (IsOpen()) {
      const uint8_t code = event.m_eKeyCode;
      if (code == CQXKeyEvent::Escape || code == CQXKeyEvent::Gamepad1) {
        // Marked before the call, because the back action may close the panel and the key's
        // release would then go to the widgets.
        m_priv->swallowNextKeyUp = true;
        OnBackButtonPressed();
        return true;
      }
      if (code == CQXKeyEvent::Alphanumeric) {
        int32_t row = -1;
        // '1' to '9' give rows 0 to 8, and 'A' to 'Z' go on with rows 9 to 34. Other characters
        // leave row at -1 and select nothing.
        if (event.character >= '1' && event.character <= '9') row = static_cast<int32_t>(event.character - '1');
        if (event.character >= 'A' && event.character <= 'Z') row = static_cast<int32_t>(event.character - 'A') + 9;
        if (row >= 0 && static_cast<size_t>(row) < m_priv->itemViews.size()) {
          // A copy of the pointer, not a reference: the click may rebuild the list, and the button
          // has to outlive its own emission.
          const std::shared_ptr<CQXDevPanelItemButton> button = m_priv->itemViews[row]->GetItemButton();
          if (button->state != CQXDevWidget::Disabled) {
            // Takes the same way as a pointer click, through the row's handler and its index. The
            // key is not consumed here and still goes on to the scene below.
            button->Clicked.Emit(std::static_pointer_cast<CQXGeoButton>(button));
          }
        }
      }
    }
  } else if (type == CQXEvent::KeyUp && m_priv->swallowNextKeyUp) {
    m_priv->swallowNextKeyUp = false;
    return true;
  }

  if (m_priv->rootScene == nullptr) return false;
  if (IsOpen()) {
    // The scene's answer is ignored: while the panel is open no key gets past it.
    m_priv->rootScene->HandleKeyEvent(event);
    return true;
  }
  for (size_t i = 0; i < m_priv->widgets.size(); ++i) {
    CQXDevWidget* widget = m_priv->widgets[i].get();
    if (!TakesInput(widget)) continue;
    // A capturing widget ends the pass even when it did not handle the key, so neither later
    // widgets nor the caller's other receivers get it.
    if (widget->HandleKeyEvent(event) || widget->GetCapturesInput()) return true;
  }
  return false;
}

bool CQXDevPanel::HandlePointerInput(int32_t x, int32_t y, int32_t z, uint8_t button, CQXEvent::Type type,
                                     uint8_t pointerId, uint8_t flags) {
  // Corner taps count only while the panel is closed. The first two of a run still go on to the
  // widgets; the third is consumed.
  if (type == CQXEvent::ActionDown && !IsOpen() && HandleTapForOpening(x, y)) {
    Toggle();
    return true;
  }
  if (m_priv->rootScene == nullptr) return false;
  if (IsOpen()) {
    m_priv->rootScene->HandlePointerEvent(x, y, z, button, static_cast<uint8_t>(type), pointerId, flags);
    return true;
  }
  // Last widget first, the reverse of the key order. The test comes before the decrement: three
  // widgets give 2, 1, 0, and an empty list ends at once without wrapping the unsigned index.
  for (size_t i = m_priv->widgets.size(); i-- > 0;) {
    CQXDevWidget* widget = m_priv->widgets[i].get();
    if (!TakesInput(widget)) continue;
    // The arrow-key reading goes first; a widget gets the plain pointer event when that reading
    // did not consume it.
    if (PointerToArrowKey(x, y, type, widget) || widget->HandlePointerInput(x, y, z, button, type, pointerId, flags) ||
        widget->GetCapturesInput()) {
      return true;
    }
  }
  return false;
}

// Reads a press as a key by its place on the surface: a band along an edge gives that edge's
// arrow, the middle gives Enter.
bool CQXDevPanel::PointerToArrowKey(int32_t x, int32_t y, CQXEvent::Type type, CQXDevWidget* widget) {
  if (widget == nullptr || !widget->GetPointerAsArrowKeys()) return false;
  if (type == CQXEvent::ActionUp) {
    // Returning false lets the widget see the release as a pointer event too.
    widget->StopKeyRepeat();
    return false;
  }
  if (type != CQXEvent::ActionDown) return false;
  int32_t w = 0;
  int32_t h = 0;
  GetSurfaceSize(w, h);
  const int32_t b = static_cast<int32_t>(kEdgeBandFraction * static_cast<float>(std::min(w, h)));
  CQXKeyEvent::KeyCode code;
  // In a corner two bands overlap and the nearer edge wins. With b = 60 on 800 × 600, (20, 300) is
  // Left and (20, 10) is Up, being 10 from the top but 20 from the left. A tie such as (10, 10),
  // or a point exactly on a band's border, gives no key.
  if (x < b && x < y && x < h - y) {
    code = CQXKeyEvent::ArrowLeft;
  } else if (y < b && y < x && y < w - x) {
    code = CQXKeyEvent::ArrowUp;
  } else if (x > w - b && w - x < y && w - x < h - y) {
    code = CQXKeyEvent::ArrowRight;
  } else if (y > h - b && h - y < x && h - y < w - x) {
    code = CQXKeyEvent::ArrowDown;
  } else if (b < x && x < w - b && b < y && y < h - b) {
    code = CQXKeyEvent::Enter;
  } else {
    return false;
  }
  CQXKeyEvent key(CQXEvent::KeyDown);
  key.m_eKeyCode = code;
  return widget->StartKeyRepeat(key);
}

// Turns finger travel into arrow keys, for an open panel or for an active widget that captures
// input; otherwise the event is left to others.
bool CQXDevPanel::HandleTrackpadEvent(const CQXTrackpadEvent& event) {
  bool eligible = IsOpen();
  for (size_t i = 0; i < m_priv->widgets.size() && !eligible; ++i) {
    const CQXDevWidget* widget = m_priv->widgets[i].get();
    eligible = TakesInput(widget) && widget->GetCapturesInput();
  }
  if (!eligible) return false;

  const CQXEvent::Type type = event.GetType();
  const float x = event.positionX;
  const float y = event.positionY;
  // An infinite position would send a full burst of arrows and move the anchor to infinity, which
  // spoils the next event as well.
  if (!std::isfinite(x) || !std::isfinite(y)) {
    QX_LOG(kTag, CQXLogSeverity::Warning, "Ignored a trackpad event whose position is not a finite number.");
    return true;
  }
  if (type == CQXEvent::TrackpadDown) {
    m_priv->trackpadGesture = true;
    m_priv->trackpadAnchorX = 0.0f;
    m_priv->trackpadAnchorY = 0.0f;
  } else if (!m_priv->trackpadGesture) {
    QX_LOG(kTag, CQXLogSeverity::Debug,
           "Received trackpad event while not in a gesture. An 'event start' will be simulated.");
    m_priv->trackpadGesture = true;
    // A gesture joined midway is measured from where the finger is now, so the joining event sends
    // no arrow; a regular one is measured from 0.
    m_priv->trackpadAnchorX = x;
    m_priv->trackpadAnchorY = y;
  }

  StepTrackpadAxis(x, m_priv->trackpadAnchorX, kTrackpadStepX, CQXKeyEvent::ArrowRight, CQXKeyEvent::ArrowLeft);
  StepTrackpadAxis(y, m_priv->trackpadAnchorY, kTrackpadStepY, CQXKeyEvent::ArrowDown, CQXKeyEvent::ArrowUp);
  // Cleared after the steps, so the travel reported with the release still counts.
  if (type == CQXEvent::TrackpadUp) m_priv->trackpadGesture = false;
  return true;
}

// Sends one key per full step and moves the anchor along, which keeps the remainder for later.
// With a step of 30 and the anchor at 0, position 70 sends two keys and leaves the anchor at 60;
// position 95 then sends a third.
void CQXDevPanel::StepTrackpadAxis(float position, float& anchor, float step, CQXKeyEvent::KeyCode forward,
                                   CQXKeyEvent::KeyCode backward) {
  size_t sent = 0;
  while (position - anchor >= step && sent < kTrackpadMaxStepsPerEvent) {
    SendArrowKey(forward);
    anchor += step;
    ++sent;
  }
  while (position - anchor <= -step && sent < kTrackpadMaxStepsPerEvent) {
    SendArrowKey(backward);
    anchor -= step;
    ++sent;
  }
  // Past the bound the rest of the way is dropped: far out, adding a step to the anchor may not
  // even move it.
  if (std::fabs(position - anchor) >= step) anchor = position;
}

// Goes through the normal key path, so these arrows also feed the opening sequences. No key-up
// follows.
void CQXDevPanel::SendArrowKey(CQXKeyEvent::KeyCode keyCode) {
  CQXKeyEvent key(CQXEvent::KeyDown);
  key.m_eKeyCode = keyCode;
  HandleKeyEvent(key);
}

// ---- Open and close ----
