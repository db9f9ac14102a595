#pragma once
// The fixture's one seat, "seat0", with a keyboard and a pointer that tests drive through the
// control channel. The keyboard carries an xkb keymap (evdev rules, "us" layout); the focus of
// both devices is one surface, chosen by the compositor.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct wl_display;
struct wl_resource;

namespace qxfixture {

class Seat {
 public:
  Seat();
  ~Seat();
  Seat(const Seat&) = delete;
  Seat& operator=(const Seat&) = delete;

  // False (with a message on standard error) when the keymap cannot be made or the global cannot
  // be created; the seat is then unusable.
  bool Init(wl_display* display, int32_t repeatRate, int32_t repeatDelay);

  // Moves keyboard and pointer focus to a surface (null: none), with leave and enter events.
  void SetFocus(wl_resource* surface);
  // Forgets a surface that is being destroyed, without events (its client knows).
  void SurfaceGone(wl_resource* surface);
  wl_resource* Focus() const;
  // Whether the focused surface's client has a keyboard that was told about the focus.
  bool KeyboardFocused() const;

  // Input from the tests. Each fails with a reason when nobody has the focus of the device.
  bool Key(uint32_t evdevCode, bool down, std::string& error);
  // Finds the key of a keysym name ("Left") on the first level of the keymap; its evdev code.
  bool KeyCodeForName(const std::string& name, uint32_t& evdevCode, std::string& error) const;
  bool PointerMotion(double x, double y, std::string& error);
  bool PointerButton(uint32_t button, bool down, std::string& error);
  bool PointerAxis(uint32_t axis, double value, std::string& error);
  // New repeat settings, sent to every keyboard at once.
  void SetRepeat(int32_t rate, int32_t delay);

  // Called whenever the keyboard focus may have changed.
  std::function<void()> onFocusChanged;

 private:
  struct Priv;
  std::unique_ptr<Priv> m_priv;
};

}  // namespace qxfixture
