#pragma once
// The key events the automation server synthesises from the keys a test driver sends: a key press
// by key code, and typed characters from the main keyboard or the numeric keypad.
//
// Threads: any; the events are plain values until posted.

#include <cstdint>
#include <memory>

#include "signal/event/QxInputEvent.h"

// A KeyDown of the key and character. A modifier key (Alt, Control, Meta, Shift) pressed alone
// carries its own modifier flag, as a real press of it would.
std::unique_ptr<CQXKeyEvent> QxMakeKeyDownEvent(CQXKeyEvent::KeyCode keyCode, uint32_t character);
// A KeyInput of the character from the numeric keypad (location Numpad).
std::unique_ptr<CQXKeyEvent> QxMakeNumpadKeyInputEvent(uint32_t character);
// A KeyInput of the character from the main keyboard (location Standard).
std::unique_ptr<CQXKeyEvent> QxMakeKeyInputEvent(uint32_t character);
