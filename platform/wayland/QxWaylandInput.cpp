#include "wayland/QxWaylandInput.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "app/QxApp.h"
#include "signal/event/QxInputEvent.h"
#include "wayland/QxWaylandWindow.h"

namespace {

// A steady clock, so that setting the wall clock neither stalls nor floods the repeats.
using Clock = std::chrono::steady_clock;

constexpr int32_t kDefaultRepeatIntervalMs = 250;
// Weston's delay, for a compositor that never tells its own.
constexpr int32_t kDefaultRepeatDelayMs = 400;

CQXApp* g_keyTarget = nullptr;
Clock::time_point g_lastKeyTime;
// The held key as it was pressed (code 0: none); its repeats carry the same code and character.
uint8_t g_repeatKey = 0;
uint32_t g_repeatCharacter = 0;
bool g_repeatControl = false;
// The first repeat waits the delay, the later ones the interval: a press shorter than the delay
// is one key, however high the rate.
bool g_repeating = false;
int32_t g_repeatIntervalMs = kDefaultRepeatIntervalMs;
int32_t g_repeatDelayMs = kDefaultRepeatDelayMs;
// A repeat_info rate of 0 means no repeats.
bool g_repeatEnabled = true;

// How long the held key waits from its press or last repeat to its next repeat.
int32_t RepeatWaitMs() { return g_repeating ? g_repeatIntervalMs : g_repeatDelayMs; }

void PostKey(const CQXKeyEvent& event) {
  if (g_keyTarget) g_keyTarget->HandleKeyEvent(event);
}

// Milliseconds since the last press or repeat, computed the way the repeat rule counts them.
int64_t ElapsedMs(Clock::time_point now) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - g_lastKeyTime).count();
  return static_cast<int64_t>(static_cast<float>(elapsed) / 1e9f * 1000.0f);
}

CQXKeyEvent::KeyCode KeyCodeForSym(xkb_keysym_t sym) {
  switch (sym) {
    case XKB_KEY_Return:
      return CQXKeyEvent::Select;
    case XKB_KEY_Left:
      return CQXKeyEvent::ArrowLeft;
    case XKB_KEY_Up:
      return CQXKeyEvent::ArrowUp;
    case XKB_KEY_Right:
      return CQXKeyEvent::ArrowRight;
    case XKB_KEY_Down:
      return CQXKeyEvent::ArrowDown;
    case XKB_KEY_Control_L:
      return CQXKeyEvent::SystemBack;
    default:
      // F1 to F12 follow each other in both tables.
      if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F12) {
        return static_cast<CQXKeyEvent::KeyCode>(CQXKeyEvent::F1 + (sym - XKB_KEY_F1));
      }
      return CQXKeyEvent::Alphanumeric;
  }
}

// The character a key types, or 0: the Unicode of its keysym (which the keyboard state has
// already shifted and capitalised) when that is printable. With Control held a letter carries its
// capital, so that the developer keys (Ctrl-R reload, Ctrl-D dismiss) read the same whatever the
// Shift and Caps Lock state.
uint32_t CharacterForSym(xkb_keysym_t sym, bool ctrl) {
  const uint32_t character = xkb_keysym_to_utf32(sym);
  // C0 and C1 controls and DEL type nothing.
  if (character < 0x20 || (character >= 0x7F && character < 0xA0)) return 0;
  if (ctrl) {
    const xkb_keysym_t upper = xkb_keysym_to_upper(sym);
    if (upper >= XKB_KEY_A && upper <= XKB_KEY_Z) return static_cast<uint32_t>('A' + (upper - XKB_KEY_A));
  }
  return character;
}

// ---- keyboard ----

void keyboardHandleKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  auto* w = static_cast<WaylandWindow*>(data);
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    close(fd);
    return;
  }
  void* text = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (text == MAP_FAILED) {
    close(fd);
    return;
  }
  if (!w->xkbContext) {
    w->xkbContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!w->xkbContext) {
      puts("error: xkb_context_new failed");
      munmap(text, size);
      close(fd);
      return;
    }
  }
  xkb_keymap_unref(w->xkbKeymap);
  // The map holds the text and its terminating NUL; the compiler reads up to the NUL only.
  w->xkbKeymap = xkb_keymap_new_from_string(w->xkbContext, static_cast<const char*>(text), XKB_KEYMAP_FORMAT_TEXT_V1,
                                            XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!w->xkbKeymap) puts("error: xkb_keymap_new_from_string failed");
  xkb_state_unref(w->xkbState);
  w->xkbState = nullptr;
  if (w->xkbKeymap) {
    w->xkbState = xkb_state_new(w->xkbKeymap);
    if (!w->xkbState) puts("error: xkb_state_new failed");
    w->altIndex = xkb_keymap_mod_get_index(w->xkbKeymap, "Mod1");
    w->controlIndex = xkb_keymap_mod_get_index(w->xkbKeymap, "Control");
  }
  munmap(text, size);
  close(fd);
}

void keyboardHandleEnter(void*, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) {
  QxWaylandTrace("keyboard enter surface %p\n", static_cast<void*>(surface));
}

void keyboardHandleLeave(void*, wl_keyboard*, uint32_t, wl_surface* surface) {
  QxWaylandTrace("keyboard leave surface %p\n", static_cast<void*>(surface));
}

void keyboardKey(void* data, wl_keyboard*, uint32_t, uint32_t time, uint32_t key, uint32_t state) {
  auto* w = static_cast<WaylandWindow*>(data);
  if (!w->xkbState) return;
  const xkb_keycode_t keycode = key + 8;
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(w->xkbState, keycode);
  const bool ctrl = xkb_state_mod_index_is_active(w->xkbState, w->controlIndex, XKB_STATE_MODS_DEPRESSED) > 0;
  const bool alt = xkb_state_mod_index_is_active(w->xkbState, w->altIndex, XKB_STATE_MODS_DEPRESSED) > 0;
  const bool pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
  QxWaylandTrace("keyboardKey: sym %X keycode %X state %s ctrl %d alt %d time %u\n", sym, keycode,
                 pressed ? "Down" : "Up", ctrl ? 1 : 0, alt ? 1 : 0, time);
  CQXKeyEvent event(pressed ? CQXEvent::KeyDown : CQXEvent::KeyUp);
  const CQXKeyEvent::KeyCode code = KeyCodeForSym(sym);
  // The back key (SystemBack) reaches the back-button listeners from CQXApp::HandleKeyEvent, the
  // road that synthesised keys take too.
  event.m_eKeyCode = code;
  event.control = ctrl;
  if (code == CQXKeyEvent::Alphanumeric) event.character = CharacterForSym(sym, ctrl);
  QxWaylandTrace("Input!: keyEvent.m_eKeyCode %d\n", static_cast<int>(code));
  if (pressed) {
    g_lastKeyTime = Clock::now();
    g_repeatKey = code;
    g_repeatCharacter = event.character;
    g_repeatControl = ctrl;
    g_repeating = false;
  } else {
    g_repeatKey = 0;
  }
  PostKey(event);
}

void keyboardHandleModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                             uint32_t group) {
  auto* w = static_cast<WaylandWindow*>(data);
  if (w->xkbState) xkb_state_update_mask(w->xkbState, depressed, latched, locked, 0, 0, group);
}

void KeyboardHandleRepeatInfo(void*, wl_keyboard*, int32_t rate, int32_t delay) {
  QxWaylandTrace("ENTER EGLWLINPUT KeyboardHandleRepeatInfo: rate(%d), delay(%d)\n", rate, delay);
  g_repeatEnabled = rate > 0;
  if (rate > 0) {
    g_repeatIntervalMs = 1000 / rate;
    g_repeatDelayMs = delay > 0 ? delay : 0;
  }
}

const wl_keyboard_listener kKeyboardListener = {keyboardHandleKeymap,    keyboardHandleEnter,
                                                keyboardHandleLeave,     keyboardKey,
                                                keyboardHandleModifiers, KeyboardHandleRepeatInfo};

// ---- pointer ----

void pointerHandleEnter(void* data, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  auto* w = static_cast<WaylandWindow*>(data);
  w->pointerX = x / 256;
  w->pointerY = y / 256;
  QxWaylandTrace("pointer enter surface %p (%d,%d)\n", static_cast<void*>(surface), w->pointerX, w->pointerY);
}

void pointerHandleLeave(void*, wl_pointer*, uint32_t, wl_surface* surface) {
  QxWaylandTrace("pointer leave surface %p\n", static_cast<void*>(surface));
}

void pointerHandleMotion(void* data, wl_pointer*, uint32_t time, wl_fixed_t x, wl_fixed_t y) {
  auto* w = static_cast<WaylandWindow*>(data);
  w->pointerX = x / 256;
  w->pointerY = y / 256;
  if (w->pointerHeld) QxWaylandTrace("pointer motion surface (%d,%d) time %u\n", w->pointerX, w->pointerY, time);
}

void pointerHandleButton(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
  auto* w = static_cast<WaylandWindow*>(data);
  QxWaylandTrace("pointer button %u state %u (%d, %d)\n", button, state, w->pointerX, w->pointerY);
  w->pointerHeld = state == WL_POINTER_BUTTON_STATE_PRESSED;
}

void pointerHandleAxis(void*, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
  QxWaylandTrace("pointer axis %u value %d\n", axis, value / 256);
}

// Events of versions above the bound one (4) never arrive.
const wl_pointer_listener kPointerListener = {pointerHandleEnter,
                                              pointerHandleLeave,
                                              pointerHandleMotion,
                                              pointerHandleButton,
                                              pointerHandleAxis,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr};

// ---- seat ----

void seatHandleCapabilities(void* data, wl_seat* seat, uint32_t caps) {
  auto* w = static_cast<WaylandWindow*>(data);
  QxWaylandTrace("seat %p caps: %X\n", static_cast<void*>(seat), caps);
  // A later capabilities event keeps the devices that exist.
  if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !w->keyboard) {
    QxWaylandTrace("  seat has keyboard\n");
    w->keyboard = wl_seat_get_keyboard(seat);
    QxWaylandTrace("  keyboard %p\n", static_cast<void*>(w->keyboard));
    wl_keyboard_add_listener(w->keyboard, &kKeyboardListener, w);
  }
  if ((caps & WL_SEAT_CAPABILITY_POINTER) && !w->pointer) {
    QxWaylandTrace("  seat has pointer\n");
    w->pointer = wl_seat_get_pointer(seat);
    QxWaylandTrace("  pointer %p\n", static_cast<void*>(w->pointer));
    wl_pointer_add_listener(w->pointer, &kPointerListener, w);
  }
  if ((caps & WL_SEAT_CAPABILITY_TOUCH) && !w->touch) {
    QxWaylandTrace("  seat has touch\n");
    w->touch = wl_seat_get_touch(seat);
    QxWaylandTrace("  touch %p\n", static_cast<void*>(w->touch));
  }
}

void seatHandleName(void*, wl_seat* seat, const char* name) {
  QxWaylandTrace("seat %p name: %s\n", static_cast<void*>(seat), name);
}

const wl_seat_listener kSeatListener = {seatHandleCapabilities, seatHandleName};

}  // namespace

void QxWaylandAddSeatListener(wl_seat* seat, WaylandWindow& window) {
  wl_seat_add_listener(seat, &kSeatListener, &window);
}

void QxWaylandSetKeyTarget(CQXApp* app) { g_keyTarget = app; }

void QxWaylandCheckKeyRepeat() {
  if (!g_repeatEnabled || g_repeatKey == 0) return;
  const Clock::time_point now = Clock::now();
  if (ElapsedMs(now) <= RepeatWaitMs()) return;
  CQXKeyEvent event(CQXEvent::KeyDown);
  event.m_eKeyCode = static_cast<CQXKeyEvent::KeyCode>(g_repeatKey);
  event.character = g_repeatCharacter;
  event.control = g_repeatControl;
  event.repeat = true;
  g_lastKeyTime = now;
  g_repeating = true;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  QxWaylandTrace("keyRepeat: keyEvent.m_eKeyCode %d time %lld\n", static_cast<int>(g_repeatKey),
                 static_cast<long long>(ms));
  PostKey(event);
}

int QxWaylandKeyRepeatDueInMs() {
  if (!g_repeatEnabled || g_repeatKey == 0) return -1;
  const int64_t left = static_cast<int64_t>(RepeatWaitMs()) + 1 - ElapsedMs(Clock::now());
  return left > 0 ? static_cast<int>(left) : 0;
}
