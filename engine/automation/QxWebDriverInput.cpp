// The input commands: taps, swipes, their long forms, key presses and typed text, synthesised as
// engine pointer and key events and posted to the application's event loop like real input.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>

#include "app/QxApp.h"
#include "appcontext/QxAppContext.h"
#include "automation/QxAutomationKeyEvents.h"
#include "automation/QxWebDriver.h"
#include "automation/QxWebDriverGeometry.h"
#include "foundation/math/QxMath.h"
#include "foundation/system/QxMonotonicTime.h"
#include "gpu/QxSurface.h"
#include "scene/node/QxSceneNode.h"
#include "signal/event/QxInputEvent.h"
#include "view/QxSceneView.h"

namespace {

using InputArguments = std::vector<CQXString>;

// How long a long press holds, in engine-clock milliseconds.
constexpr uint64_t kLongPressMilliseconds = 2000;

// The first code point of the WebDriver special keys, and the index it has among the key indexes.
constexpr uint32_t kSpecialKeyFirstCodePoint = 0xE000;
constexpr uint32_t kSpecialKeyFirstIndex = 128;

// The distance from the bottom is worked out wide: a y at an end of the range would overflow it.
int32_t InputSaturate(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// At priority 0 behind what is queued; to the target's handler, or routed as input without one.
bool InputPost(std::unique_ptr<CQXEvent> event, CQXEventHandler* target) {
  CQXApp* app = CQXAppContext::GetInstance()->GetApp();
  return app != nullptr && app->PostEvent(std::move(event), target, 0);
}

void InputPostPointer(CQXEvent::Type type, const glm::vec3& point, const CQXSurface& surface) {
  auto event = std::make_unique<CQXActionEvent>(type);
  event->x = QxTruncateToInt32(point.x);
  event->y = QxTruncateToInt32(point.y);
  event->yFromBottom = InputSaturate(int64_t{surface.GetHeight()} - event->y);
  event->SetTimestamp(QxGetMonotonicTimeUs() / 1000);
  InputPost(std::move(event), nullptr);
}

// The surface is looked up again for each step: a long gesture ends seconds after it began. False,
// with nothing posted, without one.
bool InputRelease(const glm::vec3& point) {
  const CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  if (surface == nullptr) return false;
  InputPostPointer(CQXEvent::ActionUp, point, *surface);
  return true;
}

// A swipe has exactly one move, straight to its end, where the pointer is released.
bool InputFinishSwipe(const glm::vec3& end) {
  const CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  if (surface == nullptr) return false;
  InputPostPointer(CQXEvent::ActionMove, end, *surface);
  InputPostPointer(CQXEvent::ActionUp, end, *surface);
  return true;
}

// A key of the special-key table: pressed by key code, or typed as a character.
struct InputSpecialKey {
  enum Kind : uint8_t { None, Press, Type, TypeOnKeypad };
  Kind kind;
  CQXKeyEvent::KeyCode keyCode;
  uint32_t character;
};

constexpr InputSpecialKey InputPressedKey(CQXKeyEvent::KeyCode keyCode, uint32_t character = 0) {
  return {InputSpecialKey::Press, keyCode, character};
}
constexpr InputSpecialKey InputTypedKey(char32_t character) {
  return {InputSpecialKey::Type, CQXKeyEvent::Alphanumeric, character};
}
constexpr InputSpecialKey InputKeypadKey(char32_t character) {
  return {InputSpecialKey::TypeOnKeypad, CQXKeyEvent::Alphanumeric, character};
}
constexpr InputSpecialKey kInputNoKey{InputSpecialKey::None, CQXKeyEvent::Unidentified, 0};

// The WebDriver special keys U+E000 to U+E03D, in code-point order.
constexpr InputSpecialKey kInputSpecialKeys[] = {
    InputPressedKey(CQXKeyEvent::Unidentified),
    InputPressedKey(CQXKeyEvent::Cancel, 24),
    InputPressedKey(CQXKeyEvent::Help),
    InputPressedKey(CQXKeyEvent::Backspace, 8),
    InputPressedKey(CQXKeyEvent::Tab, 9),
    InputPressedKey(CQXKeyEvent::Clear),
    InputPressedKey(CQXKeyEvent::Enter, 13),
    InputPressedKey(CQXKeyEvent::Enter, 10),
    InputPressedKey(CQXKeyEvent::Shift),
    InputPressedKey(CQXKeyEvent::Control),
    InputPressedKey(CQXKeyEvent::Alt),
    InputPressedKey(CQXKeyEvent::Pause),
    InputPressedKey(CQXKeyEvent::Escape, 27),
    InputTypedKey(U' '),
    InputPressedKey(CQXKeyEvent::PageUp),
    InputPressedKey(CQXKeyEvent::PageDown),
    InputPressedKey(CQXKeyEvent::End),
    InputPressedKey(CQXKeyEvent::Home),
    InputPressedKey(CQXKeyEvent::ArrowLeft),
    InputPressedKey(CQXKeyEvent::ArrowUp),
    InputPressedKey(CQXKeyEvent::ArrowRight),
    InputPressedKey(CQXKeyEvent::ArrowDown),
    InputPressedKey(CQXKeyEvent::Insert),
    InputPressedKey(CQXKeyEvent::Delete, 127),
    InputTypedKey(U';'),
    InputTypedKey(U'='),
    InputKeypadKey(U'0'),
    InputKeypadKey(U'1'),
    InputKeypadKey(U'2'),
    InputKeypadKey(U'3'),
    InputKeypadKey(U'4'),
    InputKeypadKey(U'5'),
    InputKeypadKey(U'6'),
    InputKeypadKey(U'7'),
    InputKeypadKey(U'8'),
    InputKeypadKey(U'9'),
    InputTypedKey(U'*'),
    InputTypedKey(U'+'),
    InputTypedKey(U','),
    InputTypedKey(U'-'),
    InputTypedKey(U'.'),
    InputTypedKey(U'/'),
    kInputNoKey,
    kInputNoKey,
    kInputNoKey,
    kInputNoKey,
    kInputNoKey,
    kInputNoKey,
    kInputNoKey,
    InputPressedKey(CQXKeyEvent::F1),
    InputPressedKey(CQXKeyEvent::F2),
    InputPressedKey(CQXKeyEvent::F3),
    InputPressedKey(CQXKeyEvent::F4),
    InputPressedKey(CQXKeyEvent::F5),
    InputPressedKey(CQXKeyEvent::F6),
    InputPressedKey(CQXKeyEvent::F7),
    InputPressedKey(CQXKeyEvent::F8),
    InputPressedKey(CQXKeyEvent::F9),
    InputPressedKey(CQXKeyEvent::F10),
    InputPressedKey(CQXKeyEvent::F11),
    InputPressedKey(CQXKeyEvent::F12),
    InputPressedKey(CQXKeyEvent::Meta),
};
static_assert(std::size(kInputSpecialKeys) == 0xE03D - kSpecialKeyFirstCodePoint + 1);

// The modifier flags a text's keys leave held until its end.
struct InputLatchedModifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool meta = false;

  // Adds the event's own modifier flags to the held ones.
  void Latch(const CQXKeyEvent& event) {
    shift |= event.shift;
    control |= event.control;
    alt |= event.alt;
    meta |= event.meta;
  }

  void CopyTo(CQXKeyEvent& event) const {
    event.shift = shift;
    event.control = control;
    event.alt = alt;
    event.meta = meta;
  }
};

// The key code of a presskey argument: the low byte of the unsigned 16-bit decimal number it starts
// with (0 when it does not start with a digit).
CQXKeyEvent::KeyCode InputKeyCode(const CQXString& text) {
  const std::string& digits = text.GetStdString();
  if (digits.empty() || digits[0] < '0' || digits[0] > '9') return CQXKeyEvent::Unidentified;
  std::istringstream in(digits);
  uint16_t number = 0;
  in >> number;
  return static_cast<CQXKeyEvent::KeyCode>(number & 0xFF);
}

}  // namespace

CQXWebDriver::LongPressGestureHandler::LongPressGestureHandler() {
  m_timer.SetSingleShot(true);
  m_timer.TimedOut.Connect(*this, &LongPressGestureHandler::OnTimeout);
}

CQXWebDriver::LongPressGestureHandler::~LongPressGestureHandler() = default;

void CQXWebDriver::LongPressGestureHandler::StartTimer(uint64_t milliseconds) { m_timer.Start(milliseconds); }

void CQXWebDriver::LongPressGestureHandler::OnTimeout(int) { Fired.Emit(); }

void CQXWebDriver::DoTap(const InputArguments& args, bool longPress) {
  if (args.size() == 2) {
    TapAt(glm::vec3(args[0].ToFloat(), args[1].ToFloat(), 0.0f), longPress);
    return;
  }
  if (args.size() != 1 && args.size() != 3) {
    RespondWithStatus(UnknownCommand,
                      CQXString("DoTap: incorrect number of arguments received. Expected 1, 2 or 3 arguments."));
    return;
  }
  const ElementLookup element = GetElement(args[0]);
  if (element.refused) return;
  if (element.node == nullptr) {
    RespondWithStatus(StaleElementReference, CQXString());
    return;
  }
  if (args.size() == 1) {
    TapAt(QxWebDriverGetTapPoint(element.node), longPress);
    return;
  }
  const CQXAABB box = QxWebDriverGetElementBox(element.node);
  TapAt(glm::vec3(box.GetMin().x + args[1].ToFloat(), box.GetMin().y + args[2].ToFloat(), 0.0f), longPress);
}

void CQXWebDriver::DoSwipe(const InputArguments& args, bool longPress) {
  if (args.size() != 4) {
    RespondWithStatus(UnknownCommand, CQXString("DoSwipe: missing required argument"));
    return;
  }
  SwipeBetween(glm::vec3(args[0].ToFloat(), args[1].ToFloat(), 0.0f),
               glm::vec3(args[2].ToFloat(), args[3].ToFloat(), 0.0f), longPress);
}

void CQXWebDriver::TapAt(const glm::vec3& point, bool longPress) {
  const CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  if (surface == nullptr) {
    RespondWithStatus(UnknownError, CQXString());
    return;
  }
  InputPostPointer(CQXEvent::ActionDown, point, *surface);
  if (!longPress) {
    ReleasePointer(point);
    return;
  }
  StartLongGesture(&CQXWebDriver::OnLongPressTimeout);
  m_longPress.SetStartPoint(point);
  m_longPress.StartTimer(kLongPressMilliseconds);
}

void CQXWebDriver::SwipeBetween(const glm::vec3& start, const glm::vec3& end, bool longPress) {
  const CQXSurface* surface = CQXAppContext::GetInstance()->GetSurface();
  if (surface == nullptr) {
    RespondWithStatus(UnknownError, CQXString());
    return;
  }
  InputPostPointer(CQXEvent::ActionDown, start, *surface);
  if (!longPress) {
    FinishSwipe(end);
    return;
  }
  StartLongGesture(&CQXWebDriver::OnLongPressSwipeTimeout);
  // The timeout reads the start point: for a swipe that is where the pointer goes.
  m_longPress.SetEndPoint(start);
  m_longPress.SetStartPoint(end);
  m_longPress.StartTimer(kLongPressMilliseconds);
}

void CQXWebDriver::StartLongGesture(void (CQXWebDriver::*timeout)()) {
  // The gesture this one replaces (of this client or of another) is never released, but its command
  // still gets its one reply, unless its client has gone.
  if (m_longPress.IsPending()) {
    RespondWithStatusTo(m_longPressConnection, UnknownError,
                        CQXString("LongPress: replaced by a later long gesture before its release."));
  }
  m_longPressConnection = GetConnection();
  m_longPress.Fired.DisconnectReceiver(this);
  m_longPress.Fired.Connect(*this, timeout);
}

void CQXWebDriver::EndLongGesture(bool released) {
  if (released) {
    RespondSuccessTo(m_longPressConnection);
  } else {
    RespondWithStatusTo(m_longPressConnection, UnknownError, CQXString());
  }
}

void CQXWebDriver::ReleasePointer(const glm::vec3& point) {
  if (!InputRelease(point)) {
    RespondWithStatus(UnknownError, CQXString());
    return;
  }
  RespondSuccess();
}

void CQXWebDriver::FinishSwipe(const glm::vec3& end) {
  if (!InputFinishSwipe(end)) {
    RespondWithStatus(UnknownError, CQXString());
    return;
  }
  RespondSuccess();
}

void CQXWebDriver::OnLongPressTimeout() { EndLongGesture(InputRelease(m_longPress.GetStartPoint())); }

void CQXWebDriver::OnLongPressSwipeTimeout() { EndLongGesture(InputFinishSwipe(m_longPress.GetStartPoint())); }

void CQXWebDriver::PressKey(const InputArguments& args) {
  // Without an argument there is no key to press: answered like too many.
  if (args.size() != 1) {
    RespondWithStatus(UnknownCommand, CQXString("Only one argument (key) can be sent"));
    return;
  }
  if (!QxPostKeyPress(QxMakeKeyDownEvent(InputKeyCode(args[0]), 0))) {
    RespondWithStatus(UnknownError, CQXString("Button Press failed"));
    return;
  }
  RespondSuccess();
}

void CQXWebDriver::SendKeys(const InputArguments& args) {
  if (args.size() != 1 && args.size() != 2) {
    RespondWithStatus(UnknownCommand,
                      CQXString("SendKeys: Unexpected number of arguments. Node address and keys expected."));
    return;
  }
  CQXEventHandler* target = nullptr;
  if (args.size() == 2) {
    const ElementLookup element = GetElement(args[0]);
    if (element.refused) return;
    if (element.node == nullptr || element.node->GetParent() == nullptr) {
      RespondWithStatus(StaleElementReference, CQXString());
      return;
    }
    if (!IsStagedSceneRoot(element.node)) {
      auto* view = dynamic_cast<CQXSceneView*>(element.node);
      if (view == nullptr) {
        RespondWithStatus(InvalidElementState, CQXString());
        return;
      }
      target = view;
    }
  }

  InputLatchedModifiers latched;
  for (std::unique_ptr<CQXKeyEvent>& event : TextToKeyEvents(args.back())) {
    const bool modifier = event->shift || event->control || event->alt || event->meta;
    latched.Latch(*event);
    latched.CopyTo(*event);
    std::unique_ptr<CQXKeyEvent> release;
    if (event->GetType() == CQXEvent::KeyDown && !modifier) {
      release = CQXKeyEvent::Clone(*event);
      release->SetType(CQXEvent::KeyUp);
    }
    InputPost(std::move(event), target);
    if (release) InputPost(std::move(release), target);
  }
  const struct {
    bool held;
    CQXKeyEvent::KeyCode keyCode;
  } modifiers[] = {
      {latched.alt, CQXKeyEvent::Alt},
      {latched.control, CQXKeyEvent::Control},
      {latched.meta, CQXKeyEvent::Meta},
      {latched.shift, CQXKeyEvent::Shift},
  };
  for (const auto& modifier : modifiers) {
    if (!modifier.held) continue;
    auto release = std::make_unique<CQXKeyEvent>(CQXEvent::KeyUp);
    release->m_eKeyCode = modifier.keyCode;
    latched.CopyTo(*release);
    InputPost(std::move(release), target);
  }
  RespondSuccess();
}

std::vector<std::unique_ptr<CQXKeyEvent>> CQXWebDriver::TextToKeyEvents(const CQXString& text) {
  uint32_t length = 0;
  const std::unique_ptr<char32_t[]> codePoints = text.ToUTF32(&length);
  std::vector<std::unique_ptr<CQXKeyEvent>> events;
  events.reserve(length);
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t codePoint = codePoints[i];
    std::unique_ptr<CQXKeyEvent> event;
    if (codePoint >= kSpecialKeyFirstCodePoint) {
      event = CreateSpecialKeyEvent(codePoint - kSpecialKeyFirstCodePoint + kSpecialKeyFirstIndex);
    }
    events.push_back(event ? std::move(event) : QxMakeKeyInputEvent(codePoint));
  }
  return events;
}

std::unique_ptr<CQXKeyEvent> CQXWebDriver::CreateSpecialKeyEvent(uint32_t index) {
  if (index < kSpecialKeyFirstIndex || index - kSpecialKeyFirstIndex >= std::size(kInputSpecialKeys)) return nullptr;
  const InputSpecialKey& key = kInputSpecialKeys[index - kSpecialKeyFirstIndex];
  switch (key.kind) {
    case InputSpecialKey::Press:
      return QxMakeKeyDownEvent(key.keyCode, key.character);
    case InputSpecialKey::Type:
      return QxMakeKeyInputEvent(key.character);
    case InputSpecialKey::TypeOnKeypad:
      return QxMakeNumpadKeyInputEvent(key.character);
    case InputSpecialKey::None:
      break;
  }
  return nullptr;
}
