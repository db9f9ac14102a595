/*
 * Checks the key events that automation makes, comparing type, key code, character, keyboard
 * location and the four modifier flags with an expected record. Key-down events are tried for the
 * modifier keys and two others, typed characters for the main keyboard and the keypad.
 */
#include "automation/QxAutomationKeyEvents.h"

#include <gtest/gtest.h>

namespace {

struct ExpectedAutomationKey {
  CQXEvent::Type type;
  CQXKeyEvent::KeyCode keyCode;
  uint32_t character;
  CQXKeyEvent::Location location;
  bool shift, control, alt, meta;
};

void ExpectAutomationKey(const CQXKeyEvent& event, const ExpectedAutomationKey& expected) {
  EXPECT_EQ(event.GetType(), expected.type);
  EXPECT_EQ(event.m_eKeyCode, expected.keyCode);
  EXPECT_EQ(event.character, expected.character);
  EXPECT_EQ(event.location, expected.location);
  EXPECT_EQ(event.shift, expected.shift);
  EXPECT_EQ(event.control, expected.control);
  EXPECT_EQ(event.alt, expected.alt);
  EXPECT_EQ(event.meta, expected.meta);
}

TEST(AutomationKeyEvents, AKeyDownOfAModifierCarriesItsOwnFlagOnly) {
  // Each modifier's own press sets its own flag and leaves the other three clear. AltGraph sets
  // none, not even alt, and Enter shows that a character, here 13, is passed through.
  const struct {
    CQXKeyEvent::KeyCode keyCode;
    uint32_t character;
    bool shift, control, alt, meta;
  } cases[] = {
      {CQXKeyEvent::Shift, 0, true, false, false, false},   {CQXKeyEvent::Control, 0, false, true, false, false},
      {CQXKeyEvent::Alt, 0, false, false, true, false},     {CQXKeyEvent::Meta, 0, false, false, false, true},
      {CQXKeyEvent::Enter, 13, false, false, false, false}, {CQXKeyEvent::AltGraph, 0, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CQXKeyEvent::kKeyCodeNames[c.keyCode]);
    ExpectAutomationKey(
        *QxMakeKeyDownEvent(c.keyCode, c.character),
        {CQXEvent::KeyDown, c.keyCode, c.character, CQXKeyEvent::Standard, c.shift, c.control, c.alt, c.meta});
  }
}

TEST(AutomationKeyEvents, TypedCharactersComeFromTheMainKeyboardOrTheKeypad) {
  // Both typed events report the key code Alphanumeric whatever the character, so the location is
  // what tells a keypad 7 from one on the main row.
  ExpectAutomationKey(*QxMakeKeyInputEvent(U'é'), {CQXEvent::KeyInput, CQXKeyEvent::Alphanumeric, U'é',
                                                   CQXKeyEvent::Standard, false, false, false, false});
  ExpectAutomationKey(*QxMakeNumpadKeyInputEvent(U'7'), {CQXEvent::KeyInput, CQXKeyEvent::Alphanumeric, U'7',
                                                         CQXKeyEvent::Numpad, false, false, false, false});
}

}  // namespace
