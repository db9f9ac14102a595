/*
 * Builds key events for the caller to own and post; the numeric keypad form takes the plain
 * typed-character event and changes only its location.
 */
#include "automation/QxAutomationKeyEvents.h"

std::unique_ptr<CQXKeyEvent> QxMakeKeyDownEvent(CQXKeyEvent::KeyCode keyCode, uint32_t character) {
  auto event = std::make_unique<CQXKeyEvent>(CQXEvent::KeyDown);
  event->m_eKeyCode = keyCode;
  event->character = character;
  // Each flag compares the key code with one modifier, so a key that is no modifier leaves all
  // four false.
  event->shift = keyCode == CQXKeyEvent::Shift;
  event->control = keyCode == CQXKeyEvent::Control;
  event->alt = keyCode == CQXKeyEvent::Alt;
  event->meta = keyCode == CQXKeyEvent::Meta;
  return event;
}

std::unique_ptr<CQXKeyEvent> QxMakeNumpadKeyInputEvent(uint32_t character) {
  std::unique_ptr<CQXKeyEvent> event = QxMakeKeyInputEvent(character);
  event->location = CQXKeyEvent::Numpad;
  return event;
}

std::unique_ptr<CQXKeyEvent> QxMakeKeyInputEvent(uint32_t character) {
  auto event = std::make_unique<CQXKeyEvent>(CQXEvent::KeyInput);
  event->character = character;
  return event;
}
