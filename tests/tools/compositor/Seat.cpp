/*
 * Offers one wl_seat whose keyboard and pointer are driven by method calls instead of hardware.
 * Init compiles a keymap, puts its text into a memfd and publishes the global; clients then create
 * devices, which are kept in two lists. SetFocus chooses a surface, and key and pointer events go
 * to the listed devices of the client that owns it. Key also feeds the xkb state, so that a
 * keyboard entered later learns the held keys and modifiers. Init must succeed before keys are
 * sent or looked up, since both read the keymap.
 */
#include "Seat.h"

#include "Time.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-server-core.h>
#include <wayland-server-protocol.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qxfixture {

namespace {
// The highest version a client can bind. Version 5 brings wl_seat.release and wl_pointer.frame;
// clients may bind a lower one, so newer events are sent only after a version check.
constexpr int kSeatVersion = 5;
}

// The global and the device resources carry a pointer to this object as their user data, so its
// address must not change while they live.
struct Seat::Priv {
  wl_display* display = nullptr;
  wl_global* global = nullptr;
  xkb_context* context = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;
  int keymapFd = -1;  // sealed memfd with the keymap text, shared by every keyboard
  uint32_t keymapSize = 0;
  int32_t repeatRate = 25;
  int32_t repeatDelay = 600;
  std::vector<wl_resource*> keyboards;
  std::vector<wl_resource*> pointers;
  // Holds no code twice; Key sees to that.
  std::vector<uint32_t> pressed;  // evdev codes held down, for keyboard enter
  // Not owned. SurfaceGone must be called when this surface is destroyed, because SameClient reads
  // the resource.
  wl_resource* focus = nullptr;
  double pointerX = 0;
  double pointerY = 0;
  // Lets the handlers reach the public onFocusChanged.
  Seat* self = nullptr;

  bool MakeKeymap();
  // Compares clients, not surfaces, because input goes to all the devices of the client that owns
  // the focused surface. False without a focus, so callers that pass this test may use focus.
  bool SameClient(wl_resource* device) const {
    return focus && wl_resource_get_client(device) == wl_resource_get_client(focus);
  }
  void SendModifiers(wl_resource* keyboard, uint32_t serial) const;
  void EnterKeyboard(wl_resource* keyboard, uint32_t serial) const;
  void EnterPointer(wl_resource* pointer, uint32_t serial) const;
  // Ends a group of pointer events. A client bound below version 5 does not know this event and
  // must not get it.
  static void PointerFrame(wl_resource* pointer) {
    if (wl_resource_get_version(pointer) >= WL_POINTER_FRAME_SINCE_VERSION) wl_pointer_send_frame(pointer);
  }
  void NewKeyboard(wl_client* client, uint32_t version, uint32_t id);
  void NewPointer(wl_client* client, uint32_t version, uint32_t id);

  // Protocol handlers; the user data of the seat and device resources is the Priv.
  static Priv* Of(wl_resource* resource) { return static_cast<Priv*>(wl_resource_get_user_data(resource)); }
  static void GetPointer(wl_client* client, wl_resource* seat, uint32_t id) {
    Of(seat)->NewPointer(client, static_cast<uint32_t>(wl_resource_get_version(seat)), id);
  }
  static void GetKeyboard(wl_client* client, wl_resource* seat, uint32_t id) {
    Of(seat)->NewKeyboard(client, static_cast<uint32_t>(wl_resource_get_version(seat)), id);
  }
  // Destroy handler for both device lists, with the list chosen by the template argument. It runs
  // on a release request and also when a client disconnects, so that no event is sent to a dead
  // resource.
  template <std::vector<wl_resource*> Priv::* List>
  static void ForgetDevice(wl_resource* resource) {
    auto& list = Of(resource)->*List;
    list.erase(std::remove(list.begin(), list.end(), resource), list.end());
  }
  static void Bind(wl_client* client, void* data, uint32_t version, uint32_t id);
};

// On failure, whatever was already created stays in the fields for the destructor to free.
bool Seat::Priv::MakeKeymap() {
  context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!context) {
    std::fprintf(stderr, "fixture compositor: xkb_context_new failed\n");
    return false;
  }
  const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
  keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  state = keymap ? xkb_state_new(keymap) : nullptr;
  if (!state) {
    std::fprintf(stderr, "fixture compositor: cannot compile the us keymap\n");
    return false;
  }
  char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  if (!text) return false;
  // Counts the terminating zero, since clients read the mapped text as a C string.
  keymapSize = static_cast<uint32_t>(std::strlen(text) + 1);
  // Without MFD_ALLOW_SEALING the seals below would be refused. They come after the write, which
  // F_SEAL_WRITE would block.
  keymapFd = memfd_create("qx-fixture-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  bool ok = keymapFd >= 0 && write(keymapFd, text, keymapSize) == static_cast<ssize_t>(keymapSize);
  std::free(text);
  // Sealed, so that no client can change the text that the other clients map.
  ok = ok && fcntl(keymapFd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
  if (!ok) std::fprintf(stderr, "fixture compositor: cannot put the keymap into a memfd\n");
  return ok;
}

void Seat::Priv::SendModifiers(wl_resource* keyboard, uint32_t serial) const {
  wl_keyboard_send_modifiers(keyboard, serial, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                             xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
                             xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
                             xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
}

// Tells the keyboard which keys are already down and then the modifiers, which the protocol wants
// after enter. The caller must have made sure that focus is set.
void Seat::Priv::EnterKeyboard(wl_resource* keyboard, uint32_t serial) const {
  wl_array keys;
  wl_array_init(&keys);
  for (uint32_t code : pressed) {
    // If the array cannot grow, that key is left out and the enter event still goes out.
    if (auto* slot = static_cast<uint32_t*>(wl_array_add(&keys, sizeof code))) *slot = code;
  }
  wl_keyboard_send_enter(keyboard, serial, focus, &keys);
  wl_array_release(&keys);
  SendModifiers(keyboard, serial);
}

// Uses the last position given to PointerMotion, even if that was on another surface.
void Seat::Priv::EnterPointer(wl_resource* pointer, uint32_t serial) const {
  wl_pointer_send_enter(pointer, serial, focus, wl_fixed_from_double(pointerX), wl_fixed_from_double(pointerY));
  PointerFrame(pointer);
}

namespace {

// For keyboards and pointers this also runs ForgetDevice, which takes them off their list.
void ReleaseDevice(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

const struct wl_keyboard_interface kKeyboardImpl = {ReleaseDevice};

// No cursor is drawn, but the entry must exist because libwayland calls it when a client sets one.
void SetCursor(wl_client*, wl_resource*, uint32_t, wl_resource*, int32_t, int32_t) {}
const struct wl_pointer_interface kPointerImpl = {SetCursor, ReleaseDevice};

const struct wl_touch_interface kTouchImpl = {ReleaseDevice};

// The seat has no touch capability; the object is inert, as the protocol allows.
void GetTouch(wl_client* client, wl_resource* seat, uint32_t id) {
  wl_resource* touch = wl_resource_create(client, &wl_touch_interface, wl_resource_get_version(seat), id);
  if (!touch) {
    wl_client_post_no_memory(client);
    return;
  }
  wl_resource_set_implementation(touch, &kTouchImpl, nullptr, nullptr);
}

}  // namespace

// The capabilities go out at once, since clients wait for them before they ask for devices. The
// seat resource itself is not listed, so it needs no destroy handler.
void Seat::Priv::Bind(wl_client* client, void* data, uint32_t version, uint32_t id) {
  wl_resource* seat = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
  if (!seat) {
    wl_client_post_no_memory(client);
    return;
  }
  static const struct wl_seat_interface impl = {GetPointer, GetKeyboard, GetTouch, ReleaseDevice};
  wl_resource_set_implementation(seat, &impl, data, nullptr);
  wl_seat_send_capabilities(seat, WL_SEAT_CAPABILITY_KEYBOARD | WL_SEAT_CAPABILITY_POINTER);
  if (version >= WL_SEAT_NAME_SINCE_VERSION) wl_seat_send_name(seat, "seat0");
}

// Sends the keymap first, as the client needs it to make sense of key codes.
void Seat::Priv::NewKeyboard(wl_client* client, uint32_t version, uint32_t id) {
  wl_resource* keyboard = wl_resource_create(client, &wl_keyboard_interface, static_cast<int>(version), id);
  if (!keyboard) {
    wl_client_post_no_memory(client);
    return;
  }
  wl_resource_set_implementation(keyboard, &kKeyboardImpl, this, &Priv::ForgetDevice<&Priv::keyboards>);
  keyboards.push_back(keyboard);
  wl_keyboard_send_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, keymapFd, keymapSize);
  if (version >= WL_KEYBOARD_REPEAT_INFO_SINCE_VERSION) {
    wl_keyboard_send_repeat_info(keyboard, repeatRate, repeatDelay);
  }
  // A client may get the focus before it has asked for a keyboard; SetFocus found nothing to enter
  // then, so the enter is made up for here. KeyboardFocused can become true at this point, so
  // listeners are told as if the focus had moved.
  if (SameClient(keyboard)) {
    EnterKeyboard(keyboard, wl_display_next_serial(display));
    if (self->onFocusChanged) self->onFocusChanged();
  }
}

void Seat::Priv::NewPointer(wl_client* client, uint32_t version, uint32_t id) {
  wl_resource* pointer = wl_resource_create(client, &wl_pointer_interface, static_cast<int>(version), id);
  if (!pointer) {
    wl_client_post_no_memory(client);
    return;
  }
  wl_resource_set_implementation(pointer, &kPointerImpl, this, &Priv::ForgetDevice<&Priv::pointers>);
  pointers.push_back(pointer);
  // Makes up for a missed enter, as for keyboards, but without the callback, because
  // KeyboardFocused does not depend on pointers.
  if (SameClient(pointer)) EnterPointer(pointer, wl_display_next_serial(display));
}

Seat::Seat() : m_priv(std::make_unique<Priv>()) { m_priv->self = this; }

// Clients' devices must be destroyed before this, as ForgetDevice uses Priv. The xkb unref
// functions accept null, so a failed Init is cleaned up here too.
Seat::~Seat() {
  if (m_priv->keymapFd >= 0) close(m_priv->keymapFd);
  xkb_state_unref(m_priv->state);
  xkb_keymap_unref(m_priv->keymap);
  xkb_context_unref(m_priv->context);
}

bool Seat::Init(wl_display* display, int32_t repeatRate, int32_t repeatDelay) {
  Priv& p = *m_priv;
  p.display = display;
  p.repeatRate = repeatRate;
  p.repeatDelay = repeatDelay;
  // The keymap must exist before the global does, because each new keyboard is sent its
  // descriptor.
  if (!p.MakeKeymap()) return false;
  p.global = wl_global_create(display, &wl_seat_interface, kSeatVersion, &p, &Priv::Bind);
  return p.global != nullptr;
}

wl_resource* Seat::Focus() const { return m_priv->focus; }

// Stricter than having a focus: false while the focused client has not created a keyboard.
bool Seat::KeyboardFocused() const {
  const Priv& p = *m_priv;
  return std::any_of(p.keyboards.begin(), p.keyboards.end(),
                     [&p](wl_resource* keyboard) { return p.SameClient(keyboard); });
}

// Sends leave to the old client's devices and then enter to the new one's, with one serial for
// each round. A null surface only takes the focus away. If both surfaces belong to one client, its
// devices get both events.
void Seat::SetFocus(wl_resource* surface) {
  Priv& p = *m_priv;
  if (surface == p.focus) return;
  if (p.focus) {
    const uint32_t serial = wl_display_next_serial(p.display);
    for (wl_resource* keyboard : p.keyboards) {
      if (p.SameClient(keyboard)) wl_keyboard_send_leave(keyboard, serial, p.focus);
    }
    for (wl_resource* pointer : p.pointers) {
      if (!p.SameClient(pointer)) continue;
      wl_pointer_send_leave(pointer, serial, p.focus);
      Priv::PointerFrame(pointer);
    }
  }
  // Changed only after the leave events, since SameClient compares with the current focus.
  p.focus = surface;
  if (p.focus) {
    const uint32_t serial = wl_display_next_serial(p.display);
    for (wl_resource* keyboard : p.keyboards) {
      if (p.SameClient(keyboard)) p.EnterKeyboard(keyboard, serial);
    }
    for (wl_resource* pointer : p.pointers) {
      if (p.SameClient(pointer)) p.EnterPointer(pointer, serial);
    }
  }
  if (onFocusChanged) onFocusChanged();
}

// Sends no leave event, because the surface it would name is going away. Surfaces without the
// focus are ignored.
void Seat::SurfaceGone(wl_resource* surface) {
  if (m_priv->focus != surface) return;
  m_priv->focus = nullptr;
  if (onFocusChanged) onFocusChanged();
}

bool Seat::Key(uint32_t evdevCode, bool down, std::string& error) {
  Priv& p = *m_priv;
  if (!KeyboardFocused()) {
    error = "no keyboard focus";
    return false;
  }
  // An xkb keycode is the evdev code plus 8. The 8 is taken from the maximum instead of added to
  // the code, since 4294967295 + 8 would wrap to 7 and pass. With a maximum of 255, the highest
  // accepted code is 247.
  if (evdevCode > xkb_keymap_max_keycode(p.keymap) - 8) {
    error = "no such key";
    return false;
  }
  const auto held = std::find(p.pressed.begin(), p.pressed.end(), evdevCode);
  // Pressing a held key again, or releasing one that is not held, leaves the list alone, but the
  // event is still sent.
  if (down && held == p.pressed.end()) p.pressed.push_back(evdevCode);
  if (!down && held != p.pressed.end()) p.pressed.erase(held);

  const auto changed = xkb_state_update_key(p.state, evdevCode + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
  const uint32_t serial = wl_display_next_serial(p.display);
  const uint32_t time = NowMs();
  for (wl_resource* keyboard : p.keyboards) {
    if (!p.SameClient(keyboard)) continue;
    wl_keyboard_send_key(keyboard, serial, time, evdevCode,
                         down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    // Sent after the key event and only when the xkb state changed: pressing Shift does this,
    // pressing a plain letter does not.
    if (changed != 0) p.SendModifiers(keyboard, serial);
  }
  return true;
}

// Looks only at the first level of the first layout, and the lowest matching code wins. "a" is
// found at xkb code 38 and gives 38 - 8 = 30, while "A" sits on the Shift level and gives "no key
// for A".
bool Seat::KeyCodeForName(const std::string& name, uint32_t& evdevCode, std::string& error) const {
  const Priv& p = *m_priv;
  const xkb_keysym_t wanted = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
  if (wanted == XKB_KEY_NoSymbol) {
    error = "unknown keysym " + name;
    return false;
  }
  for (xkb_keycode_t code = xkb_keymap_min_keycode(p.keymap); code <= xkb_keymap_max_keycode(p.keymap); ++code) {
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(p.keymap, code, 0, 0, &syms);
    // The test against 8 keeps the subtraction below from wrapping around.
    if (code >= 8 && std::find(syms, syms + count, wanted) != syms + count) {
      evdevCode = code - 8;
      return true;
    }
  }
  error = "no key for " + name;
  return false;
}

// Needs a focused surface but not a pointer: without one it still returns true, and the stored
// position is used when a pointer enters later. Coordinates are not checked against the surface
// size, and they are sent in steps of 1/256.
bool Seat::PointerMotion(double x, double y, std::string& error) {
  Priv& p = *m_priv;
  if (!p.focus) {
    error = "no pointer focus";
    return false;
  }
  p.pointerX = x;
  p.pointerY = y;
  const uint32_t time = NowMs();
  for (wl_resource* pointer : p.pointers) {
    if (!p.SameClient(pointer)) continue;
    wl_pointer_send_motion(pointer, time, wl_fixed_from_double(x), wl_fixed_from_double(y));
    Priv::PointerFrame(pointer);
  }
  return true;
}

// The code is passed on as it is. Held buttons are not remembered, unlike keys, since a pointer
// enter event has no place for them.
bool Seat::PointerButton(uint32_t button, bool down, std::string& error) {
  Priv& p = *m_priv;
  if (!p.focus) {
    error = "no pointer focus";
    return false;
  }
  const uint32_t serial = wl_display_next_serial(p.display);
  const uint32_t time = NowMs();
  for (wl_resource* pointer : p.pointers) {
    if (!p.SameClient(pointer)) continue;
    wl_pointer_send_button(pointer, serial, time, button,
                           down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    Priv::PointerFrame(pointer);
  }
  return true;
}

bool Seat::PointerAxis(uint32_t axis, double value, std::string& error) {
  Priv& p = *m_priv;
  // Checked before the focus, so a wrong axis is reported even when no surface has it.
  if (axis > WL_POINTER_AXIS_HORIZONTAL_SCROLL) {
    error = "axis is 0 (vertical) or 1 (horizontal)";
    return false;
  }
  if (!p.focus) {
    error = "no pointer focus";
    return false;
  }
  const uint32_t time = NowMs();
  for (wl_resource* pointer : p.pointers) {
    if (!p.SameClient(pointer)) continue;
    wl_pointer_send_axis(pointer, time, axis, wl_fixed_from_double(value));
    Priv::PointerFrame(pointer);
  }
  return true;
}

// Goes to the keyboards of all clients, not just the focused one, and is stored for those created
// later.
void Seat::SetRepeat(int32_t rate, int32_t delay) {
  Priv& p = *m_priv;
  p.repeatRate = rate;
  p.repeatDelay = delay;
  for (wl_resource* keyboard : p.keyboards) {
    if (wl_resource_get_version(keyboard) >= WL_KEYBOARD_REPEAT_INFO_SINCE_VERSION) {
      wl_keyboard_send_repeat_info(keyboard, rate, delay);
    }
  }
}

}  // namespace qxfixture
